#include "frmset.h"

#include "archiver_check.h"
#include "catalogue.h"
#include "control_table.h"
#include "design_font.h"
#include "inifile.h"
#include "message_box.h"
#include "on_screen.h"
#include "program_exit.h"
#include "settings.h"
#include "startup_entry.h"
#include "twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

using settings::Reader;

namespace {

using C = SetControls;
using Row = ControlRow<C, QCheckBox *, QGroupBox *, QLabel *, QListWidget *, QLineEdit *, QPushButton *>;
// Frame1 and Frame2 show while Check9 and Check2 are on; nothing shows Check4.
constexpr ControlLook kHiddenLook{0, {}, kHidden};
// The chosen area and station: a single border on the 3-D highlight colour.
constexpr ControlLook kChoice{0, {}, kBordered | kHighlightFilled};
// The notice under the settings, in red, a little larger; its text runs past its design width,
// which may grow up to the space before "終了".
constexpr ControlLook kNotice{9.75, {}, 0, qRgb(255, 0, 0), 0, 5760 - 120};

// The controls in the order they are made (the focus chain's).
const Row kControls[] = {
    {&C::Check9, "Check9", {120, 120, 2175, 255}, "地上波放送欄を取込む"},

    {&C::Frame1, "Frame1", {120, 480, 1455, 2055}, "放送地域", {}, kHiddenLook},
    {&C::Label2, "Label2", {120, 360, 1215, 255}, {}, {}, kChoice, {}, &C::Frame1},
    {&C::List1, "List1", {120, 720, 1215, 1140}, {}, {}, {}, {}, &C::Frame1},

    {&C::Frame3, "Frame3", {2400, 120, 4215, 2415}, "その他の設定"},
    // Lower than its check mark by design.
    {&C::Check1, "Check1", {240, 360, 3135, 180}, "一昨日(おととい)以前は取込まない", {}, {}, {}, &C::Frame3},
    {&C::Check5, "Check5", {480, 600, 3495, 255}, "起動時に一昨日(おととい)以前を削除する", {}, {0, {}, kDisabled}, {},
     &C::Frame3},
    {&C::Check3, "Check3", {240, 960, 2295, 255}, "既存データは取込まない", {}, {}, {}, &C::Frame3},
    {&C::Check6, "Check6", {240, 1320, 2415, 255}, "読み書きデータを圧縮する", {}, {}, {}, &C::Frame3},
    {&C::Check8, "Check8", {240, 1680, 2055, 255}, "VHFはiEPGで取込む", {}, {}, {}, &C::Frame3},
    {&C::Check4, "Check4", {2280, 1680, 1815, 255}, "PC起動時に取込む", {}, kHiddenLook, {}, &C::Frame3},
    {&C::Label5, "Label5", {240, 2040, 735, 255}, "取込日数", {}, {}, {}, &C::Frame3},
    {&C::Text2, "Text2", {1080, 2040, 495, 270}, {}, {}, {0, Qt::AlignCenter, 0, 0, 2}, {}, &C::Frame3},

    {&C::Check2, "Check2", {120, 2760, 2535, 255}, "ケーブルテレビ欄を取り込む"},
    {&C::Check7, "Check7", {3000, 2760, 2535, 255}, "BSデジタル欄を取り込む"},

    {&C::Frame2, "Frame2", {120, 3120, 6495, 1815}, "ケーブルテレビ", {}, kHiddenLook},
    {&C::Label3, "Label3", {120, 360, 2415, 255}, {}, {}, kChoice, {}, &C::Frame2},
    {&C::Text1, "Text1", {3000, 360, 255, 270}, {}, {}, {0, Qt::AlignCenter, 0, 0, 1}, {}, &C::Frame2},
    {&C::List2, "List2", {120, 720, 2775, 960}, {}, {}, {}, {}, &C::Frame2},
    {&C::Label4, "Label4", {3000, 720, 3135, 615},
     "↑の数字はTevimoのサイトのページ数です。サイトのページ数に変更があった場合は、この数字を変えてください。", {},
     {0, Qt::AlignLeft | Qt::AlignTop, kWordWrap}, {}, &C::Frame2},

    {&C::Label1, "Label1", {120, 5040, 4335, 255}, "設定を変更した場合、本ソフトを再起動させてください。", {}, kNotice},
    // Never the default button: Enter in a text box does not press it.
    {&C::Command1, "Command1", {5760, 5040, 735, 375}, "終了"},
};

}  // namespace

