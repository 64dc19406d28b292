// The find bar: finding in the page on display with its keys, and the search of the store with
// its results page in the view (links, history, the address box, stopping, bad input).
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "find_bar.h"
#include "program_folder.h"
#include "sjis.h"
#include "slow_store.h"
#include "store_guard.h"
#include "store_search.h"
#include "store_address.h"
#include "store_replies.h"
#include "store_scheme.h"
#include "store_search_page.h"
#include "webbrowser1.h"
#include "window_fixture.h"

using namespace wt;

namespace {

// A stored page of one media and date: one row per hour 5 to 28 with the anchor of its hour,
// cells given by hour, and rows tall enough that the page scrolls to an anchor.
void WritePage(const Home &home, const QString &name, const std::map<int, QString> &cells) {
  QString page = QStringLiteral("<HTML><BODY><TABLE BORDER=1>\r\n<TR><TD>時</TD><TD>東京中央テレビ</TD></TR>\r\n");
  for (int h = 5; h <= 28; ++h) {
    const auto it = cells.find(h);
    const QString text = it == cells.end() ? QStringLiteral("天気予報") : it->second;
    page += QStringLiteral("<TR><TD><A NAME=\"L0%1\"></A>%2</TD><TD>%3<BR><BR><BR><BR><BR></TD></TR>\r\n")
                .arg(h, 2, 10, QLatin1Char('0'))
                .arg(h)
                .arg(text);
  }
  page += QStringLiteral("</TABLE></BODY></HTML>\r\n");
  QSaveFile f(home.html(name));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(UnicodeToSjis(page));
  ASSERT_TRUE(f.commit());
}

// Types text as an input method commits it (Japanese text comes that way, not as key presses).
void Type(QWidget *w, const QString &text) {
  QInputMethodEvent e;
  e.setCommitString(text);
  QApplication::sendEvent(w, &e);
}

// The lines of a results page: each hit's link and its text.
QStringList HitLinks(WebBrowser1 *browser) {
  return PageJs(browser, QStringLiteral("Array.from(document.querySelectorAll('a.hit')).map(a=>a.getAttribute('href'))"))
      .toStringList();
}

class FindBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cacheHome.isValid());
    home.setupTokyo(true, true, false);
    home.set(QStringLiteral("intvb"), 1);
    // 野球 three times on today's terrestrial page, once on its BS digital page, once tomorrow.
    WritePage(home, QStringLiteral("1120260310.htm"),
              {{8, QStringLiteral("プロ野球ニュース")}, {14, QStringLiteral("野球中継「巨人×阪神」")},
               {22, QStringLiteral("今日の野球")}, {10, QStringLiteral("ドラマ再放送")}});
    WritePage(home, QStringLiteral("2120260310.htm"), {{20, QStringLiteral("ＢＳ野球")}});
    WritePage(home, QStringLiteral("1120260311.htm"), {{7, QStringLiteral("高校野球")}});
  }
  void TearDown() override {
    w.reset();
  }
  // The window as loaded, with the current hour's page on display, shown.
  void start() {
    load();
    w->Activate();
    w->show();
    ASSERT_TRUE(WaitUntil([&] { return loaded() && !title().isEmpty(); }));
  }
  // The window as the program shows it: its first activation shows the current hour's page.
  // The focus tests use it (focus events need the active window).
  void startActive() {
    load();
    w->setWindowState(Qt::WindowNoState);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->activateWindow();  // there is no window manager under Xvfb to do it
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    ASSERT_EQ(w->ActivationCount(), 1);
    ASSERT_TRUE(WaitUntil([&] { return loaded() && !title().isEmpty(); }));
  }
  void load() {
    w = std::make_unique<frmTevimo>();
    w->Load();
    bar = w->findChild<FindBar *>(QStringLiteral("FindBar"));
    ASSERT_NE(bar, nullptr);
    text = bar->findChild<QLineEdit *>(QStringLiteral("FindText"));
    ASSERT_NE(text, nullptr);
  }
  void focusView() {
    w->FocusWebView();
    ASSERT_TRUE(WaitUntil([&] { return web()->isAncestorOf(QApplication::focusWidget()); }, 5000));
  }
  WebBrowser1 *web() const { return w->webBrowser(); }
  QString location() const { return web()->LocationURL(); }
  QString title() const { return web()->LocationName(); }
  QString count() const { return bar->countText(); }
  bool loaded() const { return !web()->view()->page()->isLoading(); }
  // Waits for the results page of query to be complete.
  bool resultsShown(const QString &query) {
    const bool ok = WaitUntil([&] {
      return loaded() && title() == query &&
             PageJs(web(), QStringLiteral("!!document.getElementById('summary')")).toBool();
    });
    if (!ok)
      ADD_FAILURE() << "results of " << query.toStdString() << " not shown: loading " << !loaded() << ", title "
                    << title().toStdString() << ", at " << web()->view()->url().toString().toStdString() << ", page "
                    << PageJs(web(), QStringLiteral("document.documentElement.outerHTML.slice(0, 600)"))
                           .toString()
                           .toStdString();
    return ok;
  }
  // The search's index files: one a date.
  int cacheFiles() const {
    return int(QDir(StoreSearch::CacheFolder(ProgramFolder())).entryList({QStringLiteral("*.idx")}, QDir::Files).size());
  }
  // The dates of the store's page files.
  int storeDates() const {
    QSet<QString> dates;
    for (const QString &f : QDir(home.html()).entryList({QStringLiteral("*.htm")}, QDir::Files)) dates.insert(f.mid(2, 8));
    return int(dates.size());
  }
  // 全日検索 of query from the bar's button (the bar open).
  void searchStore(const QString &query) {
    text->setText(query);
    Button(bar, "FindStore")->click();
  }
  // A store of dates slow pages (slow_store.h), the window started and a search of it begun by
  // the bar's button: its first lines on the page, the search still running.
  void startSlowSearch(int dates, const QString &query) {
    ASSERT_TRUE(slow_store::Write(home.html(), dates));
    start();
    bar->Open();
    searchStore(query);
    ASSERT_TRUE(WaitUntil([&] { return !HitLinks(web()).isEmpty(); }));
    ASSERT_FALSE(loaded()) << "the search ended before it could be stopped";
  }
  // The search of a store of dates pages was stopped when cachedAtStop dates had been indexed:
  // it ends, and only the dates that its threads had begun (one a thread) were indexed after
  // the stop; not every date was.
  void expectSearchStopped(int dates, int cachedAtStop) {
    ASSERT_TRUE(WaitForStoreSearchesToEnd(10000));
    const int cached = cacheFiles();
    EXPECT_LE(cached, cachedAtStop + kMaxSearchThreads);
    EXPECT_LT(cached, dates);
  }
  // The count n / m of the bar, or {0, 0} when it shows none.
  std::pair<int, int> matches() const {
    static const QRegularExpression kCount(QStringLiteral("^(\\d+) / (\\d+) 件$"));
    const QRegularExpressionMatch m = kCount.match(count());
    return m.hasMatch() ? std::make_pair(m.captured(1).toInt(), m.captured(2).toInt()) : std::make_pair(0, 0);
  }
  // The top of the table row that holds the anchor of that name, in the view's pixels (rounded).
  int rowTop(const QString &anchor) const {
    return qRound(PageJs(web(), QStringLiteral("(function(){var e=document.getElementsByName('%1')[0];"
                                               "return e ? e.closest('tr').getBoundingClientRect().top : -9999;})()")
                                    .arg(anchor))
                      .toDouble());
  }
  // Pixels of the view in the colours the find marks matches with (yellow, and orange for the
  // current one).
  int markedPixels() const {
    const QImage image = web()->view()->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 220 && c.green() > 120 && c.blue() < 90) ++n;
      }
    return n;
  }

  QTemporaryDir cacheHome;
  ScopedEnv cacheEnv{"XDG_CACHE_HOME", QFile::encodeName(cacheHome.path())};
  Home home;
  Hooks hooks;
  FixedClock clock{JapanTime(QDate(2026, 3, 10), QTime(12, 30))};
  std::unique_ptr<frmTevimo> w;
  FindBar *bar = nullptr;
  QLineEdit *text = nullptr;
};

