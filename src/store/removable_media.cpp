// Export of the local store to removable media and its import back, as a folder copy or, with
// the switch Archives on, as the two archives html.lzh and image.lzh.
#include "removable_media.h"

#include "atomic_file.h"
#include "files.h"
#include "folder_picker.h"
#include "japan_clock.h"
#include "lzh_archive.h"
#include "message_box.h"
#include "program_folder.h"
#include "settings.h"
#include "store_naming.h"
#include "unlha.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace removable_media {
namespace {
const QString kCrLf = QStringLiteral("\r\n");
const QChar kQ = QChar(34);
}  // namespace

QString CutTrailingRuvexa(const QString &chosen) {
  const QString name = QString::fromLatin1(kExportFolderName);
  if (chosen.endsWith(name, Qt::CaseSensitive)) return chosen.left(chosen.size() - name.size());
  return chosen;
}

bool PassesRuvexaTest(const QString &chosen) {
  return chosen.contains(QString::fromLatin1(kExportFolderName), Qt::CaseSensitive);
}

QString ExportFolderOn(const QString &parent) { return parent + u'/' + QString::fromLatin1(kExportFolderName); }

QString ExportArchivePath(const QString &savelzhdir, const QString &part) {
  return ExportFolderOn(savelzhdir) + u'/' + part;
}

QString ExportArchiveCommandLine(const QString &savelzhdir, const QString &programFolder, const QString &part) {
  return QStringLiteral("a ") + kQ + ExportArchivePath(savelzhdir, part) + kQ + QStringLiteral(" ") + kQ +
         programFolder + QStringLiteral("/") + part + QStringLiteral("/*") + kQ;
}

QString ImportArchiveCommandLine(const QString &loadlzhdir, const QString &programFolder, const QString &part) {
  return QStringLiteral("e ") + kQ + loadlzhdir + QStringLiteral("/") + part + QStringLiteral(".lzh") + kQ +
         QStringLiteral(" ") + kQ + programFolder + QStringLiteral("/") + part + QStringLiteral("/") + kQ;
}

QString ExportPrompt(bool archives) {
  if (archives)
    return QStringLiteral("圧縮ファイル(Ruvexa.lzh)を保存するフォルダを指定して下さい") + kCrLf +
           QStringLiteral("(オプション=圧縮あり)");
  return QStringLiteral("コピー先のフォルダ(Ruvexaフォルダ、上位フォルダのどちらでも可)を指定して下さい。") + kCrLf +
         QStringLiteral("(オプション=圧縮なし)");
}

QString ImportPrompt(bool archives) {
  return QStringLiteral("コピー元の「Ruvexa」フォルダを指定して下さい。") + kCrLf +
         (archives ? QStringLiteral("(オプション=圧縮あり)") : QStringLiteral("(オプション=圧縮なし)"));
}

QString ExportDoneMessage(const QString &parent) {
  return QStringLiteral("「") + parent + QStringLiteral("」") + kCrLf + QStringLiteral("に書き出しました");
}

QString ImportDoneMessage(const QString &source) {
  return QStringLiteral("「") + source + QStringLiteral("」") + kCrLf + QStringLiteral("から読み込みました");
}

namespace {
QString countLine(int filesNotCopied) {
  return kCrLf + QStringLiteral("コピーできなかったファイル: %1 件").arg(filesNotCopied);
}
}  // namespace

QString ExportFailedMessage(int filesNotCopied) {
  QString text = QStringLiteral("書き込みに失敗しました。");
  if (filesNotCopied > 0) text += countLine(filesNotCopied);
  return text;
}

QString ImportFailedMessage(int filesNotCopied) {
  return QStringLiteral("読込みに失敗しました。") + countLine(filesNotCopied);
}

QString ImportArchiveFailedMessage() {
  return QStringLiteral("読込みに失敗しました。") + kCrLf + QStringLiteral("Ruvexaフォルダの中に") + kCrLf +
         QStringLiteral("html.lzhとimage.lzhがあるか確認してください");
}

}  // namespace removable_media

using namespace removable_media;

