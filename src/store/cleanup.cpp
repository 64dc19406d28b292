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

  // Option1(0) to Option1(2) form one group; none is selected by design.
  auto *group = new QButtonGroup(this);
  const char *captions[3] = {"全てを削除する", "一昨日(おととい)以前を削除する", "指定日以前を削除する"};
  const TwipsRect places[3] = {{120, 480, 1575, 255}, {120, 120, 2775, 255}, {120, 840, 2175, 255}};
  for (int i = 0; i < 3; ++i) {
    auto *option = new QRadioButton(QString::fromUtf8(captions[i]), this);
    option->setObjectName(QStringLiteral("Option1(%1)").arg(i));
    const QRect place = ToPixels(places[i]);
    option->setGeometry(place);
    // A caption wider than its design place (the substitute font runs wider than the
    // design's) widens the option towards the dialog's right edge rather than being cut off.
    const int room = width() - place.left() - 2;
    if (option->sizeHint().width() > place.width())
      option->resize(qMin(option->sizeHint().width(), room), place.height());
    group->addButton(option, i);
    connect(option, &QRadioButton::clicked, this, [this] { Option1_Click(); });
    Option1_[i] = option;
  }
  List1_ = new QListWidget(this);
  List1_->setObjectName(QStringLiteral("List1"));
  List1_->setGeometry(ToPixels({120, 1200, 1695, 960}));
  List1_->setSelectionMode(QAbstractItemView::SingleSelection);
  Command1_ = new QPushButton(QStringLiteral("削除実行"), this);
  Command1_->setObjectName(QStringLiteral("Command1"));
  Command1_->setGeometry(ToPixels({1920, 1200, 1095, 495}));
  Command1_->setAutoDefault(false);
  connect(Command1_, &QPushButton::clicked, this, [this] { Command1_Click(); });
  Command2_ = new QPushButton(QStringLiteral("キャンセル"), this);
  Command2_->setObjectName(QStringLiteral("Command2"));
  Command2_->setGeometry(ToPixels({1920, 1800, 1095, 375}));
  Command2_->setAutoDefault(false);
  connect(Command2_, &QPushButton::clicked, this, [this] { Command2_Click(); });
  List2_ = new QListWidget(this);
  List2_->setObjectName(QStringLiteral("List2"));
  List2_->setGeometry(ToPixels({1920, 1440, 1095, 420}));
  List2_->setVisible(false);

  setTabOrder(Option1_[1], Option1_[0]);
  setTabOrder(Option1_[0], Option1_[2]);
  setTabOrder(Option1_[2], List1_);
  setTabOrder(List1_, Command1_);
  setTabOrder(Command1_, Command2_);
  setTabOrder(Command2_, List2_);

  Form_Load();
}

void frmKillHtmlFile::Form_Load() {
  list1Model_.Clear();
  List1_->clear();
  List2_->clear();
  const QStringList names = ListOrdinaryFiles(HtmlFolder());
  for (const QString &name : names) {
    const QDate date = GetPageFileDate(name);
    if (date.isValid()) {
      const QString text = ShortDate(date);
      if (list1Model_.FindString(text) < 0) List1_->insertItem(list1Model_.AddString(text), text);
    }
    List2_->addItem(name);
  }
}

void frmKillHtmlFile::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (activated_) return;
  activated_ = true;
  if (QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
    move(BrowseCallbackProc(s->geometry(), frameGeometry().size()));
  // Activation runs once the dialog is on screen, as the window's own activation would.
  QTimer::singleShot(0, this, [this] { Form_Activate(); });
}

void frmKillHtmlFile::Form_Activate() {
  if (List1_->count() == 0) {
    ShowMessage(this, QStringLiteral("削除するファイルがありません"));
    reject();
    return;
  }
  // The first control in tab order takes the focus, which selects that option.
  Option1_[1]->setFocus(Qt::TabFocusReason);
  Option1_[1]->setChecked(true);
  Option1_Click();
}

void frmKillHtmlFile::Option1_Click() {
  List1_->setVisible(Option1_[2]->isChecked());
  Command1_->setFocus(Qt::OtherFocusReason);
}

void frmKillHtmlFile::DeletePages(const std::function<bool(const QDate &)> &condemned) {
  const QString folder = HtmlFolder();
  for (int i = 0; i < List2_->count(); ++i) {
    const QString name = List2_->item(i)->text();
    if (condemned && !condemned(GetPageFileDate(name))) continue;
    QFile::remove(folder + name);  // a file that cannot be deleted is passed over
  }
}

void frmKillHtmlFile::Command1_Click() {
  if (Option1_[0]->isChecked()) {
    if (ShowMessage(this, QStringLiteral("全てを消去します"), MsgButtons::YesNo) != MsgAnswer::Yes) return;
    DeletePages(nullptr);
  } else if (Option1_[1]->isChecked()) {
    const QDate today = today_();
    if (ShowMessage(this, ShortDate(today.addDays(-2)) + QStringLiteral("以前を消去します"), MsgButtons::YesNo) !=
        MsgAnswer::Yes)
      return;
    const QDate yesterday = today.addDays(-1);
    DeletePages([yesterday](const QDate &d) { return d.isValid() && d < yesterday; });
  } else if (Option1_[2]->isChecked()) {
    QListWidgetItem *item = List1_->currentItem();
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
  dialog.exec();
}
