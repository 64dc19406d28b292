#include "save_file_dialog.h"

#include "message_box.h"
#include "on_screen.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

QString RunDialog(QWidget *owner, const SaveFileQuestion &question, const QString &path) {
  QFileDialog dialog(owner);
  KeepOnScreenWhenShown(&dialog);
  dialog.setObjectName(QStringLiteral("SaveAs"));
  dialog.setWindowTitle(QStringLiteral("名前を付けて保存"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // The question before a file is replaced is the program's own (below).
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The captions in Japanese like the rest of the program, also where the toolkit's Japanese
  // translation is missing (as in the folder chooser).
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("場所:"));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("ファイル名:"));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("ファイルの種類:"));
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("保存"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("キャンセル"));
  dialog.setNameFilter(question.typeName);
  dialog.setDefaultSuffix(question.suffix);
  const QFileInfo suggested(path);
  dialog.setDirectory(suggested.absolutePath());
  dialog.selectFile(suggested.fileName());
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

}  // namespace

QString AskSaveFileName(QWidget *owner, const SaveFileQuestion &question) {
  QString path = question.suggestedPath;
  for (;;) {
    path = RunDialog(owner, question, path);
    if (path.isEmpty() || !QFileInfo::exists(path)) return path;
    if (ShowMessage(owner, QStringLiteral("%1 は既にあります。\n置き換えますか?").arg(path), MsgButtons::YesNo) ==
        MsgAnswer::Yes)
      return path;
  }
}
