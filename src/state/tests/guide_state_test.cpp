#include "guide_state.h"
#include "inifile.h"
#include "program_home.h"
#include "settings.h"
#include "sites.h"
#include "sjis.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A program folder of its own, and a listings site of a known address.
class GuideStateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    home.setSite(QStringLiteral("http://site.test:99/"));
  }
  void writeIni(const QByteArray &bytes) {
    QFile f(GetIniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  QByteArray iniBytes() const {
    QFile f(GetIniPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // A state whose every loaded field holds something else than a load can give.
  static GuideState Scribbled() {
    GuideState s;
    s.lngLeft = -1;
    s.intTop = -1;
    s.strken = s.strkurl = s.strturl = s.strcurl = QStringLiteral("x");
    s.intken = s.intcpage = s.intMedia = s.maxday = -1;
    s.savedir = s.loaddir = s.savelzhdir = s.loadlzhdir = QStringLiteral("x");
    s.strBookmarkUrl.fill(QStringLiteral("x"));
    return s;
  }

  ProgramHome home;
};

// With no settings file every field takes the startup value of its key: empty texts, 0 for
// numbers, 15 for maxday, "c:\" for savelzhdir, the maker's page for the fifth bookmark.
TEST_F(GuideStateFileTest, NoSettingsFileGivesTheStartupValues) {
  GuideState s = Scribbled();
  LoadGuideState(s);
  EXPECT_EQ(s.lngLeft, 4000);
  EXPECT_EQ(s.intTop, 2200);
  for (const QString *text : {&s.strken, &s.strkurl, &s.strturl, &s.strcurl, &s.savedir, &s.loaddir, &s.loadlzhdir})
    EXPECT_TRUE(text->isEmpty()) << text->toStdString();
  EXPECT_EQ(s.savelzhdir, QStringLiteral("c:\\"));
  EXPECT_EQ(s.intken, 0);
  EXPECT_EQ(s.intcpage, 0);
  EXPECT_EQ(s.intMedia, 0);
  EXPECT_EQ(s.maxday, 15);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(s.strBookmarkUrl[size_t(i)].isEmpty()) << i;
  EXPECT_EQ(s.strBookmarkUrl[4], QStringLiteral("http://site.test:99/maker/"));
  EXPECT_FALSE(QFile::exists(GetIniPath())) << "a load writes nothing";
}

// The values of the file, the 16-bit fields narrowed as 16-bit integers take them, and the
// names of the keys matched without regard to letter case.
TEST_F(GuideStateFileTest, LoadReadsTheFile) {
  writeIni("[Main]\r\nleft=-120\r\ntop=70000\r\n[Past]\r\nstrken=" + UnicodeToSjis(QStringLiteral("東京")) +
           "\r\nSTRKURL=tokyo\r\nstrturl=kanto\r\nintken=13\r\nstrcurl=ttv\r\nintcpage=65541\r\nintvb=3\r\n"
           "savedir=/media/usb\r\nloaddir=/media/usb/Ruvexa\r\nsavelzhdir=/mnt\r\nloadlzhdir=/mnt/Ruvexa\r\n"
           "maxday=7\r\nscurl-0=http://a.test/\r\nscurl-4=http://e.test/\r\nscname-4=E\r\n");
  GuideState s = Scribbled();
  LoadGuideState(s);
  EXPECT_EQ(s.lngLeft, -120);
  EXPECT_EQ(s.intTop, qint16(70000 - 65536));
  EXPECT_EQ(s.strken, QStringLiteral("東京"));
  EXPECT_EQ(s.strkurl, QStringLiteral("tokyo"));
  EXPECT_EQ(s.strturl, QStringLiteral("kanto"));
  EXPECT_EQ(s.intken, 13);
  EXPECT_EQ(s.strcurl, QStringLiteral("ttv"));
  EXPECT_EQ(s.intcpage, 5);
  EXPECT_EQ(s.intMedia, Cable);
  EXPECT_EQ(s.savedir, QStringLiteral("/media/usb"));
  EXPECT_EQ(s.loaddir, QStringLiteral("/media/usb/Ruvexa"));
  EXPECT_EQ(s.savelzhdir, QStringLiteral("/mnt"));
  EXPECT_EQ(s.loadlzhdir, QStringLiteral("/mnt/Ruvexa"));
  EXPECT_EQ(s.maxday, 7);
  EXPECT_EQ(s.strBookmarkUrl, (std::array<QString, 5>{"http://a.test/", "", "", "", "http://e.test/"}));
}

// The shutdown's keys in their order (each new key lands after the ones before it), and what a
// save writes is what the next start loads.
TEST_F(GuideStateFileTest, SaveWritesItsKeysInOrderAndLoadReadsThemBack) {
  GuideState s;
  s.intMedia = BsDigital;
  s.savedir = QStringLiteral("/media/usb");
  s.loaddir = QStringLiteral("/media/usb/Ruvexa");
  s.savelzhdir = QStringLiteral("/mnt/lzh");
  s.loadlzhdir = QStringLiteral("/mnt/lzh/Ruvexa");
  for (int i = 0; i < 5; ++i) s.strBookmarkUrl[size_t(i)] = QStringLiteral("http://b%1.test/").arg(i);
  SavedWindow w;
  w.left = 1500;
  w.top = -750;
  w.windowState = 1;
  for (int i = 0; i < 5; ++i) w.bookmarkNames[size_t(i)] = QStringLiteral("名前%1").arg(i);
  SaveGuideState(s, w);

  QByteArray expected = "[Main]\r\nleft=1500\r\ntop=-750\r\n[Past]\r\nintvb=2\r\nsavedir=/media/usb\r\n"
                        "loaddir=/media/usb/Ruvexa\r\nsavelzhdir=/mnt/lzh\r\nloadlzhdir=/mnt/lzh/Ruvexa\r\n"
                        "windowstate=1\r\n";
  for (int i = 0; i < 5; ++i)
    expected += QStringLiteral("scurl-%1=http://b%1.test/\r\nscname-%1=").arg(i).toLatin1() +
                UnicodeToSjis(QStringLiteral("名前%1").arg(i)) + "\r\n";
  EXPECT_EQ(iniBytes(), expected);

  GuideState back = Scribbled();
  LoadGuideState(back);
  EXPECT_EQ(back.lngLeft, 1500);
  EXPECT_EQ(back.intTop, -750);
  EXPECT_EQ(back.intMedia, BsDigital);
  EXPECT_EQ(back.savedir, s.savedir);
  EXPECT_EQ(back.loaddir, s.loaddir);
  EXPECT_EQ(back.savelzhdir, s.savelzhdir);
  EXPECT_EQ(back.loadlzhdir, s.loadlzhdir);
  EXPECT_EQ(back.strBookmarkUrl, s.strBookmarkUrl);
  EXPECT_EQ(settings::Windowstate(), 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(settings::BookmarkName(i), w.bookmarkNames[size_t(i)]) << i;
}

// The day buttons and the date labels take a date's character from the state's table by the
// date's weekday number.
TEST(GuideState, WeekdayTableMatchesTheDates) {
  const GuideState s;
  for (QDate d(2026, 12, 20); d < QDate(2026, 12, 27); d = d.addDays(1))
    EXPECT_EQ(s.strWeekday[size_t(WeekdayNumber(d))], WeekdayChar(d)) << d.toString().toStdString();
  EXPECT_EQ(s.strWeekday[size_t(WeekdayNumber(QDate(2026, 12, 20)))], QStringLiteral("日"));
}

// A value read from the settings narrows into a 16-bit field: outside the range it wraps.
TEST(GuideState, ToInt16KeepsTheLow16Bits) {
  EXPECT_EQ(ToInt16(70000), qint16(70000 - 65536));
  EXPECT_EQ(ToInt16(-300), -300);
}

}  // namespace
