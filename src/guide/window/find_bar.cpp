#include "find_bar.h"

#include "message_box.h"
#include "store_search.h"
#include "store_search_page.h"
#include "webbrowser1.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QWebEngineFindTextResult>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <functional>

QString FindCountText(const QString &text, int activeMatch, int numberOfMatches) {
  if (text.isEmpty()) return QString();
  return QStringLiteral("%1 / %2 件").arg(activeMatch).arg(numberOfMatches);
}

StoreSearchRequest StoreSearchFor(const QString &text) {
  const ParsedQuery query = ParseQuery(text);
  switch (query.status) {
    case ParsedQuery::Ok:
      return {StoreSearchRequest::Search, QString(), StoreSearchUrl(query.text).toString(QUrl::FullyEncoded)};
    case ParsedQuery::TooLong:
    case ParsedQuery::BadFilter:
      return {StoreSearchRequest::Refused, query.message, QString()};
    case ParsedQuery::Empty:
      break;
  }
  return {};
}

namespace {

// Whether url is the results page of query.
bool IsResultsPage(const QUrl &url, const QString &query) {
  return IsStoreSearchUrl(url) && StoreSearchQuery(url) == query;
}

QPushButton *barButton(QWidget *bar, const QString &name, const QString &caption, const QString &tooltip) {
  auto *b = new QPushButton(caption, bar);
  b->setObjectName(name);
  b->setToolTip(tooltip);
  // A click leaves the focus in the text box, where the keys work.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

void addShortcut(QWidget *parent, const QKeySequence &keys, Qt::ShortcutContext context,
                 const std::function<void()> &action) {
  auto *s = new QShortcut(keys, parent);
  s->setContext(context);
  QObject::connect(s, &QShortcut::activated, parent, action);
}

}  // namespace

FindBar::FindBar(QWidget *window, WebBrowser1 *browser) : QFrame(window), browser_(browser) {
  setObjectName(QStringLiteral("FindBar"));
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setAutoFillBackground(true);  // the window's background: the page does not show through

  text_ = new QLineEdit(this);
  text_->setObjectName(QStringLiteral("FindText"));
  text_->setToolTip(QStringLiteral("表示中のページから探す言葉"));
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("FindCount"));
  QPushButton *previous = barButton(this, QStringLiteral("FindPrevious"), QStringLiteral("前へ"),
                                    QStringLiteral("前の一致へ移動します (Shift+Enter)"));
  QPushButton *next = barButton(this, QStringLiteral("FindNext"), QStringLiteral("次へ"),
                                QStringLiteral("次の一致へ移動します (Enter)"));
  QPushButton *store = barButton(this, QStringLiteral("FindStore"), QStringLiteral("全日検索"),
                                 QStringLiteral("取り込んだ全ての番組表から探します (Ctrl+Enter)"));
  QPushButton *close = barButton(this, QStringLiteral("FindClose"), QStringLiteral("×"),
                                 QStringLiteral("検索バーを閉じます (Esc)"));

  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(4);
  text_->setMinimumWidth(240);
  layout->addWidget(text_);
  count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance(QStringLiteral("0000 / 0000 件")));
  layout->addWidget(count_);
  layout->addWidget(previous);
  layout->addWidget(next);
  layout->addWidget(store);
  layout->addStretch(1);
  layout->addWidget(close);

  connect(text_, &QLineEdit::textChanged, this, [this] { Find(false); });
  connect(previous, &QPushButton::clicked, this, [this] { FindPrevious(); });
  connect(next, &QPushButton::clicked, this, [this] { FindNext(); });
  connect(store, &QPushButton::clicked, this, [this] { SearchStore(); });
  connect(close, &QPushButton::clicked, this, [this] { Close(); });

  // Ctrl+F anywhere in the window; the others while the focus is in the bar; F3 while it is open.
  addShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_F), Qt::WindowShortcut, [this] { Open(); });
  for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
    addShortcut(this, QKeySequence(enter), Qt::WidgetWithChildrenShortcut, [this] { FindNext(); });
    addShortcut(this, QKeySequence(Qt::SHIFT | enter), Qt::WidgetWithChildrenShortcut, [this] { FindPrevious(); });
    addShortcut(this, QKeySequence(Qt::CTRL | enter), Qt::WidgetWithChildrenShortcut, [this] { SearchStore(); });
  }
  addShortcut(this, QKeySequence(Qt::Key_Escape), Qt::WidgetWithChildrenShortcut, [this] { Close(); });
  addShortcut(this, QKeySequence(Qt::Key_F3), Qt::WindowShortcut, [this] { FindNext(); });
  addShortcut(this, QKeySequence(Qt::SHIFT | Qt::Key_F3), Qt::WindowShortcut, [this] { FindPrevious(); });

  // A new page has none of the matches the count was about. The find of the page before ends
  // (left running, the engine would show the new page at a match of it instead of at the
  // address's anchor); a find asked for while the new page loads, or whose answer the new page
  // cut off, runs once the page has loaded. A results page that the bar asks for while another
  // page still loads starts no load of its own for the engine, and the end of the page it
  // replaces can come first: until the results page has ended, a find waits for it.
  QWebEnginePage *page = browser_->view()->page();
  connect(page, &QWebEnginePage::loadingChanged, this, [this, page](const QWebEngineLoadingInfo &info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
      const bool cutOff = findWaiting_ || (finding_ && answerPending_);
      ++findSerial_;
      count_->clear();
      if (finding_) page->findText(QString());
      finding_ = false;
      answerPending_ = false;
      findWaiting_ = cutOff;
      // Another page asked for after the results page replaces it.
      if (!awaitedResults_.isEmpty() && !IsResultsPage(info.url(), awaitedResults_)) awaitedResults_.clear();
      return;
    }
    if (!awaitedResults_.isEmpty()) {
      if (!IsResultsPage(info.url(), awaitedResults_)) return;  // the end of the page it replaced
      awaitedResults_.clear();
    }
    if (page->isLoading()) return;
    if (findWaiting_ && isVisible()) Find(false);
    findWaiting_ = false;
  });
  browser_->installEventFilter(this);
  hide();
}

