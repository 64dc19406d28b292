#pragma once
// Shared pieces of the store's tests: a program folder of its own in a temporary folder,
// Japan's clock fixed at a day, recorded message boxes with scripted answers, and a window that
// records what is asked of it.
#include "fixed_clock.h"
#include "message_box.h"
#include "program_home.h"
#include "window_ops.h"

#include <QByteArray>
#include <QDir>
#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// Creates the QApplication the widgets need (offscreen unless a platform is chosen).
void EnsureApplication();

struct Message {
  QString text;
  MsgButtons buttons;
};

class FakeWindow : public WindowOps {
 public:
  GuideState &State() override { return state; }
  QWidget *Widget() override { return nullptr; }
  void DisableControls() override { log << "DisableControls"; }
  void EnableControls() override { log << "EnableControls"; }
  void RefreshDayButtons(const QDate &base) override { log << "RefreshDayButtons " + base.toString(Qt::ISODate); }
  void SyncAddressBar() override { log << "SyncAddressBar"; }
  void CurrentCommand() override { log << "CurrentCommand"; }
  void FocusWebView() override { log << "FocusWebView"; }

  GuideState state;
  QStringList log;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The program folder of the test ($KANVURO_HOME), with html/ and image/.
  QString home() const { return home_->path(); }
  QString html(const QString &name = QString()) const { return home_->html(name); }
  QString image(const QString &name = QString()) const { return home_->image(name); }
  // Moves the program to a second, empty installation at folder (made), and back to the first.
  void useSecondInstallation(const QString &folder) {
    second_.reset();
    QDir().mkpath(folder);
    second_.emplace(folder);
  }
  void useFirstInstallation() { second_.reset(); }
  // A further folder inside the test's temporary folder, created.
  QString folder(const QString &relative) const;

  static void put(const QString &path, const QByteArray &bytes);
  static QByteArray get(const QString &path);
  // Every ordinary file below a folder (relative path -> bytes), hidden ones included.
  static QMap<QString, QByteArray> tree(const QString &root);
  static void setCheck6(int value);

  // Page files of every media (1, 2, page 1 of 3 and page 2 of 3) for each date from first to last.
  void putPages(const QDate &first, const QDate &last);

  std::vector<Message> messages;
  QStringList *messageLog = nullptr;  // when set, every box also goes there as "Message <text>"
  std::deque<MsgAnswer> answers;  // answers of YesNo boxes in turn; Yes when none is left
  FixedClock clock{JapanTime(QDate(2026, 12, 20), QTime(12, 0))};

 private:
  QTemporaryDir tmp_;
  std::unique_ptr<ProgramHome> home_;
  std::optional<ProgramHome> second_;
};
