// The XDG autostart entry behind the hidden start-up box.
#include "desktop_entry_check.h"
#include "dialog_fixture.h"
#include "startup_entry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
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

// The importer the entry starts is the one installed beside the running program, whatever the
// program folder; the folder and the listings site go with it when they are set.
TEST_F(StartupEntryTest, ExecStartsTheImporterBesideTheProgramWithTheFolderAndSiteThatAreSet) {
  const QString importer = ImporterBesideProgram();
  EXPECT_EQ(importer, QCoreApplication::applicationDirPath() + "/vokalter");
  EXPECT_TRUE(QFileInfo(importer).isExecutable()) << importer.toStdString();

  const QString working = home.filePath("work");
  ASSERT_TRUE(QDir().mkpath(working));
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(working));
  const struct {
    const char *home, *site;  // nullptr: unset
    QString exec;
  } cases[] = {
      {nullptr, nullptr, R"("/opt/k/vokalter")"},
      {"", "", R"("/opt/k/vokalter")"},
      {"/srv/kan vuro/", nullptr, R"(env "KANVURO_HOME=/srv/kan vuro" "/opt/k/vokalter")"},
      {"store", nullptr, "env \"KANVURO_HOME=" + working + "/store\" \"/opt/k/vokalter\""},
      {nullptr, "http://127.0.0.1:8470", R"(env "KANVURO_SITE_BASE=http://127.0.0.1:8470" "/opt/k/vokalter")"},
      {"/a$b", "http://h/%41?q=\\", R"(env "KANVURO_HOME=/a\\$b" "KANVURO_SITE_BASE=http://h/%%41?q=\\\\" "/opt/k/vokalter")"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.exec.toStdString());
    for (auto [name, value] : {std::pair{"KANVURO_HOME", k.home}, std::pair{"KANVURO_SITE_BASE", k.site}}) {
      if (value)
        qputenv(name, value);
      else
        qunsetenv(name);
    }
    EXPECT_EQ(StartupEntryExec("/opt/k/vokalter"), k.exec);
  }
  qunsetenv("KANVURO_SITE_BASE");
  ASSERT_TRUE(QDir::setCurrent(before));
}

TEST_F(StartupEntryTest, CreateWritesTheEntryAndRemoveDeletesIt) {
  const QString folder = home.filePath("prog dir");
  qputenv("KANVURO_HOME", folder.toUtf8());
  qputenv("KANVURO_SITE_BASE", "http://127.0.0.1:8470");
  ASSERT_FALSE(QDir(AutostartFolder()).exists());
  ASSERT_TRUE(CreateStartupEntry());
  EXPECT_EQ(entryBytes(), QString("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Version=1.0\n"
                                  "Name=Vokalter\n"
                                  "Comment=番組表を取込む\n"
                                  "Exec=env \"KANVURO_HOME=" + folder + "\" \"KANVURO_SITE_BASE=http://127.0.0.1:8470\" \"" +
                                  QCoreApplication::applicationDirPath() + "/vokalter\"\n"
                                  "Terminal=false\n")
                              .toUtf8());
  qunsetenv("KANVURO_SITE_BASE");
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

// The entry as written is a valid desktop entry for desktop-file-validate, with or without the
// folder and the site, also where their names need every kind of quoting.
TEST_F(StartupEntryTest, WrittenEntryIsAValidDesktopEntry) {
  const struct {
    const char *home, *site;  // nullptr: unset
  } cases[] = {
      {nullptr, nullptr},
      {"prog dir", "http://127.0.0.1:8470"},
      {R"(Kan vuro $HOME "q" `x` \b 'y' ;& 50% 番組)", R"(http://127.0.0.1:9/a b?x=$HOME&y=%41\z"`)"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.home ? k.home : "<unset>");
    if (k.home)
      qputenv("KANVURO_HOME", home.filePath(QString::fromUtf8(k.home)).toUtf8());
    else
      qunsetenv("KANVURO_HOME");
    if (k.site)
      qputenv("KANVURO_SITE_BASE", k.site);
    else
      qunsetenv("KANVURO_SITE_BASE");
    ASSERT_TRUE(CreateStartupEntry());
    EXPECT_TRUE(ValidDesktopEntry(StartupEntryPath()));
  }
  qunsetenv("KANVURO_SITE_BASE");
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

// GLib's desktop-entry reader, the one that starts autostart entries on most desktops, starts
// the program with the folder and the site that the entry passes on, also where their names
// need every kind of quoting. A stand-in importer records what it was given.
TEST_F(StartupEntryTest, DesktopLauncherStartsTheImporterWithTheFolderAndTheSite) {
  const QString gio = QStandardPaths::findExecutable("gio");
  if (gio.isEmpty()) GTEST_SKIP() << "gio is not installed";
  const QString folder = home.filePath(R"(Kan vuro $HOME "q" `x` \b 'y' ;& 50%)");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString site = R"(http://127.0.0.1:9/a b?x=$HOME&y=%41\z"`)";
  const QString marker = home.filePath("started");
  const QString standIn = folder + "/vokalter";
  {
    QFile script(standIn);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n%s\\n%s' \"$0\" \"$KANVURO_HOME\" \"$KANVURO_SITE_BASE\" > \"$KANVURO_TEST_MARKER.tmp\" "
                 "&& mv \"$KANVURO_TEST_MARKER.tmp\" \"$KANVURO_TEST_MARKER\"\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  }
  qputenv("KANVURO_HOME", folder.toUtf8());
  qputenv("KANVURO_SITE_BASE", site.toUtf8());
  // The entry as the program writes it, pointed at the stand-in.
  ASSERT_TRUE(CreateStartupEntry());
  QByteArray entry = entryBytes();
  const QByteArray exec = "\nExec=" + StartupEntryExec(ImporterBesideProgram()).toUtf8() + "\n";
  ASSERT_TRUE(entry.contains(exec));
  entry.replace(exec, "\nExec=" + StartupEntryExec(standIn).toUtf8() + "\n");
  {
    QFile f(StartupEntryPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(entry), entry.size());
  }
  qunsetenv("KANVURO_SITE_BASE");

  QProcess launch;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KANVURO_TEST_MARKER", marker);
  // The session that starts the entry has neither variable.
  env.remove("KANVURO_HOME");
  env.remove("KANVURO_SITE_BASE");
  launch.setProcessEnvironment(env);
  launch.start(gio, {"launch", StartupEntryPath()});
  ASSERT_TRUE(launch.waitForFinished(60000));
  ASSERT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
  // gio hands the program over and returns; wait for the program to leave its mark.
  QDeadlineTimer deadline(60000);
  while (!QFile::exists(marker) && !deadline.hasExpired()) QThread::msleep(20);
  QFile started(marker);
  ASSERT_TRUE(started.open(QIODevice::ReadOnly)) << "the importer was not started";
  EXPECT_EQ(QString::fromUtf8(started.readAll()), standIn + "\n" + folder + "\n" + site);
}

}  // namespace
