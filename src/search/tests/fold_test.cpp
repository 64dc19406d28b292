// The fast folding against the reference (NFKC, then case folding) over the whole CP932
// repertoire, every character followed by each voiced or accent mark, and random CP932 text;
// and the map from folded units back to the text.
#include "fold.h"
#include "sjis.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Every character that CP932 decodes to, once each.
QString Cp932Repertoire() {
  QString all;
  QByteArray bytes;
  for (int b = 0; b <= 0xFF; ++b) {
    if (IsSjisLeadByte(static_cast<unsigned char>(b))) continue;
    bytes = QByteArray(1, char(b));
    const QString s = SjisToUnicode(bytes);
    if (s.size() == 1 && s[0] != QChar(0xFFFD) && !all.contains(s[0])) all += s;
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!IsSjisLeadByte(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const char two[2] = {char(lead), char(trail)};
      const QString s = SjisToUnicode(QByteArrayView(two, 2));
      if (s.size() == 1 && s[0] != QChar(0xFFFD)) all += s;
    }
  }
  return all;
}

QString Hex(const QString &s) {
  QString out;
  for (QChar c : s) out += QString::number(c.unicode(), 16).rightJustified(4, u'0') + u' ';
  return out;
}

// The marks that join or follow what is before them: half-width voiced and semi-voiced marks,
// their full-width spacing forms, and the spacing accents whose folding holds a combining mark.
const QString kMarks = QStringLiteral("ﾞﾟ゛゜´¨￣");

TEST(FoldTest, RepertoireIsComplete) {
  const QString all = Cp932Repertoire();
  // JIS X 0208 with the NEC and IBM extensions: a little under 8,000 distinct characters.
  EXPECT_GT(all.size(), 7700);
  EXPECT_TRUE(all.contains(QStringLiteral("ｶ")) && all.contains(QStringLiteral("㍻")) && all.contains(QStringLiteral("髙")));
}

TEST(FoldTest, EveryCp932CharacterFoldsAsTheReference) {
  const QString all = Cp932Repertoire();
  int checked = 0;
  for (QChar c : all) {
    const QString s(c);
    ASSERT_EQ(FoldText(s), FoldReference(s)) << Hex(s).toStdString();
    ++checked;
  }
  EXPECT_EQ(checked, all.size());
  // The whole repertoire as one text too: nothing composes across these neighbours but what the
  // reference composes.
  EXPECT_EQ(FoldText(all), FoldReference(all));
}

TEST(FoldTest, EveryCharacterBeforeAndAfterEachMarkFoldsAsTheReference) {
  const QString all = Cp932Repertoire();
  for (QChar c : all) {
    for (QChar m : kMarks) {
      for (const QString &s : {QString(c) + m, QString(m) + c, QString(c) + m + m}) {
        ASSERT_EQ(FoldText(s), FoldReference(s)) << Hex(s).toStdString();
      }
    }
  }
}

TEST(FoldTest, RandomCp932TextFoldsAsTheReference) {
  const QString all = Cp932Repertoire();
  // Kana, marks and square signs come often: they are where composition happens.
  const QString dense = QStringLiteral("ｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎｳﾜｦﾞﾟかはウワヰヱヲゝヽ゛゜´¨￣㌢㍻㈱①Ａａ");
  std::mt19937 rng(20261220);
  for (int round = 0; round < 30000; ++round) {
    QString s;
    const int len = 1 + int(rng() % 12);
    for (int k = 0; k < len; ++k)
      s += (rng() % 2) ? dense[int(rng() % unsigned(dense.size()))] : all[int(rng() % unsigned(all.size()))];
    ASSERT_EQ(FoldText(s), FoldReference(s)) << Hex(s).toStdString();
  }
}

TEST(FoldTest, WidthAndCaseVariantsFoldAlike) {
  const struct {
    const char *a, *b;
  } same[] = {
      {"ﾄﾞﾗﾏ", "ドラマ"}, {"ＮＨＫ", "nhk"}, {"NHK", "nhk"}, {"５", "5"}, {"ﾌﾟﾛ野球", "プロ野球"},
      {"ｳﾞｨ", "ヴィ"},   {"ＢＳ朝日", "bs朝日"}, {"①", "1"}, {"㍻", "平成"}, {"　", " "},
      {"ｶﾞｷﾞｸﾞｹﾞｺﾞ", "ガギグゲゴ"}, {"ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ", "パピプペポ"}, {"Ⅲ", "iii"},
  };
  for (const auto &c : same) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(FoldText(QString::fromUtf8(c.a)), FoldText(QString::fromUtf8(c.b)));
    EXPECT_EQ(FoldText(QString::fromUtf8(c.a)), FoldReference(QString::fromUtf8(c.a)));
  }
  // Letters that only look alike stay apart.
  EXPECT_NE(FoldText(QStringLiteral("カ")), FoldText(QStringLiteral("ガ")));
  EXPECT_NE(FoldText(QStringLiteral("は")), FoldText(QStringLiteral("ハ")));
}

TEST(FoldTest, MapLeadsEachFoldedUnitBackToItsText) {
  const struct {
    const char *text;
    const char *folded;
    std::vector<int> begin, end;
  } cases[] = {
      {"ｶﾞA", "ガa", {0, 2}, {2, 3}},
      {"x㍻y", "x平成y", {0, 1, 1, 2}, {1, 2, 2, 3}},
      {"ＮＨＫ", "nhk", {0, 1, 2}, {1, 2, 3}},
      {"ｳﾞｨﾞ", "ヴィ\u3099", {0, 2, 3}, {2, 3, 4}},
      {"゛ﾞ", " \u3099\u3099", {0, 0, 1}, {1, 1, 2}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const FoldedText f = FoldTextWithMap(QString::fromUtf8(c.text));
    EXPECT_EQ(f.folded, QString::fromUtf8(c.folded));
    EXPECT_EQ(f.folded, FoldText(QString::fromUtf8(c.text)));
    EXPECT_EQ(f.begin, c.begin);
    EXPECT_EQ(f.end, c.end);
  }
}

TEST(FoldTest, CharactersOutsideCp932FoldOneByOne) {
  // An emoji stays itself; a letter of another script folds by the reference.
  const QString emoji = QString::fromUtf8("📺");
  EXPECT_EQ(FoldText(emoji), emoji);
  EXPECT_EQ(FoldText(QString::fromUtf8("Ⅻ𝐀ß")), FoldReference(QString::fromUtf8("Ⅻ𝐀ß")));
  // A combining mark after a letter that has a composite with it.
  EXPECT_EQ(FoldText(QString::fromUtf8("E\u0301")), QString::fromUtf8("é"));
}

}  // namespace
