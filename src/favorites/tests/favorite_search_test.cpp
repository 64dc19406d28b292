// The programmes favourites find: joined across favourites, in the order of their start across
// media, coming ones only (on air included), or those of one page; and the page that lists them.
#include "favorite_search.h"
#include "favorites_page.h"

#include "fixed_clock.h"
#include "qstring_print.h"
#include "search_fixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace search_test;

// Fills all three places in one pass, so a percent sign and digit inside a title stay plain text.
// The time is read as Latin-1 and must be ASCII, the other two as UTF-8. The extra text goes in
// unescaped, so a caller has to escape brackets itself.
QString Programme(const char *time, const char *title, const char *more = "") {
  return QStringLiteral("<b>%1</b> <b>%2</b>%3").arg(QLatin1String(time), QString::fromUtf8(title), QString::fromUtf8(more));
}

class FavoriteSearchTest : public StoreFixture {
 protected:
  // In the 19 o'clock row the first column starts at 19:50 and the second at 19:00, so the order
  // of the cells differs from the order of the starts and a missing sort would show.
  void SetUp() override {
    StoreFixture::SetUp();
    // The fixture's pages give way to these.
    for (const QString &file : QDir(home.html()).entryList(QDir::Files)) QFile::remove(home.html(file));
    const QString terrestrial = HeaderRow({"NHK総合", "東京放送"});
    // A programme ends where the next one in its column starts: the 17:00 rerun ends at 18:00, the
    // 18:00 drama at 19:50. The last one of a column, such as the 19:00 baseball, runs to the end
    // of the broadcast day, 29:00.
    writePage("1120261220.htm",
              StoredPage(QStringLiteral("<table border=\"1\">\n") + terrestrial +
                         HourRow("L017", 17, {Programme("17:00", "ドラマ再放送"), ""}) +
                         HourRow("L018", 18, {Programme("18:00", "ドラマ夕方"), Programme("18:30", "ニュース")}) +
                         HourRow("L019", 19, {Programme("19:50", "ドラマ連続", " 第1話 &lt;前編&gt;"), Programme("19:00", "野球中継")}) +
                         HourRow("L025", 25, {Programme("1:10", "深夜ドラマ"), ""}) + QStringLiteral("</table>\n")));
    writePage("2120261220.htm", StoredPage(QStringLiteral("<table border=\"1\">\n") + HeaderRow({"BS朝日"}) +
                                           HourRow("L019", 19, {Programme("19:10", "海外ドラマ")}) +
                                           QStringLiteral("</table>\n")));
    writePage("1120261221.htm", StoredPage(QStringLiteral("<table border=\"1\">\n") + terrestrial +
                                           HourRow("L005", 5, {Programme("5:30", "朝ドラマ"), Programme("5:00", "体操")}) +
                                           QStringLiteral("</table>\n")));
  }

  // Keeps order and repeats, so one comparison checks the sorting and the merging of double finds
  // as well as the titles.
  static QStringList Titles(const FavoriteSearchResult &found) {
    QStringList titles;
    for (const FavoriteHit &h : found.hits) titles << h.hit.title;
    return titles;
  }

  // 18:00 sharp is both the end of the rerun and the start of the next drama, which puts the two
  // edges of "coming" into one test.
  FixedClock clock{JapanTime(QDate(2026, 12, 20), QTime(18, 0))};
  // Hits name their favourites by index into this list, so its order matters to the expected
  // values. ドラマ連続 contains both the first and the third query.
  const std::vector<Favorite> favorites = {
      {QStringLiteral("ドラマ"), false, 5}, {QStringLiteral("野球"), false, 5}, {QStringLiteral("連続"), true, 5}};
};

TEST_F(FavoriteSearchTest, ComingProgrammesInTheOrderOfTheirStart) {
  StoreSearch search;
  const FavoriteSearchResult found = ComingProgrammes(search, favorites, JapanNow(), 1000);
  ASSERT_FALSE(found.stopped);
  // The one that ended at 18:00 is not among them; the BS programme at 19:10 comes between the
  // terrestrial ones of its hour, and 1:10 past midnight before 5:30 of the next date.
  EXPECT_EQ(Titles(found), (QStringList{"ドラマ夕方", "野球中継", "海外ドラマ", "ドラマ連続", "深夜ドラマ", "朝ドラマ"}));
  // The lines below index up to hits[5], so a wrong count has to end the test here.
  ASSERT_EQ(found.hits.size(), 6u);
  // Index 0 is ドラマ and index 2 is 連続; 野球, index 1, does not match this title.
  EXPECT_EQ(found.hits[3].favorites, (std::vector<int>{0, 2})) << "one line for a programme that two favourites find";
  EXPECT_EQ(FavoriteNames(found.hits[3], favorites), QStringLiteral("ドラマ / 連続"));
  EXPECT_EQ(found.hits[0].start, JapanTime(QDate(2026, 12, 20), QTime(18, 0)));
  // The end comes from the next programme in the same column, not from the end of the hour's row.
  EXPECT_EQ(found.hits[0].end, JapanTime(QDate(2026, 12, 20), QTime(19, 50)));
  // The row of hour 25 on the page of the 20th is 1:00 on the calendar date after it.
  EXPECT_EQ(found.hits[4].start, JapanTime(QDate(2026, 12, 21), QTime(1, 10)));
  EXPECT_EQ(found.hits[5].hit.file, QStringLiteral("1120261221.htm"));

  // At 20:00 the programme that ended at 19:50 is gone too; the one on air till 29:00 stays.
  clock.Set(JapanTime(QDate(2026, 12, 20), QTime(20, 0)));
  // The same StoreSearch is asked again and only the time differs, so the shorter list comes from
  // the moment passed in.
  EXPECT_EQ(Titles(ComingProgrammes(search, favorites, JapanNow(), 1000)),
            (QStringList{"野球中継", "海外ドラマ", "ドラマ連続", "深夜ドラマ", "朝ドラマ"}));
}

