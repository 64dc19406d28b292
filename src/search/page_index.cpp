/*
 * Turns a parsed listing page into one self-contained block of bytes and answers searches straight
 * from those bytes. BuildPageIndex gathers strings, cell records, programmes and folded text,
 * places them by MakeLayout and writes the checksum last. PageIndexView::Open derives the same
 * layout from the header's counts and checks the block, and the accessors lean on those checks, so
 * they need an Open that returned true. Find runs FindUnits over the folded text of the whole page
 * at once and maps each match back to its cell.
 */
#include "page_index.h"

#include "fold.h"

#include <QChar>

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Block layout (native byte order; the cache never leaves the machine), every part starting at a
// multiple of 8 bytes:
//   BlockHeader     with the checksum of the whole block (taken with its own field zero)
//   string starts   (anchors + stations + 1) x u32, offsets into the string units
//   cell records    (cells + 1) x CellRecord; the last one only closes the ranges
//   programmes      programmes x ProgrammeRecord, in the order of their cells
//   string units    anchor names, then station names (UTF-16)
//   folded units    each cell's folded text followed by a 0 unit (UTF-16)
//   text units      each cell's visible text, left out (an empty range) when it equals the folded text
namespace {

constexpr char kMagic[8] = {'K', 'V', 'S', 'R', 'C', 'H', '\r', '\n'};
// Open refuses a block with any other number, so a change to the layout or to the meaning of a
// record needs a new one; otherwise older cache blocks would be read by the wrong rules.
constexpr quint32 kFormatVersion = 3;

// Holds counts, not offsets: MakeLayout derives the place of each part from them, for the writer
// and the reader alike. The fields fill the 96 bytes without padding, so no undefined byte enters
// the checksum.
struct BlockHeader {
  char magic[8];
  quint32 version;
  // Text folded under one Unicode version may not match words folded under another, so Open
  // demands the version of the running Qt.
  quint32 unicodeVersion;
  // This and the next three fields are the page's stamp. Open compares them with nothing; Stamp()
  // hands them back, and judging whether the page has changed is left to the caller.
  qint64 size;
  qint64 mtimeNs;
  qint64 ctimeNs;
  quint64 inode;
  quint32 anchorCount;
  quint32 stationCount;
  quint32 cellCount;
  quint32 stringUnits;
  // Includes the 0 unit that closes each cell, so it is never below cellCount in a block that Open
  // accepts.
  quint64 foldedUnits;
  quint64 textUnits;
  quint32 programmeCount;
  // Stays zero through the header's value initialisation, and keeps the 64-bit checksum at a
  // multiple of 8.
  quint32 reserved;
  quint64 checksum;
};
static_assert(sizeof(BlockHeader) == 96);
constexpr qsizetype kChecksumOffset = offsetof(BlockHeader, checksum);

// The checksum of a block as it is written: its own field counts as zero.
quint64 ChecksumWithoutField(const char *data, qsizetype size) {
  // The field is cleared in a copy, because Open is given read-only bytes and BuildPageIndex needs
  // the same sum from the block it has just filled.
  char header[sizeof(BlockHeader)];
  std::memcpy(header, data, sizeof header);
  std::memset(header + kChecksumOffset, 0, sizeof(quint64));
  // The header and the rest in one run: the header is a multiple of eight bytes.
  const quint64 head = BlockChecksum(header, qsizetype(sizeof header));
  const quint64 rest = BlockChecksum(data + sizeof header, size - qsizetype(sizeof header));
  // The two sums are joined unevenly, and the size goes in as well, so the header's part and the
  // part after it do not play interchangeable roles.
  return head ^ (rest * 0x9E3779B97F4A7C15ull + quint64(size));
}

// Rounds up to a multiple of 8 and leaves a multiple as it is: 96 stays 96, 97 becomes 104.
constexpr quint64 Align8(quint64 n) { return (n + 7) & ~quint64(7); }

}  // namespace

// MakeLayout puts the string units straight after these records without Align8, which is right
// only while the record size is a multiple of 8.
static_assert(sizeof(ProgrammeRecord) == 24);

