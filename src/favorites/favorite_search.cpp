/*
 * Searches the store once for each favourite and merges the hits into one list, where a programme
 * found by several favourites is a single entry with their indices. SearchFavorites does the work;
 * ComingProgrammes and PageProgrammes prepare a request and a filter for it. ProgrammeStart and
 * ProgrammeEnd turn a hit's broadcast date and minutes into points in time, which the filter, the
 * entry and the final sort use. The indices point into the vector that was searched, so
 * FavoriteNames needs that same vector.
 */
#include "favorite_search.h"

#include "japan_clock.h"
#include "store_pages.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>

namespace {

// What tells one programme from another: its page, row, station, times, title and text.
QString ProgrammeKey(const SearchHit &h) {
  // The null character keeps the fields apart: title "ab" with text "c" must not give the same key
  // as title "a" with text "bc".
  return QStringList{h.file, h.anchor, h.station, QString::number(h.start), QString::number(h.end), h.title, h.text}
      .join(QChar(0));
}

// The minutes of the broadcast day at which a programme starts: its start, or its row's hour.
int StartMinutes(const SearchHit &hit) {
  if (hit.start >= 0) return hit.start;
  // -1 tells AtMinutes and ProgrammeEnd that the hit has no time.
  if (hit.hour < 0) return -1;
  return BroadcastDayHour(hit.hour) * 60;
}

QDateTime AtMinutes(const QDate &date, int minutes) {
  if (!date.isValid() || minutes < 0) return QDateTime();
  // Added as seconds to midnight because QTime cannot hold an hour past 23: 1510 minutes (25:10)
  // give 1:10 of the next day.
  return JapanTime(date, QTime(0, 0)).addSecs(qint64(minutes) * 60);
}

}  // namespace

QDateTime ProgrammeStart(const SearchHit &hit) { return AtMinutes(hit.date, StartMinutes(hit)); }

QDateTime ProgrammeEnd(const SearchHit &hit) {
  // A listed end counts only with a listed start. Otherwise 60 minutes are assumed: start 1200
  // (20:00) without an end gives 21:00.
  if (hit.start >= 0 && hit.end >= 0) return AtMinutes(hit.date, hit.end);
  const int start = StartMinutes(hit);
  return start < 0 ? QDateTime() : AtMinutes(hit.date, start + 60);
}

FavoriteSearchResult SearchFavorites(StoreSearch &search, const std::vector<Favorite> &favorites,
                                     const SearchRequest &base,
                                     const std::function<bool(const SearchHit &, const Favorite &)> &keep,
                                     std::stop_token stop) {
  const auto started = std::chrono::steady_clock::now();
  FavoriteSearchResult result;
  std::map<QString, size_t> seen;  // programme key -> index into result.hits
  for (size_t f = 0; f < favorites.size() && !result.stopped; ++f) {
    SearchRequest request = base;
    request.query = favorites[f].query;
    const SearchOutcome outcome = search.Run(
        request,
        [&](std::vector<SearchHit> &&batch) {
          for (SearchHit &hit : batch) {
            if (keep && !keep(hit, favorites[f])) continue;
            // For a key already seen, try_emplace changes nothing and it->second is the index of
            // the entry made earlier; for a new one it is the index that push_back fills below.
            const auto [it, isNew] = seen.try_emplace(ProgrammeKey(hit), result.hits.size());
            if (isNew) {
              FavoriteHit found;
              // The times are worked out before the move below, which may empty hit.
              found.start = ProgrammeStart(hit);
              found.end = ProgrammeEnd(hit);
              found.hit = std::move(hit);
              result.hits.push_back(std::move(found));
            }
            result.hits[it->second].favorites.push_back(int(f));
          }
        },
        stop);
    // The token is asked as well, so a stop that comes just as a search completes still ends the
    // loop. What was found so far is sorted and returned.
    result.stopped = outcome.status == SearchOutcome::Stopped || stop.stop_requested();
    if (outcome.status == SearchOutcome::StoreUnreadable) {
      result.message = outcome.message;
      break;
    }
    // The searches read the same store and may meet the same unreadable pages, so the largest
    // count is taken: 2 pages under 3 favourites stay 2, not 6.
    result.skippedPages = std::max(result.skippedPages, outcome.skippedPages);
    result.linkedPages = std::max(result.linkedPages, outcome.linkedPages);
    // With 120 hits, 20 skipped and 50 delivered, this adds 50. It is a sum over favourites, so a
    // programme left out for two of them counts twice.
    result.more += outcome.hits - outcome.skipped - outcome.delivered;
  }
  // The search's order is by date, then hour, media and page: across media a later hour may
  // start sooner. Of one start: by media and page, then as found (the favourites' order, and of
  // one favourite the search's page and text order).
  std::stable_sort(result.hits.begin(), result.hits.end(), [](const FavoriteHit &a, const FavoriteHit &b) {
    return std::tie(a.start, a.hit.media, a.hit.page) < std::tie(b.start, b.hit.media, b.hit.page);
  });
  result.elapsedNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
  return result;
}

FavoriteSearchResult ComingProgrammes(StoreSearch &search, const std::vector<Favorite> &favorites, const QDateTime &now,
                                      qint64 limit, std::stop_token stop) {
  SearchRequest request;
  request.now = now;
  request.past = false;
  request.maxHits = limit;
  return SearchFavorites(
      search, favorites, request,
      [now](const SearchHit &hit, const Favorite &) {
        // The end decides, so a programme on air stays. One without any time cannot be told to be
        // over and is kept too.
        const QDateTime end = ProgrammeEnd(hit);
        return !end.isValid() || end > now;
      },
      stop);
}

FavoriteSearchResult PageProgrammes(StoreSearch &search, const std::vector<Favorite> &favorites, const QString &file,
                                    std::stop_token stop) {
  StoredPageName name;
  if (!ParseStoredPageName(file, name)) return {};
  SearchRequest request;
  request.media = name.media;
  // Media and date narrow the search to few pages; the filter below then drops the other pages of
  // that media and day.
  request.from = request.to = name.date;
  request.past = true;
  return SearchFavorites(
      search, favorites, request, [&file](const SearchHit &hit, const Favorite &) { return hit.file == file; }, stop);
}

QString FavoriteNames(const FavoriteHit &hit, const std::vector<Favorite> &favorites) {
  QStringList names;
  for (int f : hit.favorites)
    if (f >= 0 && size_t(f) < favorites.size()) names << favorites[size_t(f)].query;
  return names.join(QStringLiteral(" / "));
}
