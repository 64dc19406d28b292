// The installed copy: `cmake --install` into a prefix of its own that an ordinary user cannot
// write, and the installed programs run as that user, with a home of the user's own. The
// settings file and the store then live in the per-user folder. Run as root, the programs run
// as "nobody"; run as an ordinary user, as that user with the prefix made read-only.
#include "desktop_entry_check.h"
#include "fixed_clock.h"
#include "inifile.h"
#include "ordinary_user.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <functional>
#include <optional>

#include <csignal>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A helper process (server, X server) that ends with the test, also when the test dies.
void EndsWithTheTest(QProcess &p) {
  p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Windows come and go while the test looks at them: an X error about a window that has just
// gone is no failure of the test.
int IgnoreXError(Display *, XErrorEvent *) { return 0; }

// Polls until the condition holds or the time is up.
bool WaitFor(const std::function<bool()> &condition, int ms = 60000) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
  return true;
}

QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the install puts in the bin folder, in name order: the programs and nothing else.
QStringList InstalledPrograms() {
  QStringList programs = QString::fromUtf8(KANVURO_PROGRAMS).split(u',', Qt::SkipEmptyParts);
  programs.sort();
  return programs;
}

// Every path below a folder, relative to it.
QStringList Tree(const QString &root) {
  QStringList paths;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) paths << QDir(root).relativeFilePath(it.next());
  paths.sort();
  return paths;
}

class InstalledCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // The user must reach the folders below the temporary one.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    prefix = tmp.filePath("prefix");
    bin = prefix + "/bin";
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(KANVURO_CMAKE_COMMAND),
                  {"--install", QStringLiteral(KANVURO_BUILD_DIR), "--prefix", prefix});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    uid = TheOrdinaryUser().uid;
    gid = TheOrdinaryUser().gid;
    if (!RunsAsRoot()) {
      // Without root no other user can be taken on: the user running the test is the ordinary
      // user, and the prefix is taken away from that user.
      for (const QString &folder : {prefix, bin, prefix + "/share"})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    }

    user = tmp.filePath("user");
    for (const char *sub : {"", "/config", "/cache", "/runtime"}) {
      const QString folder = user + sub;
      ASSERT_TRUE(QDir().mkpath(folder));
      GiveToUser(folder);
      ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    }
    // The user cannot write the prefix.
    QProcess probe;
    startAsUser(probe, "/bin/sh", {"-c", "touch \"$0/probe\" 2>/dev/null", bin}, environment());
    ASSERT_TRUE(probe.waitForFinished(30000));
    ASSERT_NE(probe.exitCode(), 0) << "the user can write " << bin.toStdString();
  }

  void TearDown() override {
    for (QProcess *p : {&site, &xvfb}) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(10000);
      }
    }
    if (!RunsAsRoot())
      for (const QString &folder : {prefix, bin, prefix + "/share"})
        ::chmod(QFile::encodeName(folder).constData(), 0755);
  }

  // Hands a path over to the user (when the test runs as root).
  void GiveToUser(const QString &path) const {
    if (RunsAsRoot()) ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0) << path.toStdString();
  }
  void GiveTreeToUser(const QString &root) const {
    GiveToUser(root);
    for (const QString &rel : Tree(root)) GiveToUser(root + "/" + rel);
  }

  // The environment of a session of the user: the test's own (its zone and locale), with a home
  // of the user's own, no KANVURO_HOME or site, and Japan's clock fixed.
  QProcessEnvironment environment(const std::optional<QString> &dataHome = std::nullopt) const {
    QProcessEnvironment env = ChildEnvironment();
    for (const char *name : {"KANVURO_HOME", "KANVURO_SITE_BASE", "KANVURO_WEATHER_BASE", "XDG_DATA_HOME", "DISPLAY"})
      env.remove(name);
    if (!env.contains("PATH")) env.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
    clock.ApplyTo(env);
    env.insert("HOME", user);
    env.insert("XDG_CONFIG_HOME", user + "/config");
    env.insert("XDG_CACHE_HOME", user + "/cache");
    env.insert("XDG_RUNTIME_DIR", user + "/runtime");
    if (dataHome) env.insert("XDG_DATA_HOME", *dataHome);
    return env;
  }

  // Starts a program as the user; `groups` gives the user supplementary groups (root only).
  void startAsUser(QProcess &p, const QString &program, const QStringList &args, const QProcessEnvironment &env,
                   const std::vector<gid_t> &groups = {}) const {
    p.setProcessEnvironment(env);
    StartAsOrdinaryUser(p, program, args, groups);
    ASSERT_TRUE(p.waitForStarted()) << p.errorString().toStdString();
  }

  // The per-user folder under the default data home.
  QString perUserFolder() const { return user + "/.local/share/kanvuro"; }

  // Starts the bundled sample site on a free port; its base address.
  QString startSite() {
    EndsWithTheTest(site);
    site.start(qEnvironmentVariable("KANVURO_BIN_DIR") + "/kanvuro-sample-site",
               {"--port", "0", "--today", clock.Today().toString(Qt::ISODate)});
    if (!site.waitForStarted()) return QString();
    QByteArray out;
    const QRegularExpression listening("listening on (http://127\\.0\\.0\\.1:[0-9]+)");
    QRegularExpressionMatch m;
    WaitFor([&] {
      site.waitForReadyRead(100);
      out += site.readAllStandardOutput();
      m = listening.match(QString::fromUtf8(out));
      return m.hasMatch() || site.state() == QProcess::NotRunning;
    });
    return m.hasMatch() ? m.captured(1) : QString();
  }

  // A private X server that every user may connect to; its display name.
  QString startXvfb() {
    EndsWithTheTest(xvfb);
    xvfb.start("Xvfb", {"-displayfd", "1", "-noreset", "-ac", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
    if (!xvfb.waitForStarted()) return QString();
    QByteArray out;
    WaitFor([&] {
      xvfb.waitForReadyRead(100);
      out += xvfb.readAllStandardOutput();
      return out.contains('\n') || xvfb.state() == QProcess::NotRunning;
    });
    const QByteArray number = out.trimmed();
    return number.isEmpty() ? QString() : ":" + QString::fromLatin1(number);
  }

  // A settings file of the user's own in the per-user folder.
  void writeSettings(const QString &folder, const QList<std::pair<QString, QString>> &keys) const {
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto &[key, value] : keys)
      ASSERT_TRUE(privateprofile::Write(folder + "/iniTevimo.ini", "Past", key, value));
    GiveToUser(user + "/.local");
    GiveTreeToUser(user + "/.local");
  }

  FixedClock clock{JapanTime(QDate(2026, 12, 20), QTime(12, 0))};
  QTemporaryDir tmp;
  QString prefix, bin, user;
  uid_t uid = 0;
  gid_t gid = 0;
  QProcess site, xvfb;
};

