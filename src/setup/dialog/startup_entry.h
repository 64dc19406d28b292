#pragma once
// The start-up entry behind the hidden box Check4 of the settings dialog: an XDG autostart
// entry "Vokalter.desktop" in the user's autostart folder that starts the headless importer
// "vokalter" of the program folder when the user logs in.
#include <QString>

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when the variable is unset, empty or not
// an absolute path.
QString AutostartFolder();

// AutostartFolder() + "/Vokalter.desktop".
QString StartupEntryPath();

// One argument of an Exec line, quoted and escaped so that a desktop-entry reader gives back
// exactly `argument`: inside double quotes '"', '`', '$' and '\' get a backslash, then the
// string escapes of the value apply ('\' -> "\\", newline -> "\n", tab -> "\t", CR -> "\r"),
// and a literal '%' is written "%%".
QString DesktopExecArgument(const QString &argument);

// Writes the entry (creating the autostart folder when missing), replacing an existing one
// as a whole. true when the entry was written.
bool CreateStartupEntry();

// Deletes the entry. true when a file was deleted.
bool RemoveStartupEntry();
