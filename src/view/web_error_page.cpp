/*
 * Turns the error code of a failed load into a Japanese sentence and builds the page that shows
 * it. The caller passes the result of LoadErrorCause to MakeWebErrorPage as plain text, and
 * escaping happens only there.
 */
#include "web_error_page.h"

namespace {

// The engine's network error codes (Chromium's net_error_list) that a user meets.
QString NetworkCause(int code) {
  switch (code) {
    case -105:  // ERR_NAME_NOT_RESOLVED
    case -137:  // ERR_NAME_RESOLUTION_FAILED
      return QStringLiteral("サーバーが見つかりません（ホスト名を引けませんでした）");
    case -102:  // ERR_CONNECTION_REFUSED
      return QStringLiteral("接続を拒否されました");
    case -7:    // ERR_TIMED_OUT
    case -118:  // ERR_CONNECTION_TIMED_OUT
      return QStringLiteral("応答がないまま時間切れになりました");
    case -100:  // ERR_CONNECTION_CLOSED
    case -101:  // ERR_CONNECTION_RESET
      return QStringLiteral("接続が切れました");
    case -324:  // ERR_EMPTY_RESPONSE
      return QStringLiteral("サーバーから何も返ってきませんでした");
    case -106:  // ERR_INTERNET_DISCONNECTED
      return QStringLiteral("ネットワークにつながっていません");
    case -104:  // ERR_CONNECTION_FAILED
    case -109:  // ERR_ADDRESS_UNREACHABLE
      return QStringLiteral("サーバーに接続できませんでした");
    case -310:  // ERR_TOO_MANY_REDIRECTS
      return QStringLiteral("転送が繰り返されて終わりません");
    case -312:  // ERR_UNSAFE_PORT
      return QStringLiteral("このポートには接続できません");
    default:
      break;
  }
  // -200 to -299: the server's certificate.
  if (code <= -200 && code >= -299) return QStringLiteral("サーバーの証明書を確かめられません");
  // Any code not matched above ends here: -201 is a certificate error, -300 is not.
  return QStringLiteral("ページを読み込めませんでした");
}

}  // namespace

QString LoadErrorCause(int errorCode, bool httpStatus, const QString &technical) {
  // The flag decides how the number is read: 404 with httpStatus goes into the sentence, without
  // it into NetworkCause.
  const QString cause =
      httpStatus ? QStringLiteral("サーバーがエラー %1 を返しました").arg(errorCode) : NetworkCause(errorCode);
  return technical.isEmpty() ? cause : cause + QStringLiteral("（") + technical + QStringLiteral("）");
}

WebErrorPage MakeWebErrorPage(const QUrl &url, const QString &cause) {
  WebErrorPage page;
  page.title = QStringLiteral("ページを表示できません");
  // One arg() call fills all three places in a single pass; with chained calls, a "%3F" in the
  // address would be taken for place %3.
  page.body = QStringLiteral("<h1>%1</h1>\n<p>「%2」を表示できませんでした。</p>\n<p>原因: %3</p>\n"
                             "<p>アドレスを確かめてください。「更新」でもう一度読み込みます。</p>\n")
                  .arg(page.title.toHtmlEscaped(), url.toString().toHtmlEscaped(), cause.toHtmlEscaped());
  return page;
}