// Tests that need the keyboard focus or the activation of a window belong to a suite whose name
// ends in "FocusTest"; those suites run alone (CMakeLists.txt).
using FindBarFocusTest = FindBarTest;

// The next match after n of m, and the one before.
int After(int n, int m) { return n % m + 1; }
int Before(int n, int m) { return n == 1 ? m : n - 1; }

TEST_F(FindBarFocusTest, KeysFindInThePageOnDisplay) {
  startActive();
  focusView();
  const QString page = location();
  ASSERT_TRUE(page.endsWith(QStringLiteral("/html/1120260310.htm#L011"))) << page.toStdString();
  const QRect viewPlace = TwipsOf(web());
  // An address that the Enter rule would go to: Enter in the bar must not.
  Text1(w.get())->setPlainText(QStringLiteral("http://www.kanvuro.invalid/"));
  ASSERT_EQ(markedPixels(), 0);

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(bar->isVisible());
  ASSERT_TRUE(WaitUntil([&] { return text->hasFocus(); }, 5000));
  // Over the view's lower edge; nothing moved.
  EXPECT_EQ(bar->geometry().bottom(), web()->geometry().bottom());
  EXPECT_EQ(bar->geometry().left(), web()->geometry().left());
  EXPECT_EQ(bar->width(), web()->width());
  EXPECT_LT(bar->height(), web()->height() / 3);
  EXPECT_EQ(TwipsOf(web()), viewPlace);
  EXPECT_EQ(count(), QString());

  Type(text, QStringLiteral("野球"));
  ASSERT_TRUE(WaitUntil([&] { return matches().second == 3; }, 10000)) << count().toStdString();
  int at = matches().first;
  ASSERT_GE(at, 1);
  EXPECT_TRUE(WaitUntil([&] { return markedPixels() > 0; }, 5000));
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool forward;
  } const steps[] = {{Qt::Key_Return, Qt::NoModifier, true}, {Qt::Key_F3, Qt::NoModifier, true},
                     {Qt::Key_Enter, Qt::NoModifier, true},  {Qt::Key_Return, Qt::ShiftModifier, false},
                     {Qt::Key_F3, Qt::ShiftModifier, false}, {Qt::Key_F3, Qt::ShiftModifier, false}};
  for (const Step &s : steps) {
    SCOPED_TRACE(QKeySequence(s.key | s.modifiers).toString().toStdString());
    const int want = s.forward ? After(at, 3) : Before(at, 3);
    QTest::keyClick(text, s.key, s.modifiers);
    EXPECT_TRUE(WaitUntil([&] { return matches() == std::make_pair(want, 3); }, 10000)) << count().toStdString();
    at = want;
  }
  // F3 also while the view has the focus.
  focusView();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
  EXPECT_TRUE(WaitUntil([&] { return matches() == std::make_pair(After(at, 3), 3); }, 10000)) << count().toStdString();
  // None of the Enters went to the address box's rule.
  EXPECT_EQ(location(), page);
  EXPECT_EQ(Text1(w.get())->toPlainText(), QStringLiteral("http://www.kanvuro.invalid/"));

  // Ctrl+F again: the focus back in the bar, its text selected, so that typing replaces it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(WaitUntil([&] { return text->hasFocus(); }, 5000));
  EXPECT_EQ(text->selectedText(), QStringLiteral("野球"));
  Type(text, QStringLiteral("見つからない"));
  EXPECT_TRUE(WaitUntil([&] { return count() == QStringLiteral("0 / 0 件"); }, 10000)) << count().toStdString();
  text->selectAll();
  QTest::keyClick(text, Qt::Key_Backspace);
  EXPECT_TRUE(WaitUntil([&] { return count().isEmpty(); }, 10000)) << count().toStdString();
  Type(text, QStringLiteral("ドラマ"));
  EXPECT_TRUE(WaitUntil([&] { return count() == QStringLiteral("1 / 1 件"); }, 10000)) << count().toStdString();
  EXPECT_TRUE(WaitUntil([&] { return markedPixels() > 0; }, 5000));

  // Esc: closed, no marks left, the view has the focus, the address box and the page as they were.
  QTest::keyClick(text, Qt::Key_Escape);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_TRUE(WaitUntil([&] { return web()->isAncestorOf(QApplication::focusWidget()); }, 5000));
  EXPECT_TRUE(WaitUntil([&] { return markedPixels() == 0; }, 5000));
  EXPECT_EQ(location(), page);
  EXPECT_EQ(Text1(w.get())->toPlainText(), QStringLiteral("http://www.kanvuro.invalid/"));
  // F3 does nothing while the bar is closed; Ctrl+F opens it with the text found anew.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
  EXPECT_FALSE(bar->isVisible());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(WaitUntil([&] { return count() == QStringLiteral("1 / 1 件"); }, 10000)) << count().toStdString();
}

