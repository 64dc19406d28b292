#include "convert.h"

#include "sjis.h"

#include <QByteArrayView>

#include <array>
#include <climits>
#include <cstring>

// The marker search uses SSE2 where the compiler targets it, and on x86 also an AVX2 form when
// the processor has AVX2. KANVURO_CONVERT_NO_AVX2 and KANVURO_CONVERT_NO_SIMD turn them off (the
// tests build those variants too, so that every form is checked on any machine).
#if defined(__SSE2__) && !defined(KANVURO_CONVERT_NO_SIMD)
#define KANVURO_CONVERT_SSE2 1
#include <emmintrin.h>
#endif
#if defined(KANVURO_CONVERT_SSE2) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && \
    !defined(KANVURO_CONVERT_NO_AVX2)
#define KANVURO_CONVERT_AVX2 1
#include <immintrin.h>
#endif

// The conversion works on raw Shift-JIS bytes. Both passes are linear scans; instead of testing
// every marker at every position one by one, each pass looks for the next position where one of
// the markers of its current state can stand (a vector pre-filter on two or three bytes of each
// marker, then a full comparison), copies the bytes before it in one block, and at that position runs the
// state's tests in their fixed order. Between two such positions no test can succeed, so the
// result is the same as that of the byte-by-byte walk.

namespace {

constexpr unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Whether marker stands in data at pos: bytes equal once ASCII capitals are folded; a byte of
// 128 or more never equals a marker character; a marker reaching past size does not match.
inline bool MatchBytes(const char *data, qsizetype size, qsizetype pos, const char *marker,
                       qsizetype len) {
  if (pos < 0 || pos > size || len > size - pos) return false;
  for (qsizetype i = 0; i < len; ++i) {
    const auto b = static_cast<unsigned char>(data[pos + i]);
    const auto m = static_cast<unsigned char>(marker[i]);
    if (b >= 0x80 || m >= 0x80 || FoldAscii(b) != FoldAscii(m)) return false;
  }
  return true;
}

struct Marker {
  const char *text;  // lower case
  qsizetype len;
  // Offsets of the marker bytes that the vector pre-filter checks (a repeated offset checks one
  // byte fewer): rare bytes of the marker in the site's pages, so that few positions need the
  // full comparison.
  std::array<int, 3> probe;

  bool At(const char *data, qsizetype size, qsizetype pos) const {
    return MatchBytes(data, size, pos, text, len);
  }
};

constexpr Marker kMeta{"<meta", 5, {0, 1, 4}};
constexpr Marker kStationForm{"<form name=\"your_station\">", 26, {0, 6, 11}};
constexpr Marker kCableHeaderEnd{"</font></div></td></tr></table>", 31, {0, 7, 13}};
constexpr Marker kRowStart{"<tr>", 4, {0, 2, 3}};
constexpr Marker kRowEnd{"</tr>", 5, {0, 2, 4}};
constexpr Marker kFormEnd{"</form>", 7, {0, 4, 5}};
constexpr Marker kCableLinksFirst{"1</font> <a href=", 17, {0, 1, 8}};
constexpr Marker kCableLinksLater{"prev</a> <a href=", 17, {0, 4, 8}};
constexpr Marker kHourRow{"<tr><td align=\"center\">", 23, {0, 13, 13}};
constexpr Marker kPicture{"img src=", 8, {3, 7, 7}};
// Not a marker of the page: lets the rewriting pass's search stop at zero bytes, which it drops.
constexpr Marker kZeroByte{"", 1, {0, 0, 0}};

// The marker test of MatchBytes, done on 16 or 32 bytes at once where the page has that many
// bytes left: a capital turns into its small letter by or-ing 0x20, which is done only at the
// marker's letter positions, so a byte equals the marker character exactly when MatchBytes says
// so (a byte of 128 or more stays at 128 or more).
template <const Marker &M>
struct MarkerBytes {
  static constexpr int kWidth = M.len <= 16 ? 16 : 32;
  static_assert(M.len <= 32);
  static constexpr std::array<char, 32> Text() {
    std::array<char, 32> a{};
    for (qsizetype i = 0; i < M.len; ++i) a[size_t(i)] = M.text[i];
    return a;
  }
  static constexpr std::array<char, 32> Fold() {
    std::array<char, 32> a{};
    for (qsizetype i = 0; i < M.len; ++i) a[size_t(i)] = (M.text[i] >= 'a' && M.text[i] <= 'z') ? 0x20 : 0;
    return a;
  }
  alignas(16) static constexpr std::array<char, 32> kText = Text();
  alignas(16) static constexpr std::array<char, 32> kFold = Fold();
  static constexpr unsigned kMask = M.len >= 32 ? ~0u : (1u << M.len) - 1u;
};

template <const Marker &M>
inline bool MatchMarker(const char *data, qsizetype size, qsizetype pos) {
#if defined(KANVURO_CONVERT_SSE2)
  using B = MarkerBytes<M>;
  if (pos >= 0 && pos <= size - B::kWidth) {
    auto block = [&](int off) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + pos + off));
      v = _mm_or_si128(v, _mm_load_si128(reinterpret_cast<const __m128i *>(B::kFold.data() + off)));
      return unsigned(_mm_movemask_epi8(
          _mm_cmpeq_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i *>(B::kText.data() + off)))));
    };
    unsigned eq = block(0);
    if constexpr (B::kWidth == 32) eq |= block(16) << 16;
    return (eq & B::kMask) == B::kMask;
  }
