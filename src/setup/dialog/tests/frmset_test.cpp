// The settings dialog, worked through its named controls.
#include "catalogue.h"
#include "dialog_fixture.h"
#include "frmset.h"
#include "startup_entry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The dialog's texts are compared whole, line break included. This one is the last message of a
// finish that succeeds; the recorded list must hold it alone, so an extra message fails a test as
// surely as a missing one.
const QString kFinalMessage = QStringLiteral("設定を有効にするため、本ソフトを終了します\r\n再度起動させてください");
const QString kDayMessage = QStringLiteral("取込日数を3日以上20以下で入力してください");
const QString kAreaMessage = QStringLiteral("放送地域を選択してください");
const QString kStationMessage = QStringLiteral("ケーブルテレビ局を選択してください");
const QString kArchiverMessage = QStringLiteral("UNLHA32.DLLをインストールしてください。");

// One key of the settings file with the value it is given. The order of a list of these matters,
// because the tests compare whole files byte by byte.
struct Write {
  QString section, key, value;
};

// Everything SaveSettings writes, in its order, for the given values.
struct Saved {
  // The defaults are what an untouched dialog saves when there was no settings file, so a test
  // sets just the fields that its own steps change. The position is in twips, as the file holds
  // it.
  QString left = "4000", top = "2200";
  QString strken, strkurl, strturl, intken = "0", strcatv, strcurl, intcpage = "0";
  // Index 0 stands for Check1, so the two ones are Check1 and Check3.
  QString check[9] = {"1", "0", "1", "0", "0", "0", "0", "0", "0"};
  QString maxday = "5";

  std::vector<Write> writes() const {
    std::vector<Write> w = {{"Set", "left", left},         {"Set", "top", top},
                            {"Past", "strken", strken},    {"Past", "strkurl", strkurl},
                            {"Past", "strturl", strturl},  {"Past", "intken", intken},
                            {"Past", "strcatv", strcatv},  {"Past", "strcurl", strcurl},
                            {"Past", "intcpage", intcpage}};
    // The keys count from one while the array counts from zero: check[0] is written as check1 and
    // check[8] as check9.
    for (int i = 0; i < 9; ++i) w.push_back({"Past", QStringLiteral("check%1").arg(i + 1), check[i]});
    w.push_back({"Past", "maxday", maxday});
    return w;
  }
};

