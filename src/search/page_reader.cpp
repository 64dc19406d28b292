/*
 * Reads a listing page's HTML into programme cells, each with its visible text, table column,
 * station and hour anchor. Reader walks the markup once: tags open and close tables, rows and
 * cells, while text goes through sink_ to the innermost open cell's TextBuilder. When a row ends,
 * ReadRow decides whether it is a header row, which sets the stations of its columns, or a
 * programme row, which yields cells; rows before a table's first hour anchor wait until that is
 * known. Finished cells are put back into page order at the end. ReadPageFile fetches a page's
 * bytes with a stamp that is set only if the file held still during the read.
 */
#include "page_reader.h"

#include "entities.h"
#include "sjis.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <memory>
#include <string_view>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Limits that keep a hostile page cheap: a listing has a few dozen columns and tables.
constexpr int kMaxColumns = 256;
// Also keeps the sum of row number and rowspan in StartCell well within an int.
constexpr int kMaxRowSpan = 65534;
// Tables nested deeper are only counted in ignoredTables_, and their text flows into the cell
// around them.
constexpr int kMaxTableDepth = 32;

bool IsHtmlSpace(char16_t u) { return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f'; }
bool IsAsciiAlpha(char16_t u) { return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'); }
char16_t AsciiLower(char16_t u) { return (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u; }

// Only the page's side is lowered, so the second argument must already be lower-case ASCII.
bool EqualsAsciiLower(QStringView s, std::string_view lower) {
  if (s.size() != qsizetype(lower.size())) return false;
  for (qsizetype k = 0; k < s.size(); ++k)
    if (AsciiLower(s[k].unicode()) != char16_t(lower[size_t(k)])) return false;
  return true;
}

// The visible text of one cell, built as a browser lays text out.
class TextBuilder {
 public:
  // A space is remembered rather than written, and reaches the text only between two visible
  // characters of the same line. Leading, trailing and repeated blanks therefore never appear.
  void Char(QChar c) {
    if (space_ && !text_.isEmpty() && text_.back() != u'\n') text_ += u' ';
    space_ = false;
    MarkBoldStart();
    text_ += c;
  }
  // <b> and </b>: runs of bold text, nested ones as one.
  void OpenBold() {
    // The start is left open until a character arrives, so that a pending space before the first
    // bold letter stays outside the run.
    if (boldDepth_++ == 0) boldStart_ = -1;
  }
  void CloseBold() {
    if (boldDepth_ == 0 || --boldDepth_ > 0) return;
    // Runs are half-open offsets into the text. A bold element that showed nothing leaves no run.
    if (boldStart_ >= 0 && int(text_.size()) > boldStart_) bold_.emplace_back(boldStart_, int(text_.size()));
    boldStart_ = -1;
  }
  void Space() { space_ = true; }
  // Drops the pending space. Breaks at the start or after another break add nothing, so block tags
  // in a row give a single line end.
  void Break() {
    space_ = false;
    if (!text_.isEmpty() && text_.back() != u'\n') text_ += u'\n';
  }
  // Text read from the page: white space collapses, zero characters are dropped.
  void Text(QStringView run) {
    const qsizetype n = run.size();
    for (qsizetype k = 0; k < n;) {
      const char16_t u = run[k].unicode();
      if (IsHtmlSpace(u)) {
        Space();
        ++k;
      } else if (u == 0) {
        ++k;
      } else {
        // Takes a whole stretch of visible characters at once, with the same steps as Char.
        qsizetype end = k + 1;
        while (end < n && !IsHtmlSpace(run[end].unicode()) && run[end].unicode() != 0) ++end;
        if (space_ && !text_.isEmpty() && text_.back() != u'\n') text_ += u' ';
        space_ = false;
        MarkBoldStart();
        text_ += run.mid(k, end - k);
        k = end;
      }
    }
  }
  // A picture's alt text, as a word of its own; it is also kept as the cell's picture.
  void Word(QStringView word) {
    Space();
    const int before = int(text_.size());
    Text(word);
    if (int(text_.size()) > before) {
      // Text may have written the pending space first, so the picture's offset is moved past it.
      // After "ab", the word "cd" is written as " cd" at 2 and the picture is recorded at 3.
      const int at = text_[before] == u' ' ? before + 1 : before;
      pictures_.emplace_back(at, text_.mid(at));
    }
    Space();
  }
  // Ends a cell: closes an open bold run, then trims the end of the text. TakeBold belongs after
  // it, since the runs are cut to the trimmed length only here.
  QString Take() {
    CloseBold();
    while (!text_.isEmpty() && (text_.back() == u'\n' || text_.back() == u' ')) text_.chop(1);
    // Runs cut back to the text's end.
    const int n = int(text_.size());
    std::vector<std::pair<int, int>> kept;
    for (auto [b, e] : bold_)
      if (b < n) kept.emplace_back(b, std::min(e, n));
    bold_ = std::move(kept);
    return std::move(text_);
  }
  std::vector<std::pair<int, int>> TakeBold() { return std::move(bold_); }
  std::vector<std::pair<int, QString>> TakePictures() { return std::move(pictures_); }

 private:
  void MarkBoldStart() {
    if (boldDepth_ > 0 && boldStart_ < 0) boldStart_ = int(text_.size());
  }

  QString text_;
  bool space_ = false;
  int boldDepth_ = 0;
  int boldStart_ = -1;
  std::vector<std::pair<int, int>> bold_;
  std::vector<std::pair<int, QString>> pictures_;
};

enum class Tag {
  Other, Table, Tr, Td, Th, Section, Caption, A, Img, Break, Bold,
  Hidden,    // content not shown: script, style and the like
  RcData,    // content shown as text, references decoded: textarea
  RawText,   // content shown as text as it stands: xmp
  PlainText  // the rest of the page is text
};

// Maps a tag name of any case to what the reader does with it; many block elements share Break
// because only their line end matters here. Unknown names give Other, which StartTag and EndTag
// ignore while the text inside is still read.
Tag Classify(QStringView name) {
  struct Entry {
    std::string_view name;
    Tag tag;
  };
  static constexpr Entry kTags[] = {
      {"table", Tag::Table},     {"tr", Tag::Tr},           {"td", Tag::Td},
      {"th", Tag::Th},           {"thead", Tag::Section},   {"tbody", Tag::Section},
      {"tfoot", Tag::Section},   {"caption", Tag::Caption}, {"a", Tag::A},
      {"img", Tag::Img},         {"image", Tag::Img},       {"br", Tag::Break},
      {"b", Tag::Bold},          {"strong", Tag::Bold},
      {"p", Tag::Break},         {"div", Tag::Break},       {"li", Tag::Break},
      {"ul", Tag::Break},        {"ol", Tag::Break},        {"dl", Tag::Break},
      {"dt", Tag::Break},        {"dd", Tag::Break},        {"hr", Tag::Break},
      {"h1", Tag::Break},        {"h2", Tag::Break},        {"h3", Tag::Break},
      {"h4", Tag::Break},        {"h5", Tag::Break},        {"h6", Tag::Break},
      {"center", Tag::Break},    {"blockquote", Tag::Break}, {"pre", Tag::Break},
      {"address", Tag::Break},   {"form", Tag::Break},      {"fieldset", Tag::Break},
      {"section", Tag::Break},   {"article", Tag::Break},   {"aside", Tag::Break},
      {"header", Tag::Break},    {"footer", Tag::Break},    {"nav", Tag::Break},
      {"main", Tag::Break},      {"figure", Tag::Break},    {"listing", Tag::Break},
      {"script", Tag::Hidden},   {"style", Tag::Hidden},    {"noscript", Tag::Hidden},
      {"noembed", Tag::Hidden},  {"noframes", Tag::Hidden}, {"iframe", Tag::Hidden},
      {"template", Tag::Hidden}, {"title", Tag::Hidden},    {"textarea", Tag::RcData},
      {"xmp", Tag::RawText},     {"plaintext", Tag::PlainText},
  };
  // The name in lower case; no known name is longer than ten letters.
  char lower[12];
  // Guards the fixed buffer, which the loop below fills without a further check.
  if (name.size() > qsizetype(sizeof lower)) return Tag::Other;
  for (qsizetype k = 0; k < name.size(); ++k) {
    const char16_t u = AsciiLower(name[k].unicode());
    if (u > 0x7F) return Tag::Other;
    lower[k] = char(u);
  }
  const std::string_view n(lower, size_t(name.size()));
  for (const Entry &e : kTags)
    if (e.name.size() == n.size() && e.name == n) return e.tag;
  return Tag::Other;
}

// The attributes the reader looks at; the first of each name counts, as in a browser.
struct Attributes {
  // Views into the page's own text, not copies, and the values still hold their character
  // references.
  QStringView colspan, rowspan, name, alt;
  bool hasColspan = false, hasRowspan = false, hasName = false, hasAlt = false;

  void Set(QStringView attr, QStringView value) {
    const auto take = [&](std::string_view n, QStringView &v, bool &has) {
      if (!has && EqualsAsciiLower(attr, n)) {
        v = value;
        has = true;
      }
    };
    take("colspan", colspan, hasColspan);
    take("rowspan", rowspan, hasRowspan);
    take("name", name, hasName);
    take("alt", alt, hasAlt);
  }
};

// A non-negative integer as browsers read span attributes: blanks, then digits; none gives -1.
int SpanValue(QStringView v, int limit) {
  qsizetype k = 0;
  while (k < v.size() && IsHtmlSpace(v[k].unicode())) ++k;
  if (k < v.size() && v[k] == u'+') ++k;
  if (k >= v.size() || v[k] < u'0' || v[k] > u'9') return -1;
  long long n = 0;
  for (; k < v.size() && v[k] >= u'0' && v[k] <= u'9'; ++k) n = std::min<long long>(n * 10 + (v[k].unicode() - '0'), limit);
  return int(n);
}

// Rows and tables share headers through pointers to const; a change makes a new one in HeaderRow,
// so a row keeps the header it saw.
struct Header {
  std::vector<int> stations;  // per column, -1 where none
  int width = 0;
};
using HeaderPtr = std::shared_ptr<const Header>;

struct Cell {
  TextBuilder text;
  int col = 0;
  int colspan = 1;
  bool th = false;
  // Index into the page's anchors of the first hour anchor inside this cell, or -1. ReadRow and
  // ProgrammeRow take a cell that has one for an hour label.
  int anchor = -1;
  // The order in which cells were opened, by which Run sorts the result.
  int seq = 0;
};

struct Row {
  std::vector<Cell> cells;
  int width = 0;
  int lastAnchor = -1;    // the last anchor of the page when the row ended
  HeaderPtr pageHeader;   // the last header of the page when the row ended
};

struct Table {
  // With rowNo the current row, a column is taken while its entry is greater than rowNo.
  std::vector<int> coveredUntil;  // per column: the first row no longer covered from above
  std::vector<char> labelColumn;  // columns where the table has its hour labels
  int rowNo = 0;
  bool rowOpen = false;
  bool cellOpen = false;  // the last of cells is open
  int nextCol = 0;
  std::vector<Cell> cells;  // of the open row
  bool anchored = false;    // an hour row has been read
  HeaderPtr header;         // from the table's own header rows
  std::vector<Row> pending;  // rows before the first hour row
  int number = 0;            // the table's place in the page
};

// A row without cells does not count as a header row, although the test alone would hold for it.
bool AllHeaderCells(const Row &row) {
  return !row.cells.empty() && std::all_of(row.cells.begin(), row.cells.end(), [](const Cell &c) { return c.th; });
}

// True for an empty text too; it tells bare hour labels from programme text in a label column.
bool DigitsOrNothing(const QString &text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return (c >= u'0' && c <= u'9') || c == u' '; });
}

class Reader {
 public:
  explicit Reader(QStringView html) : s_(html) {}

  ListingPage Run() {
    const qsizetype n = s_.size();
    while (i_ < n) {
      if (s_[i_] == u'<') {
        Markup();
        continue;
      }
      // Outside any cell the text is not kept, so the reader jumps to the next "<".
      if (!sink_) {
        const qsizetype lt = s_.indexOf(u'<', i_);
        i_ = lt < 0 ? n : lt;
        continue;
      }
      const qsizetype lt = s_.indexOf(u'<', i_);
      const qsizetype stop = lt < 0 ? n : lt;
      Text(s_.mid(i_, stop - i_), true);
      i_ = stop;
    }
    while (!tables_.empty()) CloseTable();
    // Cells are put out when their row is judged, so those of a nested table come before the cell
    // around it, and waiting rows come late. The sequence numbers are distinct, so the order is
    // fully settled.
    std::sort(out_.begin(), out_.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    page_.cells.reserve(out_.size());
    for (auto &c : out_) page_.cells.push_back(std::move(c.second));
    return std::move(page_);
  }

 private:
  // Text of the page into the open cell, with character references decoded when asked.
  void Text(QStringView run, bool references) {
    if (!sink_) return;
    // Decoding is done only where an "&" stands; the decoded text lives until the builder has
    // copied it.
    if (references && run.contains(u'&')) sink_->Text(DecodeCharacterReferences(run));
    else sink_->Text(run);
  }

  // Handles whatever begins with "<" at i_, and in each branch moves i_ forward, which is what
  // lets Run come to an end.
  void Markup() {
    const qsizetype n = s_.size();
    const qsizetype next = i_ + 1;
    if (next >= n) {
      Literal();
      return;
    }
    const char16_t c = s_[next].unicode();
    if (c == u'!') {
      if (s_.mid(i_).startsWith(u"<!--")) {
        const qsizetype body = i_ + 4;
        // "<!-->" and "<!--->" are complete, empty comments, so the search for an end must not run
        // past them.
        if (s_.mid(body).startsWith(u">")) i_ = body + 1;
        else if (s_.mid(body).startsWith(u"->")) i_ = body + 2;
        else {
          qsizetype end = s_.indexOf(u"-->", body);
          const qsizetype bang = s_.indexOf(u"--!>", body);
          // The earlier of the two endings counts. "--!>" is one unit longer than "-->", so the 1
          // added here and the 3 below together skip all four units.
          if (bang >= 0 && (end < 0 || bang < end)) end = bang + 1;
          i_ = end < 0 ? n : end + 3;
        }
      } else {
        BogusComment(i_ + 2);
      }
    } else if (c == u'?') {
      BogusComment(i_ + 2);
    } else if (c == u'/') {
      if (next + 1 >= n) {
        Literal();
      } else if (IsAsciiAlpha(s_[next + 1].unicode())) {
        QStringView name;
        const qsizetype end = ReadTag(next + 1, name, nullptr);
        // Moved on before the tag is handled, because StartTag reads raw text elements from i_ and
        // moves it further.
        i_ = end < 0 ? n : end;
        if (end >= 0) EndTag(Classify(name));
      } else if (s_[next + 1] == u'>') {
        // "</>" vanishes without a trace, while "</" before any other non-letter is skipped up to
        // the next ">".
        i_ = next + 2;
      } else {
        BogusComment(next + 1);
      }
    } else if (IsAsciiAlpha(c)) {
      QStringView name;
      Attributes attrs;
      const qsizetype end = ReadTag(next, name, &attrs);
      i_ = end < 0 ? n : end;
      if (end >= 0) StartTag(Classify(name), name, attrs);
    } else {
      Literal();
    }
  }

  // A "<" that starts no markup is shown as text. It goes in as a single character, so the rest of
  // the line is read as usual.
  void Literal() {
    if (sink_) sink_->Char(u'<');
    ++i_;
  }

  void BogusComment(qsizetype from) {
    const qsizetype gt = s_.indexOf(u'>', from);
    i_ = gt < 0 ? s_.size() : gt + 1;
  }

  // Reads a tag from its name at pos; returns the position after its ">", or -1 when the page
  // ends inside it (a browser then drops the tag).
  qsizetype ReadTag(qsizetype pos, QStringView &name, Attributes *attrs) {
    const qsizetype n = s_.size();
    qsizetype k = pos;
    while (k < n && !IsHtmlSpace(s_[k].unicode()) && s_[k] != u'/' && s_[k] != u'>') ++k;
    name = s_.mid(pos, k - pos);
    while (true) {
      while (k < n && (IsHtmlSpace(s_[k].unicode()) || s_[k] == u'/')) ++k;
      if (k >= n) return -1;
      if (s_[k] == u'>') return k + 1;
      const qsizetype nameFrom = k;
      ++k;  // the first character belongs to the name, even an "="
      while (k < n && !IsHtmlSpace(s_[k].unicode()) && s_[k] != u'/' && s_[k] != u'>' && s_[k] != u'=') ++k;
      const QStringView attr = s_.mid(nameFrom, k - nameFrom);
      while (k < n && IsHtmlSpace(s_[k].unicode())) ++k;
      if (k >= n) return -1;
      if (s_[k] != u'=') {
        // An attribute without "=" still counts as present, with an empty value.
        if (attrs) attrs->Set(attr, QStringView());
        continue;
      }
      ++k;
      while (k < n && IsHtmlSpace(s_[k].unicode())) ++k;
      if (k >= n) return -1;
      QStringView value;
      if (s_[k] == u'"' || s_[k] == u'\'') {
        // A quoted value may hold ">" and blanks, so only the same quote ends it; without one the
        // tag is unfinished.
        const qsizetype close = s_.indexOf(s_[k], k + 1);
        if (close < 0) return -1;
        value = s_.mid(k + 1, close - k - 1);
        k = close + 1;
      } else {
        const qsizetype from = k;
        while (k < n && !IsHtmlSpace(s_[k].unicode()) && s_[k] != u'>') ++k;
        value = s_.mid(from, k - from);
      }
      if (attrs) attrs->Set(attr, value);
    }
  }

  // The position of the end tag of a raw text element (its "<"), or the page's end.
  qsizetype RawTextEnd(QStringView name) const {
    const qsizetype n = s_.size();
    for (qsizetype k = s_.indexOf(u"</", i_); k >= 0; k = s_.indexOf(u"</", k + 2)) {
      const qsizetype after = k + 2 + name.size();
      if (after > n) break;
      bool same = true;
      for (qsizetype m = 0; m < name.size() && same; ++m)
        same = AsciiLower(s_[k + 2 + m].unicode()) == AsciiLower(name[m].unicode());
      // The name must end here: inside a script, "</scripts>" is not its end tag.
      if (same && (after == n || IsHtmlSpace(s_[after].unicode()) || s_[after] == u'/' || s_[after] == u'>'))
        return k;
    }
    return n;
  }

  void StartTag(Tag tag, QStringView name, const Attributes &attrs) {
    // Rows and cells of a table beyond the depth limit must not touch the last real table, so they
    // only break the line.
    if (ignoredTables_ > 0 && (tag == Tag::Tr || tag == Tag::Td || tag == Tag::Th || tag == Tag::Section ||
                               tag == Tag::Caption)) {
      Break();
      return;
    }
    switch (tag) {
      case Tag::Table:
        if (tables_.size() >= size_t(kMaxTableDepth) || ignoredTables_ > 0) {
          ++ignoredTables_;
          Break();
          return;
        }
        // A table directly in a table (not in one of its cells) ends that one first.
        if (!tables_.empty() && !tables_.back().cellOpen) CloseTable();
        // Comes after the possible CloseTable, so the break goes to the cell that will hold the
        // new table.
        Break();
        tables_.emplace_back();
        tables_.back().number = tableCount_++;
        UpdateSink();
        return;
      case Tag::Tr:
        // Table parts without a table around them get one made for them, so their cells are not
        // lost.
        EnsureTable();
        EndRow(tables_.back());
        StartRow(tables_.back());
        return;
      case Tag::Td:
      case Tag::Th:
        EnsureTable();
        StartCell(tables_.back(), attrs, tag == Tag::Th);
        return;
      case Tag::Section:
      case Tag::Caption:
        if (!tables_.empty()) EndRow(tables_.back());
        return;
      case Tag::A:
        // Other named anchors are ignored. A repeated hour name gets an entry of its own, so an
        // index means one place in the page.
        if (attrs.hasName && HourOfAnchor(attrs.name) >= 0) {
          page_.anchors << attrs.name.toString();
          lastAnchor_ = int(page_.anchors.size()) - 1;
          // The first anchor in a cell wins, but lastAnchor_ still moves on to a later one.
          if (sinkCell_ && sinkCell_->anchor < 0) sinkCell_->anchor = lastAnchor_;
        }
        return;
      case Tag::Img:
        if (sink_ && attrs.hasAlt) sink_->Word(DecodeCharacterReferences(attrs.alt));
        return;
      case Tag::Break:
        Break();
        return;
      case Tag::Bold:
        if (sink_) sink_->OpenBold();
        return;
      case Tag::Hidden:
        // Stops at the "<" of the end tag, which Run then reads as an ordinary tag that EndTag
        // ignores.
        i_ = RawTextEnd(name);
        return;
      case Tag::RcData:
      case Tag::RawText: {
        const qsizetype end = RawTextEnd(name);
        Text(s_.mid(i_, end - i_), tag == Tag::RcData);
        i_ = end;
        return;
      }
      case Tag::PlainText:
        Text(s_.mid(i_), false);
        i_ = s_.size();
        return;
      case Tag::Other:
        return;
    }
  }

  void EndTag(Tag tag) {
    switch (tag) {
      case Tag::Table:
        // Ignored tables are the innermost ones, so they are closed before any real table.
        if (ignoredTables_ > 0) {
          --ignoredTables_;
        } else if (!tables_.empty()) {
          CloseTable();
        }
        Break();
        return;
      case Tag::Tr:
      case Tag::Section:
        if (ignoredTables_ > 0) Break();
        else if (!tables_.empty()) EndRow(tables_.back());
        return;
      case Tag::Td:
      case Tag::Th:
        if (ignoredTables_ > 0) Break();
        else if (!tables_.empty()) EndCell(tables_.back());
        return;
      case Tag::Break:
        Break();
        return;
      case Tag::Bold:
        if (sink_) sink_->CloseBold();
        return;
      default:
        return;
    }
  }

  void Break() {
    if (sink_) sink_->Break();
  }

  // Text goes to the innermost open cell; text in a table outside its cells is shown before
  // the table, in the cell around it.
  void UpdateSink() {
    sink_ = nullptr;
    sinkCell_ = nullptr;
    for (auto t = tables_.rbegin(); t != tables_.rend(); ++t) {
      if (t->cellOpen) {
        sinkCell_ = &t->cells.back();
        sink_ = &sinkCell_->text;
        return;
      }
    }
  }

  // Needs no UpdateSink: with no table there was no open cell, and the new table has none yet.
  void EnsureTable() {
    if (!tables_.empty()) return;
    tables_.emplace_back();
    tables_.back().number = tableCount_++;
  }

  void StartRow(Table &t) {
    t.rowOpen = true;
    t.nextCol = 0;
    t.cells.clear();
  }

  void StartCell(Table &t, const Attributes &attrs, bool th) {
    EndCell(t);
    if (!t.rowOpen) StartRow(t);
    // A missing, unreadable or zero span counts as 1.
    int colspan = attrs.hasColspan ? SpanValue(attrs.colspan, 1000) : 1;
    if (colspan < 1) colspan = 1;
    int rowspan = attrs.hasRowspan ? SpanValue(attrs.rowspan, kMaxRowSpan) : 1;
    if (rowspan < 1) rowspan = 1;
    int col = t.nextCol;
    while (col < kMaxColumns && col < int(t.coveredUntil.size()) && t.coveredUntil[size_t(col)] > t.rowNo) ++col;
    // At the column limit the span becomes 0: the cell's text is still read, but it covers no
    // column.
    const int span = std::min(colspan, kMaxColumns - col);
    if (int(t.coveredUntil.size()) < col + span) t.coveredUntil.resize(size_t(col + span), 0);
    for (int c = col; c < col + span; ++c) t.coveredUntil[size_t(c)] = t.rowNo + rowspan;
    t.nextCol = col + span;
    Cell cell;
    cell.col = col;
    cell.colspan = span;
    cell.th = th;
    cell.seq = seq_++;
    t.cells.push_back(std::move(cell));
    t.cellOpen = true;
    UpdateSink();
  }

  void EndCell(Table &t) {
    if (!t.cellOpen) return;
    t.cellOpen = false;
    UpdateSink();
  }

  // Does nothing without an open row, so end tags, new rows and CloseTable may all call it.
  void EndRow(Table &t) {
    if (!t.rowOpen) return;
    // Must come before the cells are moved out, since sink_ may point into the open one.
    EndCell(t);
    while (!t.coveredUntil.empty() && t.coveredUntil.back() <= t.rowNo) t.coveredUntil.pop_back();
    Row row;
    // What remains covered gives the row's width, cells reaching down from above included. If row
    // 0 filled three columns and row 1 has a single cell, the entries are 2, 1, 1; the two 1s are
    // dropped and the width is 1.
    row.width = int(t.coveredUntil.size());
    row.cells = std::move(t.cells);
    row.lastAnchor = lastAnchor_;
    row.pageHeader = lastHeader_;
    t.cells.clear();
    t.rowOpen = false;
    ++t.rowNo;
    ReadRow(t, std::move(row));
  }

  // The first cell with an hour anchor, from the left, names the row's hour. The table's first
  // such row also settles what the waiting rows are.
  void ReadRow(Table &t, Row row) {
    int anchor = -1;
    for (const Cell &c : row.cells) {
      if (c.anchor >= 0) {
        anchor = c.anchor;
        break;
      }
    }
    if (anchor >= 0) {
      if (!t.anchored) {
        // Rows above the first hour row are taken as headers even if they are made of plain cells.
        for (Row &r : t.pending) HeaderRow(t, r);
        t.pending.clear();
        t.anchored = true;
      }
      ProgrammeRow(t, row, anchor);
    } else if (!t.anchored) {
      t.pending.push_back(std::move(row));
    } else if (AllHeaderCells(row)) {
      HeaderRow(t, row);
    } else {
      // A row without an anchor of its own belongs to the last hour seen in the page when it
      // ended.
      ProgrammeRow(t, row, row.lastAnchor);
    }
  }

  void CloseTable() {
    Table &t = tables_.back();
    EndRow(t);
    // No hour row came, so the waiting rows are judged by their cells alone: all header cells make
    // a header, anything else a programme row with the anchor it saw at its own end.
    if (!t.anchored) {
      for (Row &r : t.pending) {
        if (AllHeaderCells(r)) HeaderRow(t, r);
        else ProgrammeRow(t, r, r.lastAnchor);
      }
    }
    // Ends the life of t; only then can the sink go back to the cell around the table.
    tables_.pop_back();
    UpdateSink();
  }

  void HeaderRow(Table &t, Row &row) {
    // Works on a copy, because rows and lastHeader_ may still hold the old header. Columns that
    // this row does not cover keep their earlier stations.
    auto h = t.header ? std::make_shared<Header>(*t.header) : std::make_shared<Header>();
    for (Cell &c : row.cells) {
      QString name = c.text.Take();
      name.replace(u'\n', u' ');
      // A blank header cell sets its columns to -1, even where an earlier header row had named a
      // station.
      const int station = name.isEmpty() ? -1 : StationIndex(name);
      if (int(h->stations.size()) < c.col + c.colspan) h->stations.resize(size_t(c.col + c.colspan), -1);
      // A name that spans several columns is the station of each: one at column 1 with colspan 2
      // fills entries 1 and 2.
      for (int k = c.col; k < c.col + c.colspan; ++k) h->stations[size_t(k)] = station;
    }
    h->width = std::max({h->width, row.width, int(h->stations.size())});
    t.header = h;
    lastHeader_ = t.header;
  }

  void ProgrammeRow(Table &t, Row &row, int anchor) {
    for (const Cell &c : row.cells) {
      if (c.anchor < 0) continue;
      // Columns are marked before any cell is put out, so a label anywhere in the row counts for
      // the whole row, and the mark stays for later rows of the table.
      if (int(t.labelColumn.size()) <= c.col) t.labelColumn.resize(size_t(c.col) + 1, 0);
      t.labelColumn[size_t(c.col)] = 1;
    }
    // The table's own header comes first. The page's last header is borrowed only for a row of the
    // same width, since only then can its columns be taken to line up.
    const Header *header = t.header ? t.header.get()
                           : row.pageHeader && row.pageHeader->width == row.width ? row.pageHeader.get()
                                                                                  : nullptr;
    for (Cell &c : row.cells) {
      // Header cells and cells holding an hour anchor are labels, not programmes.
      if (c.th || c.anchor >= 0) continue;
      QString text = c.text.Take();
      if (text.isEmpty()) continue;
      const bool labelColumn = c.col < int(t.labelColumn.size()) && t.labelColumn[size_t(c.col)];
      // A bare number in a label column is an hour; other text there is kept as a cell, though
      // without a station.
      if (labelColumn && DigitsOrNothing(text)) continue;
      ListingCell cell;
      cell.text = std::move(text);
      // Taken after Take has trimmed the text, so the runs fit it.
      cell.bold = c.text.TakeBold();
      cell.pictures = c.text.TakePictures();
      cell.column = c.col;
      cell.table = t.number;
      cell.anchor = anchor;
      // The header over the label column names no station (it reads 時 or nothing).
      cell.station = !labelColumn && header && c.col < int(header->stations.size()) ? header->stations[size_t(c.col)] : -1;
      out_.emplace_back(c.seq, std::move(cell));
    }
  }

  // Gives a name the same index throughout the page, in order of first appearance, so tables that
  // repeat a station share its entry.
  int StationIndex(const QString &name) {
    const auto it = stationIndex_.constFind(name);
    if (it != stationIndex_.constEnd()) return it.value();
    page_.stations << name;
    const int index = int(page_.stations.size()) - 1;
    stationIndex_.insert(name, index);
    return index;
  }

  // A view only: the text must outlive the reader. The resulting page holds strings of its own.
  QStringView s_;
  qsizetype i_ = 0;
  ListingPage page_;
  std::vector<Table> tables_;
  int ignoredTables_ = 0;  // tables beyond the depth limit: read as text of the cell around them
  // Where text goes now, or null outside any cell. It is the text of sinkCell_, and the two are
  // set together in UpdateSink.
  TextBuilder *sink_ = nullptr;
  Cell *sinkCell_ = nullptr;
  HeaderPtr lastHeader_;
  int lastAnchor_ = -1;
  int seq_ = 0;
  int tableCount_ = 0;
  std::vector<std::pair<int, ListingCell>> out_;
  QHash<QString, int> stationIndex_;
};

}  // namespace

// Takes the last two digits after an L and at least three digits: "L012" gives 12. The value is
// not held to the hours of a day, so it can be anything from 0 to 99; other names give -1.
int HourOfAnchor(QStringView name) {
  if (name.size() < 4 || (name[0] != u'L' && name[0] != u'l')) return -1;
  for (qsizetype k = 1; k < name.size(); ++k)
    if (name[k] < u'0' || name[k] > u'9') return -1;
  return (name[name.size() - 2].unicode() - '0') * 10 + (name[name.size() - 1].unicode() - '0');
}

ListingPage ReadListingText(QStringView html) { return Reader(html).Run(); }

ListingPage ReadListingPage(QByteArrayView sjisBytes) {
  // A page over the limit gives an empty result, the same as a page without cells.
  if (sjisBytes.size() > kMaxPageBytes) return {};
  const QString text = SjisToUnicode(sjisBytes);
  return ReadListingText(text);
}

PageStamp PageStampOf(const struct stat &st) {
  // Seconds and nanoseconds are joined in one 64-bit number, so times compare exactly.
  return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, quint64(st.st_ino)};
}

