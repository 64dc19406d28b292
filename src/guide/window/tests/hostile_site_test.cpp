// The window's import run against sites that misbehave on purpose, every answer alike. The
// window's clock is fixed, so the dates hold on any day and zone.
#include <QDir>

#include <sys/resource.h>

#include "inet1.h"
#include "sample_site.h"
#include "window_fixture.h"

using namespace wt;

namespace {

// The largest resident set this process has had so far, in bytes.
qint64 PeakOfThisProcess() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return qint64(usage.ru_maxrss) * 1024;
}

class HostileSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.setToday(clock.Today());
    ASSERT_TRUE(site.start()) << site.errorString().toStdString();
    home.setSite(site.baseUrl());
    home.setupTokyo(true, true, false);
  }
  void start() {
    w = std::make_unique<frmTevimo>();
    w->Load();
    w->Activate();
    site.clearRequests();
  }
  // Runs an import to its end, as a click on 取込む does.
  void runImport() {
    Button(w.get(), "Command1")->click();
    ASSERT_FALSE(w->ImportRunning());
  }
  QStringList stored() const { return QDir(home.html()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

  FixedClock clock{JapanTime(QDate(2026, 12, 20), QTime(12, 0))};
  Home home;
  Hooks hooks;
  SampleSite site;
  std::unique_ptr<frmTevimo> w;
};

TEST_F(HostileSiteTest, AnEndlessAnswerIsNotKeptInMemory) {
  // Every answer is a chunked body without end: each date is given up at the size limit, and
  // the run adds no more to the program's memory than about one answer of that size.
  home.set(QStringLiteral("maxday"), 1);
  site.addFault(QStringLiteral("/"), SampleSite::Kind::Flood);
  start();
  const qint64 before = PeakOfThisProcess();
  runImport();
  EXPECT_LT(PeakOfThisProcess() - before, 64 * 1024 * 1024);
  EXPECT_TRUE(stored().isEmpty());
  // Three terrestrial dates and three BS digital ones were asked, each once.
  EXPECT_EQ(site.requests().filter(QStringLiteral("/tables/")).size() +
                site.requests().filter(QStringLiteral("/cgi-bin/")).size(),
            6);
  EXPECT_EQ(Button(w.get(), "Command1")->text(), QStringLiteral("取込む"));
}

TEST_F(HostileSiteTest, ASiteThatTricklesEveryAnswerEndsTheRunAfterTwoDates) {
  // Never idle for the timeout, never complete by the deadline: two such dates in a row end the
  // run as a site that does not answer does, and the address box says so.
  home.set(QStringLiteral("maxday"), 10);
  site.addFault(QStringLiteral("/"), SampleSite::Kind::Trickle);
  start();
  w->Inet().setTimeoutMs(5000);
  w->Inet().setDeadlineMs(600);
  runImport();
  EXPECT_EQ(site.requests().size(), 2);
  EXPECT_EQ(Label(w.get(), "Label5")->text(), QStringLiteral(" VHF_BS\n サイトに接続できません"));
  EXPECT_EQ(AddressText(w.get()), QStringLiteral("サイトに接続できません"));
  EXPECT_TRUE(stored().isEmpty());
  EXPECT_TRUE(hooks.messages.empty());
}

}  // namespace
