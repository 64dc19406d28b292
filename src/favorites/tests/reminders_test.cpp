// Reminders: due some minutes before the start in Japan's time, none for a programme that has
// started, each programme once, also after a restart (the file of those told of).
#include "reminders.h"

#include "fixed_clock.h"
#include "ordinary_user.h"
#include "qstring_print.h"
#include "search_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace search_test;

QString Programme(const char *time, const char *title) {
  return QStringLiteral("<b>%1</b> <b>%2</b>").arg(QLatin1String(time), QString::fromUtf8(title));
}

// The third argument is the day of the month, not seconds.
QDateTime At(int hour, int minute, int day = 20) { return JapanTime(QDate(2026, 12, day), QTime(hour, minute)); }

class RemindersTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    for (const QString &file : QDir(home.html()).entryList(QDir::Files)) QFile::remove(home.html(file));
    // With the favourites below, ドラマA is due at 18:55, ドラマB at 19:25 and 野球 at 19:50, ten minutes
    // before its start.
    writePage("1120261220.htm",
              StoredPage(QStringLiteral("<table border=\"1\">\n") + HeaderRow({"NHK総合", "東京放送"}) +
                         HourRow("L019", 19, {Programme("19:00", "ドラマA"), Programme("19:30", "ドラマB")}) +
                         HourRow("L020", 20, {Programme("20:00", "野球"), Programme("20:00", "ニュース")}) +
                         QStringLiteral("</table>\n")));
  }

  // The filtered list goes to both the search and RemindersOf, because hits refer to favourites by
  // index and the indexes only fit the list that was searched. A new StoreSearch for each call
  // holds nothing in memory of a page that a test has since rewritten.
  std::vector<Reminder> RemindersAt(const QDateTime &now) {
    const std::vector<Favorite> reminding = RemindingFavorites(favorites);
    StoreSearch search;
    return RemindersOf(ReminderProgrammes(search, reminding, now), reminding);
  }

  static QStringList Titles(const std::vector<Reminder> &reminders) {
    QStringList titles;
    for (const Reminder &r : reminders) titles << ReminderTitle(r);
    return titles;
  }

  FixedClock clock{At(18, 50)};
  std::vector<Favorite> favorites = {{QStringLiteral("ドラマ"), true, 5},
                                     {QStringLiteral("ニュース"), false, 5},
                                     {QStringLiteral("野球"), true, 10}};
};

TEST_F(RemindersTest, DueTheFavoritesMinutesBeforeTheStartAndNotOnceStarted) {
  const std::vector<Reminder> reminders = RemindersAt(JapanNow());
  EXPECT_EQ(Titles(reminders), (QStringList{"ドラマA", "ドラマB", "野球"})) << "ニュース does not remind";
  ShownReminders shown(home.filePath(QStringLiteral("reminded.txt")));
  // next is the moment the following reminder falls due; a null QDateTime means that none is left
  // to wait for.
  struct Step {
    QDateTime now;
    QStringList due;
    QDateTime next;
  };
  // The third step is 18:59:59, the last second before the start: the 20 is the day and the
  // seconds are added. At 19:50 only 野球 is due, as ドラマB started at 19:30.
  const Step steps[] = {
      {At(18, 50), {}, At(18, 55)},
      {At(18, 55), {"ドラマA"}, At(19, 25)},
      {At(18, 59, 20).addSecs(59), {"ドラマA"}, At(19, 25)},
      // Started: too late to tell of it.
      {At(19, 0), {}, At(19, 25)},
      {At(19, 50), {"野球"}, QDateTime()},
      {At(20, 0), {}, QDateTime()},
  };
  for (const Step &s : steps) {
    // Nothing is added to shown in this loop, so ドラマA is due again at each step until it starts.
    // Planning alone does not mark a programme as told of.
    const ReminderPlan plan = PlanReminders(reminders, s.now, shown);
    EXPECT_EQ(Titles(plan.due), s.due) << qPrintable(s.now.toString(Qt::ISODate));
    EXPECT_EQ(plan.next, s.next) << qPrintable(s.now.toString(Qt::ISODate));
  }
  // The most minutes of the favourites that found a programme.
  favorites.push_back({QStringLiteral("ドラマA"), true, 30});
  const std::vector<Reminder> more = RemindersAt(JapanNow());
  ASSERT_FALSE(more.empty());
  EXPECT_EQ(ReminderTitle(more[0]), QStringLiteral("ドラマA"));
  EXPECT_EQ(more[0].due, At(18, 30));
}

