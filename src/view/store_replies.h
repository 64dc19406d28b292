#pragma once
// The answers of the store's scheme, made from the files on disk at the time of each request:
// the home page, the folders' file lists, the "not found" page, and the stored files
// themselves. Files are read when they are requested, so pages imported later show at once.
// Nothing outside the program folder's html/ and image/ is ever served: a name with a
// separator, "." or "..", a symbolic link that leads out of its folder, another folder or a
// missing file all get the "not found" page (a missing picture a failed load). Every HTML page
// of the store carries the store's policy before it (no scripts, nothing from the network; the
// wall between the store and the web is store_guard.h). No web engine here.
#include <QByteArray>
#include <QUrl>

// The policy element put before every HTML page that the store serves.
QByteArray StorePolicyElement();

// A page's bytes as served: the policy element first (after a leading doctype, so that the
// page keeps its rendering mode). It also puts the bytes of a byte-order mark at the start of
// a stored page out of the engine's sight, so that the answer's Shift-JIS holds.
QByteArray WithStorePolicy(const QByteArray &page);

// The answer to one store request.
struct StoreReply {
  QByteArray mimeType;  // with the charset for text
  QByteArray body;
  bool found = false;
};

// Builds the answer for a store URL from the files on disk at the time of the call. A file's
// bytes are served as stored, but for the store's policy element that every HTML page gets
// before it (WithStorePolicy); the files themselves are never changed.
StoreReply MakeStoreReply(const QUrl &url);
