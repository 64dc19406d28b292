/*
 * Makes Japan's clock answer from now_ by installing a source that calls Now(), under a mutex so
 * that the instant can be moved while another thread reads it.
 */
#include "fixed_clock.h"

FixedClock::FixedClock(const QDateTime &instant) : now_(instant) {
  replaced_ = SetJapanClockSource([this] { return Now(); });
}

// Each clock puts back the source it found, so clocks that overlap must end in reverse order of
// their creation.
FixedClock::~FixedClock() { SetJapanClockSource(std::move(replaced_)); }

void FixedClock::Set(const QDateTime &instant) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = instant;
}

void FixedClock::Advance(qint64 seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = now_.addSecs(seconds);
}

QDateTime FixedClock::Now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return InJapan(now_);
}

QString FixedClock::Instant() const { return Now().toString(Qt::ISODate); }

void FixedClock::ApplyTo(QProcessEnvironment &env) const { env.insert(QStringLiteral("KANVURO_NOW"), Instant()); }

QProcessEnvironment ChildEnvironment() { return QProcessEnvironment::systemEnvironment(); }

QDateTime YearEndInstant() { return QDateTime(QDate(2027, 12, 31), QTime(20, 0), Qt::UTC); }
