// BrowseForFolder: the real folder chooser (driven from a timer while it runs) and the hook.
// The toolkit's Japanese translation is loaded the way the program loads it at its start.
#include "folder_picker.h"
#include "store_fixture.h"
#include "toolkit_texts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>

namespace {

class StoreFolderPickerTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    japanese = InstallToolkitTranslation();
    ASSERT_NE(japanese, nullptr) << "qtbase_ja is missing below "
                                 << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()
                                 << " (scripts/install-deps installs qt6-translations-l10n)";
  }
  void TearDown() override {
    japanese.reset();
    StoreTest::TearDown();
  }
  // Runs BrowseForFolder with the real dialog; once the dialog is up, `drive` inspects it and
  // closes it.
  QString browse(const QString &initial, const std::function<void(QFileDialog *)> &drive, quint32 flags = 1) {
    bool driven = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog || !dialog->isVisible() || driven) continue;
        driven = true;
        timer.stop();
        QCoreApplication::processEvents();  // let the dialog finish opening
        drive(dialog);
        if (dialog->isVisible()) dialog->reject();
      }
    });
    timer.start();
    const QString result = BrowseForFolder(prompt, nullptr, 0, flags, initial);
    EXPECT_TRUE(driven);
    return result;
  }
  // What a user does who types a folder's path into the name box and presses OK.
  static void choose(QFileDialog *d, const QString &path) {
    auto *edit = d->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(path);
    static_cast<QDialog *>(d)->accept();
  }
  // The captions of the chooser's own (Japanese whatever the toolkit's translation) and its
  // buttons, as they stand.
  static void expectOwnCaptions(QFileDialog *d) {
    for (auto [name, text] : {std::pair{"lookInLabel", "場所:"}, std::pair{"fileNameLabel", "フォルダ:"}}) {
      auto *caption = d->findChild<QLabel *>(name);
      ASSERT_NE(caption, nullptr) << name;
      EXPECT_EQ(caption->text(), QString(text)) << name;
    }
    QStringList buttons;
    for (QPushButton *b : d->findChildren<QPushButton *>())
      if (b->isVisible() && !b->text().isEmpty()) buttons << b->text();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"OK", "キャンセル"}));
  }
  const QString prompt = QString("コピー元の「Ruvexa」フォルダを指定して下さい。\r\n(オプション=圧縮なし)");
  std::unique_ptr<QTranslator> japanese;
};

TEST_F(StoreFolderPickerTest, ShowsThePromptAdmitsOnlyFoldersAndStartsCentredOnTheRememberedFolder) {
  const QString remembered = folder("media/Ruvexa");
  folder("media/other");
  const QString result = browse(remembered, [&](QFileDialog *d) {
    EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(d->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(d->isModal());
    auto *label = d->findChild<QLabel *>("Prompt");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString("コピー元の「Ruvexa」フォルダを指定して下さい。\n(オプション=圧縮なし)"));
    EXPECT_TRUE(label->isVisible());
    // The chooser's own captions are Japanese, and it offers no file types.
    expectOwnCaptions(d);
    for (const char *name : {"fileTypeLabel", "fileTypeCombo"})
      if (QWidget *w = d->findChild<QWidget *>(name)) EXPECT_FALSE(w->isVisible()) << name;
    // The side bar shows its place names whole, also when the chooser's remembered layout (or
    // the user) makes it narrow.
    auto *side = d->findChild<QListView *>("sidebar");
    ASSERT_NE(side, nullptr);
    auto *splitter = d->findChild<QSplitter *>("splitter");
    ASSERT_NE(splitter, nullptr);
    splitter->setSizes({10, splitter->width() - 10});
    QCoreApplication::processEvents();
    for (int row = 0; row < side->model()->rowCount(); ++row) {
      const QModelIndex place = side->model()->index(row, 0);
      EXPECT_LE(side->visualRect(place).left() + side->sizeHintForIndex(place).width(), side->viewport()->width())
          << place.data().toString().toStdString();
    }
    EXPECT_EQ(d->selectedFiles(), QStringList{remembered});
    EXPECT_EQ(QDir(d->directory()).absolutePath(), QDir(remembered + "/..").absolutePath());
    QScreen *screen = d->screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(d->frameGeometry().topLeft(), BrowseCallbackProc(screen->geometry(), d->frameGeometry().size()));
    static_cast<QDialog *>(d)->accept();
  });
  EXPECT_EQ(result, remembered);
}

TEST_F(StoreFolderPickerTest, ReturnsTheChosenFolderOrEmptyOnCancel) {
  const QString start = folder("media");
  const QString other = folder("media/other");
  EXPECT_EQ(browse(start, [&](QFileDialog *d) {
              choose(d, other);
            }),
            other);
  EXPECT_EQ(browse(start, [](QFileDialog *d) { d->reject(); }), QString());
  // No remembered folder, or one that does not exist here (the default "c:\"): the chooser
  // still opens and answers.
  EXPECT_EQ(browse(QString(), [](QFileDialog *d) { d->reject(); }), QString());
  EXPECT_EQ(browse("c:\\", [&](QFileDialog *d) {
              choose(d, other);
            }),
            other);
  // With the browse-for-computer bit the answer is the item's display name.
  EXPECT_EQ(browse(start, [&](QFileDialog *d) {
              choose(d, other);
            }, kBrowseForComputer | 1),
            QString("other"));
}

