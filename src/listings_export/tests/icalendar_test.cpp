// One programme as an iCalendar file, read back by a real iCalendar reader (Debian's
// python3-icalendar, under Debian's own /usr/bin/python3): the fields, the time zone, the stable
// UID, and the file's form (CRLF, lines folded before 75 octets and never inside a UTF-8 sequence,
// text escaped), for a crafted programme with long Japanese text and for one of the sample site.
#include "atomic_file.h"
#include "calendar_file.h"
#include "export_file.h"
#include "fixed_clock.h"
#include "icalendar.h"
#include "program_home.h"
#include "qstring_print.h"
#include "sample_store.h"
#include "stored_listings.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using calendar_test::ReadCalendar;

ListedProgramme LateNightProgramme() {
  ListedProgramme p;
  p.date = QDate(2026, 12, 20);
  p.media = Terrestrial;
  p.page = 1;
  p.station = "テレビ東京";
  p.start = 25 * 60 + 10;  // 01:10 of the 21st
  p.end = 26 * 60 + 40;
  p.title = "月曜ドラマ「春、夏；秋」第１話,特別編;完結\\前編";
  p.description = QString("出演：山田太郎、鈴木花子、佐藤次郎。ゲストを迎えてトークと歌でつづる９０分の特別番組です。\n"
                          "【字】【再】記号, セミコロン; バックスラッシュ\\ も。") +
                  QString(120, u'長');
  p.file = "1120261220.htm";
  p.anchor = "L125";
  return p;
}

class CalendarTest : public ::testing::Test {
 protected:
  QByteArray write(const ListedProgramme &p, const QString &name = "programme.ics") {
    const QByteArray bytes = CalendarFile(p, clock.Now());
    const ExportSave saved = SaveExport(home.filePath(name), bytes);
    EXPECT_EQ(saved.status, ExportSave::Saved) << saved.message.toStdString();
    return bytes;
  }

  FixedClock clock{JapanTime(QDate(2026, 12, 20), QTime(12, 0))};
  ProgramHome home;
};

TEST_F(CalendarTest, AReaderTakesTheEventWithItsFields) {
  const ListedProgramme p = LateNightProgramme();
  write(p);
  const QJsonObject cal = ReadCalendar(home.filePath("programme.ics"));
  EXPECT_TRUE(cal.value("errors").toArray().isEmpty());
  EXPECT_EQ(cal.value("version").toString(), "2.0");
  const QJsonArray zones = cal.value("zones").toArray();
  ASSERT_EQ(zones.size(), 1);
  EXPECT_EQ(zones[0].toObject().value("tzid").toString(), "Asia/Tokyo");
  EXPECT_EQ(zones[0].toObject().value("offsets").toArray(), QJsonArray({"+0900"}));
  const QJsonArray events = cal.value("events").toArray();
  ASSERT_EQ(events.size(), 1);
  const QJsonObject e = events[0].toObject();
  EXPECT_EQ(e.value("summary").toString(), p.title);
  EXPECT_EQ(e.value("location").toString(), p.station);
  EXPECT_EQ(e.value("description").toString(), p.description);
  // 25:10 of the broadcast day is 01:10 of the next calendar day.
  EXPECT_EQ(e.value("dtstart").toString(), "2026-12-21T01:10:00+09:00");
  EXPECT_EQ(e.value("dtend").toString(), "2026-12-21T02:40:00+09:00");
  EXPECT_EQ(e.value("tzid").toString(), "Asia/Tokyo");
  EXPECT_EQ(e.value("dtstamp").toString(), "2026-12-20T03:00:00+00:00");
  EXPECT_EQ(e.value("uid").toString(), "20261221T011000-" + ChannelId(Terrestrial, 1, "テレビ東京"));
}

