/*
 * Replaces the web view's context menu with one in Japanese that can also offer calendar entries
 * for the programme under the pointer. A request first classifies the page by its URL; where
 * programmes can be found, a script is run in the page and its answer is looked up in the stored
 * page file. The menu is then built in the script's callback, so it appears asynchronously there
 * and at once elsewhere. A serial number and the page URL tie each answer to the request that
 * asked for it.
 */
#include "view_context_menu.h"

#include "calendar_entry.h"
#include "store_address.h"
#include "store_favorites_page.h"
#include "store_search_page.h"
#include "view_scripts.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <optional>
#include <utility>

namespace {

// find_in_page.js (which reads a cell's lines) and programme_at.js.
const QString &ProgrammeAtScript() {
  // Joined on the first call and kept, since every request on a programme page sends the whole
  // text again.
  static const QString script = ViewScripts({"find_in_page.js", "programme_at.js"});
  return script;
}

// Decides both which script function is called and which keys are read from its answer.
enum class Over { Nothing, Cells, Lines };

Over WhatPageHolds(const QUrl &page) {
  if (IsStoreSearchUrl(page) || IsStoreFavoritesUrl(page)) return Over::Lines;
  return StoredPageFile(page).isEmpty() ? Over::Nothing : Over::Cells;
}

// The programme of the script's answer: a cell of the stored page on display, or a line's.
std::optional<ListedProgramme> Programme(const QUrl &page, Over over, const QVariantMap &at) {
  // A script result that is not an object becomes an empty map through toMap(), so it ends here
  // too and the menu goes without calendar entries.
  if (at.isEmpty()) return std::nullopt;
  ProgrammePlace place;
  place.start = at.value(QStringLiteral("start"), -1).toInt();
  if (over == Over::Cells) {
    place.anchor = at.value(QStringLiteral("anchor")).toString();
    place.column = at.value(QStringLiteral("column"), -1).toInt();
    place.ordinal = at.value(QStringLiteral("ordinal")).toInt();
    // Column 0 is valid; a missing column reads as -1 and skips the lookup.
    return place.column < 0 ? std::nullopt : FindStoredProgramme(StoredPageFile(page), place);
  }
  // A line leads to its stored page at the row's anchor; its query (?hit=n) is the view's.
  const QUrl link(at.value(QStringLiteral("href")).toString());
  // Percent escapes are decoded, so a fragment written a%20b is looked up as "a b".
  place.anchor = link.fragment(QUrl::FullyDecoded);
  place.station = at.value(QStringLiteral("station")).toString();
  place.title = at.value(QStringLiteral("title")).toString();
  return place.station.isEmpty() ? std::nullopt : FindStoredProgramme(StoredPageFile(link), place);
}

// The engine's entries in Japanese, like the rest of the program: Debian ships no Japanese
// translation of the engine's own texts.
void JapaneseCaptions(QWebEngineView *view) {
  using A = QWebEnginePage;
  static const std::pair<QWebEnginePage::WebAction, const char *> kCaptions[] = {
      {A::Back, "戻る"},
      {A::Forward, "進む"},
      {A::Reload, "再読み込み"},
      {A::Cut, "切り取り"},
      {A::Copy, "コピー"},
      {A::Paste, "貼り付け"},
      {A::Undo, "元に戻す"},
      {A::Redo, "やり直し"},
      {A::SelectAll, "すべて選択"},
      {A::PasteAndMatchStyle, "プレーンテキストとして貼り付け"},
      {A::OpenLinkInNewWindow, "リンクを新しいウィンドウで開く"},
      {A::OpenLinkInNewTab, "リンクを新しいタブで開く"},
      {A::CopyLinkToClipboard, "リンクのアドレスをコピー"},
      {A::DownloadLinkToDisk, "リンク先を保存"},
      {A::CopyImageToClipboard, "画像をコピー"},
      {A::CopyImageUrlToClipboard, "画像のアドレスをコピー"},
      {A::DownloadImageToDisk, "画像を保存"},
      {A::CopyMediaUrlToClipboard, "メディアのアドレスをコピー"},
      {A::ToggleMediaControls, "コントロールを表示"},
      {A::ToggleMediaLoop, "ループ再生"},
      {A::DownloadMediaToDisk, "メディアを保存"},
      {A::InspectElement, "検証"},
      {A::ExitFullScreen, "全画面表示を終了"},
      {A::SavePage, "ページを保存"},
      {A::ViewSource, "ページのソースを表示"},
  };
  // The standard menu is built from these same page actions, so setting their text once covers
  // every later menu.
  for (const auto &[action, caption] : kCaptions) view->pageAction(action)->setText(QString::fromUtf8(caption));
}

}  // namespace