// The bar finds in a stored page what 全日検索 finds in it: width, letter case and compatibility
// forms folded (ﾄﾞﾗﾏ = ドラマ, ＮＨＫ = nhk, ㍻ = 平成, ５ = 5), a word split by an inline tag found,
// one split by a line break not. Each cell here holds a word once, so the bar's count is the
// number of the search's hits in the page.
TEST_F(FindBarTest, FindsWhatTheStoreSearchFindsInThePage) {
  WritePage(home, QStringLiteral("1120260312.htm"),
            {{8, QStringLiteral("月９ドラマ「東京ラブストーリー」")}, {9, QStringLiteral("ﾄﾞﾗﾏ　ＮＨＫ特集")},
             {10, QStringLiteral("ドラ<B>マ</B>の日 nhk")}, {11, QStringLiteral("ドラ<BR>マ")},
             {12, QStringLiteral("㍻の名曲 ５時間")}, {13, QStringLiteral("平成ドラマ館 5時間")}});
  start();
  QSignalSpy loaded(web(), &WebBrowser1::loadFinished);
  web()->Navigate(home.html(QStringLiteral("1120260312.htm#L007")));
  ASSERT_TRUE(loaded.wait(30000));
  bar->Open();
  StoreSearch search;
  for (const QString &word : {QStringLiteral("ﾄﾞﾗﾏ"), QStringLiteral("ドラマ"), QStringLiteral("NHK"),
                              QStringLiteral("ＮＨＫ"), QStringLiteral("平成"), QStringLiteral("５時")}) {
    SCOPED_TRACE(word.toStdString());
    SearchRequest request;
    request.query = word;
    request.from = request.to = QDate(2026, 3, 12);
    const SearchOutcome outcome = search.Run(request, [](std::vector<SearchHit> &&) {});
    ASSERT_GT(outcome.hits, 0);
    text->setText(word);
    EXPECT_TRUE(WaitUntil([&] { return matches().second == outcome.hits; }, 10000))
        << count().toStdString() << " against " << outcome.hits << " hits";
    EXPECT_TRUE(WaitUntil([&] { return markedPixels() > 0; }, 5000));
  }
}

