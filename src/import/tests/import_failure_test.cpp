// The import when things go wrong: a site that cannot be reached, answers that are not
// listings, redirects to another site, a stop that ends the fetch under way, and a full disk.
#include "import_test_support.h"

#include "fetch.h"
#include "small_disk.h"
#include "survey.h"

#include <QTimer>

#include <optional>

namespace {

class ImportFailureTest : public ImportFixture {
 protected:
  // Points the import at another base address for the rest of the test.
  void useSite(const QString &base) { qputenv("KANVURO_SITE_BASE", base.toLatin1()); }
  void selectEveryMedia() {
    setKey("check9", 1);
    setKey("check7", 1);
    setKey("check2", 1);
  }
  // The page and picture folders hold nothing but finished files.
  void expectNoTemporaries() {
    for (const QString &folder : {HtmlFolder(), ImageFolder()})
      for (const QString &name : entries(folder)) EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
  }
};

TEST_F(ImportFailureTest, ASiteThatCannotBeReachedIsGivenUpAfterTwoDates) {
  sample_site::RefusingPort refusing;
  SampleSite silent;  // accepts, reads the request, never answers
  ASSERT_TRUE(silent.start());
  silent.addFault("/", SampleSite::Kind::Silent);
  inet.setTimeoutMs(300);
  struct Case {
    QString base;
    DateCause cause;
  } cases[] = {{refusing.baseUrl(), DateCause{FetchFailure::Refused}},
               {silent.baseUrl(), DateCause{FetchFailure::TimedOut}},
               {QStringLiteral("http://no-such-host.invalid"), DateCause{FetchFailure::HostNotFound}}};
  selectEveryMedia();
  state.maxday = 10;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.base.toStdString());
    useSite(c.base);
    progress = RecordingProgress();
    state.bytCancel = 0;
    const ImportTally tally = RunImportSequence(state, inet, list3, progress, [this] { return today; });
    // Two dates asked, then nothing more: no later date, no other media.
    const QString y = ShortDate(today.addDays(-1)), t = ShortDate(today);
    EXPECT_EQ(progress.texts, (QStringList{" VHF_BS\r\n " + y + "を調査中", " VHF_BS\r\n " + t + "を調査中"}));
    ASSERT_EQ(progress.reports.size(), 2);
    for (const DateReport &r : progress.reports) {
      EXPECT_EQ(int(r.outcome), int(DateOutcome::Abandoned));
      EXPECT_EQ(r.cause, c.cause) << r.detail.toStdString();
      EXPECT_TRUE(r.unreachable);
    }
    EXPECT_EQ(progress.unreachable, QStringList{"VHF_BS"});
    EXPECT_TRUE(tally.siteUnreachable);
    EXPECT_EQ(tally.abandoned, 2);
    EXPECT_EQ(tally.stored, 0);
    EXPECT_TRUE(entries(HtmlFolder()).isEmpty());
  }
  EXPECT_EQ(silent.requests().size(), 2);
  EXPECT_TRUE(site.requests().isEmpty());
  // A survey of such a site says so instead of reporting an empty range.
  useSite(refusing.baseUrl());
  selectMedia(Terrestrial);
  QStringList texts;
  const SurveyResult r = SurveySite(state, today, inet, [&](const QString &text) { texts << text; });
  EXPECT_TRUE(r.unreachable);
  EXPECT_EQ(texts.size(), 2);
  EXPECT_EQ(SurveyResultText(r), QStringLiteral("サイトに接続できません"));
}

