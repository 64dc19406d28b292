// Export of the store to removable media ("書") and its import back ("読"), in both forms,
// with the folder picker answered by its hook and the message boxes recorded.
#include "folder_picker.h"
#include "lzh_archive.h"
#include "ordinary_user.h"
#include "removable_media.h"
#include "small_disk.h"
#include "store_fixture.h"
#include "unlha.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

const QString kCrLf = "\r\n";
// The prompts, character for character.
const QString kExportCopyPrompt =
    "コピー先のフォルダ(Ruvexaフォルダ、上位フォルダのどちらでも可)を指定して下さい。\r\n(オプション=圧縮なし)";
const QString kExportArchivePrompt = "圧縮ファイル(Ruvexa.lzh)を保存するフォルダを指定して下さい\r\n(オプション=圧縮あり)";
const QString kImportCopyPrompt = "コピー元の「Ruvexa」フォルダを指定して下さい。\r\n(オプション=圧縮なし)";
const QString kImportArchivePrompt = "コピー元の「Ruvexa」フォルダを指定して下さい。\r\n(オプション=圧縮あり)";
const QString kImportArchiveFailed =
    "読込みに失敗しました。\r\nRuvexaフォルダの中に\r\nhtml.lzhとimage.lzhがあるか確認してください";

const QStringList kEndSteps = {"EnableControls", "CurrentCommand", "SyncAddressBar"};
const QStringList kStartSteps = {"FocusWebView", "DisableControls"};

class StoreMediaTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    messageLog = &win.log;
    SetFolderPickerHook([this](const QString &prompt, const QString &initial) {
      asked.push_back({prompt, initial});
      return choice;
    });
  }
  void TearDown() override {
    SetFolderPickerHook({});
    StoreTest::TearDown();
  }

  // A small store: pages of three dates for two media and a few pictures, one of them empty.
  void fillStore() {
    putPages(QDate(2003, 11, 12), QDate(2003, 11, 14));
    QByteArray big;
    for (int i = 0; i < 70000; ++i) big.append(char((i * 7919) % 251));
    put(image("big.jpg"), big);
    put(image("mark.gif"), "GIF89a\x01\x00");
    put(image("empty.gif"), "");
  }
  // The small store exported to the folder medium "usb", in archives when asked; returns the medium.
  QString exportTheStore(bool archives = false) {
    fillStore();
    if (archives) setCheck6(1);
    const QString medium = folder("usb");
    run(ExportToRemovableMedia, medium);
    return medium;
  }
  // Switches the program folder to a second, empty installation (at other, or in the test's folder).
  QString secondInstallation(QString other = {}) {
    if (other.isEmpty()) other = folder("Other/App");
    useSecondInstallation(other);
    return other;
  }
  void run(void (*command)(WindowOps &), const QString &chosen) {
    win.log.clear();
    messages.clear();
    asked.clear();
    choice = chosen;
    command(win);
  }
  // The window's log between the start steps and the end steps.
  QStringList middle() {
    if (win.log.size() < 5 || win.log.mid(0, 2) != kStartSteps || win.log.mid(win.log.size() - 3) != kEndSteps)
      return {"<bad start or end steps>"} ;
    return win.log.mid(2, win.log.size() - 5);
  }
  QMap<QString, QByteArray> under(const QString &root, const QString &prefix) {
    QMap<QString, QByteArray> out;
    const auto all = tree(root);
    for (auto it = all.begin(); it != all.end(); ++it) out.insert(prefix + it.key(), it.value());
    return out;
  }

  // The full disk's cases of the folder and the archive form (below, with their tests).
  void exportToAFullMedium(const SmallDisk &disk, const QString &failed, const QMap<QString, QByteArray> &leftOnANewMedium);
  void importIntoAFullStore(const SmallDisk &disk, bool archives, const QStringList &steps);

  // What the folder picker was asked: its prompt and the folder it opened at.
  struct Asked {
    QString prompt, initial;
    bool operator==(const Asked &) const = default;
    friend void PrintTo(const Asked &a, std::ostream *os) {
      *os << '"' << a.prompt.toStdString() << "\" at \"" << a.initial.toStdString() << '"';
    }
  };
  FakeWindow win;
  std::vector<Asked> asked;
  QString choice;
};

// ---------------------------------------------------------------- folder copy, export

