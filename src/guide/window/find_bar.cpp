/*
 * Runs the bar at the bottom edge of the browser view: it finds words in the page on display,
 * searches the store, and adds or lists favourites. Edits, buttons and shortcuts lead to the same
 * few methods, and in-page finds go through Find to the browser's PageFind, whose answer returns
 * by callback to ShowCount. While a page loads, findWaiting_ remembers that a find is due, and
 * pageLoaded runs it. Store searches and the favourites page are shown by navigating the browser,
 * after which storeSearchShown tells listeners.
 */
#include "find_bar.h"

#include "favorites.h"
#include "favorites_dialog.h"
#include "favorites_page.h"
#include "message_box.h"
#include "page_find.h"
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
#include <QSignalBlocker>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <functional>

// Gives "3 / 12 件" for the third of twelve matches and "0 / 0 件" when nothing matches; an empty
// text gives no count at all.
QString FindCountText(const QString &text, int activeMatch, int numberOfMatches) {
  if (text.isEmpty()) return QString();
  return QStringLiteral("%1 / %2 件").arg(activeMatch).arg(numberOfMatches);
}

// Turns the typed text into one of three outcomes without navigating or showing anything itself,
// so SearchStore can act on the result. A refused query carries the parser's message instead of an
// address.
StoreSearchRequest StoreSearchFor(const QString &text) {
  const ParsedQuery query = ParseQuery(text);
  switch (query.status) {
    case ParsedQuery::Ok:
      // The address is built from the parser's text, not the raw input. It travels on as a plain
      // string, so it is fully encoded: Japanese words and spaces become percent escapes.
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

QPushButton *barButton(QWidget *bar, const QString &name, const QString &caption, const QString &tooltip) {
  auto *b = new QPushButton(caption, bar);
  b->setObjectName(name);
  b->setToolTip(tooltip);
  // A click leaves the focus in the text box, where the keys work.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

// The parent owns the shortcut and, together with the context, decides where the keys work:
// Qt::WidgetWithChildrenShortcut needs the focus in the parent or one of its children,
// Qt::WindowShortcut just the parent's window to be active.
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
  QPushButton *addFavorite = barButton(this, QStringLiteral("FindAddFavorite"), QStringLiteral("お気に入りに追加"),
                                       QStringLiteral("この言葉をお気に入りにします。見つかる番組に印が付き、一覧で見られます (Ctrl+D)"));
  QPushButton *favorites = barButton(this, QStringLiteral("FindFavorites"), QStringLiteral("お気に入り"),
                                     QStringLiteral("お気に入りの一覧: 通知の設定、編集、削除"));
  QPushButton *close = barButton(this, QStringLiteral("FindClose"), QStringLiteral("×"),
                                 QStringLiteral("検索バーを閉じます (Esc)"));

  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(4);
  text_->setMinimumWidth(240);
  layout->addWidget(text_);
  // Reserving room for four digits on each side keeps the buttons from shifting as the count
  // changes.
  count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance(QStringLiteral("0000 / 0000 件")));
  layout->addWidget(count_);
  layout->addWidget(previous);
  layout->addWidget(next);
  layout->addWidget(store);
  layout->addWidget(addFavorite);
  layout->addWidget(favorites);
  layout->addStretch(1);
  layout->addWidget(close);

  // Every change of the text starts a new find, including one made by code; ShowHit has to block
  // this signal for that reason.
  connect(text_, &QLineEdit::textChanged, this, [this] { Find(true, false); });
  connect(previous, &QPushButton::clicked, this, [this] { FindPrevious(); });
  connect(next, &QPushButton::clicked, this, [this] { FindNext(); });
  connect(store, &QPushButton::clicked, this, [this] { SearchStore(); });
  connect(close, &QPushButton::clicked, this, [this] { Close(); });
  connect(addFavorite, &QPushButton::clicked, this, [this] { AddToFavorites(); });
  connect(favorites, &QPushButton::clicked, this, [this] { ShowFavorites(); });

  // Ctrl+F anywhere in the window; the others while the focus is in the bar; F3 while it is open.
  addShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_F), Qt::WindowShortcut, [this] { Open(); });
  // Qt::Key_Return is the main key and Qt::Key_Enter the one on the keypad, so both are
  // registered.
  for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
    addShortcut(this, QKeySequence(enter), Qt::WidgetWithChildrenShortcut, [this] { FindNext(); });
    addShortcut(this, QKeySequence(Qt::SHIFT | enter), Qt::WidgetWithChildrenShortcut, [this] { FindPrevious(); });
    addShortcut(this, QKeySequence(Qt::CTRL | enter), Qt::WidgetWithChildrenShortcut, [this] { SearchStore(); });
  }
  addShortcut(this, QKeySequence(Qt::Key_Escape), Qt::WidgetWithChildrenShortcut, [this] { Close(); });
  addShortcut(this, QKeySequence(Qt::CTRL | Qt::Key_D), Qt::WidgetWithChildrenShortcut, [this] { AddToFavorites(); });
  addShortcut(this, QKeySequence(Qt::Key_F3), Qt::WindowShortcut, [this] { FindNext(); });
  addShortcut(this, QKeySequence(Qt::SHIFT | Qt::Key_F3), Qt::WindowShortcut, [this] { FindPrevious(); });

  // A new page has none of the matches the count was about; a find asked for while the new page
  // loads runs once it has loaded.
  QWebEnginePage *page = browser_->view()->page();
  connect(page, &QWebEnginePage::loadStarted, this, [this] { count_->clear(); });
  connect(browser_, &WebBrowser1::pageLoaded, this, [this] {
    if (!findWaiting_) return;
    findWaiting_ = false;
    if (isVisible()) Find(true, false);
  });
  connect(browser_, &WebBrowser1::hitShown, this, &FindBar::ShowHit);
  // The bar is a child of the window, not of the browser, so no layout moves it along with the
  // view; eventFilter does that.
  browser_->installEventFilter(this);
  // An explicitly hidden child stays hidden when its window is shown, so the bar first appears
  // through Open or ShowHit.
  hide();
}

