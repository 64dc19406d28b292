// The grams of folded text and the lists of cells that hold them, as the index stores them.
#include "postings.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::vector<quint32> RoundTrip(const std::vector<quint32> &cells, quint32 universe, qsizetype *bytes = nullptr) {
  std::string stored = "x";  // the list follows other bytes
  AppendPostings(cells, universe, stored);
  if (bytes) *bytes = qsizetype(stored.size()) - 1;
  EXPECT_EQ(qsizetype(stored.size()) - 1, PostingsBytes(quint32(cells.size()), universe));
  CellSet set(universe);
  EXPECT_TRUE(ReadPostings(stored.data() + 1, quint32(cells.size()), set));
  return set.Cells();
}

TEST(Postings, ListsOfEveryShapeComeBack) {
  const struct {
    quint32 universe;
    std::vector<quint32> cells;
  } cases[] = {
      {1, {0}},
      {2, {1}},
      {63, {0, 62}},
      {64, {63}},
      {65, {64}},
      {65, {0, 1, 2, 3, 64}},
      {1000, {999}},
      {1000, {0}},
      {1000, {0, 1, 2, 998, 999}},
      {70000, {0, 65535, 65536, 69999}},
      {100000, {31, 32, 33, 99999}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.universe);
    EXPECT_EQ(RoundTrip(c.cells, c.universe), c.cells);
  }
  // Random lists of every density, from one cell to all of them.
  std::mt19937 rng(7);
  for (quint32 universe : {1u, 7u, 64u, 100u, 2057u, 3500u, 40000u}) {
    for (double density : {0.0005, 0.01, 0.1, 0.24, 0.26, 0.5, 0.9, 1.0}) {
      SCOPED_TRACE(universe);
      SCOPED_TRACE(density);
      std::vector<quint32> cells;
      for (quint32 c = 0; c < universe; ++c)
        if (std::uniform_real_distribution<double>(0, 1)(rng) < density) cells.push_back(c);
      if (cells.empty()) cells.push_back(universe - 1);
      qsizetype bytes = 0;
      EXPECT_EQ(RoundTrip(cells, universe, &bytes), cells);
      // Never more than a bitmap, nor much more than Elias-Fano's 2 + log2(universe / count) bits a cell.
      EXPECT_LE(bytes, qsizetype((universe + 7) / 8));
      EXPECT_LE(double(bytes) * 8, double(cells.size()) * (3 + std::log2(double(universe) / double(cells.size()))) + 16);
    }
  }
}

TEST(Postings, DamagedListsAreRefused) {
  // A bitmap with a cell beyond the universe or another count, and Elias-Fano lists whose
  // cells do not rise or run past the universe.
  std::string bitmap;
  AppendPostings({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 12, bitmap);
  CellSet set(12);
  std::string beyond = bitmap;
  beyond[1] = char(beyond[1] | 0x80);
  EXPECT_FALSE(ReadPostings(beyond.data(), 10, set));
  EXPECT_FALSE(ReadPostings(bitmap.data(), 9, set));
  std::string sparse;
  AppendPostings({5, 900, 1500}, 2000, sparse);
  CellSet big(2000);
  ASSERT_TRUE(ReadPostings(sparse.data(), 3, big));
  EXPECT_FALSE(ReadPostings(std::string(sparse.size(), '\0').data(), 3, big));  // no high bits: runs out
  EXPECT_FALSE(ReadPostings(std::string(sparse.size(), '\xFF').data(), 3, big));  // cells that do not rise
  EXPECT_FALSE(ReadPostings(sparse.data(), 2001, big));  // more cells than there are
}

TEST(Grams, OfWordsAndOfText) {
  const auto grams = [](std::u16string_view text) {
    std::vector<quint32> keys;
    ForEachGram(text, [&](quint32 k) { keys.push_back(k); });
    return keys;
  };
  const auto bigram = [](char16_t a, char16_t b) { return quint32(a) << 16 | b; };
  // A unit and the pair it starts; no gram of a line break, no unigram of a blank.
  EXPECT_EQ(grams(u"ドラマ"), (std::vector<quint32>{u'ド', bigram(u'ド', u'ラ'), u'ラ', bigram(u'ラ', u'マ'), u'マ'}));
  EXPECT_EQ(grams(u"a b"), (std::vector<quint32>{'a', bigram('a', ' '), bigram(' ', 'b'), 'b'}));
  EXPECT_EQ(grams(u"a\nb"), (std::vector<quint32>{'a', 'b'}));
  EXPECT_EQ(grams(std::u16string(u"a\0b", 3)), (std::vector<quint32>{'a', 'b'}));
  // A word's grams: its unit alone, else its bigrams, each once; none for what no cell holds.
  EXPECT_EQ(WordGrams(u"野"), (std::vector<quint32>{u'野'}));
  EXPECT_EQ(WordGrams(u"野球"), (std::vector<quint32>{bigram(u'野', u'球')}));
  EXPECT_EQ(WordGrams(u"ああああ"), (std::vector<quint32>{bigram(u'あ', u'あ')}));
  EXPECT_EQ(WordGrams(u"巨人 阪神").size(), 4u);
  EXPECT_TRUE(WordGrams(u"a\nb").empty());
  EXPECT_TRUE(WordGrams(u" ").empty());
  // Every gram of a word stands among the grams of a text that holds it.
  const std::u16string text = u"今夜のプロ野球中継 巨人 阪神";
  const std::vector<quint32> all = grams(text);
  for (std::u16string_view word : {u"野球", u"巨人 阪神", u"の", u"中継 巨"})
    for (quint32 g : WordGrams(word)) EXPECT_NE(std::find(all.begin(), all.end(), g), all.end());
}

}  // namespace
