// The browser bar: back/forward/HTML/移動, the address-box rule, Home/更新/天気/週天,
// bookmarks with their registration mode.
#include <QDialog>
#include <QFile>
#include <QHelpEvent>
#include <QMessageBox>
#include <QSaveFile>
#include <QToolTip>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QTest>
#include <QWebEngineView>

#include "browser_bar.h"
#include "inifile.h"
#include "sample_site.h"
#include "sjis.h"
#include "store_address.h"
#include "store_replies.h"
#include "store_scheme.h"
#include "webbrowser1.h"
#include "window_fixture.h"

using namespace wt;

namespace {

class BrowserBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.start()) << site.errorString().toStdString();
    qputenv("KANVURO_SITE_BASE", site.baseUrl().toLatin1());
    qputenv("KANVURO_WEATHER_BASE", site.baseUrl().toLatin1());
    home.setupTokyo(true, true, false);
    home.set(QStringLiteral("intvb"), 2);
    w = std::make_unique<frmTevimo>();
    w->Load();
    w->Activate();
  }
  void TearDown() override {
    w.reset();
    qunsetenv("KANVURO_SITE_BASE");
    qunsetenv("KANVURO_WEATHER_BASE");
  }
  WebBrowser1 *web() const { return w->webBrowser(); }
  QString location() const { return web()->LocationURL(); }
  // Shows the window and waits until it is the active window (focus events need that).
  void showActive() {
    w->setWindowState(Qt::WindowNoState);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->activateWindow();  // there is no window manager under Xvfb to do it
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  }
  // Navigates and waits for the page's title.
  void openAndWait(const QString &address) {
    QSignalSpy loaded(web(), &WebBrowser1::loadFinished);
    web()->Navigate2(address);
    ASSERT_TRUE(loaded.wait(30000));
    ASSERT_TRUE(WaitUntil([&] { return !web()->LocationName().isEmpty() && !web()->LocationName().startsWith("http"); }));
  }

  Home home;
  Hooks hooks;
  SampleSite site;
  FixedClock clock{JapanTime(QDate(2026, 3, 10), QTime(12, 30))};
  std::unique_ptr<frmTevimo> w;
};

// Tests that need the keyboard focus or the activation of a window belong to a suite whose name
// ends in "FocusTest"; those suites run alone (CMakeLists.txt).
using BrowserBarFocusTest = BrowserBarTest;

TEST_F(BrowserBarTest, RegistersBookmarkThreeFromTheShownPage) {
  openAndWait(site.baseUrl() + QStringLiteral("/cww/docs/yoho/s13.html"));
  const QString url = location();
  const QString title = web()->LocationName();
  ASSERT_TRUE(url.endsWith(QStringLiteral("/cww/docs/yoho/s13.html"))) << url.toStdString();

  QPushButton *mode = Button(w.get(), "Command19");
  mode->click();
  EXPECT_EQ(mode->text(), QStringLiteral("終了"));
  for (QPushButton *b : LockedCommands(w.get())) {
    const QString n = b->objectName();
    const bool usable = n == QStringLiteral("Command19") || n.startsWith(QStringLiteral("Command24("));
    EXPECT_EQ(b->isEnabled(), usable) << n.toStdString();
  }
  EXPECT_EQ(AddressText(w.get()), url);

  Button(w.get(), Arr("Command24", 2))->click();
  EXPECT_EQ(w->State().strBookmarkUrl[2], url);
  EXPECT_EQ(Button(w.get(), Arr("Command24", 2))->toolTip(), title);
  ASSERT_EQ(hooks.messages.size(), 1u);
  EXPECT_EQ(hooks.messages[0].text, QStringLiteral("「") + title + QStringLiteral("」\r\nを登録しました"));
  EXPECT_EQ(hooks.messages[0].buttons, MsgButtons::Ok);
  // The mode has ended; the media button of the media on display is enabled too.
  EXPECT_EQ(mode->text(), QStringLiteral("変更"));
  EXPECT_TRUE(Button(w.get(), Arr("Command11", 1))->isEnabled());
  EXPECT_TRUE(Button(w.get(), "Command1")->isEnabled());
  EXPECT_TRUE(w->State().strBookmarkUrl[0].isEmpty());

  // Outside the mode the bookmark goes to its address; an empty one does nothing.
  Button(w.get(), "Command14")->click();
  ASSERT_TRUE(location().contains(QStringLiteral("#L")));
  const QString listing = location();
  Button(w.get(), Arr("Command24", 0))->click();
  EXPECT_EQ(location(), listing);
  Button(w.get(), Arr("Command24", 2))->click();
  EXPECT_EQ(location(), url);
  EXPECT_EQ(AddressText(w.get()), url);
  EXPECT_EQ(hooks.messages.size(), 1u);
}