QString FindBar::text() const { return text_->text(); }

QString FindBar::countText() const { return count_->text(); }

// Close removes the marks but keeps the text, so reopening searches for the old text again. If the
// bar is already open, this just returns the focus to the box and selects its text, leaving the
// current match alone.
void FindBar::Open() {
  if (isHidden()) {
    Place();
    show();
    raise();
    if (!text_->text().isEmpty()) Find(true, false);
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
  findWaiting_ = false;
  browser_->find()->Clear();
  count_->clear();
  hide();
  browser_->setFocus(Qt::OtherFocusReason);
}

void FindBar::FindNext() { Find(false, false); }

void FindBar::FindPrevious() { Find(false, true); }

// Common path of all finds except ShowHit's: anew starts over with the text, otherwise the find
// steps from the current match, and backward gives the direction. Each call first drops a waiting
// find, so the latest request decides.
void FindBar::Find(bool anew, bool backward) {
  const QString text = text_->text();
  PageFind *find = browser_->find();
  findWaiting_ = false;
  if (FindWords(text).empty()) {
    count_->clear();
    find->Clear();
    return;
  }
  // A page that is loading is searched once it has loaded.
  if (browser_->view()->page()->isLoading()) {
    count_->clear();
    find->Clear();
    // Just the fact that a find is due is kept, not its kind: a step backward asked for during the
    // load becomes a new forward find with the text the box holds by then.
    findWaiting_ = true;
    return;
  }
  // The answer can arrive after the bar is destroyed, so the callback holds a guarded pointer. It
  // also carries a copy of the text, which ShowCount compares with the box.
  QPointer<FindBar> self(this);
  const auto done = [self, text](int current, int count) {
    if (self) self->ShowCount(text, current, count);
  };
  if (anew)
    find->Find(text, backward, done);
  else
    find->Step(text, backward, done);
}

void FindBar::ShowHit(const QString &query, const QString &anchor, int ordinal) {
  // The find that waited for this page would find the query's text anew: the hit comes instead.
  findWaiting_ = false;
  if (isHidden()) {
    Place();
    show();
    raise();
  }
  {
    // Setting the text would emit textChanged and start an ordinary find, competing with FindHit
    // below. The block ends with this scope, so later typing searches as usual.
    const QSignalBlocker quiet(text_);
    text_->setText(query);
  }
  QPointer<FindBar> self(this);
  browser_->find()->FindHit(query, anchor, ordinal, [self, query](int current, int count) {
    if (self) self->ShowCount(query, current, count);
  });
}

// If the user types "ab" and then "abc", a late count for "ab" is dropped here instead of
// overwriting the one for "abc".
void FindBar::ShowCount(const QString &text, int current, int count) {
  // An answer about a text the bar no longer holds is passed over.
  if (text == text_->text()) count_->setText(FindCountText(text, current, count));
}

void FindBar::SearchStore() {
  const StoreSearchRequest request = StoreSearchFor(text_->text());
  switch (request.kind) {
    case StoreSearchRequest::Nothing: return;
    case StoreSearchRequest::Refused: ShowMessage(window(), request.message, MsgButtons::Ok); return;
    case StoreSearchRequest::Search: break;
  }
  // The bar stays open with its text.
  browser_->Navigate2(request.address);
  emit storeSearchShown();
}

// The outcome appears in the count label, where the next find replaces it; a refusal needs its
// reason read, so it gets a message box. favoritesChanged is emitted for a real addition alone, as
// the other outcomes leave the list as it was.
void FindBar::AddToFavorites() {
  QString message;
  switch (AddFavorite(text_->text(), &message)) {
    case AddOutcome::Added:
      count_->setText(QStringLiteral("★追加しました"));
      emit favoritesChanged();
      return;
    case AddOutcome::AlreadyThere:
      count_->setText(QStringLiteral("★登録済みです"));
      return;
    case AddOutcome::Refused:
      ShowMessage(window(), message, MsgButtons::Ok);
      return;
  }
}

void FindBar::ShowFavorites() {
  auto *dialog = new FavoritesDialog(window());
  // show() returns at once, so the dialog outlives this method; the attribute has Qt delete it
  // when it closes.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // A save in the dialog is passed on as favoritesChanged, so listeners handle it just like an
  // addition from the bar.
  connect(dialog, &FavoritesDialog::saved, this, &FindBar::favoritesChanged);
  connect(dialog, &FavoritesDialog::pageRequested, this, [this] {
    browser_->Navigate2(FavoritesPageAddress());
    emit storeSearchShown();
  });
  dialog->show();
}

// Lays the bar over the bottom of the view at full width. With a view at y 100, 600 high, and a
// bar 30 high, it starts at y 670. The height is capped at the view's, so in a very low view the
// bar does not reach above it.
void FindBar::Place() {
  const QRect view = browser_->geometry();
  const int height = std::min(sizeHint().height(), view.height());
  setGeometry(view.x(), view.y() + view.height() - height, view.width(), height);
}

bool FindBar::eventFilter(QObject *watched, QEvent *e) {
  // Qt has already updated the browser's geometry when it sends these events, so Place reads the
  // new values. The event is not consumed, and the browser still handles it.
  if (watched == browser_ && (e->type() == QEvent::Resize || e->type() == QEvent::Move)) Place();
  return QFrame::eventFilter(watched, e);
}
