// The store's search page as the engine reads it: its address, its bytes against the search
// library's own pieces, and how a search ends when a new one starts or its page is given up.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include <unistd.h>

#include "app_environment.h"
#include "fixed_clock.h"
#include "japan_clock.h"
#include "ordinary_user.h"
#include "program_folder.h"
#include "qstring_print.h"
#include "results_page.h"
#include "slow_store.h"
#include "search_fixture.h"
#include "store_guard.h"
#include "store_address.h"
#include "store_replies.h"
#include "store_scheme.h"
#include "store_search.h"
#include "store_search_page.h"

namespace {

const auto *const kEnv =
    ::testing::AddGlobalTestEnvironment(new webtest::ApplicationEnvironment<QCoreApplication>("web_search_page_test"));

constexpr int kTimeoutMs = 120000;

// Reads what the reply has as the engine does: whenever it says there is more (readyRead),
// until it is at its end or until more holds.
QByteArray ReadWhile(StoreSearchReply &reply, const std::function<bool(const QByteArray &)> &more) {
  QByteArray out;
  bool ready = false;
  QObject context;
  QObject::connect(&reply, &QIODevice::readyRead, &context, [&] { ready = true; });
  for (;;) {
    ready = false;
    out += reply.readAll();
    if (reply.atEnd() || !more(out)) break;
    if (!QTest::qWaitFor([&] { return ready; }, kTimeoutMs)) {
      ADD_FAILURE() << "no more of the page came";
      break;
    }
  }
  return out;
}

QByteArray ReadToEnd(StoreSearchReply &reply) {
  return ReadWhile(reply, [](const QByteArray &) { return true; });
}

// The time taken is the one part of a page that differs from run to run.
QString WithoutTime(QString page) {
  static const QRegularExpression kTime(QStringLiteral("　[0-9]+\\.[0-9]{3} 秒"));
  return page.replace(kTime, QStringLiteral("　(時間) 秒"));
}

int HitLines(const QByteArray &page) { return int(page.count("<a class=\"hit\"")); }

int CacheFiles() {
  return int(QDir(StoreSearch::CacheFolder(ProgramFolder())).entryList({QStringLiteral("*.idx")}, QDir::Files).size());
}

TEST(StoreSearchAddress, QueryGoesThereAndBackWhateverItHolds) {
  const QString queries[] = {QStringLiteral("野球"), QStringLiteral("ニュース　天気 ＮＨＫ"),
                             QStringLiteral("a&q=b#L013 100% + c"), QStringLiteral("🎌"), QString()};
  for (const QString &q : queries) {
    SCOPED_TRACE(q.toStdString());
    const QUrl url = StoreSearchUrl(q);
    ASSERT_TRUE(url.isValid());
    EXPECT_TRUE(IsStoreSearchUrl(url));
    EXPECT_EQ(StoreSearchQuery(url), q);
    // As the address box shows it (no "#L" that would count as a listing page's anchor) and
    // reads it back.
    const QString shown = url.toString();
    EXPECT_FALSE(shown.contains(QStringLiteral("#"))) << shown.toStdString();
    const QUrl typed = AddressToUrl(shown);
    EXPECT_TRUE(IsStoreSearchUrl(typed)) << shown.toStdString();
    EXPECT_EQ(StoreSearchQuery(typed), q);
  }
  EXPECT_EQ(StoreSearchUrl(QStringLiteral("野球 中継")).toString(QUrl::FullyEncoded),
            QStringLiteral("kanvuro-store://local/search?q=%E9%87%8E%E7%90%83%20%E4%B8%AD%E7%B6%99"));
  EXPECT_EQ(StoreSearchQuery(QUrl(QStringLiteral("kanvuro-store://local/search?x=1&q=%E9%87%8E%E7%90%83&y"))),
            QStringLiteral("野球"));
  EXPECT_EQ(StoreSearchQuery(QUrl(QStringLiteral("kanvuro-store://local/search"))), QString());
  for (const char *other : {"kanvuro-store://local/html/search", "kanvuro-store://local/searches?q=a",
                            "kanvuro-store://local/", "http://127.0.0.1/search?q=a", "file:///search?q=a"})
    EXPECT_FALSE(IsStoreSearchUrl(QUrl(QString::fromLatin1(other)))) << other;
  // Any host names the same store.
  EXPECT_TRUE(IsStoreSearchUrl(QUrl(QStringLiteral("kanvuro-store://other/search?q=a"))));
}

class StoreSearchPageTest : public search_test::StoreFixture {};

// The page is the library's results page: the head with the store's policy, the lines of every
// hit in order, the tail with the count; also for queries the search refuses or cannot find.
TEST_F(StoreSearchPageTest, PageIsTheLibrarysResultsPageWrittenAsTheSearchRuns) {
  const QString queries[] = {QStringLiteral("ドラマ"), QStringLiteral("ﾄﾞﾗﾏ 朝"), QStringLiteral("野球"),
                             QStringLiteral("見つからない言葉"), QStringLiteral("🎌"), QString(),
                             QStringLiteral("　 "), QString(300, u'あ'), QStringLiteral("<b>&amp;</b>")};
  // In the middle of the fixture's dates: what is to come first, then the heading and what is over.
  FixedClock clock(JapanTime(QDate(2026, 12, 21), QTime(12, 0)));
  for (const QString &q : queries) {
    SCOPED_TRACE(q.left(20).toStdString());
    StoreSearch search;
    SearchRequest request;
    request.query = q;
    request.now = JapanNow();
    request.maxHits = kResultsPageHits;
    std::vector<SearchHit> hits;
    QString groups;
    const SearchOutcome outcome = search.Run(request, [&](std::vector<SearchHit> &&batch) {
      if (!batch.front().upcoming && (hits.empty() || hits.back().upcoming)) groups += ResultsPastHeading();
      groups += ResultsPageGroup(batch);
      for (SearchHit &h : batch) hits.push_back(std::move(h));
    });

    int finished = 0;
    StoreSearchReply reply(q);
    QObject::connect(&reply, &QIODevice::readChannelFinished, &reply, [&finished] { ++finished; });
    ASSERT_TRUE(reply.isOpen() && reply.isReadable() && reply.isSequential());
    const QByteArray page = ReadToEnd(reply);
    EXPECT_TRUE(reply.isComplete());
    // The end is told once (it may come after the last bytes were read).
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished > 0; }, kTimeoutMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 1);
    // The end of the data, as the engine tells it from a pause.
    char byte;
    EXPECT_EQ(reply.read(&byte, 1), -1);
    const QByteArray start = WithStorePolicy(ResultsPageHead(q).toUtf8()) + groups.toUtf8();
    ASSERT_TRUE(page.startsWith(start)) << page.left(3000).constData();
    EXPECT_EQ(WithoutTime(QString::fromUtf8(page.mid(start.size()))), WithoutTime(ResultsPageTail(outcome, q)));
    EXPECT_EQ(HitLines(page), int(hits.size()));
  }
  // What the table holds: hits, none, and each refusal with its message.
  StoreSearchReply drama(QStringLiteral("ドラマ"));
  const QByteArray page = ReadToEnd(drama);
  EXPECT_GE(HitLines(page), 8);
  EXPECT_TRUE(page.contains("href=\"kanvuro-store://local/html/1120261220.htm#L005\"")) << page.constData();
  StoreSearchReply empty(QStringLiteral("　 "));
  EXPECT_TRUE(QString::fromUtf8(ReadToEnd(empty)).contains(QStringLiteral("検索する言葉を入力してください")));
  StoreSearchReply tooLong(QString(300, u'あ'));
  EXPECT_TRUE(QString::fromUtf8(ReadToEnd(tooLong)).contains(QStringLiteral("検索する言葉が長すぎます")));
}

