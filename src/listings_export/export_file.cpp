#include "export_file.h"

#include "atomic_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

ExportSave SaveExport(const QString &path, QByteArrayView bytes) {
  return SaveExport(path, std::vector<QByteArray>{bytes.toByteArray()});
}

ExportSave SaveExport(const QString &path, const std::vector<QByteArray> &pieces) {
  ExportSave result;
  // AtomicFile renames a new file over the old one, which a write-protected file in a writable
  // folder would not stop: the protection is the user's word that the file stays as it is.
  const QString canonical = QFileInfo(path).canonicalFilePath();
  const QFileInfo target(canonical.isEmpty() ? path : canonical);
  if (target.exists()) {
    QString why;
    if (target.isDir())
      why = QStringLiteral("フォルダです");
    else if (::access(QFile::encodeName(target.filePath()).constData(), W_OK) != 0)
      why = QString::fromLocal8Bit(std::strerror(errno));
    if (!why.isEmpty()) {
      result.status = ExportSave::Unwritable;
      result.message = QStringLiteral("ファイルに書き込めません: %1 (%2)").arg(path, why);
      return result;
    }
  }
  AtomicFile file(path, AtomicFile::Links::Follow);
  bool ok = file.open();
  for (size_t i = 0; ok && i < pieces.size(); ++i) ok = file.write(pieces[i]);
  if (ok && file.commit()) return result;
  result.status = file.diskFull() ? ExportSave::DiskFull : ExportSave::Unwritable;
  result.message = file.diskFull() ? QStringLiteral("ディスクに空きがありません: %1 (%2)").arg(path, file.errorString())
                                   : QStringLiteral("ファイルに書き込めません: %1 (%2)").arg(path, file.errorString());
  return result;
}
