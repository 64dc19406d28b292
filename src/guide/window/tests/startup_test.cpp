// Startup (settings dialog first, single instance, the settings read, the store folders, the
// startup cleanup, the media buttons), activation and the shutdown save.
#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "addressing.h"
#include "in_zone.h"
#include "inifile.h"
#include "instance_lock.h"
#include "navigation.h"
#include "sites.h"
#include "webbrowser1.h"
#include "window_fixture.h"

using namespace wt;

namespace {

class StartupTest : public ::testing::Test {
 protected:
  QByteArray iniBytes() const {
    QFile f(home.ini());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  std::unique_ptr<frmTevimo> startup(frmTevimo::StartOutcome *outcome = nullptr) {
    return frmTevimo::Startup(outcome);
  }
  Home home;
  Hooks hooks;
  FixedClock clock{JapanTime(QDate(2026, 3, 10), QTime(12, 30))};
};

// Tests that need the keyboard focus or the activation of a window belong to a suite whose name
// ends in "FocusTest"; those suites run alone (CMakeLists.txt).
using StartupFocusTest = StartupTest;

TEST_F(StartupTest, WithoutAnAreaOnlyTheSettingsDialogRuns) {
  // The dialog's "終了" ends the program (caught by the exit hook); the window never loads.
  QTimer finisher;
  int attempts = 0;
  QObject::connect(&finisher, &QTimer::timeout, [&] {
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog) return;
    if (++attempts > 40) {
      dialog->done(QDialog::Rejected);  // the dialog would not end: the test fails below, it does not hang
      return;
    }
    if (auto *done = dialog->findChild<QPushButton *>(QStringLiteral("Command1"))) done->click();
  });
  finisher.start(50);
  frmTevimo::StartOutcome outcome = frmTevimo::StartOutcome::Started;
  auto w = startup(&outcome);
  finisher.stop();
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(outcome, frmTevimo::StartOutcome::SettingsDialog);
  EXPECT_EQ(hooks.exits, std::vector<int>{0});
  for (QWidget *top : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<frmTevimo *>(top), nullptr);
  // Nothing of the window was saved.
  EXPECT_TRUE(GetIniString(QStringLiteral("Main"), QStringLiteral("left"), QString()).isEmpty());
  EXPECT_TRUE(GetIniString(QStringLiteral("Past"), QStringLiteral("windowstate"), QString()).isEmpty());
}

TEST_F(StartupTest, SecondInstanceEndsWithoutTouchingTheSettings) {
  home.setupTokyo(true, false, false);
  const QByteArray before = iniBytes();
  const QDateTime modified = QFileInfo(home.ini()).lastModified();
  auto first = startup();
  ASSERT_NE(first, nullptr);
  frmTevimo::StartOutcome outcome = frmTevimo::StartOutcome::Started;
  EXPECT_EQ(startup(&outcome), nullptr);
  EXPECT_EQ(outcome, frmTevimo::StartOutcome::SecondInstance);
  // Another program folder is another program.
  {
    Home other;
    other.setupTokyo(true, false, false);
    auto third = startup(&outcome);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(outcome, frmTevimo::StartOutcome::Started);
  }
  first.reset();  // released with the window (a window closed by the user saves; this one was never shown)
  EXPECT_NE(startup(), nullptr);
  EXPECT_EQ(iniBytes(), before);
  EXPECT_EQ(QFileInfo(home.ini()).lastModified(), modified);
}

TEST_F(StartupTest, SecondProcessEndsAtOnce) {
  home.setupTokyo(true, false, false);
  const QByteArray before = iniBytes();
  auto lock = InstanceLock::Acquire(home.path());
  ASSERT_NE(lock, nullptr);
  QProcess p;
  QProcessEnvironment env = home.environment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  QString bin = qEnvironmentVariable("KANVURO_BIN_DIR");
  if (bin.isEmpty()) bin = QCoreApplication::applicationDirPath();
  p.start(bin + QStringLiteral("/kanvuro"), {});
  ASSERT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(iniBytes(), before);
  // The lock is the holder's until it goes.
  EXPECT_EQ(InstanceLock::Acquire(home.path()), nullptr);
  lock.reset();
  EXPECT_NE(InstanceLock::Acquire(home.path()), nullptr);
}

TEST_F(StartupTest, FirstStartUsesTheDefaults) {
  home.set(QStringLiteral("strken"), QStringLiteral("東京"));
  QDir(home.path()).rmdir(QStringLiteral("html"));
  QDir(home.path()).rmdir(QStringLiteral("image"));
  auto w = startup();
  ASSERT_NE(w, nullptr);
  const GuideState &s = w->State();
  EXPECT_EQ(w->LoadedState(), Qt::WindowMaximized);
  EXPECT_EQ(s.lngLeft, 4000);
  EXPECT_EQ(s.intTop, 2200);
  EXPECT_EQ(s.maxday, 15);
  EXPECT_EQ(s.savelzhdir, QStringLiteral("c:\\"));
  EXPECT_EQ(s.intMedia, 0);
  EXPECT_EQ(s.datView, QDate(2026, 3, 10));
  EXPECT_EQ(s.bytFirstShow, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(s.strBookmarkUrl[i].isEmpty());
    EXPECT_TRUE(Button(w.get(), Arr("Command24", i))->toolTip().isEmpty());
  }
  EXPECT_EQ(s.strBookmarkUrl[4], MakerHomePage());
  EXPECT_EQ(Button(w.get(), Arr("Command24", 4))->toolTip(), QStringLiteral("最新"));
  EXPECT_EQ(Label(w.get(), "Label2")->text(), QStringLiteral("東京"));
  for (int i = 0; i < 24; ++i) EXPECT_EQ(Button(w.get(), Arr("Command6", i))->text(), QString::number(i + 5));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Button(w.get(), Arr("Command11", i))->isHidden()) << i;
  EXPECT_TRUE(QFileInfo(home.html()).isDir());
  EXPECT_TRUE(QFileInfo(home.path() + "/image").isDir());
}