namespace {

struct Layout {
  quint64 stringStarts, cells, programmes, strings, folded, text, total;
};

// Worked example: 1 anchor, 2 stations, 2 cells, 1 programme, 5 string units and 7 folded units.
// The starts lie at 96 and take 16 bytes, cells begin at 112, programmes at 160, strings at 184,
// folded text at 200 (194 rounded up) and visible text at 216 (214 rounded up). The total is not
// rounded. The sums are 64-bit, and Open limits the counts before it calls this.
Layout MakeLayout(const BlockHeader &h) {
  Layout l;
  l.stringStarts = sizeof(BlockHeader);
  l.cells = Align8(l.stringStarts + (quint64(h.anchorCount) + h.stationCount + 1) * 4);
  l.programmes = l.cells + (quint64(h.cellCount) + 1) * 16;
  l.strings = l.programmes + quint64(h.programmeCount) * sizeof(ProgrammeRecord);
  l.folded = Align8(l.strings + quint64(h.stringUnits) * 2);
  l.text = Align8(l.folded + h.foldedUnits * 2);
  l.total = l.text + h.textUnits * 2;
  return l;
}

}  // namespace

struct PageIndexView::CellRecord {
  quint32 foldBegin;
  quint32 textBegin;
  qint32 anchor;
  qint32 station;
};
// MakeLayout counts 16 bytes for each cell record as a plain number, so the two must change
// together.
static_assert(sizeof(PageIndexView::CellRecord) == 16);

QByteArray BuildPageIndex(const ListingPage &page, const PageStamp &stamp) {
  BlockHeader h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = kFormatVersion;
  h.unicodeVersion = quint32(QChar::currentUnicodeVersion());
  h.size = stamp.size;
  h.mtimeNs = stamp.mtimeNs;
  h.ctimeNs = stamp.ctimeNs;
  h.inode = stamp.inode;
  h.anchorCount = quint32(page.anchors.size());
  h.stationCount = quint32(page.stations.size());
  h.cellCount = quint32(page.cells.size());

  // Starts with 0 and gains the end of each string, so string k runs from entry k to entry k + 1
  // and needs no stored length. Stations follow the anchors in the same table.
  std::vector<quint32> stringStarts{0};
  std::u16string strings;
  for (const QStringList *list : {&page.anchors, &page.stations}) {
    for (const QString &s : *list) {
      strings.append(reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size()));
      stringStarts.push_back(quint32(strings.size()));
    }
  }
  std::vector<PageIndexView::CellRecord> records;
  records.reserve(page.cells.size() + 1);
  std::u16string folded, text;
  for (const ListingCell &c : page.cells) {
    // The record is written before the cell's text is appended, so it holds where both of its
    // ranges begin; the next record tells where they end.
    const size_t start = folded.size();
    records.push_back({quint32(start), quint32(text.size()), c.anchor, c.station});
    AppendFoldedText(c.text, folded);
    const std::u16string_view f(folded.data() + start, folded.size() - start);
    // Visible text is stored only when folding changed it. A cell "ab" that folds to itself adds
    // nothing here, and its equal textBegin values tell TextLength and Text to use the folded
    // units.
    if (f != std::u16string_view(reinterpret_cast<const char16_t *>(c.text.utf16()), size_t(c.text.size())))
      text.append(reinterpret_cast<const char16_t *>(c.text.utf16()), size_t(c.text.size()));
    // The 0 unit keeps a search word from matching across two cells, and gives even an empty cell
    // a range of one unit.
    folded.push_back(0);
  }
  // Lets Record(cell + 1) work for the last cell too, so no reader needs a special case for it.
  records.push_back({quint32(folded.size()), quint32(text.size()), -1, -1});
  std::vector<ProgrammeRecord> programmes;
  for (const Programme &p : ReadProgrammes(page))
    programmes.push_back({quint32(p.cell), quint32(p.textBegin), quint32(p.textEnd), quint32(p.titleBegin),
                          quint32(p.titleEnd), qint16(p.start), qint16(p.end)});
  h.programmeCount = quint32(programmes.size());
  h.stringUnits = quint32(strings.size());
  h.foldedUnits = folded.size();
  h.textUnits = text.size();

  const Layout l = MakeLayout(h);
  // Zero filling gives the alignment gaps between the parts fixed bytes, which the checksum covers
  // as well.
  QByteArray block(qsizetype(l.total), '\0');
  char *d = block.data();
  std::memcpy(d, &h, sizeof h);
  std::memcpy(d + l.stringStarts, stringStarts.data(), stringStarts.size() * 4);
  std::memcpy(d + l.cells, records.data(), records.size() * sizeof(PageIndexView::CellRecord));
  // An empty vector may have a null data pointer, which memcpy must not be given. The starts and
  // cell records hold at least one entry each, and the strings' data pointers are never null.
  if (!programmes.empty()) std::memcpy(d + l.programmes, programmes.data(), programmes.size() * sizeof(ProgrammeRecord));
  std::memcpy(d + l.strings, strings.data(), strings.size() * 2);
  std::memcpy(d + l.folded, folded.data(), folded.size() * 2);
  std::memcpy(d + l.text, text.data(), text.size() * 2);
  // Comes last, since it covers the header and all the parts copied above.
  const quint64 sum = ChecksumWithoutField(d, block.size());
  std::memcpy(d + kChecksumOffset, &sum, sizeof sum);
  return block;
}

