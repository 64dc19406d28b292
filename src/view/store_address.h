#pragma once
// The store's addresses: the URL scheme "kanvuro-store:", always with the host "local" (any
// other host names the same store).
//
//   kanvuro-store://local/                 the home page: the stored pages by date and media
//   kanvuro-store://local/html/            the file list of the html folder
//   kanvuro-store://local/image/           the file list of the image folder
//   kanvuro-store://local/html/<name>      a stored page, served as Shift-JIS
//   kanvuro-store://local/image/<name>     a stored picture (also when its stored name holds
//                                          escapes or a query, as the page's reference does)
//   kanvuro-store://local/search?q=<query> the results of a search of every stored page
//                                          (store_search_page.h)
//   kanvuro-store://local/favorites        the coming programmes of the favourites
//                                          (store_favorites_page.h)
//
// What an address names, the address of a stored file and what a typed text means as an
// address. No web engine here: the replies are store_replies.h, the handler store_scheme.h.
#include "store_naming.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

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
// The file name in html/ of a store address of a stored page (its query and fragment aside);
// "" for any other address.
QString StoredPageFile(const QUrl &url);

// The mime type a stored file is served with, by its extension. Pages and other text carry
// "charset=Shift_JIS", because stored pages have no charset declaration of their own.
QByteArray StoreMimeType(const QString &fileName);

// The store URL of a file in html/ or image/ (kHtmlFolderName or kImageFolderName as folder,
// StoreAddress); an empty name gives the folder's file list. The fragment is kept as given
// (without "#").
QUrl StoreUrl(const QString &folder, const QString &name, const QString &fragment = QString());

// The absolute path of a store folder (kHtmlFolderName or kImageFolderName), without a
// trailing separator.
QString StoreFolderPath(const QString &folder);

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
