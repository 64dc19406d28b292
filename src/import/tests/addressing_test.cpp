#include "addressing.h"
#include "inifile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
class AddressingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("KANVURO_HOME", dir.path().toUtf8());
    qputenv("KANVURO_SITE_BASE", "http://tv.example");
    state.strkurl = "tokyo";
    state.strcurl = "ttv";
  }
  void TearDown() override {
    qunsetenv("KANVURO_HOME");
    qunsetenv("KANVURO_SITE_BASE");
  }
  void setCheck8(const char *value) {
    QFile f(GetIniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    if (value) f.write(QByteArray("[Past]\r\ncheck8=") + value + "\r\n");
  }
  QTemporaryDir dir;
  GuideState state;
};
}  // namespace

TEST_F(AddressingTest, TerrestrialAddressFollowsCheck8OnEveryCall) {
  state.intMedia = Terrestrial;
  const QDate d(2003, 1, 5);
  struct Case { const char *check8; const char *ending; };
  const Case cases[] = {{nullptr, ".html"}, {"0", ".html"}, {"1", "i.html"}, {"2", ".html"}, {"1abc", "i.html"}};
  for (const Case &c : cases) {
    setCheck8(c.check8);
    EXPECT_EQ(MakeListingUrl(state, d, 5, 3), QString("http://tv.example/tables/0105/GBS/tokyo/05") + c.ending)
        << (c.check8 ? c.check8 : "missing");
  }
  setCheck8("0");
  EXPECT_EQ(MakeListingUrl(state, QDate(2003, 11, 13), 25, 0), QString("http://tv.example/tables/1113/GBS/tokyo/25.html"));
}

TEST_F(AddressingTest, BsAndCableAddresses) {
  setCheck8("1");
  state.intMedia = BsDigital;
  EXPECT_EQ(MakeListingUrl(state, QDate(2003, 1, 5), 5, 7),
            QString("http://tv.example/cgi-bin/table.cgi?mmdd=0105&media=BSD&pack=BSD&hh=05"));
  state.intMedia = Cable;
  EXPECT_EQ(MakeListingUrl(state, QDate(2003, 11, 13), 12, 0),
            QString("http://tv.example/cgi-bin/table.cgi?mmdd=1113&hh=12&media=CTV&pack=ttv&page=0&opt="));
  EXPECT_EQ(MakeListingUrl(state, QDate(2003, 11, 3), 18, 3),
            QString("http://tv.example/cgi-bin/table.cgi?mmdd=1103&hh=18&media=CTV&pack=ttv&page=3&opt="));
  state.intMedia = 0;
  EXPECT_EQ(MakeListingUrl(state, QDate(2003, 11, 3), 18, 3), QString("i.html"));
}

TEST_F(AddressingTest, SiteBaseDefault) {
  qunsetenv("KANVURO_SITE_BASE");
  EXPECT_EQ(SiteBase(), QString("http://127.0.0.1:8470"));
}

TEST_F(AddressingTest, PageFileNames) {
  struct Case { qint16 media, page; QDate date; const char *name; };
  const Case cases[] = {
      {1, 1, QDate(2003, 11, 13), "1120031113.htm"},
      {2, 1, QDate(2003, 11, 13), "2120031113.htm"},
      {3, 3, QDate(2003, 11, 13), "3320031113.htm"},
      {1, 1, QDate(2003, 1, 5), "1120030105.htm"},
      {3, 0, QDate(2003, 1, 5), "320030105.htm"},
      {0, 0, QDate(2003, 1, 5), "20030105.htm"},
      {3, 10, QDate(2003, 1, 5), "31020030105.htm"},
  };
  for (const Case &c : cases) {
    state.intMedia = c.media;
    state.intPage = c.page;
    EXPECT_EQ(MakePageFileName(state, c.date), QString(c.name));
  }
}

TEST_F(AddressingTest, PageFileDateRoundTripsAndBadNames) {
  state.intMedia = Cable;
  state.intPage = 9;
  for (QDate d(2003, 12, 25); d < QDate(2004, 3, 5); d = d.addDays(1))
    ASSERT_EQ(GetPageFileDate(MakePageFileName(state, d)), d);
  const char *bad[] = {"", "11.htm", "11abcd1113.htm", "1120031332.htm", "1120030230.htm", "1120031100.htm",
                       "112003111", "desktop.ini", "11-2003113.htm"};
  for (const char *name : bad) EXPECT_FALSE(GetPageFileDate(name).isValid()) << name;
  EXPECT_EQ(GetPageFileDate("11200311139.htm"), QDate(2003, 11, 13)) << "only characters 3 to 10 count";
}
