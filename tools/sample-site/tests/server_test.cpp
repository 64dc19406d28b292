// The sample site over HTTP, in-process on a free port, with a plain client.
#include "fixed_clock.h"
#include "pages.h"
#include "sample_site.h"
#include "test_client.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace sample_site;

namespace {

// The fixed day behind the MMDD dates in the targets below. With 20 December 2026, 1217 (3 days
// back) and 0103 (14 days on, so January 2027) are offered, while 1216 and 0105 are not. Moving
// this date means recomputing those targets.
const QDate kToday(2026, 12, 20);

// Gives each test a site of its own that is already serving, so faults, lengths and recorded
// requests cannot leak from one test to the next. There is no TearDown: destroying the fixture
// destroys the site, whose destructor stops it.
class SampleSiteTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so the tests can rely on a running
  // site.
  void SetUp() override {
    SampleSite::Options o;
    o.today = kToday;
    site = std::make_unique<SampleSite>(o);
    ASSERT_TRUE(site->start()) << site->errorString().toStdString();
    // The port has to be read after start(), because the options leave it at 0 and a free one is
    // chosen when binding.
    port = site->port();
  }
  // Makes a new client, and so a new connection, per call. Redirects are not followed unless asked
  // for, which lets tests see the 302 itself.
  Fetched get(const std::string &target, int timeout = 10, bool follow = false) {
    return Fetch(port, target, timeout, follow);
  }
  // Builds the answer in-process for the same day the site is fixed to. Comparing with it shows
  // that HTTP delivers the bytes unchanged; it is no independent check of what the page says. It
  // ignores faults and lengths set on the site.
  QByteArray expected(const std::string &target) {
    return BuildAnswer(QString::fromStdString(target), kToday).body;
  }

  std::unique_ptr<SampleSite> site;
  // A copy of the number, so it can still be used to probe the address after the site has been
  // stopped.
  int port = 0;
};

// The parameter order matters because faults and lengths match on a prefix of the raw target.
// Cable("kvc", 0) gives /cgi-bin/table.cgi?mmdd=1220&hh=05&media=CTV&pack=kvc&page=0&opt= and is
// therefore matched by a prefix ending in page=0.
std::string Cable(const std::string &code, int page, const char *hh = "05", const char *mmdd = "1220") {
  return std::string("/cgi-bin/table.cgi?mmdd=") + mmdd + "&hh=" + hh + "&media=CTV&pack=" + code +
         "&page=" + std::to_string(page) + "&opt=";
}

}  // namespace

TEST_F(SampleSiteTest, StartsOnAFreePortAndReportsItsBase) {
  EXPECT_GT(port, 0);
  EXPECT_EQ(site->baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(port));
  // A second site gets a port of its own.
  SampleSite other;
  ASSERT_TRUE(other.start());
  EXPECT_NE(other.port(), port);
  // A port in use cannot be bound.
  SampleSite::Options taken;
  // The fixture's site is still listening on this port, which is what makes the second bind fail.
  taken.port = port;
  SampleSite clash(taken);
  EXPECT_FALSE(clash.start());
  EXPECT_FALSE(clash.errorString().isEmpty());
}

TEST_F(SampleSiteTest, EveryAreaAnswersLongPagesInBothFormsAndShort404sOutsideTheRange) {
  for (const AreaRow &a : Areas()) {
    const std::string code = a.listingCode.toStdString();
    for (const char *form : {".html", "i.html"}) {
      SCOPED_TRACE(code + form);
      const std::string target = "/tables/1220/GBS/" + code + "/05" + form;
      const Fetched f = get(target);
      ASSERT_TRUE(f.ok);
      EXPECT_EQ(f.status, 200);
      // The threshold is compared with decoded characters, not bytes; a Shift_JIS page has more
      // bytes than characters wherever it holds two-byte characters.
      EXPECT_GT(TextLength(f.body), kListingThreshold);
      EXPECT_EQ(f.body, expected(target));
      EXPECT_EQ(f.contentType, "text/html; charset=Shift_JIS");
      const Fetched late = get("/tables/0105/GBS/" + code + "/05" + form);  // 16 days on
      EXPECT_EQ(late.status, 404);
      EXPECT_LT(TextLength(late.body), 1000);
      EXPECT_EQ(get("/tables/1216/GBS/" + code + "/13" + form).status, 404);  // 4 days back
    }
  }
  // The edges of the range are offered.
  EXPECT_EQ(get("/tables/1217/GBS/tokyo/05.html").status, 200);
  // The upper edge: 3 January is 14 days after kToday and lies in the next year, so the site must
  // work out the year from a target that carries only month and day.
  EXPECT_EQ(get("/tables/0103/GBS/tokyo/25.html").status, 200);
}

