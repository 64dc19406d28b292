#include "store_search.h"

#include "atomic_file.h"
#include "fold.h"
#include "program_folder.h"
#include "store_pages.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxThreads = 8;
const QString kCacheSuffix = QStringLiteral(".idx");

PageStamp StampOf(const struct stat &st) {
  return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, quint64(st.st_ino)};
}

QByteArray Native(const QString &path) { return QFile::encodeName(path); }

// The bytes of a page's index, in the program's own memory: a cache file read whole, or a block
// just built. A cache file is never mapped: another process can shorten it (a restore of the
// cache with rsync --inplace, a truncate, a file system that goes away), and a mapping of a
// shortened file kills the program with SIGBUS at the next touch.
class IndexBlock {
 public:
  explicit IndexBlock(const QByteArray &bytes) { Assign(bytes.constData(), bytes.size()); }
  IndexBlock() = default;

  // The cache file at path; null when it is missing, no regular file or cannot be read whole.
  static std::unique_ptr<IndexBlock> Read(const QString &path) {
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    struct stat st;
    std::unique_ptr<IndexBlock> block;
    // A block can be several times its page (folding may lengthen text, and cells have records).
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= 16 * kMaxPageBytes) {
      auto b = std::make_unique<IndexBlock>();
      b->Allocate(qsizetype(st.st_size));
      // The file as far as it goes now: one that was shortened meanwhile is read short and
      // fails the block checks.
      qsizetype got = 0;
      while (got < b->size_) {
        const ssize_t r = ::read(fd, b->bytes() + got, size_t(b->size_ - got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += r;
      }
      if (got == b->size_) block = std::move(b);
    }
    ::close(fd);
    return block;
  }

  const char *data() const { return reinterpret_cast<const char *>(words_.get()); }
  qsizetype size() const { return size_; }

 private:
  // Eight-byte words, so that the block's parts are aligned as the view needs.
  void Allocate(qsizetype size) {
    size_ = size;
    words_.reset(new quint64[size_t(size + 7) / 8]);
  }
  void Assign(const char *data, qsizetype size) {
    Allocate(size);
    std::memcpy(bytes(), data, size_t(size));
  }
  char *bytes() { return reinterpret_cast<char *>(words_.get()); }

  std::unique_ptr<quint64[]> words_;
  qsizetype size_ = 0;
};

// The cache file at path as the index of the page in the state stamp, opened into view; null
// (and an empty view) when the file is missing, damaged or of another state of the page.
std::unique_ptr<IndexBlock> ReadIndex(const QString &path, const PageStamp &stamp, PageIndexView &view) {
  std::unique_ptr<IndexBlock> block = IndexBlock::Read(path);
  if (block && view.Open(block->data(), block->size()) && view.Stamp() == stamp) return block;
  view = PageIndexView();
  return nullptr;
}

// Reads a whole page file; its stamp is that of the bytes read, or invalid when the file
// changed while it was read.
bool ReadPage(const QString &path, QByteArray &bytes, PageStamp &stamp) {
  const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat before, after;
  bool ok = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode) && before.st_size <= kMaxPageBytes;
  if (ok) {
    bytes.resize(qsizetype(before.st_size));
    qsizetype got = 0;
    while (got < bytes.size()) {
      const ssize_t r = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += r;
    }
    bytes.truncate(got);
    ok = ::fstat(fd, &after) == 0;
    stamp = ok && got == before.st_size && StampOf(before) == StampOf(after) ? StampOf(before) : PageStamp();
  }
  ::close(fd);
  return ok;
}

// The hour order of the broadcast day: labels below 5 count as past midnight.
int DayHour(int hour) { return hour >= 0 && hour < 5 ? hour + 24 : hour; }

// The marks of a hit: every place where a word stands in the folded text, in the cell's text.
std::vector<std::pair<int, int>> Marks(const QString &text, const std::vector<std::u16string> &words) {
  const FoldedText f = FoldTextWithMap(text);
  const auto *units = reinterpret_cast<const char16_t *>(f.folded.utf16());
  std::vector<std::pair<int, int>> ranges;
  for (const std::u16string &w : words) {
    const qsizetype len = qsizetype(w.size());
    for (qsizetype at = FindUnits(units, f.folded.size(), 0, w.data(), len); at >= 0;
         at = FindUnits(units, f.folded.size(), at + len, w.data(), len))
      ranges.emplace_back(f.begin[size_t(at)], f.end[size_t(at + len - 1)]);
  }
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<int, int>> merged;
  for (const auto &r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second) merged.back().second = std::max(merged.back().second, r.second);
    else merged.push_back(r);
  }
  return merged;
}

