// The settings file's reader and writer on many thousands of random and mutated files from fixed
// seeds: every read must equal the plain model's (inifile_reference.h) and every write must keep
// the invariants of inifile_check.h. Built with -DKANVURO_SANITIZE=ON it also runs every case
// under ASan and UBSan.
#include "inifile.h"
#include "inifile_check.h"
#include "inifile_reference.h"
#include "qstring_print.h"
#include "sjis.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Names, valid and not: the program's own, other capitals, double-byte names whose second byte
// is a letter or ']', a lone lead byte, and names no read could find again.
const char *const kNames[] = {
    "Past",       "past",       "PAST",        "Main",     "Set",   "strken", "STRKEN", "strkurl",
    "intvb",      "scurl-0",    "k",           "K",        "\x83\x41" /* ア */, "\x83\x61" /* ヂ */,
    "\x83\x5D" /* ゾ */,        "\x93\x8C\x8B\x9E" /* 東京 */, "\x83", "a]b", "a=b", "[x", ";x", " x",
    "x\t",        "",           "\x1A",        "x\ry",     "x\ny",  "P[a",   "k;e[y]",
};
constexpr int kNameCount = int(sizeof kNames / sizeof kNames[0]);

const char *const kBlanks[] = {" ", "\t", "\v", "\f", "\x1A", ""};
const char *const kEndings[] = {"\n", "\r\n", "\r", "\r\r\n"};

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  int Pick(int n) { return int(rng_() % unsigned(n)); }
  bool OneIn(int n) { return Pick(n) == 0; }

  std::string Name() { return kNames[Pick(kNameCount)]; }

  std::string Blanks() {
    std::string b;
    for (int n = Pick(3); n > 0; --n) b += kBlanks[Pick(6)];
    return b;
  }

  std::string Value() {
    std::string v;
    for (int n = Pick(5); n > 0; --n) {
      switch (Pick(12)) {
        case 0: v += Blanks(); break;
        case 1: v += OneIn(2) ? "\"" : "'"; break;
        case 2: v += "\x93\x8C\x8B\x9E"; break;  // 東京
        case 3: v += char(0x81 + Pick(0x7C)); break;  // a lead byte, perhaps without its second
        case 4: v += char(Pick(256)); break;
        case 5: v += std::string(1, '\0'); break;
        case 6: v += OneIn(2) ? "\r" : "\n"; break;
        case 7: v += std::string(size_t(240 + Pick(40)), char('a' + Pick(26))); break;  // about 255 bytes
        case 8: v += "="; break;
        case 9: v += "[Past]"; break;
        default: v += std::to_string(Pick(3000) - 1000); break;
      }
    }
    return v;
  }

  // A settings file of headers, key lines, comments, blank lines and stray bytes, with one kind
  // of line end or a mix of them, sometimes with a byte-order mark, sometimes without a last
  // line end.
  QByteArray File() {
    std::string f;
    if (OneIn(8)) f += "\xEF\xBB\xBF";
    const bool mixed = OneIn(4);
    const std::string ending = kEndings[Pick(4)];
    const int lines = Pick(12);
    for (int i = 0; i < lines; ++i) {
      switch (Pick(10)) {
        case 0:
        case 1:
        case 2:
          f += Blanks() + "[" + Blanks() + Name() + Blanks() + (OneIn(6) ? "" : "]") + (OneIn(8) ? "x" : "");
          break;
        case 3:
          f += ";" + Value();
          break;
        case 4:
          f += Blanks();
          break;
        case 5:
          for (int n = Pick(8); n > 0; --n) f += char(Pick(256));
          break;
        default:
          f += Blanks() + Name() + Blanks() + "=" + Value();
          break;
      }
      if (i + 1 < lines || !OneIn(3)) f += mixed ? kEndings[Pick(4)] : ending;
    }
    if (OneIn(10)) f += "\x1A";
    return QByteArray(f.data(), qsizetype(f.size()));
  }

  // The file with a few bytes changed, inserted or removed.
  QByteArray Mutated(QByteArray f) {
    static const char *const pieces[] = {"\r", "\n", "[", "]", "=", "\"", "'", ";", "\x1A", "\xEF\xBB\xBF",
                                         "\x83", " "};
    for (int n = 1 + Pick(4); n > 0; --n) {
      const qsizetype at = f.isEmpty() ? 0 : Pick(int(f.size()) + 1);
      switch (Pick(3)) {
        case 0: f.insert(at, pieces[Pick(12)]); break;
        case 1: if (at < f.size()) f[at] = char(Pick(256)); break;
        default: f.remove(at, Pick(3)); break;
      }
    }
    return f;
  }

  // A name to write: mostly one that stands in the file, else one of the list.
  std::pair<std::string, std::string> Target(const QByteArray &text) {
    const inifile_reference::File model =
        inifile_reference::Parse(std::string_view(text.constData(), size_t(text.size())));
    if (!model.entries.empty() && OneIn(2)) {
      const inifile_reference::Entry &e = model.entries[size_t(Pick(int(model.entries.size())))];
      return {model.sections[e.section], e.key};
    }
    if (!model.sections.empty() && OneIn(2)) return {model.sections[size_t(Pick(int(model.sections.size())))], Name()};
    return {Name(), Name()};
  }

  // A value to write: sometimes the one the key has (with blanks or quotes around it), else a new one.
  std::string ValueFor(const QByteArray &text, const std::string &section, const std::string &key) {
    const auto now = inifile_reference::Find(
        inifile_reference::Parse(std::string_view(text.constData(), size_t(text.size()))), section, key);
    if (now && OneIn(3)) {
      switch (Pick(3)) {
        case 0: return *now;
        case 1: return Blanks() + *now + Blanks();
        default: return "\"" + *now + "\"";
      }
    }
    return Value();
  }

 private:
  std::mt19937 rng_;
};

