// ImportMedia against the sample site: what each date's page file holds, which dates are
// looked at, passed over or written, the pictures, the stop request and failed fetches.
#include "import_test_support.h"

#include "fetch.h"
#include "survey.h"

#include <QSet>
#include <QTimer>

namespace {

class ImportMediaTest : public ImportFixture {
 protected:
  // Runs one media import and returns the expected page of every date the site offers in the
  // default range (yesterday .. today + maxday), computed in date order.
  void importAndCheckEveryDate(quint8 lastSlot) {
    ImportMedia(state, lastSlot, inet, list3, progress, today);
    QString prev;
    ListBoxModel expectList{true};
    for (QDate d = today.addDays(-1); d <= today.addDays(state.maxday); d = d.addDays(1)) {
      SCOPED_TRACE(d.toString(Qt::ISODate).toStdString());
      const QByteArray expected = expectedPage(d, prev, expectList);
      const QByteArray actual = readFile(pagePath(d));
      ASSERT_EQ(actual.size(), expected.size());
      EXPECT_TRUE(actual == expected);
      checkStructure(d, actual);
    }
    // list3 holds the pictures of the last written date.
    EXPECT_EQ(list3.Items(), expectList.Items());
  }

  // Checks that do not depend on the conversion's details.
  void checkStructure(const QDate &d, const QByteArray &file) {
    const QByteArray first = sitePage(slotUrl(d, 0));
    const qsizetype meta = first.toLower().indexOf("<meta");
    ASSERT_GT(meta, 0);
    EXPECT_TRUE(file.startsWith(first.left(meta)));
    EXPECT_TRUE(file.endsWith("</TABLE></BODY></HTML>"));
    EXPECT_TRUE(file.contains("<A NAME=\"L005\">"));
    EXPECT_FALSE(file.toLower().contains("<meta"));
  }
};

TEST_F(ImportMediaTest, TerrestrialPagesHoldTheConvertedSlotPagesInOrder) {
  selectMedia(Terrestrial);
  importAndCheckEveryDate(5);
  // One fetch per slot page and date: the probe's answer is the first slot page.
  for (QDate d = today.addDays(-1); d <= today.addDays(state.maxday); d = d.addDays(1))
    for (int i = 0; i < 6; ++i) EXPECT_EQ(requestsTo(target(slotUrl(d, i))).size(), 1);
}

TEST_F(ImportMediaTest, IepgAddressesWhenCheck8IsOn) {
  setKey("check8", 1);
  selectMedia(Terrestrial);
  state.maxday = 0;
  importAndCheckEveryDate(5);
  EXPECT_TRUE(slotUrl(today, 0).endsWith("05i.html"));
  EXPECT_EQ(requestsTo(target(slotUrl(today, 0))).size(), 1);
}

TEST_F(ImportMediaTest, BsDigitalPagesHoldTheConvertedSlotPagesInOrder) {
  selectMedia(BsDigital);
  importAndCheckEveryDate(2);
  for (QDate d = today.addDays(-1); d <= today.addDays(state.maxday); d = d.addDays(1))
    for (int i = 0; i < 3; ++i) EXPECT_EQ(requestsTo(target(slotUrl(d, i))).size(), 1);
}

TEST_F(ImportMediaTest, CablePageIsProbedWithPageZeroAndFetchedWithItsOwnNumber) {
  selectMedia(Cable, 2);
  importAndCheckEveryDate(2);
  EXPECT_TRUE(QFile::exists(HtmlFolder() + "32" + today.toString("yyyyMMdd") + ".htm"));
  for (QDate d = today.addDays(-1); d <= today.addDays(state.maxday); d = d.addDays(1)) {
    const QString probe = target(MakeListingUrl(state, d, 5, 0));
    EXPECT_TRUE(probe.contains("&page=0&"));
    EXPECT_EQ(requestsTo(probe).size(), 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(slotUrl(d, i).contains("&page=2&"));
      EXPECT_EQ(requestsTo(target(slotUrl(d, i))).size(), 1);
    }
  }
}

TEST_F(ImportMediaTest, ProgressTextsOfADate) {
  selectMedia(Cable, 3);
  state.maxday = 0;
  const QDate y = today.addDays(-1);
  ImportMedia(state, 2, inet, list3, progress, today);
  const QString d = ShortDate(y), t = ShortDate(today);
  const QStringList expected{" CATV-3\r\n " + d + "を調査中", " CATV-3\r\n " + d + "-05を編集中",
                             " CATV-3\r\n " + d + "-12を編集中", " CATV-3\r\n " + d + "-18を編集中",
                             " CATV-3\r\n " + t + "を調査中", " CATV-3\r\n " + t + "-05を編集中",
                             " CATV-3\r\n " + t + "-12を編集中", " CATV-3\r\n " + t + "-18を編集中"};
  EXPECT_EQ(progress.texts, expected);

  progress.texts.clear();
  selectMedia(Terrestrial);
  setKey("check3", 0);
  ImportMedia(state, 5, inet, list3, progress, today);
  ASSERT_EQ(progress.texts.size(), 14);
  EXPECT_EQ(progress.texts[0], " VHF_BS\r\n " + d + "を調査中");
  EXPECT_EQ(progress.texts[6], " VHF_BS\r\n " + d + "-25を編集中");
  selectMedia(BsDigital);
  progress.texts.clear();
  ImportMedia(state, 2, inet, list3, progress, today);
  EXPECT_EQ(progress.texts[2], " BSDigital\r\n " + d + "-12を編集中");
}

TEST_F(ImportMediaTest, DateRangeFollowsCheck1AndMaxday) {
  selectMedia(BsDigital);
  struct Case {
    int check1;  // -1: key absent
    qint16 maxday;
    int firstOffset;
  } cases[] = {{-1, 15, -1}, {1, 15, -1}, {0, 15, -10}, {2, 15, -10}, {1, 3, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.check1);
    if (c.check1 >= 0) setKey("check1", c.check1);
    setKey("check3", 1);
    state.maxday = c.maxday;
    // Every date already stored: nothing is fetched, only the dates are walked.
    for (QDate d = today.addDays(-10); d <= today.addDays(15); d = d.addDays(1)) writeFile(pagePath(d), "old");
    progress.texts.clear();
    site.clearRequests();
    ImportMedia(state, 2, inet, list3, progress, today);
    QStringList expected;
    for (QDate d = today.addDays(c.firstOffset); d <= today.addDays(c.maxday); d = d.addDays(1))
      expected << " BSDigital\r\n " + ShortDate(d) + "を調査中";
    EXPECT_EQ(progress.texts, expected);
    EXPECT_TRUE(site.requests().isEmpty());
  }
}

TEST_F(ImportMediaTest, StoredDatesArePassedOverOnlyWithCheck3On) {
  selectMedia(Terrestrial);
  state.maxday = 1;
  const QString stored = pagePath(today);
  const QByteArray old(200000, 'o');  // longer than the new page
  ASSERT_TRUE(writeFile(stored, old));
  const QString mmdd = today.toString("MMdd");

  ImportMedia(state, 5, inet, list3, progress, today);  // check3 absent: 1
  EXPECT_EQ(readFile(stored), old);
  EXPECT_TRUE(requestsTo("/tables/" + mmdd).isEmpty());
  EXPECT_TRUE(QFile::exists(pagePath(today.addDays(-1))));
  EXPECT_TRUE(QFile::exists(pagePath(today.addDays(1))));

  setKey("check3", 0);
  ImportMedia(state, 5, inet, list3, progress, today);
  QString prev;
  ListBoxModel l{true};
  expectedPage(today.addDays(-1), prev, l);
  EXPECT_EQ(readFile(stored), expectedPage(today, prev, l));
  EXPECT_EQ(requestsTo("/tables/" + mmdd).size(), 6);
}

TEST_F(ImportMediaTest, ProbeThresholdIsTwentyThousandCharacters) {
  for (qint16 media : {Terrestrial, BsDigital, Cable}) {
    selectMedia(media, 1);
    state.maxday = 1;
    setKey("check3", 0);
    site.clearLengths();
    const QString probeToday = target(MakeListingUrl(state, today, 5, 0));
    const QString probeYesterday = target(MakeListingUrl(state, today.addDays(-1), 5, 0));
    site.setLength(probeToday, 19999);
    site.setLength(probeYesterday, 20000);
    QFile::remove(pagePath(today));
    ImportMedia(state, media == Terrestrial ? 5 : 2, inet, list3, progress, today);
    SCOPED_TRACE(media);
    EXPECT_FALSE(QFile::exists(pagePath(today)));
    EXPECT_TRUE(QFile::exists(pagePath(today.addDays(1))));
    // The date at exactly 20000 characters is stored; for terrestrial and BS digital its
    // first slot page is the probe's answer of that length.
    const QByteArray file = readFile(pagePath(today.addDays(-1)));
    ASSERT_FALSE(file.isEmpty());
    QString prev;
    ListBoxModel l{true};
    const QDate y = today.addDays(-1);
    const QByteArray expected = expectedPage(y, prev, l, [&](int i, const QString &url) {
      return target(url) == probeYesterday ? sitePage(url, 20000) : sitePage(url);
    });
    EXPECT_TRUE(file == expected);
    EXPECT_EQ(ListingLength(sitePage(MakeListingUrl(state, y, 5, 0), 20000)), 20000.0f);
  }
}

TEST_F(ImportMediaTest, DatesTheSiteLacksAreNotStored) {
  // The site offers today - 3 .. today + 14; an import to today + 15 asks for one date more.
  selectMedia(Terrestrial);
  state.maxday = 15;
  ImportMedia(state, 5, inet, list3, progress, today);
  EXPECT_TRUE(QFile::exists(pagePath(today.addDays(14))));
  EXPECT_FALSE(QFile::exists(pagePath(today.addDays(15))));
  // The probe of the missing date is its only request.
  EXPECT_EQ(requestsTo("/tables/" + today.addDays(15).toString("MMdd")).size(), 1);
  EXPECT_EQ(QDir(HtmlFolder()).entryList(QDir::Files).size(), 16);
}

TEST_F(ImportMediaTest, ASiteWhoseAddressIsNotHttpIsNeverAsked) {
  // The probe's "http:" test passes every date over without a request: no listing, no page
  // file, no picture.
  const QString hostPort = site.baseUrl().mid(QString("http://").size());
  for (const QString &base : {"https://" + hostPort, "HTTP://" + hostPort}) {
    SCOPED_TRACE(base.toStdString());
    qputenv("KANVURO_SITE_BASE", base.toLatin1());
    for (qint16 media : {Terrestrial, Cable}) {
      selectMedia(media, 1);
      progress.reports.clear();
      const ImportTally tally = ImportMedia(state, media == Terrestrial ? 5 : 2, inet, list3, progress, today);
      EXPECT_EQ(tally.noListing, state.maxday + 2);
      EXPECT_EQ(tally.stored + tally.abandoned, 0);
      for (const DateReport &r : progress.reports) EXPECT_EQ(int(r.outcome), int(DateOutcome::NoListing));
    }
  }
  EXPECT_TRUE(site.requests().isEmpty());
  EXPECT_EQ(inet.requestCount(), 0);
  EXPECT_TRUE(entries(HtmlFolder()).isEmpty());
  EXPECT_TRUE(entries(ImageFolder()).isEmpty());
}

TEST_F(ImportMediaTest, PicturesOfEveryWrittenDateAreFetchedOncePerDate) {
  selectMedia(BsDigital);
  state.maxday = 1;
  ImportMedia(state, 2, inet, list3, progress, today);
  ASSERT_GT(list3.Count(), 0);
  // Each local file holds the picture of the last address with its name in the fetch order
  // (List3 sorted, then the mark pictures), as when they are fetched one after another.
  QStringList order = list3.Items();
  order << "images/mark/shuwa.gif" << "images/mark/koe.gif";
  QMap<QString, QString> lastWithName;
  for (const QString &e : order) lastWithName[PictureFileName(e)] = e;
  for (auto it = lastWithName.cbegin(); it != lastWithName.cend(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    EXPECT_EQ(readFile(ImageFolder() + it.key()), sample_site::BuildGif(it.value().mid(QString("images/").size())));
  }
  // Within one date each local picture is requested once, the mark pictures always. A date's
  // pictures follow its last slot page.
  QList<QMap<QString, int>> perDate;
  for (const QString &t : site.requests()) {
    if (!t.startsWith("/images/")) {
      if (t.contains("hh=18")) perDate.append(QMap<QString, int>());
      continue;
    }
    ASSERT_FALSE(perDate.isEmpty());
    ++perDate.last()[PictureFileName(t)];
  }
  ASSERT_EQ(perDate.size(), 3);
  for (const auto &m : perDate) {
    EXPECT_EQ(m.value("shuwa.gif"), 1);
    EXPECT_EQ(m.value("koe.gif"), 1);
    for (int n : m) EXPECT_EQ(n, 1);
  }
  // The last date's requests name exactly the local files of its pictures.
  QStringList lastNames = perDate.last().keys();
  EXPECT_EQ(lastNames, QStringList(lastWithName.keys()));
  // The page points at the local copies.
  EXPECT_TRUE(readFile(pagePath(today)).contains("IMG SRC=\"../image/"));
}

TEST_F(ImportMediaTest, PicturesAreFetchedAgainOnTheNextWrittenDate) {
  selectMedia(Terrestrial);
  state.maxday = 0;
  ImportMedia(state, 5, inet, list3, progress, today);
  ASSERT_TRUE(writeFile(ImageFolder() + "koe.gif", "stale"));
  setKey("check3", 0);
  ImportMedia(state, 5, inet, list3, progress, today);
  EXPECT_EQ(readFile(ImageFolder() + "koe.gif"), sample_site::BuildGif("mark/koe.gif"));
}

TEST_F(ImportMediaTest, StopRequestEndsTheCallAfterTheCurrentDate) {
  selectMedia(Terrestrial);
  state.maxday = 5;
  const QDate stopDate = today.addDays(1);
  // The stop arrives while the last slot page of the date is on its way.
  progress.onText = [&](const QString &t) {
    if (t.endsWith(ShortDate(stopDate) + "-25を編集中")) state.bytCancel = 1;
  };
  ImportMedia(state, 5, inet, list3, progress, today);
  for (int off = -1; off <= 1; ++off) EXPECT_TRUE(QFile::exists(pagePath(today.addDays(off)))) << off;
  for (int off = 2; off <= 5; ++off) EXPECT_FALSE(QFile::exists(pagePath(today.addDays(off)))) << off;
  EXPECT_TRUE(progress.texts.last().endsWith("-25を編集中"));
  EXPECT_TRUE(requestsTo("/tables/" + today.addDays(2).toString("MMdd")).isEmpty());
  // The stopped date's pictures were still fetched: its last requests are the two mark pictures.
  EXPECT_EQ(requestsTo("/images/mark/koe.gif").size(), 3);
}

// The probe of a date goes out with the pictures of the date before, once they have all gone
// out, and serves as the date's probe and first slot page: it is there when the date begins,
// asked once, and the stored pages are those of one date after another
// (TerrestrialPagesHoldTheConvertedSlotPagesInOrder). No probe goes beyond the last date.
TEST_F(ImportMediaTest, TheNextDatesProbeGoesWithThePicturesOfTheDateBefore) {
  selectMedia(Terrestrial);
  state.maxday = 1;
  QStringList askedAtItsStart;  // the dates whose probe had been asked when they began
  progress.onText = [&](const QString &t) {
    for (const QDate &d : {today.addDays(-1), today, today.addDays(1)})
      if (t.endsWith(ShortDate(d) + "を調査中") && site.requests().contains(target(slotUrl(d, 0))))
        askedAtItsStart << d.toString(Qt::ISODate);
  };
  ImportMedia(state, 5, inet, list3, progress, today);
  EXPECT_EQ(askedAtItsStart, (QStringList{today.toString(Qt::ISODate), today.addDays(1).toString(Qt::ISODate)}));
  const QStringList requests = site.requests();
  for (const QDate &d : {today, today.addDays(1)}) {
    SCOPED_TRACE(d.toString(Qt::ISODate).toStdString());
    const QString probe = target(slotUrl(d, 0));
    EXPECT_EQ(requests.count(probe), 1);
    // Every picture of the date before but a last few went out first.
    const qsizetype before = requests.indexOf(target(slotUrl(d.addDays(-1), 5)));
    EXPECT_GE(requests.mid(before, requests.indexOf(probe) - before).filter("/images/").size(), Inet1::kMaxInFlight);
  }
  EXPECT_TRUE(requestsTo("/tables/" + today.addDays(2).toString("MMdd")).isEmpty());
}

// A probe asked ahead is the date's probe, whatever it found: asked once, and the date's outcome.
TEST_F(ImportMediaTest, AProbeAskedAheadDecidesItsDate) {
  selectMedia(Terrestrial);
  setKey("check3", 0);
  state.maxday = 1;
  inet.setTimeoutMs(600);
  struct Case {
    SampleSite::Kind kind;
    DateOutcome outcome;
    DateCause cause;
  } cases[] = {{SampleSite::Kind::Reset, DateOutcome::Abandoned, DateCause{FetchFailure::Reset}},
               {SampleSite::Kind::Stall, DateOutcome::Abandoned, DateCause{FetchFailure::TimedOut}},
               {SampleSite::Kind::Short, DateOutcome::NoListing, DateCause{}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.kind));
    site.clearFaults();
    site.addFault(target(slotUrl(today, 0)), c.kind);
    site.clearRequests();
    progress.reports.clear();
    const ImportTally tally = ImportMedia(state, 5, inet, list3, progress, today);
    EXPECT_EQ(requestsTo(target(slotUrl(today, 0))).size(), 1);
    EXPECT_EQ(requestsTo("/tables/" + today.toString("MMdd")).size(), 1);
    EXPECT_EQ(int(progress.reportOf(today).outcome), int(c.outcome));
    EXPECT_EQ(progress.reportOf(today).cause, c.cause);
    EXPECT_EQ(tally.stored, 2);
  }
}

TEST_F(ImportMediaTest, StopRequestMadeWhileAFetchWaitsIsSeenAtTheEndOfThatDate) {
  // As a click on the stop command would: a timer that fires while the import waits for the site.
  selectMedia(Terrestrial);
  state.maxday = 10;
  site.setLatencyMs(40);
  QString lastText;
  QTimer::singleShot(300, [&]() {
    state.bytCancel = 1;
    lastText = progress.texts.isEmpty() ? QString() : progress.texts.last();
  });
  ImportMedia(state, 5, inet, list3, progress, today);
  ASSERT_FALSE(lastText.isEmpty());
  // The date on display when the stop came was finished; no later date was looked at.
  const QDate stopped = QDate::fromString(lastText.section("\r\n ", 1).left(10), "yyyy/MM/dd");
  ASSERT_TRUE(stopped.isValid()) << lastText.toStdString();
  ASSERT_LT(stopped, today.addDays(10));
  for (QDate d = today.addDays(-1); d <= stopped; d = d.addDays(1)) EXPECT_TRUE(QFile::exists(pagePath(d)));
  EXPECT_FALSE(QFile::exists(pagePath(stopped.addDays(1))));
  // Of the next date at most its probe was asked: with the stopped date's last pictures, before
  // the stop came.
  const QStringList next = requestsTo("/tables/" + stopped.addDays(1).toString("MMdd"));
  EXPECT_LE(next.size(), 1);
  if (!next.isEmpty()) EXPECT_EQ(next.first(), target(MakeListingUrl(state, stopped.addDays(1), 5, 0)));
  EXPECT_TRUE(progress.texts.last().startsWith(" VHF_BS\r\n " + ShortDate(stopped)));
}

TEST_F(ImportMediaTest, StopRequestOnAPassedOverDateEndsBeforeTheNextProbe) {
  selectMedia(BsDigital);
  state.maxday = 3;
  ASSERT_TRUE(writeFile(pagePath(today), "stored"));
  progress.onText = [&](const QString &t) {
    if (t.endsWith(ShortDate(today) + "を調査中")) state.bytCancel = 1;
  };
  ImportMedia(state, 2, inet, list3, progress, today);
  EXPECT_TRUE(QFile::exists(pagePath(today.addDays(-1))));
  EXPECT_EQ(readFile(pagePath(today)), QByteArray("stored"));
  EXPECT_FALSE(QFile::exists(pagePath(today.addDays(1))));
  EXPECT_EQ(progress.texts.last(), " BSDigital\r\n " + ShortDate(today) + "を調査中");
  EXPECT_TRUE(requestsTo(target(MakeListingUrl(state, today.addDays(1), 5, 0))).isEmpty());
}

TEST_F(ImportMediaTest, FailedSlotFetchAbandonsOnlyThatDateWithItsCause) {
  setKey("check3", 0);
  inet.setTimeoutMs(600);
  inet.setDeadlineMs(1500);
  SampleSite away;  // serves the page an off-site redirect points at
  ASSERT_TRUE(away.start());
  away.setToday(today);
  site.setAwayBase(away.baseUrl());
  struct Case {
    SampleSite::Kind kind;
    DateCause cause;
  } cases[] = {
      {SampleSite::Kind::Reset, DateCause{FetchFailure::Reset}},       {SampleSite::Kind::Stall, DateCause{FetchFailure::TimedOut}},
      {SampleSite::Kind::Oversize, DateCause{FetchFailure::TooLarge}}, {SampleSite::Kind::Trickle, DateCause{FetchFailure::Deadline}},
      {SampleSite::Kind::Short, kNotAListing}, {SampleSite::Kind::Away, DateCause{FetchFailure::Redirected}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.kind));
    for (qint16 media : {Terrestrial, Cable}) {
      SCOPED_TRACE(media);
      selectMedia(media, 1);
      state.maxday = 1;
      const QByteArray old("earlier page of that date");
      ASSERT_TRUE(writeFile(pagePath(today), old));
      QFile::remove(pagePath(today.addDays(-1)));
      QFile::remove(pagePath(today.addDays(1)));
      site.clearFaults();
      site.addFault(target(slotUrl(today, 1)), c.kind);
      site.clearRequests();
      progress.reports.clear();
      const ImportTally tally = ImportMedia(state, media == Terrestrial ? 5 : 2, inet, list3, progress, today);
      EXPECT_EQ(readFile(pagePath(today)), old);
      EXPECT_TRUE(QFile::exists(pagePath(today.addDays(-1))));
      EXPECT_TRUE(QFile::exists(pagePath(today.addDays(1))));
      // No temporary file is left in html/ or image/.
      for (const QString &name : entries(HtmlFolder()))
        EXPECT_TRUE(GetPageFileDate(name).isValid() && name.size() == 14) << name.toStdString();
      for (const QString &name : entries(ImageFolder())) EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
      // The abandoned date fetches no pictures: 2 written dates → each mark picture twice.
      EXPECT_EQ(requestsTo("/images/mark/shuwa.gif").size(), 2);
      // The date says what happened; the others were stored.
      const DateReport r = progress.reportOf(today);
      EXPECT_EQ(int(r.outcome), int(DateOutcome::Abandoned));
      EXPECT_EQ(r.cause, c.cause) << r.detail.toStdString();
      EXPECT_EQ(r.caption, MediaCaption(state));
      EXPECT_FALSE(r.detail.isEmpty());
      EXPECT_EQ(int(progress.reportOf(today.addDays(-1)).outcome), int(DateOutcome::Stored));
      EXPECT_EQ(tally.stored, 2);
      EXPECT_EQ(tally.abandoned, 1);
      EXPECT_FALSE(tally.siteUnreachable);
    }
  }
  EXPECT_TRUE(away.requests().isEmpty()) << "the redirect to another site was followed";
}

