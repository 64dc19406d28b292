// The main window under a real window manager: the window state and position that the
// settings give, what a closed window leaves in the settings for the next start, restoring
// from maximised, and the resize rule on the window's outer size. The program runs as a user
// runs it (build/bin/kanvuro with its own program folder), is looked at through what openbox
// reports, and is resized, maximised and closed through openbox; where the window's own view
// of itself matters (its state, its controls' sizes), the window runs in this process on the
// same desktop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <ostream>
#include <string>

#include "frmtevimo.h"
#include "inifile.h"
#include "on_screen.h"
#include "webbrowser1.h"
#include "window_fixture.h"
#include "wm_test.h"

namespace {

int px(int twips) { return TwipsToPixels(twips); }

// The design outer size of the main window, 15240 x 4560 twips.
const QSize kDesignOuter(px(15240), px(4560));

const QString kTitle = QStringLiteral("Kanvuro");
const QString kMain = QStringLiteral("Main");
const QString kPast = QStringLiteral("Past");

// A program folder of a program set up for 東京 (terrestrial listings shown).
class Folder {
 public:
  Folder() {
    set(kPast, QStringLiteral("strken"), QStringLiteral("東京"));
    set(kPast, QStringLiteral("strkurl"), QStringLiteral("tokyo"));
    set(kPast, QStringLiteral("strturl"), QStringLiteral("kanto"));
    set(kPast, QStringLiteral("intken"), QStringLiteral("13"));
    set(kPast, QStringLiteral("check9"), QStringLiteral("1"));
    set(kPast, QStringLiteral("intvb"), QStringLiteral("1"));
  }
  QString path() const { return home_.path(); }
  QProcessEnvironment environment() const { return home_.environment(); }
  void set(const QString &section, const QString &key, const QString &value) {
    if (!privateprofile::Write(ini(), section, key, value)) ADD_FAILURE() << "cannot write " << key.toStdString();
  }
  std::string get(const QString &section, const QString &key) const {
    return privateprofile::ReadString(ini(), section, key, QStringLiteral("(missing)")).toStdString();
  }

 private:
  QString ini() const { return home_.ini(); }
  ProgramHome home_;
};

// The program, started and closed as a user does, on the tests' desktop.
class Program {
 public:
  explicit Program(const Folder &folder) {
    QProcessEnvironment env = folder.environment();
    clock_.ApplyTo(env);
    env.insert(QStringLiteral("DISPLAY"), Desktop().Name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    process_.setProcessEnvironment(env);
    // The engine talks a lot: its output goes to a file, where it can neither fill a pipe nor
    // get lost when the program fails.
    process_.setStandardOutputFile(log_.path() + QStringLiteral("/program.log"));
    process_.setProcessChannelMode(QProcess::MergedChannels);
  }
  ~Program() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }

  // Starts the program and waits until openbox manages its window of that title.
  ::testing::AssertionResult Start(const QString &title = kTitle) {
    QString bin = qEnvironmentVariable("KANVURO_BIN_DIR");
    if (bin.isEmpty()) bin = QCoreApplication::applicationDirPath();
    process_.start(bin + QStringLiteral("/kanvuro"), {});
    if (!process_.waitForStarted(10000))
      return ::testing::AssertionFailure() << "kanvuro did not start: " << process_.errorString().toStdString();
    QElapsedTimer t;
    t.start();
    while (wm::FindWindow(Desktop(), process_.processId(), title).isEmpty()) {
      if (process_.state() == QProcess::NotRunning || t.elapsed() > 30000)
        return ::testing::AssertionFailure() << "no window of kanvuro on the desktop; its output:\n" << output();
      QTest::qWait(100);
    }
    return ::testing::AssertionSuccess();
  }

