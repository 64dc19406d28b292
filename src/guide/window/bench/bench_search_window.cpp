// Speed of the search in the window: from 全日検索 in the find bar to the results page in the real
// web view, on stores made by the real parts (sample_store.h), and how the window's event loop
// fares while the search runs.
//
//   QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu xvfb-run -a build/bin/bench_search_window [--benchmark_filter=...]
//
// (as root also QTWEBENGINE_DISABLE_SANDBOX=1; both are set when unset, as in the window tests).
// Stores: "typical" (16 days of terrestrial, BS digital and five cable pages: 112 pages) and "year"
// (357 days: 2,499 pages), the ones of bench_search (bench_store.h: in $KANVURO_BENCH_DIR when set,
// both benchmarks keep and share them). The page cache and the search's cache files are warm.
//
//   *FreshIndex   a new StoreSearch for the search (nothing in memory), valid cache files
//   *Repeated     the program's StoreSearch again, as for a second search in the window
//
// Times are from the call of 全日検索 to the view's loadFinished (the whole results page loaded);
// BM_Window_Find_* time a find in the largest stored page, the view's own beside the engine's.
// BM_Window_Memory_* (one search each, best run alone: --benchmark_filter=Memory) measure the
// memory of the program and its web engine's processes (the sum of their proportional set sizes)
// on a stored page before the first search, once the results page has loaded, and after Esc
// and back to the stored page; also after Esc while the search still runs (the *Stopped ones).
// Counters: hits (lines on the page), first_lines_ms (year: the first line of hits in the page,
// polled every 5 ms), max_gap_ms (the longest gap between two turns of the window's event loop
// while the search ran, seen by a 10 ms timer) and late_ticks (turns more than 25 ms apart).
#include "bench_store.h"
#include "find_bar.h"
#include "page_find.h"
#include "store_search.h"
#include "webbrowser1.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include <dirent.h>
#include <unistd.h>

namespace {

using bench_store::EnsureCacheFiles;
using bench_store::Query;
using bench_store::Store;
using bench_store::Typical;
using bench_store::Year;

// The same folder by another name: the program gets a new StoreSearch for it.
QString LinkTo(const Store &s) {
  static std::set<QString> made;
  const QString link = s.home + "-link";
  if (made.insert(link).second) {
    QFile::remove(link);
    if (!QFile::link(s.home, link)) std::abort();
  }
  return link;
}

void UseStore(const Store &s, bool viaLink) {
  bench_store::UseStore(s);
  if (viaLink) qputenv("KANVURO_HOME", LinkTo(s).toLocal8Bit());
}

// The window's part that the search goes through: the view and its find bar.
class Window {
 public:
  Window() {
    top_.resize(1400, 800);
    browser_ = new WebBrowser1(&top_);
    browser_->setGeometry(8, 8, 1384, 784);
    bar_ = new FindBar(&top_, browser_);
    top_.show();
    bar_->Open();
  }
  WebBrowser1 *browser() const { return browser_; }
  FindBar *bar() const { return bar_; }
  QLineEdit *text() const { return bar_->findChild<QLineEdit *>(QStringLiteral("FindText")); }

  // Loads a page without timing it (between two searches).
  void LoadQuietly(const QString &address) {
    QEventLoop loop;
    QObject::connect(browser_, &WebBrowser1::loadFinished, &loop, &QEventLoop::quit);
    browser_->Navigate2(address);
    loop.exec();
  }

  QVariant Js(const QString &script) {
    QVariant out;
    QEventLoop loop;
    browser_->view()->page()->runJavaScript(script, [&](const QVariant &v) {
      out = v;
      loop.quit();
    });
    loop.exec();
    return out;
  }

