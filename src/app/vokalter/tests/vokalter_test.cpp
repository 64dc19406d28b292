// The headless importer as a program: a run against the sample site, a stop by signal, its
// exit status and what it says when dates cannot be imported, and the refusals when the program
// folder or its settings cannot be used.
#include "addressing.h"
#include "guide_state.h"
#include "inifile.h"
#include "fixed_clock.h"
#include "japan_clock.h"
#include "pages.h"
#include "program_home.h"
#include "qstring_print.h"
#include "sample_site.h"
#include "small_disk.h"
#include "survey.h"
#include "xmltv_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>

namespace {

// With KANVURO_BIN_DIR unset this yields "/vokalter", and the waitForStarted check in start() is
// what then fails.
QString Program() { return qEnvironmentVariable("KANVURO_BIN_DIR") + "/vokalter"; }

// The line of standard error that takes the first stop signal.
const QString kStopTaken = QStringLiteral("中止します: 取り込み中の日付を終えてから終わります（もう一度で直ちに終わります）");

// The program folder, the sample site and the program's clock, fixed at noon of a day in Japan
// (the site's today is the same day).
class VokalterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    site.setToday(today);
    ASSERT_TRUE(site.start());
    home.setSite(site.baseUrl());
  }
  void writeSettings(const QMap<QString, QString> &keys) {
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
      ASSERT_TRUE(privateprofile::Write(home.ini(), "Past", it.key(), it.value()));
  }
  void start(QProcess &p, const QString &folder, const QMap<QString, QString> &extraEnv = {},
             const QStringList &args = {}) {
    QProcessEnvironment env = home.environment();
    clock.ApplyTo(env);
    env.insert("KANVURO_HOME", folder);
    for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it) env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.start(Program(), args);
    ASSERT_TRUE(p.waitForStarted());
  }
  QStringList htmlFiles() const { return QDir(home.filePath("html")).entryList(QDir::Files, QDir::Name); }
  // Every entry of a folder of the home, hidden ones included: a temporary file shows here.
  QStringList entries(const char *sub) const {
    return QDir(home.filePath(sub)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
  // The target (path and query) of a terrestrial slot page of Tokyo at the sample site, with the
  // settings of the home.
  QString slotTarget(const QDate &date, int hour) const {
    GuideState s;
    s.intMedia = Terrestrial;
    s.strkurl = "tokyo";
    return MakeListingUrl(s, date, qint16(hour), 1).mid(site.baseUrl().size());
  }
  static QStringList lines(const QByteArray &output) {
    return QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
  }

  FixedClock clock{JapanTime(QDate(2026, 12, 20), QTime(12, 0))};
  const QDate today = clock.Today();
  ProgramHome home;
  SampleSite site;
};

TEST_F(VokalterTest, ImportsTheSelectedMediaAndPrintsOneLinePerProgressText) {
  writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"check2", "1"},
                 {"strcurl", sample_site::CableStations().front().code},
                 {"intcpage", "2"}, {"maxday", "1"}});
  QProcess p;
  start(p, home.path());
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  const QByteArray err = p.readAllStandardError();
  EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
  // Nothing went wrong: standard error holds the summary only.
  EXPECT_EQ(lines(err), QStringList{"vokalter: 保存 9 日、見送り 0 日、失敗 0 日"});
  const QString y = today.addDays(-1).toString("yyyy/MM/dd");
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  // Terrestrial: 3 dates of 1 + 6 texts; cable pages 1 and 2: 3 dates of 1 + 3 texts each.
  ASSERT_EQ(lines.size(), 21 + 12 + 12);
  EXPECT_EQ(lines[0], " VHF_BS  " + y + "を調査中");
  EXPECT_EQ(lines[1], " VHF_BS  " + y + "-05を編集中");
  EXPECT_EQ(lines[21], " CATV-1  " + y + "を調査中");
  EXPECT_EQ(lines.last(), " CATV-2  " + today.addDays(1).toString("yyyy/MM/dd") + "-18を編集中");
  EXPECT_EQ(htmlFiles().size(), 9);
  EXPECT_TRUE(QFile::exists(home.filePath("image/koe.gif")));
  EXPECT_TRUE(QFile::exists(home.filePath("html/11" + today.toString("yyyyMMdd") + ".htm")));
  EXPECT_TRUE(QFile::exists(home.filePath("html/32" + today.toString("yyyyMMdd") + ".htm")));
}

