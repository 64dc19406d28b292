// The favourites in a real view: the store's page of them with its links, and the marks in a
// stored page on display (the right programmes of a cell and of a row, with the find's marks,
// anew when the favourites change), the stored file byte for byte as it was.
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "favorite_marks.h"
#include "favorites.h"
#include "fixed_clock.h"
#include "page_find.h"
#include "search_fixture.h"
#include "sjis.h"
#include "store_replies.h"
#include "web_test_support.h"

using namespace webtest;

namespace {

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

QString Programme(const char *time, const char *title, const char *more = "") {
  return QStringLiteral("<b>%1</b> <b>%2</b>%3").arg(QLatin1String(time), QString::fromUtf8(title), QString::fromUtf8(more));
}

class FavoritesViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid() && cache_.isValid());
    using namespace search_test;
    page_ = UnicodeToSjis(StoredPage(
        QStringLiteral("<table border=\"1\">\n") + HeaderRow({"NHK総合", "東京放送"}) +
        HourRow("L019", 19,
                {Programme("19:00", "ドラマA", " 第1話<br>") + Programme("19:30", "ニュース"),
                 Programme("19:00", "ドラマA", " 第2話")}) +
        HourRow("L020", 20, {Programme("20:00", "野球"), Programme("20:00", "ドラマB")}) + QStringLiteral("</table>\n")));
    ASSERT_TRUE(WriteFile(home_.html(QStringLiteral("1120261220.htm")), page_));
    browser_ = std::make_unique<WebBrowser1>();
    browser_->resize(900, 700);
    browser_->show();
  }
  void TearDown() override { browser_.reset(); }

  void SetFavorites(const std::vector<Favorite> &favorites) {
    QString message;
    ASSERT_TRUE(SaveFavorites(favorites, &message)) << qPrintable(message);
  }

  // Loads a stored page and waits for the favourites' marks in it; the count marked.
  std::optional<int> LoadMarked(const QString &file) {
    QSignalSpy marked(browser_->favoriteMarks(), &FavoriteMarks::marked);
    browser_->Navigate(home_.html(file) + QStringLiteral("#L019"));
    if (!marked.wait(kLoadTimeoutMs)) return std::nullopt;
    return marked.last().at(1).toInt();
  }
  std::optional<int> Remarked() {
    QSignalSpy marked(browser_->favoriteMarks(), &FavoriteMarks::marked);
    browser_->favoriteMarks()->Refresh();
    if (!marked.wait(kLoadTimeoutMs)) return std::nullopt;
    return marked.last().at(1).toInt();
  }

  QVariant Js(const QString &script) { return RunScript(browser_.get(), script, kLoadTimeoutMs).value_or(QVariant()); }
  // The marked text of each cell that has any, blanks left out.
  QStringList MarkedCells() {
    return Js(QStringLiteral(
                  "Array.from(document.querySelectorAll('td')).map(td => Array.from("
                  "td.querySelectorAll('[data-kanvuro-favorite]')).map(s => s.textContent).join('')"
                  ".replace(/\\s+/g, '')).filter(t => t)"))
        .toStringList();
  }

  ProgramHome home_;
  QTemporaryDir cache_;
  ScopedEnv cacheEnv_{"XDG_CACHE_HOME", QFile::encodeName(cache_.path())};
  FixedClock clock_{JapanTime(QDate(2026, 12, 20), QTime(18, 0))};
  QByteArray page_;
  std::unique_ptr<WebBrowser1> browser_;
};

TEST_F(FavoritesViewTest, TheProgrammesAFavoriteFindsAreMarkedAndNothingElse) {
  // Two programmes start at 19:00 with the same title: the station tells them apart. The other
  // programme of the cell is no part of the mark.
  SetFavorites({{QStringLiteral("ドラマ 局:東京"), false, 5}});
  const QDateTime written = QFileInfo(home_.html(QStringLiteral("1120261220.htm"))).lastModified();
  EXPECT_EQ(LoadMarked(QStringLiteral("1120261220.htm")), 2);
  EXPECT_EQ(MarkedCells(), (QStringList{"19:00ドラマA第2話", "20:00ドラマB"}));
  EXPECT_EQ(Js(QStringLiteral("document.querySelector('[data-kanvuro-favorite]').title")).toString(),
            QStringLiteral("お気に入り: ドラマ 局:東京"));

  SetFavorites({{QStringLiteral("ドラマ"), false, 5}, {QStringLiteral("野球"), true, 5}});
  EXPECT_EQ(Remarked(), 4);
  EXPECT_EQ(MarkedCells(), (QStringList{"19:00ドラマA第1話", "19:00ドラマA第2話", "20:00野球", "20:00ドラマB"}));

  SetFavorites({});
  EXPECT_EQ(Remarked(), 0);
  EXPECT_TRUE(MarkedCells().isEmpty());

  // The page is still the stored one: the same bytes, the store's policy, no script of its own.
  EXPECT_EQ(ReadFile(home_.html(QStringLiteral("1120261220.htm"))), page_);
  EXPECT_EQ(QFileInfo(home_.html(QStringLiteral("1120261220.htm"))).lastModified(), written);
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('meta[http-equiv=\"Content-Security-Policy\"]').length")).toInt(), 1);
}

