#pragma once
// The reminders of the favourites while the window runs (reminders.h works out which are due).
//
// The programmes of the favourites that remind are searched on the program's search thread
// (search_runner.h, the reminders' lane) when the service starts, when the favourites change and
// every few minutes (so that an import's new pages count); between searches a timer wakes the
// service when Japan's clock (JapanNow()) says the next reminder is due, and each check reads that
// clock again, so that a fixed clock drives it in the tests. A programme due is told once, as a
// desktop notification (desktop_notifier.h) naming its start, station and title, and recorded in
// the program folder's reminded.txt, so that it is not told again after a restart; a click on it
// brings the window to the programme's page and row. Where no notification service answers, the
// window shows the reminder itself in a box that does not block it, and says once why.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <stop_token>
#include <vector>

#include "reminders.h"

class DesktopNotifier;
class QWidget;
class ResultMailbox;

class ReminderService : public QObject {
  Q_OBJECT
 public:
  // Boxes of its own have window as their parent.
  explicit ReminderService(QWidget *window);
  ~ReminderService() override;

  // Reads what was told before and searches (Refresh).
  void Start();
  // Searches the programmes of the favourites that remind anew, then checks.
  void Refresh();
  // Tells of the reminders due at JapanNow() and sets the timer for the next one.
  void Check();

  // When the next reminder falls due (invalid when none), and the timer that wakes the service.
  QDateTime NextDue() const { return next_; }
  QTimer *timer() { return &timer_; }
  // The address of the stored page and row of a programme told of.
  static QString ProgrammeAddress(const Reminder &reminder);

 signals:
  // A check ended (after a refresh: with the programmes the search found).
  void checked();
  // A reminder was told: on the desktop, or in a box of the window.
  void told(const QString &title, bool onDesktop);
  // The user asked for the programme of a reminder (its page and row).
  void openRequested(const QString &address);

 private:
  void Tell(const Reminder &reminder);
  void ShowInWindow(const Reminder &reminder, const QString &why);
  void Schedule();

  QWidget *window_;
  DesktopNotifier *notifier_;
  std::shared_ptr<ResultMailbox> mailbox_;
  std::stop_source stop_;
  QTimer timer_;
  std::vector<Favorite> favorites_;  // those that remind, as last searched
  std::vector<Reminder> reminders_;
  ShownReminders shown_;
  QDateTime searched_;  // Japan's time of the last search
  QDateTime next_;
  std::map<uint, QString> notified_;  // notification id -> the programme's address
  bool started_ = false;
  bool reasonTold_ = false;      // why the window shows reminders itself
  bool recordErrorTold_ = false;
};
