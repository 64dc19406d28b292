/*
 * Turns a search address into an HTML page that grows while the search runs. ServeStoreSearch
 * reads the query and first hit number from the address and gives the job a StoreSearchReply,
 * whose constructor queues RunSearchPage in the page lane. That function writes head, hit groups
 * and tail into the Job it shares with the reply.
 */
#include "store_search_page.h"

#include <QWebEngineUrlRequestJob>

#include <stop_token>

#include "japan_clock.h"
#include "results_page.h"
#include "store_address.h"
#include "store_replies.h"
#include "store_search.h"

namespace {

// Writes the results page of a search as the search hands its hits over.
void RunSearchPage(StreamedReply::Job &job, const QString &query, qint64 at, StoreSearch *search,
                   std::stop_token stop) {
  // The policy goes in with the head alone, since later pieces continue the same document.
  StreamedReply::Write(job, WithStorePolicy(ResultsPageHead(query).toUtf8()), false);
  SearchOutcome outcome;
  // Without a search, or when stopped while waiting, the tail is still written, so the page ends
  // properly.
  if (!search || stop.stop_requested()) {
    outcome.status = SearchOutcome::Stopped;
  } else {
    SearchRequest request;
    request.query = query;
    request.skip = at;
    request.maxHits = kResultsPageHits;
    request.now = JapanNow();
    bool pastShown = false;
    outcome = search->Run(
        request,
        [&job, &pastShown](std::vector<SearchHit> &&batch) {
          // Only the first hit is looked at, so a batch must not be empty or mix upcoming and past
          // hits. Batches upcoming, past, past get the heading once, before the second.
          QString piece;
          if (!batch.front().upcoming && !pastShown) piece = ResultsPastHeading();
          pastShown = pastShown || !batch.front().upcoming;
          StreamedReply::Write(job, (piece + ResultsPageGroup(batch)).toUtf8(), false);
        },
        stop);
  }
  StreamedReply::Write(job, ResultsPageTail(outcome, query).toUtf8(), true);
}

}  // namespace

QUrl StoreSearchUrl(const QString &query, qint64 at) { return QUrl(SearchPageAddress(query, at)); }

bool IsStoreSearchUrl(const QUrl &url) {
  return IsStoreUrl(url) && url.path() == QLatin1String("/search");
}

namespace {
// The value of the first item name=… of the address's query, decoded; null when there is none.
QString QueryItem(const QUrl &url, QLatin1String name) {
  // Splitting comes before decoding, so q=A%26B stays one item and yields "A&B".
  const QStringList items = url.query(QUrl::FullyEncoded).split(u'&');
  for (const QString &item : items)
    if (item.startsWith(name) && item.mid(name.size()).startsWith(u'='))
      return QUrl::fromPercentEncoding(item.mid(name.size() + 1).toLatin1());
  return QString();
}
}  // namespace

QString StoreSearchQuery(const QUrl &url) { return QueryItem(url, QLatin1String("q")); }

qint64 StoreSearchStart(const QUrl &url) {
  bool ok = false;
  const qint64 at = QueryItem(url, QLatin1String("at")).toLongLong(&ok);
  // Missing, non-numeric, overflowing or negative values all start at 0; at=200 gives 200.
  return ok && at > 0 ? at : 0;
}

StoreSearchReply::StoreSearchReply(const QString &query, QObject *parent) : StoreSearchReply(query, 0, parent) {}

StoreSearchReply::StoreSearchReply(const QString &query, qint64 at, QObject *parent) : StreamedReply(parent) {
  // The task holds its own reference, so the Job outlives a reply destroyed mid-search.
  std::shared_ptr<Job> page = job();
  SubmitSearchTask(SearchLane::Page, stopSource(), [page, query, at](StoreSearch *search, std::stop_token stop) {
    RunSearchPage(*page, query, at, search, stop);
  });
}

void StopStoreSearches() { StopSearchTasks(SearchLane::Page); }

bool WaitForStoreSearchesToEnd(int timeoutMs) { return WaitForSearchTasks(timeoutMs); }

void ServeStoreSearch(QWebEngineUrlRequestJob *job) {
  auto *reply = new StoreSearchReply(StoreSearchQuery(job->requestUrl()), StoreSearchStart(job->requestUrl()));
  QObject::connect(job, &QObject::destroyed, reply, &QObject::deleteLater);
  job->reply(QByteArrayLiteral("text/html; charset=utf-8"), reply);
}
