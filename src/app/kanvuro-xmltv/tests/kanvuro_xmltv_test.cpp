// kanvuro-xmltv as a program: the document on standard output and in a file (valid for
// tv_validate_file, read by tv_sort without complaint), its options and exit statuses, and the
// file left as it was when it cannot be written: a missing or write-protected place, a full disk.
#include "atomic_file.h"
#include "fixed_clock.h"
#include "ordinary_user.h"
#include "program_home.h"
#include "qstring_print.h"
#include "sample_store.h"
#include "small_disk.h"
#include "xmltv_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Program() { return qEnvironmentVariable("KANVURO_BIN_DIR") + "/kanvuro-xmltv"; }

struct Outcome {
  int exitCode = -1;
  QByteArray out;
  QString err;
};

const QString kUsageStart = QStringLiteral("使い方: kanvuro-xmltv [--from yyyy-mm-dd]");

void Chmod(const QString &path, mode_t mode) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString(); }

QByteArray Contents(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Every entry of a folder, hidden ones too: a temporary file of the save would show here.
QStringList Entries(const QString &folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The sample site's pages of two dates of every media and cable page, stored as the import does.
class KanvuroXmltvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    ASSERT_GT(sample_store::WriteStore(home.html(), first, 2), 0);
  }
  Outcome run(const QStringList &args, bool asOrdinaryUser = false, const QString &stdoutFile = QString()) {
    QProcess p;
    QProcessEnvironment env = home.environment();
    clock.ApplyTo(env);
    p.setProcessEnvironment(env);
    if (!stdoutFile.isEmpty()) p.setStandardOutputFile(stdoutFile);
    if (asOrdinaryUser)
      StartAsOrdinaryUser(p, Program(), args);
    else
      p.start(Program(), args);
    Outcome r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }
  // The media letters of the channels and the broadcast dates (of the starts before 05:00 the
  // day before) of a document's programmes.
  static QString Media(const xmltv_test::Document &d) {
    QString letters;
    for (const xmltv_test::Channel &c : d.channels)
      if (!letters.contains(c.id[0])) letters += c.id[0];
    return letters;
  }
  static QSet<QString> Dates(const xmltv_test::Document &d) {
    QSet<QString> dates;
    for (const xmltv_test::Programme &p : d.programmes) {
      const QDate day = QDate::fromString(p.start.left(8), "yyyyMMdd");
      dates.insert(day.addDays(p.start.mid(8, 2).toInt() < 5 ? -1 : 0).toString(Qt::ISODate));
    }
    return dates;
  }

  FixedClock clock{JapanTime(QDate(2026, 12, 31), QTime(12, 0))};
  const QDate first{2026, 12, 31};
  ProgramHome home;
};

TEST_F(KanvuroXmltvTest, WritesTheListingsToStandardOutputOrAFile) {
  const Outcome out = run({});
  EXPECT_EQ(out.exitCode, 0) << out.err.toStdString();
  EXPECT_EQ(out.err, "");
  const xmltv_test::Document d = xmltv_test::Parse(out.out);
  ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
  EXPECT_EQ(d.channels.size(), 7u + 8u + 5u * 6u);  // terrestrial, BS digital, five cable pages
  EXPECT_GT(d.programmes.size(), 1000u);

  const QString path = home.filePath("listings.xml");
  for (const QStringList &args : {QStringList{"-o", path}, QStringList{"--output=" + path}}) {
    QFile::remove(path);
    const Outcome file = run(args);
    EXPECT_EQ(file.exitCode, 0) << file.err.toStdString();
    EXPECT_TRUE(file.out.isEmpty());
    EXPECT_EQ(Contents(path), out.out);
  }
  EXPECT_EQ(run({"-o", "-"}).out, out.out);
  qsizetype sortedProgrammes = -1;
  ASSERT_NO_FATAL_FAILURE(xmltv_test::ExpectToolsAccept(path, &sortedProgrammes));
  EXPECT_EQ(sortedProgrammes, qsizetype(d.programmes.size()));

  // An existing file is replaced whole and keeps its permissions; a link is followed.
  ASSERT_TRUE(SaveToFile(path, "old"));
  Chmod(path, 0640);
  const QString link = home.filePath("link.xml");
  ASSERT_EQ(::symlink("listings.xml", QFile::encodeName(link).constData()), 0);
  EXPECT_EQ(run({"-o", link}).exitCode, 0);
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(Contents(path), out.out);
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(home.path()), (QStringList{"html", "image", "link.xml", "listings.xml"}));
}