TEST_F(StoreMediaTest, ExportToTheParentOrTheExportFolderGivesTheSameLayout) {
  fillStore();
  auto expected = under(html(), "Ruvexa/html/");
  expected.insert(under(image(), "Ruvexa/image/"));
  struct Case {
    QString medium, chosen, remembered;
  };
  const QString a = folder("usbA"), b = folder("usbB");
  const Case cases[] = {{a, a, a}, {b, b + "/Ruvexa", b + "/"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.chosen.toStdString());
    win.state.savedir = "/previous";
    run(ExportToRemovableMedia, c.chosen);
    EXPECT_EQ(asked, (std::vector<Asked>{{kExportCopyPrompt, "/previous"}}));
    EXPECT_EQ(win.state.savedir, c.remembered);
    EXPECT_EQ(tree(c.medium), expected);
    EXPECT_EQ(middle(), QStringList{"Message 「" + c.remembered + "」\r\nに書き出しました"});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].buttons, MsgButtons::Ok);
  }
}

TEST_F(StoreMediaTest, SecondExportReplacesFilesOfTheSameNameAndKeepsTheOthers) {
  const QString medium = exportTheStore();
  put(html("1120031112.htm"), "changed");
  QFile::remove(html("1120031113.htm"));
  run(ExportToRemovableMedia, medium + "/Ruvexa");
  EXPECT_EQ(get(medium + "/Ruvexa/html/1120031112.htm"), QByteArray("changed"));
  EXPECT_EQ(get(medium + "/Ruvexa/html/1120031113.htm"), QByteArray("<html>1120031113.htm</html>"));
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(StoreMediaTest, ExportOfAnEmptyStoreOrOfPagesWithoutPicturesShowsNoMessage) {
  const QString medium = folder("usb");
  run(ExportToRemovableMedia, medium);
  EXPECT_TRUE(QFileInfo(medium + "/Ruvexa/html").isDir());
  EXPECT_TRUE(QFileInfo(medium + "/Ruvexa/image").isDir());
  EXPECT_TRUE(tree(medium).isEmpty());
  EXPECT_EQ(middle(), QStringList());

  putPages(QDate(2003, 11, 13), QDate(2003, 11, 13));
  run(ExportToRemovableMedia, medium);
  EXPECT_EQ(tree(medium), under(html(), "Ruvexa/html/"));
  EXPECT_EQ(middle(), QStringList());
}

TEST_F(StoreMediaTest, CancelRunsOnlyTheEndSteps) {
  fillStore();
  for (int form : {0, 1}) {
    SCOPED_TRACE(form);
    setCheck6(form);
    for (auto command : {ExportToRemovableMedia, ImportFromRemovableMedia}) {
      win.state.savedir = "/s";
      win.state.savelzhdir = "c:\\";
      win.state.loaddir = "/l";
      win.state.loadlzhdir = "/z";
      run(command, QString());
      EXPECT_EQ(win.log, kStartSteps + kEndSteps);
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(win.state.savedir, QString("/s"));
      EXPECT_EQ(win.state.savelzhdir, QString("c:\\"));
      EXPECT_EQ(win.state.loaddir, QString("/l"));
      EXPECT_EQ(win.state.loadlzhdir, QString("/z"));
    }
  }
  EXPECT_EQ(asked, (std::vector<Asked>{{kImportArchivePrompt, "/z"}}));  // the last run: archive import
}

TEST_F(StoreMediaTest, ExportReportsFilesThatCouldNotBeCopied) {
  fillStore();
  // A file stands where the folder of the pictures must be made: the three pictures fail.
  const QString medium = folder("usb");
  QDir().mkpath(medium + "/Ruvexa");
  put(medium + "/Ruvexa/image", "in the way");
  run(ExportToRemovableMedia, medium);
  EXPECT_EQ(middle(), QStringList{"Message 書き込みに失敗しました。\r\nコピーできなかったファイル: 3 件"});
  EXPECT_EQ(under(medium + "/Ruvexa/html", ""), tree(html()));
  EXPECT_EQ(get(medium + "/Ruvexa/image"), QByteArray("in the way"));

  // Nothing at all can be written: every page and picture is counted.
  const QString blocked = folder("usb2");
  put(blocked + "/Ruvexa", "a file, not a folder");
  run(ExportToRemovableMedia, blocked);
  EXPECT_EQ(middle(), QStringList{"Message 書き込みに失敗しました。\r\nコピーできなかったファイル: 15 件"});
  EXPECT_EQ(win.state.savedir, blocked);  // remembered even though the copy failed

  // Pages that fail while there are no pictures are reported too.
  QDir(image()).removeRecursively();
  run(ExportToRemovableMedia, blocked);
  EXPECT_EQ(middle(), QStringList{"Message 書き込みに失敗しました。\r\nコピーできなかったファイル: 12 件"});
}

// Root writes into read-only folders: a permission case runs as an ordinary user.
TEST_F(StoreMediaTest, ExportToAWriteProtectedFolderFails) {
  AS_ORDINARY_USER_OR_RETURN();
  fillStore();
  put(html("1120031201.htm"), "new page");
  for (const int form : {0, 1}) {
    SCOPED_TRACE(form);
    setCheck6(form);
    const QString medium = folder(QStringLiteral("usb%1").arg(form));
    run(ExportToRemovableMedia, medium);
    const auto exported = tree(medium);
    // The pages' folder of a folder copy, or the export folder holding the archives.
    const QString locked = medium + (form == 0 ? "/Ruvexa/html" : "/Ruvexa");
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    put(html("1120031202.htm"), "another new page");
    put(html("1120031112.htm"), "changed page");
    run(ExportToRemovableMedia, medium);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::remove(html("1120031202.htm"));
    put(html("1120031112.htm"), "<html>1120031112.htm</html>");
    EXPECT_EQ(middle(), QStringList{form == 0 ? "Message 書き込みに失敗しました。\r\nコピーできなかったファイル: 14 件"
                                              : "Message 書き込みに失敗しました。"});
    EXPECT_EQ(tree(medium), exported);
  }
}

// ---------------------------------------------------------------- folder copy, import

TEST_F(StoreMediaTest, FolderCopyRoundTripIntoASecondInstallation) {
  fillStore();
  const auto pages = tree(html()), pictures = tree(image());
  const QString medium = folder("usb");
  run(ExportToRemovableMedia, medium);

  const QString other = secondInstallation();
  put(other + "/html/1120031113.htm", "old content of the same name");
  put(other + "/html/1120031001.htm", "only here");
  put(other + "/image/local.gif", "only here");
  win.state.loaddir = "/last";
  run(ImportFromRemovableMedia, medium + "/Ruvexa");
  EXPECT_EQ(asked, (std::vector<Asked>{{kImportCopyPrompt, "/last"}}));
  EXPECT_EQ(win.state.loaddir, medium + "/Ruvexa");
  auto expectedPages = pages;
  expectedPages.insert("1120031001.htm", "only here");
  auto expectedPictures = pictures;
  expectedPictures.insert("local.gif", "only here");
  EXPECT_EQ(tree(other + "/html"), expectedPages);
  EXPECT_EQ(tree(other + "/image"), expectedPictures);
  EXPECT_EQ(middle(), QStringList({"RefreshDayButtons " + clock.Today().toString(Qt::ISODate), "CurrentCommand",
                                   "Message 「" + medium + "/Ruvexa」\r\nから読み込みました"}));
}

TEST_F(StoreMediaTest, ImportChecksTheFolderName) {
  const QString medium = exportTheStore();
  const QString other = secondInstallation();
  win.state.loaddir = "/last";
  run(ImportFromRemovableMedia, medium);  // the parent of the export folder
  EXPECT_EQ(middle(), QStringList{"Message フォルダ名が違います"});
  EXPECT_EQ(win.state.loaddir, QString("/last"));
  run(ImportFromRemovableMedia, medium + "/Ruvexa/html");  // passes the name test, holds no html folder
  EXPECT_EQ(middle(), QStringList());
  EXPECT_EQ(win.state.loaddir, medium + "/Ruvexa/html");
  EXPECT_TRUE(tree(other).isEmpty());
}

TEST_F(StoreMediaTest, ImportReportsFilesThatCouldNotBeCopiedAndLeavesNoPartialFile) {
  const QString medium = exportTheStore();
  const QString other = secondInstallation();
  // A folder stands where one page must go: that page cannot be replaced.
  QDir().mkpath(other + "/html/1120031113.htm/inside");
  run(ImportFromRemovableMedia, medium + "/Ruvexa");
  EXPECT_EQ(middle(), QStringList({"RefreshDayButtons " + clock.Today().toString(Qt::ISODate), "CurrentCommand",
                                   "Message 読込みに失敗しました。\r\nコピーできなかったファイル: 1 件"}));
  auto expected = tree(html());
  expected.remove("1120031113.htm");
  EXPECT_EQ(tree(other + "/html"), expected);  // no temporary file left behind
  EXPECT_TRUE(QFileInfo(other + "/html/1120031113.htm/inside").isDir());
  EXPECT_EQ(tree(other + "/image"), tree(image()));
}

// ---------------------------------------------------------------- archives

TEST_F(StoreMediaTest, ArchiveRoundTripIntoASecondInstallation) {
  fillStore();
  setCheck6(1);
  const auto pages = tree(html()), pictures = tree(image());
  const QString medium = folder("usb");
  run(ExportToRemovableMedia, medium + "/Ruvexa");
  EXPECT_EQ(asked, (std::vector<Asked>{{kExportArchivePrompt, "c:\\"}}));  // the default remembered folder
  EXPECT_EQ(win.state.savelzhdir, medium + "/");
  EXPECT_EQ(middle(), QStringList{"Message 「" + medium + "/」\r\nに書き出しました"});
  EXPECT_EQ(QDir(medium + "/Ruvexa").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({"html.lzh", "image.lzh"}));  // no html or image folder in this form

  const QString other = secondInstallation();
  setCheck6(1);
  put(other + "/html/1120031001.htm", "only here");
  win.state.loadlzhdir = "/last";
  run(ImportFromRemovableMedia, medium + "/Ruvexa");
  EXPECT_EQ(asked, (std::vector<Asked>{{kImportArchivePrompt, "/last"}}));
  EXPECT_EQ(win.state.loadlzhdir, medium + "/Ruvexa");
  EXPECT_EQ(middle(), QStringList{"Message 「" + medium + "/Ruvexa」\r\nから読み込みました"});
  auto expectedPages = pages;
  expectedPages.insert("1120031001.htm", "only here");
  EXPECT_EQ(tree(other + "/html"), expectedPages);
  EXPECT_EQ(tree(other + "/image"), pictures);
}

TEST_F(StoreMediaTest, ArchiveExportFailsWhenEitherArchiveCannotBeWritten) {
  fillStore();
  setCheck6(1);
  // A file named Ruvexa stands where the export folder must be made: both calls fail.
  const QString blocked = folder("usb1");
  put(blocked + "/Ruvexa", "a file");
  run(ExportToRemovableMedia, blocked);
  EXPECT_EQ(middle(), QStringList{"Message 書き込みに失敗しました。"});
  EXPECT_EQ(win.state.savelzhdir, blocked);
  EXPECT_EQ(get(blocked + "/Ruvexa"), QByteArray("a file"));

  // A folder stands where the pages' archive must go: the pictures' archive is written, the
  // pages' call fails, and the export is a failure, not a success.
  const QString medium = folder("usb2");
  folder("usb2/Ruvexa/html.lzh");
  run(ExportToRemovableMedia, medium);
  EXPECT_EQ(middle(), QStringList{"Message 書き込みに失敗しました。"});
  EXPECT_TRUE(QFileInfo(medium + "/Ruvexa/html.lzh").isDir());
  EXPECT_TRUE(QFileInfo(medium + "/Ruvexa/image.lzh").isFile());
  EXPECT_EQ(QDir(medium + "/Ruvexa").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"html.lzh", "image.lzh"}));
}

