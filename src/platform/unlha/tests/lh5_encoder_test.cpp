// The -lh5- encoder against liblhasa's decoder, on inputs that reach the format's corners:
// single-symbol tables, matches at the window's far end, block boundaries, long runs.
#include "lh5_encoder.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <lhasa.h>

#include <cstring>
#include <numeric>

using namespace unlha_test;

namespace {

// The cursor that liblhasa's read callback moves over a packed stream. The array is borrowed, so
// it must outlive the decoder; `at` counts the bytes already handed out.
struct Source {
  const QByteArray *data;
  qsizetype at = 0;
};

// Copies at most what is left, so a request for 4096 bytes with 10 remaining returns 10, and the
// next one returns 0, which tells the decoder that its input has ended.
size_t Feed(void *buf, size_t len, void *user) {
  auto *s = static_cast<Source *>(user);
  const size_t n = std::min<size_t>(len, size_t(s->data->size() - s->at));
  std::memcpy(buf, s->data->constData() + s->at, n);
  s->at += qsizetype(n);
  return n;
}

// Decodes with liblhasa; the result is cut at `expected` bytes (the decoder stops there).
QByteArray Decode(const QByteArray &stream, size_t expected) {
  Source src{&stream};
  LHADecoderType *type = lha_decoder_for_name(const_cast<char *>("-lh5-"));
  // This text equals none of the inputs compared, so a library without the decoder shows as a
  // failed comparison and not as a crash on a null type.
  if (!type) return "no decoder";
  LHADecoder *d = lha_decoder_new(type, Feed, &src, expected);
  QByteArray out;
  uint8_t buf[4096];
  for (;;) {
    const size_t n = lha_decoder_read(d, buf, sizeof buf);
    // Zero comes both at the expected length and when the stream breaks off early. In the second
    // case the result is short, and the caller's comparison fails.
    if (n == 0) break;
    out.append(reinterpret_cast<const char *>(buf), qsizetype(n));
  }
  lha_decoder_free(d);
  return out;
}

QByteArray Encode(const QByteArray &in, const lzh::Lh5Options &o = {}) {
  return lzh::EncodeLh5(reinterpret_cast<const uint8_t *>(in.constData()), size_t(in.size()), o);
}

// The unit is random, with the period as its seed, so long repeats lie a whole number of periods
// back. Periodic(8191, 60000) joins 8 units to 65528 bytes and cuts them to 60000.
QByteArray Periodic(int period, qsizetype size) {
  const QByteArray unit = RandomBytes(period, period);
  QByteArray b;
  while (b.size() < size) b += unit;
  return b.left(size);
}

}  // namespace

