// Speed of the store search on stores made by the real parts (the sample site's pages through the
// import's conversion, see sample_store.h), beside grep over the same html/ folder in the same run.
//
//   build/bin/bench_search [--benchmark_filter=...]
//
// Stores (bench_store.h): "typical" (16 days of terrestrial, BS digital and five cable pages: 112 pages, about
// 18 MB), "p1400" (200 days: 1,400 pages, about 220 MB) and "p10000" (1,429 days: 10,003 pages, about 1.6 GB). They are written to a temporary folder,
// or to $KANVURO_BENCH_DIR, where they are kept and used again by later runs. The page cache is
// warm in every case (the pages were just written or read).
//
// What "first" means in each benchmark:
//   *NoIndex              a new StoreSearch, no index files: every page is read and indexed
//   *CacheFiles           a new StoreSearch (nothing in memory), valid index files on disk
//   *FreshProcess         kanvuro-search --past started anew (process start included, every programme found
//                         printed), valid index files; peak_MB is the largest resident size of one run
//   *FreshProcessNoIndex  the same without index files: the process builds the whole index
//   *Repeated             the same StoreSearch again (the stamps of all pages are checked every time)
// Grep*: LC_ALL=C grep -c -F -r over html/ with the query's Shift-JIS bytes (no folding, no parsing).
// At the end the ratios to grep are printed, and the size of the index against the pages'.
#include "bench_store.h"
#include "results_page.h"
#include "sjis.h"
#include "store_search.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

using bench_store::EnsureCacheFiles;
using bench_store::Query;
using bench_store::Store;
using bench_store::Typical;
using bench_store::UseStore;
using bench_store::Year;

// Mean seconds per iteration of each benchmark by its name and query, for the ratios at the end.
std::map<std::pair<std::string, int64_t>, double> g_seconds;
// The index's bytes and the pages' bytes of each store, by benchmark name.
std::map<std::string, std::pair<qint64, qint64>> g_cacheBytes;
void Record(benchmark::State &state, const char *name, double seconds) {
  g_seconds[{name, state.range(0)}] = seconds / double(state.iterations());
}

class Stopwatch {
 public:
  void Start() { t0_ = std::chrono::steady_clock::now(); }
  void Stop() { total_ += std::chrono::steady_clock::now() - t0_; }
  double Seconds() const { return std::chrono::duration<double>(total_).count(); }

 private:
  std::chrono::steady_clock::time_point t0_;
  std::chrono::steady_clock::duration total_{};
};

struct SearchRun {
  SearchOutcome outcome;
  std::vector<SearchHit> hits;
  double firstBatchSeconds = -1;
};

SearchRun RunSearch(StoreSearch &search, const QString &query) {
  SearchRun r;
  SearchRequest request;
  request.query = query;
  const auto t0 = std::chrono::steady_clock::now();
  r.outcome = search.Run(request, [&](std::vector<SearchHit> &&batch) {
    if (r.firstBatchSeconds < 0) r.firstBatchSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (SearchHit &h : batch) r.hits.push_back(std::move(h));
  });
  return r;
}

void Report(benchmark::State &state, const char *name, const Store &s, const SearchRun &r, const Stopwatch &watch) {
  state.counters["pages"] = s.pages;
  state.counters["store_MB"] = double(s.bytes) / 1e6;
  state.counters["hits"] = double(r.outcome.hits);
  if (r.firstBatchSeconds >= 0) state.counters["first_batch_ms"] = r.firstBatchSeconds * 1e3;
  state.SetBytesProcessed(int64_t(state.iterations()) * s.bytes);
  Record(state, name, watch.Seconds());
}

// Where the index of each timed search comes from: *NoIndex, *CacheFiles and *Repeated above.
enum class Index { Built, CacheFiles, InMemory };

