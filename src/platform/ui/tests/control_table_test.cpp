// The rules of the control table that no form of the program shows on its own: an array whose
// members of one row begin past 0, members of one array from rows out of order, a focus chain
// other than the table's order beside the table's stacking order, a control under the others.
#include "control_table.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

struct Record {
  ControlArray<QPushButton> Pad;
  QGroupBox *Box = nullptr;
  QLabel *Note = nullptr;
  QPushButton *Done = nullptr;
};

using C = Record;
using Row = ControlRow<C, ControlArray<QPushButton>, QGroupBox *, QLabel *, QPushButton *>;
QString padCaption(int i) { return QStringLiteral("p%1").arg(i); }

// Pad(0) and Pad(1) in the box's first line; Pad(2) to Pad(6) from one row, three to a line.
const Row kTable[] = {
    {&C::Box, "Box", {150, 150, 4500, 3000}, "box"},
    {&C::Pad, "Pad", {300, 1500, 300, 300}, padCaption, {}, {}, {2, 5, 450, 3, 600}, &C::Box},
    {&C::Pad, "Pad", {300, 300, 300, 300}, padCaption, {}, {}, {0, 2, 450}, &C::Box},
    {&C::Note, "Note", {150, 3300, 3000, 300}, "note", {}, {0, {}, kUnder}},
    {&C::Done, "Done", {3300, 3300, 750, 375}, "done", "ends it"},
};

QList<QWidget *> widgetChildren(QWidget *parent) {
  QList<QWidget *> list;
  for (QObject *o : parent->children())
    if (o->isWidgetType()) list << static_cast<QWidget *>(o);
  return list;
}

TEST(ControlTable, ArrayMembersTakeTheirNamesAndPlacesFromTheirRows) {
  QWidget form;
  Record r;
  BuildForm(&form, kTable, r);

  ASSERT_EQ(r.Pad.size(), 7u);
  const QPoint expected[7] = {{20, 20}, {50, 20}, {20, 100}, {50, 100}, {80, 100}, {20, 140}, {50, 140}};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    QPushButton *pad = r.Pad[size_t(i)];
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->objectName(), QStringLiteral("Pad(%1)").arg(i));
    EXPECT_EQ(pad->text(), QStringLiteral("p%1").arg(i));
    EXPECT_EQ(pad->parentWidget(), r.Box);
    EXPECT_EQ(pad->geometry(), QRect(expected[i], QSize(20, 20)));
    EXPECT_EQ(form.findChild<QPushButton *>(QStringLiteral("Pad(%1)").arg(i)), pad);
  }
  EXPECT_EQ(form.findChild<QPushButton *>(QStringLiteral("Pad(7)")), nullptr);
  EXPECT_EQ(r.Done->objectName(), QStringLiteral("Done"));
  EXPECT_EQ(r.Done->toolTip(), QStringLiteral("ends it"));
  EXPECT_EQ(r.Box->title(), QStringLiteral("box"));
}

TEST(ControlTable, FocusFollowsTheGivenOrderWhileTheStackingStaysTheTables) {
  QWidget form;
  Record r;
  BuildForm(&form, kTable, r, {"Done", "Pad(6)", "Note", "Pad(0)"});

  // The named controls that take the focus follow each other in the given order, the label
  // passed over, after the first of them; the others keep the table's order.
  EXPECT_EQ(r.Done->nextInFocusChain(), r.Pad[6]);
  EXPECT_EQ(r.Pad[6]->nextInFocusChain(), r.Pad[0]);
  QList<QWidget *> chain;
  for (QWidget *w = form.nextInFocusChain(); w != &form && chain.size() < 100; w = w->nextInFocusChain())
    if (w->focusPolicy() != Qt::NoFocus) chain << w;
  EXPECT_EQ(chain, (QList<QWidget *>{r.Pad[2], r.Pad[3], r.Pad[4], r.Pad[5], r.Pad[1], r.Done, r.Pad[6], r.Pad[0]}));

  // Stacking: the table's order, the control under the others lowest.
  EXPECT_EQ(widgetChildren(&form), (QList<QWidget *>{r.Note, r.Box, r.Done}));
  EXPECT_EQ(widgetChildren(r.Box), (QList<QWidget *>{r.Pad[2], r.Pad[3], r.Pad[4], r.Pad[5], r.Pad[6], r.Pad[0],
                                                     r.Pad[1]}));
}

TEST(ControlTable, WithoutAGivenOrderTheFocusFollowsTheTable) {
  QWidget form;
  Record r;
  BuildForm(&form, kTable, r);
  const QList<QWidget *> expected = {r.Box, r.Pad[2], r.Pad[3], r.Pad[4], r.Pad[5], r.Pad[6],
                                     r.Pad[0], r.Pad[1], r.Note, r.Done};
  QList<QWidget *> chain;
  for (QWidget *w = form.nextInFocusChain(); w != &form && chain.size() < 100; w = w->nextInFocusChain())
    if (expected.contains(w)) chain << w;
  EXPECT_EQ(chain, expected);
}

}  // namespace