TEST_F(KanvuroXmltvTest, RangeMediaAndExitStatus) {
  const QString d0 = first.toString(Qt::ISODate), d1 = first.addDays(1).toString(Qt::ISODate);
  const struct {
    QStringList args;
    int exitCode;
    QString media;        // the channels' media letters, in order
    QSet<QString> dates;  // the programmes' broadcast dates
  } cases[] = {
      {{}, 0, "tbc", {d0, d1}},
      {{"--media", "T"}, 0, "t", {d0, d1}},
      {{"--media=b"}, 0, "b", {d0, d1}},
      {{"--media", "c", "--from", d1}, 0, "c", {d1}},
      {{"--from=" + d0, "--to", d0}, 0, "tbc", {d0}},
      {{"--to", first.addDays(-1).toString(Qt::ISODate)}, 1, "", {}},
      {{"--from", first.addDays(2).toString(Qt::ISODate), "--media", "T"}, 1, "", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const Outcome r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    const xmltv_test::Document d = xmltv_test::Parse(r.out);
    if (c.exitCode == 0) {
      EXPECT_TRUE(d.error.isEmpty()) << d.error.toStdString();
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(r.out.isEmpty());
      EXPECT_EQ(r.err, "kanvuro-xmltv: 範囲に保存された番組がありません\n");
    }
    EXPECT_EQ(Media(d), c.media);
    EXPECT_EQ(Dates(d), c.dates);
  }
}

TEST_F(KanvuroXmltvTest, BadArgumentsExitWithUsage) {
  const QString path = home.filePath("listings.xml");
  const struct {
    QStringList args;
    const char *message;
  } cases[] = {
      {{"--media", "X"}, "--media は T、B、C のどれかです: X"},
      {{"--media"}, "--media の値がありません"},
      {{"--from", "2026-13-01"}, "--from の日付が正しくありません (yyyy-mm-dd): 2026-13-01"},
      {{"--to=20261231"}, "--to の日付が正しくありません (yyyy-mm-dd): 20261231"},
      {{"--from", "2027-01-01", "--to", "2026-12-31"}, "--from の日付が --to の日付より後です"},
      {{"--colour"}, "知らない引数です: --colour"},
      {{"listings.xml"}, "知らない引数です: listings.xml"},
      {{"-o"}, "-o の値がありません"},
      {{"-o", ""}, "-o のファイル名が空です"},
      {{"-o", path, "--media", "K"}, "--media は T、B、C のどれかです: K"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const Outcome r = run(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.startsWith("kanvuro-xmltv: " + QString::fromUtf8(c.message) + "\n" + kUsageStart)) << r.err.toStdString();
  }
  EXPECT_FALSE(QFile::exists(path));
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(QString::fromUtf8(help.out).startsWith(kUsageStart));
  EXPECT_TRUE(QString::fromUtf8(help.out).contains("5 番組表のフォルダを読めない"));
  EXPECT_EQ(help.err, "");
}

// Nothing stored: no document, and a file named by -o stays as it was.
TEST_F(KanvuroXmltvTest, NothingStoredWritesNothing) {
  const QString path = home.filePath("listings.xml");
  ASSERT_TRUE(SaveToFile(path, "earlier listings"));
  for (const QString &f : QDir(home.html()).entryList(QDir::Files)) ASSERT_TRUE(QFile::remove(home.html(f)));
  ASSERT_TRUE(SaveToFile(home.html("readme.txt"), "no page"));
  const Outcome empty = run({"-o", path});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(empty.err, "kanvuro-xmltv: 範囲に保存された番組がありません\n");
  ASSERT_TRUE(QDir(home.html()).removeRecursively());
  const Outcome missing = run({"-o", path});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "kanvuro-xmltv: 番組表のフォルダがありません: " + home.html() + "\n");
  EXPECT_EQ(Contents(path), "earlier listings");
}

TEST_F(KanvuroXmltvTest, APlaceThatCannotBeWrittenLeavesTheFileAsItWas) {
  const QString folder = home.filePath("exports");
  ASSERT_TRUE(QDir().mkpath(folder));
  const struct {
    const char *what;
    QString path;
    const char *reason;
  } cases[] = {
      {"a folder that does not exist", home.filePath("none/listings.xml"), "cannot create a file in"},
      {"a folder by that name", folder, "フォルダです"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = run({"-o", c.path});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.startsWith("kanvuro-xmltv: ファイルに書き込めません: " + c.path + " (")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.reason))) << r.err.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(home.filePath("none")));
  EXPECT_TRUE(QDir(folder).isEmpty());
  // Standard output on a device that is always full.
  const Outcome full = run({}, false, "/dev/full");
  EXPECT_EQ(full.exitCode, 4);
  EXPECT_EQ(full.err, "kanvuro-xmltv: ディスクに空きがありません: 標準出力\n");
}

