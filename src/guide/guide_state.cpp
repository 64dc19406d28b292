/*
 * Converts between clock time and the broadcast day, whose hours run from 5 to 28.
 */
#include "guide_state.h"

BroadcastHour BroadcastHourAt(const QDateTime &moment) {
  const int h = moment.time().hour();
  if (h < 5) return {moment.date().addDays(-1), qint16(h + 24)};
  return {moment.date(), qint16(h)};
}

QDate CalendarDateOf(const QDate &broadcastDate, int hour) {
  return (hour >= 24 && hour <= 28) ? broadcastDate.addDays(1) : broadcastDate;
}

// Keeps the low 16 bits: 70000 becomes 4464.
qint16 ToInt16(qint32 value) { return static_cast<qint16>(static_cast<quint16>(value & 0xFFFF)); }
