/*
 * Builds and parses the strings by which the store's folders, page files, dates, media and
 * addresses are known. ReadPageFileName takes its date from GetPageFileDate, so both read the same
 * eight characters, and the weekday texts all rest on WeekdayNumber as the index into
 * WeekdayTable. The folder paths are asked of ProgramPath on every call and not kept.
 */
#include "store_naming.h"

#include "atomic_file.h"
#include "program_folder.h"

#include <QUrl>

namespace {
QString twoDigits(int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

const QString kShortDateFormat = QStringLiteral("yyyy/MM/dd");
}  // namespace

QString HtmlFolder() { return ProgramPath(kHtmlFolderName + QLatin1Char('/')); }
QString ImageFolder() { return ProgramPath(kImageFolderName + QLatin1Char('/')); }

void RemoveStaleStoreTemporaries() {
  for (const QString &folder : {HtmlFolder(), ImageFolder(), ProgramFolder()})
    RemoveStaleTemporaries(folder, kStaleTemporarySecs);
}

// Fields are not padded, so only one-digit media and page give a name that reads back: media 3,
// page 10 gives 31020030105.htm, where GetPageFileDate sees 02003010 and finds month 30.
QString PageFileName(qint16 media, qint16 page, const QDate &day) {
  const auto field = [](qint16 v) { return v == 0 ? QString() : QString::number(v); };
  return field(media) + field(page) + QString::number(day.year()).rightJustified(4, QLatin1Char('0')) +
         twoDigits(day.month()) + twoDigits(day.day()) + QStringLiteral(".htm");
}

QDate GetPageFileDate(const QString &name) {
  if (name.size() < 10) return {};
  const QStringView digits = QStringView(name).mid(2, 8);
  // The range test admits ASCII digits only; toInt alone would also take a sign, as in "-200".
  for (QChar c : digits)
    if (c < u'0' || c > u'9') return {};
  return QDate(digits.mid(0, 4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt());
}

std::optional<PageFileParts> ReadPageFileName(const QString &name) {
  // One media digit, one page digit, eight of date and four of suffix make 14; the length test
  // also keeps at(0) and at(1) in range.
  if (name.size() != 14 || !name.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive)) return std::nullopt;
  const QChar media = name.at(0), page = name.at(1);
  if (media < u'0' || media > u'9' || page < u'0' || page > u'9') return std::nullopt;
  const QDate date = GetPageFileDate(name);
  if (!date.isValid()) return std::nullopt;
  return PageFileParts{qint16(media.unicode() - u'0'), qint16(page.unicode() - u'0'), date};
}

QString ShortDate(const QDate &date) { return date.toString(kShortDateFormat); }

QDate ParseShortDate(const QString &text) { return QDate::fromString(text, kShortDateFormat); }

// Qt counts Monday 1 to Sunday 7, so Sunday gives 7 % 7 + 1 = 1 and Saturday 6 + 1 = 7. An invalid
// date has day 0 and would also give 1, which is why WeekdayChar tests validity first.
int WeekdayNumber(const QDate &date) { return date.dayOfWeek() % 7 + 1; }

const std::array<QString, 8> &WeekdayTable() {
  static const std::array<QString, 8> table{QString(),           QStringLiteral("日"), QStringLiteral("月"),
                                            QStringLiteral("火"), QStringLiteral("水"), QStringLiteral("木"),
                                            QStringLiteral("金"), QStringLiteral("土")};
  return table;
}

QString WeekdayChar(const QDate &date) {
  return date.isValid() ? WeekdayTable()[size_t(WeekdayNumber(date))] : QString();
}

// An invalid date leaves just "()", since both of its parts are empty.
QString DateWithWeekday(const QDate &date) {
  return ShortDate(date) + QLatin1Char('(') + WeekdayChar(date) + QLatin1Char(')');
}

QString MediaName(qint16 media, qint16 page) {
  switch (media) {
    case Terrestrial: return QStringLiteral("地上波");
    case BsDigital: return QStringLiteral("BSデジタル");
    case Cable: return QStringLiteral("CATV-") + QString::number(page);
    default: return QString();
  }
}

qint16 MediaOfLetter(const QString &letter) {
  const QString m = letter.toUpper();
  if (m == u"T") return Terrestrial;
  if (m == u"B") return BsDigital;
  if (m == u"C") return Cable;
  return 0;
}

QString StoreHomeAddress() {
  return QString::fromLatin1(kStoreScheme) + QStringLiteral("://") + QString::fromLatin1(kStoreHost) +
         QLatin1Char('/');
}

// The encoding covers "/" too, so a name stays a single path component; the folder is inserted as
// it is.
QString StoreAddress(const QString &folder, const QString &name) {
  return StoreHomeAddress() + folder + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name));
}
