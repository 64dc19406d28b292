// The site as the program's own HTTP client (Qt Network) sees it.
#include "pages.h"
#include "sample_site.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// QCoreApplication keeps references to argc and argv, so these are static and last as long as it
// does. The object is built on the first call and then shared by the tests, since a process may
// have only one.
QCoreApplication &App() {
  static int argc = 1;
  static char name[] = "sample_site_test";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

struct Reply {
  QNetworkReply::NetworkError error;
  int status;
  QByteArray body;
  QUrl url;
};

// Turns the asynchronous request into a blocking one: a local event loop runs until the reply has
// finished, and its results are copied out.
Reply Get(QNetworkAccessManager &nam, const QString &url) {
  QNetworkRequest rq{QUrl(url)};
  // Ends a stalled transfer after 1.5 s without progress; without it the Stall case would keep the
  // loop running.
  rq.setTransferTimeout(1500);
  QNetworkReply *r = nam.get(rq);
  QEventLoop loop;
  QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // A reply that had already finished would not emit the signal again, and the loop would never
  // quit.
  if (!r->isFinished()) loop.exec();
  // The status is 0 when no HTTP answer came, because the attribute is then empty. The URL is the
  // one reached after any redirects.
  Reply out{r->error(), r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), r->readAll(), r->url()};
  r->deleteLater();
  return out;
}

// The site started on a free port, its day the 20th of December 2026, and a client of the test's.
class SampleSiteWithQtNetwork : public ::testing::Test {
 protected:
  static SampleSite::Options Options() {
    SampleSite::Options o;
    o.today = QDate(2026, 12, 20);
    return o;
  }
  void SetUp() override { ASSERT_TRUE(site.start()); }

  QCoreApplication &app = App();  // before the site and the client
  // Members are built in the order declared, so the options must stand before the site that takes
  // them. Destruction runs backwards: the client goes first, then the site, then the options.
  const SampleSite::Options o = Options();
  SampleSite site{o};
  QNetworkAccessManager nam;
};

}  // namespace

// Gives five slots of one area a fault each, by target prefix: ".../05" matches "05.html". The
// undisturbed bodies come straight from BuildAnswer(), not through the site, so they show what the
// client should have received.
TEST_F(SampleSiteWithQtNetwork, FaultsReachTheClientAsErrorsOrAnswers) {
  const QString base = site.baseUrl() + QStringLiteral("/tables/1220/GBS/fukui/");
  site.addFault(QStringLiteral("/tables/1220/GBS/fukui/05"), SampleSite::Kind::Reset);
  site.addFault(QStringLiteral("/tables/1220/GBS/fukui/09"), SampleSite::Kind::Stall);
  site.addFault(QStringLiteral("/tables/1220/GBS/fukui/13"), SampleSite::Kind::Redirect);
  site.addFault(QStringLiteral("/tables/1220/GBS/fukui/17"), SampleSite::Kind::Oversize);
  site.addFault(QStringLiteral("/tables/1220/GBS/fukui/21"), SampleSite::Kind::Error);
  const QByteArray normal13 = sample_site::BuildAnswer(QStringLiteral("/tables/1220/GBS/fukui/13.html"), o.today).body;
  const QByteArray normal21 = sample_site::BuildAnswer(QStringLiteral("/tables/1220/GBS/fukui/21.html"), o.today).body;

  Reply r = Get(nam, base + QStringLiteral("05.html"));
  EXPECT_EQ(r.error, QNetworkReply::RemoteHostClosedError);
  r = Get(nam, base + QStringLiteral("09.html"));
  EXPECT_EQ(r.error, QNetworkReply::OperationCanceledError);  // the transfer time-out
  r = Get(nam, base + QStringLiteral("13.html"));
  EXPECT_EQ(r.error, QNetworkReply::NoError);
  EXPECT_EQ(r.body, normal13);
  // The fault's prefix matches the redirected target too, so this passes only if the site answers
  // a target carrying r=1 normally instead of redirecting it again.
  EXPECT_EQ(r.url.toString(), base + QStringLiteral("13.html?r=1"));
  r = Get(nam, base + QStringLiteral("17.html"));
  EXPECT_EQ(r.error, QNetworkReply::NoError);
  EXPECT_EQ(r.body.size(), SampleSite::kOversizeBytes);
  r = Get(nam, base + QStringLiteral("21.html"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, normal21);
  // After all that, an ordinary page on the same manager.
  r = Get(nam, base + QStringLiteral("25.html"));
  EXPECT_EQ(r.error, QNetworkReply::NoError);
  EXPECT_GT(r.body.size(), 30000);
}

TEST_F(SampleSiteWithQtNetwork, ADaysPagesReuseTheConnection) {
  for (const CableRow &s : sample_site::CableStations()) {
    // Page 0 is asked for as well as 1 to s.pages, so a station with 2 pages gets 3 requests.
    for (int page = 0; page <= s.pages; ++page) {
      const Reply r = Get(nam, site.baseUrl() + QStringLiteral("/cgi-bin/table.cgi?mmdd=1221&hh=05&media=CTV&pack=%1&page=%2&opt=")
                                                    .arg(s.code)
                                                    .arg(page));
      ASSERT_EQ(r.error, QNetworkReply::NoError);
      EXPECT_GT(sample_site::SjisTextLength(r.body), sample_site::kListingThreshold);
    }
  }
  // Get() finishes one reply before the next request starts, so the manager can keep using a
  // single connection for all stations.
  EXPECT_EQ(site.connectionCount(), 1);
}
