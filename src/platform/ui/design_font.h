#pragma once
// The font the windows are designed in, "ＭＳ Ｐゴシック". Where it is not installed (on Linux it
// never is) IPAPGothic stands in for it, which has its Japanese glyphs; without a font of its
// own a window would take the desktop's default font, in which the longest captions do not fit.
#include <QFont>

class QWidget;

// The design font at a point size (the window's 9 points, the labels' 18, 15.75 or 9.75), with
// its substitute installed.
QFont DesignFont(qreal pointSize);

// Gives a window the design font at 9 points, the size of its controls' captions.
void UseDesignFont(QWidget *window);
