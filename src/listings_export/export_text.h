#pragma once
// What the export formats do with characters that a stored page can hold and they cannot.
#include <QString>
#include <QStringView>

// The substitute for such a character: 〓 (U+3013, the substitute mark of Japanese print).
inline constexpr char32_t kSubstituteChar = 0x3013;

// Whether a character (a code point) goes out as it is: not a control character other than tab
// and line feed, not DEL or the C1 controls, not a surrogate, U+FFFE, U+FFFF or U+FFFD (which
// stands for bytes of a page that were no Shift-JIS).
inline bool IsExportableChar(char32_t c) {
  if (c < 0x20) return c == u'\t' || c == u'\n';
  if (c >= 0x7F && c <= 0x9F) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFD && c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// The code point at text[i] (a surrogate pair taken whole, i moved past it); an unpaired
// surrogate stays as it is, for IsExportableChar to refuse.
inline char32_t CodePointAt(QStringView text, qsizetype &i) {
  const char16_t u = text[i].unicode();
  if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
    return QChar::surrogateToUcs4(u, text[++i].unicode());
  return u;
}

// Writes a code point in UTF-8 at p (room for four bytes) and returns the end.
inline char *PutUtf8(char *p, char32_t c) {
  if (c < 0x80) {
    *p++ = char(c);
  } else if (c < 0x800) {
    *p++ = char(0xC0 | (c >> 6));
    *p++ = char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = char(0xE0 | (c >> 12));
    *p++ = char(0x80 | ((c >> 6) & 0x3F));
    *p++ = char(0x80 | (c & 0x3F));
  } else {
    *p++ = char(0xF0 | (c >> 18));
    *p++ = char(0x80 | ((c >> 12) & 0x3F));
    *p++ = char(0x80 | ((c >> 6) & 0x3F));
    *p++ = char(0x80 | (c & 0x3F));
  }
  return p;
}

// Appends text to out in UTF-8: each ASCII character that escape(c, p) writes itself (it returns
// the end of what it wrote, at most 8 bytes, or nullptr for a character it leaves alone) as it
// says, every other character as it is, or as 〓 when it is not exportable.
template <class Escape>
void AppendConverted(QByteArray &out, QStringView text, Escape escape) {
  const qsizetype old = out.size();
  out.resize(old + text.size() * 8);  // the most a UTF-16 unit can become
  char *p = out.data() + old;
  const char16_t *units = text.utf16();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0x800 && u < 0xD800) {  // most of Japanese text: three bytes
      *p++ = char(0xE0 | (u >> 12));
      *p++ = char(0x80 | ((u >> 6) & 0x3F));
      *p++ = char(0x80 | (u & 0x3F));
      continue;
    }
    if (u < 0x80) {
      if (char *end = escape(u, p)) {
        p = end;
        continue;
      }
    }
    const char32_t c = CodePointAt(text, i);
    p = PutUtf8(p, IsExportableChar(c) ? c : kSubstituteChar);
  }
  out.truncate(p - out.constData());
}

// Copies a literal to p and returns the end.
template <size_t N>
char *PutLiteral(char *p, const char (&text)[N]) {
  for (size_t k = 0; k + 1 < N; ++k) *p++ = text[k];
  return p;
}
