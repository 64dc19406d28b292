#pragma once
// The stored listings as programmes with their channel and times, for the formats that other
// programs read (XMLTV, iCalendar): the pages of the program folder's html/ in a range of
// broadcast dates and a media, read with the search's page reader (page_reader.h, programmes.h).
//
// Which programmes a page gives:
// - those with a start time, in a column whose station the page's header names (a programme
//   needs a channel, and a column without a name has none that stays the same from page to
//   page);
// - that start before the end of the broadcast day (29:00); one written at 29:00 or later
//   belongs to the next date's page, which lists it at 5:00. A programme's end is at most 29:00;
// - with some text: one without a bold title takes the first line of its description as its
//   title (and the rest as its description).
#include "page_reader.h"
#include "store_pages.h"

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

struct ListingsRange {
  QDate from, to;    // broadcast dates, both included; an invalid date sets no bound
  qint16 media = 0;  // MediaKind, 0 for every media
};

struct ListedProgramme {
  QDate date;        // the broadcast date of its page
  qint16 media = 0;  // MediaKind
  qint16 page = 0;   // the cable page; 1 for the other media
  QString station;   // blanks for line breaks
  int start = 0;     // minutes of the broadcast day (programmes.h): 25:10 is 1510
  int end = 0;       // the same, after start or equal to it, at most 29:00
  QString title;        // never empty
  QString description;  // '\n' at line breaks, empty when there is none
  QStringList marks;    // as the page writes them (字, 再, 手話), each once
  QString file;         // the page file in html/
  QString anchor;       // the row's anchor (L013), empty when none
  int column = 0;       // the cell's first column in its table's grid (page_reader.h)
};

// A time of a broadcast date as Japan's wall time: 25:10 of 20 December is 01:10 of 21 December.
QDateTime BroadcastTime(const QDate &date, int minutes);

// The channel of a station on a media and page, as an identifier of letters, digits, '-' and
// '.': the media's letter (t, b, c) and the page, a '-', the first 12 hexadecimal digits of the
// SHA-256 of the station's name in UTF-8, and ".kanvuro": "t1-0123456789ab.kanvuro". The same
// station of the same media and page always gets the same identifier.
QString ChannelId(qint16 media, qint16 page, const QString &station);

// The programmes of a stored page from its Shift-JIS bytes, in the page's order.
std::vector<ListedProgramme> ListProgrammes(const StoredPageName &name, QByteArrayView sjisBytes);

// Where a programme stands in its stored page, as the view reads it at a click: the row's anchor
// and the start, with the station or the cell's column (or both) to tell the stations apart.
struct ProgrammePlace {
  QString anchor;    // the row's anchor (L013), "" for a cell before the page's first anchor
  int start = -1;    // minutes: 25:10 and 1:10 alike (compared within the day, the row tells the rest)
  QString station;   // the station's name, "" for any (blanks are not compared)
  int column = -1;   // the cell's first column in its table's grid, -1 for any
  // Of several programmes that match all of the above (a cell that lists two of one start):
  // those with this title first (when given), then the ordinal-th of them in page order.
  QString title;
  int ordinal = 0;
};

// The programme of a stored page of html/ at place, as ListProgrammes gives it; none when file
// names no stored page, the page cannot be read (a symbolic link, too large) or holds no such
// programme (one without a start time or station is none of ListProgrammes').
std::optional<ListedProgramme> FindStoredProgramme(const QString &file, const ProgrammePlace &place);

// The page files of html/ in a range, in media, page and date order.
struct StorePageList {
  enum Status { Listed, NoStore, StoreUnreadable };
  Status status = Listed;
  QString message;  // for the user, when the status is not Listed
  QString folder;   // html/ of the program folder, with a trailing separator
  std::vector<StoredPageName> pages;
};
StorePageList ListStoredPages(const ListingsRange &range);

// Reads one listed page of the folder (symbolic links are not followed, pages larger than
// kMaxPageBytes are not read). Safe to call from several threads.
struct ReadPageResult {
  PageFile::Status status = PageFile::Read;
  std::vector<ListedProgramme> programmes;
};
ReadPageResult ReadStoredPage(const QString &folder, const StoredPageName &name);

// Runs work(i) for every i in [0, n) on as many threads as the process has processors for (at
// most 16), and returns when every one has returned.
void ForEachInParallel(size_t n, const std::function<void(size_t)> &work);

// What to tell the user about pages that could not be read ("" when every page was read).
QString SkippedPagesText(int unreadable, int links);
