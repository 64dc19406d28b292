// Search over a store of fixture pages: a table of queries, the order of the hits, the batches,
// the limits and the stop request, and the index following the store as pages change.
#include "date_index.h"
#include "fold.h"
#include "japan_clock.h"
#include "results_page.h"
#include "search_fixture.h"
#include "store_naming.h"
#include "store_search.h"

#include <QDirIterator>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace {

using search_test::StoreFixture;

// A hit as "date media hour station: text #anchor", "-" for what it lacks.
QString Describe(const SearchHit &h) {
  QString text = h.text;
  text.replace(u'\n', u'/');
  return ShortDate(h.date) + u' ' + MediaName(h.media, h.page) + u' ' +
         (h.hour < 0 ? QStringLiteral("-") : QString::number(h.hour)) + u' ' +
         (h.station.isEmpty() ? QStringLiteral("-") : h.station) + QStringLiteral(": ") + text + QStringLiteral(" #") +
         h.file + u'#' + h.anchor;
}

struct Result {
  SearchOutcome outcome;
  QStringList hits;
  std::vector<SearchHit> raw;
  int batches = 0;
};

Result Search(StoreSearch &search, const SearchRequest &request, std::stop_token stop = {}) {
  Result r;
  r.outcome = search.Run(request, [&](std::vector<SearchHit> &&batch) {
    ++r.batches;
    for (SearchHit &h : batch) {
      r.hits << Describe(h);
      r.raw.push_back(std::move(h));
    }
  }, stop);
  return r;
}
Result Search(StoreSearch &search, const QString &query) {
  SearchRequest request;
  request.query = query;
  return Search(search, request);
}

std::string Show(const QStringList &l) { return l.join(QStringLiteral("\n")).toStdString(); }

class StoreSearchTest : public StoreFixture {};

const QStringList kDramaHits = {
    "2026/12/20 地上波 5 NHK総合: 5:00 ﾄﾞﾗﾏ 朝の連続 #1120261220.htm#L005",
    "2026/12/20 地上波 5 NHK総合: 5:40 ドラマスペシャル #1120261220.htm#L105",
    "2026/12/20 CATV-1 5 -: ｱﾆﾒ ﾄﾞﾗﾏ #3120261220.htm#L005",
    "2026/12/20 BSデジタル 6 BS朝日: ＢＳドラマ #2120261220.htm#L006",
    "2026/12/20 CATV-2 9 海外チャンネル: 海外ドラマ #3220261220.htm#L009",
    "2026/12/20 地上波 25 NHK総合: 深夜ドラマ #1120261220.htm#L025",
    "2026/12/21 地上波 5 NHK総合: ドラマ再放送 #1120261221.htm#L005",
    "2026/12/21 BSデジタル 23 BS朝日: 夜のドラマ #2120261221.htm#L023",
    "2026/12/21 BSデジタル 1 BS朝日: 深夜のドラマ #2120261221.htm#L001",
};