// The dates of a run are Japan's whatever the machine's zone: at 20:00 UTC on New Year's Eve it
// is already New Year's Day in Japan, so yesterday is 31 December (a machine that took its own
// zone for the listings' would start with 30 December).
TEST_F(VokalterTest, TheDatesAreJapansInEveryZone) {
  clock.Set(YearEndInstant());
  site.setToday(clock.Today());
  writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"maxday", "0"}});
  for (const char *zone : {"UTC", "America/Los_Angeles", "Asia/Tokyo", "Pacific/Kiritimati"}) {
    SCOPED_TRACE(zone);
    QDir(home.html()).removeRecursively();
    QProcess p;
    start(p, home.path(), {{"TZ", zone}});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(htmlFiles(), (QStringList{"1120271231.htm", "1120280101.htm"}));
    const QStringList out = lines(p.readAllStandardOutput());
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.first(), " VHF_BS  2027/12/31を調査中");
  }
}

TEST_F(VokalterTest, StopSignalFinishesTheCurrentDateThenExits) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    QDir(home.filePath("html")).removeRecursively();
    writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"check7", "1"}, {"maxday", "10"}});
    site.setLatencyMs(30);
    QProcess p;
    start(p, home.path());
    // Wait for the first slot text of the second date, then ask to stop.
    const QString second = today.toString("yyyy/MM/dd");
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (!QString::fromUtf8(out).contains(second + "-05を編集中") && timer.elapsed() < 30000) {
      p.waitForReadyRead(100);
      out += p.readAllStandardOutput();
    }
    ASSERT_TRUE(QString::fromUtf8(out).contains(second + "-05を編集中"));
    ::kill(pid_t(p.processId()), sig);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 3);
    EXPECT_EQ(lines(p.readAllStandardError()),
              (QStringList{"vokalter: " + kStopTaken, "vokalter: 保存 2 日、見送り 0 日、失敗 0 日、未調査 22 日（中止しました）"}));
    out += p.readAllStandardOutput();
    // Yesterday and today are stored; no later date and no BS digital page.
    EXPECT_EQ(htmlFiles().size(), 2);
    EXPECT_FALSE(QString::fromUtf8(out).contains("BSDigital"));
    EXPECT_TRUE(QString::fromUtf8(out).trimmed().endsWith(second + "-25を編集中"));
  }
}

TEST_F(VokalterTest, AReaderThatGoesAwayDoesNotEndTheRun) {
  writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"maxday", "2"}});
  site.setLatencyMs(20);
  QProcess p;
  // The program as a shell would start it: with the default action of SIGPIPE.
  p.setChildProcessModifier([]() { ::signal(SIGPIPE, SIG_DFL); });
  start(p, home.path());
  ASSERT_TRUE(p.waitForReadyRead(30000));
  p.closeReadChannel(QProcess::StandardOutput);  // every later progress line meets a closed pipe
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  // Every date written whole, nothing half-written left behind.
  QStringList expected;
  for (int off = -1; off <= 2; ++off) expected << "11" + today.addDays(off).toString("yyyyMMdd") + ".htm";
  EXPECT_EQ(QDir(home.filePath("html")).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
  for (const QString &name : expected) {
    QFile f(home.filePath("html/" + name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().endsWith("</TABLE></BODY></HTML>")) << name.toStdString();
  }
}

TEST_F(VokalterTest, ASecondStopSignalEndsTheRunAtOnce) {
  // Today's second slot page trickles in a byte at a time: within the idle timeout for ever, so
  // the first signal's "after the current date" would wait for the whole-transfer deadline.
  writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"check3", "0"}, {"maxday", "2"}});
  const QString trickling = slotTarget(today, 9);
  site.addFault(trickling, SampleSite::Kind::Trickle);
  ASSERT_TRUE(QDir(home.path()).mkpath("html"));
  const QString old = home.filePath("html/11" + today.toString("yyyyMMdd") + ".htm");
  {
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("earlier page of today");
  }
  for (int second : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(second);
    site.clearRequests();
    QProcess p;
    start(p, home.path());
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (!site.requests().contains(trickling) && timer.elapsed() < 30000) {
      p.waitForReadyRead(50);
      out += p.readAllStandardOutput();
    }
    ASSERT_TRUE(site.requests().contains(trickling));
    // The first signal is taken (the program says so) and the run goes on with the date.
    ::kill(pid_t(p.processId()), SIGTERM);
    QByteArray err;
    while (!err.contains(kStopTaken.toUtf8()) && p.state() == QProcess::Running && timer.elapsed() < 30000) {
      p.waitForReadyRead(50);
      err += p.readAllStandardError();
    }
    ASSERT_TRUE(err.contains(kStopTaken.toUtf8())) << err.toStdString();
    ASSERT_EQ(p.state(), QProcess::Running) << "the first signal ended the run";
    ::kill(pid_t(p.processId()), second);
    ASSERT_TRUE(p.waitForFinished(5000)) << "the second signal did not end the run";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + second);
    err += p.readAllStandardError();
    EXPECT_EQ(lines(err), (QStringList{"vokalter: " + kStopTaken,
                                       "vokalter: 保存 1 日、見送り 0 日、失敗 0 日、未調査 3 日（中止しました）"}));
    // Yesterday stored whole, today's earlier page as it was, nothing else in the folders.
    EXPECT_EQ(entries("html"), (QStringList{"11" + today.addDays(-1).toString("yyyyMMdd") + ".htm",
                                            "11" + today.toString("yyyyMMdd") + ".htm"}));
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("earlier page of today"));
    for (const QString &name : entries("image")) EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
    EXPECT_TRUE(site.requests().filter(today.addDays(1).toString("MMdd")).isEmpty());
  }
}

