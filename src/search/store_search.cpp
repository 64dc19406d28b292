#include "store_search.h"

#include "files.h"

#include "atomic_file.h"
#include "fold.h"
#include "japan_clock.h"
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


// Every place of each word in a text, as ranges of the text: one list per word.
std::vector<std::vector<std::pair<int, int>>> Occurrences(const FoldedText &f, const std::vector<std::u16string> &words) {
  const auto *units = reinterpret_cast<const char16_t *>(f.folded.utf16());
  std::vector<std::vector<std::pair<int, int>>> all(words.size());
  for (size_t k = 0; k < words.size(); ++k) {
    const qsizetype len = qsizetype(words[k].size());
    for (qsizetype at = FindUnits(units, f.folded.size(), 0, words[k].data(), len); at >= 0;
         at = FindUnits(units, f.folded.size(), at + len, words[k].data(), len))
      all[k].emplace_back(f.begin[size_t(at)], f.end[size_t(at + len - 1)]);
  }
  return all;
}

// The marks of a hit within [begin, end) of its cell's text, relative to begin: the places of
// the words, in order, those that touch or overlap joined.
std::vector<std::pair<int, int>> Marks(const std::vector<std::vector<std::pair<int, int>>> &places, int begin, int end) {
  std::vector<std::pair<int, int>> ranges;
  for (const auto &list : places)
    for (const auto &[b, e] : list)
      if (b >= begin && e <= end) ranges.emplace_back(b - begin, e - begin);
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<int, int>> merged;
  for (const auto &r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second) merged.back().second = std::max(merged.back().second, r.second);
    else merged.push_back(r);
  }
  return merged;
}

// Whether every word has a place within [begin, end), and no excluded word touches it.
bool ProgrammeMatches(const std::vector<std::vector<std::pair<int, int>>> &words,
                      const std::vector<std::vector<std::pair<int, int>>> &excluded, int begin, int end) {
  for (const auto &list : words)
    if (std::none_of(list.begin(), list.end(), [&](const auto &r) { return r.first >= begin && r.second <= end; }))
      return false;
  for (const auto &list : excluded)
    if (std::any_of(list.begin(), list.end(), [&](const auto &r) { return r.first < end && r.second > begin; }))
      return false;
  return true;
}

// A short piece of a hit's text around its first match after the title (or the text after the
// title when the words are only there): some characters before it, more after, "…" where cut,
// line breaks as blanks; with the marks that fall within it.
constexpr int kExtractBefore = 20, kExtractAfter = 60;
void MakeExtract(SearchHit &h, int descriptionBegin) {
  int anchor = descriptionBegin;
  for (const auto &[b, e] : h.marks) {
    if (b >= descriptionBegin) {
      anchor = b;
      break;
    }
  }
  const int n = int(h.text.size());
  const int lead = anchor - kExtractBefore > descriptionBegin ? 1 : 0;  // text before it is left out
  int from = std::max(descriptionBegin, anchor - kExtractBefore);
  // Blanks at its start go (up to the match, or all when the match is only in the title).
  const int limit = anchor > descriptionBegin ? anchor : n;
  while (from < limit && (h.text[from] == u' ' || h.text[from] == u'\n')) ++from;
  if (from >= n) return;  // nothing after the title
  const int to = std::min(n, std::max(anchor, from) + kExtractAfter);
  QString piece = h.text.mid(from, to - from);
  piece.replace(u'\n', u' ');
  h.extract = (lead ? QStringLiteral("…") : QString()) + piece + (to < n ? QStringLiteral("…") : QString());
  for (const auto &[b, e] : h.marks)
    if (b >= from && e <= to) h.extractMarks.emplace_back(b - from + lead, e - from + lead);
}

// The hour of the broadcast day (5 to 28) of an hour label.
int BroadcastHour(int label) { return label >= 0 && label < 5 ? label + 24 : label; }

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

