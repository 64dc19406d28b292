#include "text_fit.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>

#include <algorithm>

namespace {

QString textOf(const QWidget *control) {
  if (const auto *label = qobject_cast<const QLabel *>(control)) return label->text();
  if (const auto *button = qobject_cast<const QAbstractButton *>(control)) return button->text();
  return {};
}

// What the control draws beside its text: a label its frame and margins, a check box or option
// what its style puts around the text (the mark and the space after it) by its size hint.
int chromeWidth(const QWidget *control, const QString &text) {
  if (const auto *label = qobject_cast<const QLabel *>(control)) return label->width() - label->contentsRect().width();
  return control->sizeHint().width() - control->fontMetrics().horizontalAdvance(text);
}

// The absolute spacing the font's letters carry (none unless this rule gave them some).
qreal spacingOf(const QFont &font) {
  return font.letterSpacingType() == QFont::AbsoluteSpacing ? font.letterSpacing() : 0;
}

}  // namespace

void FitText(QWidget *control, int rightEdge) {
  if (!qobject_cast<QLabel *>(control) && !qobject_cast<QCheckBox *>(control) && !qobject_cast<QRadioButton *>(control))
    return;
  const QString text = textOf(control);
  QFont font = control->font();
  // Measured with the letters' own spacing, whatever an earlier fit gave them.
  QFont unspaced = font;
  unspaced.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  const int needed = QFontMetrics(unspaced).horizontalAdvance(text) + chromeWidth(control, text);

  const int widest = rightEdge - control->x();
  if (needed > control->width() && widest > control->width())
    control->resize(std::min(needed, widest), control->height());

  qreal spacing = 0;
  if (text.size() > 1 && needed > control->width()) {
    const qreal squeeze = qreal(needed - control->width() + 1) / text.size();
    spacing = -std::min(squeeze, font.pointSizeF() / 3);
  }
  if (spacing == spacingOf(font)) return;
  font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  control->setFont(font);
}

void FitText(QWidget *control) { FitText(control, control->x() + control->width()); }
