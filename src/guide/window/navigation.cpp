// The main window's navigation over the stored pages: by day, hour, media and cable page and
// to the current hour; the day buttons, the address box and the date labels brought up to date;
// and the lock of the window's commands during long operations.
#include "navigation.h"

#include "addressing.h"
#include "files.h"
#include "frmtevimo.h"
#include "japan_clock.h"
#include "page_reader.h"
#include "store_naming.h"
#include "store_address.h"
#include "store_replies.h"
#include "store_scheme.h"
#include "text_fit.h"
#include "webbrowser1.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <optional>

QString HourFragment(int hour) {
  return QStringLiteral("#L0") + QStringLiteral("%1").arg(hour - 1, 2, 10, QLatin1Char('0'));
}

void frmTevimo::FocusWebView() { ui_.WebBrowser1->setFocus(Qt::OtherFocusReason); }

void frmTevimo::ShowPage(const QString &strFile, qint16 intHourShown) {
  ui_.WebBrowser1->Navigate(HtmlFolder() + strFile + HourFragment(intHourShown));
  ui_.Text1->setPlainText(QString());
}

void frmTevimo::RefreshDayButtons(const QDate &base) {
  for (int i = 0; i < 13; ++i) {
    QPushButton *button = ui_.Command5[i];
    const QDate d = base.addDays(i - 1);
    button->setEnabled(true);
    button->setText(d.toString(QStringLiteral("MM/dd")) + state_.strWeekday[WeekdayNumber(d)]);
    if (SearchFile(HtmlFolder() + MakePageFileName(state_, d)) == 0) button->setEnabled(false);
    state_.intDayButtonYear[i] = qint16(d.year());
  }
  if (ui_.Command11[2]->isHidden()) setCablePageButtons(state_.intcpage - 1, false);
}

void frmTevimo::SyncAddressBar() {
  const QString location = ui_.WebBrowser1->LocationURL();
  ui_.Text1->setPlainText(location);
  if (location.contains(QStringLiteral("#L"))) ShowDateLabels();
}

void frmTevimo::ShowDateLabels() { ShowDateLabelsOf(state_.datView, state_.intHour); }

void frmTevimo::ShowDateLabelsOf(const QDate &broadcastDate, int hour) {
  const QDate shown = CalendarDateOf(broadcastDate, hour);
  ui_.Label4->setText(ShortDate(shown));
  ui_.Label6->setText(QStringLiteral("(") + (shown.isValid() ? state_.strWeekday[WeekdayNumber(shown)] : QString()) +
                      QStringLiteral(")"));
  FitText(ui_.Label4);
  FitText(ui_.Label6);
}

// The view moved on its own, by a link the user followed in it (a line of the results page, a
// link of the home page): the address box shows the page on display, and a stored page's date
// at the hour of its anchor (its broadcast date without one) shows in the date labels. The guide
// state stays as the commands left it.
void frmTevimo::FollowViewLocation() {
  const QString location = ui_.WebBrowser1->LocationURL();
  ui_.Text1->setPlainText(location);
  const QUrl url(location);
  if (!IsStoreUrl(url)) return;
  const StoreTarget target = ParseStorePath(url.path(QUrl::FullyEncoded));
  const std::optional<PageFileParts> page =
      target.kind == StoreTarget::HtmlFile ? ReadPageFileName(target.name) : std::nullopt;
  if (page) ShowDateLabelsOf(page->date, HourOfAnchor(url.fragment(QUrl::FullyDecoded)));
}

void frmTevimo::Command5_Click(int i) {
  if (i < 0 || i > 12) return;
  const QString caption = ui_.Command5[i]->text().left(5);
  const QDate d(state_.intDayButtonYear[i], caption.left(2).toInt(), caption.mid(3, 2).toInt());
  if (!d.isValid()) return;  // a day button that RefreshDayButtons has not filled
  state_.datView = d;
  state_.strPageFile = MakePageFileName(state_, state_.datView);
  ShowPage(state_.strPageFile, state_.intHour);
  FocusWebView();
  SyncAddressBar();
}

void frmTevimo::Command2_Click() { StepDay(-1); }

void frmTevimo::Command9_Click() { StepDay(+1); }

// "<" and ">": the day before or after the one on display, without limit. Only these two
// commands report a date without a stored page.
void frmTevimo::StepDay(int step) {
  state_.datView = state_.datView.addDays(step);
  state_.strPageFile = MakePageFileName(state_, state_.datView);
  ShowPage(state_.strPageFile, state_.intHour);
  FocusWebView();
  if (SearchFile(HtmlFolder() + state_.strPageFile) != 0)
    SyncAddressBar();
  else
    ui_.Text1->setPlainText(QStringLiteral("データがありません"));
}

