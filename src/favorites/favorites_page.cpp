/*
 * Builds the favourites page as one HTML string. FavoritesPage puts Head first, then a hint when
 * there are no favourites, or else the programmes grouped by broadcast date and the counts and
 * notices from Summary. Line makes one hit a link of spans, whose classes the style sheet in Head
 * refers to. The hits are expected in time order, as SearchFavorites leaves them, because the page
 * takes the first ones and groups neighbours.
 */
#include "favorites_page.h"

#include "programmes.h"
#include "results_page.h"
#include "store_naming.h"

#include <QStringList>

namespace {

// The text is escaped here, so callers pass it raw; the class name goes in as it is. Both are
// filled in by one arg call, so a "%1" within the text is left alone.
QString Span(const char *cls, const QString &text) {
  return QStringLiteral("<span class=\"%1\">%2</span> ").arg(QLatin1String(cls), EscapedLine(text));
}

QString Line(const FavoriteHit &found, const std::vector<Favorite> &favorites, const QDateTime &now) {
  const SearchHit &hit = found.hit;
  QString line = QStringLiteral("<a class=\"hit\" href=\"%1\"%2>").arg(EscapedLine(HitLink(hit)), HitProgrammeAttributes(hit));
  line += Span("date", DateWithWeekday(hit.date));
  // A listed start is shown as a time span, otherwise the hour of the row; a hit with neither has
  // no span here.
  if (hit.start >= 0) line += Span("time", ProgrammeTime(hit.start) + u'–' + ProgrammeTime(hit.end));
  else if (hit.hour >= 0) line += Span("hour", QString::number(hit.hour) + u'時');
  line += Span("station", hit.station.isEmpty() ? MediaName(hit.media, hit.page) : hit.station);
  // Only the start is tested, because ComingProgrammes has already dropped what was over at now. A
  // hit without a start time counts from the beginning of its row's hour.
  if (found.start.isValid() && found.start <= now) line += Span("onair", QStringLiteral("放送中"));
  // A programme without a title shows the start of its text.
  const QString title = hit.title.isEmpty() ? hit.text.left(40) : hit.title;
  line += Span("title", title);
  line += Span("favorite", QStringLiteral("★") + FavoriteNames(found, favorites));
  return line + QStringLiteral("</a>\n");
}

QString Head() {
  // The class names and ids must match those written by Line, Summary and FavoritesPage, or the
  // rules no longer apply.
  return QStringLiteral(
      "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\"><title>お気に入りの番組</title>\n<style>\n"
      "body{font-family:\"IPAPGothic\",\"MS PGothic\",sans-serif;font-size:10pt;margin:8px;color:#000}\n"
      "h1{font-size:12pt;margin:0 0 6px}\np{margin:4px 0}\n"
      "a.hit{display:block;color:inherit;text-decoration:none;padding:3px 4px;border-bottom:1px solid #ddd}\n"
      "a.hit:hover{background:#eef4ff}\n"
      ".date,.time,.hour,.station{color:#036;white-space:nowrap;margin-right:.4em}\n"
      ".title{font-weight:bold;margin-right:.4em}\n.favorite{color:#a0306a;white-space:nowrap}\n"
      ".onair{color:#fff;background:#c03;padding:0 3px;margin-right:.4em}\n#summary{margin-top:8px}\n"
      // A date's group out of sight is laid out when it comes into sight (as on the results page).
      "div.day{content-visibility:auto}\n"
      "</style></head><body>\n<h1>お気に入りの番組</h1>\n");
}

QString Summary(const std::vector<Favorite> &favorites, const FavoriteSearchResult &found, qint64 shown) {
  QStringList names;
  for (const Favorite &f : favorites)
    names << EscapedLine(f.query) + (f.remind ? QStringLiteral("（%1 分前に通知）").arg(f.minutes) : QString());
  QString out = QStringLiteral("<p id=\"summary\">");
  if (!found.message.isEmpty()) out += EscapedLine(found.message) + QStringLiteral("<br>");
  // UnreadPagesText takes a SearchOutcome, so one is filled with just the two page counts.
  SearchOutcome unread;
  unread.skippedPages = found.skippedPages;
  unread.linkedPages = found.linkedPages;
  if (const QString text = UnreadPagesText(unread); !text.isEmpty()) out += EscapedLine(text) + QStringLiteral("<br>");
  // The count is of the merged programmes. The two notes after it are independent: one tells that
  // this page cut the list, the other that the searches themselves left hits out.
  out += QStringLiteral("%1 件").arg(found.hits.size());
  if (shown < qint64(found.hits.size())) out += QStringLiteral("（先頭の %1 件を表示）").arg(shown);
  if (found.more > 0) out += QStringLiteral("（ほかに %1 件は数えただけで表示していません）").arg(found.more);
  // Nanoseconds to seconds with three decimals: 1234567890 is shown as 1.235.
  out += QStringLiteral("　%1 秒").arg(double(found.elapsedNs) / 1e9, 0, 'f', 3);
  if (found.stopped) out += QStringLiteral("　検索を中止しました");
  // The queries are filled in last, since a further arg call would also replace a "%1" typed in
  // one of them.
  out += QStringLiteral("<br>お気に入り %1 件: %2</p>\n").arg(favorites.size()).arg(names.join(QStringLiteral("、")));
  return out;
}

}  // namespace

QString FavoritesPageAddress() { return StoreHomeAddress() + QStringLiteral("favorites"); }

QString FavoritesPage(const std::vector<Favorite> &favorites, const FavoriteSearchResult &found, const QDateTime &now) {
  QString page = Head();
  if (favorites.empty()) {
    page += QStringLiteral(
        "<p id=\"none\">お気に入りはまだありません。検索バー（Ctrl+F）に番組を探す言葉を入れて"
        "「お気に入りに追加」を押すと、その言葉で見つかるこれからの番組がここに並びます。</p>\n");
    return page + QStringLiteral("</body></html>\n");
  }
  // When the search left a message, Summary shows it instead, so that an unreadable store is not
  // reported as having no programmes.
  if (found.hits.empty() && found.message.isEmpty())
    page += QStringLiteral("<p id=\"none\">これから放送されるお気に入りの番組は、取り込んだ番組表にありません。</p>\n");
  const qint64 shown = std::min<qint64>(qint64(found.hits.size()), kFavoritesPageLines);
  // Room is set aside in advance to spare repeated reallocation; a longer page still grows.
  page.reserve(page.size() + shown * 300);
  page += QStringLiteral("<div id=\"lines\">\n");
  // One group per broadcast date, its height until shown 25 pixels a line.
  for (qint64 k = 0; k < shown;) {
    // j moves to the first hit of another date. Hit k matches itself, so a group has at least one
    // line and the outer loop always advances.
    qint64 j = k;
    while (j < shown && found.hits[size_t(j)].hit.date == found.hits[size_t(k)].hit.date) ++j;
    // Eight programmes reserve 200px. Without an assumed height, groups not yet laid out would
    // count as empty and the scroll bar would jump; "auto" lets the browser use the real height
    // once it has laid the group out.
    page += QStringLiteral("<div class=\"day\" style=\"contain-intrinsic-size:auto %1px\">\n").arg((j - k) * 25);
    for (; k < j; ++k) page += Line(found.hits[size_t(k)], favorites, now);
    page += QStringLiteral("</div>\n");
  }
  page += QStringLiteral("</div>\n");
  return page + Summary(favorites, found, shown) + QStringLiteral("</body></html>\n");
}