TEST_F(InstalledCopyTest, InstallsTheProgramsTheDesktopEntryAndTheIcon) {
  for (const QString &program : InstalledPrograms())
    EXPECT_TRUE(QFileInfo(bin + "/" + program).isExecutable()) << program.toStdString();
  const QByteArray entry = ReadAll(prefix + "/share/applications/kanvuro.desktop");
  EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
  EXPECT_TRUE(entry.contains("\nExec=kanvuro\n"));
  EXPECT_TRUE(entry.contains("\nIcon=kanvuro\n"));
  EXPECT_TRUE(ValidDesktopEntry(prefix + "/share/applications/kanvuro.desktop"));
  EXPECT_TRUE(ReadAll(prefix + "/share/icons/hicolor/256x256/apps/kanvuro.png").startsWith("\x89PNG"));
}

// The installed importer resolves its folder as the program does: the per-user folder under
// $XDG_DATA_HOME, or under ~/.local/share where that is unset, empty or relative; it is made on
// first use, for the user alone. vokalter names the settings file it looked for.
TEST_F(InstalledCopyTest, TheImporterFindsThePerUserFolder) {
  const struct {
    std::optional<QString> dataHome;
    QString folder;
  } cases[] = {
      {std::nullopt, perUserFolder()},
      {QString(""), perUserFolder()},
      {QString("relative/data"), perUserFolder()},
      {user + "/data", user + "/data/kanvuro"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.dataHome.value_or("<unset>").toStdString());
    QProcess p;
    startAsUser(p, bin + "/vokalter", {}, environment(k.dataHome));
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
              "vokalter: 設定ファイルがありません: " + k.folder + "/iniTevimo.ini\n");
    const QFileInfo made(k.folder);
    EXPECT_TRUE(made.isDir());
    EXPECT_EQ(made.ownerId(), uid);
    EXPECT_EQ(made.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
  }
  EXPECT_EQ(Tree(bin), InstalledPrograms()) << "nothing is written beside the programs";
}

