// The main window as a small browser: back, forward, the list of stored pages and "移動"
// (Command13), the address box's rule, home, reload and the two weather forecasts (Command20),
// and the five bookmarks (Command24) with their registration mode (Command19). The fifth
// bookmark's default address, the maker's page, comes with the settings (sites.h).
#include "browser_bar.h"

#include "frmtevimo.h"
#include "message_box.h"
#include "sites.h"
#include "store_naming.h"
#include "store_address.h"
#include "store_replies.h"
#include "store_scheme.h"
#include "webbrowser1.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
// Command19 in the bookmark registration mode; outside it, kRegisterOff.
const QString kRegisterOn = QStringLiteral("終了");
}  // namespace

QString DailyForecastUrl(qint16 intken) {
  return WeatherBase() + QStringLiteral("/cww/docs/yoho/s") + QString::number(intken) + QStringLiteral(".html");
}

QString WeeklyForecastUrl(const QString &strturl) {
  return WeatherBase() + QStringLiteral("/cww/docs/week/") + strturl + QStringLiteral(".html");
}

void frmTevimo::Command13_Click(int i) {
  WebBrowser1 *web = ui_.WebBrowser1;
  switch (i) {
    case 0: web->GoBack(); break;
    case 1: web->GoForward(); break;
    case 2: web->Navigate2(HtmlFolder()); break;
    case 3:
      // Text that is no address changes nothing: the page stays, and so does the typed text.
      if (AddressToUrl(ui_.Text1->toPlainText()).isEmpty()) return;
      web->Navigate2(ui_.Text1->toPlainText());
      break;
    default: return;
  }
  FocusWebView();
  ui_.Label4->setText(QString());
  ui_.Label6->setText(QString());
  SyncAddressBar();
}

void frmTevimo::AddressBoxRule() {
  const QString text = ui_.Text1->toPlainText();
  if (text.contains(QStringLiteral("WWW")) || text.contains(QStringLiteral("www"))) ui_.WebBrowser1->Navigate(text);
}

void frmTevimo::addressBoxEvent(QObject *watched, QEvent *e) {
  if (watched == ui_.Text1 && e->type() == QEvent::FocusOut) {
    // A focus move inside the program; switching to another program or opening a menu is no
    // loss of focus of the address box.
    const auto reason = static_cast<QFocusEvent *>(e)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) AddressBoxRule();
  } else if (e->type() == QEvent::KeyPress && watched->isWidgetType()) {
    // The key press travels from the focused control to its parents; the rule runs once, when
    // the press reaches the focused control (or the window itself when nothing has the focus).
    auto *w = static_cast<QWidget *>(watched);
    QWidget *focus = QApplication::focusWidget();
    const bool first = focus ? (w == focus) : (w == this);
    if (first && w->window() == this) {
      const int key = static_cast<QKeyEvent *>(e)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) AddressBoxRule();
    }
  }
}

void frmTevimo::Command20_Click(int i) {
  WebBrowser1 *web = ui_.WebBrowser1;
  switch (i) {
    case 0: web->GoHome(); break;
    case 1: web->Refresh2(); break;
    case 2: web->Navigate2(DailyForecastUrl(state_.intken)); break;
    case 3: web->Navigate2(WeeklyForecastUrl(state_.strturl)); break;
    default: return;
  }
  FocusWebView();
  SyncAddressBar();
}

void frmTevimo::Command19_Click() {
  if (ui_.Command19->text() == QString::fromUtf8(kRegisterOff)) {
    // Registration mode: of the commands only the bookmarks and this button stay usable.
    ui_.Command19->setText(kRegisterOn);
    DisableControls();
    ui_.Command19->setEnabled(true);
    for (auto *b : ui_.Command24) b->setEnabled(true);
  } else {
    ui_.Command19->setText(QString::fromUtf8(kRegisterOff));
    EnableControls();
  }
  FocusWebView();
  SyncAddressBar();
}

void frmTevimo::Command24_Click(int i) {
  if (i < 0 || i > 4) return;
  if (ui_.Command19->text() != QString::fromUtf8(kRegisterOff)) {
    const QString name = ui_.WebBrowser1->LocationName();
    state_.strBookmarkUrl[i] = ui_.WebBrowser1->LocationURL();
    ui_.Command24[i]->setToolTip(name);
    ShowMessage(this, QStringLiteral("「") + name + QStringLiteral("」\r\nを登録しました"), MsgButtons::Ok);
    Command19_Click();
  } else if (!state_.strBookmarkUrl[i].isEmpty()) {
    ui_.WebBrowser1->Navigate2(state_.strBookmarkUrl[i]);
  }
  FocusWebView();
  SyncAddressBar();
}
