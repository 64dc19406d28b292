#include "atomic_file.h"

#include "ordinary_user.h"
#include "small_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void put(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray get(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every entry of the folder, hidden ones included: a temporary file left behind shows here.
QStringList entries(const QString &folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

int mode(const QString &path) {
  struct stat st;
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

}  // namespace

// Files that may be lost in a crash skip the syncs to the disk, nothing else: every case below
// holds for both kinds.
void PrintTo(AtomicFile::Sync sync, std::ostream *os) {
  *os << (sync == AtomicFile::Sync::ToDisk ? "ToDisk" : "NotNeeded");
}
class AtomicFileSync : public ::testing::TestWithParam<AtomicFile::Sync> {};
INSTANTIATE_TEST_SUITE_P(BothKinds, AtomicFileSync,
                         ::testing::Values(AtomicFile::Sync::ToDisk, AtomicFile::Sync::NotNeeded),
                         [](const auto &info) { return ::testing::PrintToString(info.param); });

TEST_P(AtomicFileSync, ReplacesWholeOrLeavesTheOldFile) {
  const AtomicFile::Sync sync = GetParam();
  const AtomicFile::Links replace = AtomicFile::Links::Replace;
  QTemporaryDir d;
  const QString page = d.filePath(QStringLiteral("page.htm"));
  put(page, "old");

  // Written in pieces and committed: the new bytes, nothing else in the folder.
  {
    AtomicFile f(page, replace, sync);
    ASSERT_TRUE(f.open());
    EXPECT_EQ(get(page), QByteArray("old")) << "the target is untouched until the commit";
    ASSERT_TRUE(f.write("ne"));
    ASSERT_TRUE(f.write("w"));
    ASSERT_TRUE(f.commit()) << f.errorString().toStdString();
  }
  EXPECT_EQ(get(page), QByteArray("new"));
  EXPECT_EQ(entries(d.path()), QStringList{QStringLiteral("page.htm")});

  // Cancelled, or dropped without a commit: the old file stays and no temporary is left.
  {
    AtomicFile f(page, replace, sync);
    ASSERT_TRUE(f.open());
    ASSERT_TRUE(f.write("abandoned"));
    f.cancel();
    EXPECT_FALSE(f.commit());
  }
  {
    AtomicFile f(page, replace, sync);
    ASSERT_TRUE(f.open());
    ASSERT_TRUE(f.write("abandoned"));
  }
  EXPECT_EQ(get(page), QByteArray("new"));
  EXPECT_EQ(entries(d.path()), QStringList{QStringLiteral("page.htm")});

  // A folder that is not there: open fails with a reason.
  AtomicFile missing(d.filePath(QStringLiteral("nofolder/x")), replace, sync);
  EXPECT_FALSE(missing.open());
  EXPECT_FALSE(missing.errorString().isEmpty());
  EXPECT_FALSE(missing.diskFull());
  QString error;
  EXPECT_FALSE(SaveToFile(d.filePath(QStringLiteral("nofolder/x")), "y", &error, replace, sync));
  EXPECT_FALSE(error.isEmpty());

  // An empty file is a file too.
  ASSERT_TRUE(SaveToFile(d.filePath(QStringLiteral("empty")), QByteArrayView(), nullptr, replace, sync));
  EXPECT_TRUE(QFileInfo(d.filePath(QStringLiteral("empty"))).isFile());
  EXPECT_EQ(QFileInfo(d.filePath(QStringLiteral("empty"))).size(), 0);
}

TEST(AtomicFile, LinksAreReplacedUnlessFollowed) {
  QTemporaryDir d;
  QDir(d.path()).mkdir(QStringLiteral("elsewhere"));
  const QString outside = d.filePath(QStringLiteral("elsewhere/precious"));
  put(outside, "precious");
  const QString link = d.filePath(QStringLiteral("image.lzh"));
  ASSERT_TRUE(QFile::link(outside, link));

  ASSERT_TRUE(SaveToFile(link, "archive"));
  EXPECT_EQ(get(outside), QByteArray("precious")) << "written through the link";
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  EXPECT_EQ(get(link), QByteArray("archive"));

  // The settings file may be a link the user keeps on purpose: followed, the link stays.
  const QString ini = d.filePath(QStringLiteral("iniTevimo.ini"));
  ASSERT_TRUE(QFile::link(outside, ini));
  ASSERT_TRUE(SaveToFile(ini, "[Past]\r\n", nullptr, AtomicFile::Links::Follow));
  EXPECT_TRUE(QFileInfo(ini).isSymLink());
  EXPECT_EQ(get(outside), QByteArray("[Past]\r\n"));
  EXPECT_EQ(entries(d.filePath(QStringLiteral("elsewhere"))), QStringList{QStringLiteral("precious")});
}

TEST(AtomicFile, PermissionsOfTheReplacedFileAndTheTimeGiven) {
  QTemporaryDir d;
  const QString own = d.filePath(QStringLiteral("private"));
  put(own, "x");
  ASSERT_TRUE(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner));
  ASSERT_TRUE(SaveToFile(own, "y"));
  EXPECT_EQ(mode(own), 0600);

  const mode_t mask = ::umask(022);
  ASSERT_TRUE(SaveToFile(d.filePath(QStringLiteral("new")), "z"));
  ::umask(mask);
  EXPECT_EQ(mode(d.filePath(QStringLiteral("new"))), 0644);

  AtomicFile f(d.filePath(QStringLiteral("dated")));
  ASSERT_TRUE(f.open());
  ASSERT_TRUE(f.write("d"));
  f.setModificationTime(1068681600);  // 2003-11-13
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(QFileInfo(d.filePath(QStringLiteral("dated"))).lastModified().toSecsSinceEpoch(), 1068681600);
}

