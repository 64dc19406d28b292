#pragma once
// Writing an export (an XMLTV document, a calendar file) to the file the user names: through the
// one save helper (AtomicFile), so that the file holds either what it held before or the whole
// new export. A symbolic link at the name is followed (the user may keep the file elsewhere on
// purpose), and an existing file the user may not write is left alone.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

struct ExportSave {
  enum Status { Saved, Unwritable, DiskFull };
  Status status = Saved;
  QString message;  // for the user, when not saved: what failed, with the path
};
ExportSave SaveExport(const QString &path, QByteArrayView bytes);
// The same for an export in pieces, written one after another.
ExportSave SaveExport(const QString &path, const std::vector<QByteArray> &pieces);
