#pragma once
// Character references of HTML text: named ones (the entities of HTML 4, with apos) and
// numeric ones, decimal and hexadecimal.
#include <QString>
#include <QStringView>

// Decodes the character reference that begins at text[pos] (an "&"). Appends its character to
// out and returns how many characters of text it takes; returns 0 (and appends nothing) when
// no reference begins there, so that the "&" stands as text.
//
// As browsers read text: a name is taken with its ";"; the Latin-1 names and amp, lt, gt and
// quot are also taken without it ("&copy2" is "©2"). A numeric reference may lack its ";";
// 0, a surrogate or a value above U+10FFFF gives U+FFFD, and 0x80 to 0x9F the characters of
// windows-1252 at those places.
qsizetype DecodeCharacterReference(QStringView text, qsizetype pos, QString &out);

// The text with every character reference in it decoded; an "&" that begins none stands as it is.
QString DecodeCharacterReferences(QStringView text);
