// The archiver's command lines: parsing, "a" (create, extension, replace, refusals) and
// "e" (safe unpacking of hostile or damaged archives).
#include "unlha.h"

#include "lh5_encoder.h"
#include "lzh_archive.h"
#include "sjis.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <random>

#include <unistd.h>

using namespace unlha_test;

namespace {

struct Call {
  int result;
  QString output;
};

// Output starts with old text on purpose: a test that finds it empty after a success knows that
// Unlha cleared it and did not merely leave it alone. `outputSize` stands for the size of the
// caller's text buffer.
Call Exec(const QString &commandLine, int outputSize = 1024) {
  QString output = QStringLiteral("stale text");
  const int result = Unlha(nullptr, commandLine, output, outputSize);
  return {result, output};
}

// Puts quotes around a path so that blanks in the temporary folder's name do not split it. A quote
// inside the path is not escaped, so callers pass paths without one.
QString Q(const QString &s) { return u'"' + s + u'"'; }

QList<lzh::RawEntry> Entries(const QString &archive) {
  QFile f(archive);
  QList<lzh::RawEntry> entries;
  QString error;
  // EXPECT and not ASSERT, as the ASSERT macros return without a value and cannot stand in a
  // function that has a result. After a failure the caller gets whatever entries the scan had
  // collected.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << archive.toStdString();
  EXPECT_TRUE(lzh::ScanArchive(f, entries, error)) << error.toStdString();
  return entries;
}

QList<QByteArray> EntryNames(const QString &archive) {
  QList<QByteArray> names;
  for (const lzh::RawEntry &e : Entries(archive)) names << e.path;
  return names;
}

// Cuts header and data of the first entry with this path out of the archive's bytes, which lets a
// test prove that an entry was copied unchanged. The result is empty when no entry has the name,
// so two missing entries would compare equal; check one for content first.
QByteArray EntryBytes(const QString &archive, const QByteArray &name) {
  const QByteArray all = ReadFile(archive);
  for (const lzh::RawEntry &e : Entries(archive))
    if (e.path == name) return all.mid(e.offset, e.size);
  return {};
}

// All files below `root`, as paths relative to it, sorted.
QStringList FilesBelow(const QString &root) {
  QStringList found;
  // Hidden files are listed because a temporary file left behind may start with a dot, and System
  // adds links whose target is missing. Folders themselves do not appear, only the files in them.
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) found << QDir(root).relativeFilePath(it.next());
  found.sort();
  return found;
}

// Joins finished entries in the order given and adds the zero byte that ends an archive. Tests
// that need a cut archive join the entries themselves or shorten the result.
QByteArray ArchiveOf(const QList<QByteArray> &entries) {
  QByteArray a;
  for (const QByteArray &e : entries) a += e;
  return a + QByteArray(1, '\0');
}