TEST_F(FindBarTest, BarFollowsTheViewWhenTheResizeRuleChangesIt) {
  start();
  bar->Open();
  w->resize(1200, 600);
  w->ApplyResizeRule();
  EXPECT_EQ(bar->geometry().bottom(), web()->geometry().bottom());
  EXPECT_EQ(bar->width(), web()->width());
  w->resize(1400, 800);
  w->ApplyResizeRule();
  EXPECT_EQ(bar->geometry().bottom(), web()->geometry().bottom());
  EXPECT_EQ(bar->width(), web()->width());
}

// 全日検索: the results page in the view, each line a link to the stored page at its row; Back
// comes back to the results; the address box shows the results page, the date labels stay.
TEST_F(FindBarTest, StoreSearchShowsTheResultsPageWithLinksToTheStoredPages) {
  start();
  w->show();
  const QString labels = Label(w.get(), "Label4")->text() + Label(w.get(), "Label6")->text();
  ASSERT_EQ(labels, QStringLiteral("2026/03/10(火)"));
  bar->Open();
  searchStore(QStringLiteral(" 野球 "));
  const QString results = StoreSearchUrl(QStringLiteral("野球")).toString();
  EXPECT_EQ(location(), results);
  EXPECT_EQ(AddressText(w.get()), results);
  EXPECT_EQ(Label(w.get(), "Label4")->text() + Label(w.get(), "Label6")->text(), labels);
  ASSERT_TRUE(resultsShown(QStringLiteral("野球")));
  EXPECT_EQ(location(), results);

  // From the current hour (12:30) on in date and hour order, then what is over (8 時).
  const QStringList expected = {QStringLiteral("kanvuro-store://local/html/1120260310.htm#L014"),
                                QStringLiteral("kanvuro-store://local/html/2120260310.htm#L020"),
                                QStringLiteral("kanvuro-store://local/html/1120260310.htm#L022"),
                                QStringLiteral("kanvuro-store://local/html/1120260311.htm#L007"),
                                QStringLiteral("kanvuro-store://local/html/1120260310.htm#L008")};
  EXPECT_EQ(HitLinks(web()), expected);
  // The bar finds in the results page too: the heading and the five lines.
  text->setText(QStringLiteral("野球"));
  EXPECT_TRUE(WaitUntil([&] { return matches() == std::make_pair(1, 6); }, 10000)) << count().toStdString();
  EXPECT_EQ(PageJs(web(), QStringLiteral("document.querySelectorAll('a.hit')[0].innerText")).toString(),
            QStringLiteral("2026/03/10(火) 14時 地上波 東京中央テレビ 野球中継「巨人×阪神」"));
  EXPECT_TRUE(PageJs(web(), QStringLiteral("document.getElementById('summary').innerText")).toString().startsWith(
      QStringLiteral("5 件")));
  // The store's policy stands first in the page.
  EXPECT_EQ(PageJs(web(), QStringLiteral("document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]')"
                                         ".getAttribute('content')"))
                .toString()
                .toUtf8(),
            StorePolicyElement().mid(StorePolicyElement().indexOf("content=\"") + 9).chopped(2));

  // The user clicks the third line: the stored page at the row of the hit.
  const QVariantList at =
      PageJs(web(), QStringLiteral("(function(){var b=document.querySelectorAll('a.hit')[2].getBoundingClientRect();"
                                   "return [b.left+b.width/2, b.top+b.height/2];})()"))
          .toList();
  ASSERT_EQ(at.size(), 2);
  QWidget *input = web()->view()->focusProxy() ? web()->view()->focusProxy() : web()->view();
  QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(qRound(at[0].toDouble()), qRound(at[1].toDouble())));
  const QString hit = QStringLiteral("kanvuro-store://local/html/1120260310.htm#L022");
  ASSERT_TRUE(WaitUntil([&] { return location() == hit && loaded(); })) << location().toStdString();
  EXPECT_TRUE(WaitUntil([&] { return rowTop(QStringLiteral("L022")) == 0; }, 5000))
      << PageJs(web(), QStringLiteral("(function(){var e=document.getElementsByName('L022')[0];"
                                      "return location.href+' y='+window.scrollY+' h='+window.innerHeight+"
                                      "' t='+e.closest('tr').getBoundingClientRect().top;})()"))
             .toString()
             .toStdString();

  // Back: the results again (the search runs again), in the address box too.
  Button(w.get(), Arr("Command13", 0))->click();
  EXPECT_EQ(AddressText(w.get()), results);
  ASSERT_TRUE(resultsShown(QStringLiteral("野球")));
  EXPECT_EQ(location(), results);
  EXPECT_EQ(HitLinks(web()), expected);
}

