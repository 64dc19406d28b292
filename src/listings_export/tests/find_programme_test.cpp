// FindStoredProgramme: the programme of a stored page at the place the view reads at a click (a
// cell's column, a line's station), in a crafted page: several programmes in a cell, two of one
// start in one cell, a time past midnight, a table without a header of its own; and the names and
// pages that give none.
#include "program_home.h"
#include "qstring_print.h"
#include "search_fixture.h"
#include "sjis.h"
#include "stored_listings.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using search_test::HeaderRow;
using search_test::HourRow;
using search_test::StoredPage;

// Gives each test its own home holding one crafted Shift-JIS page, which FindStoredProgramme then
// reads from disk as it would a real one. The tests differ only in the file name and place they
// ask for.
class FindProgrammeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    // Column 0 is the hour label, so the three stations are columns 1 to 3. The row L019 has a
    // cell with two starts and a cell with two programmes at 19:00. The second table has no header
    // row; its cells must get their stations from the first table's header.
    const QString page = StoredPage(
        QStringLiteral("<table border=\"1\">\n") + HeaderRow({"NHK総合", "東京放送", "テレビ東京"}) +
        HourRow("L019", 19,
                {"<b>19:00</b> <b>ドラマA</b> 第1話<br><b>19:30</b> <b>ニュース</b>", "<b>19:00</b> <b>ドラマA</b> 第2話",
                 "<b>19:00</b> <b>番組X</b><br><b>19:00</b> <b>番組Y</b>"}) +
        HourRow("L001", 1, {"<b>1:10</b> <b>深夜便</b><br>音楽と朗読", "<b>1:10</b> <b>通販</b>", "お知らせ"}) +
        QStringLiteral("</table>\n<table border=\"1\"></tr>") +
        HourRow("L101", 1, {"<b>1:40</b> <b>次の表</b>", "<b>1:40</b> <b>通販２</b>", "<b>1:40</b> <b>映画</b>"}) +
        QStringLiteral("</table>\n"));
    // The name carries the media, the page and the date, 20 December 2026, which the tests expect
    // back in date.
    QFile f(home.html("1120261220.htm"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_GT(f.write(UnicodeToSjis(page)), 0);
  }
  ProgramHome home;
};

// One place to look up and what it should give. Rows that expect nothing leave station and start
// at their defaults, as these are not compared then.
struct Case {
  const char *what;
  ProgrammePlace place;
  const char *title;  // nullptr: none found
  const char *station = nullptr;
  int start = 0;
};

TEST_F(FindProgrammeTest, ThePlaceGivesItsProgrammeOrNone) {
  // A place lists anchor, start, station, column, title and ordinal; fields left out keep their
  // defaults, which match any station or column and take the first match. Expected starts count
  // from the broadcast date's midnight, so a place asking for 70 gets 1510 back.
  const Case cases[] = {
      {"the second of a cell, by its column", {"L019", 19 * 60 + 30, "", 1}, "ニュース", "NHK総合", 1170},
      {"the first of a cell", {"L019", 19 * 60, "", 1}, "ドラマA", "NHK総合", 1140},
      {"one start, the next column", {"L019", 19 * 60, "", 2}, "ドラマA", "東京放送", 1140},
      {"by the station", {"L019", 19 * 60, "東京放送"}, "ドラマA", "東京放送", 1140},
      {"the station with blanks of its own", {"L019", 19 * 60, "東京 放送"}, "ドラマA", "東京放送", 1140},
      {"station and column", {"L019", 19 * 60, "テレビ東京", 3}, "番組X", "テレビ東京", 1140},
      {"two of one start in a cell: the second", {"L019", 19 * 60, "", 3, "", 1}, "番組Y", "テレビ東京", 1140},
      {"two of one start: by title", {"L019", 19 * 60, "テレビ東京", -1, "番組Y"}, "番組Y", "テレビ東京", 1140},
      {"a title that is none of them", {"L019", 19 * 60, "テレビ東京", -1, "別の番組"}, "番組X", "テレビ東京", 1140},
      {"past midnight, as the page writes it", {"L001", 70, "", 1}, "深夜便", "NHK総合", 25 * 60 + 10},
      {"past midnight, as the broadcast day counts", {"L001", 25 * 60 + 10, "NHK総合"}, "深夜便", "NHK総合", 1510},
      {"a table that takes the page's header", {"L101", 100, "", 3}, "映画", "テレビ東京", 25 * 60 + 40},
      {"no such ordinal", {"L019", 19 * 60, "", 3, "", 2}, nullptr},
      {"the station of another column", {"L019", 19 * 60 + 30, "東京放送"}, nullptr},
      {"station and column apart", {"L019", 19 * 60, "東京放送", 1}, nullptr},
      {"another row's anchor", {"L001", 19 * 60, "", 1}, nullptr},
      {"a start without a programme", {"L019", 19 * 60 + 10, "", 1}, nullptr},
      {"the label column", {"L019", 19 * 60, "", 0}, nullptr},
      {"a cell without a time", {"L001", 70, "", 3}, nullptr},
      {"no start", {"L019", -1, "", 1}, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<ListedProgramme> found = FindStoredProgramme("1120261220.htm", c.place);
    if (!c.title) {
      // The title is read only if the expectation fails, that is when found holds a programme; on
      // success the streamed part is not evaluated.
      EXPECT_FALSE(found.has_value()) << found->title.toStdString();
      continue;
    }
    // ASSERT and not EXPECT, since the lines below dereference found.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->title, QString::fromUtf8(c.title));
    EXPECT_EQ(found->station, QString::fromUtf8(c.station));
    EXPECT_EQ(found->start, c.start);
    EXPECT_EQ(found->date, QDate(2026, 12, 20));
    EXPECT_EQ(found->file, "1120261220.htm");
    EXPECT_EQ(found->anchor, c.place.anchor);
  }
  // The description is checked apart from the table: the bold text became the title, so only the
  // line after the break remains.
  const std::optional<ListedProgramme> late = FindStoredProgramme("1120261220.htm", {"L001", 70, "NHK総合"});
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->description, "音楽と朗読");
  EXPECT_EQ(late->end, 25 * 60 + 40);  // where the next table of its station goes on
}

TEST_F(FindProgrammeTest, NamesThatAreNoStoredPageAndPagesThatCannotBeReadGiveNone) {
  const ProgrammePlace place{"L019", 19 * 60, "NHK総合"};
  // Shows first that the place is found under the right name, so that the failures below come from
  // the name or the file and not from the place.
  ASSERT_TRUE(FindStoredProgramme("1120261220.htm", place).has_value());
  // A copy outside html/ gives the "../" name a page it could reach, so none has to come from the
  // refusal of the name.
  ASSERT_TRUE(QFile::copy(home.html("1120261220.htm"), home.filePath("1120261220.htm")));
  // 1120261221.htm is a well-formed name, but no such file exists yet at this point; the others
  // are not names of stored pages.
  for (const char *file : {"../1120261220.htm", "1120261220.HTM", "1120261221.htm", "", "html/1120261220.htm"})
    EXPECT_FALSE(FindStoredProgramme(QString::fromUtf8(file), place).has_value()) << file;
  // A symbolic link at a page's name is not followed.
  ASSERT_TRUE(QFile::link(home.html("1120261220.htm"), home.html("1120261221.htm")));
  // The link leads to the page that does hold this place, so following it would give a programme.
  EXPECT_FALSE(FindStoredProgramme("1120261221.htm", place).has_value());
}

}  // namespace