TEST_F(SampleSiteTest, BsSlotsAndEveryCablePageAnswer) {
  for (const char *hh : {"05", "12", "18"}) {
    const std::string target = std::string("/cgi-bin/table.cgi?mmdd=1221&media=BSD&pack=BSD&hh=") + hh;
    const Fetched f = get(target);
    EXPECT_EQ(f.status, 200) << hh;
    EXPECT_GT(TextLength(f.body), kListingThreshold);
    EXPECT_EQ(f.body, expected(target));
  }
  for (const CableRow &s : CableStations()) {
    const std::string code = s.code.toStdString();
    SCOPED_TRACE(code);
    QByteArray pageOne;
    // Page numbers count from 1, but 0 is accepted as another name for page 1. For a station with
    // 3 pages, 0 to 3 answer 200 and 4 answers 404.
    for (int page = 0; page <= s.pages; ++page) {
      const Fetched f = get(Cable(code, page, "12"));
      ASSERT_EQ(f.status, 200) << page;
      EXPECT_GT(TextLength(f.body), kListingThreshold);
      // Page 0 is kept so that the next pass can compare page 1 with it byte for byte.
      if (page == 0) pageOne = f.body;
      if (page == 1) EXPECT_EQ(f.body, pageOne) << "page 0 differs from page 1";
    }
    EXPECT_EQ(get(Cable(code, s.pages + 1, "12")).status, 404);
  }
}

TEST_F(SampleSiteTest, PicturesWeatherMakerAndIndex) {
  for (const char *pic : {"/images/mark/shuwa.gif", "/images/mark/koe.gif", "/images/icon/koe.gif", "/images/prog/123.gif"}) {
    const Fetched f = get(pic);
    EXPECT_EQ(f.status, 200) << pic;
    EXPECT_EQ(f.contentType, "image/gif");
    EXPECT_TRUE(f.body.startsWith("GIF89a"));
  }
  // The same file name in two folders must give different pictures, so the site may not choose a
  // picture by its name alone.
  EXPECT_NE(get("/images/mark/koe.gif").body, get("/images/icon/koe.gif").body);
  const Fetched yoho = get("/cww/docs/yoho/s13.html");
  EXPECT_EQ(yoho.status, 200);
  // The body is Shift_JIS and the literal UTF-8, so both are brought to QString before the search.
  // The maker's title below is plain ASCII and can be looked for in the raw bytes.
  EXPECT_TRUE(SjisToUnicode(yoho.body).contains(QString::fromUtf8("<TITLE>東京の天気予報</TITLE>")));
  const Fetched week = get("/cww/docs/week/hokuriku.html");
  EXPECT_EQ(week.status, 200);
  EXPECT_TRUE(SjisToUnicode(week.body).contains(QString::fromUtf8("<TITLE>北陸地方の週間天気予報</TITLE>")));
  EXPECT_TRUE(get("/maker/").body.contains("<TITLE>Kanvuro</TITLE>"));
  EXPECT_EQ(get("/").status, 200);
  EXPECT_EQ(get("/cww/docs/week/mars.html").status, 404);
}