// The bytes that the settings file holds when exactly SaveSettings' writes have been applied,
// in their order, to a file that held `seed`.
QByteArray BytesAfterSave(const QByteArray &seed, const Saved &saved) {
  // The folder goes away on return, so the bytes are read into the result before that.
  QTemporaryDir dir;
  const QString path = dir.filePath("expected.ini");
  // An empty seed leaves the file absent instead of making an empty one, so the first write has to
  // create it, just as when the dialog saves without a settings file.
  if (!seed.isEmpty()) {
    QFile f(path);
    // A fatal assertion cannot be used in a function that returns a value. Failures therefore come
    // back as marker texts, which make the caller's comparison fail and show the reason. The inner
    // block closes the seed file before the writes below open the same path.
    if (!f.open(QIODevice::WriteOnly) || f.write(seed) != seed.size()) return "<seed not written>";
  }
  // The expected bytes are made by privateprofile::Write itself, so a comparison tests which keys
  // are written, with what values and in what order, without spelling out the file's layout here.
  for (const Write &w : saved.writes())
    if (!privateprofile::Write(path, w.section, w.key, w.value)) return "<write failed>";
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Runs the dialog against the test's own program folder. Stored values must be in the file before
// open(), which is where the dialog picks them up; after finish() the recorded messages, the
// recorded exits and the file can be examined at once.
class FrmSetTest : public ProgramFolderTest {
 protected:
  // Calling this again starts a new dialog as a later program run would. The assignment destroys
  // the previous dialog, so control pointers taken from it must be fetched anew.
  frmSet *open() {
    dialog = std::make_unique<frmSet>();
    dialog->show();
    return dialog.get();
  }
  template <typename T>
  T *c(const char *name) {
    // A name that is not found is reported as a failure and comes back as null.
    return Control<T>(dialog.get(), name);
  }
  // The temporary byte array lives until the end of the full expression, long enough for the
  // lookup to use its characters.
  QCheckBox *box(int n) { return c<QCheckBox>(QStringLiteral("Check%1").arg(n).toLatin1().constData()); }
  // The click is delivered before this returns, and the hooks record without blocking or ending
  // the process, so the effects of the button are complete when the next line runs.
  void finish() { QTest::mouseClick(c<QPushButton>("Command1"), Qt::LeftButton); }

  std::unique_ptr<frmSet> dialog;
};

TEST_F(FrmSetTest, NoSettingsFileGivesTheStartState) {
  ASSERT_FALSE(QFile::exists(iniPath()));
  open();
  for (int n = 1; n <= 9; ++n)
    EXPECT_EQ(box(n)->isChecked(), n == 1 || n == 3) << "Check" << n;
  EXPECT_TRUE(box(5)->isEnabled());
  EXPECT_EQ(c<QLineEdit>("Text2")->text(), "5");
  EXPECT_EQ(c<QLabel>("Label2")->text(), "");
  EXPECT_EQ(c<QLabel>("Label3")->text(), "");
  EXPECT_EQ(c<QLineEdit>("Text1")->text(), "0");
  // isVisible() is also false for children of a window that is not shown, so these checks depend
  // on open() having shown the dialog.
  EXPECT_FALSE(c<QGroupBox>("Frame1")->isVisible());
  EXPECT_FALSE(c<QGroupBox>("Frame2")->isVisible());
  EXPECT_FALSE(box(8)->isVisible());
  EXPECT_TRUE(c<QGroupBox>("Frame3")->isVisible());
  EXPECT_TRUE(box(9)->isVisible());
  EXPECT_FALSE(box(4)->isVisible());
  EXPECT_EQ(dialog->pos() * 15, QPoint(4005, 2205));  // 4000 and 2200 twips, to the nearest pixel
  EXPECT_EQ(c<QListWidget>("List1")->currentRow(), -1);
  EXPECT_EQ(c<QListWidget>("List2")->currentRow(), -1);
  EXPECT_TRUE(c<QListWidget>("List1")->selectedItems().isEmpty());
  EXPECT_TRUE(c<QListWidget>("List2")->selectedItems().isEmpty());
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_FALSE(QFile::exists(iniPath())) << "opening writes nothing";

  // Finished unmoved, the window keeps its exact twips.
  finish();
  // A pixel is 15 twips, and 4000 / 15 is 266.67, so the window stands at pixel 267. Writing that
  // position back would give 4005, and 2205 for the top; the stored values must not drift like
  // that from one run to the next.
  EXPECT_EQ(GetIniString("Set", "left", ""), "4000");
  EXPECT_EQ(GetIniString("Set", "top", ""), "2200");
}

TEST_F(FrmSetTest, ControlsStandWhereTheyBelong) {
  open();
  // Positions and sizes are in twips and relative to the container. An empty container name means
  // the dialog itself, and the caption is whatever text the kind of control shows.
  struct Place {
    const char *name, *container;
    QString caption;
    int left, top, width, height;
  };
  const Place places[] = {
      {"Check9", "", "地上波放送欄を取込む", 120, 120, 2175, 255},
      {"Frame1", "", "放送地域", 120, 480, 1455, 2055},
      {"Label2", "Frame1", "", 120, 360, 1215, 255},
      {"List1", "Frame1", "", 120, 720, 1215, 1140},
      {"Frame3", "", "その他の設定", 2400, 120, 4215, 2415},
      {"Check1", "Frame3", "一昨日(おととい)以前は取込まない", 240, 360, 3135, 180},
      {"Check5", "Frame3", "起動時に一昨日(おととい)以前を削除する", 480, 600, 3495, 255},
      {"Check3", "Frame3", "既存データは取込まない", 240, 960, 2295, 255},
      {"Check6", "Frame3", "読み書きデータを圧縮する", 240, 1320, 2415, 255},
      {"Check8", "Frame3", "VHFはiEPGで取込む", 240, 1680, 2055, 255},
      {"Check4", "Frame3", "PC起動時に取込む", 2280, 1680, 1815, 255},
      {"Label5", "Frame3", "取込日数", 240, 2040, 735, 255},
      {"Text2", "Frame3", "5", 1080, 2040, 495, 270},
      {"Check2", "", "ケーブルテレビ欄を取り込む", 120, 2760, 2535, 255},
      {"Check7", "", "BSデジタル欄を取り込む", 3000, 2760, 2535, 255},
      {"Frame2", "", "ケーブルテレビ", 120, 3120, 6495, 1815},
      {"Label3", "Frame2", "", 120, 360, 2415, 255},
      {"Text1", "Frame2", "0", 3000, 360, 255, 270},
      {"List2", "Frame2", "", 120, 720, 2775, 960},
      {"Label4", "Frame2",
       "↑の数字はTevimoのサイトのページ数です。サイトのページ数に変更があった場合は、この数字を変えてください。", 3000,
       720, 3135, 615},
      {"Label1", "", "設定を変更した場合、本ソフトを再起動させてください。", 120, 5040, 4335, 255},
      {"Command1", "", "終了", 5760, 5040, 735, 375},
  };
  for (const Place &p : places) {
    SCOPED_TRACE(p.name);
    QWidget *w = c<QWidget>(p.name);
    ASSERT_NE(w, nullptr);
    // The coordinates below mean nothing without the right parent, so the parent is checked before
    // the geometry.
    QWidget *container = *p.container ? c<QWidget>(p.container) : dialog.get();
    EXPECT_EQ(w->parentWidget(), container);
    const QRect g = w->geometry();
    const QRect design(p.left / 15, p.top / 15, p.width / 15, p.height / 15);
    if (QByteArray(p.name) == "Check1" || QByteArray(p.name) == "Label1") {
      // Too small at design for their check mark and text: they grow around their design place,
      // keeping its left edge (the overlap check below keeps them off their neighbours).
      EXPECT_EQ(g.x(), design.x());
      EXPECT_TRUE(g.contains(design)) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
    } else {
      // Pixels are turned back into twips rather than the reverse, so a design value that is no
      // multiple of 15 would fail instead of being rounded away. Check9 at pixels 8, 8, 145, 17
      // gives 120, 120, 2175, 255.
      EXPECT_EQ(QRect(g.x() * 15, g.y() * 15, g.width() * 15, g.height() * 15),
                QRect(p.left, p.top, p.width, p.height));
    }
    QString caption;
    // Check boxes and push buttons share the first branch. The lists match none of the four, so
    // their caption stays empty, as the table has it.
    if (auto *b = qobject_cast<QAbstractButton *>(w)) caption = b->text();
    else if (auto *g = qobject_cast<QGroupBox *>(w)) caption = g->title();
    else if (auto *l = qobject_cast<QLabel *>(w)) caption = l->text();
    else if (auto *e = qobject_cast<QLineEdit *>(w)) caption = e->text();
    EXPECT_EQ(caption, p.caption);
  }
  EXPECT_EQ(dialog->windowTitle(), "設定");
  EXPECT_EQ(dialog->size() * 15, QSize(6735, 5475));

  // Every caption shows whole: no check box or single-line label cuts off its text or its
  // check box, and nothing of the window overlaps anything else in the same container.
  c<QCheckBox>("Check9")->setChecked(true);
  c<QCheckBox>("Check2")->setChecked(true);
  // With both boxes checked, Frame1, Frame2 and Check8 take part in the checks below. Check4 stays
  // hidden and must be left out: Check8 reaches from 240 to 2295 twips and Check4 starts at 2280
  // in the same row, so the two share a column of pixels.
  QList<QWidget *> shown;
  for (const Place &p : places)
    if (QWidget *w = c<QWidget>(p.name); w->isVisibleTo(dialog.get())) shown << w;
  for (QWidget *w : shown) {
    SCOPED_TRACE(w->objectName().toStdString());
    if (auto *box = qobject_cast<QCheckBox *>(w)) {
      QStyleOptionButton option;
      option.initFrom(box);
      option.text = box->text();
      // This is the part of the box that the style leaves for the caption beside the check mark;
      // the whole width of the control would be too generous a measure.
      const QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
      EXPECT_LE(box->fontMetrics().horizontalAdvance(box->text()), text.width());
      EXPECT_LE(box->style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, box), box->height());
    } else if (auto *label = qobject_cast<QLabel *>(w); label && !label->wordWrap()) {
      // A label that wraps its words, such as a long note, may be wider than one line, so it is
      // exempt. The contents rectangle leaves out the frame.
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    }
    // Geometry is relative to the parent, so just controls with the same parent can be compared.
    for (QWidget *other : shown)
      if (other != w && other->parentWidget() == w->parentWidget())
        EXPECT_FALSE(w->geometry().intersects(other->geometry())) << other->objectName().toStdString();
  }
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);

  for (auto [name, maxLength] : {std::pair{"Text2", 2}, std::pair{"Text1", 1}}) {
    auto *edit = c<QLineEdit>(name);
    EXPECT_EQ(edit->maxLength(), maxLength) << name;
    EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter) << name;
  }
  auto *notice = c<QLabel>("Label1");
  // family() gives the name that was asked for, even where that font is not installed. The
  // fallback therefore needs its own check against the substitution table below.
  EXPECT_EQ(notice->font().family(), "ＭＳ Ｐゴシック");
  EXPECT_DOUBLE_EQ(notice->font().pointSizeF(), 9.75);
  EXPECT_EQ(notice->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_TRUE(QFont::substitutes("ＭＳ Ｐゴシック").contains("IPAPGothic", Qt::CaseInsensitive));
  for (const char *name : {"Label2", "Label3"}) {
    auto *label = c<QLabel>(name);
    EXPECT_EQ(label->frameShape(), QFrame::Box) << name;
    EXPECT_TRUE(label->autoFillBackground()) << name;
    // The Window colour is what a label paints when it fills its own background, so both settings
    // are needed for the light field.
    EXPECT_EQ(label->palette().color(QPalette::Window), dialog->palette().color(QPalette::Light)) << name;
  }

  auto *list1 = c<QListWidget>("List1");
  auto *list2 = c<QListWidget>("List2");
  EXPECT_FALSE(list1->isSortingEnabled());
  EXPECT_FALSE(list2->isSortingEnabled());
  ASSERT_EQ(list1->count(), 47);
  ASSERT_EQ(list2->count(), 45);
  // Row and catalogue index must agree, since a sorted or filtered list would shift them. The
  // other tests rely on this when they choose by row number.
  for (int i = 0; i < 47; ++i) EXPECT_EQ(list1->item(i)->text(), AreaCatalogue()[size_t(i)].name) << i;
  for (int i = 0; i < 45; ++i) EXPECT_EQ(list2->item(i)->text(), CableCatalogue()[size_t(i)].name) << i;
}