// A folder of the store without files has nothing to carry, which is no failure: its archive is
// one without entries (or the one already on the medium), and reading it back reads nothing.
TEST_F(StoreMediaTest, ArchiveFormCarriesAnEmptyFolderAsAnArchiveWithoutEntries) {
  setCheck6(1);
  putPages(QDate(2003, 11, 13), QDate(2003, 11, 14));
  const auto pages = tree(html());
  const QString medium = folder("usb");
  run(ExportToRemovableMedia, medium);
  EXPECT_EQ(middle(), QStringList{"Message 「" + medium + "」\r\nに書き出しました"});
  EXPECT_EQ(get(medium + "/Ruvexa/image.lzh"), lzh::EmptyArchive());

  const QString other = secondInstallation();
  setCheck6(1);
  put(other + "/image/local.gif", "only here");
  run(ImportFromRemovableMedia, medium + "/Ruvexa");
  EXPECT_EQ(middle(), QStringList{"Message 「" + medium + "/Ruvexa」\r\nから読み込みました"});
  EXPECT_EQ(tree(other + "/html"), pages);
  EXPECT_EQ(tree(other + "/image").keys(), QStringList{"local.gif"});

  // Back in the first installation, with pictures: an earlier pictures' archive on the medium
  // stays as it was when the pictures are gone again.
  useFirstInstallation();
  put(image("mark.gif"), "GIF89a\x01\x00");
  run(ExportToRemovableMedia, medium);
  const QByteArray pictures = get(medium + "/Ruvexa/image.lzh");
  ASSERT_NE(pictures, lzh::EmptyArchive());
  QFile::remove(image("mark.gif"));
  run(ExportToRemovableMedia, medium);
  EXPECT_EQ(middle(), QStringList{"Message 「" + medium + "」\r\nに書き出しました"});
  EXPECT_EQ(get(medium + "/Ruvexa/image.lzh"), pictures);

  // An empty store: two archives without entries, read back as nothing.
  QDir(html()).removeRecursively();
  const QString medium2 = folder("usb2");
  run(ExportToRemovableMedia, medium2);
  EXPECT_EQ(middle(), QStringList{"Message 「" + medium2 + "」\r\nに書き出しました"});
  EXPECT_EQ(get(medium2 + "/Ruvexa/html.lzh"), lzh::EmptyArchive());
  EXPECT_EQ(get(medium2 + "/Ruvexa/image.lzh"), lzh::EmptyArchive());
  run(ImportFromRemovableMedia, medium2 + "/Ruvexa");
  EXPECT_EQ(middle(), QStringList{"Message 「" + medium2 + "/Ruvexa」\r\nから読み込みました"});
  EXPECT_TRUE(tree(html()).isEmpty());
}

