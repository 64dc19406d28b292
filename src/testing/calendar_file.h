#pragma once
// iCalendar files in tests, read back by a real reader: Debian's python3-icalendar under Debian's
// own /usr/bin/python3. ReadCalendar gives the reader's errors, the version, the time zones
// ({tzid, offsets}) and the events ({uid, summary, location, description (null when none),
// dtstart, dtend and dtstamp in ISO form with their offset, tzid of dtstart}).
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace calendar_test {

inline constexpr char kCalendarReader[] = R"(
import json, sys
from icalendar import Calendar
cal = Calendar.from_ical(open(sys.argv[1], 'rb').read())
def text(value):
    raw = value.to_ical()
    return raw.decode() if isinstance(raw, bytes) else raw
out = {'errors': list(cal.errors), 'version': str(cal.get('version')), 'events': [], 'zones': []}
for tz in cal.walk('VTIMEZONE'):
    out['zones'].append({'tzid': str(tz['tzid']),
                         'offsets': [text(s['tzoffsetto']) for s in tz.walk('STANDARD')]})
for ev in cal.walk('VEVENT'):
    out['errors'] += list(ev.errors)
    out['events'].append({
        'uid': str(ev['uid']), 'summary': str(ev['summary']), 'location': str(ev['location']),
        'description': str(ev['description']) if 'description' in ev else None,
        'dtstart': ev.decoded('dtstart').isoformat(), 'dtend': ev.decoded('dtend').isoformat(),
        'tzid': ev['dtstart'].params.get('TZID'), 'dtstamp': ev.decoded('dtstamp').isoformat()})
print(json.dumps(out))
)";

// The calendar file at path as the reader takes it; a failure of the test (and an empty object)
// when the reader cannot read it.
inline QJsonObject ReadCalendar(const QString &path) {
  QProcess p;
  p.start("/usr/bin/python3", {"-c", kCalendarReader, path});
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << "python3-icalendar could not read " << path.toStdString() << ": "
                  << p.readAllStandardError().toStdString();
    return {};
  }
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

}  // namespace calendar_test
