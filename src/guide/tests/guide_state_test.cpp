/*
 * Checks the starting values of the state, its weekday table against real dates, and the
 * conversions between clock time and broadcast day.
 */
#include "guide_state.h"

#include <gtest/gtest.h>

TEST(GuideState, StartupValues) {
  GuideState s;
  EXPECT_EQ(s.maxday, 15);
  EXPECT_EQ(s.savelzhdir, QString("c:\\"));
  EXPECT_EQ(s.intMedia, 0);
  EXPECT_EQ(s.intPage, 0);
  EXPECT_EQ(s.intHour, 0);
  EXPECT_TRUE(s.strken.isEmpty());
  EXPECT_EQ(s.intTerrestrialSlot, (std::array<qint16, 6>{5, 9, 13, 17, 21, 25}));
  EXPECT_EQ(s.intBsSlot, (std::array<qint16, 3>{5, 12, 18}));
  EXPECT_EQ(s.strWeekday[1], QString("日"));
  EXPECT_EQ(s.strWeekday[7], QString("土"));
  EXPECT_EQ(s.bytCancel, 0);
  EXPECT_EQ(int(Terrestrial), 1);
  EXPECT_EQ(int(BsDigital), 2);
  EXPECT_EQ(int(Cable), 3);
}

// The day buttons and the date labels take a date's character from the state's table by the
// date's weekday number.
TEST(GuideState, WeekdayTableMatchesTheDates) {
  const GuideState s;
  // Seven days in a row, Sunday to Saturday, use each entry from 1 to 7 once.
  for (QDate d(2026, 12, 20); d < QDate(2026, 12, 27); d = d.addDays(1))
    EXPECT_EQ(s.strWeekday[size_t(WeekdayNumber(d))], WeekdayChar(d)) << d.toString().toStdString();
  // The loop compares two results with each other; this fixed character would show both being
  // shifted alike.
  EXPECT_EQ(s.strWeekday[size_t(WeekdayNumber(QDate(2026, 12, 20)))], QStringLiteral("日"));
}

TEST(GuideState, BroadcastDay) {
  struct Case { const char *moment; const char *date; int hour; };
  // 04:59:59 is still hour 28 of the day before, and 05:00:00 opens the new day. The last case
  // steps back over the end of a year.
  const Case cases[] = {
      {"2003-03-11T03:30:00", "2003-03-10", 27},
      {"2003-03-11T04:59:59", "2003-03-10", 28},
      {"2003-03-11T05:00:00", "2003-03-11", 5},
      {"2003-03-11T00:00:00", "2003-03-10", 24},
      {"2003-03-11T23:10:00", "2003-03-11", 23},
      {"2004-01-01T01:00:00", "2003-12-31", 25},
  };
  for (const Case &c : cases) {
    const BroadcastHour b = BroadcastHourAt(QDateTime::fromString(c.moment, Qt::ISODate));
    EXPECT_EQ(b.date, QDate::fromString(c.date, Qt::ISODate)) << c.moment;
    EXPECT_EQ(b.hour, c.hour) << c.moment;
  }
  EXPECT_EQ(CalendarDateOf(QDate(2003, 3, 10), 27), QDate(2003, 3, 11));
  EXPECT_EQ(CalendarDateOf(QDate(2003, 3, 10), 23), QDate(2003, 3, 10));
  // 70000 does not fit and wraps to 4464; -300 fits and keeps its sign.
  EXPECT_EQ(ToInt16(70000), qint16(70000 - 65536));
  EXPECT_EQ(ToInt16(-300), -300);
}
