// Programmes read from stored pages: a table of crafted cells (several programmes in a cell, a
// cell spanning hours, times past midnight, no time, no title), and the pages of the sample
// site as the import stores them.
#include "programmes.h"
#include "sample_store.h"
#include "sjis.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <map>

namespace {

// A programme as "start-end title | description [marks]", "-" for what it lacks.
QString Describe(const Programme &p) {
  QString d = p.description;
  d.replace(u'\n', u'/');
  return (p.start < 0 ? QStringLiteral("-") : ProgrammeTime(p.start) + u'-' + ProgrammeTime(p.end)) + u' ' +
         (p.title.isEmpty() ? QStringLiteral("-") : p.title) + QStringLiteral(" | ") + d +
         (p.marks.isEmpty() ? QString() : QStringLiteral(" [") + p.marks.join(u',') + u']');
}

QStringList Programmes(const QString &html) {
  QStringList out;
  for (const Programme &p : ReadProgrammes(ReadListingText(html))) out << Describe(p);
  return out;
}

std::string Show(const QStringList &l) { return l.join(QStringLiteral("\n")).toStdString(); }

// A table with a header of two stations and the given rows (each a row's cells after the label).
QString Page(const QList<std::pair<QString, QStringList>> &rows) {
  QString t = QStringLiteral("<table><tr><td>時</td><td><b>NHK総合</b></td><td><b>東京放送</b></td></tr>\n");
  for (const auto &[anchor, cells] : rows) {
    const int label = anchor.right(2).toInt();
    t += QStringLiteral("<tr><td><A NAME=\"%1\">%2</td>").arg(anchor).arg(label);
    for (const QString &c : cells) t += c.startsWith(u"<td") ? c : QStringLiteral("<td>") + c + QStringLiteral("</td>");
    t += QStringLiteral("</tr>\n");
  }
  return t + QStringLiteral("</table>");
}

TEST(ProgrammesTest, CraftedCells) {
  const struct {
    const char *what;
    QString html;
    QStringList programmes;
  } cases[] = {
      {"one programme a cell; ends at the next start of its column, the last at 29:00",
       Page({{"L005", {"<b>5:00</b> <b>ニュース</b><br>天気と交通", "<b>5:30</b> <b>体操</b>"}},
             {"L006", {"<b>6:15</b> <b>連続ドラマ</b> 第１話", "<b>6:00</b> <b>音楽</b>"}}}),
       {"5:00-6:15 ニュース | 天気と交通", "5:30-6:00 体操 | ", "6:15-29:00 連続ドラマ | 第１話", "6:00-29:00 音楽 | "}},
      {"several programmes in one cell, each at the start of a line",
       Page({{"L005", {"<b>5:00</b> <b>朝の番組</b><br><b>5:45</b> <b>天気</b> 全国の天気", "<b>5:10</b> <b>体操</b>"}},
             {"L006", {"<b>6:00</b> <b>ニュース</b>", "x"}}}),
       {"5:00-5:45 朝の番組 | ", "5:45-6:00 天気 | 全国の天気", "5:10-29:00 体操 | ", "6:00-29:00 ニュース | ", "- - | x"}},
      {"a cell that spans hours (rowspan) ends at the next start of its column",
       Page({{"L020", {"<td rowspan=\"2\"><b>20:00</b> <b>映画「港の灯」</b></td>", "<b>20:00</b> <b>歌謡ショー</b>"}},
             {"L021", {"<b>21:00</b> <b>報道</b>"}},
             {"L022", {"<b>22:30</b> <b>スポーツ</b>", "<b>22:00</b> <b>深夜便</b>"}}}),
       {"20:00-22:30 映画「港の灯」 | ", "20:00-21:00 歌謡ショー | ", "21:00-22:00 報道 | ", "22:30-29:00 スポーツ | ",
        "22:00-29:00 深夜便 | "}},
      {"past midnight: 1:10 in the row of 25, 25:10 as written, 0:30 in the row of 24; 4:50 in any row",
       Page({{"L024", {"<b>0:30</b> <b>深夜映画</b>", "<b>25:10</b> <b>通販</b>"}},
             {"L025", {"<b>1:10</b> <b>再放送</b>", "<b>4:50</b> <b>天気</b>"}}}),
       {"24:30-25:10 深夜映画 | ", "25:10-28:50 通販 | ", "25:10-29:00 再放送 | ", "28:50-29:00 天気 | "}},
      {"no time: the cell as it stands; no title: the text after the time",
       Page({{"L005", {"お知らせ<br>休止", "<b>5:10</b> 天気予報と交通情報"}}}),
       {"- - | お知らせ/休止", "5:10-29:00 - | 天気予報と交通情報"}},
      {"marks: alt texts and bracketed marks; a picture before the time belongs to the programme",
       Page({{"L005", {"<img alt=\"新\"><b>5:00</b> <img src=x alt=\"手話\"><b>ドラマ</b>【字】【再】 [二] 【字】",
                       "<b>5:00</b> <b>野球</b> 【延長の場合あり】 ［デ］"}}}),
       {"5:00-29:00 ドラマ | 【字】【再】 [二] 【字】 [新,手話,字,再,二]", "5:00-29:00 野球 | 【延長の場合あり】 ［デ］ [デ]"}},
      {"not a time: 5:0, 123:45, 5:000, 30:00, 5:60, a time inside a line",
       Page({{"L005", {"5:0 a", "123:45 b<br>5:000 c<br>30:00 d<br>5:60 e<br>see 5:10 f"}}}),
       {"- - | 5:0 a", "- - | 123:45 b/5:000 c/30:00 d/5:60 e/see 5:10 f"}},
      {"full-width digits and colon, a bold time and a nested bold title",
       Page({{"L019", {"<b>１９：５５</b> <b><b>ニュース</b>７</b>", "19:00 <strong>クイズ</strong>"}}}),
       {"19:55-29:00 ニュース７ | ", "19:00-29:00 クイズ | "}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Show(Programmes(c.html)), Show(c.programmes));
  }
}

// The sample site's pages as the import stores them, of every media and slot: every cell is one
// programme that starts with the cell's time in the hour of its row, titled with the first bold
// run after the time, in the order of its column, ending where the next starts or at 29:00.
TEST(ProgrammesTest, SamplePagesOfEveryMedia) {
  int programmes = 0, withMarks = 0;
  for (const sample_store::Stream &stream : sample_store::DemoStreams()) {
    QString prevHour;
    for (int d = 0; d < 2; ++d) {
      const QDate date(2026, 12, 19 + d);
      SCOPED_TRACE(sample_store::PageFileName(stream, date).toStdString());
      const QByteArray bytes = sample_store::StoredPage(stream, date, prevHour);
      const QString html = SjisToUnicode(bytes);
      const ListingPage page = ReadListingPage(bytes);
      const std::vector<Programme> list = ReadProgrammes(page);
      // The cells as the site writes them: <td valign="top"...><font size="2"><b>H:MM</b> ...
      static const QRegularExpression kCell(QStringLiteral("<td valign=\"top\"[^>]*><font size=\"2\"><b>(\\d+):(\\d\\d)</b>"));
      ASSERT_EQ(qsizetype(list.size()), html.count(kCell));
      ASSERT_EQ(list.size(), page.cells.size());
      std::map<int, int> lastStart;  // by station
      for (const Programme &p : list) {
        const ListingCell &cell = page.cells[size_t(p.cell)];
        ASSERT_GE(p.start, 0) << cell.text.toStdString();
        const int label = HourOfAnchor(page.anchors[cell.anchor]);
        EXPECT_EQ(p.start / 60, label < 5 ? label + 24 : label) << cell.text.toStdString();
        EXPECT_TRUE(cell.text.startsWith(QStringLiteral("%1:%2").arg((p.start / 60) % 24).arg(p.start % 60, 2, 10, QChar(u'0'))));
        EXPECT_FALSE(p.title.isEmpty()) << cell.text.toStdString();
        EXPECT_FALSE(p.title.contains(u':')) << p.title.toStdString();
        EXPECT_TRUE(cell.text.contains(p.title + u'\n') || cell.text.contains(p.title + QStringLiteral(" [iEPG]")));
        EXPECT_FALSE(p.description.isEmpty());
        EXPECT_GE(cell.station, 0);
        EXPECT_GE(p.start, lastStart[cell.station]) << "in the order of its column";
        lastStart[cell.station] = p.start;
        EXPECT_GT(p.end, p.start);
        EXPECT_LE(p.end, kBroadcastDayEnd);
        // Marks: the pictures with an alt text and the bracketed marks of the description.
        for (const QString &m : {QStringLiteral("手話"), QStringLiteral("字"), QStringLiteral("再"), QStringLiteral("ﾃﾞｰﾀ")}) {
          const bool there = m == u"手話" ? cell.pictures.end() != std::find_if(cell.pictures.begin(), cell.pictures.end(),
                                                                               [&](const auto &pic) { return pic.second == m; })
                                          : p.description.contains(u'【' + m + u'】');
          EXPECT_EQ(p.marks.contains(m), there) << m.toStdString() << ": " << cell.text.toStdString();
        }
        withMarks += p.marks.isEmpty() ? 0 : 1;
        ++programmes;
      }
      // Every programme but the last of its station ends where the next of its station starts.
      std::map<int, std::vector<const Programme *>> byStation;
      for (const Programme &p : list) byStation[page.cells[size_t(p.cell)].station].push_back(&p);
      for (const auto &[station, ps] : byStation) {
        for (size_t k = 0; k + 1 < ps.size(); ++k)
          if (ps[k + 1]->start > ps[k]->start) EXPECT_EQ(ps[k]->end, ps[k + 1]->start);
        EXPECT_EQ(ps.back()->end, kBroadcastDayEnd);
      }
    }
  }
  EXPECT_GT(programmes, 1000);
  EXPECT_GT(withMarks, programmes / 10);
}

}  // namespace