TEST_F(FrmSetTest, LoadSettingsShowsTheStoredValues) {
  int archiverChecks = 0;
  // Answering false makes an unwanted check doubly visible: in the count, and in the message that
  // a refused archiver brings.
  SetArchiverCheckHook([&] { ++archiverChecks; return false; });
  // The values differ from the start state, so a key that is not read shows up. check5 is the
  // exception, as it must be off while check1 is off. The keys stand in the order that
  // SaveSettings writes them.
  const std::vector<Write> seed = {
      {"Set", "left", "3000"},       {"Set", "top", "1500"},        {"Past", "strken", "東京"},
      {"Past", "strkurl", "tokyo"},  {"Past", "strturl", "kanto"},  {"Past", "intken", "13"},
      {"Past", "strcatv", "多摩テレビ"}, {"Past", "strcurl", "ttv"}, {"Past", "intcpage", "7"},
      {"Past", "check1", "0"},       {"Past", "check2", "1"},       {"Past", "check3", "0"},
      {"Past", "check4", "1"},       {"Past", "check5", "0"},       {"Past", "check6", "1"},       {"Past", "check7", "1"},
      {"Past", "check8", "1"},       {"Past", "check9", "1"},       {"Past", "maxday", "12"}};
  for (const Write &w : seed) ASSERT_EQ(PutIniString(w.section, w.key, w.value), 1);
  open();

  const bool expected[9] = {false, true, false, true, false, true, true, true, true};
  for (int n = 1; n <= 9; ++n) EXPECT_EQ(box(n)->isChecked(), expected[n - 1]) << "Check" << n;
  EXPECT_FALSE(box(5)->isEnabled());
  EXPECT_TRUE(c<QGroupBox>("Frame1")->isVisible());
  EXPECT_TRUE(c<QGroupBox>("Frame2")->isVisible());
  EXPECT_TRUE(box(8)->isVisible());
  EXPECT_FALSE(box(4)->isVisible());
  EXPECT_EQ(c<QLabel>("Label2")->text(), "東京");
  EXPECT_EQ(c<QLabel>("Label3")->text(), "多摩テレビ");
  // Choosing this station in the list gives 5 pages, so 7 can only have come from the file: a
  // stored correction outlives the catalogue's value.
  EXPECT_EQ(c<QLineEdit>("Text1")->text(), "7");
  EXPECT_EQ(c<QLineEdit>("Text2")->text(), "12");
  EXPECT_EQ(c<QListWidget>("List1")->currentRow(), -1);
  EXPECT_EQ(c<QListWidget>("List2")->currentRow(), -1);
  // 3000 and 1500 twips are exact multiples of 15, so no rounding is involved here.
  EXPECT_EQ(dialog->pos(), QPoint(200, 100));
  // Loading a checked Check6 or Check4 runs neither the archiver check nor the start-up entry.
  EXPECT_EQ(archiverChecks, 0);
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_FALSE(QFile::exists(StartupEntryPath()));

  // Saved unchanged, the copies of the keys go back as they came.
  const QByteArray before = iniBytes();
  finish();
  EXPECT_EQ(exits, QList<int>{0});
  EXPECT_EQ(iniBytes(), before);
}

