#pragma once
// File system helpers shared by the import, the store and the window.
#include <QByteArray>
#include <QString>
#include <QStringList>

// 1 when a file or folder matches the path, else 0. The last component may hold the
// wildcards "*" and "?".
qint32 SearchFile(const QString &path);

// Names (no folder) of the ordinary files of a folder: no hidden files, no sub-folders,
// no symbolic links, in the order the file system lists them. Empty when the folder is missing.
QStringList ListOrdinaryFiles(const QString &folder);

// Writes the bytes to a temporary file beside the target and renames it into place.
// On failure the target keeps its old content and no temporary is left behind.
bool WriteFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Copies a file through a temporary file and a rename; the target is replaced only when the
// copy is complete.
bool CopyFileAtomically(const QString &source, const QString &target, QString *error = nullptr);
