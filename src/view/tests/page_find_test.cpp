// The find's words and matches over a page's text, without an engine: folded as the search of
// the store folds, mapped back onto the page's own characters, and the cell of a hit of 全日検索.
#include <gtest/gtest.h>

#include "page_find.h"
#include "qstring_print.h"

namespace {

std::vector<QString> Words(std::initializer_list<const char16_t *> words) {
  std::vector<QString> out;
  for (const char16_t *w : words) out.push_back(QString::fromUtf16(w));
  return out;
}

PageText Runs(const QStringList &runs) {
  PageText text;
  text.runs = runs;
  text.runCell.assign(size_t(runs.size()), -1);
  return text;
}

TEST(PageFindTest, WordsAreSplitAtBlanksFoldedAndEachOnce) {
  EXPECT_EQ(FindWords(QStringLiteral(" ﾄﾞﾗﾏ　ドラマ\tＮＨＫ  nhk ")), Words({u"ドラマ", u"nhk"}));
  EXPECT_EQ(FindWords(QStringLiteral("㍻ ５時")), Words({u"平成", u"5時"}));
  EXPECT_TRUE(FindWords(QStringLiteral(" 　\t")).empty());
  EXPECT_TRUE(FindWords(QString()).empty());
}

// Matches are ranges of the page's own characters, whatever the folding made of them: ﾄﾞﾗﾏ is
// four characters, ㍻ one.
TEST(PageFindTest, MatchesAreFoldedAndMappedBackOntoThePage) {
  const PageText page = Runs({QStringLiteral("月９ドラマ「東京」"), QStringLiteral("ﾄﾞﾗﾏ再放送"),
                              QStringLiteral("ＮＨＫニュース nhk"), QStringLiteral("㍻の名曲"),
                              QStringLiteral("ドラ"), QStringLiteral("マ")});
  const std::vector<PageMatch> expected = {{0, 2, 5}, {1, 0, 4}, {2, 0, 3}, {2, 8, 11}, {3, 0, 1}};
  EXPECT_EQ(FindMatches(page, FindWords(QStringLiteral("ドラマ NHK ㍻"))), expected);
  // A word across two runs (a line break between them) is no match.
  EXPECT_TRUE(FindMatches(Runs({QStringLiteral("ドラ"), QStringLiteral("マ")}), FindWords(QStringLiteral("ドラマ"))).empty());
}

// Of matches that overlap, the one that begins first stays, of two that begin together the longer;
// a word is found again after its last match, not inside it.
TEST(PageFindTest, OverlappingMatchesLeaveTheFirst) {
  const PageText page = Runs({QStringLiteral("ドラマ再放送"), QStringLiteral("ああああ")});
  const std::vector<PageMatch> first = {{0, 0, 3}};
  EXPECT_EQ(FindMatches(page, FindWords(QStringLiteral("ラマ再 ドラマ"))), first);
  const std::vector<PageMatch> longer = {{0, 0, 4}};
  EXPECT_EQ(FindMatches(page, FindWords(QStringLiteral("ドラ ドラマ再"))), longer);
  const std::vector<PageMatch> apart = {{1, 0, 2}, {1, 2, 4}};
  EXPECT_EQ(FindMatches(page, FindWords(QStringLiteral("ああ"))), apart);
}

// The hit of a line is the ordinal-th programme cell after its anchor that holds every word: a
// label cell, a cell of another hour and a cell that holds only one of the words do not count.
TEST(PageFindTest, TheHitIsTheCellThatTheSearchCounted) {
  PageText page;
  // cell 0: the label of L019 (holds ドラマ too); cell 1: hour 19; cells 2, 4, 5, 6: hour 20
  // (cell 3 is its label).
  page.cellAnchor = {QString(), QStringLiteral("L019"), QStringLiteral("L019"), QStringLiteral("L019"),
                     QStringLiteral("L020"), QStringLiteral("L020"), QStringLiteral("L020")};
  page.cellLabel = {true, false, false, true, false, false, false};
  page.runs = {QStringLiteral("19 ドラマ"), QStringLiteral("ドラマ 再放送"), QStringLiteral("ドラマ"), QStringLiteral("20"),
               QStringLiteral("ドラマ"), QStringLiteral("再放送"), QStringLiteral("再放送のドラマ"), QStringLiteral("ドラマ再放送")};
  page.runCell = {0, 1, 2, 3, 4, 4, 5, 6};
  const std::vector<QString> words = FindWords(QStringLiteral("ドラマ 再放送"));
  const std::vector<PageMatch> matches = FindMatches(page, words);
  ASSERT_EQ(matches.size(), 10u);
  // Hour 19: cell 1 only (cell 2 lacks 再放送, cell 0 is the label).
  EXPECT_EQ(HitMatch(page, matches, words, QStringLiteral("L019"), 0), 1);
  EXPECT_EQ(HitMatch(page, matches, words, QStringLiteral("L019"), 1), -1);
  // Hour 20: cell 4 (its two runs), then cell 5, then cell 6.
  EXPECT_EQ(HitMatch(page, matches, words, QStringLiteral("L020"), 0), 4);
  EXPECT_EQ(matches[4], (PageMatch{4, 0, 3}));
  EXPECT_EQ(HitMatch(page, matches, words, QStringLiteral("L020"), 1), 6);
  EXPECT_EQ(matches[6], (PageMatch{6, 0, 3}));
  EXPECT_EQ(HitMatch(page, matches, words, QStringLiteral("L020"), 2), 8);
  EXPECT_EQ(HitMatch(page, matches, words, QStringLiteral("L020"), 3), -1);
  EXPECT_EQ(HitMatch(page, matches, words, QStringLiteral("L021"), 0), -1);
}

}  // namespace
