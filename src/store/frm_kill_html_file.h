#pragma once
// frmKillHtmlFile: the listing file cleanup dialog. Deletes stored pages of the folder html
// (all of them, those up to the day before yesterday, or those up to a date picked from the
// dates present); the pictures of the folder image are never touched.
//
// A file in html whose name carries no valid date in characters 3 to 10 gets no entry in
// List1 and is never deleted by the two dated options; "全てを削除する" deletes it with the rest.
#include "control_table.h"
#include "japan_clock.h"
#include "listbox_model.h"

#include <QDate>
#include <QDialog>

#include <functional>

class QListWidget;
class QPushButton;
class QRadioButton;

// The controls of the cleanup dialog, by their names; the dialog is built from its table of
// them (cleanup.cpp).
struct KillHtmlFileControls {
  ControlArray<QRadioButton> Option1;  // 全て, 一昨日以前, 指定日以前
  QListWidget *List1 = nullptr;        // the dates present
  QPushButton *Command1 = nullptr;
  QPushButton *Command2 = nullptr;
  QListWidget *List2 = nullptr;        // the file names, never shown
};

class frmKillHtmlFile : public QDialog {
  Q_OBJECT
 public:
  // today gives the current date at the moment of a click; the program passes Japan's date.
  explicit frmKillHtmlFile(QWidget *parent = nullptr, std::function<QDate()> today = &JapanToday);

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void Form_Load();
  void Form_Activate();
  void Option1_Click();
  void Command1_Click();
  void Command2_Click();
  void DeletePages(const std::function<bool(const QDate &)> &condemned);

  std::function<QDate()> today_;
  KillHtmlFileControls ui_;
  ListBoxModel list1Model_{true};
  bool activated_ = false;
};