TEST_F(FrmSetTest, DayCountIsCheckedBeforeAnythingIsSaved) {
  // The accepted range includes both ends, 3 and 20. A sign, a blank and a full-width digit are
  // refused although a lenient number parser might take them, while 05 passes and is stored as
  // typed, with its zero.
  const struct {
    QString typed;
    bool accepted;
  } cases[] = {{"2", false}, {"3", true}, {"20", true}, {"21", false}, {"", false},
               {"x", false}, {"0", false}, {"-3", false}, {"99", false}, {"10", true},
               {"+5", false}, {" 5", false}, {"05", true}, {"５", false}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.typed.toStdString());
    // Without the file the dialog starts from the default day count again, and its absence after a
    // refusal proves that the check came before the first write.
    QFile::remove(iniPath());
    messages.clear();
    exits.clear();
    open();
    TypeInto(c<QLineEdit>("Text2"), k.typed);
    // The box itself lets unsuitable text in, so the refusals below are the work of the finish
    // button and not of an input filter.
    ASSERT_EQ(c<QLineEdit>("Text2")->text(), k.typed.left(2));
    finish();
    if (k.accepted) {
      EXPECT_EQ(messages, QStringList{kFinalMessage});
      EXPECT_EQ(exits, QList<int>{0});
      EXPECT_EQ(past("maxday"), k.typed);
    } else {
      EXPECT_EQ(messages, QStringList{kDayMessage});
      // A refused count is replaced by 10, whatever was typed, and the user can press the button
      // again.
      EXPECT_EQ(c<QLineEdit>("Text2")->text(), "10");
      EXPECT_TRUE(exits.isEmpty());
      EXPECT_FALSE(QFile::exists(iniPath())) << "nothing is saved";
      EXPECT_TRUE(dialog->isVisible());
    }
  }
}