TEST_F(VokalterTest, KilledInTheMiddleOfADateEveryPageFileStaysWhole) {
  writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"check3", "0"}, {"maxday", "3"}});
  ASSERT_TRUE(QDir(home.path()).mkpath("html"));
  const QString old = home.filePath("html/11" + today.toString("yyyyMMdd") + ".htm");
  {
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("earlier page of today");
  }
  site.setLatencyMs(40);
  QProcess p;
  start(p, home.path());
  QByteArray out;
  QElapsedTimer timer;
  timer.start();
  const QString during = ShortDate(today) + "-17を編集中";  // today's slot pages on their way
  while (!QString::fromUtf8(out).contains(during) && timer.elapsed() < 30000) {
    p.waitForReadyRead(20);
    out += p.readAllStandardOutput();
  }
  ASSERT_TRUE(QString::fromUtf8(out).contains(during));
  p.kill();
  ASSERT_TRUE(p.waitForFinished(5000));
  // Yesterday whole, today as it was; whatever else the kill left is hidden from the store.
  EXPECT_EQ(htmlFiles(), (QStringList{"11" + today.addDays(-1).toString("yyyyMMdd") + ".htm",
                                      "11" + today.toString("yyyyMMdd") + ".htm"}));
  QFile f(old);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("earlier page of today"));
  QFile y(home.filePath("html/" + htmlFiles().first()));
  ASSERT_TRUE(y.open(QIODevice::ReadOnly));
  EXPECT_TRUE(y.readAll().endsWith("</TABLE></BODY></HTML>"));
  for (const QString &name : entries("html"))
    EXPECT_TRUE(!name.startsWith('.') || name.endsWith(".tmp")) << name.toStdString();
}

