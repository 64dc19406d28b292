#include "unminimised.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

class Unminimiser : public QObject {
 public:
  explicit Unminimiser(QWidget *dialog) : QObject(dialog), dialog_(dialog) { dialog->installEventFilter(this); }

 protected:
  bool eventFilter(QObject *watched, QEvent *e) override {
    if (watched == dialog_ && e->type() == QEvent::WindowStateChange && dialog_->isMinimized()) {
      // Once the window manager has finished minimising: the dialog is shown again, which brings
      // back the window it belongs to.
      QPointer<QWidget> dialog(dialog_);
      QTimer::singleShot(0, dialog_, [dialog] {
        if (!dialog || !dialog->isVisible() || !dialog->isMinimized()) return;
        dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
      });
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  QWidget *dialog_;
};

}  // namespace

void KeepUnminimised(QWidget *dialog) { new Unminimiser(dialog); }
