#pragma once
// The local store's naming, in one place for every part that writes, reads or shows the store:
// its two folders below the program folder, the names of its page files (made from media, page
// and date, and read back), the dates as the program shows them, the media as it names them,
// and the store's addresses in the web view. Qt Core only.
#include <QDate>
#include <QString>

#include <array>
#include <optional>

// The media of a listing page. The media command with index k selects k + 1.
enum MediaKind : qint16 {
  Terrestrial = 1,
  BsDigital = 2,
  Cable = 3,
};

// The store's folders below the program folder: listing pages in html, their pictures (flat, by
// the last path component of their remote address) in image.
inline const QString kHtmlFolderName = QStringLiteral("html");
inline const QString kImageFolderName = QStringLiteral("image");
// Their paths, with a trailing separator.
QString HtmlFolder();
QString ImageFolder();

// What a program that writes into the store does when it starts: removes the temporary files
// that a killed writer left in html, image and the program folder itself (the settings file's),
// those last modified more than kStaleTemporarySecs ago (RemoveStaleTemporaries, atomic_file.h).
inline constexpr qint64 kStaleTemporarySecs = 10 * 60;
void RemoveStaleStoreTemporaries();

// The page file name of a media, page and broadcast date: media and page in decimal (a 0 leaves
// its field empty), the year in four digits, month and day in two, and ".htm"; 1120031113.htm is
// the terrestrial page of 13 November 2003. With one-digit media and page the date stands in
// characters 3 to 10.
QString PageFileName(qint16 media, qint16 page, const QDate &day);

// The date in characters 3 to 10 of a page file name; an invalid date when those characters are
// not eight digits of a valid date. Nothing else of the name is looked at.
QDate GetPageFileDate(const QString &name);

// A name of the form of the store's pages: 14 characters, a media digit, a page digit, the date
// and ".htm" (in any letter case). Nothing for any other name; the digits are not checked
// against the media that the program imports.
struct PageFileParts {
  qint16 media = 0;
  qint16 page = 0;
  QDate date;
};
std::optional<PageFileParts> ReadPageFileName(const QString &name);

// The program's short date form, yyyy/MM/dd whatever the machine's locale (empty for an
// invalid date), and the date it stands for (invalid for any other text).
QString ShortDate(const QDate &date);
QDate ParseShortDate(const QString &text);

// Weekday number of a date, Sunday = 1 ... Saturday = 7.
int WeekdayNumber(const QDate &date);
// The weekday characters 日 月 火 水 木 金 土, indexed by weekday number; index 0 is empty.
const std::array<QString, 8> &WeekdayTable();
// The weekday character of a date; empty for an invalid date.
QString WeekdayChar(const QDate &date);
// The short date with its weekday: 2026/12/20(日).
QString DateWithWeekday(const QDate &date);

// The media as the program names it to the user: 地上波, BSデジタル, CATV-<page>; empty for any
// other media.
QString MediaName(qint16 media, qint16 page);

// The media a letter stands for, in either case: T terrestrial, B BS digital, C cable; 0 for
// anything else.
qint16 MediaOfLetter(const QString &letter);

// The store in the web view: the scheme kanvuro-store, always with the host "local".
inline constexpr char kStoreScheme[] = "kanvuro-store";
inline constexpr char kStoreHost[] = "local";
// kanvuro-store://local/, the store's home page.
QString StoreHomeAddress();
// kanvuro-store://local/<folder>/<name>, the name percent-encoded; an empty name gives the
// folder's file list.
QString StoreAddress(const QString &folder, const QString &name);
