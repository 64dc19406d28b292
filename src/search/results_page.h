#pragma once
// The results page of a search of the store, as HTML text (to be served as UTF-8; it declares
// its charset and needs neither the network nor a script). It is titled with the query; each
// hit is one line (date, media, hour, station, the cell's text with the matches marked) that
// links to the stored page at the anchor of the hit's row; the page ends with the count and the
// time taken. It comes in pieces, so that a view can show it while the search runs:
// ResultsPageHead, ResultsPageGroup for each batch of hits (the hits of one date), ResultsPageTail.
#include "store_search.h"

#include <QString>
#include <QUrl>

#include <vector>

// The address of a stored page (StoreAddress), with #<anchor> when the hit has an anchor. Hits of
// one page and anchor after the first carry their place among those hits, from 0, as the query
// "hit=<ordinal>", which tells the view which of them a line stands for (the view opens the page
// at its address without the query; the store serves the page with it all the same).
QString HitLink(const SearchHit &hit, int ordinal = 0);
// The ordinal a hit link carries; 0 without one.
int HitLinkOrdinal(const QUrl &link);

QString ResultsPageHead(const QString &query);
QString ResultsPageLines(const std::vector<SearchHit> &hits);
// The lines of one batch in a group of their own, which the view lays out only once it comes
// into sight; nothing for no hits.
QString ResultsPageGroup(const std::vector<SearchHit> &hits);
// The end of the page: the count (and how many are shown when not all), the time taken, and a
// note when the search was stopped or did not run.
QString ResultsPageTail(const SearchOutcome &outcome);

// The whole page at once.
QString ResultsPage(const QString &query, const std::vector<SearchHit> &hits, const SearchOutcome &outcome);