  // Closes the window with the window manager's close (the close button of its frame) and
  // waits for the program to end.
  ::testing::AssertionResult Close() {
    const QString window = wm::FindWindow(Desktop(), Pid(), kTitle);
    if (!Desktop().Tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window}))
      return ::testing::AssertionFailure() << "wmctrl could not close window " << window.toStdString();
    if (!process_.waitForFinished(30000))
      return ::testing::AssertionFailure() << "kanvuro still runs after its window was closed";
    if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0)
      return ::testing::AssertionFailure() << "kanvuro ended with " << process_.exitCode() << "; its output:\n"
                                           << output();
    return ::testing::AssertionSuccess();
  }

  qint64 Pid() const { return process_.processId(); }

 private:
  std::string output() const {
    QFile f(log_.path() + QStringLiteral("/program.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().right(4000).toStdString() : std::string();
  }
  FixedClock clock_{JapanTime(QDate(2026, 12, 20), QTime(12, 0))};
  QTemporaryDir log_;
  QProcess process_;
};

// What the window manager reports about the program's window, once it is as pred says.
std::optional<wm::Window> WaitFor(qint64 pid, const std::function<bool(const wm::Window &)> &pred) {
  return wm::WaitForWindow(Desktop(), pid, kTitle, pred);
}

// Maximises or restores the window with the window manager, as its maximise button does.
bool Maximize(qint64 pid, bool on) {
  const QString window = wm::FindWindow(Desktop(), pid, kTitle);
  return !window.isEmpty() &&
         Desktop()
             .Tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), window, QStringLiteral("-b"),
                                              (on ? QStringLiteral("add") : QStringLiteral("remove")) +
                                                  QStringLiteral(",maximized_vert,maximized_horz")})
             .has_value();
}

bool IsNormal(const wm::Window &w) { return w.viewable && !w.Maximized() && !w.Hidden(); }

// The window in the normal state with its frame's corner at left/top (twips) and the given
// outer size.
auto NormalAt(int left, int top, QSize outer = kDesignOuter) {
  return [=](const wm::Window &w) { return IsNormal(w) && w.Outer() == QRect(QPoint(px(left), px(top)), outer); };
}

bool IsMaximizedOnTheScreen(const wm::Window &w) {
  return w.viewable && w.Maximized() && !w.Hidden() && w.Outer() == QRect(QPoint(0, 0), kScreen);
}

// ---------------------------------------------------------------------------------------------

struct StateCase {
  const char *name;
  int windowstate;  // -1: no key
  enum { Maximized, Minimized, Normal } shown;
  const char *saved;
};

void PrintTo(const StateCase &c, std::ostream *os) { *os << c.name; }

class WindowStateAtStart : public ::testing::TestWithParam<StateCase> {};

// The window opens in the state of the key "windowstate" (default maximised), keeps it, and
// the state is saved as it was when the window closed.
TEST_P(WindowStateAtStart, IsTheStateOfTheSettings) {
  const StateCase &c = GetParam();
  Folder folder;
  if (c.windowstate >= 0) folder.set(kPast, QStringLiteral("windowstate"), QString::number(c.windowstate));
  Program program(folder);
  ASSERT_TRUE(program.Start());
  std::function<bool(const wm::Window &)> expected;
  switch (c.shown) {
    case StateCase::Maximized: expected = IsMaximizedOnTheScreen; break;
    case StateCase::Minimized: expected = [](const wm::Window &w) { return w.Hidden() && !w.viewable; }; break;
    case StateCase::Normal: expected = NormalAt(4000, 2200); break;
  }
  auto w = WaitFor(program.Pid(), expected);
  ASSERT_TRUE(w && expected(*w)) << wm::Describe(w);
  // It stays so: the state saved as the window closes is the state the window opened in.
  ASSERT_TRUE(program.Close());
  EXPECT_EQ(folder.get(kPast, QStringLiteral("windowstate")), c.saved);
  EXPECT_EQ(folder.get(kMain, QStringLiteral("left")), "4000");
  EXPECT_EQ(folder.get(kMain, QStringLiteral("top")), "2200");
}

