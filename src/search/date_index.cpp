/*
 * Builds and reads back the binary index of one date's listing pages: the text and programmes of
 * each cell and, for each gram of the folded text, the cells that hold it. BuildDateIndex makes
 * the parts first, then a directory of their places, then a header that seals the directory.
 * Opening an index parses only the header and the directory; sections, gram blocks and cell
 * records are read and checked when a method needs them. Candidates narrows a query to the cells
 * that hold all its grams, and ReadCells decodes the chosen ones. A failed check makes the method
 * return false, and a failed open leaves the index empty.
 */
#include "date_index.h"

#include "fold.h"
#include "postings.h"
#include "programmes.h"

#include <QChar>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

// Numbers are stored in the machine's byte order (the cache never leaves the machine); offsets
// are 32 bits (a date's pages are at most a few hundred megabytes).
namespace {

constexpr char kMagic[8] = {'K', 'V', 'S', 'D', 'A', 'T', 'E', '\n'};
// ReadDirectory refuses any other number, so a change to the layout or to a checksum needs a new
// one here.
constexpr quint32 kFormatVersion = 1;
constexpr qsizetype kFirstRead = 32768;          // the header, the directory and what follows
// GramBlocks never splits a list, so one long list can make a block larger than this.
constexpr qsizetype kBlockBytes = 4096;          // a gram block's aim
constexpr qsizetype kDictionaryBytes = 16384;    // the most text the dictionary takes
constexpr qsizetype kRawTextBelow = 24;          // texts of fewer units are kept raw
// OpenFile refuses larger files, which keeps every place in the file within 32 bits.
constexpr qint64 kMaxFileBytes = qint64(1) << 31;
// Numbers in a record above this are refused on reading, so the sum of two of them fits in 32 bits
// and a damaged length cannot ask for a huge text.
constexpr quint32 kMaxTextUnits = 1u << 24;
constexpr qint64 kMergeGap = 4096;  // parts of the file this close are read together
constexpr int kCompressionLevel = 1;
constexpr quint8 kZstdMagic[4] = {0x28, 0xB5, 0x2F, 0xFD};  // the start of every zstd frame, left out

struct Header {
  char magic[8];
  quint32 version;
  // Qt's Unicode version when the index was built; an index made under another version is refused
  // on opening.
  quint32 unicodeVersion;
  quint32 date;
  quint32 directorySize;
  quint64 directoryChecksum;
  quint64 fileSize;
  quint64 headerChecksum;  // of the header with this field 0
};
// 8 bytes of magic, four 4-byte and three 8-byte fields fill the struct without padding, so that
// summing its raw bytes gives the same result when writing and reading.
static_assert(sizeof(Header) == 48);

// 5 January 2026 becomes 20260105; an invalid date or a year before 1 becomes 0.
quint32 DateNumber(const QDate &d) { return d.isValid() && d.year() > 0 ? quint32(d.year() * 10000 + d.month() * 100 + d.day()) : 0; }

// The header comes by value, so setting the field to 0 leaves the caller's header as it was.
quint64 HeaderChecksum(Header h) {
  h.headerChecksum = 0;
  return BlockChecksum(reinterpret_cast<const char *>(&h), sizeof h);
}

// A cell record's checksum: of its bytes, mixed with its date and number.
quint32 CellChecksum(const char *data, qsizetype size, quint32 date, quint32 cell) {
  // Date and cell number fill the two halves of one word, so a record that turns up under another
  // cell, or in another date's file, fails its check even though its bytes are whole.
  const quint64 h = BlockChecksum(data, size) ^ ((quint64(date) << 32 | cell) * 0x9E3779B97F4A7C15ull);
  return quint32(h ^ (h >> 32));
}

// The type of v alone decides how many bytes are written; it must be the type the reader passes to
// Cursor::Get for the same field.
template <typename T>
void Put(std::string &out, T v) {
  out.append(reinterpret_cast<const char *>(&v), sizeof v);
}

// Reads fixed-size numbers and byte runs from a range, never past its end.
struct Cursor {
  const char *p, *end;
  template <typename T>
  bool Get(T &v) {
    // The bytes left are compared before p moves, so a failed read leaves the cursor where it was.
    if (end - p < qsizetype(sizeof v)) return false;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return true;
  }
  bool Varint(quint64 &v) { return ReadVarint(p, end, v); }
  // Hands out a pointer into the range itself, valid only as long as the bytes the cursor runs
  // over.
  bool Skip(qsizetype n, const char *&at) {
    if (n < 0 || end - p < n) return false;
    at = p;
    p += n;
    return true;
  }
};

// zstd contexts, one of each per thread.
ZSTD_CCtx *CompressionContext() {
  // Kept until the thread ends, so that the many short texts of a date do not each pay for setting
  // up a context.
  thread_local std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx *)> c(ZSTD_createCCtx(), ZSTD_freeCCtx);
  return c.get();
}
ZSTD_DCtx *DecompressionContext() {
  thread_local std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx *)> d(ZSTD_createDCtx(), ZSTD_freeDCtx);
  return d.get();
}

