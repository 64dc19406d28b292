#pragma once
// A store that keeps a first search busy for a while, to stop it in the middle: one page with
// few cells but many bytes (a long comment that the reader decodes and passes over), stored under
// many dates as hard links of one file, so it takes no room. Each date has one 野球 hit (hour 5)
// and one ドラマ hit.
#include "sjis.h"

#include <QDate>
#include <QFile>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace slow_store {

inline QString PageName(const QDate &date) { return QStringLiteral("11") + date.toString(QStringLiteral("yyyyMMdd")) + ".htm"; }

inline QDate FirstDate() { return QDate(2020, 1, 1); }

// Writes the pages of `dates` dates from FirstDate() into htmlFolder; false when it could not.
inline bool Write(const QString &htmlFolder, int dates) {
  QString page = QStringLiteral(
      "<HTML><BODY><TABLE BORDER=1>\n<tr><td><A NAME=\"L005\">5</td><td>野球中継</td><td>ドラマ</td></tr>\n<!-- ");
  const QString filler = QStringLiteral("番組表の説明です。");
  page.reserve(page.size() + filler.size() * 240000 + 200);
  for (int k = 0; k < 240000; ++k) page += filler;
  page += QStringLiteral(" -->\n<tr><td><A NAME=\"L013\">13</td><td>ニュース</td></tr></TABLE></BODY></HTML>");
  const QString first = htmlFolder + '/' + PageName(FirstDate());
  QFile f(first);
  const QByteArray bytes = UnicodeToSjis(page);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
  f.close();
  for (int d = 1; d < dates; ++d) {
    const QString name = htmlFolder + '/' + PageName(FirstDate().addDays(d));
    if (::link(QFile::encodeName(first).constData(), QFile::encodeName(name).constData()) != 0) return false;
  }
  return true;
}

}  // namespace slow_store
