#pragma once
// Shared pieces of the web view tests: the application with the store scheme, a temporary
// program folder with html/ and image/, and waiting for the engine without fixed sleeps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "qstring_print.h"

#include "webbrowser1.h"

namespace webtest {

constexpr int kLoadTimeoutMs = 30000;

// Creates the QApplication once, after the store scheme is registered, for the whole run.
class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
      qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
      qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    RegisterStoreScheme();
    static int argc = 1;
    static char name[] = "web_browser_test";
    static char *argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication *app_ = nullptr;
};

inline bool WriteFile(const QString &path, const QByteArray &bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(bytes);
  return file.commit();
}

inline QByteArray ReadFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// A 1x1 GIF picture.
inline QByteArray TinyGif() {
  static const unsigned char bytes[] = {
      0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00,
      0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C,
      0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

// A temporary program folder (KANVURO_HOME) with empty html/ and image/ folders.
class StoreFolder {
 public:
  StoreFolder() {
    qputenv("KANVURO_HOME", dir_.path().toLocal8Bit());
    QDir(dir_.path()).mkpath(QStringLiteral("html"));
    QDir(dir_.path()).mkpath(QStringLiteral("image"));
  }
  ~StoreFolder() { qunsetenv("KANVURO_HOME"); }
  bool valid() const { return dir_.isValid(); }
  QString root() const { return dir_.path(); }
  QString html(const QString &name = QString()) const { return dir_.path() + "/html/" + name; }
  QString image(const QString &name = QString()) const { return dir_.path() + "/image/" + name; }

 private:
  QTemporaryDir dir_;
};

}  // namespace webtest