TEST_F(StoreSearchPageTest, MissingStoreFolderIsToldOnThePage) {
  ASSERT_TRUE(QDir(htmlPath(QString())).removeRecursively());
  StoreSearchReply reply(QStringLiteral("ドラマ"));
  const QString page = QString::fromUtf8(ReadToEnd(reply));
  EXPECT_TRUE(page.contains(QStringLiteral("番組表のフォルダがありません"))) << page.toStdString();
  EXPECT_TRUE(page.contains(QStringLiteral(">0 件"))) << page.toStdString();
}

TEST_F(StoreSearchPageTest, UnreadableStoreFolderIsToldOnThePage) {
  AS_ORDINARY_USER_OR_RETURN();
  ASSERT_TRUE(QFile::setPermissions(htmlPath(QString()), QFileDevice::WriteOwner));
  StoreSearchReply reply(QStringLiteral("ドラマ"));
  const QString page = QString::fromUtf8(ReadToEnd(reply));
  QFile::setPermissions(htmlPath(QString()), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_TRUE(page.contains(QStringLiteral("番組表のフォルダを読めません"))) << page.toStdString();
  EXPECT_EQ(HitLines(page.toUtf8()), 0);
}

// A page of results holds the first thousand hits and links to the next thousand; the last page
// holds the rest. The store: 1,050 dates of one small page (hard links), one hit each, and the two hits of the fixture.
TEST_F(StoreSearchPageTest, APageShowsAThousandHitsAndLinksToTheNext) {
  const QString first = htmlPath("1120200101.htm");
  writePage("1120200101.htm", search_test::StoredPage(search_test::HourRow("L005", 5, {"プロ野球中継"})));
  for (int d = 1; d < 1050; ++d) {
    const QString name = htmlPath(QStringLiteral("11") + QDate(2020, 1, 1).addDays(d).toString(QStringLiteral("yyyyMMdd")) + ".htm");
    ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(name).constData()), 0);
  }
  StoreSearchReply reply(QStringLiteral("野球"));
  const QString page = QString::fromUtf8(ReadToEnd(reply));
  EXPECT_EQ(HitLines(page.toUtf8()), 1000);
  EXPECT_TRUE(page.contains(QStringLiteral(">1052 件（先頭の 1000 件を表示）"))) << page.right(600).toStdString();
  const QString next = StoreSearchUrl(QStringLiteral("野球"), 1000).toString(QUrl::FullyEncoded);
  EXPECT_TRUE(page.contains(QStringLiteral("残り 52 件　<a id=\"next\" href=\"%1\">次の 52 件</a>").arg(next.toHtmlEscaped())))
      << page.right(600).toStdString();
  EXPECT_EQ(StoreSearchStart(QUrl(next)), 1000);
  EXPECT_EQ(StoreSearchQuery(QUrl(next)), QStringLiteral("野球"));
  // The page of the link: the last 52, the fixture pages among them.
  StoreSearchReply rest(StoreSearchQuery(QUrl(next)), StoreSearchStart(QUrl(next)));
  const QString last = QString::fromUtf8(ReadToEnd(rest));
  EXPECT_EQ(HitLines(last.toUtf8()), 52);
  EXPECT_TRUE(last.contains(QStringLiteral(">1052 件（1001〜1052 件目を表示）"))) << last.right(600).toStdString();
  EXPECT_FALSE(last.contains(QStringLiteral("id=\"next\"")));
  for (const char *bad : {"kanvuro-store://local/search?q=a&at=-5", "kanvuro-store://local/search?q=a&at=x",
                          "kanvuro-store://local/search?q=a"})
    EXPECT_EQ(StoreSearchStart(QUrl(QString::fromLatin1(bad))), 0) << bad;
}

