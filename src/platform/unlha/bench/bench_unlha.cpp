// The archiver's speed beside its peers, in the same run.
//
// Demo store: 1,400 stored pages (the demo settings' seven streams, 200 days), made by the real
// parts (the sample site's pages through the import's conversion, sample_store.h); about 220 MB.
// It is written once into $KANVURO_BENCH_DIR/unlha-demo when that is set (kept for later runs),
// else into a temporary folder.
//   BM_Pack_VsJlha      kanvuro-unlha a, then jlha c2o5 on the same files, in turn; the processor
//                       time (user + system) of each process, its wall time and the archive sizes
//   BM_Unpack_VsLhasa   kanvuro-unlha e, then lhasa x of the same archive (ours), each into a new
//                       folder: on the disk of the bench folder (every file synced by us), on
//                       /dev/shm (tmpfs: a sync costs next to nothing there), and on the disk with
//                       fsync turned off for both by eatmydata
// Small store: 500 generated listing pages (test_files.h), for the in-process calls and the
// encoder alone.
//   build/bin/bench_unlha [--benchmark_filter=...]
#include "lh5_encoder.h"
#include "sample_store.h"
#include "test_files.h"
#include "unlha.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ---- whole processes -------------------------------------------------------------------

struct Timed {
  bool ok = false;
  double cpu = 0;   // user + system seconds of the process (and of children it waited for)
  double wall = 0;  // seconds
};

