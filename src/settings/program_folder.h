#pragma once
#include <QString>

// The program folder: $KANVURO_HOME when set; else the folder of the executable where the user
// running it may write there and it is no folder of the system's programs (/usr and below, /bin,
// /sbin); else the per-user folder (PerUserProgramFolder), created on first use. Every program of the package finds its folder through this one function.
// Returned without a trailing separator unless it is the root.
QString ProgramFolder();

// The variable that names the program folder, and its value as the environment holds it (empty
// when unset). ProgramFolder and the start-up entry read it here.
inline constexpr char kProgramFolderVariable[] = "KANVURO_HOME";
QString ProgramFolderFromEnvironment();

// A folder below one of the user's base folders: $<variable>/<name>, or ~<belowHome>/<name>
// when the variable is unset, empty or not an absolute path ("XDG_CONFIG_HOME" with
// "/.config", "XDG_DATA_HOME" with "/.local/share"). Only computed, never created.
QString UserBaseFolder(const char *variable, const QString &belowHome, const QString &name);

// $XDG_DATA_HOME/kanvuro, or ~/.local/share/kanvuro when XDG_DATA_HOME is unset, empty or not
// an absolute path. Only computed here; ProgramFolder creates it when it uses it.
QString PerUserProgramFolder();

// Joins the program folder and a relative path with exactly one separator.
QString ProgramPath(const QString &relative);
