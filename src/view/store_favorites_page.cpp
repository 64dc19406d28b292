/*
 * Builds the favourites page on the search thread as one piece, while the engine already holds the
 * reply device that will deliver it.
 */
#include "store_favorites_page.h"

#include "favorites_page.h"
#include "japan_clock.h"
#include "store_address.h"
#include "store_replies.h"

#include <QWebEngineUrlRequestJob>

bool IsStoreFavoritesUrl(const QUrl &url) { return IsStoreUrl(url) && url.path() == QLatin1String("/favorites"); }

StoreFavoritesReply::StoreFavoritesReply(QObject *parent) : StreamedReply(parent) {
  // The task holds the shared job, not the reply, which may be destroyed before the task runs.
  std::shared_ptr<Job> page = job();
  const std::vector<Favorite> favorites = LoadFavorites();
  const QDateTime now = JapanNow();
  SubmitSearchTask(SearchLane::Page, stopSource(), [page, favorites, now](StoreSearch *search, std::stop_token stop) {
    FavoriteSearchResult found;
    if (search && !stop.stop_requested())
      found = ComingProgrammes(*search, favorites, now, kFavoritesPageLines, stop);
    else
      found.stopped = true;
    // Written even after a stop, because the device reaches its end only once the last piece is
    // in.
    Write(*page, WithStorePolicy(FavoritesPage(favorites, found, now).toUtf8()), true);
  });
}

void ServeStoreFavorites(QWebEngineUrlRequestJob *job) {
  auto *reply = new StoreFavoritesReply;
  // The reply has no parent, so the request's end is what deletes it and thereby stops its search.
  QObject::connect(job, &QObject::destroyed, reply, &QObject::deleteLater);
  job->reply(QByteArrayLiteral("text/html; charset=utf-8"), reply);
}
