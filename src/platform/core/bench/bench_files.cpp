// The folder copy of the export to removable media (CopyFilesAtomically of html/ and image/)
// beside cp in the same run.
//
// Stores, made by the real parts (sample_store.h) with a GIF for every picture their pages show:
//   0  the demo settings' import: 63 pages (7 streams, 9 dates) and their pictures
//   1  200 days of the same streams: 1,400 pages (about 220 MB) and their pictures
// They are written once into $KANVURO_BENCH_DIR/files-<store> when that is set (kept for later
// runs), else into a temporary folder; the copies go beside them, on the same disk.
//   BM_CopyFolders_VsCp   in turn: our copy into a new export folder; the same file by file,
//                         each committed on its own (CopyFileAtomically: two syncs a file);
//                         `cp -a` of both folders; `cp -a` followed by `sync` of every copied
//                         file (one fsync a file): the wall times, and the ratios of ours to the
//                         others pair by pair
//   build/bin/bench_files [--benchmark_filter=...]
#include "files.h"
#include "pages.h"
#include "sample_store.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

struct Store {
  QString home;  // html/ and image/
  int pages = 0;
  int pictures = 0;
  qint64 bytes = 0;
};

// Writes a GIF for every picture that the stored pages of html/ show.
bool WritePictures(const QString &home) {
  const QRegularExpression picture(QStringLiteral("IMG SRC=\"\\.\\./image/([^\"]+)\""));
  std::set<QString> names;
  for (const QString &page : QDir(home + "/html").entryList(QDir::Files)) {
    QFile f(home + "/html/" + page);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QString text = QString::fromLatin1(f.readAll());
    for (auto it = picture.globalMatch(text); it.hasNext();) names.insert(it.next().captured(1));
  }
  QDir().mkpath(home + "/image");
  for (const QString &name : names) {
    QFile f(home + "/image/" + name);
    const QByteArray gif = sample_site::BuildGif(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(gif) != gif.size()) return false;
  }
  return true;
}

const Store &StoreOf(int which) {
  static Store stores[2];
  Store &s = stores[which];
  if (!s.home.isEmpty()) return s;
  s.home = sample_store::BenchFolder() + QStringLiteral("/files-%1").arg(which);
  const int days = which == 0 ? 9 : 200;
  const QString marker = s.home + "/complete";
  const QByteArray want = QByteArray::number(days) + " days\n";
  QFile m(marker);
  if (!(m.open(QIODevice::ReadOnly) && m.readAll() == want)) {
    m.close();
    QDir(s.home).removeRecursively();
    std::fprintf(stderr, "writing store %d (%d days)...\n", which, days);
    if (sample_store::WriteStore(s.home + "/html", QDate(2026, 1, 5), days) < 0 || !WritePictures(s.home) ||
        !m.open(QIODevice::WriteOnly) || m.write(want) != want.size())
      std::abort();
  }
  for (const char *part : {"html", "image"})
    for (const QFileInfo &f : QDir(s.home + "/" + part).entryInfoList(QDir::Files)) {
      (QByteArray(part) == "html" ? s.pages : s.pictures) += 1;
      s.bytes += f.size();
    }
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Seconds a program takes, or a negative number when it failed.
double RunTimed(const QString &program, const QStringList &args) {
  QProcess p;
  QElapsedTimer t;
  t.start();
  p.start(program, args);
  if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
  return double(t.nsecsElapsed()) / 1e9;
}

// The export's two folder copies into a new export folder.
double OurCopy(const Store &s, const QString &target) {
  QElapsedTimer t;
  t.start();
  int failed = 0;
  for (const char *part : {"html", "image"}) {
    const QString from = s.home + "/" + part + "/", to = target + "/" + part + "/";
    QDir().mkpath(to);
    failed += CopyFilesAtomically(from, ListOrdinaryFiles(from), to);
  }
  return failed == 0 ? double(t.nsecsElapsed()) / 1e9 : -1;
}

double OneByOne(const Store &s, const QString &target) {
  QElapsedTimer t;
  t.start();
  int failed = 0;
  for (const char *part : {"html", "image"}) {
    const QString from = s.home + "/" + part + "/", to = target + "/" + part + "/";
    QDir().mkpath(to);
    for (const QString &name : ListOrdinaryFiles(from)) failed += CopyFileAtomically(from + name, to + name) ? 0 : 1;
  }
  return failed == 0 ? double(t.nsecsElapsed()) / 1e9 : -1;
}

QStringList FilesIn(const QString &target) {
  QStringList files;
  for (const char *part : {"html", "image"})
    for (const QString &name : QDir(target + "/" + part).entryList(QDir::Files))
      files << target + "/" + part + "/" + name;
  return files;
}

void BM_CopyFolders_VsCp(benchmark::State &state) {
  const Store &s = StoreOf(int(state.range(0)));
  const QString target = s.home + "-copy";
  std::vector<double> ours, oneByOne, cp, cpSync, toOneByOne, toCp, toCpSync;
  for (auto _ : state) {
    QDir(target).removeRecursively();
    const double a = OurCopy(s, target);
    QDir(target).removeRecursively();
    const double single = OneByOne(s, target);
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    const double b = RunTimed(QStringLiteral("cp"), {"-a", s.home + "/html", s.home + "/image", target + "/"});
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    QElapsedTimer t;
    t.start();
    const double copied = RunTimed(QStringLiteral("cp"), {"-a", s.home + "/html", s.home + "/image", target + "/"});
    const double synced = copied < 0 ? -1 : RunTimed(QStringLiteral("sync"), FilesIn(target));
    const double c = synced < 0 ? -1 : double(t.nsecsElapsed()) / 1e9;
    if (a < 0 || single < 0 || b < 0 || c < 0) return state.SkipWithError("a copy failed");
    state.SetIterationTime(a);
    ours.push_back(a);
    oneByOne.push_back(single);
    toOneByOne.push_back(a / single);
    cp.push_back(b);
    cpSync.push_back(c);
    toCp.push_back(a / b);
    toCpSync.push_back(a / c);
  }
  QDir(target).removeRecursively();
  state.counters["ours_s"] = Median(ours);
  state.counters["one_by_one_s"] = Median(oneByOne);
  state.counters["ratio_one_by_one"] = Median(toOneByOne);
  state.counters["cp_s"] = Median(cp);
  state.counters["cp_sync_s"] = Median(cpSync);
  state.counters["ratio_cp"] = Median(toCp);
  state.counters["ratio_cp_sync"] = Median(toCpSync);
  state.counters["pages"] = s.pages;
  state.counters["pictures"] = s.pictures;
  state.counters["MB"] = double(s.bytes) / 1e6;
}

}  // namespace

BENCHMARK(BM_CopyFolders_VsCp)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(5)->UseManualTime();

BENCHMARK_MAIN();