// On a disk without room, a write of any size fails, and the file that was there stays as it
// was. (A write small enough to sit in a buffer only fails when it is flushed: that failure
// must not be reported as success.)
TEST_P(AtomicFileSync, AFullDiskKeepsTheOldFile) {
  const AtomicFile::Sync sync = GetParam();
  const AtomicFile::Links replace = AtomicFile::Links::Replace;
  SMALL_DISK_OR_RETURN(disk, 256 * 1024);
  const QString page = QDir(disk.Path()).filePath(QStringLiteral("1120261220.htm"));
  const QByteArray old(3000, 'o');
  ASSERT_TRUE(SaveToFile(page, old));
  ASSERT_GT(disk.Fill(), 0);
  ASSERT_LT(disk.FreeBytes(), 4096);

  for (const qsizetype size : {qsizetype(184), qsizetype(10000), qsizetype(20000), qsizetype(300000)}) {
    SCOPED_TRACE(size);
    QString error;
    EXPECT_FALSE(SaveToFile(page, QByteArray(size, 'n'), &error, replace, sync));
    // The system's text, in the locale the process runs in.
    EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << error.toStdString();
    EXPECT_EQ(get(page), old);
    AtomicFile whole(page, replace, sync);
    EXPECT_FALSE(whole.open() && whole.write(QByteArray(size, 'n')) && whole.commit());
    EXPECT_TRUE(whole.diskFull()) << whole.errorString().toStdString();

    AtomicFile piecewise(page, replace, sync);
    ASSERT_TRUE(piecewise.open());
    bool written = true;
    for (qsizetype i = 0; i < size; i += 100) written = piecewise.write(QByteArray(100, 'p')) && written;
    EXPECT_FALSE(written && piecewise.commit());
    EXPECT_EQ(get(page), old);
  }
  const QStringList left = entries(disk.Path());
  EXPECT_EQ(left, (QStringList{QStringLiteral("1120261220.htm"), QStringLiteral("filler")}));

  // With the room back, the same write goes through.
  disk.Unfill();
  EXPECT_TRUE(SaveToFile(page, "new", nullptr, replace, sync));
  EXPECT_EQ(get(page), QByteArray("new"));
}

