#pragma once
// The programmes that favourites find, through the search of the store (store_search.h): each
// favourite's query searched with the same media, dates and time, the hits of all of them joined
// (a programme that several favourites find is one, naming each) and put in time order.
#include "favorites.h"
#include "store_search.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <stop_token>
#include <vector>

// A programme found, and the favourites that found it.
struct FavoriteHit {
  SearchHit hit;
  QDateTime start, end;        // in Japan's time (ProgrammeStart, ProgrammeEnd)
  std::vector<int> favorites;  // indices into the favourites searched, in their order
};

// When a programme starts and ends, in Japan's time: its broadcast date and its minutes of the
// broadcast day (25:10 is 1:10 of the next morning); one without a time counts from the start of
// its row's hour to the end of it; invalid when it has neither.
QDateTime ProgrammeStart(const SearchHit &hit);
QDateTime ProgrammeEnd(const SearchHit &hit);

struct FavoriteSearchResult {
  // In the order of their start; of one start by media and page, then as found (in the order of
  // the favourites, and of one favourite in the search's page and text order).
  std::vector<FavoriteHit> hits;
  bool stopped = false;
  QString message;  // why the store could not be searched, for the user ("" when it could)
  int skippedPages = 0, linkedPages = 0;  // the most that one favourite's search could not read
  qint64 more = 0;  // hits that were found but not kept (beyond a favourite's limit)
  qint64 elapsedNs = 0;
};

// Searches each favourite (its query; the media, dates, time, past and limit of base; maxHits
// for each favourite), keeps the hits that keep accepts (all without keep), and joins them.
// Stops between favourites and within a search when stop is requested.
FavoriteSearchResult SearchFavorites(StoreSearch &search, const std::vector<Favorite> &favorites,
                                     const SearchRequest &base,
                                     const std::function<bool(const SearchHit &, const Favorite &)> &keep,
                                     std::stop_token stop = {});

// The coming programmes of every favourite: those that have not ended at now (the ones on air
// included), at most limit of each favourite.
FavoriteSearchResult ComingProgrammes(StoreSearch &search, const std::vector<Favorite> &favorites, const QDateTime &now,
                                      qint64 limit, std::stop_token stop = {});

// The programmes of one stored page (its file name in html/) that favourites find, over or not.
FavoriteSearchResult PageProgrammes(StoreSearch &search, const std::vector<Favorite> &favorites, const QString &file,
                                    std::stop_token stop = {});

// The favourites' queries of a hit, joined for a line: "ドラマ / 野球".
QString FavoriteNames(const FavoriteHit &hit, const std::vector<Favorite> &favorites);
