// The rules between the store and the web, without an engine: which requests and navigations
// the view lets through. The web view tests show them at work in a real engine.
#include <gtest/gtest.h>

#include "store_guard.h"
#include "qstring_print.h"

namespace {

using Info = QWebEngineUrlRequestInfo;

// The two origins have a bare root path and are used only as the initiator in the request table;
// the two pages below are full addresses and stand for what is on display or being opened.
const char kStoreOrigin[] = "kanvuro-store://local/";
const char kWebOrigin[] = "http://127.0.0.1:8470/";
// The fragment is deliberate test data: a row that uses this address also checks that a row anchor
// does not disturb the decision, and the navigation table compares it with the same page at
// another anchor.
const char kStorePage[] = "kanvuro-store://local/html/1120031113.htm#L011";
// It shares host and port with kWebOrigin, so rows that use both describe one web site, while the
// way out of the store is tried with other addresses as well.
const char kWebPage[] = "http://127.0.0.1:8470/cww/docs/yoho/s13.html";

// Each row is one complete request, and the verdict comes from the combination of its values. The
// same x.gif asked for by a store page passes as an image but is refused as a fetch, a ping or a
// worker, so a rule that looked at the address alone would fail here.
TEST(WebStoreGuardTest, RequestsBetweenTheStoreAndTheWeb) {
  // Rows fill the fields by position, and the first four are all const char *, so two swapped
  // addresses would still compile and quietly test something else.
  struct Case {
    const char *what;
    const char *url;
    const char *initiator;
    // The page on display counts as well as the initiator: the row "picture out without initiator"
    // names a store page here and is still refused.
    const char *firstParty;
    // The type can outweigh the address: x.svg passes as a picture inside a store page, but is
    // refused as a main frame, even when typed, and as a sub-frame.
    Info::ResourceType type;
    // With a web page on display, going back into the store passes, while a link, a form or a
    // redirect into it does not. A link opens the way out of the store only in the main frame:
    // "frame out" is a link too and is refused.
    Info::NavigationType navigation;
    bool allowed;
  };
  const auto main = Info::ResourceTypeMainFrame;
  const auto link = Info::NavigationTypeLink;
  const auto other = Info::NavigationTypeOther;
  const Case cases[] = {
      // Into the store: the view's own navigations and those of store pages.
      {"typed", "kanvuro-store://local/html/1120031113.htm#L011", "", "", main, Info::NavigationTypeTyped, true},
      {"history", "kanvuro-store://local/html/1120031113.htm", "", kWebPage, main, Info::NavigationTypeBackForward, true},
      {"reload", "kanvuro-store://local/html/", "", kStorePage, main, Info::NavigationTypeReload, true},
      {"store link", "kanvuro-store://local/html/1120031113.htm", kStoreOrigin, kStorePage, main, link, true},
      {"typed picture", "kanvuro-store://local/image/x.gif", "", "", main, Info::NavigationTypeTyped, true},
      {"web link or script", "kanvuro-store://local/html/", kWebOrigin, kWebPage, main, link, false},
      {"web form", "kanvuro-store://local/html/", kWebOrigin, kWebPage, main, Info::NavigationTypeFormSubmitted, false},
      {"web refresh", "kanvuro-store://local/", kWebOrigin, kWebPage, main, Info::NavigationTypeRedirect, false},
      {"opaque frame's link", "kanvuro-store://local/html/", "", kWebPage, main, link, false},
      {"opaque frame's refresh", "kanvuro-store://local/html/", "", kWebPage, main, Info::NavigationTypeRedirect, false},
      {"scripted document", "kanvuro-store://local/image/x.svg", "", "", main, Info::NavigationTypeTyped, false},
      {"scripted document from the list", "kanvuro-store://local/image/x.svg", kStoreOrigin, kStorePage, main, link, false},
      // Inside a page: a store page's pictures only.
      {"store picture", "kanvuro-store://local/image/x.gif", kStoreOrigin, kStorePage, Info::ResourceTypeImage, other, true},
      {"store picture as svg", "kanvuro-store://local/image/x.svg", kStoreOrigin, kStorePage, Info::ResourceTypeImage, other, true},
      {"web page's store picture", "kanvuro-store://local/image/x.gif", kWebOrigin, kWebPage, Info::ResourceTypeImage, other, false},
      {"opaque frame's store picture", "kanvuro-store://local/image/x.gif", "", kWebPage, Info::ResourceTypeImage, other, false},
      {"web page's store frame", "kanvuro-store://local/html/", kWebOrigin, kWebPage, Info::ResourceTypeSubFrame, other, false},
      {"web page's store style", "kanvuro-store://local/html/a.css", kWebOrigin, kWebPage, Info::ResourceTypeStylesheet, other, false},
      {"web page's fetch", "kanvuro-store://local/image/x.gif", kWebOrigin, kWebPage, Info::ResourceTypeXhr, other, false},
      {"store page as picture", "kanvuro-store://local/html/1120031113.htm", kStoreOrigin, kStorePage, Info::ResourceTypeImage, other, false},
      {"store list in a frame", "kanvuro-store://local/html/", kStoreOrigin, kStorePage, Info::ResourceTypeSubFrame, other, false},
      {"svg in a frame", "kanvuro-store://local/image/x.svg", kStoreOrigin, kStorePage, Info::ResourceTypeSubFrame, other, false},
      {"store style sheet", "kanvuro-store://local/html/a.css", kStoreOrigin, kStorePage, Info::ResourceTypeStylesheet, other, false},
      {"store fetch", "kanvuro-store://local/image/x.gif", kStoreOrigin, kStorePage, Info::ResourceTypeXhr, other, false},
      {"store ping", "kanvuro-store://local/image/x.gif", kStoreOrigin, kStorePage, Info::ResourceTypePing, other, false},
      {"store worker", "kanvuro-store://local/image/x.gif", kStoreOrigin, kStorePage, Info::ResourceTypeWorker, other, false},
      {"store favicon", "kanvuro-store://local/favicon.ico", kStoreOrigin, kStorePage, Info::ResourceTypeFavicon, other, false},
      // Out of the store: a link the user follows, and nothing else.
      {"clicked link", "http://127.0.0.1:1/clicked", kStoreOrigin, kStorePage, main, link, true},
      {"refresh out", "http://127.0.0.1:1/refresh", kStoreOrigin, kStorePage, main, Info::NavigationTypeRedirect, false},
      {"form out", "http://127.0.0.1:1/form", kStoreOrigin, kStorePage, main, Info::NavigationTypeFormSubmitted, false},
      {"other navigation out", "http://127.0.0.1:1/other", kStoreOrigin, kStorePage, main, other, false},
      {"picture out", "http://127.0.0.1:1/x.gif", kStoreOrigin, kStorePage, Info::ResourceTypeImage, other, false},
      {"picture out without initiator", "http://127.0.0.1:1/x.gif", "", kStorePage, Info::ResourceTypeImage, other, false},
      {"style out", "http://127.0.0.1:1/a.css", kStoreOrigin, kStorePage, Info::ResourceTypeStylesheet, other, false},
      {"script out", "http://127.0.0.1:1/a.js", kStoreOrigin, kStorePage, Info::ResourceTypeScript, other, false},
      {"frame out", "http://127.0.0.1:1/", kStoreOrigin, kStorePage, Info::ResourceTypeSubFrame, link, false},
      {"fetch out", "http://127.0.0.1:1/fetch", kStoreOrigin, kStorePage, Info::ResourceTypeXhr, other, false},
      {"beacon out", "http://127.0.0.1:1/beacon", kStoreOrigin, kStorePage, Info::ResourceTypePing, other, false},
      {"favicon out", "http://127.0.0.1:1/favicon.ico", kStoreOrigin, kStorePage, Info::ResourceTypeFavicon, other, false},
      {"prefetch out", "http://127.0.0.1:1/next", kStoreOrigin, kStorePage, Info::ResourceTypePrefetch, other, false},
      {"font out", "http://127.0.0.1:1/a.woff", kStoreOrigin, kStorePage, Info::ResourceTypeFontResource, other, false},
      {"media out", "http://127.0.0.1:1/a.mp3", kStoreOrigin, kStorePage, Info::ResourceTypeMedia, other, false},
      {"https out", "https://www.example.jp/", kStoreOrigin, kStorePage, Info::ResourceTypeImage, other, false},
      // The view's own navigation to the web while a store page is on display.
      {"typed web", kWebPage, "", kStorePage, main, Info::NavigationTypeTyped, true},
      // The web among itself.
      {"web picture", "http://127.0.0.1:8470/images/a.gif", kWebOrigin, kWebPage, Info::ResourceTypeImage, other, true},
      {"web link", "http://127.0.0.1:8470/maker/", kWebOrigin, kWebPage, main, link, true},
      {"web fetch", "http://127.0.0.1:8470/x", kWebOrigin, kWebPage, Info::ResourceTypeXhr, other, true},
      {"web form", "http://127.0.0.1:8470/x", kWebOrigin, kWebPage, main, Info::NavigationTypeFormSubmitted, true},
  };
  // The rows share no state, and EXPECT rather than ASSERT lets the loop go on after a mismatch,
  // so one run reports every row that a changed rule breaks.
  for (const Case &c : cases) {
    // All rows fail at the same source line, so the trace is what names the row; it ends with the
    // loop body and does not leak into the next one.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StoreRequestAllowed(QUrl(c.url), QUrl(c.initiator), QUrl(c.firstParty), c.type, c.navigation), c.allowed);
  }
}

// This check knows the page on display but no initiator, and it covers less than the request
// table. A redirect from a store page to the web passes here although "refresh out" is refused
// above, so a true here is no final permission.
TEST(WebStoreGuardTest, NavigationsIntoTheStoreStartedByThePageOnDisplay) {
  struct Case {
    const char *what;
    const char *page;
    const char *target;
    // This is the page's own enumeration, not the request's: a link is NavigationTypeLinkClicked
    // here and NavigationTypeLink above, and the two types cannot be exchanged.
    QWebEnginePage::NavigationType type;
    // False in one row only: a web page's link into the store then passes this check, while the
    // request table refuses a store frame in a web page.
    bool mainFrame;
    bool allowed;
  };
  // A redirect into the store passes only onto the page already shown. From 1120031113.htm#L020 to
  // 1120031113.htm#L011 just the fragment differs, so it is allowed; from 1120031114.htm the path
  // differs, so it is refused although both are store pages.
  const Case cases[] = {
      {"typed", kWebPage, "kanvuro-store://local/html/", QWebEnginePage::NavigationTypeTyped, true, true},
      {"typed first", "", "kanvuro-store://local/html/", QWebEnginePage::NavigationTypeTyped, true, true},
      {"history", kWebPage, kStorePage, QWebEnginePage::NavigationTypeBackForward, true, true},
      {"reload", kStorePage, kStorePage, QWebEnginePage::NavigationTypeReload, true, true},
      {"store link", "kanvuro-store://local/", kStorePage, QWebEnginePage::NavigationTypeLinkClicked, true, true},
      {"web link", kWebPage, kStorePage, QWebEnginePage::NavigationTypeLinkClicked, true, false},
      {"web form", kWebPage, kStorePage, QWebEnginePage::NavigationTypeFormSubmitted, true, false},
      {"web other", kWebPage, kStorePage, QWebEnginePage::NavigationTypeOther, true, false},
      {"web redirect", kWebPage, kStorePage, QWebEnginePage::NavigationTypeRedirect, true, false},
      {"redirect while a store page shows", "kanvuro-store://local/html/1120031114.htm", kStorePage,
       QWebEnginePage::NavigationTypeRedirect, true, false},
      {"store page loading itself again", "kanvuro-store://local/html/1120031113.htm#L020", kStorePage,
       QWebEnginePage::NavigationTypeRedirect, true, true},
      {"link before any page", "", kStorePage, QWebEnginePage::NavigationTypeLinkClicked, true, false},
      // Frames and navigations out of the store are the request guard's.
      {"frame", kWebPage, "kanvuro-store://local/html/", QWebEnginePage::NavigationTypeLinkClicked, false, true},
      {"out by link", kStorePage, kWebPage, QWebEnginePage::NavigationTypeLinkClicked, true, true},
      {"out by redirect", kStorePage, kWebPage, QWebEnginePage::NavigationTypeRedirect, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StoreNavigationAllowed(QUrl(c.page), QUrl(c.target), c.type, c.mainFrame), c.allowed);
  }
}

// A new window is judged by the page that opens it, the target and whether the user asked for it.
// Store to store passes without the user, and web into the store is refused even with the user.
TEST(WebStoreGuardTest, NewWindowsAcrossTheWall) {
  struct Case {
    const char *page;
    const char *target;
    bool user;
    bool allowed;
  };
  const Case cases[] = {
      {kStorePage, "kanvuro-store://local/html/2120031113.htm", false, true},
      {kWebPage, "kanvuro-store://local/html/2120031113.htm", true, false},
      {kWebPage, "kanvuro-store://local/image/x.gif", false, false},
      {kStorePage, "http://127.0.0.1:1/blank", true, true},
      {kStorePage, "https://www.example.jp/", true, true},
      {kStorePage, "http://127.0.0.1:1/open", false, false},
      {kWebPage, "http://127.0.0.1:1/open", false, true},
      {kWebPage, "file:///etc/hostname", true, false},
      {kStorePage, "data:text/html,x", true, false},
      {kStorePage, "javascript:alert(1)", true, false},
  };
  for (const Case &c : cases) {
    // These rows have no name, so the trace is built from the addresses and the user flag. The
    // std::string has to come first, because two plain character pointers cannot be joined with +.
    SCOPED_TRACE(std::string(c.page) + " -> " + c.target + (c.user ? " (user)" : ""));
    EXPECT_EQ(NewWindowAllowed(QUrl(c.page), QUrl(c.target), c.user), c.allowed);
  }
}

}  // namespace
