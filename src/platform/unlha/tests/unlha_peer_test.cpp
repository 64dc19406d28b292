// Interoperability with other LZH programs on this machine: lhasa and 7z read what
// kanvuro-unlha writes, and kanvuro-unlha reads what jlha writes. A test skips itself only
// when the program it needs is not installed. The command's own behaviour is checked first.
#include "lzh_archive.h"
#include "program_home.h"
#include "small_disk.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <QTemporaryDir>

using namespace unlha_test;

namespace {

struct Outcome {
  int exitCode = -1;
  QString out;
};

Outcome RunProgram(const QString &program, const QStringList &args, const QString &workDir = {}) {
  QProcess p;
  if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  Outcome r;
  if (!p.waitForStarted(30000)) return r;
  if (!p.waitForFinished(240000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.out = QString::fromLocal8Bit(p.readAll());
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return r;
}

QString Tool(const char *name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

QString KanvuroUnlha() {
  return QDir(qEnvironmentVariable("KANVURO_BIN_DIR", QStringLiteral("."))).filePath(QStringLiteral("kanvuro-unlha"));
}

#define REQUIRE_TOOL(var, name)                                  \
  const QString var = Tool(name);                                \
  if (var.isEmpty()) GTEST_SKIP() << name << " is not installed"

// The mixed set of contents every exchange is tried with.
QMap<QString, QByteArray> MixedFiles() {
  QMap<QString, QByteArray> files;
  files[QStringLiteral("empty.dat")] = QByteArray();
  files[QStringLiteral("one.dat")] = QByteArray("A");
  files[QStringLiteral("random.bin")] = RandomBytes(70000, 3);
  files[QStringLiteral("text200k.txt")] = Text(200 * 1024, 4);
  files[QStringLiteral("koe.gif")] = RandomBytes(1234, 5);
  for (int i = 0; i < 4; ++i) files[PageName(i * 7)] = ListingPage(40 + i);
  return files;
}

void WriteAll(const QString &dir, const QMap<QString, QByteArray> &files) {
  QDir().mkpath(dir);
  for (auto it = files.begin(); it != files.end(); ++it)
    ASSERT_TRUE(WriteFile(QDir(dir).filePath(it.key()), it.value()));
}

// Every file is there with exactly its bytes, and nothing else is.
void ExpectSameFiles(const QString &dir, const QMap<QString, QByteArray> &files) {
  const QStringList present = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  EXPECT_EQ(present, QStringList(files.keys())) << dir.toStdString();
  for (auto it = files.begin(); it != files.end(); ++it) {
    const QString path = QDir(dir).filePath(it.key());
    EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    EXPECT_TRUE(ReadFile(path) == it.value()) << "content differs: " << path.toStdString();
  }
}

// kanvuro-unlha "a" adds the files to the archive (made when there is none), from a folder of
// their own.
void AddWithKanvuro(const QString &archive, const QString &folder, const QMap<QString, QByteArray> &added) {
  ASSERT_NO_FATAL_FAILURE(WriteAll(folder, added));
  const Outcome a = RunProgram(KanvuroUnlha(), {"a", archive, folder + "/*"});
  ASSERT_EQ(a.exitCode, 0) << a.out.toStdString();
}

// lhasa finds the archive sound and unpacks exactly files from it, and so does 7z (into by-lhasa
// and by-7z below work).
void ExpectLhasaAnd7zUnpack(const QString &lhasa, const QString &sevenZip, const QString &archive, const QString &work,
                            const QMap<QString, QByteArray> &files) {
  const Outcome t = RunProgram(lhasa, {"t", archive});
  EXPECT_EQ(t.exitCode, 0) << t.out.toStdString();
  EXPECT_FALSE(t.out.contains("CRC error")) << t.out.toStdString();

  const QString byLhasa = QDir(work).filePath("by-lhasa");
  QDir().mkpath(byLhasa);
  const Outcome x = RunProgram(lhasa, {"xq", archive}, byLhasa);
  EXPECT_EQ(x.exitCode, 0) << x.out.toStdString();
  ExpectSameFiles(byLhasa, files);

  const QString by7z = QDir(work).filePath("by-7z");
  const Outcome z = RunProgram(sevenZip, {"x", "-y", "-o" + by7z, archive});
  EXPECT_EQ(z.exitCode, 0) << z.out.toStdString();
  ExpectSameFiles(by7z, files);
}

qint64 SizeOf(const QString &path) { return QFileInfo(path).size(); }

}  // namespace

TEST(UnlhaCommand, JoinsArgumentsWithBlanksAndReportsThroughItsExitStatus) {
  QTemporaryDir tmp;
  const QString src = tmp.filePath("my store/html");
  WriteStore(src, 3);
  QDir().mkpath(tmp.filePath("usb disk/Ruvexa"));
  const Outcome a = RunProgram(KanvuroUnlha(), {"a", tmp.filePath("usb disk/Ruvexa/html"), src + "/*"});
  EXPECT_EQ(a.exitCode, 0) << a.out.toStdString();
  EXPECT_TRUE(a.out.isEmpty()) << a.out.toStdString();
  const Outcome e = RunProgram(KanvuroUnlha(), {"e", tmp.filePath("usb disk/Ruvexa/html.lzh"), tmp.filePath("back here/")});
  EXPECT_EQ(e.exitCode, 0) << e.out.toStdString();
  for (const QString &n : QDir(src).entryList(QDir::Files))
    EXPECT_EQ(ReadFile(tmp.filePath("back here/" + n)), ReadFile(src + "/" + n)) << n.toStdString();

  const Outcome missing = RunProgram(KanvuroUnlha(), {"e", tmp.filePath("no such.lzh"), tmp.filePath("x/")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.out.contains(tmp.filePath("no such.lzh"))) << missing.out.toStdString();
  const Outcome usage = RunProgram(KanvuroUnlha(), {});
  EXPECT_EQ(usage.exitCode, 1);
  EXPECT_FALSE(usage.out.trimmed().isEmpty());
}

// Every entry of the folder, hidden ones included: a temporary file left behind shows here.
QStringList EntriesOf(const QString &dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Takes space on the small disk until about `left` bytes are free.
void LeaveFree(const SmallDisk &disk, qint64 left) {
  QFile filler(QDir(disk.Path()).filePath(QStringLiteral("filler")));
  ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Append));
  const qint64 take = disk.FreeBytes() - left;
  ASSERT_GT(take, 0);
  ASSERT_EQ(filler.write(QByteArray(take, 'f')), take);
  ASSERT_TRUE(filler.flush());
  filler.close();
  ASSERT_LE(disk.FreeBytes(), left + 8192);
}

// A medium without room for the archive: the command fails and the archive is not made, or stays
// exactly as it was; never a cut or empty one (which the export once reported as written).
TEST(UnlhaCommand, AddOntoAFullMediumFailsAndLeavesTheArchiveAsItWas) {
  SMALL_DISK_OR_RETURN(disk, 512 * 1024);
  QTemporaryDir tmp;
  const QString ruvexa = QDir(disk.Path()).filePath(QStringLiteral("Ruvexa"));
  ASSERT_TRUE(QDir().mkpath(ruvexa));
  ASSERT_TRUE(QDir().mkpath(tmp.filePath("image")));
  ASSERT_TRUE(WriteFile(tmp.filePath("image/mark.gif"), RandomBytes(184, 1)));
  const Outcome first = RunProgram(KanvuroUnlha(), {"a", ruvexa + "/image", tmp.filePath("image") + "/*"});
  ASSERT_EQ(first.exitCode, 0) << first.out.toStdString();
  const QByteArray before = ReadFile(ruvexa + "/image.lzh");
  ASSERT_FALSE(before.isEmpty());

  // Room for part of the new archive only (66 684 bytes of pictures that do not compress).
  ASSERT_TRUE(WriteFile(tmp.filePath("image/big.jpg"), RandomBytes(66684 - 184, 2)));
  LeaveFree(disk, 32 * 1024);
  const Outcome partly = RunProgram(KanvuroUnlha(), {"a", ruvexa + "/image", tmp.filePath("image") + "/*"});
  EXPECT_EQ(partly.exitCode, 1);
  EXPECT_TRUE(partly.out.contains(ruvexa + "/image.lzh")) << partly.out.toStdString();
  EXPECT_TRUE(partly.out.contains(SystemErrorText(ENOSPC))) << partly.out.toStdString();
  EXPECT_TRUE(ReadFile(ruvexa + "/image.lzh") == before) << "the archive changed";
  EXPECT_EQ(EntriesOf(ruvexa), QStringList{"image.lzh"});

  // No room at all, for a new archive of any size.
  ASSERT_GT(disk.Fill(), 0);
  WriteStore(tmp.filePath("html"), 20);
  for (const QString &pattern : {tmp.filePath("image") + "/mark.gif", tmp.filePath("html") + "/*"}) {
    SCOPED_TRACE(pattern.toStdString());
    const Outcome full = RunProgram(KanvuroUnlha(), {"a", ruvexa + "/html", pattern});
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_FALSE(full.out.trimmed().isEmpty());
    EXPECT_EQ(EntriesOf(ruvexa), QStringList{"image.lzh"});
  }
  EXPECT_TRUE(ReadFile(ruvexa + "/image.lzh") == before);
}

// A folder without room for what is unpacked: each file is there whole or, when it cannot be,
// the older file of that name stays; no partial or empty file, and the command fails.
TEST(UnlhaCommand, ExtractIntoAFullFolderFailsAndLeavesNoPartialFile) {
  SMALL_DISK_OR_RETURN(disk, 512 * 1024);
  QTemporaryDir tmp;
  const QMap<QString, QByteArray> files = {{"1120031113.htm", ListingPage(1)},
                                           {"big.jpg", RandomBytes(100000, 3)},
                                           {"mark.gif", RandomBytes(184, 4)}};
  // In this order: the page fits, the big picture does not, the small one does again.
  QByteArray archive;
  for (const char *name : {"1120031113.htm", "big.jpg", "mark.gif"})
    archive += lzh::MakeEntry(name, files[QString::fromLatin1(name)], 1068724800);
  archive += lzh::EmptyArchive();
  ASSERT_TRUE(WriteFile(tmp.filePath("image.lzh"), archive));

  const QString image = QDir(disk.Path()).filePath(QStringLiteral("App/image"));
  ASSERT_TRUE(QDir().mkpath(image));
  const QByteArray oldBig = RandomBytes(5000, 5);
  ASSERT_TRUE(WriteFile(image + "/big.jpg", oldBig));
  LeaveFree(disk, 48 * 1024);
  const Outcome partly = RunProgram(KanvuroUnlha(), {"e", tmp.filePath("image.lzh"), image + "/"});
  EXPECT_EQ(partly.exitCode, 1);
  EXPECT_TRUE(partly.out.contains("big.jpg")) << partly.out.toStdString();
  EXPECT_EQ(EntriesOf(image), (QStringList{"1120031113.htm", "big.jpg", "mark.gif"}));
  EXPECT_TRUE(ReadFile(image + "/big.jpg") == oldBig) << "the older picture was not kept";
  EXPECT_TRUE(ReadFile(image + "/1120031113.htm") == files["1120031113.htm"]);
  EXPECT_TRUE(ReadFile(image + "/mark.gif") == files["mark.gif"]);

  // No room at all: nothing is replaced, nothing is added.
  ASSERT_GT(disk.Fill(), 0);
  ASSERT_TRUE(QFile::remove(image + "/mark.gif"));
  ASSERT_GT(disk.Fill(), 0);
  const Outcome full = RunProgram(KanvuroUnlha(), {"e", tmp.filePath("image.lzh"), image + "/"});
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_TRUE(full.out.contains("mark.gif")) << full.out.toStdString();
  EXPECT_EQ(EntriesOf(image), (QStringList{"1120031113.htm", "big.jpg"}));
  EXPECT_TRUE(ReadFile(image + "/big.jpg") == oldBig);
  EXPECT_TRUE(ReadFile(image + "/1120031113.htm") == files["1120031113.htm"]);
}

TEST(UnlhaPeers, ArchiveFromKanvuroPassesLhasaAnd7zUnpacksIt) {
  REQUIRE_TOOL(lhasa, "lhasa");
  REQUIRE_TOOL(sevenZip, "7z");
  QTemporaryDir tmp;
  const QMap<QString, QByteArray> files = MixedFiles();
  const QString archive = tmp.filePath("Ruvexa/html");
  QDir().mkpath(tmp.filePath("Ruvexa"));
  ASSERT_NO_FATAL_FAILURE(AddWithKanvuro(archive, tmp.filePath("src"), files));
  ASSERT_TRUE(QFileInfo::exists(archive + ".lzh"));

  ExpectLhasaAnd7zUnpack(lhasa, sevenZip, archive + ".lzh", tmp.path(), files);

  Outcome zt = RunProgram(sevenZip, {"t", archive + ".lzh"});
  EXPECT_EQ(zt.exitCode, 0) << zt.out.toStdString();
  EXPECT_TRUE(zt.out.contains("Everything is Ok")) << zt.out.toStdString();
}

TEST(UnlhaPeers, UpdatedArchiveStillReadsInLhasaAnd7z) {
  // The second "a" copies the first run's entries and replaces one; both peers must agree.
  REQUIRE_TOOL(lhasa, "lhasa");
  REQUIRE_TOOL(sevenZip, "7z");
  QTemporaryDir tmp;
  QMap<QString, QByteArray> files = MixedFiles();
  const QString archive = tmp.filePath("html.lzh");
  ASSERT_NO_FATAL_FAILURE(AddWithKanvuro(archive, tmp.filePath("src"), files));
  const QMap<QString, QByteArray> update = {{"one.dat", Text(5000, 9)}, {"added.htm", ListingPage(77)}};
  ASSERT_NO_FATAL_FAILURE(AddWithKanvuro(archive, tmp.filePath("src2"), update));
  files.insert(update);

  ExpectLhasaAnd7zUnpack(lhasa, sevenZip, archive, tmp.path(), files);
}

// jlha's header level and method options: "c<level>o<method>" (level first).
class JlhaArchive : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(JlhaArchive, UnpacksByteIdenticalWithKanvuro) {
  REQUIRE_TOOL(jlha, "jlha");
  const auto [level, method] = GetParam();
  QTemporaryDir tmp;
  const QMap<QString, QByteArray> files = MixedFiles();
  WriteAll(tmp.filePath("src"), files);
  const QString archive = tmp.filePath("peer.lzh");
  Outcome c = RunProgram(jlha, QStringList{QStringLiteral("c%1o%2").arg(level).arg(method), archive} + files.keys(),
                     tmp.filePath("src"));
  ASSERT_EQ(c.exitCode, 0) << c.out.toStdString();
  // The archive really has the asked-for header level and method.
  const QByteArray head = ReadFile(archive).left(32);
  ASSERT_EQ(int(uint8_t(head[20])), level);
  ASSERT_TRUE(ReadFile(archive).contains(QStringLiteral("-lh%1-").arg(method).toLatin1()));

  Outcome e = RunProgram(KanvuroUnlha(), {"e", archive, tmp.filePath("out") + "/"});
  ASSERT_EQ(e.exitCode, 0) << e.out.toStdString();
  ExpectSameFiles(tmp.filePath("out"), files);

  // Adding to jlha's archive walks its headers of that level and keeps its entries.
  QMap<QString, QByteArray> more = files;
  more[QStringLiteral("added.htm")] = ListingPage(99);
  ASSERT_NO_FATAL_FAILURE(AddWithKanvuro(archive, tmp.filePath("new"), {{"added.htm", more["added.htm"]}}));
  Outcome again = RunProgram(KanvuroUnlha(), {"e", archive, tmp.filePath("out2") + "/"});
  ASSERT_EQ(again.exitCode, 0) << again.out.toStdString();
  ExpectSameFiles(tmp.filePath("out2"), more);
}

INSTANTIATE_TEST_SUITE_P(LevelsAndMethods, JlhaArchive,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Values(5, 6, 7)),
                         [](const auto &info) {
                           return "level" + std::to_string(std::get<0>(info.param)) + "_lh" +
                                  std::to_string(std::get<1>(info.param));
                         });

TEST(UnlhaPeers, KanvuroUpdatesAJlhaArchiveKeepingItsEntries) {
  REQUIRE_TOOL(jlha, "jlha");
  REQUIRE_TOOL(lhasa, "lhasa");
  QTemporaryDir tmp;
  QMap<QString, QByteArray> files = MixedFiles();
  WriteAll(tmp.filePath("src"), files);
  const QString archive = tmp.filePath("peer.lzh");
  ASSERT_EQ(RunProgram(jlha, QStringList{"c2o7", archive} + files.keys(), tmp.filePath("src")).exitCode, 0);
  files[QStringLiteral("koe.gif")] = RandomBytes(999, 12);
  ASSERT_NO_FATAL_FAILURE(AddWithKanvuro(archive, tmp.filePath("new"), {{"koe.gif", files["koe.gif"]}}));
  EXPECT_EQ(RunProgram(lhasa, {"t", archive}).exitCode, 0);
  Outcome e = RunProgram(KanvuroUnlha(), {"e", archive, tmp.filePath("out") + "/"});
  ASSERT_EQ(e.exitCode, 0) << e.out.toStdString();
  ExpectSameFiles(tmp.filePath("out"), files);
}

// A level-2 -lhd- entry named like another archiver's link ("name|target") but without a
// folder extension: jlha and 7z read past it, liblhasa stops there. kanvuro-unlha unpacks the
// same files as the two, and passes over the entry, which holds nothing to unpack.
TEST(UnlhaPeers, FilesAfterAnEntryLiblhasaStopsAtAreUnpackedAsJlhaAnd7zDo) {
  REQUIRE_TOOL(jlha, "jlha");
  REQUIRE_TOOL(sevenZip, "7z");
  QTemporaryDir tmp;
  const QMap<QString, QByteArray> files = {{"1120031113.htm", ListingPage(5)},
                                           {"1120031114.htm", ListingPage(6)},
                                           {"koe.gif", RandomBytes(2000, 7)}};
  const QString archive = tmp.filePath("links.lzh");
  ASSERT_TRUE(WriteFile(archive, lzh::MakeEntry("1120031113.htm", files["1120031113.htm"], 1068724800) +
                                     lzh::MakeEntryWithMethod("x|/etc/passwd", {}, 1068724800, "-lhd-") +
                                     lzh::MakeEntry("1120031114.htm", files["1120031114.htm"], 1068724800) +
                                     lzh::MakeEntry("koe.gif", files["koe.gif"], 1068724800) +
                                     lzh::EmptyArchive()));

  QDir().mkpath(tmp.filePath("by-jlha"));
  const Outcome j = RunProgram(jlha, {"xq", archive}, tmp.filePath("by-jlha"));
  EXPECT_EQ(j.exitCode, 0) << j.out.toStdString();
  ExpectSameFiles(tmp.filePath("by-jlha"), files);
  const Outcome z = RunProgram(sevenZip, {"x", "-y", "-o" + tmp.filePath("by-7z"), archive});
  EXPECT_EQ(z.exitCode, 0) << z.out.toStdString();
  ExpectSameFiles(tmp.filePath("by-7z"), files);

  const Outcome e = RunProgram(KanvuroUnlha(), {"e", archive, tmp.filePath("ours") + "/"});
  EXPECT_EQ(e.exitCode, 0) << e.out.toStdString();
  ExpectSameFiles(tmp.filePath("ours"), files);
}

// What the export writes for a folder without files: the end mark alone, which lhasa and jlha
// read as an archive of no files, as kanvuro-unlha does. (7z does not open it.)
TEST(UnlhaPeers, AnArchiveWithoutEntriesReadsAsEmptyInLhasaAndJlha) {
  REQUIRE_TOOL(lhasa, "lhasa");
  REQUIRE_TOOL(jlha, "jlha");
  QTemporaryDir tmp;
  const QString archive = tmp.filePath("image.lzh");
  ASSERT_TRUE(WriteFile(archive, lzh::EmptyArchive()));
  const Outcome l = RunProgram(lhasa, {"t", archive});
  EXPECT_EQ(l.exitCode, 0) << l.out.toStdString();
  const Outcome j = RunProgram(jlha, {"t", archive});
  EXPECT_EQ(j.exitCode, 0) << j.out.toStdString();
  EXPECT_FALSE(j.out.contains("ERROR")) << j.out.toStdString();
  const Outcome e = RunProgram(KanvuroUnlha(), {"e", archive, tmp.filePath("out") + "/"});
  EXPECT_EQ(e.exitCode, 0) << e.out.toStdString();
  EXPECT_TRUE(QDir(tmp.filePath("out")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST(UnlhaPeers, StoreOfListingPagesIsWithinFivePercentOfJlha) {
  REQUIRE_TOOL(jlha, "jlha");
  QTemporaryDir tmp;
  const QStringList names = WriteStore(tmp.filePath("html"), 150, 3);
  const QString ours = tmp.filePath("ours.lzh");
  const QString theirs = tmp.filePath("theirs.lzh");
  ASSERT_EQ(RunProgram(KanvuroUnlha(), {"a", ours, tmp.filePath("html") + "/*"}).exitCode, 0);
  ASSERT_EQ(RunProgram(jlha, QStringList{"c2o5", theirs} + names, tmp.filePath("html")).exitCode, 0);
  const qint64 a = SizeOf(ours), b = SizeOf(theirs);
  std::printf("listing store of %d pages: kanvuro-unlha %lld bytes, jlha %lld bytes (%.2f%%)\n",
              int(names.size()), qlonglong(a), qlonglong(b), 100.0 * double(a) / double(b));
  ASSERT_GT(b, 0);
  EXPECT_LE(double(a), 1.05 * double(b));
}
