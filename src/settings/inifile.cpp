#include "inifile.h"

#include "atomic_file.h"
#include "program_folder.h"
#include "sjis.h"

#include <QFile>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qsizetype kMaxValueBytes = 255;

// A UTF-8 byte-order mark that an editor may put in front of the file. It belongs to no line:
// it is passed over on reading and stays in front of the first line on writing.
constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";

// One line of the file: its text without the line ending, and the ending itself.
struct Line {
  qsizetype begin;    // offset of the first byte
  qsizetype length;   // bytes before the ending
  qsizetype endingLength;  // 0 (end of file), 1 (LF or a lone CR) or 2 (CR LF)
};

// Lines end at LF, CR LF or a lone CR.
std::vector<Line> splitLines(QByteArrayView text) {
  std::vector<Line> lines;
  const qsizetype n = text.size();
  qsizetype pos = text.startsWith(kByteOrderMark) ? kByteOrderMark.size() : 0;
  while (pos < n) {
    qsizetype end = pos;
    while (end < n && text[end] != '\n' && text[end] != '\r') ++end;
    qsizetype ending = 0;
    if (end < n) ending = text[end] == '\r' && end + 1 < n && text[end + 1] == '\n' ? 2 : 1;
    lines.push_back({pos, end - pos, ending});
    pos = end + ending;
  }
  return lines;
}

// Blanks are dropped at both ends of a value, a key name and a section name: space and tab, and
// the control characters that editors and file transfers leave at line ends (CR, VT, FF, and ^Z,
// the old end-of-file mark). None of them is the second byte of a Shift-JIS character.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1A'; }

QByteArray trimmed(QByteArrayView v) {
  qsizetype b = 0, e = v.size();
  while (b < e && isBlank(v[b])) ++b;
  while (e > b && isBlank(v[e - 1])) --e;
  return v.sliced(b, e - b).toByteArray();
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Names are compared character by character, single-byte letters without regard to case; the
// second byte of a double-byte character is compared as it is.
bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    if (IsSjisLeadByte(uchar(a[i])) && i + 1 < a.size()) {
      ++i;
      if (a[i] != b[i]) return false;
    }
  }
  return true;
}

// Offset of the first single-byte character c (not the second byte of a double-byte one), or -1.
qsizetype indexOfCharacter(QByteArrayView text, char c) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == c) return i;
    if (IsSjisLeadByte(uchar(text[i]))) ++i;
  }
  return -1;
}

// A section header "[name]" gives the name; anything else gives nothing.
std::optional<QByteArray> sectionName(QByteArrayView line) {
  QByteArray t = trimmed(line);
  if (!t.startsWith('[')) return std::nullopt;
  qsizetype close = indexOfCharacter(QByteArrayView(t).sliced(1), ']');
  if (close < 0) close = t.size() - 1;
  return trimmed(QByteArrayView(t).sliced(1, close));
}

// A key line "key=value" gives the key and the raw value; comments and other lines give nothing.
struct KeyLine {
  QByteArray key;
  QByteArrayView rawValue;
};
std::optional<KeyLine> keyLine(QByteArrayView line) {
  QByteArray t = trimmed(line);
  if (t.isEmpty() || t.startsWith(';') || t.startsWith('[')) return std::nullopt;
  qsizetype eq = line.indexOf('=');
  if (eq < 0) return std::nullopt;
  return KeyLine{trimmed(line.first(eq)), line.sliced(eq + 1)};
}

QByteArray cleanValue(QByteArrayView raw) {
  QByteArray v = trimmed(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.mid(1, v.size() - 2);
  // The reader's buffer ends at the first NUL.
  qsizetype nul = v.indexOf('\0');
  if (nul >= 0) v.truncate(nul);
  return v;
}

// Names that the file can hold so that a read finds them again: not empty, no blank at either
// end, no line break or NUL; a section name without ']' and not ending in the first byte of a
// double-byte character (the closing ']' would read as its second byte), a key name without '='
// that does not start as a section header or a comment does.
bool canHoldName(QByteArrayView name) {
  return !name.isEmpty() && !isBlank(name.front()) && !isBlank(name.back()) && !name.contains('\n') &&
         !name.contains('\r') && !name.contains('\0');
}
bool canHoldSection(QByteArrayView name) {
  if (!canHoldName(name)) return false;
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (name[i] == ']') return false;
    if (IsSjisLeadByte(uchar(name[i])) && ++i == name.size()) return false;
  }
  return true;
}
bool canHoldKey(QByteArrayView name) {
  return canHoldName(name) && !name.contains('=') && !name.startsWith('[') && !name.startsWith(';');
}

