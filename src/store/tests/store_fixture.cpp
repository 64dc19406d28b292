#include "store_fixture.h"

#include "inifile.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

void EnsureApplication() {
  // The static local runs the lambda once per process. The application is never deleted, and argc
  // and argv are static because QApplication refers to them for its whole life.
  static QApplication *app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The folder chooser remembers its history and layout in the user's configuration; the
    // tests keep theirs in a folder of their own instead.
    static QTemporaryDir config;
    if (config.isValid()) qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    static int argc = 1;
    static char name[] = "store_test";
    static char *argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}

void StoreTest::SetUp() {
  EnsureApplication();
  ASSERT_TRUE(tmp_.isValid());
  ASSERT_TRUE(QDir().mkpath(tmp_.filePath("App")));
  home_ = std::make_unique<ProgramHome>(tmp_.filePath("App"));
  ASSERT_TRUE(home_->isValid());
  SetMessageHook([this](const QString &text, MsgButtons buttons) {
    messages.push_back({text, buttons});
    if (messageLog) *messageLog << "Message " + text;
    if (buttons == MsgButtons::Ok) return MsgAnswer::Ok;
    if (answers.empty()) return MsgAnswer::Yes;
    const MsgAnswer a = answers.front();
    answers.pop_front();
    return a;
  });
}

void StoreTest::TearDown() {
  SetMessageHook({});
  second_.reset();
  home_.reset();
}

QString StoreTest::folder(const QString &relative) const {
  const QString path = tmp_.filePath(relative);
  QDir().mkpath(path);
  return path;
}

void StoreTest::put(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray StoreTest::get(const QString &path) {
  QFile f(path);
  // The marker keeps a file that cannot be opened apart from an empty one.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QMap<QString, QByteArray> StoreTest::tree(const QString &root) {
  QMap<QString, QByteArray> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files.insert(QDir(root).relativeFilePath(path), get(path));
  }
  return files;
}

void StoreTest::setCheck6(int value) {
  ASSERT_EQ(PutIniString("Past", "check6", QString::number(value)), 1);
}

void StoreTest::putPages(const QDate &first, const QDate &last) {
  // Both ends count: three days give twelve files.
  for (QDate d = first; d <= last; d = d.addDays(1))
    for (const char *prefix : {"11", "21", "31", "32"}) {
      const QString name = QString::fromLatin1(prefix) + d.toString("yyyyMMdd") + ".htm";
      put(html(name), "<html>" + name.toLatin1() + "</html>");
    }
}
