#pragma once
// One programme as an iCalendar file (RFC 5545), for a calendar program to take in as an event:
// a VCALENDAR (VERSION 2.0, PRODID, METHOD:PUBLISH) with the VTIMEZONE of Asia/Tokyo (UTC+9 all
// year, no summer time) and one VEVENT:
//   UID          the start in Japan's time and the channel (ChannelId):
//                20261221T011000-t1-0123456789ab.kanvuro; the same programme always gets the same
//                UID, so a calendar that takes the file in twice keeps one event
//   DTSTAMP      when the file was made (stamp), in UTC
//   DTSTART      the start, DTEND the end, in Asia/Tokyo (25:10 of 20 December: 20261221T011000)
//   SUMMARY      the title; LOCATION the station; DESCRIPTION the description (none when empty)
// Lines end in CRLF and are folded before 75 octets, never inside a UTF-8 sequence; text values
// are escaped (\\, \;, \, and \n for a line break), and characters that the format cannot hold
// become 〓 (export_text.h).
#include "stored_listings.h"

#include <QByteArray>
#include <QDateTime>

QByteArray CalendarFile(const ListedProgramme &programme, const QDateTime &stamp);

// The UID of the programme's event (above).
QString CalendarUid(const ListedProgramme &programme);
