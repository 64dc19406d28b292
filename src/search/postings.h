#pragma once
// The n-grams of folded text and the sets of cells that hold them, as the index stores them.
//
// A gram is one UTF-16 unit (a unigram: one-character words are found through it) or two units
// side by side (a bigram: every longer word is found through the bigrams it is made of). Blanks
// count as units of a phrase ("巨人 阪神"), but no gram holds a line break, which no word can
// hold, nor the unit 0. A unigram's key is its unit (1 to 0xFFFF), a bigram's (first << 16) |
// second, 0x10000 or above: the two kinds never meet.
//
// The cells of one date are numbered from 0; the cells that hold a gram are a sorted list of
// their numbers, stored in the smaller of two forms: a bitmap of every cell, or an Elias-Fano
// list (the low bits of each number packed, the high bits in unary), which takes about
// 2 + log2(cells / count) bits a cell. The form follows from the count and the number of
// cells, so neither needs storing.
#include <QtGlobal>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// The distinct grams of a query word (folded, not empty): its unit when it has one, else its
// bigrams. Empty when the word holds a line break or a 0, which no cell's gram holds (such a
// word is then looked for in every cell).
std::vector<quint32> WordGrams(std::u16string_view word);

// Calls add(key) for every gram of folded text, in text order, a gram as often as it stands.
template <typename Add>
void ForEachGram(std::u16string_view text, Add &&add) {
  const auto usable = [](char16_t u) { return u != 0 && u != u'\n'; };
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t u = text[i];
    if (!usable(u)) continue;
    if (u != u' ') add(quint32(u));
    if (i + 1 < n && usable(text[i + 1])) add(quint32(u) << 16 | text[i + 1]);
  }
}

// A set of the cells of one date, one bit a cell.
class CellSet {
 public:
  explicit CellSet(quint32 cells = 0) : cells_(cells), words_((size_t(cells) + 63) / 64, 0) {}
  quint32 Universe() const { return cells_; }
  void Add(quint32 cell) { words_[cell / 64] |= quint64(1) << (cell % 64); }
  bool Has(quint32 cell) const { return (words_[cell / 64] >> (cell % 64)) & 1; }
  void Fill();  // every cell
  void Intersect(const CellSet &other);
  bool Empty() const;
  std::vector<quint32> Cells() const;  // in order

  std::vector<quint64> &Words() { return words_; }

 private:
  quint32 cells_;
  std::vector<quint64> words_;
};

// The bytes a list of count cells out of universe takes.
qsizetype PostingsBytes(quint32 count, quint32 universe);

// Appends the list (sorted, distinct, each below universe) to out.
void AppendPostings(const std::vector<quint32> &cells, quint32 universe, std::string &out);

// Reads a list of count cells from PostingsBytes(count, universe) bytes into set (whose universe
// it must have); false when the bytes do not hold such a list (a damaged block).
bool ReadPostings(const char *data, quint32 count, CellSet &set);

// Unsigned LEB128 numbers, as the index's records store them.
inline void AppendVarint(std::string &out, quint64 v) {
  while (v >= 0x80) {
    out.push_back(char(v | 0x80));
    v >>= 7;
  }
  out.push_back(char(v));
}

// Reads a number at p (before end), moving p on; false when it runs past end or is too long.
inline bool ReadVarint(const char *&p, const char *end, quint64 &v) {
  v = 0;
  for (int shift = 0; shift < 64 && p < end; shift += 7) {
    const quint8 b = quint8(*p++);
    v |= quint64(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}