// A batch gives every file what commit() gives one: on a full disk, the file that could not be
// written keeps its old content; the whole ones are renamed (EachWhole) or kept back with it
// (AllOrNone); no temporary is left in any folder.
TEST(AtomicBatch, WholeFilesAreRenamedAsTheBatchSays) {
  SMALL_DISK_OR_RETURN(disk, 256 * 1024);
  const QDir root(disk.Path());
  ASSERT_TRUE(root.mkdir(QStringLiteral("image")) && root.mkdir(QStringLiteral("html")));
  const QString a = root.filePath(QStringLiteral("image/a.gif")), b = root.filePath(QStringLiteral("image/b.gif"));
  const QString page = root.filePath(QStringLiteral("html/1120261220.htm"));
  for (const AtomicBatch::Renames renames : {AtomicBatch::Renames::EachWhole, AtomicBatch::Renames::AllOrNone}) {
    const bool each = renames == AtomicBatch::Renames::EachWhole;
    SCOPED_TRACE(each ? "EachWhole" : "AllOrNone");
    for (const QString &path : {a, b, page}) ASSERT_TRUE(SaveToFile(path, "old"));
    AtomicBatch batch(renames);
    const auto written = [&](const QString &path, const QByteArray &bytes) {
      auto f = std::make_unique<AtomicFile>(path);
      EXPECT_TRUE(f->open());
      EXPECT_TRUE(f->write(bytes));
      f->setModificationTime(1068681600);
      return f;
    };
    batch.add(written(a, "new a"));
    batch.add(written(page, "new page"));
    ASSERT_GT(disk.Fill(), 0);
    auto tooLarge = std::make_unique<AtomicFile>(b);
    ASSERT_TRUE(tooLarge->open());
    EXPECT_FALSE(tooLarge->write(QByteArray(300000, 'b')));
    batch.add(std::move(tooLarge));
    EXPECT_EQ(batch.size(), 3u);

    EXPECT_FALSE(batch.commit());
    EXPECT_EQ(batch.size(), 0u);
    ASSERT_EQ(batch.failures().size(), 1u);
    EXPECT_EQ(batch.failures()[0].path, b);
    EXPECT_TRUE(batch.failures()[0].diskFull) << batch.failures()[0].error.toStdString();
    EXPECT_EQ(get(b), QByteArray("old"));
    EXPECT_EQ(get(a), each ? QByteArray("new a") : QByteArray("old"));
    EXPECT_EQ(get(page), each ? QByteArray("new page") : QByteArray("old"));
    if (each) EXPECT_EQ(QFileInfo(page).lastModified().toSecsSinceEpoch(), 1068681600);
    EXPECT_EQ(entries(root.filePath(QStringLiteral("image"))), (QStringList{"a.gif", "b.gif"}));
    EXPECT_EQ(entries(root.filePath(QStringLiteral("html"))), QStringList{"1120261220.htm"});
    disk.Unfill();

    // With the room back the batch takes new files, and a batch dropped without its commit
    // leaves every target as it was.
    batch.add(written(b, "new b"));
    EXPECT_TRUE(batch.commit());
    EXPECT_TRUE(batch.failures().empty());
    EXPECT_EQ(get(b), QByteArray("new b"));
    {
      AtomicBatch dropped(renames);
      dropped.add(written(a, "dropped"));
      dropped.add(written(page, "dropped"));
    }
    EXPECT_EQ(get(a), each ? QByteArray("new a") : QByteArray("old"));
    EXPECT_EQ(entries(root.filePath(QStringLiteral("image"))), (QStringList{"a.gif", "b.gif"}));
    EXPECT_EQ(entries(root.filePath(QStringLiteral("html"))), QStringList{"1120261220.htm"});
  }
  EXPECT_EQ(entries(disk.Path()), (QStringList{"html", "image"}));
}

// A file that was never opened is not whole: it is reported, its target stays, and the other
// files of the batch are committed.
TEST(AtomicBatch, AFileThatIsNotOpenIsNotWhole) {
  QTemporaryDir d;
  const QString page = d.filePath(QStringLiteral("page.htm")), other = d.filePath(QStringLiteral("other.htm"));
  put(page, "old");
  AtomicBatch batch;
  batch.add(std::make_unique<AtomicFile>(page));  // never opened
  auto f = std::make_unique<AtomicFile>(other);
  ASSERT_TRUE(f->open());
  ASSERT_TRUE(f->write("other"));
  batch.add(std::move(f));
  EXPECT_FALSE(batch.commit());
  ASSERT_EQ(batch.failures().size(), 1u);
  EXPECT_EQ(batch.failures()[0].path, page);
  EXPECT_FALSE(batch.failures()[0].diskFull);
  EXPECT_EQ(get(page), QByteArray("old"));
  EXPECT_EQ(get(other), QByteArray("other"));
  EXPECT_TRUE(AtomicBatch().commit()) << "an empty batch has nothing that failed";
  EXPECT_EQ(entries(d.path()), (QStringList{"other.htm", "page.htm"}));
}