// Writes a cache file whole into place. A cache needs no sync to the disk: a file cut short by
// a crash of the system fails the block checks and is built again.
bool WriteCacheFile(const QString &path, const QByteArray &bytes) {
  return SaveToFile(path, bytes, nullptr, AtomicFile::Links::Replace, AtomicFile::Sync::NotNeeded);
}

// The path with every symbolic link resolved, as far as it exists; the part below the deepest
// folder that exists is appended as it stands.
QString CanonicalPath(const QString &path) {
  QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  QString rest;
  while (!existing.isEmpty()) {
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (!canonical.isEmpty()) return QDir::cleanPath(canonical + rest);
    const qsizetype slash = existing.lastIndexOf(u'/');
    if (slash < 0) break;
    rest.prepend(existing.mid(slash));
    existing.truncate(slash);
  }
  return QDir::cleanPath(QStringLiteral("/") + rest);
}

// Whether path is folder or below it once symbolic links are resolved (a cache home that is a
// link into the store lies in the store); either may end in a slash (the store's folders do).
bool IsUnder(const QString &path, const QString &folder) {
  const auto withSlash = [](const QString &p) {
    QString s = CanonicalPath(p);
    if (!s.endsWith(u'/')) s += u'/';
    return s;
  };
  return withSlash(path).startsWith(withSlash(folder));
}

// Whether the cache folder may be used: never inside the store's own folders, which other code
// lists and carries to removable media.
bool CacheOutsideStore(const QString &cache) {
  return !cache.isEmpty() && !IsUnder(cache, HtmlFolder()) && !IsUnder(cache, ImageFolder());
}

}  // namespace

