#pragma once
// The favourites' marks in the stored page on display: the programmes of the page that a
// favourite finds (PageProgrammes, favorite_search.h) get a background and a thin border, put in
// at display time by a script in a world of the view's own (scripts/favorite_marks.js). The
// stored file is never touched, and the page still runs no script of its own.
#include <QObject>
#include <QUrl>

#include <memory>
#include <stop_token>

class QWebEnginePage;
class ResultMailbox;

class FavoriteMarks : public QObject {
  Q_OBJECT
 public:
  explicit FavoriteMarks(QWebEnginePage *page, QObject *parent = nullptr);
  ~FavoriteMarks() override;

  // Marks the programmes of the favourites of the settings file in the page on display when it
  // is a stored page (anew: the marks there go first). The view calls it when a page has loaded;
  // the window when the favourites changed. The search runs on the program's search thread.
  void Refresh();

 signals:
  // The marks of page are in: count programmes marked of the found ones (0 and 0 without
  // favourites or programmes). Only the latest refresh of the page on display tells.
  void marked(const QUrl &page, int count, int found);

 private:
  QWebEnginePage *page_;
  std::shared_ptr<ResultMailbox> mailbox_;
  std::stop_source stop_;
  int serial_ = 0;
};
