// The store's naming: page file names made and read back, the date forms, the media names and
// the store's addresses.
#include "program_home.h"
#include "store_naming.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(StoreNaming, PageFileNames) {
  struct Case { qint16 media, page; QDate date; const char *name; };
  // Beyond the usual names, these pin the padding of month, day and a three-digit year (999
  // becomes 0999), the empty field for 0, and a two-digit page that makes the name one character
  // longer.
  const Case cases[] = {
      {1, 1, QDate(2003, 11, 13), "1120031113.htm"},
      {2, 1, QDate(2003, 11, 13), "2120031113.htm"},
      {3, 3, QDate(2003, 11, 13), "3320031113.htm"},
      {1, 1, QDate(2003, 1, 5), "1120030105.htm"},
      {1, 1, QDate(999, 1, 5), "1109990105.htm"},
      {3, 0, QDate(2003, 1, 5), "320030105.htm"},
      {0, 0, QDate(2003, 1, 5), "20030105.htm"},
      {3, 10, QDate(2003, 1, 5), "31020030105.htm"},
  };
  for (const Case &c : cases) EXPECT_EQ(PageFileName(c.media, c.page, c.date), QString(c.name)) << c.name;
}

TEST(StoreNaming, PageFileDateRoundTripsAndBadNames) {
  // The span crosses a year's end and 29 February 2004, so month and day roll over with and
  // without leading zeros.
  for (QDate d(2003, 12, 25); d < QDate(2004, 3, 5); d = d.addDays(1))
    ASSERT_EQ(GetPageFileDate(PageFileName(Cable, 9, d)), d);
  // Each name fails at one of three steps: shorter than ten characters ("112003111" has nine), a
  // character that is no digit among the eight, or eight digits that form no date, such as month
  // 13, 30 February, day 0 or year 0.
  const char *bad[] = {"", "11.htm", "11abcd1113.htm", "1120031332.htm", "1120030230.htm", "1120031100.htm",
                       "112003111", "desktop.ini", "11-2003113.htm", "1100001113.htm"};
  for (const char *name : bad) EXPECT_FALSE(GetPageFileDate(name).isValid()) << name;
  // Here an extra digit follows the date, and below letters precede it and no suffix follows;
  // neither matters to GetPageFileDate, while ReadPageFileName would refuse both.
  EXPECT_EQ(GetPageFileDate("11200311139.htm"), QDate(2003, 11, 13)) << "only characters 3 to 10 count";
  EXPECT_EQ(GetPageFileDate("xx20031113"), QDate(2003, 11, 13)) << "only characters 3 to 10 count";
}

// The store's own listings take only names of the pages' form; the date comes from the same
// characters as GetPageFileDate's.
TEST(StoreNaming, ReadPageFileName) {
  struct Case { const char *name; qint16 media, page; QDate date; };
  // Media 0 and 7 are read like any other digit, and the suffix matches in upper and mixed case.
  const Case pages[] = {
      {"1120031113.htm", 1, 1, QDate(2003, 11, 13)},
      {"3920040229.htm", 3, 9, QDate(2004, 2, 29)},
      {"2120031113.HTM", 2, 1, QDate(2003, 11, 13)},
      {"0020031113.htm", 0, 0, QDate(2003, 11, 13)},
      {"7320031113.Htm", 7, 3, QDate(2003, 11, 13)},
  };
  for (const Case &c : pages) {
    const std::optional<PageFileParts> p = ReadPageFileName(c.name);
    // A fatal check, because the lines below dereference the optional.
    ASSERT_TRUE(p.has_value()) << c.name;
    EXPECT_EQ(p->media, c.media) << c.name;
    EXPECT_EQ(p->page, c.page) << c.name;
    EXPECT_EQ(p->date, c.date) << c.name;
  }
  // The names of 13 and 15 characters are ones PageFileName itself can make, from page 0 and page
  // 10. "1120031113htm." has the right length but the wrong ending, and the full-width １ is one
  // QChar, so that name passes the length and suffix tests and fails only at the digit range.
  const char *others[] = {"", "320031113.htm", "31020031113.htm", "1120031113.html", "1120031113.txt",
                          "A120031113.htm", "1B20031113.htm", "1120030230.htm", "1120031113htm.",
                          "11200311１3.htm", ".kanvuro-0123456789abcdef.tmp"};
  for (const char *name : others) EXPECT_FALSE(ReadPageFileName(QString::fromUtf8(name)).has_value()) << name;
}

