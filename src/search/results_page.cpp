/*
 * Turns search hits and the outcome of a search into the HTML of a results page, in pieces that
 * join into one document. The head opens the body, groups of lines follow, and the tail closes it;
 * ResultsPage shows that order. A line gets its link from HitLink, and HitLinkOrdinal reads back
 * the ordinal that HitLink wrote. Text from hits, the query and the outcome's message passes
 * through AppendEscaped on its way into the markup. No state is kept between calls.
 */
#include "results_page.h"

#include "programmes.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <map>
#include <utility>

namespace {

// Text into HTML; a line break of a cell's text shows as a blank, keeping each hit on one line.
void AppendEscaped(QString &out, QStringView text) {
  // Start of the run not yet written. Plain characters are copied in runs: "a&b" appends "a", then
  // "&amp;", then "b" after the loop.
  qsizetype from = 0;
  for (qsizetype k = 0; k < text.size(); ++k) {
    const char16_t c = text[k].unicode();
    const char16_t *replacement;
    switch (c) {
      case u'&': replacement = u"&amp;"; break;
      case u'<': replacement = u"&lt;"; break;
      case u'>': replacement = u"&gt;"; break;
      case u'"': replacement = u"&quot;"; break;
      case u'\'': replacement = u"&#39;"; break;
      case u'\n': replacement = u" "; break;
      // Goes on with the for loop, so the run grows and nothing is appended yet.
      default: continue;
    }
    out += text.mid(from, k - from);
    out += QStringView(replacement);
    from = k + 1;
  }
  out += text.mid(from);
}

// Text with the marks that fall within [from, from + text's size) of the hit's text.
void AppendMarked(QString &out, QStringView text, const std::vector<std::pair<int, int>> &marks, int from) {
  // Marks count in unescaped characters, so the text is cut first and each piece escaped
  // afterwards; escaping first would shift every later mark.
  qsizetype at = 0;
  const qsizetype n = text.size();
  for (const auto &[b, e] : marks) {
    // With from 5, a mark [7, 9) of the hit's text becomes [2, 4) here.
    const qsizetype begin = b - from, end = e - from;
    // Skips a mark that is empty, crosses either edge of this piece, or starts before the end of
    // the last one written, so the tags never nest. As at starts at 0, this also drops a negative
    // begin.
    if (begin < at || end > n || begin >= end) continue;
    AppendEscaped(out, text.mid(at, begin - at));
    out += u"<mark>";
    AppendEscaped(out, text.mid(begin, end - begin));
    out += u"</mark>";
    at = end;
  }
  AppendEscaped(out, text.mid(at));
}

// The class name goes in unescaped, so it must be a plain literal. The blank after the span keeps
// neighbouring fields apart.
void AppendSpan(QString &out, const char16_t *cls, QStringView text) {
  out += u"<span class=\"";
  out += QStringView(cls);
  out += u"\">";
  AppendEscaped(out, text);
  out += u"</span> ";
}

void AppendLine(QString &out, const SearchHit &hit, int ordinal) {
  out += u"<a class=\"hit\" href=\"";
  AppendEscaped(out, HitLink(hit, ordinal));
  out += u'"';
  out += HitProgrammeAttributes(hit);
  out += u'>';
  AppendSpan(out, u"date", DateWithWeekday(hit.date));
  // A start time takes precedence over the row's hour; with both negative the line shows neither.
  if (hit.start >= 0) AppendSpan(out, u"time", ProgrammeTime(hit.start) + u'–' + ProgrammeTime(hit.end));
  else if (hit.hour >= 0) AppendSpan(out, u"hour", QString::number(hit.hour) + u'時');
  AppendSpan(out, u"media", MediaName(hit.media, hit.page));
  if (!hit.station.isEmpty()) AppendSpan(out, u"station", hit.station);
  if (!hit.title.isEmpty()) {
    out += u"<span class=\"title\">";
    // The hit's marks count from the start of its whole text, hence titleAt as the offset.
    AppendMarked(out, hit.title, hit.marks, hit.titleAt);
    out += u"</span> ";
  }
  // The extract, or the whole text of a programme that has neither title nor extract.
  out += u"<span class=\"text\">";
  // These marks already count from the start of the extract, "…" included, so the offset is 0.
  if (!hit.extract.isEmpty()) AppendMarked(out, hit.extract, hit.extractMarks, 0);
  else if (hit.title.isEmpty()) AppendMarked(out, hit.text, hit.marks, 0);
  out += u"</span></a>\n";
}

}  // namespace

