#pragma once
// 予定に追加: one programme of the stored listings to the desktop's calendar, as an iCalendar
// file (CalendarFile, icalendar.h), stamped by Japan's clock.
//
// - Open: the file goes to the calendar folder (CalendarFolder, named by the event's UID, so
//   that the same programme always has the same file; files there older than a day are removed)
//   and is handed to the desktop's program for it (QDesktopServices::openUrl, xdg-open on a
//   Linux desktop). Where the desktop has no way to open a file, a message box says so and the
//   user is asked where to save it instead.
// - SaveAs: the 名前を付けて保存 dialog (save_file_dialog.h) asks where, offering the
//   programme's title as the name in the user's documents folder.
// Either way the file is written by the program's save helper (SaveExport): whole or not at
// all, an earlier file of the name left as it was. A file that cannot be written is told in a
// message box (message_box.h) with its path and the cause.
#include "stored_listings.h"

#include <QString>

class QWidget;

enum class CalendarWay { Open, SaveAs };

// The path of the file written ("" when none was: cancelled, or it could not be written).
QString AddToCalendar(QWidget *owner, const ListedProgramme &programme, CalendarWay way);

// Where Open puts its files: kanvuro/calendar/ in the user's cache folder ($XDG_CACHE_HOME,
// ~/.cache by default), with a trailing separator.
QString CalendarFolder();
