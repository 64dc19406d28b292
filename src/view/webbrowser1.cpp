#include "webbrowser1.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <functional>
#include <optional>

#include "view_context_menu.h"
#include "favorite_marks.h"
#include "page_find.h"
#include "results_page.h"
#include "store_guard.h"
#include "store_address.h"
#include "store_replies.h"
#include "store_scheme.h"
#include "store_search_page.h"
#include "view_scripts.h"
#include "web_error_page.h"

namespace {

// The view's page: navigations into the store go ahead only as StoreNavigationAllowed says, and
// the view sees every main-frame navigation before it goes ahead (watch answers false for one
// that the view takes over).
class StorePage : public QWebEnginePage {
 public:
  using Watch = std::function<bool(const QUrl &url, NavigationType type)>;
  StorePage(QWebEngineProfile *profile, QObject *parent, Watch watch)
      : QWebEnginePage(profile, parent), watch_(std::move(watch)) {}

 protected:
  bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override {
    if (!StoreNavigationAllowed(this->url(), url, type, isMainFrame)) return false;
    return !isMainFrame || watch_(url, type);
  }

 private:
  Watch watch_;
};

// scripts/show_row.js: kanvuroShowRow(name) in the view's script world.
const QString &ShowRowScript() {
  static const QString script = ViewScripts({"show_row.js"});
  return script;
}

QString JsonArgument(const QString &text) {
  return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)) + QStringLiteral("[0]");
}

// Two addresses of the same page: "http://host" and "http://host/" are one.
bool SameAddress(const QUrl &a, const QUrl &b) {
  return a.adjusted(QUrl::StripTrailingSlash) == b.adjusted(QUrl::StripTrailingSlash);
}

// A line of the results page: a link from the search page to a stored page.
bool IsHitLink(const QUrl &page, const QUrl &target) {
  return IsStoreSearchUrl(page) && IsStoreUrl(target) &&
         ParseStorePath(target.path(QUrl::FullyEncoded)).kind == StoreTarget::HtmlFile;
}

// A web address that failed to load, other than by being stopped (net::ERR_ABORTED).
bool ShowsErrorPage(const QWebEngineLoadingInfo &info) {
  const QString scheme = info.url().scheme();
  return info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.isErrorPage() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && info.errorCode() != -3;
}

}  // namespace

struct WebBrowser1::Private {
  WebBrowser1 *q = nullptr;
  QWebEngineView *view = nullptr;
  PageFind *find = nullptr;
  FavoriteMarks *marks = nullptr;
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
  // The page under way comes from the history or is reloaded: the engine brings it back where
  // the user left it, and the view leaves it there.
  bool restoresScroll = false;
  // The navigation under way was started by the page (a link, a form, a script; its redirects
  // count as it), not by the program: only its change of address is followed, besides a move
  // within the page that the program did not ask for. (While the program's own navigation is
  // under way, the engine reports the address of the page before for a moment, and a redirect
  // may change it.)
  bool pageStarted = false;
  // GoBack or GoForward asked for the move in the history under way.
  bool historyMove = false;
  // A line of the results page being opened, until its stored page has loaded.
  struct Hit {
    QUrl page;  // without fragment
    QString query, anchor;
    int ordinal = 0;
  };
  std::optional<Hit> hit;

  void Load(const QUrl &url);
  bool Watch(const QUrl &url, QWebEnginePage::NavigationType type);
  void OpenHit(const QUrl &link, const QUrl &results);
  void UrlChanged(const QUrl &url);
  void LoadFinished(bool ok);
  void LoadEnded(const QUrl &url);
  void AwaitDocument(const QUrl &page, int triesLeft);
  void ShowErrorPage(const QWebEngineLoadingInfo &info);

  // A move back or forward in the history, to url. A reload under way for an earlier move ends
  // here; its anchor is not this page's.
  void StartHistoryMove(const QUrl &url) {
    scrollAfterLoad.clear();
    hit.reset();
    pageStarted = false;
    historyMove = true;
    location = url.toString();
  }

  void RememberDocument(const QUrl &url) {
    document = url.adjusted(QUrl::RemoveFragment);
    documentStamp = StoreFileStamp(url);
  }