QString EscapedLine(QStringView text) {
  QString out;
  AppendEscaped(out, text);
  return out;
}

QString UnreadPagesText(const SearchOutcome &outcome) {
  QStringList parts;
  if (outcome.skippedPages > 0) parts << QStringLiteral("読めないページが %1 件ありました").arg(outcome.skippedPages);
  if (outcome.linkedPages > 0)
    parts << QStringLiteral("シンボリックリンクのページ %1 件は読みませんでした").arg(outcome.linkedPages);
  // The separator appears only when both parts are there; with neither, the result is empty.
  return parts.join(QStringLiteral("。"));
}

QString HitLink(const SearchHit &hit, int ordinal) {
  QString link = StoreAddress(kHtmlFolderName, hit.file);
  // The query must come before the "#", or it would be part of the fragment.
  if (ordinal > 0) link += QStringLiteral("?hit=") + QString::number(ordinal);
  if (!hit.anchor.isEmpty()) link += u'#' + QString::fromLatin1(QUrl::toPercentEncoding(hit.anchor));
  return link;
}

QString HitProgrammeAttributes(const SearchHit &hit) {
  if (hit.start < 0 || hit.station.isEmpty()) return QString();
  // The station is filled in last, so a "%1" within its name is not taken for a marker.
  return QStringLiteral(" data-start=\"%1\" data-station=\"%2\"").arg(hit.start).arg(EscapedLine(hit.station));
}

int HitLinkOrdinal(const QUrl &link) {
  // The first item starting with "hit=" decides: "hit=2" gives 2, while "hit=x" and "hit=-3" both
  // give 0.
  for (const QString &item : link.query(QUrl::FullyEncoded).split(u'&'))
    if (item.startsWith(QLatin1String("hit="))) return std::max(0, item.mid(4).toInt());
  return 0;
}

QString SearchPageAddress(const QString &query, qint64 at) {
  // Encoding keeps a "&" or "#" of the query from ending the q value: "a&b" becomes "a%26b".
  QString address = StoreHomeAddress() + QStringLiteral("search?q=") + QString::fromLatin1(QUrl::toPercentEncoding(query));
  if (at > 0) address += QStringLiteral("&at=") + QString::number(at);
  return address;
}

QString ResultsPageHead(const QString &query) {
  const QString q = EscapedLine(query.trimmed());
  // The single arg fills both %1 places, title and heading. A "%" followed by a digit added to the
  // styles would count as a marker too.
  return QStringLiteral(
             "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\"><title>%1</title>\n<style>\n"
             "body{font-family:\"IPAPGothic\",\"MS PGothic\",sans-serif;font-size:10pt;margin:8px;color:#000}\n"
             "h1{font-size:12pt;margin:0 0 6px}\n"
             "a.hit{display:block;color:inherit;text-decoration:none;padding:3px 4px;border-bottom:1px solid #ddd}\n"
             "a.hit:hover{background:#eef4ff}\n"
             ".date,.time,.media,.hour,.station{color:#036;white-space:nowrap;margin-right:.4em}\n"
             ".title{font-weight:bold;margin-right:.4em}\nh2{font-size:11pt;margin:10px 0 4px}\ndiv.past{color:#555}\n"
             "mark{background:#ff6}\n#summary{margin-top:8px}\n"
             // A group out of sight is laid out when it comes into sight: a page of a thousand
             // lines shows several times sooner.
             "div.day{content-visibility:auto}\n"
             "</style></head><body>\n<h1>全日検索: %1</h1>\n")
      .arg(q);
}

QString ResultsPastHeading() { return QStringLiteral("<h2 id=\"past\">放送の終わった番組</h2>\n"); }