// Whether the executable's folder may be written is the kernel's answer for the user running
// the program, not a reading of the mode bits; a folder of the system's programs never serves.
TEST_F(InstalledCopyTest, TheExecutableFolderServesWhereverTheUserMayWriteIt) {
  if (!RunsAsRoot()) GTEST_SKIP() << "needs root: to hand the folder to a group, to run as another user and to mount";
  const QString settingsBeside = "vokalter: 設定ファイルがありません: " + bin + "/iniTevimo.ini\n";
  const QString settingsPerUser = "vokalter: 設定ファイルがありません: " + perUserFolder() + "/iniTevimo.ini\n";
  const group *users = ::getgrnam("users");
  ASSERT_NE(users, nullptr);

  // The folder's group may write, and the user belongs to it, though "others" may not.
  ASSERT_EQ(::chown(QFile::encodeName(bin).constData(), 0, users->gr_gid), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(bin).constData(), 0775), 0);
  {
    QProcess p;
    startAsUser(p, bin + "/vokalter", {}, environment(), {users->gr_gid});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), settingsBeside) << "a member of the group";
  }
  // Root may write a folder whose mode bits allow writing to nobody.
  ASSERT_EQ(::chmod(QFile::encodeName(bin).constData(), 0555), 0);
  {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(bin + "/vokalter", {});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), settingsBeside) << "root, mode 0555";
  }
  // Nobody may write a folder on a read-only mount, root included.
  ASSERT_EQ(::chmod(QFile::encodeName(bin).constData(), 0755), 0);
  {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start("unshare", {"-m", "/bin/sh", "-c",
                        "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$0/vokalter\"", bin});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), settingsPerUser) << "root, read-only mount";
  }
  // Root may write the folders of the system's programs, but they are never the program folder:
  // the installed programs seen where a package puts them (the bin folder bound onto /usr/games).
  ASSERT_TRUE(QFileInfo("/usr/games").isDir());
  {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start("unshare", {"-m", "/bin/sh", "-c", "mount --bind \"$0\" /usr/games && exec /usr/games/vokalter", bin});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), settingsPerUser) << "root, /usr/games";
  }
  EXPECT_EQ(Tree(bin), InstalledPrograms()) << "nothing is written beside the programs";
}

// The installed importer, as the user, imports from the sample site into the per-user folder.
TEST_F(InstalledCopyTest, TheImporterImportsIntoThePerUserFolder) {
  const QString base = startSite();
  ASSERT_FALSE(base.isEmpty()) << "the sample site did not start";
  writeSettings(perUserFolder(), {{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"maxday", "1"}});

  QProcess p;
  QProcessEnvironment env = environment();
  env.insert("KANVURO_SITE_BASE", base);
  startAsUser(p, bin + "/vokalter", {}, env);
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

  const QDate today = clock.Today();
  QStringList pages;
  for (int day = -1; day <= 1; ++day) pages << "11" + today.addDays(day).toString("yyyyMMdd") + ".htm";
  EXPECT_EQ(QDir(perUserFolder() + "/html").entryList(QDir::Files | QDir::Hidden, QDir::Name), pages);
  for (const QString &page : pages) {
    const QString path = perUserFolder() + "/html/" + page;
    EXPECT_TRUE(ReadAll(path).endsWith("</TABLE></BODY></HTML>")) << page.toStdString();
    EXPECT_EQ(QFileInfo(path).ownerId(), uid);
  }
  EXPECT_TRUE(QFile::exists(perUserFolder() + "/image/koe.gif"));
  EXPECT_EQ(Tree(bin), InstalledPrograms());
}

// The windows of the installed program, on a private X server, driven as a user would.
class InstalledWindowTest : public InstalledCopyTest {
 protected:
  void SetUp() override {
    InstalledCopyTest::SetUp();
    if (HasFatalFailure()) return;
    display = startXvfb();
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    XSetErrorHandler(&IgnoreXError);
    x = XOpenDisplay(display.toLatin1().constData());
    ASSERT_NE(x, nullptr) << display.toStdString();
  }
  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished(10000);
    }
    if (x) XCloseDisplay(x);
    InstalledCopyTest::TearDown();
  }

  void startProgram() {
    QProcessEnvironment env = environment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    // The web view's sandbox needs kernel features that the test machine need not offer.
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    env.insert("KANVURO_SITE_BASE", "http://127.0.0.1:9");
    env.insert("KANVURO_WEATHER_BASE", "http://127.0.0.1:9");
    program.setProcessChannelMode(QProcess::MergedChannels);
    startAsUser(program, bin + "/kanvuro", {}, env);
  }
  QString programOutput() { return QString::fromUtf8(program.readAll()); }

  QString title(Window w) const {
    const Atom netName = XInternAtom(x, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QString name;
    if (XGetWindowProperty(x, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
      name = QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
      XFree(data);
    }
    return name;
  }
  // The viewable top-level window of the program with this title, or 0.
  Window findWindow(const QString &wanted) const {
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable && title(children[i]) == wanted)
        found = children[i];
    }
    if (children) XFree(children);
    return found;
  }
  Window waitForWindow(const QString &wanted) {
    Window w = 0;
    WaitFor([&] {
      w = findWindow(wanted);
      return w != 0 || program.state() == QProcess::NotRunning;
    });
    return w;
  }
  // A left click at a point of the window, given in its own coordinates.
  void click(Window w, int px, int py) {
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(x, w, DefaultRootWindow(x), px, py, &rx, &ry, &child);
    XTestFakeMotionEvent(x, -1, rx, ry, CurrentTime);
    XSync(x, False);
    QThread::msleep(100);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
  }
  // The Return key into the window (there is no window manager to give it the focus).
  void pressReturn(Window w) {
    XSetInputFocus(x, w, RevertToParent, CurrentTime);
    XSync(x, False);
    QThread::msleep(200);
    const KeyCode key = XKeysymToKeycode(x, XK_Return);
    XTestFakeKeyEvent(x, key, True, CurrentTime);
    XTestFakeKeyEvent(x, key, False, CurrentTime);
    XSync(x, False);
  }
  // What a window manager's close button sends.
  void askToClose(Window w) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, w, False, NoEventMask, &e);
    XSync(x, False);
  }

  QString iniPath() const { return perUserFolder() + "/iniTevimo.ini"; }
  QString value(const char *section, const char *key) const {
    return privateprofile::ReadString(iniPath(), section, key, "<missing>");
  }

  QString display;
  Display *x = nullptr;
  QProcess program;
};