// The checks build on each other: the size before the header is read, the counts before the layout
// arithmetic, the exact total before the checksum, and the ranges before anything is read through
// them.
bool PageIndexView::Open(const char *data, qsizetype size) {
  *this = PageIndexView();
  if (!data || size < qsizetype(sizeof(BlockHeader))) return false;
  BlockHeader h;
  std::memcpy(&h, data, sizeof h);
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kFormatVersion ||
      h.unicodeVersion != quint32(QChar::currentUnicodeVersion()))
    return false;
  // Counts beyond what the block could hold would overflow the layout arithmetic.
  const quint64 bytes = quint64(size);
  // Each count is compared with the block size divided by its element size, so the products in
  // MakeLayout stay small enough for 64 bits.
  if (quint64(h.anchorCount) + h.stationCount > bytes / 4 || h.cellCount > bytes / 16 ||
      h.programmeCount > bytes / sizeof(ProgrammeRecord) || h.foldedUnits > bytes / 2 ||
      h.textUnits > bytes / 2 || h.stringUnits > bytes / 2)
    return false;
  const Layout l = MakeLayout(h);
  if (l.total != bytes) return false;
  // The string starts and the UTF-16 units are read through typed pointers, and the parts are
  // aligned only relative to the start of the block.
  if (reinterpret_cast<quintptr>(data) % 8 != 0) return false;
  // A block can be damaged and still be laid out well (a word replaced inside it).
  if (ChecksumWithoutField(data, size) != h.checksum) return false;

  const auto *starts = reinterpret_cast<const quint32 *>(data + l.stringStarts);
  const quint32 stringCount = h.anchorCount + h.stationCount;
  // With the first start 0, the last equal to stringUnits and none falling, each string lies
  // inside the string units.
  if (starts[0] != 0 || starts[stringCount] != h.stringUnits) return false;
  for (quint32 k = 0; k < stringCount; ++k)
    if (starts[k + 1] < starts[k]) return false;

  const auto *folded = reinterpret_cast<const char16_t *>(data + l.folded);
  // Walks the records in pairs, since a cell's end is the next record's start.
  CellRecord prev;
  std::memcpy(&prev, data + l.cells, sizeof prev);
  if (prev.foldBegin != 0 || prev.textBegin != 0) return false;
  for (quint32 k = 0; k < h.cellCount; ++k) {
    const CellRecord &cur = prev;
    CellRecord next;
    std::memcpy(&next, data + l.cells + (quint64(k) + 1) * sizeof next, sizeof next);
    // The folded start must strictly grow, because a cell has at least its closing 0 unit, which
    // must really stand there. The text start may stay equal, meaning that the visible text is the
    // folded text.
    if (next.foldBegin <= cur.foldBegin || next.foldBegin > h.foldedUnits || folded[next.foldBegin - 1] != 0 ||
        next.textBegin < cur.textBegin || next.textBegin > h.textUnits)
      return false;
    // -1 stands for none; anything else must be an index into the anchors or stations.
    if (cur.anchor < -1 || cur.anchor >= qint32(h.anchorCount) || cur.station < -1 ||
        cur.station >= qint32(h.stationCount))
      return false;
    prev = next;
  }
  if (prev.foldBegin != h.foldedUnits || prev.textBegin != h.textUnits) return false;

  cells_ = data + l.cells;
  cellCount_ = h.cellCount;
  // Programmes in the order of their cells, each within its cell's text.
  quint32 lastCell = 0;
  for (quint32 k = 0; k < h.programmeCount; ++k) {
    ProgrammeRecord p;
    std::memcpy(&p, data + l.programmes + quint64(k) * sizeof p, sizeof p);
    // ProgrammesOf searches by halving, so the cell numbers may repeat but not fall.
    if (p.cell >= h.cellCount || p.cell < lastCell) return false;
    lastCell = p.cell;
    // TextLength reads the records through cells_, which therefore has to be set before this loop.
    const quint32 length = TextLength(int(p.cell));
    if (p.textBegin > p.textEnd || p.textEnd > length || p.titleBegin > p.titleEnd || p.titleEnd > length) return false;
  }

  stamp_ = {h.size, h.mtimeNs, h.ctimeNs, h.inode};
  programmes_ = data + l.programmes;
  programmeCount_ = h.programmeCount;
  cellCount_ = h.cellCount;
  anchorCount_ = h.anchorCount;
  stringCount_ = stringCount;
  cells_ = data + l.cells;
  stringStarts_ = starts;
  strings_ = reinterpret_cast<const char16_t *>(data + l.strings);
  folded_ = folded;
  foldedUnits_ = h.foldedUnits;
  text_ = reinterpret_cast<const char16_t *>(data + l.text);
  return true;
}