// The cells that hold each gram while a date's index is built: a table from key to list, open
// addressing, each slot with its key, the last cell added (so that a cell counts once) and its
// list, so that adding a gram a cell holds again touches one slot only.
class GramLists {
 public:
  // Cells must come in rising order, as BuildCells gives them, because only the last cell is
  // compared: 3, 3, 5 leaves the list 3, 5, but 3, 5, 3 would leave 3 in it twice.
  void Add(quint32 key, quint32 cell) {
    // A unigram's slot is its unit's.
    if (key < 0x10000) {
      Slot &slot = units_[key];
      if (slot.list == 0) {
        slot = {key, cell, New(key, cell)};
      } else if (slot.last != cell) {
        slot.last = cell;
        Push(lists_[slot.list - 1], cell);
      }
      return;
    }
    // Linear probing: the search walks on from the hashed slot until it meets the key or an empty
    // slot. There is always an empty one, since Grow keeps at least half of them free.
    size_t s = Hash(key);
    while (true) {
      Slot &slot = slots_[s];
      if (slot.list == 0) break;
      if (slot.key == key) {
        if (slot.last != cell) {
          slot.last = cell;
          Push(lists_[slot.list - 1], cell);
        }
        return;
      }
      s = (s + 1) & (slots_.size() - 1);
    }
    slots_[s] = {key, cell, New(key, cell)};
    // With 4,096 slots the table doubles on its 2,049th key.
    if (2 * ++bigrams_ > slots_.size()) Grow();
  }
  // The lists in key order.
  std::vector<quint32> Order() const {
    // Lists are numbered in the order their keys first came, so it is the numbers that get sorted
    // and the lists stay in place. GramBlocks needs rising keys for its steps.
    std::vector<quint32> order(keys_.size());
    for (quint32 k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [this](quint32 a, quint32 b) { return keys_[a] < keys_[b]; });
    return order;
  }
  quint32 Key(quint32 list) const { return keys_[list]; }
  // The cells of a list, in order.
  void Cells(quint32 list, std::vector<quint32> &out) const {
    const List &l = lists_[list];
    if (l.bits.empty()) {
      out = l.cells;
      return;
    }
    out.clear();
    // w &= w - 1 clears the lowest set bit, so the numbers come out rising: bits 0 and 5 of word 1
    // give the cells 64 and 69.
    for (size_t k = 0; k < l.bits.size(); ++k)
      for (quint64 w = l.bits[k]; w != 0; w &= w - 1) out.push_back(quint32(k * 64 + size_t(std::countr_zero(w))));
  }
  // Empty again for a date of the given number of cells, its room kept.
  void Clear(quint32 universe) {
    // To be set before the first Add of a date: Push takes from it both the moment to change to a
    // bitmap and the bitmap's size.
    universe_ = universe;
    // Only the unit slots in use are emptied, found through the keys, so this has to come before
    // keys_.clear().
    for (quint32 key : keys_)
      if (key < 0x10000) units_[key] = Slot();
    std::fill(slots_.begin(), slots_.end(), Slot());
    keys_.clear();
    lists_.clear();
    bigrams_ = 0;
  }

 private:
  struct Slot {
    quint32 key = 0, last = 0, list = 0;  // list: its index + 1, 0 for an empty slot
  };
  // A gram's cells: numbers while they are few, a bitmap of the date's cells once that is no
  // larger (so that a date's lists never take more than a bitmap a gram).
  struct List {
    std::vector<quint32> cells;
    std::vector<quint64> bits;
  };
  void Push(List &l, quint32 cell) const {
    if (!l.bits.empty()) {
      l.bits[cell / 64] |= quint64(1) << (cell % 64);
      return;
    }
    l.cells.push_back(cell);
    // A number costs 32 bits and a bitmap one bit for each cell of the date: with 6,400 cells the
    // change comes at the 200th number, as 200 * 32 = 6,400.
    if (quint64(l.cells.size()) * 32 >= universe_) {
      l.bits.assign((size_t(universe_) + 63) / 64, 0);
      for (quint32 c : l.cells) l.bits[c / 64] |= quint64(1) << (c % 64);
      // Assigning a new vector gives the memory back, where clear() would keep it.
      l.cells = std::vector<quint32>();
    }
  }
  // Returns the index of the new list + 1, the form that Slot::list holds, because the size is
  // taken after adding.
  quint32 New(quint32 key, quint32 cell) {
    keys_.push_back(key);
    lists_.emplace_back();
    Push(lists_.back(), cell);
    return quint32(lists_.size());
  }
  // Takes the upper half of the product, which depends on all bits of the key, and masks it; the
  // mask needs a table size that is a power of two.
  size_t Hash(quint32 key) const { return size_t((quint64(key) * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1); }
  // Each slot is placed again because the mask has changed. The old keys are all different, so
  // looking for an empty slot is enough, and the lists stay put since a slot holds only their
  // number.
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot &slot : old) {
      if (slot.list == 0) continue;
      size_t s = Hash(slot.key);
      while (slots_[s].list != 0) s = (s + 1) & (slots_.size() - 1);
      slots_[s] = slot;
    }
  }
  std::vector<Slot> units_ = std::vector<Slot>(0x10000);
  // Has to start as a power of two; doubling keeps it one.
  std::vector<Slot> slots_ = std::vector<Slot>(4096);
  size_t bigrams_ = 0;
  std::vector<quint32> keys_;
  std::vector<List> lists_;
  quint32 universe_ = 0;
};

// The dictionary: the text of cells spread over the date, up to kDictionaryBytes.
std::u16string DictionaryText(const std::vector<IndexedPage> &pages) {
  qsizetype units = 0;
  for (const IndexedPage &p : pages)
    for (const IndexedCell &c : p.cells) units += c.text.size();
  // Counted in UTF-16 units of two bytes, so 8,192 of them.
  const qsizetype want = kDictionaryBytes / 2;
  // Every stride-th cell gives about want units.
  const quint32 stride = units <= want ? 1 : quint32(std::max<qsizetype>(1, units / want));
  // For 100,000 units the stride is 100,000 / 8,192 = 12, and every twelfth cell of the date gives
  // about 8,333 units, of which the first 8,192 are taken.
  std::u16string dict;
  quint32 k = 0;
  for (const IndexedPage &p : pages) {
    for (const IndexedCell &c : p.cells) {
      if (k++ % stride != 0) continue;
      const qsizetype room = want - qsizetype(dict.size());
      if (room <= 0) return dict;
      // The last text may be cut anywhere, as zstd matches the dictionary as plain bytes.
      dict.append(reinterpret_cast<const char16_t *>(c.text.utf16()), size_t(std::min<qsizetype>(room, c.text.size())));
    }
  }
  return dict;
}