#endif
  return M.At(data, size, pos);
}

constexpr char kAnchorStart[] = "<A NAME=\"L";
constexpr char kPictureStart[] = "IMG SRC=\"../image/";

template <const Marker &...Ms>
constexpr int MaxProbe() {
  int m = 0;
  for (const Marker *mk : {&Ms...})
    for (int off : mk->probe) m = off > m ? off : m;
  return m;
}

template <const Marker &M, int K>
constexpr unsigned char ProbeChar() {
  return static_cast<unsigned char>(M.text[M.probe[K]]);
}
template <const Marker &M, int K>
constexpr bool ProbeIsLetter() {
  return ProbeChar<M, K>() >= 'a' && ProbeChar<M, K>() <= 'z';
}

// Vector pre-filter: for a block of start positions, a bit for every position where the
// probe bytes of one of the markers stand. Or-ing 0x20 turns an ASCII capital into its small
// letter; other bytes that land on the letter that way are weeded out by the full comparison.
#if defined(KANVURO_CONVERT_SSE2)
template <const Marker &M, int K>
inline __m128i Probe16(const char *p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + M.probe[K]));
  if constexpr (ProbeIsLetter<M, K>()) v = _mm_or_si128(v, _mm_set1_epi8(0x20));
  return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(ProbeChar<M, K>())));
}
template <const Marker &M>
inline __m128i Candidates16(const char *p) {
  return _mm_and_si128(_mm_and_si128(Probe16<M, 0>(p), Probe16<M, 1>(p)), Probe16<M, 2>(p));
}
template <const Marker &...Ms>
inline unsigned CandidateMask16(const char *p) {
  __m128i any = _mm_setzero_si128();
  ((any = _mm_or_si128(any, Candidates16<Ms>(p))), ...);
  return static_cast<unsigned>(_mm_movemask_epi8(any));
}
#endif

#if defined(KANVURO_CONVERT_AVX2)
template <const Marker &M, int K>
__attribute__((target("avx2"))) inline __m256i Probe32(const char *p) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + M.probe[K]));
  if constexpr (ProbeIsLetter<M, K>()) v = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
  return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(ProbeChar<M, K>())));
}
template <const Marker &M>
__attribute__((target("avx2"))) inline __m256i Candidates32(const char *p) {
  return _mm256_and_si256(_mm256_and_si256(Probe32<M, 0>(p), Probe32<M, 1>(p)), Probe32<M, 2>(p));
}

// The AVX2 part of FindFirst: checks blocks of 32 start positions from *p while they and their
// probes lie inside size; returns the first match, or -1 with *p where the blocks stopped.
template <const Marker &...Ms>
__attribute__((target("avx2"))) qsizetype FindFirstAvx2(const char *data, qsizetype size, qsizetype *from) {
  constexpr int kMaxProbe = MaxProbe<Ms...>();
  qsizetype p = *from;
  while (p + kMaxProbe + 32 <= size) {
    __m256i any = _mm256_setzero_si256();
    ((any = _mm256_or_si256(any, Candidates32<Ms>(data + p))), ...);
    auto mask = static_cast<unsigned>(_mm256_movemask_epi8(any));
    while (mask != 0) {
      const qsizetype q = p + __builtin_ctz(mask);
      if ((MatchMarker<Ms>(data, size, q) || ...)) return q;
      mask &= mask - 1;
    }
    p += 32;
  }
  *from = p;
  return -1;
}

