#pragma once
// Favourites (お気に入り): saved searches of the store. A favourite is a query as the find bar
// takes it (store_search.h: words folded as the search folds them, -exclusions, "phrases" and
// the filters 局:, 時:, 曜:, 媒体:, 日:), and whether it reminds, how many minutes before a
// programme it finds starts. They are kept in the settings file's section "Favorite"
// (settings.h), written in one write of the file by its one writer.
#include <QString>
#include <QStringList>

#include <vector>

inline constexpr int kMaxRemindMinutes = 24 * 60;

struct Favorite {
  QString query;  // as typed, blanks at its ends dropped
  bool remind = false;
  int minutes = 5;  // 1 to kMaxRemindMinutes
  bool operator==(const Favorite &) const = default;
};

// The favourites of the settings file, in their order; empty numbers are passed over, and a
// number of minutes outside 1 to kMaxRemindMinutes reads as the default.
std::vector<Favorite> LoadFavorites();

// Writes the favourites (at most settings::kFavoriteCount) in one write of the settings file:
// all of them or none. False with a message for the user in *message (the file's path and why:
// a full disk, no permission) when the file could not be written; the file is then as it was.
bool SaveFavorites(const std::vector<Favorite> &favorites, QString *message);

// The stations the store names: those of the newest stored page of each media and cable page.
// Empty when the store has no page (or none names a station).
QStringList StoreStations();

// Why a query cannot be a favourite, for the user; empty when it can. A query without a word to
// find (blanks, exclusions or filters alone), a filter that is none, a query too long for the
// search or for the settings file (255 bytes in Shift-JIS), a character the settings file
// cannot hold, and a 局: filter that none of stations matches (when stations is not empty).
QString FavoriteQueryProblem(const QString &query, const QStringList &stations);

// Adds a query at the end of the favourites of the settings file. Added; AlreadyThere when a
// favourite of the same query (blanks at its ends dropped) exists; Refused with *message for the
// user when the query cannot be a favourite (FavoriteQueryProblem with StoreStations()), the list
// is full or the file could not be written.
enum class AddOutcome { Added, AlreadyThere, Refused };
AddOutcome AddFavorite(const QString &query, QString *message);