QString FindBar::text() const { return text_->text(); }

QString FindBar::countText() const { return count_->text(); }

void FindBar::Open() {
  if (isHidden()) {
    Place();
    show();
    raise();
    if (!text_->text().isEmpty()) Find(false);
  }
  text_->setFocus(Qt::ShortcutFocusReason);
  text_->selectAll();
}

void FindBar::Close() {
  QWebEnginePage *page = browser_->view()->page();
  // Esc while a results page is still coming stops its search, at once, and the page's load.
  if (page->isLoading() && IsStoreSearchUrl(page->requestedUrl())) {
    StopStoreSearches();
    page->triggerAction(QWebEnginePage::Stop);
  }
  ++findSerial_;
  findWaiting_ = false;
  page->findText(QString());
  finding_ = false;
  count_->clear();
  hide();
  browser_->setFocus(Qt::OtherFocusReason);
}

void FindBar::FindNext() { Find(false); }

void FindBar::FindPrevious() { Find(true); }

void FindBar::Find(bool backward) {
  const QString text = text_->text();
  const int serial = ++findSerial_;
  QWebEnginePage *page = browser_->view()->page();
  findWaiting_ = false;
  if (text.isEmpty()) {
    count_->clear();
    page->findText(QString());
    finding_ = false;
    return;
  }
  // The engine takes a find that a new page interrupts as one without matches, and the first
  // find in the new page too: a page that is loading is searched once it has loaded.
  if (page->isLoading() || !awaitedResults_.isEmpty()) {
    count_->clear();
    findWaiting_ = true;
    return;
  }
  // The engine goes on from the active match when the text is the one it found last, and starts
  // anew otherwise.
  finding_ = true;
  answerPending_ = true;
  QPointer<FindBar> self(this);
  page->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                 [self, serial, text](const QWebEngineFindTextResult &result) {
                   if (!self || serial != self->findSerial_) return;
                   self->answerPending_ = false;
                   self->count_->setText(FindCountText(text, result.activeMatch(), result.numberOfMatches()));
                 });
}

void FindBar::SearchStore() {
  const StoreSearchRequest request = StoreSearchFor(text_->text());
  switch (request.kind) {
    case StoreSearchRequest::Nothing: return;
    case StoreSearchRequest::Refused: ShowMessage(window(), request.message, MsgButtons::Ok); return;
    case StoreSearchRequest::Search: break;
  }
  awaitedResults_ = StoreSearchQuery(QUrl(request.address));
  browser_->Navigate2(request.address);
  emit storeSearchShown();
}

void FindBar::Place() {
  const QRect view = browser_->geometry();
  const int height = std::min(sizeHint().height(), view.height());
  setGeometry(view.x(), view.y() + view.height() - height, view.width(), height);
}

bool FindBar::eventFilter(QObject *watched, QEvent *e) {
  if (watched == browser_ && (e->type() == QEvent::Resize || e->type() == QEvent::Move)) Place();
  return QFrame::eventFilter(watched, e);
}