TEST(Lh5Encoder, RoundTripsThroughLiblhasa) {
  QByteArray allBytes(256 * 3, '\0');
  for (int i = 0; i < allBytes.size(); ++i) allBytes[i] = char(i % 256);
  QByteArray twoSymbols(5000, 'a');
  for (int i = 0; i < twoSymbols.size(); i += 3) twoSymbols[i] = 'b';
  const struct {
    const char *what;
    QByteArray data;
  } cases[] = {
      {"one byte", "x"},
      {"two bytes", "xy"},
      {"three equal bytes", "zzz"},
      {"one repeated byte (single code, single position)", QByteArray(100000, 'a')},
      {"two literal symbols only", QByteArray("abababababab").left(2)},
      {"two symbols with matches", twoSymbols},
      {"every byte value", allBytes},
      {"incompressible", RandomBytes(100000, 1)},
      {"more items than a block holds (65535)", RandomBytes(300000, 4)},
      {"text 200 KB", Text(200 * 1024, 1)},
      {"listing page", ListingPage(7)},
      {"period 8191: matches at the window's far end", Periodic(8191, 60000)},
      {"period 8192: just out of reach", Periodic(8192, 60000)},
      {"period 8193", Periodic(8193, 60000)},
      {"period 3", Periodic(3, 70000)},
      {"longer than one block", Text(150000, 2) + QByteArray(70000, '\0') + RandomBytes(30000, 2)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray packed = Encode(c.data);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both arrays, up to 300000 bytes
    // each, when they differ.
    EXPECT_TRUE(Decode(packed, size_t(c.data.size())) == c.data);
  }
}

TEST(Lh5Encoder, OptionsChangeTheParseButNeverTheResult) {
  const QByteArray data = Text(90000, 5) + ListingPage(3) + Periodic(300, 20000);
  const lzh::Lh5Options variants[] = {
      {1, 3, 1024, 0},      // greedy, shallow, tiny blocks
      {4096, 256, 65535, 3},  // deep search, one big block
      {32, 16, 4096, 1},
      {16, 3, 1 << 20, 2, 0, 0},  // every match taken as found, no probes, one parse of 1 MiB
      {64, 8, 1024, 1, 8, 8},     // probes overlapping in short matches
  };
  for (const lzh::Lh5Options &o : variants) {
    // The chain depth differs in each of the variants, so this one number tells which of them
    // failed.
    SCOPED_TRACE(o.chainDepth);
    EXPECT_TRUE(Decode(Encode(data, o), size_t(data.size())) == data);
  }
}

TEST(Lh5Encoder, CompressesWhatIsCompressible) {
  const QByteArray text = Text(200 * 1024, 3);
  EXPECT_LT(Encode(text).size(), text.size() / 3);
  const QByteArray page = ListingPage(9);
  EXPECT_LT(Encode(page).size(), page.size() / 3);
  // A match covers at most 256 bytes, so this input takes about 391 of them. The limit of 200
  // bytes leaves some 4 bits for each, tables included.
  EXPECT_LT(Encode(QByteArray(100000, 'a')).size(), 200);
  EXPECT_TRUE(Encode({}).isEmpty());
}

TEST(Lh5Encoder, HuffmanLengthsStayWithinTheLimitAndFormACompleteCode) {
  // Fibonacci frequencies give the deepest possible trees.
  std::vector<uint32_t> fib(40);
  fib[0] = fib[1] = 1;
  // With 40 symbols a code without a limit would be 39 bits deep, so the limit of 16 has to act.
  // The largest sum, 102334155, still fits 32 bits.
  for (size_t i = 2; i < fib.size(); ++i) fib[i] = fib[i - 1] + fib[i - 2];
  std::vector<uint32_t> mixed(510, 0);
  for (size_t i = 0; i < mixed.size(); i += 3) mixed[i] = uint32_t(1 + (i * i) % 1000);
  const std::vector<uint32_t> cases[] = {fib, mixed, {5, 5}, {0, 9, 0, 1}};
  for (const auto &freq : cases) {
    const std::vector<uint8_t> lens = lzh::HuffmanLengths(freq, 16);
    ASSERT_EQ(lens.size(), freq.size());
    uint64_t kraft = 0;
    for (size_t s = 0; s < freq.size(); ++s) {
      EXPECT_EQ(lens[s] == 0, freq[s] == 0) << s;
      EXPECT_LE(lens[s], 16);
      // A code of length n takes 2^(16-n) of 65536 shares. For {5, 5} both lengths are 1, and
      // 32768 + 32768 fills the space exactly; less would leave unused codes, more would make the
      // code ambiguous.
      if (lens[s]) kraft += uint64_t(1) << (16 - lens[s]);
    }
    EXPECT_EQ(kraft, uint64_t(1) << 16);
    for (size_t a = 0; a < freq.size(); ++a)
      for (size_t b = 0; b < freq.size(); ++b)
        if (freq[a] && freq[b] && freq[a] > freq[b]) {
          EXPECT_LE(lens[a], lens[b]);
        }
  }
  // A lone symbol gets length 0 although it is used, as choosing among one needs no bits. This
  // breaks the rule checked in the loop, hence the separate case.
  const std::vector<uint8_t> single = lzh::HuffmanLengths({0, 0, 7, 0}, 16);
  EXPECT_EQ(std::accumulate(single.begin(), single.end(), 0), 0);
}
