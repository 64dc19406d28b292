#include "sjis.h"

#include <iconv.h>

#include <cerrno>

namespace {

// iconv descriptors are not thread safe; one of each per thread keeps the codec cheap.
struct Converter {
  iconv_t cd;
  Converter(const char *to, const char *from) : cd(iconv_open(to, from)) {}
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
  void reset() { iconv(cd, nullptr, nullptr, nullptr, nullptr); }
};

Converter &decoder() {
  thread_local Converter c("UTF-16LE", "CP932");
  return c;
}
Converter &encoder() {
  thread_local Converter c("CP932", "UTF-16LE");
  return c;
}

}  // namespace

QString SjisToUnicode(QByteArrayView bytes) {
  QString out;
  if (bytes.isEmpty()) return out;
  Converter &c = decoder();
  out.reserve(bytes.size());
  if (!c.ok()) {
    for (char b : bytes) out += (static_cast<unsigned char>(b) < 0x80) ? QChar(b) : QChar(0xFFFD);
    return out;
  }
  c.reset();
  char *in = const_cast<char *>(bytes.data());
  size_t inLeft = bytes.size();
  char16_t buf[4096];
  while (inLeft > 0) {
    char *o = reinterpret_cast<char *>(buf);
    size_t oLeft = sizeof buf;
    size_t r = iconv(c.cd, &in, &inLeft, &o, &oLeft);
    out.append(reinterpret_cast<const QChar *>(buf), (sizeof buf - oLeft) / 2);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (a lead byte at the very end): one byte becomes one replacement character.
      out.append(QChar(0xFFFD));
      ++in;
      --inLeft;
      c.reset();
    }
  }
  return out;
}

QByteArray UnicodeToSjis(const QString &text) {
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
