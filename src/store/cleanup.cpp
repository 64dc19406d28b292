#include "cleanup.h"

#include "design_font.h"
#include "files.h"
#include "folder_picker.h"
#include "frm_kill_html_file.h"
#include "message_box.h"
#include "on_screen.h"
#include "store_naming.h"
#include "twips.h"
#include "unminimised.h"

#include <QButtonGroup>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

namespace {

using C = KillHtmlFileControls;
using Row = ControlRow<C, ControlArray<QRadioButton>, QListWidget *, QPushButton *>;
// The options' captions run wider than their design places: an option may widen up to two
// pixels short of the dialog's right edge (3120 twips wide).
constexpr ControlLook kOption{0, {}, 0, 0, 0, 3120 - 2 * kTwipsPerPixel};

// The controls in the order they are made; none of the options is selected by design.
const Row kControls[] = {
    {&C::Option1, "Option1", {120, 480, 1575, 255}, "全てを削除する", {}, kOption, {0}},
    {&C::Option1, "Option1", {120, 120, 2775, 255}, "一昨日(おととい)以前を削除する", {}, kOption, {1}},
    {&C::Option1, "Option1", {120, 840, 2175, 255}, "指定日以前を削除する", {}, kOption, {2}},
    {&C::List1, "List1", {120, 1200, 1695, 960}},
    {&C::Command1, "Command1", {1920, 1200, 1095, 495}, "削除実行"},
    {&C::Command2, "Command2", {1920, 1800, 1095, 375}, "キャンセル"},
    {&C::List2, "List2", {1920, 1440, 1095, 420}, {}, {}, {0, {}, kHidden}},
};

}  // namespace

frmKillHtmlFile::frmKillHtmlFile(QWidget *parent, std::function<QDate()> today)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      today_(std::move(today)) {
  setObjectName(QStringLiteral("frmKillHtmlFile"));
  setWindowTitle(QStringLiteral("ファイル削除"));
  // No minimise button: a window manager that minimises the dialog all the same gets it back at
  // once; and it stays on the screen.
  KeepUnminimised(this);
  KeepOnScreenWhenShown(this);
  setFixedSize(TwipsToPixels(3120), TwipsToPixels(2250));
  UseDesignFont(this);
  // Option1(0) to Option1(2) form one group.
  auto *group = new QButtonGroup(this);
  // The focus goes from the option at the top down the options, then to the dates and the
  // commands.
  BuildForm(this, kControls, ui_, {"Option1(1)", "Option1(0)", "Option1(2)", "List1", "Command1", "Command2", "List2"});
  for (int i = 0; i < 3; ++i) {
    group->addButton(ui_.Option1[i], i);
    connect(ui_.Option1[i], &QRadioButton::clicked, this, [this] { Option1_Click(); });
  }
  connect(ui_.Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
  connect(ui_.Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });

  Form_Load();
}

void frmKillHtmlFile::Form_Load() {
  list1Model_.Clear();
  ui_.List1->clear();
  ui_.List2->clear();
  const QStringList names = ListOrdinaryFiles(HtmlFolder());
  for (const QString &name : names) {
    const QDate date = GetPageFileDate(name);
    if (date.isValid()) {
      const QString text = ShortDate(date);
      if (list1Model_.FindString(text) < 0) ui_.List1->insertItem(list1Model_.AddString(text), text);
    }
    ui_.List2->addItem(name);
  }
}

void frmKillHtmlFile::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // A dialog that is hidden and shown again keeps its position and its chosen option.
  if (activated_) return;
  activated_ = true;
  if (QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
    move(BrowseCallbackProc(s->geometry(), frameGeometry().size()));
  // Activation runs once the dialog is on screen, as the window's own activation would.
  QTimer::singleShot(0, this, [this] { Form_Activate(); });
}

void frmKillHtmlFile::Form_Activate() {
  if (ui_.List1->count() == 0) {
    ShowMessage(this, QStringLiteral("削除するファイルがありません"));
    reject();
    return;
  }
  // The first control in tab order takes the focus, which selects that option.
  ui_.Option1[1]->setFocus(Qt::TabFocusReason);
  ui_.Option1[1]->setChecked(true);
  Option1_Click();
}

void frmKillHtmlFile::Option1_Click() {
  ui_.List1->setVisible(ui_.Option1[2]->isChecked());
  ui_.Command1->setFocus(Qt::OtherFocusReason);
}

void frmKillHtmlFile::DeletePages(const std::function<bool(const QDate &)> &condemned) {
  const QString folder = HtmlFolder();
  for (int i = 0; i < ui_.List2->count(); ++i) {
    const QString name = ui_.List2->item(i)->text();
    if (condemned && !condemned(GetPageFileDate(name))) continue;
    QFile::remove(folder + name);  // a file that cannot be deleted is passed over
  }
}

void frmKillHtmlFile::Command1_Click() {
  if (ui_.Option1[0]->isChecked()) {
    if (ShowMessage(this, QStringLiteral("全てを消去します"), MsgButtons::YesNo) != MsgAnswer::Yes) return;
    DeletePages(nullptr);
  } else if (ui_.Option1[1]->isChecked()) {
    const QDate today = today_();
    if (ShowMessage(this, ShortDate(today.addDays(-2)) + QStringLiteral("以前を消去します"), MsgButtons::YesNo) !=
        MsgAnswer::Yes)
      return;
    const QDate yesterday = today.addDays(-1);
    DeletePages([yesterday](const QDate &d) { return d.isValid() && d < yesterday; });
  } else if (ui_.Option1[2]->isChecked()) {
    QListWidgetItem *item = ui_.List1->currentItem();
    if (!item || !item->isSelected()) {
      ShowMessage(this, QStringLiteral("日付を指定してください"));
      return;
    }
    const QDate chosen = ParseShortDate(item->text());
    if (ShowMessage(this, ShortDate(chosen) + QStringLiteral("以前を消去します"), MsgButtons::YesNo) != MsgAnswer::Yes)
      return;
    DeletePages([chosen](const QDate &d) { return d.isValid() && d <= chosen; });
  }
  accept();
}

void frmKillHtmlFile::Command2_Click() { reject(); }

void ShowCleanupDialog(QWidget *parent) {
  frmKillHtmlFile dialog(parent);
  // The result is dropped, so the caller cannot tell a deletion from a cancel.
  dialog.exec();
}
