/*
 * Keeps a cycle going that tells of favourites' programmes as they fall due. Refresh copies the
 * reminding favourites into a task for the search thread; the result returns through the mailbox,
 * replaces reminders_ and runs Check. Check tells what is due, takes the next due time from the
 * plan and lets Schedule arm the timer, whose timeout begins the next round. Until Start has set
 * started_, Refresh returns at once and Schedule arms nothing.
 */
#include "reminder_service.h"

#include "desktop_notifier.h"
#include "japan_clock.h"
#include "results_page.h"
#include "search_runner.h"
#include "unminimised.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <algorithm>

namespace {

// A search at least this often, so that an import's new pages count.
constexpr qint64 kSearchEverySecs = 5 * 60;
constexpr char kOpenLabel[] = "番組表を開く";

}  // namespace

ReminderService::ReminderService(QWidget *window)
    : QObject(window),
      window_(window),
      notifier_(new DesktopNotifier(this)),
      mailbox_(std::make_shared<ResultMailbox>(this)),
      shown_(ShownReminders::DefaultPath()) {
  timer_.setSingleShot(true);
  // A coarse timer may be off by 5 percent, which is 15 seconds on a five-minute wait.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    const QDateTime now = JapanNow();
    // After a search at 12:00, a wake at 12:03 only checks and one at 12:05 searches. If the clock
    // was set back, searched_ lies ahead and the elapsed time is negative, so that case searches
    // too.
    if (!searched_.isValid() || searched_.secsTo(now) >= kSearchEverySecs || searched_ > now) Refresh();
    else Check();
  });
  connect(notifier_, &DesktopNotifier::actionInvoked, this, [this](uint id, const QString &) {
    const auto it = notified_.find(id);
    if (it != notified_.end()) emit openRequested(it->second);
  });
  connect(notifier_, &DesktopNotifier::closed, this, [this](uint id) { notified_.erase(id); });
}

ReminderService::~ReminderService() {
  mailbox_->Close();
  // This only asks the search to stop and does not wait; the task's own shared_ptr keeps the
  // mailbox alive until it ends.
  stop_.request_stop();
}

QString ReminderService::ProgrammeAddress(const Reminder &reminder) { return HitLink(reminder.programme.hit); }

void ReminderService::Start() {
  started_ = true;
  shown_.Load();
  Refresh();
}

void ReminderService::Refresh() {
  if (!started_) return;
  stop_.request_stop();
  // A stop source stays stopped once asked, so the new search needs a fresh one or it would return
  // at once.
  stop_ = std::stop_source();
  favorites_ = RemindingFavorites(LoadFavorites());
  const QDateTime now = JapanNow();
  searched_ = now;
  if (favorites_.empty()) {
    reminders_.clear();
    Check();
    return;
  }
  const std::vector<Favorite> favorites = favorites_;
  std::shared_ptr<ResultMailbox> mailbox = mailbox_;
  // The task works on copies and uses the members only inside the posted function.
  SubmitSearchTask(SearchLane::Reminders, stop_, [this, favorites, now, mailbox](StoreSearch *search, std::stop_token stop) {
    if (!search || stop.stop_requested()) return;
    const FavoriteSearchResult found = ReminderProgrammes(*search, favorites, now, stop);
    // A stopped search may be incomplete, so the previous reminders_ stay.
    if (found.stopped) return;
    std::vector<Reminder> reminders = RemindersOf(found, favorites);
    mailbox->Post([this, reminders = std::move(reminders)]() mutable {
      reminders_ = std::move(reminders);
      Check();
    });
  });
}

void ReminderService::Check() {
  const QDateTime now = JapanNow();
  const ReminderPlan plan = PlanReminders(reminders_, now, shown_);
  for (const Reminder &r : plan.due) {
    QString error;
    // Recorded before it is told, so that a check meanwhile does not tell it again.
    if (!shown_.Add(r, now, &error) && !recordErrorTold_) {
      recordErrorTold_ = true;
      ShowInWindow(r, QStringLiteral("お知らせした番組を記録できません。次に起動したとき、同じ番組をもう一度お知らせすることがあります。\n%1\n(%2)")
                          .arg(shown_.path(), error));
      // The box has already shown this reminder. Later failures skip this branch and go on to
      // Tell.
      continue;
    }
    Tell(r);
  }
  next_ = plan.next;
  Schedule();
  emit checked();
}

void ReminderService::Schedule() {
  if (!started_) return;
  const QDateTime now = JapanNow();
  qint64 wait = kSearchEverySecs * 1000;
  // Due in 90 seconds waits 90000 ms, due in 20 minutes is cut to 300000, and an overdue time
  // gives 0.
  if (next_.isValid()) wait = std::clamp<qint64>(now.msecsTo(next_), 0, wait);
  timer_.start(int(wait));
}

void ReminderService::Tell(const Reminder &reminder) {
  const QString title = ReminderTitle(reminder);
  const QString body = ReminderBody(reminder, favorites_);
  const QString address = ProgrammeAddress(reminder);
  // The answers arrive through callbacks, which must do nothing once the service is gone.
  QPointer<ReminderService> self(this);
  notifier_->Notify(
      title, body, QString::fromUtf8(kOpenLabel),
      [self, address, title](uint id) {
        if (!self) return;
        self->notified_[id] = address;
        emit self->told(title, true);
      },
      [self, reminder](const QString &why) {
        if (!self) return;
        const bool first = !self->reasonTold_;
        self->reasonTold_ = true;
        self->ShowInWindow(reminder, first ? QStringLiteral("デスクトップの通知が使えないため、お知らせはこの窓に出します。\n%1").arg(why)
                                           : QString());
      });
}

void ReminderService::ShowInWindow(const Reminder &reminder, const QString &why) {
  const QString title = ReminderTitle(reminder);
  QString text = title + QStringLiteral("\n") + ReminderBody(reminder, favorites_);
  if (!why.isEmpty()) text += QStringLiteral("\n\n") + why;
  auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Kanvuro"), text, QMessageBox::Close, window_);
  box->setObjectName(QStringLiteral("ReminderBox"));
  // Programme titles may contain markup characters, which must show as they stand.
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->setWindowModality(Qt::NonModal);
  QPushButton *open = box->addButton(QString::fromUtf8(kOpenLabel), QMessageBox::AcceptRole);
  open->setObjectName(QStringLiteral("ReminderOpen"));
  const QString address = ProgrammeAddress(reminder);
  connect(open, &QPushButton::clicked, this, [this, address] { emit openRequested(address); });
  KeepUnminimised(box);
  box->show();
  emit told(title, false);
}
