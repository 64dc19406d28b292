// The import run with its stop request, and the site survey, against the sample site.
#include <QDir>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "addressing.h"
#include "inet1.h"
#include "inifile.h"
#include "japan_clock.h"
#include "navigation.h"
#include "pages.h"
#include "sample_site.h"
#include "webbrowser1.h"
#include "window_fixture.h"

using namespace wt;

namespace {

// Japan's clock stands at noon of a day, which is the sample site's today too.
class ImportSurveyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.setToday(today);
    ASSERT_TRUE(site.start()) << site.errorString().toStdString();
    home.setSite(site.baseUrl());
  }
  void start() {
    w = std::make_unique<frmTevimo>();
    w->Load();
    w->Activate();
    site.clearRequests();
  }
  QStringList stored() const { return QDir(home.html()).entryList(QDir::Files, QDir::Name); }
  QString day(int offset) const { return today.addDays(offset).toString(QStringLiteral("yyyyMMdd")); }
  QStringList requestsWith(const QString &part) const { return site.requests().filter(part); }

  FixedClock clock{JapanTime(QDate(2026, 12, 20), QTime(12, 0))};
  const QDate today = clock.Today();
  Home home;
  SampleSite site;
  std::unique_ptr<frmTevimo> w;
};

// Tests that need the keyboard focus or the activation of a window belong to a suite whose name
// ends in "FocusTest"; those suites run alone (CMakeLists.txt).
using ImportSurveyFocusTest = ImportSurveyTest;

TEST_F(ImportSurveyTest, StopDuringTheTerrestrialImportEndsAfterTheCurrentDate) {
  home.setupTokyo(true, true, true, 2);
  home.set(QStringLiteral("maxday"), 2);
  home.set(QStringLiteral("intvb"), 2);
  start();
  site.setLatencyMs(30);
  QPushButton *command1 = Button(w.get(), "Command1");

  // What the window looks like while the run lasts, seen from inside a page fetch.
  struct Seen {
    bool stopped = false;
    QString caption, progress;
    bool text1Hidden = false, label5Shown = false, label3Shown = false, waitCursor = false;
    bool command1Enabled = false, othersDisabled = false;
    bool stillRunningAfterStop = false;
    QString captionAfterSecondClick;
    int runsSeen = 0;
  } seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (seen.stopped || !w->ImportRunning() || requestsWith(QStringLiteral("/tables/")).isEmpty()) return;
    if (Label(w.get(), "Label5")->text().isEmpty()) return;
    seen.caption = command1->text();
    seen.progress = Label(w.get(), "Label5")->text();
    seen.text1Hidden = Text1(w.get())->isHidden();
    seen.label5Shown = !Label(w.get(), "Label5")->isHidden();
    seen.label3Shown = !Label(w.get(), "Label3")->isHidden();
    seen.waitCursor = w->cursor().shape() == Qt::WaitCursor;
    seen.command1Enabled = command1->isEnabled();
    seen.othersDisabled = true;
    for (QPushButton *b : LockedCommands(w.get()))
      if (b != command1 && b->isEnabled()) seen.othersDisabled = false;
    seen.stopped = true;
    command1->click();  // stop request
    // The caption reads "取込む" again while the last date is finished: a click starts nothing.
    command1->click();
    seen.stillRunningAfterStop = w->ImportRunning();
    seen.captionAfterSecondClick = command1->text();
  });
  poll.start(5);
  command1->click();
  poll.stop();

  ASSERT_TRUE(seen.stopped);
  EXPECT_EQ(seen.caption, QStringLiteral("中止"));
  EXPECT_TRUE(seen.progress.contains(QStringLiteral("VHF_BS"))) << seen.progress.toStdString();
  EXPECT_TRUE(seen.text1Hidden);
  EXPECT_TRUE(seen.label5Shown);
  EXPECT_TRUE(seen.label3Shown);
  EXPECT_TRUE(seen.waitCursor);
  EXPECT_TRUE(seen.command1Enabled);
  EXPECT_TRUE(seen.othersDisabled);
  EXPECT_TRUE(seen.stillRunningAfterStop);
  EXPECT_EQ(seen.captionAfterSecondClick, QStringLiteral("取込む"));

  // Only the first date of the terrestrial listings was imported; BS digital and cable never started.
  EXPECT_EQ(stored(), QStringList{QStringLiteral("11") + day(-1) + QStringLiteral(".htm")});
  EXPECT_TRUE(requestsWith(QStringLiteral("media=BSD")).isEmpty());
  EXPECT_TRUE(requestsWith(QStringLiteral("media=CTV")).isEmpty());
  EXPECT_EQ(w->State().bytCancel, 1);

  // The end of the run: idle controls, the terrestrial view at the current hour.
  EXPECT_FALSE(w->ImportRunning());
  EXPECT_EQ(command1->text(), QStringLiteral("取込む"));
  EXPECT_FALSE(Text1(w.get())->isHidden());
  EXPECT_TRUE(Label(w.get(), "Label5")->isHidden());
  EXPECT_TRUE(Label(w.get(), "Label3")->isHidden());
  EXPECT_NE(w->cursor().shape(), Qt::WaitCursor);
  EXPECT_EQ(w->State().intMedia, Terrestrial);
  EXPECT_EQ(w->State().intPage, 1);
  EXPECT_FALSE(Button(w.get(), Arr("Command11", 0))->isEnabled());
  EXPECT_TRUE(Button(w.get(), Arr("Command11", 2))->isEnabled());
  for (int i = 0; i < 24; ++i) EXPECT_TRUE(Button(w.get(), Arr("Command6", i))->isEnabled());
  EXPECT_TRUE(Button(w.get(), Arr("Command5", 0))->isEnabled());   // yesterday: imported
  EXPECT_FALSE(Button(w.get(), Arr("Command5", 1))->isEnabled());  // today: not
  const BroadcastHour now = BroadcastHourAt(clock.Now());
  EXPECT_TRUE(w->webBrowser()->LocationURL().endsWith(QStringLiteral("11") + now.date.toString("yyyyMMdd") +
                                                      ".htm" + HourFragment(now.hour)));
}

