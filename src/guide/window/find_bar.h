#pragma once
// The find bar of the main window: Ctrl+F opens it over the lower edge of the web view, which it
// covers in part and whose size it follows; no control of the window moves.
//
//   FindText      the text to find; typing marks its matches in the page on display (in a page
//                 still loading once it has loaded) and FindCount shows "n / m 件" (current match
//                 / matches). The find folds width and letter case as 全日検索 does, and takes the
//                 text's words apart at blanks (PageFind, page_find.h).
//   FindPrevious  "前へ"      Shift+Enter, Shift+F3: the match before
//   FindNext      "次へ"      Enter, F3: the match after
//   FindStore     "全日検索"  Ctrl+Enter: every stored page searched, the results page in the view
//   FindAddFavorite "お気に入りに追加"  Ctrl+D: the text becomes a favourite (favorites.h), a saved
//                 search whose programmes are marked in the stored pages and listed on the
//                 favourites page; a text that cannot be one is told in a message box
//   FindFavorites "お気に入り"  the list of the favourites, to edit and delete them (favorites_dialog.h)
//   FindClose     "×"        Esc: the bar closes, the marks go, the view takes the focus
//
// The keys are shortcuts of the bar, so an Enter pressed in it is used up there and does not go
// on to the window's Enter rule of the address box. F3 and Shift+F3 work in the whole window while
// the bar is open. Ctrl+F with the bar open gives it the focus with its text selected.
//
// A line of the results page of 全日検索 opens the stored page at the row of the hit with the bar
// open on the query, the hit the current match among the query's matches in the page.
#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class WebBrowser1;

// The count the bar shows for text: "n / m 件", "0 / 0 件" without a match, nothing without text.
QString FindCountText(const QString &text, int activeMatch, int numberOfMatches);

// What 全日検索 does with a text.
struct StoreSearchRequest {
  enum Kind { Nothing, Refused, Search };
  Kind kind = Nothing;
  QString message;  // Refused: for a message box
  QString address;  // Search: the results page
};
// Empty text or blanks: nothing; a query the search refuses (too long): its message; else the
// address of its results page.
StoreSearchRequest StoreSearchFor(const QString &text);

class FindBar : public QFrame {
  Q_OBJECT
 public:
  // A child of window over the lower edge of browser, hidden; Ctrl+F in window opens it.
  FindBar(QWidget *window, WebBrowser1 *browser);

  // Ctrl+F: shows the bar (finding its text again in the page on display), gives its text box
  // the focus and selects the text.
  void Open();
  // Esc: hides the bar, clears the highlight, stops a results page that is still coming and
  // gives the view the focus.
  void Close();
  void FindNext();
  void FindPrevious();
  // 全日検索: shows the results page of the text (see StoreSearchFor).
  void SearchStore();
  // お気に入りに追加: adds the text as a favourite; a refusal is told in a message box.
  void AddToFavorites();
  // お気に入り: opens the list of the favourites (window-modal, not waited for).
  void ShowFavorites();
  // The stored page of a line of the results page of query has loaded: the bar shows the query
  // (opened when closed, the focus left where it is) and marks its matches, the hit's current.
  void ShowHit(const QString &query, const QString &anchor, int ordinal);

  QString text() const;
  // The count as shown.
  QString countText() const;

 signals:
  // The view was sent to a results page or the favourites page (the window brings its address
  // box up to date).
  void storeSearchShown();
  // The favourites were changed (added to, or edited in their list).
  void favoritesChanged();

 protected:
  bool eventFilter(QObject *watched, QEvent *e) override;

 private:
  // A find of the text: anew (the current match the first from the view's top) or the next
  // or previous match of the marks in place.
  void Find(bool anew, bool backward);
  void ShowCount(const QString &text, int current, int count);
  void Place();

  WebBrowser1 *browser_;
  QLineEdit *text_;
  QLabel *count_;
  // A find waits for the page to load (a find that a new page interrupts finds nothing).
  bool findWaiting_ = false;
};
