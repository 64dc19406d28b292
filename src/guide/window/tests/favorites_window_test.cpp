// The favourites in the main window (the cases take the window's activation and the keyboard's
// focus, so they run alone: CMakeLists.txt): added from the find bar, edited and deleted in their list,
// marked in the page on display; and the reminders on a real session bus (each case on a bus of
// its own), told through a notification service of the test's own and, without one, in a box of
// the window, driven by a fixed clock.
#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include "favorite_marks.h"
#include "favorites.h"
#include "favorites_dialog.h"
#include "find_bar.h"
#include "notification_listener.h"
#include "reminder_service.h"
#include "search_fixture.h"
#include "sjis.h"
#include "webbrowser1.h"
#include "window_fixture.h"

using namespace wt;

namespace {

QString Programme(const char *time, const char *title) {
  return QStringLiteral("<b>%1</b> <b>%2</b>").arg(QLatin1String(time), QString::fromUtf8(title));
}

QDateTime At(int hour, int minute) { return JapanTime(QDate(2026, 12, 20), QTime(hour, minute)); }

class FavoritesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cache.isValid());
    home.setupTokyo(true, false, false);
    home.set(QStringLiteral("intvb"), 1);
    using namespace search_test;
    QSaveFile page(home.html(QStringLiteral("1120261220.htm")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(UnicodeToSjis(StoredPage(
        QStringLiteral("<table border=\"1\">\n") + HeaderRow({"NHK総合", "東京放送"}) +
        HourRow("L018", 18, {Programme("18:00", "ニュース"), Programme("18:00", "アニメ")}) +
        HourRow("L019", 19, {Programme("19:00", "ドラマA"), Programme("19:00", "野球")}) +
        HourRow("L020", 20, {Programme("20:00", "ドラマB"), Programme("20:30", "映画")}) + QStringLiteral("</table>\n"))));
    ASSERT_TRUE(page.commit());
  }
  void TearDown() override {
    w.reset();
  }

  void SetFavorites(const std::vector<Favorite> &favorites) {
    QString message;
    ASSERT_TRUE(SaveFavorites(favorites, &message)) << qPrintable(message);
  }
  // The window loaded and shown at the current hour's page with the favourites' marks, its
  // reminders' first check done.
  void start() {
    w = std::make_unique<frmTevimo>();
    QSignalSpy checked(w->Reminders(), &ReminderService::checked);
    QSignalSpy marked(w->webBrowser()->favoriteMarks(), &FavoriteMarks::marked);
    w->Load();
    // Its first activation, as the program's start has it, shows the current hour's page (a
    // later one would move the view there again).
    w->setWindowState(Qt::WindowNoState);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->activateWindow();  // there is no window manager under Xvfb to do it
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    ASSERT_EQ(w->ActivationCount(), 1);
    ASSERT_TRUE(checked.count() > 0 || checked.wait(30000));
    ASSERT_TRUE(marked.count() > 0 || marked.wait(30000));
    bar = w->findChild<FindBar *>(QStringLiteral("FindBar"));
    ASSERT_NE(bar, nullptr);
  }
  // The reminders' timer has its turn now (as when Japan's clock reached the due time) and its
  // check ends.
  void timerTurn() {
    QSignalSpy checked(w->Reminders(), &ReminderService::checked);
    w->Reminders()->timer()->start(0);
    ASSERT_TRUE(checked.count() > 0 || checked.wait(30000));
  }
  static std::vector<QMessageBox *> ReminderBoxes() {
    std::vector<QMessageBox *> boxes;
    for (QWidget *top : QApplication::topLevelWidgets())
      if (auto *box = qobject_cast<QMessageBox *>(top); box && box->objectName() == QStringLiteral("ReminderBox") && box->isVisible())
        boxes.push_back(box);
    return boxes;
  }

  QTemporaryDir cache;
  ScopedEnv cacheEnv{"XDG_CACHE_HOME", QFile::encodeName(cache.path())};
  Home home;
  Hooks hooks;
  FixedClock clock{At(18, 50)};
  std::unique_ptr<frmTevimo> w;
  FindBar *bar = nullptr;
};

