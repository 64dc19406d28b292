#include "store_pages.h"

bool ParseStoredPageName(const QString &file, StoredPageName &out) {
  // The names the import makes are ASCII; any other is none of them.
  for (QChar c : file)
    if (c.unicode() >= 0x80) return false;
  return ParseStoredPageName(QByteArrayView(file.toLatin1()), out);
}

bool ParseStoredPageName(QByteArrayView file, StoredPageName &out) {
  // <media><page><yyyymmdd>.htm, as PageFileName writes it (neither digit 0, so that the name
  // is the very one the import gives that date, media and page).
  if (file.size() != 14 || file.sliced(10) != QByteArrayView(".htm")) return false;
  int digits[10];
  for (int k = 0; k < 10; ++k) {
    if (file[k] < '0' || file[k] > '9') return false;
    digits[k] = file[k] - '0';
  }
  const qint16 media = qint16(digits[0]), page = qint16(digits[1]);
  const bool oneFixedPage = media == Terrestrial || media == BsDigital;
  if (!(media == Cable ? page >= 1 : oneFixedPage && page == 1)) return false;
  const QDate date(digits[2] * 1000 + digits[3] * 100 + digits[4] * 10 + digits[5], digits[6] * 10 + digits[7],
                   digits[8] * 10 + digits[9]);
  if (!date.isValid()) return false;
  out.file = QString::fromLatin1(file.data(), file.size());
  out.date = date;
  out.media = media;
  out.page = page;
  return true;
}