void frmTevimo::Command6_Click(int i) {
  if (i < 0 || i > 23) return;
  const qint16 h = qint16(ui_.Command6[i]->text().toInt());
  ShowPage(state_.strPageFile, h);
  state_.intHour = h;
  FocusWebView();
  SyncAddressBar();
}

// Cable page buttons exist for indexes 0 to 9 (pages 1 to 10); an index beyond them addresses
// no button.
int frmTevimo::cablePageButtonLimit(int lastIndex) const { return std::min(lastIndex, 9); }

void frmTevimo::setCablePageButtons(int lastIndex, bool visible) {
  for (int k = 0; k <= cablePageButtonLimit(lastIndex); ++k) ui_.Command12[k]->setVisible(visible);
}

void frmTevimo::setCablePageButtonsEnabled(int lastIndex, bool enabled) {
  for (int k = 0; k <= cablePageButtonLimit(lastIndex); ++k) ui_.Command12[k]->setEnabled(enabled);
}

void frmTevimo::Command11_Click(int i) {
  state_.intPage = 1;
  // Index k selects media k + 1; its button is disabled, which marks it. Any other index (no
  // media stored) changes no media, button or page button.
  if (i >= 0 && i <= 2) {
    state_.intMedia = qint16(i + 1);
    for (int k = 0; k < 3; ++k) ui_.Command11[k]->setEnabled(k != i);
    if (i == 2)
      setCablePageButtons(state_.intcpage - 1, true);
    else
      setCablePageButtons(state_.intcpage, false);
  }
  RefreshDayButtons(JapanToday());
  state_.strPageFile = MakePageFileName(state_, state_.datView);
  ShowPage(state_.strPageFile, state_.intHour);
  FocusWebView();
  SyncAddressBar();
}

void frmTevimo::Command12_Click(int i) {
  if (i < 0 || i > 9) return;
  state_.intPage = qint16(i + 1);
  state_.strPageFile = MakePageFileName(state_, state_.datView);
  ShowPage(state_.strPageFile, state_.intHour);
  SyncAddressBar();
}

void frmTevimo::Command14_Click() {
  const BroadcastHour now = BroadcastHourAt(JapanNow());
  state_.datView = now.date;
  state_.intHour = now.hour;
  state_.strPageFile = MakePageFileName(state_, state_.datView);
  ShowPage(state_.strPageFile, state_.intHour);
  if (state_.bytFirstShow != 1) {
    FocusWebView();
    SyncAddressBar();
  }
}

// The commands that long operations lock, in the order they are listed; the day buttons are
// locked with them but come back only through RefreshDayButtons.
void frmTevimo::setCommandsEnabled(bool enabled) {
  if (!enabled) {
    // A locked button that has the focus would pass it on as if Tab had been pressed, and the
    // page would then focus (and scroll to) its first form control: the view takes it instead.
    QWidget *focus = QApplication::focusWidget();
    if (focus && qobject_cast<QPushButton *>(focus) && isAncestorOf(focus))
      ui_.WebBrowser1->setFocus(Qt::OtherFocusReason);
  }
  ui_.Command1->setEnabled(enabled);
  ui_.Command2->setEnabled(enabled);
  ui_.Command3->setEnabled(enabled);
  ui_.Command4->setEnabled(enabled);
  if (!enabled)
    for (auto *b : ui_.Command5) b->setEnabled(false);
  for (auto *b : ui_.Command6) b->setEnabled(enabled);
  ui_.Command7->setEnabled(enabled);
  ui_.Command8->setEnabled(enabled);
  ui_.Command9->setEnabled(enabled);
  for (auto *b : ui_.Command11) b->setEnabled(enabled);
  if (!ui_.Command11[2]->isHidden()) setCablePageButtonsEnabled(state_.intcpage, enabled);
  for (auto *b : ui_.Command13) b->setEnabled(enabled);
  ui_.Command14->setEnabled(enabled);
  ui_.Command18->setEnabled(enabled);
  for (auto *b : ui_.Command20) b->setEnabled(enabled);
  ui_.Command19->setEnabled(enabled);
  for (auto *b : ui_.Command24) b->setEnabled(enabled);
}

void frmTevimo::DisableControls() { setCommandsEnabled(false); }

void frmTevimo::EnableControls() {
  setCommandsEnabled(true);
  RefreshDayButtons(JapanToday());
}
