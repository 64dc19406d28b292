// Navigation over the stored pages: day buttons, "<" and ">", hour, media and cable page
// buttons, "現在", and the locking of the commands.
#include "webbrowser1.h"
#include "window_fixture.h"

using namespace wt;

namespace {

// Tests may change the clock, the settings or the stored pages before they call start(), which is
// why the window is not built in SetUp.
class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home.setupTokyo(true, true, true, 3);
    home.set(QStringLiteral("intvb"), 1);
    // In these names the first digit is the media, the second the page and the rest the date:
    // 3220260310 is cable page 2 for 10 March 2026. The first media has no page for 11 March, a
    // gap several tests rely on.
    for (const char *n : {"1120260309.htm", "1120260310.htm", "1120260312.htm", "2120260310.htm", "3120260310.htm",
                          "3220260310.htm"})
      home.writePage(QString::fromLatin1(n));
  }
  // Builds the window, then calls Load and Activate in that order. On a repeated call the new
  // window is constructed before the assignment destroys the old one.
  void start() {
    w = std::make_unique<frmTevimo>();
    w->Load();
    w->Activate();
  }
  QString location() const { return w->webBrowser()->LocationURL(); }
  QString label(const char *n) const { return Label(w.get(), QLatin1String(n))->text(); }

  Home home;
  // Half past twelve makes the starting hour 12, which is why many expected addresses end in
  // #L011.
  FixedClock clock{JapanTime(QDate(2026, 3, 10), QTime(12, 30))};
  // Declared last, so the window is destroyed before the clock and the home it was built with.
  std::unique_ptr<frmTevimo> w;
};

TEST_F(NavigationTest, DayButtonsAreEnabledExactlyForStoredPages) {
  start();
  const char *const captions[13] = {"03/09月", "03/10火", "03/11水", "03/12木", "03/13金", "03/14土", "03/15日",
                                    "03/16月", "03/17火", "03/18水", "03/19木", "03/20金", "03/21土"};
  for (int i = 0; i < 13; ++i) {
    QPushButton *b = Button(w.get(), Arr("Command5", i));
    EXPECT_EQ(b->text(), QString::fromUtf8(captions[i])) << i;
    // Button 0 is yesterday and button 1 today, so the stored pages of 9, 10 and 12 March match
    // indexes 0, 1 and 3.
    EXPECT_EQ(b->isEnabled(), i == 0 || i == 1 || i == 3) << i;
    // The captions hold just month and day, so the year is kept separately for each button.
    EXPECT_EQ(w->State().intDayButtonYear[i], 2026);
  }
  // The BS digital view has only the page of 10 March.
  Button(w.get(), Arr("Command11", 1))->click();
  for (int i = 0; i < 13; ++i) EXPECT_EQ(Button(w.get(), Arr("Command5", i))->isEnabled(), i == 1) << i;
}

TEST_F(NavigationTest, DayButtonOpensItsPageAtTheHourOnDisplay) {
  start();
  // Index 3 is two days after today: 12 March. The hour stays at 12, so the fragment is #L011.
  Button(w.get(), Arr("Command5", 3))->click();
  EXPECT_TRUE(location().endsWith(QStringLiteral("/html/1120260312.htm#L011"))) << location().toStdString();
  EXPECT_EQ(AddressText(w.get()), location());
  EXPECT_EQ(label("Label4"), QStringLiteral("2026/03/12"));
  EXPECT_EQ(label("Label6"), QStringLiteral("(木)"));
  EXPECT_EQ(w->State().datView, QDate(2026, 3, 12));
}

TEST_F(NavigationTest, DayButtonsAcrossTheYearEnd) {
  // Set before start(), so the thirteen days run from 30 December 2026 to 11 January 2027. Button
  // 2 is then 1 January, the first one in the new year.
  clock.Set(JapanTime(QDate(2026, 12, 31), QTime(20, 0)));
  home.writePage(QStringLiteral("1120270111.htm"));
  start();
  EXPECT_EQ(Button(w.get(), Arr("Command5", 0))->text(), QStringLiteral("12/30水"));
  EXPECT_EQ(Button(w.get(), Arr("Command5", 12))->text(), QStringLiteral("01/11月"));
  EXPECT_EQ(w->State().intDayButtonYear[2], 2027);
  QPushButton *last = Button(w.get(), Arr("Command5", 12));
  ASSERT_TRUE(last->isEnabled());
  // The caption "01/11" has no year; the click must still land in 2027 and not in the current year
  // of the clock.
  last->click();
  EXPECT_EQ(w->State().datView, QDate(2027, 1, 11));
  EXPECT_TRUE(location().endsWith(QStringLiteral("1120270111.htm#L019"))) << location().toStdString();
}