// A page title that looks like markup shows as text, markup characters and all, in the
// registration message and in the bookmark's tooltip; the name is saved as the title is.
TEST_F(BrowserBarTest, BookmarkTitleWithMarkupShowsAsText) {
  const QString title = QStringLiteral("<h1 style=\"color:red\">大きな見出し</h1> & <b>番組</b>");
  {
    QSaveFile page(home.html(QStringLiteral("markup.htm")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(UnicodeToSjis(QStringLiteral("<HTML><HEAD><TITLE>") + title.toHtmlEscaped() +
                             QStringLiteral("</TITLE></HEAD><BODY>番組</BODY></HTML>")));
    ASSERT_TRUE(page.commit());
  }
  openAndWait(home.html(QStringLiteral("markup.htm")));
  ASSERT_EQ(web()->LocationName(), title);

  // The real message box this time.
  SetMessageHook({});
  struct {
    bool shown = false;
    Qt::TextFormat format = Qt::AutoText, labelFormat = Qt::AutoText;
    QString text;
  } box;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, w.get(), [&] {
    auto *m = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!m || !m->isVisible()) return;
    closer.stop();
    box.shown = true;
    box.format = m->textFormat();
    box.text = m->text();
    if (auto *label = m->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) box.labelFormat = label->textFormat();
    m->button(QMessageBox::Ok)->click();
  });
  closer.start(20);
  Button(w.get(), "Command19")->click();
  QPushButton *bookmark = Button(w.get(), Arr("Command24", 2));
  bookmark->click();
  closer.stop();
  ASSERT_TRUE(box.shown);
  EXPECT_EQ(box.text, QStringLiteral("「") + title + QStringLiteral("」\r\nを登録しました"));
  EXPECT_EQ(box.format, Qt::PlainText);
  EXPECT_EQ(box.labelFormat, Qt::PlainText);
  EXPECT_EQ(Button(w.get(), "Command19")->text(), QStringLiteral("変更"));

  // The tooltip holds the title and shows it as it stands.
  EXPECT_EQ(bookmark->toolTip(), title);
  const QPoint at = bookmark->rect().center();
  QHelpEvent help(QEvent::ToolTip, at, bookmark->mapToGlobal(at));
  QApplication::sendEvent(bookmark, &help);
  QLabel *tip = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    for (QWidget *top : QApplication::topLevelWidgets())
      if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible()) tip = qobject_cast<QLabel *>(top);
    return tip != nullptr;
  }, 5000));
  // What the label draws, read back by selecting all of it.
  tip->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QTest::keyClick(tip, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(tip->selectedText(), title) << tip->text().toStdString();
  QToolTip::hideText();

  // Saved as it is.
  EXPECT_EQ(w->State().strBookmarkUrl[2], QStringLiteral("kanvuro-store://local/html/markup.htm"));
  EXPECT_TRUE(w->close());
  EXPECT_EQ(GetIniString(QStringLiteral("Past"), QStringLiteral("scname-2"), QString()), title);
}