TEST_F(ImportSurveyTest, ClosingDuringARunStopsItAndClosesAtItsEnd) {
  home.setupTokyo(true, true, false);
  home.set(QStringLiteral("maxday"), 2);
  start();
  w->show();
  site.setLatencyMs(30);
  bool closedAtOnce = true;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!w->ImportRunning() || requestsWith(QStringLiteral("/tables/")).isEmpty()) return;
    poll.stop();
    closedAtOnce = w->close();
  });
  poll.start(5);
  Button(w.get(), "Command1")->click();
  poll.stop();
  EXPECT_FALSE(closedAtOnce);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(stored(), QStringList{QStringLiteral("11") + day(-1) + QStringLiteral(".htm")});
  EXPECT_TRUE(requestsWith(QStringLiteral("media=BSD")).isEmpty());
  // The shutdown save ran when the window closed.
  EXPECT_EQ(GetIniString(QStringLiteral("Past"), QStringLiteral("intvb"), QString()), QStringLiteral("1"));
  EXPECT_FALSE(GetIniString(QStringLiteral("Main"), QStringLiteral("left"), QString()).isEmpty());
}

TEST_F(ImportSurveyTest, RunWithoutMediaOnlyEnds) {
  home.setupTokyo(false, false, false);
  home.set(QStringLiteral("intvb"), 2);
  start();
  Button(w.get(), "Command1")->click();
  EXPECT_TRUE(site.requests().isEmpty());
  EXPECT_TRUE(stored().isEmpty());
  EXPECT_EQ(w->State().intMedia, Terrestrial);
  EXPECT_EQ(Button(w.get(), "Command1")->text(), QStringLiteral("取込む"));
  EXPECT_TRUE(Button(w.get(), "Command4")->isEnabled());
  EXPECT_FALSE(Text1(w.get())->isHidden());
  EXPECT_TRUE(Label(w.get(), "Label5")->isHidden());
  EXPECT_FALSE(w->ImportRunning());
}