// The hour is the index plus 5 and the row is the hour minus one: index 7 is hour 12 and row 011.
// Index 23 is hour 28, which stays on the page of 10 March at row 027, while the label shows 11
// March because 4 in the morning belongs to the next calendar day.
TEST_F(NavigationTest, HourButtonsAimAtTheRowOfTheHourBefore) {
  start();
  struct Case {
    int index;
    const char *fragment;
    const char *label4;
  } cases[] = {{7, "1120260310.htm#L011", "2026/03/10"},
               {0, "1120260310.htm#L004", "2026/03/10"},
               {23, "1120260310.htm#L027", "2026/03/11"},
               {19, "1120260310.htm#L023", "2026/03/11"}};
  for (const Case &c : cases) {
    Button(w.get(), Arr("Command6", c.index))->click();
    EXPECT_TRUE(location().endsWith(QLatin1String(c.fragment))) << c.index << " " << location().toStdString();
    EXPECT_EQ(w->State().intHour, c.index + 5);
    EXPECT_EQ(AddressText(w.get()), location());
    EXPECT_EQ(label("Label4"), QLatin1String(c.label4)) << c.index;
  }
}

// The broadcast day changes at 5:00. At 4:59 the hour is 4 + 24 = 28 on the page of 9 March, with
// row 027; one minute later it is hour 5 on the page of 10 March, with row 004.
TEST_F(NavigationTest, CurrentHourFollowsTheBroadcastDay) {
  struct Case {
    QTime time;
    const char *fragment;
    int hour;
  } cases[] = {{QTime(3, 30), "1120260309.htm#L026", 27},
               {QTime(5, 0), "1120260310.htm#L004", 5},
               {QTime(4, 59), "1120260309.htm#L027", 28},
               {QTime(0, 0), "1120260309.htm#L023", 24},
               {QTime(23, 59), "1120260310.htm#L022", 23}};
  // One window serves all cases, so each click on Command14 has to read the clock afresh.
  start();
  for (const Case &c : cases) {
    clock.Set(JapanTime(QDate(2026, 3, 10), c.time));
    Button(w.get(), "Command14")->click();
    SCOPED_TRACE(c.time.toString().toStdString());
    EXPECT_TRUE(location().endsWith(QLatin1String(c.fragment))) << location().toStdString();
    EXPECT_EQ(w->State().intHour, c.hour);
    // Hours 24 to 28 are the next calendar morning: the labels show today's date.
    EXPECT_EQ(label("Label4"), QStringLiteral("2026/03/10"));
    EXPECT_EQ(label("Label6"), QStringLiteral("(火)"));
  }
}

TEST_F(NavigationTest, CurrentHourWhileTheWindowLoadsLeavesAddressBoxAndLabels) {
  start();
  // A day other than the starting one, so that labels left alone can be told from labels brought
  // up to date.
  clock.Set(JapanTime(QDate(2026, 3, 12), QTime(9, 0)));
  // Puts the window back in its loading state by hand. The browser still moves to the new page;
  // just the address box and labels are left out.
  w->State().bytFirstShow = 1;
  Button(w.get(), "Command14")->click();
  EXPECT_TRUE(location().endsWith(QStringLiteral("1120260312.htm#L008"))) << location().toStdString();
  // ShowPage emptied the address box; no SyncAddressBar refilled it or the labels.
  EXPECT_TRUE(AddressText(w.get()).isEmpty());
  EXPECT_EQ(label("Label4"), QStringLiteral("2026/03/10"));
  w->State().bytFirstShow = 0;
  Button(w.get(), "Command14")->click();
  EXPECT_EQ(AddressText(w.get()), location());
  EXPECT_EQ(label("Label4"), QStringLiteral("2026/03/12"));
  EXPECT_EQ(label("Label6"), QStringLiteral("(木)"));
}

TEST_F(NavigationTest, MediaAndCablePagesKeepDateAndHour) {
  start();
  Button(w.get(), Arr("Command6", 10))->click();  // hour 15
  Button(w.get(), Arr("Command11", 2))->click();
  EXPECT_EQ(w->State().intMedia, Cable);
  // A change of media starts at page 1; the date and hour carry over.
  EXPECT_EQ(w->State().intPage, 1);
  EXPECT_TRUE(location().endsWith(QStringLiteral("3120260310.htm#L014"))) << location().toStdString();
  EXPECT_FALSE(Button(w.get(), Arr("Command11", 2))->isEnabled());
  EXPECT_TRUE(Button(w.get(), Arr("Command11", 0))->isEnabled());
  // Three cable pages are set up, so buttons 0 to 2 show and the other seven stay hidden.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Button(w.get(), Arr("Command12", i))->isHidden(), i >= 3) << i;

  Button(w.get(), Arr("Command12", 1))->click();
  // Page numbers start at 1, so button index 1 opens page 2, seen as the second digit of the file
  // name.
  EXPECT_EQ(w->State().intPage, 2);
  EXPECT_TRUE(location().endsWith(QStringLiteral("3220260310.htm#L014"))) << location().toStdString();
  EXPECT_EQ(AddressText(w.get()), location());

  Button(w.get(), Arr("Command11", 1))->click();
  EXPECT_EQ(w->State().intMedia, BsDigital);
  // Leaving cable page 2 must reset the page, or the address would name a second page for this
  // media.
  EXPECT_EQ(w->State().intPage, 1);
  EXPECT_EQ(w->State().intHour, 15);
  EXPECT_EQ(w->State().datView, QDate(2026, 3, 10));
  EXPECT_TRUE(location().endsWith(QStringLiteral("2120260310.htm#L014"))) << location().toStdString();
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(Button(w.get(), Arr("Command12", i))->isHidden()) << i;
  EXPECT_FALSE(Button(w.get(), Arr("Command11", 1))->isEnabled());
}

