#pragma once
// The LZH archiver behind the export and import of the store.
#include <QString>
#include <QStringList>

// Runs one archiver command line. The two forms used:
//   a "<archive>" "<folder>/*"   adds the files matching the pattern (plain files only, no sub-folders)
//                                to the archive, creating it when missing; an archive name without
//                                extension gets ".lzh"; an entry of the same name is replaced.
//   e "<archive>" "<folder>/"    unpacks every file into that folder, without folder names.
// Tokens are separated by blanks; double quotes group a token (the quotes are not part of it).
// Returns 0 on success. On failure returns non-zero and fills `output` with a short reason
// (at most outputSize-1 characters); on success `output` is empty.
//
// Details:
// - "a" takes one or more patterns; a pattern's last component may hold the wildcards '*'
//   and '?'; a pattern naming a folder means all its files. Symbolic links and hidden
//   files are left out. No matching file is a failure, and the archive stays as it was.
//   Entries are written as -lh5- (or -lh0- when that does not shrink them) with level-2
//   headers; entries of an existing archive are kept byte for byte, a replaced one keeps its
//   place, new ones follow in name order. The whole archive is written as one AtomicFile
//   (atomic_file.h): a full medium leaves the old archive, or none, never a cut one. A
//   symbolic link at the archive's name is replaced, neither read nor written through.
// - "e" creates the target folder when missing. Every entry is reduced to its last name
//   component; a name that is empty, "." or "..", holds a control character, or was given to
//   an earlier entry of the archive (the first entry of a name keeps it) is skipped and
//   reported, the other entries are still unpacked. Each file is written as one AtomicFile in
//   the target folder, committed only after its length and CRC matched, so a damaged archive or
//   a full disk never leaves a partial file, and a symbolic link in the target is replaced,
//   never followed. Every entry that the walk of the headers finds (header levels 0 to 3) is
//   unpacked, passed over (folder and link entries, -lhd-, hold nothing to unpack) or reported;
//   one that the decoder cannot read is reported and the entries after it are still unpacked.
//   An archive without entries is the end mark alone; an empty file is no archive.
//   Any skipped or failed entry makes the call fail (non-zero, reasons in `output`).
// - `ownerWindow` is not used: the archiver shows no windows.
int Unlha(void *ownerWindow, const QString &commandLine, QString &output, int outputSize);

// The tokens of a command line as Unlha reads them.
QStringList SplitUnlhaCommandLine(const QString &commandLine);

// Joins arguments into a command line that SplitUnlhaCommandLine gives back (arguments with
// blanks, or empty ones, are quoted).
QString JoinUnlhaCommandLine(const QStringList &arguments);
