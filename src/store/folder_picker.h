#pragma once
// modSFolder: the folder picker of the export and the import of the store.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QWidget;

// Flag bits of BrowseForFolder.
inline constexpr quint32 kBrowseOnlyFileSystemFolders = 0x0001;  // the only kind the picker admits
inline constexpr quint32 kBrowseForComputer = 0x1000;            // answer the item's display name

// Shows a folder chooser with the prompt and returns the path of the chosen folder, or the empty
// text when the user cancelled. A non-empty initial folder opens the chooser centred on the screen
// with that folder selected. With kBrowseForComputer in the flags the answer is the chosen item's
// display name (its last name component) instead of its path. root 0 means the whole file system;
// other values are not used here. owner may be null (the dialog then has no parent window).
QString BrowseForFolder(const QString &prompt, QWidget *owner, qint32 root, quint32 flags,
                        const QString &initialFolder);

// Where BrowseCallbackProc puts the dialog: half the desktop's width less half the dialog's
// width (each halved on its own, integer division), the same for the height, counted from the
// desktop's top left corner.
QPoint BrowseCallbackProc(const QRect &desktop, const QSize &dialog);

// Tests answer the picker through a hook: it receives the exact prompt and initial folder and
// returns what the user would have chosen (empty = cancel). An empty hook restores the dialog.
using FolderPickerHook = std::function<QString(const QString &prompt, const QString &initialFolder)>;
void SetFolderPickerHook(FolderPickerHook hook);
