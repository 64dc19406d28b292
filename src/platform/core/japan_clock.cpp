/*
 * Answers what time it is in Japan and converts between calendar and broadcast dates. JapanNow
 * takes the moment from the installed source, else from KANVURO_NOW, else from the system clock,
 * and the other functions build on its result or on a moment passed in. The source is shared by
 * all threads and guarded by one mutex.
 */
#include "japan_clock.h"

#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex &SourceMutex() {
  static std::mutex m;
  return m;
}

std::function<QDateTime()> &Source() {
  static std::function<QDateTime()> source;
  return source;
}

// The instant of KANVURO_NOW, read once.
const std::optional<QDateTime> &FixedInstant() {
  static const std::optional<QDateTime> instant = []() -> std::optional<QDateTime> {
    const char *value = std::getenv("KANVURO_NOW");
    if (!value || !*value) return std::nullopt;
    std::optional<QDateTime> parsed = ParseInstant(QString::fromLocal8Bit(value));
    if (!parsed)
      std::fprintf(stderr, "KANVURO_NOW=%s is no instant (e.g. 2027-12-31T20:00:00Z); the system clock is used\n",
                   value);
    return parsed;
  }();
  return instant;
}

}  // namespace

std::optional<QDateTime> ParseInstant(const QString &text) {
  // An offset is required: an instant without one would mean the machine's zone again.
  static const QRegularExpression form(
      QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?(Z|[+-]\\d{2}:\\d{2})$"));
  if (!form.match(text).hasMatch()) return std::nullopt;
  // The pattern checks only the shape; a month 13 passes it and is refused by isValid().
  const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!t.isValid()) return std::nullopt;
  return t;
}

QDateTime InJapan(const QDateTime &moment) { return moment.toOffsetFromUtc(kJapanUtcOffsetSeconds); }

QDateTime JapanTime(const QDate &date, const QTime &time) {
  return QDateTime(date, time, Qt::OffsetFromUTC, kJapanUtcOffsetSeconds);
}

QDateTime JapanNow() {
  {
    // The source runs with the lock held, so it must not call JapanNow or SetJapanClockSource
    // itself: std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(SourceMutex());
    if (Source()) return InJapan(Source()());
  }
  if (const std::optional<QDateTime> &fixed = FixedInstant()) return InJapan(*fixed);
  return InJapan(QDateTime::currentDateTimeUtc());
}

QDate JapanToday() { return JapanNow().date(); }

BroadcastHour BroadcastHourAt(const QDateTime &moment) {
  const QDateTime japan = InJapan(moment);
  const int h = japan.time().hour();
  // 02:30 on 1 January gives 31 December, hour 26; 05:00 gives 1 January, hour 5.
  return {h < 5 ? japan.date().addDays(-1) : japan.date(), qint16(BroadcastDayHour(h))};
}

QDate CalendarDateOf(const QDate &broadcastDate, int hour) {
  // The reverse step: hour 26 of 31 December falls on 1 January. A plain clock hour such as 2
  // leaves the date alone.
  return (hour >= 24 && hour <= 28) ? broadcastDate.addDays(1) : broadcastDate;
}

std::function<QDateTime()> SetJapanClockSource(std::function<QDateTime()> source) {
  std::lock_guard<std::mutex> lock(SourceMutex());
  // After the swap the parameter holds the former source, which a caller can pass back to restore
  // it.
  std::swap(Source(), source);
  return source;
}
