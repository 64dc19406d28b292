#include "webbrowser1.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include "store_guard.h"
#include "store_scheme.h"

namespace {

// The view's page: navigations into the store go ahead only as StoreNavigationAllowed says.
class StorePage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override {
    return StoreNavigationAllowed(this->url(), url, type, isMainFrame);
  }
};

}  // namespace

struct WebBrowser1::Private {
  QWebEngineView *view = nullptr;
  // What LocationURL reports: the requested address from the request until the view
  // reports its own address.
  QString location;
  // The stored page on display (without fragment) and the state of its file when it was
  // loaded; a later move to another hour of it reloads it when the file has changed since.
  QUrl document;
  QString documentStamp;
  // The anchor to scroll to once a reload started by Navigate has ended.
  QString scrollAfterLoad;
  // The page whose load ended last (without fragment) and the state of its file then.
  QUrl committed;
  QString committedStamp;

  void Load(const QUrl &url);

  void RememberDocument(const QUrl &url) {
    document = url.adjusted(QUrl::RemoveFragment);
    documentStamp = StoreFileStamp(url);
  }

  // A move to another anchor of the page on display does not load it again. The engine
  // scrolls to an anchor it finds and stays where it was otherwise; the page is shown from
  // its top then, as at a fresh load. Runs apart from the page's own scripts.
  void ScrollToFragment(const QString &fragment) {
    const QString name =
        QString::fromUtf8(QJsonDocument(QJsonArray{fragment}).toJson(QJsonDocument::Compact));
    view->page()->runJavaScript(
        QStringLiteral("(function(n){var e=document.getElementById(n)||document.getElementsByName(n)[0];"
                       "if(e)e.scrollIntoView();else window.scrollTo(0,0);})(%1[0])")
            .arg(name),
        QWebEngineScript::ApplicationWorld);
  }
};

void RegisterStoreScheme() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  QWebEngineUrlScheme scheme(kStoreScheme);
  // A standard URL with a host ("kanvuro-store://local/html/x.htm"): relative references
  // such as "../image/x.gif" resolve inside the scheme and dot segments are removed before
  // a request reaches the handler (a path-only URL resolves "../image/x.gif" against
  // "/html/" wrongly). No LocalScheme / LocalAccessAllowed flags: a stored page has an origin
  // of its own with no access to file: URLs; no CorsEnabled: scripts cannot fetch from it.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  scheme.setFlags({});
  QWebEngineUrlScheme::registerScheme(scheme);
}

WebBrowser1::WebBrowser1(QWidget *parent) : QWidget(parent), d(new Private) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  d->view = new QWebEngineView(this);
  d->view->setPage(new StorePage(StoreProfile(), d->view));
  layout->addWidget(d->view);
  setFocusProxy(d->view);
  connect(d->view, &QWebEngineView::urlChanged, this, [this](const QUrl &url) {
    d->location = url.toString();
    if (url.adjusted(QUrl::RemoveFragment) != d->document) d->RememberDocument(url);
    emit locationChanged(d->location);
  });
  // There is one window: a page that asks for a new one (a link with target="_blank",
  // window.open) opens its address here, within the bounds of NewWindowAllowed: web and store
  // addresses only, none across the wall between them but a link the user clicks in a store
  // page. Other addresses (file:, data:) are refused, as the engine refuses them as links from
  // a web page.
  connect(d->view->page(), &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest &request) {
            const QUrl url = request.requestedUrl();
            if (NewWindowAllowed(d->view->url(), url, request.isUserInitiated())) d->Load(url);
          });
  connect(d->view, &QWebEngineView::loadFinished, this, [this](bool ok) {
    if (ok) {
      d->committed = d->view->url().adjusted(QUrl::RemoveFragment);
      d->committedStamp = StoreFileStamp(d->view->url());
    }
    if (!d->scrollAfterLoad.isNull()) {
      d->ScrollToFragment(d->scrollAfterLoad);
      d->scrollAfterLoad.clear();
    }
    emit loadFinished(ok);
  });
}

