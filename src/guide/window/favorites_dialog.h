#pragma once
// The list of the favourites (お気に入り), to edit and delete them: one row per favourite with
// its query (edited in place), whether it reminds (通知) and how many minutes before the start
// (何分前). Its controls, by name:
//
//   FavoriteList      the table of the favourites
//   FavoriteDelete    "削除"      deletes the selected rows
//   FavoritePage      "番組一覧"  saves, then shows the favourites page in the view
//   FavoriteSave      "保存"      checks every row, writes the favourites and closes
//   FavoriteClose     "閉じる"    closes without writing
//
// A row that cannot be a favourite (no words, a filter that is none, a station the store does
// not name, …) or a query given twice is told with its row, and nothing is written; a settings
// file that cannot be written is told and the dialog stays open, so that nothing typed is lost.
//
// A window of its own (Qt::Dialog) rather than a QDialog: its close is no return from a dialog of
// the program, which would run the window's activation steps and move the view to the current
// hour, away from the page the user is on (or the favourites page just asked for).
#include "favorites.h"

#include <QWidget>

#include <vector>

class QTableWidget;

class FavoritesDialog : public QWidget {
  Q_OBJECT
 public:
  explicit FavoritesDialog(QWidget *parent = nullptr);

  // The favourites as the rows now hold them.
  std::vector<Favorite> Rows() const;
  // Checks and writes the rows; false (told in a message box) when a row is refused or the file
  // could not be written.
  bool Save();

 signals:
  // The favourites were written.
  void saved();
  // 番組一覧: the favourites page is wanted in the view.
  void pageRequested();

 private:
  void AddRow(const Favorite &favorite);
  void DeleteSelected();

  QTableWidget *table_;
};