TEST_F(ImportMediaTest, TheLabelNamesTheSlotPageThatIsAwaited) {
  // Slot page 17 of today stalls until the timeout. While the import waits for it, what the
  // window would paint is that slot's progress text, with the pages before it already done.
  setKey("check3", 0);
  selectMedia(Terrestrial);
  state.maxday = 0;
  inet.setTimeoutMs(400);
  site.addFault(target(slotUrl(today, 3)), SampleSite::Kind::Stall);
  QStringList seen;  // the text on display at each turn of the event loop
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&]() {
    if (!progress.texts.isEmpty() && (seen.isEmpty() || seen.last() != progress.texts.last()))
      seen << progress.texts.last();
  });
  sampler.start(10);
  ImportMedia(state, 5, inet, list3, progress, today);
  sampler.stop();
  const QString t = " VHF_BS\r\n " + ShortDate(today);
  EXPECT_TRUE(seen.contains(t + "-17を編集中")) << seen.join(" | ").toStdString();
  // The texts of today end with the stalled slot; the date is not stored.
  EXPECT_EQ(progress.texts.last(), t + "-17を編集中");
  EXPECT_EQ(progress.texts.mid(progress.texts.indexOf(t + "を調査中")),
            (QStringList{t + "を調査中", t + "-05を編集中", t + "-09を編集中", t + "-13を編集中", t + "-17を編集中"}));
  EXPECT_FALSE(QFile::exists(pagePath(today)));
  EXPECT_TRUE(QFile::exists(pagePath(today.addDays(-1))));
}

