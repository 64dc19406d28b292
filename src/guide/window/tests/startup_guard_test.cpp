// What the program's start guards against.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

#include "ordinary_user.h"
#include "store_naming.h"
#include "window_fixture.h"

using namespace wt;

namespace {

class StartupGuardTest : public ::testing::Test {
 protected:
  // Starts as the program does. A settings dialog that shows is counted and closed at once, so
  // that a start that should not show it fails here instead of waiting for a click.
  std::unique_ptr<frmTevimo> startup(frmTevimo::StartOutcome &outcome) {
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [this] {
      if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
        ++dialogs;
        dialog->done(QDialog::Rejected);
      }
    });
    closer.start(20);
    return frmTevimo::Startup(&outcome);
  }
  static QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  Home home;
  Hooks hooks;
  FixedClock clock{JapanTime(QDate(2026, 12, 20), QTime(12, 0))};
  int dialogs = 0;
};

TEST_F(StartupGuardTest, ASettingsFileThatIsAFolderIsToldAndNothingElseHappens) {
  // Read as no settings at all, it would open the first start's settings dialog.
  ASSERT_TRUE(QDir().mkdir(home.ini()));
  frmTevimo::StartOutcome outcome = frmTevimo::StartOutcome::Started;
  EXPECT_EQ(startup(outcome), nullptr);
  EXPECT_EQ(outcome, frmTevimo::StartOutcome::SettingsUnusable);
  EXPECT_EQ(dialogs, 0);
  ASSERT_EQ(hooks.messages.size(), size_t(1));
  EXPECT_EQ(hooks.messages[0].text, QStringLiteral("設定ファイルの場所にフォルダがあります: ") + home.ini());
  EXPECT_TRUE(QFileInfo(home.ini()).isDir());
  EXPECT_TRUE(entries(home.ini()).isEmpty());
  EXPECT_TRUE(hooks.exits.empty());
}

TEST_F(StartupGuardTest, ASettingsFileThatCannotBeReadIsToldAndLeftAsItIs) {
  // As root every file can be read: the case runs as an ordinary user, whose child of the test
  // has no display of its own.
  if (RunsAsRoot()) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM"), display = qgetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
    RunCurrentTestAsOrdinaryUser();
    qputenv("QT_QPA_PLATFORM", platform);
    qputenv("DISPLAY", display);
    return;
  }
  home.setupTokyo(true, false, false);
  QFile ini(home.ini());
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QByteArray before = ini.readAll();
  ini.close();
  ASSERT_TRUE(QFile::setPermissions(home.ini(), QFileDevice::WriteOwner));
  const QDateTime modified = QFileInfo(home.ini()).lastModified();

  frmTevimo::StartOutcome outcome = frmTevimo::StartOutcome::Started;
  EXPECT_EQ(startup(outcome), nullptr);
  EXPECT_EQ(outcome, frmTevimo::StartOutcome::SettingsUnusable);
  EXPECT_EQ(dialogs, 0);
  ASSERT_EQ(hooks.messages.size(), size_t(1));
  EXPECT_EQ(hooks.messages[0].text, QStringLiteral("設定ファイルを読めません: ") + home.ini());

  EXPECT_EQ(QFileInfo(home.ini()).lastModified(), modified);
  ASSERT_TRUE(QFile::setPermissions(home.ini(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  EXPECT_EQ(ini.readAll(), before);
  EXPECT_EQ(entries(home.path()), (QStringList{"html", "image", "iniTevimo.ini"}));
}

TEST_F(StartupGuardTest, TemporariesThatAKilledWriterLeftGoAtTheStart) {
  // Older than a few minutes they are a killed writer's; a fresh one may be a running import's.
  home.setupTokyo(true, false, false);
  const QString stale = ".kanvuro-0123456789abcdef.tmp", fresh = ".kanvuro-fedcba9876543210.tmp";
  const QString folders[] = {home.html(), home.path() + "/image/", home.path() + "/"};
  for (const QString &folder : folders) {
    for (const QString &name : {stale, fresh}) {
      QFile f(folder + name);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("left by a killed writer");
    }
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - kStaleTemporarySecs - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder + stale).constData(), times, 0), 0);
  }
  frmTevimo::StartOutcome outcome = frmTevimo::StartOutcome::SettingsDialog;
  auto w = startup(outcome);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(entries(folders[0]), QStringList{fresh});
  EXPECT_EQ(entries(folders[1]), QStringList{fresh});
  EXPECT_EQ(entries(folders[2]), (QStringList{fresh, "html", "image", "iniTevimo.ini"}));
}

}  // namespace
