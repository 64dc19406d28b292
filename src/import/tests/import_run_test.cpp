// RunImportSequence: which media and cable pages an import run imports, and its stop checks.
#include "import_test_support.h"

#include "survey.h"

namespace {

// Runs RunImportSequence against the in-process sample site, with the check keys in the settings
// file choosing the media. The tests judge a run by its progress texts, the page files in html/,
// the site's request log and the intMedia and intPage values left in state. The stop tests hook
// progress.onText, which is called from inside the import, to set bytCancel at one exact step.
// SetUp keeps a run to two dates per page and three cable pages.
class ImportRunTest : public ImportFixture {
 protected:
  void SetUp() override {
    ImportFixture::SetUp();
    state.maxday = 0;  // yesterday and today
    state.intcpage = 3;
  }
  // Media/page prefixes of the page files in html/, e.g. "11", "21", "32".
  QStringList storedKinds() const {
    QStringList kinds;
    for (const QString &n : QDir(HtmlFolder()).entryList(QDir::Files, QDir::Name)) {
      // The name sort puts the prefixes in ascending order whatever the import order was, so this
      // list shows only which pages were stored; captions() is what proves the order.
      const QString k = n.left(2);
      if (!kinds.contains(k)) kinds << k;
    }
    return kinds;
  }
  // Captions of the progress texts in the order they first appear.
  QStringList captions() const {
    QStringList out;
    for (const QString &t : progress.texts) {
      const QString c = t.section("\r\n", 0, 0).trimmed();
      if (!out.contains(c)) out << c;
    }
    return out;
  }
};

TEST_F(ImportRunTest, NothingSelectedImportsNothing) {
  state.intMedia = Terrestrial;
  RunImportSequence(state, inet, list3, progress);
  EXPECT_TRUE(progress.texts.isEmpty());
  EXPECT_TRUE(site.requests().isEmpty());
  // The run leaves the media at Cable even when no import took place.
  EXPECT_EQ(state.intMedia, Cable);
}

TEST_F(ImportRunTest, EverySelectedMediaInOrder) {
  setKey("check9", 1);
  setKey("check7", 2);  // any value other than 0 selects
  setKey("check2", 1);
  RunImportSequence(state, inet, list3, progress);
  EXPECT_EQ(captions(), (QStringList{"VHF_BS", "BSDigital", "CATV-1", "CATV-2", "CATV-3"}));
  EXPECT_EQ(storedKinds(), (QStringList{"11", "21", "31", "32", "33"}));
  // Five page prefixes times two dates.
  EXPECT_EQ(QDir(HtmlFolder()).entryList(QDir::Files).size(), 10);
  EXPECT_EQ(state.intMedia, Cable);
  EXPECT_EQ(state.intPage, 3);
  // The page files hold what the conversion makes of the slot pages.
  selectMedia(BsDigital);
  QString prev;
  ListBoxModel l{true};
  // Yesterday is converted first only for the prev value it hands on to today's page; the list is
  // cleared at the start of each call.
  expectedPage(today.addDays(-1), prev, l);
  EXPECT_TRUE(readFile(pagePath(today)) == expectedPage(today, prev, l));
}

TEST_F(ImportRunTest, CableWithoutPagesImportsNoCablePage) {
  setKey("check2", 1);
  state.intcpage = 0;
  RunImportSequence(state, inet, list3, progress);
  EXPECT_TRUE(site.requests().isEmpty());
  EXPECT_EQ(state.intMedia, Cable);
}

TEST_F(ImportRunTest, StopDuringTerrestrialEndsTheRunAfterTheCurrentDate) {
  setKey("check9", 1);
  setKey("check7", 1);
  setKey("check2", 1);
  progress.onText = [&](const QString &t) {
    // Fires on yesterday, the first of the two dates: that page is still completed, today's file
    // is not written, and the media stays Terrestrial instead of ending at Cable.
    if (t == " VHF_BS\r\n " + ShortDate(today.addDays(-1)) + "-13を編集中") state.bytCancel = 1;
  };
  RunImportSequence(state, inet, list3, progress);
  EXPECT_EQ(captions(), QStringList{"VHF_BS"});
  EXPECT_EQ(QDir(HtmlFolder()).entryList(QDir::Files), QStringList{MakePageFileName(state, today.addDays(-1))});
  EXPECT_TRUE(requestsTo("/cgi-bin/").isEmpty());
  EXPECT_EQ(state.intMedia, Terrestrial);
}

TEST_F(ImportRunTest, StopDuringBsDigitalSkipsCable) {
  setKey("check7", 1);
  setKey("check2", 1);
  progress.onText = [&](const QString &t) {
    // Today is the second and last date, so the stop leaves only the step on to cable to be
    // prevented.
    if (t.startsWith(" BSDigital\r\n " + ShortDate(today))) state.bytCancel = 1;
  };
  RunImportSequence(state, inet, list3, progress);
  EXPECT_EQ(captions(), QStringList{"BSDigital"});
  EXPECT_EQ(storedKinds(), QStringList{"21"});
  EXPECT_TRUE(requestsTo("/cgi-bin/table.cgi?mmdd=" + today.toString("MMdd") + "&hh=").isEmpty());
}

TEST_F(ImportRunTest, StopDuringCablePageTwoLeavesPageThreeUnstarted) {
  setKey("check2", 1);
  progress.onText = [&](const QString &t) {
    if (t == " CATV-2\r\n " + ShortDate(today.addDays(-1)) + "を調査中") state.bytCancel = 1;
  };
  RunImportSequence(state, inet, list3, progress);
  EXPECT_EQ(captions(), (QStringList{"CATV-1", "CATV-2"}));
  EXPECT_EQ(storedKinds(), (QStringList{"31", "32"}));
  // The run ended inside page 2, which finished the stopped date only.
  EXPECT_EQ(state.intPage, 2);
  // pagePath names the file from state as the run left it, here page 2, so media and page must not
  // be reset before these checks.
  EXPECT_TRUE(QFile::exists(pagePath(today.addDays(-1))));
  EXPECT_FALSE(QFile::exists(pagePath(today)));
  for (const QString &t : site.requests()) EXPECT_FALSE(t.contains("&page=3&")) << t.toStdString();
}

TEST_F(ImportRunTest, AStopCountsTheDatesItLeaves) {
  // Every media selected, cable pages 1 to 3: five media imports of two dates each (eleven and
  // twelve when the first date lies ten days back). A stop lets its date finish; the dates after
  // it, in its import and in those not begun, are counted as not looked at.
  setKey("check9", 1);
  setKey("check7", 1);
  setKey("check2", 1);
  const QString y = ShortDate(today.addDays(-1)), t = ShortDate(today), tenBack = ShortDate(today.addDays(-10));
  struct Case {
    int fromYesterday;  // check1
    QString stopAt;     // the progress text during which the stop comes
    int stored;
    int notLookedAt;
  } cases[] = {
      {1, " VHF_BS\r\n " + y + "-13を編集中", 1, 1 + 2 + 3 * 2},
      {1, " VHF_BS\r\n " + t + "を調査中", 2, 2 + 3 * 2},
      {1, " BSDigital\r\n " + y + "を調査中", 3, 1 + 3 * 2},
      {1, " CATV-2\r\n " + t + "を調査中", 8, 2},
      {1, " CATV-3\r\n " + t + "を調査中", 10, 0},
      {0, " VHF_BS\r\n " + tenBack + "を調査中", 0, 10 + 11 + 3 * 11},  // the site has no listing that far back
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stopAt.toStdString());
    QDir(HtmlFolder()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(HtmlFolder()));
    setKey("check1", c.fromYesterday);
    progress = RecordingProgress();
    progress.onText = [&](const QString &text) {
      if (text == c.stopAt) state.bytCancel = 1;
    };
    state.bytCancel = 0;
    const ImportTally tally = RunImportSequence(state, inet, list3, progress, [this] { return today; });
    EXPECT_EQ(state.bytCancel, 1);
    EXPECT_EQ(tally.stored, c.stored);
    EXPECT_EQ(tally.notLookedAt, c.notLookedAt);
    EXPECT_EQ(tally.stopped, 0);
  }
}

TEST_F(ImportRunTest, EachMediaImportTakesTodayFromTheGivenClockAtItsStart) {
  setKey("check9", 1);
  setKey("check2", 1);
  state.intcpage = 2;
  const QDate shifted = today.addDays(5);
  site.setToday(shifted);
  int calls = 0;
  RunImportSequence(state, inet, list3, progress, [&]() {
    ++calls;
    return shifted;
  });
  // The clock is read once per page import and not once per date: three calls for six files.
  EXPECT_EQ(calls, 3);  // terrestrial, cable pages 1 and 2
  const QString y = shifted.addDays(-1).toString("yyyyMMdd"), t = shifted.toString("yyyyMMdd");
  EXPECT_EQ(QDir(HtmlFolder()).entryList(QDir::Files, QDir::Name),
            (QStringList{"11" + y + ".htm", "11" + t + ".htm", "31" + y + ".htm", "31" + t + ".htm",
                         "32" + y + ".htm", "32" + t + ".htm"}));
}

}  // namespace

int main(int argc, char **argv) { return RunImportTests(argc, argv); }
