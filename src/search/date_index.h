#pragma once
// The search index of one broadcast date: the programme cells of every stored page of that date
// (all media and cable pages) with an inverted index of their n-grams (postings.h), laid out as
// one file that a search reads piece by piece, each piece checked on its own.
//
// What the file holds, each part with a 64-bit checksum (the header's and the directory's their
// own, every other part's in the directory, each cell's in its record, mixed with its number so
// that a record moved to another place fails):
//   header       magic, format version, the Unicode version the text was folded with, the date,
//                the size of the file and of the directory
//   directory    each page (file name, media, page, its stamp and state, its cells), the gram
//                blocks (first key, place, size), and where the other parts are
//   strings      the anchors and stations that the cells name
//   dictionary   text of the date's own cells (16 KB at most, compressed) that each cell's text
//                is compressed against
//   cell table   where each cell's record ends
//   gram blocks  the grams in key order with the cells that hold each, about 4 KB a block
//   cells        one record a cell: anchor, station, programmes, and its visible text compressed
//                with zstd against the dictionary (raw when that is no smaller)
//
// A search reads the header, the directory and the small parts after it in one read, the gram
// blocks of the query's grams, and then only the records of the cells that hold them all (the
// verification of the words is the caller's).
// A file is never mapped: another process can shorten it (a truncate, a restore with rsync
// --inplace, a file system that goes away), and a mapping of a shortened file kills the program
// with SIGBUS. A file that fails any check, is cut short, is of another format or Unicode
// version, is no index at all.
#include "page_reader.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

class CellSet;

// A programme of a cell (programmes.h): offsets into the cell's visible text.
struct CellProgramme {
  quint32 textBegin = 0, textEnd = 0;
  quint32 titleBegin = 0, titleEnd = 0;  // empty when the programme has no title
  qint16 start = -1, end = -1;          // minutes of the broadcast day, -1 without a time
  bool operator==(const CellProgramme &) const = default;
};

struct IndexedCell {
  QString text;       // visible text, '\n' at line breaks
  qint32 anchor = -1;   // into the strings of its page (IndexedPage) or date (DateIndex), -1 for none
  qint32 station = -1;  // the same, -1 where no header names one
  std::vector<CellProgramme> programmes;  // in text order (ReadProgrammes gives every cell one at least)
};

enum class PageState : quint8 {
  Indexed,     // read and indexed
  Unreadable,  // could not be read (no permission, a read error): counted, not searched
  Changing,    // changed while it was read: searched as read, and read again by the next search
};

struct IndexedPage {
  QString file;  // the page file in html/
  qint16 media = 0, page = 0;
  PageStamp stamp;
  PageState state = PageState::Indexed;
  QStringList strings;  // what the cells' anchor and station refer to
  std::vector<IndexedCell> cells;
};

// The cells, strings and programmes of a page read with ReadListingPage (no file, stamp or state).
IndexedPage IndexListingPage(const ListingPage &page);

// The index file of a date's pages, in their order (pages of no cells and pages not read count
// too: the file remembers their stamps). Empty when stop is requested meanwhile (it is looked
// at every 64 cells).
QByteArray BuildDateIndex(const QDate &date, const std::vector<IndexedPage> &pages, std::stop_token stop = {});

class DateIndex {
 public:
  struct Page {
    QString file;
    qint16 media = 0, page = 0;
    PageStamp stamp;
    PageState state = PageState::Indexed;
    quint32 firstCell = 0, cellCount = 0;  // the page's cells are numbered [firstCell, firstCell + cellCount)
  };

  DateIndex();
  ~DateIndex();
  DateIndex(DateIndex &&) noexcept;
  DateIndex &operator=(DateIndex &&) noexcept;

  // Opens an index file (read with read(2), never mapped; a symbolic link is not followed) or
  // an index in memory, and checks its header and directory: false when it is missing, damaged,
  // cut short or of another version or date.
  bool OpenFile(const QString &path, const QDate &date);
  bool OpenBytes(QByteArray bytes, const QDate &date);

  const std::vector<Page> &Pages() const { return pages_; }
  quint32 CellCount() const { return cellCount_; }

  // Into cells (of CellCount() cells): the cells that hold every gram of every word (folded, not
  // empty). False when a part it read fails its checks.
  bool Candidates(const std::vector<std::u16string> &words, CellSet &cells);

  // The records of the given cells (sorted, each below CellCount()), in that order; their anchor
  // and station refer to Strings(). False when a part fails its checks.
  bool ReadCells(const std::vector<quint32> &cells, std::vector<IndexedCell> &out);
  bool Strings(QStringList &out);

  // A page of the index whole (cells, strings, programmes, stamp), to carry it into the index
  // that replaces this one. False when a part fails its checks.
  bool ReadPage(int page, IndexedPage &out);

  // The byte ranges of each cell's record in the file, for tests of damage.
  bool CellRecordRanges(std::vector<std::pair<qint64, qint64>> &out);

 private:
  struct Source;
  struct Section {
    quint32 offset = 0, size = 0;
    quint64 checksum = 0;
  };
  struct Block {
    quint32 firstKey = 0, offset = 0, size = 0;
    quint64 checksum = 0;
  };
  bool ReadDirectory(const QDate &date);
  bool ReadSection(const Section &s, std::string &out);
  bool LoadCellTable();
  bool LoadDictionary();
  bool FindGram(quint32 key, quint32 &count, std::string &block, qsizetype &at);
  bool DecodeCell(quint32 cell, const char *data, qsizetype size, IndexedCell &out);

  std::unique_ptr<Source> source_;
  quint32 date_ = 0;
  std::vector<Page> pages_;
  quint32 cellCount_ = 0, stringCount_ = 0;
  Section strings_, dictionary_, cellTable_;
  quint32 dictionaryBytes_ = 0;
  quint32 cellsOffset_ = 0, cellsSize_ = 0;
  std::vector<Block> blocks_;
  std::vector<quint32> cellEnds_;  // loaded on first need
  std::string dictionaryText_;     // loaded on first need
  bool dictionaryLoaded_ = false;
  std::vector<std::pair<int, std::string>> blockCache_;  // blocks read by this search
};

// The checksum that the index's parts carry: 64 bits over their bytes, eight bytes at a time.
quint64 BlockChecksum(const char *data, qsizetype size);
