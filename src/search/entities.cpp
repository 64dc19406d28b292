/*
 * Turns character references in text into the characters they name, in one pass from left to
 * right. DecodeCharacterReferences finds each "&" and hands its position to
 * DecodeCharacterReference, which sends "&#" forms to DecodeNumeric and looks other names up in a
 * sorted table. Both paths end in AppendCode, which writes UTF-16 to the caller's string. The
 * decoders return the number of units consumed, and 0 means nothing was appended, so the caller
 * must put out the "&" itself. The only shared data are constant tables, so calls do not affect
 * one another.
 */
#include "entities.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// The names view string literals and the table is constant, so a pointer to an entry stays valid
// for the whole run.
struct Entity {
  std::string_view name;
  char32_t code;
  bool legacy;  // also read without its ";"
};

// Sorted by name (byte order) for the binary search.
constexpr Entity kEntities[] = {
    {"AElig", 198, true},    {"AMP", 38, true},       {"Aacute", 193, true},  {"Acirc", 194, true},
    {"Agrave", 192, true},   {"Alpha", 913, false},   {"Aring", 197, true},   {"Atilde", 195, true},
    {"Auml", 196, true},     {"Beta", 914, false},    {"COPY", 169, true},    {"Ccedil", 199, true},
    {"Chi", 935, false},     {"Dagger", 8225, false}, {"Delta", 916, false},  {"ETH", 208, true},
    {"Eacute", 201, true},   {"Ecirc", 202, true},    {"Egrave", 200, true},  {"Epsilon", 917, false},
    {"Eta", 919, false},     {"Euml", 203, true},     {"GT", 62, true},       {"Gamma", 915, false},
    {"Iacute", 205, true},   {"Icirc", 206, true},    {"Igrave", 204, true},  {"Iota", 921, false},
    {"Iuml", 207, true},     {"Kappa", 922, false},   {"LT", 60, true},       {"Lambda", 923, false},
    {"Mu", 924, false},      {"Ntilde", 209, true},   {"Nu", 925, false},     {"OElig", 338, false},
    {"Oacute", 211, true},   {"Ocirc", 212, true},    {"Ograve", 210, true},  {"Omega", 937, false},
    {"Omicron", 927, false}, {"Oslash", 216, true},   {"Otilde", 213, true},  {"Ouml", 214, true},
    {"Phi", 934, false},     {"Pi", 928, false},      {"Prime", 8243, false}, {"Psi", 936, false},
    {"QUOT", 34, true},      {"REG", 174, true},      {"Rho", 929, false},    {"Scaron", 352, false},
    {"Sigma", 931, false},   {"THORN", 222, true},    {"Tau", 932, false},    {"Theta", 920, false},
    {"Uacute", 218, true},   {"Ucirc", 219, true},    {"Ugrave", 217, true},  {"Upsilon", 933, false},
    {"Uuml", 220, true},     {"Xi", 926, false},      {"Yacute", 221, true},  {"Yuml", 376, false},
    {"Zeta", 918, false},    {"aacute", 225, true},   {"acirc", 226, true},   {"acute", 180, true},
    {"aelig", 230, true},    {"agrave", 224, true},   {"alefsym", 8501, false}, {"alpha", 945, false},
    {"amp", 38, true},       {"and", 8743, false},    {"ang", 8736, false},   {"apos", 39, false},
    {"aring", 229, true},    {"asymp", 8776, false},  {"atilde", 227, true},  {"auml", 228, true},
    {"bdquo", 8222, false},  {"beta", 946, false},    {"brvbar", 166, true},  {"bull", 8226, false},
    {"cap", 8745, false},    {"ccedil", 231, true},   {"cedil", 184, true},   {"cent", 162, true},
    {"chi", 967, false},     {"circ", 710, false},    {"clubs", 9827, false}, {"cong", 8773, false},
    {"copy", 169, true},     {"crarr", 8629, false},  {"cup", 8746, false},   {"curren", 164, true},
    {"dArr", 8659, false},   {"dagger", 8224, false}, {"darr", 8595, false},  {"deg", 176, true},
    {"delta", 948, false},   {"diams", 9830, false},  {"divide", 247, true},  {"eacute", 233, true},
    {"ecirc", 234, true},    {"egrave", 232, true},   {"empty", 8709, false}, {"emsp", 8195, false},
    {"ensp", 8194, false},   {"epsilon", 949, false}, {"equiv", 8801, false}, {"eta", 951, false},
    {"eth", 240, true},      {"euml", 235, true},     {"euro", 8364, false},  {"exist", 8707, false},
    {"fnof", 402, false},    {"forall", 8704, false}, {"frac12", 189, true},  {"frac14", 188, true},
    {"frac34", 190, true},   {"frasl", 8260, false},  {"gamma", 947, false},  {"ge", 8805, false},
    {"gt", 62, true},        {"hArr", 8660, false},   {"harr", 8596, false},  {"hearts", 9829, false},
    {"hellip", 8230, false}, {"iacute", 237, true},   {"icirc", 238, true},   {"iexcl", 161, true},
    {"igrave", 236, true},   {"image", 8465, false},  {"infin", 8734, false}, {"int", 8747, false},
    {"iota", 953, false},    {"iquest", 191, true},   {"isin", 8712, false},  {"iuml", 239, true},
    {"kappa", 954, false},   {"lArr", 8656, false},   {"lambda", 955, false}, {"lang", 10216, false},
    {"laquo", 171, true},    {"larr", 8592, false},   {"lceil", 8968, false}, {"ldquo", 8220, false},
    {"le", 8804, false},     {"lfloor", 8970, false}, {"lowast", 8727, false}, {"loz", 9674, false},
    {"lrm", 8206, false},    {"lsaquo", 8249, false}, {"lsquo", 8216, false}, {"lt", 60, true},
    {"macr", 175, true},     {"mdash", 8212, false},  {"micro", 181, true},   {"middot", 183, true},
    {"minus", 8722, false},  {"mu", 956, false},      {"nabla", 8711, false}, {"nbsp", 160, true},
    {"ndash", 8211, false},  {"ne", 8800, false},     {"ni", 8715, false},    {"not", 172, true},
    {"notin", 8713, false},  {"nsub", 8836, false},   {"ntilde", 241, true},  {"nu", 957, false},
    {"oacute", 243, true},   {"ocirc", 244, true},    {"oelig", 339, false},  {"ograve", 242, true},
    {"oline", 8254, false},  {"omega", 969, false},   {"omicron", 959, false}, {"oplus", 8853, false},
    {"or", 8744, false},     {"ordf", 170, true},     {"ordm", 186, true},    {"oslash", 248, true},
    {"otilde", 245, true},   {"otimes", 8855, false}, {"ouml", 246, true},    {"para", 182, true},
    {"part", 8706, false},   {"permil", 8240, false}, {"perp", 8869, false},  {"phi", 966, false},
    {"pi", 960, false},      {"piv", 982, false},     {"plusmn", 177, true},  {"pound", 163, true},
    {"prime", 8242, false},  {"prod", 8719, false},   {"prop", 8733, false},  {"psi", 968, false},
    {"quot", 34, true},      {"rArr", 8658, false},   {"radic", 8730, false}, {"rang", 10217, false},
    {"raquo", 187, true},    {"rarr", 8594, false},   {"rceil", 8969, false}, {"rdquo", 8221, false},
    {"real", 8476, false},   {"reg", 174, true},      {"rfloor", 8971, false}, {"rho", 961, false},
    {"rlm", 8207, false},    {"rsaquo", 8250, false}, {"rsquo", 8217, false}, {"sbquo", 8218, false},
    {"scaron", 353, false},  {"sdot", 8901, false},   {"sect", 167, true},    {"shy", 173, true},
    {"sigma", 963, false},   {"sigmaf", 962, false},  {"sim", 8764, false},   {"spades", 9824, false},
    {"sub", 8834, false},    {"sube", 8838, false},   {"sum", 8721, false},   {"sup", 8835, false},
    {"sup1", 185, true},     {"sup2", 178, true},     {"sup3", 179, true},    {"supe", 8839, false},
    {"szlig", 223, true},    {"tau", 964, false},     {"there4", 8756, false}, {"theta", 952, false},
    {"thetasym", 977, false}, {"thinsp", 8201, false}, {"thorn", 254, true},  {"tilde", 732, false},
    {"times", 215, true},    {"trade", 8482, false},  {"uArr", 8657, false},  {"uacute", 250, true},
    {"uarr", 8593, false},   {"ucirc", 251, true},    {"ugrave", 249, true},  {"uml", 168, true},
    {"upsih", 978, false},   {"upsilon", 965, false}, {"uuml", 252, true},    {"weierp", 8472, false},
    {"xi", 958, false},      {"yacute", 253, true},   {"yen", 165, true},     {"yuml", 255, true},
    {"zeta", 950, false},    {"zwj", 8205, false},    {"zwnj", 8204, false},
};
// The length of "thetasym", the longest name in the table. It sizes the name buffer and bounds the
// lookups, so a longer entry added to the table would never be found unless this grows too.
constexpr size_t kLongestName = 8;