// Finishing goes in a fixed order: save, ask for a missing area, ask for a missing station, end
// the program. One dialog runs through all the steps, so the messages are cleared before the later
// presses to show which question that press raised.
TEST_F(FrmSetTest, CheckedMediaWithoutChoiceSavesAndStaysOpen) {
  open();
  ClickBox(box(9));
  ASSERT_TRUE(box(9)->isChecked());
  finish();
  EXPECT_EQ(messages, QStringList{kAreaMessage});
  EXPECT_TRUE(exits.isEmpty());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(past("check9"), "1") << "the settings were written before the message";
  EXPECT_EQ(past("strken"), "");

  // The station is asked for only once an area is chosen.
  ClickBox(box(2));
  messages.clear();
  finish();
  EXPECT_EQ(messages, QStringList{kAreaMessage});

  ClickRow(c<QListWidget>("List1"), 7);
  messages.clear();
  finish();
  EXPECT_EQ(messages, QStringList{kStationMessage});
  EXPECT_TRUE(exits.isEmpty());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(past("strken"), "東京");
  EXPECT_EQ(past("check2"), "1");

  ClickRow(c<QListWidget>("List2"), 15);
  messages.clear();
  finish();
  EXPECT_EQ(messages, QStringList{kFinalMessage});
  EXPECT_EQ(exits, QList<int>{0});
  EXPECT_EQ(past("strcatv"), "多摩テレビ");
}

// Both media boxes are off at the start, and an area or station is demanded just for a box that is
// on. The empty area name is saved all the same.
TEST_F(FrmSetTest, FinishWithoutMediaEndsAlthoughNoAreaIsChosen) {
  open();
  finish();
  EXPECT_EQ(messages, QStringList{kFinalMessage});
  EXPECT_EQ(exits, QList<int>{0});
  EXPECT_EQ(past("strken"), "");
  EXPECT_FALSE(dialog->isVisible()) << "with the test exit hook the dialog lets its caller go on";
}

TEST_F(FrmSetTest, AreaRowsStoreTheirCodes) {
  // The number cannot be worked out from the row: rows 0 and 46 give 1 and 47, but row 16 gives
  // 20, so it has to come from the catalogue entry. Those first and last rows also catch an index
  // that is off by one.
  const struct {
    int row;
    QString name, listing, weather, number;
  } cases[] = {{7, "東京", "tokyo", "kanto", "13"},
               {0, "北海道", "hokk", "hokkaido", "1"},
               {16, "長野", "nagano", "kanto", "20"},
               {46, "沖縄", "nawa", "nansei", "47"}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name.toStdString());
    exits.clear();
    open();
    ClickBox(box(9));
    ClickRow(c<QListWidget>("List1"), k.row);
    EXPECT_EQ(c<QLabel>("Label2")->text(), k.name);
    finish();
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_EQ(past("strken"), k.name);
    EXPECT_EQ(past("strkurl"), k.listing);
    EXPECT_EQ(past("strturl"), k.weather);
    EXPECT_EQ(past("intken"), k.number);
    EXPECT_EQ(GetIniInt("Past", "intken", -1), k.number.toInt());
  }
}

TEST_F(FrmSetTest, StationPageCountCanBeCorrected) {
  open();
  ClickBox(box(2));
  auto *list2 = c<QListWidget>("List2");
  ClickRow(list2, 15);
  EXPECT_EQ(c<QLabel>("Label3")->text(), "多摩テレビ");
  EXPECT_EQ(c<QLineEdit>("Text1")->text(), "5");
  // The correction has to follow the choice, because choosing a station overwrites the page count.
  TypeInto(c<QLineEdit>("Text1"), "7");
  finish();
  EXPECT_EQ(exits, QList<int>{0});
  EXPECT_EQ(past("strcatv"), "多摩テレビ");
  EXPECT_EQ(past("strcurl"), "ttv");
  EXPECT_EQ(past("intcpage"), "7");

  // Moving through the list with the keyboard chooses as well; a station listed twice gives the
  // same values from either row.
  ASSERT_TRUE(QFile::remove(iniPath()));
  open();
  // The earlier pointer led into the dialog that open() has just destroyed.
  list2 = c<QListWidget>("List2");
  // Taking the focus by Tab makes an entry current but chooses nothing.
  dialog->activateWindow();
  // A widget receives the keyboard focus only in an active window, so the wait has to come before
  // setFocus().
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  list2->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(list2->hasFocus());
  ASSERT_EQ(list2->currentRow(), 0) << "the list made its first entry current";
  // A handler that acted on any change of the current row would already show the first station
  // here, and a user tabbing through the dialog would lose a stored choice.
  EXPECT_EQ(c<QLabel>("Label3")->text(), "");
  EXPECT_EQ(c<QLineEdit>("Text1")->text(), "0");
  ClickRow(list2, 1);
  list2->setFocus();
  QTest::keyClick(list2, Qt::Key_Down);
  EXPECT_EQ(list2->currentRow(), 2);
  EXPECT_EQ(c<QLabel>("Label3")->text(), "遠野テレビ");
  EXPECT_EQ(c<QLineEdit>("Text1")->text(), "4");
  // Row 17 repeats the station of row 2, so the name and the page count must come out the same.
  ClickRow(list2, 17);
  EXPECT_EQ(c<QLabel>("Label3")->text(), "遠野テレビ");
  EXPECT_EQ(c<QLineEdit>("Text1")->text(), "4");
  // Clicking the chosen row again brings its page count back.
  TypeInto(c<QLineEdit>("Text1"), "9");
  // The row is current already, so no change of row is signalled; the click itself has to bring
  // the value back.
  ClickRow(list2, 17);
  EXPECT_EQ(c<QLineEdit>("Text1")->text(), "4");
  ClickRow(list2, 33);
  EXPECT_EQ(c<QLineEdit>("Text1")->text(), "3");
}

