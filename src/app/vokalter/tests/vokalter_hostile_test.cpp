// The headless importer in a hostile world: sites that misbehave on purpose, signals, limits and
// what a killed run leaves behind. The program's clock is fixed (KANVURO_NOW), so the dates hold
// on any day and in any zone.
#include "fixed_clock.h"
#include "program_home.h"
#include "inifile.h"
#include "sample_site.h"
#include "store_naming.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Program() { return qEnvironmentVariable("KANVURO_BIN_DIR") + "/vokalter"; }

// The largest resident set of the children this process has waited for, in bytes.
qint64 PeakOfChildren() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return qint64(usage.ru_maxrss) * 1024;
}

void SetModified(const QString &path, qint64 secondsAgo) {
  const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - secondsAgo, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0) << path.toStdString();
}

class VokalterHostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    site.setToday(clock.Today());
    ASSERT_TRUE(site.start()) << site.errorString().toStdString();
    home.setSite(site.baseUrl());
  }
  void writeSettings(const QMap<QString, QString> &keys) {
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
      ASSERT_TRUE(privateprofile::Write(home.filePath("iniTevimo.ini"), "Past", it.key(), it.value()));
  }
  // Starts the program on the home and the site; limits (setrlimit) apply to it alone.
  void start(QProcess &p, const QMap<QString, QString> &extraEnv = {}, const std::function<void()> &limits = {}) {
    QProcessEnvironment env = home.environment();
    clock.ApplyTo(env);
    for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it) env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    if (limits) p.setChildProcessModifier(limits);
    p.start(Program(), {});
    ASSERT_TRUE(p.waitForStarted());
  }
  QString date(int offset) const { return ShortDate(clock.Today().addDays(offset)); }
  QString pageName(int offset) const { return "11" + clock.Today().addDays(offset).toString("yyyyMMdd") + ".htm"; }
  // Every entry of a folder of the home, hidden ones included: a temporary file shows here.
  QStringList entries(const QString &sub) const {
    return QDir(home.filePath(sub)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
  static QStringList lines(const QByteArray &output) { return QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts); }

  FixedClock clock{JapanTime(QDate(2026, 12, 20), QTime(12, 0))};
  ProgramHome home;
  SampleSite site;
};

TEST_F(VokalterHostileTest, AnEndlessAnswerIsTooLargeAndTakesLittleMemory) {
  // Every answer is a chunked body without end. Each date is abandoned as too large, and the
  // whole run stays within a small memory: the body is cut at the size limit as it arrives. (The
  // address space is limited too, so that a client that kept the flood would fail here rather
  // than take the machine's memory.)
  writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"maxday", "1"}});
  site.addFault("/", SampleSite::Kind::Flood);
  constexpr qint64 kPeakLimit = 64 * 1024 * 1024;
  ASSERT_LT(PeakOfChildren(), kPeakLimit) << "an earlier child of this process was already that large";
  QProcess p;
  start(p, {}, [] {
    const rlimit space{rlim_t(1) << 30, rlim_t(1) << 30};
    ::setrlimit(RLIMIT_AS, &space);
  });
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  const QStringList err = lines(p.readAllStandardError());
  ASSERT_EQ(err.size(), 4) << err.join('\n').toStdString();
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(err[i].startsWith("vokalter: VHF_BS " + date(i - 1) + ": 応答が大きすぎます (too large")) << err[i].toStdString();
  EXPECT_EQ(err.last(), "vokalter: 保存 0 日、見送り 0 日、失敗 3 日");
  EXPECT_LT(PeakOfChildren(), kPeakLimit);
  EXPECT_TRUE(entries("html").isEmpty());
}

TEST_F(VokalterHostileTest, ASiteThatTricklesEveryAnswerEndsTheRunAfterTwoDates) {
  // Never idle for the timeout, never done by the deadline: like a site that does not answer,
  // two such dates in a row end the run, and the other media are not begun.
  writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"check7", "1"}, {"maxday", "10"}});
  site.addFault("/", SampleSite::Kind::Trickle);
  QProcess p;
  start(p, {{"KANVURO_TIMEOUT_MS", "5000"}, {"KANVURO_DEADLINE_MS", "1000"}});
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  const QStringList err = lines(p.readAllStandardError());
  ASSERT_EQ(err.size(), 4) << err.join('\n').toStdString();
  EXPECT_TRUE(err[0].startsWith("vokalter: VHF_BS " + date(-1) + ": 受信が時間内に終わりません (deadline")) << err[0].toStdString();
  EXPECT_TRUE(err[1].startsWith("vokalter: VHF_BS " + date(0) + ": 受信が時間内に終わりません (deadline")) << err[1].toStdString();
  EXPECT_EQ(err[2], "vokalter: サイトに接続できません (" + site.baseUrl() + "): VHF_BS 以降の日付は取り込みません");
  EXPECT_EQ(err[3], "vokalter: 保存 0 日、見送り 0 日、失敗 2 日");
  EXPECT_EQ(site.requests().size(), 2);
  EXPECT_FALSE(QString::fromUtf8(p.readAllStandardOutput()).contains("BSDigital"));
}

