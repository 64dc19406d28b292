#pragma once
// The handler of the store's URL scheme (store_address.h names its addresses, store_replies.h
// makes its answers) and the one profile of the program's web views. The scheme carries no
// local flags, so a stored page has no access to file: URLs; what may pass between the store
// and the web is guarded (store_guard.h). Pages load as usual in the view, and
// "../image/x.gif" from a page resolves to the image folder.
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

// Serves the store's URL scheme: the search page (store_search_page.h), the favourites page
// (store_favorites_page.h) and every other answer (store_replies.h).
class StoreSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob *job) override;
};

// The one profile of the program's web views: the default profile (off the record: nothing is
// written below the user's home), with the store scheme, the guard between the store and the
// web (store_guard.h) and local file access from pages switched off. Set up on first use; needs
// RegisterStoreScheme() before the application was created.
QWebEngineProfile *StoreProfile();
