#include "store_scheme.h"

#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "store_address.h"
#include "store_guard.h"
#include "store_replies.h"
#include "store_favorites_page.h"
#include "store_search_page.h"

void StoreSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job) {
  if (IsStoreSearchUrl(job->requestUrl())) {
    // The results page of a search, written while the search runs (store_search_page.h).
    ServeStoreSearch(job);
    return;
  }
  if (IsStoreFavoritesUrl(job->requestUrl())) {
    // The coming programmes of the favourites (store_favorites_page.h).
    ServeStoreFavorites(job);
    return;
  }
  const StoreReply reply = MakeStoreReply(job->requestUrl());
  if (!reply.found && StoreTarget::ImageFile == ParseStorePath(job->requestUrl().path(QUrl::FullyEncoded)).kind) {
    // A missing picture is a failed load, so the page shows its broken-image place holder.
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto *buffer = new QBuffer;
  buffer->setData(reply.body);
  buffer->open(QIODevice::ReadOnly);
  connect(job, &QObject::destroyed, buffer, &QObject::deleteLater);
  job->reply(reply.mimeType, buffer);
}

QWebEngineProfile *StoreProfile() {
  static QWebEngineProfile *profile = nullptr;
  if (profile) return profile;
  // The default profile is off the record: nothing is written below the user's home, and it
  // lives as long as the program without any teardown order to keep.
  if (QWebEngineUrlScheme::schemeByName(kStoreScheme).name().isEmpty())
    qWarning("RegisterStoreScheme() was not called before the application was created");
  profile = QWebEngineProfile::defaultProfile();
  if (!profile->urlSchemeHandler(kStoreScheme))
    profile->installUrlSchemeHandler(kStoreScheme, new StoreSchemeHandler(profile));
  InstallStoreGuard(profile);
  QWebEngineSettings *settings = profile->settings();
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
  return profile;
}
