/*
 * Loads and saves the favourites through the numbered entries of the settings, and decides whether
 * a query may become one. AddFavorite ties the parts together: FavoriteQueryProblem checks the
 * query against the stations that StoreStations reads from the stored pages, then the list is
 * loaded, extended and saved whole. LoadFavorites and SaveFavorites both pass the minutes through
 * ValidMinutes. No list is held here between calls.
 */
#include "favorites.h"

#include "files.h"
#include "fold.h"
#include "inifile.h"
#include "page_reader.h"
#include "settings.h"
#include "sjis.h"
#include "store_naming.h"
#include "store_pages.h"
#include "store_search.h"

#include <QFile>

#include <algorithm>
#include <map>
#include <tuple>

namespace {

// The longest value the settings file gives back whole.
constexpr qsizetype kMaxSettingBytes = 255;

// A value out of range becomes the default, not the nearest bound: 1440 stays, while 0 and 1441
// give kDefaultRemindMinutes. The range is tested before the value is narrowed to int.
int ValidMinutes(qint64 minutes) {
  return minutes >= 1 && minutes <= kMaxRemindMinutes ? int(minutes) : settings::kDefaultRemindMinutes;
}

// The first character of text that Shift-JIS cannot hold (it would be written as '?'); empty
// when there is none.
QString UnwritableCharacter(const QString &text) {
  for (qsizetype k = 0; k < text.size(); ++k) {
    // A surrogate pair is one character in two units and has to be converted, and reported, as a
    // whole.
    const qsizetype n = text[k].isHighSurrogate() && k + 1 < text.size() ? 2 : 1;
    const QString c = text.mid(k, n);
    // Writable means that the way to Shift-JIS and back returns the same character.
    if (SjisToUnicode(UnicodeToSjis(c)) != c) return c;
    k += n - 1;
  }
  return QString();
}

// The station filter as the query writes it (局:名前), for a message.
QString StationWord(const QString &query) {
  QString word;
  // The blank added at the end closes the last word, so that it is tested in the loop like the
  // others.
  for (const QChar c : query + u' ') {
    if (!c.isSpace()) {
      word += c;
      continue;
    }
    if (word.startsWith(QStringLiteral("局:")) || word.startsWith(QStringLiteral("局："))) return word;
    word.clear();
  }
  return QString();
}

QString SaveProblem(const IniWriteError &error) {
  const QString path = GetIniPath();
  if (error.diskFull)
    return QStringLiteral("ディスクに空きがないため、お気に入りを保存できませんでした。\n%1").arg(path);
  return QStringLiteral("お気に入りを設定ファイルに保存できませんでした。\n%1\n(%2)").arg(path, error.reason);
}

}  // namespace

std::vector<Favorite> LoadFavorites() {
  std::vector<Favorite> favorites;
  // With entries 1 and 3 filled, the result has indices 0 and 1: a place in the vector is not the
  // number of its entry.
  for (int n = 1; n <= settings::kFavoriteCount; ++n) {
    const QString query = settings::FavoriteQuery(n).trimmed();
    if (query.isEmpty()) continue;
    favorites.push_back({query, settings::FavoriteRemind(n), ValidMinutes(settings::FavoriteMinutes(n))});
  }
  return favorites;
}

bool SaveFavorites(const std::vector<Favorite> &favorites, QString *message) {
  if (favorites.size() > size_t(settings::kFavoriteCount)) {
    if (message) *message = QStringLiteral("お気に入りは %1 件までです").arg(settings::kFavoriteCount);
    return false;
  }
  std::vector<settings::FavoriteKeys> entries;
  for (const Favorite &f : favorites) entries.push_back({f.query.trimmed(), f.remind, ValidMinutes(f.minutes)});
  IniWriteError error;
  if (settings::SetFavorites(entries, &error)) return true;
  if (message) *message = SaveProblem(error);
  return false;
}

