#include "folder_picker.h"

#include "message_box.h"
#include "on_screen.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

#include <exception>
#include <vector>

namespace {
FolderPickerHook &pickerHook() {
  static FolderPickerHook h;
  return h;
}

// The prompt goes above everything else of the dialog: the rows of its grid move down by one.
void addPrompt(QFileDialog &dialog, const QString &prompt) {
  auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
  auto *label = new QLabel(QString(prompt).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), &dialog);
  label->setObjectName(QStringLiteral("Prompt"));
  label->setWordWrap(true);
  if (!grid) {
    if (dialog.layout()) dialog.layout()->addWidget(label);
    return;
  }
  struct Place {
    QLayoutItem *item;
    int row, column, rowSpan, columnSpan;
  };
  std::vector<Place> places;
  for (int i = grid->count() - 1; i >= 0; --i) {
    Place p{nullptr, 0, 0, 0, 0};
    grid->getItemPosition(i, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
    p.item = grid->takeAt(i);
    places.push_back(p);
  }
  const int columns = grid->columnCount();
  for (auto it = places.rbegin(); it != places.rend(); ++it)
    grid->addItem(it->item, it->row + 1, it->column, it->rowSpan, it->columnSpan);
  grid->addWidget(label, 0, 0, 1, columns > 0 ? columns : 1);
}

QString runDialog(const QString &prompt, QWidget *owner, const QString &initialFolder) {
  QFileDialog dialog(owner);
  KeepOnScreenWhenShown(&dialog);
  dialog.setObjectName(QStringLiteral("BrowseForFolder"));
  dialog.setWindowTitle(QStringLiteral("フォルダの参照"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // The chooser's own captions in Japanese like the rest of the program, also where the
  // toolkit's Japanese translation (which the program loads at its start) is missing.
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("場所:"));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("フォルダ:"));
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("OK"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("キャンセル"));
  // Only folders are offered, so there is no file type to choose.
  for (const char *name : {"fileTypeLabel", "fileTypeCombo"})
    if (QWidget *row = dialog.findChild<QWidget *>(QLatin1String(name))) row->hide();
  // The chooser lists folders only: their size column is always empty and their type column
  // always says "Folder" (a text the toolkit's translation does not cover).
  if (auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
    view->header()->setSectionHidden(1, true);
    view->header()->setSectionHidden(2, true);
  }
  // The side bar is as wide as its longest place name, which the chooser's default cuts off.
  if (auto *side = dialog.findChild<QListView *>(QStringLiteral("sidebar")))
    side->setMinimumWidth(side->sizeHintForColumn(0) + 2 * side->frameWidth() + 4);
  addPrompt(dialog, prompt);
  // The remembered folder is shown selected inside its parent folder. Without one (or with one
  // that is not there) the chooser shows the whole file system with nothing selected, not the
  // process's working folder or the last folder of an earlier chooser.
  const QFileInfo remembered(initialFolder);
  if (!initialFolder.isEmpty() && remembered.isDir()) {
    const QString path = remembered.absoluteFilePath();
    const QString parent = QFileInfo(path).absolutePath();
    if (QDir(path).isRoot() || parent == path) {
      dialog.setDirectory(path);
    } else {
      dialog.setDirectory(parent);
      dialog.selectFile(path);
    }
  } else {
    dialog.setDirectory(QString());
  }
  if (!initialFolder.isEmpty()) {
    dialog.resize(dialog.sizeHint().expandedTo(QSize(560, 380)));
    // Once the dialog is up and has its final size, it moves to the middle of its screen.
    QTimer::singleShot(0, &dialog, [&dialog] {
      if (QScreen *screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen())
        dialog.move(BrowseCallbackProc(screen->geometry(), dialog.frameGeometry().size()));
    });
  }
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return QString();
  const QFileInfo info(chosen.first());
  return info.isDir() ? QDir::cleanPath(info.absoluteFilePath()) : QString();
}

QString displayName(const QString &path) {
  if (path.isEmpty()) return QString();
  const QString name = QFileInfo(path).fileName();
  return name.isEmpty() ? path : name;
}
}  // namespace

void SetFolderPickerHook(FolderPickerHook hook) { pickerHook() = std::move(hook); }

QPoint BrowseCallbackProc(const QRect &desktop, const QSize &dialog) {
  const qint32 x = desktop.width() / 2 - dialog.width() / 2;
  const qint32 y = desktop.height() / 2 - dialog.height() / 2;
  return desktop.topLeft() + QPoint(x, y);
}

QString BrowseForFolder(const QString &prompt, QWidget *owner, qint32 root, quint32 flags,
                        const QString &initialFolder) {
  Q_UNUSED(root);
  QString path;
  try {
    path = pickerHook() ? pickerHook()(prompt, initialFolder) : runDialog(prompt, owner, initialFolder);
  } catch (const std::exception &e) {
    ShowMessage(owner, QString::fromLocal8Bit(e.what()), MsgButtons::Ok, MsgIcon::Critical);
    return QString();
  }
  if (flags & kBrowseForComputer) return displayName(path);
  return path;
}
