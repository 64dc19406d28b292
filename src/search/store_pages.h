#pragma once
// Which files of html/ the search takes for listing pages: the names the import gives its pages
// (store_naming.h), with the media, cable page and date each stands for.
#include "store_naming.h"

#include <QByteArrayView>
#include <QDate>
#include <QString>

struct StoredPageName {
  QString file;  // e.g. 1120261220.htm
  QDate date;
  qint16 media = 0;  // MediaKind
  qint16 page = 0;   // 1 for terrestrial and BS digital, the cable page otherwise
};

// The page a file name of html/ stands for; false when the name is not one the import makes
// (terrestrial and BS digital page 1, cable pages 1 to 9, ".htm" in small letters).
bool ParseStoredPageName(const QString &file, StoredPageName &out);
// The same from the name's bytes as the folder lists it.
bool ParseStoredPageName(QByteArrayView file, StoredPageName &out);
