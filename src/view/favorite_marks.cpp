/*
 * Finds the programmes of the stored page on display that a favourite matches, and has a script
 * mark them. Refresh reads the address and the favourites, a task on the search thread looks for
 * hits, the mailbox brings them back to this object's thread, and the script's answer becomes the
 * marked signal. Each Refresh and each page load raises serial_, and an answer that comes back
 * with an older number is dropped.
 */
#include "favorite_marks.h"

#include "favorite_search.h"
#include "favorites.h"
#include "search_runner.h"
#include "store_address.h"
#include "view_scripts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace {

// find_in_page.js (which reads the page) and favorite_marks.js.
const QString &MarksScript() {
  static const QString script = ViewScripts({"find_in_page.js", "favorite_marks.js"});
  return script;
}

// Called on the search thread, so it works on the values it is given and leaves the page alone.
QJsonArray HitsForScript(const FavoriteSearchResult &found, const std::vector<Favorite> &favorites) {
  QJsonArray hits;
  for (const FavoriteHit &h : found.hits)
    hits.append(QJsonObject{{QStringLiteral("anchor"), h.hit.anchor},
                            {QStringLiteral("start"), h.hit.start},
                            {QStringLiteral("title"), h.hit.title},
                            {QStringLiteral("text"), h.hit.text},
                            {QStringLiteral("names"), FavoriteNames(h, favorites)}});
  return hits;
}

}  // namespace

FavoriteMarks::FavoriteMarks(QWebEnginePage *page, QObject *parent)
    : QObject(parent), page_(page), mailbox_(std::make_shared<ResultMailbox>(this)) {
  // A new page has none of the marks: what still comes is about the page before.
  connect(page_, &QWebEnginePage::loadStarted, this, [this] { ++serial_; });
}

FavoriteMarks::~FavoriteMarks() {
  // After Close nothing can be posted to this object, though a running task still holds the
  // mailbox.
  mailbox_->Close();
  stop_.request_stop();
}

void FavoriteMarks::Refresh() {
  const int serial = ++serial_;
  // A stop source stays stopped for good, so each search needs a fresh one.
  stop_.request_stop();
  stop_ = std::stop_source();
  const QUrl document = page_->url().adjusted(QUrl::RemoveFragment);
  const QString file = StoredPageFile(document);
  if (file.isEmpty()) return;
  const std::vector<Favorite> favorites = LoadFavorites();
  const auto apply = [this, serial, document](const QJsonArray &hits) {
    if (serial != serial_ || page_->url().adjusted(QUrl::RemoveFragment) != document) return;
    const QString call = QStringLiteral("kanvuroFavorites.mark(%1)")
                             .arg(QString::fromUtf8(QJsonDocument(hits).toJson(QJsonDocument::Compact)));
    // The engine may answer after this object is gone, so the pointer is tested before serial_ is
    // read.
    QPointer<FavoriteMarks> self(this);
    page_->runJavaScript(MarksScript() + call, QWebEngineScript::ApplicationWorld, [=](const QVariant &answer) {
      if (!self || serial != self->serial_) return;
      const QVariantList counts = answer.toList();
      emit self->marked(document, counts.value(0).toInt(), counts.value(1).toInt());
    });
  };
  // The script still runs with an empty list, so that earlier marks go.
  if (favorites.empty()) {
    apply(QJsonArray());
    return;
  }
  std::shared_ptr<ResultMailbox> mailbox = mailbox_;
  SubmitSearchTask(SearchLane::Marks, stop_, [=](StoreSearch *search, std::stop_token stop) {
    // The runner passes a null search when the program is ending.
    if (!search || stop.stop_requested()) return;
    const FavoriteSearchResult found = PageProgrammes(*search, favorites, file, stop);
    if (found.stopped) return;
    const QJsonArray hits = HitsForScript(found, favorites);
    mailbox->Post([apply, hits] { apply(hits); });
  });
}
