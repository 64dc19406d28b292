// The favourites in the main window: the find bar adds them and opens their list, the marks in
// the stored page on display and the reminders follow them, and a reminder leads to its
// programme.
#include "frmtevimo.h"

#include "favorite_marks.h"
#include "find_bar.h"
#include "reminder_service.h"
#include "webbrowser1.h"

void frmTevimo::ConnectFavorites() {
  reminders_ = new ReminderService(this);
  connect(findBar_, &FindBar::favoritesChanged, this, [this] {
    ui_.WebBrowser1->favoriteMarks()->Refresh();
    reminders_->Refresh();
  });
  connect(reminders_, &ReminderService::openRequested, this, &frmTevimo::ShowProgramme);
}

void frmTevimo::StartReminders() { reminders_->Start(); }

void frmTevimo::ShowProgramme(const QString &address) {
  if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
  ui_.WebBrowser1->Navigate(address);
  FollowViewLocation();
}
