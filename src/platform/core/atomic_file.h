#pragma once
// The one way the program writes a file: whole or not at all.
//
// The bytes go to a new hidden file beside the target (".kanvuro-<random>.tmp"). commit() checks
// that every byte reached the file, syncs it to the disk and only then renames it over the
// target, so that the target holds either its old content or the complete new one, also after a
// full disk, a failed write or a crash. A file that is not committed is removed. Hidden, so that
// the listings of the store's folders never show a temporary left by a killed process.
//
// A file that may be lost in a crash of the system (a cache that is built again when it is
// missing) can do without the syncs (Sync::NotNeeded): it is still renamed into place whole, so
// that no reader ever sees it half-written while the system runs; after a power loss it may be
// missing or short, which such a file's reader must tell.
//
// A symbolic link standing at the target's name is replaced by the new file, never written
// through (a link in a folder of the store or of a medium could lead anywhere on the computer),
// unless the caller asks for the link to be followed (the settings file, which a user may keep
// elsewhere on purpose).
//
// A new file gets the usual permissions (0666 less the umask); a file that replaces an existing
// one keeps that file's permissions.
#include <QByteArrayView>
#include <QString>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

class AtomicFile {
 public:
  enum class Links { Replace, Follow };
  enum class Sync { ToDisk, NotNeeded };

  explicit AtomicFile(const QString &path, Links links = Links::Replace, Sync sync = Sync::ToDisk);
  ~AtomicFile();  // an uncommitted file is discarded
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  // Creates the temporary file. False (with errorString()) when it cannot be made.
  bool open();
  bool isOpen() const { return fd_ >= 0; }

  // Appends the bytes. False when they could not all be written; from then on the file can only
  // be discarded (later writes and commit() fail too).
  bool write(QByteArrayView bytes);

  // The modification time the file gets when it is committed (seconds since the epoch).
  void setModificationTime(qint64 secsSinceEpoch) { mtime_ = secsSinceEpoch; }

  // Syncs the complete file to the disk (unless Sync::NotNeeded) and renames it over the target,
  // then syncs the folder. False, with the target untouched and the temporary file removed, when
  // anything failed on the way. (An AtomicBatch does the same for many files at once.)
  bool commit();

  // Discards the temporary file; the target stays as it was.
  void cancel();

  // The target's path as given, and why the last operation failed.
  const QString &path() const { return path_; }
  QString errorString() const { return error_; }
  // Whether it failed for lack of room on the disk (or of the user's quota).
  bool diskFull() const { return errno_ == ENOSPC || errno_ == EDQUOT; }

 private:
  friend class AtomicBatch;
  bool fail(const QString &what, int err);
  void discard();
  // The steps of commit(): the data to the disk, and the file closed (false, and discarded, when
  // it is not whole); then the rename over the target. The folder's sync is the caller's.
  bool seal();
  bool renameIntoPlace();
  QString folder() const;

  QString path_;
  QString target_;  // where the rename goes: the path, or the end of its link chain
  QString temp_;
  Links links_;
  Sync sync_;
  int fd_ = -1;
  bool failed_ = false;
  std::optional<qint64> mtime_;
  QString error_;
  int errno_ = 0;
};

// Files committed together. Each file's sync to the disk costs the disk a flush of its own, and so
// does each sync of a folder: a batch first has every file on its way to the disk at once, syncs
// them one after another (by then little is left to wait for), renames them over their targets
// in the order they were added, and syncs each folder once, right after the last rename into it.
// What every file gets is what AtomicFile::commit() gives it: the target holds its old content or
// the complete new one, after a crash too. A file renamed into a folder whose last rename comes
// later in the batch reaches the disk before that rename does: a page added after its pictures,
// in another folder, is only ever there with them.
//
// A batch holds an open file for each file it holds: a caller that writes many files commits
// every kMaxFiles of them.
class AtomicBatch {
 public:
  // EachWhole: every whole file is renamed, whatever became of the others. AllOrNone: a file
  // that is not whole keeps every file of the batch from being renamed.
  enum class Renames { EachWhole, AllOrNone };
  static constexpr size_t kMaxFiles = 64;

  AtomicBatch() = default;
  explicit AtomicBatch(Renames renames) : renames_(renames) {}
  ~AtomicBatch();  // the files not committed are discarded
  AtomicBatch(const AtomicBatch &) = delete;
  AtomicBatch &operator=(const AtomicBatch &) = delete;

  // Takes a file that has been opened and written but not committed: its commit is the batch's.
  void add(std::unique_ptr<AtomicFile> file);
  size_t size() const { return files_.size(); }
  bool full() const { return files_.size() >= kMaxFiles; }

  // Commits the files added since the last commit as described above, and empties the batch.
  // True when every one of them was renamed into place.
  bool commit();

  // The files of the last commit that could not be committed.
  struct Failure {
    QString path;   // the target, as given
    QString error;  // why (AtomicFile::errorString())
    bool diskFull = false;
  };
  const std::vector<Failure> &failures() const { return failures_; }

 private:
  Renames renames_ = Renames::EachWhole;
  std::vector<std::unique_ptr<AtomicFile>> files_;
  std::vector<Failure> failures_;
};

// Removes from the folder (not below it) the temporary files of AtomicFiles that a killed
// process left: regular files named exactly as open() names them, last modified more than
// olderThanSecs ago, so that a file another process is still writing stays. Nothing else is
// touched, whatever its name looks like. Returns the number of files removed.
int RemoveStaleTemporaries(const QString &folder, qint64 olderThanSecs);

// Makes a write past the process's file size limit (RLIMIT_FSIZE, `ulimit -f`) fail with EFBIG,
// so that AtomicFile's failure path runs and the old file stays, instead of the signal SIGXFSZ
// ending the program in the middle of the write. Every program that writes files calls it first.
void IgnoreFileSizeSignal();

// Writes the bytes to the file at path as one AtomicFile. On failure the target keeps its old
// content, no temporary file is left, and *error (when given) says why.
bool SaveToFile(const QString &path, QByteArrayView bytes, QString *error = nullptr,
                AtomicFile::Links links = AtomicFile::Links::Replace,
                AtomicFile::Sync sync = AtomicFile::Sync::ToDisk);
