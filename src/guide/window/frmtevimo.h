#pragma once
// The main window frmTevimo. Its parts, each in its own file:
//   frmtevimo.cpp          startup, activation and shutdown, the window's events, the commands
//                          that open the windows of the other parts
//   frmtevimo_layout.*     the table of controls the window is built from, the resize rule's sizes
//   window_geometry.cpp    where the window stands: showing, placing, the resize rule
//   navigation.*           the stored pages by day, hour, media and cable page; the lock of the commands
//   browser_bar.*          the browser bar, the address box, bookmarks and weather
//   import_commands.cpp    the import run and the site survey
//   find_bar.*             the find bar over the view (Ctrl+F) and its search of the store
//   favorites_window.cpp   the favourites and their reminders in the window (reminder_service.h)
// Controls carry their names as objectName (frmtevimo_layout.h); places and sizes are in twips.
#include "frmtevimo_layout.h"
#include "guide_state.h"
#include "listbox_model.h"
#include "window_ops.h"

#include <QDateTime>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class FindBar;
class Inet1;
class ReminderService;
class InstanceLock;

class frmTevimo : public QWidget, public WindowOps {
  Q_OBJECT
 public:
  // How a call of Startup ended.
  enum class StartOutcome {
    Started,         // the window is loaded and can be shown
    SettingsDialog,  // no broadcast area stored: the settings dialog ran (and ended the program)
    SecondInstance,  // another instance runs for the same program folder: nothing done
    SettingsUnusable,  // the settings file stands there but cannot be read: told, nothing done
  };

  // The program's start, in order: a settings file that cannot be read is told in a message box
  // and ends the start; the settings dialog when no broadcast area is stored, the
  // single-instance check, then the window's load steps. Returns the loaded (not yet shown)
  // window, or nullptr with the reason in *outcome.
  static std::unique_ptr<frmTevimo> Startup(StartOutcome *outcome = nullptr);

  // A window without the load steps (tests use it to build a window around a given state).
  explicit frmTevimo(QWidget *parent = nullptr);
  ~frmTevimo() override;

  // The load steps of startup: reads the settings file, creates the store folders, runs the
  // startup cleanup and shows the media buttons of the imported media.
  void Load();
  // Shows the window: at the position Load read, at its design size, then in the window state
  // Load read (maximised, minimised or normal) once the window is on the screen.
  void ShowLoaded();
  // The window state that Load read from the settings and ShowLoaded applies.
  Qt::WindowStates LoadedState() const { return loadedState_; }

  // WindowOps
  GuideState &State() override { return state_; }
  QWidget *Widget() override { return this; }
  void DisableControls() override;
  void EnableControls() override;
  void RefreshDayButtons(const QDate &base) override;
  void SyncAddressBar() override;
  void CurrentCommand() override { Command14_Click(); }
  void FocusWebView() override;

  // Navigation (navigation.cpp)
  void ShowPage(const QString &strFile, qint16 intHourShown);
  void ShowDateLabels();
  // The date labels for the hour of a broadcast date (ShowDateLabels: datView and intHour).
  void ShowDateLabelsOf(const QDate &broadcastDate, int hour);
  // The address box and the date labels after the view moved on its own (a link followed in it).
  void FollowViewLocation();
  void Command5_Click(int i);   // day button
  void Command2_Click();        // "<" previous day
  void Command9_Click();        // ">" next day
  void Command6_Click(int i);   // hour button
  void Command11_Click(int i);  // media button, -1 for none
  void Command12_Click(int i);  // cable page button
  void Command14_Click();       // "現在"

  // Import run and survey (import_commands.cpp)
  void Command1_Click();
  void Command4_Click();
  bool ImportRunning() const { return running_; }

  // Browser bar, bookmarks and weather (browser_bar.cpp)
  void Command13_Click(int i);
  void Command20_Click(int i);
  void Command19_Click();
  void Command24_Click(int i);
  // The address-box rule run on focus loss and on Enter: navigates when Text1 holds "WWW" or "www".
  void AddressBoxRule();

  // The windows of the other parts: settings, cleanup, export and import from media.
  void Command18_Click();
  void Command3_Click();
  void Command7_Click();
  void Command8_Click();

  // Activation and shutdown
  void Activate();
  void SaveOnShutdown();
  // Number of activations run so far (the first one and those after a dialog of the program).
  int ActivationCount() const { return activations_; }

  // The resize rule, run on every size or state change (window_geometry.cpp).
  void ApplyResizeRule();

  // The window's left/top edge: the top-left corner of its frame (caption and borders included),
  // in pixels, where the user sees the window's edge. The position is loaded, restored and
  // saved in this one convention.
  QPoint FramePosition() const;
  // The window's outer size, frame included (the client size while no frame is known).
  QSize OuterSize() const;

  Inet1 &Inet() { return *inet1_; }
  ListBoxModel &List3Model() { return list3Model_; }

  // Controls by name (the same objects findChild finds).
  WebBrowser1 *webBrowser() const { return ui_.WebBrowser1; }

  // Favourites and reminders (favorites_window.cpp): the reminders of the favourites, which Load
  // starts; a programme that a reminder names, shown at its page and row with the window brought
  // to the front.
  ReminderService *Reminders() const { return reminders_; }
  void ShowProgramme(const QString &address);

 protected:
  bool event(QEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;
  void changeEvent(QEvent *e) override;
  void closeEvent(QCloseEvent *e) override;

 private:
  void connectCommands();
  void StartupCleanup();
  void ConnectFavorites();
  void StartReminders();

  // Navigation
  void StepDay(int step);
  int cablePageButtonLimit(int lastIndex) const;
  void setCablePageButtons(int lastIndex, bool visible);
  void setCablePageButtonsEnabled(int lastIndex, bool enabled);
  void setCommandsEnabled(bool enabled);

  // Import run
  void MirrorList3();

  // Browser bar: runs the address box's rule on the events it follows (focus loss, Enter).
  void addressBoxEvent(QObject *watched, QEvent *e);

  // Window geometry
  QPoint loadedPosition() const;
  // The left and top edges, in twips, that shutdown saves.
  std::pair<qint64, qint64> PositionToSave() const;
  QMargins currentFrame() const;
  void placeOnScreen();
  void moveToLoadedPosition();
  void requestGeometry(const QRect &r);

  GuideState state_;
  TevimoControls ui_;
  // The find bar over the view's lower edge (Ctrl+F), with the search of the store (find_bar.h).
  FindBar *findBar_ = nullptr;
  ReminderService *reminders_ = nullptr;
  ListBoxModel list3Model_{true};
  std::unique_ptr<Inet1> inet1_;
  std::unique_ptr<InstanceLock> instance_;
  Qt::WindowStates loadedState_ = Qt::WindowMaximized;

  // Client size of the window in the normal state, which a restored window gets back.
  QSize normalSize_;
  // The frame around the window in the normal state, read when the window is placed (the
  // window manager can draw another frame around a maximised window).
  std::optional<QMargins> normalFrame_;
  // Shown by ShowLoaded and not yet placed: the placement waits for the window to be on the screen.
  bool placementPending_ = false;

  bool running_ = false;
  bool firstActivationPending_ = true;
  bool ownDialogShown_ = false;
  bool saved_ = false;
  bool closeAfterRun_ = false;
  int activations_ = 0;
};