// A line of the results page opens the stored page at its own address (the address box and the
// date labels show that page, here the BS digital page of 11 March at hour 25, 12 March on the
// clock) with the row of the hit at the top of the view and the bar open on the query: every
// match of its words marked, the hit current, also where two hits share their hour. Back
// returns to the results.
TEST_F(FindBarTest, ResultLineOpensThePageAtTheHitMarked) {
  // Two programme cells a row; hour 25 holds two hits and a cell with only one of the words.
  QString page = QStringLiteral("<HTML><BODY><TABLE BORDER=1>\r\n");
  for (int h = 5; h <= 28; ++h) {
    QString cells = QStringLiteral("<TD>天気予報</TD><TD>ニュース</TD>");
    if (h == 20) cells = QStringLiteral("<TD>ドラマ再放送</TD><TD>ニュース</TD>");
    if (h == 25)
      cells = QStringLiteral("<TD>ﾄﾞﾗﾏ「再放送」<BR><BR><BR><BR></TD><TD>ドラマ</TD></TR>\r\n"
                             "<TR><TD>天気予報</TD><TD>名作ドラマ<B>再放送</B><BR><BR><BR><BR></TD>");
    page += QStringLiteral("<TR><TD ROWSPAN=\"%1\"><A NAME=\"L0%2\"></A>%3</TD>%4</TR>\r\n")
                .arg(h == 25 ? 2 : 1)
                .arg(h, 2, 10, QLatin1Char('0'))
                .arg(h)
                .arg(cells);
  }
  // Room below the table, so that the last hours can come to the top of the view.
  page += QStringLiteral("</TABLE><DIV style=\"height:2000px\"></DIV></BODY></HTML>\r\n");
  {
    QSaveFile f(home.html(QStringLiteral("2120260311.htm")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(UnicodeToSjis(page));
    ASSERT_TRUE(f.commit());
  }
  start();
  w->resize(1200, 600);
  w->ApplyResizeRule();
  const QString labels = Label(w.get(), "Label4")->text() + Label(w.get(), "Label6")->text();
  ASSERT_EQ(labels, QStringLiteral("2026/03/10(火)"));
  bar->Open();
  searchStore(QStringLiteral("ドラマ 再放送"));
  const QString results = StoreSearchUrl(QStringLiteral("ドラマ 再放送")).toString();
  ASSERT_TRUE(resultsShown(QStringLiteral("ドラマ 再放送")));
  const QStringList links = HitLinks(web());
  const QString at25 = QStringLiteral("kanvuro-store://local/html/2120260311.htm#L025");
  // The coming programmes first, from the current hour on; the morning's one, past, at the end.
  ASSERT_EQ(links, (QStringList{QStringLiteral("kanvuro-store://local/html/2120260311.htm#L020"), at25,
                                QStringLiteral("kanvuro-store://local/html/2120260311.htm?hit=1#L025"),
                                QStringLiteral("kanvuro-store://local/html/1120260310.htm#L010")}));

  // The current mark's cell and the number of marks in the page.
  const auto currentCell = [&] {
    return PageJs(web(), QStringLiteral("(function(){var m=Array.from(document.querySelectorAll('[data-kanvuro-find]'))"
                                        ".filter(e=>getComputedStyle(e).backgroundColor=='rgb(255, 150, 50)');"
                                        "return m.length ? m[0].closest('td').textContent : '';})()"))
        .toString();
  };
  struct Case {
    int line;
    QString cell;
  } const cases[] = {{2, QStringLiteral("名作ドラマ再放送")}, {1, QStringLiteral("ﾄﾞﾗﾏ「再放送」")}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    if (c.line != cases[0].line) {
      // Back to the results, in the address box too.
      Button(w.get(), Arr("Command13", 0))->click();
      EXPECT_EQ(AddressText(w.get()), results);
      ASSERT_TRUE(resultsShown(QStringLiteral("ドラマ 再放送")));
    }
    const QVariantList point =
        PageJs(web(), QStringLiteral("(function(){var a=document.querySelectorAll('a.hit')[%1];a.scrollIntoView();"
                                     "var b=a.getBoundingClientRect();return [b.left+b.width/2, b.top+b.height/2];})()")
                          .arg(c.line))
            .toList();
    ASSERT_EQ(point.size(), 2);
    QWidget *input = web()->view()->focusProxy() ? web()->view()->focusProxy() : web()->view();
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(qRound(point[0].toDouble()), qRound(point[1].toDouble())));
    ASSERT_TRUE(WaitUntil([&] { return location() == at25 && loaded(); })) << location().toStdString();
    EXPECT_EQ(AddressText(w.get()), at25);
    EXPECT_EQ(Label(w.get(), "Label4")->text() + Label(w.get(), "Label6")->text(), QStringLiteral("2026/03/12(木)"));
    // The bar shows the query; its matches: ドラマ four times, 再放送 three times in the page.
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text(), QStringLiteral("ドラマ 再放送"));
    EXPECT_TRUE(WaitUntil([&] { return currentCell() == c.cell; }, 10000)) << currentCell().toStdString();
    EXPECT_EQ(matches().second, 7) << count().toStdString();
    EXPECT_EQ(rowTop(QStringLiteral("L025")), 0);
    EXPECT_GT(markedPixels(), 0);
  }
  // The guide state is the commands': the hour buttons still move in today's terrestrial page.
  EXPECT_EQ(w->State().strPageFile, QStringLiteral("1120260310.htm"));
}

