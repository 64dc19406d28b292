// The main window's life: its construction from the table of controls, startup, the startup
// cleanup, activation and shutdown, and the events that drive them.
#include "frmtevimo.h"

#include "cleanup.h"
#include "design_font.h"
#include "files.h"
#include "find_bar.h"
#include "frmset.h"
#include "inet1.h"
#include "inifile.h"
#include "instance_lock.h"
#include "japan_clock.h"
#include "message_box.h"
#include "plain_tooltip.h"
#include "program_folder.h"
#include "removable_media.h"
#include "settings.h"
#include "store_naming.h"
#include "store_search_page.h"
#include "text_fit.h"
#include "twips.h"
#include "webbrowser1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

namespace {

// Connects the clicks of every member of a control array to handler(i).
template <class Handler>
void onClicks(const ButtonArray &array, QObject *receiver, Handler handler) {
  for (int i = 0; i < int(array.size()); ++i)
    QObject::connect(array[size_t(i)], &QPushButton::clicked, receiver, [handler, i] { handler(i); });
}

}  // namespace

frmTevimo::frmTevimo(QWidget *parent) : QWidget(parent), inet1_(std::make_unique<Inet1>()) {
  setObjectName(QStringLiteral("frmTevimo"));
  setWindowTitle(QStringLiteral("Kanvuro"));
  setWindowIcon(QIcon(QStringLiteral(":/kanvuro/kanvuro.png")));
  UseDesignFont(this);
  resize(TwipsToPixels(kDesignWidth), TwipsToPixels(kDesignHeight));
  BuildControls(this, ui_);
  // The find bar: over the view's lower edge, whose size and place it follows of itself; its
  // results page of the store search shows in the address box like any other page.
  findBar_ = new FindBar(this, ui_.WebBrowser1);
  connect(findBar_, &FindBar::storeSearchShown, this, [this] { SyncAddressBar(); });
  // A link followed in the view shows in the address box too.
  connect(ui_.WebBrowser1, &WebBrowser1::locationFollowed, this, [this] { FollowViewLocation(); });
  ConnectFavorites();
  connectCommands();
  // The window sees every key press before the focused control (the Enter rule of the address box).
  qApp->installEventFilter(this);
  state_.datView = JapanToday();
}

frmTevimo::~frmTevimo() {
  qApp->removeEventFilter(this);
  // A results page still coming goes with the window, and so does its search.
  StopStoreSearches();
}