QStringList StoreStations() {
  // The newest page of each media and cable page.
  std::map<std::pair<qint16, qint16>, StoredPageName> newest;
  for (const QString &file : ListOrdinaryFiles(HtmlFolder())) {
    StoredPageName name;
    if (!ParseStoredPageName(file, name)) continue;
    // A pair met for the first time gets an entry with an invalid date, which the next line takes
    // as nothing kept yet.
    StoredPageName &kept = newest[{name.media, name.page}];
    if (!kept.date.isValid() || name.date > kept.date) kept = name;
  }
  QStringList stations;
  for (const auto &[key, name] : newest) {
    QFile page(HtmlFolder() + name.file);
    // A page that is too large or cannot be opened is passed over; no older page of the same media
    // and page number takes its place.
    if (page.size() > kMaxPageBytes || !page.open(QIODevice::ReadOnly)) continue;
    for (const QString &station : ReadListingPage(page.readAll()).stations)
      if (!stations.contains(station)) stations << station;
  }
  return stations;
}

QString FavoriteQueryProblem(const QString &query, const QStringList &stations) {
  const ParsedQuery parsed = ParseQuery(query);
  switch (parsed.status) {
    case ParsedQuery::Ok: break;
    case ParsedQuery::Empty:
      return QStringLiteral("お気に入りにする言葉がありません。番組を探す言葉を一つは入れてください"
                            "（除く言葉や 局: 時: などの条件だけでは登録できません）");
    case ParsedQuery::TooLong:
    case ParsedQuery::BadFilter: return parsed.message;
  }
  // Tested before the length, so that the bytes counted below are those of text that converts
  // without loss.
  if (const QString c = UnwritableCharacter(parsed.text); !c.isEmpty())
    return QStringLiteral("設定ファイルに書けない文字があります: %1").arg(c);
  // The limit is in bytes: 127 full-width characters take 254 and fit, 128 take 256 and do not.
  if (UnicodeToSjis(parsed.text).size() > kMaxSettingBytes)
    return QStringLiteral("お気に入りの言葉が長すぎます（設定ファイルに入るのは %1 バイト、全角で %2 文字までです）")
        .arg(kMaxSettingBytes)
        .arg(kMaxSettingBytes / 2);
  // Part of a station's folded name is enough to match. Without known stations the test is left
  // out, as it would refuse every station filter.
  const QString station = parsed.filters.station;
  if (!station.isEmpty() && !stations.isEmpty() &&
      std::none_of(stations.begin(), stations.end(), [&](const QString &s) { return FoldReference(s).contains(station); }))
    return QStringLiteral("「%1」に当たる局が、取り込んだ番組表にありません。局の名前を確かめてください")
        .arg(StationWord(parsed.text));
  return QString();
}

AddOutcome AddFavorite(const QString &query, QString *message) {
  // LoadFavorites trims as well, so the exact comparison below does not fail on blanks at the
  // ends.
  const QString text = query.trimmed();
  const auto refuse = [message](const QString &why) {
    if (message) *message = why;
    return AddOutcome::Refused;
  };
  if (const QString problem = FavoriteQueryProblem(text, StoreStations()); !problem.isEmpty()) return refuse(problem);
  std::vector<Favorite> favorites = LoadFavorites();
  // Looked up before the list's size is tested, so a query already in a full list gives
  // AlreadyThere and not Refused.
  if (std::any_of(favorites.begin(), favorites.end(), [&](const Favorite &f) { return f.query == text; }))
    return AddOutcome::AlreadyThere;
  if (favorites.size() >= size_t(settings::kFavoriteCount))
    return refuse(QStringLiteral("お気に入りは %1 件までです。使わないものを削除してください").arg(settings::kFavoriteCount));
  favorites.push_back({text, false, settings::kDefaultRemindMinutes});
  QString why;
  if (!SaveFavorites(favorites, &why)) return refuse(why);
  return AddOutcome::Added;
}
