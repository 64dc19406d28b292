#include "startup_entry.h"

#include "atomic_file.h"
#include "program_folder.h"
#include "sites.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString AutostartFolder() {
  return UserBaseFolder("XDG_CONFIG_HOME", QStringLiteral("/.config"), QStringLiteral("autostart"));
}

QString StartupEntryPath() { return AutostartFolder() + QStringLiteral("/Vokalter.desktop"); }

QString DesktopExecArgument(const QString &argument) {
  // First the quoting of the Exec line ...
  QString quoted;
  quoted.reserve(argument.size() + 8);
  quoted += QLatin1Char('"');
  for (QChar c : argument) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    quoted += c;
  }
  quoted += QLatin1Char('"');
  // ... then the escapes of a string value, which a reader undoes before the quoting.
  QString value;
  value.reserve(quoted.size() + 8);
  for (QChar c : quoted) {
    switch (c.unicode()) {
      case '\\': value += QStringLiteral("\\\\"); break;
      case '\n': value += QStringLiteral("\\n"); break;
      case '\t': value += QStringLiteral("\\t"); break;
      case '\r': value += QStringLiteral("\\r"); break;
      case '%': value += QStringLiteral("%%"); break;
      default: value += c; break;
    }
  }
  return value;
}

QString ImporterBesideProgram() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/vokalter");
}

QString StartupEntryExec(const QString &program) {
  // The session that starts the entry need not have the variables of this one: the importer
  // gets them on its command line. The folder is made absolute, as the entry does not run in
  // this process's working folder.
  const auto assignment = [](const char *variable, const QString &value) {
    return QLatin1String(variable) + QLatin1Char('=') + value;
  };
  QStringList assignments;
  if (!ProgramFolderFromEnvironment().isEmpty())
    assignments << assignment(kProgramFolderVariable, QFileInfo(ProgramFolder()).absoluteFilePath());
  const QString siteBase = SiteBaseFromEnvironment();
  if (!siteBase.isEmpty()) assignments << assignment(kSiteBaseVariable, siteBase);
  if (assignments.isEmpty()) return DesktopExecArgument(program);
  QString exec = QStringLiteral("env");
  for (const QString &a : assignments) exec += QLatin1Char(' ') + DesktopExecArgument(a);
  return exec + QLatin1Char(' ') + DesktopExecArgument(program);
}

bool CreateStartupEntry() {
  const QString folder = AutostartFolder();
  if (!QDir().mkpath(folder)) return false;
  QString text;
  text += QStringLiteral("[Desktop Entry]\n");
  text += QStringLiteral("Type=Application\n");
  text += QStringLiteral("Version=1.0\n");
  text += QStringLiteral("Name=Vokalter\n");
  text += QStringLiteral("Comment=番組表を取込む\n");
  text += QStringLiteral("Exec=") + StartupEntryExec(ImporterBesideProgram()) + QLatin1Char('\n');
  text += QStringLiteral("Terminal=false\n");
  return SaveToFile(StartupEntryPath(), text.toUtf8());
}

bool RemoveStartupEntry() { return QFile::remove(StartupEntryPath()); }