TEST_F(StoreFolderPickerTest, HookReceivesThePromptAndTheInitialFolder) {
  QStringList seen;
  SetFolderPickerHook([&](const QString &p, const QString &initial) {
    seen << p << initial;
    return QString("/media/usb/Ruvexa");
  });
  EXPECT_EQ(BrowseForFolder(prompt, nullptr, 0, 1, "/media/usb"), QString("/media/usb/Ruvexa"));
  EXPECT_EQ(seen, QStringList({prompt, "/media/usb"}));
  EXPECT_EQ(BrowseForFolder(prompt, nullptr, 0, kBrowseForComputer | 1, "/media/usb"), QString("Ruvexa"));
  SetFolderPickerHook([](const QString &, const QString &) { return QString(); });
  EXPECT_EQ(BrowseForFolder(prompt, nullptr, 0, kBrowseForComputer | 1, "/media/usb"), QString());
  SetFolderPickerHook({});
}

// What the chooser shows of the toolkit's own texts is Japanese: column heads, the side bar's
// place for the whole file system, the tool buttons' tips; no column shows "Folder".
TEST_F(StoreFolderPickerTest, TheToolkitTextsOfTheChooserAreJapanese) {
  browse(folder("media/Ruvexa"), [&](QFileDialog *d) {
    auto *view = d->findChild<QTreeView *>("treeView");
    ASSERT_NE(view, nullptr);
    QStringList heads;
    for (int column = 0; column < view->model()->columnCount(); ++column)
      if (!view->header()->isSectionHidden(column))
        heads << view->model()->headerData(column, Qt::Horizontal).toString();
    // Of folders, size and type say nothing (and the type would stay "Folder").
    EXPECT_EQ(heads, (QStringList{"名前", "更新日"}));

    // The listed folder's rows, once the model has read the folder.
    const QModelIndex shown = view->rootIndex();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(shown) == 1; }, 10000));
    for (int column = 0; column < view->model()->columnCount(); ++column)
      if (!view->header()->isSectionHidden(column))
        EXPECT_NE(view->model()->index(0, column, shown).data().toString(), "Folder") << column;

    auto *side = d->findChild<QListView *>("sidebar");
    ASSERT_NE(side, nullptr);
    QStringList places;
    for (int row = 0; row < side->model()->rowCount(); ++row) places << side->model()->index(row, 0).data().toString();
    ASSERT_FALSE(places.isEmpty());
    EXPECT_EQ(places.first(), "コンピュータ");
    EXPECT_FALSE(places.contains("Computer"));

    QStringList tips;
    for (const char *name : {"backButton", "forwardButton", "toParentButton", "newFolderButton", "listModeButton",
                             "detailModeButton"}) {
      auto *button = d->findChild<QWidget *>(name);
      ASSERT_NE(button, nullptr) << name;
      tips << button->toolTip();
    }
    EXPECT_EQ(tips, (QStringList{"戻る", "進む", "親ディレクトリ", "新しいフォルダの作成", "一覧表示", "詳細表示"}));
  });
}

// Without a remembered folder, or with one that is not there (the default "c:\" of an archive
// export), the chooser stands on the whole file system with nothing selected: not in the
// process's working folder, and not where an earlier chooser was left.
TEST_F(StoreFolderPickerTest, WithoutAnInitialFolderNothingIsSelectedAndTheWorkingFolderIsNotShown) {
  const QString working = folder("working");
  folder("working/only-in-the-working-folder");
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(working));
  // An earlier chooser was left in the working folder.
  browse(working, [](QFileDialog *d) { d->reject(); });
  for (const QString &initial : {QString(), QString("c:\\"), working + "/no such folder"}) {
    SCOPED_TRACE(initial.toStdString());
    browse(initial, [&](QFileDialog *d) {
      auto *view = d->findChild<QTreeView *>("treeView");
      ASSERT_NE(view, nullptr);
      EXPECT_FALSE(view->rootIndex().isValid()) << "the root of the view is the whole file system";
      QStringList rows;
      for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        rows << view->model()->index(row, 0, view->rootIndex()).data().toString();
      EXPECT_EQ(rows, QStringList{"/"});
      auto *lookIn = d->findChild<QComboBox *>("lookInCombo");
      ASSERT_NE(lookIn, nullptr);
      EXPECT_EQ(lookIn->currentText(), "コンピュータ");
      for (int i = 0; i < lookIn->count(); ++i) EXPECT_NE(lookIn->itemText(i), working);
      EXPECT_TRUE(view->selectionModel()->selectedIndexes().isEmpty());
      auto *list = d->findChild<QListView *>("listView");
      ASSERT_NE(list, nullptr);
      EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
      auto *name = d->findChild<QLineEdit *>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->text(), "");
      // The user can still go anywhere from there.
      choose(d, working + "/only-in-the-working-folder");
    });
  }
  ASSERT_TRUE(QDir::setCurrent(before));
}

// Where the toolkit's translation is missing, the chooser works as before, with its own
// captions in Japanese.
TEST_F(StoreFolderPickerTest, WithoutTheToolkitTranslationTheChooserStillWorks) {
  japanese.reset();
  QTemporaryDir noTranslations;
  ASSERT_TRUE(noTranslations.isValid());
  EXPECT_EQ(InstallToolkitTranslation(noTranslations.path()), nullptr);
  const QString start = folder("media");
  const QString other = folder("media/other");
  EXPECT_EQ(browse(start, [&](QFileDialog *d) {
              auto *view = d->findChild<QTreeView *>("treeView");
              ASSERT_NE(view, nullptr);
              EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), "Name")
                  << "the translation is not loaded";
              expectOwnCaptions(d);
              choose(d, other);
            }),
            other);
}

}  // namespace