TEST_F(SampleSiteTest, FaultKindsMisbehaveAsTold) {
  const std::string page = "/tables/1220/GBS/kyoto/09.html";
  const QByteArray normal = expected(page);

  // The prefix stops before the extension, so it would match 09i.html as well as 09.html.
  site->addFault(QStringLiteral("/tables/1220/GBS/kyoto/09"), SampleSite::Kind::Reset);
  Fetched f = get(page);
  // The client counts the body against Content-Length and reports an error when the connection
  // closes early, which leaves ok at false.
  EXPECT_FALSE(f.ok) << "a cut answer arrived whole";
  // The raw bytes: headers announce the whole page, part of the body follows, then the end.
  {
    httplib::Client c("127.0.0.1", port);
    size_t received = 0;
    size_t announced = 0;
    // Fetch drops whatever arrived when a request fails, so this request uses callbacks to see the
    // announced length and count the partial body.
    auto res = c.Get(page.c_str(),
                     [&](const httplib::Response &r) {
                       announced = std::stoul(r.get_header_value("Content-Length"));
                       return true;
                     },
                     [&](const char *, size_t n) {
                       received += n;
                       return true;
                     });
    EXPECT_FALSE(res);
    EXPECT_EQ(announced, size_t(normal.size()));
    EXPECT_GT(received, 0u);
    EXPECT_LT(received, announced);
  }

  // The old fault's prefix matches the same page, so it has to be removed before another kind can
  // be tried on it.
  site->clearFaults();
  site->addFault(QStringLiteral("/tables/1220/GBS/kyoto/09"), SampleSite::Kind::Error);
  f = get(page);
  EXPECT_EQ(f.status, 500);
  // The body is the full normal page, so a client that judges an answer by its length alone would
  // take this error for a good listing.
  EXPECT_EQ(f.body, normal);

  site->clearFaults();
  site->addFault(QStringLiteral("/tables/1220/GBS/kyoto"), SampleSite::Kind::Short);
  f = get(page);
  EXPECT_EQ(f.status, 200);
  EXPECT_LT(TextLength(f.body), 1000);
  EXPECT_GT(TextLength(f.body), 50);
  // Other targets stay normal.
  EXPECT_EQ(get("/tables/1220/GBS/osaka/09.html").body, expected("/tables/1220/GBS/osaka/09.html"));

  site->clearFaults();
  // Every target starts with a slash, so this prefix covers the whole site, including the marked
  // target a redirect leads to.
  site->addFault(QStringLiteral("/"), SampleSite::Kind::Redirect);
  // Emptying the record here fixes the positions counted at the end of this test.
  site->clearRequests();
  f = get(page);
  EXPECT_EQ(f.status, 302);
  EXPECT_EQ(f.location, "http://127.0.0.1:" + std::to_string(port) + page + "?r=1");
  f = get(Cable("kvc", 2));
  EXPECT_EQ(f.status, 302);
  // The target already has a query, so the mark is joined with an ampersand; the page above has
  // none and gets a question mark.
  EXPECT_EQ(f.location, "http://127.0.0.1:" + std::to_string(port) + Cable("kvc", 2) + "&r=1");
  // Following works only because a target carrying the mark is served normally. The fault still
  // matches it, and without that exception the client would be redirected again and again.
  f = get(page, 10, true);
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.body, normal);
  // The first two entries are the unfollowed requests for the page and the cable page. What
  // remains is the followed pair: the original target, then the marked one.
  EXPECT_EQ(site->requests().mid(2),
            (QStringList{QString::fromStdString(page), QString::fromStdString(page + "?r=1")}));
}