// What a killed writer leaves goes: only regular files named as AtomicFile names its temporaries,
// directly in the folder, and only when they have not changed for the given time.
TEST(AtomicFile, StaleTemporariesGoAndNothingElse) {
  QTemporaryDir d;
  const auto age = [&](const QString &name, qint64 secondsAgo) {
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - secondsAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(d.filePath(name)).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << name.toStdString();
  };
  const QString stale = QStringLiteral(".kanvuro-0123456789abcdef.tmp");
  const QStringList lookAlikes = {
      ".kanvuro-0123456789abcde.tmp",    // 15 digits
      ".kanvuro-0123456789abcdef0.tmp",  // 17
      ".kanvuro-0123456789ABCDEF.tmp",   // not as the helper writes them
      ".kanvuro-0123456789abcdeg.tmp",
      "kanvuro-0123456789abcdef.tmp",
      ".kanvuro-0123456789abcdef.tmp~",
      ".kanvuro-0123456789abcdef.htm",
      "1120261220.htm",
  };
  for (const QString &name : QStringList{stale} + lookAlikes) {
    put(d.filePath(name), "bytes");
    age(name, 3600);
  }
  // Entries of other kinds that bear the name: a folder, a link (to an old file), and a
  // temporary one folder further down.
  ASSERT_TRUE(QDir(d.path()).mkdir(QStringLiteral(".kanvuro-1111111111111111.tmp")));
  age(QStringLiteral(".kanvuro-1111111111111111.tmp"), 3600);
  ASSERT_TRUE(QFile::link(d.filePath("1120261220.htm"), d.filePath(".kanvuro-2222222222222222.tmp")));
  age(QStringLiteral(".kanvuro-2222222222222222.tmp"), 3600);
  ASSERT_TRUE(QDir(d.path()).mkdir(QStringLiteral("sub")));
  put(d.filePath("sub/" + stale), "bytes");
  age("sub/" + stale, 3600);
  // A file being written now, and one last changed within the time given. Their ages are set by
  // the clock the removal reads too (file times are the kernel's, and a test may run with the
  // process's clock moved).
  const QStringList made = entries(d.path());
  AtomicFile writing(d.filePath(QStringLiteral("page.htm")));
  ASSERT_TRUE(writing.open());
  ASSERT_TRUE(writing.write("new page"));
  for (const QString &name : entries(d.path()))
    if (!made.contains(name)) age(name, 0);
  put(d.filePath(".kanvuro-3333333333333333.tmp"), "bytes");
  age(QStringLiteral(".kanvuro-3333333333333333.tmp"), 500);

  const QStringList before = entries(d.path());
  EXPECT_EQ(RemoveStaleTemporaries(d.path(), 600), 1);
  QStringList expected = before;
  expected.removeOne(stale);
  EXPECT_EQ(entries(d.path()), expected);
  EXPECT_EQ(entries(d.filePath("sub")), QStringList{stale});
  EXPECT_EQ(get(d.filePath(".kanvuro-2222222222222222.tmp")), QByteArray("bytes"));
  EXPECT_TRUE(writing.commit()) << writing.errorString().toStdString();
  EXPECT_EQ(get(d.filePath("page.htm")), QByteArray("new page"));
  EXPECT_EQ(RemoveStaleTemporaries(d.filePath("no such folder"), 600), 0);
}

// The small disk of the tests is the child's own: the parent's folder stays an ordinary folder.
TEST(SmallDiskSupport, MountsASmallFileSystemOnlyForTheChild) {
  const auto mounts = [] {
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  SmallDisk disk(128 * 1024);
  if (!disk.Inside()) {
    disk.RunCurrentTestInside();
    EXPECT_FALSE(mounts().contains("kanvuro-small-disk")) << "left mounted outside the child";
    return;
  }
  EXPECT_TRUE(mounts().contains(QFile::encodeName(disk.Path())));
  EXPECT_LE(disk.FreeBytes(), 128 * 1024);
  EXPECT_GT(disk.FreeBytes(), 64 * 1024);
  EXPECT_TRUE(entries(disk.Path()).isEmpty());
}

// The permission cases of the tests run with the rights of an ordinary user and no more: no
// capability survives into the test (root could read and write anywhere with one), and the
// folder of the tests need not be open to that user.
TEST(OrdinaryUserSupport, RunsTheTestWithoutAnyRightOfRoot) {
  AS_ORDINARY_USER_OR_RETURN();
  EXPECT_NE(::geteuid(), 0u);
  QFile status(QStringLiteral("/proc/self/status"));
  ASSERT_TRUE(status.open(QIODevice::ReadOnly));
  QByteArray effective, permitted;
  for (const QByteArray &line : status.readAll().split('\n')) {
    if (line.startsWith("CapEff:")) effective = line.mid(7).trimmed();
    if (line.startsWith("CapPrm:")) permitted = line.mid(7).trimmed();
  }
  EXPECT_EQ(effective, QByteArray("0000000000000000"));
  EXPECT_EQ(permitted, QByteArray("0000000000000000"));
  QTemporaryDir d;
  ASSERT_TRUE(d.isValid());
  ASSERT_TRUE(QFile::setPermissions(d.path(), QFile::ReadOwner | QFile::ExeOwner));
  EXPECT_FALSE(SaveToFile(d.filePath(QStringLiteral("x")), "y")) << "wrote into a folder without write permission";
  QFile::setPermissions(d.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
