#include "sjis.h"

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>

namespace {

// iconv descriptors are not thread safe; one per thread keeps the encoder cheap.
struct Converter {
  iconv_t cd;
  Converter(const char *to, const char *from) : cd(iconv_open(to, from)) {}
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
  void reset() { iconv(cd, nullptr, nullptr, nullptr, nullptr); }
};

Converter &encoder() {
  thread_local Converter c("CP932", "UTF-16LE");
  return c;
}

}  // namespace

namespace {

#include "sjis_table.inc"

constexpr char16_t kLeadByte = 0xFFFF;
constexpr char16_t kSub = 0x001A;  // what the decoder gives for a byte that starts no character

constexpr bool IsSjisTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
constexpr int LeadIndex(unsigned char lead) { return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31; }

// Whether each of 16 bytes stands for itself (below 80 and none of 1A, 1C, 7F, which the
// mapping moves), as a bit mask.
#if defined(__SSE2__)
unsigned PlainBytes(const char *p) {
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  const __m128i moved = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(0x1A)), _mm_cmpeq_epi8(b, _mm_set1_epi8(0x1C))),
                                     _mm_cmpeq_epi8(b, _mm_set1_epi8(0x7F)));
  return ~unsigned(_mm_movemask_epi8(_mm_or_si128(b, moved))) & 0xFFFF;
}
#endif

}  // namespace

QString SjisToUnicode(QByteArrayView bytes) {
  QString out;
  const qsizetype n = bytes.size();
  if (n == 0) return out;
  // Never more units than bytes.
  out.resize(n);
  char16_t *o = reinterpret_cast<char16_t *>(out.data());
  const char *p = bytes.data();
  const auto *u = reinterpret_cast<const unsigned char *>(p);
  qsizetype i = 0, w = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Runs of plain ASCII, sixteen bytes at a time.
    while (i + 16 <= n && PlainBytes(p + i) == 0xFFFF) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + w), _mm_unpacklo_epi8(b, _mm_setzero_si128()));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + w + 8), _mm_unpackhi_epi8(b, _mm_setzero_si128()));
      i += 16;
      w += 16;
    }
    if (i >= n) break;
#endif
    const unsigned char c = u[i];
    const char16_t single = kSingle[c];
    if (single != kLeadByte) {
      o[w++] = single;
      ++i;
    } else if (i + 1 >= n) {
      ++i;  // a lead byte at the very end gives nothing, as Qt's decoder has it
    } else if (IsSjisTrailByte(u[i + 1])) {
      o[w++] = kPairs[LeadIndex(c)][u[i + 1] - 0x40];
      i += 2;
    } else {
      o[w++] = kSub;  // the lead byte alone; the byte after it is read on its own
      ++i;
    }
  }
  out.truncate(w);
  return out;
}

namespace {
QByteArray EncodeWithIconv(const QString &text) {
  QByteArray out;
  if (text.isEmpty()) return out;
  Converter &c = encoder();
  out.reserve(text.size() * 2);
  if (!c.ok()) {
    for (QChar ch : text) out += ch.unicode() < 0x80 ? char(ch.unicode()) : '?';
    return out;
  }
  c.reset();
  char *in = reinterpret_cast<char *>(const_cast<QChar *>(text.constData()));
  size_t inLeft = text.size() * 2;
  char buf[4096];
  while (inLeft > 0) {
    char *o = buf;
    size_t oLeft = sizeof buf;
    size_t r = iconv(c.cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, sizeof buf - oLeft);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // A character without a CP932 form (a lone surrogate or a pair counts as one).
      out.append('?');
      // A pair is skipped whole; a lone surrogate alone, so that the character after it stays.
      const auto *unit = reinterpret_cast<const char16_t *>(in);
      const bool pair = inLeft >= 4 && unit[0] >= 0xD800 && unit[0] <= 0xDBFF && unit[1] >= 0xDC00 &&
                        unit[1] <= 0xDFFF;
      size_t skip = pair ? 4 : 2;
      if (skip > inLeft) skip = inLeft;
      in += skip;
      inLeft -= skip;
      c.reset();
    }
  }
  return out;
}

}  // namespace

QByteArray UnicodeToSjis(const QString &text) {
  QByteArray out = EncodeWithIconv(text);
  // The three control characters that the decoder's mapping moves go back where it took them
  // from, so that bytes decoded and encoded again stay the same (as with Qt's encoder). None of
  // these bytes is ever the trail byte of a character.
  for (char &b : out) {
    if (b == 0x1C) b = 0x1A;
    else if (b == 0x7F) b = 0x1C;
    else if (b == 0x1A) b = 0x7F;
  }
  return out;
}

QByteArray CutSjis(const QByteArray &bytes, qsizetype maxBytes) {
  if (bytes.size() <= maxBytes) return bytes;
  qsizetype i = 0;
  while (i < maxBytes) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const qsizetype len = IsSjisLeadByte(c) ? 2 : 1;
    if (i + len > maxBytes) break;
    i += len;
  }
  return bytes.left(i);
}
