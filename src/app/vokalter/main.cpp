// vokalter: the headless import run. Imports the media that the settings file of the program
// folder selects, through the same import code as the window, and prints every progress text
// as one line. SIGINT and SIGTERM ask the run to stop: the current date is finished first; a
// second one ends the fetch under way and the program at once (the date under way is not
// stored; every file stays whole).
//
// Standard error gets one line per date that could not be imported, a line when the site could
// not be reached, a line when the first stop signal is taken, and a closing summary. Exit status: 0 when every date was stored, already
// present, or without a listing on the site; 1 when a date was abandoned or the site could not be
// reached; 2 on an unknown argument or when the program folder or its settings cannot be used;
// 3 when a stop signal ended the run before its last date (the summary counts the dates not
// looked at); 4 when the XMLTV file of --xmltv could not be written after a run that was
// otherwise whole; 128 + the signal number when a second stop signal ended the run. --help
// prints the usage.
//
// With --xmltv FILE the stored listings (all dates and media) are written to FILE as XMLTV after
// the run, so that a scheduled import also feeds the programs that read XMLTV. A run ended by a
// second stop signal writes none.
//
// KANVURO_TIMEOUT_MS and KANVURO_DEADLINE_MS set the HTTP client's transfer timeout (idle time)
// and whole-transfer deadline, in milliseconds (30000 and 60000 unless set).
#include "atomic_file.h"
#include "export_file.h"
#include "fetch.h"
#include "freed_memory.h"
#include "guide_state.h"
#include "import_run.h"
#include "inet1.h"
#include "inifile.h"
#include "listbox_model.h"
#include "program_folder.h"
#include "settings.h"
#include "sites.h"
#include "store_naming.h"
#include "survey.h"
#include "xmltv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <optional>
#include <tuple>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The exit status of a run that a stop signal ended before its last date.
constexpr int kExitStopped = 3;

int g_signalFd = -1;
volatile sig_atomic_t g_stopSignals = 0;  // stop signals received so far
volatile sig_atomic_t g_lastSignal = 0;

// Only async-signal-safe calls: the count, and a byte for the notifier that the event loop of
// every fetch wait runs.
void OnStopSignal(int sig) {
  g_lastSignal = sig;
  g_stopSignals = g_stopSignals + 1;
  if (g_stopSignals == 2) ::alarm(5);  // the last resort should the run not end by itself
  const char b = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalFd, &b, 1);
}

void PrintError(const QString &message) {
  std::fprintf(stderr, "vokalter: %s\n", message.toUtf8().constData());
  std::fflush(stderr);
}

// What the first stop signal answers at once, since the date under way may take a while.
QString StopAcknowledgement() {
  return QStringLiteral("中止します: 取り込み中の日付を終えてから終わります（もう一度で直ちに終わります）");
}

int Fail(const QString &message) {
  PrintError(message);
  return 2;
}

// A positive number of milliseconds from the environment, or the default when it is not set.
bool MillisecondsFromEnvironment(const char *name, int defaultMs, int &ms) {
  const QByteArray value = qgetenv(name);
  ms = defaultMs;
  if (value.isEmpty()) return true;
  bool ok = false;
  ms = value.toInt(&ok);
  return ok && ms > 0;
}

class LinePrinter : public ImportProgress {
 public:
  void ShowProgress(const QString &text) override {
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
  }
  void DateDone(const DateReport &report) override {
    if (report.outcome != DateOutcome::Abandoned) return;
    QString line = QStringLiteral("%1 %2: %3 (%4").arg(report.caption, ShortDate(report.date),
                                                        DateCauseText(report.cause), DateCauseName(report.cause));
    if (!report.detail.isEmpty()) line += QStringLiteral("; ") + report.detail;
    PrintError(line + QStringLiteral(")"));
  }
  void SiteUnreachable(const QString &caption) override {
    PrintError(QStringLiteral("%1 (%2): %3 以降の日付は取り込みません")
                   .arg(SiteUnreachableText(), SiteBase(), caption));
  }
};