// The find's marks and the favourites' in one page: each sees the other's, the find's colour on top.
TEST_F(FavoritesViewTest, TheFindAndTheFavoritesMarkTogether) {
  SetFavorites({{QStringLiteral("ドラマ 局:東京"), false, 5}});
  ASSERT_EQ(LoadMarked(QStringLiteral("1120261220.htm")), 2);
  std::optional<std::pair<int, int>> found;
  browser_->find()->Find(QStringLiteral("ﾄﾞﾗﾏ"), false, [&](int current, int count) { found = {current, count}; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return found.has_value(); }, kLoadTimeoutMs));
  EXPECT_EQ(found->second, 3);
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('[data-kanvuro-favorite] [data-kanvuro-find]').length")).toInt(), 2);

  // Marked anew with the find's marks in: the favourites' go outside them.
  EXPECT_EQ(Remarked(), 2);
  EXPECT_EQ(MarkedCells(), (QStringList{"19:00ドラマA第2話", "20:00ドラマB"}));
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('[data-kanvuro-favorite] [data-kanvuro-find]').length")).toInt(), 2);
  found.reset();
  browser_->find()->Step(QStringLiteral("ﾄﾞﾗﾏ"), false, [&](int current, int count) { found = {current, count}; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return found.has_value(); }, kLoadTimeoutMs));
  EXPECT_EQ(found->second, 3);
  browser_->find()->Clear();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Js(QStringLiteral("document.querySelectorAll('[data-kanvuro-find]').length")).toInt() == 0; },
                              kLoadTimeoutMs));
  EXPECT_EQ(MarkedCells(), (QStringList{"19:00ドラマA第2話", "20:00ドラマB"}));
}

TEST_F(FavoritesViewTest, TheFavoritesPageListsTheComingProgrammesAndLeadsToTheirRows) {
  SetFavorites({{QStringLiteral("ドラマ"), true, 5}, {QStringLiteral("野球"), false, 5}});
  QSignalSpy loads(browser_.get(), &WebBrowser1::loadFinished);
  browser_->Navigate(QStringLiteral("kanvuro-store://local/favorites"));
  ASSERT_TRUE(loads.wait(kLoadTimeoutMs));
  EXPECT_EQ(Js(QStringLiteral("document.title")).toString(), QStringLiteral("お気に入りの番組"));
  const QStringList lines =
      Js(QStringLiteral("Array.from(document.querySelectorAll('a.hit')).map(a => a.innerText.replace(/\\s+/g, ' ').trim())"))
          .toStringList();
  EXPECT_EQ(lines, (QStringList{"2026/12/20(日) 19:00–19:30 NHK総合 ドラマA ★ドラマ",
                                "2026/12/20(日) 19:00–20:00 東京放送 ドラマA ★ドラマ",
                                "2026/12/20(日) 20:00–29:00 東京放送 ドラマB ★ドラマ",
                                "2026/12/20(日) 20:00–29:00 NHK総合 野球 ★野球"}))
      << "of one start, in the order of the favourites";
  EXPECT_EQ(Js(QStringLiteral("document.querySelectorAll('meta[http-equiv=\"Content-Security-Policy\"]').length")).toInt(), 1);

  // A line is a link to the stored page at its row.
  QSignalSpy followed(browser_.get(), &WebBrowser1::locationFollowed);
  Js(QStringLiteral("document.querySelectorAll('a.hit')[2].click()"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return browser_->view()->url().fileName() == QStringLiteral("1120261220.htm"); },
                              kLoadTimeoutMs));
  EXPECT_EQ(browser_->view()->url().fragment(), QStringLiteral("L020"));
}

}  // namespace