TEST_F(VokalterHostileTest, AStopBeforeTheLastDateIsNoSuccess) {
  // A stop signal (Ctrl+C, or a service manager's SIGTERM) lets the current date finish. When it
  // leaves dates unlooked at, the exit status says so (3) and the summary counts them; a stop
  // during the last date leaves nothing out and the run ends as a whole one.
  struct Case {
    int signal;
    const char *media;  // "check9" alone, or with "check7"
    int maxday;
    int stopDate;  // offset of the date during which the signal comes
    int exitCode;
    QString summary;
  } cases[] = {
      {SIGINT, "both", 3, 0, 3, "保存 2 日、見送り 0 日、失敗 0 日、未調査 8 日（中止しました）"},
      {SIGTERM, "both", 3, 0, 3, "保存 2 日、見送り 0 日、失敗 0 日、未調査 8 日（中止しました）"},
      {SIGTERM, "check9", 0, 0, 0, "保存 2 日、見送り 0 日、失敗 0 日"},
  };
  site.setLatencyMs(30);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.summary.toStdString());
    QDir(home.filePath("html")).removeRecursively();
    QFile::remove(home.filePath("iniTevimo.ini"));
    writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"maxday", QString::number(c.maxday)}});
    if (QString(c.media) == "both") writeSettings({{"check7", "1"}});
    QProcess p;
    start(p);
    const QString during = " VHF_BS  " + date(c.stopDate) + "-05を編集中";
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (!QString::fromUtf8(out).contains(during) && p.state() == QProcess::Running && timer.elapsed() < 30000) {
      p.waitForReadyRead(100);
      out += p.readAllStandardOutput();
    }
    ASSERT_TRUE(QString::fromUtf8(out).contains(during));
    ::kill(pid_t(p.processId()), c.signal);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.exitCode);
    // The signal is taken at once, in the middle of the date.
    EXPECT_EQ(lines(p.readAllStandardError()),
              (QStringList{"vokalter: 中止します: 取り込み中の日付を終えてから終わります（もう一度で直ちに終わります）",
                           "vokalter: " + c.summary}));
    EXPECT_EQ(entries("html"), (QStringList{pageName(-1), pageName(0)}));
  }
}

TEST_F(VokalterHostileTest, UnderAFileSizeLimitADateIsAbandonedAndTheOldPageKept) {
  // A page file is larger than the limit (ulimit -f 200): its write fails, the date is abandoned
  // as not written, and the page stored before stays; the program is not ended by SIGXFSZ.
  writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"check3", "0"}, {"maxday", "0"}});
  ASSERT_TRUE(QDir(home.path()).mkpath("html"));
  const QString old = home.filePath("html/" + pageName(0));
  {
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("earlier page of today");
  }
  QProcess p;
  start(p, {}, [] {
    const rlimit size{200 * 1024, 200 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &size);
  });
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by a signal";
  EXPECT_EQ(p.exitCode(), 1);
  const QStringList err = lines(p.readAllStandardError());
  ASSERT_EQ(err.size(), 3) << err.join('\n').toStdString();
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(err[i].startsWith("vokalter: VHF_BS " + date(i - 1) + ": ファイルを書き込めません (write failed")) << err[i].toStdString();
  EXPECT_EQ(err.last(), "vokalter: 保存 0 日、見送り 0 日、失敗 2 日");
  EXPECT_EQ(entries("html"), QStringList{pageName(0)});
  QFile f(old);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("earlier page of today"));
  for (const QString &name : entries("image")) EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
}

TEST_F(VokalterHostileTest, TemporariesThatAKilledRunLeftGoAtTheStart) {
  // A run killed with SIGKILL leaves its hidden temporaries. The next start removes those older
  // than a few minutes from html, image and the program folder; a fresh one may belong to a
  // program that is still writing it, and stays.
  writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}});  // no media: the run only starts
  const QString stale = ".kanvuro-0123456789abcdef.tmp", fresh = ".kanvuro-fedcba9876543210.tmp";
  for (const QString &folder : {home.filePath("html"), home.filePath("image"), home.path()}) {
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &name : {stale, fresh}) {
      QFile f(folder + "/" + name);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("left by a killed run");
    }
    SetModified(folder + "/" + stale, kStaleTemporarySecs + 60);
    SetModified(folder + "/" + fresh, 60);  // by the clock the program reads, whatever the test's
  }
  QProcess p;
  start(p);
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_EQ(entries("html"), QStringList{fresh});
  EXPECT_EQ(entries("image"), QStringList{fresh});
  EXPECT_EQ(entries(""), (QStringList{fresh, "html", "image", "iniTevimo.ini"}));
}

}  // namespace
