/*
 * Brings a window back when its title bar is out of reach. OnScreenKeeper waits until a shown
 * window is exposed and then calls KeepOnScreen, which reads the frame and asks PlaceOnScreens for
 * a corner. PlaceOnScreens works on rectangles alone and returns the corner it was given when no
 * move is needed, which KeepOnScreen takes as the sign to do nothing.
 */
#include "on_screen.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace {

bool TitleBarReachable(const QRect &outer, int titleHeight, const QList<QRect> &screens) {
  const int height = titleHeight > 0 ? titleHeight : kTitleBarWithoutFrame;
  const QRect title(outer.topLeft(), QSize(outer.width(), height));
  const int width = std::min(kTitleBarGrip, title.width());
  return std::any_of(screens.begin(), screens.end(), [&](const QRect &screen) {
    const QRect piece = title & screen;
    // Doubling the piece avoids rounding the half down: a bar 25 high needs 13 rows on the screen,
    // not 12. Both conditions must hold on the same screen; pieces on two screens are not added
    // up.
    return piece.width() >= width && piece.height() * 2 >= height;
  });
}

// How far a point lies from a rectangle (0 inside it), squared.
qint64 DistanceSquared(const QPoint &p, const QRect &r) {
  // The 64-bit type keeps the squares from overflowing an int.
  const qint64 dx = p.x() < r.left() ? r.left() - p.x() : p.x() > r.right() ? p.x() - r.right() : 0;
  const qint64 dy = p.y() < r.top() ? r.top() - p.y() : p.y() > r.bottom() ? p.y() - r.bottom() : 0;
  return dx * dx + dy * dy;
}

// The nearest start within [low, low + room) for a length, or low when it does not fit.
int Clamp(int start, int length, int low, int room) {
  // A length of 800 in a room of 1920 from 0 starts at 1120 at the latest. Testing the length
  // first also keeps the upper bound from falling below the lower, which std::clamp does not
  // allow.
  return length >= room ? low : std::clamp(start, low, low + room - length);
}

// Shows the window's frame where KeepOnScreen puts it, once each time it comes on the screen.
class OnScreenKeeper : public QObject {
 public:
  // The window is the parent, so it deletes the keeper along with itself.
  explicit OnScreenKeeper(QWidget *window) : QObject(window), window_(window) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject *watched, QEvent *e) override {
    if (watched == window_ && e->type() == QEvent::Show && window_->windowHandle()) {
      // The frame is known once the window is exposed; the expose comes to its window handle.
      handle_ = window_->windowHandle();
      // Installing the same filter again on a later show does not make it run twice.
      handle_->installEventFilter(this);
      pending_ = true;
    } else if (watched == handle_ && e->type() == QEvent::Expose && pending_ && handle_->isExposed()) {
      // Cleared before the move, so that further exposes do not pull back a window the user has
      // moved since; the next show sets it again.
      pending_ = false;
      KeepOnScreen(window_);
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  QWidget *window_;
  QPointer<QWindow> handle_;
  bool pending_ = false;
};

}  // namespace

QPoint PlaceOnScreens(const QRect &outer, int titleHeight, const QList<QRect> &screens) {
  if (screens.isEmpty() || TitleBarReachable(outer, titleHeight, screens)) return outer.topLeft();
  const QRect *nearest = &screens.first();
  qint64 best = std::numeric_limits<qint64>::max();
  for (const QRect &screen : screens) {
    const qint64 d = DistanceSquared(outer.center(), screen);
    // Strictly less, so on a tie the earlier screen wins, which is the primary one when the list
    // comes from ScreenAreas and the primary is among the tied.
    if (d < best) {
      best = d;
      nearest = &screen;
    }
  }
  return QPoint(Clamp(outer.left(), outer.width(), nearest->left(), nearest->width()),
                Clamp(outer.top(), outer.height(), nearest->top(), nearest->height()));
}

QList<QRect> ScreenAreas() {
  QList<QRect> areas;
  for (const QScreen *screen : QGuiApplication::screens()) {
    if (screen == QGuiApplication::primaryScreen())
      areas.prepend(screen->availableGeometry());
    else
      areas.append(screen->availableGeometry());
  }
  return areas;
}

bool KeepOnScreen(QWidget *window) {
  QWindow *handle = window->windowHandle();
  if (!handle) return false;
  const QRect outer = handle->frameGeometry();
  const QPoint at = PlaceOnScreens(outer, handle->frameMargins().top(), ScreenAreas());
  if (at == outer.topLeft()) return false;
  // Sets the corner of the frame, matching frameGeometry above; setPosition would place the
  // content there and leave the title bar above it.
  handle->setFramePosition(at);
  return true;
}

void KeepOnScreenWhenShown(QWidget *window) { new OnScreenKeeper(window); }