void Searches(benchmark::State &state, const char *name, const Store &s, Index index) {
  const QString query = Query(state);
  if (index == Index::Built)
    UseStore(s);
  else
    EnsureCacheFiles(s, query);
  std::optional<StoreSearch> kept;  // InMemory: the one StoreSearch of every search
  if (index == Index::InMemory) RunSearch(kept.emplace(), query);
  SearchRun r;
  Stopwatch watch;
  for (auto _ : state) {
    if (index == Index::Built) {
      state.PauseTiming();
      QDir(s.cacheHome()).removeRecursively();
      state.ResumeTiming();
    }
    watch.Start();
    if (kept) {
      r = RunSearch(*kept, query);
    } else {
      StoreSearch search;
      r = RunSearch(search, query);
    }
    watch.Stop();
  }
  Report(state, name, s, r, watch);
}

QString BinDir() { return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path(); }

// Runs program with the store as its program folder and cache home, its output thrown away;
// false when it could not run or did not exit with wantExit (-1: any).
bool RunQuietly(const QString &program, const QStringList &args, const Store &s, int wantExit) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KANVURO_HOME", s.home);
  env.insert("XDG_CACHE_HOME", s.cacheHome());
  env.insert("LC_ALL", "C");
  std::vector<QByteArray> strings;
  strings.push_back(QFile::encodeName(program));
  for (const QString &a : args) strings.push_back(a.toLocal8Bit());
  const size_t argc = strings.size();
  for (const QString &e : env.toStringList()) strings.push_back(e.toLocal8Bit());
  std::vector<char *> argv, envp;
  for (size_t k = 0; k < strings.size(); ++k) (k < argc ? argv : envp).push_back(strings[k].data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && (wantExit < 0 || WEXITSTATUS(status) == wantExit);
}

// The largest resident size of one run of program, in KB (-1 when unknown): measured by
// /usr/bin/time, whose own small process starts it. (The size a child of this process reports
// counts this process's memory too: a child shares or copies it until it runs the program.)
long PeakRssKb(const QString &program, const QStringList &args, const Store &s, int wantExit) {
  QTemporaryDir dir;
  const QString out = dir.filePath("rss");
  const QString time = QStandardPaths::findExecutable("time", {"/usr/bin"});
  if (time.isEmpty() || !RunQuietly(time, QStringList{"-f", "%M", "-o", out, program} + args, s, wantExit)) return -1;
  QFile f(out);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  bool ok = false;
  const long kb = f.readAll().trimmed().split('\n').last().toLong(&ok);
  return ok ? kb : -1;
}

// Times one run of program per iteration; false, the benchmark skipped with failure, when a run
// fails. before runs ahead of each iteration, out of the time.
bool TimeProcess(benchmark::State &state, const char *name, const Store &s, const QString &program,
                 const QStringList &args, int wantExit, const char *failure, const std::function<void()> &before = {}) {
  Stopwatch watch;
  for (auto _ : state) {
    if (before) {
      state.PauseTiming();
      before();
      state.ResumeTiming();
    }
    watch.Start();
    const bool ok = RunQuietly(program, args, s, wantExit);
    watch.Stop();
    if (!ok) {
      state.SkipWithError(failure);
      return false;
    }
  }
  state.counters["pages"] = s.pages;
  // One more run, out of the time, for the largest resident size.
  if (before) before();
  state.counters["peak_MB"] = double(PeakRssKb(program, args, s, wantExit)) / 1024.0;
  Record(state, name, watch.Seconds());
  return true;
}

void FreshProcess(benchmark::State &state, const char *name, const Store &s) {
  const QString query = Query(state);
  EnsureCacheFiles(s, query);
  TimeProcess(state, name, s, QDir(BinDir()).filePath("kanvuro-search"), QStringList{"--past"} + query.split(u' '), 0,
              "kanvuro-search failed");
  state.counters["index_MB"] = double(bench_store::FolderBytes(s.cacheHome())) / 1e6;
  g_cacheBytes[name] = {bench_store::FolderBytes(s.cacheHome()), s.bytes};
}

