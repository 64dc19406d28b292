// What other processes and users can do to the search's index and store: shorten an index file
// while the program runs, damage a part so that it still looks well laid out, lead the index
// into the store through a symbolic link, and put pages there that cannot be read or are links.
#include "results_page.h"
#include "search_fixture.h"
#include "store_search.h"

#include <QDirIterator>
#include <QFileInfo>

#include <unistd.h>

namespace {

using search_test::HeaderRow;
using search_test::HourRow;
using search_test::StoredPage;

class CacheFaultsTest : public search_test::StoreFixture {
 protected:
  // A page with many cells, so that its date's index file is many times 4,096 bytes.
  void WriteLargePage() {
    QString rows;
    for (int k = 0; k < 400; ++k)
      rows += HourRow(QStringLiteral("L%1").arg(k * 100 + 5, 3, 10, QChar(u'0')), 5,
                      {QStringLiteral("長い番組の説明その%1 ドラマ").arg(k), QStringLiteral("別の局の番組%1").arg(k)});
    writePage("1120261227.htm",
              StoredPage(QStringLiteral("<table border=\"1\">\n") + HeaderRow({"NHK総合", "東京放送"}) + rows + "</table>\n"));
  }
  // The index file of a date (yyyymmdd).
  QString indexFile(const char *date) const { return StoreSearch::CacheFolder(home.path()) + date + ".idx"; }

  static qint64 Hits(StoreSearch &search, const QString &query) {
    SearchRequest request;
    request.query = query;
    return search.Run(request, {}).hits;
  }
};

// An index file cut short by another process while the index is in use (truncate, rsync
// --inplace) must neither kill the program (SIGBUS on a mapping) nor give wrong hits.
TEST_F(CacheFaultsTest, AnIndexFileShortenedWhileTheProgramRunsIsBuiltAnew) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WriteLargePage();
  // The child ends without the fixture's destructor: it removes its own folders first.
  const auto end = [this](int status) {
    QDir(home.path()).removeRecursively();
    cacheHome.remove();
    std::_Exit(status);
  };
  EXPECT_EXIT(
      {
        StoreSearch search;
        const qint64 first = Hits(search, QStringLiteral("ドラマ"));
        QFile cache(indexFile("20261227"));
        if (cache.size() <= 3 * 4096 || !cache.resize(4096)) end(3);
        const qint64 second = Hits(search, QStringLiteral("ドラマ"));
        // Shortened again, to nothing, while a new object reads it.
        if (!cache.resize(0)) end(3);
        StoreSearch fresh;
        const qint64 third = Hits(fresh, QStringLiteral("ドラマ"));
        end(first == 409 && second == first && third == first ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A word replaced inside a cell's record keeps the layout valid: the checksum finds it, and the
// date's index is built again from its pages.
TEST_F(CacheFaultsTest, ARecordDamagedWithinAValidLayoutIsBuiltAnew) {
  {
    StoreSearch first;
    ASSERT_EQ(Hits(first, QStringLiteral("ＢＳドラマ")), 1);
  }
  QFile cache(indexFile("20261220"));
  ASSERT_TRUE(cache.open(QIODevice::ReadWrite));
  QByteArray block = cache.readAll();
  const auto utf16 = [](const QString &s) { return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2); };
  // A short text is kept as it stands (UTF-16), a longer one compressed.
  const QByteArray from = utf16(QStringLiteral("ＢＳドラマ")), to = utf16(QStringLiteral("ＢＳドロマ"));
  ASSERT_EQ(block.count(from), 1);
  block.replace(from, to);
  ASSERT_TRUE(cache.seek(0));
  ASSERT_EQ(cache.write(block), block.size());
  cache.close();

  StoreSearch second;
  EXPECT_EQ(Hits(second, QStringLiteral("ドロマ")), 0);
  EXPECT_EQ(Hits(second, QStringLiteral("ＢＳドラマ")), 1);
  QFile rebuilt(indexFile("20261220"));
  ASSERT_TRUE(rebuilt.open(QIODevice::ReadOnly));
  EXPECT_EQ(rebuilt.readAll().count(from), 1);
}

// A cache home that is a symbolic link into the store, or holds one on the way to the index
// folder: no index file goes among the pages, and the search still answers.
TEST_F(CacheFaultsTest, ACacheLedIntoTheStoreByASymbolicLinkIsNotUsed) {
  const QString html = home.filePath("html");
  const QStringList pages = QDir(html).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  const QString linkHome = cacheHome.filePath("link-home");
  ASSERT_EQ(::symlink(QFile::encodeName(html).constData(), QFile::encodeName(linkHome).constData()), 0);
  QTemporaryDir otherHome;
  ASSERT_EQ(::symlink(QFile::encodeName(home.filePath("image")).constData(),
                      QFile::encodeName(otherHome.filePath("kanvuro")).constData()),
            0);
  for (const QString &cache : {linkHome, linkHome + "/sub", otherHome.path()}) {
    SCOPED_TRACE(cache.toStdString());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    StoreSearch search;
    EXPECT_EQ(Hits(search, QStringLiteral("ドラマ")), 9);
    EXPECT_EQ(QDir(html).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), pages);
    EXPECT_TRUE(QDir(home.filePath("image")).isEmpty());
  }
}

// Pages the search cannot read, and pages that are symbolic links (not followed), are counted and
// told on the results page.
TEST_F(CacheFaultsTest, PagesThatAreLinksAreCountedAndToldOnTheResultsPage) {
  // A link with a page's name to a file with a hit outside the store, and one whose target is gone.
  QTemporaryDir outside;
  const QString target = outside.filePath("page.htm");
  QFile t(target);
  ASSERT_TRUE(t.open(QIODevice::WriteOnly));
  t.write(UnicodeToSjis(StoredPage(HourRow("L005", 5, {"外のドラマ"}))));
  t.close();
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(htmlPath("1120261228.htm")).constData()), 0);
  ASSERT_EQ(::symlink("missing.htm", QFile::encodeName(htmlPath("1120261229.htm")).constData()), 0);
  StoreSearch search;
  SearchRequest request;
  request.query = QStringLiteral("ドラマ");
  std::vector<SearchHit> hits;
  const SearchOutcome o = search.Run(request, [&](std::vector<SearchHit> &&batch) {
    for (SearchHit &h : batch) hits.push_back(std::move(h));
  });
  EXPECT_EQ(o.hits, 9);
  EXPECT_EQ(o.linkedPages, 2);
  EXPECT_EQ(o.skippedPages, 0);
  EXPECT_EQ(o.pages, 7);
  EXPECT_EQ(UnreadPagesText(o), QStringLiteral("シンボリックリンクのページ 2 件は読みませんでした"));
  EXPECT_TRUE(ResultsPageTail(o).startsWith(QStringLiteral("<p id=\"summary\">シンボリックリンクのページ 2 件は読みませんでした<br>9 件")))
      << ResultsPageTail(o).toStdString();
  SearchOutcome both = o;
  both.skippedPages = 3;
  EXPECT_EQ(UnreadPagesText(both), QStringLiteral("読めないページが 3 件ありました。シンボリックリンクのページ 2 件は読みませんでした"));
}

}  // namespace