// The usage that --help prints; the manual pages vokalter.1 and vokalter.ja.1 say the same.
const char kUsage[] =
    "使い方: vokalter [--xmltv ファイル] [-h|--help]\n"
    "プログラムフォルダの設定ファイル (iniTevimo.ini) のとおりに、番組表をウィンドウなしで一度取り込みます。\n"
    "  --xmltv ファイル  取り込みのあと、保存した番組表を XMLTV でこのファイルに書く\n"
    "  -h, --help   この説明を表示する\n"
    "プログラムフォルダ: KANVURO_HOME、なければ実行ファイルのフォルダ（書き込めるとき）、\n"
    "  それもなければ $XDG_DATA_HOME/kanvuro（既定は ~/.local/share/kanvuro）\n"
    "環境変数: KANVURO_HOME、KANVURO_SITE_BASE、KANVURO_TIMEOUT_MS、KANVURO_DEADLINE_MS\n"
    "SIGINT と SIGTERM: 取り込み中の日付を終えてから終わる。二度目で直ちに終わる\n"
    "終了コード: 0 すべての日付を保存した、既にあった、または番組表がない\n"
    "  1 失敗した日付がある、またはサイトにつながらない\n"
    "  2 引数の誤り、またはプログラムフォルダか設定を使えない（何も取り込まない）\n"
    "  3 最後の日付の前に中止した（見ていない日付を要約に数える）\n"
    "  4 XMLTV のファイルを書けなかった（取り込みはできた）\n"
    "  128 + シグナル番号 二度目の SIGINT か SIGTERM で直ちに終わった\n";

constexpr int kExitXmltvNotWritten = 4;

// The arguments: none, --xmltv FILE, or --help. Fills xmltv (empty when not asked for); the exit
// status when the program is to end at once (--help, a bad argument).
std::optional<int> ParseArguments(const QStringList &args, QString &xmltv) {
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &arg = args[i];
    if (arg == u"-h" || arg == u"--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == u"--xmltv" && i + 1 < args.size()) {
      xmltv = args[++i];
    } else if (arg.startsWith(u"--xmltv=")) {
      xmltv = arg.mid(8);
    } else {
      PrintError(arg == u"--xmltv" ? QStringLiteral("--xmltv のファイル名がありません")
                                   : QStringLiteral("知らない引数です: %1").arg(arg));
      std::fputs(kUsage, stderr);
      return 2;
    }
    if (xmltv.isEmpty()) return Fail(QStringLiteral("--xmltv のファイル名が空です"));
  }
  return std::nullopt;
}

// Writes the stored listings to the XMLTV file and says so; false when it could not be written.
bool WriteXmltv(const QString &path) {
  KeepFreedMemoryForPages();
  const XmltvListings listings = BuildXmltv({});
  QString line;
  bool ok = true;
  if (listings.status == StorePageList::StoreUnreadable) {
    line = listings.message;
    ok = false;
  } else if (listings.programmes == 0) {
    line = QStringLiteral("保存された番組がないので書きませんでした: %1").arg(path);
  } else if (const ExportSave saved = SaveExport(path, listings.document); saved.status != ExportSave::Saved) {
    line = saved.message;
    ok = false;
  } else {
    line = QStringLiteral("%1 に %2 局 %3 番組を書きました").arg(path).arg(listings.channels).arg(listings.programmes);
  }
  if (const QString skipped = SkippedPagesText(listings.unreadablePages, listings.linkedPages); !skipped.isEmpty())
    line += QStringLiteral("（%1）").arg(skipped);
  PrintError(QStringLiteral("XMLTV: ") + line);
  return ok;
}

// The program folder and its settings file as the run needs them: the folder there, the file
// readable, a broadcast area set. Fills state from the file; the message of the refusal else.
std::optional<QString> LoadSettings(GuideState &state) {
  const QString folder = ProgramFolder();
  if (!QFileInfo(folder).isDir()) return QStringLiteral("プログラムフォルダがありません: %1").arg(folder);
  const QString ini = GetIniPath();
  const IniFileState iniState = GetIniFileState(ini);
  if (iniState == IniFileState::Missing) return QStringLiteral("設定ファイルがありません: %1").arg(ini);
  if (iniState != IniFileState::Readable) return IniFileProblem(iniState, ini);
  // The settings as the window reads them at its start.
  LoadGuideState(state);
  if (state.strken.isEmpty())
    return QStringLiteral("放送地域が設定されていません (%1 の %2)").arg(ini, settings::StrkenKeyName());
  return std::nullopt;
}

