#include "atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary files' names: ".kanvuro-" + 16 lowercase hexadecimal digits + ".tmp".
constexpr char kTempPrefix[] = ".kanvuro-";
constexpr char kTempSuffix[] = ".tmp";
constexpr int kTempDigits = 16;

QString tempName(quint64 random) {
  return QLatin1String(kTempPrefix) + QStringLiteral("%1").arg(random, kTempDigits, 16, QLatin1Char('0')) +
         QLatin1String(kTempSuffix);
}

bool isTempName(const QString &name) {
  const qsizetype prefix = qsizetype(sizeof kTempPrefix) - 1, suffix = qsizetype(sizeof kTempSuffix) - 1;
  if (name.size() != prefix + kTempDigits + suffix || !name.startsWith(QLatin1String(kTempPrefix)) ||
      !name.endsWith(QLatin1String(kTempSuffix)))
    return false;
  for (qsizetype i = prefix; i < prefix + kTempDigits; ++i) {
    const QChar c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// The end of a chain of symbolic links (the path itself when it is none). A chain that does not
// end within the system's own limit is left as it stands; opening through it fails later.
QString followLinks(const QString &path) {
  QString target = path;
  for (int depth = 0; depth < 40; ++depth) {
    const QFileInfo info(target);
    if (!info.isSymLink()) break;
    target = info.symLinkTarget();
  }
  return target;
}

}  // namespace

AtomicFile::AtomicFile(const QString &path, Links links, Sync sync) : path_(path), links_(links), sync_(sync) {}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::fail(const QString &what, int err) {
  failed_ = true;
  errno_ = err;
  error_ = err ? QStringLiteral("%1: %2").arg(what, systemError(err)) : what;
  return false;
}

void AtomicFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.isEmpty()) {
    ::unlink(QFile::encodeName(temp_).constData());
    temp_.clear();
  }
}

bool AtomicFile::open() {
  discard();
  failed_ = false;
  errno_ = 0;
  error_.clear();
  if (path_.isEmpty()) return fail(QStringLiteral("no file name"), 0);
  target_ = links_ == Links::Follow ? followLinks(path_) : path_;
  const QFileInfo targetInfo(target_);
  if (targetInfo.fileName().isEmpty()) return fail(QStringLiteral("no file name: %1").arg(path_), 0);
  const QString folder = targetInfo.absolutePath();

  int err = 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QString candidate = QDir(folder).filePath(tempName(QRandomGenerator::global()->generate64()));
    const int fd = ::open(QFile::encodeName(candidate).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = candidate;
      break;
    }
    err = errno;
    if (err != EEXIST) break;
  }
  if (fd_ < 0) return fail(QStringLiteral("cannot create a file in %1").arg(folder), err);

  // A file that is replaced keeps its permissions; a link that is replaced passes none on.
  struct stat st;
  if (::lstat(QFile::encodeName(target_).constData(), &st) == 0 && S_ISREG(st.st_mode))
    ::fchmod(fd_, st.st_mode & 07777);
  return true;
}

bool AtomicFile::write(QByteArrayView bytes) {
  if (failed_) return false;
  if (fd_ < 0) return fail(QStringLiteral("%1 is not open").arg(path_), 0);
  const char *p = bytes.data();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, size_t(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(QStringLiteral("cannot write %1").arg(path_), errno);
    }
    p += n;
    left -= n;
  }
  return true;
}

// The data and the time go to the disk (unless Sync::NotNeeded) and the file is closed. Space
// the file system only finds short of when the data goes to the disk (delayed allocation) shows
// up here rather than in write().
bool AtomicFile::seal() {
  if (fd_ < 0 || failed_) {
    if (!failed_) fail(QStringLiteral("%1 is not open").arg(path_), 0);
    discard();
    return false;
  }
  if (mtime_) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(*mtime_), 0}};
    ::futimens(fd_, times);
  }
  if (sync_ == Sync::ToDisk && ::fsync(fd_) != 0) {
    fail(QStringLiteral("cannot write %1").arg(path_), errno);
    discard();
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    fail(QStringLiteral("cannot write %1").arg(path_), errno);
    discard();
    return false;
  }
  return true;
}

bool AtomicFile::renameIntoPlace() {
  if (::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(target_).constData()) != 0) {
    fail(QStringLiteral("cannot replace %1").arg(path_), errno);
    discard();
    return false;
  }
  temp_.clear();
  return true;
}

QString AtomicFile::folder() const { return QFileInfo(target_).absolutePath(); }

namespace {

// A new name reaches the disk with its folder.
void SyncFolder(const QString &folder) {
  const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

bool AtomicFile::commit() {
  if (!seal() || !renameIntoPlace()) return false;
  if (sync_ == Sync::ToDisk) SyncFolder(folder());
  return true;
}

void AtomicFile::cancel() { discard(); }

AtomicBatch::~AtomicBatch() = default;  // each AtomicFile discards itself

void AtomicBatch::add(std::unique_ptr<AtomicFile> file) {
  if (file) files_.push_back(std::move(file));
}

bool AtomicBatch::commit() {
  const std::vector<std::unique_ptr<AtomicFile>> files = std::move(files_);
  files_.clear();
  failures_.clear();
  const auto failed = [&](const AtomicFile &f) { failures_.push_back({f.path(), f.errorString(), f.diskFull()}); };
  // Every file on its way to the disk at once; the syncs below then mostly wait for writes that
  // are already under way.
  for (const auto &f : files)
    if (f->fd_ >= 0 && !f->failed_ && f->sync_ == AtomicFile::Sync::ToDisk)
      ::sync_file_range(f->fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  std::vector<bool> whole(files.size());
  for (size_t i = 0; i < files.size(); ++i)
    if (!(whole[i] = files[i]->seal())) failed(*files[i]);
  if (renames_ == Renames::AllOrNone && !failures_.empty()) return false;  // the others go with `files`

  // The renames in order; a folder is synced right after the last rename into it, when a file
  // that needs the disk went there.
  std::vector<QString> folders;
  for (const auto &f : files) folders.push_back(f->folder());
  std::vector<QString> toSync;  // folders that a renamed file needs on the disk, not yet synced
  for (size_t i = 0; i < files.size(); ++i) {
    AtomicFile &f = *files[i];
    if (whole[i] && !f.renameIntoPlace()) failed(f);
    else if (whole[i] && f.sync_ == AtomicFile::Sync::ToDisk && !std::count(toSync.begin(), toSync.end(), folders[i]))
      toSync.push_back(folders[i]);
    const bool lastInFolder = std::find(folders.begin() + qsizetype(i) + 1, folders.end(), folders[i]) == folders.end();
    const auto pending = std::find(toSync.begin(), toSync.end(), folders[i]);
    if (lastInFolder && pending != toSync.end()) {
      SyncFolder(folders[i]);
      toSync.erase(pending);
    }
  }
  return failures_.empty();
}

bool SaveToFile(const QString &path, QByteArrayView bytes, QString *error, AtomicFile::Links links,
                AtomicFile::Sync sync) {
  AtomicFile file(path, links, sync);
  const bool ok = file.open() && file.write(bytes) && file.commit();
  if (!ok && error) *error = file.errorString();
  return ok;
}

int RemoveStaleTemporaries(const QString &folder, qint64 olderThanSecs) {
  const qint64 now = ::time(nullptr);
  int removed = 0;
  const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
  for (const QString &name : names) {
    if (!isTempName(name)) continue;
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - qint64(st.st_mtime) <= olderThanSecs) continue;
    if (::unlink(path.constData()) == 0) ++removed;
  }
  return removed;
}

void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }
