#pragma once
// The search index of one stored page: its programme cells with their folded text, laid out as
// one block of bytes. The block is what the page's cache file holds, and it is searched in place,
// whether it was just built or mapped from the cache file.
#include "page_reader.h"
#include "programmes.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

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

// A programme as the block keeps it (see Programme): offsets into its cell's visible text.
struct ProgrammeRecord {
  quint32 cell;
  quint32 textBegin, textEnd;
  quint32 titleBegin, titleEnd;
  qint16 start, end;  // minutes of the broadcast day, -1 without a time
};

// The index block of a page read with ReadListingPage.
QByteArray BuildPageIndex(const ListingPage &page, const PageStamp &stamp);

// Reads an index block in place; the bytes must outlive the view and stay unchanged (they are
// the program's own memory, never a mapping of a file that another process could shorten).
class PageIndexView {
 public:
  // Checks the block: false (and an empty view) for a block that is damaged (its checksum
  // fails), cut short, of another format version or built with other Unicode tables.
  bool Open(const char *data, qsizetype size);

  PageStamp Stamp() const { return stamp_; }
  int CellCount() const { return int(cellCount_); }

  // The cells (indices, in page order) whose folded text holds every word. Words are folded
  // (FoldReference) and not empty.
  void Find(const std::vector<std::u16string> &words, std::vector<int> &cells) const;

  int ProgrammeCount() const { return int(programmeCount_); }
  ProgrammeRecord Programme(int index) const;
  // The programmes of a cell: indices [first, last).
  void ProgrammesOf(int cell, int &first, int &last) const;

  QString Text(int cell) const;     // the cell's visible text
  QString Anchor(int cell) const;   // empty before the page's first anchor
  QString Station(int cell) const;  // empty where no header names one

  struct CellRecord;  // the block's record of a cell

 private:
  CellRecord Record(int cell) const;
  quint32 TextLength(int cell) const;
  QString String(qint32 index) const;

  PageStamp stamp_;
  quint32 cellCount_ = 0;
  quint32 anchorCount_ = 0;
  quint32 stringCount_ = 0;
  const char *cells_ = nullptr;
  const char *programmes_ = nullptr;
  quint32 programmeCount_ = 0;
  const quint32 *stringStarts_ = nullptr;
  const char16_t *strings_ = nullptr;
  const char16_t *folded_ = nullptr;
  quint64 foldedUnits_ = 0;
  const char16_t *text_ = nullptr;
};

// The first place at or after from where needle stands in haystack, or -1.
qsizetype FindUnits(const char16_t *haystack, qsizetype size, qsizetype from, const char16_t *needle,
                    qsizetype needleSize);

// The checksum that an index block carries: 64 bits over its bytes, eight bytes at a time.
quint64 BlockChecksum(const char *data, qsizetype size);
