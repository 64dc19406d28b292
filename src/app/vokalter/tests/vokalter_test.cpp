// The headless importer as a program: a run against the sample site, a stop by signal, and
// the refusals when the program folder or its settings cannot be used.
#include "addressing.h"
#include "guide_state.h"
#include "inifile.h"
#include "pages.h"
#include "sample_site.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QString Program() { return qEnvironmentVariable("KANVURO_BIN_DIR") + "/vokalter"; }

class VokalterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    site.setToday(QDate::currentDate());
    ASSERT_TRUE(site.start());
  }
  void writeSettings(const QMap<QString, QString> &keys) {
    const QString ini = home.filePath("iniTevimo.ini");
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
      ASSERT_TRUE(privateprofile::Write(ini, "Past", it.key(), it.value()));
  }
  void start(QProcess &p, const QString &folder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KANVURO_HOME", folder);
    env.insert("KANVURO_SITE_BASE", site.baseUrl());
    p.setProcessEnvironment(env);
    p.start(Program(), {});
    ASSERT_TRUE(p.waitForStarted());
  }
  QStringList htmlFiles() const { return QDir(home.filePath("html")).entryList(QDir::Files, QDir::Name); }

  QTemporaryDir home;
  SampleSite site;
};

TEST_F(VokalterTest, ImportsTheSelectedMediaAndPrintsOneLinePerProgressText) {
  writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"check2", "1"},
                 {"strcurl", QString::fromLatin1(sample_site::CableStations().front().code)},
                 {"intcpage", "2"}, {"maxday", "1"}});
  QProcess p;
  start(p, home.path());
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QDate today = QDate::currentDate();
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

TEST_F(VokalterTest, StopSignalFinishesTheCurrentDateThenExits) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    QDir(home.filePath("html")).removeRecursively();
    writeSettings({{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"check7", "1"}, {"maxday", "10"}});
    site.setLatencyMs(30);
    QProcess p;
    start(p, home.path());
    // Wait for the first slot text of the second date, then ask to stop.
    const QString second = QDate::currentDate().toString("yyyy/MM/dd");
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
    EXPECT_EQ(p.exitCode(), 0);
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
  const QDate today = QDate::currentDate();
  QStringList expected;
  for (int off = -1; off <= 2; ++off) expected << "11" + today.addDays(off).toString("yyyyMMdd") + ".htm";
  EXPECT_EQ(QDir(home.filePath("html")).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
  for (const QString &name : expected) {
    QFile f(home.filePath("html/" + name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().endsWith("</TABLE></BODY></HTML>")) << name.toStdString();
  }
}

TEST_F(VokalterTest, RefusesAFolderOrSettingsItCannotUse) {
  struct Case {
    const char *what;
    QString folder;
    const char *message;
  };
  QTemporaryDir empty;
  QTemporaryDir unset;
  ASSERT_TRUE(privateprofile::Write(unset.filePath("iniTevimo.ini"), "Past", "check9", "1"));
  const Case cases[] = {
      {"missing folder", home.filePath("no/such/folder"), "プログラムフォルダがありません"},
      {"no settings file", empty.path(), "設定ファイルがありません"},
      {"no broadcast area", unset.path(), "放送地域が設定されていません"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QProcess p;
    start(p, c.folder);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QString::fromUtf8(c.message)));
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
  }
  EXPECT_TRUE(site.requests().isEmpty());
  EXPECT_FALSE(QDir(empty.path()).exists("html"));
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