// A cell's record: anchor, station, programmes, then its text, compressed against cdict when
// that is smaller; the checksum before it all.
void AppendCellRecord(const IndexedCell &c, qint32 anchor, qint32 station, const ZSTD_CDict *cdict, quint32 date,
                      quint32 cell, std::string &record, std::string &out) {
  // A scratch buffer of the caller's, whose room serves one cell after another; the finished
  // record goes to the end of out.
  record.clear();
  // One is added so that -1, for none, can be written as an unsigned number: -1 becomes 0 and
  // string 4 becomes 5. DecodeCell takes it off again.
  AppendVarint(record, quint64(anchor + 1));
  AppendVarint(record, quint64(station + 1));
  AppendVarint(record, c.programmes.size());
  for (const CellProgramme &p : c.programmes) {
    // Ranges are written as a start and a length, which keeps the numbers small: 300 to 340
    // becomes 300 and 40. The end must therefore not lie before the start.
    AppendVarint(record, p.textBegin);
    AppendVarint(record, p.textEnd - p.textBegin);
    AppendVarint(record, p.titleBegin);
    AppendVarint(record, p.titleEnd - p.titleBegin);
    AppendVarint(record, quint64(p.start + 1));
    AppendVarint(record, quint64(p.end + 1));
  }
  const size_t rawBytes = size_t(c.text.size()) * 2;
  thread_local std::string packed;
  bool compressed = false;
  if (cdict && c.text.size() >= kRawTextBelow) {
    packed.resize(ZSTD_compressBound(rawBytes));
    const size_t n = ZSTD_compress_usingCDict(CompressionContext(), packed.data(), packed.size(), c.text.utf16(), rawBytes, cdict);
    // The compressed form must win without its first four bytes, which are not stored. A text of
    // 30 units is 60 bytes raw: a frame of 63 bytes is kept, as 59 remain, and one of 64 is not.
    // An error from zstd also falls back to the raw text.
    compressed = !ZSTD_isError(n) && n > 4 && std::memcmp(packed.data(), kZstdMagic, 4) == 0 && n - 4 < rawBytes;
    if (compressed) packed.resize(n);
  }
  // The lowest bit says whether the text is compressed and the rest is its length in units: 30
  // units give 61 compressed and 60 raw.
  AppendVarint(record, quint64(c.text.size()) << 1 | (compressed ? 1 : 0));
  if (compressed) record.append(packed.data() + 4, packed.size() - 4);
  else record.append(reinterpret_cast<const char *>(c.text.utf16()), rawBytes);
  // The checksum is fixed-size and counts as part of the record, so the ends in the cell table
  // include it.
  Put(out, CellChecksum(record.data(), qsizetype(record.size()), date, cell));
  out += record;
}

// The offset here counts from the first block; Directory turns it into a place in the file.
struct BlockRef {
  quint32 firstKey, offset, size;
  quint64 checksum;
};

// The gram blocks: grams in key order, each with its count, then their lists.
std::string GramBlocks(const GramLists &grams, quint32 cellCount, std::vector<BlockRef> &refs) {
  // Entries and lists are gathered apart, because a block holds all its entries before its first
  // list.
  std::string out, entries, lists;
  quint32 firstKey = 0, previous = 0, n = 0;
  const auto flush = [&] {
    if (n == 0) return;
    std::string block;
    AppendVarint(block, n);
    block += entries;
    block += lists;
    refs.push_back({firstKey, quint32(out.size()), quint32(block.size()), BlockChecksum(block.data(), qsizetype(block.size()))});
    out += block;
    entries.clear();
    lists.clear();
    n = 0;
  };
  std::vector<quint32> cells;
  for (quint32 list : grams.Order()) {
    const quint32 key = grams.Key(list);
    grams.Cells(list, cells);
    const qsizetype bytes = PostingsBytes(quint32(cells.size()), cellCount);
    // The block is closed before a gram that would carry it past the aim. A gram that opens a
    // block is taken whatever its size, hence the test of n.
    if (n > 0 && qsizetype(entries.size() + lists.size()) + 10 + bytes > kBlockBytes) flush();
    // The first entry of a block has step 0, its key being in the BlockRef: the keys 70, 75 and 90
    // are written as 70 there and the steps 0, 5 and 15. Each block can thus be read without the
    // one before it.
    if (n == 0) firstKey = previous = key;
    AppendVarint(entries, key - previous);
    AppendVarint(entries, cells.size());
    previous = key;
    AppendPostings(cells, cellCount, lists);
    ++n;
  }
  // The last block is seldom full, so nothing in the loop has closed it; without any gram this
  // adds nothing.
  flush();
  return out;
}

}  // namespace

// Fills only the strings and the cells; file, media, page, stamp and state are left for the caller
// to set.
IndexedPage IndexListingPage(const ListingPage &page) {
  IndexedPage out;
  out.strings = page.anchors + page.stations;
  // Both kinds of string share one list, stations behind anchors, so a station's index moves up by
  // the number of anchors: with three anchors, station 1 becomes string 4. A missing station stays
  // -1.
  const qint32 stations = qint32(page.anchors.size());
  out.cells.resize(page.cells.size());
  for (size_t k = 0; k < page.cells.size(); ++k) {
    const ListingCell &c = page.cells[k];
    out.cells[k].text = c.text;
    out.cells[k].anchor = c.anchor;
    out.cells[k].station = c.station < 0 ? -1 : stations + c.station;
  }
  for (const Programme &p : ReadProgrammes(page))
    out.cells[size_t(p.cell)].programmes.push_back({quint32(p.textBegin), quint32(p.textEnd), quint32(p.titleBegin),
                                                    quint32(p.titleEnd), qint16(p.start), qint16(p.end)});
  return out;
}

