#include "sjis.h"

#include <gtest/gtest.h>

TEST(Sjis, RoundTripsWindowsMappedCharacters) {
  // Characters whose CP932 mapping differs from plain JIS: wave dash, backslash, cent, NEC specials.
  const QString text = QString::fromUtf8("東京～＼￠①ⅰｱｲｳ\\~");
  const QByteArray bytes = UnicodeToSjis(text);
  EXPECT_EQ(bytes, QByteArray("\x93\x8c\x8b\x9e\x81\x60\x81\x5f\x81\x91\x87\x40\xfa\x40\xb1\xb2\xb3\\~"));
  EXPECT_EQ(SjisToUnicode(bytes), text);
}

TEST(Sjis, InvalidBytesBecomeReplacementCharacters) {
  // 0xA0 and 0xFF are no CP932 characters; a lead byte at the very end has no trail.
  const QString s = SjisToUnicode(QByteArray("a\xa0" "b\xff" "\x82\xa0" "\x82", 7));
  EXPECT_EQ(s, QString::fromUtf8("a\uFFFDb\uFFFDあ\uFFFD"));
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