TEST_F(StartupTest, SettingsAreReadIntoTheState) {
  home.setupTokyo(true, false, true, 4);
  home.set(QStringLiteral("check7"), 2);  // any value but 0 shows the button
  home.set(QStringLiteral("intvb"), 3);
  home.set(QStringLiteral("maxday"), 7);
  home.set(QStringLiteral("savedir"), QStringLiteral("/media/usb"));
  home.set(QStringLiteral("loadlzhdir"), QStringLiteral("/media/lzh"));
  home.set(QStringLiteral("scurl-2"), QStringLiteral("http://example.jp/"));
  home.set(QStringLiteral("scname-2"), QStringLiteral("例のページ"));
  home.set(QStringLiteral("left"), 1500, QStringLiteral("Main"));
  home.set(QStringLiteral("top"), 70000, QStringLiteral("Main"));  // beyond 16 bits: wraps like the field
  home.set(QStringLiteral("windowstate"), 1);
  auto w = startup();
  ASSERT_NE(w, nullptr);
  const GuideState &s = w->State();
  EXPECT_EQ(s.strkurl, QStringLiteral("tokyo"));
  EXPECT_EQ(s.strturl, QStringLiteral("kanto"));
  EXPECT_EQ(s.intken, 13);
  EXPECT_EQ(s.strcurl, QStringLiteral("ttv"));
  EXPECT_EQ(s.intcpage, 4);
  EXPECT_EQ(s.intMedia, 3);
  EXPECT_EQ(s.maxday, 7);
  EXPECT_EQ(s.savedir, QStringLiteral("/media/usb"));
  EXPECT_EQ(s.loadlzhdir, QStringLiteral("/media/lzh"));
  EXPECT_EQ(s.strBookmarkUrl[2], QStringLiteral("http://example.jp/"));
  EXPECT_EQ(Button(w.get(), Arr("Command24", 2))->toolTip(), QStringLiteral("例のページ"));
  EXPECT_EQ(s.lngLeft, 1500);
  EXPECT_EQ(s.intTop, qint16(70000 - 65536));
  EXPECT_EQ(w->LoadedState(), Qt::WindowMinimized);
  EXPECT_FALSE(Button(w.get(), Arr("Command11", 0))->isHidden());
  EXPECT_FALSE(Button(w.get(), Arr("Command11", 1))->isHidden());
  EXPECT_FALSE(Button(w.get(), Arr("Command11", 2))->isHidden());
}

