#pragma once
// The results page of a search of the store, as HTML text (to be served as UTF-8; it declares
// its charset and needs neither the network nor a script). It is titled with the query; each
// programme found is one line (date, start–end or the row's hour, media, station, title and a
// short extract, the matches marked) that links to the stored page at the anchor of its row;
// the programmes that are over come after a heading of their own; the page ends with the count and the
// time taken. It comes in pieces, so that a view can show it while the search runs:
// ResultsPageHead, ResultsPageGroup for each batch of hits (the hits of one date), ResultsPageTail.
#include "store_search.h"

#include <QString>
#include <QUrl>

#include <vector>

// Text into HTML for one line of a page: & < > " ' as references, a line break of a cell's text
// as a blank.
QString EscapedLine(QStringView text);

// The address of a stored page (StoreAddress), with #<anchor> when the hit has an anchor. Hits of
// one page and anchor after the first carry their place among those hits, from 0, as the query
// "hit=<ordinal>", which tells the view which of them a line stands for (the view opens the page
// at its address without the query; the store serves the page with it all the same).
QString HitLink(const SearchHit &hit, int ordinal = 0);
// The ordinal a hit link carries; 0 without one.
int HitLinkOrdinal(const QUrl &link);
// The attributes of a line's link that say which programme of the page and anchor it stands
// for, for the view's 予定に追加: ` data-start="1510" data-station="NHK総合"` (the start in
// minutes of the broadcast day, programmes.h; HTML-escaped), or "" for a hit without a start
// time or station.
QString HitProgrammeAttributes(const SearchHit &hit);

// What a search could not read, for the user ("" when it read every page): the count of pages
// it could not read, and of pages that are symbolic links, which it does not follow.
QString UnreadPagesText(const SearchOutcome &outcome);

// A results page shows this many hits; its end links to the page of the next ones.
inline constexpr qint64 kResultsPageHits = 1000;

// The address of the results page of a query (kanvuro-store://local/search?q=<query>, the query
// percent-encoded, blanks included), from hit number at on (counted from 0; "&at=" only when
// it is not 0).
QString SearchPageAddress(const QString &query, qint64 at = 0);

QString ResultsPageHead(const QString &query);
QString ResultsPageLines(const std::vector<SearchHit> &hits);
// The heading before the first programme that is over (SearchHit::upcoming false).
QString ResultsPastHeading();
// The lines of one batch in a group of their own, which the view lays out only once it comes
// into sight; nothing for no hits.
QString ResultsPageGroup(const std::vector<SearchHit> &hits);
// The end of the page: the count (and which are shown when not all, with a link to the page
// of the next ones of query), the pages that could not be read, the time taken, and a note when
// the search was stopped or did not run.
QString ResultsPageTail(const SearchOutcome &outcome, const QString &query = QString());

// The whole page at once.
QString ResultsPage(const QString &query, const std::vector<SearchHit> &hits, const SearchOutcome &outcome);
