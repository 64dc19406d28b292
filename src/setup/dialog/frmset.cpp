#include "frmset.h"

#include "archiver_check.h"
#include "catalogue.h"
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
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

using settings::Reader;

namespace {

// Places a control at left, top, width and height given in twips within its container.
template <typename W>
W *place(W *widget, const char *name, int left, int top, int width, int height) {
  widget->setObjectName(QLatin1String(name));
  widget->setGeometry(ToPixels({left, top, width, height}));
  return widget;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &caption, int left, int top,
                    int width, int height) {
  return place(new QCheckBox(caption, parent), name, left, top, width, height);
}

// A label with a single border on the 3-D highlight colour, for the chosen area and station.
QLabel *choiceLabel(QWidget *parent, const char *name, int left, int top, int width, int height) {
  QLabel *label = place(new QLabel(parent), name, left, top, width, height);
  label->setFrameStyle(QFrame::Box | QFrame::Plain);
  label->setLineWidth(1);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Light));
  label->setPalette(palette);
  label->setAutoFillBackground(true);
  return label;
}

QLineEdit *textBox(QWidget *parent, const char *name, int maxLength, int left, int top, int width,
                   int height) {
  QLineEdit *edit = place(new QLineEdit(parent), name, left, top, width, height);
  edit->setMaxLength(maxLength);
  edit->setAlignment(Qt::AlignCenter);
  return edit;
}

// A check box whose design height is lower than its check mark grows around its own middle,
// so that the box is drawn whole.
void fitCheckMark(QCheckBox *box) {
  QStyleOptionButton option;
  option.initFrom(box);
  const int needed = box->style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, box);
  if (box->height() >= needed) return;
  const QRect g = box->geometry();
  box->setGeometry(g.x(), g.center().y() - (needed - 1) / 2, g.width(), needed);
}

// A single-line label whose text runs past its design width (the substitute font is wider than
// the design's) grows to the right, up to the control that follows it on the same row.
void fitLabelWidth(QLabel *label, int rightLimit) {
  const int needed = label->fontMetrics().horizontalAdvance(label->text()) +
                     (label->width() - label->contentsRect().width());
  if (needed > label->width()) label->resize(qMin(needed, rightLimit - label->x()), label->height());
}

}  // namespace

