/*
 * Builds the main window's controls from one table and works out the sizes that follow the
 * window's size. BuildControls hands the table to BuildForm, which fills the TevimoControls
 * members named by the rows' member pointers. A row for a control array gives its captions or
 * tooltips either as one text or as a function of the button's index, and these small functions
 * stand before the table. HourTooltip and ResizeRule keep no state: their results depend on their
 * arguments alone.
 */
#include "frmtevimo_layout.h"

#include "webbrowser1.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

namespace {

// The index counts days from yesterday, so the offset from today is i - 1: 1 is today, 8 is a week
// ahead and 12 is eleven days ahead. The index is not checked; the Command5 row makes 13 buttons
// from 0, and that count and this table must change together.
QString dayTooltip(int i) {
  static const char *const kTexts[13] = {"前日の同時間帯へ移動します", "今日の同時間帯へ移動します", "明日", "あさって",
                                         "三日後", "四日後", "五日後", "六日後", "一週間後", "八日後", "九日後",
                                         "十日後", "十一日後"};
  return QString::fromUtf8(kTexts[i]);
}
// Button 0 stands for hour 5 and button 23 for hour 28, the same shift by 5 that Load uses for the
// captions. Button 19 is hour 24 and so reads "午前0時".
QString hourButtonTooltip(int i) { return HourTooltip(i + 5); }
// The index is not checked: the Command11 row must not make more buttons than there are texts
// here.
QString mediaCaption(int i) {
  static const char *const kTexts[3] = {"VHF", "BS_D", "CATV"};
  return QString::fromLatin1(kTexts[i]);
}
QString cablePageCaption(int i) { return QString::number((i + 1) % 10); }  // "1" to "9", "0"
QString bookmarkCaption(int i) { return QString::number(i + 1); }

using C = TevimoControls;
using Row = ControlRow<C, QLabel *, QPushButton *, ButtonArray, QPlainTextEdit *, QListWidget *, WebView *>;
constexpr ControlLook kPlain{};
constexpr ControlLook kTitle{18, Qt::AlignHCenter | Qt::AlignTop};  // Label2, Label4
constexpr ControlLook kHiddenButton{0, {}, kHidden};

// The controls in the order they are made. Captions that the program sets at run time (the
// day and hour buttons, the labels) are empty here.
const Row kControls[] = {
    // Top row: top 120, height 375.
    {&C::Label2, "Label2", {120, 120, 1215, 375}, {}, {}, kTitle},
    {&C::Label4, "Label4", {1440, 120, 1935, 375}, {}, {}, kTitle},
    {&C::Label6, "Label6", {3360, 120, 615, 375}, {}, {}, {18, Qt::AlignLeft | Qt::AlignTop}},
    {&C::Command1, "Command1", {4080, 120, 855, 375}, kImportCaption, "手動で取り込みを開始します", kPlain},
    {&C::Command13, "Command13", {4920, 120, 855, 375}, "HTML", "HTMLファイルを一覧表示", kPlain, {2}},
    {&C::Command3, "Command3", {5760, 120, 855, 375}, "消去", "取り込んだ番組表を全て削除します", kPlain},
    {&C::Command4, "Command4", {6600, 120, 855, 375}, "調査", "現在のサイトの状況を調べます", kPlain},
    {&C::Command18, "Command18", {7440, 120, 855, 375}, "設定", {}, kPlain},
    {&C::Command13, "Command13", {8400, 120, 495, 375}, "<", "戻る", kPlain, {0}},
    {&C::Command13, "Command13", {8880, 120, 495, 375}, ">", "進む", kPlain, {1}},
    {&C::Command20, "Command20", {9360, 120, 735, 375}, "更新", "表示ページを更新します", kPlain, {1}},
    {&C::Command20, "Command20", {10080, 120, 735, 375}, "Home", "ホームを表示します", kPlain, {0}},
    {&C::Command20, "Command20", {10800, 120, 735, 375}, "天気", "天気予報を表示します", kPlain, {2}},
    {&C::Command20, "Command20", {11520, 120, 735, 375}, "週天", "週間天気予報を表示します", kPlain, {3}},
    {&C::Command24, "Command24", {12360, 120, 375, 375}, bookmarkCaption, {}, kPlain, {0, 5, 360}},
    {&C::Command19, "Command19", {14160, 120, 495, 375}, kRegisterOff, {}, kPlain},

    // Second row: top 600, height 255.
    {&C::Command14, "Command14", {120, 600, 735, 855}, "現在", "現在の時間帯へ移動します", kPlain},
    {&C::Command2, "Command2", {960, 600, 375, 255}, "<", "日付をさかのぼります", kPlain},
    {&C::Command9, "Command9", {1320, 600, 375, 255}, ">", "日付を進めます", kPlain},
    {&C::Command5, "Command5", {1800, 600, 975, 255}, {}, dayTooltip, kPlain, {0, 13, 960}},
    {&C::Command7, "Command7", {14400, 600, 375, 255}, "書", "リムーバブルディスク等にデータを保存する時に使います", kPlain},
    {&C::Command8, "Command8", {14760, 600, 375, 255}, "読", "リムーバブルディスク等からデータを取込む時に使います", kPlain},

    // Third and fourth rows: tops 960 and 1200.
    {&C::Command6, "Command6", {960, 960, 495, 255}, {}, hourButtonTooltip, kPlain, {0, 24, 480, 12, 240}},
    {&C::Command11, "Command11", {6840, 960, 615, 495}, mediaCaption, {}, kPlain, {0, 3, 600}},
    {&C::Command12, "Command12", {8640, 960, 255, 255}, cablePageCaption, {}, kHiddenButton, {0, 10, 240, 5, 240}},
    {&C::Command13, "Command13", {9840, 960, 615, 495}, "移動", "右のアドレスに移動します", kPlain, {3}},
    {&C::Text1, "Text1", {10440, 960, 3015, 495}, {}, {}, kPlain},
    {&C::Label5, "Label5", {10440, 960, 3015, 495}, {}, {}, {0, Qt::AlignLeft | Qt::AlignTop, kBordered | kHidden}},

    // Lower area.
    {&C::WebBrowser1, "WebBrowser1", {120, 1560, 3975, 2535}, {}, {}, kPlain},
    // Under the web view: where the view covers it, the listing stays readable during a run.
    {&C::Label3, "Label3", {4320, 3240, 4215, 375}, {}, {}, {15.75, Qt::AlignCenter, kFilled | kHidden | kUnder}},
    {&C::List3, "List3", {4200, 1560, 3015, 780}, {}, {}, {0, {}, kSorted | kHidden}},
    {&C::List4, "List4", {4200, 2640, 1815, 240}, {}, {}, {0, {}, kHidden}},
};

}  // namespace

