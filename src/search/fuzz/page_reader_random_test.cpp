// The page reader and the date index on many random and mutated pages from fixed seeds: stored
// pages made by the sample site and the conversion, cut, spliced and sprinkled with markup and
// bytes that are no Shift-JIS, and pure noise. Nothing may crash (the sanitizer build runs this
// too), and what comes out must hold together: anchors and stations in range, text without
// blanks at its ends, double blanks or NULs, an index that opens, gives every cell back and
// finds it by its own words, and damaged indexes that are refused or read safely.
#include "date_index.h"
#include "page_reader.h"
#include "fold.h"
#include "postings.h"
#include "sample_store.h"
#include "sjis.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const char *const kFragments[] = {
    "<td>", "<TD colspan=3>", "<td rowspan=\"99999\">", "<td colspan=0>", "</td>", "<tr>", "</TR>",
    "<table>", "</table>", "<th>", "</th>", "<tbody>", "<caption>", "<A NAME=\"L0", "<A NAME=\"L113\">",
    "<a name=L", "\">", "<!--", "-->", "--!>", "<!-->", "<script>", "</script>", "<style>", "</style",
    "<textarea>", "<xmp>", "<plaintext>", "&", "&amp;", "&#", "&#x", "&#x110000;", "&copy", "&nbsp;",
    "<img alt=\"", "<IMG SRC=\"../image/a.gif\" alt=\"音声\">", "\"", "'", "<", ">", "</", "<br>", "<p>",
    "\n", " ", "\t", "ドラマ", "ﾄﾞﾗﾏ", "゛", "ﾞ", "=", "/", "<?x", "<!DOCTYPE"};

class Mutator {
 public:
  explicit Mutator(unsigned seed) : rng_(seed) {}
  int Pick(int n) { return int(rng_() % unsigned(n)); }

  QByteArray Fragment() {
    switch (Pick(4)) {
      case 0:
        return QByteArray(1, char(Pick(256)));
      case 1: {
        QByteArray b;
        for (int k = 1 + Pick(4); k > 0; --k) b += char(0x80 + Pick(0x80));
        return b;
      }
      default:
        return UnicodeToSjis(QString::fromUtf8(kFragments[Pick(int(std::size(kFragments)))]));
    }
  }

  QByteArray Mutate(QByteArray page) {
    for (int edits = 1 + Pick(20); edits > 0 && !page.isEmpty(); --edits) {
      const qsizetype at = Pick(int(page.size()));
      switch (Pick(5)) {
        case 0:
          page[at] = char(Pick(256));
          break;
        case 1:
          page.insert(at, Fragment());
          break;
        case 2:
          page.remove(at, Pick(200));
          break;
        case 3: {
          const qsizetype from = Pick(int(page.size()));
          page.insert(at, page.mid(from, Pick(400)));
          break;
        }
        default:
          page.truncate(at + Pick(64));
      }
    }
    return page;
  }

 private:
  std::mt19937 rng_;
};

void CheckPage(const QByteArray &bytes) {
  const ListingPage page = ReadListingPage(bytes);
  for (const QString &a : page.anchors) ASSERT_GE(HourOfAnchor(a), 0) << a.toStdString();
  for (const ListingCell &c : page.cells) {
    ASSERT_GE(c.anchor, -1);
    ASSERT_LT(c.anchor, page.anchors.size());
    ASSERT_GE(c.station, -1);
    ASSERT_LT(c.station, page.stations.size());
    ASSERT_FALSE(c.text.isEmpty());
    // Only the blanks of HTML collapse; others (U+3000, a no-break space, controls) are text.
    ASSERT_NE(c.text.front(), u' ') << c.text.toStdString();
    ASSERT_NE(c.text.front(), u'\n');
    ASSERT_NE(c.text.back(), u' ');
    ASSERT_NE(c.text.back(), u'\n');
    ASSERT_FALSE(c.text.contains(QStringLiteral("  ")) || c.text.contains(QStringLiteral("\n\n")) ||
                 c.text.contains(QChar(0)) || c.text.contains(QStringLiteral(" \n")) || c.text.contains(QStringLiteral("\n ")));
  }
  IndexedPage indexed = IndexListingPage(page);
  indexed.file = QStringLiteral("1120261220.htm");
  indexed.media = 1;
  indexed.page = 1;
  indexed.stamp = PageStamp{bytes.size(), 1, 2, 3};
  const QDate date(2026, 12, 20);
  DateIndex index;
  ASSERT_TRUE(index.OpenBytes(BuildDateIndex(date, {indexed}), date));
  ASSERT_EQ(index.Pages().size(), 1u);
  ASSERT_EQ(index.Pages()[0].stamp, indexed.stamp);
  ASSERT_EQ(index.CellCount(), quint32(page.cells.size()));
  IndexedPage back;
  ASSERT_TRUE(index.ReadPage(0, back));
  ASSERT_EQ(back.cells.size(), page.cells.size());
  for (size_t i = 0; i < page.cells.size(); i += 1 + i / 8) {
    const ListingCell &c = page.cells[i];
    ASSERT_EQ(back.cells[i].text, c.text);
    ASSERT_EQ(back.cells[i].programmes, indexed.cells[i].programmes);
    const auto string = [&](qint32 k) { return k < 0 ? QString() : back.strings[k]; };
    ASSERT_EQ(string(back.cells[i].anchor), c.anchor < 0 ? QString() : page.anchors[c.anchor]);
    ASSERT_EQ(string(back.cells[i].station), c.station < 0 ? QString() : page.stations[c.station]);
    // The cell's own text, folded, finds it.
    const QString f = FoldText(c.text);
    const std::u16string word(reinterpret_cast<const char16_t *>(f.utf16()), size_t(std::min<qsizetype>(f.size(), 6)));
    CellSet found;
    ASSERT_TRUE(index.Candidates({word}, found));
    ASSERT_TRUE(found.Has(quint32(i))) << c.text.toStdString();
  }
}

