#pragma once
// The store's search page: kanvuro-store://local/search?q=<query>, the results of a search of
// every stored page (StoreSearch, store_search.h) as the page of results_page.h.
//
// The page comes while the search runs: its head at once, then the lines of each date's hits as
// the search hands them over, then the count and the time taken. The search runs on a thread of
// its own, so the window's thread never waits for it; the engine reads the page as it grows. One
// StoreSearch serves the whole program (its index stays in memory between searches) and runs one
// search at a time: a new search stops the one still running, and a page the view gives up (a
// new address, a stopped load, a closed window) stops its search.
//
// The page is served with the store's policy like every page of the store: no scripts, nothing
// from the network; each line is a link to the stored page at the anchor of the hit's row. A page
// shows at most kResultsPageHits hits; its end links to the page of the next ones (…&at=N).
#include <QString>
#include <QUrl>

#include "search_runner.h"

class QWebEngineUrlRequestJob;

// The address of the results page of a query (the query percent-encoded, blanks included), from
// hit number at on (SearchPageAddress).
QUrl StoreSearchUrl(const QString &query, qint64 at = 0);

// Whether a store URL names the search page (path "/search", whatever its query).
bool IsStoreSearchUrl(const QUrl &url);

// The query of a search page address: the value of "q" decoded ("" when there is none).
QString StoreSearchQuery(const QUrl &url);
// The number of the first hit the page shows: the value of "at" (0 when there is none).
qint64 StoreSearchStart(const QUrl &url);

// The results page of one search, read as it is written (StreamedReply, search_runner.h): the
// search runs on the program's search thread while the engine reads. Destroying it stops its
// search.
class StoreSearchReply : public StreamedReply {
  Q_OBJECT
 public:
  // Starts the search of query (as the search page's "q" gives it) and opens the device: the
  // page of kResultsPageHits hits from hit number at on.
  explicit StoreSearchReply(const QString &query, QObject *parent = nullptr);
  StoreSearchReply(const QString &query, qint64 at, QObject *parent = nullptr);
};

// Stops at once the search of a page under way and any still waiting (the page lane of
// search_runner.h): their pages end as stopped searches. For a view that goes away: the engine lets go of the requests of a closed view only
// some time later, and until then its search would go on.
void StopStoreSearches();

// Waits until no search runs and none waits (a stopped search has ended), at most timeoutMs;
// whether that is so.
bool WaitForStoreSearchesToEnd(int timeoutMs);

// Answers a request for the search page with a StoreSearchReply, which lives as long as the job.
void ServeStoreSearch(QWebEngineUrlRequestJob *job);
