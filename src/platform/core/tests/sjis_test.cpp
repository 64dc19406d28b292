#include "sjis.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <random>

TEST(Sjis, RoundTripsWindowsMappedCharacters) {
  // Characters whose CP932 mapping differs from plain JIS: wave dash, backslash, cent, NEC specials.
  const QString text = QString::fromUtf8("東京～＼￠①ⅰｱｲｳ\\~");
  const QByteArray bytes = UnicodeToSjis(text);
  EXPECT_EQ(bytes, QByteArray("\x93\x8c\x8b\x9e\x81\x60\x81\x5f\x81\x91\x87\x40\xfa\x40\xb1\xb2\xb3\\~"));
  EXPECT_EQ(SjisToUnicode(bytes), text);
}

TEST(Sjis, InvalidBytesDecodeAsQtsDecoderHasThem) {
  // 0xA0 and 0xFF are no CP932 characters (U+001A); 85 40 is a pair without a character
  // (U+FFFD); a lead byte before a byte that is no trail is U+001A and the byte is read alone; a
  // lead byte at the very end gives nothing.
  const QString s = SjisToUnicode(QByteArray("a\xa0" "b\xff" "\x85\x40" "\x82\x20" "\x82\xa0" "\x82", 11));
  EXPECT_EQ(s, QString::fromUtf8("a\u001Ab\u001A\uFFFD\u001A あ"));
}

// A character read encodes back to bytes that read as it (CP932 has some characters twice: those
// come back as the one form), and every single byte below 80 to itself.
TEST(Sjis, EveryCharacterReadEncodesBackToBytesOfIt) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      QByteArray bytes(1, char(a));
      if (IsSjisLeadByte(uchar(a))) bytes.append(char(b));
      else if (b > 0) break;
      const QString s = SjisToUnicode(bytes);
      // Bytes that are characters (not U+001A or U+FFFD for bytes that are none).
      if (s.size() != 1 || s[0] == QChar(0xFFFD) || (s[0] == QChar(0x1A) && a != 0x7F)) continue;
      const QByteArray back = UnicodeToSjis(s);
      EXPECT_EQ(SjisToUnicode(back), s) << bytes.toHex().toStdString();
      if (a < 0x80) EXPECT_EQ(back, bytes) << bytes.toHex().toStdString();
    }
  }
}

// The decoder's tables against Qt's Shift_JIS decoder (ICU) itself: every sequence of one and of
// two bytes, each byte pair before and after text, and random byte strings.
TEST(Sjis, DecodesEveryByteSequenceAsQtsDecoder) {
  const auto qt = [](const QByteArray &b) -> QString {
    QStringDecoder d("Shift_JIS");
    return d.decode(b);
  };
  ASSERT_TRUE(QStringDecoder("Shift_JIS").isValid());
  const auto show = [](const QByteArray &b) { return b.toHex(' ').toStdString(); };
  int failures = 0;
  for (int a = 0; a < 256 && failures < 10; ++a) {
    const QByteArray one(1, char(a));
    if (SjisToUnicode(one) != qt(one)) {
      ADD_FAILURE() << show(one);
      ++failures;
    }
    for (int b = 0; b < 256 && failures < 10; ++b) {
      QByteArray two = one;
      two.append(char(b));
      // Alone, and inside text, where the ASCII run before it and the bytes after it count.
      const QByteArray inside = QByteArray("0123456789abcdef") + two + "\x82" + QByteArray(1, char(a)) + "xyz";
      if (SjisToUnicode(two) != qt(two) || SjisToUnicode(inside) != qt(inside)) {
        ADD_FAILURE() << show(two);
        ++failures;
      }
    }
  }
  std::mt19937 rng(20261220);
  std::uniform_int_distribution<int> length(0, 64), byte(0, 255), kind(0, 3);
  for (int k = 0; k < 20000 && failures < 10; ++k) {
    QByteArray b;
    const int n = length(rng);
    for (int j = 0; j < n; ++j) {
      // Mostly lead and trail bytes, where the decoder has the most to get right.
      const int r = byte(rng);
      b.append(char(kind(rng) == 0 ? r : kind(rng) == 1 ? 0x81 + r % 31 : 0x40 + r % 0xBD));
    }
    if (SjisToUnicode(b) != qt(b)) {
      ADD_FAILURE() << show(b);
      ++failures;
    }
  }
}

TEST(Sjis, UnmappableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(UnicodeToSjis(QString::fromUtf8("a\u00e9b\U0001F600c")), QByteArray("a?b?c"));
  // A lone surrogate is one character: the one after it is kept.
  QString lone = QStringLiteral("x");
  lone += QChar(0xD800);
  lone += QStringLiteral("ab");
  lone += QChar(0xDC00);
  lone += QStringLiteral("c");
  lone += QChar(0xD800);
  EXPECT_EQ(UnicodeToSjis(lone), QByteArray("x?ab?c?"));
}

TEST(Sjis, CutNeverSplitsADoubleByteCharacter) {
  const QByteArray twoByte = UnicodeToSjis(QString::fromUtf8("あいう"));  // 6 bytes
  EXPECT_EQ(CutSjis(twoByte, 5), twoByte.left(4));
  EXPECT_EQ(CutSjis(twoByte, 4), twoByte.left(4));
  EXPECT_EQ(CutSjis("a" + twoByte, 4), "a" + twoByte.left(2));
  EXPECT_EQ(CutSjis("abc", 10), QByteArray("abc"));
}
