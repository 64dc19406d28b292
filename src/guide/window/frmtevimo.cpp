#include "frmtevimo.h"

#include "addressing.h"
#include "cleanup.h"
#include "fetch.h"
#include "files.h"
#include "find_bar.h"
#include "frmset.h"
#include "import_run.h"
#include "inet1.h"
#include "instance_lock.h"
#include "message_box.h"
#include "plain_tooltip.h"
#include "program_folder.h"
#include "removable_media.h"
#include "settings.h"
#include "sites.h"
#include "store_naming.h"
#include "store_scheme.h"
#include "survey.h"
#include "webbrowser1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QWindow>

#include <algorithm>

namespace {

const QString kImportCaption = QStringLiteral("取込む");
const QString kStopCaption = QStringLiteral("中止");
const QString kRegisterOff = QStringLiteral("変更");
const QString kRegisterOn = QStringLiteral("終了");
const QString kUiFont = QStringLiteral("ＭＳ Ｐゴシック");

int px(int twips) { return qRound(twips / double(kTwipsPerPixel)); }

// The window's design size in twips: its outer size, frame included.
constexpr int kDesignWidth = 15240;
constexpr int kDesignHeight = 4560;

// The frame the window manager draws around a window (none before it is known, or without a
// window manager).
QMargins frameMarginsOf(const QWidget *w) {
  const QWindow *window = w->windowHandle();
  return window ? window->frameMargins() : QMargins();
}

bool isNormalState(Qt::WindowStates state) {
  return !(state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

const char *const kDayTooltips[13] = {
    "前日の同時間帯へ移動します", "今日の同時間帯へ移動します", "明日", "あさって", "三日後", "四日後", "五日後",
    "六日後", "一週間後", "八日後", "九日後", "十日後", "十一日後"};

QString arrayName(const char *name, int i) { return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i); }

// Label5 shows the two lines of a progress text; CR LF becomes a line break the label draws.
QString labelLines(const QString &text) {
  QString s = text;
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

// The substitute font is wider than the one the labels were laid out for: a text that does
// not fit its label is drawn with its letters moved closer, in the same font and size.
void fitLabelText(QLabel *label) {
  QFont f = label->font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  const QString text = label->text();
  const int width = QFontMetrics(f).horizontalAdvance(text);
  const int room = label->contentsRect().width();
  if (text.size() > 1 && width > room) {
    const qreal squeeze = qreal(width - room + 1) / text.size();
    f.setLetterSpacing(QFont::AbsoluteSpacing, -std::min(squeeze, f.pointSizeF() / 3));
  }
  label->setFont(f);
}

void installFontSubstitution() {
  QFont::insertSubstitution(kUiFont, QStringLiteral("IPAPGothic"));
}

}  // namespace

QString DailyForecastUrl(qint16 intken) {
  return WeatherBase() + QStringLiteral("/cww/docs/yoho/s") + QString::number(intken) + QStringLiteral(".html");
}

QString WeeklyForecastUrl(const QString &strturl) {
  return WeatherBase() + QStringLiteral("/cww/docs/week/") + strturl + QStringLiteral(".html");
}

QString HourTooltip(int hour) {
  if (hour >= 12 && hour <= 23) return QStringLiteral("午後%1時").arg(hour - 12);
  if (hour >= 24) return QStringLiteral("午前%1時").arg(hour - 24);
  return QStringLiteral("午前%1時").arg(hour);
}

QString HourFragment(int hour) { return QStringLiteral("#L0") + QStringLiteral("%1").arg(hour - 1, 2, 10, QLatin1Char('0')); }

// The import's progress texts go to the progress label; no events are processed here (the
// fetches' own waits let the window handle input). Dates that cannot be imported are passed over
// without a word, as ever; only a site that cannot be reached is told, in the label's two lines.
class frmTevimo::Progress : public ImportProgress {
 public:
  explicit Progress(QLabel *label) : label_(label) {}
  void ShowProgress(const QString &text) override { label_->setText(labelLines(text)); }
  void SiteUnreachable(const QString &caption) override {
    ShowProgress(QStringLiteral(" ") + caption + QStringLiteral("\r\n ") + SiteUnreachableText());
  }

 private:
  QLabel *label_;
};

// ---------------------------------------------------------------------------------------------
// Construction and layout

frmTevimo::frmTevimo(GuideClock clock, QWidget *parent)
    : QWidget(parent), clock_(std::move(clock)), inet1_(std::make_unique<Inet1>()) {
  if (!clock_) clock_ = [] { return QDateTime::currentDateTime(); };
  installFontSubstitution();
  setObjectName(QStringLiteral("frmTevimo"));
  setWindowTitle(QStringLiteral("Kanvuro"));
  setWindowIcon(QIcon(QStringLiteral(":/kanvuro/kanvuro.png")));
  setFont(QFont(kUiFont, 9));
  resize(px(kDesignWidth), px(kDesignHeight));
  buildControls();
  state_.datView = Today();
}

frmTevimo::~frmTevimo() {
  qApp->removeEventFilter(this);
}

QPushButton *frmTevimo::makeButton(const QString &name, const QString &caption, int left, int top, int width,
                                   int height, const QString &tooltip) {
  auto *b = new QPushButton(caption, this);
  b->setObjectName(name);
  b->setGeometry(px(left), px(top), px(width), px(height));
  if (!tooltip.isEmpty()) b->setToolTip(tooltip);
  b->setFocusPolicy(Qt::StrongFocus);
  return b;
}

QLabel *frmTevimo::makeLabel(const QString &name, int left, int top, int width, int height) {
  auto *l = new QLabel(this);
  l->setObjectName(name);
  l->setGeometry(px(left), px(top), px(width), px(height));
  l->setAutoFillBackground(false);  // the window's background colour
  return l;
}

void frmTevimo::buildControls() {
  const QFont big(kUiFont, 18);

  // Top row: top 120, height 375.
  Label2_ = makeLabel(QStringLiteral("Label2"), 120, 120, 1215, 375);
  Label2_->setFont(big);
  Label2_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label4_ = makeLabel(QStringLiteral("Label4"), 1440, 120, 1935, 375);
  Label4_->setFont(big);
  Label4_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label6_ = makeLabel(QStringLiteral("Label6"), 3360, 120, 615, 375);
  Label6_->setFont(big);
  Label6_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  Command1_ = makeButton(QStringLiteral("Command1"), kImportCaption, 4080, 120, 855, 375,
                         QStringLiteral("手動で取り込みを開始します"));
  Command13_[2] = makeButton(arrayName("Command13", 2), QStringLiteral("HTML"), 4920, 120, 855, 375,
                             QStringLiteral("HTMLファイルを一覧表示"));
  Command3_ = makeButton(QStringLiteral("Command3"), QStringLiteral("消去"), 5760, 120, 855, 375,
                         QStringLiteral("取り込んだ番組表を全て削除します"));
  Command4_ = makeButton(QStringLiteral("Command4"), QStringLiteral("調査"), 6600, 120, 855, 375,
                         QStringLiteral("現在のサイトの状況を調べます"));
  Command18_ = makeButton(QStringLiteral("Command18"), QStringLiteral("設定"), 7440, 120, 855, 375);
  Command13_[0] = makeButton(arrayName("Command13", 0), QStringLiteral("<"), 8400, 120, 495, 375, QStringLiteral("戻る"));
  Command13_[1] = makeButton(arrayName("Command13", 1), QStringLiteral(">"), 8880, 120, 495, 375, QStringLiteral("進む"));
  Command20_[1] = makeButton(arrayName("Command20", 1), QStringLiteral("更新"), 9360, 120, 735, 375,
                             QStringLiteral("表示ページを更新します"));
  Command20_[0] = makeButton(arrayName("Command20", 0), QStringLiteral("Home"), 10080, 120, 735, 375,
                             QStringLiteral("ホームを表示します"));
  Command20_[2] = makeButton(arrayName("Command20", 2), QStringLiteral("天気"), 10800, 120, 735, 375,
                             QStringLiteral("天気予報を表示します"));
  Command20_[3] = makeButton(arrayName("Command20", 3), QStringLiteral("週天"), 11520, 120, 735, 375,
                             QStringLiteral("週間天気予報を表示します"));
  for (int i = 0; i < 5; ++i)
    Command24_[i] = makeButton(arrayName("Command24", i), QString::number(i + 1), 12360 + 360 * i, 120, 375, 375);
  Command19_ = makeButton(QStringLiteral("Command19"), kRegisterOff, 14160, 120, 495, 375);

  // Second row: top 600, height 255.
  Command14_ = makeButton(QStringLiteral("Command14"), QStringLiteral("現在"), 120, 600, 735, 855,
                          QStringLiteral("現在の時間帯へ移動します"));
  Command2_ = makeButton(QStringLiteral("Command2"), QStringLiteral("<"), 960, 600, 375, 255,
                         QStringLiteral("日付をさかのぼります"));
  Command9_ = makeButton(QStringLiteral("Command9"), QStringLiteral(">"), 1320, 600, 375, 255,
                         QStringLiteral("日付を進めます"));
  for (int i = 0; i < 13; ++i)
    Command5_[i] = makeButton(arrayName("Command5", i), QString(), 1800 + 960 * i, 600, 975, 255,
                              QString::fromUtf8(kDayTooltips[i]));
  Command7_ = makeButton(QStringLiteral("Command7"), QStringLiteral("書"), 14400, 600, 375, 255,
                         QStringLiteral("リムーバブルディスク等にデータを保存する時に使います"));
  Command8_ = makeButton(QStringLiteral("Command8"), QStringLiteral("読"), 14760, 600, 375, 255,
                         QStringLiteral("リムーバブルディスク等からデータを取込む時に使います"));

  // Third and fourth rows: tops 960 and 1200.
  for (int i = 0; i < 24; ++i) {
    const int left = 960 + 480 * (i % 12);
    const int top = i < 12 ? 960 : 1200;
    Command6_[i] = makeButton(arrayName("Command6", i), QString(), left, top, 495, 255, HourTooltip(i + 5));
  }
  const char *const media[3] = {"VHF", "BS_D", "CATV"};
  for (int i = 0; i < 3; ++i)
    Command11_[i] = makeButton(arrayName("Command11", i), QLatin1String(media[i]), 6840 + 600 * i, 960, 615, 495);
  for (int i = 0; i < 10; ++i) {
    const int left = 8640 + 240 * (i % 5);
    const int top = i < 5 ? 960 : 1200;
    Command12_[i] = makeButton(arrayName("Command12", i), QString::number((i + 1) % 10), left, top, 255, 255);
    Command12_[i]->hide();
  }
  Command13_[3] = makeButton(arrayName("Command13", 3), QStringLiteral("移動"), 9840, 960, 615, 495,
                             QStringLiteral("右のアドレスに移動します"));

  Text1_ = new QPlainTextEdit(this);
  Text1_->setObjectName(QStringLiteral("Text1"));
  Text1_->setGeometry(px(10440), px(960), px(3015), px(495));
  Text1_->setLineWrapMode(QPlainTextEdit::NoWrap);
  Text1_->setTabChangesFocus(true);
  // A narrow inner margin: the box is two lines high, and the survey's result has two lines.
  Text1_->document()->setDocumentMargin(2);

  Label5_ = makeLabel(QStringLiteral("Label5"), 10440, 960, 3015, 495);
  Label5_->setFrameStyle(QFrame::Box | QFrame::Plain);
  Label5_->setLineWidth(1);
  Label5_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label5_->hide();

  // Lower area.
  WebBrowser1_ = new WebBrowser1(this);
  WebBrowser1_->setObjectName(QStringLiteral("WebBrowser1"));
  WebBrowser1_->setGeometry(px(120), px(1560), px(3975), px(2535));

  Label3_ = makeLabel(QStringLiteral("Label3"), 4320, 3240, 4215, 375);
  QFont label3Font(kUiFont);
  label3Font.setPointSizeF(15.75);
  Label3_->setFont(label3Font);
  Label3_->setAlignment(Qt::AlignCenter);
  Label3_->setAutoFillBackground(true);
  Label3_->hide();
  // Under the web view: where the view covers it, the listing stays readable during a run.
  Label3_->lower();

  List3_ = new QListWidget(this);
  List3_->setObjectName(QStringLiteral("List3"));
  List3_->setSortingEnabled(true);
  List3_->setGeometry(px(4200), px(1560), px(3015), px(780));
  List3_->hide();
  List4_ = new QListWidget(this);
  List4_->setObjectName(QStringLiteral("List4"));
  List4_->setGeometry(px(4200), px(2640), px(1815), px(240));
  List4_->hide();

  // The find bar: over the view's lower edge, whose size it follows; its results page of the
  // store search shows in the address box like any other page.
  findBar_ = new FindBar(this, WebBrowser1_);
  connect(findBar_, &FindBar::storeSearchShown, this, [this] { SyncAddressBar(); });

  // Handlers.
  connect(Command1_, &QPushButton::clicked, this, [this] { Command1_Click(); });
  connect(Command2_, &QPushButton::clicked, this, [this] { Command2_Click(); });
  connect(Command3_, &QPushButton::clicked, this, [this] { Command3_Click(); });
  connect(Command4_, &QPushButton::clicked, this, [this] { Command4_Click(); });
  connect(Command7_, &QPushButton::clicked, this, [this] { Command7_Click(); });
  connect(Command8_, &QPushButton::clicked, this, [this] { Command8_Click(); });
  connect(Command9_, &QPushButton::clicked, this, [this] { Command9_Click(); });
  connect(Command14_, &QPushButton::clicked, this, [this] { Command14_Click(); });
  connect(Command18_, &QPushButton::clicked, this, [this] { Command18_Click(); });
  connect(Command19_, &QPushButton::clicked, this, [this] { Command19_Click(); });
  for (int i = 0; i < 13; ++i) connect(Command5_[i], &QPushButton::clicked, this, [this, i] { Command5_Click(i); });
  for (int i = 0; i < 24; ++i) connect(Command6_[i], &QPushButton::clicked, this, [this, i] { Command6_Click(i); });
  for (int i = 0; i < 3; ++i) connect(Command11_[i], &QPushButton::clicked, this, [this, i] { Command11_Click(i); });
  for (int i = 0; i < 10; ++i) connect(Command12_[i], &QPushButton::clicked, this, [this, i] { Command12_Click(i); });
  for (int i = 0; i < 4; ++i) connect(Command13_[i], &QPushButton::clicked, this, [this, i] { Command13_Click(i); });
  for (int i = 0; i < 4; ++i) connect(Command20_[i], &QPushButton::clicked, this, [this, i] { Command20_Click(i); });
  for (int i = 0; i < 5; ++i) connect(Command24_[i], &QPushButton::clicked, this, [this, i] { Command24_Click(i); });

  // The window sees every key press before the focused control (the Enter rule of the address box).
  qApp->installEventFilter(this);
}

QDateTime frmTevimo::Now() const { return clock_(); }

// ---------------------------------------------------------------------------------------------
// Startup, activation, shutdown

std::unique_ptr<frmTevimo> frmTevimo::Startup(GuideClock clock, StartOutcome *outcome) {
  auto report = [outcome](StartOutcome o) {
    if (outcome) *outcome = o;
  };
  // 1. No broadcast area stored: the settings dialog, whose only way out ends the program.
  if (settings::Strken().isEmpty()) {
    ShowSettingsDialog(nullptr);
    report(StartOutcome::SettingsDialog);
    return nullptr;
  }
  // 2. Another instance runs: end at once, nothing written.
  auto lock = InstanceLock::Acquire(ProgramFolder());
  if (!lock) {
    report(StartOutcome::SecondInstance);
    return nullptr;
  }
  auto w = std::make_unique<frmTevimo>(std::move(clock));
  w->instance_ = std::move(lock);
  w->Load();
  report(StartOutcome::Started);
  return w;
}

void frmTevimo::Load() {
  GuideState &s = state_;
  // 3. (the key filter is installed with the controls)
  s.bytFirstShow = 1;
  s.datView = Today();

  // 4 to 6. The position in twips (ShowLoaded puts the window there), the copies of the settings
  // and the bookmark addresses; the bookmark names go into the tooltips.
  LoadGuideState(s);
  for (int i = 0; i < 5; ++i) Command24_[i]->setToolTip(settings::BookmarkName(i));
  // A name is a page's title, shown as it stands even when it looks like markup.
  for (auto *b : Command24_) ShowToolTipAsPlainText(b);

  // 7. Window state: 0 normal, 1 minimised, 2 maximised (anything else: normal). ShowLoaded
  // sets it once the window is on the screen.
  switch (settings::Windowstate()) {
    case 1: loadedState_ = Qt::WindowMinimized; break;
    case 2: loadedState_ = Qt::WindowMaximized; break;
    default: loadedState_ = Qt::WindowNoState; break;
  }

  // 8. The store folders; a failure is ignored.
  QDir().mkpath(HtmlFolder());
  QDir().mkpath(ImageFolder());

  // 9. The weekday and slot tables are filled where the state is made (guide_state.h).

  // 10. Hour captions "5" to "28".
  for (int i = 0; i < 24; ++i) Command6_[i]->setText(QString::number(i + 5));

  // 11.
  Label2_->setText(s.strken);
  fitLabelText(Label2_);

  // 12.
  if (settings::IsOn(settings::Switch::CleanupAtStartup, settings::Reader::Window)) StartupCleanup();

  // 13. Media buttons of the media that are imported.
  if (!settings::IsOn(settings::Switch::ImportTerrestrial, settings::Reader::Window)) Command11_[0]->hide();
  if (!settings::IsOn(settings::Switch::ImportBs, settings::Reader::Window)) Command11_[1]->hide();
  if (!settings::IsOn(settings::Switch::ImportCable, settings::Reader::Window)) {
    Command11_[2]->hide();
    setCablePageButtons(s.intcpage - 1, false);
  }

  // 14.
  s.bytFirstShow = 0;
}

void frmTevimo::StartupCleanup() {
  const QStringList names = ListOrdinaryFiles(HtmlFolder());
  List4_->clear();
  List4_->addItems(names);
  if (names.isEmpty()) return;
  const QDate limit = Today().addDays(-1);
  for (const QString &name : names) {
    const QDate d = GetPageFileDate(name);
    // A name without a valid date is not a page file of the store: it stays.
    if (d.isValid() && d < limit) QFile::remove(HtmlFolder() + name);
  }
}

QPoint frmTevimo::loadedPosition() const { return QPoint(px(state_.lngLeft), px(state_.intTop)); }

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
// that as its normal geometry), then the loaded state.
void frmTevimo::placeOnScreen() {
  placementPending_ = false;
  normalFrame_ = frameMarginsOf(this);
  normalSize_ = QSize(px(kDesignWidth), px(kDesignHeight)).shrunkBy(*normalFrame_);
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

void frmTevimo::Activate() {
  ++activations_;
  RefreshDayButtons(Today());
  Command14_Click();
  Command11_Click(state_.intMedia - 1);
}

void frmTevimo::SaveOnShutdown() {
  const GuideState &s = state_;
  // The left and top edges of the frame in the normal state. A maximised or minimised window
  // goes back to the loaded position when it is restored (the resize rule), and a window not
  // yet placed on the screen stands there too: both keep the loaded position. A window still
  // at the pixel of its loaded position keeps the loaded twips exactly.
  qint64 left = s.lngLeft;
  qint64 top = s.intTop;
  if (isVisible() && !placementPending_ && isNormalState(windowState())) {
    const QPoint frame = FramePosition();
    if (frame.x() != px(s.lngLeft)) left = qint64(frame.x()) * kTwipsPerPixel;
    if (frame.y() != px(s.intTop)) top = qint64(frame.y()) * kTwipsPerPixel;
  }
  SavedWindow w;
  w.left = left;
  w.top = top;
  if (isMinimized()) w.windowState = 1;
  else if (isMaximized()) w.windowState = 2;
  for (int i = 0; i < 5; ++i) w.bookmarkNames[i] = Command24_[i]->toolTip();
  SaveGuideState(s, w);
}

bool frmTevimo::event(QEvent *e) {
  if (e->type() == QEvent::WindowActivate) {
    // The first activation after startup runs the activation steps. Later ones (back from
    // another program, a message box, or a dialog of the program) run nothing here: the return
    // from a dialog of the program runs them as the dialog closes (below).
    const bool first = firstActivationPending_;
    firstActivationPending_ = false;
    const bool r = QWidget::event(e);
    if (first && !running_) Activate();
    return r;
  }
  if (e->type() == QEvent::WindowUnblocked) {
    // A modal window closed and this window takes input again. When a dialog of the program's
    // own was open (the cleanup dialog), the window is the program's active window again: the
    // activation steps run now, once, whether or not the window manager activates the window
    // afterwards.
    const bool r = QWidget::event(e);
    if (ownDialogShown_) {
      ownDialogShown_ = false;
      firstActivationPending_ = false;
      if (!running_) Activate();
    }
    return r;
  }
  return QWidget::event(e);
}

void frmTevimo::closeEvent(QCloseEvent *e) {
  if (running_) {
    // Closing during an import run: the run is asked to stop and the window closes when it ends.
    state_.bytCancel = 1;
    closeAfterRun_ = true;
    e->ignore();
    return;
  }
  if (!saved_) {
    saved_ = true;
    SaveOnShutdown();
  }
  e->accept();
}

// ---------------------------------------------------------------------------------------------
// Resize rule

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
  const QSize outer = OuterSize();
  const int w = outer.width() * kTwipsPerPixel;
  const int h = outer.height() * kTwipsPerPixel;
  if (isMinimized() || w < 11000 || h < 2100) return;
  WebBrowser1_->resize(px(w - 350), WebBrowser1_->height());
  Text1_->resize(px(w - 10600), Text1_->height());
  Label5_->resize(px(w - 10600), Label5_->height());
  WebBrowser1_->resize(WebBrowser1_->width(), px(h - 2000));
  // A window waiting to be placed goes to the loaded position with its placement.
  if (!placementPending_ && isNormalState(windowState())) moveToLoadedPosition();
  FocusWebView();
}

// ---------------------------------------------------------------------------------------------
// Navigation

void frmTevimo::FocusWebView() { WebBrowser1_->setFocus(Qt::OtherFocusReason); }

void frmTevimo::ShowPage(const QString &strFile, qint16 intHourShown) {
  WebBrowser1_->Navigate(HtmlFolder() + strFile + HourFragment(intHourShown));
  Text1_->setPlainText(QString());
}

void frmTevimo::RefreshDayButtons(const QDate &base) {
  for (int i = 0; i < 13; ++i) {
    const QDate d = base.addDays(i - 1);
    Command5_[i]->setEnabled(true);
    Command5_[i]->setText(d.toString(QStringLiteral("MM/dd")) + state_.strWeekday[WeekdayNumber(d)]);
    if (SearchFile(HtmlFolder() + MakePageFileName(state_, d)) == 0) Command5_[i]->setEnabled(false);
    state_.intDayButtonYear[i] = qint16(d.year());
  }
  if (Command11_[2]->isHidden()) setCablePageButtons(state_.intcpage - 1, false);
}

void frmTevimo::SyncAddressBar() {
  const QString location = WebBrowser1_->LocationURL();
  Text1_->setPlainText(location);
  if (location.contains(QStringLiteral("#L"))) ShowDateLabels();
}

void frmTevimo::ShowDateLabels() {
  const QDate shown = CalendarDateOf(state_.datView, state_.intHour);
  Label4_->setText(ShortDate(shown));
  Label6_->setText(QStringLiteral("(") + (shown.isValid() ? state_.strWeekday[WeekdayNumber(shown)] : QString()) +
                   QStringLiteral(")"));
  fitLabelText(Label4_);
  fitLabelText(Label6_);
}

void frmTevimo::Command5_Click(int i) {
  if (i < 0 || i > 12) return;
  const QString caption = Command5_[i]->text().left(5);
  const QDate d(state_.intDayButtonYear[i], caption.left(2).toInt(), caption.mid(3, 2).toInt());
  if (!d.isValid()) return;  // a day button that RefreshDayButtons has not filled
  state_.datView = d;
  state_.strPageFile = MakePageFileName(state_, state_.datView);
  ShowPage(state_.strPageFile, state_.intHour);
  FocusWebView();
  SyncAddressBar();
}

void frmTevimo::Command2_Click() {
  state_.datView = state_.datView.addDays(-1);
  state_.strPageFile = MakePageFileName(state_, state_.datView);
  ShowPage(state_.strPageFile, state_.intHour);
  FocusWebView();
  if (SearchFile(HtmlFolder() + state_.strPageFile) != 0)
    SyncAddressBar();
  else
    Text1_->setPlainText(QStringLiteral("データがありません"));
}

void frmTevimo::Command9_Click() {
  state_.datView = state_.datView.addDays(1);
  state_.strPageFile = MakePageFileName(state_, state_.datView);
  ShowPage(state_.strPageFile, state_.intHour);
  FocusWebView();
  if (SearchFile(HtmlFolder() + state_.strPageFile) != 0)
    SyncAddressBar();
  else
    Text1_->setPlainText(QStringLiteral("データがありません"));
}

void frmTevimo::Command6_Click(int i) {
  if (i < 0 || i > 23) return;
  const qint16 h = qint16(Command6_[i]->text().toInt());
  ShowPage(state_.strPageFile, h);
  state_.intHour = h;
  FocusWebView();
  SyncAddressBar();
}

// Cable page buttons exist for indexes 0 to 9 (pages 1 to 10); an index beyond them addresses
// no button.
int frmTevimo::cablePageButtonLimit(int lastIndex) const { return std::min(lastIndex, 9); }

void frmTevimo::setCablePageButtons(int lastIndex, bool visible) {
  for (int k = 0; k <= cablePageButtonLimit(lastIndex); ++k) Command12_[k]->setVisible(visible);
}

void frmTevimo::setCablePageButtonsEnabled(int lastIndex, bool enabled) {
  for (int k = 0; k <= cablePageButtonLimit(lastIndex); ++k) Command12_[k]->setEnabled(enabled);
}

void frmTevimo::Command11_Click(int i) {
  state_.intPage = 1;
  // Index k selects media k + 1; its button is disabled, which marks it. Any other index (no
  // media stored) changes no media, button or page button.
  if (i >= 0 && i <= 2) {
    state_.intMedia = qint16(i + 1);
    for (int k = 0; k < 3; ++k) Command11_[k]->setEnabled(k != i);
    if (i == 2)
      setCablePageButtons(state_.intcpage - 1, true);
    else
      setCablePageButtons(state_.intcpage, false);
  }
  RefreshDayButtons(Today());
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
  const BroadcastHour now = BroadcastHourAt(Now());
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
      WebBrowser1_->setFocus(Qt::OtherFocusReason);
  }
  Command1_->setEnabled(enabled);
  Command2_->setEnabled(enabled);
  Command3_->setEnabled(enabled);
  Command4_->setEnabled(enabled);
  if (!enabled)
    for (auto *b : Command5_) b->setEnabled(false);
  for (auto *b : Command6_) b->setEnabled(enabled);
  Command7_->setEnabled(enabled);
  Command8_->setEnabled(enabled);
  Command9_->setEnabled(enabled);
  for (auto *b : Command11_) b->setEnabled(enabled);
  if (!Command11_[2]->isHidden()) setCablePageButtonsEnabled(state_.intcpage, enabled);
  for (auto *b : Command13_) b->setEnabled(enabled);
  Command14_->setEnabled(enabled);
  Command18_->setEnabled(enabled);
  for (auto *b : Command20_) b->setEnabled(enabled);
  Command19_->setEnabled(enabled);
  for (auto *b : Command24_) b->setEnabled(enabled);
}

void frmTevimo::DisableControls() { setCommandsEnabled(false); }

void frmTevimo::EnableControls() {
  setCommandsEnabled(true);
  RefreshDayButtons(Today());
}

// ---------------------------------------------------------------------------------------------
// Import run and survey

void frmTevimo::MirrorList3() {
  List3_->clear();
  List3_->addItems(list3Model_.Items());
}

void frmTevimo::Command1_Click() {
  if (Command1_->text() != kImportCaption) {
    // Stop request: the running import looks at bytCancel after its current date.
    Command1_->setText(kImportCaption);
    Text1_->show();
    Label5_->hide();
    state_.bytCancel = 1;
    return;
  }
  // The caption reads "取込む" again after a stop request while the stopped run finishes its
  // last date: such a click starts nothing.
  if (running_) return;
  running_ = true;

  // 1.
  Command1_->setText(kStopCaption);
  Label3_->show();
  setCursor(Qt::WaitCursor);
  DisableControls();
  Command1_->setEnabled(true);
  Text1_->hide();
  Label5_->show();
  state_.bytCancel = 0;

  // 2 to 4.
  Progress progress(Label5_);
  const ImportTally tally =
      RunImportSequence(state_, *inet1_, list3Model_, progress, [this] { return clock_().date(); });
  MirrorList3();

  // 5.
  unsetCursor();
  RefreshDayButtons(Today());
  Command14_Click();
  EnableControls();
  Label3_->hide();
  Command1_->setText(kImportCaption);
  Text1_->show();
  Label5_->hide();

  // 6.
  state_.intPage = 1;
  state_.intMedia = 0;
  SyncAddressBar();
  Command11_Click(0);
  // The progress label is hidden again by now: a run that gave up on the site leaves the word in
  // the address box, as the survey leaves its result, until the next navigation replaces it.
  if (tally.siteUnreachable) Text1_->setPlainText(SiteUnreachableText());

  running_ = false;
  if (closeAfterRun_) {
    closeAfterRun_ = false;
    close();
  }
}

void frmTevimo::Command4_Click() {
  DisableControls();
  const SurveyResult result =
      SurveySite(state_, Today(), *inet1_, [this](const QString &text) { Text1_->setPlainText(text); });
  EnableControls();
  SyncAddressBar();
  Text1_->setPlainText(SurveyResultText(result));
}

// ---------------------------------------------------------------------------------------------
// Browser bar, bookmarks, weather, dialogs

void frmTevimo::Command13_Click(int i) {
  switch (i) {
    case 0: WebBrowser1_->GoBack(); break;
    case 1: WebBrowser1_->GoForward(); break;
    case 2: WebBrowser1_->Navigate2(HtmlFolder()); break;
    case 3:
      // Text that is no address changes nothing: the page stays, and so does the typed text.
      if (AddressToUrl(Text1_->toPlainText()).isEmpty()) return;
      WebBrowser1_->Navigate2(Text1_->toPlainText());
      break;
    default: return;
  }
  FocusWebView();
  Label4_->setText(QString());
  Label6_->setText(QString());
  SyncAddressBar();
}

void frmTevimo::AddressBoxRule() {
  const QString text = Text1_->toPlainText();
  if (text.contains(QStringLiteral("WWW")) || text.contains(QStringLiteral("www"))) WebBrowser1_->Navigate(text);
}

void frmTevimo::Command20_Click(int i) {
  switch (i) {
    case 0: WebBrowser1_->GoHome(); break;
    case 1: WebBrowser1_->Refresh2(); break;
    case 2: WebBrowser1_->Navigate2(DailyForecastUrl(state_.intken)); break;
    case 3: WebBrowser1_->Navigate2(WeeklyForecastUrl(state_.strturl)); break;
    default: return;
  }
  FocusWebView();
  SyncAddressBar();
}

void frmTevimo::Command19_Click() {
  if (Command19_->text() == kRegisterOff) {
    Command19_->setText(kRegisterOn);
    DisableControls();
    Command19_->setEnabled(true);
    for (auto *b : Command24_) b->setEnabled(true);
  } else {
    Command19_->setText(kRegisterOff);
    EnableControls();
  }
  FocusWebView();
  SyncAddressBar();
}

void frmTevimo::Command24_Click(int i) {
  if (i < 0 || i > 4) return;
  if (Command19_->text() != kRegisterOff) {
    const QString name = WebBrowser1_->LocationName();
    state_.strBookmarkUrl[i] = WebBrowser1_->LocationURL();
    Command24_[i]->setToolTip(name);
    ShowMessage(this, QStringLiteral("「") + name + QStringLiteral("」\r\nを登録しました"), MsgButtons::Ok);
    Command19_Click();
  } else if (!state_.strBookmarkUrl[i].isEmpty()) {
    WebBrowser1_->Navigate2(state_.strBookmarkUrl[i]);
  }
  FocusWebView();
  SyncAddressBar();
}

void frmTevimo::Command18_Click() { ShowSettingsDialog(this); }

void frmTevimo::Command3_Click() { ShowCleanupDialog(this); }

void frmTevimo::Command7_Click() { ExportToRemovableMedia(*this); }

void frmTevimo::Command8_Click() { ImportFromRemovableMedia(*this); }

bool frmTevimo::eventFilter(QObject *watched, QEvent *e) {
  if (e->type() == QEvent::Show && watched != this) {
    // A dialog of the program's own opens (the cleanup dialog, the settings dialog): its close
    // runs the activation steps. Message boxes and file dialogs do not count.
    auto *dialog = qobject_cast<QDialog *>(watched);
    if (dialog && dialog->isWindow() && !qobject_cast<QMessageBox *>(dialog) && !qobject_cast<QFileDialog *>(dialog))
      ownDialogShown_ = true;
  } else if (e->type() == QEvent::Expose && placementPending_ && watched == windowHandle() &&
             windowHandle()->isExposed()) {
    // The window is on the screen (mapped, and framed by the window manager if there is one).
    placeOnScreen();
  } else if (watched == Text1_ && e->type() == QEvent::FocusOut) {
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
  return QWidget::eventFilter(watched, e);  // the press still reaches the control
}