const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// The first position at or after from where one of the markers stands, or size when none does.
template <const Marker &...Ms>
qsizetype FindFirst(const char *data, qsizetype size, qsizetype from) {
  static_assert(((Ms.probe[0] < Ms.len && Ms.probe[1] < Ms.len && Ms.probe[2] < Ms.len) && ...),
                "probe bytes lie inside their marker");
  qsizetype p = from;
#if defined(KANVURO_CONVERT_AVX2)
  if (kHasAvx2) {
    const qsizetype q = FindFirstAvx2<Ms...>(data, size, &p);
    if (q >= 0) return q;
  }
#endif
#if defined(KANVURO_CONVERT_SSE2)
  constexpr int kMaxProbe = MaxProbe<Ms...>();
  while (p + kMaxProbe + 16 <= size) {
    unsigned mask = CandidateMask16<Ms...>(data + p);
    while (mask != 0) {
      const qsizetype q = p + __builtin_ctz(mask);
      if ((MatchMarker<Ms>(data, size, q) || ...)) return q;
      mask &= mask - 1;
    }
    p += 16;
  }
#endif
  for (; p < size; ++p) {
    const auto b = FoldAscii(static_cast<unsigned char>(data[p]));
    if (((b == static_cast<unsigned char>(Ms.text[0]) && MatchMarker<Ms>(data, size, p)) || ...)) return p;
  }
  return size;
}

enum class ExtractState {
  SeekMeta,
  SeekStationForm,
  SeekCableHeaderEnd,
  SeekFirstRow,
  InFirstRow,
  CopyRows,
  Finished,
};

// Extraction pass: copies from src into out (room for n bytes) what the state machine keeps and
// returns the count. Never writes more bytes than it reads.
qsizetype Extract(const char *src, qsizetype n, char *out, bool cable, bool firstSlot) {
  ExtractState st = ExtractState::SeekMeta;
  bool copy = firstSlot;
  qsizetype count = 0;
  qsizetype pos = 0;
  while (pos < n && st != ExtractState::Finished) {
    qsizetype q = n;
    switch (st) {
      case ExtractState::SeekMeta:
        q = FindFirst<kMeta>(src, n, pos);
        break;
      case ExtractState::SeekStationForm:
        q = FindFirst<kStationForm>(src, n, pos);
        break;
      case ExtractState::SeekCableHeaderEnd:
        q = FindFirst<kCableHeaderEnd>(src, n, pos);
        break;
      case ExtractState::SeekFirstRow:
        q = FindFirst<kRowStart>(src, n, pos);
        break;
      case ExtractState::InFirstRow:
        q = FindFirst<kRowEnd>(src, n, pos);
        break;
      case ExtractState::CopyRows:
        q = cable ? FindFirst<kCableLinksFirst, kCableLinksLater>(src, n, pos)
                  : FindFirst<kFormEnd>(src, n, pos);
        break;
      case ExtractState::Finished:
        break;
    }
    if (copy && q > pos) {
      std::memcpy(out + count, src + pos, static_cast<size_t>(q - pos));
      count += q - pos;
    }
    if (q >= n) break;

    // The tests of one position, in their order; a state reached by one test is tested by the
    // following ones at the same position, and a skip moves the position before them.
    qsizetype p = q;
    if (st == ExtractState::SeekMeta && MatchMarker<kMeta>(src, n, p)) {
      st = ExtractState::SeekStationForm;
      copy = false;
    }
    if (st == ExtractState::SeekStationForm && MatchMarker<kStationForm>(src, n, p)) {
      if (cable) {
        st = ExtractState::SeekCableHeaderEnd;
        copy = false;
      } else {
        st = ExtractState::SeekFirstRow;
        copy = true;
      }
    }
    if (st == ExtractState::SeekCableHeaderEnd && MatchMarker<kCableHeaderEnd>(src, n, p)) {
      st = ExtractState::SeekFirstRow;
      copy = true;
      p += kCableHeaderEnd.len;
      if (p >= n) break;
    }
    if (st == ExtractState::SeekFirstRow && MatchMarker<kRowStart>(src, n, p)) {
      st = ExtractState::InFirstRow;
      copy = false;
      if (firstSlot) {
        copy = true;
        p += kRowStart.len;
        if (p >= n) break;
      }
    }
    if (st == ExtractState::InFirstRow && MatchMarker<kRowEnd>(src, n, p)) {
      st = ExtractState::CopyRows;
      copy = true;
    }
    if (st == ExtractState::CopyRows &&
        (cable ? (MatchMarker<kCableLinksFirst>(src, n, p) || MatchMarker<kCableLinksLater>(src, n, p))
               : MatchMarker<kFormEnd>(src, n, p))) {
      st = ExtractState::Finished;
      copy = false;
    }
    if (copy) out[count++] = src[p];
    pos = p + 1;
  }
  return count;
}

