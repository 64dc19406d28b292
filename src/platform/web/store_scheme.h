#pragma once
// The store's URL scheme "kanvuro-store:", always with the host "local" (any other host
// names the same store).
//
//   kanvuro-store://local/                 the home page: the stored pages by date and media
//   kanvuro-store://local/html/            the file list of the html folder
//   kanvuro-store://local/image/           the file list of the image folder
//   kanvuro-store://local/html/<name>      a stored page, served as Shift-JIS
//   kanvuro-store://local/image/<name>     a stored picture (also when its stored name holds
//                                          escapes or a query, as the page's reference does)
//   kanvuro-store://local/search?q=<query> the results of a search of every stored page
//                                          (store_search_page.h)
//
// Files are read when they are requested, so pages imported later show at once. Nothing
// outside the program folder's html/ and image/ is ever served: a name with a separator,
// "." or "..", a symbolic link that leads out of its folder, another folder or a missing file
// all get the "not found" page (a missing picture a failed load). The scheme carries no local
// flags, so a stored page has no access to file: URLs. Every HTML page of the store is served
// with the store's policy before it, and what may pass between the store and the web is
// guarded (store_guard.h): stored pages run no scripts and reach no network, and pages of the
// web reach nothing in the store. Pages load as usual in the view, and "../image/x.gif" from a
// page resolves to the image folder.
#include "store_naming.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

// Whether url is an address of the store (its scheme kanvuro-store).
bool IsStoreUrl(const QUrl &url);

// What a store address names.
struct StoreTarget {
  enum Kind { Home, HtmlList, ImageList, HtmlFile, ImageFile, Invalid };
  Kind kind = Invalid;
  QString name;  // the file name for HtmlFile and ImageFile
};

// Classifies the path of a store URL (percent-encoded or not; it is decoded first).
StoreTarget ParseStorePath(const QString &path);

// The answer to one store request.
struct StoreReply {
  QByteArray mimeType;  // with the charset for text
  QByteArray body;
  bool found = false;
};

// Builds the answer for a store URL from the files on disk at the time of the call. A file's
// bytes are served as stored, but for the store's policy element that every HTML page gets
// before it (WithStorePolicy, store_guard.h); the files themselves are never changed.
StoreReply MakeStoreReply(const QUrl &url);

// The mime type a stored file is served with, by its extension. Pages and other text carry
// "charset=Shift_JIS", because stored pages have no charset declaration of their own.
QByteArray StoreMimeType(const QString &fileName);

// The store URL of a file in html/ or image/ (kHtmlFolderName or kImageFolderName as folder,
// StoreAddress); an empty name gives the folder's file list. The fragment is kept as given
// (without "#").
QUrl StoreUrl(const QString &folder, const QString &name, const QString &fragment = QString());

// What a text means as an address, as a browser's address bar reads it; an empty URL when it
// is none (the view then changes nothing). Surrounding white space is dropped.
// - A local path into the store (file or folder, the program folder's html/ or image/,
//   optionally with "#fragment") or a file: URL into it: its store URL. Another local path:
//   a file: URL.
// - An address with the scheme http, https, file, about or kanvuro-store: that address (http
//   and https with a host). Script, data and other schemes are none.
// - Text without a scheme that begins with a host name (with a dot, a port, "localhost" or in
//   brackets), optionally followed by a path, query or fragment: "http://" in front of it
//   ("www.example.co.jp/x", "127.0.0.1:18562/maker/"). Nothing else is added or corrected.
// - Anything else (words, a relative path, text across lines) is none.
QUrl AddressToUrl(const QString &address);

// The state of the stored file that a store URL names ("" for other URLs), to tell whether
// a page on display was written anew since it was loaded.
QString StoreFileStamp(const QUrl &url);

// Serves the store's URL scheme (see above).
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
