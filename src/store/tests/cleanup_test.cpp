// The cleanup dialog frmKillHtmlFile on a store in a temporary program folder.
#include "cleanup.h"
#include "folder_picker.h"
#include "frm_kill_html_file.h"
#include "store_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <memory>
#include <random>

namespace {

// Tests write the store's files first and call open afterwards, because the dialog lists the files
// that exist when it loads. They then drive the controls directly, and the boxes it shows are
// collected in messages.
class StoreCleanupTest : public StoreTest {
 protected:
  // Creates, shows and activates the dialog as the program would, with the given today.
  void open(const QDate &today) {
    // Set before the dialog is built, because the dialog is handed a callback that reads this
    // member at each call instead of a fixed date.
    today_ = today;
    // A second open in one test replaces the earlier dialog: the new one is constructed first,
    // then the assignment destroys the old one.
    dialog = std::make_unique<frmKillHtmlFile>(nullptr, [this] { return today_; });
    dialog->show();
    // Several rounds, since handling one event can queue another. Checks right after open, such as
    // that the dialog has already closed itself, need the settled state.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  // Finds a control by object name: option(2) looks for "Option1(2)". The result is null when
  // there is no such child.
  QRadioButton *option(int i) { return dialog->findChild<QRadioButton *>(QString("Option1(%1)").arg(i)); }
  QListWidget *list(int i) { return dialog->findChild<QListWidget *>(QString("List%1").arg(i)); }
  QPushButton *command(int i) { return dialog->findChild<QPushButton *>(QString("Command%1").arg(i)); }
  QStringList items(QListWidget *l) {
    QStringList texts;
    for (int i = 0; i < l->count(); ++i) texts << l->item(i)->text();
    return texts;
  }
  // Hidden files are included, so a leftover would show up. The plain sort puts the names in the
  // same order as the expected lists, which are sorted the same way.
  QStringList pages() {
    QStringList names = QDir(html()).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
  }
  // The page names that putPages writes for dates from first to last.
  static QStringList pageNames(const QDate &first, const QDate &last) {
    // Both ends count: 2003-11-13 alone gives 1120031113.htm, 2120031113.htm, 3120031113.htm and
    // 3220031113.htm. The result is empty when last lies before first.
    QStringList names;
    for (QDate d = first; d <= last; d = d.addDays(1))
      for (const char *prefix : {"11", "21", "31", "32"}) names << QString(prefix) + d.toString("yyyyMMdd") + ".htm";
    // The loop runs date by date, but in text order all names with "11" come before those with
    // "21", so a sort is needed.
    names.sort();
    return names;
  }
  // The two html/ names survive a deletion by date, so tests of those options add them to the
  // expected names. The option that deletes everything removes them as well.
  void putPicturesAndStrays() {
    put(image("a.gif"), "GIF89a");
    put(image("1120031113.htm"), "not a page");  // a page name in image/ is never deleted
    put(html("readme.txt"), "no date in its name");
    put(html("1199999999.htm"), "digits, but no valid date");
  }

  // Declared before dialog and so destroyed after it: the dialog's callback can read the date for
  // as long as the dialog exists.
  QDate today_;
  std::unique_ptr<frmKillHtmlFile> dialog;
};

TEST_F(StoreCleanupTest, ControlsCaptionsPlacesAndTabOrder) {
  putPages(QDate(2003, 11, 13), QDate(2003, 11, 13));
  open(QDate(2003, 11, 13));
  EXPECT_EQ(dialog->windowTitle(), QString("ファイル削除"));
  EXPECT_EQ(dialog->size(), QSize(208, 150));
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
  ASSERT_NE(dialog->screen(), nullptr);
  EXPECT_EQ(dialog->frameGeometry().topLeft(),
            BrowseCallbackProc(dialog->screen()->geometry(), dialog->frameGeometry().size()));  // centred

  struct Control {
    QWidget *widget;
    // Null for the two lists. It is read only for buttons, so the null never reaches fromUtf8.
    const char *caption;
    QRect place;
  };
  // The order of the rows matters too: it is the tab order expected at the end of the test, which
  // starts with Option1(1), not Option1(0).
  const Control controls[] = {
      {option(1), "一昨日(おととい)以前を削除する", QRect(8, 8, 185, 17)},
      {option(0), "全てを削除する", QRect(8, 32, 105, 17)},
      {option(2), "指定日以前を削除する", QRect(8, 56, 145, 17)},
      {list(1), nullptr, QRect(8, 80, 113, 64)},
      {command(1), "削除実行", QRect(128, 80, 73, 33)},
      {command(2), "キャンセル", QRect(128, 120, 73, 25)},
      {list(2), nullptr, QRect(128, 96, 73, 28)},
  };
  QList<QWidget *> named;
  for (const Control &c : controls) {
    ASSERT_NE(c.widget, nullptr);
    named << c.widget;
    // An option whose caption needs more room than its design width may be wider, up to the
    // dialog's right edge; everything else stands exactly at its design place.
    const QRect g = c.widget->geometry();
    if (qobject_cast<QRadioButton *>(c.widget) && g.width() > c.place.width()) {
      // Puts the design width in place of the real one, so that position and height are still
      // compared exactly.
      EXPECT_EQ(QRect(g.topLeft(), QSize(c.place.width(), g.height())), c.place) << c.widget->objectName().toStdString();
      // QRect::right() is left + width - 1, so in a dialog 208 wide the last column is 207.
      EXPECT_LE(g.right(), dialog->width() - 1);
    } else {
      EXPECT_EQ(g, c.place) << c.widget->objectName().toStdString();
    }
    if (auto *b = qobject_cast<QAbstractButton *>(c.widget)) {
      EXPECT_EQ(b->text(), QString::fromUtf8(c.caption));
      // The whole caption shows: none is cut off at its control's right edge. (A push button's
      // size hint has a minimum width of its own, so buttons are measured by their text.)
      const int needed = qobject_cast<QRadioButton *>(b) ? b->sizeHint().width()
                                                         : b->fontMetrics().horizontalAdvance(b->text()) + 8;
      EXPECT_LE(needed, b->width()) << b->objectName().toStdString();
    }
  }
  // family() returns the requested name, so this holds even where the font is not installed and
  // another is drawn in its place.
  EXPECT_EQ(dialog->font().family(), QString("ＭＳ Ｐゴシック"));
  EXPECT_EQ(dialog->font().pointSize(), 9);
  // List2's place (y 96 to 123) overlaps both buttons (80 to 112 and 120 to 144), so it would
  // cover parts of them if it were shown.
  EXPECT_FALSE(list(2)->isVisible());

  // Walk the focus chain from the first control and keep the seven named ones.
  QList<QWidget *> order;
  // The focus chain is a ring that also holds widgets not named here; those are skipped. The walk
  // ends back at the start or once all seven are found, so a missing control leaves order short
  // and the comparison fails.
  QWidget *w = option(1);
  do {
    if (named.contains(w) && !order.contains(w)) order << w;
    w = w->nextInFocusChain();
  } while (w != option(1) && order.size() < named.size());
  EXPECT_EQ(order, named);
}

TEST_F(StoreCleanupTest, NothingToDeleteClosesAtOnce) {
  // Only pictures, and a page name whose characters 3 to 10 are no date: no date to list.
  put(image("a.gif"), "GIF89a");
  put(html("11abcdefgh.htm"), "x");
  QDir().mkdir(html("1120031113.htm"));  // a folder is no page
  open(QDate(2003, 11, 13));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, QString("削除するファイルがありません"));
  EXPECT_EQ(messages[0].buttons, MsgButtons::Ok);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(get(html("11abcdefgh.htm")), QByteArray("x"));
  EXPECT_TRUE(QFileInfo(image("a.gif")).exists());
}

TEST_F(StoreCleanupTest, ShowCleanupDialogReturnsWhenTheStoreIsEmpty) {
  ShowCleanupDialog(nullptr);  // modal: returns only once the dialog has closed itself
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, QString("削除するファイルがありません"));
  for (QWidget *w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
}

TEST_F(StoreCleanupTest, ListsEachDateOnceInTextOrderAndEveryFileName) {
  putPages(QDate(2003, 12, 20), QDate(2004, 1, 10));  // across a year's end
  putPicturesAndStrays();
  put(html(".hidden.htm"), "hidden");
  QDir().mkdir(html("sub"));
  open(QDate(2004, 1, 1));
  QStringList dates;
  // With year, month and day in this order and zero-padded, text order equals date order, also
  // from 2003/12/31 to 2004/01/01. The 22 dates give 22 entries here, while List2 holds 88 pages
  // and 2 undated names.
  for (QDate d(2003, 12, 20); d <= QDate(2004, 1, 10); d = d.addDays(1)) dates << d.toString("yyyy/MM/dd");
  EXPECT_EQ(items(list(1)), dates);  // one entry for the four pages of a date; undated names get none
  QStringList names = items(list(2));
  // Sorted because the order of List2 is not part of what is tested, unlike that of List1 above.
  names.sort();
  QStringList expected = pageNames(QDate(2003, 12, 20), QDate(2004, 1, 10)) + QStringList{"1199999999.htm", "readme.txt"};
  expected.sort();
  EXPECT_EQ(names, expected);  // ordinary files only: no hidden file, no folder
  EXPECT_TRUE(messages.empty());
}

TEST_F(StoreCleanupTest, FirstOptionIsSelectedAndTheOptionRuleShowsTheDateList) {
  putPages(QDate(2003, 11, 10), QDate(2003, 11, 14));
  open(QDate(2003, 11, 13));
  EXPECT_TRUE(option(1)->isChecked());
  EXPECT_FALSE(option(0)->isChecked());
  EXPECT_FALSE(option(2)->isChecked());
  EXPECT_FALSE(list(1)->isVisible());
  // focusWidget() names the child that has the focus within the dialog, whether or not the window
  // system has made the window active.
  EXPECT_EQ(dialog->focusWidget(), command(1));

  option(2)->click();
  EXPECT_TRUE(list(1)->isVisible());
  EXPECT_EQ(dialog->focusWidget(), command(1));
  EXPECT_FALSE(option(1)->isChecked());
  option(0)->click();
  EXPECT_FALSE(list(1)->isVisible());
  EXPECT_EQ(dialog->focusWidget(), command(1));
  EXPECT_FALSE(list(2)->isVisible());
}

TEST_F(StoreCleanupTest, DayBeforeYesterdayOptionDeletesUpToTwoDaysAgo) {
  struct Case {
    QDate today;
    const char *question;
  };
  const Case cases[] = {
      {QDate(2004, 3, 10), "2004/03/08以前を消去します"},
      {QDate(2004, 3, 1), "2004/02/28以前を消去します"},  // leap year
      {QDate(2003, 3, 1), "2003/02/27以前を消去します"},
      {QDate(2004, 1, 1), "2003/12/30以前を消去します"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.question);
    // Pages left from the case before would spoil the expected names. The call removes the folder
    // itself too, hence the mkpath after it.
    QDir(html()).removeRecursively();
    QDir().mkpath(html());
    messages.clear();
    // 31 days, 124 pages. For 2004-03-10 they run from 02-21 to 03-22; the limit is 03-08, so 17
    // days go and the 14 days from 03-09 on stay, 56 pages.
    const QDate first = c.today.addDays(-18), last = c.today.addDays(12);
    putPages(first, last);
    putPicturesAndStrays();
    open(c.today);
    command(1)->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QString::fromUtf8(c.question));
    EXPECT_EQ(messages[0].buttons, MsgButtons::YesNo);
    QStringList expected = pageNames(c.today.addDays(-1), last) + QStringList{"1199999999.htm", "readme.txt"};
    expected.sort();
    EXPECT_EQ(pages(), expected);
    // In the three cases with a today in 2004 the date in this name lies before the limit, so only
    // its folder keeps the file.
    EXPECT_EQ(get(image("1120031113.htm")), QByteArray("not a page"));
    EXPECT_TRUE(QFileInfo(image("a.gif")).exists());
    EXPECT_FALSE(dialog->isVisible());
  }
}

