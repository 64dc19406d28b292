/*
 * Joins the named scripts from the program's resources; one that cannot be opened leaves just its
 * line break.
 */
#include "view_scripts.h"

#include <QFile>

QString ViewScripts(std::initializer_list<const char *> names) {
  QString text;
  for (const char *name : names) {
    QFile file(QStringLiteral(":/kanvuro/web/") + QString::fromLatin1(name));
    if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
    text += u'\n';
  }
  return text;
}
