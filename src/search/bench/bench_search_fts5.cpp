// SQLite FTS5 measured as the search's index, beside the index the search has (date_index.h),
// on the same stores (bench_store.h) in the same run: the time to build it, its size against the
// pages', and the time to find the cells that hold a query's words.
//
//   build/bin/bench_search_fts5 [--benchmark_filter=...]
//
// FTS5 gets the cells' text as the search reads and folds it (page_reader.h, fold.h) and a
// tokenizer of the same grams as the search's (postings.h): each unit a token, its bigram with the
// next unit a token at the same place, so that a word of two or more units is the phrase of its
// bigrams and a word of one unit its unigram. Three tables of each store:
//   Fts5Full      the cells' text stored in the table (to show a hit), positions kept (detail=full)
//   Fts5Contentless  no text (content=''), positions kept: the smallest FTS5 index that finds phrases
//   Fts5NoDetail  no text, no positions (detail=none): each word's bigrams anywhere in the cell
//                 (so more cells than hold the words, to be read and checked)
// Each benchmark builds its table once (timed as *Build) and then counts the cells of each query.
// The same store's own index is built and searched beside it (*OwnIndex), counting programmes.
#include "bench_store.h"
#include "fold.h"
#include "page_reader.h"
#include "postings.h"
#include "store_search.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

using bench_store::Query;
using bench_store::Store;

// The tokenizer: the folded text's units and bigrams (no gram of a line break), a bigram at the
// place of the unit it starts with. For a query, a word's bigrams alone (its unit when it has
// one), each at a place of its own, so that they form a phrase.
int Tokenize(void *, void *context, int flags, const char *text, int bytes, int, const char *,
             int (*token)(void *, int, const char *, int, int, int)) {
  const QString folded = FoldText(QString::fromUtf8(text, bytes));
  const std::u16string units(reinterpret_cast<const char16_t *>(folded.utf16()), size_t(folded.size()));
  const auto give = [&](std::u16string_view gram, int colocated) {
    const QByteArray utf8 = QStringView(gram.data(), qsizetype(gram.size())).toUtf8();
    return token(context, colocated, utf8.constData(), int(utf8.size()), 0, bytes);
  };
  const bool query = (flags & FTS5_TOKENIZE_QUERY) != 0;
  if (query && units.size() == 1) return give(units, 0);
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i] == u'\n') continue;
    const bool bigram = i + 1 < units.size() && units[i + 1] != u'\n';
    int rc = SQLITE_OK;
    if (!query) rc = give(std::u16string_view(units).substr(i, 1), 0);
    if (rc == SQLITE_OK && bigram) rc = give(std::u16string_view(units).substr(i, 2), query ? 0 : FTS5_TOKEN_COLOCATED);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

int CreateTokenizer(void *, const char **, int, Fts5Tokenizer **out) {
  *out = reinterpret_cast<Fts5Tokenizer *>(1);
  return SQLITE_OK;
}
void DeleteTokenizer(Fts5Tokenizer *) {}
int TokenizeText(Fts5Tokenizer *t, void *context, int flags, const char *text, int bytes,
                 int (*token)(void *, int, const char *, int, int, int)) {
  return Tokenize(t, context, flags, text, bytes, 0, nullptr, token);
}

fts5_api *Fts5Api(sqlite3 *db) {
  fts5_api *api = nullptr;
  sqlite3_stmt *s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &s, nullptr) == SQLITE_OK) {
    sqlite3_bind_pointer(s, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(s);
  }
  sqlite3_finalize(s);
  return api;
}

void Exec(sqlite3 *db, const char *sql) {
  char *error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, error);
    std::abort();
  }
}

enum class Kind { Full, Contentless, NoDetail };

struct Table {
  sqlite3 *db = nullptr;
  qint64 bytes = 0;
  double buildSeconds = 0;
};