TEST(StoreNaming, DatesAsTheProgramShowsThem) {
  EXPECT_EQ(ShortDate(QDate(2003, 1, 5)), QStringLiteral("2003/01/05"));
  EXPECT_EQ(ShortDate(QDate(2003, 11, 13)), QStringLiteral("2003/11/13"));
  EXPECT_TRUE(ShortDate(QDate()).isEmpty());
  // Every day must survive the way to text and back, across the year's end and the leap day.
  for (QDate d(2003, 12, 25); d < QDate(2004, 3, 5); d = d.addDays(1)) ASSERT_EQ(ParseShortDate(ShortDate(d)), d);
  // The form with a weekday is for display only: what DateWithWeekday makes does not parse back.
  for (const char *text : {"", "2003-11-13", "2003/02/30", "2003/11/13(木)", "13/11/2003"})
    EXPECT_FALSE(ParseShortDate(QString::fromUtf8(text)).isValid()) << text;

  // 21 to 27 December 2003: Sunday to Saturday.
  const char *const week[] = {"日", "月", "火", "水", "木", "金", "土"};
  // i = 0 is Sunday the 21st with number 1, i = 6 Saturday the 27th with number 7; number,
  // character and table must agree for each day.
  for (int i = 0; i < 7; ++i) {
    const QDate d(2003, 12, 21 + i);
    EXPECT_EQ(WeekdayNumber(d), i + 1);
    EXPECT_EQ(WeekdayChar(d), QString::fromUtf8(week[i]));
    EXPECT_EQ(WeekdayTable()[size_t(WeekdayNumber(d))], QString::fromUtf8(week[i]));
  }
  EXPECT_TRUE(WeekdayTable()[0].isEmpty());
  EXPECT_TRUE(WeekdayChar(QDate()).isEmpty());
  EXPECT_EQ(DateWithWeekday(QDate(2026, 12, 20)), QStringLiteral("2026/12/20(日)"));
  EXPECT_EQ(DateWithWeekday(QDate(2004, 2, 29)), QStringLiteral("2004/02/29(日)"));
}

TEST(StoreNaming, MediaNames) {
  EXPECT_EQ(MediaName(Terrestrial, 1), QStringLiteral("地上波"));
  EXPECT_EQ(MediaName(BsDigital, 1), QStringLiteral("BSデジタル"));
  EXPECT_EQ(MediaName(Cable, 1), QStringLiteral("CATV-1"));
  EXPECT_EQ(MediaName(Cable, 9), QStringLiteral("CATV-9"));
  // 0 and 4 lie just outside the known media on either side, and a valid page does not give them a
  // name.
  EXPECT_TRUE(MediaName(0, 1).isEmpty());
  EXPECT_TRUE(MediaName(4, 1).isEmpty());
}

TEST(StoreNaming, StoreAddresses) {
  EXPECT_EQ(StoreHomeAddress(), QStringLiteral("kanvuro-store://local/"));
  EXPECT_EQ(StoreAddress(kHtmlFolderName, QStringLiteral("1120031113.htm")),
            QStringLiteral("kanvuro-store://local/html/1120031113.htm"));
  EXPECT_EQ(StoreAddress(kHtmlFolderName, QString()), QStringLiteral("kanvuro-store://local/html/"));
  // Left bare, "#" would start a fragment, "?" a query and "%" an escape, and the address would no
  // longer carry the whole name.
  EXPECT_EQ(StoreAddress(kImageFolderName, QStringLiteral("a b#?%.gif")),
            QStringLiteral("kanvuro-store://local/image/a%20b%23%3F%25.gif"));
  // The character is encoded as its three UTF-8 bytes, E7 95 AA.
  EXPECT_EQ(StoreAddress(kImageFolderName, QStringLiteral("番.gif")),
            QStringLiteral("kanvuro-store://local/image/%E7%95%AA.gif"));
  // The dots stay, but the slash becomes %2F, so the name cannot add a path level of its own.
  EXPECT_EQ(StoreAddress(kImageFolderName, QStringLiteral("../x")),
            QStringLiteral("kanvuro-store://local/image/..%2Fx"));
}

TEST(StoreNaming, FoldersBelowTheProgramFolder) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // The variable is given with a trailing slash, yet the paths expected below have just one slash
  // before html and image.
  const ScopedEnv named("KANVURO_HOME", QFile::encodeName(home.path() + "/"));
  EXPECT_EQ(HtmlFolder(), home.path() + "/html/");
  EXPECT_EQ(ImageFolder(), home.path() + "/image/");
}

}  // namespace