double Seconds(const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Runs the program in `workDir` with its output thrown away; the processor time is the kernel's
// account of the finished process (wait4).
Timed RunTimed(const QString &program, const QStringList &args, const QString &workDir) {
  std::vector<QByteArray> argBytes{program.toLocal8Bit()};
  for (const QString &a : args) argBytes.push_back(a.toLocal8Bit());
  std::vector<char *> argv;
  for (QByteArray &a : argBytes) argv.push_back(a.data());
  argv.push_back(nullptr);
  const QByteArray dir = workDir.toLocal8Bit();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    if (chdir(dir.constData()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Timed t;
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  t.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return t;
}

QString BinDir() { return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path(); }
QString KanvuroUnlha() { return QDir(BinDir()).filePath(QStringLiteral("kanvuro-unlha")); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs of two commands in turn (A B A B ...): the medians of each and of the ratios A/B pair by
// pair, as counters.
struct Pairs {
  std::vector<double> cpuA, cpuB, wallA, wallB, cpuRatio, wallRatio;
  void Add(const Timed &a, const Timed &b) {
    cpuA.push_back(a.cpu);
    cpuB.push_back(b.cpu);
    wallA.push_back(a.wall);
    wallB.push_back(b.wall);
    cpuRatio.push_back(a.cpu / b.cpu);
    wallRatio.push_back(a.wall / b.wall);
  }
  void Report(benchmark::State &state, const char *a, const char *b) const {
    state.counters[std::string(a) + "_cpu_s"] = Median(cpuA);
    state.counters[std::string(b) + "_cpu_s"] = Median(cpuB);
    state.counters[std::string(a) + "_wall_s"] = Median(wallA);
    state.counters[std::string(b) + "_wall_s"] = Median(wallB);
    state.counters["cpu_ratio"] = Median(cpuRatio);
    state.counters["cpu_ratio_max"] = *std::max_element(cpuRatio.begin(), cpuRatio.end());
    state.counters["wall_ratio"] = Median(wallRatio);
  }
};

struct PageStore {
  QString home;       // html/ and the archives
  QStringList names;  // the pages of html/, in name order
  qint64 bytes = 0;
  QString html() const { return home + "/html"; }
  void Take() {
    for (const QFileInfo &f : QDir(html()).entryInfoList(QDir::Files, QDir::Name)) {
      names << f.fileName();
      bytes += f.size();
    }
  }
};

constexpr int kDemoDays = 200;  // 7 streams: 1,400 pages

const PageStore &TheDemoStore() {
  static PageStore *store = [] {
    auto *s = new PageStore;
    s->home = sample_store::BenchFolder() + "/unlha-demo";
    const QString marker = s->home + "/complete";
    const QByteArray want = QByteArray::number(kDemoDays) + " days\n";
    QFile m(marker);
    if (!(m.open(QIODevice::ReadOnly) && m.readAll() == want)) {
      m.close();
      QDir(s->home).removeRecursively();
      std::fprintf(stderr, "writing the demo store (%d days)...\n", kDemoDays);
      if (sample_store::WriteStore(s->html(), QDate(2026, 1, 5), kDemoDays) < 0) std::abort();
      if (!unlha_test::WriteFile(marker, want)) std::abort();
    }
    s->Take();
    return s;
  }();
  return *store;
}

// The small store: 500 generated listing pages (test_files.h), in a temporary folder.
const PageStore &TheSmallStore() {
  static PageStore *store = [] {
    static QTemporaryDir dir;
    auto *s = new PageStore;
    s->home = dir.path();
    unlha_test::WriteStore(s->html(), 500, 7);
    s->Take();
    return s;
  }();
  return *store;
}

// A benchmark's argument 0 is the demo store, 1 the small one.
const PageStore &StoreOf(const benchmark::State &state) {
  return state.range(0) == 0 ? TheDemoStore() : TheSmallStore();
}

void ReportStore(benchmark::State &state, const PageStore &s) {
  state.counters["pages"] = double(s.names.size());
  state.counters["input_MB"] = double(s.bytes) / 1e6;
}

void BM_Pack_VsJlha(benchmark::State &state) {
  const PageStore &s = StoreOf(state);
  const QString jlha = QStandardPaths::findExecutable(QStringLiteral("jlha"));
  if (jlha.isEmpty()) return state.SkipWithError("jlha is not installed");
  const QString ours = s.home + "/kanvuro.lzh", theirs = s.home + "/jlha.lzh";
  Pairs pairs;
  for (auto _ : state) {
    QFile::remove(ours);
    QFile::remove(theirs);
    const Timed a = RunTimed(KanvuroUnlha(), {"a", ours, s.html() + "/*"}, s.home);
    const Timed b = RunTimed(jlha, QStringList{"c2o5", theirs} + s.names, s.html());
    if (!a.ok || !b.ok) return state.SkipWithError(a.ok ? "jlha failed" : "kanvuro-unlha failed");
    pairs.Add(a, b);
    state.SetIterationTime(a.wall);
  }
  pairs.Report(state, "ours", "jlha");
  ReportStore(state, s);
  const double a = double(QFileInfo(ours).size()), b = double(QFileInfo(theirs).size());
  state.counters["ours_bytes"] = a;
  state.counters["jlha_bytes"] = b;
  state.counters["size_pct"] = 100.0 * a / b;
}

// The archive kanvuro-unlha makes of a store (made once per store).
QString ArchiveOf(const PageStore &s) {
  const QString path = s.home + "/unpack.lzh";
  if (!QFileInfo::exists(path) && !RunTimed(KanvuroUnlha(), {"a", path, s.html() + "/*"}, s.home).ok) std::abort();
  return path;
}

// Arguments: the store, then where the files go: 0 a folder beside the store, on its disk; 1
// /dev/shm; 2 the disk again, both programs run by eatmydata (when it is installed), which makes
// every fsync return at once: the unpacking without the cost of its syncs.
void BM_Unpack_VsLhasa(benchmark::State &state) {
  const PageStore &s = StoreOf(state);
  const QString lhasa = QStandardPaths::findExecutable(QStringLiteral("lhasa"));
  if (lhasa.isEmpty()) return state.SkipWithError("lhasa is not installed");
  const QString eatmydata = QStandardPaths::findExecutable(QStringLiteral("eatmydata"));
  const bool noSyncs = state.range(1) == 2;
  if (noSyncs && eatmydata.isEmpty()) return state.SkipWithError("eatmydata is not installed");
  const auto run = [&](const QString &program, const QStringList &args, const QString &workDir) {
    return noSyncs ? RunTimed(eatmydata, QStringList{program} + args, workDir) : RunTimed(program, args, workDir);
  };
  const QString archive = ArchiveOf(s);
  QTemporaryDir onShm(QStringLiteral("/dev/shm/bench-unlha-XXXXXX"));
  const QString base = state.range(1) == 1 ? onShm.path() : s.home;
  const QString ours = base + "/out-ours", theirs = base + "/out-lhasa";
  Pairs pairs;
  for (auto _ : state) {
    QDir(ours).removeRecursively();
    QDir(theirs).removeRecursively();
    QDir().mkpath(theirs);
    const Timed a = run(KanvuroUnlha(), {"e", archive, ours + "/"}, base);
    const Timed b = run(lhasa, {"xq", archive}, theirs);
    if (!a.ok || !b.ok) return state.SkipWithError(a.ok ? "lhasa failed" : "kanvuro-unlha failed");
    pairs.Add(a, b);
    state.SetIterationTime(a.wall);
  }
  QDir(ours).removeRecursively();
  QDir(theirs).removeRecursively();
  pairs.Report(state, "ours", "lhasa");
  ReportStore(state, s);
  state.counters["archive_bytes"] = double(QFileInfo(archive).size());
}

// ---- in-process ------------------------------------------------------------------------

void ReportArchive(benchmark::State &state, const PageStore &s, const QString &archive) {
  ReportStore(state, s);
  state.counters["archive_bytes"] = double(QFileInfo(archive).size());
  state.SetBytesProcessed(int64_t(state.iterations()) * s.bytes);
}

void BM_UnlhaInProcess(benchmark::State &state) {
  const PageStore &s = StoreOf(state);
  const QString archive = s.home + "/inprocess.lzh";
  QString output;
  for (auto _ : state) {
    QFile::remove(archive);
    if (Unlha(nullptr, JoinUnlhaCommandLine({"a", archive, s.html() + "/*"}), output, 1024) != 0)
      return state.SkipWithError("Unlha a failed");
  }
  ReportArchive(state, s, archive);
}

void BM_UnlhaExtractInProcess(benchmark::State &state) {
  const PageStore &s = StoreOf(state);
  const QString archive = ArchiveOf(s);
  const QString target = s.home + "/unpacked/";
  QString output;
  for (auto _ : state) {
    if (Unlha(nullptr, JoinUnlhaCommandLine({"e", archive, target}), output, 1024) != 0)
      return state.SkipWithError("Unlha e failed");
  }
  QDir(target).removeRecursively();
  ReportArchive(state, s, archive);
}

// The encoder alone on one thread, page after page (what each worker of "a" does); of the demo
// store its first 200 pages.
void BM_Lh5EncodeOneThread(benchmark::State &state) {
  const PageStore &s = StoreOf(state);
  std::vector<QByteArray> pages;
  for (const QString &n : s.names.mid(0, 200)) pages.push_back(unlha_test::ReadFile(QDir(s.html()).filePath(n)));
  int64_t bytes = 0, packed = 0;
  for (const QByteArray &p : pages) bytes += p.size();
  for (auto _ : state) {
    packed = 0;
    for (const QByteArray &p : pages)
      packed += lzh::EncodeLh5(reinterpret_cast<const uint8_t *>(p.constData()), size_t(p.size())).size();
  }
  state.counters["pages"] = double(pages.size());
  state.counters["input_MB"] = double(bytes) / 1e6;
  state.counters["packed_bytes"] = double(packed);
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

}  // namespace

BENCHMARK(BM_Pack_VsJlha)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_Unpack_VsLhasa)
    ->Args({0, 0})->Args({0, 1})->Args({0, 2})->Args({1, 0})->Args({1, 2})
    ->Unit(benchmark::kSecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_Lh5EncodeOneThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnlhaInProcess)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnlhaExtractInProcess)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