PageFile ReadPageFile(const QString &path) {
  PageFile file;
  const QByteArray native = QFile::encodeName(path);
  // A link at the end of the path is refused instead of followed. The later checks go through the
  // descriptor, so they concern the very file that is read, even if the path is replaced
  // meanwhile.
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    struct stat st;
    // ELOOP can also come from too many links earlier in the path, so lstat confirms that the path
    // itself is a link.
    if (errno == ELOOP && ::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)) file.status = PageFile::Link;
    return file;
  }
  struct stat before, after;
  if (::fstat(fd, &before) == 0 && S_ISREG(before.st_mode) && before.st_size <= kMaxPageBytes) {
    file.bytes.resize(qsizetype(before.st_size));
    qsizetype got = 0;
    bool failed = false;
    while (got < file.bytes.size()) {
      const ssize_t r = ::read(fd, file.bytes.data() + got, size_t(file.bytes.size() - got));
      // A call interrupted by a signal is simply repeated.
      if (r < 0 && errno == EINTR) continue;
      failed = r < 0;
      // Zero means that the file ended earlier than its size said. That is no failure, but the
      // byte count then differs and the stamp is withheld.
      if (r <= 0) break;
      got += r;
    }
    file.bytes.truncate(got);
    if (!failed && ::fstat(fd, &after) == 0) {
      file.status = PageFile::Read;
      // The stamp vouches for exactly these bytes, so it is set only if all were read and the
      // file's state is the same before and after. Otherwise the bytes are still returned, with
      // the stamp at its default.
      if (got == before.st_size && PageStampOf(before) == PageStampOf(after)) file.stamp = PageStampOf(before);
    }
  }
  ::close(fd);
  // Partly read bytes are not handed out after an error.
  if (file.status != PageFile::Read) file.bytes.clear();
  return file;
}