// Blanks do nothing, a query the search refuses is told in a message box, characters Shift-JIS
// cannot hold find nothing, and a store folder that is gone is told on the results page.
TEST_F(FindBarTest, BadInputForTheStoreSearch) {
  start();
  bar->Open();
  const QString before = location();
  for (const QString &blank : {QString(), QStringLiteral("   "), QStringLiteral("　\t")}) {
    searchStore(blank);
    EXPECT_EQ(location(), before);
  }
  EXPECT_TRUE(hooks.messages.empty());

  searchStore(QString(300, u'野'));
  EXPECT_EQ(location(), before);
  ASSERT_EQ(hooks.messages.size(), 1u);
  EXPECT_EQ(hooks.messages[0].text, ParseQuery(QString(300, u'野')).message);
  EXPECT_EQ(hooks.messages[0].buttons, MsgButtons::Ok);

  searchStore(QStringLiteral("🎌"));
  ASSERT_TRUE(resultsShown(QStringLiteral("🎌")));
  EXPECT_TRUE(HitLinks(web()).isEmpty());
  EXPECT_TRUE(PageJs(web(), QStringLiteral("document.getElementById('summary').innerText")).toString().startsWith(
      QStringLiteral("0 件")));
  // In the page only the heading holds it.
  bar->FindNext();
  EXPECT_TRUE(WaitUntil([&] { return count() == QStringLiteral("1 / 1 件"); }, 10000)) << count().toStdString();

  ASSERT_TRUE(QDir(home.html()).removeRecursively());
  searchStore(QStringLiteral("野球"));
  ASSERT_TRUE(resultsShown(QStringLiteral("野球")));
  EXPECT_TRUE(PageJs(web(), QStringLiteral("document.getElementById('summary').innerText"))
                  .toString()
                  .contains(QStringLiteral("番組表のフォルダがありません")));
  EXPECT_EQ(hooks.messages.size(), 1u);
}

