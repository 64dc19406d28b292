#pragma once
// Folding of text for search, so that a query matches regardless of letter case and of width:
// ﾄﾞﾗﾏ and ドラマ, ＮＨＫ and nhk, ５ and 5 fold to the same text.
#include <QString>
#include <QStringView>

#include <string>
#include <vector>

// The reference folding: Unicode normalization form KC, then case folding.
QString FoldReference(QStringView text);

// The same folding, character by character from a table of the Shift-JIS (CP932) repertoire,
// with the composition that form KC does across characters (a half-width voiced or semi-voiced
// mark joins the kana before it: ｶﾞ gives ガ). For text made of CP932 characters the result
// equals FoldReference. A character outside the table is folded alone through the reference
// and then composed the same way, which agrees with the reference for all but rare sequences
// of several combining marks from outside CP932 (such text can only come from numeric
// character references).
QString FoldText(QStringView text);
// The same, appended to out.
void AppendFoldedText(QStringView text, std::u16string &out);

// FoldText with, for each unit of the result, the range of the text it comes from: unit i
// stems from text[begin[i], end[i]) (a composed kana from two characters, one character of a
// square sign such as ㍻ from the whole sign).
struct FoldedText {
  QString folded;
  std::vector<int> begin;
  std::vector<int> end;
};
FoldedText FoldTextWithMap(QStringView text);
// The same into out, whose room is used again; and into folded, begin and end.
void FoldTextWithMap(QStringView text, FoldedText &out);
void FoldTextWithMap(QStringView text, std::u16string &folded, std::vector<int> &begin, std::vector<int> &end);

// The first place at or after from where needle stands in haystack (folded text), or -1.
qsizetype FindUnits(const char16_t *haystack, qsizetype size, qsizetype from, const char16_t *needle,
                    qsizetype needleSize);