// A level-0 entry made by hand (stored, MS-DOS time), as old DOS archivers wrote them.
QByteArray Level0Entry(const QByteArray &name, const QByteArray &content) {
  // 22 bytes of fixed fields come before the name. Both the header size and the name length are
  // single bytes, so a name can have at most 233 bytes here: 22 + 233 + 2 - 2 = 255.
  QByteArray h(22, '\0');
  memcpy(h.data() + 2, "-lh0-", 5);
  auto put32 = [&](int at, quint32 v) {
    for (int i = 0; i < 4; ++i) h[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  put32(7, quint32(content.size()));
  put32(11, quint32(content.size()));
  // The high half is the date and the low half the time. 0x2F6D holds 23 years after 1980, month
  // 11 and day 13; 0x6000 holds hour 12 with minutes and seconds zero.
  put32(15, 0x2F6D6000u);  // 2003-11-13 12:00
  h[19] = 0x20;
  h[20] = 0;
  h[21] = char(name.size());
  h += name;
  const uint16_t crc = lzh::Crc16(content.constData(), size_t(content.size()));
  h.append(char(crc & 0xFF));
  h.append(char(crc >> 8));
  // The size byte leaves out itself and the checksum byte. For "dos.txt" the header has 22 + 7 + 2
  // = 31 bytes, and 29 is stored.
  h[0] = char(h.size() - 2);
  unsigned sum = 0;
  // The checksum is the sum modulo 256 of what follows the first two bytes. It covers the name and
  // the content's CRC, so it has to be computed after both are in place.
  for (qsizetype i = 2; i < h.size(); ++i) sum += uint8_t(h[i]);
  h[1] = char(sum & 0xFF);
  return h + content;
}

// A level-2 or level-3 entry made by hand from its extensions (type byte, payload), with the
// header's CRC in extension 0x00 first: for headers that MakeEntry does not write (level 3, a file
// without a name extension). The data is the content as it is: "-lh0-", or "-lh5-" when the
// content was encoded with EncodeLh5 (`size` then gives the unpacked length and `crc` its CRC).
QByteArray HandMadeEntry(int level, const char *method, const QList<std::pair<char, QByteArray>> &extensions,
                         const QByteArray &data, quint32 size, uint16_t crc) {
  // Width of the size field in front of each extension: 2 bytes at level 2, 4 at level 3. The
  // fixed part grows from 24 to 28 bytes at level 3, because the header's total length moves to a
  // 4-byte field at offset 24.
  const int field = level == 2 ? 2 : 4;
  QByteArray h(level == 2 ? 24 : 28, '\0');
  auto put = [](QByteArray &b, qsizetype at, quint32 v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  if (level == 3) put(h, 0, 4, 2);  // the word size
  memcpy(h.data() + 2, method, 5);
  put(h, 7, quint32(data.size()), 4);
  put(h, 11, size, 4);
  put(h, 15, 1068724800, 4);
  h[19] = 0x20;
  h[20] = char(level);
  put(h, 21, crc, 2);
  h[23] = 'U';
  // The CRC extension starts with two zero bytes as its payload. The CRC is taken over the header
  // in that state and filled in at the end, so these bytes must stay zero until then.
  QList<std::pair<char, QByteArray>> all{{'\x00', QByteArray(2, '\0')}};
  all += extensions;
  // An extension's size stands before it, at the end of whatever precedes it. This index remembers
  // the field still to be filled; the one left after the last extension stays zero and ends the
  // chain.
  qsizetype sizeField = h.size();
  h.append(field, '\0');
  for (const auto &[type, payload] : all) {
    // The size counts the type byte, the payload and the size field that follows. The CRC
    // extension at level 2 gives 1 + 2 + 2 = 5, at level 3 it gives 1 + 2 + 4 = 7.
    put(h, sizeField, quint32(1 + payload.size() + field), field);
    h.append(type);
    h.append(payload);
    sizeField = h.size();
    h.append(field, '\0');
  }
  // The total length goes in before the CRC is computed, since the CRC covers it too. Only now are
  // all extensions and the closing zero field present.
  put(h, level == 2 ? 0 : 24, quint32(h.size()), level == 2 ? 2 : 4);
  // Skips the fixed part, the first size field and the type byte: 24 + 2 + 1 = 27 at level 2, 28 +
  // 4 + 1 = 33 at level 3. This holds only while the CRC extension comes first.
  const qsizetype crcAt = (level == 2 ? 24 : 28) + field + 1;
  put(h, crcAt, lzh::Crc16(h.constData(), size_t(h.size())), 2);
  return h + data;
}

QByteArray HandMadeStored(int level, const QList<std::pair<char, QByteArray>> &extensions, const QByteArray &content) {
  return HandMadeEntry(level, "-lh0-", extensions, content, quint32(content.size()),
                       lzh::Crc16(content.constData(), size_t(content.size())));
}

}  // namespace

// ---- CRC-16 -----------------------------------------------------------------------------

TEST(LzhCrc16, AgreesWithTheBitwiseDefinitionAtEveryStartAndLength) {
  // The plain definition, one bit at a time, serves as the reference. 0xA001 is the polynomial
  // 0x8005 with its bits reversed, which goes with shifting to the right.
  const auto bitwise = [](const char *p, qsizetype n, uint16_t crc) {
    for (qsizetype i = 0; i < n; ++i) {
      crc ^= uint8_t(p[i]);
      for (int k = 0; k < 8; ++k) crc = uint16_t((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
  };
  EXPECT_EQ(lzh::Crc16("123456789", 9), 0xBB3D);  // the check value of CRC-16/ARC
  const QByteArray data = RandomBytes(300, 8);
  // Nine start offsets with lengths from 0 up to the end of the data reach every alignment to 8
  // bytes and every remainder, where an implementation that takes several bytes at a time could go
  // wrong.
  for (int start = 0; start < 9; ++start) {
    for (qsizetype n = 0; start + n <= data.size(); ++n) {
      const char *p = data.constData() + start;
      ASSERT_EQ(lzh::Crc16(p, size_t(n)), bitwise(p, n, 0)) << start << " " << n;
      // A start value other than zero checks that a CRC can be continued from an earlier piece of
      // the data.
      ASSERT_EQ(lzh::Crc16(p, size_t(n), 0x1234), bitwise(p, n, 0x1234)) << start << " " << n;
    }
  }
}

// ---- command line ----------------------------------------------------------------------

TEST(UnlhaCommandLine, SplitsOnBlanksAndGroupsQuotedTokens) {
  // Quotes group blanks but do not end a token, so ab"c d"e is the single token "abc de". An empty
  // pair of quotes still gives an empty token, and a missing closing quote reaches to the end of
  // the line.
  const struct {
    const char *line;
    QStringList tokens;
  } cases[] = {
      {R"(a "/media/usb//Ruvexa/html" "/home/u/kanvuro/html/*")",
       {"a", "/media/usb//Ruvexa/html", "/home/u/kanvuro/html/*"}},
      {"  e \t x.lzh    out/  ", {"e", "x.lzh", "out/"}},
      {R"(a "my disk/Ruvexa/html" "/home/u/k anvuro/*")", {"a", "my disk/Ruvexa/html", "/home/u/k anvuro/*"}},
      {R"(a ab"c d"e)", {"a", "abc de"}},
      {R"(a "" b)", {"a", "", "b"}},
      {R"(e "unterminated to the end)", {"e", "unterminated to the end"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(SplitUnlhaCommandLine(QString::fromUtf8(c.line)), c.tokens) << c.line;
}

TEST(UnlhaCommandLine, JoinedArgumentsSplitBackUnchanged) {
  // The empty argument and those with a blank or a tab come back only when the join puts quotes
  // around them. The second check shows that plain arguments are left without quotes.
  const QStringList args = {"a", "/media/my disk/Ruvexa/html", "", "/home/u/html/*", "tab\there"};
  EXPECT_EQ(SplitUnlhaCommandLine(JoinUnlhaCommandLine(args)), args);
  EXPECT_EQ(JoinUnlhaCommandLine({"e", "/x/y.lzh", "/z/"}), QStringLiteral("e /x/y.lzh /z/"));
}

TEST(UnlhaCommandLine, MalformedCommandsFailWithAReason) {
  QTemporaryDir tmp;
  // In turn: no command, an unknown one, missing arguments for "a" and "e", one argument too many,
  // and an archive that does not exist. The paths lie in the temporary folder so that a side
  // effect would be seen there.
  const QString lines[] = {
      "",
      "x arc.lzh dir/",
      "a",
      "a " + Q(tmp.filePath("arc")),
      "e " + Q(tmp.filePath("arc.lzh")),
      "e " + Q(tmp.filePath("arc.lzh")) + " " + Q(tmp.filePath("out/")) + " extra",
      "e " + Q(tmp.filePath("missing.lzh")) + " " + Q(tmp.filePath("out/")),
  };
  for (const QString &line : lines) {
    const Call c = Exec(line);
    EXPECT_NE(c.result, 0) << line.toStdString();
    EXPECT_FALSE(c.output.isEmpty()) << line.toStdString();
  }
  // A refused command leaves no trace: neither an archive nor the target folder "out" may have
  // been made, not even for the last line, which is well formed.
  EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// The size includes the end of the text, as in a C buffer: 8 leaves room for 7 characters and 1
// for none. The failure must still show in the result when no character of the reason fits.
TEST(UnlhaCommandLine, OutputIsCutToTheBufferSize) {
  const QString line = QStringLiteral("e /nonexistent/folder/that/is/long/archive.lzh /tmp/x/");
  const Call full = Exec(line);
  // Makes sure that the full reason is longer than the 7 characters kept below; otherwise the cut
  // would not be tested.
  ASSERT_GT(full.output.size(), 10);
  const Call cut = Exec(line, 8);
  EXPECT_NE(cut.result, 0);
  EXPECT_EQ(cut.output, full.output.left(7));
  const Call none = Exec(line, 1);
  EXPECT_NE(none.result, 0);
  EXPECT_TRUE(none.output.isEmpty());
}

// ---- a ---------------------------------------------------------------------------------

TEST(UnlhaAdd, ArchiveWithoutExtensionGetsLzhAndUnpacksToTheSameFiles) {
  QTemporaryDir tmp;
  const QStringList names = WriteStore(tmp.filePath("html"), 5);
  ASSERT_TRUE(WriteFile(tmp.filePath("html/koe.gif"), RandomBytes(3000, 1)));
  ASSERT_TRUE(WriteFile(tmp.filePath("html/empty.htm"), {}));
  // Files of days past, one a day from 2003-11-13 on.
  qint64 day = 1068681600;
  // Each file gets a day of its own, so a time given to the wrong file would be noticed further
  // down. The file must be open for its time to be set.
  for (const QString &f : FilesBelow(tmp.filePath("html"))) {
    QFile file(tmp.filePath("html/" + f));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(day), QFileDevice::FileModificationTime));
    day += 86400;
  }
  QDir().mkpath(tmp.filePath("usb/Ruvexa"));
  // The doubled separator is how the export dialog joins a root folder and "Ruvexa".
  const Call a = Exec("a " + Q(tmp.filePath("usb") + "//Ruvexa/html") + " " + Q(tmp.filePath("html") + "/*"));
  ASSERT_EQ(a.result, 0) << a.output.toStdString();
  // Success is reported by an empty text, and Exec had put old text there before the call.
  EXPECT_TRUE(a.output.isEmpty());
  EXPECT_TRUE(QFileInfo(tmp.filePath("usb/Ruvexa/html.lzh")).isFile());
  EXPECT_FALSE(QFileInfo::exists(tmp.filePath("usb/Ruvexa/html")));
  // The two added are koe.gif and empty.htm, which were written beside the pages. The empty file
  // must get an entry as well.
  EXPECT_EQ(EntryNames(tmp.filePath("usb/Ruvexa/html.lzh")).size(), names.size() + 2);

  const Call e = Exec("e " + Q(tmp.filePath("usb/Ruvexa/html.lzh")) + " " + Q(tmp.filePath("back") + "/"));
  ASSERT_EQ(e.result, 0) << e.output.toStdString();
  EXPECT_EQ(FilesBelow(tmp.filePath("back")), FilesBelow(tmp.filePath("html")));
  for (const QString &f : FilesBelow(tmp.filePath("html"))) {
    EXPECT_EQ(ReadFile(tmp.filePath("back/" + f)), ReadFile(tmp.filePath("html/" + f))) << f.toStdString();
    // The unpacked file has the modification time of the file that was packed.
    EXPECT_EQ(QFileInfo(tmp.filePath("back/" + f)).lastModified().toSecsSinceEpoch(),
              QFileInfo(tmp.filePath("html/" + f)).lastModified().toSecsSinceEpoch())
        << f.toStdString();
  }
}

TEST(UnlhaAdd, AnExtensionGivenIsKept) {
  QTemporaryDir tmp;
  WriteStore(tmp.filePath("src"), 2);
  ASSERT_EQ(Exec("a " + Q(tmp.filePath("pages.arc")) + " " + Q(tmp.filePath("src/*"))).result, 0);
  EXPECT_TRUE(QFileInfo::exists(tmp.filePath("pages.arc")));
  EXPECT_FALSE(QFileInfo::exists(tmp.filePath("pages.arc.lzh")));
}

// The folder holds one of each kind that must stay out: a subfolder with a file in it, a hidden
// file and a symbolic link. The link leads to a file that is taken itself, so only its name would
// give it away.
TEST(UnlhaAdd, TakesPlainFilesOnlyAndHonoursThePattern) {
  QTemporaryDir tmp;
  const QString src = tmp.filePath("src");
  WriteStore(src, 3);
  ASSERT_TRUE(WriteFile(src + "/koe.gif", "GIF89a"));
  ASSERT_TRUE(QDir().mkpath(src + "/sub"));
  ASSERT_TRUE(WriteFile(src + "/sub/inner.htm", "inner"));
  ASSERT_TRUE(WriteFile(src + "/.hidden", "h"));
  ASSERT_TRUE(QFile::link(src + "/koe.gif", src + "/link.gif"));

  ASSERT_EQ(Exec("a " + Q(tmp.filePath("all")) + " " + Q(src + "/*")).result, 0);
  QList<QByteArray> all = EntryNames(tmp.filePath("all.lzh"));
  // Both lists are sorted, so this test asks only which files were taken and not in which order.
  std::sort(all.begin(), all.end());
  QList<QByteArray> expected;
  for (const QString &n : QDir(src).entryList({"*.htm"}, QDir::Files)) expected << n.toLatin1();
  expected << "koe.gif";
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);

  ASSERT_EQ(Exec("a " + Q(tmp.filePath("gifs")) + " " + Q(src + "/*.gif")).result, 0);
  // The pattern fits link.gif too, so this also shows that a link is left out when the pattern
  // matches its name.
  EXPECT_EQ(EntryNames(tmp.filePath("gifs.lzh")), QList<QByteArray>{"koe.gif"});
  ASSERT_EQ(Exec("a " + Q(tmp.filePath("one")) + " " + Q(src + "/koe.gif")).result, 0);
  EXPECT_EQ(EntryNames(tmp.filePath("one.lzh")), QList<QByteArray>{"koe.gif"});
}

TEST(UnlhaAdd, AnArchiveInsideTheSourceFolderIsNotAddedToItself) {
  QTemporaryDir tmp;
  WriteStore(tmp.filePath("src"), 2);
  ASSERT_EQ(Exec("a " + Q(tmp.filePath("src/self")) + " " + Q(tmp.filePath("src/*"))).result, 0);
  // The first run may not see the archive because it is not there yet. On the second it lies in
  // the folder and matches the pattern. Two entries afterwards also show that the pages were
  // replaced and not added twice.
  ASSERT_EQ(Exec("a " + Q(tmp.filePath("src/self")) + " " + Q(tmp.filePath("src/*"))).result, 0);
  const QList<QByteArray> names = EntryNames(tmp.filePath("src/self.lzh"));
  EXPECT_EQ(names.size(), 2);
  EXPECT_FALSE(names.contains("self.lzh"));
}

TEST(UnlhaAdd, ReAddingReplacesTheEntryOfTheSameNameAndKeepsTheOthersAsTheyWere) {
  QTemporaryDir tmp;
  ASSERT_TRUE(QDir().mkpath(tmp.filePath("v1")));
  ASSERT_TRUE(WriteFile(tmp.filePath("v1/1120031113.htm"), ListingPage(1)));
  ASSERT_TRUE(WriteFile(tmp.filePath("v1/1120031114.htm"), ListingPage(2)));
  ASSERT_TRUE(WriteFile(tmp.filePath("v1/1120031115.htm"), ListingPage(3)));
  const QString archive = tmp.filePath("html.lzh");
  ASSERT_EQ(Exec("a " + Q(archive) + " " + Q(tmp.filePath("v1/*"))).result, 0);
  // Header and data as they are after the first run. The check for content that follows matters,
  // since EntryBytes returns an empty array for a name it does not find.
  const QByteArray keptBefore = EntryBytes(archive, "1120031113.htm");
  ASSERT_FALSE(keptBefore.isEmpty());

  ASSERT_TRUE(QDir().mkpath(tmp.filePath("v2")));
  ASSERT_TRUE(WriteFile(tmp.filePath("v2/1120031114.htm"), ListingPage(20)));
  ASSERT_TRUE(WriteFile(tmp.filePath("v2/1120031116.htm"), ListingPage(4)));
  // Cutting ".lzh" off checks that the extension is added before an existing archive is looked
  // for. Otherwise the run would start a new archive and the older entries would be missing.
  const Call again = Exec("a " + Q(archive.chopped(4)) + " " + Q(tmp.filePath("v2/*")));
  ASSERT_EQ(again.result, 0) << again.output.toStdString();

  // The replaced page keeps its place, second in the list, and the new page comes at the end.
  EXPECT_EQ(EntryNames(archive), (QList<QByteArray>{"1120031113.htm", "1120031114.htm", "1120031115.htm",
                                                    "1120031116.htm"}));
  // An entry that is not replaced is the same byte for byte, its header included.
  EXPECT_EQ(EntryBytes(archive, "1120031113.htm"), keptBefore);
  ASSERT_EQ(Exec("e " + Q(archive) + " " + Q(tmp.filePath("out/"))).result, 0);
  EXPECT_EQ(ReadFile(tmp.filePath("out/1120031114.htm")), ListingPage(20));
  EXPECT_EQ(ReadFile(tmp.filePath("out/1120031113.htm")), ListingPage(1));
  EXPECT_EQ(ReadFile(tmp.filePath("out/1120031116.htm")), ListingPage(4));
}

TEST(UnlhaAdd, NothingToAddFailsAndLeavesTheArchiveAlone) {
  QTemporaryDir tmp;
  ASSERT_TRUE(QDir().mkpath(tmp.filePath("empty")));
  // Two situations are tried: without an archive none may be made, and with one its bytes may not
  // change. Both calls must fail, so that a caller does not take an empty source for a finished
  // export.
  const Call none = Exec("a " + Q(tmp.filePath("image")) + " " + Q(tmp.filePath("empty/*")));
  EXPECT_NE(none.result, 0);
  EXPECT_FALSE(none.output.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(tmp.filePath("image.lzh")));

  WriteStore(tmp.filePath("src"), 1);
  ASSERT_EQ(Exec("a " + Q(tmp.filePath("image")) + " " + Q(tmp.filePath("src/*"))).result, 0);
  const QByteArray before = ReadFile(tmp.filePath("image.lzh"));
  EXPECT_NE(Exec("a " + Q(tmp.filePath("image")) + " " + Q(tmp.filePath("empty/*"))).result, 0);
  EXPECT_EQ(ReadFile(tmp.filePath("image.lzh")), before);
}

TEST(UnlhaAdd, ADamagedArchiveIsNotOverwritten) {
  QTemporaryDir tmp;
  WriteStore(tmp.filePath("src"), 2);
  const QByteArray garbage[] = {
      QByteArray("this is not an archive at all, only some text"),
      // A level-2 header cut short.
      lzh::MakeEntry("a.htm", ListingPage(1), 0).left(30),
      // A level-2 entry whose header CRC no longer matches (one name byte changed).
      [] {
        // Only the stored name changes, from "a.htm" to "b.htm". Sizes, data and the end mark stay
        // right, so the header's CRC is the one thing that shows the damage.
        QByteArray e = lzh::MakeEntry("a.htm", "x", 0);
        e[e.indexOf("a.htm")] = 'b';
        return e + QByteArray(1, '\0');
      }(),
  };
  for (const QByteArray &bad : garbage) {
    ASSERT_TRUE(WriteFile(tmp.filePath("html.lzh"), bad));
    const Call c = Exec("a " + Q(tmp.filePath("html")) + " " + Q(tmp.filePath("src/*")));
    EXPECT_NE(c.result, 0);
    EXPECT_FALSE(c.output.isEmpty());
    // The bytes must be the same, because "a" would otherwise destroy a file it cannot read, which
    // may hold something else or still be repairable.
    EXPECT_EQ(ReadFile(tmp.filePath("html.lzh")), bad);
  }
}

// A symbolic link at the archive's name (a medium may hold one that leads anywhere) is replaced
// by the new archive: what it leads to is neither written nor read into the archive.
TEST(UnlhaAdd, ALinkAtTheArchiveNameIsReplacedNeitherReadNorWrittenThrough) {
  QTemporaryDir tmp;
  const QStringList names = WriteStore(tmp.filePath("src"), 3);
  QList<QByteArray> expected;
  for (const QString &n : names) expected << n.toLatin1();
  std::sort(expected.begin(), expected.end());
  ASSERT_TRUE(QDir().mkpath(tmp.filePath("elsewhere")));
  ASSERT_TRUE(WriteFile(tmp.filePath("elsewhere/notes.txt"), "keep me"));
  // A sound archive, so nothing in its format would stop a read through the link. If that
  // happened, private.htm would turn up among the stored names.
  ASSERT_TRUE(WriteFile(tmp.filePath("elsewhere/other.lzh"), ArchiveOf({lzh::MakeEntry("private.htm", "private", 0)})));
  const QByteArray otherArchive = ReadFile(tmp.filePath("elsewhere/other.lzh"));
  const struct {
    const char *what, *leadsTo;
  } cases[] = {{"to a missing file", "elsewhere/new.lzh"},
               {"to a file", "elsewhere/notes.txt"},
               {"to an archive", "elsewhere/other.lzh"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("usb/Ruvexa")));
    const QString archive = tmp.filePath("usb/Ruvexa/html.lzh");
    // Takes away what the round before left at this name; QFile::link does not overwrite, so the
    // next link could not be made.
    QFile::remove(archive);
    ASSERT_TRUE(QFile::link(tmp.filePath(c.leadsTo), archive));
    const Call a = Exec("a " + Q(tmp.filePath("usb/Ruvexa/html")) + " " + Q(tmp.filePath("src/*")));
    ASSERT_EQ(a.result, 0) << a.output.toStdString();
    EXPECT_FALSE(QFileInfo(archive).isSymLink());
    QList<QByteArray> stored = EntryNames(archive);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, expected);
    // The targets of all three cases are checked in every round, so a write through the link is
    // found whichever of them it leads to.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("elsewhere/new.lzh")));
    EXPECT_EQ(ReadFile(tmp.filePath("elsewhere/notes.txt")), QByteArray("keep me"));
    EXPECT_EQ(ReadFile(tmp.filePath("elsewhere/other.lzh")), otherArchive);
  }
}

TEST(UnlhaAdd, JapaneseNamesAreStoredAsShiftJis) {
  QTemporaryDir tmp;
  // A split at backslashes that looks at single bytes would cut the name within such a character.
  // Packing and unpacking both have to treat the two bytes as one.
  const QString name = QString::fromUtf8("番組表（ソ）.htm");  // "ソ" and "表" end in a 0x5C byte
  ASSERT_TRUE(QDir().mkpath(tmp.filePath("src")));
  ASSERT_TRUE(WriteFile(tmp.filePath("src/" + name), ListingPage(5)));
  ASSERT_EQ(Exec("a " + Q(tmp.filePath("jp")) + " " + Q(tmp.filePath("src/*"))).result, 0);
  EXPECT_EQ(EntryNames(tmp.filePath("jp.lzh")), QList<QByteArray>{UnicodeToSjis(name)});
  const Call e = Exec("e " + Q(tmp.filePath("jp.lzh")) + " " + Q(tmp.filePath("out/")));
  ASSERT_EQ(e.result, 0) << e.output.toStdString();
  EXPECT_EQ(FilesBelow(tmp.filePath("out")), QStringList{name});
  EXPECT_EQ(ReadFile(tmp.filePath("out/" + name)), ListingPage(5));
}

// One bad name must not cost the other files: the call fails and shows the name with the character
// that does not fit, yet ok.htm is in the archive.
TEST(UnlhaAdd, ANameShiftJisCannotHoldIsReportedAndTheRestIsAdded) {
  QTemporaryDir tmp;
  ASSERT_TRUE(QDir().mkpath(tmp.filePath("src")));
  ASSERT_TRUE(WriteFile(tmp.filePath("src/ok.htm"), "ok"));
  ASSERT_TRUE(WriteFile(tmp.filePath("src/") + QString::fromUtf8("caf\u00e9\U0001F600.htm"), "no"));
  const Call c = Exec("a " + Q(tmp.filePath("x")) + " " + Q(tmp.filePath("src/*")));
  EXPECT_NE(c.result, 0);
  EXPECT_TRUE(c.output.contains(QString::fromUtf8("\U0001F600"))) << c.output.toStdString();
  EXPECT_EQ(EntryNames(tmp.filePath("x.lzh")), QList<QByteArray>{"ok.htm"});
}

TEST(UnlhaAdd, HeaderLengthNeverEndsInAZeroByte) {
  // A level-2 header whose length is a multiple of 256 would need a padding byte.
  for (int length = 1; length <= 700; ++length) {
    const QByteArray entry = lzh::MakeEntry(QByteArray(length, 'n'), "data", 1068724800);
    ASSERT_FALSE(entry.isEmpty());
    // The first two bytes hold the header length, low byte first. That low byte is also the first
    // byte of the entry, and a zero there would read as the end of the archive.
    const unsigned headerSize = uint8_t(entry[0]) | (unsigned(uint8_t(entry[1])) << 8);
    EXPECT_NE(headerSize & 0xFF, 0u) << length;
    QBuffer buf;
    // The buffer works on this array and does not own it, so the array must live until the scan is
    // done.
    QByteArray archive = ArchiveOf({entry});
    buf.setBuffer(&archive);
    buf.open(QIODevice::ReadOnly);
    QList<lzh::RawEntry> entries;
    QString error;
    ASSERT_TRUE(lzh::ScanArchive(buf, entries, error)) << length << error.toStdString();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].path, QByteArray(length, 'n'));
  }
  // The critical name length round-trips through the reader too.
  QTemporaryDir tmp;
  // With the layout HandMadeEntry uses, 222 is the name length that gives 256: 26 bytes up to the
  // first extension, 5 for the CRC and 1 + 222 + 2 for the name.
  const QString name = QString(222, u'p');
  ASSERT_TRUE(WriteFile(tmp.filePath("crafted.lzh"), ArchiveOf({lzh::MakeEntry(name.toLatin1(), "abc", 0)})));
  ASSERT_EQ(Exec("e " + Q(tmp.filePath("crafted.lzh")) + " " + Q(tmp.filePath("out/"))).result, 0);
  EXPECT_EQ(ReadFile(tmp.filePath("out/" + name)), QByteArray("abc"));
}

// ---- e ---------------------------------------------------------------------------------

TEST(UnlhaExtract, HostileNamesNeverLeaveTheTargetFolder) {
  QTemporaryDir tmp;
  // The target lies two levels down so that a name climbing one level, such as "../x", would end
  // up in "outer", where the listing of the whole temporary folder finds it.
  const QString target = tmp.filePath("outer/target");
  ASSERT_TRUE(QDir().mkpath(target));
  const QByteArray archive = ArchiveOf({
      lzh::MakeEntry("../x", "x", 0),
      lzh::MakeEntry("/abs", "abs", 0),
      lzh::MakeEntry("a/../../y", "y", 0),
      lzh::MakeEntry(".", "dot", 0),
      lzh::MakeEntry("..", "dotdot", 0),
      lzh::MakeEntry("../../../../../../../../tmp/escaped-by-unlha-test", "z", 0),
      Level0Entry("..\\..\\dos", "dos"),
      lzh::MakeEntry("sub/ok.htm", ListingPage(1), 0),
  });
  ASSERT_TRUE(WriteFile(tmp.filePath("evil.lzh"), archive));
  const Call e = Exec("e " + Q(tmp.filePath("evil.lzh")) + " " + Q(target + "/"));

  // "." and ".." are skipped and named in the reason; everything else lands in the target.
  EXPECT_NE(e.result, 0);
  EXPECT_TRUE(e.output.contains(QStringLiteral("\".\""))) << e.output.toStdString();
  EXPECT_TRUE(e.output.contains(QStringLiteral("\"..\""))) << e.output.toStdString();
  // Only the last part of each path is used, whether it is split by slashes or by backslashes.
  // This holds for harmless names too: sub/ok.htm becomes ok.htm and no folder "sub" is made.
  EXPECT_EQ(FilesBelow(tmp.path()), (QStringList{"evil.lzh", "outer/target/abs", "outer/target/dos",
                                                 "outer/target/escaped-by-unlha-test", "outer/target/ok.htm",
                                                 "outer/target/x", "outer/target/y"}));
  // Eight steps up may lead out of the temporary folder altogether, where the listing above does
  // not look, so this place is checked on its own.
  EXPECT_FALSE(QFileInfo::exists("/tmp/escaped-by-unlha-test"));
  EXPECT_EQ(ReadFile(target + "/ok.htm"), ListingPage(1));
  EXPECT_EQ(ReadFile(target + "/dos"), QByteArray("dos"));
}

TEST(UnlhaExtract, ASymlinkInTheTargetIsReplacedNotFollowed) {
  QTemporaryDir tmp;
  ASSERT_TRUE(WriteFile(tmp.filePath("precious.txt"), "keep me"));
  ASSERT_TRUE(QDir().mkpath(tmp.filePath("target")));
  // The link has the name of the entry. Opening that name for writing would follow it and
  // overwrite precious.txt.
  ASSERT_TRUE(QFile::link(tmp.filePath("precious.txt"), tmp.filePath("target/1120031113.htm")));
  ASSERT_TRUE(WriteFile(tmp.filePath("a.lzh"), ArchiveOf({lzh::MakeEntry("1120031113.htm", ListingPage(2), 0)})));
  ASSERT_EQ(Exec("e " + Q(tmp.filePath("a.lzh")) + " " + Q(tmp.filePath("target/"))).result, 0);
  EXPECT_EQ(ReadFile(tmp.filePath("precious.txt")), QByteArray("keep me"));
  EXPECT_FALSE(QFileInfo(tmp.filePath("target/1120031113.htm")).isSymLink());
  EXPECT_EQ(ReadFile(tmp.filePath("target/1120031113.htm")), ListingPage(2));
}

// Files are committed in batches: across several of them every entry arrives whole with its
// time, and one whose file cannot take its name (a folder stands there) is reported on its own.
TEST(UnlhaExtract, ManyEntriesArriveWholeAndOneThatCannotBeRenamedIsReported) {
  QTemporaryDir tmp;
  QList<QByteArray> entries;
  QStringList names;
  for (int i = 0; i < 150; ++i) {
    names << PageName(i);
    // The pages repeat every seven entries, so the number at the end makes each content different.
    // The times differ by a second each, so a content or time that went to the wrong file is
    // noticed.
    entries << lzh::MakeEntry(names.last().toLatin1(), ListingPage(i % 7) + QByteArray::number(i), 1068724800 + i);
  }
  // Placed in the middle so that entries both before and after the failing one have to arrive.
  entries.insert(70, lzh::MakeEntry("taken.gif", RandomBytes(300, 1), 0));
  ASSERT_TRUE(WriteFile(tmp.filePath("a.lzh"), ArchiveOf(entries)));
  ASSERT_TRUE(QDir().mkpath(tmp.filePath("target/taken.gif")));
  const Call call = Exec("e " + Q(tmp.filePath("a.lzh")) + " " + Q(tmp.filePath("target/")));
  EXPECT_NE(call.result, 0);
  EXPECT_TRUE(call.output.contains("taken.gif")) << call.output.toStdString();
  // One reason without a line break means one report: the failure did not spread to other files
  // committed with it.
  EXPECT_EQ(call.output.count(u'\n'), 0) << call.output.toStdString();
  for (int i = 0; i < 150; ++i) {
    const QString path = tmp.filePath("target/" + names[i]);
    EXPECT_EQ(ReadFile(path), ListingPage(i % 7) + QByteArray::number(i)) << names[i].toStdString();
    EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), 1068724800 + i);
  }
  // The listing includes hidden files, so a temporary one would raise the count. The folder
  // taken.gif is empty and adds nothing.
  EXPECT_EQ(FilesBelow(tmp.filePath("target")).size(), 150) << "a temporary file was left";
}

TEST(UnlhaExtract, DamagedDataLeavesNoPartialFileAndKeepsTheOldOne) {
  QTemporaryDir tmp;
  const QByteArray good = lzh::MakeEntry("good.htm", ListingPage(1), 0);
  // The methods are forced so that each kind of damage surely hits the kind of data it is meant
  // for, whatever MakeEntry would have chosen.
  const QByteArray packed = lzh::MakeEntryWithMethod("bad.htm", Text(40000, 2), 0, "-lh5-");
  const QByteArray stored = lzh::MakeEntryWithMethod("plain.gif", RandomBytes(5000, 3), 0, "-lh0-");
  struct Case {
    const char *what;
    QByteArray archive;
    const char *victim;
  };
  QByteArray flippedPacked = packed;
  // Counting from the end keeps the change in the data, away from the header at the front. With
  // the header whole, the error can come to light only while the data is unpacked or when its CRC
  // is compared.
  flippedPacked[packed.size() - 200] = char(flippedPacked[packed.size() - 200] ^ 0x10);
  QByteArray flippedStored = stored;
  flippedStored[stored.size() - 10] = char(flippedStored[stored.size() - 10] ^ 0x01);
  const Case cases[] = {
      {"flipped -lh5- bit", ArchiveOf({good, flippedPacked}), "bad.htm"},
      {"flipped -lh0- bit", ArchiveOf({good, flippedStored}), "plain.gif"},
      {"cut in -lh5- data", (good + packed).left(good.size() + packed.size() / 2), "bad.htm"},
      {"cut in -lh0- data", (good + stored).left(good.size() + stored.size() - 7), "plain.gif"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QString target = tmp.filePath(QString::fromLatin1(c.what).replace(' ', '_'));
    ASSERT_TRUE(QDir().mkpath(target));
    // An older file stands at the damaged entry's name. It must survive, so the new content may
    // take the name only after it has been checked.
    ASSERT_TRUE(WriteFile(target + "/" + c.victim, "the good old copy"));
    ASSERT_TRUE(WriteFile(tmp.filePath("damaged.lzh"), c.archive));
    const Call e = Exec("e " + Q(tmp.filePath("damaged.lzh")) + " " + Q(target + "/"));
    EXPECT_NE(e.result, 0);
    EXPECT_TRUE(e.output.contains(QString::fromLatin1(c.victim))) << e.output.toStdString();
    EXPECT_EQ(ReadFile(target + "/" + c.victim), QByteArray("the good old copy"));
    // The entry before the damaged one is whole and is unpacked even though the call fails.
    EXPECT_EQ(ReadFile(target + "/good.htm"), ListingPage(1));
    QStringList expected{"good.htm", QString::fromLatin1(c.victim)};
    expected.sort();
    // Exactly these two files: a temporary file holding the part that could be read would make the
    // list longer.
    EXPECT_EQ(FilesBelow(target), expected);
  }
}

TEST(UnlhaExtract, NotAnArchiveFailsWithoutWritingAnything) {
  // An archive without entries is the end mark alone; an empty file (what a failed copy to a
  // medium leaves), zeros (what a medium that lost its data shows) or text are no archive.
  const struct {
    const char *what;
    QByteArray bytes;
  } cases[] = {
      {"text", "<HTML>not an archive</HTML>\r\n"},
      {"empty file", {}},
      {"zeros", QByteArray(4096, '\0')},
      {"end mark and more", QByteArray(1, '\0') + "<HTML>"},
  };
  QTemporaryDir tmp;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFile(tmp.filePath("not.lzh"), c.bytes));
    const Call e = Exec("e " + Q(tmp.filePath("not.lzh")) + " " + Q(tmp.filePath("out/")));
    EXPECT_NE(e.result, 0);
    // The reason has to name the archive, so that the user knows which file on which medium is
    // meant.
    EXPECT_TRUE(e.output.contains(tmp.filePath("not.lzh"))) << e.output.toStdString();
    EXPECT_TRUE(FilesBelow(tmp.filePath("out")).isEmpty());
  }

  // The counterpart to the zeros above: a single zero byte is a complete archive and succeeds, the
  // same byte with anything after it does not.
  ASSERT_TRUE(WriteFile(tmp.filePath("empty.lzh"), lzh::EmptyArchive()));
  const Call e = Exec("e " + Q(tmp.filePath("empty.lzh")) + " " + Q(tmp.filePath("out/")));
  EXPECT_EQ(e.result, 0) << e.output.toStdString();
  EXPECT_TRUE(QFileInfo(tmp.filePath("out")).isDir());
  EXPECT_TRUE(FilesBelow(tmp.filePath("out")).isEmpty());
}

// liblhasa stops reading at a header it cannot use, such as a file entry without a name (here one
// with a folder extension only), and says nothing about the entries after it. Those are unpacked
// all the same, and the entry itself is reported.
TEST(UnlhaExtract, EntriesTheDecoderStopsAtAreReportedAndTheOthersStillUnpacked) {
  const QByteArray first = lzh::MakeEntry("1120031113.htm", ListingPage(1), 1068724800);
  const QByteArray second = lzh::MakeEntry("1120031114.htm", ListingPage(2), 1068724800);
  const QByteArray third = lzh::MakeEntryWithMethod("koe.gif", RandomBytes(3000, 6), 1068724800, "-lh0-");
  // The only extension besides the CRC is 0x02, the folder. The scan thus gives a path with
  // nothing after the slash: folder "a" is reported as "a/".
  const auto nameless = [](const QByteArray &dir) { return HandMadeStored(2, {{'\x02', dir}}, "lost"); };
  const struct {
    const char *what;
    QByteArray archive;
    QStringList reported;
  } cases[] = {
      {"in the middle", ArchiveOf({first, nameless("a"), second, third}), {"a/"}},
      {"first of the archive", ArchiveOf({nameless("b"), first, second, third}), {"b/"}},
      {"two in a row", ArchiveOf({first, nameless("c"), nameless("d"), second, third}), {"c/", "d/"}},
      {"last of the archive", ArchiveOf({first, second, third, nameless("z")}), {"z/"}},
  };
  QTemporaryDir tmp;
  int round = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case unpacks into a folder of its own; files left from an earlier case would otherwise
    // hide ones that are missing now.
    const QString dir = tmp.filePath(QStringLiteral("out%1").arg(round++));
    ASSERT_TRUE(WriteFile(tmp.filePath("stops.lzh"), c.archive));
    const Call e = Exec("e " + Q(tmp.filePath("stops.lzh")) + " " + Q(dir + "/"));
    EXPECT_NE(e.result, 0);
    for (const QString &name : c.reported) EXPECT_TRUE(e.output.contains(u'"' + name + u'"')) << e.output.toStdString();
    // The same three files are expected wherever the nameless entry stands, also when it is the
    // first and the decoder stops before it has read anything.
    EXPECT_EQ(FilesBelow(dir), (QStringList{"1120031113.htm", "1120031114.htm", "koe.gif"}));
    EXPECT_EQ(ReadFile(dir + "/1120031113.htm"), ListingPage(1));
    EXPECT_EQ(ReadFile(dir + "/1120031114.htm"), ListingPage(2));
    EXPECT_EQ(ReadFile(dir + "/koe.gif"), RandomBytes(3000, 6));
  }
}

// A folder entry (-lhd-, also another archiver's link entry "name|target") holds nothing to unpack:
// it is passed over and the call succeeds, whether liblhasa reads its header or stops at it (a
// level-0 folder named without a trailing separator, a level-2 one without a folder extension).
TEST(UnlhaExtract, FolderAndLinkEntriesArePassedOver) {
  const QByteArray first = lzh::MakeEntry("1120031113.htm", ListingPage(1), 1068724800);
  const QByteArray second = lzh::MakeEntryWithMethod("koe.gif", RandomBytes(3000, 6), 1068724800, "-lh0-");
  // MakeEntryWithMethod is given the whole name as it is, so such an entry has no folder
  // extension; the case that needs one is built with HandMadeEntry.
  const auto lhd = [](const QByteArray &name) { return lzh::MakeEntryWithMethod(name, {}, 1068724800, "-lhd-"); };
  // Turns a level-0 file entry into a folder entry by writing over its method. The method lies
  // under the header's checksum, which therefore has to be computed again.
  const auto lhd0 = [](const QByteArray &name) {
    QByteArray e = Level0Entry(name, {});
    memcpy(e.data() + 2, "-lhd-", 5);
    unsigned sum = 0;
    // The size byte leaves out the first two bytes, so the header ends at e[0] + 2. For "sub" it
    // is 22 + 3 + 2 = 27 bytes long, e[0] is 25, and bytes 2 to 26 are summed.
    for (qsizetype i = 2; i < uint8_t(e[0]) + 2; ++i) sum += uint8_t(e[i]);
    e[1] = char(sum & 0xFF);
    return e;
  };
  const struct {
    const char *what;
    QByteArray archive;
  } cases[] = {
      {"level 0, no trailing separator", ArchiveOf({first, lhd0("sub"), second})},
      {"level 0, trailing separator", ArchiveOf({first, lhd0("sub\\"), second})},
      {"level 2 with a folder extension", ArchiveOf({first, HandMadeEntry(2, "-lhd-", {{'\x02', "sub"}}, {}, 0, 0), second})},
      {"level 2 without a folder extension", ArchiveOf({first, lhd("plain"), second})},
      {"link to an absolute path", ArchiveOf({first, lhd("x|/etc/passwd"), second})},
      {"first and last, two in a row", ArchiveOf({lhd("|/abs"), first, lhd0("a"), lhd("b|/b"), second, lhd("z")})},
  };
  QTemporaryDir tmp;
  int round = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const QString dir = tmp.filePath(QStringLiteral("out%1").arg(round++));
    ASSERT_TRUE(WriteFile(tmp.filePath("folders.lzh"), c.archive));
    const Call e = Exec("e " + Q(tmp.filePath("folders.lzh")) + " " + Q(dir + "/"));
    // Success here, unlike for the nameless file entries of the test before: those lose content,
    // these have none to lose.
    EXPECT_EQ(e.result, 0) << e.output.toStdString();
    // A link made from "x|/etc/passwd" would appear in this list as one more file.
    EXPECT_EQ(FilesBelow(dir), (QStringList{"1120031113.htm", "koe.gif"}));
    EXPECT_EQ(ReadFile(dir + "/1120031113.htm"), ListingPage(1));
    EXPECT_EQ(ReadFile(dir + "/koe.gif"), RandomBytes(3000, 6));
  }
}

// A name that would put a control character into a file name (a NUL would cut it short), and a
// name that an earlier entry already got (also from another folder of the archive), are refused:
// reported with the control characters shown as \xNN, the call fails, the other entries are
// unpacked and the first entry of a name keeps it.
TEST(UnlhaExtract, NamesWithControlCharactersOrGivenBeforeAreRefused) {
  QTemporaryDir tmp;
  const QByteArray archive = ArchiveOf({
      lzh::MakeEntry(QByteArray("nul\0after", 9), "nul", 0),
      lzh::MakeEntry("cr\rname.htm", "cr", 0),
      lzh::MakeEntry("esc\x1b[2J.htm", "esc", 0),
      lzh::MakeEntry("tab\t.htm", "tab", 0),
      lzh::MakeEntry("del\x7f.htm", "del", 0),
      lzh::MakeEntry("ok.htm", "ok", 0),
      lzh::MakeEntry("same.htm", "first", 0),
      lzh::MakeEntry("same.htm", "second", 0),
      lzh::MakeEntry("a/twice.htm", "first twice", 0),
      Level0Entry("b\\twice.htm", "second twice"),
      lzh::MakeEntry("after.htm", "after", 0),
  });
  ASSERT_TRUE(WriteFile(tmp.filePath("names.lzh"), archive));
  const Call e = Exec("e " + Q(tmp.filePath("names.lzh")) + " " + Q(tmp.filePath("out/")));
  EXPECT_NE(e.result, 0);
  // Doubled backslashes stand for one: the output has the four characters \x00, and the last name
  // has a backslash before "twice", not a tab.
  for (const char *shown : {"\"nul\\x00after\"", "\"cr\\x0dname.htm\"", "\"esc\\x1b[2J.htm\"", "\"tab\\x09.htm\"",
                            "\"del\\x7f.htm\"", "\"same.htm\"", "\"b\\twice.htm\""})
    EXPECT_TRUE(e.output.contains(QString::fromLatin1(shown))) << shown << "\n" << e.output.toStdString();
  // Names come from the archive and the text may reach a terminal or a dialog, where an escape
  // sequence could act. Only the line breaks between reasons are allowed.
  for (const QChar c : e.output) EXPECT_TRUE(c == u'\n' || c.category() != QChar::Other_Control) << e.output.toStdString();
  // Both twice.htm entries lose their folder on unpacking and so want the same file. The first
  // keeps it, and the second is refused although its stored path differs.
  EXPECT_EQ(FilesBelow(tmp.filePath("out")), (QStringList{"after.htm", "ok.htm", "same.htm", "twice.htm"}));
  EXPECT_EQ(ReadFile(tmp.filePath("out/same.htm")), QByteArray("first"));
  EXPECT_EQ(ReadFile(tmp.filePath("out/twice.htm")), QByteArray("first twice"));
  EXPECT_EQ(ReadFile(tmp.filePath("out/after.htm")), QByteArray("after"));
}

// Level-3 headers (4-byte size fields) are walked like level 2 and read by liblhasa: their files
// unpack, and "a" adds to such an archive keeping its entries byte for byte.
TEST(UnlhaExtract, Level3HeadersAreRead) {
  const QByteArray page = ListingPage(8);
  // Encoded here because MakeEntry writes level 2 only. The header then needs the size and CRC of
  // the page before packing, not those of the packed bytes.
  const QByteArray packed = lzh::EncodeLh5(reinterpret_cast<const uint8_t *>(page.constData()), size_t(page.size()));
  const QByteArray level3Page = HandMadeEntry(3, "-lh5-", {{'\x01', "1120031113.htm"}}, packed, quint32(page.size()),
                                              lzh::Crc16(page.constData(), size_t(page.size())));
  // Name and folder are separate extensions, here with the name first. The scan joins them to
  // image/koe.gif, the path expected below, while unpacking uses koe.gif alone.
  const QByteArray level3Gif = HandMadeStored(3, {{'\x01', "koe.gif"}, {'\x02', "image"}}, RandomBytes(2000, 9));
  QTemporaryDir tmp;
  const QString archive = tmp.filePath("level3.lzh");
  // A level-2 entry stands between the two of level 3, so the walk has to choose the width of the
  // size fields anew for each entry.
  ASSERT_TRUE(WriteFile(archive, ArchiveOf({level3Page, lzh::MakeEntry("1120031114.htm", ListingPage(9), 0), level3Gif})));
  const Call e = Exec("e " + Q(archive) + " " + Q(tmp.filePath("out/")));
  ASSERT_EQ(e.result, 0) << e.output.toStdString();
  EXPECT_EQ(FilesBelow(tmp.filePath("out")), (QStringList{"1120031113.htm", "1120031114.htm", "koe.gif"}));
  EXPECT_EQ(ReadFile(tmp.filePath("out/1120031113.htm")), page);
  EXPECT_EQ(ReadFile(tmp.filePath("out/1120031114.htm")), ListingPage(9));
  EXPECT_EQ(ReadFile(tmp.filePath("out/koe.gif")), RandomBytes(2000, 9));
  EXPECT_EQ(QFileInfo(tmp.filePath("out/koe.gif")).lastModified().toSecsSinceEpoch(), 1068724800);

  ASSERT_TRUE(QDir().mkpath(tmp.filePath("src")));
  ASSERT_TRUE(WriteFile(tmp.filePath("src/new.htm"), "new"));
  const Call a = Exec("a " + Q(archive) + " " + Q(tmp.filePath("src/*")));
  ASSERT_EQ(a.result, 0) << a.output.toStdString();
  EXPECT_EQ(EntryNames(archive), (QList<QByteArray>{"1120031113.htm", "1120031114.htm", "image/koe.gif", "new.htm"}));
  // Adding copies these entries as they are; a header rewritten at level 2 would differ here.
  EXPECT_EQ(EntryBytes(archive, "1120031113.htm"), level3Page);
  EXPECT_EQ(EntryBytes(archive, "image/koe.gif"), level3Gif);
}

TEST(UnlhaExtract, CreatesAMissingTargetFolderAndAcceptsItWithoutTrailingSlash) {
  QTemporaryDir tmp;
  ASSERT_TRUE(WriteFile(tmp.filePath("a.lzh"), ArchiveOf({lzh::MakeEntry("koe.gif", "GIF89a", 0)})));
  // Three things at once: the archive is named without its extension, the target lacks the final
  // slash, and neither "new" nor "new/image" exists yet.
  ASSERT_EQ(Exec("e " + Q(tmp.filePath("a")) + " " + Q(tmp.filePath("new/image"))).result, 0);
  EXPECT_EQ(ReadFile(tmp.filePath("new/image/koe.gif")), QByteArray("GIF89a"));
}

namespace {
// Makes a folder unwritable, also for root (where the mode bits alone do not stop writes).
class ReadOnlyFolder {
 public:
  // First takes the write permission away. Root can write all the same, so in that case the folder
  // is also made immutable with chattr, which needs a file system that supports it. Callers must
  // ask Writable() whether it worked.
  explicit ReadOnlyFolder(const QString &path) : path_(path) {
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ExeGroup);
    if (Writable() && geteuid() == 0) {
      immutable_ = QProcess::execute(QStringLiteral("chattr"), {"+i", path}) == 0;
    }
  }
  // The order matters: an immutable folder refuses a change of its permissions, so the flag goes
  // first. Writing must be possible again before the temporary folder around it is deleted, so
  // declare the guard after the QTemporaryDir.
  ~ReadOnlyFolder() {
    if (immutable_) QProcess::execute(QStringLiteral("chattr"), {"-i", path_});
    QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  // Tries a real write, as permission bits say nothing certain for root. The probe file is removed
  // again, because the tests expect to find the folder empty.
  bool Writable() const {
    QFile probe(path_ + "/probe");
    if (!probe.open(QIODevice::WriteOnly)) return false;
    probe.close();
    probe.remove();
    return true;
  }

 private:
  QString path_;
  // True only when chattr succeeded, so the destructor takes back no more than the constructor
  // did.
  bool immutable_ = false;
};
}  // namespace

TEST(UnlhaExtract, AReadOnlyTargetFolderReportsFailure) {
  QTemporaryDir tmp;
  ASSERT_TRUE(WriteFile(tmp.filePath("a.lzh"), ArchiveOf({lzh::MakeEntry("1120031113.htm", ListingPage(3), 0)})));
  ASSERT_TRUE(QDir().mkpath(tmp.filePath("ro")));
  ReadOnlyFolder guard(tmp.filePath("ro"));
  // Without this a run as root on a file system that has no immutable flag would fail, though the
  // archiver did nothing wrong.
  if (guard.Writable()) GTEST_SKIP() << "cannot make a folder read-only here";
  const Call e = Exec("e " + Q(tmp.filePath("a.lzh")) + " " + Q(tmp.filePath("ro/")));
  EXPECT_NE(e.result, 0);
  EXPECT_TRUE(e.output.contains("1120031113.htm")) << e.output.toStdString();
  EXPECT_TRUE(QDir(tmp.filePath("ro")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
}

// The same guard on the other side: here the folder that should receive the archive refuses
// writes, while the source files can be read.
TEST(UnlhaAdd, AReadOnlyArchiveFolderReportsFailure) {
  QTemporaryDir tmp;
  WriteStore(tmp.filePath("src"), 2);
  ASSERT_TRUE(QDir().mkpath(tmp.filePath("ro")));
  ReadOnlyFolder guard(tmp.filePath("ro"));
  if (guard.Writable()) GTEST_SKIP() << "cannot make a folder read-only here";
  const Call a = Exec("a " + Q(tmp.filePath("ro/html")) + " " + Q(tmp.filePath("src/*")));
  EXPECT_NE(a.result, 0);
  EXPECT_FALSE(a.output.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(tmp.filePath("ro/html.lzh")));
}

TEST(UnlhaExtract, RandomDamageNeverEscapesTheTargetOrLeavesTemporaryFiles) {
  // Seeded, so every run tries the same 400 damaged archives.
  QTemporaryDir tmp;
  const QMap<QByteArray, QByteArray> originals = {
      {"1120031113.htm", ListingPage(1)}, {"koe.gif", RandomBytes(3000, 4)},
      {"empty.htm", {}},                  {"text.txt", Text(30000, 5)},
      {"dos.txt", "written by an old archiver"},
  };
  const QByteArray archive = ArchiveOf({
      lzh::MakeEntry("1120031113.htm", originals["1120031113.htm"], 1068724800),
      lzh::MakeEntry("koe.gif", originals["koe.gif"], 1068724800),
      lzh::MakeEntry("empty.htm", {}, 1068724800),
      lzh::MakeEntryWithMethod("text.txt", originals["text.txt"], 1068724800, "-lh5-"),
      Level0Entry("dos.txt", originals["dos.txt"]),
  });
  // Unpacked files are compared with this set and not by name, because damage can change a name
  // without touching the content.
  QSet<QByteArray> contents;
  for (const QByteArray &c : originals) contents.insert(c);
  ASSERT_TRUE(QDir().mkpath(tmp.filePath("src")));
  ASSERT_TRUE(WriteFile(tmp.filePath("src/new.htm"), "new"));

  // The generator's numbers are used directly, without a distribution, since only the generator's
  // own sequence is fixed by the C++ standard. A further call to rng() anywhere in the loop
  // changes all archives after it.
  std::mt19937 rng(20031113);
  for (int round = 0; round < 400; ++round) {
    QByteArray damaged = archive;
    switch (rng() % 3) {
      case 0:
        // Flips one to four single bits, the finest damage, which tests the checksums most.
        for (int n = 1 + int(rng() % 4); n > 0; --n) damaged[rng() % damaged.size()] ^= char(1 << (rng() % 8));
        break;
      case 1:
        // Leaves from 0 bytes up to one less than the whole, so an empty file and an archive that
        // lacks only its end mark are both possible.
        damaged.truncate(rng() % damaged.size());
        break;
      default: {
        const qsizetype at = rng() % damaged.size();
        // Overwrites 1 to 16 bytes and stops at the end of the archive. The limit is drawn again
        // before each byte, which makes long runs rare; moving the draw out of the loop would
        // change the archives that follow.
        for (qsizetype i = at; i < qMin(damaged.size(), at + 1 + qsizetype(rng() % 16)); ++i) damaged[i] = char(rng());
      }
    }
    SCOPED_TRACE(round);
    const QString dir = tmp.filePath(QStringLiteral("out/%1").arg(round));
    ASSERT_TRUE(WriteFile(tmp.filePath("damaged.lzh"), damaged));
    const Call e = Exec("e " + Q(tmp.filePath("damaged.lzh")) + " " + Q(dir + "/"));
    // Result and text must agree. Damage may do no harm, for instance in a time stamp, so success
    // is allowed, but then without a reason, and a failure needs one.
    EXPECT_EQ(e.result == 0, e.output.isEmpty());
    for (const QString &f : FilesBelow(dir)) {
      EXPECT_FALSE(f.contains(u'/')) << f.toStdString();
      EXPECT_FALSE(f.startsWith(u'.')) << "temporary file left: " << f.toStdString();
      // Whole or not at all: a file that exists must hold one of the original contents in full,
      // never a part or a changed copy.
      EXPECT_TRUE(contents.contains(ReadFile(dir + "/" + f))) << f.toStdString();
    }
    // Every fourth round also adds to the damaged archive, 100 times in all. The file is written
    // anew in each round, so a changed archive does not reach the next one.
    if (round % 4 == 0) {
      const Call a = Exec("a " + Q(tmp.filePath("damaged.lzh")) + " " + Q(tmp.filePath("src/*")));
      if (a.result != 0) {
        // Either "a" refuses and the file keeps its bytes, or it succeeds and leaves an archive
        // that can be scanned and holds the new entry. EntryNames checks the scan as well.
        EXPECT_EQ(ReadFile(tmp.filePath("damaged.lzh")), damaged);
      } else {
        EXPECT_TRUE(EntryNames(tmp.filePath("damaged.lzh")).contains("new.htm"));
      }
    }
  }
  // Keeps the paths that are neither below "out" nor one of the two files the test wrote itself.
  // What remains was created where nothing should be.
  QStringList outside = FilesBelow(tmp.path()).filter(QRegularExpression("^(?!out/|src/new.htm$|damaged.lzh$)"));
  EXPECT_TRUE(outside.isEmpty()) << outside.join(", ").toStdString();
}
