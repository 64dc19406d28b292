// One QApplication for all tests of the settings dialog. With KANVURO_FRMSET_CHILD set the
// binary plays a whole program run instead (see RunProgramEndScenario).
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int RunProgramEndScenario();

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (qEnvironmentVariableIsSet("KANVURO_FRMSET_CHILD")) return RunProgramEndScenario();
  // A test that ends the process (the dialog calling exit() instead of the exit hook) must not
  // pass for a successful run.
  static bool finished = false;
  std::atexit([] {
    if (!finished) {
      std::fputs("the process ended before the tests finished\n", stderr);
      std::_Exit(1);
    }
  });
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  finished = true;
  return status;
}
