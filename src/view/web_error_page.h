#pragma once
// The page the view shows for a web address it could not load (host not found, connection
// refused, timed out and the like): a short Japanese page that names the address and the cause,
// in place of the engine's own error page, at the address that failed (the address box and the
// view's location keep it; 更新 tries it again).
#include <QString>
#include <QUrl>

// The cause of a failed load in the user's words, from the engine's error code (a negative
// network error, or an HTTP status when httpStatus is true) and its technical text
// ("net::ERR_NAME_NOT_RESOLVED"), which follows in parentheses.
QString LoadErrorCause(int errorCode, bool httpStatus, const QString &technical);

struct WebErrorPage {
  QString title;
  QString body;  // the markup of the page's body
};
WebErrorPage MakeWebErrorPage(const QUrl &url, const QString &cause);
