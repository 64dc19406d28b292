#pragma once
// Contents for archiver tests and the benchmark: pages like the stored listings
// (Shift-JIS HTML), plain text and incompressible bytes, all reproducible from a seed.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace unlha_test {

// One listing page: a table of programmes per channel and time, Shift-JIS.
QByteArray ListingPage(int seed);

// `size` bytes of readable text (ASCII words and Japanese lines, Shift-JIS).
QByteArray Text(qsizetype size, int seed);

// `size` bytes that no compressor shrinks.
QByteArray RandomBytes(qsizetype size, int seed);

// A page file name like 1120031113.htm for the n-th page.
QString PageName(int n);

// Writes `count` listing pages into `folder` (created when missing); returns their names.
QStringList WriteStore(const QString &folder, int count, int seed = 1);

// Writes bytes to a file, creating or replacing it. False on failure.
bool WriteFile(const QString &path, const QByteArray &bytes);
QByteArray ReadFile(const QString &path);

}  // namespace unlha_test