TEST_F(StoreSearchTest, TableOfQueries) {
  StoreSearch search;
  const struct {
    const char *query;
    QStringList hits;
  } cases[] = {
      // In date and hour order across media, width variants folded, a word split by a tag
      // found, but not in a script, a comment, the station form or across a line break.
      {"ドラマ", kDramaHits},
      {"ﾄﾞﾗﾏ", kDramaHits},
      {"ＤＲ", {}},
      {"ＮＨＫ", {"2026/12/20 地上波 5 東京放送: 5:10 ＮＨＫニュース #1120261220.htm#L005"}},
      {"nhk ニュース", {"2026/12/20 地上波 5 東京放送: 5:10 ＮＨＫニュース #1120261220.htm#L005"}},
      {"ドラマ 朝", {"2026/12/20 地上波 5 NHK総合: 5:00 ﾄﾞﾗﾏ 朝の連続 #1120261220.htm#L005"}},
      {"スペシャル\u3000ドラマ", {"2026/12/20 地上波 5 NHK総合: 5:40 ドラマスペシャル #1120261220.htm#L105"}},
      {"ドラマ 通販", {}},
      {"料理", {"2026/12/20 地上波 5 東京放送: 料理 #1120261220.htm#L105"}},
      {"document", {}},
      {"天気", {"2026/12/20 地上波 13 NHK総合: 天気 #1120261220.htm#L013"}},
      {"野球&サッカー", {"2026/12/20 地上波 13 東京放送: 野球&サッカー #1120261220.htm#L013"}},
      {"野球", {"2026/12/20 BSデジタル 12 BS朝日: プロ野球中継「巨人×阪神」 #2120261220.htm#L012",
                "2026/12/20 地上波 13 東京放送: 野球&サッカー #1120261220.htm#L013"}},
      {"amp", {}},
      {"手話", {"2026/12/20 地上波 21 NHK総合: 手話 きょうの健康 #1120261220.htm#L021"}},
      // Also the cell that a line break splits, and the damaged page as far as it decodes (its
      // bytes after ドラ read as Qt's decoder has them: FF as U+001A, 81 83 7D as "＜}").
      {"ﾄﾞﾗ", kDramaHits.mid(0, 5) + QStringList{"2026/12/20 地上波 21 東京放送: ドラ/マ #1120261220.htm#L021"} +
                  kDramaHits.mid(5) + QStringList{"2026/12/22 地上波 5 -: ドラ\u001A＜} #1120261222.htm#L005"}},
      {"ｽﾎﾟｰﾂ", {"2026/12/20 CATV-1 5 -: ｽﾎﾟｰﾂ #3120261220.htm#L005"}},
      {"壊れた", {"2026/12/22 地上波 5 -: 壊れた #1120261222.htm#L005"}},  // its lone lead byte at the end gives nothing
      {"ドラマ局", {}},
      {"時", {"2026/12/21 地上波 5 東京放送: 時代劇 #1120261221.htm#L005"}},
      {"📺", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.query);
    const Result r = Search(search, QString::fromUtf8(c.query));
    EXPECT_EQ(r.outcome.status, SearchOutcome::Done);
    EXPECT_EQ(Show(r.hits), Show(c.hits));
    EXPECT_EQ(r.outcome.hits, c.hits.size());
  }
}

TEST_F(StoreSearchTest, HitsComeInOneBatchPerDateWithTheirMarks) {
  StoreSearch search;
  const Result r = Search(search, QStringLiteral("ドラマ"));
  EXPECT_EQ(r.batches, 2);
  EXPECT_EQ(r.outcome.pages, 7);  // the six fixture pages and the damaged one
  EXPECT_EQ(r.outcome.skippedPages, 0);
  ASSERT_EQ(r.raw.size(), size_t(kDramaHits.size()));
  const auto marked = [](const SearchHit &h) {
    QStringList parts;
    for (const auto &[b, e] : h.marks) parts << h.text.mid(b, e - b);
    return parts.join(u'|');
  };
  EXPECT_EQ(marked(r.raw[0]), QStringLiteral("ﾄﾞﾗﾏ"));
  EXPECT_EQ(marked(r.raw[1]), QStringLiteral("ドラマ"));
  const Result two = Search(search, QStringLiteral("ﾆｭｰｽ 5:10"));
  ASSERT_EQ(two.raw.size(), 1u);
  EXPECT_EQ(marked(two.raw[0]), QStringLiteral("5:10|ニュース"));
  // Marks that touch are one.
  const Result touching = Search(search, QStringLiteral("ﾆｭｰｽ nhk"));
  ASSERT_EQ(touching.raw.size(), 1u);
  EXPECT_EQ(marked(touching.raw[0]), QStringLiteral("ＮＨＫニュース"));
  EXPECT_EQ(two.raw[0].file, QStringLiteral("1120261220.htm"));
  EXPECT_EQ(two.raw[0].anchor, QStringLiteral("L005"));
  EXPECT_EQ(two.raw[0].date, QDate(2026, 12, 20));
}