// A search of a large store stopped in the middle by Esc in the bar: the load stops, the search
// ends (no page of it is read any more), and the next search runs to its end.
TEST_F(FindBarFocusTest, EscStopsASearchThatIsStillRunning) {
  constexpr int kDates = 200;
  ASSERT_TRUE(slow_store::Write(home.html(), kDates));
  startActive();
  focusView();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(WaitUntil([&] { return text->hasFocus(); }, 5000));
  Type(text, QStringLiteral("野球"));
  QTest::keyClick(text, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(location(), StoreSearchUrl(QStringLiteral("野球")).toString());
  EXPECT_EQ(AddressText(w.get()), location());
  ASSERT_TRUE(WaitUntil([&] { return !HitLinks(web()).isEmpty(); }));
  ASSERT_FALSE(loaded()) << "the search ended before it could be stopped";

  QTest::keyClick(text, Qt::Key_Escape);
  const int cachedAtStop = cacheFiles();
  EXPECT_FALSE(bar->isVisible());
  EXPECT_TRUE(WaitUntil([&] { return web()->isAncestorOf(QApplication::focusWidget()); }, 5000));
  EXPECT_TRUE(WaitUntil([&] { return loaded(); }, 10000));
  expectSearchStopped(kDates, cachedAtStop);
  EXPECT_FALSE(PageJs(web(), QStringLiteral("!!document.getElementById('summary')")).toBool());

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(WaitUntil([&] { return text->hasFocus(); }, 5000));
  QTest::keyClick(text, Qt::Key_Enter, Qt::ControlModifier);
  ASSERT_TRUE(resultsShown(QStringLiteral("野球")));
  EXPECT_EQ(HitLinks(web()).size(), kDates + 5);
}

// A new query while a search runs: the running one stops, the new one shows.
TEST_F(FindBarTest, NewQueryWhileASearchRuns) {
  constexpr int kDates = 200;
  ASSERT_NO_FATAL_FAILURE(startSlowSearch(kDates, QStringLiteral("野球")));
  searchStore(QStringLiteral("ドラマ"));
  EXPECT_EQ(AddressText(w.get()), StoreSearchUrl(QStringLiteral("ドラマ")).toString());
  ASSERT_TRUE(resultsShown(QStringLiteral("ドラマ")));
  EXPECT_EQ(HitLinks(web()).size(), kDates + 1);
  EXPECT_EQ(cacheFiles(), storeDates());
  // The text typed while the other page loaded is found once this one has loaded, in the lines
  // out of sight too (and in the heading).
  EXPECT_TRUE(WaitUntil([&] { return matches().second == kDates + 2; }, 10000)) << count().toStdString();
}

// Text typed while a page loads is found in the page that comes in its place when another
// address is asked for before that load has ended: a new page, or the page on display before
// (which the view shows again without a load).
TEST_F(FindBarTest, FindWaitsForThePageThatCameInsteadOfTheOneLoading) {
  WritePage(home, QStringLiteral("1120260312.htm"), {{8, QStringLiteral("ドラマ")}, {9, QStringLiteral("月９ドラマ")}});
  const struct {
    const char *then;
    QString count;
  } cases[] = {{"1120260312.htm#L007", QStringLiteral("1 / 2 件")}, {"1120260310.htm#L009", QStringLiteral("1 / 1 件")}};
  start();
  bar->Open();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.then);
    Button(w.get(), "Command14")->click();  // today's page, with one ドラマ
    ASSERT_TRUE(WaitUntil([&] { return loaded() && location().endsWith(QStringLiteral("1120260310.htm#L011")); }));
    text->clear();
    QSignalSpy started(web()->view()->page(), &QWebEnginePage::loadStarted);
    web()->Navigate(home.html(QStringLiteral("1120260311.htm#L007")));  // no ドラマ in it
    ASSERT_TRUE(started.wait(10000));
    ASSERT_FALSE(loaded());
    text->setText(QStringLiteral("ドラマ"));
    web()->Navigate(home.html(QString::fromLatin1(c.then)));
    EXPECT_TRUE(WaitUntil([&] { return loaded() && count() == c.count; }, 10000))
        << count().toStdString() << " at " << location().toStdString();
  }
}

