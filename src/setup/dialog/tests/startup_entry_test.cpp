// The XDG autostart entry behind the hidden start-up box.
#include "dialog_fixture.h"
#include "startup_entry.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace {

class StartupEntryTest : public ProgramFolderTest {
 protected:
  QByteArray entryBytes() const {
    QFile f(StartupEntryPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

TEST_F(StartupEntryTest, FolderFollowsXdgConfigHome) {
  qputenv("XDG_CONFIG_HOME", "/cfg/here/");
  EXPECT_EQ(AutostartFolder(), "/cfg/here/autostart");
  EXPECT_EQ(StartupEntryPath(), "/cfg/here/autostart/Vokalter.desktop");
  qputenv("HOME", home.path().toUtf8());
  for (const char *ignored : {"", "relative/cfg"}) {
    qputenv("XDG_CONFIG_HOME", ignored);
    EXPECT_EQ(AutostartFolder(), home.path() + "/.config/autostart") << ignored;
  }
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(AutostartFolder(), home.path() + "/.config/autostart");
}

TEST_F(StartupEntryTest, ExecArgumentIsQuotedAndEscaped) {
  const struct {
    QString argument, written;
  } cases[] = {
      {"/opt/kanvuro/vokalter", R"("/opt/kanvuro/vokalter")"},
      {"/opt/kan vuro/vokalter", R"("/opt/kan vuro/vokalter")"},
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a`b", R"("/a\\`b")"},
      {"/a$HOME", R"("/a\\$HOME")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/50%/x", R"("/50%%/x")"},
      {"/a'b;c&d|e<f>g~h*i?j#k(l)m", R"("/a'b;c&d|e<f>g~h*i?j#k(l)m")"},
      {"/a\nb\tc\rd", R"("/a\nb\tc\rd")"},
      {"/番組/取込", R"("/番組/取込")"},
  };
  for (const auto &k : cases) EXPECT_EQ(DesktopExecArgument(k.argument), k.written) << k.argument.toStdString();
}

TEST_F(StartupEntryTest, CreateWritesTheEntryAndRemoveDeletesIt) {
  const QString folder = home.filePath("prog dir");
  qputenv("KANVURO_HOME", folder.toUtf8());
  ASSERT_FALSE(QDir(AutostartFolder()).exists());
  ASSERT_TRUE(CreateStartupEntry());
  EXPECT_EQ(entryBytes(), QString("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Version=1.5\n"
                                  "Name=Vokalter\n"
                                  "Comment=番組表を取込む\n"
                                  "Exec=\"" + folder + "/vokalter\"\n"
                                  "Terminal=false\n")
                              .toUtf8());
  // A second call replaces the entry as a whole.
  QFile stale(StartupEntryPath());
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write(QByteArray(4096, 'x'));
  stale.close();
  ASSERT_TRUE(CreateStartupEntry());
  EXPECT_TRUE(entryBytes().startsWith("[Desktop Entry]\n"));
  EXPECT_FALSE(entryBytes().contains('x' + QByteArray("xxx")));
  EXPECT_EQ(QDir(AutostartFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"Vokalter.desktop"})
      << "no temporary file is left behind";

  EXPECT_TRUE(RemoveStartupEntry());
  EXPECT_FALSE(QFile::exists(StartupEntryPath()));
  EXPECT_FALSE(RemoveStartupEntry()) << "nothing left to remove";
}

TEST_F(StartupEntryTest, FailuresAreReportedToTheCallerOnly) {
  // The configuration folder is a plain file: no autostart folder can be made below it.
  QFile blocker(home.filePath("config"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_FALSE(CreateStartupEntry());
  EXPECT_FALSE(RemoveStartupEntry());
  EXPECT_EQ(QFileInfo(home.filePath("config")).size(), 0);
}

// GLib's desktop-entry reader, the one that starts autostart entries on most desktops,
// starts the program of a folder whose name needs every kind of quoting.
TEST_F(StartupEntryTest, DesktopLauncherStartsTheImporterOfTheProgramFolder) {
  const QString gio = QStandardPaths::findExecutable("gio");
  if (gio.isEmpty()) GTEST_SKIP() << "gio is not installed";
  const QString folder = home.filePath(R"(Kan vuro $HOME "q" `x` \b 'y' ;&)");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString marker = home.filePath("started");
  {
    QFile script(folder + "/vokalter");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s' \"$0\" > \"$KANVURO_TEST_MARKER.tmp\" && mv \"$KANVURO_TEST_MARKER.tmp\" "
                 "\"$KANVURO_TEST_MARKER\"\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  }
  qputenv("KANVURO_HOME", folder.toUtf8());
  ASSERT_TRUE(CreateStartupEntry());

  QProcess launch;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KANVURO_TEST_MARKER", marker);
  launch.setProcessEnvironment(env);
  launch.start(gio, {"launch", StartupEntryPath()});
  ASSERT_TRUE(launch.waitForFinished(60000));
  ASSERT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
  // gio hands the program over and returns; wait for the program to leave its mark.
  QDeadlineTimer deadline(60000);
  while (!QFile::exists(marker) && !deadline.hasExpired()) QThread::msleep(20);
  QFile started(marker);
  ASSERT_TRUE(started.open(QIODevice::ReadOnly)) << "the importer was not started";
  EXPECT_EQ(QString::fromUtf8(started.readAll()), folder + "/vokalter");
}

}  // namespace
