#include "fold.h"

#include "sjis.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char16_t kVoicedMark = 0x3099;      // combining, from ﾞ
constexpr char16_t kSemiVoicedMark = 0x309A;  // combining, from ﾟ
constexpr char16_t kKanaFirst = 0x3040;
constexpr char16_t kKanaLast = 0x30FF;

// The folded form of every character of the CP932 repertoire (and U+FFFD, which stands for a
// byte that does not decode), and the kana that compose with the two combining marks.
struct FoldTable {
  // Per UTF-16 unit: 0 when the unit is not in the table, else (offset << 9) | (marks << 8) |
  // length into pool, where marks tells that the folded form holds a combining mark (which may
  // compose with, or be reordered against, what comes before it).
  std::vector<quint32> entry = std::vector<quint32>(0x10000, 0);
  std::u16string pool;
  std::array<char16_t, kKanaLast - kKanaFirst + 1> voiced{};
  std::array<char16_t, kKanaLast - kKanaFirst + 1> semiVoiced{};

  void add(char16_t c) {
    if (entry[c] != 0) return;
    const QString f = FoldReference(QStringView(&c, 1));
    const bool marks = std::any_of(f.begin(), f.end(), [](QChar u) { return QChar::combiningClass(u.unicode()) != 0; });
    entry[c] = quint32(pool.size()) << 9 | quint32(marks) << 8 | quint32(f.size());
    pool.append(reinterpret_cast<const char16_t *>(f.utf16()), size_t(f.size()));
  }
};

FoldTable BuildTable() {
  FoldTable t;
  const auto addDecoded = [&t](const char *bytes, int n) {
    const QString s = SjisToUnicode(QByteArrayView(bytes, n));
    if (s.size() == 1 && s[0] != QChar(0xFFFD)) t.add(s[0].unicode());
  };
  for (int b = 0x80; b <= 0xFF; ++b) {
    if (IsSjisLeadByte(static_cast<unsigned char>(b))) continue;
    const char one = char(b);
    addDecoded(&one, 1);
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!IsSjisLeadByte(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const char two[2] = {char(lead), char(trail)};
      addDecoded(two, 2);
    }
  }
  t.add(0xFFFD);
  for (char16_t k = kKanaFirst; k <= kKanaLast; ++k) {
    for (char16_t mark : {kVoicedMark, kSemiVoicedMark}) {
      const char16_t pair[2] = {k, mark};
      const QString c = QStringView(pair, 2).toString().normalized(QString::NormalizationForm_C);
      if (c.size() == 1) (mark == kVoicedMark ? t.voiced : t.semiVoiced)[k - kKanaFirst] = c[0].unicode();
    }
  }
  return t;
}

const FoldTable &Table() {
  static const FoldTable table = BuildTable();
  return table;
}

int CombiningClass(char16_t u) { return u < 0x300 ? 0 : QChar::combiningClass(u); }

// The primary composite of a starter and a combining mark, 0 when there is none.
char16_t Compose(char16_t starter, char16_t mark) {
  if (mark == kVoicedMark || mark == kSemiVoicedMark) {
    if (starter < kKanaFirst || starter > kKanaLast) return 0;
    const FoldTable &t = Table();
    return (mark == kVoicedMark ? t.voiced : t.semiVoiced)[starter - kKanaFirst];
  }
  const char16_t pair[2] = {starter, mark};
  const QString c = QStringView(pair, 2).toString().normalized(QString::NormalizationForm_C);
  return c.size() == 1 ? c[0].unicode() : 0;
}

// Collects the folded units, canonically ordering and composing combining marks as they come.
template <bool kMap>
struct Output {
  std::u16string &units;
  std::vector<int> *begin = nullptr, *end = nullptr;  // with kMap

  // A starter: nothing to compose or reorder (no CP932 character composes with the one before).
  void starter(char16_t u, int from, int to) {
    units.push_back(u);
    if constexpr (kMap) {
      begin->push_back(from);
      end->push_back(to);
    }
  }

  void push(char16_t u, int from, int to) {
    const int ccc = CombiningClass(u);
    if (ccc == 0) {
      append(units.size(), u, from, to);
      return;
    }
    // Canonical order: the mark goes before the marks of a higher class right before it.
    size_t pos = units.size();
    while (pos > 0 && CombiningClass(units[pos - 1]) > ccc) --pos;
    // Composition with the last starter, unless a mark of the same class stands between.
    size_t s = pos;
    bool blocked = false;
    while (s > 0) {
      const int c = CombiningClass(units[s - 1]);
      if (c == 0) break;
      if (c >= ccc) blocked = true;
      --s;
    }
    if (s > 0 && !blocked) {
      const char16_t composite = Compose(units[s - 1], u);
      if (composite != 0) {
        units[s - 1] = composite;
        if constexpr (kMap) {
          (*begin)[s - 1] = std::min((*begin)[s - 1], from);
          (*end)[s - 1] = std::max((*end)[s - 1], to);
        }
        return;
      }
    }
    append(pos, u, from, to);
  }