TEST_F(FavoritesWindowTest, TheFindBarAddsItsQueryAsAFavoriteAndThePageIsMarked) {
  start();
  bar->Open();
  auto *text = bar->findChild<QLineEdit *>(QStringLiteral("FindText"));
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return !w->webBrowser()->view()->page()->isLoading(); }));

  text->setText(QStringLiteral("ドラマ 局:大阪"));
  Button(bar, "FindAddFavorite")->click();
  ASSERT_EQ(hooks.messages.size(), 1u);
  EXPECT_TRUE(hooks.messages[0].text.contains(QStringLiteral("「局:大阪」に当たる局が"))) << qPrintable(hooks.messages[0].text);
  EXPECT_TRUE(LoadFavorites().empty());
  EXPECT_EQ(text->text(), QStringLiteral("ドラマ 局:大阪")) << "the text stays for the user to mend";

  QSignalSpy marked(w->webBrowser()->favoriteMarks(), &FavoriteMarks::marked);
  text->setText(QStringLiteral("ドラマ"));
  ASSERT_TRUE(WaitUntil([&] { return bar->countText() == QStringLiteral("1 / 2 件"); }));
  Button(bar, "FindAddFavorite")->click();
  const std::vector<Favorite> added = {{QStringLiteral("ドラマ"), false, 5}};
  EXPECT_EQ(LoadFavorites(), added);
  EXPECT_EQ(bar->countText(), QStringLiteral("★追加しました"));
  ASSERT_TRUE(marked.wait(30000));
  EXPECT_EQ(marked.last().at(1).toInt(), 2);

  // The same query again (Ctrl+D in the bar) is no second favourite.
  text->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return text->hasFocus(); }, 5000));
  QTest::keyClick(text, Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(bar->countText(), QStringLiteral("★登録済みです"));
  EXPECT_EQ(LoadFavorites(), added);
  EXPECT_EQ(hooks.messages.size(), 1u);
}

TEST_F(FavoritesWindowTest, TheListEditsAndDeletesAndRefusesARowThatCannotBeOne) {
  SetFavorites({{QStringLiteral("ドラマ"), false, 5}, {QStringLiteral("野球"), true, 10}});
  start();
  bar->Open();
  Button(bar, "FindFavorites")->click();
  auto *dialog = w->findChild<FavoritesDialog *>(QStringLiteral("FavoritesDialog"));
  ASSERT_NE(dialog, nullptr);
  auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("FavoriteList"));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("野球"));
  EXPECT_EQ(table->item(1, 1)->checkState(), Qt::Checked);
  EXPECT_EQ(qobject_cast<QSpinBox *>(table->cellWidget(1, 2))->value(), 10);

  // A row of filters alone: told with its row, nothing written, the dialog stays.
  const QByteArray before = [&] {
    QFile f(home.ini());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  table->item(0, 0)->setText(QStringLiteral("時:19-23"));
  Button(dialog, "FavoriteSave")->click();
  ASSERT_EQ(hooks.messages.size(), 1u);
  EXPECT_TRUE(hooks.messages[0].text.startsWith(QStringLiteral("1 行目: お気に入りにする言葉がありません")))
      << qPrintable(hooks.messages[0].text);
  EXPECT_TRUE(dialog->isVisible());
  QFile f(home.ini());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  f.close();

  // Mended, the other row deleted and its minutes changed: written, the marks follow.
  table->item(0, 0)->setText(QStringLiteral("ドラマ 時:19-23"));
  table->item(0, 1)->setCheckState(Qt::Checked);
  table->selectRow(1);
  Button(dialog, "FavoriteDelete")->click();
  ASSERT_EQ(table->rowCount(), 1);
  qobject_cast<QSpinBox *>(table->cellWidget(0, 2))->setValue(15);
  QSignalSpy marked(w->webBrowser()->favoriteMarks(), &FavoriteMarks::marked);
  Button(dialog, "FavoriteSave")->click();
  const std::vector<Favorite> saved = {{QStringLiteral("ドラマ 時:19-23"), true, 15}};
  EXPECT_EQ(LoadFavorites(), saved);
  ASSERT_TRUE(marked.wait(30000));
  EXPECT_EQ(marked.last().at(1).toInt(), 2);
  EXPECT_TRUE(WaitUntil([&] { return !w->findChild<FavoritesDialog *>(QStringLiteral("FavoritesDialog")); }));
}

TEST_F(FavoritesWindowTest, ThePageOfTheFavoritesFromTheList) {
  SetFavorites({{QStringLiteral("ドラマ"), false, 5}});
  start();
  bar->Open();
  Button(bar, "FindFavorites")->click();
  auto *dialog = w->findChild<FavoritesDialog *>(QStringLiteral("FavoritesDialog"));
  ASSERT_NE(dialog, nullptr);
  Button(dialog, "FavoritePage")->click();
  ASSERT_TRUE(WaitUntil([&] { return w->webBrowser()->LocationName() == QStringLiteral("お気に入りの番組"); }));
  EXPECT_EQ(AddressText(w.get()), QStringLiteral("kanvuro-store://local/favorites"));
  EXPECT_EQ(PageJs(w->webBrowser(), QStringLiteral("document.querySelectorAll('a.hit').length")).toInt(), 2);
}