WebBrowser1::~WebBrowser1() {
  // The view goes first, so that none of its last signals reaches a deleted state.
  disconnect(d->view, nullptr, this, nullptr);
  delete d->view;
  delete d;
}

void WebBrowser1::Navigate(const QString &address) {
  d->Load(AddressToUrl(address));
}

void WebBrowser1::Private::Load(const QUrl &url) {
  if (url.isEmpty()) return;
  QUrl current = view->url();
  if (url.hasFragment() && url.adjusted(QUrl::RemoveFragment) == committed &&
      current.adjusted(QUrl::RemoveFragment) != committed && scrollAfterLoad.isNull()) {
    // A load of another page is under way and this request returns to the page still on
    // display (the end of an import asks for the cable page, then the terrestrial one). The
    // engine would take it for a move within that page and keep its old content: the other
    // load is stopped and the request is handled as a move within the page on display.
    view->stop();
    current = committed;
    document = committed;
    documentStamp = committedStamp;
  }
  const bool samePage = url.hasFragment() && !current.isEmpty() &&
                        url.adjusted(QUrl::RemoveFragment) == current.adjusted(QUrl::RemoveFragment);
  location = url.toString();
  if (!scrollAfterLoad.isNull() && url.hasFragment() && url.adjusted(QUrl::RemoveFragment) == document) {
    // The page is being loaded anew for an earlier move: that load ends at this anchor.
    scrollAfterLoad = url.fragment(QUrl::FullyDecoded);
    return;
  }
  scrollAfterLoad.clear();
  if (samePage && url.adjusted(QUrl::RemoveFragment) == document &&
      StoreFileStamp(url) != documentStamp) {
    // Written anew since it was loaded (an import ran): the page's own address becomes the
    // new one and the page is loaded again, then shown at the anchor. Both steps run in the
    // page one after the other; a reload asked of the view while the move is under way
    // reloads the previous address.
    RememberDocument(url);
    scrollAfterLoad = url.fragment(QUrl::FullyDecoded);
    const QString target = QString::fromUtf8(
        QJsonDocument(QJsonArray{QString::fromLatin1(url.toEncoded())}).toJson(QJsonDocument::Compact));
    view->page()->runJavaScript(
        QStringLiteral("history.replaceState(history.state,'',%1[0]);location.reload();").arg(target),
        QWebEngineScript::ApplicationWorld);
    return;
  }
  if (samePage && IsStoreUrl(url)) {
    // A move within the stored page on display. To the address on display itself (the hour
    // asked for again after the user scrolled away) the scroll is all: a navigation of the view
    // to its own address would scroll once more later, after a move asked for meanwhile.
    if (url != current) view->setUrl(url);
    ScrollToFragment(url.fragment(QUrl::FullyDecoded));
    return;
  }
  view->setUrl(url);
}

void WebBrowser1::Navigate2(const QString &address) {
  Navigate(address);
}

void WebBrowser1::GoBack() {
  QWebEngineHistory *history = d->view->history();
  if (!history->canGoBack()) return;
  // A reload under way for an earlier move ends here; its anchor is not this page's.
  d->scrollAfterLoad.clear();
  d->location = history->backItem().url().toString();
  history->back();
}

void WebBrowser1::GoForward() {
  QWebEngineHistory *history = d->view->history();
  if (!history->canGoForward()) return;
  d->scrollAfterLoad.clear();
  d->location = history->forwardItem().url().toString();
  history->forward();
}

void WebBrowser1::GoHome() {
  Navigate(HomeUrl());
}

void WebBrowser1::Refresh2() {
  d->RememberDocument(d->view->url());
  d->view->reload();
}

QString WebBrowser1::LocationURL() const {
  return d->location;
}

QString WebBrowser1::LocationName() const {
  return d->view->title();
}

QString WebBrowser1::HomeUrl() {
  return StoreHomeAddress();
}

QWebEngineView *WebBrowser1::view() const {
  return d->view;
}
