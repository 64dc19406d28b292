#pragma once
// The store's page of the favourites, kanvuro-store://local/favorites: the coming programmes of
// every favourite in the order of their start, one line each (date, start–end, station, title
// and the favourite that found it; 放送中 for one on air), each a link to the stored page at the
// row of the programme. HTML text to be served as UTF-8; it declares its charset and needs
// neither the network nor a script.
#include "favorite_search.h"
#include "favorites.h"

#include <QDateTime>
#include <QString>

// The page's address.
QString FavoritesPageAddress();

// The page shows at most this many programmes (the first in time order).
inline constexpr qint64 kFavoritesPageLines = 1000;

// The whole page: the favourites' programmes as ComingProgrammes found them at now.
QString FavoritesPage(const std::vector<Favorite> &favorites, const FavoriteSearchResult &found, const QDateTime &now);
