/*
 * Turns one programme into iCalendar bytes and brings them to the user, through the desktop's
 * program for such files or through a save dialog. AddToCalendar makes the bytes once, and both
 * ways write them through Save, which also tells the user of a failure, so the callers just pass
 * on an empty path. When the desktop cannot open the file, the dialog takes over with the same
 * bytes.
 */
#include "calendar_entry.h"

#include "export_file.h"
#include "icalendar.h"
#include "japan_clock.h"
#include "message_box.h"
#include "save_file_dialog.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

// A calendar program may read the file some time after openUrl has returned, so a file is kept for
// a day from its last write.
constexpr qint64 kKeepSecs = 24 * 60 * 60;

// The title as a file name that any file system takes (also a memory card's): characters that
// one of them refuses become "_", and it is cut to a length that stays below 255 bytes.
QString FileNameOf(const ListedProgramme &programme) {
  // 60 UTF-16 units are at most 180 bytes of UTF-8, and ".ics" makes 184.
  QString name = programme.title.left(60);
  // The cut can fall inside a surrogate pair; the half left over is no character and goes.
  if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);
  for (QChar &c : name)
    if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c)) c = u'_';
  name = name.trimmed();
  while (name.startsWith(u'.')) name.remove(0, 1);
  // A title of nothing but dots, or nothing but spaces, is empty by now and gets the fixed name.
  return (name.isEmpty() ? QStringLiteral("予定") : name) + QStringLiteral(".ics");
}

QString DocumentsFolder() {
  // The location named here need not exist, hence the check and the home folder in its place.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

bool Save(QWidget *owner, const QString &path, const QByteArray &bytes) {
  const ExportSave saved = SaveExport(path, bytes);
  if (saved.status == ExportSave::Saved) return true;
  ShowMessage(owner, QStringLiteral("予定に追加できませんでした。\n") + saved.message, MsgButtons::Ok, MsgIcon::Critical);
  return false;
}

// The files that an earlier Open left, once the desktop has long taken them.
void RemoveOldFiles(const QString &folder) {
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-kKeepSecs);
  for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("*.ics")}, QDir::Files | QDir::Hidden))
    if (file.lastModified().toUTC() < before) QFile::remove(file.filePath());
}

QString SaveAs(QWidget *owner, const ListedProgramme &programme, const QByteArray &bytes) {
  const QString path = AskSaveFileName(
      owner, {DocumentsFolder() + u'/' + FileNameOf(programme), QStringLiteral("iCalendar ファイル (*.ics)"), QStringLiteral("ics")});
  if (path.isEmpty()) return QString();
  return Save(owner, path, bytes) ? path : QString();
}

}  // namespace

QString CalendarFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/kanvuro/calendar/");
}

QString AddToCalendar(QWidget *owner, const ListedProgramme &programme, CalendarWay way) {
  const QByteArray bytes = CalendarFile(programme, JapanNow());
  if (way == CalendarWay::SaveAs) return SaveAs(owner, programme, bytes);
  const QString folder = CalendarFolder();
  QDir().mkpath(folder);
  RemoveOldFiles(folder);
  const QString path = folder + CalendarUid(programme) + QStringLiteral(".ics");
  if (!Save(owner, path, bytes)) return QString();
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return path;
  ShowMessage(owner, QStringLiteral("予定のファイルを開くプログラムが見つかりません（xdg-open がありません）。\n"
                                    "ファイルに保存しますので、保存する場所を選んでください。"));
  return SaveAs(owner, programme, bytes);
}
