#pragma once
// The stores the search's benchmarks run on (bench_search, bench_search_window), and the queries
// they time. A store is written once by the real parts (sample_store.h) into a temporary folder,
// or into $KANVURO_BENCH_DIR, where it is kept and used again by later runs of either benchmark.
//
//   "typical"  16 days of terrestrial, BS digital and five cable pages: 112 pages, about 18 MB
//   "year"     357 days: 2,499 pages, about 400 MB
//   "p1400"    200 days: 1,400 pages, about 220 MB
//   "p10000"   1,429 days: 10,003 pages, about 1.6 GB
#include "sample_store.h"
#include "store_search.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace bench_store {

struct Store {
  QString home;
  int pages = 0;
  qint64 bytes = 0;
  QString html() const { return home + "/html"; }
  QString cacheHome() const { return home + "/cache"; }
};

// The store of the given size, written once: a store whose marker names another number of days,
// or that has none (an earlier run stopped while writing it), is written anew.
inline const Store &TheStore(const char *name, int days) {
  static std::map<std::string, Store> stores;
  auto it = stores.find(name);
  if (it != stores.end()) return it->second;
  Store s;
  s.home = sample_store::BenchFolder() + "/" + name;
  const QString marker = s.home + "/complete";
  QFile m(marker);
  const QByteArray want = QByteArray::number(days) + " days\n";
  if (!(m.open(QIODevice::ReadOnly) && m.readAll() == want)) {
    m.close();
    QDir(s.home).removeRecursively();
    std::fprintf(stderr, "writing the %s store (%d days)...\n", name, days);
    if (sample_store::WriteStore(s.html(), QDate(2026, 1, 5), days) < 0) std::abort();
    QDir().mkpath(s.home);
    QFile done(marker);
    if (!done.open(QIODevice::WriteOnly) || done.write(want) != want.size()) std::abort();
  }
  for (const QFileInfo &f : QDir(s.html()).entryInfoList(QDir::Files)) {
    ++s.pages;
    s.bytes += f.size();
  }
  return stores.emplace(name, s).first->second;
}
inline const Store &Typical() { return TheStore("typical", 16); }
inline const Store &Year() { return TheStore("year", 357); }
inline const Store &Pages1400() { return TheStore("p1400", 200); }
inline const Store &Pages10000() { return TheStore("p10000", 1429); }

// The bytes of the files below a folder (the search's cache files, say).
inline qint64 FolderBytes(const QString &folder) {
  qint64 total = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) total += QFileInfo(it.next()).size();
  return total;
}

// The store becomes the program folder, with the search's cache files beside its html/.
inline void UseStore(const Store &s) {
  qputenv("KANVURO_HOME", s.home.toLocal8Bit());
  qputenv("XDG_CACHE_HOME", s.cacheHome().toLocal8Bit());
}

// Makes the search's cache files of the store valid (a search that reads only what changed).
inline void EnsureCacheFiles(const Store &s, const QString &query) {
  UseStore(s);
  StoreSearch search;
  SearchRequest request;
  request.query = query;
  search.Run(request, {});
}

// The queries of every search benchmark; a benchmark's argument is the index of its query.
inline constexpr const char *kQueries[] = {"野球", "ﾄﾞﾗﾏ", "ニュース 天気"};
inline QString Query(const benchmark::State &state) { return QString::fromUtf8(kQueries[state.range(0)]); }

}  // namespace bench_store