// Killed at any moment of a run (after each of its progress lines in turn, wherever it then is:
// fetching, writing, committing a date's files while the next date's pages are on their way),
// every page and picture of the store is the one an earlier run left or the new one, whole; and a
// new page is there only with every picture it shows.
TEST_F(VokalterTest, KilledAtAnyMomentEveryFileIsTheOldOrTheNewOne) {
  writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"check3", "0"}, {"maxday", "1"}});
  site.setLatencyMs(10);
  QProcess whole;
  start(whole, home.path());
  ASSERT_TRUE(whole.waitForFinished(60000));
  ASSERT_EQ(whole.exitCode(), 0);
  QMap<QString, QByteArray> fresh;  // "html/<name>" or "image/<name>": what every run writes
  for (const char *sub : {"html", "image"})
    for (const QString &name : QDir(home.filePath(sub)).entryList(QDir::Files)) {
      QFile f(home.filePath(QString(sub) + "/" + name));
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      fresh[QString(sub) + "/" + name] = f.readAll();
    }
  ASSERT_EQ(htmlFiles().size(), 3);
  const auto earlier = [](const QString &path) { return ("earlier " + path).toUtf8(); };
  const QRegularExpression picture(QStringLiteral("IMG SRC=\"\\.\\./image/([^\"]+)\""));

  for (int line = 1; line <= 21; ++line) {
    SCOPED_TRACE(line);
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
      QFile f(home.filePath(it.key()));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(earlier(it.key())) > 0);
    }
    QProcess p;
    start(p, home.path());
    QByteArray out;
    while (out.count('\n') < line && p.state() == QProcess::Running) {
      p.waitForReadyRead(1000);
      out += p.readAllStandardOutput();
    }
    p.kill();
    ASSERT_TRUE(p.waitForFinished(10000));
    for (const char *sub : {"html", "image"})
      for (const QString &name : QDir(home.filePath(sub)).entryList(QDir::Files))
        EXPECT_TRUE(fresh.contains(QString(sub) + "/" + name)) << name.toStdString();
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
      QFile f(home.filePath(it.key()));
      ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << it.key().toStdString();
      const QByteArray now = f.readAll();
      EXPECT_TRUE(now == it.value() || now == earlier(it.key())) << it.key().toStdString();
      if (now != it.value() || !it.key().startsWith("html/")) continue;
      for (auto m = picture.globalMatch(QString::fromLatin1(now)); m.hasNext();) {
        const QString shown = "image/" + m.next().captured(1);
        QFile g(home.filePath(shown));
        EXPECT_TRUE(g.open(QIODevice::ReadOnly) && g.readAll() == fresh.value(shown))
            << it.key().toStdString() << " is there without " << shown.toStdString();
      }
    }
  }
}

TEST_F(VokalterTest, ExitStatusAndLinesTellWhichDatesWereNotImported) {
  writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"check3", "0"}, {"maxday", "1"}});
  const QString y = ShortDate(today.addDays(-1)), t = ShortDate(today), m = ShortDate(today.addDays(1));
  const auto slot = [&](const QDate &d, int hour) { return slotTarget(d, hour); };
  sample_site::RefusingPort refusing;
  SampleSite silent;
  ASSERT_TRUE(silent.start());
  silent.addFault("/", SampleSite::Kind::Silent);
  struct Case {
    const char *what;
    std::function<void()> arrange;
    QString base;  // empty: the sample site
    int exitCode;
    QStringList errorLines;  // before the summary, each a prefix of its line
    QString summary;
  } cases[] = {
      {"every date stored", [] {}, {}, 0, {}, "保存 3 日、見送り 0 日、失敗 0 日"},
      {"a date without a listing", [&] { site.setLength(slot(today, 5), 19999); }, {}, 0, {},
       "保存 2 日、見送り 1 日、失敗 0 日"},
      {"a slot page reset", [&] { site.addFault(slot(today, 13), SampleSite::Kind::Reset); }, {}, 1,
       {"vokalter: VHF_BS " + t + ": 接続が切れました (reset"}, "保存 2 日、見送り 0 日、失敗 1 日"},
      {"a busy page and a page too large",
       [&] {
         site.addFault(slot(today.addDays(-1), 21), SampleSite::Kind::Short);
         site.addFault(slot(today.addDays(1), 9), SampleSite::Kind::Oversize);
       },
       {}, 1,
       {"vokalter: VHF_BS " + y + ": 番組表ではありません (not a listing", "vokalter: VHF_BS " + m + ": 応答が大きすぎます (too large"},
       "保存 1 日、見送り 0 日、失敗 2 日"},
      {"nothing listening", [] {}, refusing.baseUrl(), 1,
       {"vokalter: VHF_BS " + y + ": 接続を拒否されました (refused", "vokalter: VHF_BS " + t + ": 接続を拒否されました (refused",
        "vokalter: サイトに接続できません (" + refusing.baseUrl() + "): VHF_BS 以降の日付は取り込みません"},
       "保存 0 日、見送り 0 日、失敗 2 日"},
      {"never answers", [] {}, silent.baseUrl(), 1,
       {"vokalter: VHF_BS " + y + ": 応答がありません (timed out", "vokalter: VHF_BS " + t + ": 応答がありません (timed out",
        "vokalter: サイトに接続できません ("},
       "保存 0 日、見送り 0 日、失敗 2 日"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    site.clearFaults();
    site.clearLengths();
    QDir(home.filePath("html")).removeRecursively();
    c.arrange();
    QProcess p;
    QMap<QString, QString> env{{"KANVURO_TIMEOUT_MS", "500"}};
    if (!c.base.isEmpty()) env.insert("KANVURO_SITE_BASE", c.base);
    start(p, home.path(), env);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.exitCode);
    const QStringList err = lines(p.readAllStandardError());
    ASSERT_EQ(err.size(), c.errorLines.size() + 1) << err.join('\n').toStdString();
    for (qsizetype i = 0; i < c.errorLines.size(); ++i)
      EXPECT_TRUE(err[i].startsWith(c.errorLines[i])) << err[i].toStdString();
    EXPECT_EQ(err.last(), "vokalter: " + c.summary);
    for (const QString &name : entries("html")) EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
  }
  EXPECT_EQ(silent.requests().size(), 2);
}