void frmTevimo::connectCommands() {
  const auto on = [this](QPushButton *b, void (frmTevimo::*handler)()) {
    connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  on(ui_.Command1, &frmTevimo::Command1_Click);
  on(ui_.Command2, &frmTevimo::Command2_Click);
  on(ui_.Command3, &frmTevimo::Command3_Click);
  on(ui_.Command4, &frmTevimo::Command4_Click);
  on(ui_.Command7, &frmTevimo::Command7_Click);
  on(ui_.Command8, &frmTevimo::Command8_Click);
  on(ui_.Command9, &frmTevimo::Command9_Click);
  on(ui_.Command14, &frmTevimo::Command14_Click);
  on(ui_.Command18, &frmTevimo::Command18_Click);
  on(ui_.Command19, &frmTevimo::Command19_Click);
  onClicks(ui_.Command5, this, [this](int i) { Command5_Click(i); });
  onClicks(ui_.Command6, this, [this](int i) { Command6_Click(i); });
  onClicks(ui_.Command11, this, [this](int i) { Command11_Click(i); });
  onClicks(ui_.Command12, this, [this](int i) { Command12_Click(i); });
  onClicks(ui_.Command13, this, [this](int i) { Command13_Click(i); });
  onClicks(ui_.Command20, this, [this](int i) { Command20_Click(i); });
  onClicks(ui_.Command24, this, [this](int i) { Command24_Click(i); });
}

// ---------------------------------------------------------------------------------------------
// Startup

std::unique_ptr<frmTevimo> frmTevimo::Startup(StartOutcome *outcome) {
  auto report = [outcome](StartOutcome o) {
    if (outcome) *outcome = o;
  };
  // A settings file that stands there but cannot be read would read as no settings at all: the
  // program would start as if it had never been set up, and the settings dialog would write
  // over the file. What is wrong is told instead, and nothing else happens.
  const QString ini = GetIniPath();
  const QString problem = IniFileProblem(GetIniFileState(ini), ini);
  if (!problem.isEmpty()) {
    ShowMessage(nullptr, problem, MsgButtons::Ok, MsgIcon::Critical);
    report(StartOutcome::SettingsUnusable);
    return nullptr;
  }
  // No broadcast area stored: the settings dialog, whose only way out ends the program.
  if (settings::Strken().isEmpty()) {
    ShowSettingsDialog(nullptr);
    report(StartOutcome::SettingsDialog);
    return nullptr;
  }
  // Another instance runs: this one ends at once and writes nothing.
  auto lock = InstanceLock::Acquire(ProgramFolder());
  if (!lock) {
    report(StartOutcome::SecondInstance);
    return nullptr;
  }
  auto w = std::make_unique<frmTevimo>();
  w->instance_ = std::move(lock);
  w->Load();
  report(StartOutcome::Started);
  return w;
}

void frmTevimo::Load() {
  GuideState &s = state_;
  // While the window loads, the "現在" command leaves the focus and the address box alone. (The
  // window has seen every key press first since its construction.)
  s.bytFirstShow = 1;
  s.datView = JapanToday();

  // The loaded position in twips (ShowLoaded puts the window there), the copies of the settings
  // and the bookmark addresses; the bookmark names go into the tooltips.
  LoadGuideState(s);
  for (int i = 0; i < 5; ++i) ui_.Command24[i]->setToolTip(settings::BookmarkName(i));
  // A name is a page's title, shown as it stands even when it looks like markup.
  for (auto *b : ui_.Command24) ShowToolTipAsPlainText(b);

  // The window state: 0 normal, 1 minimised, 2 maximised (anything else: normal). ShowLoaded
  // sets it once the window is on the screen.
  switch (settings::Windowstate()) {
    case 1: loadedState_ = Qt::WindowMinimized; break;
    case 2: loadedState_ = Qt::WindowMaximized; break;
    default: loadedState_ = Qt::WindowNoState; break;
  }

  // The store folders; a failure to make them is ignored. Temporaries that a killed writer left
  // in them go.
  QDir().mkpath(HtmlFolder());
  QDir().mkpath(ImageFolder());
  RemoveStaleStoreTemporaries();

  // The weekday and slot tables are filled where the state is made (guide_state.h).

  // The hour buttons are captioned "5" to "28".
  for (int i = 0; i < 24; ++i) ui_.Command6[i]->setText(QString::number(i + 5));

  // The area's name in the title label.
  ui_.Label2->setText(s.strken);
  FitText(ui_.Label2);

  // Pages of dates before yesterday go, when the settings ask for it.
  if (settings::IsOn(settings::Switch::CleanupAtStartup, settings::Reader::Window)) StartupCleanup();

  // Only the media that are imported keep their buttons.
  if (!settings::IsOn(settings::Switch::ImportTerrestrial, settings::Reader::Window)) ui_.Command11[0]->hide();
  if (!settings::IsOn(settings::Switch::ImportBs, settings::Reader::Window)) ui_.Command11[1]->hide();
  if (!settings::IsOn(settings::Switch::ImportCable, settings::Reader::Window)) {
    ui_.Command11[2]->hide();
    setCablePageButtons(s.intcpage - 1, false);
  }

  // The window is loaded; the reminders of the favourites run from now on.
  s.bytFirstShow = 0;
  StartReminders();
}

void frmTevimo::StartupCleanup() {
  const QStringList names = ListOrdinaryFiles(HtmlFolder());
  ui_.List4->clear();
  ui_.List4->addItems(names);
  if (names.isEmpty()) return;
  const QDate limit = JapanToday().addDays(-1);
  for (const QString &name : names) {
    const QDate d = GetPageFileDate(name);
    // A name without a valid date is not a page file of the store: it stays.
    if (d.isValid() && d < limit) QFile::remove(HtmlFolder() + name);
  }
}

// ---------------------------------------------------------------------------------------------
// Activation and shutdown

void frmTevimo::Activate() {
  ++activations_;
  RefreshDayButtons(JapanToday());
  Command14_Click();
  Command11_Click(state_.intMedia - 1);
}

void frmTevimo::SaveOnShutdown() {
  SavedWindow w;
  const auto [left, top] = PositionToSave();
  w.left = left;
  w.top = top;
  if (isMinimized()) w.windowState = 1;
  else if (isMaximized()) w.windowState = 2;
  for (int i = 0; i < 5; ++i) w.bookmarkNames[i] = ui_.Command24[i]->toolTip();
  SaveGuideState(state_, w);
}

bool frmTevimo::event(QEvent *e) {
  if (e->type() == QEvent::WindowActivate) {
    // The first activation after startup runs the activation steps. Later ones (back from
    // another program, a message box, or a dialog of the program) run nothing here: the return
    // from a dialog of the program runs them as the dialog closes (below).
    const bool first = firstActivationPending_;
    firstActivationPending_ = false;
    const bool r = QWidget::event(e);
    if (first && !running_) Activate();
    return r;
  }
  if (e->type() == QEvent::WindowUnblocked) {
    // A modal window closed and this window takes input again. When a dialog of the program's
    // own was open (the cleanup dialog), the window is the program's active window again: the
    // activation steps run now, once, whether or not the window manager activates the window
    // afterwards.
    const bool r = QWidget::event(e);
    if (ownDialogShown_) {
      ownDialogShown_ = false;
      firstActivationPending_ = false;
      if (!running_) Activate();
    }
    return r;
  }
  return QWidget::event(e);
}

bool frmTevimo::eventFilter(QObject *watched, QEvent *e) {
  if (e->type() == QEvent::Show && watched != this) {
    // A dialog of the program's own opens (the cleanup dialog, the settings dialog): its close
    // runs the activation steps. Message boxes and file dialogs do not count.
    auto *dialog = qobject_cast<QDialog *>(watched);
    if (dialog && dialog->isWindow() && !qobject_cast<QMessageBox *>(dialog) && !qobject_cast<QFileDialog *>(dialog))
      ownDialogShown_ = true;
  } else if (e->type() == QEvent::Expose && placementPending_ && watched == windowHandle() &&
             windowHandle()->isExposed()) {
    // The window is on the screen (mapped, and framed by the window manager if there is one).
    placeOnScreen();
  } else {
    addressBoxEvent(watched, e);
  }
  return QWidget::eventFilter(watched, e);  // the event still reaches its receiver
}

void frmTevimo::closeEvent(QCloseEvent *e) {
  if (running_) {
    // Closing during an import run: the run is asked to stop and the window closes when it ends.
    state_.bytCancel = 1;
    closeAfterRun_ = true;
    e->ignore();
    return;
  }
  if (!saved_) {
    saved_ = true;
    SaveOnShutdown();
  }
  e->accept();
}

// ---------------------------------------------------------------------------------------------
// The windows of the other parts

void frmTevimo::Command18_Click() { ShowSettingsDialog(this); }

void frmTevimo::Command3_Click() { ShowCleanupDialog(this); }

void frmTevimo::Command7_Click() { ExportToRemovableMedia(*this); }

void frmTevimo::Command8_Click() { ImportFromRemovableMedia(*this); }