TEST_F(StartupTest, StartupCleanupDeletesPagesBeforeYesterday) {
  home.setupTokyo(true, true, false);
  home.set(QStringLiteral("check5"), 1);
  const QStringList gone = {"1120260308.htm", "2120260301.htm", "3220251231.htm"};
  const QStringList kept = {"1120260309.htm", "1120260310.htm", "2120260325.htm", "notes.txt"};
  for (const QString &n : gone + kept) home.writePage(n);
  QFile picture(home.path() + "/image/old.gif");
  ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
  picture.close();
  auto w = startup();
  ASSERT_NE(w, nullptr);
  for (const QString &n : gone) EXPECT_FALSE(QFile::exists(home.html(n))) << n.toStdString();
  for (const QString &n : kept) EXPECT_TRUE(QFile::exists(home.html(n))) << n.toStdString();
  EXPECT_TRUE(QFile::exists(home.path() + "/image/old.gif"));
  auto *list4 = Find<QListWidget>(w.get(), "List4");
  EXPECT_EQ(list4->count(), gone.size() + kept.size());
  // The media buttons still follow the switches.
  EXPECT_FALSE(Button(w.get(), Arr("Command11", 0))->isHidden());
  EXPECT_FALSE(Button(w.get(), Arr("Command11", 1))->isHidden());
  EXPECT_TRUE(Button(w.get(), Arr("Command11", 2))->isHidden());
}

// The listings' day and hour are Japan's whatever the machine's zone. At 20:00 UTC on New Year's
// Eve it is 05:00 on New Year's Day in Japan (still 31 December in the machine's own zone, 20:00
// or noon): the startup cleanup keeps yesterday, 31 December, and 現在 opens New Year's Day at
// its first hour.
class StartupZoneTest : public StartupTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(StartupZoneTest, TheDayAndHourAreJapansInTheMachinesZone) {
  IN_ZONE_OR_RETURN(GetParam());
  const QDateTime instant = YearEndInstant();
  // The zone took effect: the machine's own date is still 31 December.
  ASSERT_EQ(instant.toLocalTime().date(), QDate(2027, 12, 31)) << GetParam();
  clock.Set(instant);
  home.setupTokyo(true, false, false);
  home.set(QStringLiteral("check5"), 1);
  home.set(QStringLiteral("intvb"), 1);
  for (const char *name : {"1120271230.htm", "1120271231.htm", "1120280101.htm"}) home.writePage(QString::fromLatin1(name));
  auto w = startup();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(QDir(home.html()).entryList(QDir::Files, QDir::Name), (QStringList{"1120271231.htm", "1120280101.htm"}));
  w->Activate();
  EXPECT_EQ(w->State().datView, QDate(2028, 1, 1));
  EXPECT_EQ(w->State().intHour, 5);
  EXPECT_TRUE(w->webBrowser()->LocationURL().endsWith(QStringLiteral("/html/1120280101.htm") + HourFragment(5)))
      << w->webBrowser()->LocationURL().toStdString();
  EXPECT_EQ(Label(w.get(), "Label4")->text(), QStringLiteral("2028/01/01"));
  // The day buttons start with Japan's yesterday and today.
  EXPECT_TRUE(Button(w.get(), Arr("Command5", 0))->text().startsWith(QStringLiteral("12/31")));
  EXPECT_TRUE(Button(w.get(), Arr("Command5", 1))->text().startsWith(QStringLiteral("01/01")));
  EXPECT_TRUE(Button(w.get(), Arr("Command5", 1))->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Zones, StartupZoneTest, ::testing::Values("UTC", "America/Los_Angeles"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           return info.index == 0 ? std::string("UTC") : std::string("LosAngeles");
                         });

TEST_F(StartupTest, CleanupOffOrEmptyFolder) {
  home.setupTokyo(false, false, true);
  home.writePage(QStringLiteral("1120260101.htm"));
  {
    auto w = startup();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(QFile::exists(home.html(QStringLiteral("1120260101.htm"))));
  }
  home.set(QStringLiteral("check5"), 1);
  QFile::remove(home.html(QStringLiteral("1120260101.htm")));
  auto w = startup();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Find<QListWidget>(w.get(), "List4")->count(), 0);
  EXPECT_TRUE(Button(w.get(), Arr("Command11", 0))->isHidden());
  EXPECT_FALSE(Button(w.get(), Arr("Command11", 2))->isHidden());
}

