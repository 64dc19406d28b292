#include "store_guard.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

#include "store_address.h"

namespace {

using Info = QWebEngineUrlRequestInfo;

// A store file that the engine would show as a document running its own scripts, out of reach
// of the policy element of HTML pages: SVG, XHTML and other XML.
bool ScriptableDocument(const StoreTarget &target) {
  if (target.kind != StoreTarget::HtmlFile && target.kind != StoreTarget::ImageFile) return false;
  const QByteArray mime = StoreMimeType(target.name);
  return mime.endsWith("+xml") || mime.endsWith("/xml");
}

class StoreRequestGuard : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo &info) override {
    if (!StoreRequestAllowed(info.requestUrl(), info.initiator(), info.firstPartyUrl(), info.resourceType(),
                             info.navigationType()))
      info.block(true);
  }
};

}  // namespace

bool StoreRequestAllowed(const QUrl &url, const QUrl &initiator, const QUrl &firstParty, Info::ResourceType type,
                         Info::NavigationType navigation) {
  const bool mainFrame = type == Info::ResourceTypeMainFrame;
  // The page a main-frame request happens in is the one it leaves, not the one that asked.
  const bool fromStore = IsStoreUrl(initiator) || (!mainFrame && IsStoreUrl(firstParty));
  if (IsStoreUrl(url)) {
    const StoreTarget target = ParseStorePath(url.path(QUrl::FullyEncoded));
    switch (type) {
      case Info::ResourceTypeMainFrame: {
        if (ScriptableDocument(target)) return false;
        if (fromStore) return true;
        // The view's own navigations have no initiator; a page whose origin is opaque (a
        // sandboxed frame of a web page) has none either, but it navigates by link or script.
        const bool own = navigation == Info::NavigationTypeTyped || navigation == Info::NavigationTypeBackForward ||
                         navigation == Info::NavigationTypeReload;
        return initiator.isEmpty() && own;
      }
      case Info::ResourceTypeXhr:
      case Info::ResourceTypePing:
      case Info::ResourceTypeWorker:
      case Info::ResourceTypeSharedWorker:
      case Info::ResourceTypeServiceWorker:
      case Info::ResourceTypePluginResource:
        // Scripts get nothing from the store, not even a store page's own.
        return false;
      default:
        // Inside a page only a store page's pictures come from the store: a page, folder list
        // or home page in a frame, object, script or style sheet would be of the page's own
        // origin, and its scripts could read it from there.
        // A picture that could be a scripted document (SVG) shows only as a picture.
        return fromStore && target.kind == StoreTarget::ImageFile &&
               (type == Info::ResourceTypeImage || !ScriptableDocument(target));
    }
  }
  if (!fromStore) return true;
  // A store page runs no scripts, so a link navigation out of it is the user's click. Its
  // server redirects keep the link's type; a refresh is a redirect of its own and stays.
  return mainFrame && navigation == Info::NavigationTypeLink;
}

bool StoreNavigationAllowed(const QUrl &page, const QUrl &target, QWebEnginePage::NavigationType type,
                            bool isMainFrame) {
  if (!isMainFrame || !IsStoreUrl(target)) return true;
  switch (type) {
    case QWebEnginePage::NavigationTypeTyped:
    case QWebEnginePage::NavigationTypeBackForward:
    case QWebEnginePage::NavigationTypeReload:
      return true;
    case QWebEnginePage::NavigationTypeRedirect:
      // The store itself never redirects, so a redirect into it comes from a web server or a
      // refresh; the one that stays is a store page loading itself again (a script of the view
      // reloads a page written anew that way, and the engine counts that as a redirect).
      return IsStoreUrl(page) && page.adjusted(QUrl::RemoveFragment) == target.adjusted(QUrl::RemoveFragment);
    default:
      return IsStoreUrl(page);
  }
}

bool NewWindowAllowed(const QUrl &page, const QUrl &target, bool userInitiated) {
  if (IsStoreUrl(target)) return IsStoreUrl(page);
  if (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https")) return false;
  return !IsStoreUrl(page) || userInitiated;
}

void InstallStoreGuard(QWebEngineProfile *profile) {
  profile->setUrlRequestInterceptor(new StoreRequestGuard(profile));
}
