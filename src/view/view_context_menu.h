#pragma once
// The view's context menu: the engine's own entries as they are, their captions in Japanese,
// and, over a programme of the store, 予定に追加 and 予定を名前を付けて保存... above them
// (calendar_entry.h) — on a programme cell of a stored page, and on a line of the results page
// or of the favourites page.
//
// Which programme: a script in the view's own world (scripts/programme_at.js) reads at the
// click's point the cell's row anchor, its column and the start of the programme whose lines the
// point is on (or the line's link with its start and station); FindStoredProgramme
// (stored_listings.h) then reads that programme from the stored file. Where there is none (a cell
// without a time, a station the page does not name, another page), the menu is the engine's.
#include "stored_listings.h"

#include <QObject>
#include <QPoint>

#include <optional>

class QWebEngineView;

class ViewContextMenu : public QObject {
  Q_OBJECT
 public:
  // Takes over the view's context menu; lives as long as the view.
  explicit ViewContextMenu(QWebEngineView *view);

 private:
  void Requested(const QPoint &pos);
  // The engine's menu for the request at pos, with the entries for programme.
  void Show(const QPoint &pos, const std::optional<ListedProgramme> &programme);
  QWebEngineView *view_;
  int serial_ = 0;
};