INSTANTIATE_TEST_SUITE_P(Wm, WindowStateAtStart,
                         ::testing::Values(StateCase{"NoKey", -1, StateCase::Maximized, "2"},
                                           StateCase{"Maximised", 2, StateCase::Maximized, "2"},
                                           StateCase{"Minimised", 1, StateCase::Minimized, "1"},
                                           StateCase{"Normal", 0, StateCase::Normal, "0"}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct PositionCase {
  const char *name;
  int windowstate;
  const char *left, *top;  // nullptr: no key (4000, 2200)
};

void PrintTo(const PositionCase &c, std::ostream *os) { *os << c.name; }

class StartAndClose : public ::testing::TestWithParam<PositionCase> {};

// Started and closed three times without being touched, the window stands where the settings
// say and leaves left and top in the settings exactly as they were.
TEST_P(StartAndClose, ThreeTimesLeavesThePositionAsItWas) {
  const PositionCase &c = GetParam();
  Folder folder;
  folder.set(kPast, QStringLiteral("windowstate"), QString::number(c.windowstate));
  if (c.left) folder.set(kMain, QStringLiteral("left"), QLatin1String(c.left));
  if (c.top) folder.set(kMain, QStringLiteral("top"), QLatin1String(c.top));
  const QString left = c.left ? QLatin1String(c.left) : QStringLiteral("4000");
  const QString top = c.top ? QLatin1String(c.top) : QStringLiteral("2200");
  const auto settled = c.windowstate == 2 ? std::function<bool(const wm::Window &)>(IsMaximizedOnTheScreen)
                                          : NormalAt(left.toInt(), top.toInt());
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE(start);
    Program program(folder);
    ASSERT_TRUE(program.Start());
    const auto w = WaitFor(program.Pid(), settled);
    EXPECT_TRUE(w && settled(*w)) << wm::Describe(w);
    ASSERT_TRUE(program.Close());
    EXPECT_EQ(folder.get(kMain, QStringLiteral("left")), left.toStdString());
    EXPECT_EQ(folder.get(kMain, QStringLiteral("top")), top.toStdString());
    EXPECT_EQ(folder.get(kPast, QStringLiteral("windowstate")), std::to_string(c.windowstate));
  }
}

INSTANTIATE_TEST_SUITE_P(Wm, StartAndClose,
                         ::testing::Values(PositionCase{"Normal", 0, "5985", "4200"},
                                           PositionCase{"NormalBetweenPixels", 0, nullptr, nullptr},
                                           PositionCase{"Maximised", 2, "5985", "4200"}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

// Resized by the user, maximised with the window manager and restored: the window is back at
// the loaded position with the size it had before it was maximised.
TEST(MaximiseAndRestore, BackAtTheLoadedPositionWithTheSizeFromBefore) {
  Folder folder;
  folder.set(kMain, QStringLiteral("left"), QStringLiteral("5985"));
  folder.set(kMain, QStringLiteral("top"), QStringLiteral("4200"));
  folder.set(kPast, QStringLiteral("windowstate"), QStringLiteral("0"));
  Program program(folder);
  ASSERT_TRUE(program.Start());
  auto w = WaitFor(program.Pid(), NormalAt(5985, 4200));
  ASSERT_TRUE(w && NormalAt(5985, 4200)(*w)) << wm::Describe(w);

  // The user drags the frame's lower right corner down and to the right.
  const QSize larger = kDesignOuter + QSize(150, 120);
  const QPoint corner = w->Outer().bottomRight() - QPoint(1, 1);
  const QPoint to = corner + QPoint(150, 120);
  const auto at = [](const QPoint &p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
  ASSERT_TRUE(Desktop().Tool(QStringLiteral("xdotool"),
                             QStringList{QStringLiteral("mousemove")} + at(corner) +
                                 QStringList{QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("mousedown"),
                                             QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.2"),
                                             QStringLiteral("mousemove")} +
                                 at(to - QPoint(50, 40)) +
                                 QStringList{QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("mousemove")} +
                                 at(to) +
                                 QStringList{QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mouseup"),
                                             QStringLiteral("1")}));
  // It stays at the loaded position (the resize rule).
  w = WaitFor(program.Pid(), NormalAt(5985, 4200, larger));
  ASSERT_TRUE(w && NormalAt(5985, 4200, larger)(*w)) << wm::Describe(w);

  ASSERT_TRUE(Maximize(program.Pid(), true));
  w = WaitFor(program.Pid(), IsMaximizedOnTheScreen);
  ASSERT_TRUE(w && IsMaximizedOnTheScreen(*w)) << wm::Describe(w);
  ASSERT_TRUE(Maximize(program.Pid(), false));
  w = WaitFor(program.Pid(), NormalAt(5985, 4200, larger));
  EXPECT_TRUE(w && NormalAt(5985, 4200, larger)(*w)) << wm::Describe(w);

  ASSERT_TRUE(program.Close());
  EXPECT_EQ(folder.get(kMain, QStringLiteral("left")), "5985");
  EXPECT_EQ(folder.get(kMain, QStringLiteral("top")), "4200");
  EXPECT_EQ(folder.get(kPast, QStringLiteral("windowstate")), "0");
}

// ---------------------------------------------------------------------------------------------
// A window of this process on the same desktop, where the window's own view of its state and
// of its controls can be seen too.

class InProcess : public ::testing::Test {
 protected:
  // Starts the window as the program does, with the settings of home.
  void start() {
    window = frmTevimo::Startup();
    ASSERT_NE(window, nullptr);
    window->ShowLoaded();
  }
  std::optional<wm::Window> waitFor(const std::function<bool(const wm::Window &)> &pred) {
    return wm::WaitForWindow(Desktop(), QCoreApplication::applicationPid(), kTitle, pred);
  }
  std::string sizes() const {
    return QStringLiteral("web view %1x%2, address box %3 wide, window outer %4x%5 at %6,%7, state %8")
        .arg(web()->width())
        .arg(web()->height())
        .arg(text1()->width())
        .arg(window->OuterSize().width())
        .arg(window->OuterSize().height())
        .arg(window->FramePosition().x())
        .arg(window->FramePosition().y())
        .arg(int(window->windowState()))
        .toStdString();
  }
  WebBrowser1 *web() const { return window->webBrowser(); }
  QPlainTextEdit *text1() const { return window->findChild<QPlainTextEdit *>(QStringLiteral("Text1")); }
  // The resize rule's sizes for a window of the given outer size in pixels.
  bool rule(QSize outer) const {
    const int w = outer.width() * kTwipsPerPixel, h = outer.height() * kTwipsPerPixel;
    return web()->width() == px(w - 350) && web()->height() == px(h - 2000) && text1()->width() == px(w - 10600);
  }

  wt::Home home;
  std::unique_ptr<frmTevimo> window;
};

// The resize rule works on the outer size that openbox gives the window, frame included: at the
// design size the web view is 14890 twips wide and 2560 high and the address box 4640 wide;
// maximised, the web view is the screen's width less 350 twips and its height less 2000.
TEST_F(InProcess, ResizeRuleWorksOnTheOuterSize) {
  home.setupTokyo(true, false, false);  // windowstate 0
  start();
  auto report = waitFor(NormalAt(4000, 2200));
  ASSERT_TRUE(report && NormalAt(4000, 2200)(*report)) << wm::Describe(report);
  ASSERT_FALSE(report->frame.isNull());  // openbox draws a frame: outer and client sizes differ
  // What the window reckons as its edge and outer size is what the window manager shows.
  EXPECT_TRUE(wt::WaitUntil([&] { return window->OuterSize() == kDesignOuter; }, 10000)) << sizes();
  EXPECT_EQ(window->FramePosition(), report->Outer().topLeft());
  EXPECT_TRUE(wt::WaitUntil([&] { return rule(kDesignOuter); }, 10000)) << sizes();

  ASSERT_TRUE(Maximize(QCoreApplication::applicationPid(), true));
  report = waitFor(IsMaximizedOnTheScreen);
  ASSERT_TRUE(report && IsMaximizedOnTheScreen(*report)) << wm::Describe(report);
  EXPECT_TRUE(wt::WaitUntil([&] { return rule(kScreen); }, 10000)) << sizes();

  ASSERT_TRUE(Maximize(QCoreApplication::applicationPid(), false));
  report = waitFor(NormalAt(4000, 2200));
  EXPECT_TRUE(report && NormalAt(4000, 2200)(*report)) << wm::Describe(report);
  EXPECT_TRUE(wt::WaitUntil([&] { return rule(kDesignOuter); }, 10000)) << sizes();
}

// Started maximised (the default) and restored: at the loaded position with the design size,
// and a close in the normal state saves the normal state.
TEST_F(InProcess, StartedMaximisedRestoresToTheLoadedPlace) {
  home.setupTokyo(true, false, false);
  home.set(QStringLiteral("windowstate"), 2);
  home.set(QStringLiteral("left"), 5985, QStringLiteral("Main"));
  home.set(QStringLiteral("top"), 4200, QStringLiteral("Main"));
  start();
  auto report = waitFor(IsMaximizedOnTheScreen);
  ASSERT_TRUE(report && IsMaximizedOnTheScreen(*report)) << wm::Describe(report);
  // Restored once the window has taken in its maximised state (a restore that reaches the
  // window manager before that is not seen by the toolkit, which compares the window
  // manager's state with the last one it reported).
  ASSERT_TRUE(wt::WaitUntil([&] { return window->isMaximized() && rule(kScreen); }, 10000)) << sizes();
  ASSERT_TRUE(Maximize(QCoreApplication::applicationPid(), false));
  report = waitFor(NormalAt(5985, 4200));
  EXPECT_TRUE(report && NormalAt(5985, 4200)(*report)) << wm::Describe(report);
  EXPECT_TRUE(wt::WaitUntil([&] { return !window->isMaximized() && rule(kDesignOuter); }, 10000)) << sizes();

  ASSERT_TRUE(Desktop().Tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), report->id}));
  ASSERT_TRUE(wt::WaitUntil([&] { return !window->isVisible(); }, 10000));
  EXPECT_EQ(GetIniString(kMain, QStringLiteral("left"), QString()).toStdString(), "5985");
  EXPECT_EQ(GetIniString(kMain, QStringLiteral("top"), QString()).toStdString(), "4200");
  EXPECT_EQ(GetIniString(kPast, QStringLiteral("windowstate"), QString()).toStdString(), "0");
}

// ---------------------------------------------------------------------------------------------
// Windows that stay on the screen.

const QRect kDesktop(QPoint(0, 0), kScreen);

// Started maximised from a position out of reach and restored: on the screen, where the window
// stands from then on (the resize rule keeps it there).
TEST_F(InProcess, RestoredOnTheScreenFromAPositionOutOfReach) {
  home.setupTokyo(true, false, false);
  home.set(QStringLiteral("windowstate"), 2);
  home.set(QStringLiteral("left"), 25000, QStringLiteral("Main"));
  home.set(QStringLiteral("top"), 13000, QStringLiteral("Main"));
  start();
  auto report = waitFor(IsMaximizedOnTheScreen);
  ASSERT_TRUE(report && IsMaximizedOnTheScreen(*report)) << wm::Describe(report);
  ASSERT_TRUE(wt::WaitUntil([&] { return window->isMaximized() && rule(kScreen); }, 10000)) << sizes();
  ASSERT_TRUE(Maximize(QCoreApplication::applicationPid(), false));
  const auto onScreen = [](const wm::Window &w) { return IsNormal(w) && kDesktop.contains(w.Outer()); };
  report = waitFor(onScreen);
  ASSERT_TRUE(report && onScreen(*report)) << wm::Describe(report);
  EXPECT_EQ(report->Outer().size(), kDesignOuter);
  const QPoint placed = report->Outer().topLeft();
  EXPECT_EQ(window->State().lngLeft, PixelsToTwips(placed.x()));
  EXPECT_EQ(window->State().intTop, PixelsToTwips(placed.y()));
}

struct OffScreenCase {
  const char *name;
  int left, top;  // twips
  bool moved;     // the title bar is out of reach there
};

void PrintTo(const OffScreenCase &c, std::ostream *os) { *os << c.name; }

class LoadedPosition : public ::testing::TestWithParam<OffScreenCase> {};

// A position whose title bar would be out of reach (saved on a larger screen) opens the window
// where all of it is on the screen, the nearest such place; that is then its position, saved at
// the end. A position whose title bar can be reached stays.
TEST_P(LoadedPosition, PutsTheWindowOnTheScreenWhenItsTitleBarWouldBeOutOfReach) {
  const OffScreenCase &c = GetParam();
  Folder folder;
  folder.set(kPast, QStringLiteral("windowstate"), QStringLiteral("0"));
  folder.set(kMain, QStringLiteral("left"), QString::number(c.left));
  folder.set(kMain, QStringLiteral("top"), QString::number(c.top));
  Program program(folder);
  ASSERT_TRUE(program.Start());
  auto w = WaitFor(program.Pid(), [](const wm::Window &r) { return IsNormal(r) && r.Outer().size() == kDesignOuter; });
  ASSERT_TRUE(w && IsNormal(*w)) << wm::Describe(w);
  const QRect loaded(QPoint(px(c.left), px(c.top)), kDesignOuter);
  const QRect expected = c.moved ? QRect(PlaceOnScreens(loaded, w->frame.top(), {kDesktop}), kDesignOuter) : loaded;
  if (c.moved) ASSERT_TRUE(kDesktop.contains(expected));
  w = WaitFor(program.Pid(), [&](const wm::Window &r) { return IsNormal(r) && r.Outer() == expected; });
  EXPECT_TRUE(w && IsNormal(*w) && w->Outer() == expected) << wm::Describe(w);
  ASSERT_TRUE(program.Close());
  EXPECT_EQ(folder.get(kMain, QStringLiteral("left")), std::to_string(c.moved ? PixelsToTwips(expected.left()) : c.left));
  EXPECT_EQ(folder.get(kMain, QStringLiteral("top")), std::to_string(c.moved ? PixelsToTwips(expected.top()) : c.top));
}

INSTANTIATE_TEST_SUITE_P(Wm, LoadedPosition,
                         ::testing::Values(OffScreenCase{"SavedOnALargerScreen", 25000, 13000, true},
                                           OffScreenCase{"FarUpAndLeft", -40000, -20000, true},
                                           OffScreenCase{"TitleBarWithinReachAtTheRight", 18000, 1500, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The settings dialog at a position saved on a larger screen: all of it on the screen.
TEST(SettingsDialog, ComesOnTheScreenFromAPositionOutOfReach) {
  Folder folder;
  folder.set(kPast, QStringLiteral("strken"), QString());  // not set up: the dialog opens at the start
  folder.set(QStringLiteral("Set"), QStringLiteral("left"), QStringLiteral("25000"));
  folder.set(QStringLiteral("Set"), QStringLiteral("top"), QStringLiteral("13000"));
  Program program(folder);
  const QString title = QStringLiteral("設定");
  ASSERT_TRUE(program.Start(title));
  const auto onScreen = [](const wm::Window &w) { return w.viewable && kDesktop.contains(w.Outer()); };
  const auto w = wm::WaitForWindow(Desktop(), program.Pid(), title, onScreen);
  EXPECT_TRUE(w && onScreen(*w)) << wm::Describe(w);
}

// ---------------------------------------------------------------------------------------------
// The cleanup dialog and message boxes have no minimise button. openbox offers one all the same
// and minimises the program's window with them: they come back at once, and the window with them.

// Clicks the window's control at its place in twips.
bool ClickControl(const wm::Window &window, const TwipsRect &place) {
  const QPoint at = window.client.topLeft() + ToPixels(place).center();
  return Desktop()
      .Tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                        QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("click"),
                                        QStringLiteral("1")})
      .has_value();
}

bool Shown(const wm::Window &w) { return w.viewable && !w.Hidden(); }

// Minimises the window of that id as its minimise button does and waits until it and the main
// window are back on the screen.
::testing::AssertionResult MinimisedComesBack(const QString &id, qint64 pid) {
  if (!Desktop().Tool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), id}))
    return ::testing::AssertionFailure() << "xdotool could not minimise " << id.toStdString();
  QElapsedTimer t;
  t.start();
  std::optional<wm::Window> dialog, main;
  while (t.elapsed() < 20000) {
    dialog = wm::ReadWindowById(Desktop(), id);
    main = wm::ReadWindow(Desktop(), pid, kTitle);
    if (dialog && main && Shown(*dialog) && Shown(*main)) return ::testing::AssertionSuccess();
    QTest::qWait(100);
  }
  return ::testing::AssertionFailure() << "dialog " << wm::Describe(dialog) << ", main window " << wm::Describe(main);
}

