#pragma once
// Shift-JIS (Windows code page 932) conversion. Listing pages and the settings file
// are stored in it; the program works in Unicode otherwise.
#include <QByteArray>
#include <QString>
#include <QByteArrayView>

// Decodes CP932 bytes from tables, exactly as Qt's Shift_JIS decoder (ICU's mapping) does with
// the same bytes, invalid ones included: a byte that starts no character (80, A0, FD to FF, a
// lead byte before a byte that can be no trail byte) becomes U+001A and decoding goes on with the
// next byte; a lead and a trail byte without a character become U+FFFD; a lead byte at the very
// end gives nothing. The mapping moves three control bytes: 1A is U+001C, 1C is U+007F, 7F is
// U+001A.
QString SjisToUnicode(QByteArrayView bytes);

// Encodes to CP932. A character without a CP932 form becomes '?'. U+001A, U+001C and U+007F
// become 7F, 1A and 1C, the bytes SjisToUnicode reads them from.
QByteArray UnicodeToSjis(const QString &text);

// True for a byte that starts a double-byte character.
constexpr bool IsSjisLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Cuts bytes after maxBytes; when the cut would split a double-byte character, its lone
// first byte is dropped too.
QByteArray CutSjis(const QByteArray &bytes, qsizetype maxBytes);