// The same with no index files: the process builds the whole index.
void FreshProcessNoIndex(benchmark::State &state, const char *name, const Store &s) {
  const QString query = Query(state);
  TimeProcess(state, name, s, QDir(BinDir()).filePath("kanvuro-search"), QStringList{"--past"} + query.split(u' '), 0,
              "kanvuro-search failed", [&] { QDir(s.cacheHome()).removeRecursively(); });
}

// grep over the same pages: the query's first word in Shift-JIS, as it stands in the pages.
void Grep(benchmark::State &state, const char *name, const Store &s) {
  const QString word = Query(state).section(u' ', 0, 0);
  // grep -F takes the pattern as bytes; Qt passes arguments through the locale, which is UTF-8
  // here, so the Shift-JIS bytes go in a pattern file.
  const QString patternFile = s.home + "/pattern";
  QFile f(patternFile);
  if (!f.open(QIODevice::WriteOnly) || f.write(UnicodeToSjis(word) + '\n') <= 0) std::abort();
  f.close();
  if (TimeProcess(state, name, s, QStandardPaths::findExecutable("grep"),
                  {"-c", "-F", "-r", "-f", patternFile, s.html()}, -1, "grep failed"))
    state.SetBytesProcessed(int64_t(state.iterations()) * s.bytes);
  state.counters.erase("peak_MB");
}

// The results page of a search's hits, whole.
void RenderResults(benchmark::State &state, const char *name, const Store &s) {
  const QString query = Query(state);
  EnsureCacheFiles(s, query);
  StoreSearch search;
  const SearchRun r = RunSearch(search, query);
  qint64 chars = 0;
  Stopwatch watch;
  for (auto _ : state) {
    watch.Start();
    const QString page = ResultsPage(query, r.hits, r.outcome);
    chars = page.size();
    benchmark::DoNotOptimize(page.constData());
    watch.Stop();
  }
  state.counters["hits"] = double(r.hits.size());
  state.counters["page_kchars"] = double(chars) / 1e3;
  Record(state, name, watch.Seconds());
}

