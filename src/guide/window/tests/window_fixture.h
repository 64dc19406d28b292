#pragma once
// Shared pieces of the main window's tests: a temporary program folder with its settings file
// and stored pages, message boxes and the program exit caught by hooks,
// and lookups of the window's controls by name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <utility>
#include <vector>

#include "fixed_clock.h"
#include "frmtevimo.h"
#include "message_box.h"
#include "program_home.h"
#include "twips.h"

namespace wt {

// One message box the window asked for.
struct Message {
  QString text;
  MsgButtons buttons;
};

// The program folder of a window test, with its settings written key by key.
class Home : public ProgramHome {
 public:
  // Writes one key (section "Past" unless given).
  void set(const QString &key, const QString &value, const QString &section = QStringLiteral("Past")) const;
  void set(const QString &key, int value, const QString &section = QStringLiteral("Past")) const;
  // The settings of a set-up program for 東京 with the given media switches.
  void setupTokyo(bool terrestrial, bool bs, bool cable, int cablePages = 3) const;
  // A stored page with one anchor row per hour 5 to 28 ("L005" ... "L028").
  void writePage(const QString &name) const;
};

// Message boxes and the program exit caught for the length of a test.
class Hooks {
 public:
  Hooks();
  ~Hooks();
  std::vector<Message> messages;
  std::vector<int> exits;
};

template <class T = QPushButton>
T *Find(QWidget *w, const QString &name) {
  return w->findChild<T *>(name, Qt::FindDirectChildrenOnly);
}
inline QPushButton *Button(QWidget *w, const QString &name) { return Find<QPushButton>(w, name); }
inline QLabel *Label(QWidget *w, const QString &name) { return Find<QLabel>(w, name); }
inline QPlainTextEdit *Text1(QWidget *w) { return Find<QPlainTextEdit>(w, QStringLiteral("Text1")); }
inline QString Arr(const char *name, int i) { return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i); }

// A control's place and size in twips.
QRect TwipsOf(const QWidget *w);

// The address box text with line breaks as the test writes them (CR LF).
QString AddressText(QWidget *w);

// Every command button that DisableControls locks (the cable page buttons only when shown).
std::vector<QPushButton *> LockedCommands(QWidget *w);

// Waits (processing events) until pred holds or the time is up.
bool WaitUntil(const std::function<bool()> &pred, int timeoutMs = 30000);

// Runs a script in the page of the view and returns its result (an invalid value when the page
// gives none within the time, 10 seconds unless given).
QVariant PageJs(WebBrowser1 *browser, const QString &script, int timeoutMs = 10000);

}  // namespace wt