TEST_F(StartupTest, ActivationShowsTheCurrentHourOfTheStoredMedia) {
  home.setupTokyo(true, true, true, 3);
  home.set(QStringLiteral("intvb"), 2);
  auto w = startup();
  ASSERT_NE(w, nullptr);
  clock.Set(JapanTime(QDate(2026, 3, 10), QTime(3, 30)));
  w->Activate();
  EXPECT_EQ(w->State().intMedia, BsDigital);
  EXPECT_EQ(w->State().intPage, 1);
  EXPECT_TRUE(w->webBrowser()->LocationURL().endsWith(QStringLiteral("2120260309.htm#L026")));
  EXPECT_FALSE(Button(w.get(), Arr("Command11", 1))->isEnabled());
  EXPECT_EQ(AddressText(w.get()), w->webBrowser()->LocationURL());
  EXPECT_EQ(Label(w.get(), "Label4")->text(), QStringLiteral("2026/03/10"));

  // No media stored: no media is selected, the page of media 0 is asked for.
  home.set(QStringLiteral("intvb"), 0);
  w.reset();
  w = startup();
  ASSERT_NE(w, nullptr);
  w->Activate();
  EXPECT_EQ(w->State().intMedia, 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Button(w.get(), Arr("Command11", i))->isEnabled()) << i;
  EXPECT_TRUE(w->webBrowser()->LocationURL().endsWith(MakePageFileName(w->State(), QDate(2026, 3, 9)) + "#L026"));
}

