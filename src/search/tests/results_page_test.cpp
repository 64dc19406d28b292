// The results page: its pieces, the links into the store, escaping and marks, and the page of a
// real search of the fixture store.
#include "results_page.h"
#include "search_fixture.h"

#include <gtest/gtest.h>

namespace {

// A hit with every part filled in. Text and station hold characters that HTML must escape, and the
// text has a line break.
SearchHit Hit() {
  SearchHit h;
  h.date = QDate(2026, 12, 20);
  h.media = 3;
  h.page = 2;
  h.file = QStringLiteral("3220261220.htm");
  h.hour = 13;
  h.anchor = QStringLiteral("L113");
  h.station = QStringLiteral("A&B局");
  h.text = QStringLiteral("<速報> ドラマ\n\"再\"ドラマ");
  // Half-open ranges counted in the raw text: ドラマ stands at 5 to 7 and again at 12 to 14, the last
  // units of the 15. Escaping first would shift them, since "<" alone grows to four characters.
  h.marks = {{5, 8}, {12, 15}};
  return h;
}

TEST(ResultsPageTest, LineLinksToTheStoredPageAtItsAnchorAndMarksTheMatches) {
  EXPECT_EQ(HitLink(Hit()), QStringLiteral("kanvuro-store://local/html/3220261220.htm#L113"));
  SearchHit noAnchor = Hit();
  noAnchor.anchor.clear();
  noAnchor.hour = -1;
  noAnchor.station.clear();
  EXPECT_EQ(HitLink(noAnchor), QStringLiteral("kanvuro-store://local/html/3220261220.htm"));

  // A programme without a time, title or extract: its row's hour and its text.
  EXPECT_EQ(ResultsPageLines({Hit()}).toStdString(),
            QStringLiteral("<a class=\"hit\" href=\"kanvuro-store://local/html/3220261220.htm#L113\">"
                           "<span class=\"date\">2026/12/20(日)</span> <span class=\"hour\">13時</span> "
                           "<span class=\"media\">CATV-2</span> <span class=\"station\">A&amp;B局</span> "
                           "<span class=\"text\">&lt;速報&gt; <mark>ドラマ</mark> &quot;再&quot;<mark>ドラマ</mark></span></a>\n")
                .toStdString());
  // A programme: start–end, its title and the extract, each with its marks; its link says which
  // programme of its row it is (start and station, for the view's 予定に追加).
  SearchHit programme = Hit();
  programme.start = 19 * 60;
  programme.end = 25 * 60 + 10;
  programme.text = QStringLiteral("19:00 ドラマ<1>\n第1話 ドラマの舞台は");
  programme.title = QStringLiteral("ドラマ<1>");
  programme.titleAt = 6;
  programme.marks = {{6, 9}, {18, 21}};
  programme.extract = QStringLiteral("第1話 ドラマの舞台は");
  programme.extractMarks = {{4, 7}};
  EXPECT_EQ(ResultsPageLines({programme}).toStdString(),
            QStringLiteral("<a class=\"hit\" href=\"kanvuro-store://local/html/3220261220.htm#L113\" "
                           "data-start=\"1140\" data-station=\"A&amp;B局\">"
                           "<span class=\"date\">2026/12/20(日)</span> <span class=\"time\">19:00–25:10</span> "
                           "<span class=\"media\">CATV-2</span> <span class=\"station\">A&amp;B局</span> "
                           "<span class=\"title\"><mark>ドラマ</mark>&lt;1&gt;</span> "
                           "<span class=\"text\">第1話 <mark>ドラマ</mark>の舞台は</span></a>\n")
                .toStdString());
  // A programme without a station: nothing says which it is.
  SearchHit noStation = programme;
  noStation.station.clear();
  EXPECT_TRUE(ResultsPageLines({noStation}).startsWith(
      QStringLiteral("<a class=\"hit\" href=\"kanvuro-store://local/html/3220261220.htm#L113\"><span class=\"date\">")));
  // Without hour and station those parts are left out; marks out of range are passed over.
  noAnchor.marks = {{-1, 2}, {5, 8}, {6, 7}, {15, 99}};
  EXPECT_EQ(ResultsPageLines({noAnchor}).toStdString(),
            QStringLiteral("<a class=\"hit\" href=\"kanvuro-store://local/html/3220261220.htm\">"
                           "<span class=\"date\">2026/12/20(日)</span> <span class=\"media\">CATV-2</span> "
                           "<span class=\"text\">&lt;速報&gt; <mark>ドラマ</mark> &quot;再&quot;ドラマ</span></a>\n")
                .toStdString());
}

// Hits of one page and anchor after the first carry their place among them, which the view reads
// back; other hits' links are the page's address at the anchor.
TEST(ResultsPageTest, LaterHitsOfAPageAndAnchorCarryTheirPlace) {
  SearchHit other = Hit();
  other.anchor = QStringLiteral("L114");
  const QString lines = ResultsPageLines({Hit(), Hit(), other, Hit()});
  QStringList links;
  for (qsizetype at = lines.indexOf(u"href=\""); at >= 0; at = lines.indexOf(u"href=\"", at + 1))
    links << lines.mid(at + 6, lines.indexOf(u'"', at + 6) - at - 6);
  EXPECT_EQ(links, (QStringList{QStringLiteral("kanvuro-store://local/html/3220261220.htm#L113"),
                                QStringLiteral("kanvuro-store://local/html/3220261220.htm?hit=1#L113"),
                                QStringLiteral("kanvuro-store://local/html/3220261220.htm#L114"),
                                QStringLiteral("kanvuro-store://local/html/3220261220.htm?hit=2#L113")}));
  EXPECT_EQ(HitLinkOrdinal(QUrl(links[1])), 1);
  EXPECT_EQ(HitLinkOrdinal(QUrl(links[3])), 2);
  EXPECT_EQ(HitLinkOrdinal(QUrl(links[0])), 0);
  EXPECT_EQ(HitLinkOrdinal(QUrl(QStringLiteral("kanvuro-store://local/html/x.htm?hit=-4"))), 0);
}

TEST(ResultsPageTest, HeadAndTail) {
  const QString head = ResultsPageHead(QStringLiteral(" <ドラマ> & \"x\" "));
  EXPECT_TRUE(head.startsWith(QStringLiteral("<!DOCTYPE html>")));
  EXPECT_TRUE(head.contains(QStringLiteral("<meta charset=\"utf-8\">")));
  EXPECT_TRUE(head.contains(QStringLiteral("<title>&lt;ドラマ&gt; &amp; &quot;x&quot;</title>")));
  EXPECT_FALSE(head.contains(QStringLiteral("<script"), Qt::CaseInsensitive));

  SearchOutcome o;
  o.hits = 12;
  o.delivered = 12;
  o.elapsedNs = 83'400'000;
  EXPECT_EQ(ResultsPageTail(o), QStringLiteral("<p id=\"summary\">12 件　0.083 秒</p>\n</body></html>\n"));
  o.delivered = 5;
  o.status = SearchOutcome::Stopped;
  EXPECT_EQ(ResultsPageTail(o),
            QStringLiteral("<p id=\"summary\">12 件（先頭の 5 件を表示）　0.083 秒　検索を中止しました</p>\n</body></html>\n"));
  // A page of the first thousand of 2,500 hits links to the next thousand, which links to the rest.
  SearchOutcome many;
  many.hits = 2500;
  many.delivered = 1000;
  many.elapsedNs = 83'400'000;
  EXPECT_EQ(ResultsPageTail(many, QStringLiteral(" 野球 中継")),
            QStringLiteral("<p id=\"summary\">2500 件（先頭の 1000 件を表示）　0.083 秒<br>残り 1500 件　"
                           "<a id=\"next\" href=\"kanvuro-store://local/search?q=%E9%87%8E%E7%90%83%20%E4%B8%AD%E7%B6%99&amp;at=1000\">"
                           "次の 1000 件</a></p>\n</body></html>\n"));
  many.skipped = 1000;
  EXPECT_TRUE(ResultsPageTail(many, QStringLiteral("野球")).contains(
      QStringLiteral("2500 件（1001〜2000 件目を表示）　0.083 秒<br>残り 500 件　"
                     "<a id=\"next\" href=\"kanvuro-store://local/search?q=%E9%87%8E%E7%90%83&amp;at=2000\">次の 500 件</a>")));
  many.skipped = 2000;
  many.delivered = 500;
  EXPECT_FALSE(ResultsPageTail(many, QStringLiteral("野球")).contains(QStringLiteral("id=\"next\"")));
  EXPECT_EQ(SearchPageAddress(QStringLiteral("a&b"), 0), QStringLiteral("kanvuro-store://local/search?q=a%26b"));

  SearchOutcome refused;
  refused.status = SearchOutcome::QueryTooLong;
  refused.message = QStringLiteral("検索する言葉が長すぎます（256 文字まで）");
  EXPECT_TRUE(ResultsPageTail(refused).startsWith(
      QStringLiteral("<p id=\"summary\">検索する言葉が長すぎます（256 文字まで）<br>0 件")));
}

// The fixture writes the pages and sets the environment in SetUp, before a test body creates its
// StoreSearch.
class ResultsPageStoreTest : public search_test::StoreFixture {};

TEST_F(ResultsPageStoreTest, PageOfASearchHasOneLinePerHitInOrder) {
  StoreSearch search;
  SearchRequest request;
  request.query = QStringLiteral("ﾄﾞﾗﾏ 深夜");
  QString streamed = ResultsPageHead(request.query);
  std::vector<SearchHit> all;
  const SearchOutcome o = search.Run(request, [&](std::vector<SearchHit> &&batch) {
    streamed += ResultsPageGroup(batch);
    for (SearchHit &h : batch) all.push_back(std::move(h));
  });
  streamed += ResultsPageTail(o);
  EXPECT_EQ(streamed, ResultsPage(request.query, all, o));
  EXPECT_EQ(streamed.count(QStringLiteral("<a class=\"hit\"")), 2);
  // One group per date, each as high as its lines.
  EXPECT_EQ(streamed.count(QStringLiteral("<div class=\"day\" style=\"contain-intrinsic-size:auto 25px\">")), 2);
  const qsizetype first = streamed.indexOf(QStringLiteral("1120261220.htm#L025"));
  const qsizetype second = streamed.indexOf(QStringLiteral("2120261221.htm#L001"));
  EXPECT_TRUE(first > 0 && second > first);
  EXPECT_TRUE(streamed.contains(QStringLiteral("<mark>深夜</mark><mark>ドラマ</mark>")) ||
              streamed.contains(QStringLiteral("<mark>深夜ドラマ</mark>")));
  EXPECT_TRUE(streamed.contains(QStringLiteral("<span class=\"date\">2026/12/21(月)</span> <span class=\"hour\">1時</span> "
                                               "<span class=\"media\">BSデジタル</span> <span class=\"station\">BS朝日</span>")));
  EXPECT_TRUE(streamed.contains(QStringLiteral(">2 件　")));
}

}  // namespace