// Accepts 0 to cellCount_ inclusive, the last being the closing record; the index is not checked
// here.
PageIndexView::CellRecord PageIndexView::Record(int cell) const {
  CellRecord r;
  std::memcpy(&r, cells_ + qsizetype(cell) * qsizetype(sizeof r), sizeof r);
  return r;
}

void PageIndexView::Find(const std::vector<std::u16string> &words, std::vector<int> &cells) const {
  cells.clear();
  // No words means no cells, not all of them.
  if (words.empty() || cellCount_ == 0) return;
  // The longest word is looked for first: it is the rarest, most likely.
  size_t primary = 0;
  for (size_t k = 1; k < words.size(); ++k)
    if (words[k].size() > words[primary].size()) primary = k;
  const std::u16string &first = words[primary];
  const qsizetype n = qsizetype(foldedUnits_);
  qsizetype pos = 0;
  int cell = 0;
  while (true) {
    const qsizetype at = FindUnits(folded_, n, pos, first.data(), qsizetype(first.size()));
    // The search resumes at the first unit of the current cell, so the match lies in it or later.
    // The halving keeps lo beginning at or before the match and hi after it. With cells "abc" and
    // "de" the starts are 0, 4 and 7, and a match at 4 gives cell 1.
    if (at < 0) return;
    // The cell the match stands in: the last one that begins at or before it.
    int lo = cell, hi = int(cellCount_);
    while (hi - lo > 1) {
      const int mid = lo + (hi - lo) / 2;
      if (Record(mid).foldBegin <= quint32(at)) lo = mid;
      else hi = mid;
    }
    cell = lo;
    const qsizetype begin = Record(cell).foldBegin;
    // Leaves out the closing 0 unit, so the other words are sought in this cell's text alone.
    const qsizetype end = qsizetype(Record(cell + 1).foldBegin) - 1;
    bool all = true;
    for (size_t k = 0; k < words.size() && all; ++k) {
      if (k == primary) continue;
      all = FindUnits(folded_ + begin, end - begin, 0, words[k].data(), qsizetype(words[k].size())) >= 0;
    }
    if (all) cells.push_back(cell);
    // Goes on behind the 0 unit, so a cell with several matches is listed once and the result is
    // in ascending order.
    pos = end + 1;
    ++cell;
    if (cell >= int(cellCount_)) return;
  }
}

quint32 PageIndexView::TextLength(int cell) const {
  const CellRecord r = Record(cell), next = Record(cell + 1);
  // An empty text range means that the folded text is the visible one; the 1 taken off is its
  // closing 0 unit.
  return next.textBegin > r.textBegin ? next.textBegin - r.textBegin : next.foldBegin - r.foldBegin - 1;
}

ProgrammeRecord PageIndexView::Programme(int index) const {
  ProgrammeRecord p;
  std::memcpy(&p, programmes_ + qsizetype(index) * qsizetype(sizeof p), sizeof p);
  return p;
}

// Finds by halving the first programme whose cell is not below the given one, then steps over its
// equals. A cell without programmes gives first equal to last.
void PageIndexView::ProgrammesOf(int cell, int &first, int &last) const {
  int lo = 0, hi = int(programmeCount_);
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (Programme(mid).cell < quint32(cell)) lo = mid + 1;
    else hi = mid;
  }
  first = lo;
  last = lo;
  while (last < int(programmeCount_) && Programme(last).cell == quint32(cell)) ++last;
}

