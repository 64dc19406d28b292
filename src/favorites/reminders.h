#pragma once
// Reminders: a favourite that reminds tells of each programme it finds some minutes before the
// programme starts, in Japan's time. What is worked out here, below any window: which programmes
// are due now, when the next one falls due, and what has been shown already, kept in a small
// file of the program folder so that no programme is told of twice, also after a restart.
#include "favorite_search.h"
#include "favorites.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <stop_token>
#include <vector>

// A programme to tell of, and when.
struct Reminder {
  FavoriteHit programme;
  int minutes = 0;  // before the start: the most of the favourites that remind and found it
  QDateTime due;    // the start less those minutes
  QString key;      // the programme and its start (ReminderKey)
};

// What tells a programme at its start from any other: its start, media and page, station, title.
QString ReminderKey(const SearchHit &hit, const QDateTime &start);

// The favourites that remind, in their order.
std::vector<Favorite> RemindingFavorites(const std::vector<Favorite> &favorites);

// The programmes that favourites (those that remind) may still tell of at now: those with a start
// time after now, of the current broadcast date and the next.
FavoriteSearchResult ReminderProgrammes(StoreSearch &search, const std::vector<Favorite> &favorites,
                                        const QDateTime &now, std::stop_token stop = {});

// The reminders of the programmes that ReminderProgrammes found with the same favourites.
std::vector<Reminder> RemindersOf(const FavoriteSearchResult &found, const std::vector<Favorite> &favorites);

// The programmes told of, by ReminderKey, with their start; kept in a file, one line each.
class ShownReminders {
 public:
  explicit ShownReminders(const QString &path);
  // reminded.txt in the program folder.
  static QString DefaultPath();

  // Reads the file (a missing one is none; lines it cannot read are passed over).
  void Load();
  bool Contains(const QString &key) const { return shown_.count(key) > 0; }
  // Records a programme as told of and writes the file whole, without the programmes that
  // started more than a day before now. False with the reason in *error when it could not be
  // written; the record stays in memory all the same.
  bool Add(const Reminder &reminder, const QDateTime &now, QString *error);
  const QString &path() const { return path_; }

 private:
  QString path_;
  std::map<QString, QDateTime> shown_;  // key -> start
};

// Of the reminders at now: those due (due time reached, the programme not started) and not told
// of yet, in time order; and the earliest due time after now of those not yet told of (invalid
// when there is none).
struct ReminderPlan {
  std::vector<Reminder> due;
  QDateTime next;
};
ReminderPlan PlanReminders(const std::vector<Reminder> &reminders, const QDateTime &now, const ShownReminders &shown);

// What a reminder says: its title (the programme's title, or the start of its text) and its
// body (date, start time, station and the favourite that found it).
QString ReminderTitle(const Reminder &reminder);
QString ReminderBody(const Reminder &reminder, const std::vector<Favorite> &favorites);