TEST_F(RemindersTest, EachProgrammeOnceAlsoAfterARestart) {
  const QString path = home.filePath(QStringLiteral("reminded.txt"));
  const std::vector<Reminder> reminders = RemindersAt(JapanNow());
  {
    ShownReminders shown(path);
    shown.Load();
    const ReminderPlan plan = PlanReminders(reminders, At(18, 56), shown);
    ASSERT_EQ(Titles(plan.due), QStringList{"ドラマA"});
    QString error;
    // Add marks the programme in memory and in the file: the next line checks the first, the
    // restarted object below the second.
    ASSERT_TRUE(shown.Add(plan.due[0], At(18, 56), &error)) << qPrintable(error);
    EXPECT_TRUE(PlanReminders(reminders, At(18, 57), shown).due.empty());
  }
  ShownReminders restarted(path);
  // The constructor gets only the path; Load brings in the keys that the earlier object wrote.
  restarted.Load();
  EXPECT_TRUE(PlanReminders(reminders, At(18, 58), restarted).due.empty()) << "told of before the restart";
  EXPECT_EQ(Titles(PlanReminders(reminders, At(19, 26), restarted).due), QStringList{"ドラマB"});

  // The same programme moved to another start is another reminder.
  writePage("1120261220.htm",
            StoredPage(QStringLiteral("<table border=\"1\">\n") + HeaderRow({"NHK総合", "東京放送"}) +
                       HourRow("L019", 19, {Programme("19:05", "ドラマA"), Programme("19:30", "ドラマB")}) +
                       QStringLiteral("</table>\n")));
  // The new start of 19:05 makes it due at 19:00. The start is part of the key, so the record of
  // the 19:00 showing does not cover it.
  EXPECT_EQ(Titles(PlanReminders(RemindersAt(At(18, 58)), At(19, 0), restarted).due), QStringList{"ドラマA"});

  // A day later the file keeps only what started within the last day.
  QString error;
  const std::vector<Reminder> later = RemindersAt(At(18, 0));
  ASSERT_FALSE(later.empty());
  Reminder tomorrow = later[0];
  // Key and start are changed together: the key names the programme in the file, and the start has
  // to agree with it.
  tomorrow.key = ReminderKey(tomorrow.programme.hit, At(19, 5, 21));
  tomorrow.programme.start = At(19, 5, 21);
  // By 19:01 on the 21st the showing of 19:00 on the 20th lies more than a day back, so this Add
  // drops its record.
  ASSERT_TRUE(restarted.Add(tomorrow, At(19, 1, 21), &error)) << qPrintable(error);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The comparison is with the whole file: one key on one line, ended by a line break, and nothing
  // left of the older record.
  EXPECT_EQ(QString::fromUtf8(file.readAll()), tomorrow.key + u'\n');
}

TEST_F(RemindersTest, AFileThatCannotBeReadOrWrittenLosesNoReminderOfThisRun) {
  AS_ORDINARY_USER_OR_RETURN();
  const QString folder = home.filePath(QStringLiteral("locked"));
  ASSERT_TRUE(QDir().mkpath(folder));
  // The folder can be read but not written, so Load finds no file and Add cannot make one.
  ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
  ShownReminders shown(folder + QStringLiteral("/reminded.txt"));
  shown.Load();
  const std::vector<Reminder> reminders = RemindersAt(JapanNow());
  const ReminderPlan plan = PlanReminders(reminders, At(18, 55), shown);
  ASSERT_EQ(plan.due.size(), 1u);
  QString error;
  EXPECT_FALSE(shown.Add(plan.due[0], At(18, 55), &error));
  EXPECT_FALSE(error.isEmpty());
  // Add reported a failure, yet the programme counts as told of. Otherwise it would be announced
  // again at each new plan.
  EXPECT_TRUE(PlanReminders(reminders, At(18, 56), shown).due.empty()) << "kept in memory";
  chmod(QFile::encodeName(folder).constData(), 0755);

  // Lines that are no record are passed over.
  QFile damaged(home.filePath(QStringLiteral("reminded.txt")));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  // The bad lines are one without separators, one that is not valid UTF-8 and one with too few
  // fields. The good key comes last, so reading has to go on past all of them.
  damaged.write("garbage\n\xff\xfe\n2026-12-20T19:00:00+09:00\tonly two\n" + plan.due[0].key.toUtf8() + "\n");
  damaged.close();
  ShownReminders read(damaged.fileName());
  read.Load();
  EXPECT_TRUE(read.Contains(plan.due[0].key));
  EXPECT_TRUE(PlanReminders(reminders, At(18, 56), read).due.empty());
}

TEST_F(RemindersTest, WhatAReminderSays) {
  const std::vector<Reminder> reminders = RemindersAt(JapanNow());
  ASSERT_EQ(reminders.size(), 3u);
  EXPECT_EQ(ReminderTitle(reminders[0]), QStringLiteral("ドラマA"));
  // The names are looked up in the filtered list that the search was given. 野球 is index 1 there
  // but 2 in favorites, so passing the full list would name ニュース for it.
  EXPECT_EQ(ReminderBody(reminders[0], RemindingFavorites(favorites)),
            QStringLiteral("2026/12/20(日) 19:00 から　NHK総合\nお気に入り: ドラマ"));
  EXPECT_EQ(ReminderBody(reminders[2], RemindingFavorites(favorites)),
            QStringLiteral("2026/12/20(日) 20:00 から　NHK総合\nお気に入り: 野球"));
}

}  // namespace
