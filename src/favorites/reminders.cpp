/*
 * Works out which programmes to remind of and records those already told. ReminderProgrammes
 * searches, RemindersOf adds the due time and key, PlanReminders separates due from later ones
 * with the help of ShownReminders, and ReminderTitle and ReminderBody give the words. Load has to
 * come before Add, which rewrites the file from memory and would otherwise lose the earlier
 * records. The search, RemindersOf and ReminderBody need the same vector of favourites, as the
 * hits hold indices into it.
 */
#include "reminders.h"

#include "atomic_file.h"
#include "japan_clock.h"
#include "program_folder.h"
#include "programmes.h"
#include "store_naming.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

namespace {

// The file is small: what a day of reminders leaves. A larger one is read no further.
constexpr qint64 kMaxShownFileBytes = 4 * 1024 * 1024;

// Tabs part the fields of a key and line feeds part the keys in the file, so a field may contain
// neither.
QString OneLine(QString text) {
  for (QChar &c : text)
    if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
  return text;
}


}  // namespace

QString ReminderKey(const SearchHit &hit, const QDateTime &start) {
  // The start is put into Japan's time first, so the same moment gives the same text. The end is
  // not in the key: a changed end does not remind again, a changed start does.
  return QStringList{InJapan(start).toString(Qt::ISODate), QStringLiteral("%1-%2").arg(hit.media).arg(hit.page),
                     OneLine(hit.station), OneLine(hit.title.isEmpty() ? hit.text.left(40) : hit.title)}
      .join(u'\t');
}

std::vector<Favorite> RemindingFavorites(const std::vector<Favorite> &favorites) {
  std::vector<Favorite> reminding;
  std::copy_if(favorites.begin(), favorites.end(), std::back_inserter(reminding), [](const Favorite &f) { return f.remind; });
  return reminding;
}

FavoriteSearchResult ReminderProgrammes(StoreSearch &search, const std::vector<Favorite> &favorites,
                                        const QDateTime &now, std::stop_token stop) {
  SearchRequest request;
  request.now = now;
  request.past = false;
  // Reminders reach at most 24 hours ahead (kMaxRemindMinutes), which from any hour of one
  // broadcast day falls no later than the next, so two dates are enough.
  request.from = BroadcastHourAt(now).date;
  request.to = request.from.addDays(1);
  // A hit known only by its row's hour is dropped, as it gives no exact start to count back from.
  return SearchFavorites(
      search, favorites, request,
      [now](const SearchHit &hit, const Favorite &) { return hit.start >= 0 && ProgrammeStart(hit) > now; }, stop);
}

std::vector<Reminder> RemindersOf(const FavoriteSearchResult &found, const std::vector<Favorite> &favorites) {
  std::vector<Reminder> reminders;
  for (const FavoriteHit &hit : found.hits) {
    if (!hit.start.isValid()) continue;
    int minutes = -1;
    // The longest notice wins: favourites with 5 and 30 minutes give one reminder, 30 minutes
    // ahead. A negative index becomes a huge size_t and fails the bound.
    for (int f : hit.favorites)
      if (size_t(f) < favorites.size() && favorites[size_t(f)].remind)
        minutes = std::max(minutes, favorites[size_t(f)].minutes);
    if (minutes < 0) continue;
    reminders.push_back({hit, minutes, hit.start.addSecs(-qint64(minutes) * 60), ReminderKey(hit.hit, hit.start)});
  }
  return reminders;
}

ShownReminders::ShownReminders(const QString &path) : path_(path) {}

QString ShownReminders::DefaultPath() { return ProgramPath(QStringLiteral("reminded.txt")); }

void ShownReminders::Load() {
  shown_.clear();
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QStringList lines = QString::fromUtf8(file.read(kMaxShownFileBytes)).split(u'\n', Qt::SkipEmptyParts);
  for (const QString &line : lines) {
    const QString key = line.trimmed();
    const QDateTime start = QDateTime::fromString(key.section(u'\t', 0, 0), Qt::ISODate);
    // Three tabs mean the four fields of ReminderKey. Lines that fail here also vanish from the
    // file at the next Add.
    if (start.isValid() && key.count(u'\t') == 3) shown_.emplace(key, start);
  }
}

bool ShownReminders::Add(const Reminder &reminder, const QDateTime &now, QString *error) {
  shown_.insert_or_assign(reminder.key, reminder.programme.start);
  // Old records can go because PlanReminders passes over started programmes anyway; this keeps the
  // file small.
  const QDateTime oldest = now.addDays(-1);
  QByteArray bytes;
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (it->second < oldest) {
      // erase returns the next entry, so the iterator is advanced by hand only for entries that
      // stay.
      it = shown_.erase(it);
      continue;
    }
    bytes += it->first.toUtf8() + '\n';
    ++it;
  }
  return SaveToFile(path_, bytes, error);
}

ReminderPlan PlanReminders(const std::vector<Reminder> &reminders, const QDateTime &now, const ShownReminders &shown) {
  ReminderPlan plan;
  for (const Reminder &r : reminders) {
    // A programme that has started is left out even if it was never told of, so a missed reminder
    // is not given late.
    if (shown.Contains(r.key) || r.programme.start <= now) continue;
    if (r.due <= now) {
      plan.due.push_back(r);
    } else if (!plan.next.isValid() || r.due < plan.next) {
      // The earliest is kept: at 20:00, due times of 20:30 and 20:10 give 20:10.
      plan.next = r.due;
    }
  }
  std::stable_sort(plan.due.begin(), plan.due.end(),
                   [](const Reminder &a, const Reminder &b) { return a.programme.start < b.programme.start; });
  return plan;
}

QString ReminderTitle(const Reminder &reminder) {
  const SearchHit &hit = reminder.programme.hit;
  return OneLine(hit.title.isEmpty() ? hit.text.left(40) : hit.title).trimmed();
}

QString ReminderBody(const Reminder &reminder, const std::vector<Favorite> &favorites) {
  const SearchHit &hit = reminder.programme.hit;
  // The calendar date is shown, not the broadcast date: a programme at 25:10 on Saturday is
  // announced for Sunday 1:10.
  const QDateTime start = InJapan(reminder.programme.start);
  const QString station = hit.station.isEmpty() ? MediaName(hit.media, hit.page) : hit.station;
  return QStringLiteral("%1 %2 から　%3\nお気に入り: %4")
      .arg(DateWithWeekday(start.date()), start.toString(QStringLiteral("H:mm")), OneLine(station),
           FavoriteNames(reminder.programme, favorites));
}
