#pragma once
// The toolkit's own texts (standard buttons, the folder chooser's columns and places, context
// menus) in Japanese, like the rest of the program.
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

#include <memory>

// Loads the toolkit's Japanese translation "qtbase_ja" from `folder` and installs it into the
// application, for every window, for as long as the returned translator lives. Null when the
// translation is missing or unreadable: the toolkit's texts then stay in English and everything
// else works as before.
std::unique_ptr<QTranslator> InstallToolkitTranslation(
    const QString &folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath));
