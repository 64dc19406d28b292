/*
 * Turns one programme into the text of a one-event calendar. CalendarFile hands each property in
 * turn to AppendLine, which folds it and adds the CRLF; title, station and description first go
 * through Text, which escapes them. CalendarUid and DTSTART share LocalTime, so a programme whose
 * start moves also gets another UID.
 */
#include "icalendar.h"

#include "export_text.h"

namespace {

constexpr qsizetype kMaxLineOctets = 75;

// A TEXT value: escaped, in UTF-8.
QByteArray Text(QStringView text) {
  QByteArray out;
  // A carriage return is not in this list: it falls through to AppendConverted, which writes 〓 for
  // it.
  AppendConverted(out, text, [](char32_t c, char *p) -> char * {
    switch (c) {
      case u'\\': return PutLiteral(p, "\\\\");
      case u';': return PutLiteral(p, "\\;");
      case u',': return PutLiteral(p, "\\,");
      case u'\n': return PutLiteral(p, "\\n");
      default: return nullptr;
    }
  });
  return out;
}

// A content line, folded: at most 75 octets a line, a continuation line starting with a blank.
void AppendLine(QByteArray &out, QByteArrayView line) {
  qsizetype pos = 0, limit = kMaxLineOctets;
  while (line.size() - pos > limit) {
    // line[cut] would open the next line. After "SUMMARY:" (8 octets) three-byte characters start
    // at 8, 11 and so on to 74; octet 75 is inside one, so the cut moves back to 74.
    qsizetype cut = pos + limit;
    while (cut > pos && (uchar(line[cut]) & 0xC0) == 0x80) --cut;  // not inside a UTF-8 sequence
    out += line.sliced(pos, cut - pos);
    out += "\r\n ";
    pos = cut;
    // The blank counts towards the 75: 200 ASCII octets go out as 75, 74 and 51.
    limit = kMaxLineOctets - 1;
  }
  out += line.sliced(pos);
  out += "\r\n";
}

QByteArray LocalTime(const QDate &date, int minutes) {
  return BroadcastTime(date, minutes).toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1();
}

}  // namespace

QString CalendarUid(const ListedProgramme &p) {
  return QString::fromLatin1(LocalTime(p.date, p.start)) + u'-' + ChannelId(p.media, p.page, p.station);
}

QByteArray CalendarFile(const ListedProgramme &p, const QDateTime &stamp) {
  QByteArray out;
  const auto line = [&out](QByteArrayView text) { AppendLine(out, text); };
  line("BEGIN:VCALENDAR");
  line("VERSION:2.0");
  line("PRODID:-//Kanvuro//Kanvuro//JA");
  line("CALSCALE:GREGORIAN");
  line("METHOD:PUBLISH");
  line("BEGIN:VTIMEZONE");
  line("TZID:Asia/Tokyo");
  line("BEGIN:STANDARD");
  line("DTSTART:19700101T000000");
  line("TZOFFSETFROM:+0900");
  line("TZOFFSETTO:+0900");
  line("TZNAME:JST");
  line("END:STANDARD");
  line("END:VTIMEZONE");
  line("BEGIN:VEVENT");
  line("UID:" + CalendarUid(p).toLatin1());
  line("DTSTAMP:" + stamp.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1());
  line("DTSTART;TZID=Asia/Tokyo:" + LocalTime(p.date, p.start));
  line("DTEND;TZID=Asia/Tokyo:" + LocalTime(p.date, p.end));
  line("SUMMARY:" + Text(p.title));
  line("LOCATION:" + Text(p.station));
  if (!p.description.isEmpty()) line("DESCRIPTION:" + Text(p.description));
  line("END:VEVENT");
  line("END:VCALENDAR");
  return out;
}