TEST_F(StartupTest, ShutdownSaveIsReadAtTheNextStart) {
  home.setupTokyo(true, true, true, 3);
  {
    auto w = startup();
    ASSERT_NE(w, nullptr);
    w->ShowLoaded();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    Button(w.get(), Arr("Command11", 2))->click();
    w->State().strBookmarkUrl[1] = QStringLiteral("http://example.jp/b");
    Button(w.get(), Arr("Command24", 1))->setToolTip(QStringLiteral("二番"));
    w->State().savedir = QStringLiteral("/media/a");
    w->State().loaddir = QStringLiteral("/media/b");
    w->State().savelzhdir = QStringLiteral("/media/c");
    w->State().loadlzhdir = QStringLiteral("/media/d");
    EXPECT_TRUE(w->close());
  }
  EXPECT_EQ(GetIniString(QStringLiteral("Main"), QStringLiteral("left"), QString()), QStringLiteral("4000"));
  EXPECT_EQ(GetIniString(QStringLiteral("Main"), QStringLiteral("top"), QString()), QStringLiteral("2200"));
  EXPECT_EQ(GetIniString(QStringLiteral("Past"), QStringLiteral("windowstate"), QString()), QStringLiteral("0"));
  EXPECT_EQ(GetIniString(QStringLiteral("Past"), QStringLiteral("scname-4"), QString()), QStringLiteral("最新"));
  EXPECT_EQ(GetIniString(QStringLiteral("Past"), QStringLiteral("scurl-0"), QStringLiteral("x")), QString());
  {
    auto w = startup();
    ASSERT_NE(w, nullptr);
    const GuideState &s = w->State();
    EXPECT_EQ(s.intMedia, Cable);
    EXPECT_EQ(s.strBookmarkUrl[1], QStringLiteral("http://example.jp/b"));
    EXPECT_EQ(Button(w.get(), Arr("Command24", 1))->toolTip(), QStringLiteral("二番"));
    EXPECT_EQ(s.strBookmarkUrl[4], MakerHomePage());
    EXPECT_EQ(s.savedir, QStringLiteral("/media/a"));
    EXPECT_EQ(s.loaddir, QStringLiteral("/media/b"));
    EXPECT_EQ(s.savelzhdir, QStringLiteral("/media/c"));
    EXPECT_EQ(s.loadlzhdir, QStringLiteral("/media/d"));
    EXPECT_EQ(s.lngLeft, 4000);
    EXPECT_EQ(s.intTop, 2200);
    EXPECT_EQ(w->LoadedState(), Qt::WindowNoState);
    // Moved by the user: the new place of the window's edge is saved.
    w->ShowLoaded();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->move(100, 50);
    ASSERT_TRUE(WaitUntil([&] { return w->FramePosition() == QPoint(100, 50); }, 5000));
    EXPECT_TRUE(w->close());
  }
  EXPECT_EQ(GetIniString(QStringLiteral("Main"), QStringLiteral("left"), QString()), QStringLiteral("1500"));
  EXPECT_EQ(GetIniString(QStringLiteral("Main"), QStringLiteral("top"), QString()), QStringLiteral("750"));
  EXPECT_EQ(GetIniString(QStringLiteral("Past"), QStringLiteral("windowstate"), QString()), QStringLiteral("0"));
  {
    // Minimised when closed: the state is saved, and the position is the one the window goes
    // back to, the loaded one (wherever the minimised window stands).
    auto w = startup();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->State().lngLeft, 1500);
    EXPECT_EQ(w->State().intTop, 750);
    w->ShowLoaded();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->move(300, 200);
    ASSERT_TRUE(WaitUntil([&] { return w->FramePosition() == QPoint(300, 200); }, 5000));
    w->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(w->close());
  }
  EXPECT_EQ(GetIniString(QStringLiteral("Main"), QStringLiteral("left"), QString()), QStringLiteral("1500"));
  EXPECT_EQ(GetIniString(QStringLiteral("Main"), QStringLiteral("top"), QString()), QStringLiteral("750"));
  EXPECT_EQ(GetIniString(QStringLiteral("Past"), QStringLiteral("windowstate"), QString()), QStringLiteral("1"));
  auto w = startup();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->LoadedState(), Qt::WindowMinimized);
  EXPECT_EQ(w->State().lngLeft, 1500);
}

// The shutdown writes its keys in a fixed order: into a settings file that holds only the
// area, each key is new and lands after the ones written before it.
TEST_F(StartupTest, ShutdownWritesItsKeysInOrder) {
  home.set(QStringLiteral("strken"), QStringLiteral("東京"));
  {
    auto w = startup();
    ASSERT_NE(w, nullptr);
    w->ShowLoaded();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_TRUE(w->close());
  }
  QStringList keys;
  for (const QByteArray &line : iniBytes().split('\n')) {
    const QByteArray l = line.trimmed();
    if (l.startsWith('[')) keys << QString::fromLatin1(l);
    else if (l.contains('=')) keys << QString::fromLatin1(l.left(l.indexOf('=')));
  }
  QStringList expected = {"[Past]", "strken", "intvb", "savedir", "loaddir", "savelzhdir", "loadlzhdir", "windowstate"};
  for (int i = 0; i < 5; ++i) expected << QStringLiteral("scurl-%1").arg(i) << QStringLiteral("scname-%1").arg(i);
  expected << "[Main]" << "left" << "top";
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(GetIniString(QStringLiteral("Past"), QStringLiteral("savelzhdir"), QString()), QStringLiteral("c:\\"));
  EXPECT_EQ(GetIniString(QStringLiteral("Past"), QStringLiteral("scurl-4"), QString()), MakerHomePage());
  EXPECT_EQ(GetIniString(QStringLiteral("Past"), QStringLiteral("scname-4"), QString()), QStringLiteral("最新"));
  EXPECT_EQ(GetIniString(QStringLiteral("Past"), QStringLiteral("intvb"), QStringLiteral("x")), QStringLiteral("0"));
}