// A store whose first search takes a while, to stop a search in the middle.
class SlowStoreTest : public ::testing::Test {
 protected:
  static constexpr int kDates = 240;
  void SetUp() override {
    ASSERT_TRUE(home.isValid() && cacheHome.isValid());
    ASSERT_TRUE(slow_store::Write(home.path() + "/html", kDates));
  }
  // Reads until the first line of hits is in.
  static QByteArray ReadFirstLines(StoreSearchReply &reply) {
    return ReadWhile(reply, [](const QByteArray &page) { return HitLines(page) == 0; });
  }
  ProgramHome home;
  QTemporaryDir cacheHome;
  ScopedEnv cacheEnv{"XDG_CACHE_HOME", QFile::encodeName(cacheHome.path())};
};

TEST_F(SlowStoreTest, NewSearchStopsTheRunningOne) {
  auto first = std::make_unique<StoreSearchReply>(QStringLiteral("野球"));
  QByteArray page = ReadFirstLines(*first);
  ASSERT_GT(HitLines(page), 0);
  ASSERT_FALSE(first->isComplete()) << "the search ended before it could be stopped";
  // A pause in the page is no end.
  page += first->readAll();
  char byte;
  EXPECT_EQ(first->read(&byte, 1), 0);
  EXPECT_FALSE(first->atEnd());

  StoreSearchReply second(QStringLiteral("ドラマ"));
  page += ReadToEnd(*first);
  const QString tail = QString::fromUtf8(page.mid(page.lastIndexOf("<p id=\"summary\">")));
  EXPECT_TRUE(tail.contains(QStringLiteral("検索を中止しました"))) << tail.toStdString();
  EXPECT_LT(HitLines(page), kDates);
  first.reset();

  // The new search runs to its end.
  const QByteArray next = ReadToEnd(second);
  EXPECT_EQ(HitLines(next), kDates);
  EXPECT_TRUE(next.contains(QStringLiteral(">%1 件").arg(kDates).toUtf8()));
  EXPECT_FALSE(QString::fromUtf8(next).contains(QStringLiteral("中止")));
}

TEST_F(SlowStoreTest, AReplyGivenUpStopsItsSearch) {
  {
    StoreSearchReply reply(QStringLiteral("野球"));
    ASSERT_GT(HitLines(ReadFirstLines(reply)), 0);
    ASSERT_FALSE(reply.isComplete());
  }
  // The search ends soon after, before it has read every page (each page read leaves a cache file).
  ASSERT_TRUE(WaitForStoreSearchesToEnd(10000));
  EXPECT_LT(CacheFiles(), kDates);

  // The next search is not held up by the one given up, and finds everything.
  StoreSearchReply next(QStringLiteral("野球"));
  const QByteArray page = ReadToEnd(next);
  EXPECT_EQ(HitLines(page), kDates);
  EXPECT_EQ(CacheFiles(), kDates);
}

// Many searches started and given up one after another at once leave the runner working.
TEST_F(SlowStoreTest, SearchesGivenUpInQuickSuccession) {
  for (int k = 0; k < 20; ++k) {
    StoreSearchReply reply(k % 2 ? QStringLiteral("野球") : QStringLiteral("ドラマ"));
    if (k % 3 == 0) QTest::qWait(5);
  }
  StoreSearchReply last(QStringLiteral("ニュース"));
  const QByteArray page = ReadToEnd(last);
  EXPECT_EQ(HitLines(page), kDates);
}

}  // namespace