TEST_F(SampleSiteTest, OversizeSendsMoreThanSixteenMebibytesInChunks) {
  // The prefix ends before pack and hh, so both requests of this test, for 05 and for 12, get the
  // oversize body.
  site->addFault(QStringLiteral("/cgi-bin/table.cgi?mmdd=1220&media=BSD"), SampleSite::Kind::Oversize);
  httplib::Client c("127.0.0.1", port);
  qint64 received = 0;
  std::string transfer;
  auto res = c.Get("/cgi-bin/table.cgi?mmdd=1220&media=BSD&pack=BSD&hh=05",
                   [&](const httplib::Response &r) {
                     transfer = r.get_header_value("Transfer-Encoding");
                     return true;
                   },
                   [&](const char *, size_t n) {
                     // Only the sizes are added up; with a content callback the client does not
                     // collect the 20 MiB in memory.
                     received += qint64(n);
                     return true;
                   });
  ASSERT_TRUE(res);
  EXPECT_EQ(transfer, "chunked");
  EXPECT_EQ(received, SampleSite::kOversizeBytes);
  EXPECT_GT(received, 16 * 1024 * 1024);
  // A client that gives up half way does not hold the site.
  qint64 part = 0;
  auto cut = c.Get("/cgi-bin/table.cgi?mmdd=1220&media=BSD&pack=BSD&hh=12", [&](const char *, size_t n) {
    part += qint64(n);
    // Returning false makes the client cancel the transfer, here once 1 MiB of the 20 has come in.
    return part < 1024 * 1024;
  });
  EXPECT_FALSE(cut);
  EXPECT_EQ(get("/maker/").status, 200);
}

TEST_F(SampleSiteTest, StallSendsPartThenNothingUntilTheClientGivesUp) {
  site->addFault(QStringLiteral("/tables/1222/"), SampleSite::Kind::Stall);
  httplib::Client c("127.0.0.1", port);
  // The time-out limits each wait for data, not the whole request, so it runs out about a second
  // after the last byte of the partial body.
  c.set_read_timeout(1, 0);
  size_t received = 0;
  auto res = c.Get("/tables/1222/GBS/nara/17.html", [&](const char *, size_t n) {
    received += n;
    return true;
  });
  EXPECT_FALSE(res);
  // The error must be Read, a time-out while waiting for data; a refused connection would also
  // fail but prove nothing about stalling.
  EXPECT_EQ(res.error(), httplib::Error::Read);
  EXPECT_GT(received, 0u);
  EXPECT_LT(received, size_t(expected("/tables/1222/GBS/nara/17.html").size()));
  // The site goes on answering others meanwhile.
  EXPECT_EQ(get("/maker/").status, 200);
}

TEST_F(SampleSiteTest, TrickleSendsTheWholePageOneByteAtATime) {
  const std::string page = "/tables/1221/GBS/nara/13.html";
  site->addFault(QStringLiteral("/tables/1221/"), SampleSite::Kind::Trickle);
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(2, 0);  // longer than the pause between two bytes
  size_t announced = 0;
  std::vector<std::pair<std::chrono::steady_clock::time_point, size_t>> pieces;
  // Taken before the request, so connecting counts towards the elapsed time. That is harmless
  // because only a lower bound is checked: 4 pauses of 250 ms less 50 ms of tolerance, so 950 ms.
  const auto start = std::chrono::steady_clock::now();
  auto res = c.Get(
      page.c_str(),
      [&](const httplib::Response &r) {
        announced = std::stoul(r.get_header_value("Content-Length"));
        return true;
      },
      [&](const char *, size_t n) {
        pieces.emplace_back(std::chrono::steady_clock::now(), n);
        // The fifth piece makes this false, which cancels the request and is why the result is
        // expected to be a failure.
        return pieces.size() < 5;  // enough to see the pace; then the client gives up
      });
  EXPECT_FALSE(res);
  EXPECT_EQ(announced, size_t(expected(page).size()));
  ASSERT_EQ(pieces.size(), 5u);
  for (const auto &[when, n] : pieces) EXPECT_EQ(n, 1u);
  // Four pauses between five bytes: about a second, never a burst.
  EXPECT_GE(pieces.back().first - start, std::chrono::milliseconds(4 * SampleSite::kTrickleIntervalMs - 50));
  // The client that gave up freed its worker: the site still answers at once.
  EXPECT_EQ(get("/maker/").status, 200);
}

