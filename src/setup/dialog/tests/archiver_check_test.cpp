// The check behind Check6: a real round trip through the built-in archiver.
#include "archiver_check.h"

#include "small_disk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ArchiverCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { savedTmp = qgetenv("TMPDIR"); }
  void TearDown() override {
    SetArchiverCheckHook({});
    if (savedTmp.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", savedTmp);
  }
  QByteArray savedTmp;
};

TEST_F(ArchiverCheckTest, RoundTripSucceedsAndLeavesNothingBehind) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  qputenv("TMPDIR", tmp.path().toUtf8());
  EXPECT_TRUE(ArchiverUsable());
  EXPECT_TRUE(QDir(tmp.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(ArchiverCheckTest, NoRoomForTheRoundTripMeansNotUsable) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  // The folder for temporary files is a plain file.
  QFile blocker(tmp.filePath("not-a-folder"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  qputenv("TMPDIR", blocker.fileName().toUtf8());
  EXPECT_FALSE(ArchiverUsable());
}

// Temporary files on a full disk: the probe, the archive or the unpacked copy cannot be written
// whole, so the archiver is not counted as usable, and nothing is left on that disk.
TEST_F(ArchiverCheckTest, AFullDiskForTheRoundTripMeansNotUsable) {
  SMALL_DISK_OR_RETURN(disk, 256 * 1024);
  const QString tmp = QDir(disk.Path()).filePath("tmp");
  ASSERT_TRUE(QDir().mkpath(tmp));
  qputenv("TMPDIR", tmp.toUtf8());
  ASSERT_GT(disk.Fill(), 0);
  EXPECT_FALSE(ArchiverUsable());
  EXPECT_TRUE(QDir(tmp).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  disk.Unfill();
  EXPECT_TRUE(ArchiverUsable());
  EXPECT_TRUE(QDir(tmp).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(ArchiverCheckTest, HookAnswersInsteadOfTheArchiver) {
  int calls = 0;
  SetArchiverCheckHook([&] { ++calls; return false; });
  EXPECT_FALSE(ArchiverUsable());
  EXPECT_EQ(calls, 1);
  SetArchiverCheckHook({});
  EXPECT_TRUE(ArchiverUsable());
  EXPECT_EQ(calls, 1);
}

}  // namespace
