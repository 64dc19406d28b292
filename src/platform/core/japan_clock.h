#pragma once
// The listings' clock: Japan's time (UTC+9; Japan keeps no summer time), whatever the machine's
// zone (TZ, /etc/localtime) says. Every "now" and "today" of the listings comes from here: the
// broadcast day and the current hour, the import's range of dates, the cleanup, "今日" of the
// store's pages and the sample site's own day.
//
// The clock reads the system's clock (UTC) unless it is fixed:
// - for a program that a test starts, by the environment variable KANVURO_NOW (meant for tests
//   only), an instant in ISO 8601 with its offset, e.g. "2027-12-31T20:00:00Z" or
//   "2028-01-01T05:00:00+09:00": the clock then stands still at that instant. A value that is no
//   such instant is told once on standard error and the system's clock is used;
// - inside a test's own process, through SetJapanClockSource.
#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// Japan's offset from UTC, in seconds.
inline constexpr int kJapanUtcOffsetSeconds = 9 * 3600;

// The present moment as Japan's wall time: a QDateTime with the offset +09:00, whose date() and
// time() are Japan's calendar date and time of day.
QDateTime JapanNow();

// Today's calendar date in Japan.
QDate JapanToday();

// Any moment as Japan's wall time (the same instant, offset +09:00).
QDateTime InJapan(const QDateTime &moment);

// A date and time of day read as Japan's wall time (offset +09:00).
QDateTime JapanTime(const QDate &date, const QTime &time);

// The hour of the broadcast day (5 to 28), which runs from 5:00 to 5:00, of an hour of the
// clock or an hour label: 0 to 4 are 24 to 28 of the day before; any other value stays.
constexpr int BroadcastDayHour(int hour) { return hour >= 0 && hour < 5 ? hour + 24 : hour; }

// The broadcast date and hour (5 to 28) of a moment in Japan's time, whatever the moment's own
// zone: hours 0 to 4 belong to the previous date as hours 24 to 28.
struct BroadcastHour {
  QDate date;
  qint16 hour;
};
BroadcastHour BroadcastHourAt(const QDateTime &moment);

// The calendar date of an hour of a broadcast date.
QDate CalendarDateOf(const QDate &broadcastDate, int hour);

// Reads an instant as KANVURO_NOW gives it; nothing when the text is no instant with an offset.
std::optional<QDateTime> ParseInstant(const QString &text);

// For tests in their own process: the clock answers source() (any instant; it is shown in
// Japan's time) until the source is reset with an empty function. Thread-safe. Returns the
// source it replaces.
std::function<QDateTime()> SetJapanClockSource(std::function<QDateTime()> source);