TEST_F(ImportFailureTest, ASiteThatTricklesEveryAnswerIsGivenUpAfterTwoDates) {
  // Each answer comes a byte at a time: never idle for the timeout, never complete by the
  // deadline. Two such dates in a row end the run as a site that does not answer does, and so
  // does a survey.
  SampleSite trickling;
  trickling.setToday(today);
  ASSERT_TRUE(trickling.start());
  trickling.addFault("/", SampleSite::Kind::Trickle);
  useSite(trickling.baseUrl());
  inet.setTimeoutMs(5000);
  inet.setDeadlineMs(600);
  selectEveryMedia();
  state.maxday = 10;
  const ImportTally tally = RunImportSequence(state, inet, list3, progress, [this] { return today; });
  const QString y = ShortDate(today.addDays(-1)), t = ShortDate(today);
  EXPECT_EQ(progress.texts, (QStringList{" VHF_BS\r\n " + y + "を調査中", " VHF_BS\r\n " + t + "を調査中"}));
  ASSERT_EQ(progress.reports.size(), 2);
  for (const DateReport &r : progress.reports) {
    EXPECT_EQ(r.cause, DateCause{FetchFailure::Deadline}) << r.detail.toStdString();
    EXPECT_TRUE(r.unreachable);
  }
  EXPECT_EQ(progress.unreachable, QStringList{"VHF_BS"});
  EXPECT_TRUE(tally.siteUnreachable);
  EXPECT_EQ(trickling.requests().size(), 2);

  selectMedia(Terrestrial);
  QStringList texts;
  const SurveyResult r = SurveySite(state, today, inet, [&](const QString &text) { texts << text; });
  EXPECT_TRUE(r.unreachable);
  EXPECT_EQ(texts.size(), 2);
  EXPECT_EQ(trickling.requests().size(), 4);
  expectNoTemporaries();
}

TEST_F(ImportFailureTest, AnAnsweringDateBetweenStartsTheCountAgain) {
  // Every other date's probe goes unanswered: never two in a row, so every date is asked.
  selectMedia(BsDigital);
  state.maxday = 4;
  inet.setTimeoutMs(300);
  for (int off : {-1, 1, 3}) site.addFault(target(MakeListingUrl(state, today.addDays(off), 5, 0)), SampleSite::Kind::Silent);
  // A stored date does not ask the site, so it does not break a run of failures either: with
  // today present, yesterday and tomorrow count as two in a row.
  const ImportTally tally = ImportMedia(state, 2, inet, list3, progress, today);
  EXPECT_EQ(progress.reports.size(), 6);
  EXPECT_EQ(tally.abandoned, 3);
  EXPECT_EQ(tally.stored, 3);
  EXPECT_FALSE(tally.siteUnreachable);
  EXPECT_TRUE(progress.unreachable.isEmpty());

  progress = RecordingProgress();
  setKey("check3", 1);
  ImportTally again = ImportMedia(state, 2, inet, list3, progress, today);
  EXPECT_TRUE(again.siteUnreachable);
  EXPECT_EQ(progress.reports.size(), 3);  // yesterday (failed), today (present), tomorrow (failed)
  EXPECT_EQ(int(progress.reports[1].outcome), int(DateOutcome::Present));
}

TEST_F(ImportFailureTest, ABusyPageIsNotStoredAndTheNextRunFetchesTheDateAgain) {
  // A site that answers a burst of requests with its short "busy" page: stored as a slot's
  // piece, it would stand for the day's listings for good ("check3" 1 never fetches it again).
  selectMedia(Terrestrial);
  state.maxday = 0;
  site.addFault(target(slotUrl(today, 4)), SampleSite::Kind::Short);
  ImportMedia(state, 5, inet, list3, progress, today);
  EXPECT_EQ(progress.reportOf(today).cause, kNotAListing);
  EXPECT_FALSE(QFile::exists(pagePath(today)));
  EXPECT_TRUE(QFile::exists(pagePath(today.addDays(-1))));
  expectNoTemporaries();

  site.clearFaults();
  site.clearRequests();
  progress = RecordingProgress();
  ImportMedia(state, 5, inet, list3, progress, today);
  EXPECT_EQ(int(progress.reportOf(today).outcome), int(DateOutcome::Stored));
  EXPECT_EQ(int(progress.reportOf(today.addDays(-1)).outcome), int(DateOutcome::Present));
  QString prev;
  ListBoxModel l{true};
  expectedPage(today.addDays(-1), prev, l);
  EXPECT_TRUE(readFile(pagePath(today)) == expectedPage(today, prev, l));
  // A page of exactly the threshold is a listing, as for the probe.
  selectMedia(BsDigital);
  site.setLength(target(slotUrl(today, 2)), 20000);
  progress = RecordingProgress();
  ImportMedia(state, 2, inet, list3, progress, today);
  EXPECT_EQ(int(progress.reportOf(today).outcome), int(DateOutcome::Stored));
}