frmSet::frmSet(QWidget *parent) : QDialog(parent) {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("設定"));
  // A position saved on a larger screen does not leave the dialog out of reach.
  KeepOnScreenWhenShown(this);
  UseDesignFont(this);
  setFixedSize(TwipsToPixels(6735), TwipsToPixels(5475));

  Check9 = checkBox(this, "Check9", QStringLiteral("地上波放送欄を取込む"), 120, 120, 2175, 255);

  Frame1 = place(new QGroupBox(QStringLiteral("放送地域"), this), "Frame1", 120, 480, 1455, 2055);
  Frame1->hide();
  Label2 = choiceLabel(Frame1, "Label2", 120, 360, 1215, 255);
  List1 = place(new QListWidget(Frame1), "List1", 120, 720, 1215, 1140);

  Frame3 = place(new QGroupBox(QStringLiteral("その他の設定"), this), "Frame3", 2400, 120, 4215, 2415);
  Check1 = checkBox(Frame3, "Check1", QStringLiteral("一昨日(おととい)以前は取込まない"), 240, 360, 3135, 180);
  fitCheckMark(Check1);
  Check5 = checkBox(Frame3, "Check5", QStringLiteral("起動時に一昨日(おととい)以前を削除する"), 480, 600, 3495, 255);
  Check5->setEnabled(false);
  Check3 = checkBox(Frame3, "Check3", QStringLiteral("既存データは取込まない"), 240, 960, 2295, 255);
  Check6 = checkBox(Frame3, "Check6", QStringLiteral("読み書きデータを圧縮する"), 240, 1320, 2415, 255);
  Check8 = checkBox(Frame3, "Check8", QStringLiteral("VHFはiEPGで取込む"), 240, 1680, 2055, 255);
  Check4 = checkBox(Frame3, "Check4", QStringLiteral("PC起動時に取込む"), 2280, 1680, 1815, 255);
  Check4->hide();
  Label5 = place(new QLabel(QStringLiteral("取込日数"), Frame3), "Label5", 240, 2040, 735, 255);
  Text2 = textBox(Frame3, "Text2", 2, 1080, 2040, 495, 270);

  Check2 = checkBox(this, "Check2", QStringLiteral("ケーブルテレビ欄を取り込む"), 120, 2760, 2535, 255);
  Check7 = checkBox(this, "Check7", QStringLiteral("BSデジタル欄を取り込む"), 3000, 2760, 2535, 255);

  Frame2 = place(new QGroupBox(QStringLiteral("ケーブルテレビ"), this), "Frame2", 120, 3120, 6495, 1815);
  Frame2->hide();
  Label3 = choiceLabel(Frame2, "Label3", 120, 360, 2415, 255);
  Text1 = textBox(Frame2, "Text1", 1, 3000, 360, 255, 270);
  List2 = place(new QListWidget(Frame2), "List2", 120, 720, 2775, 960);
  Label4 = place(new QLabel(QStringLiteral("↑の数字はTevimoのサイトのページ数です。サイトのページ数に変更があった場合は、"
                                           "この数字を変えてください。"),
                            Frame2),
                 "Label4", 3000, 720, 3135, 615);
  Label4->setWordWrap(true);
  Label4->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  Label1 = place(new QLabel(QStringLiteral("設定を変更した場合、本ソフトを再起動させてください。"), this), "Label1",
                 120, 5040, 4335, 255);
  Label1->setFont(DesignFont(9.75));
  QPalette noticePalette = Label1->palette();
  noticePalette.setColor(QPalette::WindowText, QColor(255, 0, 0));
  Label1->setPalette(noticePalette);

  Command1 = place(new QPushButton(QStringLiteral("終了"), this), "Command1", 5760, 5040, 735, 375);
  fitLabelWidth(Label1, Command1->x() - TwipsToPixels(120));
  // Enter in a text box does not press "終了".
  Command1->setAutoDefault(false);
  Command1->setDefault(false);

  // Check1, Check2, Check9 and Check4 follow every change of their state, also the ones that
  // LoadSettings makes; Check6 reacts to the user's clicks only.
  connect(Check1, &QCheckBox::toggled, this, &frmSet::Check1_Click);
  connect(Check2, &QCheckBox::toggled, this, &frmSet::Check2_Click);
  connect(Check9, &QCheckBox::toggled, this, &frmSet::Check9_Click);
  connect(Check4, &QCheckBox::toggled, this, &frmSet::Check4_Click);
  connect(Check6, &QCheckBox::clicked, this, &frmSet::Check6_Click);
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
  chooseFrom(List1, &frmSet::List1_Click);
  chooseFrom(List2, &frmSet::List2_Click);
  connect(Command1, &QPushButton::clicked, this, &frmSet::Command1_Click);

  // Form load: the catalogue into the lists, in row order, then the settings.
  for (const AreaRow &row : AreaCatalogue()) List1->addItem(row.name);
  for (const CableRow &row : CableCatalogue()) List2->addItem(row.name);
  LoadSettings();
}

std::array<QCheckBox *, settings::kSwitchCount> frmSet::switchBoxes() const {
  return {Check1, Check2, Check3, Check4, Check5, Check6, Check7, Check8, Check9};
}