// The program on a full disk: nothing can be stored, and the exit status and the lines say so.
TEST_F(VokalterTest, AFullDiskIsReportedNotPassedOver) {
  SMALL_DISK_OR_RETURN(disk, 512 * 1024);
  const QString folder = disk.Path();
  const QMap<QString, QString> keys{{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"maxday", "0"}};
  // Written directly because writeSettings() only serves the home folder, and before the disk is
  // filled, while there is still room.
  for (auto it = keys.cbegin(); it != keys.cend(); ++it)
    ASSERT_TRUE(privateprofile::Write(folder + "/iniTevimo.ini", "Past", it.key(), it.value()));
  // Both folders must exist before Fill(): a program that cannot create them refuses to start with
  // status 2, and the import under test would never run.
  ASSERT_TRUE(QDir(folder).mkpath("html"));
  ASSERT_TRUE(QDir(folder).mkpath("image"));
  ASSERT_GT(disk.Fill(), 0);
  QProcess p;
  start(p, folder);
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 1);
  const QStringList err = lines(p.readAllStandardError());
  // maxday 0 leaves yesterday and today: two lines for dates plus the summary, and no line about
  // an unreachable site.
  ASSERT_EQ(err.size(), 3) << err.join('\n').toStdString();
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(err[i].contains("ディスクに空きがありません (disk full")) << err[i].toStdString();
  EXPECT_EQ(err.last(), "vokalter: 保存 0 日、見送り 0 日、失敗 2 日");
  EXPECT_TRUE(QDir(folder + "/html").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(VokalterTest, RefusesAFolderOrSettingsItCannotUse) {
  struct Case {
    const char *what;
    QString folder;
    const char *message;
    QMap<QString, QString> env;
  };
  QTemporaryDir empty;
  QTemporaryDir unset;
  QTemporaryDir folderOfThatName, pipeOfThatName;
  ASSERT_TRUE(QDir(folderOfThatName.path()).mkdir("iniTevimo.ini"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipeOfThatName.filePath("iniTevimo.ini")).constData(), 0600), 0);
  ASSERT_TRUE(privateprofile::Write(unset.filePath("iniTevimo.ini"), "Past", "check9", "1"));
  writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}});
  const Case cases[] = {
      {"missing folder", home.filePath("no/such/folder"), "プログラムフォルダがありません", {}},
      {"no settings file", empty.path(), "設定ファイルがありません", {}},
      {"a folder of that name", folderOfThatName.path(), "設定ファイルの場所にフォルダがあります", {}},
      {"a pipe of that name", pipeOfThatName.path(), "設定ファイルが通常のファイルではありません", {}},
      {"no broadcast area", unset.path(), "放送地域が設定されていません", {}},
      {"bad timeout", home.path(), "KANVURO_TIMEOUT_MS が正しくありません", {{"KANVURO_TIMEOUT_MS", "soon"}}},
      {"bad deadline", home.path(), "KANVURO_DEADLINE_MS が正しくありません", {{"KANVURO_DEADLINE_MS", "0"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QProcess p;
    start(p, c.folder, c.env);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QString::fromUtf8(c.message)));
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
  }
  EXPECT_TRUE(site.requests().isEmpty());
  EXPECT_FALSE(QDir(empty.path()).exists("html"));
}