TEST_F(StoreSearchTest, MediaDatesAndHitLimit) {
  StoreSearch search;
  SearchRequest request;
  request.query = QStringLiteral("ドラマ");
  request.media = Cable;
  EXPECT_EQ(Show(Search(search, request).hits), Show({kDramaHits[2], kDramaHits[4]}));
  request.media = 0;
  request.from = QDate(2026, 12, 21);
  EXPECT_EQ(Show(Search(search, request).hits), Show(kDramaHits.mid(6)));
  request.from = QDate();
  request.to = QDate(2026, 12, 20);
  request.media = BsDigital;
  EXPECT_EQ(Show(Search(search, request).hits), Show({kDramaHits[3]}));
  request = SearchRequest();
  request.query = QStringLiteral("ドラマ");
  request.maxHits = 3;
  const Result limited = Search(search, request);
  EXPECT_EQ(Show(limited.hits), Show(kDramaHits.mid(0, 3)));
  EXPECT_EQ(limited.outcome.delivered, 3);
  EXPECT_EQ(limited.outcome.hits, kDramaHits.size());
  // The next ones: those passed over are counted, across the dates' batches.
  for (const auto &[skip, max] : {std::pair{3, 3}, {5, 3}, {6, 100}, {9, 3}, {20, 3}}) {
    SCOPED_TRACE(skip);
    request.skip = skip;
    request.maxHits = max;
    const Result next = Search(search, request);
    EXPECT_EQ(Show(next.hits), Show(kDramaHits.mid(skip, max)));
    EXPECT_EQ(next.outcome.delivered, std::max(0, std::min<int>(max, kDramaHits.size() - skip)));
    EXPECT_EQ(next.outcome.skipped, std::min<int>(skip, kDramaHits.size()));
    EXPECT_EQ(next.outcome.hits, kDramaHits.size());
  }
}

// The hits are programmes: one of several in a cell, with its times, title and an extract; the
// words of a query must stand in the one programme, and an excluded word keeps out only the
// programme it stands in.
TEST_F(StoreSearchTest, HitsAreProgrammes) {
  const QString header = search_test::HeaderRow({"NHK総合", "東京放送"});
  QString description;
  for (int k = 0; k < 8; ++k) description += QStringLiteral("長い説明の文%1。").arg(k);
  writePage("1120261223.htm",
            search_test::StoredPage(QStringLiteral("<table border=\"1\">\n") + header +
                                    search_test::HourRow("L019", 19, {"<b>19:00</b> <b>ニュース</b> 全国と地域<br><b>19:30</b> <b>クイズ番組</b> " +
                                                                          description + "優勝はだれか 再放送",
                                                                      "<b>19:00</b> <b>歌謡ショー</b>"}) +
                                    search_test::HourRow("L020", 20, {"<b>20:15</b> <b>ドラマ「夜」</b> 地域の物語", "x"}) +
                                    QStringLiteral("</table>\n")));
  StoreSearch search;
  SearchRequest request;
  request.query = QStringLiteral("地域");
  Result r = Search(search, request);
  ASSERT_EQ(r.raw.size(), 2u) << Show(r.hits);
  EXPECT_EQ(r.raw[0].start, 19 * 60);
  EXPECT_EQ(r.raw[0].end, 19 * 60 + 30);
  EXPECT_EQ(r.raw[0].title, QStringLiteral("ニュース"));
  EXPECT_EQ(r.raw[0].text, QStringLiteral("19:00 ニュース 全国と地域"));
  EXPECT_EQ(r.raw[0].extract, QStringLiteral("全国と地域"));
  EXPECT_EQ(r.raw[1].start, 20 * 60 + 15);
  EXPECT_EQ(r.raw[1].end, 29 * 60);
  EXPECT_EQ(r.raw[1].title, QStringLiteral("ドラマ「夜」"));
  // A match in the title alone: the extract is the start of the text after it.
  request.query = QStringLiteral("クイズ");
  r = Search(search, request);
  ASSERT_EQ(r.raw.size(), 1u);
  EXPECT_TRUE(r.raw[0].extract.startsWith(QStringLiteral("長い説明の文0。"))) << r.raw[0].extract.toStdString();
  EXPECT_TRUE(r.raw[0].extractMarks.empty());
  // The extract: around the match, cut with "…" where the text goes on.
  request.query = QStringLiteral("優勝");
  r = Search(search, request);
  ASSERT_EQ(r.raw.size(), 1u);
  EXPECT_EQ(r.raw[0].title, QStringLiteral("クイズ番組"));
  EXPECT_EQ(r.raw[0].start, 19 * 60 + 30);
  EXPECT_TRUE(r.raw[0].extract.startsWith(u'…')) << r.raw[0].extract.toStdString();
  EXPECT_TRUE(r.raw[0].extract.contains(QStringLiteral("優勝はだれか 再放送")));
  ASSERT_EQ(r.raw[0].extractMarks.size(), 1u);
  EXPECT_EQ(r.raw[0].extract.mid(r.raw[0].extractMarks[0].first, 2), QStringLiteral("優勝"));
  // Words of two programmes of a cell find neither; an excluded word keeps out its programme.
  for (const auto &[query, titles] : {std::pair{"ニュース クイズ", QStringList{}}, {"番組", QStringList{"クイズ番組"}},
                                      {"19:", QStringList{"ニュース", "クイズ番組", "歌謡ショー"}},
                                      {"19: -再放送", QStringList{"ニュース", "歌謡ショー"}},
                                      {"\"19:00 ニュース\"", QStringList{"ニュース"}}, {"\"ニュース 19:30\"", QStringList{}}}) {
    SCOPED_TRACE(query);
    request.query = QString::fromUtf8(query);
    QStringList got;
    for (const SearchHit &h : Search(search, request).raw)
      if (h.date == QDate(2026, 12, 23)) got << h.title;
    EXPECT_EQ(got, titles);
  }
}