  // The row of the anchor at the top of the view (scripts/show_row.js): a move to another
  // anchor of the page on display does not load it again, and the engine scrolls to the anchor
  // itself. A name the page does not hold shows it from its top.
  void ShowRow(const QString &fragment) {
    view->page()->runJavaScript(ShowRowScript() + QStringLiteral("kanvuroShowRow(%1);").arg(JsonArgument(fragment)),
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
  d->q = this;
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  d->view = new QWebEngineView(this);
  auto *page = new StorePage(StoreProfile(), d->view,
                             [this](const QUrl &url, QWebEnginePage::NavigationType type) { return d->Watch(url, type); });
  d->view->setPage(page);
  layout->addWidget(d->view);
  setFocusProxy(d->view);
  d->find = new PageFind(page, this);
  d->marks = new FavoriteMarks(page, this);
  connect(this, &WebBrowser1::pageLoaded, d->marks, &FavoriteMarks::Refresh);
  // The context menu: the engine's, with 予定に追加 over a programme.
  new ViewContextMenu(d->view);
  // The row of an hour at the top of the view also after a move by a link of the page itself.
  QWebEngineScript showRow;
  showRow.setName(QStringLiteral("kanvuro-show-row"));
  showRow.setWorldId(QWebEngineScript::ApplicationWorld);
  showRow.setInjectionPoint(QWebEngineScript::DocumentReady);
  showRow.setRunsOnSubFrames(false);
  showRow.setSourceCode(ShowRowScript());
  page->scripts().insert(showRow);

  connect(d->view, &QWebEngineView::urlChanged, this, [this](const QUrl &url) { d->UrlChanged(url); });
  // There is one window: a page that asks for a new one (a link with target="_blank",
  // window.open) opens its address here, within the bounds of NewWindowAllowed: web and store
  // addresses only, none across the wall between them but a link the user clicks in a store
  // page. Other addresses (file:, data:) are refused, as the engine refuses them as links from
  // a web page.
  connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
    const QUrl url = request.requestedUrl();
    if (!NewWindowAllowed(d->view->url(), url, request.isUserInitiated())) return;
    if (IsHitLink(d->view->url(), url)) {
      d->OpenHit(url, d->view->url());
      return;
    }
    d->Load(url);
    emit locationFollowed(d->location);
  });
  connect(d->view, &QWebEngineView::loadFinished, this, [this](bool ok) { d->LoadFinished(ok); });
  connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
    if (ShowsErrorPage(info)) d->ShowErrorPage(info);
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
        info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
      d->LoadEnded(info.url());
  });
}

WebBrowser1::~WebBrowser1() {
  // The view goes first, so that none of its last signals reaches a deleted state.
  disconnect(d->view, nullptr, this, nullptr);
  disconnect(d->view->page(), nullptr, this, nullptr);
  delete d->view;
  delete d;
}

bool WebBrowser1::Private::Watch(const QUrl &url, QWebEnginePage::NavigationType type) {
  if (type == QWebEnginePage::NavigationTypeRedirect) return true;
  if (type == QWebEnginePage::NavigationTypeLinkClicked && IsHitLink(view->url(), url)) {
    OpenHit(url, view->url());
    return false;
  }
  const bool history = type == QWebEnginePage::NavigationTypeBackForward;
  pageStarted = type == QWebEnginePage::NavigationTypeLinkClicked ||
                type == QWebEnginePage::NavigationTypeFormSubmitted || type == QWebEnginePage::NavigationTypeOther ||
                (history && !historyMove);
  historyMove = false;
  restoresScroll = type == QWebEnginePage::NavigationTypeBackForward || type == QWebEnginePage::NavigationTypeReload;
  return true;
}

// The stored page of a line opens at its own address, without the line's query; Back returns to
// the results. The view asks for it once the engine has let go of the link.
void WebBrowser1::Private::OpenHit(const QUrl &link, const QUrl &results) {
  Hit h{link.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment), StoreSearchQuery(results),
        link.fragment(QUrl::FullyDecoded), HitLinkOrdinal(link)};
  const QUrl page = link.adjusted(QUrl::RemoveQuery);
  QTimer::singleShot(0, q, [this, h, page] {
    Load(page);
    hit = h;
    emit q->locationFollowed(location);
  });
}

void WebBrowser1::Private::UrlChanged(const QUrl &url) {
  const QUrl before(location);
  const bool moved = !SameAddress(url, before);
  const bool withinPage = url.adjusted(QUrl::RemoveFragment) == before.adjusted(QUrl::RemoveFragment);
  location = url.toString();
  if (url.adjusted(QUrl::RemoveFragment) != document) RememberDocument(url);
  emit q->locationChanged(location);
  if (moved && (pageStarted || withinPage)) emit q->locationFollowed(location);
}

void WebBrowser1::Private::LoadFinished(bool ok) {
  const QUrl url = view->url();
  if (ok) {
    committed = url.adjusted(QUrl::RemoveFragment);
    committedStamp = StoreFileStamp(url);
  }
  if (!scrollAfterLoad.isNull()) {
    ShowRow(scrollAfterLoad);
    scrollAfterLoad.clear();
  } else if (ok && IsStoreUrl(url) && url.hasFragment() && !restoresScroll) {
    ShowRow(url.fragment(QUrl::FullyDecoded));
  }
  std::optional<Hit> shown;
  if (hit && ok && url.adjusted(QUrl::RemoveFragment) == hit->page) shown.swap(hit);
  emit q->loadFinished(ok);
  if (shown) emit q->hitShown(shown->query, shown->anchor, shown->ordinal);
}

