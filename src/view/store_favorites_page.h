#pragma once
// The store's page of the favourites, kanvuro-store://local/favorites (favorites_page.h): the
// coming programmes of the favourites of the settings file at the time of the request, searched
// on the program's search thread (search_runner.h, the lane of the page on display) while the
// engine waits for the page, and served with the store's policy like every page of the store.
#include "search_runner.h"

#include <QUrl>

class QWebEngineUrlRequestJob;

// Whether a store URL names the favourites page (path "/favorites").
bool IsStoreFavoritesUrl(const QUrl &url);

class StoreFavoritesReply : public StreamedReply {
  Q_OBJECT
 public:
  // Reads the favourites and the time now, and starts their search.
  explicit StoreFavoritesReply(QObject *parent = nullptr);
};

// Answers a request for the favourites page with a StoreFavoritesReply, which lives as long as
// the job.
void ServeStoreFavorites(QWebEngineUrlRequestJob *job);