// With the time of now, the programmes from the current broadcast hour on come first, then those
// that are over (when asked for): the past dates, then the programmes of today before the hour.
TEST_F(StoreSearchTest, UpcomingProgrammesComeFirst) {
  StoreSearch search;
  SearchRequest request;
  request.query = QStringLiteral("ドラマ");
  request.now = JapanTime(QDate(2026, 12, 21), QTime(6, 10));
  const Result all = Search(search, request);
  const QStringList expected = QStringList{kDramaHits[7], kDramaHits[8]} + kDramaHits.mid(0, 6) + QStringList{kDramaHits[6]};
  EXPECT_EQ(Show(all.hits), Show(expected));
  ASSERT_EQ(all.raw.size(), 9u);
  EXPECT_EQ(all.outcome.upcoming, 2);
  EXPECT_TRUE(all.raw[1].upcoming);
  EXPECT_FALSE(all.raw[2].upcoming);
  request.past = false;
  const Result upcoming = Search(search, request);
  EXPECT_EQ(Show(upcoming.hits), Show(expected.mid(0, 2)));
  EXPECT_EQ(upcoming.outcome.hits, 2);
  // The results page puts its heading before the first that is over.
  request.past = true;
  const QString page = ResultsPage(request.query, all.raw, all.outcome);
  EXPECT_EQ(page.count(ResultsPastHeading()), 1);
  // Today's group of what is to come, then the past dates' and today's that are over, in grey.
  EXPECT_EQ(page.count(QStringLiteral("<div class=\"day\"")), 1);
  EXPECT_EQ(page.count(QStringLiteral("<div class=\"day past\"")), 2);
  EXPECT_LT(page.indexOf(QStringLiteral("2120261221.htm#L001")), page.indexOf(ResultsPastHeading()));
  EXPECT_GT(page.indexOf(QStringLiteral("1120261220.htm#L005")), page.indexOf(ResultsPastHeading()));
}

