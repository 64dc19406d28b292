#pragma once
#include <QString>

// The program folder: $KANVURO_HOME when set, else the folder of the executable.
// Returned as the user gave it, without a trailing separator unless it is the root.
QString ProgramFolder();

// Joins the program folder and a relative path with exactly one separator.
QString ProgramPath(const QString &relative);
