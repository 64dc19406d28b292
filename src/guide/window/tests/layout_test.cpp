// The main window's controls: names, captions, tooltips, places in twips, fonts, hidden
// controls, and the resize rule.
#include <QFontInfo>
#include <QListWidget>
#include <QScrollBar>
#include <QTextDocument>
#include <QTest>

#include "browser_bar.h"
#include "navigation.h"
#include "webbrowser1.h"
#include "window_fixture.h"

using namespace wt;

namespace {

// One expected button, with its rectangle in twips, the unit TwipsOf reports. A null caption skips
// the caption check, but a null tooltip is still checked: the button must then have an empty one.
struct Place {
  const char *name;
  const char *caption;  // nullptr: not checked (set at run time)
  int left, top, width, height;
  const char *tooltip;  // nullptr: none
};

// The longer button arrays appear here by sample members such as Command5(0) and Command5(12);
// EveryArrayMemberExistsWithItsTooltip works out the ones between. Inside a group the width
// exceeds the spacing by 15 twips, so neighbours overlap slightly: Command1 ends at 4080 + 855 =
// 4935 while Command13(2) starts at 4920. Keep that when moving a button.
const Place kPlaces[] = {
    {"Command1", "取込む", 4080, 120, 855, 375, "手動で取り込みを開始します"},
    {"Command13(2)", "HTML", 4920, 120, 855, 375, "HTMLファイルを一覧表示"},
    {"Command3", "消去", 5760, 120, 855, 375, "取り込んだ番組表を全て削除します"},
    {"Command4", "調査", 6600, 120, 855, 375, "現在のサイトの状況を調べます"},
    {"Command18", "設定", 7440, 120, 855, 375, nullptr},
    {"Command13(0)", "<", 8400, 120, 495, 375, "戻る"},
    {"Command13(1)", ">", 8880, 120, 495, 375, "進む"},
    {"Command20(1)", "更新", 9360, 120, 735, 375, "表示ページを更新します"},
    {"Command20(0)", "Home", 10080, 120, 735, 375, "ホームを表示します"},
    {"Command20(2)", "天気", 10800, 120, 735, 375, "天気予報を表示します"},
    {"Command20(3)", "週天", 11520, 120, 735, 375, "週間天気予報を表示します"},
    {"Command24(0)", "1", 12360, 120, 375, 375, nullptr},
    {"Command24(4)", "5", 13800, 120, 375, 375, nullptr},
    {"Command19", "変更", 14160, 120, 495, 375, nullptr},
    {"Command14", "現在", 120, 600, 735, 855, "現在の時間帯へ移動します"},
    {"Command2", "<", 960, 600, 375, 255, "日付をさかのぼります"},
    {"Command9", ">", 1320, 600, 375, 255, "日付を進めます"},
    {"Command5(0)", nullptr, 1800, 600, 975, 255, "前日の同時間帯へ移動します"},
    {"Command5(12)", nullptr, 13320, 600, 975, 255, "十一日後"},
    {"Command7", "書", 14400, 600, 375, 255, "リムーバブルディスク等にデータを保存する時に使います"},
    {"Command8", "読", 14760, 600, 375, 255, "リムーバブルディスク等からデータを取込む時に使います"},
    {"Command6(0)", nullptr, 960, 960, 495, 255, "午前5時"},
    {"Command6(11)", nullptr, 6240, 960, 495, 255, "午後4時"},
    {"Command6(12)", nullptr, 960, 1200, 495, 255, "午後5時"},
    {"Command6(23)", nullptr, 6240, 1200, 495, 255, "午前4時"},
    {"Command11(0)", "VHF", 6840, 960, 615, 495, nullptr},
    {"Command11(1)", "BS_D", 7440, 960, 615, 495, nullptr},
    {"Command11(2)", "CATV", 8040, 960, 615, 495, nullptr},
    {"Command12(0)", "1", 8640, 960, 255, 255, nullptr},
    {"Command12(4)", "5", 9600, 960, 255, 255, nullptr},
    {"Command12(5)", "6", 8640, 1200, 255, 255, nullptr},
    {"Command12(9)", "0", 9600, 1200, 255, 255, nullptr},
    {"Command13(3)", "移動", 9840, 960, 615, 495, "右のアドレスに移動します"},
};

// Each test gets a freshly constructed window that has been neither loaded nor shown, so the
// checks see what the constructor alone sets up. Tests that need real geometry show the window
// themselves.
class LayoutTest : public ::testing::Test {
 protected:
  // Member order matters: home and clock are built before the window and destroyed after it, so
  // both are in place for the window's whole life.
  Home home;
  FixedClock clock{JapanTime(QDate(2026, 3, 10), QTime(12, 0))};
  std::unique_ptr<frmTevimo> w = std::make_unique<frmTevimo>();
};

TEST_F(LayoutTest, ControlsCarryTheirCaptionsTooltipsAndPlaces) {
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Kanvuro"));
  EXPECT_FALSE(w->windowIcon().isNull());
  for (const Place &p : kPlaces) {
    SCOPED_TRACE(p.name);
    // Buttons are looked up by object name, and array members carry their index in that name, as
    // in "Command13(2)".
    QPushButton *b = Button(w.get(), QString::fromUtf8(p.name));
    // ASSERT ends the whole test at the first missing button, because the lines below dereference
    // it; the trace above tells which row failed.
    ASSERT_NE(b, nullptr);
    if (p.caption) EXPECT_EQ(b->text(), QString::fromUtf8(p.caption));
    EXPECT_EQ(b->toolTip(), p.tooltip ? QString::fromUtf8(p.tooltip) : QString());
    EXPECT_EQ(TwipsOf(b), QRect(p.left, p.top, p.width, p.height));
  }
  // Labels and the other controls of the window.
  EXPECT_EQ(TwipsOf(Label(w.get(), "Label2")), QRect(120, 120, 1215, 375));
  EXPECT_EQ(TwipsOf(Label(w.get(), "Label4")), QRect(1440, 120, 1935, 375));
  EXPECT_EQ(TwipsOf(Label(w.get(), "Label6")), QRect(3360, 120, 615, 375));
  EXPECT_EQ(TwipsOf(Label(w.get(), "Label3")), QRect(4320, 3240, 4215, 375));
  EXPECT_EQ(TwipsOf(Text1(w.get())), QRect(10440, 960, 3015, 495));
  // The label lies exactly over the address box. It starts hidden, and the resize test checks that
  // its width keeps following the box.
  EXPECT_EQ(TwipsOf(Label(w.get(), "Label5")), TwipsOf(Text1(w.get())));
  EXPECT_EQ(TwipsOf(Find<QListWidget>(w.get(), "List3")), QRect(4200, 1560, 3015, 780));
  EXPECT_EQ(TwipsOf(Find<QListWidget>(w.get(), "List4")), QRect(4200, 2640, 1815, 240));
  auto *web = Find<WebBrowser1>(w.get(), "WebBrowser1");
  ASSERT_NE(web, nullptr);
  // Just the corner is fixed here; the width and height come from the window size and are checked
  // in the resize test.
  EXPECT_EQ(TwipsOf(web).topLeft(), QPoint(120, 1560));
}

TEST_F(LayoutTest, EveryArrayMemberExistsWithItsTooltip) {
  const char *const day[13] = {"前日の同時間帯へ移動します", "今日の同時間帯へ移動します", "明日", "あさって", "三日後",
                               "四日後", "五日後", "六日後", "一週間後", "八日後", "九日後", "十日後", "十一日後"};
  for (int i = 0; i < 13; ++i) {
    QPushButton *b = Button(w.get(), Arr("Command5", i));
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(b->toolTip(), QString::fromUtf8(day[i]));
    // The step is 960 twips, so i = 12 gives 1800 + 11520 = 13320, the place listed for
    // Command5(12) in kPlaces.
    EXPECT_EQ(TwipsOf(b), QRect(1800 + 960 * i, 600, 975, 255));
  }
  const char *const hours[24] = {"午前5時", "午前6時", "午前7時", "午前8時", "午前9時", "午前10時", "午前11時",
                                 "午後0時", "午後1時", "午後2時", "午後3時", "午後4時", "午後5時", "午後6時",
                                 "午後7時", "午後8時", "午後9時", "午後10時", "午後11時", "午前0時", "午前1時",
                                 "午前2時", "午前3時", "午前4時"};
  // Index 0 stands for 5 in the morning and index 23 for 4 the next morning, so the hour is the
  // index plus 5.
  for (int i = 0; i < 24; ++i) {
    QPushButton *b = Button(w.get(), Arr("Command6", i));
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(b->toolTip(), QString::fromUtf8(hours[i])) << i;
    // Two rows of twelve: i % 12 picks the column and i < 12 the row. For i = 23 the column is 11,
    // giving left 960 + 5280 = 6240 in the row at 1200.
    EXPECT_EQ(TwipsOf(b), QRect(960 + 480 * (i % 12), i < 12 ? 960 : 1200, 495, 255)) << i;
  }
  const char *const pages[10] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
  for (int i = 0; i < 10; ++i) {
    QPushButton *b = Button(w.get(), Arr("Command12", i));
    ASSERT_NE(b, nullptr);
    // isHidden reports a widget's own hidden state, not whether it can be seen on screen. That is
    // why it works here, where the window itself has not been shown.
    EXPECT_TRUE(b->isHidden()) << i;
    EXPECT_EQ(b->text(), QString::fromUtf8(pages[i])) << i;
    // Two rows of five: i = 7 falls in column 2 of the second row, at left 8640 + 480 = 9120 and
    // top 1200.
    EXPECT_EQ(TwipsOf(b), QRect(8640 + 240 * (i % 5), i < 5 ? 960 : 1200, 255, 255)) << i;
  }
  for (int i = 0; i < 5; ++i) {
    QPushButton *b = Button(w.get(), Arr("Command24", i));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), QString::number(i + 1));
    EXPECT_EQ(TwipsOf(b), QRect(12360 + 360 * i, 120, 375, 375)) << i;
  }
  // No member beyond the last of each array.
  for (const auto &[name, count] : {std::pair{"Command5", 13}, {"Command6", 24}, {"Command11", 3}, {"Command12", 10},
                                    {"Command13", 4}, {"Command20", 4}, {"Command24", 5}}) {
    // With a count of 13 this expects Command5(12) to exist and the next line expects Command5(13)
    // not to. Adding a member to an array means raising its count here.
    EXPECT_NE(Button(w.get(), Arr(name, count - 1)), nullptr) << name;
    EXPECT_EQ(Button(w.get(), Arr(name, count)), nullptr) << name;
  }
}