// The activation steps run at the first activation, and again when a dialog of the program
// closes: as it closes, without waiting for a window manager to activate the window (there is
// none here, and nothing activates the window after the dialogs), and only once when the window
// is activated again afterwards.
TEST_F(StartupFocusTest, ActivationRunsFirstAndAfterAWindowOfTheProgram) {
  home.setupTokyo(true, false, false);
  home.set(QStringLiteral("intvb"), 1);
  home.writePage(QStringLiteral("1120260309.htm"));
  home.writePage(QStringLiteral("1120260310.htm"));
  auto w = startup();
  ASSERT_NE(w, nullptr);
  w->ShowLoaded();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  EXPECT_EQ(w->ActivationCount(), 0);
  // The first activation; without a window manager the test hands it to the window.
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  ASSERT_TRUE(WaitUntil([&] { return w->ActivationCount() == 1; }, 10000));
  EXPECT_EQ(w->State().intMedia, Terrestrial);

  // A modal window opens and is closed as soon as it is up.
  const auto runModal = [](QDialog &dialog) {
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.accept(); });
    dialog.exec();
  };

  // A dialog of the program: the steps have run when it is gone.
  Button(w.get(), Arr("Command6", 0))->click();
  ASSERT_EQ(w->State().intHour, 5);
  {
    QDialog dialog(w.get());
    runModal(dialog);
  }
  EXPECT_EQ(w->ActivationCount(), 2);
  EXPECT_EQ(w->State().intHour, 12);  // back to the current hour

  // The window is activated again afterwards (as a window manager does, or the user coming
  // back from another window): the steps do not run a second time.
  Button(w.get(), Arr("Command6", 0))->click();
  {
    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));  // its activation has been handled
  }
  EXPECT_EQ(w->ActivationCount(), 2);
  EXPECT_EQ(w->State().intHour, 5);

  // A message box is no window of the program's own: no activation.
  {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Kanvuro"), QStringLiteral("x"), QMessageBox::Ok, w.get());
    runModal(box);
  }
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));  // the window is active again, and was handled
  EXPECT_EQ(w->ActivationCount(), 2);
  EXPECT_EQ(w->State().intHour, 5);

  // The cleanup dialog of "消去" deletes every page: as it closes, the view is back at the
  // current hour and the buttons of the deleted dates are disabled.
  ASSERT_TRUE(Button(w.get(), Arr("Command5", 0))->isEnabled());  // 03/09
  ASSERT_TRUE(Button(w.get(), Arr("Command5", 1))->isEnabled());  // 03/10
  bool deleted = false;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, w.get(), [&] {
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog || dialog->objectName() != QStringLiteral("frmKillHtmlFile") || !dialog->isVisible()) return;
    auto *preset = dialog->findChild<QAbstractButton *>(QStringLiteral("Option1(1)"));
    if (!preset || !preset->isChecked()) return;  // the dialog's own activation has not run yet
    closer.stop();
    dialog->findChild<QAbstractButton *>(QStringLiteral("Option1(0)"))->click();  // 全てを削除する
    dialog->findChild<QAbstractButton *>(QStringLiteral("Command1"))->click();    // 削除実行 (the hook says yes)
    deleted = !dialog->isVisible();
  });
  closer.start(20);
  Button(w.get(), "Command3")->click();
  closer.stop();
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(QFile::exists(home.html(QStringLiteral("1120260310.htm"))));
  EXPECT_EQ(w->ActivationCount(), 3);
  EXPECT_EQ(w->State().intHour, 12);
  EXPECT_FALSE(Button(w.get(), Arr("Command5", 0))->isEnabled());
  EXPECT_FALSE(Button(w.get(), Arr("Command5", 1))->isEnabled());
}

}  // namespace
