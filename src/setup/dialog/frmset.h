#pragma once
// The settings dialog frmSet: broadcast area, cable station and import options. It reads the
// settings file when it opens; its only way out is "終了", which saves the settings and ends the
// program at once. Controls carry their names (Check1 ... Command1) as objectName.
#include "settings.h"

#include <QDialog>
#include <QPoint>
#include <QString>

#include <array>

class QCheckBox;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The controls of the settings dialog, by their names; the dialog is built from its table of
// them (frmset.cpp).
struct SetControls {
  QCheckBox *Check1 = nullptr, *Check2 = nullptr, *Check3 = nullptr, *Check4 = nullptr, *Check5 = nullptr;
  QCheckBox *Check6 = nullptr, *Check7 = nullptr, *Check8 = nullptr, *Check9 = nullptr;
  QGroupBox *Frame1 = nullptr, *Frame2 = nullptr, *Frame3 = nullptr;
  QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr;
  QListWidget *List1 = nullptr, *List2 = nullptr;
  QLineEdit *Text1 = nullptr, *Text2 = nullptr;
  QPushButton *Command1 = nullptr;
};

// Shows the settings dialog modally. Its only way out saves the settings and ends the program
// (EndProgramNow); with a test exit hook installed it returns after that.
void ShowSettingsDialog(QWidget *parent);

class frmSet : public QDialog {
  Q_OBJECT
 public:
  explicit frmSet(QWidget *parent = nullptr);

  // Escape and other cancel requests leave the dialog open.
  void reject() override;

 protected:
  // Closes that the program did not ask for (close box, system menu) are refused.
  void closeEvent(QCloseEvent *event) override;

 private:
  // The handlers of the controls' events.
  void connectControls();
  void LoadSettings();
  // Writes every setting; false when any of the writes failed.
  bool SaveSettings();
  // Check1 to Check9, in the order of the switches they show (settings::Switch 1 to 9).
  std::array<QCheckBox *, settings::kSwitchCount> switchBoxes() const;

  void Check1_Click();
  void Check2_Click();
  void Check4_Click();
  void Check6_Click();
  void Check9_Click();
  void List1_Click(int row);
  void List2_Click(int row);
  void Command1_Click();

  // The dialog's copies of the selection keys.
  QString strken, strkurl, strturl;
  qint16 intken = 0;
  QString strcatv, strcurl;
  qint16 intcpage = 0;
  // 1 while LoadSettings runs: the handlers of Check4 and Check6 then do nothing.
  quint8 bytLoading = 0;
  // Set by the program itself right before it closes the dialog.
  bool bytClosing = false;
  // Where LoadSettings put the window, in twips: an unmoved window saves them again
  // (TwipsToSave), so that opening and finishing the dialog does not shift it.
  QPoint loadedTwips;

  SetControls ui_;
};