QByteArray Bytes(const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); }

// The leading decimal number of a value (a minus sign and digits), wrapping at 32 bits; the
// default for a missing or empty value.
qint32 LeadingNumber(const std::optional<std::string> &v, qint32 dflt) {
  if (!v || v->empty()) return dflt;
  const bool negative = (*v)[0] == '-';
  quint32 n = 0;
  for (size_t i = negative ? 1 : 0; i < v->size() && (*v)[i] >= '0' && (*v)[i] <= '9'; ++i)
    n = n * 10u + quint32((*v)[i] - '0');
  return qint32(negative ? 0u - n : n);
}

}  // namespace

// Reads of generated and mutated files, and chains of writes into them.
TEST(IniFileRandomTest, ReadsMatchTheModelAndWritesKeepTheInvariants) {
  int writes = 0;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    Generator g(seed);
    for (int n = 0; n < 600; ++n) {
      QByteArray text = g.File();
      if (g.OneIn(3)) text = g.Mutated(text);
      ASSERT_EQ(inifile_check::CheckReads(text), "") << "seed " << seed << " case " << n << ", file \"" << text.toStdString() << "\"";
      for (int w = 1 + g.Pick(4); w > 0; --w) {
        const auto [section, key] = g.Target(text);
        const std::string value = g.ValueFor(text, section, key);
        const std::string failure = inifile_check::CheckWrite(text, section, key, value);
        ASSERT_EQ(failure, "") << "seed " << seed << " case " << n << ", file \"" << text.toStdString() << "\"";
        if (const auto after = privateprofile::WriteInText(text, Bytes(section), Bytes(key), Bytes(value))) {
          text = *after;
          ++writes;
        }
      }
    }
  }
  EXPECT_GT(writes, 15000) << "the generator must mostly make writable names: " << writes;
}

// The same through the file and the program's own texts: a read is the model's value cut after
// 255 bytes, a write changes the file exactly as WriteInText says, or not at all.
TEST(IniFileRandomTest, ThroughTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("iniTevimo.ini"));
  const auto readFile = [&] {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  // The bytes the program's text of them turns back into (invalid bytes become '?').
  const auto canonical = [](const std::string &s) { return UnicodeToSjis(SjisToUnicode(Bytes(s))); };
  Generator g(4242);
  for (int n = 0; n < 300; ++n) {
    const QByteArray before = g.File();
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(before);
    }
    const auto [s, k] = g.Target(before);
    const std::string v = g.ValueFor(before, s, k);
    const QString section = SjisToUnicode(Bytes(s)), key = SjisToUnicode(Bytes(k)), value = SjisToUnicode(Bytes(v));
    SCOPED_TRACE("case " + std::to_string(n) + ", file \"" + before.toStdString() + "\", [" + s + "] " + k);

    const inifile_reference::File model =
        inifile_reference::Parse(std::string_view(before.constData(), size_t(before.size())));
    const QByteArray sec = canonical(s), k2 = canonical(k);
    const auto want = inifile_reference::Find(model, sec.toStdString(), k2.toStdString());
    EXPECT_EQ(privateprofile::ReadString(path, section, key, QStringLiteral("\x01")),
              want ? SjisToUnicode(CutSjis(Bytes(*want), 255)) : QStringLiteral("\x01"));
    EXPECT_EQ(privateprofile::ReadInt(path, section, key, -7), LeadingNumber(want, -7));

    const auto expected = privateprofile::WriteInText(before, sec, k2, UnicodeToSjis(value));
    EXPECT_EQ(privateprofile::Write(path, section, key, value), expected.has_value());
    EXPECT_EQ(readFile(), expected.value_or(before));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"iniTevimo.ini"});
  }
}
