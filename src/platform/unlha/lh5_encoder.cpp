#include "lh5_encoder.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <span>

namespace lzh {
namespace {

constexpr int kDicBits = 13;                       // 8 KiB window
constexpr int kWindowMask = (1 << kDicBits) - 1;
constexpr int kMaxOffset = (1 << kDicBits) - 1;    // farthest match start, in bytes back
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
// Length 3 is symbol 256 and length 256 is symbol 509, so there are 510 symbols.
constexpr int kNC = 256 + kMaxMatch - kMinMatch + 1;  // literals, then lengths 3..256
constexpr int kNP = kDicBits + 1;                  // position codes 0..13
constexpr int kNT = 16 + 3;                        // code-length codes
constexpr int kTBit = 5;
constexpr int kCBit = 9;
constexpr int kPBit = 4;
constexpr int kMaxCodeBits = 16;
constexpr int kHashBits = 15;
constexpr int kMaxMatchesPerPos = 24;

class BitWriter {
 public:
  void Put(int bits, uint32_t value) {
    if (bits == 0) return;
    acc_ = (acc_ << bits) | (value & ((1u << bits) - 1));
    count_ += bits;
    if (count_ < 8) return;
    if (at_ + 4 > out_.size()) out_.resize(std::max<qsizetype>(4096, out_.size() * 2));
    char *p = out_.data() + at_;
    while (count_ >= 8) {
      count_ -= 8;
      *p++ = char((acc_ >> count_) & 0xFF);
    }
    at_ = p - out_.data();
  }
  QByteArray Finish() {
    if (count_ > 0) Put(8 - count_, 0);
    out_.truncate(at_);
    return std::move(out_);
  }

