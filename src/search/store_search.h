#pragma once
// Search over every stored page: all dates, media and cable pages of the program folder's html/.
//
// A query is one or more words, split at blanks (the full-width blank U+3000 too); a programme
// cell matches when its visible text holds every word, compared after FoldReference (no regard
// to letter case or width). The hits come in date and hour order, in batches (one per date with
// hits) while the search runs, and the search can be stopped at any time from another thread.
//
// Each page's cells are kept in an index that follows the store: every search looks at each
// page's stamp (size, modification and change time, inode) and reads a page again when it
// changed, so no page is ever answered for from an older state. The index lives in one cache
// file per page below $XDG_CACHE_HOME/kanvuro/search/ (keyed by the canonical program folder),
// read whole into memory and checked (its checksum, its page's stamp) each time a page is
// searched, and let go after; the cache is only a cache: deleting it loses nothing, and when it
// cannot be written (or would lie inside the store) the search still answers, from the pages.
#include "page_index.h"
#include "store_pages.h"

#include <QDate>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

// Queries longer than this (in UTF-16 units, blanks included) are refused.
inline constexpr qsizetype kMaxQueryLength = 256;

struct ParsedQuery {
  enum Status { Ok, Empty, TooLong };
  Status status = Empty;
  QString text;                          // the query, blanks at its ends dropped
  std::vector<std::u16string> words;     // folded, each once, none empty
  QString message;                       // for the user when the status is not Ok
};
ParsedQuery ParseQuery(const QString &query);

struct SearchRequest {
  QString query;
  qint16 media = 0;  // MediaKind, 0 for every media
  QDate from, to;    // broadcast dates, both included; an invalid date sets no bound
  qint64 skip = 0;      // the first this many hits (in order) are counted but not delivered
  qint64 maxHits = -1;  // at most this many hits are delivered after them (all are still counted); -1: all
};

struct SearchHit {
  QDate date;
  qint16 media = 0;  // MediaKind
  qint16 page = 0;   // cable page; 1 for the other media
  QString file;      // the page file in html/
  int hour = -1;     // the hour label of the row's anchor (5 to 28), -1 when the page has none before the cell
  QString anchor;    // the row's anchor name (L013), empty when none
  QString station;   // empty where the page's table names none
  QString text;      // the cell's visible text, '\n' at line breaks
  std::vector<std::pair<int, int>> marks;  // [begin, end) of text that a query word matched, in order, apart
};

struct SearchOutcome {
  enum Status { Done, Stopped, EmptyQuery, QueryTooLong, StoreUnreadable };
  Status status = Done;
  QString message;        // for the user, when the search did not run
  qint64 hits = 0;        // matching cells, counted to the end even beyond maxHits
  qint64 skipped = 0;     // hits passed over before the delivered ones (SearchRequest::skip)
  qint64 delivered = 0;   // hits handed to the batch callback
  int pages = 0;          // pages searched
  int skippedPages = 0;   // page files that could not be read (no permission, too large, a read error)
  int linkedPages = 0;    // page names that are symbolic links, which the search does not follow
  qint64 elapsedNs = 0;
};

// Receives the hits of one date, in order; called on the thread that runs the search.
using HitBatchCallback = std::function<void(std::vector<SearchHit> &&batch)>;

class StoreSearch {
 public:
  // The store of ProgramFolder() as it is at construction, its cache in CacheFolder().
  StoreSearch();
  ~StoreSearch();
  StoreSearch(const StoreSearch &) = delete;
  StoreSearch &operator=(const StoreSearch &) = delete;

  // Runs one search on the calling thread, on up to eight threads of its own for the pages.
  // Searches on one object run one after another; a new one waits until the running one
  // returns, which it does soon after a stop request.
  SearchOutcome Run(const SearchRequest &request, const HitBatchCallback &onBatch, std::stop_token stop = {});

  // The cache folder of the program folder's index.
  static QString CacheFolder(const QString &programFolder);

 private:
  struct Entry;
  struct Work;
  void ProcessPage(Work &work, const std::vector<std::u16string> &words, bool buildHits) const;
  void DropEntry(const QString &file);

  QString html_;
  QString cache_;  // empty when there is no place for a cache
  std::mutex mutex_;
  std::map<QString, std::unique_ptr<Entry>> entries_;  // by page file name
  std::map<QString, StoredPageName> names_;  // every file name of html/ seen (media 0: no page)
  bool cacheSwept_ = false;        // cache files of pages that are gone were removed
};