TEST_F(FrmSetTest, Check1GovernsCheck5) {
  open();
  // Check5 is turned on first, so that turning Check1 off has something to clear.
  ClickBox(box(5));
  ASSERT_TRUE(box(5)->isChecked());
  ClickBox(box(1));
  EXPECT_FALSE(box(1)->isChecked());
  EXPECT_FALSE(box(5)->isChecked());
  EXPECT_FALSE(box(5)->isEnabled());
  ClickBox(box(5));
  EXPECT_FALSE(box(5)->isChecked()) << "a disabled box takes no click";
  ClickBox(box(1));
  EXPECT_TRUE(box(1)->isChecked());
  EXPECT_TRUE(box(5)->isEnabled());
  // Turning Check1 on again frees Check5 but does not restore its earlier state; the user has to
  // choose it anew.
  EXPECT_FALSE(box(5)->isChecked());
  finish();
  EXPECT_EQ(past("check1"), "1");
  EXPECT_EQ(past("check5"), "0");

  // A file that holds check5 without check1 opens with the rule applied.
  ASSERT_EQ(PutIniString("Past", "check1", "0"), 1);
  // The two keys are put over the file that the finish above saved, making a combination that the
  // controls do not allow.
  ASSERT_EQ(PutIniString("Past", "check5", "1"), 1);
  open();
  EXPECT_FALSE(box(1)->isChecked());
  EXPECT_FALSE(box(5)->isChecked());
  EXPECT_FALSE(box(5)->isEnabled());
}

TEST_F(FrmSetTest, Check2AndCheck9ShowTheirParts) {
  open();
  ClickBox(box(2));
  EXPECT_TRUE(c<QGroupBox>("Frame2")->isVisible());
  ClickBox(box(9));
  EXPECT_TRUE(c<QGroupBox>("Frame1")->isVisible());
  EXPECT_TRUE(box(8)->isVisible());
  ClickBox(box(2));
  EXPECT_FALSE(c<QGroupBox>("Frame2")->isVisible());
  ClickBox(box(9));
  EXPECT_FALSE(c<QGroupBox>("Frame1")->isVisible());
  EXPECT_FALSE(box(8)->isVisible());
  // Boxes without click rules are saved as they stand.
  ClickBox(box(7));
  ClickBox(box(3));
  finish();
  EXPECT_EQ(past("check7"), "1");
  // Check3 starts checked, so its single click turns it off, while the same click turns Check7 on.
  EXPECT_EQ(past("check3"), "0");
  EXPECT_EQ(past("check2"), "0");
  EXPECT_EQ(past("check9"), "0");
}

TEST_F(FrmSetTest, CloseRequestsAreRefused) {
  open();
  // A window can be asked to close by several routes: the widget's close(), the platform window,
  // Escape, and a direct reject() that sends no close event. Each is tried, since blocking one
  // does not block the others.
  EXPECT_FALSE(dialog->close());
  EXPECT_TRUE(dialog->isVisible());
  ASSERT_NE(dialog->windowHandle(), nullptr);
  EXPECT_FALSE(dialog->windowHandle()->close()) << "the close box";
  EXPECT_TRUE(dialog->isVisible());
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_TRUE(dialog->isVisible());
  dialog->reject();
  EXPECT_TRUE(dialog->isVisible());
  // Enter in the day count does not finish the dialog.
  QTest::keyClick(c<QLineEdit>("Text2"), Qt::Key_Return);
  // A dialog normally passes Enter in a line edit on to its default button, which here could save
  // and end the program in the middle of typing.
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(exits.isEmpty());
  EXPECT_TRUE(messages.isEmpty());
  dialog->showMinimized();
  EXPECT_TRUE(dialog->windowState() & Qt::WindowMinimized);
}

TEST_F(FrmSetTest, Check6AsksTheArchiverOnUserClicksOnly) {
  int checks = 0;
  bool usable = false;
  // Both variables are captured by reference, so changing usable later changes the next answer.
  SetArchiverCheckHook([&] { ++checks; return usable; });
  open();
  ClickBox(box(6));
  EXPECT_EQ(checks, 1) << "unchecking it after the message does not ask again";
  EXPECT_EQ(messages, QStringList{kArchiverMessage});
  EXPECT_FALSE(box(6)->isChecked());

  messages.clear();
  usable = true;
  ClickBox(box(6));
  EXPECT_TRUE(box(6)->isChecked());
  ClickBox(box(6));
  EXPECT_FALSE(box(6)->isChecked());
  // One check came from the refused click and two from switching the box on and off again.
  EXPECT_EQ(checks, 3) << "asked in either direction";
  EXPECT_TRUE(messages.isEmpty());

  // Turned off while checked: the click unchecks, the message still comes.
  ClickBox(box(6));
  usable = false;
  ClickBox(box(6));
  EXPECT_FALSE(box(6)->isChecked());
  EXPECT_EQ(messages, QStringList{kArchiverMessage});

  // A change that the code makes is no click.
  checks = 0;
  // setChecked() raises no clicked signal, which is also why opening the dialog with a stored
  // check6 can stay silent.
  box(6)->setChecked(true);
  EXPECT_EQ(checks, 0);
  messages.clear();
  finish();
  EXPECT_EQ(past("check6"), "1");
}

