#include "inifile.h"
#include "small_disk.h"
#include "sjis.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("KANVURO_HOME", dir.path().toUtf8());
  }
  void TearDown() override { qunsetenv("KANVURO_HOME"); }

  void writeFile(const QByteArray &bytes) {
    QFile f(GetIniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray readFile() {
    QFile f(GetIniPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir dir;
};

// A settings file as Windows writes it: CRLF, Shift-JIS names, a comment, blank lines,
// capitals, quotes, surrounding blanks, a key given twice.
QByteArray windowsFixture() {
  QByteArray f;
  f += "; settings of the TV guide\r\n";
  f += "[Past]\r\n";
  f += "strken=" + UnicodeToSjis(QString::fromUtf8("東京")) + "\r\n";
  f += "STRKURL=tokyo\r\n";
  f += "strturl =  \"kanto\"  \r\n";
  f += "intken=13\r\n";
  f += "check9=2\r\n";
  f += "check1=2\r\n";
  f += "maxday=12days\r\n";
  f += "intcpage=x5\r\n";
  f += "top=-300\r\n";
  f += "empty=\r\n";
  f += "quoted='a b'\r\n";
  f += "half=\"abc\r\n";
  f += "intken=99\r\n";
  f += "\r\n";
  f += "[Main]\r\n";
  f += "left=4500\r\n";
  f += "\r\n";
  return f;
}

// Runs the current test again in a child process as the user nobody and fails when it fails
// there (the child's output shows above).
void RunCurrentTestAsNobody() {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", exe, filter.c_str(),
           static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run as nobody failed (status " << status << ")";
}

}  // namespace

TEST_F(IniFileTest, PathIsProgramFolderPlusFileName) {
  EXPECT_EQ(GetIniPath(), dir.path() + "/iniTevimo.ini");
  qputenv("KANVURO_HOME", "/");
  EXPECT_EQ(GetIniPath(), QString("/iniTevimo.ini"));
  qputenv("KANVURO_HOME", (dir.path() + "/").toUtf8());
  EXPECT_EQ(GetIniPath(), dir.path() + "/iniTevimo.ini");
}

TEST_F(IniFileTest, MissingFileGivesDefaults) {
  EXPECT_EQ(GetIniString("Past", "strken", ""), QString());
  EXPECT_EQ(GetIniInt("Past", "maxday", 15), 15);
  EXPECT_EQ(GetIniInt("Past", "maxday", 5), 5);
  EXPECT_EQ(GetIniInt("Past", "check1", 1), 1);
  EXPECT_EQ(GetIniString("Past", "savelzhdir", "c:\\"), QString("c:\\"));
  EXPECT_FALSE(QFile::exists(GetIniPath())) << "reading must not create the file";
}

TEST_F(IniFileTest, ReadsWindowsMadeFile) {
  writeFile(windowsFixture());
  EXPECT_EQ(GetIniString("Past", "strken", ""), QString::fromUtf8("東京"));
  EXPECT_EQ(GetIniString("past", "strkurl", ""), QString("tokyo")) << "names ignore case";
  EXPECT_EQ(GetIniString("PAST", "StrTurl", ""), QString("kanto")) << "blanks and one pair of quotes dropped";
  EXPECT_EQ(GetIniString("Past", "quoted", ""), QString("a b"));
  EXPECT_EQ(GetIniString("Past", "half", ""), QString("\"abc")) << "an unpaired quote stays";
  EXPECT_EQ(GetIniInt("Past", "intken", 0), 13) << "the first of two equal keys counts";
  EXPECT_EQ(GetIniInt("Main", "left", 4000), 4500);
  EXPECT_EQ(GetIniInt("Main", "top", 2200), 2200) << "key of another section is not seen";
  EXPECT_EQ(GetIniString("Past", "missing", "dflt"), QString("dflt"));
  EXPECT_EQ(GetIniString("Nope", "strken", "dflt"), QString("dflt"));
  EXPECT_EQ(GetIniString("Past", "empty", "dflt"), QString()) << "an empty value is a value for strings";
}

TEST_F(IniFileTest, IntegerParsing) {
  writeFile(windowsFixture());
  struct Case { const char *key; int dflt; int expected; };
  const Case cases[] = {
      {"check9", 0, 2},     // a switch of 2
      {"maxday", 15, 12},   // leading number, rest ignored
      {"intcpage", 7, 0},   // does not begin with a number
      {"top", 2200, -300},  // negative
      {"empty", 42, 42},    // empty value gives the default
      {"absent", -1, -1},
  };
  for (const Case &c : cases) EXPECT_EQ(GetIniInt("Past", c.key, c.dflt), c.expected) << c.key;
}

TEST_F(IniFileTest, LongValueIsCutAfter255BytesWithoutBrokenCharacter) {
  const QByteArray ascii(300, 'u');
  // 254 single bytes then double-byte characters: the 255th byte is a lead byte.
  const QByteArray split = QByteArray(254, 'a') + UnicodeToSjis(QString::fromUtf8("あああ"));
  writeFile("[Past]\r\nscurl-0=" + ascii + "\r\nscname-0=" + split + "\r\n");
  EXPECT_EQ(GetIniString("Past", "scurl-0", ""), QString(ascii.left(255)));
  EXPECT_EQ(GetIniString("Past", "scname-0", ""), QString(QByteArray(254, 'a')));
}

TEST_F(IniFileTest, WriteCreatesFileSectionAndKey) {
  ASSERT_EQ(PutIniString("Past", "strken", QString::fromUtf8("北海道")), 1);
  ASSERT_EQ(PutIniString("Main", "left", "4000"), 1);
  ASSERT_EQ(PutIniString("Past", "intken", "1"), 1);
  EXPECT_EQ(readFile(), "[Past]\r\nstrken=" + UnicodeToSjis(QString::fromUtf8("北海道")) +
                            "\r\nintken=1\r\n[Main]\r\nleft=4000\r\n");
  EXPECT_EQ(GetIniString("Past", "strken", ""), QString::fromUtf8("北海道"));
  EXPECT_EQ(GetIniInt("Past", "intken", 0), 1);
}

TEST_F(IniFileTest, WriteReplacesValueWhereItStandsAndKeepsOtherLines) {
  const QByteArray before = windowsFixture();
  writeFile(before);
  ASSERT_EQ(PutIniString("past", "strkurl", "osaka"), 1);
  QByteArray expected = before;
  expected.replace("STRKURL=tokyo\r\n", "STRKURL=osaka\r\n");
  EXPECT_EQ(readFile(), expected);

  ASSERT_EQ(PutIniString("Main", "top", "2200"), 1);
  expected.replace("left=4500\r\n", "left=4500\r\ntop=2200\r\n");
  EXPECT_EQ(readFile(), expected) << "a new key goes after the section's last entry";
}

TEST_F(IniFileTest, WriteKeepsUnixLineEndingsOfTheFile) {
  writeFile("[Past]\nintvb=1\n");
  ASSERT_EQ(PutIniString("Past", "savedir", "/media/usb"), 1);
  ASSERT_EQ(PutIniString("Set", "left", "10"), 1);
  EXPECT_EQ(readFile(), QByteArray("[Past]\nintvb=1\nsavedir=/media/usb\n[Set]\nleft=10\n"));
}

TEST_F(IniFileTest, WriteOnFileWithoutFinalLineEnding) {
  writeFile("[Past]\r\nintvb=1");
  ASSERT_EQ(PutIniString("Past", "windowstate", "2"), 1);
  EXPECT_EQ(readFile(), QByteArray("[Past]\r\nintvb=1\r\nwindowstate=2\r\n"));
}

TEST_F(IniFileTest, ValueWithBlanksReadsBackTrimmedAndLineBreaksCannotInjectKeys) {
  ASSERT_EQ(PutIniString("Past", "scname-1", "  Title  "), 1);
  EXPECT_EQ(GetIniString("Past", "scname-1", ""), QString("Title"));
  ASSERT_EQ(PutIniString("Past", "scname-2", "line\r\nstrken=evil"), 1);
  EXPECT_EQ(GetIniString("Past", "strken", "none"), QString("none"));
}

TEST_F(IniFileTest, FailedWriteKeepsOldContent) {
  // The target is a folder: the rename fails, whoever runs the test.
  QDir(dir.path()).mkdir("iniTevimo.ini");
  EXPECT_EQ(PutIniString("Past", "intvb", "2"), 0);
  EXPECT_TRUE(QFileInfo(GetIniPath()).isDir());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"iniTevimo.ini"})
      << "no temporary left";
}