// The window closed while a search runs: the search ends with it, and a new window searches.
TEST_F(FindBarTest, ClosingTheWindowStopsItsSearch) {
  constexpr int kDates = 200;
  ASSERT_NO_FATAL_FAILURE(startSlowSearch(kDates, QStringLiteral("野球")));
  w.reset();
  expectSearchStopped(kDates, cacheFiles());

  start();
  bar->Open();
  searchStore(QStringLiteral("野球"));
  ASSERT_TRUE(resultsShown(QStringLiteral("野球")));
  EXPECT_EQ(HitLinks(web()).size(), kDates + 5);
}

TEST(FindBarStoreSearch, TextBecomesTheAddressOfItsResultsOrNothing) {
  EXPECT_EQ(StoreSearchFor(QStringLiteral(" 　")).kind, StoreSearchRequest::Nothing);
  const StoreSearchRequest refused = StoreSearchFor(QString(257, u'a'));
  EXPECT_EQ(refused.kind, StoreSearchRequest::Refused);
  EXPECT_EQ(refused.message, ParseQuery(QString(257, u'a')).message);
  EXPECT_EQ(StoreSearchFor(QString(256, u'a')).kind, StoreSearchRequest::Search);
  // Blanks at the ends go; the words and the blanks between them stay, whatever they hold.
  for (const QString &q : {QStringLiteral(" 野球 中継 "), QStringLiteral("#L013 & 100%")}) {
    const StoreSearchRequest search = StoreSearchFor(q);
    EXPECT_EQ(search.kind, StoreSearchRequest::Search);
    const QUrl url = AddressToUrl(search.address);
    EXPECT_TRUE(IsStoreSearchUrl(url)) << search.address.toStdString();
    EXPECT_EQ(StoreSearchQuery(url), q.trimmed());
  }
}

}  // namespace