TEST_F(SampleSiteTest, SilentSendsNothingUntilTheClientGivesUp) {
  site->addFault(QStringLiteral("/tables/"), SampleSite::Kind::Silent);
  httplib::Client c("127.0.0.1", port);
  // Half a second, given as 0 seconds and 500000 microseconds.
  c.set_read_timeout(0, 500000);
  bool headers = false;
  auto res = c.Get(
      "/tables/1221/GBS/nara/13.html",
      [&](const httplib::Response &) {
        headers = true;
        return true;
      },
      [&](const char *, size_t) { return true; });
  EXPECT_FALSE(res);
  EXPECT_EQ(res.error(), httplib::Error::Read);
  // This separates Silent from Stall: with Stall the headers would have arrived before the
  // time-out.
  EXPECT_FALSE(headers);
  // The target is recorded although no answer is ever sent, so tests can use the record to learn
  // that a held request has reached the site.
  EXPECT_TRUE(site->requests().contains(QStringLiteral("/tables/1221/GBS/nara/13.html")));
  EXPECT_EQ(get("/maker/").status, 200);
}

TEST_F(SampleSiteTest, AwaySendsTheClientToAnotherSite) {
  const std::string page = "/tables/1220/GBS/kyoto/09.html";
  site->addFault(QStringLiteral("/tables/"), SampleSite::Kind::Away);
  // By default the same site under another name.
  Fetched f = get(page);
  EXPECT_EQ(f.status, 302);
  // The port is the same and only the host name differs, which is enough for a client that
  // compares hosts to see another site.
  EXPECT_EQ(f.location, "http://localhost:" + std::to_string(port) + page + "?r=1");
  // Or the site it is told.
  SampleSite::Options o;
  o.today = kToday;
  SampleSite other(o);
  ASSERT_TRUE(other.start());
  // The other site's base contains its port, so it is known only once that site has started. The
  // new base takes effect while the first site is running.
  site->setAwayBase(other.baseUrl());
  f = get(page);
  EXPECT_EQ(f.location, other.baseUrl().toStdString() + page + "?r=1");
  f = Fetch(port, page, 10, true);
  EXPECT_EQ(f.status, 200);
  // The other site sees just the marked target; the unmarked one went to the first site.
  EXPECT_EQ(other.requests(), QStringList{QString::fromStdString(page + "?r=1")});
}

TEST(SampleSiteRefusingPort, RefusesEveryConnectionWhileItLives) {
  sample_site::RefusingPort closed;
  ASSERT_GT(closed.port(), 0);
  EXPECT_EQ(closed.baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(closed.port()));
  const Fetched f = Fetch(closed.port(), "/maker/", 2);
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.error, httplib::Error::Connection);
  // The port is taken: a site cannot listen on it.
  SampleSite::Options o;
  // The port is bound by the object above, though never listening, and that alone keeps the site
  // from binding it.
  o.port = closed.port();
  SampleSite clash(o);
  EXPECT_FALSE(clash.start());
}

TEST_F(SampleSiteTest, StopEndsStalledAndIdleConnectionsAtOnce) {
  site->addFault(QStringLiteral("/tables/1221/GBS/nara"), SampleSite::Kind::Stall);
  std::atomic<bool> stalledDone{false};
  // A plain bool is enough because it is read only after join(), which orders the thread's write
  // before the read.
  bool stalledOk = true;
  // The request blocks until the site is stopped, so it needs a thread of its own while the test
  // goes on.
  std::thread stalled([&] {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(600, 0);  // far longer than the test's own time-out
    stalledOk = bool(c.Get("/tables/1221/GBS/nara/05.html"));
    stalledDone = true;
  });
  // An idle keep-alive connection as well.
  httplib::Client idle("127.0.0.1", port);
  idle.set_keep_alive(true);
  // One finished request is needed to open the connection; keep-alive then leaves it open and
  // idle.
  ASSERT_TRUE(idle.Get("/maker/"));
  // Waits until the stalled request has reached the site. Stopping earlier could refuse the
  // connection instead of ending a stalled one.
  while (!site->requests().contains(QStringLiteral("/tables/1221/GBS/nara/05.html")))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  site->stop();  // must return although both connections are open
  stalled.join();
  EXPECT_FALSE(stalledOk);
  EXPECT_FALSE(site->isRunning());
  EXPECT_FALSE(Fetch(port, "/maker/", 2).ok);
}