 private:
  QWidget top_;
  WebBrowser1 *browser_;
  FindBar *bar_;
};

Window &TheWindow() {
  static Window *w = new Window;  // lives until the end of the program, as the program's window
  return *w;
}

struct Measure {
  double loadedMs = 0;
  double firstLinesMs = -1;  // -1: not watched, or no line came
  double maxGapMs = 0;
  int lateTicks = 0;
};

// One load of the view, started by start, timed to the view's loadFinished.
Measure TimedLoad(const std::function<void()> &start, bool watchFirstLines) {
  Window &w = TheWindow();
  w.LoadQuietly(QStringLiteral("about:blank"));
  Measure m;
  QEventLoop loop;
  QElapsedTimer clock;
  QObject::connect(w.browser(), &WebBrowser1::loadFinished, &loop, [&] {
    m.loadedMs = double(clock.nsecsElapsed()) / 1e6;
    loop.quit();
  });
  // The window's event loop: a tick every 10 ms, and how late each comes.
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  qint64 last = 0;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    const qint64 now = clock.nsecsElapsed();
    const double gap = double(now - last) / 1e6;
    m.maxGapMs = std::max(m.maxGapMs, gap);
    if (gap > 25) ++m.lateTicks;
    last = now;
  });
  QTimer poll;
  bool asking = false;
  if (watchFirstLines) {
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (asking || m.firstLinesMs >= 0) return;
      asking = true;
      w.browser()->view()->page()->runJavaScript(
          QStringLiteral("document.querySelector('a.hit') !== null"), [&](const QVariant &v) {
            asking = false;
            if (v.toBool() && m.firstLinesMs < 0) m.firstLinesMs = double(clock.nsecsElapsed()) / 1e6;
          });
    });
  }
  clock.start();
  tick.start(10);
  if (watchFirstLines) poll.start(5);
  start();
  loop.exec();
  tick.stop();
  poll.stop();
  // The answer of the last poll may still be on its way.
  if (asking) {
    QEventLoop wait;
    QTimer::singleShot(5000, &wait, &QEventLoop::quit);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &wait, [&] {
      if (!asking) wait.quit();
    });
    check.start(1);
    wait.exec();
  }
  return m;
}

// The proportional set size of a process, in kB (0 when it is gone).
qint64 PssKb(const QString &pid) {
  QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("Pss:")) return line.mid(4).trimmed().split(' ').value(0).toLongLong();
  return 0;
}

// The memory of this process and of every process below it (the web engine's), in MB; self
// gets this process's alone.
double TreeMemoryMb(double *self = nullptr) {
  std::multimap<QString, QString> children;  // parent -> child
  if (DIR *proc = ::opendir("/proc")) {
    while (dirent *e = ::readdir(proc)) {
      const QString pid = QString::fromLatin1(e->d_name);
      bool number = false;
      pid.toInt(&number);
      if (!number) continue;
      QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
      if (!stat.open(QIODevice::ReadOnly)) continue;
      const QByteArray line = stat.readAll();
      // pid (name) state ppid ...: the name may hold blanks and brackets, the last ')' ends it.
      const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
      if (rest.size() > 1) children.emplace(QString::fromLatin1(rest[1]), pid);
    }
    ::closedir(proc);
  }
  qint64 kb = 0;
  std::vector<QString> todo{QString::number(::getpid())};
  while (!todo.empty()) {
    const QString pid = todo.back();
    todo.pop_back();
    const qint64 one = PssKb(pid);
    if (self && pid == QString::number(::getpid())) *self = double(one) / 1024;
    kb += one;
    auto [from, to] = children.equal_range(pid);
    for (auto it = from; it != to; ++it) todo.push_back(it->second);
  }
  return double(kb) / 1024;
}

// Lets the window and the engine settle for a while (what is freed late is freed by then).
void Settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// One 全日検索 of query in the find bar.
Measure SearchOnce(const QString &query, bool watchFirstLines) {
  Window &w = TheWindow();
  w.text()->setText(query);
  return TimedLoad([&w] { w.bar()->SearchStore(); }, watchFirstLines);
}

void Report(benchmark::State &state, const Store &s, const Measure &worst, bool watchFirstLines) {
  state.counters["pages"] = s.pages;
  state.counters["max_gap_ms"] = worst.maxGapMs;
  state.counters["late_ticks"] = worst.lateTicks;
  if (watchFirstLines) state.counters["first_lines_ms"] = worst.firstLinesMs;
}

