#include "program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

QString withoutTrailingSeparators(QString folder) {
  while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  return folder;
}

QString executableFolder() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
}

// Whether the user running the program may create files in the folder: the kernel decides
// (ownership, groups, ACLs, a read-only mount), not the mode bits alone.
bool userMayWriteIn(const QString &folder) {
  return !folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

// Whether the folder holds the system's programs: /usr and below (where a package or
// `cmake --install` puts them), /bin and /sbin. Nothing is written there, whoever runs the
// program, root included: those folders belong to the packages, and a package's removal is to
// leave nothing of the program's own behind.
bool isSystemFolder(const QString &folder) {
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  for (const char *system : {"/usr", "/bin", "/sbin"}) {
    const QLatin1String prefix(system);
    if (canonical == prefix || canonical.startsWith(prefix + QLatin1Char('/'))) return true;
  }
  return false;
}

// Creates the folder and its missing parents, accessible to their owner only, as the base
// folders of a user's data are to be made.
void makePrivatePath(const QString &folder) {
  if (QFileInfo(folder).isDir()) return;
  const QString parent = QFileInfo(folder).absolutePath();
  if (parent != folder) makePrivatePath(parent);
  QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

QString UserBaseFolder(const char *variable, const QString &belowHome, const QString &name) {
  QString base = qEnvironmentVariable(variable);
  // A relative value is invalid and is to be ignored.
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + belowHome;
  base = withoutTrailingSeparators(base);
  if (base == QLatin1String("/")) return QLatin1Char('/') + name;
  return base + QLatin1Char('/') + name;
}

QString PerUserProgramFolder() {
  return UserBaseFolder("XDG_DATA_HOME", QStringLiteral("/.local/share"), QStringLiteral("kanvuro"));
}

QString ProgramFolderFromEnvironment() { return qEnvironmentVariable(kProgramFolderVariable); }

QString ProgramFolder() {
  const QString home = ProgramFolderFromEnvironment();
  if (!home.isEmpty()) return withoutTrailingSeparators(home);
  const QString beside = executableFolder();
  if (userMayWriteIn(beside) && !isSystemFolder(beside)) return withoutTrailingSeparators(beside);
  // An installed copy: the folder beside the executable belongs to the system. A failure to
  // create the per-user folder shows where it happens, at the first write into it.
  const QString own = PerUserProgramFolder();
  makePrivatePath(own);
  return own;
}

QString ProgramPath(const QString &relative) {
  QString folder = ProgramFolder();
  QString rel = relative;
  while (rel.startsWith('/')) rel.remove(0, 1);
  if (!folder.endsWith('/')) folder += '/';
  return folder + rel;
}