// CRLF at every line's end, at most 75 octets a line, continuation lines starting with a blank
// and never a UTF-8 sequence cut between two lines; commas, semicolons, backslashes and line
// breaks escaped.
TEST_F(CalendarTest, LinesAreFoldedAndTextIsEscaped) {
  const QByteArray bytes = write(LateNightProgramme());
  ASSERT_TRUE(bytes.endsWith("END:VCALENDAR\r\n"));
  const QList<QByteArray> lines = bytes.chopped(1).split('\n');
  int continued = 0;
  for (const QByteArray &raw : lines) {
    ASSERT_TRUE(raw.endsWith('\r')) << raw.toStdString();
    const QByteArray line = raw.chopped(1);
    EXPECT_FALSE(line.contains('\r'));
    EXPECT_LE(line.size(), 75) << line.toStdString();
    // Each line is whole UTF-8 on its own.
    EXPECT_EQ(QString::fromUtf8(line).toUtf8(), line) << line.toStdString();
    EXPECT_FALSE(QString::fromUtf8(line).contains(QChar::ReplacementCharacter)) << line.toStdString();
    continued += line.startsWith(' ');
  }
  EXPECT_GE(continued, 6);  // the long title and description took several lines each
  // Unfolded, the values are escaped as RFC 5545 says.
  const QByteArray unfolded = QByteArray(bytes).replace("\r\n ", "");
  EXPECT_TRUE(unfolded.contains("SUMMARY:月曜ドラマ「春、夏；秋」第１話\\,特別編\\;完結\\\\前編\r\n"));
  EXPECT_TRUE(unfolded.contains("つづる９０分の特別番組です。\\n【字】【再】記号\\, セミコロン\\; バックスラッシュ\\\\ も。"));
  EXPECT_TRUE(unfolded.contains("DTSTART;TZID=Asia/Tokyo:20261221T011000\r\n"));
  EXPECT_TRUE(unfolded.contains("DTSTAMP:20261220T030000Z\r\n"));
}

TEST_F(CalendarTest, TheSameProgrammeKeepsItsUidAndOthersGetTheirOwn) {
  const ListedProgramme p = LateNightProgramme();
  const auto uid = [](const QByteArray &bytes) {
    const qsizetype at = bytes.indexOf("\r\nUID:") + 6;
    return bytes.mid(at, bytes.indexOf("\r\n", at) - at);
  };
  const QByteArray first = CalendarFile(p, clock.Now());
  clock.Advance(3600);
  const QByteArray again = CalendarFile(p, clock.Now());
  EXPECT_NE(first, again);  // DTSTAMP moved
  EXPECT_EQ(uid(first), uid(again));
  ListedProgramme later = p;
  later.start += 30;
  ListedProgramme elsewhere = p;
  elsewhere.station = "NHK総合";
  ListedProgramme otherMedia = p;
  otherMedia.media = Cable;
  for (const ListedProgramme &o : {later, elsewhere, otherMedia}) EXPECT_NE(uid(CalendarFile(o, clock.Now())), uid(first));
}

TEST_F(CalendarTest, WithoutDescriptionAndWithCharactersTheFormatCannotHold) {
  ListedProgramme p = LateNightProgramme();
  p.description.clear();
  p.title = QString("制御") + QChar(0x01) + "文字" + QChar(0xFFFD);
  const QByteArray bytes = write(p);
  EXPECT_FALSE(bytes.contains("DESCRIPTION"));
  EXPECT_FALSE(bytes.contains('\x01'));
  const QJsonObject e = ReadCalendar(home.filePath("programme.ics")).value("events").toArray().at(0).toObject();
  EXPECT_EQ(e.value("summary").toString(), "制御〓文字〓");
  EXPECT_TRUE(e.value("description").isNull());
}

// A programme of a sample site's page as the import stores it.
TEST_F(CalendarTest, AProgrammeOfTheSampleSite) {
  QString prevHour;
  const sample_store::Stream stream{BsDigital, 1};
  const QDate date(2026, 12, 31);
  StoredPageName name;
  ASSERT_TRUE(ParseStoredPageName(sample_store::PageFileName(stream, date), name));
  const std::vector<ListedProgramme> programmes = ListProgrammes(name, sample_store::StoredPage(stream, date, prevHour));
  ASSERT_GT(programmes.size(), 10u);
  const ListedProgramme &p = programmes.back();  // the last of the day, after midnight
  write(p, "sample.ics");
  const QJsonObject e = ReadCalendar(home.filePath("sample.ics")).value("events").toArray().at(0).toObject();
  EXPECT_EQ(e.value("summary").toString(), p.title);
  EXPECT_EQ(e.value("location").toString(), p.station);
  EXPECT_EQ(e.value("description").toString(), p.description);
  EXPECT_EQ(e.value("dtstart").toString(), BroadcastTime(date, p.start).toString(Qt::ISODate));
  EXPECT_EQ(e.value("dtend").toString(), "2027-01-01T05:00:00+09:00");
}

}  // namespace