TEST_F(FrmSetTest, HiddenCheck4MakesAndRemovesTheStartupEntry) {
  open();
  QCheckBox *check4 = box(4);
  EXPECT_TRUE(check4->isHidden());
  // Being hidden, this box gets no clicks, so unlike Check6 it must respond to a change made by
  // code. Opening the dialog with a stored check4 is the case where it must not.
  check4->setChecked(true);
  ASSERT_TRUE(QFile::exists(StartupEntryPath()));
  QFile entry(StartupEntryPath());
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  // The line breaks at both ends pin the command to a whole line of the entry, so a longer or
  // prefixed command does not pass.
  EXPECT_TRUE(entry.readAll().contains("\nExec=" + StartupEntryExec(ImporterBesideProgram()).toUtf8() + "\n"));
  check4->setChecked(false);
  EXPECT_FALSE(QFile::exists(StartupEntryPath()));

  // A failure to write the entry is passed over: the box stays checked and is saved.
  ASSERT_TRUE(QDir(home.filePath("config")).removeRecursively());
  // A plain file now stands where the configuration folder belongs, so the autostart folder cannot
  // be created below it.
  QFile blocker(home.filePath("config"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  check4->setChecked(true);
  EXPECT_TRUE(check4->isChecked());
  EXPECT_TRUE(messages.isEmpty());
  finish();
  EXPECT_EQ(exits, QList<int>{0});
  EXPECT_EQ(past("check4"), "1");
}

// A settings file that cannot be written: "終了" says so and the dialog stays open, as ending
// would lose every choice and bring the dialog back at the next start.
TEST_F(FrmSetTest, FinishThatCannotSaveSaysSoAndStaysOpen) {
  // The program folder lies below a plain file: no settings file can be made there.
  const QString blocker = home.filePath("blocker");
  {
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  qputenv("KANVURO_HOME", (blocker + "/folder").toUtf8());
  const QString unwritable = blocker + "/folder/iniTevimo.ini";
  // Confirms that the changed variable has taken effect; otherwise the test would save into the
  // ordinary folder and prove nothing.
  ASSERT_EQ(GetIniPath(), unwritable);
  open();
  ClickBox(box(9));
  ClickRow(c<QListWidget>("List1"), 7);
  finish();
  EXPECT_EQ(messages, QStringList{"設定を保存できませんでした。\r\n設定ファイル: " + unwritable});
  EXPECT_TRUE(exits.isEmpty()) << "the program does not end";
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(QFileInfo(blocker).size(), 0);

  // Once the folder can be written, the same dialog saves and ends the program.
  ASSERT_TRUE(QFile::remove(blocker));
  ASSERT_TRUE(QDir().mkpath(blocker + "/folder"));
  // The dialog still holds the area chosen before the failed save, so pressing the button again is
  // enough and the choice reaches the file.
  messages.clear();
  finish();
  EXPECT_EQ(messages, QStringList{kFinalMessage});
  EXPECT_EQ(exits, QList<int>{0});
  EXPECT_EQ(past("strken"), "東京");
  EXPECT_EQ(past("check9"), "1");
}

TEST_F(FrmSetTest, FinishWritesExactlyWhatSaveSettingsWrites) {
  // An earlier run left the main window's state and other keys in the file.
  ASSERT_EQ(PutIniString("Main", "left", "111"), 1);
  ASSERT_EQ(PutIniString("Past", "windowstate", "0"), 1);
  ASSERT_EQ(PutIniString("Past", "maxday", "8"), 1);
  const QByteArray seed = iniBytes();
  // With a usable archiver the click on Check6 sticks instead of being undone.
  SetArchiverCheckHook([] { return true; });

  open();
  ClickBox(box(9));
  ClickRow(c<QListWidget>("List1"), 0);
  ClickBox(box(2));
  ClickRow(c<QListWidget>("List2"), 24);
  ClickBox(box(6));
  ClickBox(box(1));
  ClickBox(box(8));
  TypeInto(c<QLineEdit>("Text2"), "14");
  // Once the window has been moved, the saved position is taken from its pixels: 100 and 50 become
  // 1500 and 750 twips.
  dialog->move(100, 50);
  finish();
  ASSERT_EQ(exits, QList<int>{0});
  EXPECT_EQ(messages, QStringList{kFinalMessage});

  Saved saved;
  saved.left = "1500";
  saved.top = "750";
  saved.strken = "北海道";
  saved.strkurl = "hokk";
  saved.strturl = "hokkaido";
  saved.intken = "1";
  saved.strcatv = "おりべネットワーク";
  saved.strcurl = "oshiya";
  saved.intcpage = "9";
  const QString checks[9] = {"0", "1", "1", "0", "0", "1", "0", "1", "1"};
  std::copy(std::begin(checks), std::end(checks), saved.check);
  saved.maxday = "14";
  // Comparing all the bytes also catches keys that were lost, added or reordered. The main
  // window's entry and windowstate must survive untouched, while maxday goes from 8 to 14.
  EXPECT_EQ(iniBytes(), BytesAfterSave(seed, saved));

  // Without a file, SaveSettings' order is the order of the keys.
  QFile::remove(iniPath());
  exits.clear();
  open();
  finish();
  ASSERT_EQ(exits, QList<int>{0});
  EXPECT_EQ(iniBytes(), BytesAfterSave({}, Saved{}));
}

TEST_F(FrmSetTest, ShowSettingsDialogIsModalAndReturnsOnlyThroughFinish) {
  QWidget owner;
  owner.show();
  bool wasModal = false;
  // ShowSettingsDialog does not return until the dialog is finished, so the steps are queued
  // beforehand and run inside the dialog's own event loop. The dialog is created in there too,
  // hence the search through the top-level windows.
  QTimer::singleShot(0, [&] {
    frmSet *shown = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *d = qobject_cast<frmSet *>(w); d && d->isVisible()) shown = d;
    ASSERT_NE(shown, nullptr);
    wasModal = shown->isModal() && QApplication::activeModalWidget() == shown;
    // This request must be refused; the click after it is what lets the call return.
    shown->close();
    QTest::mouseClick(Control<QPushButton>(shown, "Command1"), Qt::LeftButton);
  });
  ShowSettingsDialog(&owner);
  EXPECT_TRUE(wasModal);
  EXPECT_EQ(exits, QList<int>{0});
  EXPECT_EQ(messages, QStringList{kFinalMessage});
}

// The real end of the program runs in a child process (RunProgramEndScenario): the dialog is
// shown over a stand-in main window that stores its state whenever a window closes or the
// program winds down normally. After "終了" the file must hold what SaveSettings wrote and
// nothing of the stand-in's.
TEST_F(FrmSetTest, FinishEndsTheProgramAtOnceAndTheMainWindowWritesNothing) {
  ASSERT_EQ(PutIniString("Main", "left", "111"), 1);
  ASSERT_EQ(PutIniString("Past", "strken", "東京"), 1);
  ASSERT_EQ(PutIniString("Set", "left", "3000"), 1);
  const QByteArray seed = iniBytes();

  QProcess child;
  QProcessEnvironment env = home.environment();
  // Makes this same test binary run the scenario instead of the tests.
  env.insert("KANVURO_FRMSET_CHILD", "1");
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {});
  ASSERT_TRUE(child.waitForFinished(60000)) << "the child did not end";
  const QString out = QString::fromUtf8(child.readAllStandardOutput());
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();
  // Comparing the whole output shows that the child gave exactly one message. Its exit code of 0
  // tells a real program end from the 3 that is returned when the dialog comes back to its caller.
  EXPECT_EQ(out, "message: " + kFinalMessage + "\n");

  Saved saved;
  saved.left = "3000";
  saved.strken = "東京";
  EXPECT_EQ(iniBytes(), BytesAfterSave(seed, saved));
}

}  // namespace