TEST_F(StoreMediaTest, ArchiveImportChecksTheFolderAndBothArchives) {
  const QString medium = exportTheStore(true);
  const QString other = secondInstallation();
  setCheck6(1);
  win.state.loadlzhdir = "/last";
  struct Case {
    QString chosen, message;
    QString remove;
  };
  const Case cases[] = {
      {medium, "フォルダ名が違います", {}},
      {medium + "/Ruvexa", "image.lzhファイルがありません", "image.lzh"},
      {medium + "/Ruvexa", "html.lzhファイルがありません", "html.lzh"},  // looked for first
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    if (!c.remove.isEmpty()) QFile::remove(medium + "/Ruvexa/" + c.remove);
    run(ImportFromRemovableMedia, c.chosen);
    EXPECT_EQ(middle(), QStringList{"Message " + c.message});
    EXPECT_EQ(win.state.loadlzhdir, QString("/last"));
    EXPECT_TRUE(tree(other).isEmpty() || tree(other).keys() == QStringList{"iniTevimo.ini"});
  }
}

TEST_F(StoreMediaTest, ArchiveImportFailsWhenEitherArchiveCannotBeRead) {
  const QString medium = exportTheStore(true);
  const QString other = secondInstallation();
  setCheck6(1);
  // Text, an empty file (what a failed write to a medium leaves) and zeros are no archive.
  for (const QByteArray &bad : {QByteArray("this is no archive at all"), QByteArray(), QByteArray(2048, '\0')}) {
    SCOPED_TRACE(bad.size());
    put(medium + "/Ruvexa/image.lzh", bad);
    QDir(other + "/html").removeRecursively();
    run(ImportFromRemovableMedia, medium + "/Ruvexa");
    EXPECT_EQ(middle(), QStringList{"Message " + kImportArchiveFailed});
    EXPECT_EQ(tree(other + "/html"), tree(html()));  // the pages' archive was read
    EXPECT_TRUE(tree(other + "/image").isEmpty());
  }
}