TEST_F(BrowserBarFocusTest, AddressBoxRuleOnFocusLossAndEnter) {
  showActive();
  const QString base = site.baseUrl();
  const QString hostPort = base.mid(QStringLiteral("http://").size());
  struct Case {
    QString text;
    QString goesTo;  // empty: the view stays where it is
  } cases[] = {{base + "/www/a.html", base + "/www/a.html"},
               {base + "/WWW/b.html", base + "/WWW/b.html"},
               {base + "/Www/c.html", {}},
               {base + "/maker/", {}},
               // Without a scheme, a host name becomes a web address.
               {hostPort + "/www/e.html", base + "/www/e.html"},
               // "www" in text that is no address: nothing to go to.
               {QStringLiteral("www で始まる文"), {}},
               {QStringLiteral("javascript:document.title='www'"), {}}};
  QPlainTextEdit *text1 = Text1(w.get());
  QPushButton *other = Button(w.get(), "Command14");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    web()->Navigate(QStringLiteral("kanvuro-store:///"));
    const QString before = location();
    text1->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(WaitUntil([&] { return text1->hasFocus(); }, 5000));
    text1->setPlainText(c.text);
    other->setFocus(Qt::TabFocusReason);  // the address box loses the focus
    ASSERT_TRUE(WaitUntil([&] { return other->hasFocus(); }, 5000));
    EXPECT_EQ(location(), c.goesTo.isEmpty() ? before : c.goesTo);
    EXPECT_EQ(text1->toPlainText(), c.text);  // not refreshed, not completed

    // Enter anywhere in the window applies the same rule.
    web()->Navigate(QStringLiteral("kanvuro-store:///"));
    QTest::keyClick(other, Qt::Key_Return);
    EXPECT_EQ(location(), c.goesTo.isEmpty() ? before : c.goesTo);
  }
  // Enter in the address box: the rule runs and the key still reaches the box.
  web()->Navigate(QStringLiteral("kanvuro-store:///"));
  text1->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(WaitUntil([&] { return text1->hasFocus(); }, 5000));
  text1->setPlainText(base + "/www/d.html");
  text1->moveCursor(QTextCursor::End);
  QTest::keyClick(text1, Qt::Key_Return);
  EXPECT_EQ(location(), AddressToUrl(base + "/www/d.html").toString());
  EXPECT_EQ(text1->toPlainText(), base + "/www/d.html\n");

  // Enter in the web view itself.
  w->FocusWebView();
  ASSERT_TRUE(WaitUntil([&] { return web()->isAncestorOf(QApplication::focusWidget()); }, 5000));
  web()->Navigate(QStringLiteral("kanvuro-store:///"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
  EXPECT_EQ(location(), AddressToUrl(text1->toPlainText()).toString());
}

TEST_F(BrowserBarTest, MoveGoesToTheTypedAddressAndHtmlListsTheStore) {
  const QString typed = site.baseUrl() + QStringLiteral("/maker/");
  Text1(w.get())->setPlainText(typed);
  Label(w.get(), "Label4")->setText(QStringLiteral("x"));
  Button(w.get(), Arr("Command13", 3))->click();
  EXPECT_EQ(location(), AddressToUrl(typed).toString());
  EXPECT_EQ(AddressText(w.get()), location());
  EXPECT_TRUE(Label(w.get(), "Label4")->text().isEmpty());
  EXPECT_TRUE(Label(w.get(), "Label6")->text().isEmpty());

  Button(w.get(), Arr("Command13", 2))->click();
  EXPECT_EQ(location(), AddressToUrl(home.html()).toString());
  EXPECT_EQ(AddressText(w.get()), location());

  // Back to a stored page: the labels show the state's date again.
  Button(w.get(), "Command14")->click();
  EXPECT_EQ(Label(w.get(), "Label4")->text(), QStringLiteral("2026/03/10"));
  const QString listing = location();
  ASSERT_TRUE(listing.contains(QStringLiteral("#L"))) << listing.toStdString();
  // "移動" to a listing address: the labels are emptied, then filled again from the state.
  Button(w.get(), Arr("Command13", 2))->click();
  ASSERT_TRUE(Label(w.get(), "Label4")->text().isEmpty());
  Text1(w.get())->setPlainText(listing);
  Button(w.get(), Arr("Command13", 3))->click();
  EXPECT_EQ(location(), listing);
  EXPECT_EQ(Label(w.get(), "Label4")->text(), QStringLiteral("2026/03/10"));
  EXPECT_EQ(Label(w.get(), "Label6")->text(), QStringLiteral("(火)"));
  Button(w.get(), Arr("Command20", 0))->click();  // Home
  EXPECT_EQ(location(), WebBrowser1::HomeUrl());
}

// "移動" reads the typed text as a browser's address bar does: a host name without a scheme is
// a web address; text that is no address leaves the page, the box and the labels as they are.
TEST_F(BrowserBarTest, MoveReadsTheTypedTextAsAnAddressBarDoes) {
  home.writePage(QStringLiteral("2120260310.htm"));
  const QString hostPort = site.baseUrl().mid(QStringLiteral("http://").size());
  QPushButton *move = Button(w.get(), Arr("Command13", 3));
  auto documentUrl = [&] { return web()->view()->url().toString(); };
  // What the page itself says about its title and address.
  auto pageAnswer = [&] {
    const QString answer = PageJs(web(), QStringLiteral("document.title + '|' + location.href"), 30000).toString();
    EXPECT_FALSE(answer.isEmpty());
    return answer;
  };

  // A host and port with a path: the site's page opens, and the box shows its address.
  Text1(w.get())->setPlainText(hostPort + QStringLiteral("/maker/"));
  QSignalSpy loaded(web(), &WebBrowser1::loadFinished);
  move->click();
  EXPECT_EQ(location(), site.baseUrl() + QStringLiteral("/maker/"));
  EXPECT_EQ(AddressText(w.get()), location());
  ASSERT_TRUE(loaded.wait(30000));
  ASSERT_TRUE(WaitUntil([&] { return web()->LocationName() == QStringLiteral("Kanvuro"); }));

  // From a web page and from a stored page (whose date labels are on display).
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored page" : "web page");
    if (stored) {
      Button(w.get(), "Command14")->click();
      ASSERT_TRUE(location().endsWith(QStringLiteral("/2120260310.htm#L011"))) << location().toStdString();
      ASSERT_TRUE(WaitUntil([&] { return pageAnswer().endsWith('|' + location()); }));
      ASSERT_EQ(Label(w.get(), "Label4")->text(), QStringLiteral("2026/03/10"));
    }
    const QString shown = location();
    const QString page = pageAnswer();
    ASSERT_TRUE(page.endsWith('|' + shown)) << page.toStdString();
    const QString dateLabel = Label(w.get(), "Label4")->text();
    for (const QString &typed : {QStringLiteral("これはアドレスではありません"), QStringLiteral("myhost/maker/"),
                                 QStringLiteral("javascript:document.title='typed'"),
                                 QStringLiteral("data:text/html,<title>data</title>"), QString()}) {
      SCOPED_TRACE(typed.toStdString());
      QSignalSpy started(web()->view(), &QWebEngineView::loadStarted);
      Text1(w.get())->setPlainText(typed);
      move->click();
      EXPECT_EQ(location(), shown);
      EXPECT_EQ(Text1(w.get())->toPlainText(), typed);
      EXPECT_EQ(Label(w.get(), "Label4")->text(), dateLabel);
      EXPECT_EQ(documentUrl(), shown);
      // The page itself answers as before: nothing was loaded or run in it.
      EXPECT_EQ(pageAnswer(), page);
      EXPECT_EQ(started.count(), 0);
    }
  }
}

