// Archiving a store of 500 listing pages: kanvuro-unlha against jlha on the same files in the
// same run, plus the in-process call and unpacking. Sizes are reported as counters.
//   build/bin/bench_unlha [--benchmark_filter=...]
#include "lh5_encoder.h"
#include "test_files.h"
#include "unlha.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr int kPages = 500;

// The pages on disk and their total size. The directory also takes the archives, which lie beside
// html/ and so never become input themselves.
struct Store {
  QTemporaryDir dir;
  QStringList names;
  qint64 bytes = 0;
  QString html() const { return dir.filePath(QStringLiteral("html")); }
};

// Written on the first call and shared from then on, so every benchmark works on the same pages
// and the sizes can be compared.
const Store &TheStore() {
  static Store *store = [] {
    auto *s = new Store;
    s->names = unlha_test::WriteStore(s->html(), kPages, 7);
    for (const QString &n : s->names) s->bytes += QFileInfo(QDir(s->html()).filePath(n)).size();
    return s;
  }();
  return *store;
}

// The directory of the running binary, through Linux's /proc link, so kanvuro-unlha is found
// beside it whatever the working directory: /x/bin/bench_unlha gives /x/bin.
QString BinDir() { return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path(); }

// True only for a normal exit with status 0 within ten minutes; a program that fails to start also
// gives false. Standard output is dropped, while errors reach the console.
bool RunProgram(const QString &program, const QStringList &args, const QString &workDir) {
  QProcess p;
  p.setWorkingDirectory(workDir);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(program, args);
  return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Call it after the timing loop, when the archive of the last pass exists. The ratio is archive
// size over input size, so 250 KB from 1000 KB reports 25. The byte rate counts the input once for
// each iteration.
void Report(benchmark::State &state, const QString &archive) {
  const Store &s = TheStore();
  const qint64 size = QFileInfo(archive).size();
  state.counters["pages"] = double(s.names.size());
  state.counters["input_bytes"] = double(s.bytes);
  state.counters["archive_bytes"] = double(size);
  state.counters["ratio_pct"] = 100.0 * double(size) / double(s.bytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * s.bytes);
}

void BM_KanvuroUnlhaCommand(benchmark::State &state) {
  const Store &s = TheStore();
  const QString program = QDir(BinDir()).filePath(QStringLiteral("kanvuro-unlha"));
  const QString archive = s.dir.filePath(QStringLiteral("kanvuro.lzh"));
  for (auto _ : state) {
    // Without this, later passes would find the archive of the pass before.
    QFile::remove(archive);
    if (!RunProgram(program, {"a", archive, s.html() + "/*"}, s.dir.path())) {
      state.SkipWithError("kanvuro-unlha failed");
      return;
    }
  }
  Report(state, archive);
}

// Skipped with a message where jlha is not on the PATH, so the other benchmarks still run.
void BM_JlhaCommand(benchmark::State &state) {
  const Store &s = TheStore();
  const QString jlha = QStandardPaths::findExecutable(QStringLiteral("jlha"));
  if (jlha.isEmpty()) {
    state.SkipWithError("jlha is not installed");
    return;
  }
  const QString archive = s.dir.filePath(QStringLiteral("jlha.lzh"));
  for (auto _ : state) {
    QFile::remove(archive);
    // The names are relative to html/, hence that working directory.
    if (!RunProgram(jlha, QStringList{"c2o5", archive} + s.names, s.html())) {
      state.SkipWithError("jlha failed");
      return;
    }
  }
  Report(state, archive);
}

// The same archiving job as the kanvuro-unlha command but called directly, so the difference
// between the two is the cost of the process.
void BM_UnlhaInProcess(benchmark::State &state) {
  const Store &s = TheStore();
  const QString archive = s.dir.filePath(QStringLiteral("inprocess.lzh"));
  QString output;
  for (auto _ : state) {
    QFile::remove(archive);
    if (Unlha(nullptr, JoinUnlhaCommandLine({"a", archive, s.html() + "/*"}), output, 1024) != 0) {
      state.SkipWithError("Unlha a failed");
      return;
    }
  }
  Report(state, archive);
}

void BM_UnlhaExtractInProcess(benchmark::State &state) {
  const Store &s = TheStore();
  const QString archive = s.dir.filePath(QStringLiteral("extract.lzh"));
  QString output;
  // The archive is made outside the timing loop, and only when it is not there yet, so only
  // unpacking is measured.
  if (!QFileInfo::exists(archive) &&
      Unlha(nullptr, JoinUnlhaCommandLine({"a", archive, s.html() + "/*"}), output, 1024) != 0) {
    state.SkipWithError("Unlha a failed");
    return;
  }
  const QString target = s.dir.filePath(QStringLiteral("unpacked/"));
  for (auto _ : state) {
    if (Unlha(nullptr, JoinUnlhaCommandLine({"e", archive, target}), output, 1024) != 0) {
      state.SkipWithError("Unlha e failed");
      return;
    }
  }
  Report(state, archive);
}

// The encoder alone on one thread, page after page (what each worker of "a" does).
void BM_Lh5EncodeOneThread(benchmark::State &state) {
  // The pages are read into memory first, which keeps the disk out of the timing.
  const Store &s = TheStore();
  std::vector<QByteArray> pages;
  for (const QString &n : s.names) pages.push_back(unlha_test::ReadFile(QDir(s.html()).filePath(n)));
  int64_t packed = 0;
  for (auto _ : state) {
    // Reset on each pass so that the counter shows one pass, not the sum of five.
    packed = 0;
    for (const QByteArray &p : pages)
      packed += lzh::EncodeLh5(reinterpret_cast<const uint8_t *>(p.constData()), size_t(p.size())).size();
  }
  state.counters["pages"] = double(pages.size());
  state.counters["input_bytes"] = double(s.bytes);
  state.counters["packed_bytes"] = double(packed);
  state.SetBytesProcessed(int64_t(state.iterations()) * s.bytes);
}

}  // namespace

BENCHMARK(BM_Lh5EncodeOneThread)->Unit(benchmark::kMillisecond)->Iterations(5);
// Wall time, because the work happens in a child process, whose CPU time is not counted as this
// one's.
BENCHMARK(BM_KanvuroUnlhaCommand)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_JlhaCommand)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_UnlhaInProcess)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnlhaExtractInProcess)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
