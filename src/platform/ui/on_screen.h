#pragma once
// Windows that stay on the screen. A position saved on a larger screen, or with another screen
// beside it, can put a window where its title bar lies on no screen, so that the user cannot take
// hold of it. Such a window is placed where the whole of it lies on a screen; a window whose
// title bar the user can reach stays where it is, partly off the screen or not.
#include <QList>
#include <QPoint>
#include <QRect>

class QWidget;

// A title bar can be taken hold of when a piece of it this wide (or all of it, when narrower)
// and half its height lies on one screen.
inline constexpr int kTitleBarGrip = 48;
// The title bar's height where the window has no frame (no window manager): its top strip.
inline constexpr int kTitleBarWithoutFrame = 24;

// The top left corner for a window whose frame covers outer, with a title bar titleHeight pixels
// high along its top, on the screens' available areas: outer's own when the title bar can be
// taken hold of on one of them; else the place nearest to outer where the whole window lies on
// the screen nearest to it (at that screen's top left, in the dimension where the window is the
// larger). No screens: outer's own.
QPoint PlaceOnScreens(const QRect &outer, int titleHeight, const QList<QRect> &screens);

// The available areas of the screens (without panels and the like), the primary screen first.
QList<QRect> ScreenAreas();

// Moves a top-level window that is on the screen (its frame known) by PlaceOnScreens; true when
// it was moved.
bool KeepOnScreen(QWidget *window);

// Keeps a window on the screen whenever it is shown: once it is on the screen, inside the window
// manager's frame if there is one, KeepOnScreen.
void KeepOnScreenWhenShown(QWidget *window);