TEST_F(LayoutTest, HiddenControlsAndFonts) {
  EXPECT_TRUE(Find<QListWidget>(w.get(), "List3")->isHidden());
  EXPECT_TRUE(Find<QListWidget>(w.get(), "List3")->isSortingEnabled());
  EXPECT_TRUE(Find<QListWidget>(w.get(), "List4")->isHidden());
  EXPECT_TRUE(Label(w.get(), "Label5")->isHidden());
  EXPECT_TRUE(Label(w.get(), "Label3")->isHidden());
  EXPECT_TRUE(Label(w.get(), "Label3")->text().isEmpty());
  EXPECT_FALSE(Text1(w.get())->isHidden());
  // The substitute, which has the Japanese glyphs, by the name the font system gives it in the
  // running locale ("IPAPGothic", or "IPA Pゴシック" in a Japanese one).
  const QString substitute = QFontInfo(QFont(QStringLiteral("IPAPGothic"))).family();
  // QFontInfo describes the font actually matched, not the one asked for. If the IPA font is not
  // installed the test stops here, before the label checks would fail for a reason that has
  // nothing to do with the window.
  ASSERT_TRUE(substitute.startsWith(QStringLiteral("IPA"))) << substitute.toStdString();
  for (const char *n : {"Label2", "Label4", "Label6"}) {
    QLabel *l = Label(w.get(), n);
    // font() returns the family that was requested, while QFontInfo two lines below returns the
    // one used for drawing. Both are checked, so the original name must stay on the label even
    // though the substitute supplies the glyphs.
    EXPECT_EQ(l->font().family(), QStringLiteral("ＭＳ Ｐゴシック")) << n;
    EXPECT_DOUBLE_EQ(l->font().pointSizeF(), 18.0) << n;
    EXPECT_EQ(QFontInfo(l->font()).family(), substitute) << n;
  }
  EXPECT_DOUBLE_EQ(Label(w.get(), "Label3")->font().pointSizeF(), 15.75);
  // alignment() is a set of flags that may also hold a vertical part, so the horizontal bit is
  // masked out instead of comparing the whole value.
  EXPECT_TRUE(Label(w.get(), "Label2")->alignment() & Qt::AlignHCenter);
  EXPECT_TRUE(Label(w.get(), "Label4")->alignment() & Qt::AlignHCenter);
  EXPECT_NE(Label(w.get(), "Label5")->frameShape(), QFrame::NoFrame);
}

