// The window-manager tests run on a desktop of their own: each test process starts its X server
// and openbox before it creates its application, so these tests run beside every other test
// without taking the focus from them. Listing the tests needs no desktop.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>

#include "web_test_support.h"
#include "wm_test.h"

namespace {
wm::Display *gDesktop = nullptr;
}

wm::Display &Desktop() { return *gDesktop; }

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

  wm::Display desktop;
  QString error;
  if (!desktop.Start(kScreen, &error)) {
    std::fprintf(stderr, "no desktop for the window-manager tests: %s\n", qPrintable(error));
    return 1;
  }
  gDesktop = &desktop;
  qputenv("DISPLAY", desktop.Name().toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", "xcb");
  webtest::PrepareWebEngine();
  int appArgc = 1;
  char name[] = "guide_window_wm_test";
  char *appArgv[] = {name, nullptr};
  QApplication app(appArgc, appArgv);
  QApplication::setQuitOnLastWindowClosed(false);  // windows of the tests close one after another
  const int result = RUN_ALL_TESTS();
  gDesktop = nullptr;
  return result;
}
