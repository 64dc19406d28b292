// The main window's drivers of the listings import: the import run with its stop request
// (Command1) and the site survey (Command4). The import itself is the import library's.
#include "fetch.h"
#include "frmtevimo.h"
#include "import_run.h"
#include "inet1.h"
#include "japan_clock.h"
#include "survey.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

const QString kStopCaption = QStringLiteral("中止");

// The import's progress texts go to the progress label; no events are processed here (the
// fetches' own waits let the window handle input). Dates that cannot be imported are passed over
// without a word, as ever; only a site that cannot be reached is told, in the label's two lines.
class Progress : public ImportProgress {
 public:
  explicit Progress(QLabel *label) : label_(label) {}
  void ShowProgress(const QString &text) override { label_->setText(labelLines(text)); }
  void SiteUnreachable(const QString &caption) override {
    ShowProgress(QStringLiteral(" ") + caption + QStringLiteral("\r\n ") + SiteUnreachableText());
  }

 private:
  // Label5 shows the two lines of a progress text; CR LF becomes a line break the label draws.
  static QString labelLines(const QString &text) {
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
  }

  QLabel *label_;
};

}  // namespace

void frmTevimo::MirrorList3() {
  ui_.List3->clear();
  ui_.List3->addItems(list3Model_.Items());
}

void frmTevimo::Command1_Click() {
  const QString importCaption = QString::fromUtf8(kImportCaption);
  if (ui_.Command1->text() != importCaption) {
    // Stop request: the running import looks at bytCancel after its current date.
    ui_.Command1->setText(importCaption);
    ui_.Text1->show();
    ui_.Label5->hide();
    state_.bytCancel = 1;
    return;
  }
  // The caption reads "取込む" again after a stop request while the stopped run finishes its
  // last date: such a click starts nothing.
  if (running_) return;
  running_ = true;

  // The run begins: the button becomes "中止" and stays usable while every other command is
  // locked, and the progress label takes the address box's place.
  ui_.Command1->setText(kStopCaption);
  ui_.Label3->show();
  setCursor(Qt::WaitCursor);
  DisableControls();
  ui_.Command1->setEnabled(true);
  ui_.Text1->hide();
  ui_.Label5->show();
  state_.bytCancel = 0;

  // Terrestrial, BS digital and the cable pages, as the settings select them, until a stop.
  Progress progress(ui_.Label5);
  const ImportTally tally =
      RunImportSequence(state_, *inet1_, list3Model_, progress, &JapanToday);
  MirrorList3();

  // The run ends: the current hour, the commands unlocked, the address box back.
  unsetCursor();
  RefreshDayButtons(JapanToday());
  Command14_Click();
  EnableControls();
  ui_.Label3->hide();
  ui_.Command1->setText(importCaption);
  ui_.Text1->show();
  ui_.Label5->hide();

  // Whatever was on display before, the terrestrial view follows.
  state_.intPage = 1;
  state_.intMedia = 0;
  SyncAddressBar();
  Command11_Click(0);
  // The progress label is hidden again by now: a run that gave up on the site leaves the word in
  // the address box, as the survey leaves its result, until the next navigation replaces it.
  if (tally.siteUnreachable) ui_.Text1->setPlainText(SiteUnreachableText());

  running_ = false;
  if (closeAfterRun_) {
    closeAfterRun_ = false;
    close();
  }
}

void frmTevimo::Command4_Click() {
  DisableControls();
  const SurveyResult result =
      SurveySite(state_, JapanToday(), *inet1_, [this](const QString &text) { ui_.Text1->setPlainText(text); });
  EnableControls();
  SyncAddressBar();
  ui_.Text1->setPlainText(SurveyResultText(result));
}