// Every cell's text of the store, a row each.
Table Build(const Store &s, Kind kind, const QString &file) {
  Table t;
  QFile::remove(file);
  if (sqlite3_open(QFile::encodeName(file).constData(), &t.db) != SQLITE_OK) std::abort();
  static fts5_tokenizer tokenizer = {CreateTokenizer, DeleteTokenizer, TokenizeText};
  fts5_api *api = Fts5Api(t.db);
  if (!api || api->xCreateTokenizer(api, "grams", nullptr, &tokenizer, nullptr) != SQLITE_OK) std::abort();
  Exec(t.db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
  Exec(t.db, kind == Kind::Full          ? "CREATE VIRTUAL TABLE cells USING fts5(text, tokenize='grams')"
             : kind == Kind::Contentless ? "CREATE VIRTUAL TABLE cells USING fts5(text, tokenize='grams', content='')"
                                         : "CREATE VIRTUAL TABLE cells USING fts5(text, tokenize='grams', content='', detail=none)");
  const auto t0 = std::chrono::steady_clock::now();
  Exec(t.db, "BEGIN");
  sqlite3_stmt *insert = nullptr;
  sqlite3_prepare_v2(t.db, "INSERT INTO cells(text) VALUES (?1)", -1, &insert, nullptr);
  for (const QFileInfo &f : QDir(s.html()).entryInfoList({"*.htm"}, QDir::Files, QDir::Name)) {
    QFile page(f.filePath());
    if (!page.open(QIODevice::ReadOnly)) std::abort();
    for (const ListingCell &c : ReadListingPage(page.readAll()).cells) {
      const QByteArray utf8 = c.text.toUtf8();
      sqlite3_bind_text(insert, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
  }
  sqlite3_finalize(insert);
  Exec(t.db, "COMMIT");
  Exec(t.db, "INSERT INTO cells(cells) VALUES('optimize')");
  t.buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t.bytes = QFileInfo(file).size();
  return t;
}

// The cells whose text holds every word of the query: as phrases of their grams, or without
// positions (detail=none takes no phrase) as each of their grams.
qint64 Count(sqlite3 *db, const QString &query, Kind kind) {
  QStringList phrases;
  for (const QString &w : query.split(u' ', Qt::SkipEmptyParts)) {
    if (kind != Kind::NoDetail) {
      phrases << u'"' + w + u'"';
      continue;
    }
    const QString f = FoldText(w);
    for (quint32 g : WordGrams(std::u16string(reinterpret_cast<const char16_t *>(f.utf16()), size_t(f.size())))) {
      const char16_t units[2] = {char16_t(g >> 16), char16_t(g & 0xFFFF)};
      phrases << u'"' + (g < 0x10000 ? QString(QChar(units[1])) : QString::fromUtf16(units, 2)) + u'"';
    }
  }
  sqlite3_stmt *s = nullptr;
  const QByteArray sql = "SELECT count(*) FROM cells WHERE cells MATCH ?1";
  sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr);
  const QByteArray match = phrases.join(u' ').toUtf8();
  sqlite3_bind_text(s, 1, match.constData(), int(match.size()), SQLITE_TRANSIENT);
  qint64 n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_finalize(s);
  return n;
}

void Fts5(benchmark::State &state, const Store &s, Kind kind) {
  static std::map<std::pair<const Store *, Kind>, Table> tables;
  static QTemporaryDir dir;
  auto it = tables.find({&s, kind});
  if (it == tables.end())
    it = tables.emplace(std::pair{&s, kind}, Build(s, kind, dir.filePath(QString::number(tables.size()) + ".db"))).first;
  const Table &t = it->second;
  const QString query = Query(state);
  qint64 cells = 0;
  for (auto _ : state) cells = Count(t.db, query, kind);
  state.counters["cells"] = double(cells);
  state.counters["build_s"] = t.buildSeconds;
  state.counters["index_MB"] = double(t.bytes) / 1e6;
  state.counters["index_per_page"] = double(t.bytes) / double(s.bytes);
}

// The search's own index of the same store: built anew once (timed), then searched.
void OwnIndex(benchmark::State &state, const Store &s) {
  const QString query = Query(state);
  static std::map<const Store *, double> built;
  bench_store::UseStore(s);
  if (!built.count(&s)) {
    QDir(s.cacheHome()).removeRecursively();
    const auto t0 = std::chrono::steady_clock::now();
    bench_store::EnsureCacheFiles(s, query);
    built[&s] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  StoreSearch search;
  SearchRequest request;
  request.query = query;
  qint64 hits = 0;
  for (auto _ : state) hits = search.Run(request, {}).hits;
  state.counters["programmes"] = double(hits);
  state.counters["build_s"] = built[&s];
  state.counters["index_MB"] = double(bench_store::FolderBytes(s.cacheHome())) / 1e6;
  state.counters["index_per_page"] = double(bench_store::FolderBytes(s.cacheHome())) / double(s.bytes);
}

void BM_Typical_Fts5Full(benchmark::State &state) { Fts5(state, bench_store::Typical(), Kind::Full); }
void BM_Typical_Fts5Contentless(benchmark::State &state) { Fts5(state, bench_store::Typical(), Kind::Contentless); }
void BM_Typical_Fts5NoDetail(benchmark::State &state) { Fts5(state, bench_store::Typical(), Kind::NoDetail); }
void BM_Typical_OwnIndex(benchmark::State &state) { OwnIndex(state, bench_store::Typical()); }
void BM_P1400_Fts5Full(benchmark::State &state) { Fts5(state, bench_store::Pages1400(), Kind::Full); }
void BM_P1400_Fts5Contentless(benchmark::State &state) { Fts5(state, bench_store::Pages1400(), Kind::Contentless); }
void BM_P1400_OwnIndex(benchmark::State &state) { OwnIndex(state, bench_store::Pages1400()); }

#define QUERIES ->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_Typical_Fts5Full) QUERIES->Iterations(10);
BENCHMARK(BM_Typical_Fts5Contentless) QUERIES->Iterations(10);
BENCHMARK(BM_Typical_Fts5NoDetail) QUERIES->Iterations(10);
BENCHMARK(BM_Typical_OwnIndex) QUERIES->Iterations(10);
BENCHMARK(BM_P1400_Fts5Full) QUERIES->Iterations(3);
BENCHMARK(BM_P1400_Fts5Contentless) QUERIES->Iterations(3);
BENCHMARK(BM_P1400_OwnIndex) QUERIES->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
