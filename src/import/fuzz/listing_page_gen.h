/*
 * Assembles one page as raw bytes, front to back, from a PageShape and a single seeded generator.
 * The marks that convert_reference::Extract searches for appear in the order it expects them:
 * META, the station form, a header table for cable, the station row, the hour rows and the end
 * mark. Navigation and footer lie outside the kept range, so the logo picture never reaches the
 * picture list.
 */
#pragma once
// Builds listing pages laid out like the listings site's slot pages (head with META, navigation,
// station form, a table of stations by hour rows with Shift-JIS programme text and pictures, end
// of form, footer), deterministically from a seed. For the conversion's random-input test, fuzz
// seeds and benchmark.
#include "sjis.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <random>
#include <vector>

namespace listing_page_gen {

// The defaults give 32 hour rows, labelled 5 to 8. Keep labels at 99 or below, since the
// conversion reads at most two label bytes.
struct PageShape {
  bool cable = false;
  int stations = 7;
  int firstHour = 5;
  int hours = 4;        // hour labels firstHour .. firstHour + hours - 1
  int rowsPerHour = 8;  // rows that carry the same label
  unsigned seed = 1;
};

inline QByteArray Sjis(const char *utf8) { return UnicodeToSjis(QString::fromUtf8(utf8)); }

inline QByteArray BuildPage(const PageShape &shape) {
  std::mt19937 rng(shape.seed);
  // n must be above 0; the result is 0 to n - 1. Each draw moves the shared generator, so adding
  // or removing one changes the rest of the page for a given seed.
  auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
  static const char *const kWords[] = {
      "ニュース", "天気予報", "ドラマ", "映画", "アニメ", "スポーツ中継", "バラエティー", "ドキュメンタリー",
      "音楽祭", "料理番組", "旅情報", "経済", "国会中継", "子ども向け", "時代劇", "再放送", "字幕",
      "解説", "第１話", "最終回", "野球", "相撲", "表彰式", "ソフト", "出演者", "能楽", "囲碁・将棋"};
  // The addresses need their leading slash: the conversion skips one byte after the opening quote.
  static const char *const kMarks[] = {"/images/mark/koe.gif", "/images/mark/shuwa.gif",
                                       "/images/mark/ji.gif", "/images/icon/new.gif",
                                       "/images/icon/last.gif", "/images/ch/nhk.gif"};
  const int nWords = int(sizeof kWords / sizeof kWords[0]);
  const int nMarks = int(sizeof kMarks / sizeof kMarks[0]);
  std::vector<QByteArray> words;
  for (const char *w : kWords) words.push_back(Sjis(w));

  QByteArray p;
  p += "<HTML>\r\n<HEAD>\r\n<TITLE>" + Sjis("テレビ番組表") + "</TITLE>\r\n";
  p += "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Shift_JIS\">\r\n";
  p += "<LINK REL=\"stylesheet\" HREF=\"/css/table.css\" TYPE=\"text/css\">\r\n</HEAD>\r\n";
  p += "<BODY BGCOLOR=\"#FFFFFF\" TEXT=\"#000000\" LINK=\"#0000CC\">\r\n";
  p += "<div class=\"nav\"><IMG SRC=\"/images/logo.gif\" WIDTH=\"120\" HEIGHT=\"40\" ALT=\"\">\r\n";
  for (int i = 0; i < 40; ++i)
    p += "<a href=\"/tables/nav" + QByteArray::number(i) + ".html\">" + words[pick(nWords)] + "</a> |\r\n";
  p += "</div>\r\n<form name=\"your_station\">\r\n";
  // The header table has a "<tr>" of its own, which extraction passes over because for cable it
  // first waits for these closing tags.
  if (shape.cable) {
    p += "<table width=\"100%\"><tr><td><div align=\"center\"><font size=\"3\">" + Sjis("ケーブルテレビ") +
         "</font></div></td></tr></table>\r\n";
  }
  p += "<table border=\"0\" cellpadding=\"2\" cellspacing=\"1\" width=\"100%\">\r\n";
  p += "<tr><td width=\"4%\"></td>";
  for (int s = 0; s < shape.stations; ++s)
    p += "<td width=\"13%\" align=\"center\"><b>" + words[pick(nWords)] + QByteArray::number(s + 1) + "</b></td>";
  p += "</tr>\r\n";
  for (int h = 0; h < shape.hours; ++h) {
    const int hour = shape.firstHour + h;
    for (int r = 0; r < shape.rowsPerHour; ++r) {
      // This opening must match the conversion's 23-byte mark exactly. Repeating the label within
      // an hour makes the anchors' row number rise.
      p += "<tr><td align=\"center\">" + QByteArray::number(hour) + "</td>";
      for (int s = 0; s < shape.stations; ++s) {
        // The number runs from 100 to 999, so the colour always has six digits.
        p += "<td bgcolor=\"#FFF" + QByteArray::number(pick(900) + 100) + "\" valign=\"top\"><font size=\"2\">";
        // Times wrap where labels do not: label 25 goes with 01. Minutes wrap too, so r = 9 gives
        // 03.
        p += QByteArray::number(hour % 24).rightJustified(2, '0') + ":" +
             QByteArray::number(r * 7 % 60).rightJustified(2, '0') + " ";
        p += "<a href=\"/cgi-bin/prog.cgi?id=" + QByteArray::number(rng() % 1000000) + "\">";
        const int nw = 2 + pick(5);
        for (int w = 0; w < nw; ++w) p += words[pick(nWords)];
        p += "</a>";
        if (pick(3) == 0)
          p += "<IMG SRC=\"" + QByteArray(kMarks[pick(nMarks)]) + "\" WIDTH=\"12\" HEIGHT=\"12\">";
        if (pick(4) == 0) p += "<br>" + words[pick(nWords)] + words[pick(nWords)];
        p += "</font></td>";
      }
      p += "</tr>\r\n";
    }
  }
  p += "</table>\r\n";
  // The "1</font> <a href=" here ends extraction for cable; other media end at "</form>".
  if (shape.cable)
    p += "<div align=\"center\"><font color=\"#FF0000\">1</font> <a href=\"?page=2\">2</a> <a href=\"?page=3\">3</a></div>\r\n";
  p += "</form>\r\n<div class=\"foot\">\r\n";
  for (int i = 0; i < 30; ++i)
    p += "<a href=\"/help/" + QByteArray::number(i) + ".html\">" + words[pick(nWords)] + "</a>\r\n";
  p += "</div>\r\n</BODY>\r\n</HTML>\r\n";
  return p;
}

}  // namespace listing_page_gen