struct Located {
  qsizetype sectionLine = -1;   // header line index
  qsizetype keyLineIndex = -1;  // line index of the key
  qsizetype lastEntryLine = -1; // last non-blank line of the section
};

Located locate(QByteArrayView text, const std::vector<Line> &lines, QByteArrayView section,
               QByteArrayView key) {
  Located at;
  for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
    const QByteArrayView line = text.sliced(lines[i].begin, lines[i].length);
    if (auto name = sectionName(line)) {
      if (at.sectionLine >= 0) break;  // the first section of that name counts
      if (equalsIgnoringCase(*name, section)) {
        at.sectionLine = i;
        at.lastEntryLine = i;
      }
      continue;
    }
    if (at.sectionLine < 0) continue;
    if (!trimmed(line).isEmpty()) at.lastEntryLine = i;
    if (at.keyLineIndex < 0) {
      if (auto kl = keyLine(line); kl && equalsIgnoringCase(kl->key, key)) at.keyLineIndex = i;
    }
  }
  return at;
}

// A section or key name as the reads compare it: single-byte letters in lower case, the second
// byte of a double-byte character as it is. Two names are equal without regard to case
// (equalsIgnoringCase) exactly when their folded forms are equal.
QByteArray folded(QByteArrayView name) {
  QByteArray out = name.toByteArray();
  for (qsizetype i = 0; i < out.size(); ++i) {
    out[i] = asciiLower(out[i]);
    if (IsSjisLeadByte(uchar(out[i])) && i + 1 < out.size()) ++i;
  }
  return out;
}

// Every value that a read can find in a text, found in one pass: the first section of each name
// (a later one of the same name is not read), and in it the first line of each key, its value
// cleaned as a read gives it. A lookup gives what locate() finds for a read.
class ParsedText {
 public:
  explicit ParsedText(QByteArrayView text) {
    std::map<QByteArray, QByteArray> *keys = nullptr;  // of the section being read; none before the first
    for (const Line &l : splitLines(text)) {
      const QByteArrayView line = text.sliced(l.begin, l.length);
      if (auto name = sectionName(line)) {
        const auto [it, isNew] = sections_.try_emplace(folded(*name));
        keys = isNew ? &it->second : nullptr;
        continue;
      }
      if (!keys) continue;
      if (auto kl = keyLine(line)) keys->try_emplace(folded(kl->key), cleanValue(kl->rawValue));
    }
  }
  std::optional<QByteArray> find(QByteArrayView section, QByteArrayView key) const {
    const auto s = sections_.find(folded(section));
    if (s == sections_.end()) return std::nullopt;
    const auto k = s->second.find(folded(key));
    if (k == s->second.end()) return std::nullopt;
    return k->second;
  }

 private:
  std::map<QByteArray, std::map<QByteArray, QByteArray>> sections_;
};

// The text of the file; nothing when there is no file or it cannot be read.
std::optional<QByteArray> readText(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll();
}