TEST_F(SampleSiteTest, DestructorStopsAStalledSite) {
  // The site sends part of the body and then nothing; the client would wait for a minute.
  site->addFault(QStringLiteral("/"), SampleSite::Kind::Stall);
  // Shared between the client thread and the test: a count above zero tells the test that the site
  // has begun the body and is about to stall.
  std::atomic<size_t> received{0};
  std::atomic<bool> destroyed{false};
  std::atomic<bool> dataAfterDestructor{false};
  // The future allows a wait with a limit of 10 seconds, which a plain join() does not offer.
  std::promise<bool> answered;
  std::future<bool> answer = answered.get_future();
  // The port is copied, while the other captures refer to locals of this test; the thread must
  // therefore be joined before the test returns.
  std::thread client([&, p = port] {
    httplib::Client c("127.0.0.1", p);
    c.set_read_timeout(60, 0);
    const bool whole = bool(c.Get("/maker/", [&](const char *, size_t n) {
      // The flag is set only after reset() has returned, so a piece arriving with it set came
      // after the destructor finished.
      if (destroyed) dataAfterDestructor = true;
      received += n;
      return true;
    }));
    answered.set_value(whole);
  });
  while (received == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  site.reset();  // must return although a worker waits on the stalled connection
  destroyed = true;
  // The destructor closed the connection: the client ends without the answer, long before its
  // own read time-out, and nothing reaches it once the destructor has returned.
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  client.join();
  EXPECT_FALSE(answer.get());
  EXPECT_FALSE(dataAfterDestructor);
}

TEST_F(SampleSiteTest, LatencyDelaysEachAnswer) {
  site->setLatencyMs(300);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/maker/").status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  site->setLatencyMs(0);
}

TEST_F(SampleSiteTest, ExactLengthsAroundTheThreshold) {
  // This prefix and the next both match the 05 pages, yet they get 19999 characters: the entry
  // that is narrower and added first wins. The 09 page matches only the second and gets 20000.
  site->setLength(QStringLiteral("/tables/1220/GBS/saga/05"), 19999);
  site->setLength(QStringLiteral("/tables/1220/GBS/saga/"), 20000);
  site->setLength(QStringLiteral("/cgi-bin/table.cgi?mmdd=1220&hh=05&media=CTV&pack=kvc&page=0"), 20001);
  EXPECT_EQ(TextLength(get("/tables/1220/GBS/saga/05.html").body), 19999);
  // The i form starts with the same prefix, so one entry sets the length of both.
  EXPECT_EQ(TextLength(get("/tables/1220/GBS/saga/05i.html").body), 19999);
  EXPECT_EQ(TextLength(get("/tables/1220/GBS/saga/09.html").body), 20000);
  EXPECT_EQ(TextLength(get(Cable("kvc", 0)).body), 20001);
  // Page 1 normally has the same body as page 0, but the entry names page=0, so page 1 keeps its
  // natural length.
  EXPECT_GT(TextLength(get(Cable("kvc", 1)).body), 20001);
  // Pages whose date is not offered keep their 404 status.
  site->setLength(QStringLiteral("/tables/1201/"), 25000);
  // 1 December is 19 days before kToday. The set length changes the text of the 404 page, not its
  // status.
  const Fetched missing = get("/tables/1201/GBS/saga/05.html");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(TextLength(missing.body), 25000);
}

TEST_F(SampleSiteTest, RecordsEveryRequestTargetExactly) {
  site->clearRequests();
  const std::string cable = Cable("ic", 3, "18", "1225");
  get(cable);
  get("/images/prog/321.gif");
  get("/nowhere?x=1&y=");
  // The record holds the raw targets: empty parameters such as opt= and y= stay in place, and a
  // path the site does not know is recorded too.
  EXPECT_EQ(site->requests(), (QStringList{QString::fromStdString(cable), QStringLiteral("/images/prog/321.gif"),
                                           QStringLiteral("/nowhere?x=1&y=")}));
  site->clearRequests();
  EXPECT_TRUE(site->requests().isEmpty());
}

TEST_F(SampleSiteTest, KeepAliveServesManyRequestsOnOneConnection) {
  // Also resets the connection count, so the single connection expected below is counted from
  // here.
  site->clearRequests();
  httplib::Client c("127.0.0.1", port);
  c.set_keep_alive(true);
  for (int i = 0; i < 30; ++i) {
    // Two different pages take turns on the same connection; 30 requests stay well below the
    // default keepAliveMax of 1000.
    auto res = c.Get(("/tables/1220/GBS/tokyo/" + std::string(i % 2 ? "09" : "13") + ".html").c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  EXPECT_EQ(site->requests().size(), 30);
  EXPECT_EQ(site->connectionCount(), 1);
}

TEST_F(SampleSiteTest, ServesParallelClients) {
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 12; ++t) {
    clients.emplace_back([&, t] {
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(true);
      for (int i = 0; i < 10; ++i) {
        // Neighbouring threads overlap on purpose of coverage: t = 0, i = 3 and t = 1, i = 0 both
        // pick index 3, so the same page can be asked for at once. The modulo keeps the index
        // inside the table.
        const AreaRow &a = Areas()[size_t(t * 3 + i) % Areas().size()];
        auto res = c.Get((std::string("/tables/1223/GBS/") + a.listingCode.toStdString() + "/21.html").c_str());
        if (res && res->status == 200 && res->body.size() > 30000) ++good;
      }
    });
  }
  for (auto &c : clients) c.join();
  // 12 clients with 10 requests each; a single failed or short answer leaves the count below 120.
  EXPECT_EQ(good, 120);
}

TEST(SampleSiteLog, AppendsOneLinePerRequest) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("site.log"));
  {
    // The existing line shows that the site appends and does not truncate. The block closes the
    // file, and so writes it out, before the site uses it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("earlier line\n");
  }
  SampleSite::Options o;
  o.logFile = path;
  {
    // The block ends the site before the log is read back.
    SampleSite site(o);
    ASSERT_TRUE(site.start());
    Fetch(site.port(), "/maker/");
    Fetch(site.port(), "/cgi-bin/table.cgi?mmdd=0101&media=BSD&pack=BSD&hh=05");
  }
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("earlier line\nGET /maker/\nGET /cgi-bin/table.cgi?mmdd=0101&media=BSD&pack=BSD&hh=05\n"));

  // The parent folder does not exist, so the log cannot be opened, and start() must fail although
  // a free port is available.
  o.logFile = dir.filePath(QStringLiteral("missing/folder/site.log"));
  SampleSite bad(o);
  EXPECT_FALSE(bad.start());
  EXPECT_TRUE(bad.errorString().contains(QStringLiteral("log")));
}

