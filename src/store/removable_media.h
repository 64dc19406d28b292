#pragma once
#include "window_ops.h"

#include <QString>

// The "書" command: writes the store to a folder the user picks, as a folder copy or as archives.
void ExportToRemovableMedia(WindowOps &window);
// The "読" command: reads a store written by the export back into the local store.
void ImportFromRemovableMedia(WindowOps &window);

// The pieces of both commands that need neither a window nor the disk.
namespace removable_media {

// The export folder's name on the medium.
inline constexpr const char *kExportFolderName = "Ruvexa";

// The export's parent folder P for a chosen path: a trailing "Ruvexa" (exact letter case) is cut
// off and the separator before it stays ("/media/usb/Ruvexa" gives "/media/usb/").
QString CutTrailingRuvexa(const QString &chosen);
// The import's name test: the path contains "Ruvexa" anywhere, exact letter case.
bool PassesRuvexaTest(const QString &chosen);

// The export folder on a medium below its parent folder P: "<P>/Ruvexa".
QString ExportFolderOn(const QString &parent);
// The archive of one part ("html" or "image") in the export folder below P, as the archiver's
// command line names it (without ".lzh"): "<P>/Ruvexa/<part>".
QString ExportArchivePath(const QString &savelzhdir, const QString &part);

// Archiver command lines. part is "html" or "image", programFolder the folder of the store.
// Export: a "<P>/Ruvexa/<part>" "<X>/<part>/*"     Import: e "<S>/<part>.lzh" "<X>/<part>/"
QString ExportArchiveCommandLine(const QString &savelzhdir, const QString &programFolder, const QString &part);
QString ImportArchiveCommandLine(const QString &loadlzhdir, const QString &programFolder, const QString &part);

// The pickers' prompts, the lines joined by CR LF.
QString ExportPrompt(bool archives);
QString ImportPrompt(bool archives);

// Message texts.
QString ExportDoneMessage(const QString &parent);  // 「P」 CR LF に書き出しました
QString ImportDoneMessage(const QString &source);  // 「S」 CR LF から読み込みました
QString ExportFailedMessage(int filesNotCopied);   // 書き込みに失敗しました。 (+ count when > 0)
QString ImportFailedMessage(int filesNotCopied);   // 読込みに失敗しました。 + count
QString ImportArchiveFailedMessage();              // 読込みに失敗しました。 + where to look

}  // namespace removable_media