QString PageIndexView::Text(int cell) const {
  const CellRecord r = Record(cell), next = Record(cell + 1);
  if (next.textBegin > r.textBegin)
    return QString::fromUtf16(text_ + r.textBegin, qsizetype(next.textBegin - r.textBegin));
  return QString::fromUtf16(folded_ + r.foldBegin, qsizetype(next.foldBegin - r.foldBegin) - 1);
}

QString PageIndexView::String(qint32 index) const {
  // An index outside the table, such as the -1 of a cell without an anchor, gives a null string.
  if (index < 0 || quint32(index) >= stringCount_) return QString();
  return QString::fromUtf16(strings_ + stringStarts_[index], qsizetype(stringStarts_[index + 1] - stringStarts_[index]));
}

QString PageIndexView::Anchor(int cell) const { return String(Record(cell).anchor); }

QString PageIndexView::Station(int cell) const {
  const qint32 s = Record(cell).station;
  // Stations stand behind the anchors in the string table. The sign is tested first, because with
  // 3 anchors a station of -1 would otherwise become index 2, the last anchor.
  return s < 0 ? QString() : String(qint32(anchorCount_) + s);
}

quint64 BlockChecksum(const char *data, qsizetype size) {
  // Four lanes of multiply and shift over 8-byte words (a few GB/s), joined at the end; every
  // bit of every word reaches the result.
  constexpr quint64 kPrime = 0x9E3779B97F4A7C15ull;
  quint64 lane[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
  // Rotation and multiplication by an odd number can both be undone, so two different states given
  // the same word stay different.
  const auto mix = [](quint64 h, quint64 w) {
    h ^= w * kPrime;
    h = (h << 31) | (h >> 33);
    return h * 0xC2B2AE3D27D4EB4Full;
  };
  qsizetype k = 0;
  for (; k + 32 <= size; k += 32) {
    for (int j = 0; j < 4; ++j) {
      quint64 w;
      std::memcpy(&w, data + k + j * 8, 8);
      lane[j] = mix(lane[j], w);
    }
  }
  // The lanes get different factors, so swapping the contents of two lanes does not simply cancel
  // out.
  quint64 h = lane[0] ^ (lane[1] * 3) ^ (lane[2] * 5) ^ (lane[3] * 7);
  for (; k + 8 <= size; k += 8) {
    quint64 w;
    std::memcpy(&w, data + k, 8);
    h = mix(h, w);
  }
  quint64 last = 0;
  // Copies only the 1 to 7 bytes left over; the rest of the word stays zero, and the size mixed in
  // below helps tell a short tail from one ending in zero bytes.
  if (k < size) std::memcpy(&last, data + k, size_t(size - k));
  h = mix(h, last ^ (quint64(size) << 56));
  h ^= h >> 29;
  return h * kPrime;
}

// An empty needle matches at from, as long as that is within the text. A needle longer than the
// text makes last negative, so neither loop runs and the result is -1.
qsizetype FindUnits(const char16_t *haystack, qsizetype size, qsizetype from, const char16_t *needle,
                    qsizetype needleSize) {
  if (needleSize <= 0) return from <= size ? from : -1;
  const qsizetype last = size - needleSize;  // the last place a match can begin
  qsizetype i = from;
#if defined(__SSE2__)
  // Places where the needle's first and last units both stand, eight places at a time.
  const __m128i first = _mm_set1_epi16(short(needle[0]));
  const __m128i lastUnit = _mm_set1_epi16(short(needle[needleSize - 1]));
  // All eight places must be possible starts. The second load then ends at or before the last unit
  // of the haystack, so nothing is read past it.
  for (; i + 8 <= last + 1; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + i + needleSize - 1));
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, lastUnit))));
    while (mask != 0) {
      // The byte mask has two bits for each unit, hence the halving here and the clearing of two
      // bits below. Lowest bit first gives the earliest match.
      const int bit = __builtin_ctz(mask);
      const qsizetype at = i + bit / 2;
      // The first and last units are known to be equal, so only those between are compared; for
      // needles of one or two units that is nothing.
      if (std::memcmp(haystack + at + 1, needle + 1, size_t(needleSize > 2 ? needleSize - 2 : 0) * 2) == 0) return at;
      mask &= ~(3u << bit);
    }
  }
#endif
  // Takes the places left over by the blocks of eight, or all of them without SSE2.
  for (; i <= last; ++i) {
    if (haystack[i] == needle[0] && std::memcmp(haystack + i, needle, size_t(needleSize) * 2) == 0) return i;
  }
  return -1;
}