TEST_F(ImportMediaTest, EveryDateIsReportedAndCounted) {
  // Yesterday stored already, today fetched, tomorrow's probe reset, the day after without a
  // listing, the date after the site's range without one either.
  selectMedia(Terrestrial);
  state.maxday = sample_site::kLastOfferedDay + 1;
  ASSERT_TRUE(writeFile(pagePath(today.addDays(-1)), "stored"));
  site.addFault(target(MakeListingUrl(state, today.addDays(1), 5, 0)), SampleSite::Kind::Reset);
  site.setLength(target(MakeListingUrl(state, today.addDays(2), 5, 0)), 19999);
  const ImportTally tally = ImportMedia(state, 5, inet, list3, progress, today);
  ASSERT_EQ(progress.reports.size(), state.maxday + 2);
  struct Expect {
    int offset;
    DateOutcome outcome;
    DateCause cause;
  } expected[] = {{-1, DateOutcome::Present, DateCause{}},
                  {0, DateOutcome::Stored, DateCause{}},
                  {1, DateOutcome::Abandoned, DateCause{FetchFailure::Reset}},
                  {2, DateOutcome::NoListing, DateCause{}},
                  {3, DateOutcome::Stored, DateCause{}},
                  {sample_site::kLastOfferedDay + 1, DateOutcome::NoListing, DateCause{}}};
  for (const Expect &e : expected) {
    SCOPED_TRACE(e.offset);
    const DateReport r = progress.reportOf(today.addDays(e.offset));
    EXPECT_EQ(r.caption, QStringLiteral("VHF_BS"));
    EXPECT_EQ(int(r.outcome), int(e.outcome));
    EXPECT_EQ(r.cause, e.cause);
  }
  // Reports come in date order, each after the date's progress texts.
  for (qsizetype i = 1; i < progress.reports.size(); ++i)
    EXPECT_EQ(progress.reports[i].date, progress.reports[i - 1].date.addDays(1));
  EXPECT_FALSE(QFile::exists(pagePath(today.addDays(1))));
  EXPECT_EQ(requestsTo("/tables/" + today.addDays(1).toString("MMdd")).size(), 1);
  EXPECT_EQ(tally.present, 1);
  EXPECT_EQ(tally.noListing, 2);
  EXPECT_EQ(tally.abandoned, 1);
  EXPECT_EQ(tally.stored, state.maxday + 2 - 4);
  EXPECT_EQ(tally.PassedOver(), 3);
  EXPECT_TRUE(progress.unreachable.isEmpty());
}

TEST_F(ImportMediaTest, ErrorAnswersAndRedirectsAreOrdinaryAnswers) {
  // A slot page answered with status 500 and the normal page, and one reached through a
  // redirect, are stored like any other.
  selectMedia(Terrestrial);
  state.maxday = 0;
  site.addFault(target(slotUrl(today, 2)), SampleSite::Kind::Error);
  site.addFault(target(slotUrl(today, 3)), SampleSite::Kind::Redirect);
  ImportMedia(state, 5, inet, list3, progress, today);
  QString prev;
  ListBoxModel l{true};
  expectedPage(today.addDays(-1), prev, l);
  EXPECT_TRUE(readFile(pagePath(today)) == expectedPage(today, prev, l));
}

}  // namespace

int main(int argc, char **argv) { return RunImportTests(argc, argv); }
