#pragma once
// A program folder of its own for every test, the message boxes and the program's end replaced
// by recorders, and helpers that work the dialog's controls the way a user does.
#include "archiver_check.h"
#include "inifile.h"
#include "message_box.h"
#include "program_exit.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    saved = {{"KANVURO_HOME", qgetenv("KANVURO_HOME")}, {"XDG_CONFIG_HOME", qgetenv("XDG_CONFIG_HOME")},
             {"HOME", qgetenv("HOME")}};
    qputenv("KANVURO_HOME", home.path().toUtf8());
    // The start-up entry must never land in the real autostart folder.
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    SetMessageHook([this](const QString &text, MsgButtons buttons) {
      messages << text;
      EXPECT_EQ(buttons, MsgButtons::Ok) << text.toStdString();
      return MsgAnswer::Ok;
    });
    SetProgramExitHook([this](int status) { exits << status; });
  }
  void TearDown() override {
    SetMessageHook({});
    SetProgramExitHook({});
    SetArchiverCheckHook({});
    for (const auto &[name, value] : saved) {
      if (value.isNull())
        qunsetenv(name);
      else
        qputenv(name, value);
    }
  }

  QString iniPath() const { return home.filePath("iniTevimo.ini"); }
  QByteArray iniBytes() const {
    QFile f(iniPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QString past(const char *key) const { return GetIniString("Past", key, "<missing>"); }

  QTemporaryDir home;
  QStringList messages;
  QList<int> exits;
  std::vector<std::pair<const char *, QByteArray>> saved;
};

template <typename T>
T *Control(QWidget *dialog, const char *name) {
  T *w = dialog->findChild<T *>(QLatin1String(name));
  EXPECT_NE(w, nullptr) << "no control " << name;
  return w;
}

// A click on the box itself, left of its caption.
inline void ClickBox(QCheckBox *box) {
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

inline void ClickRow(QListWidget *list, int row) {
  QListWidgetItem *item = list->item(row);
  ASSERT_NE(item, nullptr);
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// Replaces the text of a box as typing does (select all, then type; empty text erases).
inline void TypeInto(QLineEdit *edit, const QString &text) {
  edit->setFocus();
  edit->selectAll();
  if (text.isEmpty())
    QTest::keyClick(edit, Qt::Key_Backspace);
  else if (std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x80; }))
    QTest::keyClicks(edit, text);
  else
    edit->insert(text);  // what an input method hands over
}
