// Speed of the favourites in the real web view, on the typical store of bench_search (bench_store.h,
// shared through $KANVURO_BENCH_DIR), with three favourites (the queries of the search benchmarks)
// and Japan's clock at the store's first day, 5:00, so that every stored programme is to come:
//
//   QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu xvfb-run -a build/bin/bench_favorites_window
//
//   BM_Favorites_Baseline_StoredPage  the largest stored page, to the view's loadFinished
//   BM_Favorites_StoredPageMarked     the same page to its favourites' marks (FavoriteMarks::marked);
//                                     after_load_ms (mean) and after_load_max_ms: the marks after
//                                     the page's loadFinished
//   BM_Favorites_Baseline_HomePage    the store's home page, to loadFinished
//   BM_Favorites_Page                 kanvuro-store://local/favorites, to loadFinished
//
// The page cache and the search's cache files are warm; the favourites are taken out of the
// store's settings file again at the end.
#include "bench_store.h"
#include "favorite_marks.h"
#include "favorites.h"
#include "favorites_page.h"
#include "fixed_clock.h"
#include "webbrowser1.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

#include <unistd.h>

namespace {

using bench_store::Store;
using bench_store::Typical;

struct Setup {
  Setup() {
    const Store &s = Typical();
    for (const char *q : bench_store::kQueries) bench_store::EnsureCacheFiles(s, QString::fromUtf8(q));
    bench_store::UseStore(s);
    std::vector<Favorite> favorites;
    for (const char *q : bench_store::kQueries) favorites.push_back({QString::fromUtf8(q), true, 5});
    QString message;
    if (!SaveFavorites(favorites, &message)) std::abort();
    largest = QStringLiteral("kanvuro-store://local/html/") +
              QDir(s.html()).entryInfoList(QDir::Files, QDir::Size).value(0).fileName();
    browser.resize(1384, 784);
    browser.show();
  }
  ~Setup() { SaveFavorites({}, nullptr); }

  FixedClock clock{JapanTime(QDate(2026, 1, 5), QTime(5, 0))};
  QString largest;
  WebBrowser1 browser;
};

Setup &TheSetup() {
  static Setup *setup = new Setup;
  return *setup;
}

struct Times {
  double loadedMs = -1, markedMs = -1;
  int marked = 0;
};

// Loads address into the view (from about:blank), timed to loadFinished and, when waitMarks, to
// the favourites' marks.
Times TimedLoad(const QString &address, bool waitMarks) {
  Setup &s = TheSetup();
  {
    QEventLoop blank;
    QObject::connect(&s.browser, &WebBrowser1::loadFinished, &blank, &QEventLoop::quit);
    s.browser.Navigate2(QStringLiteral("about:blank"));
    blank.exec();
  }
  Times t;
  QEventLoop loop;
  QElapsedTimer clock;
  QObject::connect(&s.browser, &WebBrowser1::loadFinished, &loop, [&] {
    t.loadedMs = double(clock.nsecsElapsed()) / 1e6;
    if (!waitMarks) loop.quit();
  });
  QObject::connect(s.browser.favoriteMarks(), &FavoriteMarks::marked, &loop, [&](const QUrl &, int count, int) {
    t.markedMs = double(clock.nsecsElapsed()) / 1e6;
    t.marked = count;
    if (waitMarks) loop.quit();
  });
  clock.start();
  s.browser.Navigate2(address);
  loop.exec();
  return t;
}

void BM_Favorites_Baseline_StoredPage(benchmark::State &state) {
  for (auto _ : state) state.SetIterationTime(TimedLoad(TheSetup().largest, false).loadedMs / 1e3);
  state.counters["page_kB"] = double(QFileInfo(bench_store::Typical().html() + u'/' +
                                               QUrl(TheSetup().largest).fileName()).size()) / 1e3;
}

void BM_Favorites_StoredPageMarked(benchmark::State &state) {
  double worstAfter = 0, sumAfter = 0;
  int marked = 0, n = 0;
  for (auto _ : state) {
    const Times t = TimedLoad(TheSetup().largest, true);
    state.SetIterationTime(t.markedMs / 1e3);
    worstAfter = std::max(worstAfter, t.markedMs - t.loadedMs);
    sumAfter += t.markedMs - t.loadedMs;
    ++n;
    marked = t.marked;
  }
  state.counters["after_load_ms"] = sumAfter / std::max(1, n);
  state.counters["after_load_max_ms"] = worstAfter;
  state.counters["marked"] = marked;
}

void BM_Favorites_Baseline_HomePage(benchmark::State &state) {
  for (auto _ : state) state.SetIterationTime(TimedLoad(WebBrowser1::HomeUrl(), false).loadedMs / 1e3);
}

void BM_Favorites_Page(benchmark::State &state) {
  for (auto _ : state) state.SetIterationTime(TimedLoad(FavoritesPageAddress(), false).loadedMs / 1e3);
  QVariant lines;
  QEventLoop loop;
  TheSetup().browser.view()->page()->runJavaScript(QStringLiteral("document.querySelectorAll('a.hit').length"),
                                                   [&](const QVariant &v) {
                                                     lines = v;
                                                     loop.quit();
                                                   });
  loop.exec();
  state.counters["lines"] = lines.toDouble();
}

BENCHMARK(BM_Favorites_Baseline_StoredPage)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_Favorites_StoredPageMarked)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_Favorites_Baseline_HomePage)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_Favorites_Page)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

}  // namespace

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") && ::geteuid() == 0)
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  RegisterStoreScheme();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  delete &TheSetup();
  benchmark::Shutdown();
  return 0;
}