TEST_F(StoreSearchTest, QueriesThatDoNotRun) {
  StoreSearch search;
  for (const QString &q : {QString(), QStringLiteral("   "), QStringLiteral("\u3000 \t\u3000")}) {
    const Result r = Search(search, q);
    EXPECT_EQ(r.outcome.status, SearchOutcome::EmptyQuery);
    EXPECT_EQ(r.outcome.message, QStringLiteral("検索する言葉を入力してください"));
    EXPECT_EQ(r.batches, 0);
  }
  const Result longQuery = Search(search, QString(10000, u'ド'));
  EXPECT_EQ(longQuery.outcome.status, SearchOutcome::QueryTooLong);
  EXPECT_EQ(longQuery.outcome.message, QStringLiteral("検索する言葉が長すぎます（256 文字まで）"));
  EXPECT_EQ(Search(search, QString(256, u'ド')).outcome.status, SearchOutcome::Done);

  ASSERT_TRUE(QDir(home.filePath("html")).removeRecursively());
  const Result noStore = Search(search, QStringLiteral("ドラマ"));
  EXPECT_EQ(noStore.outcome.status, SearchOutcome::StoreUnreadable);
  EXPECT_TRUE(noStore.outcome.message.startsWith(QStringLiteral("番組表のフォルダがありません: "))) << noStore.outcome.message.toStdString();
}

TEST_F(StoreSearchTest, StopRequestEndsTheSearchBetweenBatches) {
  StoreSearch search;
  std::stop_source before;
  before.request_stop();
  SearchRequest request;
  request.query = QStringLiteral("ドラマ");
  const Result r = Search(search, request, before.get_token());
  EXPECT_EQ(r.outcome.status, SearchOutcome::Stopped);
  EXPECT_EQ(r.batches, 0);

  // Stopped by the receiver of the first batch: no second batch comes.
  std::stop_source during;
  int batches = 0;
  const SearchOutcome o = search.Run(request, [&](std::vector<SearchHit> &&) {
    ++batches;
    during.request_stop();
  }, during.get_token());
  EXPECT_EQ(o.status, SearchOutcome::Stopped);
  EXPECT_EQ(batches, 1);

  // A search run off the calling thread, stopped from it, and the next one after it.
  std::stop_source third;
  SearchOutcome offThread;
  std::thread t([&]() { offThread = search.Run(request, [&](std::vector<SearchHit> &&) { third.request_stop(); }, third.get_token()); });
  t.join();
  EXPECT_EQ(offThread.status, SearchOutcome::Stopped);
  EXPECT_EQ(Search(search, request).hits.size(), kDramaHits.size());
}

