#pragma once
// Search over every stored page: all dates, media and cable pages of the program folder's html/.
//
// A query is one or more words, split at blanks (the full-width blank U+3000 too); a programme
// cell matches when its visible text holds every word, compared after FoldReference (no regard
// to letter case or width). The hits come in date and hour order, in batches (one per date with
// hits) while the search runs, and the search can be stopped at any time from another thread.
//
// The search answers from an inverted index of the pages' n-grams, one index file per broadcast
// date (date_index.h) below $XDG_CACHE_HOME/kanvuro/search/ (keyed by the canonical program
// folder): the cells that hold every gram of the query's words are looked up, read and checked
// word by word. The index follows the store: every search looks at the stamp (size,
// modification and change time, inode) of each page of the dates it searches and builds a
// date's index anew when a page changed, came or went, reading only those pages again (the
// others are carried over from the old index), so no page is ever answered for from an older
// state. The index is only a cache: deleting it loses nothing, and when it cannot be written
// (or would lie inside the store) the search still answers, from indexes built in memory.
#include "date_index.h"
#include "store_pages.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

// A search runs on at most this many threads of its own (and no more than the processors the
// process may run on).
inline constexpr int kMaxSearchThreads = 16;

// Queries longer than this (in UTF-16 units, blanks included) are refused.
inline constexpr qsizetype kMaxQueryLength = 256;

// What a programme must be besides holding the words; every part that is set must hold.
struct SearchFilters {
  qint16 media = 0;  // MediaKind, 0 for every media
  QDate from, to;    // broadcast dates, both included; an invalid date sets no bound
  QString station;   // folded (FoldReference): the station's folded name holds it; empty for any
  // Start times from hoursFrom:00 up to before hoursTo:00, in hours of the broadcast day (5 to
  // 29; 19-23, 23-2 runs to 26:00); -1 for any. A programme without a time counts by its row's hour.
  int hoursFrom = -1, hoursTo = -1;
  quint8 weekdays = 0;  // bit d - 1 for the broadcast date's day of the week d (1 Monday); 0 for any
};

// A query as typed: words split at blanks (the full-width blank U+3000 too); "quoted words" are
// one word, blanks and all (a phrase); a word with a leading minus (-再放送) must not be in the
// programme; and filters written as words: 局:名前, 時:19-23, 曜:土日, 媒体:T|B|C (or 地上波,
// BS, CATV), 日:yyyy-mm-dd or 日:yyyy-mm-dd..yyyy-mm-dd (full-width colons too).
struct ParsedQuery {
  enum Status { Ok, Empty, TooLong, BadFilter };
  Status status = Empty;
  QString text;                          // the query, blanks at its ends dropped
  std::vector<std::u16string> words;     // folded, each once, none empty
  std::vector<std::u16string> excluded;  // folded, each once, none empty
  SearchFilters filters;
  QString message;                       // for the user when the status is not Ok
};
ParsedQuery ParseQuery(const QString &query);

// Reads the filters' values as the query and the command's options write them (false for a
// value that is none): a station name, hours "19-23", weekdays "土日" (or 月火水木金土日 in any
// order), media "T", "B", "C" (or 地上波, BS, CATV).
bool ParseStationFilter(const QString &value, SearchFilters &filters);
bool ParseHoursFilter(const QString &value, SearchFilters &filters);
bool ParseWeekdayFilter(const QString &value, SearchFilters &filters);
bool ParseMediaFilter(const QString &value, SearchFilters &filters);

struct SearchRequest {
  QString query;
  qint16 media = 0;  // MediaKind, 0 for every media
  QDate from, to;    // broadcast dates, both included; an invalid date sets no bound
  SearchFilters filters;  // with those of the query, which must hold as well
  // Japan's time now (JapanNow()): the programmes from the current broadcast hour on come first,
  // in date and time order, then the past ones (when past is set), in date and time order. An
  // invalid time: every programme in date and time order.
  QDateTime now;
  bool past = true;
  qint64 skip = 0;      // the first this many hits (in order) are counted but not delivered
  qint64 maxHits = -1;  // at most this many hits are delivered after them (all are still counted); -1: all
};