TEST_F(NavigationTest, CablePageButtonsForZeroAndMoreThanTenPages) {
  // Covers the edges: with 0 or -1 every button is hidden, since i >= pages holds from i = 0, and
  // with 12 all ten show and the two extra pages get no button.
  for (int pages : {0, 9, 10, 12, -1}) {
    home.set(QStringLiteral("intcpage"), pages);
    // A new window is started for each count, after the setting has been written.
    start();
    Button(w.get(), Arr("Command11", 2))->click();
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(Button(w.get(), Arr("Command12", i))->isHidden(), i >= pages) << pages << " " << i;
    w->DisableControls();
    // std::min gives -1 for a count of -1, so the loop body does not run.
    for (int i = 0; i < std::min(pages, 10); ++i)
      EXPECT_FALSE(Button(w.get(), Arr("Command12", i))->isEnabled()) << pages << " " << i;
    // Needed before the next click, because click() does nothing on a disabled button.
    w->EnableControls();
    Button(w.get(), Arr("Command11", 0))->click();
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(Button(w.get(), Arr("Command12", i))->isHidden()) << pages << " " << i;
  }
}

TEST_F(NavigationTest, NextAndPreviousDayReportAGap) {
  start();
  ASSERT_EQ(label("Label4"), QStringLiteral("2026/03/10"));
  // Stepping onto the gap moves the date and the address to 11 March even though no page is stored
  // there; the address box shows a message instead of the address.
  Button(w.get(), "Command9")->click();
  EXPECT_EQ(w->State().datView, QDate(2026, 3, 11));
  EXPECT_TRUE(location().endsWith(QStringLiteral("1120260311.htm#L011")));
  EXPECT_EQ(AddressText(w.get()), QStringLiteral("データがありません"));
  EXPECT_EQ(label("Label4"), QStringLiteral("2026/03/10"));  // unchanged
  Button(w.get(), "Command9")->click();
  EXPECT_EQ(AddressText(w.get()), location());
  EXPECT_EQ(label("Label4"), QStringLiteral("2026/03/12"));
  // Three steps back from 12 March: across the gap on the 11th, past the 10th, to the 9th, the
  // oldest stored page.
  Button(w.get(), "Command2")->click();
  Button(w.get(), "Command2")->click();
  Button(w.get(), "Command2")->click();
  EXPECT_EQ(w->State().datView, QDate(2026, 3, 9));
  EXPECT_EQ(label("Label4"), QStringLiteral("2026/03/09"));
  Button(w.get(), "Command2")->click();  // no limit
  EXPECT_EQ(w->State().datView, QDate(2026, 3, 8));
  EXPECT_EQ(AddressText(w.get()), QStringLiteral("データがありません"));
  // The day buttons are not refreshed by "<" and ">".
  EXPECT_EQ(Button(w.get(), Arr("Command5", 1))->text(), QStringLiteral("03/10火"));
}

TEST_F(NavigationTest, DisableAndEnableControls) {
  start();
  // Cable is chosen first so that its page buttons are on display while the commands are locked
  // and unlocked.
  Button(w.get(), Arr("Command11", 2))->click();
  w->DisableControls();
  for (QPushButton *b : LockedCommands(w.get())) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_TRUE(Text1(w.get())->isEnabled());
  w->EnableControls();
  for (QPushButton *b : LockedCommands(w.get())) {
    const QString n = b->objectName();
    // Day buttons are skipped here because unlocking must not enable a day without a stored page;
    // the last loop checks them.
    if (n.startsWith(QStringLiteral("Command5("))) continue;
    EXPECT_TRUE(b->isEnabled()) << n.toStdString();
  }
  // Including the media button of the media on display; the day buttons follow the store.
  EXPECT_TRUE(Button(w.get(), Arr("Command11", 2))->isEnabled());
  // Cable has stored pages for 10 March alone, so button 1 is the one day button enabled again.
  for (int i = 0; i < 13; ++i) EXPECT_EQ(Button(w.get(), Arr("Command5", i))->isEnabled(), i == 1) << i;
}

}  // namespace
