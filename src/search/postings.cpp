/*
 * Turns a word into its distinct gram keys and packs sorted cell numbers into bytes and back into
 * a bit set. Writer and reader both derive the form, the size and the number of low bits from
 * count and universe alone, so both must be given the same pair. AppendPostings packs a list,
 * ReadPostings checks it while filling a CellSet, and such sets can then be intersected and listed
 * as cell numbers.
 */
#include "postings.h"

#include <algorithm>
#include <bit>

namespace {

// Elias-Fano: the number of low bits a cell keeps.
int LowBits(quint32 count, quint32 universe) {
  if (count == 0 || universe <= count) return 0;
  // The floor of log2 of the average gap: 10 cells out of 1000 give 100, hence 6 low bits.
  return std::bit_width(universe / count) - 1;
}

// The bits of the unary high part: one 1 per cell, and as many 0s as the largest high value.
quint64 HighBits(quint32 count, quint32 universe, int low) {
  return quint64(count) + (universe == 0 ? 0 : quint64(universe - 1) >> low) + 1;
}

qsizetype EliasFanoBytes(quint32 count, quint32 universe) {
  const int low = LowBits(count, universe);
  return qsizetype((quint64(count) * quint64(low) + HighBits(count, universe, low) + 7) / 8);
}

// A tie goes to the bitmap. An empty list always ties or does better, so it is stored as a bitmap
// of zeros.
bool UsesBitmap(quint32 count, quint32 universe) { return qsizetype((universe + 7) / 8) <= EliasFanoBytes(count, universe); }

// Bit i of the little-endian bit string at data, of size bytes.
class BitReader {
 public:
  BitReader(const char *data, qsizetype size) : data_(reinterpret_cast<const quint8 *>(data)), size_(size) {}
  // bits (at most 57) from bit at, LSB first.
  quint64 Get(quint64 at, int bits) const {
    // At most 57 bits, because the shift by at % 8 can use up 7 of the 64 loaded. Bytes past the
    // end read as 0.
    if (bits == 0) return 0;
    quint64 word = 0;
    const qsizetype byte = qsizetype(at / 8);
    if (byte >= size_) return 0;
    std::memcpy(&word, data_ + byte, size_t(std::min<qsizetype>(8, size_ - byte)));
    return (word >> (at % 8)) & ((quint64(1) << bits) - 1);
  }

 private:
  const quint8 *data_;
  qsizetype size_;
};

}  // namespace

std::vector<quint32> WordGrams(std::u16string_view word) {
  std::vector<quint32> grams;
  for (char16_t u : word)
    if (u == 0 || u == u'\n') return grams;
  if (word.size() == 1) {
    if (word[0] != u' ') grams.push_back(word[0]);
    return grams;
  }
  for (size_t i = 0; i + 1 < word.size(); ++i) grams.push_back(quint32(word[i]) << 16 | word[i + 1]);
  std::sort(grams.begin(), grams.end());
  // unique drops only equal neighbours, hence the sort before it.
  grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
  return grams;
}

void CellSet::Fill() {
  if (words_.empty()) return;
  std::fill(words_.begin(), words_.end(), ~quint64(0));
  // Bits beyond the last cell must stay 0, or Cells() would list cells that do not exist. With 70
  // cells the second word keeps its 6 low bits.
  if (cells_ % 64) words_.back() = (quint64(1) << (cells_ % 64)) - 1;
}

// Both sets must have the same universe, as words are paired by index.
void CellSet::Intersect(const CellSet &other) {
  for (size_t k = 0; k < words_.size(); ++k) words_[k] &= other.words_[k];
}

bool CellSet::Empty() const {
  return std::all_of(words_.begin(), words_.end(), [](quint64 w) { return w == 0; });
}

std::vector<quint32> CellSet::Cells() const {
  std::vector<quint32> cells;
  for (size_t k = 0; k < words_.size(); ++k)
    for (quint64 w = words_[k]; w != 0; w &= w - 1) cells.push_back(quint32(k * 64 + size_t(std::countr_zero(w))));
  return cells;
}

qsizetype PostingsBytes(quint32 count, quint32 universe) {
  return UsesBitmap(count, universe) ? qsizetype((universe + 7) / 8) : EliasFanoBytes(count, universe);
}

void AppendPostings(const std::vector<quint32> &cells, quint32 universe, std::string &out) {
  const quint32 count = quint32(cells.size());
  const qsizetype bytes = PostingsBytes(count, universe);
  // Bits gathered in 64-bit words (one spare), then the bytes taken from them.
  std::vector<quint64> words(size_t(bytes + 7) / 8 + 1, 0);
  const auto put = [&words](quint64 at, quint64 value, int bits) {
    if (bits == 0) return;
    words[at / 64] |= value << (at % 64);
    // A value that crosses a word boundary puts its upper bits into the next word.
    if (at % 64 + quint64(bits) > 64) words[at / 64 + 1] |= value >> (64 - at % 64);
  };
  if (UsesBitmap(count, universe)) {
    for (quint32 c : cells) put(c, 1, 1);
  } else {
    const int low = LowBits(count, universe);
    const quint64 highStart = quint64(count) * quint64(low);
    const quint64 mask = (quint64(1) << low) - 1;
    for (quint32 i = 0; i < count; ++i) {
      put(quint64(i) * quint64(low), cells[i] & mask, low);
      // Adding i gives each cell a bit of its own even when high values repeat. With 10 cells out
      // of 1000, cell 70 at i = 1 has low bits 6 and high value 1, so its 1 stands at 60 + 1 + 1 =
      // 62.
      put(highStart + (quint64(cells[i]) >> low) + i, 1, 1);
    }
  }
  out.append(reinterpret_cast<const char *>(words.data()), size_t(bytes));
}

// After false the set may be partly filled and must not be used.
bool ReadPostings(const char *data, quint32 count, CellSet &set) {
  const quint32 universe = set.Universe();
  const qsizetype size = PostingsBytes(count, universe);
  if (count > universe) return false;
  std::vector<quint64> &words = set.Words();
  std::fill(words.begin(), words.end(), 0);
  if (UsesBitmap(count, universe)) {
    std::memcpy(words.data(), data, size_t(size));
    // Nothing beyond the last cell, and as many cells as the count says.
    if (universe % 64 && (words.back() >> (universe % 64)) != 0) return false;
    qsizetype ones = 0;
    for (quint64 w : words) ones += std::popcount(w);
    return ones == qsizetype(count);
  }
  const int low = LowBits(count, universe);
  const quint64 highStart = quint64(count) * quint64(low);
  const quint64 totalBits = quint64(size) * 8;
  const BitReader bits(data, size);
  quint64 pos = highStart;
  qint64 last = -1;
  for (quint32 i = 0; i < count; ++i) {
    // The next 1 of the high part: its place less the ones before it is the high value.
    while (pos < totalBits) {
      const quint64 w = bits.Get(pos, 57);
      if (w != 0) {
        pos += quint64(std::countr_zero(w));
        break;
      }
      pos += 57;
    }
    if (pos >= totalBits) return false;
    // Undoes the writer's sum: 62 - 60 - 1 = 1, and 1 << 6 | 6 is cell 70 again.
    const quint64 high = pos - highStart - i;
    const quint64 cell = (high << low) | bits.Get(quint64(i) * quint64(low), low);
    // Numbers must rise strictly, which rejects duplicates too; last starts at -1 so that cell 0
    // passes.
    if (cell >= universe || qint64(cell) <= last) return false;
    words[size_t(cell / 64)] |= quint64(1) << (cell % 64);
    last = qint64(cell);
    ++pos;
  }
  return true;
}