// An archive on the medium holding an entry that cannot be read (a method no decoder knows): the
// entries after it are read in all the same, and the import says that it failed.
TEST_F(StoreMediaTest, ArchiveImportReportsAnEntryItCouldNotRead) {
  setCheck6(1);
  const QString medium = folder("usb/Ruvexa");
  put(medium + "/html.lzh", lzh::MakeEntry("1120031113.htm", "<html>13</html>", 1068724800) +
                                lzh::MakeEntryWithMethod("1120031199.htm", "<html>99</html>", 1068724800, "-lhz-") +
                                lzh::MakeEntry("1120031114.htm", "<html>14</html>", 1068724800) +
                                lzh::EmptyArchive());
  put(medium + "/image.lzh", lzh::EmptyArchive());
  run(ImportFromRemovableMedia, medium);
  EXPECT_EQ(middle(), QStringList{"Message " + kImportArchiveFailed});
  EXPECT_EQ(tree(html()), (QMap<QString, QByteArray>{{"1120031113.htm", "<html>13</html>"},
                                                     {"1120031114.htm", "<html>14</html>"}}));
}

// A level-0 header -lh0- (stored) archive with entries of any name, as a hostile medium may hold.
quint16 crc16(const QByteArray &data) {
  quint16 crc = 0;
  for (char ch : data) {
    crc ^= quint8(ch);
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}
QByteArray storedArchive(const QList<QPair<QByteArray, QByteArray>> &entries) {
  QByteArray out;
  auto le32 = [](QByteArray &b, quint32 v) {
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff));
  };
  for (const auto &[name, data] : entries) {
    QByteArray h;
    h.append("-lh0-");
    le32(h, quint32(data.size()));
    le32(h, quint32(data.size()));
    le32(h, (23u << 25) | (11u << 21) | (13u << 16));  // 2003-11-13 00:00 in MS-DOS form
    h.append(char(0x20));
    h.append(char(0));  // level 0
    h.append(char(name.size()));
    h.append(name);
    const quint16 crc = crc16(data);
    h.append(char(crc & 0xff));
    h.append(char(crc >> 8));
    quint8 sum = 0;
    for (char ch : h) sum = quint8(sum + quint8(ch));
    out.append(char(h.size()));
    out.append(char(sum));
    out.append(h);
    out.append(data);
  }
  out.append(char(0));
  return out;
}