// The program as an ordinary user (nobody when the tests run as root; the build may lie where
// nobody could reach it, so the program, not the test, takes on the user): a write-protected
// file and a folder the user may not write to stay as they were, and a store the user cannot
// read is told.
TEST_F(KanvuroXmltvTest, OrdinaryUserCannotWriteThereOrReadTheStore) {
  // The temporary folders are the owner's alone: the user is let through.
  Chmod(home.path(), 0755);
  Chmod(home.html(), 0755);
  for (const QString &f : Entries(home.html())) Chmod(home.html(f), 0644);
  const QString path = home.filePath("listings.xml");
  ASSERT_TRUE(SaveToFile(path, "protected listings"));
  Chmod(path, 0444);
  const Outcome r = run({"-o", path}, true);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_TRUE(r.err.startsWith("kanvuro-xmltv: ファイルに書き込めません: " + path + " (" + SystemErrorText(EACCES)))
      << r.err.toStdString();
  EXPECT_EQ(Contents(path), "protected listings");

  const QString closedFolder = home.filePath("closed");
  ASSERT_TRUE(QDir().mkpath(closedFolder));
  Chmod(closedFolder, RunsAsRoot() ? 0755 : 0555);  // root's, or write-protected for the user
  const Outcome folder = run({"-o", closedFolder + "/listings.xml"}, true);
  EXPECT_EQ(folder.exitCode, 3);
  EXPECT_TRUE(folder.err.contains(SystemErrorText(EACCES))) << folder.err.toStdString();
  Chmod(closedFolder, 0755);
  EXPECT_TRUE(Entries(closedFolder).isEmpty());

  Chmod(home.html(), RunsAsRoot() ? 0700 : 0);
  const Outcome store = run({}, true);
  Chmod(home.html(), 0755);
  EXPECT_EQ(store.exitCode, 5);
  EXPECT_EQ(store.err, "kanvuro-xmltv: 番組表のフォルダを読めません: " + home.html() + " (" + SystemErrorText(EACCES) + ")\n");
  EXPECT_TRUE(store.out.isEmpty());
  Chmod(home.path(), 0700);
}

TEST_F(KanvuroXmltvTest, PagesItDoesNotReadAreToldAndTheRestWritten) {
  const QString page = sample_store::PageFileName({Terrestrial, 1}, first.addDays(1));
  const QString moved = home.filePath(page);
  ASSERT_TRUE(QFile::rename(home.html(page), moved));
  ASSERT_EQ(::symlink(QFile::encodeName(moved).constData(), QFile::encodeName(home.html(page)).constData()), 0);
  const Outcome r = run({"--media", "T"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "kanvuro-xmltv: シンボリックリンクのページ 1 件は読みませんでした\n");
  EXPECT_EQ(Dates(xmltv_test::Parse(r.out)), QSet<QString>{first.toString(Qt::ISODate)});
}

// A full disk: the file keeps its earlier content and no temporary file stays behind; standard
// output on the full disk says so too.
TEST_F(KanvuroXmltvTest, AFullDiskLeavesTheFileAsItWas) {
  SMALL_DISK_OR_RETURN(disk, 8 * 1024 * 1024);
  const QString path = disk.Path() + "/listings.xml";
  ASSERT_TRUE(SaveToFile(path, "earlier listings"));
  ASSERT_GT(disk.Fill(), 0);
  const Outcome r = run({"-o", path});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_TRUE(r.err.startsWith("kanvuro-xmltv: ディスクに空きがありません: " + path + " (")) << r.err.toStdString();
  EXPECT_EQ(Contents(path), "earlier listings");
  EXPECT_EQ(Entries(disk.Path()), (QStringList{"filler", "listings.xml"}));
  const Outcome out = run({}, false, disk.Path() + "/out.xml");
  EXPECT_EQ(out.exitCode, 4);
  EXPECT_EQ(out.err, "kanvuro-xmltv: ディスクに空きがありません: 標準出力\n");
  // With room again the same command writes the whole document.
  disk.Unfill();
  EXPECT_EQ(run({"-o", path}).exitCode, 0);
  EXPECT_TRUE(xmltv_test::Parse(Contents(path)).error.isEmpty());
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