// Root writes into read-only folders: the case runs as the user nobody.
TEST_F(IniFileTest, WriteInAReadOnlyFolderKeepsOldContent) {
  if (geteuid() == 0) {
    RunCurrentTestAsNobody();
    return;
  }
  writeFile("[Past]\r\nintvb=1\r\n");
  ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0555), 0);
  EXPECT_EQ(PutIniString("Past", "intvb", "3"), 0);
  EXPECT_EQ(PutIniString("Past", "savedir", "/media/usb"), 0);
  EXPECT_EQ(readFile(), QByteArray("[Past]\r\nintvb=1\r\n"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"iniTevimo.ini"})
      << "no temporary left";
  chmod(dir.path().toLocal8Bit().constData(), 0755);
}

// A settings file the user keeps elsewhere through a symbolic link stays a link.
TEST_F(IniFileTest, WriteThroughALinkKeepsTheLink) {
  const QString elsewhere = dir.path() + "/elsewhere.ini";
  {
    QFile f(elsewhere);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Past]\r\nintvb=1\r\n");
  }
  ASSERT_TRUE(QFile::link(elsewhere, GetIniPath()));
  ASSERT_EQ(PutIniString("Past", "intvb", "2"), 1);
  EXPECT_TRUE(QFileInfo(GetIniPath()).isSymLink());
  EXPECT_EQ(readFile(), QByteArray("[Past]\r\nintvb=2\r\n"));
}

// On a full disk a write fails and the settings file keeps every byte it had.
TEST_F(IniFileTest, WriteOnAFullDiskKeepsTheOldFile) {
  SMALL_DISK_OR_RETURN(disk, 256 * 1024);
  qputenv("KANVURO_HOME", disk.Path().toUtf8());
  const QByteArray before = windowsFixture();
  writeFile(before);
  ASSERT_GT(disk.Fill(), 0);

  EXPECT_EQ(PutIniString("Past", "strkurl", "osaka"), 0) << "a changed value";
  EXPECT_EQ(PutIniString("Past", "savedir", "/media/usb"), 0) << "a new key";
  EXPECT_EQ(PutIniString("Set", "left", "4000"), 0) << "a new section";
  EXPECT_EQ(readFile(), before);
  EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
            (QStringList{"filler", "iniTevimo.ini"}))
      << "no temporary left";

  disk.Unfill();
  EXPECT_EQ(PutIniString("Past", "strkurl", "osaka"), 1);
  EXPECT_EQ(GetIniString("Past", "strkurl", ""), QString("osaka"));
}

TEST_F(IniFileTest, EveryCallReadsTheFile) {
  writeFile("[Past]\r\ncheck8=0\r\n");
  EXPECT_EQ(GetIniInt("Past", "check8", 0), 0);
  writeFile("[Past]\r\ncheck8=1\r\n");
  EXPECT_EQ(GetIniInt("Past", "check8", 0), 1);
}