namespace {

std::u16string Folded(const QString &raw) {
  QString f = FoldReference(raw);
  f.remove(QChar(0));
  return std::u16string(reinterpret_cast<const char16_t *>(f.utf16()), size_t(f.size()));
}

void AddOnce(std::vector<std::u16string> &list, std::u16string word) {
  if (!word.empty() && std::find(list.begin(), list.end(), word) == list.end()) list.push_back(std::move(word));
}

// The query split into its words: quoted runs whole (blanks inside collapsed to one), the rest
// at blanks. quoted tells which were quoted.
QStringList SplitQuery(const QString &text, std::vector<bool> &quoted) {
  QStringList words;
  QString word;
  bool inQuote = false, wasQuoted = false;
  const auto flush = [&] {
    if (!word.isEmpty()) {
      words << word;
      quoted.push_back(wasQuoted);
    }
    word.clear();
    wasQuoted = false;
  };
  for (QChar c : text) {
    if (c == u'"' || c == u'＂') {
      if (inQuote) flush();
      else {
        flush();
        wasQuoted = true;
      }
      inQuote = !inQuote;
    } else if (c.isSpace()) {
      if (inQuote) {
        if (!word.isEmpty() && !word.endsWith(u' ')) word += u' ';
      } else {
        flush();
      }
    } else {
      word += c;
    }
  }
  if (word.endsWith(u' ')) word.chop(1);
  flush();
  return words;
}

// A filter word "名前:値" (局, 時, 曜, 媒体, 日; the colon half- or full-width): its name and value.
bool FilterWord(const QString &word, QString &name, QString &value) {
  static const QStringList kNames = {QStringLiteral("局"), QStringLiteral("時"), QStringLiteral("曜"),
                                     QStringLiteral("媒体"), QStringLiteral("日")};
  for (const QString &n : kNames) {
    if (word.size() > n.size() && word.startsWith(n) && (word[n.size()] == u':' || word[n.size()] == u'：')) {
      name = n;
      value = word.mid(n.size() + 1);
      return true;
    }
  }
  return false;
}

bool ParseDatesFilter(const QString &value, SearchFilters &filters) {
  const QStringList parts = value.split(QStringLiteral(".."));
  if (parts.size() > 2) return false;
  const QDate from = QDate::fromString(parts[0], QStringLiteral("yyyy-MM-dd"));
  const QDate to = parts.size() == 2 ? QDate::fromString(parts[1], QStringLiteral("yyyy-MM-dd")) : from;
  if (!from.isValid() || !to.isValid() || to < from) return false;
  filters.from = from;
  filters.to = to;
  return true;
}

}  // namespace

bool ParseStationFilter(const QString &value, SearchFilters &filters) {
  const std::u16string f = Folded(value.trimmed());
  if (f.empty()) return false;
  filters.station = QString::fromStdU16String(f);
  return true;
}

bool ParseHoursFilter(const QString &value, SearchFilters &filters) {
  const QStringList parts = value.split(u'-');
  bool ok1 = false, ok2 = false;
  if (parts.size() != 2) return false;
  int from = parts[0].toInt(&ok1), to = parts[1].toInt(&ok2);
  if (!ok1 || !ok2 || from < 0 || from > 29 || to < 0 || to > 29) return false;
  // Hours of the clock below 5 are past midnight of the broadcast day.
  if (from < 5) from += 24;
  if (to < 5 || to <= from) to += 24;
  if (to <= from || to > 29 + 24) return false;
  filters.hoursFrom = from;
  filters.hoursTo = to;
  return true;
}

bool ParseWeekdayFilter(const QString &value, SearchFilters &filters) {
  static const QString kDays = QStringLiteral("月火水木金土日");
  quint8 days = 0;
  for (QChar c : value) {
    const qsizetype d = kDays.indexOf(c);
    if (d < 0) return false;
    days |= quint8(1u << d);
  }
  if (days == 0) return false;
  filters.weekdays = days;
  return true;
}

bool ParseMediaFilter(const QString &value, SearchFilters &filters) {
  const QString m = value.toUpper();
  if (m == u"T" || m == u"地上波") filters.media = Terrestrial;
  else if (m == u"B" || m == u"BS" || m == u"ＢＳ" || m == u"BSデジタル") filters.media = BsDigital;
  else if (m == u"C" || m == u"CATV") filters.media = Cable;
  else return false;
  return true;
}

