// The settings file as the programs find it: what stands at its path (a file, nothing, or
// something that cannot be read).
#include "inifile.h"
#include "ordinary_user.h"
#include "qstring_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class IniFileReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("KANVURO_HOME", dir.path().toUtf8());
  }
  void TearDown() override { qunsetenv("KANVURO_HOME"); }

  // Writes the file in place (same inode), as an editor that overwrites it does.
  static void overwrite(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  QString ini() const { return GetIniPath(); }

  QTemporaryDir dir;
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

}  // namespace
