#pragma once
// A program folder of its own for every test, the message boxes and the program's end replaced
// by recorders, and helpers that work the dialog's controls the way a user does.
#include "archiver_check.h"
#include "inifile.h"
#include "message_box.h"
#include "program_exit.h"
#include "program_home.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    // The start-up entry must never land in the real autostart folder.
    configHome.emplace("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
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
  }

  QString iniPath() const { return home.filePath("iniTevimo.ini"); }
  QByteArray iniBytes() const {
    QFile f(iniPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QString past(const char *key) const { return GetIniString("Past", key, "<missing>"); }

  ProgramHome home;
  ScopedEnv savedUserHome{"HOME"};
  std::optional<ScopedEnv> configHome;
  QStringList messages;
  QList<int> exits;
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
