#include "store_pages.h"

#include "addressing.h"
#include "guide_state.h"

#include <array>

bool ParseStoredPageName(const QString &file, StoredPageName &out) {
  const QDate date = GetPageFileDate(file);
  if (!date.isValid()) return false;
  // The name must be the one the import gives that date for some media and page.
  GuideState state;
  for (qint16 media : {Terrestrial, BsDigital, Cable}) {
    state.intMedia = media;
    const qint16 lastPage = media == Cable ? 9 : 1;
    for (qint16 page = 1; page <= lastPage; ++page) {
      state.intPage = page;
      if (MakePageFileName(state, date) == file) {
        out.file = file;
        out.date = date;
        out.media = media;
        out.page = page;
        return true;
      }
    }
  }
  return false;
}

QString StoreHtmlFolder() { return HtmlFolder(); }

QString MediaLabel(qint16 media, qint16 page) {
  switch (media) {
    case Terrestrial:
      return QStringLiteral("地上波");
    case BsDigital:
      return QStringLiteral("BSデジタル");
    case Cable:
      return QStringLiteral("CATV-") + QString::number(page);
    default:
      return QString();
  }
}

QString DateLabel(const QDate &date) {
  static const std::array<QString, 8> weekdays = GuideState().strWeekday;
  return date.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral("(") + weekdays[size_t(WeekdayNumber(date))] +
         QStringLiteral(")");
}