namespace {

// The parts of a date's file after its directory, as they are written.
struct Parts {
  // Set by BuildDateIndex before BuildCells runs, which sizes the gram lists by it.
  quint32 cellCount = 0;
  QStringList strings;         // of every page, each once
  std::string stringPart;      // their starts, then their units
  quint32 dictionaryBytes = 0; // the dictionary's size before compression
  std::string dictionaryPart;
  std::string table;           // where each cell's record ends
  std::vector<BlockRef> blockRefs;
  std::string blocks;
  std::string cells;           // the records
};

// The records of every cell and the gram blocks; false when stop is requested meanwhile.
bool BuildCells(const QDate &date, const std::vector<IndexedPage> &pages, std::stop_token stop, Parts &parts) {
  QHash<QString, qint32> stringIndex;
  // Turns a page's own string index into one for the whole date, giving a string its number when a
  // cell first uses it. Strings no cell refers to are therefore not stored, and an index outside
  // the page's list becomes -1.
  const auto stringOf = [&](const IndexedPage &p, qint32 i) -> qint32 {
    if (i < 0 || i >= p.strings.size()) return -1;
    auto it = stringIndex.constFind(p.strings[i]);
    if (it == stringIndex.constEnd()) {
      it = stringIndex.insert(p.strings[i], qint32(parts.strings.size()));
      parts.strings << p.strings[i];
    }
    return *it;
  };
  const std::u16string dictionary = DictionaryText(pages);
  parts.dictionaryBytes = quint32(dictionary.size() * 2);
  // Null for a date without text, or when zstd cannot make it; the records then keep their text
  // raw.
  std::unique_ptr<ZSTD_CDict, size_t (*)(ZSTD_CDict *)> cdict(
      dictionary.empty() ? nullptr : ZSTD_createCDict(dictionary.data(), dictionary.size() * 2, kCompressionLevel),
      ZSTD_freeCDict);
  if (!dictionary.empty()) {
    parts.dictionaryPart.resize(ZSTD_compressBound(dictionary.size() * 2));
    const size_t n = ZSTD_compressCCtx(CompressionContext(), parts.dictionaryPart.data(), parts.dictionaryPart.size(),
                                       dictionary.data(), dictionary.size() * 2, kCompressionLevel);
    parts.dictionaryPart.resize(ZSTD_isError(n) ? 0 : n);
  }
  // One table a thread, its room used again (its table of units alone is 768 KB).
  thread_local GramLists grams;
  // The lists outlive the call and may still hold a date that was stopped halfway, so they are
  // emptied at the start and not at the end.
  grams.Clear(parts.cellCount);
  std::string record;
  std::u16string folded;
  quint32 cell = 0;
  for (const IndexedPage &p : pages) {
    for (const IndexedCell &c : p.cells) {
      // Asked at cells 0, 64, 128 and so on, which keeps the cost of asking small.
      if (cell % 64 == 0 && stop.stop_requested()) return false;
      // The grams come from the folded text, while the record keeps the text as it was for display
      // and exact checks.
      folded.clear();
      AppendFoldedText(c.text, folded);
      ForEachGram(folded, [&](quint32 key) { grams.Add(key, cell); });
      AppendCellRecord(c, stringOf(p, c.anchor), stringOf(p, c.station), cdict.get(), DateNumber(date), cell, record,
                       parts.cells);
      // The size after a record is added is its end; its start is the end of the record before it.
      Put(parts.table, quint32(parts.cells.size()));
      ++cell;
    }
  }
  parts.blocks = GramBlocks(grams, parts.cellCount, parts.blockRefs);
  // Starts count units, not bytes, and there is one more of them than strings, so that the last
  // string has an end too: strings of 3 and 5 units give 0, 3, 8.
  quint32 at = 0;
  Put(parts.stringPart, at);
  for (const QString &s : parts.strings) Put(parts.stringPart, at += quint32(s.size()));
  for (const QString &s : parts.strings)
    parts.stringPart.append(reinterpret_cast<const char *>(s.utf16()), size_t(s.size()) * 2);
  return true;
}

// The directory, with the parts after it from base on (every field has a fixed size, so that
// its size is known before the places are).
std::string Directory(const Parts &parts, const std::vector<IndexedPage> &pages, quint32 base) {
  // The order and widths of the fields here are those ReadDirectory expects, so the two have to
  // change together.
  std::string d;
  Put(d, quint32(pages.size()));
  Put(d, parts.cellCount);
  Put(d, quint32(parts.strings.size()));
  Put(d, quint32(parts.blockRefs.size()));
  quint32 at = base;
  // The places are worked out by adding sizes in the order in which BuildDateIndex writes the
  // parts.
  for (const std::string *part : {&parts.stringPart, &parts.dictionaryPart, &parts.table}) {
    Put(d, at);
    Put(d, quint32(part->size()));
    Put(d, BlockChecksum(part->data(), qsizetype(part->size())));
    at += quint32(part->size());
  }
  // The gram blocks and the records get no checksum as a whole: each block and each record carries
  // its own, so that one can be checked without reading the others.
  const quint32 blocksAt = at;
  at += quint32(parts.blocks.size());
  Put(d, parts.dictionaryBytes);
  Put(d, at);
  Put(d, quint32(parts.cells.size()));
  quint32 first = 0;
  for (const IndexedPage &p : pages) {
    const QByteArray name = p.file.toUtf8();
    Put(d, quint16(name.size()));
    d.append(name.constData(), size_t(name.size()));
    Put(d, p.media);
    Put(d, p.page);
    Put(d, quint8(p.state));
    Put(d, p.stamp.size);
    Put(d, p.stamp.mtimeNs);
    Put(d, p.stamp.ctimeNs);
    Put(d, p.stamp.inode);
    // The cells are numbered through all pages, so a page is a first number and a count: pages of
    // 10 and 7 cells begin at 0 and 10.
    Put(d, first);
    Put(d, quint32(p.cells.size()));
    first += quint32(p.cells.size());
  }
  for (const BlockRef &b : parts.blockRefs) {
    Put(d, b.firstKey);
    Put(d, blocksAt + b.offset);
    Put(d, b.size);
    Put(d, b.checksum);
  }
  return d;
}

}  // namespace