void frmSet::LoadSettings() {
  bytLoading = 1;

  loadedTwips = QPoint(settings::Left(Reader::Dialog), settings::Top(Reader::Dialog));
  loadedPixels = QPoint(TwipsToPixels(loadedTwips.x()), TwipsToPixels(loadedTwips.y()));
  move(loadedPixels);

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

  Text2->setText(QString::number(settings::Maxday(Reader::Dialog)));

  Label2->setText(strken);
  Label3->setText(strcatv);
  Text1->setText(QString::number(intcpage));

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
  const QPoint at = pos();
  const qint64 left = at.x() == loadedPixels.x() ? loadedTwips.x() : PixelsToTwips(at.x());
  const qint64 top = at.y() == loadedPixels.y() ? loadedTwips.y() : PixelsToTwips(at.y());
  put(settings::SetLeft(Reader::Dialog, left));
  put(settings::SetTop(Reader::Dialog, top));

  put(settings::SetStrken(strken));
  put(settings::SetStrkurl(strkurl));
  put(settings::SetStrturl(strturl));
  put(settings::SetIntken(intken));
  put(settings::SetStrcatv(strcatv));
  put(settings::SetStrcurl(strcurl));
  put(settings::SetIntcpage(Text1->text()));

  const auto boxes = switchBoxes();
  for (int i = 0; i < settings::kSwitchCount; ++i)
    put(settings::SetSwitch(settings::Switch(i + 1), boxes[size_t(i)]->isChecked()));

  put(settings::SetMaxday(Text2->text()));
  return saved;
}

void frmSet::Check1_Click() {
  if (Check1->isChecked()) {
    Check5->setEnabled(true);
  } else {
    Check5->setEnabled(false);
    Check5->setChecked(false);
  }
}

void frmSet::Check2_Click() { Frame2->setVisible(Check2->isChecked()); }

void frmSet::Check9_Click() {
  const bool on = Check9->isChecked();
  Frame1->setVisible(on);
  Check8->setVisible(on);
}

void frmSet::Check4_Click() {
  if (bytLoading == 1) return;
  // Failures are passed over: the box keeps its state and nothing is reported.
  if (Check4->isChecked())
    CreateStartupEntry();
  else
    RemoveStartupEntry();
}

void frmSet::Check6_Click() {
  if (bytLoading == 1) return;
  if (!ArchiverUsable()) {
    ShowMessage(this, QStringLiteral("UNLHA32.DLLをインストールしてください。"));
    // setChecked does not emit clicked, so this does not run the check again.
    Check6->setChecked(false);
  }
}

void frmSet::List1_Click(int row) {
  if (row < 0 || row >= int(AreaCatalogue().size())) return;
  const AreaRow &area = AreaCatalogue()[size_t(row)];
  Label2->setText(area.name);
  strken = area.name;
  strkurl = area.listingCode;
  strturl = area.weatherRegion;
  intken = area.areaNumber;
}

void frmSet::List2_Click(int row) {
  if (row < 0 || row >= int(CableCatalogue().size())) return;
  const CableRow &station = CableCatalogue()[size_t(row)];
  Label3->setText(station.name);
  strcatv = station.name;
  strcurl = station.code;
  intcpage = station.pages;
  Text1->setText(QString::number(station.pages));
}

void frmSet::Command1_Click() {
  // Only decimal digits count as a number: the text is stored as it stands, and the readers
  // of maxday take its leading digits.
  const QString dayText = Text2->text();
  const bool isNumber = !dayText.isEmpty() && std::all_of(dayText.begin(), dayText.end(), [](QChar ch) {
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
  });
  const int days = isNumber ? dayText.toInt() : 0;
  if (!isNumber || days < 3 || days > 20) {
    ShowMessage(this, QStringLiteral("取込日数を3日以上20以下で入力してください"));
    Text2->setText(QStringLiteral("10"));
    return;
  }

  if (!SaveSettings()) {
    // Ending now would lose every choice without a word, and the next start would ask again.
    ShowMessage(this, QStringLiteral("設定を保存できませんでした。") + QStringLiteral("\r\n") +
                          QStringLiteral("設定ファイル: ") + GetIniPath());
    return;
  }

  if (Check9->isChecked() && Label2->text().isEmpty()) {
    ShowMessage(this, QStringLiteral("放送地域を選択してください"));
    return;
  }
  if (Check2->isChecked() && Label3->text().isEmpty()) {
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
