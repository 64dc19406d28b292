#pragma once
// The search's one view of the store's naming: which files of html/ are listing pages, and the
// media, cable page and date each one stands for. The rules themselves are those of the import's
// addressing (MakePageFileName, GetPageFileDate); nothing here repeats them.
#include <QDate>
#include <QString>

struct StoredPageName {
  QString file;  // e.g. 1120261220.htm
  QDate date;
  qint16 media = 0;  // MediaKind
  qint16 page = 0;   // 1 for terrestrial and BS digital, the cable page otherwise
};

// The page a file name of html/ stands for; false when the name is no page file name.
bool ParseStoredPageName(const QString &file, StoredPageName &out);

// The store's html folder (of the program folder), with a trailing separator.
QString StoreHtmlFolder();

// The media as the results name it: 地上波, BSデジタル, CATV-<page>.
QString MediaLabel(qint16 media, qint16 page);

// The date as the results show it: 2026/12/20(日).
QString DateLabel(const QDate &date);
