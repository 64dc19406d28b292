#include "toolkit_texts.h"

#include <QCoreApplication>
#include <QLocale>

std::unique_ptr<QTranslator> InstallToolkitTranslation(const QString &folder) {
  auto translator = std::make_unique<QTranslator>();
  // Japanese whatever the machine's locale: all text of the program is Japanese.
  if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                        folder))
    return nullptr;
  if (!QCoreApplication::installTranslator(translator.get())) return nullptr;
  return translator;
}