  // The units (and map) made size long; and unit k written (below that size).
  void resize(size_t size) {
    units.resize(size);
    if constexpr (kMap) {
      begin->resize(size);
      end->resize(size);
    }
  }
  void set(size_t k, char16_t u, int from, int to) {
    units[k] = u;
    if constexpr (kMap) {
      (*begin)[k] = from;
      (*end)[k] = to;
    }
  }

  void append(size_t pos, char16_t u, int from, int to) {
    units.insert(units.begin() + qsizetype(pos), u);
    if constexpr (kMap) {
      begin->insert(begin->begin() + qsizetype(pos), from);
      end->insert(end->begin() + qsizetype(pos), to);
    }
  }
};

// Folds text, appending to out.units.
template <bool kMap>
void Fold(QStringView text, Output<kMap> &out) {
  const FoldTable &t = Table();
  out.units.reserve(out.units.size() + size_t(text.size()));
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n;) {
    // A run of characters that each fold to one starter (ASCII, which folds to itself but for
    // its capital letters, and most of the table), written in one go.
    const size_t base = out.units.size();
    out.resize(base + size_t(n - i));
    size_t k = base;
    for (; i < n; ++i, ++k) {
      const char16_t c = text[i].unicode();
      char16_t f = c;
      if (c < 0x80) {
        if (c >= 'A' && c <= 'Z') f = char16_t(c + 32);
      } else {
        const quint32 e = t.entry[c];
        if ((e & 0x1FF) != 1) break;  // not in the table, more than one unit, or a mark
        f = t.pool[e >> 9];
      }
      out.set(k, f, int(i), int(i) + 1);
    }
    out.resize(k);
    if (i >= n) break;
    const char16_t c = text[i].unicode();
    const int from = int(i);
    const quint32 e = t.entry[c];
    if (e != 0) {
      const char16_t *p = t.pool.data() + (e >> 9);
      const quint32 len = e & 0xFF;
      if (e & 0x100) {
        for (quint32 k = 0; k < len; ++k) out.push(p[k], from, from + 1);
      } else {
        for (quint32 k = 0; k < len; ++k) out.starter(p[k], from, from + 1);
      }
      ++i;
      continue;
    }
    qsizetype next = i + 1;
    if (QChar::isHighSurrogate(c) && next < n && text[next].isLowSurrogate()) ++next;
    const QString f = FoldReference(text.mid(i, next - i));
    for (QChar u : f) out.push(u.unicode(), from, int(next));
    i = next;
  }
}

}  // namespace

QString FoldReference(QStringView text) {
  return text.toString().normalized(QString::NormalizationForm_KC).toCaseFolded();
}

QString FoldText(QStringView text) {
  std::u16string units;
  AppendFoldedText(text, units);
  return QString::fromUtf16(units.data(), qsizetype(units.size()));
}

void AppendFoldedText(QStringView text, std::u16string &out) {
  Output<false> o{out};
  Fold(text, o);
}

FoldedText FoldTextWithMap(QStringView text) {
  FoldedText r;
  FoldTextWithMap(text, r);
  return r;
}

void FoldTextWithMap(QStringView text, FoldedText &out) {
  thread_local std::u16string units;
  FoldTextWithMap(text, units, out.begin, out.end);
  out.folded = QString::fromUtf16(units.data(), qsizetype(units.size()));
}

void FoldTextWithMap(QStringView text, std::u16string &folded, std::vector<int> &begin, std::vector<int> &end) {
  folded.clear();
  begin.clear();
  end.clear();
  Output<true> o{folded, &begin, &end};
  Fold(text, o);
}

qsizetype FindUnits(const char16_t *haystack, qsizetype size, qsizetype from, const char16_t *needle,
                    qsizetype needleSize) {
  if (needleSize <= 0) return from <= size ? from : -1;
  const qsizetype last = size - needleSize;  // the last place a match can begin
  qsizetype i = from;
#if defined(__SSE2__)
  // Places where the needle's first and last units both stand, eight places at a time.
  const __m128i first = _mm_set1_epi16(short(needle[0]));
  const __m128i lastUnit = _mm_set1_epi16(short(needle[needleSize - 1]));
  for (; i + 8 <= last + 1; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + i + needleSize - 1));
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, lastUnit))));
    while (mask != 0) {
      const int bit = __builtin_ctz(mask);
      const qsizetype at = i + bit / 2;
      if (std::memcmp(haystack + at + 1, needle + 1, size_t(needleSize > 2 ? needleSize - 2 : 0) * 2) == 0) return at;
      mask &= ~(3u << bit);
    }
  }
#endif
  for (; i <= last; ++i) {
    if (haystack[i] == needle[0] && std::memcmp(haystack + i, needle, size_t(needleSize) * 2) == 0) return i;
  }
  return -1;
}