// What identifies one version of a file: a change of its content changes its size or its
// modification time, and a change by rename its inode; the change time follows both.
struct Stamp {
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified;
  timespec changed;
  bool operator==(const Stamp &o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

bool earlier(const timespec &a, const timespec &b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Whether no later change of the file can leave its stamp as it is. The kernel stamps a change
// with its coarse clock, so a change within the same tick as the last one may keep the time and
// (in place) the size and the inode: a stamp counts once its times lie before the tick in which
// it was taken (clock read before the stamp). File systems that keep whole seconds (or two, as
// FAT does) stamp a whole interval alike: stamps without a fraction of a second must be older
// than that.
bool isSettled(const Stamp &stamp, timespec before) {
  if (stamp.modified.tv_nsec == 0 && stamp.changed.tv_nsec == 0) before.tv_sec -= 2;
  return earlier(stamp.modified, before) && earlier(stamp.changed, before);
}

// The settings file parsed once per version, not once per key: the last file read, by path and
// stamp. A read compares the stamp (one fstat) and parses the file again only when it changed,
// so that every read still sees the file as it is at that moment.
class ParsedFileCache {
 public:
  // The parsed text of the file at path; nothing when there is no file or it cannot be read.
  std::shared_ptr<const ParsedText> get(const QString &path) {
    std::lock_guard lock(mutex_);
    timespec before{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &before);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    struct stat st;
    const bool regular = ::fstat(f.handle(), &st) == 0 && S_ISREG(st.st_mode);
    const Stamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    if (regular && parsed_ && path == path_ && stamp == stamp_) return parsed_;
    auto parsed = std::make_shared<const ParsedText>(f.readAll());
    if (regular && isSettled(stamp, before)) {
      path_ = path;
      stamp_ = stamp;
      parsed_ = parsed;
    } else {
      parsed_.reset();
    }
    return parsed;
  }

 private:
  std::mutex mutex_;
  QString path_;
  Stamp stamp_{};
  std::shared_ptr<const ParsedText> parsed_;
};

ParsedFileCache &parsedFiles() {
  static ParsedFileCache cache;
  return cache;
}

// The key's value in the file at path, as FindInText gives it; nothing when there is no file.
std::optional<QByteArray> readValue(const QString &path, const QString &section, const QString &key) {
  const auto parsed = parsedFiles().get(path);
  if (!parsed) return std::nullopt;
  return parsed->find(UnicodeToSjis(section), UnicodeToSjis(key));
}

}  // namespace

QString GetIniPath() {
  QString folder = ProgramFolder();
  if (!folder.endsWith('/')) folder += '/';
  return folder + QStringLiteral("iniTevimo.ini");
}

IniFileState GetIniFileState(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  if (::stat(native.constData(), &st) != 0)
    return errno == ENOENT ? IniFileState::Missing : IniFileState::Unreadable;
  if (S_ISDIR(st.st_mode)) return IniFileState::Folder;
  // Opening a pipe for reading would wait for a writer: only a regular file is opened.
  if (!S_ISREG(st.st_mode)) return IniFileState::NotAFile;
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return IniFileState::Unreadable;
  ::close(fd);
  return IniFileState::Readable;
}

QString IniFileProblem(IniFileState state, const QString &path) {
  switch (state) {
    case IniFileState::Missing:
    case IniFileState::Readable:
      return QString();
    case IniFileState::Folder:
      return QStringLiteral("設定ファイルの場所にフォルダがあります: %1").arg(path);
    case IniFileState::NotAFile:
      return QStringLiteral("設定ファイルが通常のファイルではありません: %1").arg(path);
    case IniFileState::Unreadable:
      return QStringLiteral("設定ファイルを読めません: %1").arg(path);
  }
  return QString();
}

namespace privateprofile {

std::optional<QByteArray> FindInText(QByteArrayView text, QByteArrayView section, QByteArrayView key) {
  return ParsedText(text).find(section, key);
}

std::optional<QByteArray> WriteInText(const QByteArray &text, QByteArrayView section, QByteArrayView key,
                                      QByteArrayView value) {
  if (!canHoldSection(section) || !canHoldKey(key)) return std::nullopt;
  // A line break inside a value would start a line of its own in the file (neither byte is
  // ever part of a double-byte character). The value ends at a NUL, as the text of the Windows
  // call does.
  QByteArray val = value.toByteArray();
  if (const qsizetype nul = val.indexOf('\0'); nul >= 0) val.truncate(nul);
  val.replace('\r', ' ').replace('\n', ' ');

  const auto lines = splitLines(text);
  // New lines end as the file's first line does; a new file gets the Windows ending.
  QByteArray eol = "\r\n";
  for (const Line &l : lines) {
    if (l.endingLength > 0) {
      eol = text.mid(l.begin + l.length, l.endingLength);
      break;
    }
  }

  const Located at = locate(text, lines, section, key);
  QByteArray out;
  out.reserve(text.size() + key.size() + val.size() + section.size() + 8);
  if (at.keyLineIndex >= 0) {
    const Line &l = lines[at.keyLineIndex];
    const auto kl = keyLine(QByteArrayView(text.constData() + l.begin, l.length));
    // A value that would read as it reads now is left as it stands.
    if (cleanValue(kl->rawValue) == cleanValue(val)) return text;
    out.append(text.constData(), l.begin);
    out.append(kl->key).append('=').append(val);
    out.append(text.constData() + l.begin + l.length, text.size() - l.begin - l.length);
  } else if (at.sectionLine >= 0) {
    const Line &l = lines[at.lastEntryLine];
    const qsizetype insertAt = l.begin + l.length + l.endingLength;
    out.append(text.constData(), insertAt);
    if (l.endingLength == 0) out.append(eol);
    out.append(key).append('=').append(val).append(eol);
    out.append(text.constData() + insertAt, text.size() - insertAt);
  } else {
    out = text;
    if (!lines.empty() && lines.back().endingLength == 0) out.append(eol);
    out.append('[').append(section).append(']').append(eol);
    out.append(key).append('=').append(val).append(eol);
  }
  return out;
}

qint32 ReadInt(const QString &path, const QString &section, const QString &key, qint32 nDefault) {
  const auto value = readValue(path, section, key);
  if (!value || value->isEmpty()) return nDefault;
  qsizetype i = 0;
  bool negative = false;
  if ((*value)[0] == '-') {
    negative = true;
    ++i;
  }
  quint32 n = 0;  // wraps like a 32-bit accumulator
  for (; i < value->size() && (*value)[i] >= '0' && (*value)[i] <= '9'; ++i)
    n = n * 10u + quint32((*value)[i] - '0');
  if (negative) n = 0u - n;
  return static_cast<qint32>(n);
}

QString ReadString(const QString &path, const QString &section, const QString &key, const QString &strDefault) {
  const auto value = readValue(path, section, key);
  if (!value) return SjisToUnicode(CutSjis(UnicodeToSjis(strDefault), kMaxValueBytes));
  return SjisToUnicode(CutSjis(*value, kMaxValueBytes));
}

bool Write(const QString &path, const QString &section, const QString &key, const QString &value) {
  return WriteKeys(path, section, {{key, value}});
}

bool WriteKeys(const QString &path, const QString &section, const std::vector<std::pair<QString, QString>> &keys,
               IniWriteError *error) {
  const auto failed = [error](const QString &reason, bool diskFull = false) {
    if (error) *error = {reason, diskFull};
    return false;
  };
  QByteArray text;
  const bool exists = QFile::exists(path);
  if (exists) {
    const auto old = readText(path);
    if (!old) return failed(QStringLiteral("cannot read %1").arg(path));
    text = *old;
  }
  QByteArray out = text;
  const QByteArray sjisSection = UnicodeToSjis(section);
  for (const auto &[key, value] : keys) {
    const auto next = WriteInText(out, sjisSection, UnicodeToSjis(key), UnicodeToSjis(value));
    if (!next) return failed(QStringLiteral("a name the file cannot hold: [%1] %2").arg(section, key));
    out = *next;
  }
  if (exists && out == text) return true;  // every key reads as its value already: nothing to write
  // A settings file that is a symbolic link stays one: its target gets the new content.
  AtomicFile file(path, AtomicFile::Links::Follow);
  if (file.open() && file.write(out) && file.commit()) return true;
  return failed(file.errorString(), file.diskFull());
}

}  // namespace privateprofile

qint32 GetIniInt(const QString &section, const QString &key, qint32 nDefault) {
  return privateprofile::ReadInt(GetIniPath(), section, key, nDefault);
}

QString GetIniString(const QString &section, const QString &key, const QString &strDefault) {
  return privateprofile::ReadString(GetIniPath(), section, key, strDefault);
}

qint32 PutIniString(const QString &section, const QString &key, const QString &value) {
  return privateprofile::Write(GetIniPath(), section, key, value) ? 1 : 0;
}

bool PutIniStrings(const QString &section, const std::vector<std::pair<QString, QString>> &keys,
                   IniWriteError *error) {
  return privateprofile::WriteKeys(GetIniPath(), section, keys, error);
}