TEST_F(FavoriteSearchTest, TheProgrammesOfOnePageOverOrNot) {
  StoreSearch search;
  // No time is passed here, so the rerun that ended at 18:00 is listed too. The order is still
  // that of the starts: 19:00 comes before 19:50 despite the columns.
  const FavoriteSearchResult found = PageProgrammes(search, favorites, QStringLiteral("1120261220.htm"));
  EXPECT_EQ(Titles(found), (QStringList{"ドラマ再放送", "ドラマ夕方", "野球中継", "ドラマ連続", "深夜ドラマ"}));
  for (const FavoriteHit &h : found.hits) EXPECT_EQ(h.hit.file, QStringLiteral("1120261220.htm"));
  EXPECT_TRUE(PageProgrammes(search, favorites, QStringLiteral("readme.txt")).hits.empty());
  // An empty list of favourites finds nothing, rather than matching every programme.
  EXPECT_TRUE(PageProgrammes(search, {}, QStringLiteral("1120261220.htm")).hits.empty());
}

TEST_F(FavoriteSearchTest, AStopRequestStopsTheFavoritesSearch) {
  StoreSearch search;
  std::stop_source stop;
  // The stop is requested before the search begins, so the outcome does not depend on how fast the
  // search runs.
  stop.request_stop();
  const FavoriteSearchResult found = ComingProgrammes(search, favorites, JapanNow(), 1000, stop.get_token());
  // The flag is what tells a search cut short from one that found nothing, as the hits are empty
  // in both cases.
  EXPECT_TRUE(found.stopped);
  EXPECT_TRUE(found.hits.empty());
}

TEST_F(FavoriteSearchTest, ThePageListsEachProgrammeWithItsFavoriteAndLink) {
  StoreSearch search;
  const FavoriteSearchResult found = ComingProgrammes(search, favorites, JapanNow(), 1000);
  const QString page = FavoritesPage(favorites, found, JapanNow());
  // The dot does not match a line break and the last group is greedy, so this counts on each link
  // standing alone on one line of the page.
  QRegularExpression line(QStringLiteral("<a class=\"hit\" href=\"([^\"]*)\"([^>]*)>(.*)</a>"));
  QStringList links, attributes, texts;
  for (auto it = line.globalMatch(page); it.hasNext();) {
    const auto m = it.next();
    links << m.captured(1);
    attributes << m.captured(2);
    // Tags are removed and blanks collapsed, so the expected texts depend on the words shown and
    // not on the markup around them.
    texts << m.captured(3).remove(QRegularExpression(QStringLiteral("<[^>]*>"))).simplified();
  }
  ASSERT_EQ(texts.size(), 6) << qPrintable(page);
  // 放送中 appears because the programme starts at exactly the current time: the start counts as on
  // air.
  EXPECT_EQ(texts[0], QStringLiteral("2026/12/20(日) 18:00–19:50 NHK総合 放送中 ドラマ夕方 ★ドラマ"));
  EXPECT_EQ(texts[2], QStringLiteral("2026/12/20(日) 19:10–29:00 BS朝日 海外ドラマ ★ドラマ"));
  // Ends past midnight are written in hours of the broadcast day: 1:10 of the 21st is 25:10 of the
  // 20th.
  EXPECT_EQ(texts[3], QStringLiteral("2026/12/20(日) 19:50–25:10 NHK総合 ドラマ連続 ★ドラマ / 連続"));
  EXPECT_EQ(links[2], QStringLiteral("kanvuro-store://local/html/2120261220.htm#L019"));
  EXPECT_EQ(links[4], QStringLiteral("kanvuro-store://local/html/1120261220.htm#L025"));
  // Each line says which programme of its row it is (for the view's 予定に追加).
  EXPECT_EQ(attributes[2], QStringLiteral(" data-start=\"1150\" data-station=\"BS朝日\""));
  // data-start is in minutes from midnight of the page's date: 19 * 60 + 50 = 1190, and 1150 for
  // 19:10 above.
  EXPECT_EQ(attributes[3], QStringLiteral(" data-start=\"1190\" data-station=\"NHK総合\""));
  EXPECT_TRUE(page.contains(QStringLiteral("6 件"))) << qPrintable(page);
  EXPECT_FALSE(page.contains(QStringLiteral("<script"), Qt::CaseInsensitive));

  // A favourite's query is text of the page, never markup.
  const std::vector<Favorite> odd = {{QStringLiteral("<b>ドラマ</b>"), true, 5}};
  const QString oddPage = FavoritesPage(odd, {}, JapanNow());
  EXPECT_TRUE(oddPage.contains(QStringLiteral("&lt;b&gt;ドラマ&lt;/b&gt;（5 分前に通知）"))) << qPrintable(oddPage);
  EXPECT_TRUE(FavoritesPage({}, {}, JapanNow()).contains(QStringLiteral("お気に入りはまだありません")));
  EXPECT_EQ(FavoritesPageAddress(), QStringLiteral("kanvuro-store://local/favorites"));
}

}  // namespace