// The address box is two lines high: both lines of a two-line text (the survey's result) show
// without scrolling.
TEST_F(LayoutTest, AddressBoxShowsTwoLines) {
  // Clears any maximised or other special state first, so that the window is shown in the normal
  // state.
  w->setWindowState(Qt::WindowNoState);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  QPlainTextEdit *text1 = Text1(w.get());
  text1->setPlainText(QStringLiteral("2026/03/01から\r\n2026/03/20まであります"));
  // Lets pending layout and scroll bar updates run before they are read.
  QApplication::processEvents();
  // The "\r\n" must count as one line break. The plain text layout counts wrapped lines too, so a
  // result of 2 also shows that neither line wrapped.
  EXPECT_EQ(text1->document()->lineCount(), 2);
  // A maximum of 0 means there is nothing to scroll to, so both lines fit in the height of the
  // box.
  EXPECT_EQ(text1->verticalScrollBar()->maximum(), 0);
}

TEST_F(LayoutTest, HelpersForHoursAndWeather) {
  // The fragment number is the hour minus one, padded to three digits: 5 gives 004 and 28 gives
  // 027. Hours run past 24 because the broadcast day ends the next morning.
  EXPECT_EQ(HourFragment(5), QStringLiteral("#L004"));
  EXPECT_EQ(HourFragment(12), QStringLiteral("#L011"));
  EXPECT_EQ(HourFragment(28), QStringLiteral("#L027"));
  // Noon is written as hour 0 of the afternoon and hour 24 as hour 0 of the morning, so both
  // halves of the day start from 0.
  EXPECT_EQ(HourTooltip(12), QStringLiteral("午後0時"));
  EXPECT_EQ(HourTooltip(24), QStringLiteral("午前0時"));
  // Set after the fixture has built the window, so the URL functions must read the variable when
  // called. The base ends in a slash, and the results must not double it.
  qputenv("KANVURO_WEATHER_BASE", "http://weather.test:81/");
  EXPECT_EQ(DailyForecastUrl(13), QStringLiteral("http://weather.test:81/cww/docs/yoho/s13.html"));
  EXPECT_EQ(WeeklyForecastUrl(QStringLiteral("kanto")), QStringLiteral("http://weather.test:81/cww/docs/week/kanto.html"));
  // Removing the variable lets the next check see the default base, and keeps the value from
  // reaching later tests in the same process.
  qunsetenv("KANVURO_WEATHER_BASE");
  EXPECT_EQ(DailyForecastUrl(1), QStringLiteral("http://127.0.0.1:8470/cww/docs/yoho/s1.html"));
}

