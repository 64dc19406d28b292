#pragma once
// The wall between the store and the web.
//
// A stored page is a page of the listings site kept with its head, scripts included. Shown from
// the store it stays offline: its scripts do not run and it asks the network for nothing (no
// pictures, style sheets, frames, fetches, beacons, form posts, refreshes); only a link that
// the user clicks leaves it, in the same view. Pages of the web, for their part, cannot look
// into the store: no store picture, page or list loads inside them, and nothing they start
// (a script, a form, a refresh, a redirect) opens a store address. The store's addresses open
// from the store's own pages and from the program's navigation (address box, buttons,
// bookmarks, the view's history and reload).
//
// Three layers, each for what only it can see:
// - Every HTML answer of the store carries a content security policy as its first element
//   (WithStorePolicy, store_replies.h): no scripts at all, so that whatever leaves a store page was done by the
//   user; pictures only from the store; no form posts, connections or frames.
// - The profile's request interceptor applies StoreRequestAllowed to every request, with the
//   origin of the document that asked for it.
// - The view's page refuses main-frame navigations into the store that it did not start
//   itself (StoreNavigationAllowed: a redirect into the store, a link of a web page) and new
//   windows across the wall (NewWindowAllowed).
#include <QByteArray>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInfo>

class QWebEngineProfile;

// Whether the request for url may go ahead. initiator is the origin of the document that asked
// (empty for the view's own navigations), firstParty the address of the page it happens in.
// - Into the store: a store page's pictures; a main-frame navigation started by a store page or
//   by the view itself (typed, history, reload). Nothing for pages of the web, nothing for
//   scripts (XMLHttpRequest, fetch, workers, pings), no page of the store inside a page, and no
//   document of a type that holds scripts without the store's policy (SVG, XML).
// - Out of the store: only a main-frame navigation by a link of a store page (a link the user
//   clicked: store pages run no scripts); the redirects of such a navigation count as it.
// - Anything else (the web among itself): allowed.
bool StoreRequestAllowed(const QUrl &url, const QUrl &initiator, const QUrl &firstParty,
                         QWebEngineUrlRequestInfo::ResourceType type,
                         QWebEngineUrlRequestInfo::NavigationType navigation);

// Whether the view's page lets a navigation to target start while page is on display. A
// main-frame navigation into the store goes ahead when the view started it (typed, history,
// reload) or when a store page did; a redirect into the store (from a web server or a refresh)
// only when it loads the store page on display again. Frames and navigations out of the store
// are left to StoreRequestAllowed.
bool StoreNavigationAllowed(const QUrl &page, const QUrl &target, QWebEnginePage::NavigationType type,
                            bool isMainFrame);

// Whether a page's request for a new window (a link with a target, window.open), which the
// view opens in itself, may load target: web addresses from web pages, and from a store page
// when the user clicked; store addresses only from a store page.
bool NewWindowAllowed(const QUrl &page, const QUrl &target, bool userInitiated);

// Puts the request interceptor that applies StoreRequestAllowed on the profile.
void InstallStoreGuard(QWebEngineProfile *profile);