namespace {
// Stands in for the main window: it stores its state when it closes, as the real one does.
class StandInMainWindow : public QWidget {
 public:
  // Static, because std::atexit takes a plain function and the call can come after the window is
  // gone. One value overwrites a seeded key and the other adds a key that SaveSettings does not
  // write, so either leaves a trace.
  static void StoreState() {
    PutIniString("Main", "left", "999");
    PutIniString("Past", "intvb", "2");
  }
  ~StandInMainWindow() override { StoreState(); }

 protected:
  void closeEvent(QCloseEvent *event) override {
    StoreState();
    event->accept();
  }
};
}  // namespace

int RunProgramEndScenario() {
  // Together with the close event and the destructor, this and the connection below cover the ways
  // an orderly shutdown could still store state. Calling std::exit() would run this handler, so
  // the dialog has to end the process without it. No exit hook is set here, so the real ending
  // takes place.
  std::atexit(&StandInMainWindow::StoreState);
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, &StandInMainWindow::StoreState);
  SetMessageHook([](const QString &text, MsgButtons) {
    // Output to a pipe is normally buffered, so the parent sees this line only if the buffer is
    // flushed before the process is gone.
    std::fputs(("message: " + text + "\n").toUtf8().constData(), stdout);
    return MsgAnswer::Ok;
  });
  StandInMainWindow window;
  window.show();
  // Queued before the modal call below, which would otherwise wait forever for a click.
  QTimer::singleShot(0, [] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *d = qobject_cast<frmSet *>(w))
        QTest::mouseClick(d->findChild<QPushButton *>("Command1"), Qt::LeftButton);
  });
  ShowSettingsDialog(&window);
  // Only reached when the dialog let the program go on.
  window.close();
  return 3;
}
