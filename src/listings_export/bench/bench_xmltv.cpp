// Speed of the XMLTV export as a whole process, beside reading the same pages once with cat, in
// turns within one run (cat, kanvuro-xmltv to standard output, kanvuro-xmltv -o FILE, again and
// again), so that the figures share the machine's state of the moment.
//
//   build/bin/bench_xmltv [--benchmark_filter=Typical|Year]
//
// The stores are those of the search's benchmarks (bench_store.h): "typical" (112 pages, about
// 18 MB) and "year" (2,499 pages, about 400 MB), written by the real parts, kept in
// $KANVURO_BENCH_DIR when it is set. The page cache is warm (the pages were just written or
// read). Each iteration's three runs are timed apart; the benchmark's time is that of
// kanvuro-xmltv to standard output, and its counters give the medians of all three and the median
// of the ratios run by run. -o writes into the store's folder (synced to the disk, as always).
#include "bench_store.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

QString BinDir() { return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path(); }

// Seconds of one run of program, its standard output to /dev/null; negative when it failed.
double TimeRun(const bench_store::Store &s, const QString &program, const QStringList &args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KANVURO_HOME", s.home);
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const auto t0 = std::chrono::steady_clock::now();
  p.start(program, args);
  const bool ok = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return ok ? seconds : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BesideCat(benchmark::State &state, const char *name, const bench_store::Store &s) {
  const QString xmltv = QDir(BinDir()).filePath("kanvuro-xmltv");
  const QString output = s.home + "/listings.xml";
  // cat of every page file, as a shell would run it.
  const QStringList cat = {"-c", "cat \"$0\"/* > /dev/null", s.html()};
  std::vector<double> cats, stdouts, files, stdoutRatios, fileRatios;
  for (auto _ : state) {
    const double c = TimeRun(s, "/bin/sh", cat);
    const double o = TimeRun(s, xmltv, {});
    const double f = TimeRun(s, xmltv, {"-o", output});
    if (c <= 0 || o <= 0 || f <= 0) {
      state.SkipWithError("a run failed");
      return;
    }
    state.SetIterationTime(o);
    cats.push_back(c);
    stdouts.push_back(o);
    files.push_back(f);
    stdoutRatios.push_back(o / c);
    fileRatios.push_back(f / c);
  }
  state.counters["pages"] = s.pages;
  state.counters["store_MB"] = double(s.bytes) / 1e6;
  state.counters["xmltv_MB"] = double(QFileInfo(output).size()) / 1e6;
  state.counters["cat_ms"] = Median(cats) * 1e3;
  state.counters["stdout_ms"] = Median(stdouts) * 1e3;
  state.counters["file_ms"] = Median(files) * 1e3;
  state.counters["stdout_per_cat"] = Median(stdoutRatios);
  state.counters["file_per_cat"] = Median(fileRatios);
  std::printf("%s: cat %.1f ms, kanvuro-xmltv > /dev/null %.1f ms (%.2f of cat), -o FILE %.1f ms (%.2f of cat); "
              "medians of %zu runs each\n",
              name, Median(cats) * 1e3, Median(stdouts) * 1e3, Median(stdoutRatios), Median(files) * 1e3,
              Median(fileRatios), cats.size());
}

void BM_Typical_XmltvBesideCat(benchmark::State &state) { BesideCat(state, "Typical", bench_store::Typical()); }
void BM_Year_XmltvBesideCat(benchmark::State &state) { BesideCat(state, "Year", bench_store::Year()); }

BENCHMARK(BM_Typical_XmltvBesideCat)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();
BENCHMARK(BM_Year_XmltvBesideCat)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