// The strict comparison also rejects a name entered twice. Byte order puts capitals first, so
// "Zeta" comes before "aacute".
constexpr bool SortedByName() {
  for (size_t i = 1; i < std::size(kEntities); ++i)
    if (!(kEntities[i - 1].name < kEntities[i].name)) return false;
  return true;
}
// A misplaced entry stops the build here; otherwise the binary search would silently miss some
// names.
static_assert(SortedByName(), "kEntities must be sorted by name");

// Exact and case-sensitive: "Dagger" and "dagger" are different entries. Returns null for an
// unknown name.
const Entity *FindEntity(std::string_view name) {
  const auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                                   [](const Entity &e, std::string_view n) { return e.name < n; });
  // lower_bound gives the first name not less than the one sought, which may be a different name
  // ("copy2" lands on "crarr") or the end, so both are checked, the end first.
  return it != std::end(kEntities) && it->name == name ? it : nullptr;
}

// What windows-1252 has at 0x80 to 0x9F (0 where it has nothing: the value stands).
constexpr std::array<char16_t, 32> kWindows1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// ASCII only, unlike QChar's own letter test: a kana right after a name ends the run, and each
// accepted unit fits in a char.
bool IsAsciiAlnum(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Shared by numeric and named references. No code in the entity table lies in 0x80 to 0x9F, so the
// windows-1252 step changes only numeric ones.
void AppendCode(char32_t code, QString &out) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  // For example 0x80 becomes U+20AC, while 0x81 has a 0 in the table and is kept as U+0081.
  if (code >= 0x80 && code <= 0x9F && kWindows1252[code - 0x80] != 0) code = kWindows1252[code - 0x80];
  // Above U+FFFF one QChar is not enough, so the code is written as a surrogate pair: 0x1F600
  // gives D83D DE00.
  if (code > 0xFFFF) {
    out += QChar(QChar::highSurrogate(code));
    out += QChar(QChar::lowSurrogate(code));
  } else {
    out += QChar(char16_t(code));
  }
}