TEST(CleanupDialog, AndItsMessageBoxComeBackWhenMinimised) {
  for (const bool withPages : {true, false}) {
    SCOPED_TRACE(withPages ? "the dialog" : "its message box");
    Folder folder;
    folder.set(kPast, QStringLiteral("windowstate"), QStringLiteral("0"));
    if (withPages) {
      QFile page(folder.path() + QStringLiteral("/html/1120260310.htm"));
      ASSERT_TRUE(page.open(QIODevice::WriteOnly));
      page.write("<HTML><BODY>x</BODY></HTML>");
    }
    Program program(folder);
    ASSERT_TRUE(program.Start());
    const auto main = WaitFor(program.Pid(), NormalAt(4000, 2200));
    ASSERT_TRUE(main && NormalAt(4000, 2200)(*main)) << wm::Describe(main);
    ASSERT_TRUE(ClickControl(*main, {5760, 120, 855, 375}));  // 消去
    // The dialog, or the message box that it shows when there is nothing to delete (titled as
    // the main window).
    QString id;
    QElapsedTimer t;
    t.start();
    while (id.isEmpty() && t.elapsed() < 20000) {
      if (withPages) {
        id = wm::FindWindow(Desktop(), program.Pid(), QStringLiteral("ファイル削除"));
      } else {
        const QStringList ids = wm::FindWindows(Desktop(), program.Pid(), kTitle);
        for (const QString &other : ids)
          if (other != main->id) id = other;
      }
      QTest::qWait(100);
    }
    ASSERT_FALSE(id.isEmpty()) << "no dialog";
    ASSERT_TRUE(wm::WaitForWindow(Desktop(), program.Pid(), kTitle, Shown).has_value());
    EXPECT_TRUE(MinimisedComesBack(id, program.Pid()));
    // It still works: closed, it leaves the main window, which closes as usual.
    ASSERT_TRUE(Desktop().Tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), id}));
    t.restart();
    while (wm::ReadWindowById(Desktop(), id) && wm::ReadWindowById(Desktop(), id)->viewable && t.elapsed() < 20000)
      QTest::qWait(100);
    if (withPages) {
      ASSERT_TRUE(program.Close());
    }
  }
}

}  // namespace
