#pragma once
// A script run in the page of a web view, its answer awaited with the events running.
#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>

#include "webbrowser1.h"

namespace webtest {

// The result of script in the page on display; nothing when the page gives none within timeoutMs.
// An answer that comes after the wait has given up goes to a state of its own, not to the caller.
inline std::optional<QVariant> RunScript(WebBrowser1 *browser, const QString &script, int timeoutMs) {
  auto answer = std::make_shared<std::optional<QVariant>>();
  browser->view()->page()->runJavaScript(script, [answer](const QVariant &v) { *answer = v; });
  // The wait keeps the events running all the time (qWait), without the sleeps of qWaitFor between
  // its checks: a page that the window's thread hands to the engine piece by piece keeps coming.
  QElapsedTimer waited;
  waited.start();
  while (!answer->has_value()) {
    if (waited.elapsed() > timeoutMs) return std::nullopt;
    QTest::qWait(10);
  }
  return *answer;
}

}  // namespace webtest
