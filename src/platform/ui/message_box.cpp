#include "message_box.h"

#include "on_screen.h"
#include "unminimised.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace {
MessageHook &hook() {
  static MessageHook h;
  return h;
}
}  // namespace

void SetMessageHook(MessageHook h) { hook() = std::move(h); }

MsgAnswer ShowMessage(QWidget *parent, const QString &text, MsgButtons buttons, MsgIcon icon) {
  if (hook()) return hook()(text, buttons);
  QMessageBox box(icon == MsgIcon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon,
                  QStringLiteral("Kanvuro"), text, QMessageBox::NoButton, parent);
  // The texts are plain, also when they quote something that looks like markup (a page title).
  box.setTextFormat(Qt::PlainText);
  // A message box is not minimised (a window manager that does it all the same gets it back at
  // once) and stays on the screen.
  KeepUnminimised(&box);
  KeepOnScreenWhenShown(&box);
  if (buttons == MsgButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
    box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
    return box.exec() == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return MsgAnswer::Ok;
}
