#pragma once
// Forms built from a table of controls. A row of the table names a control (its objectName),
// the member of the form's record of its controls that keeps it (whose type is the control's
// kind), its place in twips, its caption and tooltip, how it looks, and the container it stands
// in; one row can make the members of a control array, placed by the row's rule. The controls
// are made in the order of the table, which is their stacking order (each above the ones before
// it) and the order of their focus chain unless the form gives another.
//
// What a control of each kind gets beyond its row:
//   push button   the focus by Tab and by click; never pressed by Enter in a dialog (it is never
//                 the default button)
//   check box     a design height lower than its check mark grows around the box's middle, so
//                 that the mark is drawn whole
//   list box      one entry selected at a time
// Every other setting (the text box's behaviour in the main window, say) is the form's own,
// made after the table.
#include "twips.h"

#include <QColor>
#include <QGroupBox>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <initializer_list>
#include <type_traits>
#include <variant>
#include <vector>

// A control array, indexed from 0: member i is named "<name>(i)".
template <class W>
using ControlArray = std::vector<W *>;

// A caption or tooltip: a fixed text (UTF-8), or for the members of an array a rule that gives
// the text of member i.
struct ControlText {
  constexpr ControlText() = default;
  constexpr ControlText(const char *text) : fixed(text) {}
  constexpr ControlText(QString (*textOf)(int i)) : rule(textOf) {}
  QString Of(int i) const { return rule ? rule(i) : QString::fromUtf8(fixed); }

  const char *fixed = nullptr;
  QString (*rule)(int i) = nullptr;
};

// What a control looks like beyond its place and texts.
enum ControlTrait : unsigned {
  kHidden = 1,             // hidden until a command shows it
  kDisabled = 2,           // disabled until a command enables it
  kUnder = 4,              // stacked under every other control of its container
  kBordered = 8,           // a label with a single border
  kFilled = 16,            // a label that paints the window's background colour over what lies under it
  kHighlightFilled = 32,   // a label that paints the 3-D highlight colour over what lies under it
  kWordWrap = 64,          // a label whose text wraps at its right edge
  kSorted = 128,           // a list box that sorts its entries
};
struct ControlLook {
  qreal points = 0;              // the design font at this size; 0: the form's font
  Qt::Alignment alignment = {};  // of a label's or text box's text; none: the kind's own
  unsigned traits = 0;
  QRgb textColour = 0;           // of a label's text (opaque); 0: the form's
  int maxLength = 0;             // of a text box; 0: the kind's own
  // A text wider than its design place (FitText): the control widens up to this edge (twips
  // of its container), and its letters move closer beyond it. 0: the text is not fitted.
  int fitRight = 0;
};

// The members first to first + count - 1 of a control array. Member first stands at the row's
// place; the others follow perRow to a row, stepLeft twips apart, each row stepTop twips below
// the one before. A control that is no array member has first -1. An array can take its
// members from several rows.
struct ControlMembers {
  int first = -1;
  int count = 1;
  int stepLeft = 0;
  int perRow = 0;  // 0: all in one row
  int stepTop = 0;
};

// A row of the table of a form whose controls Controls keeps; Kinds are the types of the
// members that rows name: a pointer to a control (QLabel *) or a control array
// (ControlArray<QPushButton>). A container is a group box made by an earlier row.
template <class Controls, class... Kinds>
struct ControlRow {
  using Record = Controls;
  std::variant<Kinds Controls::*...> slot;
  const char *name;
  TwipsRect place;
  ControlText caption = {};
  ControlText tooltip = {};
  ControlLook look = {};
  ControlMembers members = {};
  QGroupBox *Controls::*container = nullptr;  // nullptr: the form itself
};

namespace control_table {

// Names the control, puts it at its place (pixels) and gives it what its row and its kind say.
void SetUp(QWidget *control, const QString &name, const QRect &place, const QString &caption, const QString &tooltip,
           const ControlLook &look);

// Chains the focus of the controls of made that names names, in the order of names.
void ChainFocus(const std::vector<QWidget *> &made, std::initializer_list<const char *> names);

// The place of member k (counted from the row's first) by the row's rule.
TwipsRect MemberPlace(const TwipsRect &place, const ControlMembers &members, int k);

template <class S>
struct SlotKind;
template <class C, class W>
struct SlotKind<W *C::*> {
  using Widget = W;
};
template <class C, class W>
struct SlotKind<ControlArray<W> C::*> {
  using Widget = W;
};

template <class C, class W>
void Keep(C &controls, W *C::*slot, W *w, int) {
  controls.*slot = w;
}
template <class C, class W>
void Keep(C &controls, ControlArray<W> C::*slot, W *w, int i) {
  ControlArray<W> &array = controls.*slot;
  if (array.size() <= std::size_t(i)) array.resize(std::size_t(i) + 1);
  array[std::size_t(i)] = w;
}

}  // namespace control_table

// Makes every control of the table in form, in the table's order, and keeps each in controls.
// focusOrder, when given, names the controls (members as "<name>(i)") in the order of the focus
// chain (a control that takes no focus, a label, is passed over); the stacking order stays the
// table's.
template <class Row, std::size_t N>
void BuildForm(QWidget *form, const Row (&table)[N], typename Row::Record &controls,
               std::initializer_list<const char *> focusOrder = {}) {
  std::vector<QWidget *> made;
  for (const Row &row : table) {
    QWidget *container = row.container ? static_cast<QWidget *>(controls.*row.container) : form;
    for (int k = 0; k < row.members.count; ++k) {
      const int i = row.members.first < 0 ? -1 : row.members.first + k;
      std::visit(
          [&](auto slot) {
            using W = typename control_table::SlotKind<decltype(slot)>::Widget;
            auto *w = new W(container);
            const QString name = i < 0 ? QString::fromLatin1(row.name)
                                       : QStringLiteral("%1(%2)").arg(QLatin1String(row.name)).arg(i);
            control_table::SetUp(w, name, ToPixels(control_table::MemberPlace(row.place, row.members, k)),
                                 row.caption.Of(i), row.tooltip.Of(i), row.look);
            control_table::Keep(controls, slot, w, i);
            made.push_back(w);
          },
          row.slot);
    }
  }
  if (focusOrder.size() > 0) control_table::ChainFocus(made, focusOrder);
}