TEST_F(StoreCleanupTest, ChosenDateOptionDeletesTheChosenDateAndEarlier) {
  putPages(QDate(2003, 10, 25), QDate(2003, 11, 25));
  putPicturesAndStrays();
  // Today lies before the date chosen below, which shows that this option goes by the chosen date
  // alone. The 12 days from 11-14 to 11-25 stay.
  open(QDate(2003, 11, 1));
  option(2)->click();
  const auto found = list(1)->findItems("2003/11/13", Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  list(1)->setCurrentItem(found[0]);
  command(1)->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, QString("2003/11/13以前を消去します"));
  EXPECT_EQ(messages[0].buttons, MsgButtons::YesNo);
  QStringList expected = pageNames(QDate(2003, 11, 14), QDate(2003, 11, 25)) + QStringList{"1199999999.htm", "readme.txt"};
  expected.sort();
  EXPECT_EQ(pages(), expected);
  // Both pictures are left, even the one whose name carries exactly the chosen date.
  EXPECT_EQ(tree(image()).size(), 2);
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(StoreCleanupTest, ChosenDateOptionWithoutADateAsksForOne) {
  putPages(QDate(2003, 11, 10), QDate(2003, 11, 14));
  const auto before = tree(html());
  open(QDate(2003, 11, 13));
  option(2)->click();
  // No row of the date list has been picked, so a plain notice must come instead of the yes/no
  // question, and the dialog stays open for another try.
  command(1)->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, QString("日付を指定してください"));
  EXPECT_EQ(messages[0].buttons, MsgButtons::Ok);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(option(2)->isChecked());
  EXPECT_EQ(tree(html()), before);
}