TEST_F(ImportSurveyTest, RunImportsTheSelectedMediaAndMirrorsTheList) {
  home.setupTokyo(false, true, true, 0);  // cable selected, but the station has no pages
  home.set(QStringLiteral("maxday"), 0);
  start();
  QStringList progress;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const QString t = Label(w.get(), "Label5")->text();
    if (!t.isEmpty() && (progress.isEmpty() || progress.last() != t)) progress << t;
  });
  poll.start(5);
  Button(w.get(), "Command1")->click();
  poll.stop();
  EXPECT_EQ(stored(), (QStringList{QStringLiteral("21") + day(-1) + ".htm", QStringLiteral("21") + day(0) + ".htm"}));
  EXPECT_TRUE(requestsWith(QStringLiteral("media=CTV")).isEmpty());
  EXPECT_FALSE(progress.filter(QStringLiteral("BSDigital")).isEmpty());
  auto *list3 = Find<QListWidget>(w.get(), "List3");
  QStringList mirrored;
  for (int i = 0; i < list3->count(); ++i) mirrored << list3->item(i)->text();
  EXPECT_EQ(mirrored, w->List3Model().Items());
  EXPECT_EQ(w->State().bytCancel, 0);
  // Back in the terrestrial view, which has no pages.
  EXPECT_EQ(w->State().intMedia, Terrestrial);
  for (int i = 0; i < 13; ++i) EXPECT_FALSE(Button(w.get(), Arr("Command5", i))->isEnabled()) << i;
}

TEST_F(ImportSurveyTest, SurveyReportsTheFirstAndLastOfferedDate) {
  home.setupTokyo(true, false, false);
  home.set(QStringLiteral("intvb"), 1);
  start();
  QStringList texts;
  bool locked = true;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const QString t = Text1(w.get())->toPlainText();
    if (t.endsWith(QStringLiteral("を調査中"))) {
      if (texts.isEmpty() || texts.last() != t) texts << t;
      if (Button(w.get(), "Command1")->isEnabled() || Button(w.get(), "Command14")->isEnabled()) locked = false;
    }
  });
  poll.start(2);
  site.setLatencyMs(10);
  Button(w.get(), "Command4")->click();
  poll.stop();
  EXPECT_EQ(AddressText(w.get()), today.addDays(sample_site::kFirstOfferedDay).toString("yyyy/MM/dd") +
                                      QStringLiteral("から\r\n") +
                                      today.addDays(sample_site::kLastOfferedDay).toString("yyyy/MM/dd") +
                                      QStringLiteral("まであります"));
  const QStringList probes = site.requests();
  EXPECT_EQ(probes.size(), 31);
  EXPECT_EQ(probes.filter(QStringLiteral("/GBS/tokyo/05.html")).size(), 31);
  ASSERT_FALSE(texts.isEmpty());
  EXPECT_EQ(texts.first(), today.addDays(-15).toString("yyyy/MM/dd") + QStringLiteral("を調査中"));
  EXPECT_TRUE(locked);
  EXPECT_TRUE(Button(w.get(), "Command1")->isEnabled());
}

TEST_F(ImportSurveyTest, ASiteThatCannotBeReachedIsToldNotShownAsEmpty) {
  // Nothing listening, and a site that accepts and never answers (short timeouts): both runs and
  // surveys stop after two dates and say so, with no message box.
  sample_site::RefusingPort refusing;
  SampleSite silent;
  ASSERT_TRUE(silent.start());
  silent.addFault(QStringLiteral("/"), SampleSite::Kind::Silent);
  home.setupTokyo(true, true, true, 2);
  home.set(QStringLiteral("maxday"), 10);
  home.set(QStringLiteral("intvb"), 1);  // the terrestrial view on display: the survey probes it
  Hooks hooks;
  for (const QString &base : {refusing.baseUrl(), silent.baseUrl()}) {
    SCOPED_TRACE(base.toStdString());
    home.setSite(base);
    start();
    w->Inet().setTimeoutMs(300);
    silent.clearRequests();

    QStringList surveyTexts;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      const QString t = Text1(w.get())->toPlainText();
      if (t.endsWith(QStringLiteral("を調査中")) && (surveyTexts.isEmpty() || surveyTexts.last() != t)) surveyTexts << t;
    });
    poll.start(2);
    Button(w.get(), "Command4")->click();
    poll.stop();
    EXPECT_EQ(AddressText(w.get()), QStringLiteral("サイトに接続できません"));
    EXPECT_LE(surveyTexts.size(), 2);
    EXPECT_TRUE(Button(w.get(), "Command1")->isEnabled());

    Button(w.get(), "Command1")->click();
    EXPECT_FALSE(w->ImportRunning());
    // The progress label's last text named the media and the reason; the address box keeps it
    // after the run, which otherwise ends as ever: idle controls, the terrestrial view.
    EXPECT_EQ(Label(w.get(), "Label5")->text(), QStringLiteral(" VHF_BS\n サイトに接続できません"));
    EXPECT_TRUE(Label(w.get(), "Label5")->isHidden());
    EXPECT_FALSE(Text1(w.get())->isHidden());
    EXPECT_EQ(AddressText(w.get()), QStringLiteral("サイトに接続できません"));
    EXPECT_EQ(Button(w.get(), "Command1")->text(), QStringLiteral("取込む"));
    EXPECT_EQ(w->State().intMedia, Terrestrial);
    EXPECT_TRUE(stored().isEmpty());
    if (base == silent.baseUrl()) {
      // Two probes for the survey, two for the run: nothing more was asked of the site.
      EXPECT_EQ(silent.requests().size(), 4);
      EXPECT_TRUE(silent.requests().filter(QStringLiteral("media=")).isEmpty());
    }
    w.reset();
  }
  EXPECT_TRUE(hooks.messages.empty());
  EXPECT_TRUE(site.requests().isEmpty());
}

}  // namespace

