// The reader of stored pages: which cells are programme cells, their hour anchor and station,
// and their visible text, on the markup of the stored pages and on looser markup.
#include "page_reader.h"
#include "sjis.h"

#include <gtest/gtest.h>

namespace {

// A cell as "anchor station: text", with "/" for a line break, "-" for no anchor or station.
QStringList Cells(const ListingPage &page) {
  QStringList out;
  for (const ListingCell &c : page.cells) {
    // The text is copied before the change because the page is const. Turning its line breaks into
    // slashes keeps each cell on one line, so the newlines that Show puts between cells can't be
    // confused with breaks inside one.
    QString text = c.text;
    text.replace(u'\n', u'/');
    // A cell holds indexes into the page's two lists, and a negative index means it has none. In
    // the stored page below, the first programme cell has anchor 0 and station 1, which gives
    // "L005 NHK総合: 5:00 ニュース/天気".
    out << (c.anchor < 0 ? QStringLiteral("-") : page.anchors[c.anchor]) + u' ' +
               (c.station < 0 ? QStringLiteral("-") : page.stations[c.station]) + QStringLiteral(": ") + text;
  }
  return out;
}
// Takes markup as UTF-8 and goes straight to ReadListingText, so the cases that use it test the
// parsing alone, without the Shift-JIS decoding that ReadListingPage adds.
QStringList Cells(const char *utf8Html) { return Cells(ReadListingText(QString::fromUtf8(utf8Html))); }

// Joins the cells into one string, so that a failed comparison prints whole lists that can be read
// side by side, and a missing or extra cell shows as a missing or extra line.
std::string Show(const QStringList &l) { return l.join(QStringLiteral("\n")).toStdString(); }

// The shape of a stored terrestrial page: the head, the first slot's station form and table
// (its header row without its start tag), a later slot's table (no header row, only the end
// tag of its first row), the closing text.
const char kStoredPage[] =
    "<HTML>\n<HEAD>\n<TITLE>テレビ番組表</TITLE>\n<form name=\"your_station\">\n<select name=\"st\">"
    "<option value=\"/a\">北海道</option><option value=\"/b\" selected>東京</option></select>\n"
    "<table border=\"1\">\n<td width=\"4%\" bgcolor=\"#CCCCCC\"><font size=\"2\">時</font></td>"
    "<td bgcolor=\"#CCCCCC\"><b>NHK総合</b></td><td bgcolor=\"#CCCCCC\"><b>東京放送</b></td></tr>\n"
    "<tr><td align=\"center\"><A NAME=\"L005\">5</td><td valign=\"top\"><b>5:00</b> <b>ニュース</b><br>天気</td>"
    "<td valign=\"top\"><b>5:30</b> ﾄﾞﾗﾏ</td></tr>\n"
    "<TR><TD ALIGN=\"CENTER\"><A NAME=\"L105\">5</TD><td>体操</td><td>音楽</td></TR>\n"
    "</table>\n<form name=\"your_station\">\n<select name=\"st\"><option>東京</option></select>"
    "<table border=\"1\"></tr><tr><td align=\"center\"><A NAME=\"L009\">9</td><td>映画</td><td>野球</td></tr>\n"
    "</table>\n</TABLE></BODY></HTML>";

// The second table has no header row, but it is three columns wide like the first, so 映画 and 野球
// take their stations from the first table's header. The stray end tag before its row makes no
// row, and the options of the station forms give no cells.
TEST(PageReaderTest, StoredPageGivesProgrammeCellsWithAnchorAndStation) {
  EXPECT_EQ(Show(Cells(kStoredPage)), Show({
                                          "L005 NHK総合: 5:00 ニュース/天気",
                                          "L005 東京放送: 5:30 ﾄﾞﾗﾏ",
                                          "L105 NHK総合: 体操",
                                          "L105 東京放送: 音楽",
                                          "L009 NHK総合: 映画",
                                          "L009 東京放送: 野球",
                                      }));
  const ListingPage page = ReadListingText(QString::fromUtf8(kStoredPage));
  EXPECT_EQ(page.anchors, QStringList({"L005", "L105", "L009"}));
  // The header text of the hour column is kept as well, so NHK総合 is station 1, not 0. The second
  // table reuses these names and adds none.
  EXPECT_EQ(page.stations, QStringList({"時", "NHK総合", "東京放送"}));
}

TEST(PageReaderTest, StoredPageBytesAreReadAsShiftJis) {
  const QByteArray bytes = UnicodeToSjis(QString::fromUtf8(kStoredPage));
  // Both sides start from the same markup, one through CP932 bytes and one directly, so a
  // difference can only come from encoding or decoding. The half-width ﾄﾞﾗﾏ has to survive the
  // trip unfolded.
  EXPECT_EQ(Show(Cells(ReadListingPage(bytes))), Show(Cells(kStoredPage)));
  // Bytes that start no character become U+001A (as with Qt's decoder); the rest of the cell and
  // page still reads.
  QByteArray damaged = bytes;
  // 0x81 opens a two-byte character, but 0x20 can't be its second byte, and 0xFF starts none. The
  // explicit length of 3 gives exactly these bytes, placed in front of 体操, which stands in one
  // cell of the page.
  damaged.replace(UnicodeToSjis(QStringLiteral("体操")), QByteArray("\x81\x20\xFF", 3) + UnicodeToSjis(QStringLiteral("体操")));
  const QStringList cells = Cells(ReadListingPage(damaged));
  // An assertion, not an expectation, because the next line reads the third cell and must not run
  // on a shorter list.
  ASSERT_EQ(cells.size(), 6) << Show(cells);
  // The bad lead byte does not swallow the blank after it: 0x81 gives one U+001A, the blank stays,
  // 0xFF gives the other.
  EXPECT_EQ(cells[2], QStringLiteral("L105 NHK総合: \u001A \u001A体操"));
}

TEST(PageReaderTest, TableWalk) {
  const struct {
    const char *name;
    const char *html;
    // The expected cells, in page order. In the rowspan case, b2 is the second cell of its row,
    // but 長い番組 still fills column 1, so b2 moves to column 2 and belongs to B局. In the colspan
    // case, the second header row names columns 1 and 2, column 3 keeps BS from the first, and 特番
    // over columns 1 and 2 takes the station of its first column, A局.
    QStringList cells;
  } cases[] = {
      {"a row without its start tag in the middle of a table",
       "<table><tr><td>局</td><td>NHK</td></tr><tr><td align=center><a name=L005>5</td><td>朝</td></tr>"
       "<td><a name=L006>6</a></td><td>昼</td></tr></table>",
       {"L005 NHK: 朝", "L006 NHK: 昼"}},
      {"rowspan moves the later cells of the rows below to their columns",
       "<table><tr><td>時</td><td>A局</td><td>B局</td><td>C局</td></tr>"
       "<tr><td><a name=L005>5</td><td rowspan=\"2\">長い番組</td><td>b1</td><td>c1</td></tr>"
       "<tr><td><a name=L105>5</td><td>b2</td><td>c2</td></tr></table>",
       {"L005 A局: 長い番組", "L005 B局: b1", "L005 C局: c1", "L105 B局: b2", "L105 C局: c2"}},
      {"colspan in the header and in a row",
       "<table><tr><td>時</td><td colspan=2>地上波</td><td>BS</td></tr><tr><td></td><td>A局</td><td>B局</td></tr>"
       "<tr><td><a name=L005>5</td><td colspan=2>特番</td><td>x</td></tr>"
       "<tr><td><a name=L006>6</td><td>a</td><td>b</td><td>y</td></tr></table>",
       {"L005 A局: 特番", "L005 BS: x", "L006 A局: a", "L006 B局: b", "L006 BS: y"}},
      {"a table whose first row is an hour row has no header and names no station",
       "<table><tr><td align=center><A NAME=\"L005\">5</td><td>朝の番組</td></tr></table>",
       {"L005 -: 朝の番組"}},
      {"a later table as wide as the last header takes its stations; a narrower one none",
       "<table><tr><td>時</td><td>A局</td><td>B局</td></tr><tr><td><a name=L005>5</td><td>a</td><td>b</td></tr></table>"
       "<table></tr><tr><td><a name=L009>9</td><td>c</td><td>d</td></tr></table>"
       "<table><tr><td><a name=L013>13</td><td>e</td></tr></table>",
       {"L005 A局: a", "L005 B局: b", "L009 A局: c", "L009 B局: d", "L013 -: e"}},
      {"rows without an anchor take the last anchor before them",
       "<table><tr><td>時</td><td>A局</td></tr><tr><td><a name=L020>20</td><td>a</td></tr>"
       "<tr><td>続き</td></tr></table><table><tr><td>後の表</td></tr></table>",
       {"L020 A局: a", "L020 -: 続き", "L020 -: 後の表"}},
      {"cells before the page's first anchor have none",
       "<table><tr><td>お知らせ</td></tr></table><table><tr><td><a name=L005>5</td><td>a</td></tr></table>",
       {"- -: お知らせ", "L005 -: a"}},
      {"a row of th cells is a header row anywhere in the table",
       "<table><tr><td><a name=L005>5</td><td>a</td></tr><tr><th>時</th><th>X局</th></tr>"
       "<tr><td><a name=L006>6</td><td>b</td></tr></table>",
       {"L005 -: a", "L006 X局: b"}},
      {"a digits-only cell in the hour label column is a label, other text there a programme",
       "<table><tr><td>時</td><td>A局</td></tr><tr><td><a name=L005>5</td><td>a</td></tr>"
       "<tr><td>5</td><td>b</td></tr><tr><td>臨時ニュース</td></tr></table>",
       {"L005 A局: a", "L005 A局: b", "L005 -: 臨時ニュース"}},
      {"a table in a cell is a grid of its own, apart from the cell around it",
       "<table><tr><td>時</td><td>A局</td></tr><tr><td><a name=L005>5</td>"
       "<td>前<table><tr><td>内1</td><td>内2</td></tr></table>後</td></tr></table>",
       {"L005 A局: 前/後", "L005 -: 内1", "L005 -: 内2"}},
      {"cells outside any table start one; text outside cells is no cell",
       "前書き<td><a name=L005>5</td><td>a</td><tr><td><a name=L006>6</td><td>b</td>後書き",
       {"L005 -: a", "L006 -: b"}},
      {"header cells and empty cells are no programme cells",
       "<table><tr><th>時</th><th>A局</th></tr><tr><td><a name=L005>5</td><td> <br> </td></tr></table>", {}},
      {"an open table ends where the page ends",
       "<table><tr><td>時</td><td>A局</td></tr><tr><td><a name=L005>5</td><td>最後の番組", {"L005 A局: 最後の番組"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Show(Cells(c.html)), Show(c.cells));
  }
}

TEST(PageReaderTest, VisibleText) {
  const struct {
    const char *cell;  // the inside of one programme cell
    // The expected text, with a slash for a line break. Breaks in a row count once: in the 一 to 五
    // case, the end of the div and two br tags give a single slash before 五. Runs of ASCII blanks
    // shrink to one, while U+00A0 and U+3000 stay.
    const char *text;
  } cases[] = {
      {"ドラ<b>マ</b>", "ドラマ"},
      {"<font size=2><b>5:25</b>  <i>首都圏</i>\n\tネット</font>", "5:25 首都圏 ネット"},
      {"ドラ<br>マ", "ドラ/マ"},
      {"一<p>二</p>三<div>四</div><br><br>五", "一/二/三/四/五"},
      {"野<!-- 球 -->球<!---->場<!-->!", "野球場!"},
      {"a<script>document.write('ドラマ')</script>b<style>p{}</style>c<SCRIPT type=x>x</script >d", "abcd"},
      {"<noscript>ドラマ</noscript><title>題</title>本文", "本文"},
      {"&amp;&lt;&gt;&quot;&#39;&#x41;&#66;&nbsp;x", "&<>\"'AB\u00A0x"},
      {"&copy2 &amp &notanentity; &#x110000; &#0; &#128; &unknown;", "©2 & ¬anentity; \uFFFD \uFFFD € &unknown;"},
      {"<IMG SRC=\"../image/koe.gif\" alt=\"音声\"><img src=x alt='手話'><img src=y>番組", "音声 手話 番組"},
      {"<img alt=\"a&amp;b\">", "a&b"},
      {"1 < 2 <3 </> <?php x ?> <!DOCTYPE y>z", "1 < 2 <3 z"},
      {"<a href=\"x>y\" title='>'>リンク</a>", "リンク"},
      {"<textarea>&amp;<b></textarea><xmp><i>&amp;</xmp>", "&<b><i>&amp;"},
      {"\u3000全角　空白", "\u3000全角\u3000空白"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cell);
    // The hour cell in front has an anchor and only digits, so it is read as a label. That leaves
    // the cell under test as the one programme cell on the page.
    const QString html = QStringLiteral("<table><tr><td><a name=L005>5</td><td>") + QString::fromUtf8(c.cell) +
                         QStringLiteral("</td></tr></table>");
    const ListingPage page = ReadListingText(html);
    // Guards the access to the first cell below. It also fails if markup inside the case, such as
    // a script or a stray tag, were taken for another cell.
    ASSERT_EQ(page.cells.size(), 1u);
    QString text = page.cells[0].text;
    text.replace(u'\n', u'/');
    EXPECT_EQ(text, QString::fromUtf8(c.text));
  }
}

TEST(PageReaderTest, BrokenMarkupEndsQuietly) {
  const struct {
    const char *end;  // how the page ends after the start of a programme cell
    const char *text;
  } cases[] = {
      {"a<b", "a"},                     // inside a tag: a browser drops it
      {"a<img alt=\"x", "a"},           // inside an attribute value
      {"a<!-- forever", "a"},           // inside a comment
      {"a<script>x", "a"},              // inside a script
      {"a<td", "a"},                    // inside a tag name
      {"a&#x", "a&#x"},                 // a reference without digits is text
      {"a</", "a</"},                   // so is a lone "</"
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.end);
    // Cell, row and table are all left open, so the reader has to finish them itself at the end of
    // the input. In the case that ends in an unfinished td tag, that tag must not open a second
    // cell.
    const QString page = QStringLiteral("<table><tr><td><a name=L005>5</td><td>") + QString::fromUtf8(c.end);
    EXPECT_EQ(Show(Cells(ReadListingText(page))), Show({QStringLiteral("L005 -: ") + QString::fromUtf8(c.text)}));
  }
  // Null input, as text or as bytes, is an empty page and gives no cells.
  EXPECT_TRUE(ReadListingText(QString()).cells.empty());
  EXPECT_TRUE(ReadListingPage(QByteArray()).cells.empty());
}

TEST(PageReaderTest, DeepAndWideTablesStayCheap) {
  // Tables nested far deeper than any page needs, and spans far wider, read without trouble.
  QString deep = QStringLiteral("<table><tr><td><a name=L005>5</td><td>外");
  // No table is closed, so each one opens inside the cell of the one before and the nesting
  // reaches 5,000 levels. A reader that recursed per table would use stack for each of them.
  for (int i = 0; i < 5000; ++i) deep += QStringLiteral("<table><tr><td>x");
  const ListingPage d = ReadListingText(deep);
  ASSERT_FALSE(d.cells.empty());
  // Checks just the start of the text, which leaves open what the reader makes of the tables
  // nested inside. The outermost cell comes first because cells are listed in the order they open.
  EXPECT_TRUE(d.cells.front().text.startsWith(QStringLiteral("外"))) << d.cells.front().text.toStdString();
  QString wide = QStringLiteral("<table><tr><td>時</td><td colspan=999999>全局</td></tr>");
  // Taken literally, each row's span still covers the rows below and pushes their cells 1,000
  // columns further right, so the last row would end near column 2,000,000. Storing a grid of that
  // size would be slow and large.
  for (int i = 0; i < 2000; ++i) wide += QStringLiteral("<tr><td><a name=L005>5</td><td rowspan=65534 colspan=1000>w</td>");
  const ListingPage w = ReadListingText(wide);
  // One programme cell for each row: the header row and the hour labels don't count, and no cell
  // is lost however far the spans push it.
  EXPECT_EQ(w.cells.size(), 2000u);
}

TEST(PageReaderTest, HourOfAnchor) {
  const struct {
    const char *name;
    // The hour is the last two digits, with at least one more digit before them: L113 is 1 and 13,
    // L1225 is 12 and 25. Hours past 24 are kept as they are, the letter may be small, and -1
    // means the name holds no hour, as in L05, which is a digit short.
    int hour;
  } cases[] = {{"L005", 5}, {"L113", 13}, {"L1225", 25}, {"l009", 9}, {"L05", -1}, {"L0a5", -1},
               {"X005", -1}, {"", -1}, {"top", -1}, {"L 005", -1}};
  for (const auto &c : cases) EXPECT_EQ(HourOfAnchor(QString::fromUtf8(c.name)), c.hour) << c.name;
}

}  // namespace
