// kanvuro-sample-site: the bundled listings site as a program. Prints
// "listening on http://127.0.0.1:<port>" once it serves, and runs until SIGINT or SIGTERM.
#include "sample_site.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>

#include <pthread.h>

namespace {

// "prefix=value": the value follows the last "=", since prefixes hold query text.
bool SplitAssignment(const QString &arg, QString &prefix, QString &value) {
  // The last "=" is the split point, so "/cgi-bin/table.cgi?mmdd=0401=stall" gives the prefix
  // "/cgi-bin/table.cgi?mmdd=0401" and the value "stall".
  const qsizetype eq = arg.lastIndexOf(QChar('='));
  // Refuses a missing "=" and an empty prefix alike. An empty value still passes here, and the
  // caller has to judge it.
  if (eq <= 0) return false;
  prefix = arg.left(eq);
  value = arg.mid(eq + 1);
  return true;
}

// Returns the exit status 2 as well as printing, so that main can leave with a single "return
// Fail(...)".
int Fail(const QString &message) {
  std::fprintf(stderr, "kanvuro-sample-site: %s\n", qPrintable(message));
  return 2;
}

}  // namespace

int main(int argc, char *argv[]) {
  // Block the stop signals before any thread exists, so that only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  // Threads inherit the mask of the thread that creates them. One started with these signals
  // unblocked could receive them and end the process by the default action, without site.stop().
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("kanvuro-sample-site"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("The bundled sample listings site of Kanvuro."));
  parser.addHelpOption();
  const QCommandLineOption hostOpt(QStringLiteral("host"), QStringLiteral("Address to listen on."),
                                   QStringLiteral("address"), QStringLiteral("127.0.0.1"));
  const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                   QStringLiteral("port"), QStringLiteral("8470"));
  const QCommandLineOption latencyOpt(QStringLiteral("latency-ms"), QStringLiteral("Delay before each answer."),
                                      QStringLiteral("ms"), QStringLiteral("0"));
  const QCommandLineOption faultOpt(QStringLiteral("fault"),
                                    QStringLiteral("Fault for targets starting with prefix: "
                                                   "reset, stall, oversize, flood, error, short, redirect, trickle, silent, away. Repeatable."),
                                    QStringLiteral("prefix=kind"));
  const QCommandLineOption lengthOpt(QStringLiteral("length"),
                                     QStringLiteral("Make pages whose target starts with prefix exactly N "
                                                    "characters long. Repeatable."),
                                     QStringLiteral("prefix=N"));
  const QCommandLineOption todayOpt(QStringLiteral("today"), QStringLiteral("Fix the site's today."),
                                    QStringLiteral("YYYY-MM-DD"));
  const QCommandLineOption logOpt(QStringLiteral("log"), QStringLiteral("Append one line per request to file."),
                                  QStringLiteral("file"));
  const QCommandLineOption awayOpt(QStringLiteral("away"),
                                   QStringLiteral("Base address the away fault sends clients to "
                                                  "(default: this site as localhost)."),
                                   QStringLiteral("base"));
  parser.addOptions({hostOpt, portOpt, latencyOpt, faultOpt, lengthOpt, todayOpt, logOpt, awayOpt});
  // Handles --help and unknown options by ending the process itself, so the code below sees only
  // options that were parsed.
  parser.process(app);
  if (!parser.positionalArguments().isEmpty()) return Fail(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

  SampleSite::Options options;
  options.host = parser.value(hostOpt);
  bool ok = false;
  options.port = parser.value(portOpt).toInt(&ok);
  // toInt gives 0 for text that is no number, and 0 is a valid port here, so ok has to be tested
  // along with the range.
  if (!ok || options.port < 0 || options.port > 65535) return Fail(QStringLiteral("bad --port %1").arg(parser.value(portOpt)));
  options.latencyMs = parser.value(latencyOpt).toInt(&ok);
  if (!ok || options.latencyMs < 0) return Fail(QStringLiteral("bad --latency-ms %1").arg(parser.value(latencyOpt)));
  if (parser.isSet(todayOpt)) {
    options.today = QDate::fromString(parser.value(todayOpt), Qt::ISODate);
    if (!options.today.isValid()) return Fail(QStringLiteral("bad --today %1").arg(parser.value(todayOpt)));
  }
  for (const QString &f : parser.values(faultOpt)) {
    QString prefix, kind;
    // parseKind runs only if the split succeeded. Both failures end as nullopt and share one
    // message.
    const auto k = SplitAssignment(f, prefix, kind) ? SampleSite::parseKind(kind) : std::nullopt;
    if (!k) return Fail(QStringLiteral("bad --fault %1").arg(f));
    options.faults.emplace_back(prefix, *k);
  }
  for (const QString &l : parser.values(lengthOpt)) {
    QString prefix, n;
    // The comma expression clears ok on a failed split. Otherwise ok would still be true from an
    // earlier number, and an argument without "=" would pass as length 0.
    const int chars = SplitAssignment(l, prefix, n) ? n.toInt(&ok) : (ok = false, 0);
    if (!ok || chars < 0) return Fail(QStringLiteral("bad --length %1").arg(l));
    options.lengths.emplace_back(prefix, chars);
  }
  options.logFile = parser.value(logOpt);
  if (parser.isSet(awayOpt)) {
    options.awayBase = parser.value(awayOpt);
    if (!options.awayBase.startsWith(QLatin1String("http://")) || options.awayBase.endsWith(QChar('/')))
      return Fail(QStringLiteral("bad --away %1").arg(options.awayBase));
  }

  SampleSite site(options);
  if (!site.start()) return Fail(site.errorString());
  std::printf("listening on %s\n", qPrintable(site.baseUrl()));
  // Standard output is block buffered when it goes to a pipe. Without the flush, a parent process
  // waiting for this line would not get it while main sits in sigwait.
  std::fflush(stdout);

  int sig = 0;
  // A stop signal that came during start-up has stayed pending because it was blocked, so sigwait
  // returns at once in that case. The site is stopped in normal thread context, not inside a
  // signal handler.
  sigwait(&stopSignals, &sig);
  site.stop();
  return 0;
}