TEST_F(ImportSurveyFocusTest, AfterARunTheViewStandsAtTheCurrentHour) {
  home.setupTokyo(true, false, false, 0);
  home.set(QStringLiteral("maxday"), 0);
  home.set(QStringLiteral("check3"), 0);  // the second run writes the page on display anew
  start();
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  auto *browser = Find<WebBrowser1>(w.get(), "WebBrowser1");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // A click by mouse leaves the focus on the button, which the run then locks.
    auto *command1 = Button(w.get(), "Command1");
    command1->setFocus(Qt::MouseFocusReason);
    command1->click();
    ASSERT_FALSE(w->ImportRunning());
    const QString anchor = QStringLiteral("L0") + QString::number(w->State().intHour - 1).rightJustified(2, '0');
    ASSERT_TRUE(AddressText(w.get()).endsWith(QStringLiteral(".htm#") + anchor)) << AddressText(w.get()).toStdString();
    // The stored page (loaded anew: the mark set on the old one is gone) with the hour's row in
    // the upper half of the view (at its top, or lower when the row is in the page's last
    // screen or pictures above it grew after the scroll), or at its top when it has no row for it.
    const QString atAnchor =
        QStringLiteral("(function(){if(!document.getElementsByTagName('table').length||document.body.dataset.old)"
                       "return false;var e=document.getElementsByName('%1')[0];"
                       "if(!e)return window.scrollY == 0;var t=e.closest('tr').getBoundingClientRect().top;"
                       "return t > -2 && t < window.innerHeight / 2;})()")
            .arg(anchor);
    // And is still there once the page has settled: every picture of it loaded.
    EXPECT_TRUE(WaitUntil(
        [&] { return PageJs(browser, QStringLiteral("document.readyState == 'complete' && ") + atAnchor).toBool(); },
        15000))
        << PageJs(browser, QStringLiteral("(function(){var e=document.getElementsByName('%1')[0];"
                                          "return location.href+' y='+window.scrollY+' h='+window.innerHeight+"
                                          "' t='+(e?e.closest('tr').getBoundingClientRect().top:'none');})()")
                                   .arg(anchor))
               .toString()
               .toStdString();
    // The user scrolls away on the page now shown; the next run brings the new page at the hour.
    PageJs(browser, QStringLiteral("document.body.dataset.old='1'; window.scrollTo(0, 0); window.scrollY"));
  }
}

TEST_F(ImportSurveyFocusTest, LockingTheFocusedButtonGivesTheFocusToThePageNotToItsForm) {
  home.setupTokyo(true, false, false, 0);
  home.set(QStringLiteral("maxday"), 0);
  start();
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  Button(w.get(), "Command1")->click();  // stores yesterday's and today's pages, shows the hour
  auto *browser = Find<WebBrowser1>(w.get(), "WebBrowser1");
  ASSERT_TRUE(WaitUntil([&] { return PageJs(browser, QStringLiteral("document.getElementsByTagName('select').length > 0")).toBool(); }, 15000));
  auto *command1 = Button(w.get(), "Command1");
  command1->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(command1->hasFocus());
  w->DisableControls();
  QWidget *focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(browser->isAncestorOf(focus) || focus == browser);
  // The page takes the focus before it runs a script asked for after it (one channel, in order).
  EXPECT_NE(PageJs(browser, QStringLiteral("document.activeElement ? document.activeElement.tagName : ''")).toString(),
            QStringLiteral("SELECT"));
  w->EnableControls();
}