void Search(benchmark::State &state, const Store &s, bool freshIndex, bool watchFirstLines) {
  const QString query = Query(state);
  EnsureCacheFiles(s, query);
  bool viaLink = false;
  UseStore(s, viaLink);
  SearchOnce(query, false);  // the program's StoreSearch for this store, its index in memory
  Measure worst;
  for (auto _ : state) {
    // A new name of the same folder makes the program build a new StoreSearch, from the cache files.
    if (freshIndex) UseStore(s, viaLink = !viaLink);
    const Measure m = SearchOnce(query, watchFirstLines);
    state.SetIterationTime(m.loadedMs / 1e3);
    worst.maxGapMs = std::max(worst.maxGapMs, m.maxGapMs);
    worst.lateTicks = std::max(worst.lateTicks, m.lateTicks);
    worst.firstLinesMs = std::max(worst.firstLinesMs, m.firstLinesMs);
  }
  Report(state, s, worst, watchFirstLines);
  state.counters["hits"] = TheWindow().Js(QStringLiteral("document.querySelectorAll('a.hit').length")).toDouble();
}

// The baselines in the same view: the largest stored page of the store, and the store's home page.
void Baseline(benchmark::State &state, const Store &s, bool storedPage) {
  UseStore(s, false);
  QString address = WebBrowser1::HomeUrl();
  if (storedPage) {
    QFileInfoList pages = QDir(s.html()).entryInfoList(QDir::Files, QDir::Size);
    address = QStringLiteral("kanvuro-store://local/html/") + pages.value(0).fileName();
    state.counters["page_kB"] = double(pages.value(0).size()) / 1e3;
  }
  Measure worst;
  for (auto _ : state) {
    const Measure m = TimedLoad([&] { TheWindow().browser()->Navigate2(address); }, false);
    state.SetIterationTime(m.loadedMs / 1e3);
    worst.maxGapMs = std::max(worst.maxGapMs, m.maxGapMs);
    worst.lateTicks = std::max(worst.lateTicks, m.lateTicks);
  }
  Report(state, s, worst, false);
}

// The find in the page on display, on the largest stored page of the store: the view's own find
// (folded, marks every match) from the request to its answer, and as the baseline the engine's
// own find of the same text in the same page (not folded). The marks go between two finds.
void FindInPage(benchmark::State &state, const Store &s, bool engine) {
  UseStore(s, false);
  const QFileInfoList pages = QDir(s.html()).entryInfoList(QDir::Files, QDir::Size);
  Window &w = TheWindow();
  w.LoadQuietly(QStringLiteral("kanvuro-store://local/html/") + pages.value(0).fileName());
  QWebEnginePage *page = w.browser()->view()->page();
  const QString query = Query(state);
  int matches = 0;
  for (auto _ : state) {
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    if (engine) {
      page->findText(query, {}, [&](const QWebEngineFindTextResult &result) {
        matches = result.numberOfMatches();
        loop.quit();
      });
    } else {
      w.browser()->find()->Find(query, false, [&](int, int count) {
        matches = count;
        loop.quit();
      });
    }
    loop.exec();
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    if (engine)
      page->findText(QString());
    else
      w.browser()->find()->Clear();
  }
  state.counters["matches"] = matches;
  state.counters["page_kB"] = double(pages.value(0).size()) / 1e3;
}

