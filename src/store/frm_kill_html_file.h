#pragma once
// frmKillHtmlFile: the listing file cleanup dialog. Deletes stored pages of the folder html
// (all of them, those up to the day before yesterday, or those up to a date picked from the
// dates present); the pictures of the folder image are never touched.
//
// A file in html whose name carries no valid date in characters 3 to 10 gets no entry in
// List1 and is never deleted by the two dated options; "全てを削除する" deletes it with the rest.
#include "japan_clock.h"
#include "listbox_model.h"

#include <QDate>
#include <QDialog>

#include <array>
#include <functional>

class QListWidget;
class QPushButton;
class QRadioButton;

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
  std::array<QRadioButton *, 3> Option1_{};
  QListWidget *List1_ = nullptr;
  QListWidget *List2_ = nullptr;
  QPushButton *Command1_ = nullptr;
  QPushButton *Command2_ = nullptr;
  ListBoxModel list1Model_{true};
  bool activated_ = false;
};