// Expects "&#" at pos, which the caller has checked. Returns the units taken, with the "&" and any
// ";" included: "&#65;" gives "A" and 5.
qsizetype DecodeNumeric(QStringView text, qsizetype pos, QString &out) {
  qsizetype i = pos + 2;  // after "&#"
  const bool hex = i < text.size() && (text[i] == u'x' || text[i] == u'X');
  if (hex) ++i;
  const qsizetype digitsFrom = i;
  char32_t value = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    int d;
    if (u >= '0' && u <= '9') d = u - '0';
    else if (hex && u >= 'a' && u <= 'f') d = u - 'a' + 10;
    else if (hex && u >= 'A' && u <= 'F') d = u - 'A' + 10;
    else break;
    value = value * (hex ? 16 : 10) + char32_t(d);
    // Checked after every digit, so the value before a multiplication is at most 0x110000 and the
    // product fits in 32 bits. The loop goes on after an overflow so that the remaining digits are
    // consumed too and do not show up as text.
    if (value > 0x10FFFF) {
      overflow = true;
      value = 0x110000;
    }
  }
  // No digit was read, as in "&#;" or "&#xg": not a reference, and nothing has been appended yet.
  if (i == digitsFrom) return 0;
  if (i < text.size() && text[i] == u';') ++i;
  AppendCode(overflow ? 0xFFFD : value, out);
  return i - pos;
}

}  // namespace

qsizetype DecodeCharacterReference(QStringView text, qsizetype pos, QString &out) {
  if (pos + 1 >= text.size()) return 0;
  if (text[pos + 1] == u'#') return DecodeNumeric(text, pos, out);
  // The run of letters and digits after "&", as ASCII.
  char name[kLongestName + 1];
  // Counts the whole run, even past the buffer, so that a run that is too long can be told from
  // one that fits. Only the first units are stored.
  qsizetype len = 0;
  qsizetype i = pos + 1;
  while (i < text.size() && IsAsciiAlnum(text[i])) {
    if (len < qsizetype(kLongestName) + 1) name[len] = char(text[i].unicode());
    ++len;
    ++i;
  }
  if (len == 0) return 0;
  // The full name with its ";" is tried before any shorter one, so "&notin;" gives U+2209 and not
  // "¬" followed by "in;".
  if (len <= qsizetype(kLongestName) && i < text.size() && text[i] == u';') {
    if (const Entity *e = FindEntity(std::string_view(name, size_t(len)))) {
      AppendCode(e->code, out);
      // The name plus the "&" and the ";".
      return len + 2;
    }
  }
  // The longest legacy name at the start of the run.
  for (qsizetype n = std::min(len, qsizetype(kLongestName)); n > 0; --n) {
    // "&notit;" fails as a whole, then at "noti", and matches "not": 4 units are taken and "it;"
    // stays as text. A name that is not legacy, such as "alpha", is passed over here.
    const Entity *e = FindEntity(std::string_view(name, size_t(n)));
    if (e && e->legacy) {
      AppendCode(e->code, out);
      const bool semicolon = n == len && pos + 1 + n < text.size() && text[pos + 1 + n] == u';';
      return 1 + n + (semicolon ? 1 : 0);
    }
  }
  return 0;
}

// In "a&lt;b" the "&" is at 1, "a" is copied, the reference takes 4 units, and the search resumes
// at 5, leaving "b" for the tail.
QString DecodeCharacterReferences(QStringView text) {
  QString out;
  qsizetype from = 0;
  for (qsizetype k = text.indexOf(u'&'); k >= 0; k = text.indexOf(u'&', k)) {
    // The plain text before the "&" must go out first, because the decoder appends straight to the
    // same string.
    out += text.mid(from, k - from);
    const qsizetype len = DecodeCharacterReference(text, k, out);
    if (len == 0) out += u'&';
    // Moves at least one unit, so an "&" that begins no reference cannot be found again forever.
    // Decoded output is not searched: "&amp;lt;" gives "&lt;", not "<".
    from = k = k + std::max<qsizetype>(len, 1);
  }
  // The text after the last "&", or the whole text when it has none.
  out += text.mid(from);
  return out;
}