TEST_F(StoreMediaTest, HostileArchiveWritesNothingOutsideTheStore) {
  setCheck6(1);
  const QString medium = folder("usb/Ruvexa");
  const QByteArray tag = QByteArray::number(qint64(getpid()));
  const QString outsideAbs = "/kanvuro_store_test_abs_" + tag;
  const QString outsideRel = "kanvuro_store_test_up_" + tag;
  put(medium + "/html.lzh", storedArchive({{"../" + outsideRel.toLatin1(), "up"},
                                           {outsideAbs.toLatin1(), "abs"},
                                           {"../../" + outsideRel.toLatin1(), "up2"},
                                           {"..", "dots"},
                                           {"1120031113.htm", "<html>page</html>"}}));
  // A well-formed pictures archive made by the archiver itself.
  const QString pics = folder("pics");
  put(pics + "/a.gif", "GIF89a");
  QString output;
  ASSERT_EQ(Unlha(nullptr, "a \"" + medium + "/image\" \"" + pics + "/*\"", output, 1024), 0)
      << output.toStdString();

  const QString before = folder("parentprobe");  // exists only to look at the parents below
  run(ImportFromRemovableMedia, medium);
  // The entry ".." cannot be unpacked: the import reports a failure.
  EXPECT_EQ(middle(), QStringList{"Message " + kImportArchiveFailed});
  EXPECT_FALSE(QFileInfo::exists(outsideAbs));
  for (const QString &dir : {home(), home() + "/..", home() + "/../..", home() + "/html/..", before})
    EXPECT_FALSE(QFileInfo::exists(dir + "/" + outsideRel)) << dir.toStdString();
  // Whatever was unpacked landed flat inside the store.
  for (const QString &name : tree(html()).keys()) EXPECT_FALSE(name.contains('/')) << name.toStdString();
  EXPECT_EQ(get(html("1120031113.htm")), QByteArray("<html>page</html>"));
  EXPECT_EQ(get(image("a.gif")), QByteArray("GIF89a"));
}


// A double quote inside a chosen path would regroup the archiver's command line: the text after
// it would become an archive or target folder of the medium's choosing. Such a call is not made.
TEST_F(StoreMediaTest, ArchiveCallsRefusePathsHoldingADoubleQuote) {
  fillStore();
  setCheck6(1);
  const QString victim = folder("victim");
  // Import: e "<S>/html.lzh" "<X>/html/" with S = <usb>/a" "<victim>/Ruvexa" reads as the archive
  // <usb>/a and the target folder "<victim>/Ruvexa/html.lzh <X>/html/".
  const QString usb = folder("usb");
  const QString pics = folder("pics");
  put(pics + "/planted.htm", "planted");
  QString output;
  ASSERT_EQ(Unlha(nullptr, "a \"" + usb + "/a\" \"" + pics + "/*\"", output, 1024), 0) << output.toStdString();
  ASSERT_TRUE(QFile::rename(usb + "/a.lzh", usb + "/a"));
  const QString chosen = folder("usb/a\" \"" + victim + "/Ruvexa\"");
  ASSERT_TRUE(QFileInfo(chosen).isDir());
  ASSERT_TRUE(QFile::copy(usb + "/a", chosen + "/html.lzh"));
  ASSERT_TRUE(QFile::copy(usb + "/a", chosen + "/image.lzh"));
  const auto pages = tree(html()), pictures = tree(image());
  run(ImportFromRemovableMedia, chosen);
  EXPECT_EQ(middle(), QStringList{"Message " + kImportArchiveFailed});
  EXPECT_TRUE(tree(victim).isEmpty());
  EXPECT_EQ(tree(html()), pages);
  EXPECT_EQ(tree(image()), pictures);
  EXPECT_EQ(win.state.loadlzhdir, chosen);  // the choice passed the checks

  // Export: a "<P>//Ruvexa/html" "<X>/html/*" with P = <usb>/b" "<victim>/ would pack the
  // files of <victim>//Ruvexa/html into the archive <usb>/b.lzh.
  const QString parent = folder("usb/b\" \"" + victim) + "/";
  folder("victim/Ruvexa/html");
  put(victim + "/Ruvexa/html/secret.txt", "secret");
  run(ExportToRemovableMedia, parent);
  EXPECT_EQ(middle(), QStringList{"Message 書き込みに失敗しました。"});
  EXPECT_EQ(win.state.savelzhdir, parent);
  EXPECT_FALSE(QFileInfo::exists(usb + "/b.lzh"));
  EXPECT_FALSE(QFileInfo::exists(usb + "/b"));
  EXPECT_EQ(tree(victim).keys(), QStringList{"Ruvexa/html/secret.txt"});
}


