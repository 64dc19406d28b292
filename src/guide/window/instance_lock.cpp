#include "instance_lock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

InstanceLock::InstanceLock(std::unique_ptr<QLockFile> file) : file_(std::move(file)) {}

InstanceLock::~InstanceLock() {
  if (file_) file_->unlock();
}

QString InstanceLock::LockPath(const QString &programFolder) {
  // The runtime folder when the session has one; asking Qt without it only makes Qt invent one.
  QString folder;
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
    folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::tempPath();
  // The same folder reached by different spellings must give the same lock.
  QString canonical = QFileInfo(programFolder).canonicalFilePath();
  if (canonical.isEmpty()) canonical = QDir::cleanPath(QFileInfo(programFolder).absoluteFilePath());
  const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  return QDir(folder).filePath(QStringLiteral("kanvuro-%1.lock").arg(QString::fromLatin1(hash)));
}

std::unique_ptr<InstanceLock> InstanceLock::Acquire(const QString &programFolder) {
  auto file = std::make_unique<QLockFile>(LockPath(programFolder));
  // A lock is stale only when its process is gone, never because of its age.
  file->setStaleLockTime(0);
  if (!file->tryLock(0)) return nullptr;
  return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(file)));
}