QString ResultsPageLines(const std::vector<SearchHit> &hits) {
  QString out;
  // 400 characters a line is only a guess to save reallocations; longer lines still fit.
  out.reserve(qsizetype(hits.size()) * 400);
  // The place of each hit among the hits of its page and anchor (they come in page order).
  std::map<std::pair<QString, QString>, int> seen;
  // A new key starts at 0, so three hits of one page and anchor get 0, 1 and 2, and the first link
  // carries no query.
  for (const SearchHit &h : hits) AppendLine(out, h, seen[{h.file, h.anchor}]++);
  return out;
}

QString ResultsPageGroup(const std::vector<SearchHit> &hits) {
  if (hits.empty()) return QString();
  // Its height until it is first shown: 25 pixels a line, the height of a line of one row.
  return QStringLiteral("<div class=\"day%1\" style=\"contain-intrinsic-size:auto %2px\">\n")
             .arg(hits.front().upcoming ? QString() : QStringLiteral(" past"))
             .arg(qsizetype(hits.size()) * 25) +
         ResultsPageLines(hits) + QStringLiteral("</div>\n");
}

QString ResultsPageTail(const SearchOutcome &outcome, const QString &query) {
  QString out = QStringLiteral("<p id=\"summary\">");
  if (!outcome.message.isEmpty()) {
    AppendEscaped(out, outcome.message);
    out += QStringLiteral("<br>");
  }
  if (const QString unread = UnreadPagesText(outcome); !unread.isEmpty()) {
    AppendEscaped(out, unread);
    out += QStringLiteral("<br>");
  }
  out += QStringLiteral("%1 件").arg(outcome.hits);
  // Hits that come after those shown: 2500 found, 1000 skipped and 1000 delivered leave 500, shown
  // as 1001 to 2000 with a link for the next 500.
  const qint64 rest = outcome.hits - outcome.skipped - outcome.delivered;
  if (outcome.skipped > 0 && outcome.delivered > 0)
    out += QStringLiteral("（%1〜%2 件目を表示）").arg(outcome.skipped + 1).arg(outcome.skipped + outcome.delivered);
  else if (outcome.delivered < outcome.hits)
    out += QStringLiteral("（先頭の %1 件を表示）").arg(outcome.delivered);
  out += QStringLiteral("　%1 秒").arg(double(outcome.elapsedNs) / 1e9, 0, 'f', 3);
  if (outcome.status == SearchOutcome::Stopped) out += QStringLiteral("　検索を中止しました");
  // Only a search that ran to its end has a final count to page through. With nothing delivered,
  // the link would lead back to the same starting hit.
  if (outcome.status == SearchOutcome::Done && rest > 0 && outcome.delivered > 0 && !query.isEmpty()) {
    out += QStringLiteral("<br>残り %1 件　<a id=\"next\" href=\"").arg(rest);
    // Escaped as well, since the "&" before "at=" stands inside an attribute.
    AppendEscaped(out, SearchPageAddress(query.trimmed(), outcome.skipped + outcome.delivered));
    out += QStringLiteral("\">次の %1 件</a>").arg(std::min(rest, kResultsPageHits));
  }
  out += QStringLiteral("</p>\n</body></html>\n");
  return out;
}

QString ResultsPage(const QString &query, const std::vector<SearchHit> &hits, const SearchOutcome &outcome) {
  QString page = ResultsPageHead(query);
  // One group per date, as the search hands the hits over; the past ones after their heading.
  for (size_t k = 0; k < hits.size();) {
    // Hits k to j - 1 share date and upcoming. The hit at k matches itself, so j always moves on
    // and the loop ends.
    size_t j = k;
    while (j < hits.size() && hits[j].date == hits[k].date && hits[j].upcoming == hits[k].upcoming) ++j;
    // Only where past hits begin, at the top or right after an upcoming hit, so later past dates
    // get no second heading.
    if (!hits[k].upcoming && (k == 0 || hits[k - 1].upcoming)) page += ResultsPastHeading();
    page += ResultsPageGroup(std::vector<SearchHit>(hits.begin() + qsizetype(k), hits.begin() + qsizetype(j)));
    k = j;
  }
  return page + ResultsPageTail(outcome, query);
}