// The filters of a request joined to those of its query, which out holds on the call, so that
// all of them hold: the later of the first dates, the earlier of the last, the weekdays both
// allow; the station names (each must stand in a programme's station) in stations. False when
// no programme can hold them all (two different media or hours, no weekday left).
bool JoinFilters(const SearchRequest &request, SearchFilters &out, QStringList &stations);

struct SearchHit {
  QDate date;
  qint16 media = 0;  // MediaKind
  qint16 page = 0;   // cable page; 1 for the other media
  QString file;      // the page file in html/
  int hour = -1;     // the hour label of the row's anchor (5 to 28), -1 when the page has none before the cell
  QString anchor;    // the row's anchor name (L013), empty when none
  QString station;   // empty where the page's table names none
  int start = -1;    // the programme's start and end in minutes of the broadcast day (programmes.h), -1 without a time
  int end = -1;
  QString title;     // empty when the programme has none
  int titleAt = -1;  // where the title stands in text, -1 without a title
  QString text;      // the programme's visible text (its part of the cell), '\n' at line breaks
  std::vector<std::pair<int, int>> marks;  // [begin, end) of text that a query word matched, in order, apart
  QString extract;   // a short piece of the text after the title around its first match there ("" when none), blanks for line breaks
  std::vector<std::pair<int, int>> extractMarks;  // the marks within extract
  bool upcoming = true;  // from the current broadcast hour on (SearchRequest::now)
};

struct SearchOutcome {
  enum Status { Done, Stopped, EmptyQuery, QueryTooLong, BadFilter, StoreUnreadable };
  Status status = Done;
  QString message;        // for the user, when the search did not run
  qint64 hits = 0;        // matching programmes, counted to the end even beyond maxHits
  qint64 skipped = 0;     // hits passed over before the delivered ones (SearchRequest::skip)
  qint64 upcoming = 0;    // hits from the current broadcast hour on (all, without SearchRequest::now)
  qint64 delivered = 0;   // hits handed to the batch callback
  int pages = 0;          // pages searched
  int skippedPages = 0;   // page files that could not be read (no permission, too large, a read error)
  int linkedPages = 0;    // page names that are symbolic links, which the search does not follow
  int pagesRead = 0;      // pages read from the store and indexed by this search (the rest came from the index)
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

  // Runs one search on the calling thread, on up to kMaxSearchThreads threads of its own for the
  // dates.
  // Searches on one object run one after another; a new one waits until the running one
  // returns, which it does soon after a stop request.
  SearchOutcome Run(const SearchRequest &request, const HitBatchCallback &onBatch, std::stop_token stop = {});

  // The folder of the program folder's index files.
  static QString CacheFolder(const QString &programFolder);

 private:
  struct Work;
  struct Context;
  void ProcessDate(Work &work, const Context &context, bool buildHits, std::stop_token stop) const;
  // The date's index from its pages as they are now, what an older index still holds of them
  // carried over; false when stopped.
  bool BuildIndex(Work &work, DateIndex &old, DateIndex &index, bool carryOver, std::stop_token stop) const;
  // The hits of the date in its index; false when a part of the index fails its checks.
  bool FindProgrammes(Work &work, const Context &context, DateIndex &index, bool buildHits) const;
  // The pages of html/ now, or false (outcome told) when it cannot be listed; the index files of
  // dates that are gone are removed.
  bool ListPages(std::vector<StoredPageName> &listed, SearchOutcome &outcome);
  bool PrepareCache();
  static void OrderHits(Work &work, const QDate &nowDate);
  // Searches the dates on threads of its own and hands the hits over in order.
  void Deliver(std::vector<Work> &works, const Context &context, const SearchRequest &request,
               const HitBatchCallback &onBatch, std::stop_token stop, SearchOutcome &outcome) const;
  QString IndexFile(const QDate &date) const;

  QString html_;
  QString cache_;  // empty when there is no place for the index files
  std::mutex mutex_;
  std::set<QDate> dates_;    // the dates that had pages at the last search
  bool cacheSwept_ = false;  // files of dates that are gone were removed
};
