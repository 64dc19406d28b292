// Pure rules of the store commands: the "Ruvexa" folder rules, the archiver command lines and
// the picker's centring arithmetic.
#include "folder_picker.h"
#include "removable_media.h"
#include "unlha.h"

#include <gtest/gtest.h>

using namespace removable_media;

TEST(StoreRuvexaRules, ExportCutsATrailingRuvexaOnly) {
  struct Case {
    const char *chosen, *parent;
  };
  const Case cases[] = {
      {"/media/usb/Ruvexa", "/media/usb/"},       // the export folder itself: its parent, separator kept
      {"/media/usb", "/media/usb"},               // the parent folder: as chosen
      {"/media/usb/", "/media/usb/"},             // a root-like path with its separator
      {"/media/usb/ruvexa", "/media/usb/ruvexa"}, // letter case counts
      {"/media/usb/RUVEXA", "/media/usb/RUVEXA"},
      {"/media/OldRuvexa", "/media/Old"},         // only the end is looked at
      {"/media/Ruvexa/html", "/media/Ruvexa/html"},
      {"/media/Ruvexa/Ruvexa", "/media/Ruvexa/"}, // one cut only
      {"Ruvexa", ""},
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CutTrailingRuvexa(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.parent)) << c.chosen;
}

TEST(StoreRuvexaRules, ImportAcceptsAPathContainingRuvexa) {
  struct Case {
    const char *chosen;
    bool passes;
  };
  const Case cases[] = {
      {"/media/usb/Ruvexa", true},  {"/media/usb", false},         {"/media/usb/ruvexa", false},
      {"/media/Ruvexa/html", true}, {"/media/OldRuvexaCopy", true}, {"/media/Ruvex/a", false},
      {"", false},
  };
  for (const Case &c : cases) EXPECT_EQ(PassesRuvexaTest(QString::fromUtf8(c.chosen)), c.passes) << c.chosen;
}

TEST(StoreArchiveCommandLines, WorkedExamplesWithNativePaths) {
  // The program in /opt/App; the medium's root /media/usb/ chosen for the export, the export
  // folder /media/usb/Ruvexa for the import.
  EXPECT_EQ(ExportArchiveCommandLine("/media/usb/", "/opt/App", "html"),
            QString(R"(a "/media/usb//Ruvexa/html" "/opt/App/html/*")"));
  EXPECT_EQ(ExportArchiveCommandLine("/media/usb/", "/opt/App", "image"),
            QString(R"(a "/media/usb//Ruvexa/image" "/opt/App/image/*")"));
  EXPECT_EQ(ImportArchiveCommandLine("/media/usb/Ruvexa", "/opt/App", "html"),
            QString(R"(e "/media/usb/Ruvexa/html.lzh" "/opt/App/html/")"));
  EXPECT_EQ(ImportArchiveCommandLine("/media/usb/Ruvexa", "/opt/App", "image"),
            QString(R"(e "/media/usb/Ruvexa/image.lzh" "/opt/App/image/")"));
}

TEST(StoreArchiveCommandLines, TheArchiverReadsBackPathsWithBlanksAndJapanese) {
  const QString medium = QStringLiteral("/media/My Disk/番組 表/");
  const QString program = QStringLiteral("/home/user/テレビ 番組");
  EXPECT_EQ(SplitUnlhaCommandLine(ExportArchiveCommandLine(medium, program, "html")),
            QStringList({"a", medium + "/Ruvexa/html", program + "/html/*"}));
  EXPECT_EQ(SplitUnlhaCommandLine(ImportArchiveCommandLine(medium + "Ruvexa", program, "image")),
            QStringList({"e", medium + "Ruvexa/image.lzh", program + "/image/"}));
}

TEST(StoreBrowseCallbackProc, CentresTheDialogOnTheDesktop) {
  struct Case {
    QRect desktop;
    QSize dialog;
    QPoint expected;
  };
  const Case cases[] = {
      {QRect(0, 0, 1024, 768), QSize(315, 311), QPoint(355, 229)},  // 512 - 157, 384 - 155
      {QRect(0, 0, 1025, 769), QSize(315, 311), QPoint(355, 229)},  // each half drops its remainder
      {QRect(0, 0, 1024, 768), QSize(316, 312), QPoint(354, 228)},
      {QRect(1920, 0, 1280, 1024), QSize(400, 300), QPoint(1920 + 440, 362)},  // a second screen
      {QRect(0, 0, 800, 600), QSize(1001, 701), QPoint(-100, -50)},            // larger than the screen
  };
  for (const Case &c : cases) EXPECT_EQ(BrowseCallbackProc(c.desktop, c.dialog), c.expected);
}
