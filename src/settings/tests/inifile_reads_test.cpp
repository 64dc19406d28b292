// The settings file as the programs find it: what stands at its path (a file, nothing, or
// something that cannot be read), and a file read once per change however many keys are read,
// every change between two reads still seen by the second.
#include "program_home.h"
#include "inifile.h"
#include "ordinary_user.h"
#include "qstring_print.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class IniFileReadsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  // Writes the file in place (same inode), as an editor that overwrites it does.
  static void overwrite(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  // Waits until the clock that stamps files has left the tick of the file's last change (and,
  // for stamps of whole seconds, two more seconds), so that a read may keep what it parsed.
  static void waitUntilSettled(const QString &path) {
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    timespec last = st.st_ctim.tv_sec > st.st_mtim.tv_sec ||
                            (st.st_ctim.tv_sec == st.st_mtim.tv_sec && st.st_ctim.tv_nsec > st.st_mtim.tv_nsec)
                        ? st.st_ctim
                        : st.st_mtim;
    if (st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0) last.tv_sec += 2;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      timespec now{};
      ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
      if (now.tv_sec > last.tv_sec || (now.tv_sec == last.tv_sec && now.tv_nsec > last.tv_nsec)) return;
      ASSERT_LT(waited.elapsed(), 10000) << "the clock did not move on";
      QThread::msleep(1);
    }
  }
  // Whether this process's clock runs behind the one that stamps files (libfaketime with a past
  // FAKETIME and the files' real times, or a clock set back): file times then lie ahead of it, so
  // no read keeps its parse (each reads the file again) and a test of the kept parse has nothing
  // to test.
  bool clockBehindFileStamps() const {
    const QString probe = dir.filePath("probe");
    overwrite(probe, "x");
    struct stat st;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const bool behind = ::stat(QFile::encodeName(probe).constData(), &st) == 0 && st.st_mtim.tv_sec > now.tv_sec + 2;
    QFile::remove(probe);
    return behind;
  }
  QString ini() const { return GetIniPath(); }

  ProgramHome dir;
};

// Counts the reads of a file's content (inotify IN_ACCESS) while it lives. Opening and closing
// are watched too, so that two reads in a row are two events, never merged into one.
class ReadCounter {
 public:
  explicit ReadCounter(const QString &path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_ACCESS | IN_OPEN | IN_CLOSE);
  }
  ~ReadCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int reads() {
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (char *p = buf; p < buf + n;) {
        const auto *e = reinterpret_cast<const inotify_event *>(p);
        if (e->mask & IN_ACCESS) ++reads_;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return reads_;
  }

 private:
  int fd_;
  int reads_ = 0;
};

TEST_F(IniFileReadsTest, WhatStandsAtThePathIsNamedAsWhatItIs) {
  const QString path = dir.filePath("iniTevimo.ini");
  EXPECT_EQ(int(GetIniFileState(path)), int(IniFileState::Missing));
  EXPECT_TRUE(IniFileProblem(IniFileState::Missing, path).isEmpty());
  ASSERT_TRUE(QFile::link(dir.filePath("gone.ini"), path));  // a link to nothing: written through
  EXPECT_EQ(int(GetIniFileState(path)), int(IniFileState::Missing));
  ASSERT_TRUE(QFile::remove(path));

  ASSERT_TRUE(QDir(dir.path()).mkdir("iniTevimo.ini"));
  EXPECT_EQ(int(GetIniFileState(path)), int(IniFileState::Folder));
  EXPECT_EQ(IniFileProblem(IniFileState::Folder, path), "設定ファイルの場所にフォルダがあります: " + path);
  ASSERT_TRUE(QDir(dir.path()).rmdir("iniTevimo.ini"));

  // A pipe is never opened: the open would wait for a writer.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  EXPECT_EQ(int(GetIniFileState(path)), int(IniFileState::NotAFile));
  EXPECT_EQ(IniFileProblem(IniFileState::NotAFile, path), "設定ファイルが通常のファイルではありません: " + path);
  ASSERT_TRUE(QFile::remove(path));

  overwrite(path, "[Past]\r\nstrken=x\r\n");
  EXPECT_EQ(int(GetIniFileState(path)), int(IniFileState::Readable));
  EXPECT_TRUE(IniFileProblem(IniFileState::Readable, path).isEmpty());
}