// A damaged index either is refused or reads without stepping outside it.
void CheckDamagedIndex(Mutator &m, const QByteArray &file, const QDate &date) {
  QByteArray damaged = file;
  for (int k = 1 + m.Pick(8); k > 0; --k) damaged[m.Pick(int(damaged.size()))] = char(m.Pick(256));
  if (m.Pick(4) == 0) damaged.truncate(m.Pick(int(damaged.size())));
  DateIndex index;
  if (!index.OpenBytes(damaged, date)) return;
  CellSet found;
  if (index.Candidates({u"ドラマ", u"a"}, found)) {
    std::vector<IndexedCell> cells;
    (void)index.ReadCells(found.Cells(), cells);
  }
  for (int p = 0; p < int(index.Pages().size()); ++p) {
    IndexedPage page;
    (void)index.ReadPage(p, page);
  }
}

std::vector<QByteArray> StoredPages() {
  std::vector<QByteArray> pages;
  const QDate date(2026, 12, 20);
  for (const sample_store::Stream &s : {sample_store::Stream{Terrestrial, 1}, sample_store::Stream{BsDigital, 1},
                                        sample_store::Stream{Cable, 2}}) {
    QString prevHour;
    pages.push_back(sample_store::StoredPage(s, date, prevHour));
  }
  return pages;
}

TEST(PageReaderRandomTest, StoredPagesReadWhole) {
  for (const QByteArray &p : StoredPages()) {
    ASSERT_GT(p.size(), 100000);
    CheckPage(p);
    EXPECT_GT(ReadListingPage(p).cells.size(), 100u);
  }
}

TEST(PageReaderRandomTest, MutatedStoredPages) {
  const std::vector<QByteArray> pages = StoredPages();
  Mutator m(20261220);
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    QByteArray page = pages[size_t(round) % pages.size()];
    // Mostly a window of the page, so that the cases stay small.
    if (m.Pick(4) != 0) page = page.mid(m.Pick(int(page.size())), 500 + m.Pick(12000));
    const QByteArray mutated = m.Mutate(page);
    CheckPage(mutated);
    if (HasFatalFailure()) return;
  }
}

TEST(PageReaderRandomTest, MarkupSoupAndNoise) {
  Mutator m(7);
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE(round);
    QByteArray page;
    const bool noise = round % 5 == 0;
    for (int k = 10 + m.Pick(300); k > 0; --k) page += noise ? QByteArray(1, char(m.Pick(256))) : m.Fragment();
    CheckPage(page);
    if (HasFatalFailure()) return;
  }
}

TEST(PageReaderRandomTest, DamagedIndexes) {
  const std::vector<QByteArray> pages = StoredPages();
  Mutator m(99);
  const QDate date(2026, 12, 20);
  for (const QByteArray &p : pages) {
    IndexedPage page = IndexListingPage(ReadListingPage(p.left(30000)));
    page.file = QStringLiteral("1120261220.htm");
    const QByteArray file = BuildDateIndex(date, {page});
    for (int round = 0; round < 300; ++round) CheckDamagedIndex(m, file, date);
  }
}

}  // namespace