// Output of the rewriting pass: grows as needed, so a piece is never cut short.
class OutputBuffer {
 public:
  explicit OutputBuffer(qsizetype initial) { Grow(initial); }

  void Append(const char *bytes, qsizetype len) {
    Reserve(len);
    std::memcpy(data_ + len_, bytes, static_cast<size_t>(len));
    len_ += len;
  }
  void Append(char c) {
    Reserve(1);
    data_[len_++] = c;
  }
  QByteArray Take() {
    buf_.resize(len_);
    return std::move(buf_);
  }

 private:
  void Reserve(qsizetype extra) {
    if (extra > cap_ - len_) Grow(len_ + extra);
  }
  void Grow(qsizetype need) {
    qsizetype cap = cap_ < 64 ? 64 : cap_;
    while (cap < need) cap *= 2;
    buf_.resize(cap);
    data_ = buf_.data();
    cap_ = cap;
  }

  QByteArray buf_;
  char *data_ = nullptr;
  qsizetype len_ = 0;
  qsizetype cap_ = 0;
};

// Remembers the picture addresses of one rewriting pass in a small table indexed by a hash (a
// newer address may take an older one's place). CheckAndRemember is false only for an address
// met before; such an address cannot change the list again.
class SeenAddresses {
 public:
  bool CheckAndRemember(const char *addr, qsizetype len) {
    // Hash of the length and the last eight bytes (or fewer): enough to tell a page's pictures apart.
    quint64 tail = 0;
    const qsizetype k = len < 8 ? len : 8;
    std::memcpy(&tail, addr + len - k, size_t(k));
    const quint64 h = (tail ^ quint64(len)) * 0x9E3779B97F4A7C15ull;
    Entry &e = entries_[h >> 58];
    if (e.addr != nullptr && e.len == len && std::memcmp(e.addr, addr, size_t(len)) == 0) return false;
    e = Entry{addr, len};
    return true;
  }

 private:
  struct Entry {
    const char *addr = nullptr;
    qsizetype len = 0;
  };
  static constexpr quint32 kSlots = 64;
  std::array<Entry, kSlots> entries_{};
};

QString AddressText(const char *bytes, qsizetype len) {
  for (qsizetype i = 0; i < len; ++i)
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return SjisToUnicode(QByteArrayView(bytes, len));
  return QString::fromLatin1(bytes, len);
}