// An empty result means that stop was requested; a finished index has at least its header, even
// for no pages.
QByteArray BuildDateIndex(const QDate &date, const std::vector<IndexedPage> &pages, std::stop_token stop) {
  Parts parts;
  for (const IndexedPage &p : pages) parts.cellCount += quint32(p.cells.size());
  if (!BuildCells(date, pages, stop, parts)) return QByteArray();
  // The first call only measures: its places are wrong, but its size is already the final one.
  const quint32 base = quint32(sizeof(Header) + Directory(parts, pages, 0).size());
  const std::string dir = Directory(parts, pages, base);

  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = kFormatVersion;
  h.unicodeVersion = quint32(QChar::currentUnicodeVersion());
  h.date = DateNumber(date);
  h.directorySize = quint32(dir.size());
  h.directoryChecksum = BlockChecksum(dir.data(), qsizetype(dir.size()));
  // This order is the one Directory has counted through; changing it in one place alone would make
  // the places point into the wrong parts.
  const std::initializer_list<const std::string *> after = {&parts.stringPart, &parts.dictionaryPart, &parts.table,
                                                            &parts.blocks, &parts.cells};
  h.fileSize = base;
  for (const std::string *part : after) h.fileSize += part->size();
  // Comes last, as it covers all the other fields.
  h.headerChecksum = HeaderChecksum(h);

  QByteArray file;
  file.reserve(qsizetype(h.fileSize));
  file.append(reinterpret_cast<const char *>(&h), sizeof h);
  file.append(dir.data(), qsizetype(dir.size()));
  for (const std::string *part : after) file.append(part->data(), qsizetype(part->size()));
  return file;
}

// Where the index's bytes come from: a file read with pread (its first bytes kept), or memory.
struct DateIndex::Source {
  int fd = -1;
  QByteArray bytes;  // the index in memory, or the first bytes of the file
  qint64 size = 0;
  bool inMemory = false;

  ~Source() {
    if (fd >= 0) ::close(fd);
  }

