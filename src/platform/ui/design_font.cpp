#include "design_font.h"

#include <QWidget>

namespace {
constexpr qreal kWindowPoints = 9;

// The design font's family name, as the controls carry it.
QString DesignFontFamily() { return QStringLiteral("ＭＳ Ｐゴシック"); }
}  // namespace

QFont DesignFont(qreal pointSize) {
  // Installing the substitute again changes nothing.
  QFont::insertSubstitution(DesignFontFamily(), QStringLiteral("IPAPGothic"));
  QFont font(DesignFontFamily());
  font.setPointSizeF(pointSize);
  return font;
}

void UseDesignFont(QWidget *window) { window->setFont(DesignFont(kWindowPoints)); }
