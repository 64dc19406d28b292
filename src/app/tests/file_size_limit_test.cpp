// The programs that write files under a file size limit (ulimit -f): a write past the limit fails
// with EFBIG and takes the writer's own failure path, instead of SIGXFSZ ending the program and
// leaving its temporary file behind. (vokalter's import under the limit: vokalter_hostile_test.)
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

QString Bin(const char *program) {
  QString dir = qEnvironmentVariable("KANVURO_BIN_DIR");
  if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath();
  return dir + QLatin1Char('/') + QLatin1String(program);
}

QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// Bytes that no compression makes smaller.
QByteArray RandomBytes(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(21);
  for (char &b : bytes) b = char(generator.bounded(256));
  return bytes;
}

TEST(FileSizeLimit, TheArchiverReportsAnArchiveItCannotWriteAndKeepsTheOldOne) {
  QTemporaryDir tmp;
  ASSERT_TRUE(QDir(tmp.path()).mkpath("first") && QDir(tmp.path()).mkpath("more") && QDir(tmp.path()).mkpath("usb"));
  WriteAll(tmp.filePath("first/koe.gif"), "GIF89a");
  QProcess first;
  first.start(Bin("kanvuro-unlha"), {"a", tmp.filePath("usb/html"), tmp.filePath("first/*")});
  ASSERT_TRUE(first.waitForFinished(30000));
  ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
  const QByteArray archive = ReadAll(tmp.filePath("usb/html.lzh"));

  // Three pages of 100 KB that do not pack: the new archive would pass the limit of 64 KB.
  for (int i = 0; i < 3; ++i) WriteAll(tmp.filePath(QStringLiteral("more/112026122%1.htm").arg(i)), RandomBytes(100000));
  QProcess more;
  more.setChildProcessModifier([] {
    const rlimit size{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &size);
  });
  more.start(Bin("kanvuro-unlha"), {"a", tmp.filePath("usb/html"), tmp.filePath("more/*")});
  ASSERT_TRUE(more.waitForFinished(30000));
  ASSERT_EQ(more.exitStatus(), QProcess::NormalExit) << "ended by a signal";
  EXPECT_EQ(more.exitCode(), 1);
  const QString reason = QString::fromLocal8Bit(more.readAllStandardError());
  EXPECT_TRUE(reason.contains(tmp.filePath("usb/html.lzh"))) << reason.toStdString();
  EXPECT_EQ(ReadAll(tmp.filePath("usb/html.lzh")), archive);
  EXPECT_EQ(QDir(tmp.filePath("usb")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"html.lzh"});
}

// The window's writes (a date's page and pictures, the settings at its close) are those of the
// import and the settings file, whose failure paths the other tests take; here it is the
// program's part: it runs with SIGXFSZ ignored, as the kernel reports it, once it has started.
TEST(FileSizeLimit, TheDesktopProgramRunsWithTheSignalIgnored) {
  QTemporaryDir home, runtime;
  const QByteArray ini = "[Past]\r\nstrkurl=tokyo\r\nstrken=\x93\x8c\x8b\x9e\r\n";  // 東京 in Shift-JIS
  WriteAll(home.filePath("iniTevimo.ini"), ini);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KANVURO_HOME", home.path());
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
  env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(Bin("kanvuro"), {});
  ASSERT_TRUE(p.waitForStarted(10000));
  // The single-instance lock is taken once the program has started up to its window.
  QDeadlineTimer deadline(60000);
  while (QDir(runtime.path()).entryList({"kanvuro-*.lock"}, QDir::Files).isEmpty() && !deadline.hasExpired() &&
         p.state() == QProcess::Running)
    QThread::msleep(20);
  ASSERT_EQ(p.state(), QProcess::Running);
  ASSERT_FALSE(QDir(runtime.path()).entryList({"kanvuro-*.lock"}, QDir::Files).isEmpty()) << "no lock taken";
  QByteArray ignored;
  for (const QByteArray &line : ReadAll(QStringLiteral("/proc/%1/status").arg(p.processId())).split('\n'))
    if (line.startsWith("SigIgn:")) ignored = line.mid(7).trimmed();
  p.kill();
  p.waitForFinished(10000);
  bool ok = false;
  const quint64 mask = ignored.toULongLong(&ok, 16);
  ASSERT_TRUE(ok) << ignored.toStdString();
  EXPECT_TRUE(mask & (quint64(1) << (SIGXFSZ - 1))) << "SigIgn: " << ignored.toStdString();
  EXPECT_EQ(ReadAll(home.filePath("iniTevimo.ini")), ini);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