// Symbolic links on a medium may point anywhere on this computer: the export replaces a link of
// a page's name instead of writing through it, and writes nothing into a linked folder.
TEST_F(StoreMediaTest, ExportNeverWritesThroughSymbolicLinksOfTheMedium) {
  fillStore();
  const QString victim = folder("victim");
  put(victim + "/bashrc", "keep me");
  const QString medium = folder("usb");
  folder("usb/Ruvexa/html");
  ASSERT_TRUE(QFile::link(victim + "/bashrc", medium + "/Ruvexa/html/1120031113.htm"));
  ASSERT_TRUE(QFile::link(victim, medium + "/Ruvexa/image"));
  run(ExportToRemovableMedia, medium);
  EXPECT_EQ(get(victim + "/bashrc"), QByteArray("keep me"));
  EXPECT_EQ(tree(victim).keys(), QStringList{"bashrc"});
  EXPECT_FALSE(QFileInfo(medium + "/Ruvexa/html/1120031113.htm").isSymLink());
  EXPECT_EQ(under(medium + "/Ruvexa/html", ""), tree(html()));
  EXPECT_EQ(middle(), QStringList{"Message 書き込みに失敗しました。\r\nコピーできなかったファイル: 3 件"});

  // A linked export folder: nothing is written or made below it, in either form.
  const auto victimEntries = [&] {
    QStringList all;
    QDirIterator it(victim, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) all << QDir(victim).relativeFilePath(it.next());
    return all;
  };
  const QString medium2 = folder("usb2");
  ASSERT_TRUE(QFile::link(victim, medium2 + "/Ruvexa"));
  run(ExportToRemovableMedia, medium2);
  EXPECT_EQ(victimEntries(), QStringList{"bashrc"});
  EXPECT_EQ(get(victim + "/bashrc"), QByteArray("keep me"));
  EXPECT_EQ(middle(), QStringList{"Message 書き込みに失敗しました。\r\nコピーできなかったファイル: 15 件"});

  setCheck6(1);
  run(ExportToRemovableMedia, medium2);
  EXPECT_EQ(victimEntries(), QStringList{"bashrc"});
  EXPECT_EQ(middle(), QStringList{"Message 書き込みに失敗しました。"});
}

// The archives' names on the medium may be links too: the export replaces them by the archives
// instead of writing through them, and what they led to stays as it was.
TEST_F(StoreMediaTest, ArchiveExportReplacesLinksOfTheArchivesNames) {
  fillStore();
  setCheck6(1);
  const QString victim = folder("victim");
  // Another archive of this computer, and a name that is not there yet.
  QString output;
  ASSERT_EQ(Unlha(nullptr, "a \"" + victim + "/mine\" \"" + html() + "*\"", output, 1024), 0) << output.toStdString();
  const QByteArray mine = get(victim + "/mine.lzh");
  const QString medium = folder("usb");
  folder("usb/Ruvexa");
  ASSERT_TRUE(QFile::link(victim + "/mine.lzh", medium + "/Ruvexa/html.lzh"));
  ASSERT_TRUE(QFile::link(victim + "/new.lzh", medium + "/Ruvexa/image.lzh"));
  run(ExportToRemovableMedia, medium);
  EXPECT_EQ(middle(), QStringList{"Message 「" + medium + "」\r\nに書き出しました"});
  EXPECT_EQ(get(victim + "/mine.lzh"), mine);
  EXPECT_EQ(QDir(victim).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"mine.lzh"});
  EXPECT_FALSE(QFileInfo(medium + "/Ruvexa/html.lzh").isSymLink());
  EXPECT_FALSE(QFileInfo(medium + "/Ruvexa/image.lzh").isSymLink());

  const auto pages = tree(html()), pictures = tree(image());
  const QString other = secondInstallation();
  setCheck6(1);
  run(ImportFromRemovableMedia, medium + "/Ruvexa");
  EXPECT_EQ(middle(), QStringList{"Message 「" + medium + "/Ruvexa」\r\nから読み込みました"});
  EXPECT_EQ(tree(other + "/html"), pages);
  EXPECT_EQ(tree(other + "/image"), pictures);
}

// The import replaces a link of the local store by the page; the link's target stays as it was.
TEST_F(StoreMediaTest, ImportReplacesALinkInTheStoreInsteadOfWritingThroughIt) {
  const QString medium = exportTheStore();
  const QString other = secondInstallation();
  const QString victim = folder("victim");
  put(victim + "/notes.txt", "keep me");
  ASSERT_TRUE(QFile::link(victim + "/notes.txt", other + "/html/1120031113.htm"));
  run(ImportFromRemovableMedia, medium + "/Ruvexa");
  EXPECT_EQ(get(victim + "/notes.txt"), QByteArray("keep me"));
  EXPECT_FALSE(QFileInfo(other + "/html/1120031113.htm").isSymLink());
  EXPECT_EQ(tree(other + "/html"), tree(html()));
}