void WebBrowser1::Private::LoadEnded(const QUrl &url) {
  const QUrl page = view->url().adjusted(QUrl::RemoveFragment);
  if (url.adjusted(QUrl::RemoveFragment) == page) {
    emit q->pageLoaded();
    return;
  }
  // The end of a load that the view has left for another address is not the page's. But a page
  // asked for while another still loaded can have its own end told under that other's address,
  // and while its document still comes (a results page written as its search runs): the
  // document itself says which page it is and when it is whole.
  AwaitDocument(page, 400);
}

void WebBrowser1::Private::AwaitDocument(const QUrl &page, int triesLeft) {
  QPointer<WebBrowser1> self(q);
  view->page()->runJavaScript(
      QStringLiteral("[location.href, document.readyState]"), QWebEngineScript::ApplicationWorld,
      [self, page, triesLeft](const QVariant &answer) {
        const QVariantList facts = answer.toList();
        if (!self || facts.size() != 2) return;
        const QByteArray onDisplay = self->view()->url().adjusted(QUrl::RemoveFragment).toEncoded();
        const QByteArray shown = QUrl(facts[0].toString()).adjusted(QUrl::RemoveFragment).toEncoded();
        // Another page asked for meanwhile, or the document is still that of the page before.
        if (onDisplay != page.toEncoded() || shown != onDisplay) return;
        if (facts[1].toString() == QLatin1String("complete")) {
          emit self->pageLoaded();
        } else if (triesLeft > 0) {
          QTimer::singleShot(25, self, [self, page, triesLeft] {
            if (self) self->d->AwaitDocument(page, triesLeft - 1);
          });
        }
      });
}

void WebBrowser1::Private::ShowErrorPage(const QWebEngineLoadingInfo &info) {
  const QString cause = LoadErrorCause(info.errorCode(), info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain,
                                       info.errorString());
  const WebErrorPage page = MakeWebErrorPage(info.url(), cause);
  // The engine's error page stands at the address that failed; its content gives way to this one.
  view->page()->runJavaScript(
      QStringLiteral("(function(title,body){var html=document.documentElement;"
                     "html.innerHTML='<head><meta charset=\"utf-8\"><title></title></head><body></body>';"
                     "html.lang='ja';document.title=title;document.body.innerHTML=body;"
                     "document.body.style.cssText='font-family:sans-serif;margin:1em 2em;color:#000;background:#fff';"
                     "})(%1,%2)")
          .arg(JsonArgument(page.title), JsonArgument(page.body)),
      QWebEngineScript::ApplicationWorld);
}

void WebBrowser1::Navigate(const QString &address) {
  d->Load(AddressToUrl(address));
}

void WebBrowser1::Private::Load(const QUrl &url) {
  if (url.isEmpty()) return;
  hit.reset();
  pageStarted = false;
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
    // No load follows: the page on display is what there is.
    QTimer::singleShot(0, q, [this] { emit q->pageLoaded(); });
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
    view->page()->runJavaScript(
        QStringLiteral("history.replaceState(history.state,'',%1);location.reload();")
            .arg(JsonArgument(QString::fromLatin1(url.toEncoded()))),
        QWebEngineScript::ApplicationWorld);
    return;
  }
  // Another page asked for while a load is under way: that load is stopped first. (The engine
  // would let the new load take its place without a start of its own and may tell its end with
  // the address of the load it replaced, which is then taken for the end of a load left behind.)
  if (!samePage && view->page()->isLoading()) view->stop();
  // The address on display asked for again: the engine would load the page anew (it takes the
  // same address for a reload); the row is only shown again. Another anchor of the page is a
  // move within it, which the engine makes without a load.
  if (!(samePage && url == current)) view->setUrl(url);
  if (samePage && IsStoreUrl(url)) ShowRow(url.fragment(QUrl::FullyDecoded));
}

void WebBrowser1::Navigate2(const QString &address) {
  Navigate(address);
}

void WebBrowser1::GoBack() {
  QWebEngineHistory *history = d->view->history();
  if (!history->canGoBack()) return;
  d->StartHistoryMove(history->backItem().url());
  history->back();
}

void WebBrowser1::GoForward() {
  QWebEngineHistory *history = d->view->history();
  if (!history->canGoForward()) return;
  d->StartHistoryMove(history->forwardItem().url());
  history->forward();
}

void WebBrowser1::GoHome() {
  Navigate(HomeUrl());
}

void WebBrowser1::Refresh2() {
  d->RememberDocument(d->view->url());
  d->hit.reset();
  d->pageStarted = false;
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

PageFind *WebBrowser1::find() const {
  return d->find;
}

FavoriteMarks *WebBrowser1::favoriteMarks() const {
  return d->marks;
}
