// kanvuro: the desktop program. No command-line arguments; KANVURO_HOME, KANVURO_SITE_BASE and
// KANVURO_WEATHER_BASE point it at a program folder and at the sites.
#include "atomic_file.h"
#include "frmtevimo.h"
#include "toolkit_texts.h"
#include "webbrowser1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv) {
  // A write past the file size limit fails where it happens (a date not stored, a setting lost)
  // instead of SIGXFSZ ending the program.
  IgnoreFileSizeSignal();
  RegisterStoreScheme();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kanvuro"));
  QApplication::setDesktopFileName(QStringLiteral("kanvuro"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/kanvuro/kanvuro.png")));
  // The toolkit's buttons and dialogs in Japanese for every window, the settings dialog of the
  // first start included.
  const auto toolkitTexts = InstallToolkitTranslation();

  frmTevimo::StartOutcome outcome = frmTevimo::StartOutcome::Started;
  auto window = frmTevimo::Startup(&outcome);
  // The settings dialog (it ended the program), a second instance, or settings that cannot be
  // read (told in a message box).
  if (!window) return outcome == frmTevimo::StartOutcome::SettingsUnusable ? 2 : 0;
  window->ShowLoaded();
  return app.exec();
}
