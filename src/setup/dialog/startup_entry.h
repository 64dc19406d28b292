#pragma once
// The start-up entry behind the hidden box Check4 of the settings dialog: an XDG autostart
// entry "Vokalter.desktop" in the user's autostart folder that starts the headless importer
// "vokalter" installed beside the running program when the user logs in, on the same program
// folder and listings site as the program that made the entry.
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

// "vokalter" in the folder of the running executable.
QString ImporterBesideProgram();

// The Exec value that starts `program`: just the program, or, when KANVURO_HOME or
// KANVURO_SITE_BASE is set (not empty), "env" with the assignments "KANVURO_HOME=<the program
// folder as an absolute path>" and "KANVURO_SITE_BASE=<value>" before the program, every
// argument written by DesktopExecArgument.
QString StartupEntryExec(const QString &program);

// Writes the entry for ImporterBesideProgram() (creating the autostart folder when missing), replacing an existing one
// as a whole. true when the entry was written.
bool CreateStartupEntry();

// Deletes the entry. true when a file was deleted.
bool RemoveStartupEntry();
