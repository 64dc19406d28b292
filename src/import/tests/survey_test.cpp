// The site survey against the sample site: the probed addresses, the threshold, the result.
#include "import_test_support.h"

#include "survey.h"

namespace {

// Checks SurveySite, which probes one listing page per date from 15 days before today to 15 days
// after and returns the first and last date whose page is long enough. survey() keeps the progress
// texts of its latest call only, while the site's request log grows over the whole test. Page
// lengths, faults or the site address are set up before the call to shape the answers.
class SurveyTest : public ImportFixture {
 protected:
  SurveyResult survey() {
    texts.clear();
    return SurveySite(state, today, inet, [this](const QString &t) { texts << t; });
  }
  QStringList texts;
};

TEST_F(SurveyTest, FindsTheFirstAndLastOfferedDate) {
  for (qint16 media : {Terrestrial, BsDigital}) {
    selectMedia(media);
    const SurveyResult r = survey();
    EXPECT_EQ(r.first, today.addDays(sample_site::kFirstOfferedDay));
    EXPECT_EQ(r.last, today.addDays(sample_site::kLastOfferedDay));
  }
  // texts holds the second survey only, 15 + 1 + 15 = 31 dates, whereas the request count below
  // covers both media, 2 x 31 = 62.
  ASSERT_EQ(texts.size(), 31);
  EXPECT_EQ(texts.first(), ShortDate(today.addDays(-15)) + "を調査中");
  EXPECT_EQ(texts.last(), ShortDate(today.addDays(15)) + "を調査中");
  // One probe per date, nothing else.
  EXPECT_EQ(site.requests().size(), 62);
}

TEST_F(SurveyTest, ExactlyTwentyThousandCharactersDoNotCount) {
  selectMedia(Terrestrial);
  const QDate first = today.addDays(sample_site::kFirstOfferedDay);
  const QDate last = today.addDays(sample_site::kLastOfferedDay);
  // Probes ask for hour 5, so the lengths are set on that address. With 20000 the first date drops
  // out and the result starts a day later; with 20001 the last date still counts.
  site.setLength(target(MakeListingUrl(state, first, 5, 1)), 20000);
  site.setLength(target(MakeListingUrl(state, last, 5, 1)), 20001);
  const SurveyResult r = survey();
  EXPECT_EQ(r.first, first.addDays(1));
  EXPECT_EQ(r.last, last);
}

TEST_F(SurveyTest, GapsAreNotReportedAndFailedProbesDoNotCount) {
  selectMedia(BsDigital);
  inet.setTimeoutMs(300);
  const QDate first = today.addDays(sample_site::kFirstOfferedDay);
  const QDate last = today.addDays(sample_site::kLastOfferedDay);
  // This fault lies between the two ends, so it cannot show in a result that holds just two dates;
  // the faults on the ends move each one day inwards.
  site.addFault(target(MakeListingUrl(state, today, 5, 1)), SampleSite::Kind::Short);
  site.addFault(target(MakeListingUrl(state, first, 5, 1)), SampleSite::Kind::Reset);
  site.addFault(target(MakeListingUrl(state, last, 5, 1)), SampleSite::Kind::Stall);
  const SurveyResult r = survey();
  EXPECT_EQ(r.first, first.addDays(1));
  EXPECT_EQ(r.last, last.addDays(-1));
}

TEST_F(SurveyTest, CableProbesThePageOnDisplay) {
  selectMedia(Cable, 2);
  const SurveyResult r = survey();
  EXPECT_TRUE(r.first.isValid());
  ASSERT_EQ(site.requests().size(), 31);
  for (const QString &t : site.requests()) EXPECT_TRUE(t.contains("&page=2&")) << t.toStdString();
}

TEST_F(SurveyTest, TerrestrialProbesFollowCheck8) {
  selectMedia(Terrestrial);
  setKey("check8", 1);
  survey();
  ASSERT_EQ(site.requests().size(), 31);
  for (const QString &t : site.requests()) EXPECT_TRUE(t.endsWith("/05i.html")) << t.toStdString();
}

TEST_F(SurveyTest, NothingOfferedGivesEmptyDates) {
  selectMedia(Terrestrial);
  state.strkurl = "nosucharea";
  // The variable outlives this test within the process; SetUp sets it again for the next one.
  qputenv("KANVURO_SITE_BASE", "https://127.0.0.1:1");  // not "http:": no probe at all
  const SurveyResult r = survey();
  EXPECT_FALSE(r.first.isValid());
  EXPECT_FALSE(r.last.isValid());
  EXPECT_EQ(SurveyResultText(r), QStringLiteral("から\r\nまであります"));
  EXPECT_TRUE(site.requests().isEmpty());
  EXPECT_EQ(texts.size(), 31);
}

TEST_F(SurveyTest, ResultText) {
  EXPECT_EQ(SurveyResultText({QDate(2003, 11, 10), QDate(2003, 11, 27)}),
            QStringLiteral("2003/11/10から\r\n2003/11/27まであります"));
}

}  // namespace

int main(int argc, char **argv) { return RunImportTests(argc, argv); }
