#pragma once
// The fixture store of the search tests: a program folder of crafted pages, terrestrial, BS
// digital and two cable pages over two dates, pages with damaged bytes, files that are no pages,
// and a cache folder of its own ($XDG_CACHE_HOME).
#include "program_home.h"
#include "sjis.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace search_test {

// A stored page in the shape the import writes: a head, then each slot's table.
inline QString StoredPage(const QString &tables) {
  return QStringLiteral("<HTML>\n<HEAD>\n<TITLE>テレビ番組表</TITLE>\n<form name=\"your_station\">\n"
                        "<select name=\"st\"><option value=\"/x\">ドラマ局</option></select>\n") +
         tables + QStringLiteral("</TABLE></BODY></HTML>");
}

inline QString HeaderRow(const QStringList &stations) {
  QString r = QStringLiteral("<td width=\"4%\" bgcolor=\"#CCCCCC\"><font size=\"2\">時</font></td>");
  for (const QString &s : stations) r += QStringLiteral("<td bgcolor=\"#CCCCCC\"><font size=\"2\"><b>%1</b></font></td>").arg(s);
  return r + QStringLiteral("</tr>\n");
}

inline QString HourRow(const QString &anchor, int label, const QStringList &cells) {
  QString r = QStringLiteral("<tr><td align=\"center\"><A NAME=\"%1\">%2</td>").arg(anchor).arg(label);
  for (const QString &c : cells) r += QStringLiteral("<td valign=\"top\"><font size=\"2\">%1</font></td>").arg(c);
  return r + QStringLiteral("</tr>\n");
}

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid() && cacheHome.isValid());
    cacheEnv.emplace("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    WriteFixturePages();
  }

  QString htmlPath(const QString &file) const { return home.html(file); }

  // Writes a page as the store's writers do: a new file renamed into place.
  void writePage(const QString &file, const QString &html) { writeBytes(file, UnicodeToSjis(html)); }
  void writeBytes(const QString &file, const QByteArray &bytes) {
    const QString tmp = htmlPath(file + ".new");
    QFile f(tmp);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    ASSERT_EQ(std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(htmlPath(file)).constData()), 0);
  }

  void WriteFixturePages() {
    const QString header = HeaderRow({"NHK総合", "東京放送"});
    writePage("1120261220.htm",
              StoredPage(QStringLiteral("<table border=\"1\">\n") + header +
                         HourRow("L005", 5, {"<b>5:00</b> <b>ﾄﾞﾗﾏ 朝の連続</b>", "<b>5:10</b> ＮＨＫニュース"}) +
                         HourRow("L105", 5, {"<b>5:40</b> ドラ<b>マ</b>スペシャル", "<script>document.write('ドラマ')</script>料理"}) +
                         HourRow("L013", 13, {"<!-- ドラマ -->天気", "野球&amp;サッカー"}) +
                         HourRow("L021", 21, {"<IMG SRC=\"../image/shuwa.gif\" alt=\"手話\">きょうの健康", "ドラ<br>マ"}) +
                         QStringLiteral("</table>\n<form name=\"your_station\"><table border=\"1\"></tr>") +
                         HourRow("L025", 25, {"深夜ドラマ", "通販"}) + QStringLiteral("</table>\n")));
    writePage("2120261220.htm",
              StoredPage(QStringLiteral("<table border=\"1\">\n") + HeaderRow({"BS朝日"}) +
                         HourRow("L006", 6, {"ＢＳドラマ"}) + HourRow("L012", 12, {"プロ野球中継「巨人×阪神」"}) +
                         QStringLiteral("</table>\n")));
    // Cable page 1: the table has no header row, so it names no station.
    writePage("3120261220.htm", StoredPage(QStringLiteral("<table border=\"1\"></tr>") +
                                           HourRow("L005", 5, {"ｱﾆﾒ ﾄﾞﾗﾏ", "ｽﾎﾟｰﾂ"}) + QStringLiteral("</table>\n")));
    writePage("3220261220.htm", StoredPage(QStringLiteral("<table border=\"1\">\n") + HeaderRow({"海外チャンネル"}) +
                                           HourRow("L009", 9, {"海外ドラマ"}) + QStringLiteral("</table>\n")));
    writePage("1120261221.htm", StoredPage(QStringLiteral("<table border=\"1\">\n") + header +
                                           HourRow("L005", 5, {"ドラマ再放送", "時代劇"}) + QStringLiteral("</table>\n")));
    // Past midnight: the label 1 is the 25th hour of the broadcast day, after 23.
    writePage("2120261221.htm", StoredPage(QStringLiteral("<table border=\"1\">\n") + HeaderRow({"BS朝日"}) +
                                           HourRow("L023", 23, {"夜のドラマ"}) + HourRow("L001", 1, {"深夜のドラマ"}) +
                                           QStringLiteral("</table>\n")));
    // A damaged page: bytes that are no Shift-JIS, cut off in the middle of a cell.
    writeBytes("1120261222.htm", UnicodeToSjis(QStringLiteral("<table><tr><td><A NAME=\"L005\">5</td><td>ドラ")) +
                                     QByteArray("\xFF\x81", 2) + UnicodeToSjis(QStringLiteral("マ</td><td>壊れた")) +
                                     QByteArray("\x82", 1));
    // Files that are no pages, with text that would match.
    for (const char *name : {"readme.txt", "1120261340.htm", "9120261220.htm", "1120261220.htm.bak"})
      writePage(QString::fromLatin1(name), StoredPage(HourRow("L005", 5, {"ドラマ"})));
  }

  ProgramHome home;
  QTemporaryDir cacheHome;
  std::optional<ScopedEnv> cacheEnv;
};

}  // namespace search_test