  // Gives the whole range or false. A range wholly inside the kept bytes costs no system call; one
  // that reaches past them is read from the file in full.
  bool Read(qint64 offset, qint64 n, std::string &out) {
    if (offset < 0 || n < 0 || offset + n > size) return false;
    out.resize(size_t(n));
    if (offset + n <= bytes.size()) {
      std::memcpy(out.data(), bytes.constData() + offset, size_t(n));
      return true;
    }
    if (inMemory) return false;
    qint64 got = 0;
    while (got < n) {
      // pread may return fewer bytes than asked for, so the loop goes on from where it stopped. It
      // does not use or move the descriptor's file position.
      const ssize_t r = ::pread(fd, out.data() + got, size_t(n - got), off_t(offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;  // cut short meanwhile
      got += r;
    }
    return true;
  }
};

// These stand below Source because destroying or replacing an index destroys its Source, which
// needs the complete type.
DateIndex::DateIndex() = default;
DateIndex::~DateIndex() = default;
DateIndex::DateIndex(DateIndex &&) noexcept = default;
DateIndex &DateIndex::operator=(DateIndex &&) noexcept = default;

bool DateIndex::OpenFile(const QString &path, const QDate &date) {
  *this = DateIndex();
  auto source = std::make_unique<Source>();
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  source->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (source->fd < 0) return false;
  struct stat st;
  // The checks use the open descriptor, so they hold for the very file that is read, even if the
  // path is given to another file meanwhile.
  if (::fstat(source->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < qint64(sizeof(Header)) ||
      st.st_size > kMaxFileBytes)
    return false;
  source->size = st.st_size;
  std::string head;
  if (!source->Read(0, std::min<qint64>(st.st_size, kFirstRead), head)) return false;
  source->bytes = QByteArray(head.data(), qsizetype(head.size()));
  // ReadDirectory reads through source_, so it has to be in place first. If it fails, assigning an
  // empty index drops the fields it has already filled and closes the file.
  source_ = std::move(source);
  if (ReadDirectory(date)) return true;
  *this = DateIndex();
  return false;
}

bool DateIndex::OpenBytes(QByteArray bytes, const QDate &date) {
  *this = DateIndex();
  auto source = std::make_unique<Source>();
  // Taken before the move, which leaves bytes without its content.
  source->size = bytes.size();
  source->bytes = std::move(bytes);
  source->inMemory = true;
  source_ = std::move(source);
  if (ReadDirectory(date)) return true;
  *this = DateIndex();
  return false;
}

bool DateIndex::ReadDirectory(const QDate &date) {
  std::string headBytes;
  if (!source_->Read(0, sizeof(Header), headBytes)) return false;
  Header h;
  std::memcpy(&h, headBytes.data(), sizeof h);
  // The recorded size must equal the real one, so a file cut short is refused before its directory
  // is looked at.
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kFormatVersion ||
      h.unicodeVersion != quint32(QChar::currentUnicodeVersion()) || h.date != DateNumber(date) ||
      h.fileSize != quint64(source_->size) || HeaderChecksum(h) != h.headerChecksum ||
      h.directorySize > source_->size - qint64(sizeof h))
    return false;
  std::string dir;
  if (!source_->Read(sizeof h, h.directorySize, dir) ||
      BlockChecksum(dir.data(), qsizetype(dir.size())) != h.directoryChecksum)
    return false;
  date_ = h.date;
  const quint32 base = quint32(sizeof h) + h.directorySize;
  // Parts must lie behind the directory and inside the file. The sum is made in 64 bits, so that
  // an offset and a size of 32 bits each cannot wrap round to a small number.
  const auto inFile = [&](quint64 offset, quint64 size) { return offset >= base && offset + size <= h.fileSize; };

  Cursor c{dir.data(), dir.data() + dir.size()};
  quint32 pageCount = 0, blockCount = 0;
  if (!c.Get(pageCount) || !c.Get(cellCount_) || !c.Get(stringCount_) || !c.Get(blockCount)) return false;
  for (Section *s : {&strings_, &dictionary_, &cellTable_})
    if (!c.Get(s->offset) || !c.Get(s->size) || !c.Get(s->checksum) || !inFile(s->offset, s->size)) return false;
  // The cell table takes four bytes a cell, and the strings need one start more than there are
  // strings: three strings, at least 16 bytes. LoadCellTable and Strings copy without checking
  // again because of this.
  if (!c.Get(dictionaryBytes_) || !c.Get(cellsOffset_) || !c.Get(cellsSize_) || !inFile(cellsOffset_, cellsSize_) ||
      cellTable_.size != quint64(cellCount_) * 4 || dictionaryBytes_ > 2 * kDictionaryBytes ||
      quint64(stringCount_) * 4 + 4 > strings_.size)
    return false;
  // Counts beyond what the directory could hold are refused before anything is made of them.
  if (pageCount > dir.size() / 40 || blockCount > dir.size() / 20) return false;
  quint32 first = 0;
  for (quint32 k = 0; k < pageCount; ++k) {
    Page p;
    quint16 nameSize = 0;
    const char *name = nullptr;
    quint8 state = 0;
    if (!c.Get(nameSize) || !c.Skip(nameSize, name) || !c.Get(p.media) || !c.Get(p.page) || !c.Get(state) ||
        !c.Get(p.stamp.size) || !c.Get(p.stamp.mtimeNs) || !c.Get(p.stamp.ctimeNs) || !c.Get(p.stamp.inode) ||
        !c.Get(p.firstCell) || !c.Get(p.cellCount))
      return false;
    // Pages must follow one another without gaps. The count is compared with the cells still left,
    // a difference that cannot wrap because first never passes cellCount_.
    if (state > quint8(PageState::Changing) || p.firstCell != first || p.cellCount > cellCount_ - first) return false;
    p.file = QString::fromUtf8(name, nameSize);
    p.state = PageState(state);
    first += p.cellCount;
    pages_.push_back(std::move(p));
  }
  if (first != cellCount_) return false;
  for (quint32 k = 0; k < blockCount; ++k) {
    Block b;
    if (!c.Get(b.firstKey) || !c.Get(b.offset) || !c.Get(b.size) || !c.Get(b.checksum) || !inFile(b.offset, b.size))
      return false;
    // The binary searches over the blocks need strictly rising first keys.
    if (!blocks_.empty() && b.firstKey <= blocks_.back().firstKey) return false;
    blocks_.push_back(b);
  }
  // Bytes left over mean that the counts and the content do not agree.
  return c.p == c.end;
}

// The bytes may already be in out when this returns false, so they count only after true.
bool DateIndex::ReadSection(const Section &s, std::string &out) {
  return source_->Read(s.offset, s.size, out) && BlockChecksum(out.data(), qsizetype(out.size())) == s.checksum;
}

bool DateIndex::LoadCellTable() {
  // Without cells an empty cellEnds_ would look like a loaded table, so in that case the table is
  // read and checked each time.
  if (cellEnds_.size() == cellCount_ && cellCount_ > 0) return true;
  std::string table;
  if (!ReadSection(cellTable_, table)) return false;
  std::vector<quint32> ends(cellCount_);
  if (cellCount_ > 0) std::memcpy(ends.data(), table.data(), table.size());
  quint32 previous = 0;
  for (quint32 e : ends) {
    if (e < previous + 4 || e > cellsSize_) return false;  // a record is at least its checksum
    previous = e;
  }
  // The last record must end where the records' part ends, so no byte there is left unaccounted
  // for.
  if (previous != cellsSize_) return false;
  cellEnds_ = std::move(ends);
  return true;
}

bool DateIndex::LoadDictionary() {
  if (dictionaryLoaded_) return true;
  if (dictionary_.size > 0) {
    std::string packed;
    if (!ReadSection(dictionary_, packed)) return false;
    // ReadDirectory has limited this size to 32,768 bytes, so a damaged number cannot ask for
    // more.
    dictionaryText_.resize(dictionaryBytes_);
    const size_t n = ZSTD_decompressDCtx(DecompressionContext(), dictionaryText_.data(), dictionaryText_.size(),
                                         packed.data(), packed.size());
    if (ZSTD_isError(n) || n != dictionaryBytes_) return false;
  }
  dictionaryLoaded_ = true;
  return true;
}

bool DateIndex::Strings(QStringList &out) {
  out.clear();
  std::string part;
  if (!ReadSection(strings_, part)) return false;
  std::vector<quint32> starts(size_t(stringCount_) + 1);
  std::memcpy(starts.data(), part.data(), starts.size() * 4);
  const quint64 units = (part.size() - starts.size() * 4) / 2;
  // Starts that begin at 0, end at the number of units and, as the loop checks, never fall keep
  // every string inside the text.
  if (starts[0] != 0 || starts.back() != units || (part.size() - starts.size() * 4) % 2 != 0) return false;
  const char *text = part.data() + starts.size() * 4;
  for (quint32 k = 0; k < stringCount_; ++k) {
    if (starts[k + 1] < starts[k]) return false;
    out << QString::fromUtf16(reinterpret_cast<const char16_t *>(text) + starts[k], qsizetype(starts[k + 1] - starts[k]));
  }
  return true;
}

// True with a count of 0 means that no cell holds the gram; false means that its block could not
// be read or is damaged. For a gram that is there, found receives a copy of the block and at the
// place of its list in it.
bool DateIndex::FindGram(quint32 key, quint32 &count, std::string &found, qsizetype &at) {
  count = 0;
  // Only the last block whose first key is not above the key can hold it: with the first keys 10,
  // 50 and 90, key 60 belongs to the second block, and key 5 comes before them all and is in no
  // cell.
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), key, [](quint32 k, const Block &b) { return k < b.firstKey; });
  if (it == blocks_.begin()) return true;
  const int index = int(it - blocks_.begin()) - 1;
  const Block &b = blocks_[size_t(index)];
  const std::string *block = nullptr;
  // Candidates has normally put the block here already; otherwise it is read on its own below.
  for (const auto &[i, bytes] : blockCache_)
    if (i == index) block = &bytes;
  if (!block) {
    std::string bytes;
    if (!source_->Read(b.offset, b.size, bytes) || BlockChecksum(bytes.data(), qsizetype(bytes.size())) != b.checksum)
      return false;
    blockCache_.emplace_back(index, std::move(bytes));
    block = &blockCache_.back().second;
  }
  // The entries first (key steps and counts), then the lists in their order.
  Cursor c{block->data(), block->data() + block->size()};
  quint64 n = 0;
  // Every entry takes more than one byte, so a count above the block's size is damage.
  if (!c.Varint(n) || n > block->size()) return false;
  quint64 k = b.firstKey, listsBefore = 0, wantedCount = 0, wantedAt = 0;
  bool have = false;
  quint64 total = 0;
  // The walk goes on after the key is found, because the lists start only behind the last entry.
  for (quint64 e = 0; e < n; ++e) {
    quint64 step = 0, cells = 0;
    if (!c.Varint(step) || !c.Varint(cells) || (e > 0 && step == 0) || cells == 0 || cells > cellCount_) return false;
    k += step;
    if (k > 0xFFFFFFFFull) return false;
    // No list length is stored: it follows from the number of cells in the list and in the date,
    // by the same function GramBlocks measures with.
    const quint64 bytes = quint64(PostingsBytes(quint32(cells), cellCount_));
    if (k == key) {
      have = true;
      wantedCount = cells;
      wantedAt = listsBefore;
    }
    listsBefore += bytes;
    total += bytes;
  }
  const qsizetype listsStart = c.p - block->data();
  // The lists must fill the rest of the block exactly, which also keeps the wanted list inside it.
  if (total != quint64(qsizetype(block->size()) - listsStart)) return false;
  if (!have) return true;
  count = quint32(wantedCount);
  found = *block;
  // If the entries end at byte 40 and the lists before the wanted one take 16 bytes, the list
  // begins at 56.
  at = listsStart + qsizetype(wantedAt);
  return true;
}

