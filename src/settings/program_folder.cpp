#include "program_folder.h"

#include <QCoreApplication>
#include <QFileInfo>

QString ProgramFolder() {
  QString folder = qEnvironmentVariable("KANVURO_HOME");
  if (folder.isEmpty()) {
    if (QCoreApplication::instance())
      folder = QCoreApplication::applicationDirPath();
    else
      folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
  }
  while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  return folder;
}

QString ProgramPath(const QString &relative) {
  QString folder = ProgramFolder();
  QString rel = relative;
  while (rel.startsWith('/')) rel.remove(0, 1);
  if (!folder.endsWith('/')) folder += '/';
  return folder + rel;
}