frmSet::frmSet(QWidget *parent) : QDialog(parent) {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("設定"));
  // A position saved on a larger screen does not leave the dialog out of reach.
  KeepOnScreenWhenShown(this);
  UseDesignFont(this);
  setFixedSize(TwipsToPixels(6735), TwipsToPixels(5475));
  BuildForm(this, kControls, ui_);
  connectControls();

  // Form load: the catalogue into the lists, in row order, then the settings.
  for (const AreaRow &row : AreaCatalogue()) ui_.List1->addItem(row.name);
  for (const CableRow &row : CableCatalogue()) ui_.List2->addItem(row.name);
  LoadSettings();
}

void frmSet::connectControls() {
  // Check1, Check2, Check9 and Check4 follow every change of their state, also the ones that
  // LoadSettings makes; Check6 reacts to the user's clicks only.
  connect(ui_.Check1, &QCheckBox::toggled, this, &frmSet::Check1_Click);
  connect(ui_.Check2, &QCheckBox::toggled, this, &frmSet::Check2_Click);
  connect(ui_.Check9, &QCheckBox::toggled, this, &frmSet::Check9_Click);
  connect(ui_.Check4, &QCheckBox::toggled, this, &frmSet::Check4_Click);
  connect(ui_.Check6, &QCheckBox::clicked, this, &frmSet::Check6_Click);
  // A list entry is chosen when it becomes selected (mouse or keyboard) and when the selected
  // entry is clicked again. The current row alone does not choose: a list that takes the focus
  // makes its first entry current without selecting it.
  auto chooseFrom = [this](QListWidget *list, void (frmSet::*handler)(int)) {
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list, handler] {
      const QList<QListWidgetItem *> selected = list->selectedItems();
      if (!selected.isEmpty()) (this->*handler)(list->row(selected.first()));
    });
    connect(list, &QListWidget::itemClicked, this,
            [this, list, handler](QListWidgetItem *item) { (this->*handler)(list->row(item)); });
  };
  chooseFrom(ui_.List1, &frmSet::List1_Click);
  chooseFrom(ui_.List2, &frmSet::List2_Click);
  connect(ui_.Command1, &QPushButton::clicked, this, &frmSet::Command1_Click);
}

std::array<QCheckBox *, settings::kSwitchCount> frmSet::switchBoxes() const {
  return {ui_.Check1, ui_.Check2, ui_.Check3, ui_.Check4, ui_.Check5, ui_.Check6, ui_.Check7, ui_.Check8, ui_.Check9};
}

void frmSet::LoadSettings() {
  bytLoading = 1;

  loadedTwips = QPoint(settings::Left(Reader::Dialog), settings::Top(Reader::Dialog));
  move(TwipsToPixels(loadedTwips.x()), TwipsToPixels(loadedTwips.y()));

  strken = settings::Strken();
  strkurl = settings::Strkurl();
  strturl = settings::Strturl();
  intken = qint16(settings::Intken());
  strcatv = settings::Strcatv();
  strcurl = settings::Strcurl();
  intcpage = qint16(settings::Intcpage());

  // Check1 to Check9 show the switches of the same numbers.
  const auto boxes = switchBoxes();
  for (int i = 0; i < settings::kSwitchCount; ++i)
    boxes[size_t(i)]->setChecked(settings::IsOn(settings::Switch(i + 1), Reader::Dialog));

  ui_.Text2->setText(QString::number(settings::Maxday(Reader::Dialog)));

  ui_.Label2->setText(strken);
  ui_.Label3->setText(strcatv);
  ui_.Text1->setText(QString::number(intcpage));

  // The dependent controls follow the loaded boxes by the click rules.
  Check1_Click();
  Check2_Click();
  Check9_Click();

  bytLoading = 0;
}

