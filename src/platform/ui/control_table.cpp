/*
 * Gives a control that has already been made what its table row says, and works out tab order and
 * array places. BuildForm takes each place from MemberPlace, hands it to SetUp, and calls
 * ChainFocus once all the controls exist. SetUp applies what all kinds share and leaves the rest
 * to setUpKind, which goes by the widget's class. The order within SetUp matters, because later
 * steps build on the geometry, font and caption set before them.
 */
#include "control_table.h"

#include "design_font.h"
#include "text_fit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

void setUpLabel(QLabel *label, const QString &caption, const ControlLook &look) {
  label->setText(caption);
  if (look.alignment != Qt::Alignment()) label->setAlignment(look.alignment);
  if (look.traits & kWordWrap) label->setWordWrap(true);
  if (look.traits & kBordered) {
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setLineWidth(1);
  }
  QPalette palette = label->palette();
  if (look.traits & kHighlightFilled) palette.setColor(QPalette::Window, palette.color(QPalette::Light));
  // Zero can mean "not set" because an opaque black is 0xff000000, so black text can still be
  // asked for.
  if (look.textColour != 0) palette.setColor(QPalette::WindowText, QColor(look.textColour));
  if (look.traits & kHighlightFilled || look.textColour != 0) label->setPalette(palette);
  // A label leaves its background unpainted by default, so without this the Window colour chosen
  // above would not show.
  if (look.traits & (kFilled | kHighlightFilled)) label->setAutoFillBackground(true);
}

// A check box whose design height is lower than its check mark grows around its own middle.
void fitCheckMark(QCheckBox *box) {
  QStyleOptionButton option;
  option.initFrom(box);
  const int needed = box->style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, box);
  if (box->height() >= needed) return;
  const QRect g = box->geometry();
  // For example, a box at y 10 with height 10 has its centre at 14; a mark of 13 moves it to y 8,
  // so it covers 8 to 20 and the centre is still 14.
  box->setGeometry(g.x(), g.center().y() - (needed - 1) / 2, g.width(), needed);
}

// Push buttons and check boxes share the QAbstractButton branch for their caption. Text boxes and
// lists ignore the caption, and a class not named here is left as it is.
void setUpKind(QWidget *control, const QString &caption, const ControlLook &look) {
  if (auto *label = qobject_cast<QLabel *>(control)) {
    setUpLabel(label, caption, look);
  } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
    button->setText(caption);
    if (auto *push = qobject_cast<QPushButton *>(button)) {
      push->setFocusPolicy(Qt::StrongFocus);
      push->setAutoDefault(false);
    }
    if (auto *box = qobject_cast<QCheckBox *>(button)) fitCheckMark(box);
  } else if (auto *group = qobject_cast<QGroupBox *>(control)) {
    group->setTitle(caption);
  } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
    if (look.maxLength > 0) edit->setMaxLength(look.maxLength);
    if (look.alignment != Qt::Alignment()) edit->setAlignment(look.alignment);
  } else if (auto *list = qobject_cast<QListWidget *>(control)) {
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSortingEnabled(look.traits & kSorted);
  }
}

}  // namespace

namespace control_table {

void SetUp(QWidget *control, const QString &name, const QRect &place, const QString &caption, const QString &tooltip,
           const ControlLook &look) {
  control->setObjectName(name);
  control->setGeometry(place);
  if (!tooltip.isEmpty()) control->setToolTip(tooltip);
  if (look.points > 0) control->setFont(DesignFont(look.points));
  // Comes after setGeometry, since a check box compares its height with its mark.
  setUpKind(control, caption, look);
  if (look.traits & kDisabled) control->setEnabled(false);
  // An explicit hide also keeps the control hidden when its form is shown.
  if (look.traits & kHidden) control->hide();
  if (look.traits & kUnder) control->lower();
  if (look.fitRight > 0) FitText(control, TwipsToPixels(look.fitRight));
}

void ChainFocus(const std::vector<QWidget *> &made, std::initializer_list<const char *> names) {
  QWidget *before = nullptr;
  for (const char *name : names) {
    QWidget *control = nullptr;
    // The search runs to the end, so of two controls with the same name the later one is taken.
    for (QWidget *w : made)
      if (w->objectName() == QLatin1String(name)) control = w;
    Q_ASSERT_X(control, "ChainFocus", name);
    // A control that never takes the focus (a label) has no place in the chain.
    if (!control || control->focusPolicy() == Qt::NoFocus) continue;
    // before moves on only past controls that take the focus, so those on either side of a label
    // are linked directly.
    if (before) QWidget::setTabOrder(before, control);
    before = control;
  }
}

TwipsRect MemberPlace(const TwipsRect &place, const ControlMembers &members, int k) {
  const int column = members.perRow > 0 ? k % members.perRow : k;
  const int line = members.perRow > 0 ? k / members.perRow : 0;
  return {place.left + members.stepLeft * column, place.top + members.stepTop * line, place.width, place.height};
}

}  // namespace control_table
