#include "frmtevimo_layout.h"

#include "design_font.h"
#include "twips.h"
#include "webbrowser1.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include <algorithm>
#include <variant>

namespace {

// A caption or tooltip: a fixed text, or for the members of an array a rule that gives the
// text of member i.
struct ControlText {
  constexpr ControlText() = default;
  constexpr ControlText(const char *text) : fixed(text) {}
  constexpr ControlText(QString (*textOf)(int i)) : rule(textOf) {}
  QString Of(int i) const { return rule ? rule(i) : QString::fromUtf8(fixed); }

  const char *fixed = nullptr;
  QString (*rule)(int i) = nullptr;
};

// What a control looks like beyond its place and texts.
enum Trait : unsigned {
  kHidden = 1,    // hidden until a command shows it
  kBordered = 2,  // a label with a single border
  kFilled = 4,    // a label that paints the window's background colour over what lies under it
  kUnder = 8,     // stacked under every other control
  kSorted = 16,   // a list box that sorts its entries
};
struct Look {
  qreal points = 0;  // the design font at this size; 0: the window's font
  Qt::Alignment alignment = {};
  unsigned traits = 0;
};

// Where a control goes in TevimoControls; the kind of the member is the kind of the control.
using Slot = std::variant<QLabel *TevimoControls::*, QPushButton *TevimoControls::*, ButtonArray TevimoControls::*,
                          QPlainTextEdit *TevimoControls::*, QListWidget *TevimoControls::*, WebView *TevimoControls::*>;

// The members first to first + count - 1 of a control array. Member first stands at the row's
// place; the others follow perRow to a row, stepLeft twips apart, each row stepTop twips below
// the one before. A control that is no array member has first -1.
struct Members {
  int first = -1;
  int count = 1;
  int stepLeft = 0;
  int perRow = 0;  // 0: all in one row
  int stepTop = 0;
};

struct ControlRow {
  Slot slot;
  const char *name;
  TwipsRect place;
  ControlText caption;
  ControlText tooltip;
  Look look;
  Members members;
};

QString dayTooltip(int i) {
  static const char *const kTexts[13] = {"前日の同時間帯へ移動します", "今日の同時間帯へ移動します", "明日", "あさって",
                                         "三日後", "四日後", "五日後", "六日後", "一週間後", "八日後", "九日後",
                                         "十日後", "十一日後"};
  return QString::fromUtf8(kTexts[i]);
}
QString hourButtonTooltip(int i) { return HourTooltip(i + 5); }
QString mediaCaption(int i) {
  static const char *const kTexts[3] = {"VHF", "BS_D", "CATV"};
  return QString::fromLatin1(kTexts[i]);
}
QString cablePageCaption(int i) { return QString::number((i + 1) % 10); }  // "1" to "9", "0"
QString bookmarkCaption(int i) { return QString::number(i + 1); }

using C = TevimoControls;
constexpr Look kPlain{};
constexpr Look kTitle{18, Qt::AlignHCenter | Qt::AlignTop};  // Label2, Label4
constexpr Look kHiddenButton{0, {}, kHidden};

// The controls in the order they are made. Captions that the program sets at run time (the
// day and hour buttons, the labels) are empty here.
const ControlRow kControls[] = {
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

// What each kind of control sets up of its own.
void setUp(QPushButton *b, const ControlRow &row, int i) {
  b->setText(row.caption.Of(i));
  b->setFocusPolicy(Qt::StrongFocus);
}

void setUp(QLabel *l, const ControlRow &row, int) {
  l->setAutoFillBackground(row.look.traits & kFilled);
  if (row.look.alignment != Qt::Alignment()) l->setAlignment(row.look.alignment);
  if (row.look.traits & kBordered) {
    l->setFrameStyle(QFrame::Box | QFrame::Plain);
    l->setLineWidth(1);
  }
}

void setUp(QPlainTextEdit *t, const ControlRow &, int) {
  t->setLineWrapMode(QPlainTextEdit::NoWrap);
  t->setTabChangesFocus(true);
  // A narrow inner margin: the box is two lines high, and the survey's result has two lines.
  t->document()->setDocumentMargin(2);
}

void setUp(QListWidget *l, const ControlRow &row, int) { l->setSortingEnabled(row.look.traits & kSorted); }

void setUp(WebView *, const ControlRow &, int) {}

template <class W>
void put(TevimoControls &controls, W *TevimoControls::*slot, W *w, int) {
  controls.*slot = w;
}

void put(TevimoControls &controls, ButtonArray TevimoControls::*slot, QPushButton *w, int i) {
  ButtonArray &array = controls.*slot;
  if (array.size() <= size_t(i)) array.resize(size_t(i) + 1);
  array[size_t(i)] = w;
}

template <class S>
struct KindOf;
template <class W>
struct KindOf<W *TevimoControls::*> {
  using type = W;
};
template <>
struct KindOf<ButtonArray TevimoControls::*> {
  using type = QPushButton;
};

// Makes member i of a row's control (i -1 for a control that is no array member) at its place.
void build(QWidget *form, TevimoControls &controls, const ControlRow &row, int i, const TwipsRect &place) {
  std::visit(
      [&](auto slot) {
        using W = typename KindOf<decltype(slot)>::type;
        auto *w = new W(form);
        w->setObjectName(i < 0 ? QLatin1String(row.name) : QStringLiteral("%1(%2)").arg(QLatin1String(row.name)).arg(i));
        w->setGeometry(ToPixels(place));
        const QString tooltip = row.tooltip.Of(i);
        if (!tooltip.isEmpty()) w->setToolTip(tooltip);
        if (row.look.points > 0) w->setFont(DesignFont(row.look.points));
        setUp(w, row, i);
        if (row.look.traits & kHidden) w->hide();
        if (row.look.traits & kUnder) w->lower();
        put(controls, slot, w, i);
      },
      row.slot);
}

}  // namespace

void BuildControls(QWidget *form, TevimoControls &controls) {
  for (const ControlRow &row : kControls) {
    const Members &m = row.members;
    for (int k = 0; k < m.count; ++k) {
      const int column = m.perRow > 0 ? k % m.perRow : k;
      const int line = m.perRow > 0 ? k / m.perRow : 0;
      const TwipsRect place{row.place.left + m.stepLeft * column, row.place.top + m.stepTop * line, row.place.width,
                            row.place.height};
      build(form, controls, row, m.first < 0 ? -1 : m.first + k, place);
    }
  }
}

QString HourTooltip(int hour) {
  if (hour >= 12 && hour <= 23) return QStringLiteral("午後%1時").arg(hour - 12);
  if (hour >= 24) return QStringLiteral("午前%1時").arg(hour - 24);
  return QStringLiteral("午前%1時").arg(hour);
}

std::optional<ResizedControls> ResizeRule(int outerWidth, int outerHeight) {
  if (outerWidth < 11000 || outerHeight < 2100) return std::nullopt;
  return ResizedControls{outerWidth - 350, outerHeight - 2000, outerWidth - 10600};
}

void FitLabelText(QLabel *label) {
  QFont f = label->font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  const QString text = label->text();
  const int width = QFontMetrics(f).horizontalAdvance(text);
  const int room = label->contentsRect().width();
  if (text.size() > 1 && width > room) {
    const qreal squeeze = qreal(width - room + 1) / text.size();
    f.setLetterSpacing(QFont::AbsoluteSpacing, -std::min(squeeze, f.pointSizeF() / 3));
  }
  label->setFont(f);
}