TEST_F(BrowserBarTest, WeatherAddressesFollowTheArea) {
  struct Case {
    int intken;
    const char *strturl;
    const char *daily, *weekly;
  } cases[] = {{13, "kanto", "/cww/docs/yoho/s13.html", "/cww/docs/week/kanto.html"},
               {1, "hokkaido", "/cww/docs/yoho/s1.html", "/cww/docs/week/hokkaido.html"}};
  for (const Case &c : cases) {
    w->State().intken = qint16(c.intken);
    w->State().strturl = QLatin1String(c.strturl);
    Button(w.get(), Arr("Command20", 2))->click();
    EXPECT_EQ(location(), site.baseUrl() + QLatin1String(c.daily));
    EXPECT_EQ(AddressText(w.get()), location());
    Button(w.get(), Arr("Command20", 3))->click();
    EXPECT_EQ(location(), site.baseUrl() + QLatin1String(c.weekly));
    EXPECT_EQ(AddressText(w.get()), location());
  }
  // The page that the site serves for 東京 is the forecast of 東京.
  openAndWait(DailyForecastUrl(13));
  EXPECT_TRUE(web()->LocationName().contains(QStringLiteral("東京"))) << web()->LocationName().toStdString();
}

// A link followed in the view (one of the home page, one of a stored page to the web) shows the
// page on display in the address box; a stored page's date shows in the date labels. The
// program's own moves keep their rules: ">" onto a missing date keeps "データがありません".
TEST_F(BrowserBarTest, AddressBoxFollowsLinksFollowedInTheView) {
  home.writePage(QStringLiteral("1120260311.htm"));
  const QString weather = site.baseUrl() + QStringLiteral("/cww/docs/yoho/s13.html");
  {
    QSaveFile page(home.html(QStringLiteral("1120260312.htm")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(UnicodeToSjis(QStringLiteral("<HTML><BODY><A id=\"out\" HREF=\"") + weather +
                             QStringLiteral("\">天気</A></BODY></HTML>")));
    ASSERT_TRUE(page.commit());
  }
  const auto click = [&](const QString &selector) {
    QSignalSpy loaded(web(), &WebBrowser1::loadFinished);
    ASSERT_TRUE(PageJs(web(), QStringLiteral("(function(){var a=%1;if(!a)return false;a.click();return true;})()")
                                  .arg(selector))
                    .toBool())
        << selector.toStdString();
    ASSERT_TRUE(loaded.wait(30000));
  };
  const auto labels = [&] { return Label(w.get(), "Label4")->text() + Label(w.get(), "Label6")->text(); };
  ASSERT_EQ(labels(), QStringLiteral("2026/03/10(火)"));

  {
    QSignalSpy loaded(web(), &WebBrowser1::loadFinished);
    Button(w.get(), Arr("Command20", 0))->click();  // Home
    ASSERT_TRUE(loaded.wait(30000));
  }
  ASSERT_EQ(AddressText(w.get()), WebBrowser1::HomeUrl());
  click(QStringLiteral("Array.from(document.links).find(a=>a.href.endsWith('/html/1120260311.htm'))"));
  const QString page = QStringLiteral("kanvuro-store://local/html/1120260311.htm");
  EXPECT_EQ(location(), page);
  EXPECT_EQ(AddressText(w.get()), page);
  EXPECT_EQ(labels(), QStringLiteral("2026/03/11(水)"));

  openAndWait(home.html(QStringLiteral("1120260312.htm")));
  click(QStringLiteral("document.getElementById('out')"));
  EXPECT_EQ(AddressText(w.get()), weather);
  // A web page has no date: the labels stay.
  EXPECT_EQ(labels(), QStringLiteral("2026/03/11(水)"));

  // ">" from 10 March (the state's date) onto 11 March, then onto 12 March, which has no
  // listing page of the media on display: the box says so, also once the page has loaded.
  w->State().intMedia = 1;
  Button(w.get(), "Command9")->click();
  ASSERT_NE(AddressText(w.get()), QStringLiteral("データがありません"));
  w->State().intMedia = 2;
  QSignalSpy loaded(web(), &WebBrowser1::loadFinished);
  Button(w.get(), "Command9")->click();
  ASSERT_EQ(AddressText(w.get()), QStringLiteral("データがありません"));
  ASSERT_TRUE(loaded.wait(30000));
  EXPECT_EQ(AddressText(w.get()), QStringLiteral("データがありません"));
}

// An address that cannot be reached: the view shows why, and the address box keeps the address,
// after "移動" and after the Enter rule (which leaves the box as it was typed).
TEST_F(BrowserBarTest, UnreachableAddressShowsWhyAndTheBoxKeepsIt) {
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const QString address = QStringLiteral("http://127.0.0.1:%1/maker/").arg(closed.serverPort());
  closed.close();
  const auto shown = [&](const QString &named) {
    return WaitUntil([&] {
      return PageJs(web(), QStringLiteral("document.body ? document.body.innerText : ''"))
          .toString()
          .contains(QStringLiteral("「") + named + QStringLiteral("」を表示できませんでした。"));
    });
  };
  Text1(w.get())->setPlainText(address);
  Button(w.get(), Arr("Command13", 3))->click();
  EXPECT_TRUE(shown(address));
  EXPECT_EQ(web()->LocationName(), QStringLiteral("ページを表示できません"));
  EXPECT_EQ(AddressText(w.get()), address);

  const QString typed = QStringLiteral("www.kanvuro.invalid/番組");
  Text1(w.get())->setPlainText(typed);
  w->AddressBoxRule();
  EXPECT_TRUE(shown(AddressToUrl(typed).toString()));
  EXPECT_EQ(Text1(w.get())->toPlainText(), typed);
}

}  // namespace

namespace {

// "設定" and "消去" open their dialogs modally over the window.
TEST_F(BrowserBarTest, SettingsAndCleanupOpenTheirDialogsModally) {
  home.writePage(QStringLiteral("1120260310.htm"));
  for (const char *name : {"Command18", "Command3"}) {
    QString seen;
    QWidget *seenParent = nullptr;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, w.get(), [&] {
      auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      closer.stop();
      seen = QString::fromLatin1(dialog->metaObject()->className());
      seenParent = dialog->parentWidget();
      dialog->done(QDialog::Rejected);
    });
    closer.start(20);
    Button(w.get(), QLatin1String(name))->click();
    closer.stop();
    EXPECT_EQ(seen, QLatin1String(std::string(name) == "Command18" ? "frmSet" : "frmKillHtmlFile")) << name;
    EXPECT_EQ(seenParent, w.get()) << name;
  }
  // Nothing was deleted by closing the cleanup dialog.
  EXPECT_TRUE(QFile::exists(home.html(QStringLiteral("1120260310.htm"))));
}

}  // namespace