// The words are used as given, so the caller has to fold them as BuildCells folds the texts. The
// result may hold too many cells, as a cell can have all grams of a word in separate places
// without having the word; the text itself must still be looked at. Without words, or with words
// that give no grams, every cell stays.
bool DateIndex::Candidates(const std::vector<std::u16string> &words, CellSet &cells) {
  // The blocks of the previous query are dropped, or FindGram would search an ever longer list.
  blockCache_.clear();
  cells = CellSet(cellCount_);
  cells.Fill();
  std::vector<quint32> grams;
  for (const std::u16string &w : words)
    for (quint32 g : WordGrams(w)) grams.push_back(g);
  // Sorted grams give block numbers that never fall, so that equal ones lie side by side for the
  // unique below and close blocks can be joined.
  std::sort(grams.begin(), grams.end());
  grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
  // The blocks of the grams, read together where they lie close.
  std::vector<int> wanted;
  for (quint32 g : grams) {
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), g, [](quint32 k, const Block &b) { return k < b.firstKey; });
    if (it != blocks_.begin()) wanted.push_back(int(it - blocks_.begin()) - 1);
  }
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::string run;
  for (size_t k = 0; k < wanted.size();) {
    size_t j = k + 1;
    // The gap runs from the end of one block to the start of the next: after a block of 4,000
    // bytes at 1,000, one at 9,000 is joined to the read (gap 4,000) and one at 9,100 is not (gap
    // 4,100).
    while (j < wanted.size() && qint64(blocks_[size_t(wanted[j])].offset) -
                                        (qint64(blocks_[size_t(wanted[j - 1])].offset) + blocks_[size_t(wanted[j - 1])].size) <=
                                    kMergeGap)
      ++j;
    const Block &first = blocks_[size_t(wanted[k])], &last = blocks_[size_t(wanted[j - 1])];
    // The directory is checked for rising keys but not for rising offsets, so the order is checked
    // here before the length is worked out.
    if (last.offset < first.offset || !source_->Read(first.offset, qint64(last.offset) + last.size - first.offset, run))
      return false;
    for (size_t i = k; i < j; ++i) {
      const Block &b = blocks_[size_t(wanted[i])];
      if (b.offset < first.offset || qint64(b.offset - first.offset) + b.size > qint64(run.size())) return false;
      std::string bytes = run.substr(b.offset - first.offset, b.size);
      if (BlockChecksum(bytes.data(), qsizetype(bytes.size())) != b.checksum) return false;
      blockCache_.emplace_back(wanted[i], std::move(bytes));
    }
    k = j;
  }
  struct Found {
    quint32 count;
    std::string block;
    qsizetype at;
  };
  std::vector<Found> lists;
  for (quint32 g : grams) {
    Found f;
    if (!FindGram(g, f.count, f.block, f.at)) return false;
    // A gram that no cell holds rules out every cell, so the other lists need not be read.
    if (f.count == 0) {
      cells = CellSet(cellCount_);
      return true;
    }
    lists.push_back(std::move(f));
  }
  // The rarest first: the set shrinks soonest.
  std::sort(lists.begin(), lists.end(), [](const Found &a, const Found &b) { return a.count < b.count; });
  CellSet one(cellCount_);
  for (const Found &f : lists) {
    if (!ReadPostings(f.block.data() + f.at, f.count, one)) return false;
    cells.Intersect(one);
    if (cells.Empty()) break;
  }
  return true;
}

// Reads the fields in the order AppendCellRecord writes them. The cell number is needed only for
// the checksum, which is tied to it.
bool DateIndex::DecodeCell(quint32 cell, const char *data, qsizetype size, IndexedCell &out) {
  quint32 sum = 0;
  Cursor c{data, data + size};
  if (!c.Get(sum) || sum != CellChecksum(c.p, c.end - c.p, date_, cell)) return false;
  quint64 anchor = 0, station = 0, programmes = 0;
  // Anchor and station are still one too high here, so stringCount_ itself is the last valid
  // string. A programme takes more than one byte, so a count above the record's size is refused
  // before room is made for it.
  if (!c.Varint(anchor) || !c.Varint(station) || !c.Varint(programmes) || anchor > stringCount_ ||
      station > stringCount_ || programmes > quint64(size))
    return false;
  out.anchor = qint32(anchor) - 1;
  out.station = qint32(station) - 1;
  out.programmes.resize(size_t(programmes));
  for (CellProgramme &p : out.programmes) {
    quint64 v[6];
    for (quint64 &x : v)
      if (!c.Varint(x) || x > kMaxTextUnits) return false;
    // Also keeps both times within what a qint16 holds.
    if (v[4] > 29 * 60 + 60 || v[5] > 29 * 60 + 60) return false;
    p = {quint32(v[0]), quint32(v[0] + v[1]), quint32(v[2]), quint32(v[2] + v[3]), qint16(qint64(v[4]) - 1),
         qint16(qint64(v[5]) - 1)};
  }
  quint64 text = 0;
  if (!c.Varint(text) || (text >> 1) > kMaxTextUnits) return false;
  const qsizetype units = qsizetype(text >> 1);
  // Each end is its start plus a length, so a range whose end lies inside the text lies inside it
  // as a whole.
  for (const CellProgramme &p : out.programmes)
    if (p.textEnd > quint64(units) || p.titleEnd > quint64(units)) return false;
  out.text.resize(units);
  const qsizetype rest = c.end - c.p;
  if (!(text & 1)) {
    if (rest != units * 2) return false;
    std::memcpy(out.text.data(), c.p, size_t(rest));
    return true;
  }
  // The dictionary is loaded only when the first compressed text is met.
  if (!LoadDictionary()) return false;
  thread_local std::string frame;
  // Puts back the four bytes that AppendCellRecord left out, without which zstd would not accept
  // the frame.
  frame.assign(reinterpret_cast<const char *>(kZstdMagic), 4);
  frame.append(c.p, size_t(rest));
  const size_t n = ZSTD_decompress_usingDict(DecompressionContext(), out.text.data(), size_t(units) * 2, frame.data(),
                                             frame.size(), dictionaryText_.data(), dictionaryText_.size());
  // The text must come out at exactly the length recorded; a shorter result counts as damage.
  return !ZSTD_isError(n) && n == size_t(units) * 2;
}