namespace {

void endSteps(WindowOps &w) {
  w.EnableControls();
  w.CurrentCommand();
  w.SyncAddressBar();
}

bool archivesChosen() { return settings::IsOn(settings::Switch::Archives, settings::Reader::Window); }

// Creates one folder (its parent must exist) unless a folder is there already. A folder that
// cannot be made is passed over: the copies into it then fail and are counted.
void makeFolder(const QString &path) {
  if (!QFileInfo(path).isDir()) QDir().mkdir(path);
}

// A folder of the medium that the export writes into: a real folder, no symbolic link, which
// could lead anywhere on this computer.
bool realFolder(const QString &path) {
  const QFileInfo info(path);
  return info.isDir() && !info.isSymLink();
}

// One archiver call; it succeeded when it reports no output text. The archiver groups tokens
// by double quotes, so a path that holds one would be read as other tokens (another archive,
// another target folder); such a line has more than its four quotes and is not run.
bool runArchiver(WindowOps &w, const QString &commandLine) {
  if (commandLine.count(kQ) != 4) return false;
  QString output;
  const int rc = Unlha(w.Widget(), commandLine, output, 1024);
  return rc == 0 && output.isEmpty();
}

// Packs one folder of the store (part "html" or "image") into its archive on the medium. A
// folder without files has nothing to carry, which is no failure: an archive of that name on the
// medium stays as it is (as the archiver leaves an archive it adds nothing to), and where there
// is none, an archive without entries is written, so that the import finds both archives and
// reads "nothing" from this one. True when the part is on the medium.
bool packArchive(WindowOps &w, const QString &savelzhdir, const QString &part) {
  if (!ListOrdinaryFiles(ProgramPath(part)).isEmpty())
    return runArchiver(w, ExportArchiveCommandLine(savelzhdir, ProgramFolder(), part));
  const QString archive = ExportArchivePath(savelzhdir, part) + QStringLiteral(".lzh");
  const QFileInfo there(archive);
  if (there.isFile() && !there.isSymLink()) return true;
  return SaveToFile(archive, lzh::EmptyArchive());
}

void exportFolderCopy(WindowOps &w) {
  GuideState &s = w.State();
  const QString chosen = BrowseForFolder(ExportPrompt(false), nullptr, 0, kBrowseOnlyFileSystemFolders, s.savedir);
  if (chosen.isEmpty()) return;
  s.savedir = CutTrailingRuvexa(chosen);
  const QString target = ExportFolderOn(s.savedir);
  makeFolder(target);
  const QString pagesTarget = target + u'/' + kHtmlFolderName;
  const QString picturesTarget = target + u'/' + kImageFolderName;
  // Nothing is made below an export folder that is no real folder of the medium.
  const bool exportFolderUsable = realFolder(target);
  if (exportFolderUsable) {
    makeFolder(pagesTarget);
    makeFolder(picturesTarget);
  }
  const bool pagesUsable = exportFolderUsable && realFolder(pagesTarget);
  const bool picturesUsable = exportFolderUsable && realFolder(picturesTarget);

  const QStringList pages = ListOrdinaryFiles(HtmlFolder());
  if (pages.isEmpty()) return;
  int failed = pagesUsable ? CopyFilesAtomically(HtmlFolder(), pages, pagesTarget + u'/') : int(pages.size());
  const QStringList pictures = ListOrdinaryFiles(ImageFolder());
  if (!pictures.isEmpty())
    failed += picturesUsable ? CopyFilesAtomically(ImageFolder(), pictures, picturesTarget + u'/')
                             : int(pictures.size());
  if (failed > 0)
    ShowMessage(w.Widget(), ExportFailedMessage(failed));
  else if (!pictures.isEmpty())
    ShowMessage(w.Widget(), ExportDoneMessage(s.savedir));
}

void exportArchives(WindowOps &w) {
  GuideState &s = w.State();
  const QString chosen = BrowseForFolder(ExportPrompt(true), nullptr, 0, kBrowseOnlyFileSystemFolders, s.savelzhdir);
  if (chosen.isEmpty()) return;
  s.savelzhdir = CutTrailingRuvexa(chosen);
  makeFolder(ExportFolderOn(s.savelzhdir));
  if (!realFolder(ExportFolderOn(s.savelzhdir))) {
    ShowMessage(w.Widget(), ExportFailedMessage(0));
    return;
  }
  const bool pagesPacked = packArchive(w, s.savelzhdir, kHtmlFolderName);
  const bool picturesPacked = packArchive(w, s.savelzhdir, kImageFolderName);
  if (pagesPacked && picturesPacked)
    ShowMessage(w.Widget(), ExportDoneMessage(s.savelzhdir));
  else
    ShowMessage(w.Widget(), ExportFailedMessage(0));
}

void importFolderCopy(WindowOps &w) {
  GuideState &s = w.State();
  const QString chosen = BrowseForFolder(ImportPrompt(false), nullptr, 0, kBrowseOnlyFileSystemFolders, s.loaddir);
  if (chosen.isEmpty()) return;
  if (!PassesRuvexaTest(chosen)) {
    ShowMessage(w.Widget(), QStringLiteral("フォルダ名が違います"));
    return;
  }
  s.loaddir = chosen;
  const QString pagesSource = s.loaddir + u'/' + kHtmlFolderName + u'/';
  const QString picturesSource = s.loaddir + u'/' + kImageFolderName + u'/';
  const QStringList pages = ListOrdinaryFiles(pagesSource);
  if (pages.isEmpty()) return;
  QDir().mkpath(HtmlFolder());
  int failed = CopyFilesAtomically(pagesSource, pages, HtmlFolder());
  const QStringList pictures = ListOrdinaryFiles(picturesSource);
  if (!pictures.isEmpty()) {
    QDir().mkpath(ImageFolder());
    failed += CopyFilesAtomically(picturesSource, pictures, ImageFolder());
    w.RefreshDayButtons(JapanToday());
    w.CurrentCommand();
  }
  if (failed > 0)
    ShowMessage(w.Widget(), ImportFailedMessage(failed));
  else if (!pictures.isEmpty())
    ShowMessage(w.Widget(), ImportDoneMessage(s.loaddir));
}

void importArchives(WindowOps &w) {
  GuideState &s = w.State();
  const QString chosen =
      BrowseForFolder(ImportPrompt(true), nullptr, 0, kBrowseOnlyFileSystemFolders, s.loadlzhdir);
  if (chosen.isEmpty()) return;
  if (!PassesRuvexaTest(chosen)) {
    ShowMessage(w.Widget(), QStringLiteral("フォルダ名が違います"));
    return;
  }
  if (SearchFile(chosen + u'/' + kHtmlFolderName + QStringLiteral(".lzh")) == 0) {
    ShowMessage(w.Widget(), QStringLiteral("html.lzhファイルがありません"));
    return;
  }
  if (SearchFile(chosen + u'/' + kImageFolderName + QStringLiteral(".lzh")) == 0) {
    ShowMessage(w.Widget(), QStringLiteral("image.lzhファイルがありません"));
    return;
  }
  s.loadlzhdir = chosen;
  const QString x = ProgramFolder();
  const bool pagesUnpacked = runArchiver(w, ImportArchiveCommandLine(s.loadlzhdir, x, kHtmlFolderName));
  const bool picturesUnpacked = runArchiver(w, ImportArchiveCommandLine(s.loadlzhdir, x, kImageFolderName));
  if (pagesUnpacked && picturesUnpacked)
    ShowMessage(w.Widget(), ImportDoneMessage(s.loadlzhdir));
  else
    ShowMessage(w.Widget(), ImportArchiveFailedMessage());
}

}  // namespace

void ExportToRemovableMedia(WindowOps &w) {
  w.FocusWebView();
  w.DisableControls();
  if (archivesChosen())
    exportArchives(w);
  else
    exportFolderCopy(w);
  endSteps(w);
}

void ImportFromRemovableMedia(WindowOps &w) {
  w.FocusWebView();
  w.DisableControls();
  if (archivesChosen())
    importArchives(w);
  else
    importFolderCopy(w);
  endSteps(w);
}