ParsedQuery ParseQuery(const QString &query) {
  ParsedQuery q;
  q.text = query.trimmed();
  if (q.text.size() > kMaxQueryLength) {
    q.status = ParsedQuery::TooLong;
    q.message = QStringLiteral("検索する言葉が長すぎます（%1 文字まで）").arg(kMaxQueryLength);
    return q;
  }
  std::vector<bool> quoted;
  const QStringList words = SplitQuery(q.text, quoted);
  for (qsizetype k = 0; k < words.size(); ++k) {
    const QString &raw = words[k];
    QString name, value;
    if (!quoted[size_t(k)] && FilterWord(raw, name, value)) {
      const bool ok = name == u"局"   ? ParseStationFilter(value, q.filters)
                      : name == u"時" ? ParseHoursFilter(value, q.filters)
                      : name == u"曜" ? ParseWeekdayFilter(value, q.filters)
                      : name == u"媒体" ? ParseMediaFilter(value, q.filters)
                                        : ParseDatesFilter(value, q.filters);
      if (!ok) {
        q.status = ParsedQuery::BadFilter;
        q.message = QStringLiteral("条件が正しくありません: %1").arg(raw);
        return q;
      }
      continue;
    }
    if (!quoted[size_t(k)] && raw.size() > 1 && (raw[0] == u'-' || raw[0] == u'－')) {
      AddOnce(q.excluded, Folded(raw.mid(1)));
      continue;
    }
    AddOnce(q.words, Folded(raw));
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

// What every page of one search needs: the query and the request's filters, joined.
struct StoreSearch::Context {
  std::vector<std::u16string> words, excluded;
  SearchFilters filters;
  QStringList stations;  // folded: the station's folded name holds each
  QDate nowDate;       // the broadcast date now; invalid: no programme is past
  int nowMinutes = 0;  // the start of the current broadcast hour, in minutes of that date
  bool past = true;    // past programmes are wanted
};

struct StoreSearch::Work {
  Entry *entry = nullptr;
  bool writeCache = false;
  // Results, written by the thread that processes the page: every programme that matches, with
  // its text, title and extract only when they were built.
  struct Found {
    int hour, cell, programme;  // the order within the page: hour of the broadcast day, cell, programme
    SearchHit hit;
  };
  std::vector<Found> found;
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

void StoreSearch::ProcessPage(Work &work, const Context &context, bool buildHits) const {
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
  FindProgrammes(work, context, view, buildHits);
}

void StoreSearch::FindProgrammes(Work &work, const Context &context, const PageIndexView &view, bool buildHits) const {
  const StoredPageName &name = work.entry->name;
  const SearchFilters &f = context.filters;
  if (f.weekdays && !(f.weekdays & (1u << (name.date.dayOfWeek() - 1)))) return;
  std::vector<int> cells;
  view.Find(context.words, cells);
  for (int cell : cells) {
    const QString station = view.Station(cell);
    if (!context.stations.isEmpty()) {
      const QString folded = FoldReference(station);
      if (!std::all_of(context.stations.begin(), context.stations.end(), [&](const QString &s) { return folded.contains(s); }))
        continue;
    }
    const QString anchor = view.Anchor(cell);
    const int hour = anchor.isEmpty() ? -1 : HourOfAnchor(anchor);
    const QString text = view.Text(cell);
    const FoldedText folded = FoldTextWithMap(text);
    const auto places = Occurrences(folded, context.words);
    const auto excluded = Occurrences(folded, context.excluded);
    int first = 0, last = 0;
    view.ProgrammesOf(cell, first, last);
    for (int k = first; k < last; ++k) {
      const ProgrammeRecord p = view.Programme(k);
      if (!ProgrammeMatches(places, excluded, int(p.textBegin), int(p.textEnd))) continue;
      // The hour the programme counts in: its start, or its row's without a time.
      const int dayHour = p.start >= 0 ? p.start / 60 : BroadcastHour(hour);
      if (f.hoursFrom >= 0 && !(dayHour >= f.hoursFrom && dayHour < f.hoursTo) &&
          !(dayHour + 24 >= f.hoursFrom && dayHour + 24 < f.hoursTo))
        continue;
      SearchHit h;
      h.date = name.date;
      h.media = name.media;
      h.page = name.page;
      h.file = name.file;
      h.anchor = anchor;
      h.hour = hour;
      h.station = station;
      h.start = p.start;
      h.end = p.end;
      const int end = p.start >= 0 ? p.end : (dayHour + 1) * 60;
      h.upcoming = !context.nowDate.isValid() || name.date > context.nowDate ||
                   (name.date == context.nowDate && end > context.nowMinutes);
      if (!h.upcoming && !context.past) continue;
      if (buildHits) {
        h.text = text.mid(int(p.textBegin), int(p.textEnd - p.textBegin));
        h.title = text.mid(int(p.titleBegin), int(p.titleEnd - p.titleBegin));
        h.titleAt = p.titleEnd > p.titleBegin ? int(p.titleBegin - p.textBegin) : -1;
        h.marks = Marks(places, int(p.textBegin), int(p.textEnd));
        MakeExtract(h, p.titleEnd > p.titleBegin ? int(p.titleEnd - p.textBegin) : 0);
      }
      work.found.push_back({dayHour, cell, k, std::move(h)});
    }
  }
}

bool StoreSearch::ListPages(std::map<QString, StoredPageName> &listed, SearchOutcome &outcome) {
  const QByteArray folder = Native(html_);
  const FolderListing listing = ListStoreFolder(html_);
  const int error = !listing.readable ? listing.error : ::access(folder.constData(), R_OK | X_OK) != 0 ? errno : 0;
  if (!listing.readable || error != 0) {
    outcome.status = SearchOutcome::StoreUnreadable;
    outcome.message = error == ENOENT
                          ? QStringLiteral("番組表のフォルダがありません: %1").arg(QDir::toNativeSeparators(html_))
                          : QStringLiteral("番組表のフォルダを読めません: %1 (%2)")
                                .arg(QDir::toNativeSeparators(html_), QString::fromLocal8Bit(std::strerror(error)));
    return false;
  }
  // A symbolic link is no page of the store's writers: it is not followed, only counted.
  for (const QStringList *files : {&listing.files, &listing.links}) {
    for (const QString &file : *files) {
      auto known = names_.find(file);
      if (known == names_.end()) {
        StoredPageName name;
        if (!ParseStoredPageName(file, name)) name.file = file;  // media 0: not a page
        known = names_.emplace(file, name).first;
      }
      if (known->second.media != 0) listed.emplace(file, known->second);
    }
  }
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
  return true;
}

bool StoreSearch::PrepareCache(const std::map<QString, StoredPageName> &listed) {
  if (cache_.isEmpty()) return false;
  bool writable = QDir().mkpath(cache_);
  // Checked again once the folder is there: a link may have been put on its way meanwhile.
  if (!CacheOutsideStore(cache_)) {
    cache_.clear();
    return false;
  }
  if (writable && !cacheSwept_) {
    cacheSwept_ = true;
    for (const QString &f : QDir(cache_).entryList(QDir::Files | QDir::Hidden)) {
      // Files of pages that are gone, and what a crash may have left of a write (a hidden
      // temporary file of AtomicFile).
      if (!f.endsWith(kCacheSuffix) || !listed.count(f.chopped(kCacheSuffix.size()))) QFile::remove(cache_ + f);
    }
  }
  return writable;
}

namespace {

// The filters of the request joined to those of the query (in out), so that all of them hold;
// false when no programme can hold them all (two different media, stations or hours).
bool JoinFilters(const SearchRequest &request, SearchFilters &out, QStringList &stations) {
  bool possible = true;
  const auto media = [&](qint16 m) {
    if (m == 0) return;
    possible = possible && (out.media == 0 || out.media == m);
    out.media = m;
  };
  media(request.media);
  media(request.filters.media);
  for (const QDate &d : {request.from, request.filters.from})
    if (d.isValid() && (!out.from.isValid() || d > out.from)) out.from = d;
  for (const QDate &d : {request.to, request.filters.to})
    if (d.isValid() && (!out.to.isValid() || d < out.to)) out.to = d;
  const SearchFilters &r = request.filters;
  for (const QString &station : {out.station, r.station})
    if (!station.isEmpty()) stations << station;
  if (r.hoursFrom >= 0) {
    possible = possible && (out.hoursFrom < 0 || (out.hoursFrom == r.hoursFrom && out.hoursTo == r.hoursTo));
    out.hoursFrom = r.hoursFrom;
    out.hoursTo = r.hoursTo;
  }
  if (r.weekdays) {
    out.weekdays = out.weekdays ? quint8(out.weekdays & r.weekdays) : r.weekdays;
    possible = possible && out.weekdays != 0;
  }
  return possible;
}

// The broadcast date and the start of the current broadcast hour (minutes) of a moment in Japan.
void BroadcastNow(const QDateTime &now, QDate &date, int &minutes) {
  if (!now.isValid()) return;
  const QDateTime japan = InJapan(now);
  const int hour = japan.time().hour();
  date = hour < 5 ? japan.date().addDays(-1) : japan.date();
  minutes = (hour < 5 ? hour + 24 : hour) * 60;
}

}  // namespace

SearchOutcome StoreSearch::Run(const SearchRequest &request, const HitBatchCallback &onBatch, std::stop_token stop) {
  const auto started = std::chrono::steady_clock::now();
  SearchOutcome outcome;
  const auto finish = [&]() -> SearchOutcome {
    outcome.elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    return outcome;
  };
  const ParsedQuery query = ParseQuery(request.query);
  if (query.status != ParsedQuery::Ok) {
    outcome.status = query.status == ParsedQuery::TooLong     ? SearchOutcome::QueryTooLong
                     : query.status == ParsedQuery::BadFilter ? SearchOutcome::BadFilter
                                                              : SearchOutcome::EmptyQuery;
    outcome.message = query.message;
    return finish();
  }
  Context context;
  context.words = query.words;
  context.excluded = query.excluded;
  context.filters = query.filters;
  const bool possible = JoinFilters(request, context.filters, context.stations);
  const SearchFilters &cf = context.filters;
  BroadcastNow(request.now, context.nowDate, context.nowMinutes);
  context.past = request.past;

  std::lock_guard<std::mutex> lock(mutex_);
  std::map<QString, StoredPageName> listed;
  if (!ListPages(listed, outcome)) return finish();
  const bool cacheWritable = PrepareCache(listed);

  // The pages to search: from the current broadcast date on, in date, media and page order, then
  // the past dates in the same order (when past programmes are wanted).
  std::vector<Work> works;
  for (const auto &[file, name] : listed) {
    if (!possible || (cf.media != 0 && name.media != cf.media)) continue;
    if ((cf.from.isValid() && name.date < cf.from) || (cf.to.isValid() && name.date > cf.to)) continue;
    if (context.nowDate.isValid() && !context.past && name.date < context.nowDate) continue;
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
  const QDate nowDate = context.nowDate;
  std::sort(works.begin(), works.end(), [&](const Work &a, const Work &b) {
    const StoredPageName &x = a.entry->name, &y = b.entry->name;
    const bool xPast = nowDate.isValid() && x.date < nowDate, yPast = nowDate.isValid() && y.date < nowDate;
    return std::tie(xPast, x.date, x.media, x.page) < std::tie(yPast, y.date, y.media, y.page);
  });
  Deliver(works, context, request, onBatch, stop, outcome);
  return finish();
}

// The hits of the pages [k, j) of works (one date), in order; those of the current date that are
// over go to todayPast instead. Counts the pages into outcome and lets go of their hits.
std::vector<SearchHit> StoreSearch::TakeDateHits(std::vector<Work> &works, size_t k, size_t j, const QDate &nowDate,
                                                 SearchOutcome &outcome, std::vector<SearchHit> &todayPast) {
  struct Keyed {
    int hour, media, page, cell, programme;
    SearchHit *hit;
  };
  std::vector<Keyed> keyed;
  for (size_t p = k; p < j; ++p) {
    Work &w = works[p];
    outcome.pages += w.skipped || w.linked ? 0 : 1;
    outcome.skippedPages += w.skipped ? 1 : 0;
    outcome.linkedPages += w.linked ? 1 : 0;
    for (Work::Found &f : w.found) keyed.push_back({f.hour, f.hit.media, f.hit.page, f.cell, f.programme, &f.hit});
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
    return std::tie(a.hour, a.media, a.page, a.cell, a.programme) < std::tie(b.hour, b.media, b.page, b.cell, b.programme);
  });
  std::vector<SearchHit> inOrder;
  for (const Keyed &h : keyed) {
    if (works[k].entry->name.date == nowDate && !h.hit->upcoming) todayPast.push_back(std::move(*h.hit));
    else inOrder.push_back(std::move(*h.hit));
  }
  for (size_t p = k; p < j; ++p) {
    works[p].found.clear();
    works[p].found.shrink_to_fit();
  }
  return inOrder;
}

void StoreSearch::Deliver(std::vector<Work> &works, const Context &context, const SearchRequest &request,
                          const HitBatchCallback &onBatch, std::stop_token stop, SearchOutcome &outcome) const {
  // Pages are taken in order by the threads; the hits go out date by date, in order.
  std::mutex m;
  std::condition_variable_any cv;
  std::atomic<size_t> next{0};
  std::atomic<bool> quit{false};
  // Hits counted in order so far (delivered or passed over): a page whose hits all come after
  // the ones wanted needs no hits built.
  std::atomic<qint64> counted{0};
  const qint64 wanted = request.maxHits < 0 ? -1 : std::max<qint64>(0, request.skip) + request.maxHits;
  // The threads keep at most this many pages ahead of the date being handed over, so that the
  // hits found and not yet handed over (a consumer that prints them is slower) stay few.
  constexpr size_t kMaxPagesAhead = 512;
  std::atomic<size_t> handing{0};  // the first page of the date being handed over
  const auto worker = [&]() {
    while (!quit.load() && !stop.stop_requested()) {
      const size_t i = next.fetch_add(1);
      if (i >= works.size()) return;
      if (i >= handing.load() + kMaxPagesAhead) {
        std::unique_lock<std::mutex> g(m);
        if (!cv.wait(g, stop, [&] { return quit.load() || i < handing.load() + kMaxPagesAhead; }) || quit.load()) return;
      }
      ProcessPage(works[i], context, wanted < 0 || counted.load() < wanted);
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

  // Hands hits over in order: those from number request.skip on, up to maxHits of them.
  bool stopped = false;
  const auto deliver = [&](std::vector<SearchHit> &&hits) {
    std::vector<SearchHit> batch;
    for (size_t b = 0; b < hits.size(); ++b) {
      const qint64 number = outcome.hits + qint64(b);
      outcome.upcoming += hits[b].upcoming ? 1 : 0;
      if (number >= request.skip && (request.maxHits < 0 || outcome.delivered + qint64(batch.size()) < request.maxHits))
        batch.push_back(std::move(hits[b]));
    }
    outcome.hits += qint64(hits.size());
    outcome.skipped = std::min(outcome.hits, std::max<qint64>(0, request.skip));
    outcome.delivered += qint64(batch.size());
    counted.store(outcome.hits);
    if (batch.empty() || !onBatch) return;
    if (stop.stop_requested()) stopped = true;
    else onBatch(std::move(batch));
  };
  std::vector<SearchHit> todayPast;  // the current date's past programmes: after the past dates
  for (size_t k = 0; k < works.size() && !stopped;) {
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
    std::vector<SearchHit> inOrder = TakeDateHits(works, k, j, context.nowDate, outcome, todayPast);
    deliver(std::move(inOrder));
    k = j;
    {
      std::lock_guard<std::mutex> g(m);
      handing.store(k);
    }
    cv.notify_all();
  }
  if (!stopped && !stop.stop_requested()) deliver(std::move(todayPast));
  {
    std::lock_guard<std::mutex> g(m);
    quit.store(true);
  }
  cv.notify_all();
  for (std::thread &t : pool) t.join();
  if (stopped || stop.stop_requested()) outcome.status = SearchOutcome::Stopped;
}