// Must run before anything uses the members of controls: the window's constructor calls it ahead
// of the find bar and the click connections, which take the pointers it sets.
void BuildControls(QWidget *form, TevimoControls &controls) {
  BuildForm(form, kControls, controls);
  // The address box does not wrap, and Tab leaves it; a narrow inner margin: the box is two
  // lines high, and the survey's result has two lines.
  controls.Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Otherwise Tab would type a tab character into the address, and the focus loss that runs the
  // address box's rule would not come.
  controls.Text1->setTabChangesFocus(true);
  controls.Text1->document()->setDocumentMargin(2);
}

// Takes hours of a broadcast day, which run past midnight: 5 gives "午前5時", 12 gives "午後0時", 23
// gives "午後11時" and 28 gives "午前4時".
QString HourTooltip(int hour) {
  if (hour >= 12 && hour <= 23) return QStringLiteral("午後%1時").arg(hour - 12);
  if (hour >= 24) return QStringLiteral("午前%1時").arg(hour - 24);
  return QStringLiteral("午前%1時").arg(hour);
}

// Either side below its limit yields no sizes at all, so the caller must be ready for an empty
// result. The limits also keep the three differences positive: at exactly 11000 by 2100 they are
// 10650, 100 and 400. Lowering a limit or raising a subtracted amount can break that.
std::optional<ResizedControls> ResizeRule(int outerWidth, int outerHeight) {
  if (outerWidth < 11000 || outerHeight < 2100) return std::nullopt;
  return ResizedControls{outerWidth - 350, outerHeight - 2000, outerWidth - 10600};
}