// ---------------------------------------------------------------- full media and stores

// Every file of the folder, hidden ones included (a temporary file left behind shows here).
QMap<QString, QByteArray> everything(const QString &root) {
  QMap<QString, QByteArray> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    files.insert(QDir(root).relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : "<unreadable>");
  }
  return files;
}

// Exports the store to a folder on the small disk, changes the store, fills the disk and exports
// again: the export fails with the message failed, and the files of the first one stay byte for
// byte. A first export onto the full disk fails with the same message and leaves leftOnANewMedium.
void StoreMediaTest::exportToAFullMedium(const SmallDisk &disk, const QString &failed,
                                         const QMap<QString, QByteArray> &leftOnANewMedium) {
  fillStore();
  const QString medium = disk.Path() + "/usb";
  QDir().mkpath(medium);
  run(ExportToRemovableMedia, medium);
  ASSERT_EQ(middle(), QStringList{"Message 「" + medium + "」\r\nに書き出しました"});
  const auto exported = everything(medium);

  QByteArray changed;
  for (int i = 0; i < 70000; ++i) changed.append(char((i * 31) % 253));
  put(image("big.jpg"), changed);
  put(image("mark.gif"), "GIF89a\x02\x00");
  put(html("1120031201.htm"), "<html>new</html>");
  ASSERT_GT(disk.Fill(), 0);
  run(ExportToRemovableMedia, medium);
  EXPECT_EQ(middle(), QStringList{failed});
  EXPECT_EQ(everything(medium), exported);

  const QString medium2 = disk.Path() + "/usb2";
  QDir().mkpath(medium2);
  run(ExportToRemovableMedia, medium2);
  EXPECT_EQ(middle(), QStringList{failed});
  EXPECT_EQ(everything(medium2), leftOnANewMedium);
}

// Exports the store to a folder medium, then imports it into a second installation on the small
// disk that holds a page and a picture of names the export holds, the disk full: the window's
// steps are steps, and the local files stay as they were (the empty picture needs no room).
void StoreMediaTest::importIntoAFullStore(const SmallDisk &disk, bool archives, const QStringList &steps) {
  const QString medium = exportTheStore(archives);
  const QString other = secondInstallation(disk.Path() + "/App");
  if (archives) setCheck6(1);
  put(other + "/html/1120031113.htm", "the local page");
  put(other + "/image/big.jpg", "the local picture");
  auto expected = everything(other);
  ASSERT_GT(disk.Fill(), 0);
  run(ImportFromRemovableMedia, medium + "/Ruvexa");
  EXPECT_EQ(middle(), steps);
  expected.insert("image/empty.gif", "");
  EXPECT_EQ(everything(other), expected);
}

// On a full medium no copy can be made: every file that needs room is counted as failed (an
// empty file needs none), and the good files of an earlier export stay byte for byte; a first
// export there leaves no empty copies.
TEST_F(StoreMediaTest, FolderExportToAFullMediumFailsAndKeepsTheFilesThere) {
  SMALL_DISK_OR_RETURN(disk, 512 * 1024);
  // 13 pages, big.jpg and mark.gif; empty.gif needs no room.
  exportToAFullMedium(disk, "Message 書き込みに失敗しました。\r\nコピーできなかったファイル: 15 件",
                      {{"Ruvexa/image/empty.gif", ""}});
}

// Into a full store: the files that cannot be copied are counted, and the local files of those
// names stay as they were.
TEST_F(StoreMediaTest, FolderImportIntoAFullStoreFailsAndKeepsTheLocalFiles) {
  SMALL_DISK_OR_RETURN(disk, 512 * 1024);
  // 12 pages, big.jpg and mark.gif; empty.gif needs no room.
  importIntoAFullStore(disk, false,
                       {"RefreshDayButtons " + clock.Today().toString(Qt::ISODate), "CurrentCommand",
                        "Message 読込みに失敗しました。\r\nコピーできなかったファイル: 14 件"});
}

// The archive form onto a full medium: the failure message, and the archives of an earlier
// export stay byte for byte; a first export there leaves no archive at all.
TEST_F(StoreMediaTest, ArchiveExportToAFullMediumFailsAndKeepsTheArchivesThere) {
  SMALL_DISK_OR_RETURN(disk, 512 * 1024);
  setCheck6(1);
  exportToAFullMedium(disk, "Message 書き込みに失敗しました。", {});
}

// The archive form into a full store: the failure message, and the local files stay.
TEST_F(StoreMediaTest, ArchiveImportIntoAFullStoreFailsAndKeepsTheLocalFiles) {
  SMALL_DISK_OR_RETURN(disk, 512 * 1024);
  importIntoAFullStore(disk, true, {"Message " + kImportArchiveFailed});
}

}  // namespace
