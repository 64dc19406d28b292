#pragma once
// Shift-JIS (Windows code page 932) conversion. Listing pages and the settings file
// are stored in it; the program works in Unicode otherwise.
#include <QByteArray>
#include <QString>
#include <QByteArrayView>

// Decodes CP932 bytes. An invalid byte becomes U+FFFD and decoding goes on with the next byte.
QString SjisToUnicode(QByteArrayView bytes);

// Encodes to CP932. A character without a CP932 form becomes '?'.
QByteArray UnicodeToSjis(const QString &text);

// True for a byte that starts a double-byte character.
constexpr bool IsSjisLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Cuts bytes after maxBytes; when the cut would split a double-byte character, its lone
// first byte is dropped too.
QByteArray CutSjis(const QByteArray &bytes, qsizetype maxBytes);
