#pragma once
// The embedded web view as the program relies on it, over Qt WebEngine.
//
// Stored listing pages (files below the program folder's html/ and image/) are served through
// the program's own URL scheme "kanvuro-store:" (store_scheme.h) as Shift-JIS, whatever their
// content; a stored page can reach no file outside the store, runs no scripts and reaches no
// network but by a link the user clicks, and pages of the web reach nothing in the store
// (store_guard.h). A folder address shows the folder's file list. All views share one
// off-the-record profile.
#include <QString>
#include <QWidget>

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

 signals:
  void locationChanged(const QString &url);
  void loadFinished(bool ok);

 private:
  struct Private;
  Private *d;
};

// Registers the store's URL scheme; call before the QApplication is created.
void RegisterStoreScheme();