// The view is the parent, so this object is deleted with it and view_ needs no null check.
ViewContextMenu::ViewContextMenu(QWebEngineView *view) : QObject(view), view_(view) {
  JapaneseCaptions(view_);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, &ViewContextMenu::Requested);
}

void ViewContextMenu::Requested(const QPoint &pos) {
  // Counted before the page is classified, so even a menu shown at once cancels an answer still
  // pending from an earlier request.
  const int serial = ++serial_;
  const QUrl page = view_->url();
  const Over over = WhatPageHolds(page);
  if (over == Over::Nothing) {
    Show(pos, std::nullopt);
    return;
  }
  QPointer<ViewContextMenu> self(this);
  // The script takes the page's own coordinates, the view's divided by its zoom.
  const double zoom = view_->zoomFactor();
  // At zoom 1.5 a click at (300, 150) over a stored page gives kanvuroProgrammeAt.cellAt(200,
  // 100).
  const QString call = QStringLiteral("kanvuroProgrammeAt.%1(%2, %3)")
                           .arg(over == Over::Cells ? QStringLiteral("cellAt") : QStringLiteral("lineAt"))
                           .arg(pos.x() / zoom)
                           .arg(pos.y() / zoom);
  // The call comes last in the text, so its value is the answer. The application world keeps the
  // script's names apart from the page's own scripts.
  view_->page()->runJavaScript(ProgrammeAtScript() + call, QWebEngineScript::ApplicationWorld,
                               [self, serial, page, pos, over](const QVariant &answer) {
                                 // A later request has its own menu; a page left meanwhile, none.
                                 if (!self || serial != self->serial_ || self->view_->url() != page) return;
                                 self->Show(pos, Programme(page, over, answer.toMap()));
                               });
}

void ViewContextMenu::Show(const QPoint &pos, const std::optional<ListedProgramme> &programme) {
  QMenu *menu = view_->createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (programme) {
    // Null when the standard menu is empty; insertActions then appends, and no separator is
    // needed.
    QAction *first = menu->actions().value(0);
    QAction *add = new QAction(QStringLiteral("予定に追加"), menu);
    add->setObjectName(QStringLiteral("AddToCalendar"));
    QAction *save = new QAction(QStringLiteral("予定を名前を付けて保存..."), menu);
    save->setObjectName(QStringLiteral("SaveCalendarFile"));
    menu->insertActions(first, {add, save});
    if (first) menu->insertSeparator(first);
    // The programme is copied into the lambda because the caller's optional is gone by the time an
    // entry is chosen.
    for (auto [action, way] : {std::pair{add, CalendarWay::Open}, std::pair{save, CalendarWay::SaveAs}}) {
      connect(action, &QAction::triggered, this, [this, programme = *programme, way = way] {
        // Once the menu is gone: the dialogs that may follow are the window's.
        QTimer::singleShot(0, this, [this, programme, way] { AddToCalendar(view_->window(), programme, way); });
      });
    }
  }
  // A menu that is never shown never closes, so WA_DeleteOnClose would not free it.
  if (menu->isEmpty()) {
    delete menu;
    return;
  }
  // popup() returns at once, so the menu must outlive this call and is freed on closing.
  menu->popup(view_->mapToGlobal(pos));
}
