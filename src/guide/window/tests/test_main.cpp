// The window tests' application: created once, after the store scheme is registered, when the
// tests run (listing the tests needs no display).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include "webbrowser1.h"

namespace {

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    RegisterStoreScheme();
    static int argc = 1;
    static char name[] = "guide_window_test";
    static char *argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication *app_ = nullptr;
};

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
