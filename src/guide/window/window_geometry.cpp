// Where the main window stands: shown at the loaded position and size, placed once it is on
// the screen, its frame and outer size, and the resize rule that follows every change of its
// size or state.
#include "frmtevimo.h"

#include "on_screen.h"
#include "twips.h"
#include "webbrowser1.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QWindow>

#include <algorithm>

namespace {

// The frame the window manager draws around a window (none before it is known, or without a
// window manager).
QMargins frameMarginsOf(const QWidget *w) {
  const QWindow *window = w->windowHandle();
  return window ? window->frameMargins() : QMargins();
}

bool isNormalState(Qt::WindowStates state) {
  return !(state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

}  // namespace

QPoint frmTevimo::loadedPosition() const {
  return QPoint(TwipsToPixels(state_.lngLeft), TwipsToPixels(state_.intTop));
}

// In the normal state the frame is the one read when the window was placed: the window can
// learn of a new frame (a maximised window's, or the normal one back) after its new state.
QMargins frmTevimo::currentFrame() const {
  return normalFrame_ && isNormalState(windowState()) ? *normalFrame_ : frameMarginsOf(this);
}

QPoint frmTevimo::FramePosition() const {
  const QMargins frame = currentFrame();
  return geometry().topLeft() - QPoint(frame.left(), frame.top());
}

QSize frmTevimo::OuterSize() const { return size().grownBy(currentFrame()); }

// The left and top edges of the frame in the normal state. A maximised or minimised window
// goes back to the loaded position when it is restored (the resize rule), and a window not
// yet placed on the screen stands there too: both keep the loaded position. A window still
// at the pixel of its loaded position keeps the loaded twips exactly.
std::pair<qint64, qint64> frmTevimo::PositionToSave() const {
  if (!isVisible() || placementPending_ || !isNormalState(windowState())) return {state_.lngLeft, state_.intTop};
  const QPoint frame = FramePosition();
  return {TwipsToSave(state_.lngLeft, frame.x()), TwipsToSave(state_.intTop, frame.y())};
}

// The window is shown normal and placed once it is on the screen (placeOnScreen): only then is
// its frame known, and a window state set before that does not hold (the web view has the
// window created anew as it is shown, and the window manager maps the new one normal).
void frmTevimo::ShowLoaded() {
  // Near its place from the start; the placement sets it right once the frame is known.
  if (!testAttribute(Qt::WA_WState_Created)) move(loadedPosition());
  placementPending_ = true;
  show();
  if (!(loadedState_ & Qt::WindowMinimized)) {
    raise();
    activateWindow();
  }
}

// The window is on the screen, inside the frame of the window manager if there is one: it
// gets its design outer size with the frame at the loaded position (the window manager keeps
// that as its normal geometry), then the loaded state. A loaded position whose title bar would
// be out of reach on every screen (saved on a larger screen) becomes the nearest one where the
// whole window is on a screen, from then on the loaded position; any other stays as it is.
void frmTevimo::placeOnScreen() {
  placementPending_ = false;
  normalFrame_ = frameMarginsOf(this);
  const QSize outer(TwipsToPixels(kDesignWidth), TwipsToPixels(kDesignHeight));
  normalSize_ = outer.shrunkBy(*normalFrame_);
  const QPoint placed = PlaceOnScreens(QRect(loadedPosition(), outer), normalFrame_->top(), ScreenAreas());
  if (placed != loadedPosition()) {
    state_.lngLeft = qint32(PixelsToTwips(placed.x()));
    state_.intTop = qint16(std::clamp<qint64>(PixelsToTwips(placed.y()), -32768, 32767));
  }
  requestGeometry(QRect(loadedPosition() + QPoint(normalFrame_->left(), normalFrame_->top()), normalSize_));
  if (loadedState_ != Qt::WindowNoState) setWindowState(loadedState_);
}

// The frame at the loaded position, the window at its normal size. Size and frame are those
// of the normal state, not the window's current ones: when the window manager restores a
// maximised window, the state change can reach the window before its restored size and frame.
void frmTevimo::moveToLoadedPosition() {
  const QMargins frame = normalFrame_.value_or(frameMarginsOf(this));
  const QSize size = normalSize_.isValid() ? normalSize_ : this->size();
  requestGeometry(QRect(loadedPosition() + QPoint(frame.left(), frame.top()), size));
}

// Asks the window system for the window's client rectangle r. Within one change of geometry
// the widget learns its new size before its new position, so r is measured against what the
// window system reported last (the window handle's geometry), not against the widget's.
void frmTevimo::requestGeometry(const QRect &r) {
  if (QWindow *window = windowHandle())
    window->setGeometry(r);
  else
    setGeometry(r);
}

void frmTevimo::resizeEvent(QResizeEvent *e) {
  QWidget::resizeEvent(e);
  if (isNormalState(windowState())) normalSize_ = size();
  ApplyResizeRule();
}

void frmTevimo::changeEvent(QEvent *e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange) ApplyResizeRule();
}

void frmTevimo::ApplyResizeRule() {
  if (isMinimized()) return;
  const QSize outer = OuterSize();
  const auto sizes = ResizeRule(int(PixelsToTwips(outer.width())), int(PixelsToTwips(outer.height())));
  if (!sizes) return;
  ui_.WebBrowser1->resize(TwipsToPixels(sizes->viewWidth), TwipsToPixels(sizes->viewHeight));
  ui_.Text1->resize(TwipsToPixels(sizes->addressWidth), ui_.Text1->height());
  ui_.Label5->resize(TwipsToPixels(sizes->addressWidth), ui_.Label5->height());
  // A window in the normal state goes back to the loaded position; one waiting to be placed
  // goes there with its placement.
  if (!placementPending_ && isNormalState(windowState())) moveToLoadedPosition();
  FocusWebView();
}