// The client's timeout and deadline from the environment; the message of a bad value else.
std::optional<QString> ConfigureClient(Inet1 &inet) {
  int timeoutMs = 0, deadlineMs = 0;
  for (const auto &[name, defaultMs, ms] : {std::tuple{"KANVURO_TIMEOUT_MS", Inet1::kDefaultTimeoutMs, &timeoutMs},
                                            std::tuple{"KANVURO_DEADLINE_MS", Inet1::kDefaultDeadlineMs, &deadlineMs}}) {
    if (!MillisecondsFromEnvironment(name, defaultMs, *ms))
      return QStringLiteral("%1 が正しくありません: %2").arg(QLatin1String(name), qEnvironmentVariable(name));
  }
  inet.setTimeoutMs(timeoutMs);
  inet.setDeadlineMs(deadlineMs);
  return std::nullopt;
}

// Stop requests: the signal handler only writes a byte; the notifier, run by the event loop
// that every fetch waits in, turns the first into the stop flag, and the second into an abort
// of the fetch under way, after which the run ends at once. False when it cannot be set up.
bool HandleStopSignals(QSocketNotifier *&notifier, GuideState &state, Inet1 &inet) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  g_signalFd = fds[1];
  const int readFd = fds[0];
  notifier = new QSocketNotifier(readFd, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [readFd, &state, &inet]() {
    char buf[16];
    while (::read(readFd, buf, sizeof buf) > 0) {
    }
    if (state.bytCancel != 1 && g_stopSignals == 1) PrintError(StopAcknowledgement());
    state.bytCancel = 1;
    if (g_stopSignals >= 2) inet.Abort();
  });
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  return true;
}

// The closing summary on standard error, and the exit status of the run.
int Finish(const ImportTally &tally, const GuideState &state) {
  QString summary = QStringLiteral("保存 %1 日、見送り %2 日、失敗 %3 日")
                        .arg(tally.stored)
                        .arg(tally.PassedOver())
                        .arg(tally.abandoned);
  // A stop that came during the last date left nothing out: the run is complete.
  const int notLookedAt = tally.notLookedAt + tally.stopped;
  const bool stopped = state.bytCancel == 1 && notLookedAt > 0;
  if (stopped) summary += QStringLiteral("、未調査 %1 日（中止しました）").arg(notLookedAt);
  PrintError(summary);
  if (g_stopSignals >= 2) return 128 + g_lastSignal;
  if (stopped) return kExitStopped;
  return tally.abandoned > 0 || tally.siteUnreachable ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  IgnoreFileSizeSignal();
  QCoreApplication app(argc, argv);
  QString xmltv;
  if (const std::optional<int> done = ParseArguments(app.arguments().mid(1), xmltv)) return *done;

  GuideState state;
  if (const std::optional<QString> refused = LoadSettings(state)) return Fail(*refused);
  Inet1 inet;
  if (const std::optional<QString> refused = ConfigureClient(inet)) return Fail(*refused);

  QDir dir(ProgramFolder());
  for (const QString &sub : {kHtmlFolderName, kImageFolderName}) {
    if (!dir.exists(sub) && !dir.mkpath(sub))
      return Fail(QStringLiteral("フォルダを作成できません: %1").arg(dir.filePath(sub)));
  }
  RemoveStaleStoreTemporaries();

  QSocketNotifier *notifier = nullptr;
  if (!HandleStopSignals(notifier, state, inet)) return Fail(QStringLiteral("socketpair に失敗しました"));
  // A reader that goes away (output piped into a pager that quits) must not kill the run in the
  // middle of a page file: the progress lines are then lost, the import goes on. (Qt's sockets
  // set this too once the first one opens; the run does not rely on that.)
  ::signal(SIGPIPE, SIG_IGN);

  ListBoxModel list3(true);
  LinePrinter printer;
  state.bytCancel = 0;
  const ImportTally tally = RunImportSequence(state, inet, list3, printer);
  const int status = Finish(tally, state);
  if (g_stopSignals >= 2 || xmltv.isEmpty()) return status;
  if (!WriteXmltv(xmltv) && status == 0) return kExitXmltvNotWritten;
  return status;
}
