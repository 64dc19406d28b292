/*
 * Compares listing addresses and page file names built from a GuideState with whole literal
 * strings. The fixture sets the site and the two address codes, each test then picks media, page,
 * date and hour and calls MakeListingUrl or MakePageFileName. The check8 setting travels through
 * the ini file on disk, so setCheck8 has to run before the call that should see it.
 */
#include "addressing.h"
#include "inifile.h"
#include "program_home.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
class AddressingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home.setSite(QStringLiteral("http://tv.example"));
    // strkurl turns up as a folder of the terrestrial address and strcurl as pack= of the cable
    // one; the BS digital address uses neither.
    state.strkurl = "tokyo";
    state.strcurl = "ttv";
  }
  void setCheck8(const char *value) {
    // WriteOnly empties the file first, so null leaves no check8 key at all. f closes on return,
    // which gets the bytes to disk before the address is built.
    QFile f(GetIniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    if (value) f.write(QByteArray("[Past]\r\ncheck8=") + value + "\r\n");
  }
  ProgramHome home;
  GuideState state;
};
}  // namespace

TEST_F(AddressingTest, TerrestrialAddressFollowsCheck8OnEveryCall) {
  state.intMedia = Terrestrial;
  const QDate d(2003, 1, 5);
  struct Case { const char *check8; const char *ending; };
  // "1abc" counts as 1, while "2" gives the plain ending like 0 or a missing key.
  const Case cases[] = {{nullptr, ".html"}, {"0", ".html"}, {"1", "i.html"}, {"2", ".html"}, {"1abc", "i.html"}};
  for (const Case &c : cases) {
    setCheck8(c.check8);
    EXPECT_EQ(MakeListingUrl(state, d, 5, 3), QString("http://tv.example/tables/0105/GBS/tokyo/05") + c.ending)
        << (c.check8 ? c.check8 : "missing");
  }
  // Hour 25 goes in as it is, without moving on to the next date, and the page number leaves no
  // trace in a terrestrial address.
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
  // A media of 0 matches none of the address forms, so just the ending chosen by check8=1 is left.
  state.intMedia = 0;
  EXPECT_EQ(MakeListingUrl(state, QDate(2003, 11, 3), 18, 3), QString("i.html"));
}

// The page file name of the media and page the state holds.
TEST_F(AddressingTest, PageFileNameOfTheState) {
  state.intMedia = Cable;
  state.intPage = 3;
  // One digit comes from the media, one from the page, then the date as yyyyMMdd: 3, 3, 20031113.
  EXPECT_EQ(MakePageFileName(state, QDate(2003, 11, 13)), QString("3320031113.htm"));
  state.intMedia = Terrestrial;
  state.intPage = 1;
  EXPECT_EQ(MakePageFileName(state, QDate(2003, 1, 5)), QString("1120030105.htm"));
}
