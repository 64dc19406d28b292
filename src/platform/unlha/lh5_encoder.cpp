/*
 * Compresses a buffer into an LH5 stream, block by block. Each block collects match candidates
 * from hash chains, takes a greedy parse, then repeats a cheapest-path parse priced by the Huffman
 * code lengths of the parse before. The final items give the block's own code tables, which are
 * written ahead of the coded items. One bit writer and one match finder serve all blocks: blocks
 * follow each other without byte alignment, and a match may reach back into an earlier block but
 * never runs past the end of its own. Each position must be searched before it is inserted, in
 * ascending order.
 */
#include "lh5_encoder.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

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
  // Appends the low bits of value, highest first: Put(3, 5) then Put(5, 1) gives the byte
  // 10100001. Fewer than 8 bits stay pending between calls, so the 64-bit accumulator has ample
  // room; bits must be below 32 for the mask's shift.
  void Put(int bits, uint32_t value) {
    if (bits == 0) return;
    acc_ = (acc_ << bits) | (value & ((1u << bits) - 1));
    count_ += bits;
    while (count_ >= 8) {
      count_ -= 8;
      out_.append(char((acc_ >> count_) & 0xFF));
    }
  }
  // Fills the last byte with zero bits and moves the buffer out, so it is the writer's last call.
  QByteArray Finish() {
    if (count_ > 0) Put(8 - count_, 0);
    return std::move(out_);
  }

 private:
  QByteArray out_;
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

// head_ holds the newest position for each hash, and prev_ links a position to the next older one
// with that hash. prev_ is a ring of 8192 slots, so old links are overwritten as the window moves
// on. Positions are int32_t with -1 for none, which limits the input to below 2 GiB.
class MatchFinder {
 public:
  MatchFinder(const uint8_t *data, size_t size, int depth)
      : d_(data), n_(size), depth_(std::max(depth, 1)), head_(1 << kHashBits, -1),
        prev_(kWindowMask + 1, -1) {}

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

  const uint8_t *d_;
  size_t n_;
  int depth_;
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

// The order is fixed by the format: item count, code-length table, literal and length table,
// position table, then the items.
void WriteBlock(BitWriter &bw, const std::vector<Item> &items, const uint8_t *seg) {
  std::vector<uint32_t> cFreq(kNC, 0), pFreq(kNP, 0);
  size_t at = 0;
  for (const Item &it : items) {
    if (it.length == 1) {
      ++cFreq[seg[at]];
    } else {
      ++cFreq[256 + it.length - kMinMatch];
      ++pFreq[PositionCode(it.offset - 1u)];
    }
    at += it.length;
  }
  // Fits 16 bits because a block has at most 65535 bytes and each item covers at least one.
  bw.Put(16, uint32_t(items.size()));

  const std::vector<uint8_t> cLen = HuffmanLengths(cFreq, kMaxCodeBits);
  int cUsed = 0, cOnly = 0;
  for (int s = 0; s < kNC; ++s)
    if (cFreq[s]) { ++cUsed; cOnly = s; }
  // With one symbol in the whole block, both tables shrink to "count 0" and a symbol.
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
  for (const Item &it : items) {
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

QByteArray EncodeLh5(const uint8_t *data, size_t size, const Lh5Options &options) {
  BitWriter bw;
  if (size == 0) return bw.Finish();
  MatchFinder finder(data, size, options.chainDepth);
  // The upper bound keeps the item count within its 16-bit field.
  const size_t blockBytes = size_t(std::clamp(options.blockBytes, 1024, 65535));
  const int nice = std::clamp(options.niceLength, kMinMatch, kMaxMatch);

  std::vector<Match> matches;
  std::vector<uint32_t> first;
  std::vector<uint32_t> cost;
  std::vector<Item> from;
  std::vector<Item> items;
  Match found[kMaxMatchesPerPos];

  for (size_t start = 0; start < size;) {
    const size_t end = std::min(size, start + blockBytes);
    const size_t n = end - start;
    const uint8_t *seg = data + start;

    // Candidate matches of every position of the block (none inside a long match).
    matches.clear();
    first.assign(n + 1, 0);
    size_t skipUntil = 0;
    for (size_t k = 0; k < n; ++k) {
      const size_t i = start + k;
      // The matches of position k are matches[first[k]] up to, but not including, matches[first[k
      // + 1]]; the extra entry at n closes the last range.
      first[k] = uint32_t(matches.size());
      if (i >= skipUntil) {
        const int count = finder.Find(i, int(std::min<size_t>(kMaxMatch, end - i)), found);
        matches.insert(matches.end(), found, found + count);
        // A match of 200 at position 100, if that counts as long, makes 300 the next position
        // searched. The positions between are still inserted below, so later data can match them.
        if (count > 0 && found[count - 1].length >= nice) skipUntil = i + found[count - 1].length;
      }
      finder.Insert(i);
    }
    first[n] = uint32_t(matches.size());

    // Start from the greedy parse, then refine: cheapest path under the previous parse's codes.
    items.clear();
    for (size_t k = 0; k < n;) {
      if (first[k + 1] > first[k]) {
        // Lengths grow within a position, so the last match is the longest.
        const Match &m = matches[first[k + 1] - 1];
        items.push_back({m.length, m.offset});
        k += m.length;
      } else {
        items.push_back({1, 0});
        ++k;
      }
    }
    // With no passes the greedy parse is written as it is.
    for (int pass = 0; pass < options.passes; ++pass) {
      const CostModel model = ModelFor(items, seg);
      // cost[k] is the fewest bits found to reach position k, and from[k] the item that ends
      // there. A literal leads from each position to the next, so every cost is final and finite
      // when k gets to it.
      cost.assign(n + 1, UINT32_MAX);
      from.assign(n + 1, Item{0, 0});
      cost[0] = 0;
      for (size_t k = 0; k < n; ++k) {
        const uint32_t here = cost[k];
        const uint32_t lit = here + model.symbol[seg[k]];
        if (lit < cost[k + 1]) {
          cost[k + 1] = lit;
          from[k + 1] = {1, 0};
        }
        // Each length is tried once, with the nearest offset that offers it: for matches of 4 at
        // offset 10 and 7 at offset 300, lengths 3 and 4 use 10, and 5 to 7 use 300.
        int shorter = kMinMatch - 1;
        for (uint32_t j = first[k]; j < first[k + 1]; ++j) {
          const Match &m = matches[j];
          const uint32_t base = here + model.position[PositionCode(m.offset - 1u)];
          for (int len = shorter + 1; len <= m.length; ++len) {
            const uint32_t c = base + model.symbol[256 + len - kMinMatch];
            if (c < cost[k + len]) {
              cost[k + len] = c;
              from[k + len] = {uint16_t(len), m.offset};
            }
          }
          shorter = m.length;
        }
      }
      items.clear();
      // The path is only known from its end, so it is collected backwards and then reversed.
      for (size_t k = n; k > 0; k -= from[k].length) items.push_back(from[k]);
      std::reverse(items.begin(), items.end());
    }
    WriteBlock(bw, items, seg);
    start = end;
  }
  return bw.Finish();
}

}  // namespace lzh
