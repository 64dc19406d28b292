#pragma once
// The main window frmTevimo: the controls of the guide, the navigation over the stored pages,
// startup, activation and shutdown, the import run, the site survey, and the browser bar with
// its bookmarks and weather commands.
//
// Every control carries its name as objectName: single controls "Command1", "Text1", "Label5",
// "List3", "WebBrowser1", ...; members of a control array "Command5(0)" to "Command5(12)",
// "Command6(0)" to "Command6(23)", "Command11(0)" to "(2)", "Command12(0)" to "(9)",
// "Command13(0)" to "(3)", "Command20(0)" to "(3)", "Command24(0)" to "(4)".
// Places and sizes are given in twips (15 twips are one pixel).
#include "guide_state.h"
#include "listbox_model.h"
#include "window_ops.h"

#include <QDateTime>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class FindBar;
class Inet1;
class WebBrowser1;
class InstanceLock;

// Where "today" and the current hour come from; the program uses the system clock.
using GuideClock = std::function<QDateTime()>;

// Addresses of the daily ("天気") and the weekly ("週天") forecast, on the weather site
// (WeatherBase, sites.h).
QString DailyForecastUrl(qint16 intken);
QString WeeklyForecastUrl(const QString &strturl);
// Tooltip of the hour button of hour 5 to 28: "午前5時" ... "午後11時", "午前0時" ... "午前4時".
QString HourTooltip(int hour);
// The fragment ShowPage aims at for an hour: "#L0" and hour - 1 in at least two digits.
QString HourFragment(int hour);

// One twip in device-independent pixels is 1/15.
inline constexpr int kTwipsPerPixel = 15;

class frmTevimo : public QWidget, public WindowOps {
  Q_OBJECT
 public:
  // How a call of Startup ended.
  enum class StartOutcome {
    Started,         // the window is loaded and can be shown
    SettingsDialog,  // no broadcast area stored: the settings dialog ran (and ended the program)
    SecondInstance,  // another instance runs for the same program folder: nothing done
  };

  // The program's start, in order: the settings dialog when no broadcast area is stored, the
  // single-instance check, then the window's load steps. Returns the loaded (not yet shown)
  // window, or nullptr with the reason in *outcome.
  static std::unique_ptr<frmTevimo> Startup(GuideClock clock = {}, StartOutcome *outcome = nullptr);

  // A window without the load steps (tests use it to build a window around a given state).
  explicit frmTevimo(GuideClock clock = {}, QWidget *parent = nullptr);
  ~frmTevimo() override;

  // Startup steps 3 to 14 (reads the settings file, creates the store folders, cleanup, media buttons).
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

  // Navigation
  void ShowPage(const QString &strFile, qint16 intHourShown);
  void ShowDateLabels();
  void Command5_Click(int i);   // day button
  void Command2_Click();        // "<" previous day
  void Command9_Click();        // ">" next day
  void Command6_Click(int i);   // hour button
  void Command11_Click(int i);  // media button, -1 for none
  void Command12_Click(int i);  // cable page button
  void Command14_Click();       // "現在"

  // Import run and survey
  void Command1_Click();
  void Command4_Click();
  bool ImportRunning() const { return running_; }

  // Browser bar, bookmarks, weather, dialogs
  void Command13_Click(int i);
  void Command20_Click(int i);
  void Command19_Click();
  void Command24_Click(int i);
  void Command18_Click();
  void Command3_Click();
  void Command7_Click();
  void Command8_Click();
  // The address-box rule run on focus loss and on Enter: navigates when Text1 holds "WWW" or "www".
  void AddressBoxRule();

  // Activation and shutdown
  void Activate();
  void SaveOnShutdown();
  // Number of activations run so far (the first one and those after a dialog of the program).
  int ActivationCount() const { return activations_; }

  // The resize rule, run on every size or state change.
  void ApplyResizeRule();

  // The window's left/top edge: the top-left corner of its frame (caption and borders included),
  // in pixels, where the user sees the window's edge. The position is loaded, restored and
  // saved in this one convention.
  QPoint FramePosition() const;
  // The window's outer size, frame included (the client size while no frame is known).
  QSize OuterSize() const;

  // The current moment of the window's clock.
  QDateTime Now() const;
  QDate Today() const { return Now().date(); }

  Inet1 &Inet() { return *inet1_; }
  ListBoxModel &List3Model() { return list3Model_; }

  // Controls by name (the same objects findChild finds).
  WebBrowser1 *webBrowser() const { return WebBrowser1_; }

 protected:
  bool event(QEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;
  void changeEvent(QEvent *e) override;
  void closeEvent(QCloseEvent *e) override;

 private:
  class Progress;
  void buildControls();
  void StartupCleanup();
  void MirrorList3();
  QPushButton *makeButton(const QString &name, const QString &caption, int left, int top, int width,
                          int height, const QString &tooltip = QString());
  QLabel *makeLabel(const QString &name, int left, int top, int width, int height);
  QPoint loadedPosition() const;
  QMargins currentFrame() const;
  void placeOnScreen();
  void moveToLoadedPosition();
  void requestGeometry(const QRect &r);
  int cablePageButtonLimit(int lastIndex) const;
  void setCablePageButtons(int lastIndex, bool visible);
  void setCablePageButtonsEnabled(int lastIndex, bool enabled);
  void setCommandsEnabled(bool enabled);

  GuideClock clock_;
  GuideState state_;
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

  QLabel *Label2_ = nullptr, *Label3_ = nullptr, *Label4_ = nullptr, *Label5_ = nullptr, *Label6_ = nullptr;
  QPushButton *Command1_ = nullptr, *Command2_ = nullptr, *Command3_ = nullptr, *Command4_ = nullptr;
  QPushButton *Command7_ = nullptr, *Command8_ = nullptr, *Command9_ = nullptr, *Command14_ = nullptr;
  QPushButton *Command18_ = nullptr, *Command19_ = nullptr;
  std::array<QPushButton *, 13> Command5_{};
  std::array<QPushButton *, 24> Command6_{};
  std::array<QPushButton *, 3> Command11_{};
  std::array<QPushButton *, 10> Command12_{};
  std::array<QPushButton *, 4> Command13_{};
  std::array<QPushButton *, 4> Command20_{};
  std::array<QPushButton *, 5> Command24_{};
  QPlainTextEdit *Text1_ = nullptr;
  QListWidget *List3_ = nullptr;
  QListWidget *List4_ = nullptr;
  WebBrowser1 *WebBrowser1_ = nullptr;
  // The find bar over the view's lower edge (Ctrl+F), with the search of the store (find_bar.h).
  FindBar *findBar_ = nullptr;
};