TEST_F(ImportFailureTest, NothingIsTakenFromAnotherSite) {
  // The other site has the very pages the import asks for; a redirect to it is not followed.
  SampleSite other;
  other.setToday(today);
  ASSERT_TRUE(other.start());
  site.setAwayBase(other.baseUrl());
  selectMedia(Terrestrial);
  state.maxday = 0;
  // Yesterday's probe (also its first slot page) and today's koe.gif lead elsewhere.
  site.addFault(target(MakeListingUrl(state, today.addDays(-1), 5, 0)), SampleSite::Kind::Away);
  ASSERT_TRUE(writeFile(ImageFolder() + "koe.gif", "old picture"));
  site.addFault("/images/mark/koe.gif", SampleSite::Kind::Away);
  ImportMedia(state, 5, inet, list3, progress, today);
  EXPECT_EQ(progress.reportOf(today.addDays(-1)).cause, DateCause{FetchFailure::Redirected});
  EXPECT_FALSE(QFile::exists(pagePath(today.addDays(-1))));
  // A picture that cannot be had is passed over as before: today is stored, the picture kept.
  EXPECT_EQ(int(progress.reportOf(today).outcome), int(DateOutcome::Stored));
  EXPECT_EQ(readFile(ImageFolder() + "koe.gif"), QByteArray("old picture"));
  EXPECT_TRUE(other.requests().isEmpty());
  expectNoTemporaries();
}

TEST_F(ImportFailureTest, AStopThatEndsTheFetchUnderWayStoresNothingOfThatDate) {
  // As the headless importer's second stop signal does: the stop flag and an abort of the fetch
  // that waits, here while today's slot pages are on their way.
  setKey("check3", 0);
  selectMedia(Terrestrial);
  state.maxday = 3;
  site.setLatencyMs(50);
  const QByteArray old("earlier page of today");
  ASSERT_TRUE(writeFile(pagePath(today), old));
  progress.onText = [&](const QString &t) {
    if (t.endsWith(ShortDate(today) + "-09を編集中"))
      QTimer::singleShot(10, &inet, [&]() {
        state.bytCancel = 1;
        inet.Abort();
      });
  };
  const ImportTally tally = ImportMedia(state, 5, inet, list3, progress, today);
  EXPECT_EQ(int(progress.reportOf(today).outcome), int(DateOutcome::Stopped));
  EXPECT_EQ(progress.reports.size(), 2);
  EXPECT_EQ(tally.stopped, 1);
  EXPECT_EQ(tally.abandoned, 0);
  EXPECT_EQ(readFile(pagePath(today)), old);
  EXPECT_FALSE(QFile::exists(pagePath(today.addDays(1))));
  EXPECT_TRUE(requestsTo("/tables/" + today.addDays(1).toString("MMdd")).isEmpty());
  expectNoTemporaries();
}

// The store on a real small file system that runs full.
class ImportFullDiskTest : public ImportFailureTest {
 protected:
  // Moves the program folder onto the small disk, with the settings it needs.
  void moveHomeTo(const SmallDisk &disk) {
    diskHome.emplace(disk.Path());
    ASSERT_TRUE(diskHome->isValid());
    setKey("check3", 0);
    selectMedia(Terrestrial);
    state.maxday = 0;
  }
  static qint64 pages(qint64 bytes) { return (bytes + 4095) / 4096 * 4096; }
  std::optional<ProgramHome> diskHome;
};

TEST_F(ImportFullDiskTest, APageThatCannotBeWrittenKeepsTheOldOneAndCountsAsAbandoned) {
  SMALL_DISK_OR_RETURN(disk, 512 * 1024);
  moveHomeTo(disk);
  const QByteArray old(3000, 'o');
  ASSERT_TRUE(writeFile(pagePath(today), old));
  ASSERT_TRUE(writeFile(ImageFolder() + "koe.gif", "old picture"));
  ASSERT_GT(disk.Fill(), 0);

  const ImportTally tally = ImportMedia(state, 5, inet, list3, progress, today);
  for (const QDate &d : {today.addDays(-1), today}) {
    const DateReport r = progress.reportOf(d);
    EXPECT_EQ(int(r.outcome), int(DateOutcome::Abandoned));
    EXPECT_EQ(r.cause, DateCause{FetchFailure::DiskFull}) << r.detail.toStdString();
  }
  EXPECT_EQ(tally.abandoned, 2);
  EXPECT_FALSE(tally.siteUnreachable);
  EXPECT_EQ(readFile(pagePath(today)), old);
  EXPECT_FALSE(QFile::exists(pagePath(today.addDays(-1))));
  EXPECT_EQ(readFile(ImageFolder() + "koe.gif"), QByteArray("old picture"));
  EXPECT_TRUE(requestsTo("/images/").isEmpty());
  expectNoTemporaries();
}