 private:
  QByteArray out_;
  qsizetype at_ = 0;
  uint64_t acc_ = 0;
  int count_ = 0;
};

// Length of the common prefix of a and b, at most limit (both readable that far).
inline int CommonLength(const uint8_t *a, const uint8_t *b, int limit) {
  int len = 0;
  while (len + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (x != y) {
      // The first differing byte in memory is the lowest one of a little-endian word. If the third
      // byte differs, the lowest set bit of the XOR is one of 16..23, and dividing by 8 gives 2
      // equal bytes.
      if constexpr (std::endian::native == std::endian::little) return len + std::countr_zero(x ^ y) / 8;
      else return len + std::countl_zero(x ^ y) / 8;
    }
    len += 8;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

struct Match {
  uint16_t length;
  uint16_t offset;  // 1..kMaxOffset bytes back
};

// Hash chains over the 3-byte prefixes of the last 8 KiB. One finder serves every input a thread
// encodes: Reset keeps the tables' memory.
class MatchFinder {
 public:
  void Reset(const uint8_t *data, size_t size, int depth) {
    d_ = data;
    n_ = size;
    depth_ = std::max(depth, 1);
    head_.assign(size_t(1) << kHashBits, -1);
    prev_.assign(size_t(kWindowMask) + 1, -1);
  }

  void Insert(size_t i) {
    // The hash reads three bytes, so the last two positions of the data are never entered.
    if (i + kMinMatch > n_) return;
    const uint32_t h = Hash(i);
    prev_[i & kWindowMask] = head_[h];
    head_[h] = int32_t(i);
  }

  // Matches at i with strictly growing lengths (each at its nearest offset), up to maxLength.
  int Find(size_t i, int maxLength, Match *out) const {
    // This also keeps Hash within the data, as three bytes are then left at i.
    if (maxLength < kMinMatch) return 0;
    int found = 0;
    int best = kMinMatch - 1;
    int32_t cand = head_[Hash(i)];
    const uint8_t *here = d_ + i;
    for (int tries = depth_; cand >= 0 && tries > 0; --tries) {
      const size_t offset = i - size_t(cand);
      if (offset > size_t(kMaxOffset)) break;
      const uint8_t *there = d_ + cand;
      // A longer match must agree at index best, so this one byte rejects most losers cheaply.
      // best stays below maxLength, which keeps the read in range. The first bytes are compared
      // because different triples can share a hash.
      if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
        const int len = CommonLength(there, here, maxLength);
        if (len > best) {
          best = len;
          Match m{uint16_t(len), uint16_t(offset)};
          // When the list is full the last entry is replaced, so the longest match is kept and
          // lengths still grow.
          if (found < kMaxMatchesPerPos) out[found++] = m; else out[found - 1] = m;
          if (len >= maxLength) break;
        }
      }
      const int32_t next = prev_[size_t(cand) & kWindowMask];
      if (next >= cand) break;  // slot reused by a newer position: the chain ends here
      cand = next;
    }
    return found;
  }

 private:
  uint32_t Hash(size_t i) const {
    const uint32_t v = (uint32_t(d_[i]) << 16) | (uint32_t(d_[i + 1]) << 8) | d_[i + 2];
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  const uint8_t *d_ = nullptr;
  size_t n_ = 0;
  int depth_ = 1;
  std::vector<int32_t> head_;
  std::vector<int32_t> prev_;
};

// The number of significant bits: 0 gives 0, 1 gives 1, 2..3 give 2, 4096..8191 give 13. The top
// bit is implied by the code, so code - 1 low bits follow it: 5 (binary 101) is code 3 and then
// 01.
inline int PositionCode(unsigned pos) { return int(std::bit_width(pos)); }

struct CostModel {
  uint32_t symbol[kNC];
  uint32_t position[kNP];  // including the extra bits
};

// Prices in bits. A symbol the last parse did not use has no code length, so it costs one bit more
// than the longest code: dear, yet still open to the next parse.
void CostsFromFreq(const std::vector<uint32_t> &freq, uint32_t *cost) {
  const std::vector<uint8_t> lens = HuffmanLengths(freq, kMaxCodeBits);
  const int longest = *std::max_element(lens.begin(), lens.end());
  for (size_t s = 0; s < freq.size(); ++s) {
    if (lens[s] != 0) cost[s] = lens[s];
    else if (longest == 0) cost[s] = freq[s] ? 1 : 10;  // a single used symbol, or none
    else cost[s] = uint32_t(longest) + 1;
  }
}

struct Item {
  uint16_t length;  // 1 = literal
  uint16_t offset;
};

// Tallies the symbols as WriteBlock does, so that the prices match what would be written. seg is
// needed because a literal item does not hold its byte.
CostModel ModelFor(const std::vector<Item> &items, const uint8_t *seg) {
  std::vector<uint32_t> c(kNC, 0), p(kNP, 0);
  size_t at = 0;
  for (const Item &it : items) {
    if (it.length == 1) {
      ++c[seg[at]];
    } else {
      ++c[256 + it.length - kMinMatch];
      ++p[PositionCode(it.offset - 1u)];
    }
    at += it.length;
  }
  CostModel m;
  CostsFromFreq(c, m.symbol);
  CostsFromFreq(p, m.position);
  // Codes 0 and 1 have no extra bits; code 13 adds 12.
  for (int code = 2; code < kNP; ++code) m.position[code] += uint32_t(code - 1);
  return m;
}

// Numbers the codes of each length in symbol order, so the lengths alone are enough to rebuild
// them: lengths 1, 2, 2 give 0, 10, 11.
std::vector<uint16_t> CanonicalCodes(const std::vector<uint8_t> &lens) {
  uint32_t count[kMaxCodeBits + 2] = {};
  for (uint8_t l : lens) ++count[l];
  count[0] = 0;
  uint32_t next[kMaxCodeBits + 2] = {};
  for (int l = 1; l <= kMaxCodeBits; ++l) next[l + 1] = (next[l] + count[l]) << 1;
  std::vector<uint16_t> codes(lens.size(), 0);
  for (size_t s = 0; s < lens.size(); ++s)
    if (lens[s]) codes[s] = uint16_t(next[lens[s]]++);
  return codes;
}

// A table of up to 19 (code-length codes) or 14 (positions) lengths. A table with
// at most one used symbol is sent as "count 0" followed by that symbol.
void WriteSmallTable(BitWriter &bw, const std::vector<uint8_t> &lens, const std::vector<uint32_t> &freq,
                     int countBits, int special) {
  int used = 0, only = 0;
  for (size_t s = 0; s < freq.size(); ++s)
    if (freq[s]) { ++used; only = int(s); }
  // A single symbol has length 0 from HuffmanLengths, so its later codes take no bits at all. With
  // no symbol used, 0 is sent.
  if (used <= 1) {
    bw.Put(countBits, 0);
    bw.Put(countBits, uint32_t(only));
    return;
  }
  int n = int(lens.size());
  while (n > 0 && lens[n - 1] == 0) --n;
  bw.Put(countBits, uint32_t(n));
  int i = 0;
  while (i < n) {
    const int k = lens[i++];
    // Lengths up to 6 take three bits; 7 is written as 1110 and 8 as 11110.
    if (k <= 6) bw.Put(3, uint32_t(k));
    else bw.Put(k - 3, (1u << (k - 3)) - 2);  // "111", then k-7 ones and a zero
    // After the third length, two bits tell how many of entries 3 to 5 are zero and left out, at
    // most 3. The position table passes -1, which i never equals.
    if (i == special) {
      int j = i;
      while (j < 6 && j < n && lens[j] == 0) ++j;
      bw.Put(2, uint32_t(j - i));
      i = j;
    }
  }
}

// Runs of code lengths as code-length codes: 0 = one zero, 1 = 3..18 zeros (4 bits follow),
// 2 = 20..531 zeros (9 bits follow), k+2 = length k.
template <typename Emit>
void WalkCLengths(const std::vector<uint8_t> &cLen, Emit put) {
  // Runs twice for a block, first to count the symbols and then to write them, so both walks must
  // give the same sequence. Trailing zeros are dropped; WriteBlock sends the same n.
  int n = kNC;
  while (n > 0 && cLen[n - 1] == 0) --n;
  int i = 0;
  while (i < n) {
    const int k = cLen[i++];
    if (k != 0) { put(k + 2, 0, 0); continue; }
    int run = 1;
    while (i < n && cLen[i] == 0) { ++i; ++run; }
    if (run <= 2) {
      for (int r = 0; r < run; ++r) put(0, 0, 0);
    } else if (run <= 18) {
      put(1, 4, uint32_t(run - 3));
    } else if (run == 19) {
      // 19 lies between the two run codes, so it is one zero and then a run of 18 (15 + 3).
      put(0, 0, 0);
      put(1, 4, 15);
    } else {
      put(2, kCBit, uint32_t(run - 20));
    }
  }
}

// One block: the item count, the three tables, then the codes of `count` items that start at
// seg (count at most 65535).
void WriteBlock(BitWriter &bw, const Item *items, size_t count, const uint8_t *seg) {
  std::vector<uint32_t> cFreq(kNC, 0), pFreq(kNP, 0);
  size_t at = 0;
  for (const Item &it : std::span(items, count)) {
    if (it.length == 1) {
      ++cFreq[seg[at]];
    } else {
      ++cFreq[256 + it.length - kMinMatch];
      ++pFreq[PositionCode(it.offset - 1u)];
    }
    at += it.length;
  }
  bw.Put(16, uint32_t(count));

  const std::vector<uint8_t> cLen = HuffmanLengths(cFreq, kMaxCodeBits);
  int cUsed = 0, cOnly = 0;
  for (int s = 0; s < kNC; ++s)
    if (cFreq[s]) { ++cUsed; cOnly = s; }
  if (cUsed <= 1) {
    bw.Put(kTBit, 0);
    bw.Put(kTBit, 0);
    bw.Put(kCBit, 0);
    bw.Put(kCBit, uint32_t(cOnly));
  } else {
    std::vector<uint32_t> tFreq(kNT, 0);
    WalkCLengths(cLen, [&](int sym, int, uint32_t) { ++tFreq[sym]; });
    const std::vector<uint8_t> tLen = HuffmanLengths(tFreq, kMaxCodeBits);
    const std::vector<uint16_t> tCode = CanonicalCodes(tLen);
    WriteSmallTable(bw, tLen, tFreq, kTBit, 3);
    int n = kNC;
    while (n > 0 && cLen[n - 1] == 0) --n;
    bw.Put(kCBit, uint32_t(n));
    WalkCLengths(cLen, [&](int sym, int extraBits, uint32_t extra) {
      bw.Put(tLen[sym], tCode[sym]);
      bw.Put(extraBits, extra);
    });
  }
  const std::vector<uint8_t> pLen = HuffmanLengths(pFreq, kMaxCodeBits);
  WriteSmallTable(bw, pLen, pFreq, kPBit, -1);

  const std::vector<uint16_t> cCode = CanonicalCodes(cLen);
  const std::vector<uint16_t> pCode = CanonicalCodes(pLen);
  at = 0;
  for (const Item &it : std::span(items, count)) {
    if (it.length == 1) {
      const int s = seg[at];
      bw.Put(cLen[s], cCode[s]);
    } else {
      const int s = 256 + it.length - kMinMatch;
      bw.Put(cLen[s], cCode[s]);
      const unsigned pos = it.offset - 1u;
      const int pc = PositionCode(pos);
      bw.Put(pLen[pc], pCode[pc]);
      if (pc > 1) bw.Put(pc - 1, pos & ((1u << (pc - 1)) - 1));
    }
    at += it.length;
  }
}

}  // namespace

// Code lengths by symbol, 0 for unused ones, and all 0 when fewer than two symbols are used, which
// callers must handle. The used symbols must number at most 2^maxLength.
std::vector<uint8_t> HuffmanLengths(const std::vector<uint32_t> &freq, int maxLength) {
  std::vector<uint8_t> lens(freq.size(), 0);
  std::vector<int> syms;
  for (size_t s = 0; s < freq.size(); ++s)
    if (freq[s]) syms.push_back(int(s));
  const int m = int(syms.size());
  if (m <= 1) return lens;
  // Stable, so equal frequencies stay in symbol order and the output is the same on every run.
  std::stable_sort(syms.begin(), syms.end(), [&](int a, int b) { return freq[a] < freq[b]; });

  // Two-queue Huffman construction: leaves 0..m-1 in ascending weight, internal nodes after.
  std::vector<uint64_t> weight(size_t(2 * m - 1));
  std::vector<int> parent(size_t(2 * m - 1), -1);
  for (int i = 0; i < m; ++i) weight[i] = freq[syms[i]];
  int leaf = 0, inner = m;
  // Takes the lighter front of the two queues, a leaf on a tie, which keeps the tree shallow.
  // Inner nodes from built on do not exist yet. Merged weights never decrease, so neither queue
  // needs sorting.
  auto take = [&](int built) {
    if (leaf < m && (inner >= built || weight[leaf] <= weight[inner])) return leaf++;
    return inner++;
  };
  for (int node = m; node < 2 * m - 1; ++node) {
    const int a = take(node);
    const int b = take(node);
    weight[node] = weight[a] + weight[b];
    parent[a] = parent[b] = node;
  }
  std::vector<int> depth(size_t(2 * m - 1), 0);
  // A parent always has a higher index than its children, so going down from the root (2m - 2,
  // depth 0) finds it done.
  for (int node = 2 * m - 3; node >= 0; --node) depth[node] = depth[parent[node]] + 1;

  std::vector<int> count(size_t(std::max(maxLength, m) + 2), 0);
  for (int i = 0; i < m; ++i) ++count[std::min(depth[i], maxLength)];
  // Clamping made the code over-full; lengthen codes until the Kraft sum is exact again.
  uint64_t total = 0;
  for (int l = 1; l <= maxLength; ++l) total += uint64_t(count[l]) << (maxLength - l);
  // Each round drops one code of maximal length and splits a shorter one into two that are a bit
  // longer. The split leaves the sum as it was and the symbol count comes out even (-1 - 1 + 2),
  // so the total falls by exactly 1.
  while (total > (uint64_t(1) << maxLength)) {
    --count[maxLength];
    for (int l = maxLength - 1; l > 0; --l) {
      if (count[l]) {
        --count[l];
        count[l + 1] += 2;
        break;
      }
    }
    --total;
  }
  // Least frequent symbols get the longest codes.
  int i = 0;
  for (int l = maxLength; l >= 1; --l)
    for (int c = 0; c < count[l]; ++c) lens[syms[i++]] = uint8_t(l);
  return lens;
}

namespace {

// What one thread needs to encode, kept from input to input so that no input pays for fresh
// memory (the arrays of a block hold several bytes per input byte).
struct Workspace {
  MatchFinder finder;
  std::vector<Match> matches;  // the candidates of every position of the block, position by position
  std::vector<uint32_t> first;  // where each position's candidates start in matches (one more at the end)
  std::vector<uint32_t> cost;   // cheapest cost of the first k bytes, in bits
  std::vector<Item> from;       // the last item of that cheapest way
  std::vector<Item> items;      // the parse of the block
};

// The candidates of every position of the block [start, end) (matches stay inside the block). A
// match of niceLength or more is taken as found: the positions inside it are not searched, except
// the first headProbes after its start (a longer match may start there) and the last tailProbes
// before its end (one that reaches further may start there).
void CollectMatches(Workspace &w, const Lh5Options &options, size_t start, size_t end) {
  const int nice = std::clamp(options.niceLength, kMinMatch, kMaxMatch);
  const size_t head = size_t(std::max(options.headProbes, 0));
  const size_t tail = size_t(std::max(options.tailProbes, 0));
  const size_t n = end - start;
  w.matches.clear();
  w.first.resize(n + 1);
  Match found[kMaxMatchesPerPos];
  size_t longFrom = 0, longUntil = 0;  // the last match taken as found
  for (size_t k = 0; k < n; ++k) {
    const size_t i = start + k;
    w.first[k] = uint32_t(w.matches.size());
    const bool outside = i >= longUntil;
    if (outside || i - longFrom <= head || longUntil - i <= tail) {
      const int count = w.finder.Find(i, int(std::min<size_t>(kMaxMatch, end - i)), found);
      w.matches.insert(w.matches.end(), found, found + count);
      if (outside && count > 0 && found[count - 1].length >= nice) {
        longFrom = i;
        longUntil = i + found[count - 1].length;
      }
    }
    w.finder.Insert(i);
  }
  w.first[n] = uint32_t(w.matches.size());
}

// The longest candidate wherever there is one.
void GreedyParse(Workspace &w, size_t n) {
  w.items.clear();
  for (size_t k = 0; k < n;) {
    if (w.first[k + 1] > w.first[k]) {
      const Match &m = w.matches[w.first[k + 1] - 1];
      w.items.push_back({m.length, m.offset});
      k += m.length;
    } else {
      w.items.push_back({1, 0});
      ++k;
    }
  }
}

// The cheapest way through the block's candidates (every length of each) under the code lengths
// of the current parse.
void CheapestParse(Workspace &w, const uint8_t *seg, size_t n) {
  const CostModel model = ModelFor(w.items, seg);
  w.cost.assign(n + 1, UINT32_MAX);
  w.from.resize(n + 1);
  w.cost[0] = 0;
  for (size_t k = 0; k < n; ++k) {
    const uint32_t here = w.cost[k];
    const uint32_t lit = here + model.symbol[seg[k]];
    if (lit < w.cost[k + 1]) {
      w.cost[k + 1] = lit;
      w.from[k + 1] = {1, 0};
    }
    int shorter = kMinMatch - 1;
    for (uint32_t j = w.first[k]; j < w.first[k + 1]; ++j) {
      const Match &m = w.matches[j];
      const uint32_t base = here + model.position[PositionCode(m.offset - 1u)];
      uint32_t *cost = w.cost.data() + k;
      for (int len = shorter + 1; len <= m.length; ++len) {
        const uint32_t c = base + model.symbol[256 + len - kMinMatch];
        if (c < cost[len]) {
          cost[len] = c;
          w.from[k + len] = {uint16_t(len), m.offset};
        }
      }
      shorter = m.length;
    }
  }
  w.items.clear();
  for (size_t k = n; k > 0; k -= w.from[k].length) w.items.push_back(w.from[k]);
  std::reverse(w.items.begin(), w.items.end());
}

// The parse as blocks of at most 65535 items (the count field has 16 bits), of equal counts.
void WriteItems(BitWriter &bw, const std::vector<Item> &items, const uint8_t *seg) {
  const size_t blocks = (items.size() + 65534) / 65535;
  size_t done = 0;
  for (size_t b = 0; b < blocks; ++b) {
    const size_t upto = items.size() * (b + 1) / blocks;
    WriteBlock(bw, items.data() + done, upto - done, seg);
    for (; done < upto; ++done) seg += items[done].length;
  }
}

}  // namespace

QByteArray EncodeLh5(const uint8_t *data, size_t size, const Lh5Options &options) {
  BitWriter bw;
  if (size == 0) return bw.Finish();
  static thread_local Workspace w;
  w.finder.Reset(data, size, options.chainDepth);
  const size_t blockBytes = size_t(std::clamp(options.blockBytes, 1024, 1 << 20));
  for (size_t start = 0; start < size;) {
    const size_t end = std::min(size, start + blockBytes);
    CollectMatches(w, options, start, end);
    GreedyParse(w, end - start);
    for (int pass = 0; pass < options.passes; ++pass) CheapestParse(w, data + start, end - start);
    WriteItems(bw, w.items, data + start);
    start = end;
  }
  return bw.Finish();
}

}  // namespace lzh
