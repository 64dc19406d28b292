// kanvuro: the desktop program. It takes no arguments of its own but --help (the toolkit's own,
// such as -platform, are the toolkit's); KANVURO_HOME, KANVURO_SITE_BASE and
// KANVURO_WEATHER_BASE point it at a program folder and at the sites.
#include "atomic_file.h"
#include "frmtevimo.h"
#include "toolkit_texts.h"
#include "webbrowser1.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>

namespace {

// The usage that --help prints; the manual pages kanvuro.1 and kanvuro.ja.1 say the same.
const char kUsage[] =
    "使い方: kanvuro [-h|--help]\n"
    "テレビ番組表を取り込み、日付・時間帯・メディアごとに表示するデスクトッププログラムです。\n"
    "  -h, --help   この説明を表示する\n"
    "Qt ツールキットの引数（-platform など）はツールキットが受け取ります。\n"
    "プログラムフォルダ: KANVURO_HOME、なければ実行ファイルのフォルダ（書き込めるとき）、\n"
    "  それもなければ $XDG_DATA_HOME/kanvuro（既定は ~/.local/share/kanvuro）\n"
    "環境変数: KANVURO_HOME、KANVURO_SITE_BASE、KANVURO_WEATHER_BASE\n";

// Whether the command line asks for the usage: before the toolkit starts, so that it needs no
// display.
bool AsksForHelp(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  if (AsksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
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
