#pragma once
// Japan's clock (japan_clock.h) fixed for a test: the clock of the test's own process while the
// FixedClock lives, and the clock of every program the test starts with its environment.
//
//   FixedClock clock(JapanTime(QDate(2026, 12, 20), QTime(12, 0)));
//   ... JapanNow() is that instant until clock.Set() or clock.Advance() moves it ...
//   QProcessEnvironment env = ChildEnvironment();
//   clock.ApplyTo(env);   // KANVURO_NOW for a child: its clock stands at clock.Now()
#include "japan_clock.h"

#include <QDateTime>
#include <QProcessEnvironment>

#include <functional>
#include <mutex>

class FixedClock {
 public:
  explicit FixedClock(const QDateTime &instant);
  ~FixedClock();  // the process's clock is again what it was before
  FixedClock(const FixedClock &) = delete;
  FixedClock &operator=(const FixedClock &) = delete;

  void Set(const QDateTime &instant);
  void Advance(qint64 seconds);

  // The instant in Japan's time, and its date.
  QDateTime Now() const;
  QDate Today() const { return Now().date(); }

  // The instant as KANVURO_NOW takes it, and that variable set in a child's environment.
  QString Instant() const;
  void ApplyTo(QProcessEnvironment &env) const;

 private:
  mutable std::mutex mutex_;
  QDateTime now_;
  std::function<QDateTime()> replaced_;  // the clock's source before this one, put back at the end
};

// The environment of a program a test starts: the test's own (so TZ, the locale and the display
// pass through), to which the test adds what it needs.
QProcessEnvironment ChildEnvironment();

// The instant of the year's end the tests of the clock use: 2027-12-31 20:00 UTC, which is
// 05:00 on 1 January 2028 in Japan, the first hour of that broadcast day.
QDateTime YearEndInstant();