// --xmltv: after the run the stored listings go to the file as XMLTV, the same document that
// kanvuro-xmltv writes of the store.
TEST_F(VokalterTest, WritesTheListingsAsXmltvAfterTheRun) {
  writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"check2", "1"},
                 {"strcurl", sample_site::CableStations().front().code}, {"intcpage", "1"}, {"maxday", "1"}});
  const QString path = home.filePath("listings.xml");
  QProcess p;
  start(p, home.path(), {}, {"--xmltv", path});
  ASSERT_TRUE(p.waitForFinished(60000));
  const QStringList err = lines(p.readAllStandardError());
  EXPECT_EQ(p.exitCode(), 0) << err.join('\n').toStdString();
  ASSERT_EQ(err.size(), 2) << err.join('\n').toStdString();
  EXPECT_EQ(err[0], "vokalter: 保存 6 日、見送り 0 日、失敗 0 日");
  EXPECT_TRUE(QRegularExpression("^vokalter: XMLTV: " + QRegularExpression::escape(path) + " に 13 局 [0-9]+ 番組を書きました$")
                  .match(err[1]).hasMatch())
      << err[1].toStdString();
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray document = written.readAll();
  const xmltv_test::Document d = xmltv_test::Parse(document);
  ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
  EXPECT_TRUE(d.programmes.front().start.startsWith(today.addDays(-1).toString("yyyyMMdd")));
  EXPECT_EQ(d.programmes.back().stop, today.addDays(2).toString("yyyyMMdd") + "050000 +0900");
  ASSERT_NO_FATAL_FAILURE(xmltv_test::ExpectToolsAccept(path));

  QProcess xmltv;
  QProcessEnvironment env = home.environment();
  clock.ApplyTo(env);
  xmltv.setProcessEnvironment(env);
  xmltv.start(qEnvironmentVariable("KANVURO_BIN_DIR") + "/kanvuro-xmltv", {});
  ASSERT_TRUE(xmltv.waitForFinished(60000));
  EXPECT_EQ(xmltv.exitCode(), 0);
  EXPECT_EQ(xmltv.readAllStandardOutput(), document);
}

TEST_F(VokalterTest, AnXmltvFileThatCannotBeWrittenHasAnExitStatusOfItsOwn) {
  writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"check3", "0"}, {"maxday", "0"}});
  const QString path = home.filePath("no/such/folder/listings.xml");
  const struct {
    const char *what;
    std::function<void()> arrange;
    int exitCode;
    QString summary;
  } cases[] = {
      {"every date stored", [] {}, 4, "保存 2 日、見送り 0 日、失敗 0 日"},
      // The abandoned date's status wins.
      {"a date abandoned", [&] { site.addFault(slotTarget(today, 13), SampleSite::Kind::Reset); }, 1,
       "保存 1 日、見送り 0 日、失敗 1 日"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    QDir(home.html()).removeRecursively();
    c.arrange();
    QProcess p;
    start(p, home.path(), {}, {"--xmltv=" + path});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), c.exitCode);
    const QStringList err = lines(p.readAllStandardError());
    ASSERT_GE(err.size(), 2);
    EXPECT_EQ(err[err.size() - 2], "vokalter: " + c.summary);
    EXPECT_TRUE(err.last().startsWith("vokalter: XMLTV: ファイルに書き込めません: " + path + " (")) << err.last().toStdString();
    EXPECT_FALSE(htmlFiles().isEmpty());
  }
  EXPECT_FALSE(QFileInfo::exists(home.filePath("no")));
}

TEST_F(VokalterTest, BadArgumentsFetchNothing) {
  writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"maxday", "0"}});
  const struct {
    QStringList args;
    const char *message;
  } cases[] = {
      {{"--xmltv"}, "--xmltv のファイル名がありません"},
      {{"--xmltv="}, "--xmltv のファイル名が空です"},
      {{"--today"}, "知らない引数です: --today"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess p;
    start(p, home.path(), {}, c.args);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).startsWith("vokalter: " + QString::fromUtf8(c.message)));
  }
  EXPECT_TRUE(site.requests().isEmpty());
  QProcess help;
  start(help, home.path(), {}, {"--help"});
  ASSERT_TRUE(help.waitForFinished(30000));
  EXPECT_EQ(help.exitCode(), 0);
  EXPECT_TRUE(QString::fromUtf8(help.readAllStandardOutput()).startsWith("使い方: vokalter [--xmltv ファイル]"));
  EXPECT_TRUE(site.requests().isEmpty());
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