// One search of a fresh program on a store: the memory on a stored page before it, with its
// results page loaded (or at its first line of hits, when stopped), and after Esc and a load of
// the stored page again.
void MemoryAroundASearch(benchmark::State &state, const Store &s, const QString &query, bool stop) {
  EnsureCacheFiles(s, query);
  UseStore(s, false);
  Window &w = TheWindow();
  const QFileInfoList pages = QDir(s.html()).entryInfoList(QDir::Files, QDir::Size);
  const QString stored = QStringLiteral("kanvuro-store://local/html/") + pages.value(0).fileName();
  for (auto _ : state) {
    w.LoadQuietly(stored);
    Settle(3000);
    double beforeSelf = 0, resultsSelf = 0, afterEscSelf = 0, backSelf = 0;
    const double before = TreeMemoryMb(&beforeSelf);
    w.text()->setText(query);
    QEventLoop loop;
    QObject::connect(w.browser(), &WebBrowser1::loadFinished, &loop, &QEventLoop::quit);
    QTimer poll;
    bool asking = false;
    if (stop) {
      QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (asking) return;
        asking = true;
        w.browser()->view()->page()->runJavaScript(QStringLiteral("document.querySelector('a.hit') !== null"),
                                                    [&](const QVariant &v) {
                                                      asking = false;
                                                      if (v.toBool()) loop.quit();
                                                    });
      });
      poll.start(5);
    }
    QElapsedTimer clock;
    clock.start();
    w.bar()->SearchStore();
    loop.exec();
    poll.stop();
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    const double withResults = TreeMemoryMb(&resultsSelf);
    state.counters["hits"] = w.Js(QStringLiteral("document.querySelectorAll('a.hit').length")).toDouble();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w.text(), &esc);
    Settle(3000);
    const double afterEsc = TreeMemoryMb(&afterEscSelf);
    w.LoadQuietly(stored);
    Settle(3000);
    const double back = TreeMemoryMb(&backSelf);
    state.counters["before_MB"] = before;
    state.counters["results_MB"] = withResults;
    state.counters["after_esc_MB"] = afterEsc;
    state.counters["page_again_MB"] = back;
    // The program's own part of them (the rest is the web engine's processes).
    state.counters["before_own_MB"] = beforeSelf;
    state.counters["results_own_MB"] = resultsSelf;
    state.counters["after_esc_own_MB"] = afterEscSelf;
    state.counters["page_again_own_MB"] = backSelf;
  }
  state.counters["pages"] = s.pages;
}

void BM_Window_Memory_Year(benchmark::State &state) {
  MemoryAroundASearch(state, Year(), Query(state), false);
}
void BM_Window_Memory_P10000(benchmark::State &state) {
  MemoryAroundASearch(state, bench_store::Pages10000(), Query(state), false);
}
void BM_Window_Memory_P10000_No(benchmark::State &state) {
  MemoryAroundASearch(state, bench_store::Pages10000(), QStringLiteral("の"), state.range(0) != 0);
}

void BM_Window_Find_View(benchmark::State &state) { FindInPage(state, Typical(), false); }
void BM_Window_Find_EngineBaseline(benchmark::State &state) { FindInPage(state, Typical(), true); }

void BM_Window_Baseline_HomePage(benchmark::State &state) { Baseline(state, Typical(), false); }
void BM_Window_Baseline_StoredPage(benchmark::State &state) { Baseline(state, Typical(), true); }
void BM_Window_Typical_FreshIndex(benchmark::State &state) { Search(state, Typical(), true, false); }
void BM_Window_Typical_Repeated(benchmark::State &state) { Search(state, Typical(), false, false); }
void BM_Window_Typical_FirstLines(benchmark::State &state) { Search(state, Typical(), true, true); }
void BM_Window_Year_FreshIndex(benchmark::State &state) { Search(state, Year(), true, true); }
void BM_Window_Year_Repeated(benchmark::State &state) { Search(state, Year(), false, true); }

// Argument: the index of the query in bench_store::kQueries.
#define QUERIES ->Arg(0)->Arg(1)->Arg(2)
BENCHMARK(BM_Window_Find_View)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();
BENCHMARK(BM_Window_Find_EngineBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();
BENCHMARK(BM_Window_Baseline_HomePage)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_Window_Baseline_StoredPage)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_Window_Typical_FreshIndex) QUERIES->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_Window_Typical_Repeated) QUERIES->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_Window_Typical_FirstLines) QUERIES->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_Window_Year_FreshIndex) QUERIES->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_Window_Year_Repeated) QUERIES->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_Window_Memory_Year)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Window_Memory_P10000)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
// Argument 1: Esc at the first line of hits (the search still runs).
BENCHMARK(BM_Window_Memory_P10000_No)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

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
  benchmark::Shutdown();
  return 0;
}