TEST(SampleSiteClock, FollowsJapansClockUnlessTodayIsFixed) {
  // 20:00 UTC on 31 December is already 1 January in Japan, whatever the machine's zone.
  FixedClock clock(YearEndInstant());
  SampleSite site;
  ASSERT_TRUE(site.start());
  // 20:00 UTC is 05:00 the next day in Japan, which is 9 hours ahead, so the year changes as well.
  EXPECT_EQ(site.today(), QDate(2028, 1, 1));
  const std::string pageToday = "/tables/0101/GBS/tokyo/05.html";
  const std::string pageFar = "/tables/0131/GBS/tokyo/05.html";
  EXPECT_EQ(Fetch(site.port(), pageFar).status, 404);
  EXPECT_EQ(Fetch(site.port(), pageToday).status, 200);
  // The site's day turns with the clock.
  clock.Advance(30 * 24 * 3600);
  // Advancing by 30 days of 86400 seconds leads to 05:00 on 31 January in Japan, so the target for
  // 0131 moves from too far ahead to today.
  EXPECT_EQ(site.today(), QDate(2028, 1, 31));
  EXPECT_EQ(Fetch(site.port(), pageFar).status, 200);
  // A fixed today holds whatever the clock says.
  site.setToday(QDate(2027, 6, 1));
  EXPECT_EQ(site.today(), QDate(2027, 6, 1));
  EXPECT_EQ(Fetch(site.port(), pageFar).status, 404);
}