bool frmSet::SaveSettings() {
  // Every value is written even after a failure, as each write stands on its own.
  bool saved = true;
  const auto put = [&saved](bool written) { saved = written && saved; };
  put(settings::SetLeft(Reader::Dialog, TwipsToSave(loadedTwips.x(), x())));
  put(settings::SetTop(Reader::Dialog, TwipsToSave(loadedTwips.y(), y())));

  put(settings::SetStrken(strken));
  put(settings::SetStrkurl(strkurl));
  put(settings::SetStrturl(strturl));
  put(settings::SetIntken(intken));
  put(settings::SetStrcatv(strcatv));
  put(settings::SetStrcurl(strcurl));
  put(settings::SetIntcpage(ui_.Text1->text()));

  const auto boxes = switchBoxes();
  for (int i = 0; i < settings::kSwitchCount; ++i)
    put(settings::SetSwitch(settings::Switch(i + 1), boxes[size_t(i)]->isChecked()));

  put(settings::SetMaxday(ui_.Text2->text()));
  return saved;
}

void frmSet::Check1_Click() {
  if (ui_.Check1->isChecked()) {
    ui_.Check5->setEnabled(true);
  } else {
    ui_.Check5->setEnabled(false);
    ui_.Check5->setChecked(false);
  }
}

void frmSet::Check2_Click() { ui_.Frame2->setVisible(ui_.Check2->isChecked()); }

void frmSet::Check9_Click() {
  const bool on = ui_.Check9->isChecked();
  ui_.Frame1->setVisible(on);
  ui_.Check8->setVisible(on);
}

void frmSet::Check4_Click() {
  if (bytLoading == 1) return;
  // Failures are passed over: the box keeps its state and nothing is reported.
  if (ui_.Check4->isChecked())
    CreateStartupEntry();
  else
    RemoveStartupEntry();
}

void frmSet::Check6_Click() {
  if (bytLoading == 1) return;
  if (!ArchiverUsable()) {
    ShowMessage(this, QStringLiteral("UNLHA32.DLLをインストールしてください。"));
    // setChecked does not emit clicked, so this does not run the check again.
    ui_.Check6->setChecked(false);
  }
}

void frmSet::List1_Click(int row) {
  if (row < 0 || row >= int(AreaCatalogue().size())) return;
  const AreaRow &area = AreaCatalogue()[size_t(row)];
  ui_.Label2->setText(area.name);
  strken = area.name;
  strkurl = area.listingCode;
  strturl = area.weatherRegion;
  intken = area.areaNumber;
}

void frmSet::List2_Click(int row) {
  if (row < 0 || row >= int(CableCatalogue().size())) return;
  const CableRow &station = CableCatalogue()[size_t(row)];
  ui_.Label3->setText(station.name);
  strcatv = station.name;
  strcurl = station.code;
  intcpage = station.pages;
  ui_.Text1->setText(QString::number(station.pages));
}

void frmSet::Command1_Click() {
  // Only decimal digits count as a number: the text is stored as it stands, and the readers
  // of maxday take its leading digits.
  const QString dayText = ui_.Text2->text();
  const bool isNumber = !dayText.isEmpty() && std::all_of(dayText.begin(), dayText.end(), [](QChar ch) {
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
  });
  const int days = isNumber ? dayText.toInt() : 0;
  if (!isNumber || days < 3 || days > 20) {
    ShowMessage(this, QStringLiteral("取込日数を3日以上20以下で入力してください"));
    ui_.Text2->setText(QStringLiteral("10"));
    return;
  }

  if (!SaveSettings()) {
    // Ending now would lose every choice without a word, and the next start would ask again.
    ShowMessage(this, QStringLiteral("設定を保存できませんでした。") + QStringLiteral("\r\n") +
                          QStringLiteral("設定ファイル: ") + GetIniPath());
    return;
  }

  if (ui_.Check9->isChecked() && ui_.Label2->text().isEmpty()) {
    ShowMessage(this, QStringLiteral("放送地域を選択してください"));
    return;
  }
  if (ui_.Check2->isChecked() && ui_.Label3->text().isEmpty()) {
    ShowMessage(this, QStringLiteral("ケーブルテレビ局を選択してください"));
    return;
  }

  ShowMessage(this, QStringLiteral("設定を有効にするため、本ソフトを終了します") + QStringLiteral("\r\n") +
                        QStringLiteral("再度起動させてください"));
  EndProgramNow(0);
  // Only reached with a test exit hook: close the dialog so that its caller goes on.
  bytClosing = true;
  done(QDialog::Accepted);
}

void frmSet::reject() {}

void frmSet::closeEvent(QCloseEvent *event) {
  if (bytClosing)
    event->accept();
  else
    event->ignore();
}

void ShowSettingsDialog(QWidget *parent) {
  frmSet dialog(parent);
  dialog.exec();
}