// The two-digit hour label of an hour row whose cell text starts at pos. The label is the byte
// at pos and, unless the byte after it is "<", that byte too; a byte past the end of the
// extracted bytes is absent. It is read as a number the way Val reads text: blanks (space, tab,
// line feed) are passed over, leading digits count, anything else ends the number; no digits
// read as 0.
std::array<char, 2> HourLabel(const char *src, qsizetype n, qsizetype pos) {
  std::array<unsigned char, 2> chars{};
  int len = 0;
  if (pos < n) {
    chars[len++] = static_cast<unsigned char>(src[pos]);
    if (pos + 1 < n && src[pos + 1] != '<') chars[len++] = static_cast<unsigned char>(src[pos + 1]);
  }
  int value = 0;
  for (int i = 0; i < len; ++i) {
    const unsigned char c = chars[i];
    if (c == ' ' || c == '\t' || c == '\n') continue;
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// Rewriting pass over the n extracted bytes (the zero bytes that fill the buffer behind them are
// dropped and hold no marker, so the pass ends with the extracted bytes). Returns the position
// where it ended.
qsizetype Rewrite(const char *src, qsizetype n, OutputBuffer &out, QString &strPrevHour,
                  ListBoxModel &list3) {
  // Row index of the hour rows that carry the same label in a row. Counted in 32 bits: a page
  // would need more than 32767 rows of one label to go past 16 bits.
  qint32 rowIndex = 0;
  // Next double quote and next zero byte at or after the last address start looked at, so that
  // references without a closing quote do not rescan the rest of the page each time.
  qsizetype nextQuote = -1;
  qsizetype nextZero = -1;
  // Addresses already handed to AddListboxNo by this pass: a second call with the same text can
  // never add anything (the first left an entry that begins with it), so it is spared.
  SeenAddresses listed;
  auto findFrom = [src, n](qsizetype from, char c) -> qsizetype {
    if (from >= n) return n;
    const void *hit = std::memchr(src + from, c, static_cast<size_t>(n - from));
    return hit ? static_cast<const char *>(hit) - src : n;
  };

  qsizetype pos = 0;
  while (pos < n) {
    const qsizetype q = FindFirst<kHourRow, kPicture, kZeroByte>(src, n, pos);
    out.Append(src + pos, q - pos);
    if (q >= n) {
      pos = n;
      break;
    }
    qsizetype p = q;
    if (MatchMarker<kHourRow>(src, n, p)) {
      const std::array<char, 2> label = HourLabel(src, n, p + kHourRow.len);
      if (strPrevHour.size() == 2 && strPrevHour.at(0) == QLatin1Char(label[0]) &&
          strPrevHour.at(1) == QLatin1Char(label[1])) {
        ++rowIndex;
      } else {
        rowIndex = 0;
        strPrevHour = QString::fromLatin1(label.data(), 2);
      }
      // The marker in lower case, "<A NAME=", a quote, "L", row index, label, a quote, ">".
      char anchor[64];
      std::memcpy(anchor, kHourRow.text, size_t(kHourRow.len));
      std::memcpy(anchor + kHourRow.len, kAnchorStart, sizeof kAnchorStart - 1);
      int len = int(kHourRow.len) + int(sizeof kAnchorStart - 1);
      char digits[12];
      int nd = 0;
      qint32 r = rowIndex;
      do {
        digits[nd++] = static_cast<char>('0' + r % 10);
        r /= 10;
      } while (r != 0);
      while (nd > 0) anchor[len++] = digits[--nd];
      anchor[len++] = label[0];
      anchor[len++] = label[1];
      anchor[len++] = '"';
      anchor[len++] = '>';
      out.Append(anchor, len);
      p += kHourRow.len;
      if (p >= n) {
        pos = p;
        break;
      }
    }
    if (MatchMarker<kPicture>(src, n, p)) {
      // The opening quote and the address's first character are passed over; the address runs
      // up to the next double quote. Without one before a zero byte or the end of the page the
      // reference is left as it stands.
      const qsizetype start = p + 10;
      if (start < n) {
        if (nextQuote < start) nextQuote = findFrom(start, '"');
        if (nextZero < start) nextZero = findFrom(start, '\0');
        if (nextQuote < n && nextQuote < nextZero) {
          const char *addr = src + start;
          const qsizetype addrLen = nextQuote - start;
          if (listed.CheckAndRemember(addr, addrLen)) AddListboxNo(list3, AddressText(addr, addrLen));
          p = nextQuote;
          qsizetype nameStart = addrLen;
          while (nameStart > 0 && addr[nameStart - 1] != '/') --nameStart;
          out.Append(kPictureStart, sizeof kPictureStart - 1);
          out.Append(addr + nameStart, addrLen - nameStart);
        }
      }
    }
    if (src[p] != 0) out.Append(src[p]);
    pos = p + 1;
  }
  return pos;
}

}  // namespace

bool MatchAt(const GuideState &state, QByteArrayView marker) {
  return MatchBytes(state.bytSource.constData(), state.bytSource.size(), state.lngScanPos,
                    marker.data(), marker.size());
}

void ConvertSlotPage(GuideState &state, qint16 intSlotIndex, QString &strPrevHour,
                     ListBoxModel &list3) {
  const qsizetype n = state.bytSource.size();
  const bool cable = state.intMedia == Cable;

  // Extraction into a buffer of the page's size; the bytes behind the extracted ones stay zero.
  QByteArray extracted(n, Qt::Uninitialized);
  const qsizetype count = Extract(state.bytSource.constData(), n, extracted.data(), cable,
                                  intSlotIndex == 0);
  if (count < n) std::memset(extracted.data() + count, 0, static_cast<size_t>(n - count));
  state.bytSource = std::move(extracted);

  OutputBuffer out(count + count / 8 + 256);
  qsizetype end = Rewrite(state.bytSource.constData(), count, out, strPrevHour, list3);
  // The walk goes on over the zero bytes to the end of the buffer.
  if (end < n) end = n;
  state.lngScanPos = static_cast<qint32>(end < INT_MAX ? end : INT_MAX);
  state.bytOutput = out.Take();
}