// The cell numbers must be strictly rising, and out[k] then belongs to cells[k]. After false, out
// may be filled in part and is not to be used.
bool DateIndex::ReadCells(const std::vector<quint32> &cells, std::vector<IndexedCell> &out) {
  out.clear();
  if (cells.empty()) return true;
  if (!LoadCellTable()) return false;
  out.resize(cells.size());
  const auto begin = [this](quint32 cell) -> qint64 { return cell == 0 ? 0 : cellEnds_[cell - 1]; };
  std::string bytes;
  for (size_t k = 0; k < cells.size();) {
    if (cells[k] >= cellCount_ || (k > 0 && cells[k] <= cells[k - 1])) return false;
    // The records close to one another in one read.
    size_t j = k + 1;
    // A number out of order or out of range ends the run here and is refused at the top of the
    // next turn.
    while (j < cells.size() && cells[j] < cellCount_ && cells[j] > cells[j - 1] &&
           begin(cells[j]) - qint64(cellEnds_[cells[j - 1]]) <= kMergeGap)
      ++j;
    const qint64 from = begin(cells[k]), to = cellEnds_[cells[j - 1]];
    if (!source_->Read(qint64(cellsOffset_) + from, to - from, bytes)) return false;
    for (size_t i = k; i < j; ++i) {
      // Places within the bytes just read: if the run starts at 500, a record from 540 to 600
      // begins at 40 and has 600 - 500 - 40 = 60 bytes.
      const qint64 b = begin(cells[i]) - from;
      if (!DecodeCell(cells[i], bytes.data() + b, cellEnds_[cells[i]] - from - b, out[i])) return false;
    }
    k = j;
  }
  return true;
}

bool DateIndex::ReadPage(int page, IndexedPage &out) {
  if (page < 0 || page >= int(pages_.size())) return false;
  const Page &p = pages_[size_t(page)];
  out = IndexedPage();
  out.file = p.file;
  out.media = p.media;
  out.page = p.page;
  out.stamp = p.stamp;
  out.state = p.state;
  std::vector<quint32> cells(p.cellCount);
  for (quint32 k = 0; k < p.cellCount; ++k) cells[k] = p.firstCell + k;
  // The strings are those of the whole date, since the anchors and stations of the cells are
  // indexes into that list. Such a page can still be given to BuildDateIndex, which keeps only the
  // strings its cells use.
  return Strings(out.strings) && ReadCells(cells, out.cells);
}

// Gives each record's first byte and the byte after its last, counted from the start of the file,
// with its checksum included.
bool DateIndex::CellRecordRanges(std::vector<std::pair<qint64, qint64>> &out) {
  out.clear();
  if (!LoadCellTable()) return false;
  for (quint32 k = 0; k < cellCount_; ++k)
    out.emplace_back(qint64(cellsOffset_) + (k == 0 ? 0 : cellEnds_[k - 1]), qint64(cellsOffset_) + cellEnds_[k]);
  return true;
}

// The results are stored in the files, so any change to the arithmetic makes existing indexes fail
// their checks.
quint64 BlockChecksum(const char *data, qsizetype size) {
  // Four lanes of multiply and shift over 8-byte words (a few GB/s), joined at the end; every
  // bit of every word reaches the result.
  constexpr quint64 kPrime = 0x9E3779B97F4A7C15ull;
  quint64 lane[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
  const auto mix = [](quint64 h, quint64 w) {
    h ^= w * kPrime;
    h = (h << 31) | (h >> 33);
    return h * 0xC2B2AE3D27D4EB4Full;
  };
  // 100 bytes take three rounds of 32, no single word of 8, and leave 4 bytes for the last step.
  qsizetype k = 0;
  for (; k + 32 <= size; k += 32) {
    for (int j = 0; j < 4; ++j) {
      quint64 w;
      std::memcpy(&w, data + k + j * 8, 8);
      lane[j] = mix(lane[j], w);
    }
  }
  // Different odd factors make the lanes unequal, so that two lanes with exchanged values do not
  // give the same result.
  quint64 h = lane[0] ^ (lane[1] * 3) ^ (lane[2] * 5) ^ (lane[3] * 7);
  for (; k + 8 <= size; k += 8) {
    quint64 w;
    std::memcpy(&w, data + k, 8);
    h = mix(h, w);
  }
  // At most seven bytes are left, filled up with zeros. The low byte of the size is mixed in at
  // the top, so that three bytes and the same three followed by a zero byte give different words
  // here.
  quint64 last = 0;
  if (k < size) std::memcpy(&last, data + k, size_t(size - k));
  h = mix(h, last ^ (quint64(size) << 56));
  h ^= h >> 29;
  return h * kPrime;
}