// Root reads every file: the case runs as an ordinary user.
TEST_F(IniFileReadsTest, AFileThatCannotBeReadIsToldAsSuch) {
  AS_ORDINARY_USER_OR_RETURN();
  const QString path = dir.filePath("iniTevimo.ini");
  overwrite(path, "[Past]\r\nstrken=x\r\n");
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0200), 0);
  EXPECT_EQ(int(GetIniFileState(path)), int(IniFileState::Unreadable));
  EXPECT_EQ(IniFileProblem(IniFileState::Unreadable, path), "設定ファイルを読めません: " + path);
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
  // Behind a folder that cannot be entered, it is not known to be missing either.
  ASSERT_TRUE(QDir(dir.path()).mkdir("closed"));
  const QString behind = dir.filePath("closed/iniTevimo.ini");
  overwrite(behind, "x");
  ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("closed")).constData(), 0600), 0);
  EXPECT_EQ(int(GetIniFileState(behind)), int(IniFileState::Unreadable));
  ::chmod(QFile::encodeName(dir.filePath("closed")).constData(), 0700);
}

TEST_F(IniFileReadsTest, AnUnchangedFileIsReadOnceForAllItsKeys) {
  if (clockBehindFileStamps()) GTEST_SKIP() << "the clock is behind the times the files are stamped with";
  // A line of a megabyte makes every read of the whole file cost: the keys around it are read
  // from one read of the file until it changes.
  const QByteArray text = "[Past]\r\nstrken=東京\r\ncomment=" + QByteArray(1 << 20, 'x') +
                          "\r\ncheck3=1\r\nmaxday=7\r\n[Main]\r\nleft=4000\r\n";
  overwrite(ini(), text);
  waitUntilSettled(ini());
  ReadCounter counter(ini());
  ASSERT_TRUE(counter.ok());
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(GetIniInt("Past", "check3", 0), 1);
    EXPECT_EQ(GetIniInt("PAST", "MaxDay", 15), 7);
    EXPECT_EQ(GetIniInt("Main", "left", 0), 4000);
    EXPECT_EQ(GetIniString("Past", "intvb", "none"), "none");
  }
  EXPECT_EQ(counter.reads(), 1);
  // A write is a change: the next read reads the file again, and sees the write.
  ASSERT_EQ(PutIniString("Past", "maxday", "9"), 1);
  EXPECT_EQ(GetIniInt("Past", "maxday", 15), 9);
}

TEST_F(IniFileReadsTest, EveryChangeBetweenTwoReadsIsSeen) {
  if (clockBehindFileStamps()) GTEST_SKIP() << "the clock is behind the times the files are stamped with";
  // Each change comes right after a read that kept the file's parse, within the same tick of the
  // clock where it can: in place with the same size (the same inode, maybe the same time),
  // replaced by a file of the same size, made shorter, removed, made a folder.
  struct Case {
    const char *what;
    std::function<void()> change;
    qint32 expected;  // check3 after the change; -1 the default
  } cases[] = {
      {"in place, same size", [&] { overwrite(ini(), "[Past]\r\ncheck3=2\r\n"); }, 2},
      {"replaced, same size",
       [&] {
         overwrite(dir.filePath("new.ini"), "[Past]\r\ncheck3=3\r\n");
         ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("new.ini")).constData(), QFile::encodeName(ini()).constData()), 0);
       },
       3},
      {"shorter", [&] { overwrite(ini(), "[Past]\r\n"); }, -1},
      {"removed", [&] { ASSERT_TRUE(QFile::remove(ini())); }, -1},
      {"a folder", [&] {
         ASSERT_TRUE(QFile::remove(ini()));
         ASSERT_TRUE(QDir(dir.path()).mkdir("iniTevimo.ini"));
       }, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (QFileInfo(ini()).isDir()) ASSERT_TRUE(QDir(dir.path()).rmdir("iniTevimo.ini"));
    overwrite(ini(), "[Past]\r\ncheck3=1\r\n");
    waitUntilSettled(ini());
    ASSERT_EQ(GetIniInt("Past", "check3", -1), 1);
    c.change();
    EXPECT_EQ(GetIniInt("Past", "check3", -1), c.expected);
    // Changed twice within one tick: the second change is seen too.
    if (c.expected > 0) {
      overwrite(ini(), "[Past]\r\ncheck3=4\r\n");
      EXPECT_EQ(GetIniInt("Past", "check3", -1), 4);
    }
  }
}

}  // namespace
