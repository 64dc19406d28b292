#include "inifile.h"
#include "ordinary_user.h"
#include "program_home.h"
#include "qstring_print.h"
#include "small_disk.h"
#include "sjis.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  void writeFile(const QByteArray &bytes) {
    QFile f(GetIniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray readFile() {
    QFile f(GetIniPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  ProgramHome dir;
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

// Control characters that editors and file transfers leave behind are blanks like space and
// tab: dropped at both ends of a value, of a key name and of a section name. Lines end at LF,
// CR LF or a lone CR.
TEST_F(IniFileTest, ReadsValuesPastStrayControlCharactersAndLineEnds) {
  struct Case {
    const char *what;
    QByteArray file;
    const char *section;
    const char *key;
    const char *expected;
  };
  const Case cases[] = {
      {"converted to CR LF twice", "[Past]\r\r\nstrkurl=tokyo\r\r\nintken=13\r\r\n", "Past", "strkurl", "tokyo"},
      {"a bare CR ends the file", "[Past]\r\nstrkurl=tokyo\r", "Past", "strkurl", "tokyo"},
      {"^Z ends the file", "[Past]\r\nstrkurl=tokyo\x1A", "Past", "strkurl", "tokyo"},
      {"^Z on a line of its own", "[Past]\r\nstrkurl=tokyo\r\n\x1A", "Past", "strkurl", "tokyo"},
      {"VT, FF, tab and space at the end", "[Past]\nstrkurl=tokyo\v\f\t \n", "Past", "strkurl", "tokyo"},
      {"blanks at the start", "[Past]\nstrkurl=\f\v\x1A\t tokyo\n", "Past", "strkurl", "tokyo"},
      {"quotes inside the blanks", "[Past]\nstrkurl=\f'tokyo'\x1A\n", "Past", "strkurl", "tokyo"},
      {"blanks inside quotes stay", "[Past]\nscname-0=\" \vtokyo\f \"\n", "Past", "scname-0", " \vtokyo\f "},
      // The byte 1A reads as U+001C (Qt's Shift_JIS mapping) and is written back as 1A.
      {"blanks inside the value stay", "[Past]\nscname-0=a\v\fb\x1A" "c\n", "Past", "scname-0", "a\v\fb\x1C" "c"},
      {"blanks around the key", "[Past]\n\f\x1Astrkurl\v\t=tokyo\n", "Past", "strkurl", "tokyo"},
      {"blanks around the section name", "\f[\vPast\x1A]\r\r\nstrkurl=tokyo\n", "Past", "strkurl", "tokyo"},
      {"CR-only line ends", "[Past]\rstrken=x\rstrkurl=tokyo\r[Main]\rleft=4500\r", "Past", "strkurl", "tokyo"},
      {"CR-only line ends, next section", "[Past]\rstrkurl=tokyo\r[Main]\rleft=4500\r", "Main", "left", "4500"},
      {"CR-only line ends, key not in the section", "[Past]\rstrkurl=tokyo\r[Main]\rleft=4500\r", "Past", "left",
       "<default>"},
      {"mixed line ends", "[Past]\nintken=1\r\nstrkurl=tokyo\rcheck9=1", "Past", "strkurl", "tokyo"},
  };
  for (const Case &c : cases) {
    writeFile(c.file);
    EXPECT_EQ(GetIniString(c.section, c.key, "<default>"), QString::fromLatin1(c.expected)) << c.what;
  }
  writeFile("[Past]\r\nmaxday=12\r\r\nintken=\f13\x1A\r\n");
  EXPECT_EQ(GetIniInt("Past", "maxday", 15), 12);
  EXPECT_EQ(GetIniInt("Past", "intken", 0), 13) << "a number after leading blanks";
}

// Names are compared by character: a double-byte character whose second byte is a letter or a
// bracket is not taken apart.
TEST_F(IniFileTest, DoubleByteNamesAreComparedWhole) {
  const QByteArray a = UnicodeToSjis(QString::fromUtf8("ア"));   // 83 41
  const QByteArray dji = UnicodeToSjis(QString::fromUtf8("ヂ")); // 83 61
  const QByteArray zo = UnicodeToSjis(QString::fromUtf8("ゾ"));  // 83 5D, a ']' as second byte
  writeFile("[" + zo + "]\r\n" + a + "=1\r\n");
  EXPECT_EQ(GetIniString(QString::fromUtf8("ゾ"), QString::fromUtf8("ア"), "-"), QString("1"));
  EXPECT_EQ(GetIniString(QString::fromUtf8("ゾ"), QString::fromUtf8("ヂ"), "-"), QString("-"));
  ASSERT_EQ(PutIniString(QString::fromUtf8("ゾ"), QString::fromUtf8("ヂ"), "2"), 1);
  EXPECT_EQ(readFile(), "[" + zo + "]\r\n" + a + "=1\r\n" + dji + "=2\r\n");
}

// A UTF-8 byte-order mark that an editor put in front of the file hides nothing, and a write
// keeps it where it was.
TEST_F(IniFileTest, ByteOrderMarkAtTheStart) {
  const QByteArray bom = "\xEF\xBB\xBF";
  struct Case {
    const char *what;
    QByteArray before;
    const char *section;
    const char *key;
    const char *reads;  // before the write
    const char *value;
    QByteArray after;
  };
  const Case cases[] = {
      {"a key of the first section", bom + "[Past]\r\nintvb=1\r\n", "Past", "intvb", "1", "2",
       bom + "[Past]\r\nintvb=2\r\n"},
      {"a new key in the first section", bom + "[Past]\r\nintvb=1\r\n", "Past", "savedir", "<default>", "d",
       bom + "[Past]\r\nintvb=1\r\nsavedir=d\r\n"},
      {"a new section", bom + "[Past]\nintvb=1\n", "Main", "left", "<default>", "10",
       bom + "[Past]\nintvb=1\n[Main]\nleft=10\n"},
      {"only the mark", bom, "Past", "intvb", "<default>", "1", bom + "[Past]\r\nintvb=1\r\n"},
      {"a key before any section", bom + "intvb=1\r\n[Past]\r\n", "Past", "intvb", "<default>", "2",
       bom + "intvb=1\r\n[Past]\r\nintvb=2\r\n"},
  };
  for (const Case &c : cases) {
    writeFile(c.before);
    EXPECT_EQ(GetIniString(c.section, c.key, "<default>"), QString(c.reads)) << c.what;
    ASSERT_EQ(PutIniString(c.section, c.key, c.value), 1) << c.what;
    EXPECT_EQ(readFile(), c.after) << c.what;
    EXPECT_EQ(GetIniString(c.section, c.key, ""), QString(c.value)) << c.what;
  }
  // Only at the very start is it a mark; elsewhere its bytes are text.
  writeFile("[Past]\r\n" + bom + "intvb=1\r\n");
  EXPECT_EQ(GetIniString("Past", "intvb", "-"), QString("-"));
}

// A write leaves every other key reading as it did, also where the file's last line has no
// line end (a new line end after it must not change what it reads as).
TEST_F(IniFileTest, WriteKeepsOtherValuesOfAFileWithoutFinalLineEnd) {
  const QByteArray files[] = {
      "[Past]\nintvb=1\nstrkurl=tokyo\r",
      "[Past]\r\nintvb=1\r\nstrkurl=tokyo\r",
      "[Past]\rintvb=1\rstrkurl=tokyo",
      "[Past]\nintvb=1\nstrkurl=tokyo\x1A",
      "[Past]\nintvb=1\nstrkurl=\"tokyo\"",
      "[Past]\nintvb=1\nstrkurl=tokyo\n[Main]\nleft=4500\r",
      "[Past]\nintvb=1\nstrkurl=tokyo\n[Main]\nleft=4500 \t",
      "[Past]\nintvb=1\nstrkurl=tokyo\n[Main]",
  };
  struct Key {
    const char *section;
    const char *key;
  };
  const Key keys[] = {{"Past", "intvb"}, {"Past", "strkurl"}, {"Main", "left"}, {"Main", "top"}, {"Set", "left"}};
  const char *const names[] = {"windowstate", "intvb"};
  for (const QByteArray &file : files) {
    for (const Key &target : keys) {
      for (const char *name : names) {
        const Key written{target.section, name};
        writeFile(file);
        QStringList before;
        for (const Key &k : keys) before << GetIniString(k.section, k.key, "<default>");
        ASSERT_EQ(PutIniString(written.section, written.key, "7"), 1);
        SCOPED_TRACE(file.toStdString() + " + " + written.section + "/" + written.key);
        EXPECT_EQ(GetIniString(written.section, written.key, ""), QString("7"));
        for (qsizetype i = 0; i < qsizetype(std::size(keys)); ++i) {
          if (QByteArray(keys[i].section) == written.section && QByteArray(keys[i].key) == written.key) continue;
          EXPECT_EQ(GetIniString(keys[i].section, keys[i].key, "<default>"), before[i])
              << keys[i].section << "/" << keys[i].key;
        }
      }
    }
  }
}

// A write of the value a key already reads as leaves the file as it is, spelling and all; it is
// not even replaced (same inode).
TEST_F(IniFileTest, WriteOfTheValueAKeyHasLeavesTheFileAlone) {
  const auto inode = [this] {
    struct stat st;
    return ::stat(GetIniPath().toLocal8Bit().constData(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  const QByteArray before = windowsFixture();  // strturl =  "kanto"  , STRKURL=tokyo, intken=13 then 99
  struct Case {
    const char *key;
    const char *value;
    bool unchanged;
    const char *reads;  // after the write
  };
  const Case cases[] = {
      {"strturl", "kanto", true, "kanto"},       {"strturl", "\"kanto\"", true, "kanto"},
      {"strturl", " kanto\t", true, "kanto"},    {"StrKurl", "tokyo", true, "tokyo"},
      {"intken", "13", true, "13"},              {"strturl", "Kanto", false, "Kanto"},
      {"strturl", "'kanto\"", false, "'kanto\""}, {"intken", "99", false, "99"},
      {"strken", "", false, ""},
  };
  for (const Case &c : cases) {
    writeFile(before);
    const ino_t was = inode();
    ASSERT_EQ(PutIniString("Past", c.key, c.value), 1) << c.key << "=" << c.value;
    EXPECT_EQ(readFile() == before, c.unchanged) << c.key << "=" << c.value;
    EXPECT_EQ(inode() == was, c.unchanged) << c.key << "=" << c.value;
    EXPECT_EQ(GetIniString("Past", c.key, "-"), QString(c.reads));
  }
}

// Names that a read could never find again are refused: 0, and the file stays as it was.
TEST_F(IniFileTest, NamesTheFileCannotHoldAreRefused) {
  struct Case {
    const char *section;
    const char *key;
  };
  const Case cases[] = {
      {"", "key"},        {"Past", ""},         {" Past", "key"},     {"Past\t", "key"},   {"Pa]st", "key"},
      {"Pa\nst", "key"},  {"Past", "k=v"},      {"Past", "[key"},     {"Past", ";key"},    {"Past", "key "},
      // U+001C is the byte 1A (^Z, a blank to the reader) in Qt's Shift_JIS mapping.
      {"Past", "\x1Ckey"}, {"Past", "ke\ry"},   {"Past", "ke\ny"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PutIniString(c.section, c.key, "1"), 0) << c.section << "/" << c.key;
    EXPECT_FALSE(QFile::exists(GetIniPath())) << c.section << "/" << c.key;
  }
  writeFile("[Past]\r\nkey=0\r\n");
  for (const Case &c : cases) {
    EXPECT_EQ(PutIniString(c.section, c.key, "1"), 0) << c.section << "/" << c.key;
    EXPECT_EQ(readFile(), QByteArray("[Past]\r\nkey=0\r\n")) << c.section << "/" << c.key;
  }
  EXPECT_EQ(PutIniString("Past", QString("ke") + QChar(0) + "y", "1"), 0) << "a NUL in the name";
  // A section name that ends in the first byte of a double-byte character: its ']' would read
  // as the character's second byte (83 5D is ゾ). Only bytes can say it; the program's texts
  // always encode to whole characters.
  EXPECT_FALSE(privateprofile::WriteInText("", "\x83", "k", "1"));
  EXPECT_FALSE(privateprofile::WriteInText("", "P\x83", "k", "1"));
  EXPECT_TRUE(privateprofile::WriteInText("", "P\x83\x5D", "k", "1")) << "a whole character";
  EXPECT_TRUE(privateprofile::WriteInText("", "P", "k\x83", "1")) << "a key name may end so: '=' is no second byte";
  EXPECT_EQ(PutIniString("P[a", "k;e[y]", "1"), 1) << "brackets and ';' inside names are fine";
  EXPECT_EQ(GetIniString("P[a", "k;e[y]", ""), QString("1"));
}

TEST_F(IniFileTest, ValueWithBlanksReadsBackTrimmedAndLineBreaksCannotInjectKeys) {
  ASSERT_EQ(PutIniString("Past", "scname-1", "  Title  "), 1);
  EXPECT_EQ(GetIniString("Past", "scname-1", ""), QString("Title"));
  ASSERT_EQ(PutIniString("Past", "scname-2", "line\r\nstrken=evil"), 1);
  EXPECT_EQ(GetIniString("Past", "strken", "none"), QString("none"));
  ASSERT_EQ(PutIniString("Past", "scname-3", "line\rstrken=evil"), 1) << "a lone CR ends a line too";
  EXPECT_EQ(GetIniString("Past", "strken", "none"), QString("none"));
  // The value ends at a NUL, in the file as well.
  ASSERT_EQ(PutIniString("Past", "scname-4", QString("\"cut") + QChar(0) + "here\""), 1);
  EXPECT_EQ(GetIniString("Past", "scname-4", ""), QString("\"cut"));
  EXPECT_FALSE(readFile().contains('\0'));
}

TEST_F(IniFileTest, FailedWriteKeepsOldContent) {
  // The target is a folder: the rename fails, whoever runs the test.
  QDir(dir.path()).mkdir("iniTevimo.ini");
  EXPECT_EQ(PutIniString("Past", "intvb", "2"), 0);
  EXPECT_TRUE(QFileInfo(GetIniPath()).isDir());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"html", "image", "iniTevimo.ini"}))
      << "no temporary left";
}

// Root writes into read-only folders: the case runs as an ordinary user.
TEST_F(IniFileTest, WriteInAReadOnlyFolderKeepsOldContent) {
  AS_ORDINARY_USER_OR_RETURN();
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
  const ProgramHome onDisk(disk.Path());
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

// Several keys in one write: all of them, or none when one name cannot be held (and the reason).
TEST_F(IniFileTest, SeveralKeysAreWrittenAllOrNone) {
  writeFile("[Past]\r\nintvb=1\r\n");
  IniWriteError error;
  EXPECT_FALSE(PutIniStrings("Favorite", {{"query-1", "a"}, {"bad=name", "b"}, {"query-2", "c"}}, &error));
  EXPECT_FALSE(error.reason.isEmpty());
  EXPECT_EQ(readFile(), QByteArray("[Past]\r\nintvb=1\r\n"));
  EXPECT_TRUE(PutIniStrings("Favorite", {{"query-1", "a"}, {"query-2", "c"}, {"query-1", "d"}}, &error));
  EXPECT_EQ(readFile(), QByteArray("[Past]\r\nintvb=1\r\n[Favorite]\r\nquery-1=d\r\nquery-2=c\r\n"));
}

// A full disk is told as such, so that the user hears what to do about it.
TEST_F(IniFileTest, SeveralKeysOnAFullDiskTellIt) {
  SMALL_DISK_OR_RETURN(disk, 256 * 1024);
  const ProgramHome onDisk(disk.Path());
  writeFile("[Past]\r\nintvb=1\r\n");
  ASSERT_GT(disk.Fill(), 0);
  IniWriteError error;
  EXPECT_FALSE(PutIniStrings("Favorite", {{"query-1", "a"}}, &error));
  EXPECT_TRUE(error.diskFull) << qPrintable(error.reason);
  EXPECT_EQ(readFile(), QByteArray("[Past]\r\nintvb=1\r\n"));
}