TEST(SampleSiteKinds, ParsesTheFaultNames) {
  EXPECT_EQ(SampleSite::parseKind(QStringLiteral("reset")), SampleSite::Kind::Reset);
  EXPECT_EQ(SampleSite::parseKind(QStringLiteral("stall")), SampleSite::Kind::Stall);
  EXPECT_EQ(SampleSite::parseKind(QStringLiteral("oversize")), SampleSite::Kind::Oversize);
  EXPECT_EQ(SampleSite::parseKind(QStringLiteral("error")), SampleSite::Kind::Error);
  EXPECT_EQ(SampleSite::parseKind(QStringLiteral("short")), SampleSite::Kind::Short);
  EXPECT_EQ(SampleSite::parseKind(QStringLiteral("redirect")), SampleSite::Kind::Redirect);
  EXPECT_EQ(SampleSite::parseKind(QStringLiteral("trickle")), SampleSite::Kind::Trickle);
  EXPECT_EQ(SampleSite::parseKind(QStringLiteral("silent")), SampleSite::Kind::Silent);
  EXPECT_EQ(SampleSite::parseKind(QStringLiteral("away")), SampleSite::Kind::Away);
  // Names are matched by exact case, and an unknown or empty name gives an empty optional, not a
  // default kind.
  EXPECT_FALSE(SampleSite::parseKind(QStringLiteral("Reset")));
  EXPECT_FALSE(SampleSite::parseKind(QString()));
}

TEST_F(SampleSiteTest, AnswersUncompressedWhateverTheClientAccepts) {
  httplib::Client c("127.0.0.1", port);
  // Without this the client could unpack a compressed body by itself; switched off, the bytes
  // compared below are those sent.
  c.set_decompress(false);
  const std::string target = "/cgi-bin/table.cgi?mmdd=1220&media=BSD&pack=BSD&hh=18";
  auto res = c.Get(target.c_str(), {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(res);
  EXPECT_FALSE(res->has_header("Content-Encoding"));
  EXPECT_EQ(QByteArray::fromStdString(res->body), expected(target));
}

TEST(SampleSiteStall, AClientThatGivesUpFreesItsWorker) {
  SampleSite::Options o;
  // 8 is the smallest number of workers the site uses, so the 12 stalled clients below outnumber
  // them.
  o.threads = 8;
  o.today = kToday;
  SampleSite site(o);
  ASSERT_TRUE(site.start());
  // The prefix leaves /maker/ alone, so the last request of this test is answered normally if a
  // worker is free.
  site.addFault(QStringLiteral("/tables/"), SampleSite::Kind::Stall);
  // More stalled clients than workers, one after another; each gives up quickly.
  for (int i = 0; i < 12; ++i) {
    httplib::Client c("127.0.0.1", site.port());
    // 0.2 seconds for each client. A request left waiting in the queue would time out in the same
    // way, so the loop alone proves nothing; the request after it does.
    c.set_read_timeout(0, 200000);
    EXPECT_FALSE(c.Get("/tables/1220/GBS/mie/05.html"));
  }
  // Were the workers still held, this request would wait in the queue until its time-out.
  EXPECT_EQ(Fetch(site.port(), "/maker/", 30).status, 200);
}
