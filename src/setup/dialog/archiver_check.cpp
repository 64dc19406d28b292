/*
 * Answers from a stored hook when one is set, otherwise from a real pack and unpack run in which
 * the first failing step gives false.
 */
#include "archiver_check.h"

#include "atomic_file.h"
#include "unlha.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
std::function<bool()> &hook() {
  static std::function<bool()> h;
  return h;
}

QByteArray probeBytes() {
  // Text that compresses, followed by every byte value once.
  QByteArray bytes = QByteArrayLiteral("Kanvuro archiver check\r\n").repeated(40);
  // The counter is an int because a char could never reach 256 and the loop would not end.
  for (int i = 0; i < 256; ++i) bytes.append(char(i));
  return bytes;
}
}  // namespace

void SetArchiverCheckHook(std::function<bool()> h) { hook() = std::move(h); }

bool ArchiverUsable() {
  if (hook()) return hook()();
  // Removes the folder and its contents on every return; back, declared later, is destroyed and
  // closed first.
  QTemporaryDir temp;
  if (!temp.isValid()) return false;
  const QString in = temp.filePath(QStringLiteral("in"));
  const QString out = temp.filePath(QStringLiteral("out"));
  const QString archive = temp.filePath(QStringLiteral("probe.lzh"));
  if (!QDir().mkpath(in)) return false;
  const QByteArray bytes = probeBytes();
  if (!SaveToFile(in + QStringLiteral("/probe.dat"), bytes)) return false;
  QString output;
  if (Unlha(nullptr, QStringLiteral("a \"%1\" \"%2/*\"").arg(archive, in), output, 256) != 0) return false;
  if (Unlha(nullptr, QStringLiteral("e \"%1\" \"%2/\"").arg(archive, out), output, 256) != 0) return false;
  QFile back(out + QStringLiteral("/probe.dat"));
  if (!back.open(QIODevice::ReadOnly)) return false;
  // Catches an archiver that reports 0 but restores different bytes.
  return back.readAll() == bytes;
}
