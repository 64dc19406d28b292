#pragma once
// File system helpers shared by the import, the store and the window.
#include <QByteArray>
#include <QString>
#include <QStringList>

// 1 when a file or folder matches the path, else 0. The last component may hold the
// wildcards "*" and "?".
qint32 SearchFile(const QString &path);

// The one rule by which a folder of the store (or of a medium) is listed, by every part that
// lists one: its ordinary files by name (no folder), in the order the file system lists them;
// no hidden file (the save helper's temporaries are hidden, so no list ever shows one), no
// sub-folder, and no symbolic link (the store's writers make none, and none is followed); the
// links apart, for a reader that tells of them.
struct FolderListing {
  bool readable = false;  // the folder could be opened; else error holds errno
  int error = 0;
  QStringList files;
  QStringList links;
};
FolderListing ListStoreFolder(const QString &folder);

// The ordinary files of ListStoreFolder (empty when the folder is missing).
QStringList ListOrdinaryFiles(const QString &folder);

// Copies a file as one AtomicFile (atomic_file.h): the target is replaced only when the whole
// copy reached the disk; a symbolic link at the target's name is replaced, never written through.
bool CopyFileAtomically(const QString &source, const QString &target, QString *error = nullptr);

// Copies the named files of one folder into another (both given with a trailing "/"), each as
// CopyFileAtomically does, committed together in AtomicBatches of AtomicBatch::kMaxFiles files:
// a file that cannot be read or written whole keeps its target as it was and is passed over, the
// others are copied. Returns the number of files that were not copied.
int CopyFilesAtomically(const QString &fromFolder, const QStringList &names, const QString &toFolder);
