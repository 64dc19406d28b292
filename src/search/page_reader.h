#pragma once
// Reads the programme cells out of a stored listing page.
//
// A stored page is the site's head up to its first META, then the listing table of each slot
// page (the first with its header row of station names, the later ones without), hour rows
// that the import marked with an anchor L<r><hh> in their first cell, and whatever markup the
// site put into its cells. The reader does not rely on the site's markup beyond that: it walks
// any tables tolerantly, as a browser would lay them out.
//
// - Rows may lack their start tag (a cell outside a row starts one) and tables their start or
//   end tag. rowspan and colspan are followed, so each cell has its column in the grid. A table
//   inside a cell is a grid of its own; its text does not belong to the outer cell.
// - The rows of a table before its first hour row (a row holding an hour anchor) are its header
//   rows, as are rows of <th> cells only: a column's station is the text of the header cell over
//   it in the last header row. A table without a header row takes the stations of the last
//   header row of the page for every row that is exactly as wide; otherwise it names no station.
//   A table without any hour row has no header rows but those of <th> cells.
// - A programme cell is any <td> that is not the hour label: not the cell holding the row's
//   anchor, nor a cell of only digits (or nothing) in a column where the table has its labels.
//   Its hour and anchor are those of the row it starts in; a row without an anchor takes the
//   last anchor before it in the page. Cells without visible text are left out, and a cell in
//   the label column has no station.
// - Text is what a browser shows: tags, comments, scripts, styles and the like do not count;
//   character references are decoded; a picture counts as its alt text, as a word of its own;
//   white space runs become one blank. A line break (<br>, and the block elements p, div, li
//   and the like) becomes '\n' and so separates words, as it does on the screen.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

struct ListingCell {
  QString text;      // visible text, blanks collapsed, '\n' at line breaks, no blank at its ends
  int anchor = -1;   // index into ListingPage::anchors, -1 before the page's first anchor
  int station = -1;  // index into ListingPage::stations, -1 where no header row names one
  int column = 0;    // the cell's first column in its table's grid
  int table = 0;     // which table of the page (in order of their start)
  // Where the text was bold (<b>, <strong>): [begin, end) of text, in order, apart.
  std::vector<std::pair<int, int>> bold;
  // The pictures with an alt text: where the alt text stands in text, and the alt text.
  std::vector<std::pair<int, QString>> pictures;
};

struct ListingPage {
  QStringList anchors;   // anchor names as the page writes them ("L013"), in page order
  QStringList stations;  // station names, each once
  std::vector<ListingCell> cells;  // in page order
};

// An hour anchor's name: "L", the row index r and the two-digit hour label hh (L013, L113, L125).
// Returns the hour label, or -1 when the name is no hour anchor.
int HourOfAnchor(QStringView name);

// Pages larger than this are not read (a stored page is some hundred kilobytes).
inline constexpr qsizetype kMaxPageBytes = 16 * 1024 * 1024;

// The state of a page file that any writing changes. The store's writers replace files by
// renaming a new one into place, which gives a new inode; a page edited in place changes its
// change time, which no user can set back (the modification time can be, with touch -r).
struct PageStamp {
  qint64 size = -1;
  qint64 mtimeNs = 0;
  qint64 ctimeNs = 0;
  quint64 inode = 0;
  bool operator==(const PageStamp &) const = default;
};

struct stat;
PageStamp PageStampOf(const struct stat &st);

// A page file read whole.
struct PageFile {
  enum Status { Read, Unreadable, Link };
  Status status = Unreadable;
  QByteArray bytes;
  PageStamp stamp;  // of the bytes read; invalid (size -1) when the file changed while it was read
};

// Reads a page file whole, never through a symbolic link (Link) and only a regular file of at
// most kMaxPageBytes; one that cannot be opened or read to its end, or is none such, is
// Unreadable. Safe to call from several threads.
PageFile ReadPageFile(const QString &path);

// The programme cells of a stored page, from its Shift-JIS bytes (invalid bytes are decoded as
// SjisToUnicode does, and the rest is read). Never fails: a page that is no listing gives what cells it has.
ListingPage ReadListingPage(QByteArrayView sjisBytes);
// The same from decoded text.
ListingPage ReadListingText(QStringView html);
