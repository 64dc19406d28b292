/*
 * Looks up paths, lists store folders and copies files by way of AtomicFile. Both copy functions
 * share CopyInto, which fills a file but leaves it uncommitted; the caller then commits it alone
 * or hands it to an AtomicBatch. Until that commit the target is untouched, so every early return
 * simply drops the unfinished file.
 */
#include "files.h"

#include "atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

qint32 SearchFile(const QString &path) {
  if (path.isEmpty()) return 0;
  QString p = path;
  while (p.size() > 1 && p.endsWith('/')) p.chop(1);
  const QString name = p.section('/', -1);
  if (!name.contains('*') && !name.contains('?')) return QFileInfo::exists(p) ? 1 : 0;
  QString folder = p.left(p.size() - name.size());
  if (folder.isEmpty()) folder = QStringLiteral(".");
  const QStringList found =
      QDir(folder).entryList({name}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  return found.isEmpty() ? 0 : 1;
}

FolderListing ListStoreFolder(const QString &folder) {
  FolderListing listing;
  const QByteArray native = QFile::encodeName(folder);
  DIR *d = opendir(native.constData());
  if (!d) {
    listing.error = errno;
    return listing;
  }
  listing.readable = true;
  while (dirent *e = readdir(d)) {
    const char *n = e->d_name;
    if (n[0] == '.') continue;  // hidden, "." and ".."
    unsigned char type = e->d_type;
    // Some file systems report no type. lstat() rather than stat() keeps a link a link; whatever
    // is neither file nor link becomes DT_DIR here, which just means it is left out below.
    if (type == DT_UNKNOWN) {
      struct stat st;
      const QByteArray full = native + '/' + n;
      if (lstat(full.constData(), &st) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_DIR;
    }
    if (type == DT_REG)
      listing.files << QFile::decodeName(n);
    else if (type == DT_LNK)
      listing.links << QFile::decodeName(n);
  }
  closedir(d);
  return listing;
}

QStringList ListOrdinaryFiles(const QString &folder) { return ListStoreFolder(folder).files; }

namespace {

// Opens the file and copies the source into it; false (with *error) when the source could not be
// read or the file written whole.
bool CopyInto(const QString &source, AtomicFile &out, QString *error) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    if (error) *error = in.errorString();
    return false;
  }
  if (!out.open()) {
    if (error) *error = out.errorString();
    return false;
  }
  char buf[1 << 16];
  for (;;) {
    const qint64 n = in.read(buf, sizeof buf);
    if (n < 0) {
      if (error) *error = in.errorString();
      return false;
    }
    if (n == 0) break;
    if (!out.write(QByteArrayView(buf, n))) {
      if (error) *error = out.errorString();
      return false;
    }
  }
  return true;
}

}  // namespace

bool CopyFileAtomically(const QString &source, const QString &target, QString *error) {
  AtomicFile out(target);
  if (!CopyInto(source, out, error)) return false;
  if (!out.commit()) {
    if (error) *error = out.errorString();
    return false;
  }
  return true;
}

int CopyFilesAtomically(const QString &fromFolder, const QStringList &names, const QString &toFolder) {
  int failed = 0;
  AtomicBatch batch;
  const auto commit = [&] {
    // failures() covers the last commit only, so it is added up before the next one.
    if (!batch.commit()) failed += int(batch.failures().size());
  };
  for (const QString &name : names) {
    auto out = std::make_unique<AtomicFile>(toFolder + name);
    if (!CopyInto(fromFolder + name, *out, nullptr)) {
      ++failed;
      // Leaving the scope discards the temporary file. The file never joins the batch, so it is
      // counted once.
      continue;
    }
    batch.add(std::move(out));
    if (batch.full()) commit();
  }
  // Commits the remainder: of 130 names, 64 and 64 went in the loop and 2 are left.
  commit();
  return failed;
}
