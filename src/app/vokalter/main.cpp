// vokalter: the headless import run. Imports the media that the settings file of the program
// folder selects, through the same import code as the window, and prints every progress text
// as one line. SIGINT and SIGTERM ask the run to stop: the current date is finished first.
#include "addressing.h"
#include "guide_state.h"
#include "import_run.h"
#include "inet1.h"
#include "inifile.h"
#include "listbox_model.h"
#include "program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalFd = -1;

void OnStopSignal(int) {
  const char b = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalFd, &b, 1);
}

int Fail(const QString &message) {
  std::fprintf(stderr, "vokalter: %s\n", message.toUtf8().constData());
  return 2;
}

class LinePrinter : public ImportProgress {
 public:
  void ShowProgress(const QString &text) override {
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);

  const QString folder = ProgramFolder();
  const QFileInfo folderInfo(folder);
  if (!folderInfo.isDir()) return Fail(QStringLiteral("プログラムフォルダがありません: %1").arg(folder));
  const QFileInfo ini(GetIniPath());
  if (!ini.isFile()) return Fail(QStringLiteral("設定ファイルがありません: %1").arg(ini.filePath()));
  if (!ini.isReadable()) return Fail(QStringLiteral("設定ファイルを読めません: %1").arg(ini.filePath()));

  GuideState state;
  const QString past = QStringLiteral("Past");
  state.strken = GetIniString(past, QStringLiteral("strken"), QString());
  if (state.strken.isEmpty())
    return Fail(QStringLiteral("放送地域が設定されていません (%1 の strken)").arg(ini.filePath()));
  state.strkurl = GetIniString(past, QStringLiteral("strkurl"), QString());
  state.strcurl = GetIniString(past, QStringLiteral("strcurl"), QString());
  state.intcpage = ToInt16(GetIniInt(past, QStringLiteral("intcpage"), 0));
  state.maxday = ToInt16(GetIniInt(past, QStringLiteral("maxday"), 15));

  QDir dir(folder);
  for (const char *sub : {"html", "image"}) {
    if (!dir.exists(QString::fromLatin1(sub)) && !dir.mkpath(QString::fromLatin1(sub)))
      return Fail(QStringLiteral("フォルダを作成できません: %1").arg(dir.filePath(QString::fromLatin1(sub))));
  }

  // Stop requests: the signal handler only writes a byte; the notifier, run by the event loop
  // that every fetch waits in, turns it into the stop flag.
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return Fail(QStringLiteral("socketpair に失敗しました"));
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  g_signalFd = fds[1];
  QSocketNotifier notifier(fds[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&]() {
    char buf[16];
    while (::read(fds[0], buf, sizeof buf) > 0) {
    }
    state.bytCancel = 1;
  });
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  // A reader that goes away (output piped into a pager that quits) must not kill the run in the
  // middle of a page file: the progress lines are then lost, the import goes on. (Qt's sockets
  // set this too once the first one opens; the run does not rely on that.)
  ::signal(SIGPIPE, SIG_IGN);

  Inet1 inet;
  ListBoxModel list3(true);
  LinePrinter printer;
  state.bytCancel = 0;
  RunImportSequence(state, inet, list3, printer);
  return 0;
}
