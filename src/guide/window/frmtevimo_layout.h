#pragma once
// The main window's layout: its controls as a table (name, caption, place in twips, tooltip,
// font, initial visibility; control_table.h builds the window from it), its design size, and
// the resize rule's sizes.
//
// Every control carries its name as objectName: single controls "Command1", "Text1", "Label5",
// "List3", "WebBrowser1", ...; members of a control array "Command5(0)" to "Command5(12)",
// "Command6(0)" to "Command6(23)", "Command11(0)" to "(2)", "Command12(0)" to "(9)",
// "Command13(0)" to "(3)", "Command20(0)" to "(3)", "Command24(0)" to "(4)".
#include "control_table.h"

#include <QString>

#include <optional>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class WebBrowser1;

// A control array of buttons, indexed from 0.
using ButtonArray = ControlArray<QPushButton>;
// The web view's type under another name: the control that holds it is named WebBrowser1 too.
using WebView = WebBrowser1;

// The controls of the main window, by their names; BuildControls makes them all.
struct TevimoControls {
  QLabel *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr, *Label6 = nullptr;
  QPushButton *Command1 = nullptr, *Command2 = nullptr, *Command3 = nullptr, *Command4 = nullptr;
  QPushButton *Command7 = nullptr, *Command8 = nullptr, *Command9 = nullptr, *Command14 = nullptr;
  QPushButton *Command18 = nullptr, *Command19 = nullptr;
  ButtonArray Command5;   // day buttons, 13
  ButtonArray Command6;   // hour buttons, 24
  ButtonArray Command11;  // media buttons, 3
  ButtonArray Command12;  // cable page buttons, 10
  ButtonArray Command13;  // browser bar: "<", ">", "HTML", "移動"
  ButtonArray Command20;  // "Home", "更新", "天気", "週天"
  ButtonArray Command24;  // bookmarks, 5
  QPlainTextEdit *Text1 = nullptr;
  QListWidget *List3 = nullptr;
  QListWidget *List4 = nullptr;
  WebView *WebBrowser1 = nullptr;
};

// Makes every control of the table as a child of form, in the table's order (which is the
// order of the focus chain), and fills controls with them.
void BuildControls(QWidget *form, TevimoControls &controls);

// The captions that the commands switch between.
inline constexpr char kImportCaption[] = "取込む";  // Command1 while no import runs
inline constexpr char kRegisterOff[] = "変更";      // Command19 outside the bookmark registration mode

// The window's design size in twips: its outer size, frame included.
inline constexpr int kDesignWidth = 15240;
inline constexpr int kDesignHeight = 4560;

// Tooltip of the hour button of hour 5 to 28: "午前5時" ... "午後11時", "午前0時" ... "午前4時".
QString HourTooltip(int hour);

// What the resize rule gives a window of an outer size (in twips): the web view's width and
// height and the width of the address box and of the progress label, in twips. Nothing when the
// window is narrower than 11000 twips or lower than 2100: every control then stays as it was.
struct ResizedControls {
  int viewWidth = 0;
  int viewHeight = 0;
  int addressWidth = 0;
};
std::optional<ResizedControls> ResizeRule(int outerWidth, int outerHeight);