// The cache files of the program folder's index; hidden ones too, so that a temporary file left
// by a write shows.
QStringList CacheFiles(const QString &cacheHome) {
  QStringList files;
  QDirIterator it(cacheHome, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QFileInfo(it.next()).fileName();
  files.sort();
  return files;
}

// The pages an index file holds, by name.
QStringList IndexedPages(const QString &file, const QDate &date) {
  DateIndex index;
  QStringList pages;
  if (!index.OpenFile(file, date)) return {"(no index)"};
  for (const DateIndex::Page &p : index.Pages()) pages << p.file;
  return pages;
}

TEST_F(StoreSearchTest, IndexFollowsChangedAndRemovedPages) {
  StoreSearch search;
  const Result first = Search(search, QStringLiteral("ドラマ"));
  ASSERT_EQ(first.hits, kDramaHits);
  EXPECT_EQ(first.outcome.pagesRead, 7);
  // The index holds a file per date, below the cache home, and nothing went into the store.
  EXPECT_EQ(CacheFiles(cacheHome.path()), QStringList({"20261220.idx", "20261221.idx", "20261222.idx"}));
  const QString folder = StoreSearch::CacheFolder(home.path());
  EXPECT_TRUE(folder.startsWith(cacheHome.path() + "/kanvuro/search/"));
  EXPECT_EQ(IndexedPages(folder + "20261220.idx", QDate(2026, 12, 20)),
            QStringList({"1120261220.htm", "2120261220.htm", "3120261220.htm", "3220261220.htm"}));
  EXPECT_EQ(QDir(home.filePath("html")).entryList(QDir::Files).size(), 11);
  EXPECT_TRUE(QDir(home.filePath("image")).isEmpty());
  // Searched again, every page comes from the index.
  EXPECT_EQ(Search(search, QStringLiteral("ドラマ")).outcome.pagesRead, 0);

  // A page written anew (the same size, even) is read again, by this object and by a new one;
  // the other page of its date is carried over from the index.
  const QString header = search_test::HeaderRow({"NHK総合", "東京放送"});
  writePage("1120261221.htm", search_test::StoredPage(QStringLiteral("<table border=\"1\">\n") + header +
                                                      search_test::HourRow("L005", 5, {"ドキュメン", "時代劇"}) +
                                                      QStringLiteral("</table>\n")));
  QStringList changed = kDramaHits;
  changed.removeAt(6);
  const Result again = Search(search, QStringLiteral("ドラマ"));
  EXPECT_EQ(Show(again.hits), Show(changed));
  EXPECT_EQ(again.outcome.pagesRead, 1);
  EXPECT_EQ(Search(search, QStringLiteral("ドキュメン")).hits.size(), 1);
  {
    StoreSearch fresh;
    const Result r = Search(fresh, QStringLiteral("ドラマ"));
    EXPECT_EQ(Show(r.hits), Show(changed));
    EXPECT_EQ(r.outcome.pagesRead, 0);
  }
  // A removed page is gone from the results and from its date's index.
  ASSERT_TRUE(QFile::remove(htmlPath("3220261220.htm")));
  changed.removeAt(4);
  const Result removed = Search(search, QStringLiteral("ドラマ"));
  EXPECT_EQ(Show(removed.hits), Show(changed));
  EXPECT_EQ(removed.outcome.pagesRead, 0);
  EXPECT_EQ(IndexedPages(folder + "20261220.idx", QDate(2026, 12, 20)),
            QStringList({"1120261220.htm", "2120261220.htm", "3120261220.htm"}));
  // A new page is found at once.
  writePage("3220261221.htm", search_test::StoredPage(search_test::HourRow("L018", 18, {"新しいドラマ"})));
  EXPECT_TRUE(Search(search, QStringLiteral("ドラマ")).hits.contains("2026/12/21 CATV-2 18 -: 新しいドラマ #3220261221.htm#L018"));
  // A date whose last page is gone leaves the index, for this object and for a new one.
  ASSERT_TRUE(QFile::remove(htmlPath("1120261222.htm")));
  Search(search, QStringLiteral("ドラマ"));
  EXPECT_EQ(CacheFiles(cacheHome.path()), QStringList({"20261220.idx", "20261221.idx"}));
  writePage("1120261224.htm", search_test::StoredPage(search_test::HourRow("L005", 5, {"ドラマ"})));
  Search(search, QStringLiteral("ドラマ"));
  ASSERT_TRUE(QFile::remove(htmlPath("1120261224.htm")));
  {
    StoreSearch fresh;
    Search(fresh, QStringLiteral("ドラマ"));
  }
  EXPECT_EQ(CacheFiles(cacheHome.path()), QStringList({"20261220.idx", "20261221.idx"}));
}

TEST_F(StoreSearchTest, APageEditedInPlaceWithItsModificationTimePutBackIsReadAgain) {
  StoreSearch kept;
  ASSERT_EQ(Search(kept, QStringLiteral("ドラマ")).hits, kDramaHits);
  // The page's bytes change in place, the size stays and the modification time is put back
  // (touch -r): the change time, which no user can set back, still tells the change, to the
  // object that searched before and to a new one that has only the cache files.
  const QString path = htmlPath("2120261220.htm");
  struct stat before;
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray bytes = f.readAll();
  const QByteArray from = UnicodeToSjis(QStringLiteral("ＢＳドラマ")), to = UnicodeToSjis(QStringLiteral("ＢＳ映画！"));
  ASSERT_EQ(from.size(), to.size());
  bytes.replace(from, to);
  ASSERT_TRUE(f.seek(0));
  ASSERT_EQ(f.write(bytes), bytes.size());
  f.close();
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
  struct stat after;
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  {
    StoreSearch second;
    EXPECT_TRUE(Search(second, QStringLiteral("ＢＳドラマ")).hits.isEmpty());
    EXPECT_EQ(Search(second, QStringLiteral("映画！")).hits.size(), 1);
  }
  EXPECT_TRUE(Search(kept, QStringLiteral("ＢＳドラマ")).hits.isEmpty());
  EXPECT_EQ(Search(kept, QStringLiteral("映画！")).hits.size(), 1);
}

// Every way an index file can be damaged: each is noticed and the date built anew from its
// pages, by a new object, with the same hits.
TEST_F(StoreSearchTest, DamagedOrMissingIndexFilesAreBuiltAnew) {
  { StoreSearch first; ASSERT_EQ(Search(first, QStringLiteral("ドラマ")).hits, kDramaHits); }
  const QString folder = StoreSearch::CacheFolder(home.path());
  const QString file = folder + "20261220.idx";
  QFile original(file);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  const QByteArray bytes = original.readAll();
  original.close();
  DateIndex index;
  std::vector<std::pair<qint64, qint64>> records;
  ASSERT_TRUE(index.OpenFile(file, QDate(2026, 12, 20)) && index.CellRecordRanges(records));
  ASSERT_GT(records.size(), 10u);
  // The cells that hold ドラマ, whose records the search reads.
  std::vector<size_t> hits;
  for (int p = 0; p < int(index.Pages().size()); ++p) {
    IndexedPage page;
    ASSERT_TRUE(index.ReadPage(p, page));
    for (size_t c = 0; c < page.cells.size(); ++c)
      if (FoldText(page.cells[c].text).contains(QStringLiteral("ドラマ"))) hits.push_back(index.Pages()[size_t(p)].firstCell + c);
  }
  ASSERT_EQ(hits.size(), 6u);
  const auto size = [&](size_t r) { return records[r].second - records[r].first; };
  // A record of a hit and another of the same size swapped: each still holds its own checksum.
  QByteArray swapped;
  for (size_t i : hits)
    for (size_t j = 0; j < records.size() && swapped.isEmpty(); ++j)
      if (j != i && size(i) == size(j) && bytes.mid(records[i].first, size(i)) != bytes.mid(records[j].first, size(j))) {
        swapped = bytes;
        swapped.replace(records[i].first, size(i), bytes.mid(records[j].first, size(j)));
        swapped.replace(records[j].first, size(j), bytes.mid(records[i].first, size(i)));
      }
  ASSERT_FALSE(swapped.isEmpty());
  const auto flip = [](QByteArray b, qint64 at) {
    b[at] = char(b[at] ^ 0x5A);
    return b;
  };
  const struct {
    const char *what;
    QByteArray bytes;  // the file's bytes after the damage; none: the file removed
    bool remove = false;
  } cases[] = {
      {"cut short", bytes.left(bytes.size() / 2)},
      {"cut to its header", bytes.left(48)},
      {"emptied", QByteArray()},
      {"another format version", flip(bytes, 8)},
      {"a byte of the directory", flip(bytes, 60)},
      {"a byte of the first gram block", flip(bytes, records.front().first / 3)},
      {"a byte of a cell's record", flip(bytes, (records[hits[2]].first + records[hits[2]].second) / 2)},
      {"the last byte", flip(bytes, bytes.size() - 1)},
      {"two records of the same size swapped", swapped},
      {"garbage every seventh byte after the header", [&] {
         QByteArray b = bytes;
         for (qsizetype i = 72; i < b.size(); i += 7) b[i] = char(0xA5);
         return b;
       }()},
      {"removed", QByteArray(), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.remove) {
      ASSERT_TRUE(QFile::remove(file));
    } else {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ASSERT_EQ(f.write(c.bytes), c.bytes.size());
    }
    StoreSearch search;
    const Result r = Search(search, QStringLiteral("ドラマ"));
    EXPECT_EQ(Show(r.hits), Show(kDramaHits));
    EXPECT_EQ(r.outcome.pagesRead, 4);  // the date's pages, read again
    EXPECT_EQ(Search(search, QStringLiteral("ﾄﾞﾗﾏ")).outcome.pagesRead, 0);
  }
  // An index file that is a symbolic link into the store: not followed, neither to read nor to
  // write; the link gives way to an index file and the page stays as it was.
  const QString page = htmlPath("1120261220.htm");
  QFile pageFile(page);
  ASSERT_TRUE(pageFile.open(QIODevice::ReadOnly));
  const QByteArray pageBytes = pageFile.readAll();
  pageFile.close();
  ASSERT_TRUE(QFile::remove(file));
  ASSERT_EQ(::symlink(QFile::encodeName(page).constData(), QFile::encodeName(file).constData()), 0);
  {
    StoreSearch search;
    const Result r = Search(search, QStringLiteral("ドラマ"));
    EXPECT_EQ(Show(r.hits), Show(kDramaHits));
    EXPECT_EQ(r.outcome.pagesRead, 4);
  }
  EXPECT_FALSE(QFileInfo(file).isSymLink());
  ASSERT_TRUE(pageFile.open(QIODevice::ReadOnly));
  EXPECT_EQ(pageFile.readAll(), pageBytes);
  pageFile.close();

  // What a process killed in the middle of a write leaves (a hidden temporary file), the file of
  // a date that is gone and the files of the index before this one (a file a page): the first
  // search of a new object sweeps them all away.
  for (const char *left : {".kanvuro-0123456789abcdef.tmp", "20261230.idx", "1120261220.htm.idx", "2120261221.htm.idx"}) {
    QFile f(folder + QString::fromLatin1(left));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("left over");
  }
  StoreSearch third;
  EXPECT_EQ(Show(Search(third, QStringLiteral("ドラマ")).hits), Show(kDramaHits));
  EXPECT_EQ(CacheFiles(cacheHome.path()), QStringList({"20261220.idx", "20261221.idx", "20261222.idx"}));
}

TEST_F(StoreSearchTest, ACacheThatCannotBeWrittenStillGivesTheResults) {
  // The cache home is a file: no folder can be made below it.
  QFile blocker(cacheHome.filePath("blocked"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  qputenv("XDG_CACHE_HOME", blocker.fileName().toLocal8Bit());
  StoreSearch search;
  EXPECT_EQ(Show(Search(search, QStringLiteral("ドラマ")).hits), Show(kDramaHits));
  EXPECT_EQ(Show(Search(search, QStringLiteral("ﾄﾞﾗﾏ")).hits), Show(kDramaHits));
  EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());
}

TEST_F(StoreSearchTest, ACacheHomeInsideTheStoreLeavesTheStoreAlone) {
  for (const char *folder : {"html", "image"}) {
    SCOPED_TRACE(folder);
    const QString inside = home.filePath(folder) + "/cache";
    qputenv("XDG_CACHE_HOME", inside.toLocal8Bit());
    const QStringList before = QDir(home.filePath(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    StoreSearch search;
    EXPECT_EQ(Show(Search(search, QStringLiteral("ドラマ")).hits), Show(kDramaHits));
    EXPECT_EQ(QDir(home.filePath(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_FALSE(QFileInfo::exists(inside));
  }
}

TEST_F(StoreSearchTest, UnreadablePagesAndPagesOfNoListingArePassedOver) {
  // A folder with a page's name, an empty page, a page of binary noise, a page too large to read.
  ASSERT_TRUE(QDir(home.filePath("html")).mkdir("1120261223.htm"));
  writeBytes("1120261224.htm", QByteArray());
  QByteArray noise(300000, '\0');
  for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 256);
  writeBytes("1120261225.htm", noise);
  QFile big(htmlPath("1120261226.htm"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(kMaxPageBytes + 1));
  big.close();
  StoreSearch search;
  const Result r = Search(search, QStringLiteral("ドラマ"));
  EXPECT_EQ(Show(r.hits), Show(kDramaHits));
  EXPECT_EQ(r.outcome.skippedPages, 1);  // the large one; the folder is no file, so no page
  EXPECT_EQ(r.outcome.pages, 9);
}

}  // namespace
