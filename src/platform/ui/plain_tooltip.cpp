#include "plain_tooltip.h"

#include <QEvent>
#include <QHelpEvent>
#include <QObject>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace {

// The text to hand the toolkit's tooltip so that it shows text as it stands: text itself when
// the toolkit takes it for plain text anyway, else text escaped in a paragraph that keeps its
// white space.
QString PlainToolTipText(const QString &text) {
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// Answers the tooltip events of the widgets it watches with their tooltip as plain text.
class PlainToolTipFilter : public QObject {
 public:
  bool eventFilter(QObject *watched, QEvent *e) override {
    if (e->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto *widget = static_cast<QWidget *>(watched);
    const QString text = widget->toolTip();
    if (text.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(static_cast<QHelpEvent *>(e)->globalPos(), PlainToolTipText(text), widget, QRect(),
                         widget->toolTipDuration());
    }
    return true;
  }
};

}  // namespace

void ShowToolTipAsPlainText(QWidget *widget) {
  // One filter for all; installing it again on a widget keeps it there once.
  static PlainToolTipFilter *const filter = new PlainToolTipFilter;
  widget->installEventFilter(filter);
}