ParsedQuery ParseQuery(const QString &query) {
  ParsedQuery q;
  q.text = query.trimmed();
  if (q.text.size() > kMaxQueryLength) {
    q.status = ParsedQuery::TooLong;
    q.message = QStringLiteral("検索する言葉が長すぎます（%1 文字まで）").arg(kMaxQueryLength);
    return q;
  }
  QStringList words;
  QString word;
  for (QChar c : q.text) {
    if (c.isSpace()) {
      if (!word.isEmpty()) words << word;
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.isEmpty()) words << word;
  for (const QString &raw : words) {
    QString f = FoldReference(raw);
    f.remove(QChar(0));
    if (f.isEmpty()) continue;
    std::u16string w(reinterpret_cast<const char16_t *>(f.utf16()), size_t(f.size()));
    if (std::find(q.words.begin(), q.words.end(), w) == q.words.end()) q.words.push_back(std::move(w));
  }
  if (q.words.empty()) {
    q.status = ParsedQuery::Empty;
    q.message = QStringLiteral("検索する言葉を入力してください");
    return q;
  }
  q.status = ParsedQuery::Ok;
  return q;
}

struct StoreSearch::Entry {
  StoredPageName name;
};

struct StoreSearch::Work {
  Entry *entry = nullptr;
  bool writeCache = false;
  // Results, written by the thread that processes the page.
  std::vector<int> cells;
  std::vector<SearchHit> hits;  // one per cell when they were built
  bool skipped = false;  // the page could not be read
  bool linked = false;   // the page is a symbolic link, which the search does not follow
  bool done = false;
};

StoreSearch::StoreSearch() : html_(HtmlFolder()), cache_(CacheFolder(ProgramFolder())) {
  if (!CacheOutsideStore(cache_)) cache_.clear();
}

StoreSearch::~StoreSearch() = default;

QString StoreSearch::CacheFolder(const QString &programFolder) {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (base.isEmpty()) return QString();
  const QFileInfo info(programFolder);
  QString key = info.canonicalFilePath();
  if (key.isEmpty()) key = info.absoluteFilePath();
  const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return base + QStringLiteral("/kanvuro/search/") + QString::fromLatin1(hash) + u'/';
}

void StoreSearch::DropEntry(const QString &file) {
  entries_.erase(file);
  if (!cache_.isEmpty()) QFile::remove(cache_ + file + kCacheSuffix);
}

void StoreSearch::ProcessPage(Work &work, const std::vector<std::u16string> &words, bool buildHits) const {
  Entry &e = *work.entry;
  const QString path = html_ + e.name.file;
  struct stat st;
  if (::lstat(Native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPageBytes) {
    work.linked = ::lstat(Native(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    work.skipped = !work.linked;
    return;
  }
  // The index of the page as it is now: its cache file when that holds this state of the page,
  // else built from the page (and cached). It is held only while the page is searched.
  PageIndexView view;
  const QString cachePath = cache_.isEmpty() ? QString() : cache_ + e.name.file + kCacheSuffix;
  std::unique_ptr<IndexBlock> block;
  if (!cachePath.isEmpty()) block = ReadIndex(cachePath, StampOf(st), view);
  if (!block) {
    QByteArray bytes;
    PageStamp read;
    if (!ReadPage(path, bytes, read)) {
      work.skipped = true;
      return;
    }
    const QByteArray built = BuildPageIndex(ReadListingPage(bytes), read);
    bytes.clear();
    // A page that changed while it was read is read again by the next search and not cached.
    if (work.writeCache && read.size >= 0) WriteCacheFile(cachePath, built);
    block = std::make_unique<IndexBlock>(built);
    if (!view.Open(block->data(), block->size())) {
      work.skipped = true;
      return;
    }
  }
  view.Find(words, work.cells);
  if (!buildHits) return;
  work.hits.reserve(work.cells.size());
  for (int cell : work.cells) {
    SearchHit h;
    h.date = e.name.date;
    h.media = e.name.media;
    h.page = e.name.page;
    h.file = e.name.file;
    h.anchor = view.Anchor(cell);
    h.hour = h.anchor.isEmpty() ? -1 : HourOfAnchor(h.anchor);
    h.station = view.Station(cell);
    h.text = view.Text(cell);
    h.marks = Marks(h.text, words);
    work.hits.push_back(std::move(h));
  }
}

SearchOutcome StoreSearch::Run(const SearchRequest &request, const HitBatchCallback &onBatch, std::stop_token stop) {
  const auto started = std::chrono::steady_clock::now();
  SearchOutcome outcome;
  const auto finish = [&]() -> SearchOutcome {
    outcome.elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    return outcome;
  };
  const ParsedQuery query = ParseQuery(request.query);
  if (query.status != ParsedQuery::Ok) {
    outcome.status = query.status == ParsedQuery::TooLong ? SearchOutcome::QueryTooLong : SearchOutcome::EmptyQuery;
    outcome.message = query.message;
    return finish();
  }

  std::lock_guard<std::mutex> lock(mutex_);
  const QByteArray folder = Native(html_);
  DIR *dir = ::opendir(folder.constData());
  if (!dir || ::access(folder.constData(), R_OK | X_OK) != 0) {
    const int error = errno;
    if (dir) ::closedir(dir);
    outcome.status = SearchOutcome::StoreUnreadable;
    outcome.message = error == ENOENT
                          ? QStringLiteral("番組表のフォルダがありません: %1").arg(QDir::toNativeSeparators(html_))
                          : QStringLiteral("番組表のフォルダを読めません: %1 (%2)")
                                .arg(QDir::toNativeSeparators(html_), QString::fromLocal8Bit(std::strerror(error)));
    return finish();
  }
  std::map<QString, StoredPageName> listed;
  while (const dirent *d = ::readdir(dir)) {
    // A symbolic link is no page of the store's writers: it is not followed, only counted.
    if (d->d_type != DT_REG && d->d_type != DT_UNKNOWN && d->d_type != DT_LNK) continue;
    const QString file = QFile::decodeName(d->d_name);
    auto known = names_.find(file);
    if (known == names_.end()) {
      StoredPageName name;
      if (!ParseStoredPageName(file, name)) name.file = file;  // media 0: not a page
      known = names_.emplace(file, name).first;
    }
    if (known->second.media != 0) listed.emplace(file, known->second);
  }
  ::closedir(dir);

  // Pages that are gone leave the index and the cache.
  for (auto it = entries_.begin(); it != entries_.end();) {
    const QString file = it->first;
    ++it;
    if (!listed.count(file)) DropEntry(file);
  }
  for (auto it = names_.begin(); it != names_.end();) {
    if (it->second.media != 0 && !listed.count(it->first)) it = names_.erase(it);
    else ++it;
  }
  bool cacheWritable = false;
  if (!cache_.isEmpty()) {
    cacheWritable = QDir().mkpath(cache_);
    // Checked again once the folder is there: a link may have been put on its way meanwhile.
    if (!CacheOutsideStore(cache_)) {
      cache_.clear();
      cacheWritable = false;
    }
    if (cacheWritable && !cacheSwept_) {
      cacheSwept_ = true;
      for (const QString &f : QDir(cache_).entryList(QDir::Files | QDir::Hidden)) {
        // Files of pages that are gone, and what a crash may have left of a write (a hidden
        // temporary file of AtomicFile).
        if (!f.endsWith(kCacheSuffix) || !listed.count(f.chopped(kCacheSuffix.size()))) QFile::remove(cache_ + f);
      }
    }
  }

  // The pages to search, in date, media and page order.
  std::vector<Work> works;
  for (const auto &[file, name] : listed) {
    if (request.media != 0 && name.media != request.media) continue;
    if (request.from.isValid() && name.date < request.from) continue;
    if (request.to.isValid() && name.date > request.to) continue;
    std::unique_ptr<Entry> &entry = entries_[file];
    if (!entry) {
      entry = std::make_unique<Entry>();
      entry->name = name;
    }
    Work w;
    w.entry = entry.get();
    w.writeCache = cacheWritable;
    works.push_back(std::move(w));
  }
  std::sort(works.begin(), works.end(), [](const Work &a, const Work &b) {
    const StoredPageName &x = a.entry->name, &y = b.entry->name;
    return std::tie(x.date, x.media, x.page) < std::tie(y.date, y.media, y.page);
  });

  // Pages are taken in order by the threads; the hits go out date by date, in order.
  std::mutex m;
  std::condition_variable_any cv;
  std::atomic<size_t> next{0};
  std::atomic<bool> quit{false};
  // Hits counted in order so far (delivered or passed over): a page whose hits all come after
  // the ones wanted needs no hits built.
  std::atomic<qint64> counted{0};
  const qint64 wanted = request.maxHits < 0 ? -1 : std::max<qint64>(0, request.skip) + request.maxHits;
  const auto worker = [&]() {
    while (!quit.load() && !stop.stop_requested()) {
      const size_t i = next.fetch_add(1);
      if (i >= works.size()) return;
      const bool build = wanted < 0 || counted.load() < wanted;
      ProcessPage(works[i], query.words, build);
      {
        std::lock_guard<std::mutex> g(m);
        works[i].done = true;
      }
      cv.notify_all();
    }
  };
  // No more threads than the processors the process may run on (its CPU affinity): more would
  // only take turns, and a stopped search would have more pages still to finish.
  const int threads = int(std::min<size_t>(
      {size_t(kMaxThreads), size_t(std::max(1, QThread::idealThreadCount())), works.size()}));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(worker);

  bool stopped = false;
  for (size_t k = 0; k < works.size();) {
    size_t j = k;
    while (j < works.size() && works[j].entry->name.date == works[k].entry->name.date) ++j;
    {
      std::unique_lock<std::mutex> g(m);
      if (!cv.wait(g, stop, [&]() { return std::all_of(works.begin() + qsizetype(k), works.begin() + qsizetype(j),
                                                        [](const Work &w) { return w.done; }); })) {
        stopped = true;
        break;
      }
    }
    struct Keyed {
      int hour, media, page, cell;
      SearchHit *hit;
    };
    std::vector<Keyed> keyed;
    for (size_t p = k; p < j; ++p) {
      Work &w = works[p];
      outcome.pages += w.skipped || w.linked ? 0 : 1;
      outcome.skippedPages += w.skipped ? 1 : 0;
      outcome.linkedPages += w.linked ? 1 : 0;
      for (size_t c = 0; c < w.hits.size(); ++c)
        keyed.push_back({DayHour(w.hits[c].hour), w.hits[c].media, w.hits[c].page, w.cells[c], &w.hits[c]});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
      return std::tie(a.hour, a.media, a.page, a.cell) < std::tie(b.hour, b.media, b.page, b.cell);
    });
    // The hits of this date are numbers outcome.hits to outcome.hits + n - 1 of the search; those
    // from request.skip on, up to maxHits of them, are delivered.
    std::vector<SearchHit> batch;
    for (size_t b = 0; b < keyed.size(); ++b) {
      const qint64 number = outcome.hits + qint64(b);
      if (number >= request.skip && (request.maxHits < 0 || outcome.delivered + qint64(batch.size()) < request.maxHits))
        batch.push_back(std::move(*keyed[b].hit));
    }
    for (size_t p = k; p < j; ++p) outcome.hits += qint64(works[p].cells.size());
    outcome.skipped = std::min(outcome.hits, std::max<qint64>(0, request.skip));
    for (size_t p = k; p < j; ++p) {
      works[p].hits.clear();
      works[p].hits.shrink_to_fit();
    }
    outcome.delivered += qint64(batch.size());
    counted.store(outcome.hits);
    if (!batch.empty() && onBatch) {
      if (stop.stop_requested()) {
        stopped = true;
        break;
      }
      onBatch(std::move(batch));
    }
    k = j;
  }
  quit.store(true);
  for (std::thread &t : pool) t.join();
  if (stopped || stop.stop_requested()) outcome.status = SearchOutcome::Stopped;
  return finish();
}