// Window sizes in twips; without a window manager the outer size is the widget's size.
TEST_F(LayoutTest, ResizeRuleAtDesignWidthAndItsLimits) {
  // Stands for the saved window position, in twips. It is set before the window is shown because
  // returning to the normal state moves the window there.
  w->State().lngLeft = 600;
  w->State().intTop = 300;
  w->setWindowState(Qt::WindowNoState);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  auto *web = Find<WebBrowser1>(w.get(), "WebBrowser1");
  QPlainTextEdit *text1 = Text1(w.get());
  QLabel *label5 = Label(w.get(), "Label5");

  w->resize(15240 / kTwipsPerPixel, 6000 / kTwipsPerPixel);
  // A resize may take effect later, so the test waits for the frame to reach the new width before
  // reading any child geometry.
  ASSERT_TRUE(WaitUntil([&] { return w->frameGeometry().width() * kTwipsPerPixel == 15240; }));
  // The real height is read back because the expected browser height is derived from it.
  const int frameH = w->frameGeometry().height() * kTwipsPerPixel;
  // The browser is 350 twips narrower than the window: 15240 - 350 = 14890. The address box below
  // is 10600 narrower: 15240 - 10600 = 4640. One pixel of tolerance absorbs the rounding between
  // twips and pixels.
  EXPECT_NEAR(TwipsOf(web).width(), 14890, kTwipsPerPixel);
  EXPECT_NEAR(TwipsOf(web).height(), frameH - 2000, kTwipsPerPixel);
  EXPECT_NEAR(TwipsOf(text1).width(), 4640, kTwipsPerPixel);
  EXPECT_EQ(TwipsOf(label5).width(), TwipsOf(text1).width());
  // The normal state puts the window back at the position loaded at startup.
  EXPECT_TRUE(WaitUntil([&] { return w->pos() == QPoint(600 / kTwipsPerPixel, 300 / kTwipsPerPixel); }, 5000));

  // Kept in pixels, so the comparisons below can be exact.
  const QRect webBefore = web->geometry(), textBefore = text1->geometry();
  // Narrower than 11000 twips, or lower than 2100: nothing changes.
  for (QSize s : {QSize(10500, 6000), QSize(15000, 2000)}) {
    w->resize(s.width() / kTwipsPerPixel, s.height() / kTwipsPerPixel);
    // Each size has a width different from the one before it, so waiting for the width proves that
    // this resize arrived. The first size is too narrow; the second is wide enough at 15000 and is
    // held back by its height alone.
    ASSERT_TRUE(WaitUntil([&] { return w->frameGeometry().width() * kTwipsPerPixel == s.width(); }));
    EXPECT_EQ(web->geometry(), webBefore) << s.width() << "x" << s.height();
    EXPECT_EQ(text1->geometry(), textBefore);
  }
  // Wider again: the rule applies.
  w->resize(18000 / kTwipsPerPixel, 7500 / kTwipsPerPixel);
  ASSERT_TRUE(WaitUntil([&] { return w->frameGeometry().width() * kTwipsPerPixel == 18000; }));
  // 18000 - 350 = 17650 for the browser and 18000 - 10600 = 7400 for the address box.
  EXPECT_NEAR(TwipsOf(web).width(), 18000 - 350, kTwipsPerPixel);
  EXPECT_NEAR(TwipsOf(text1).width(), 18000 - 10600, kTwipsPerPixel);
  EXPECT_NEAR(TwipsOf(web).height(), w->frameGeometry().height() * kTwipsPerPixel - 2000, kTwipsPerPixel);

  // Restored from maximised (wherever the maximised window stood): back at the loaded position.
  // Without a window manager the state change is told to the window directly.
  w->move(0, 0);
  // The window must really have left the loaded position first, or the final check would pass
  // without any move.
  ASSERT_TRUE(WaitUntil([&] { return w->pos() == QPoint(0, 0); }, 5000));
  // The event carries the old state. The window itself is already in the normal state, so together
  // they read as a change from maximised to normal.
  QWindowStateChangeEvent restored(Qt::WindowMaximized);
  QApplication::sendEvent(w.get(), &restored);
  EXPECT_TRUE(WaitUntil([&] { return w->pos() == QPoint(600 / kTwipsPerPixel, 300 / kTwipsPerPixel); }, 5000))
      << w->pos().x() << "," << w->pos().y();
}

}  // namespace