TEST_F(StoreCleanupTest, NoAnswerDeletesNothingAndKeepsTheDialogOpen) {
  putPages(QDate(2003, 11, 1), QDate(2003, 11, 20));
  putPicturesAndStrays();
  // Taken once for all three rounds, since none of them may change a file.
  const auto before = tree(html());
  for (int which : {0, 1, 2}) {
    SCOPED_TRACE(which);
    messages.clear();
    // Queued anew for each round's single question. Tests that queue no answer see their deletion
    // go ahead.
    answers = {MsgAnswer::No};
    open(QDate(2003, 11, 13));
    option(which)->click();
    // Row 5 is the sixth date, 2003/11/06. Without a chosen row the dialog would ask for a date
    // and never reach the question.
    if (which == 2) list(1)->setCurrentRow(5);
    command(1)->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].buttons, MsgButtons::YesNo);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(option(which)->isChecked());
    EXPECT_EQ(tree(html()), before);
  }
}

TEST_F(StoreCleanupTest, AllOptionDeletesEveryPageButNoPicture) {
  putPages(QDate(2003, 11, 1), QDate(2003, 11, 30));
  putPicturesAndStrays();
  const auto pictures = tree(image());
  open(QDate(2003, 11, 13));
  QFile::remove(html("3220031105.htm"));  // gone since the dialog loaded: passed over
  option(0)->click();
  command(1)->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, QString("全てを消去します"));
  EXPECT_EQ(messages[0].buttons, MsgButtons::YesNo);
  // Empty means that readme.txt and 1199999999.htm are gone as well: this option does not look for
  // a date in the name.
  EXPECT_EQ(pages(), QStringList());
  EXPECT_EQ(tree(image()), pictures);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(StoreCleanupTest, CancelAndCloseBoxDeleteNothing) {
  putPages(QDate(2003, 11, 1), QDate(2003, 11, 20));
  const auto before = tree(html());
  open(QDate(2003, 11, 13));
  command(2)->click();
  EXPECT_FALSE(dialog->isVisible());
  open(QDate(2003, 11, 13));
  // The option that deletes most is selected, so closing the window must not count as confirming
  // it.
  option(0)->click();
  dialog->close();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(tree(html()), before);
}

TEST_F(StoreCleanupTest, ThousandsOfPagesInShuffledOrder) {
  // 1500 dates, four pages each, written in a shuffled order: the date list is in text order
  // and holds each date once.
  std::vector<QDate> dates;
  // The dates run from 2000-01-01 to 2004-02-08 and so include a 29 February.
  for (int i = 0; i < 1500; ++i) dates.push_back(QDate(2000, 1, 1).addDays(i));
  std::vector<QDate> shuffled = dates;
  // The fixed seed repeats the same order on each run with the same library. Writing out of order
  // keeps a list that merely follows the order of creation from passing.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  for (const QDate &d : shuffled) putPages(d, d);
  open(QDate(2004, 3, 10));
  QStringList expected;
  for (const QDate &d : dates) expected << d.toString("yyyy/MM/dd");
  EXPECT_EQ(items(list(1)), expected);
  EXPECT_EQ(list(2)->count(), 6000);
}

}  // namespace
