#pragma once
// The program's 名前を付けて保存 dialog: the toolkit's own file dialog (the same on every
// desktop), with Japanese captions whatever the toolkit's translation, one file type and its
// suffix, which a name typed without it gets. A name that an existing file has is taken only
// after a message box (message_box.h) asks whether to replace it; "いいえ" opens the dialog again
// on that name.
#include <QString>

class QWidget;

struct SaveFileQuestion {
  QString suggestedPath;  // the folder it opens in and the name it offers
  QString typeName;       // the one file type, as a filter: "iCalendar ファイル (*.ics)"
  QString suffix;         // without the dot: "ics"
};

// The path the user chose, or "" when the dialog was cancelled. owner may be null.
QString AskSaveFileName(QWidget *owner, const SaveFileQuestion &question);