// The first start: the settings dialog's "終了" saves the settings in the per-user folder and
// ends the program; nothing is written beside the programs.
TEST_F(InstalledWindowTest, FirstStartSavesTheSettingsInThePerUserFolder) {
  startProgram();
  const Window dialog = waitForWindow("設定");
  ASSERT_NE(dialog, 0u) << "the settings dialog did not appear\n" << programOutput().toStdString();
  // "終了" (Command1): left 5760, top 5040, 735 x 375 twips, 15 twips to the pixel.
  click(dialog, (5760 + 735 / 2) / 15, (5040 + 375 / 2) / 15);
  ASSERT_TRUE(WaitFor([&] { return value("Past", "maxday") != "<missing>"; }))
      << "no settings file in " << perUserFolder().toStdString() << "\n" << programOutput().toStdString();
  const Window notice = waitForWindow("Kanvuro");
  ASSERT_NE(notice, 0u) << "the closing message did not appear\n" << programOutput().toStdString();
  pressReturn(notice);
  ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << programOutput().toStdString();

  EXPECT_EQ(value("Set", "left"), "4000");
  EXPECT_EQ(value("Set", "top"), "2200");
  EXPECT_EQ(value("Past", "check1"), "1");
  EXPECT_EQ(value("Past", "check3"), "1");
  EXPECT_EQ(value("Past", "check9"), "0");
  EXPECT_EQ(value("Past", "maxday"), "5");
  EXPECT_EQ(QFileInfo(iniPath()).ownerId(), uid);
  EXPECT_EQ(Tree(bin), InstalledPrograms());
}

// A set-up program: the main window makes the store folders in the per-user folder, and its
// shutdown stores the window's state there.
TEST_F(InstalledWindowTest, TheMainWindowKeepsItsStoreAndStateInThePerUserFolder) {
  writeSettings(perUserFolder(), {{"strken", "東京"}, {"strkurl", "tokyo"}, {"check9", "1"}, {"windowstate", "0"}});
  startProgram();
  ASSERT_NE(waitForWindow("Kanvuro"), 0u) << "the main window did not appear\n" << programOutput().toStdString();
  EXPECT_TRUE(QFileInfo(perUserFolder() + "/html").isDir());
  EXPECT_TRUE(QFileInfo(perUserFolder() + "/image").isDir());
  EXPECT_EQ(value("Main", "left"), "<missing>");
  // The window may still be replacing its first native window while it settles: the request
  // goes to the window that stands, until the program ends.
  ASSERT_TRUE(WaitFor([&] {
    if (const Window w = findWindow("Kanvuro")) askToClose(w);
    return program.waitForFinished(1000);
  })) << "the program did not end\n" << programOutput().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << programOutput().toStdString();

  // The position itself belongs to the window's own tests; here it only has to be stored.
  const QRegularExpression number("^-?[0-9]+$");
  EXPECT_TRUE(number.match(value("Main", "left")).hasMatch()) << value("Main", "left").toStdString();
  EXPECT_TRUE(number.match(value("Main", "top")).hasMatch()) << value("Main", "top").toStdString();
  EXPECT_EQ(value("Past", "windowstate"), "0");
  EXPECT_EQ(value("Past", "scname-4"), "最新");
  EXPECT_EQ(value("Past", "strken"), "東京");
  EXPECT_EQ(Tree(bin), InstalledPrograms());
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