// How soon a stop request ends a search that is building the whole index of 1,400 pages.
void StopWhileIndexing(benchmark::State &state) {
  const Store &s = bench_store::Pages1400();
  UseStore(s);
  double worst = 0;
  Stopwatch watch;
  for (auto _ : state) {
    state.PauseTiming();
    QDir(s.cacheHome()).removeRecursively();
    StoreSearch search;
    std::stop_source stop;
    SearchOutcome outcome;
    std::thread t([&]() {
      SearchRequest request;
      request.query = QStringLiteral("野球");
      outcome = search.Run(request, {}, stop.get_token());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state.ResumeTiming();
    watch.Start();
    const auto t0 = std::chrono::steady_clock::now();
    stop.request_stop();
    t.join();
    worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    watch.Stop();
    if (outcome.status != SearchOutcome::Stopped) state.SkipWithError("the search was not stopped");
  }
  state.counters["worst_ms"] = worst * 1e3;
}

void BM_Typical_FirstSearchNoIndex(benchmark::State &state) { Searches(state, "Typical_FirstSearchNoIndex", Typical(), Index::Built); }
void BM_Typical_FirstSearchCacheFiles(benchmark::State &state) { Searches(state, "Typical_FirstSearchCacheFiles", Typical(), Index::CacheFiles); }
void BM_Typical_FreshProcess(benchmark::State &state) { FreshProcess(state, "Typical_FreshProcess", Typical()); }
void BM_Typical_Repeated(benchmark::State &state) { Searches(state, "Typical_Repeated", Typical(), Index::InMemory); }
void BM_Typical_RenderResults(benchmark::State &state) { RenderResults(state, "Typical_RenderResults", Typical()); }
void BM_Typical_Grep(benchmark::State &state) { Grep(state, "Typical_Grep", Typical()); }
void BM_P1400_FirstSearchNoIndex(benchmark::State &state) { Searches(state, "P1400_FirstSearchNoIndex", bench_store::Pages1400(), Index::Built); }
void BM_P1400_FreshProcess(benchmark::State &state) { FreshProcess(state, "P1400_FreshProcess", bench_store::Pages1400()); }
void BM_P1400_FreshProcessNoIndex(benchmark::State &state) { FreshProcessNoIndex(state, "P1400_FreshProcessNoIndex", bench_store::Pages1400()); }
void BM_P1400_Repeated(benchmark::State &state) { Searches(state, "P1400_Repeated", bench_store::Pages1400(), Index::InMemory); }
void BM_P1400_Grep(benchmark::State &state) { Grep(state, "P1400_Grep", bench_store::Pages1400()); }
void BM_P10000_FirstSearchNoIndex(benchmark::State &state) { Searches(state, "P10000_FirstSearchNoIndex", bench_store::Pages10000(), Index::Built); }
void BM_P10000_FreshProcess(benchmark::State &state) { FreshProcess(state, "P10000_FreshProcess", bench_store::Pages10000()); }
void BM_P10000_FreshProcessNoIndex(benchmark::State &state) { FreshProcessNoIndex(state, "P10000_FreshProcessNoIndex", bench_store::Pages10000()); }
void BM_P10000_Repeated(benchmark::State &state) { Searches(state, "P10000_Repeated", bench_store::Pages10000(), Index::InMemory); }
void BM_P10000_Grep(benchmark::State &state) { Grep(state, "P10000_Grep", bench_store::Pages10000()); }
void BM_P1400_StopWhileIndexing(benchmark::State &state) { StopWhileIndexing(state); }

// Argument: the index of the query in bench_store::kQueries.
#define QUERIES ->Arg(0)->Arg(1)->Arg(2)
BENCHMARK(BM_Typical_FirstSearchNoIndex) QUERIES->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_Typical_FirstSearchCacheFiles) QUERIES->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_Typical_FreshProcess) QUERIES->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_Typical_Repeated) QUERIES->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();
BENCHMARK(BM_Typical_RenderResults) QUERIES->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_Typical_Grep) QUERIES->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_P1400_FirstSearchNoIndex)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_P1400_FreshProcess) QUERIES->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_P1400_FreshProcessNoIndex)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_P1400_Repeated) QUERIES->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_P1400_Grep) QUERIES->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_P10000_FirstSearchNoIndex)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_P10000_FreshProcess) QUERIES->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_P10000_FreshProcessNoIndex)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_P10000_Repeated) QUERIES->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_P10000_Grep) QUERIES->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_P1400_StopWhileIndexing)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void PrintRatios() {
  std::printf("\nagainst grep in this run (ratio = time / grep time):\n");
  for (const char *store : {"Typical", "P1400", "P10000"}) {
    for (const char *what : {"FreshProcess", "FirstSearchNoIndex", "FreshProcessNoIndex", "Repeated"}) {
      for (int q = 0; q < int(std::size(bench_store::kQueries)); ++q) {
        const auto ours = g_seconds.find({std::string(store) + "_" + what, q});
        const auto grep = g_seconds.find({std::string(store) + "_Grep", q});
        if (ours == g_seconds.end() || grep == g_seconds.end() || grep->second <= 0) continue;
        std::printf("  %-8s %-19s %-22s %9.1f ms   grep %8.1f ms   ratio %.2f\n", store, what, bench_store::kQueries[q],
                    ours->second * 1e3, grep->second * 1e3, ours->second / grep->second);
      }
    }
  }
  for (const auto &[name, sizes] : g_cacheBytes)
    std::printf("  %-22s index %.1f MB, pages %.1f MB, ratio %.2f\n", name.c_str(), double(sizes.first) / 1e6,
                double(sizes.second) / 1e6, double(sizes.first) / double(sizes.second));
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatios();
  return 0;
}