TEST_F(FavoritesWindowTest, ARemindingFavoriteIsToldOnTheDesktopOnceAndLeadsToItsRow) {
  NotificationListener listener;
  QString error;
  ASSERT_TRUE(listener.Start(&error)) << qPrintable(error);
  SetFavorites({{QStringLiteral("ドラマ"), true, 5}, {QStringLiteral("野球"), false, 5}});
  start();
  EXPECT_EQ(w->Reminders()->NextDue(), At(18, 55)) << "the timer waits for Japan's clock";
  EXPECT_TRUE(listener.calls().empty());
  const int wait = w->Reminders()->timer()->remainingTime();
  EXPECT_GT(wait, 4 * 60 * 1000);
  EXPECT_LE(wait, 5 * 60 * 1000 + 1000);

  clock.Set(At(18, 55));
  QSignalSpy told(w->Reminders(), &ReminderService::told);
  timerTurn();
  ASSERT_TRUE(told.count() > 0 || told.wait(30000));
  ASSERT_EQ(listener.calls().size(), 1u);
  const NotificationListener::Call call = listener.calls()[0];
  EXPECT_EQ(call.summary, QStringLiteral("ドラマA"));
  EXPECT_EQ(call.body, QStringLiteral("2026/12/20(日) 19:00 から　NHK総合\nお気に入り: ドラマ"));
  EXPECT_EQ(call.actions, (QStringList{"default", "番組表を開く"}));
  EXPECT_EQ(w->Reminders()->NextDue(), At(19, 55));

  // Once only, also in a check that comes again before the start.
  clock.Set(At(18, 58));
  timerTurn();
  EXPECT_EQ(listener.calls().size(), 1u);

  // The click brings the window to the programme's row.
  w->webBrowser()->Navigate(QStringLiteral("kanvuro-store://local/"));
  w->showMinimized();
  listener.Click(call.id);
  ASSERT_TRUE(WaitUntil([&] { return w->webBrowser()->LocationURL().endsWith(QStringLiteral("/html/1120261220.htm#L019")); }));
  EXPECT_FALSE(w->isMinimized());
  EXPECT_EQ(AddressText(w.get()), QStringLiteral("kanvuro-store://local/html/1120261220.htm#L019"));

  // After a restart: nothing told again; the next programme when it is due.
  w.reset();
  start();
  EXPECT_EQ(listener.calls().size(), 1u);
  clock.Set(At(19, 0));
  timerTurn();
  EXPECT_EQ(listener.calls().size(), 1u) << "started: too late, and told already";
  clock.Set(At(19, 56));
  timerTurn();
  ASSERT_TRUE(WaitUntil([&] { return listener.calls().size() == 2; }));
  EXPECT_EQ(listener.calls()[1].summary, QStringLiteral("ドラマB"));
}

TEST_F(FavoritesWindowTest, WithoutANotificationServiceTheWindowTellsAndSaysWhyOnce) {
  SetFavorites({{QStringLiteral("ドラマ"), true, 5}});
  clock.Set(At(18, 56));
  start();
  ASSERT_TRUE(WaitUntil([&] { return ReminderBoxes().size() == 1; }));
  QMessageBox *first = ReminderBoxes()[0];
  EXPECT_FALSE(first->isModal());
  EXPECT_TRUE(first->text().startsWith(QStringLiteral("ドラマA\n2026/12/20(日) 19:00 から　NHK総合"))) << qPrintable(first->text());
  EXPECT_TRUE(first->text().contains(QStringLiteral("デスクトップの通知が使えないため"))) << qPrintable(first->text());
  EXPECT_TRUE(w->isEnabled()) << "the window goes on";

  clock.Set(At(19, 56));
  timerTurn();
  ASSERT_TRUE(WaitUntil([&] { return ReminderBoxes().size() == 2; }));
  QMessageBox *second = ReminderBoxes()[0] == first ? ReminderBoxes()[1] : ReminderBoxes()[0];
  EXPECT_TRUE(second->text().startsWith(QStringLiteral("ドラマB\n"))) << qPrintable(second->text());
  EXPECT_FALSE(second->text().contains(QStringLiteral("デスクトップの通知"))) << "the reason once only";

  // Its button leads to the programme's row.
  auto *open = second->findChild<QAbstractButton *>(QStringLiteral("ReminderOpen"));
  ASSERT_NE(open, nullptr);
  open->click();
  ASSERT_TRUE(WaitUntil([&] { return w->webBrowser()->LocationURL().endsWith(QStringLiteral("/html/1120261220.htm#L020")); }));
  for (QMessageBox *box : ReminderBoxes()) box->close();
}

}  // namespace