TEST_F(ImportFullDiskTest, PicturesThatCannotBeWrittenKeepTheOldPageAndPictures) {
  // Room for the page file but none for its pictures: the date is not stored either, so that
  // the next run fetches it again with its pictures.
  SMALL_DISK_OR_RETURN(disk, 1024 * 1024);
  moveHomeTo(disk);
  state.maxday = -1;  // today only: check1 0 would start ten days back
  setKey("check1", 1);
  const QDate day = today.addDays(-1);
  QString prev;
  ListBoxModel l{true};
  const QByteArray page = expectedPage(day, prev, l);
  const QByteArray old(3000, 'o');
  ASSERT_TRUE(writeFile(pagePath(day), old));
  ASSERT_TRUE(writeFile(ImageFolder() + "koe.gif", "old picture"));
  const QString reserve = QDir(disk.Path()).filePath("reserve");
  ASSERT_TRUE(writeFile(reserve, QByteArray(pages(page.size()), 'r')));
  ASSERT_GT(disk.Fill(), 0);
  ASSERT_TRUE(QFile::remove(reserve));

  ImportMedia(state, 5, inet, list3, progress, today);
  ASSERT_EQ(progress.reports.size(), 1);
  const DateReport r = progress.reports.first();
  EXPECT_EQ(int(r.outcome), int(DateOutcome::Abandoned));
  EXPECT_EQ(r.cause, DateCause{FetchFailure::DiskFull});
  EXPECT_TRUE(r.detail.contains("/image/")) << "not a picture that failed: " << r.detail.toStdString();
  EXPECT_FALSE(requestsTo("/images/").isEmpty());
  EXPECT_EQ(readFile(pagePath(day)), old);
  EXPECT_EQ(readFile(ImageFolder() + "koe.gif"), QByteArray("old picture"));
  expectNoTemporaries();

  // With room again the same date is stored whole.
  disk.Unfill();
  progress = RecordingProgress();
  ImportMedia(state, 5, inet, list3, progress, today);
  EXPECT_EQ(int(progress.reports.first().outcome), int(DateOutcome::Stored));
  EXPECT_TRUE(readFile(pagePath(day)) == page);
  EXPECT_EQ(readFile(ImageFolder() + "koe.gif"), sample_site::BuildGif("mark/koe.gif"));
}

// Room for the page and a few pictures: those that arrived whole are not stored without the
// others, so that a date is there with all of its pictures or not at all.
TEST_F(ImportFullDiskTest, PicturesThatWereWrittenWaitForTheWholeDate) {
  SMALL_DISK_OR_RETURN(disk, 1024 * 1024);
  moveHomeTo(disk);
  state.maxday = -1;
  setKey("check1", 1);
  const QDate day = today.addDays(-1);
  QString prev;
  ListBoxModel l{true};
  const QByteArray page = expectedPage(day, prev, l);
  ASSERT_GT(l.Items().size(), 4);
  const QString reserve = QDir(disk.Path()).filePath("reserve");
  ASSERT_TRUE(writeFile(reserve, QByteArray(pages(page.size()) + 3 * 4096, 'r')));
  ASSERT_GT(disk.Fill(), 0);
  ASSERT_TRUE(QFile::remove(reserve));

  ImportMedia(state, 5, inet, list3, progress, today);
  ASSERT_EQ(progress.reports.size(), 1);
  EXPECT_EQ(progress.reports.first().cause, DateCause{FetchFailure::DiskFull});
  EXPECT_GT(requestsTo("/images/").size(), 4);
  EXPECT_EQ(entries(ImageFolder()), QStringList());
  EXPECT_FALSE(QFile::exists(pagePath(day)));
}

}  // namespace

int main(int argc, char **argv) { return RunImportTests(argc, argv); }
