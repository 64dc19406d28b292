// Japan's broadcast day: hours 0 to 4 belong to the date before.
#include "japan_clock.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// The broadcast day of a moment is Japan's, whatever zone the moment is given in.
TEST(JapanClock, BroadcastDay) {
  struct Case { const char *moment; const char *date; int hour; };
  const Case cases[] = {
      {"2003-03-11T03:30:00+09:00", "2003-03-10", 27},
      {"2003-03-11T04:59:59+09:00", "2003-03-10", 28},
      {"2003-03-11T05:00:00+09:00", "2003-03-11", 5},
      {"2003-03-11T00:00:00+09:00", "2003-03-10", 24},
      {"2003-03-11T23:10:00+09:00", "2003-03-11", 23},
      {"2004-01-01T01:00:00+09:00", "2003-12-31", 25},
      // 20:00 UTC on New Year's Eve is 05:00 on New Year's Day in Japan; a second earlier is
      // the last hour of the old year's broadcast day.
      {"2027-12-31T20:00:00Z", "2028-01-01", 5},
      {"2027-12-31T19:59:59Z", "2027-12-31", 28},
      {"2027-12-31T12:00:00-08:00", "2028-01-01", 5},
      {"2027-12-31T15:00:00Z", "2027-12-31", 24},
  };
  for (const Case &c : cases) {
    const BroadcastHour b = BroadcastHourAt(QDateTime::fromString(c.moment, Qt::ISODate));
    EXPECT_EQ(b.date, QDate::fromString(c.date, Qt::ISODate)) << c.moment;
    EXPECT_EQ(b.hour, c.hour) << c.moment;
  }
  EXPECT_EQ(CalendarDateOf(QDate(2003, 3, 10), 27), QDate(2003, 3, 11));
  EXPECT_EQ(CalendarDateOf(QDate(2003, 3, 10), 23), QDate(2003, 3, 10));
  EXPECT_EQ(CalendarDateOf(QDate(2003, 12, 31), 24), QDate(2004, 1, 1));
  // An hour of the clock or a row's label as an hour of the broadcast day.
  const std::pair<int, int> hours[] = {{-1, -1}, {0, 24}, {4, 28}, {5, 5}, {23, 23}, {25, 25}};
  for (const auto &[hour, dayHour] : hours) EXPECT_EQ(BroadcastDayHour(hour), dayHour) << hour;
}

}  // namespace
