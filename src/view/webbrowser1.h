#pragma once
// The embedded web view as the program relies on it, over Qt WebEngine.
//
// Stored listing pages (files below the program folder's html/ and image/) are served through
// the program's own URL scheme "kanvuro-store:" (store_scheme.h) as Shift-JIS, whatever their
// content; a stored page can reach no file outside the store, runs no scripts and reaches no
// network but by a link the user clicks, and pages of the web reach nothing in the store
// (store_guard.h). A folder address shows the folder's file list. All views share one
// off-the-record profile.
//
// What the view adds to the engine, each in a script world of its own (the page's own scripts
// have no part in it, and the stored files are never changed):
// - The row of an hour at the top: at a stored page's anchor the view shows the table row that
//   holds the anchor from its top (scripts/show_row.js), on a fresh load and on a move within
//   the page alike.
// - Its own find, folded as the search of the store folds (page_find.h).
// - The favourites' marks: in a stored page, once it has loaded, the programmes that a favourite
//   finds are marked (favorite_marks.h).
// - The context menu: the engine's, with 予定に追加 over a programme of a stored page, of the
//   results page or of the favourites page (view_context_menu.h).
// - A line of the results page of 全日検索 opens the stored page at its address (not the line's)
//   at the row of the hit, and hitShown asks for the hit to be marked.
// - A web address that cannot be loaded shows a short Japanese page naming the address and the
//   cause (web_error_page.h), at that address.
#include <QString>
#include <QWidget>

class FavoriteMarks;
class PageFind;
class QWebEngineView;

class WebBrowser1 : public QWidget {
  Q_OBJECT
 public:
  explicit WebBrowser1(QWidget *parent = nullptr);
  ~WebBrowser1() override;

  // An address as AddressToUrl (store_scheme.h) reads it: a local path (file or folder,
  // optionally with "#fragment"), a file:, store or web URL, or a host name without a scheme.
  // Text that is no address changes nothing.
  void Navigate(const QString &address);
  void Navigate2(const QString &address);
  void GoBack();
  void GoForward();
  void GoHome();
  void Refresh2();
  // The address of the page on display; right after a request, the requested address.
  // For a stored page it ends with the page file name and its fragment:
  // "kanvuro-store://local/html/1120031113.htm#L011" (the store URL rather than the local
  // path, so that a bookmark of it stays valid when the program folder moves; Navigate
  // accepts both forms).
  QString LocationURL() const;
  // The title of the page on display.
  QString LocationName() const;
  // The home page shown by GoHome.
  static QString HomeUrl();

  QWebEngineView *view() const;
  // The find in the page on display.
  PageFind *find() const;
  // The favourites' marks in the page on display.
  FavoriteMarks *favoriteMarks() const;

 signals:
  void locationChanged(const QString &url);
  void loadFinished(bool ok);
  // The page on display has loaded: the end of its load (not that of a load that another one
  // replaced, which the engine tells too), or the view came back to it without a load.
  void pageLoaded();
  // The view went to url on its own: by a link of its page that the user followed (a line of
  // the results page too), by a script or form of a web page; not by a call of the program nor
  // by a redirect of one.
  void locationFollowed(const QString &url);
  // A line of the results page of query was followed and its stored page has loaded, shown at
  // the row of anchor; the hit is the ordinal-th (from 0) of the query's hits after that anchor.
  void hitShown(const QString &query, const QString &anchor, int ordinal);

 private:
  struct Private;
  Private *d;
};

// Registers the store's URL scheme; call before the QApplication is created.
void RegisterStoreScheme();
