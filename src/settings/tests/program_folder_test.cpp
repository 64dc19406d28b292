// Where the program folder is: $KANVURO_HOME, the executable's folder where it may be written,
// else the per-user folder. (The per-user case of a folder that the user may not write is run
// by the installed-copy test, with the installed programs and an ordinary user.)
#include "program_folder.h"
#include "program_home.h"
#include "qstring_print.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
  static void set(const char *name, const std::optional<QString> &value) {
    if (value)
      qputenv(name, value->toUtf8());
    else
      qunsetenv(name);
  }

  QTemporaryDir tmp;
  // What the tests change, put back as it was.
  ScopedEnv savedHome{"KANVURO_HOME"};
  ScopedEnv savedDataHome{"XDG_DATA_HOME"};
  ScopedEnv savedUserHome{"HOME"};
};

TEST_F(ProgramFolderTest, KanvuroHomeComesFirstAndLosesItsTrailingSeparators) {
  qputenv("KANVURO_HOME", (tmp.path() + "//").toUtf8());
  EXPECT_EQ(ProgramFolder(), tmp.path());
  EXPECT_EQ(ProgramPath("/html/"), tmp.path() + "/html/");
  qputenv("KANVURO_HOME", "/");
  EXPECT_EQ(ProgramFolder(), "/");
  EXPECT_EQ(ProgramPath("html/"), "/html/");
}

// The tests' own folder can be written: an empty or unset KANVURO_HOME gives the folder of the
// executable, and no per-user folder is made.
TEST_F(ProgramFolderTest, AWritableExecutableFolderStaysTheProgramFolder) {
  qputenv("HOME", tmp.path().toUtf8());
  qunsetenv("XDG_DATA_HOME");
  const QString executable = QFileInfo("/proc/self/exe").canonicalFilePath();
  for (const std::optional<QString> &home : {std::optional<QString>(), std::optional<QString>("")}) {
    set("KANVURO_HOME", home);
    EXPECT_EQ(ProgramFolder(), QFileInfo(executable).absolutePath());
  }
  EXPECT_FALSE(QFileInfo::exists(tmp.filePath(".local"))) << "no per-user folder was made";
}

TEST_F(ProgramFolderTest, PerUserFolderFollowsXdgDataHome) {
  qputenv("HOME", tmp.path().toUtf8());
  const struct {
    std::optional<QString> data;
    QString folder;
  } cases[] = {
      {QString("/data/of/user"), "/data/of/user/kanvuro"},
      {QString("/data/of/user//"), "/data/of/user/kanvuro"},
      {QString("/"), "/kanvuro"},
      {std::nullopt, tmp.path() + "/.local/share/kanvuro"},
      {QString(""), tmp.path() + "/.local/share/kanvuro"},
      {QString("relative/data"), tmp.path() + "/.local/share/kanvuro"},
      {QString("./data"), tmp.path() + "/.local/share/kanvuro"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.data.value_or("<unset>").toStdString());
    set("XDG_DATA_HOME", k.data);
    EXPECT_EQ(PerUserProgramFolder(), k.folder);
  }
  EXPECT_FALSE(QFileInfo::exists(tmp.filePath(".local"))) << "computing the folder makes nothing";
}

}  // namespace
