#include "store_search.h"

#include "files.h"

#include "atomic_file.h"
#include "fold.h"
#include "japan_clock.h"
#include "program_folder.h"
#include "postings.h"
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

const QString kIndexSuffix = QStringLiteral(".idx");

QByteArray Native(const QString &path) { return QFile::encodeName(path); }

// Every place of each word in a text, as ranges of the text: one list per word (into all, whose
// room is used again).
using Places = std::vector<std::vector<std::pair<int, int>>>;
struct FoldedUnits {
  std::u16string units;
  std::vector<int> begin, end;  // the text each unit comes from (FoldTextWithMap)
};
void Occurrences(const FoldedUnits &f, const std::vector<std::u16string> &words, Places &all) {
  const qsizetype n = qsizetype(f.units.size());
  all.resize(words.size());
  for (size_t k = 0; k < words.size(); ++k) {
    all[k].clear();
    const qsizetype len = qsizetype(words[k].size());
    for (qsizetype at = FindUnits(f.units.data(), n, 0, words[k].data(), len); at >= 0;
         at = FindUnits(f.units.data(), n, at + len, words[k].data(), len))
      all[k].emplace_back(f.begin[size_t(at)], f.end[size_t(at + len - 1)]);
  }
}

// The marks of a hit within [begin, end) of its cell's text, relative to begin: the places of
// the words, in order, those that touch or overlap joined.
std::vector<std::pair<int, int>> Marks(const Places &places, int begin, int end) {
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
bool ProgrammeMatches(const Places &words, const Places &excluded, int begin, int end) {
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
  h.extract.reserve(to - from + 2);
  if (lead) h.extract += u'…';
  for (QChar c : QStringView(h.text).mid(from, to - from)) h.extract += c == u'\n' ? QChar(u' ') : c;
  if (to < n) h.extract += u'…';
  for (const auto &[b, e] : h.marks)
    if (b >= from && e <= to) h.extractMarks.emplace_back(b - from + lead, e - from + lead);
}

// Writes an index file whole into place. A cache needs no sync to the disk: a file cut short by
// a crash of the system fails the checks and is built again.
bool WriteIndexFile(const QString &path, const QByteArray &bytes) {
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
  from = BroadcastDayHour(from);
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
  if (const qint16 media = MediaOfLetter(m)) filters.media = media;
  else if (m == u"地上波") filters.media = Terrestrial;
  else if (m == u"BS" || m == u"ＢＳ" || m == u"BSデジタル") filters.media = BsDigital;
  else if (m == u"CATV") filters.media = Cable;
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

// What every date of one search needs: the query and the request's filters, joined.
struct StoreSearch::Context {
  std::vector<std::u16string> words, excluded;
  SearchFilters filters;
  QStringList stations;  // folded: the station's folded name holds each
  QDate nowDate;       // the broadcast date now; invalid: no programme is past
  int nowMinutes = 0;  // the start of the current broadcast hour, in minutes of that date
  bool past = true;    // past programmes are wanted
};

struct StoreSearch::Work {
  QDate date;
  std::vector<StoredPageName> pages;  // every page of the date in html/, in media and page order
  qint16 media = 0;                   // the media searched, 0 for all
  bool writeIndex = false;
  // What the pages' files are now.
  enum class File { Page, Link, Unreadable };
  std::vector<File> files;
  std::vector<PageStamp> stamps;
  // Results, written by the thread that processes the date: every programme that matches, with
  // its text, title and extract only when they were built.
  struct Found {
    int hour, media, page, cell, programme;  // the order within the date
    SearchHit hit;
  };
  std::vector<Found> found;
  // Once the date is done: its hits in order, those of the current date that are over apart.
  std::vector<SearchHit> hits, todayPast;
  int searched = 0, skipped = 0, linked = 0, read = 0;  // pages, as SearchOutcome counts them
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

QString StoreSearch::IndexFile(const QDate &date) const {
  if (cache_.isEmpty()) return QString();
  return cache_ + QString::asprintf("%04d%02d%02d", date.year(), date.month(), date.day()) + kIndexSuffix;
}

namespace {

// Whether the index holds exactly the pages that are files now, each in the state it has now.
bool IndexIsCurrent(const DateIndex &index, const std::vector<StoredPageName> &pages,
                    const std::vector<PageStamp> &stamps, const std::vector<bool> &isPage) {
  size_t k = 0;
  for (const DateIndex::Page &p : index.Pages()) {
    while (k < pages.size() && !isPage[k]) ++k;
    if (k == pages.size() || p.file != pages[k].file || !(p.stamp == stamps[k]) || p.state == PageState::Changing)
      return false;
    ++k;
  }
  while (k < pages.size() && !isPage[k]) ++k;
  return k == pages.size();
}

}  // namespace

void StoreSearch::ProcessDate(Work &work, const Context &context, bool buildHits, std::stop_token stop) const {
  const size_t n = work.pages.size();
  work.files.assign(n, Work::File::Page);
  work.stamps.assign(n, PageStamp());
  std::vector<bool> isPage(n, false);
  for (size_t k = 0; k < n; ++k) {
    struct stat st;
    if (::lstat(Native(html_ + work.pages[k].file).constData(), &st) != 0) work.files[k] = Work::File::Unreadable;
    else if (S_ISLNK(st.st_mode)) work.files[k] = Work::File::Link;
    else if (!S_ISREG(st.st_mode) || st.st_size > kMaxPageBytes) work.files[k] = Work::File::Unreadable;
    else work.stamps[k] = PageStampOf(st);
    isPage[k] = work.files[k] == Work::File::Page;
  }
  // The date's index as it is on disk when it holds the pages as they are now, else built anew.
  DateIndex index, old;
  const QString file = IndexFile(work.date);
  bool current = false;
  if (!file.isEmpty() && old.OpenFile(file, work.date)) {
    current = IndexIsCurrent(old, work.pages, work.stamps, isPage);
    if (current) index = std::move(old);
  }
  if (!current && !BuildIndex(work, old, index, true, stop)) return;
  bool unsearched = false;
  if (!FindProgrammes(work, context, index, buildHits)) {
    // A part of the file failed its checks: the date is read again from its pages.
    work.found.clear();
    DateIndex none;
    if (!BuildIndex(work, none, index, false, stop)) return;
    // One just built should not fail; should it, its pages count as not read.
    unsearched = !FindProgrammes(work, context, index, buildHits);
    if (unsearched) work.found.clear();
  }
  // The counts of the pages of the media searched.
  for (size_t k = 0; k < n; ++k) {
    if (work.media != 0 && work.pages[k].media != work.media) continue;
    if (work.files[k] == Work::File::Link) ++work.linked;
    else if (work.files[k] == Work::File::Unreadable) ++work.skipped;
  }
  for (const DateIndex::Page &p : index.Pages()) {
    if (work.media != 0 && p.media != work.media) continue;
    if (p.state == PageState::Unreadable || unsearched) ++work.skipped;
    else ++work.searched;
  }
}

bool StoreSearch::BuildIndex(Work &work, DateIndex &old, DateIndex &index, bool carryOver, std::stop_token stop) const {
  std::vector<IndexedPage> pages;
  for (size_t k = 0; k < work.pages.size(); ++k) {
    if (work.files[k] != Work::File::Page) continue;
    if (stop.stop_requested()) return false;
    const StoredPageName &name = work.pages[k];
    IndexedPage page;
    bool carried = false;
    if (carryOver) {
      // A page that the old index holds in the state it has now comes from there.
      for (int i = 0; i < int(old.Pages().size()) && !carried; ++i) {
        const DateIndex::Page &p = old.Pages()[size_t(i)];
        if (p.file == name.file && p.stamp == work.stamps[k] && p.state != PageState::Changing)
          carried = old.ReadPage(i, page);
      }
    }
    if (!carried) {
      const PageFile file = ReadPageFile(html_ + name.file);
      if (file.status == PageFile::Read) {
        page = IndexListingPage(ReadListingPage(file.bytes));
        // A page that changed while it was read is searched as read, and read again next time.
        page.state = file.stamp.size >= 0 ? PageState::Indexed : PageState::Changing;
        ++work.read;
      } else {
        page.state = PageState::Unreadable;
      }
      page.stamp = work.stamps[k];
    }
    page.file = name.file;
    page.media = name.media;
    page.page = name.page;
    pages.push_back(std::move(page));
  }
  QByteArray bytes = BuildDateIndex(work.date, pages, stop);
  pages.clear();
  if (bytes.isEmpty()) return false;  // stopped
  const QString file = IndexFile(work.date);
  if (work.writeIndex && !file.isEmpty()) WriteIndexFile(file, bytes);
  return index.OpenBytes(std::move(bytes), work.date);
}

bool StoreSearch::FindProgrammes(Work &work, const Context &context, DateIndex &index, bool buildHits) const {
  const SearchFilters &f = context.filters;
  if (f.weekdays && !(f.weekdays & (1u << (work.date.dayOfWeek() - 1)))) return true;
  CellSet cells;
  if (!index.Candidates(context.words, cells)) return false;
  // The cells of the pages of the media searched.
  const std::vector<DateIndex::Page> &pages = index.Pages();
  std::vector<quint32> ids;
  for (quint32 id : cells.Cells()) {
    const auto page = std::upper_bound(pages.begin(), pages.end(), id,
                                       [](quint32 c, const DateIndex::Page &p) { return c < p.firstCell; }) - 1;
    if (work.media == 0 || page->media == work.media) ids.push_back(id);
  }
  if (ids.empty()) return true;
  std::vector<IndexedCell> decoded;
  QStringList strings;
  if (!index.ReadCells(ids, decoded) || !index.Strings(strings)) return false;
  work.found.reserve(work.found.size() + ids.size());
  const auto string = [&strings](qint32 i) { return i < 0 || i >= strings.size() ? QString() : strings[i]; };
  for (size_t k = 0; k < ids.size(); ++k) {
    const IndexedCell &cell = decoded[k];
    const DateIndex::Page &page = *(std::upper_bound(pages.begin(), pages.end(), ids[k],
                                                     [](quint32 c, const DateIndex::Page &p) { return c < p.firstCell; }) - 1);
    const QString station = string(cell.station);
    if (!context.stations.isEmpty()) {
      const QString folded = FoldReference(station);
      if (!std::all_of(context.stations.begin(), context.stations.end(), [&](const QString &s) { return folded.contains(s); }))
        continue;
    }
    const QString anchor = string(cell.anchor);
    const int hour = anchor.isEmpty() ? -1 : HourOfAnchor(anchor);
    const QString &text = cell.text;
    thread_local FoldedUnits folded;
    FoldTextWithMap(text, folded.units, folded.begin, folded.end);
    thread_local Places places, excluded;
    Occurrences(folded, context.words, places);
    Occurrences(folded, context.excluded, excluded);
    for (int j = 0; j < int(cell.programmes.size()); ++j) {
      const CellProgramme &p = cell.programmes[size_t(j)];
      if (!ProgrammeMatches(places, excluded, int(p.textBegin), int(p.textEnd))) continue;
      // The hour the programme counts in: its start, or its row's without a time.
      const int dayHour = p.start >= 0 ? p.start / 60 : BroadcastDayHour(hour);
      if (f.hoursFrom >= 0 && !(dayHour >= f.hoursFrom && dayHour < f.hoursTo) &&
          !(dayHour + 24 >= f.hoursFrom && dayHour + 24 < f.hoursTo))
        continue;
      SearchHit h;
      h.date = work.date;
      h.media = page.media;
      h.page = page.page;
      h.file = page.file;
      h.anchor = anchor;
      h.hour = hour;
      h.station = station;
      h.start = p.start;
      h.end = p.end;
      const int end = p.start >= 0 ? p.end : (dayHour + 1) * 60;
      h.upcoming = !context.nowDate.isValid() || work.date > context.nowDate ||
                   (work.date == context.nowDate && end > context.nowMinutes);
      if (!h.upcoming && !context.past) continue;
      if (buildHits) {
        h.text = text.mid(int(p.textBegin), int(p.textEnd - p.textBegin));
        h.title = text.mid(int(p.titleBegin), int(p.titleEnd - p.titleBegin));
        h.titleAt = p.titleEnd > p.titleBegin ? int(p.titleBegin - p.textBegin) : -1;
        h.marks = Marks(places, int(p.textBegin), int(p.textEnd));
        MakeExtract(h, p.titleEnd > p.titleBegin ? int(p.titleEnd - p.textBegin) : 0);
      }
      work.found.push_back({dayHour, page.media, page.page, int(ids[k]), j, std::move(h)});
    }
  }
  return true;
}

bool StoreSearch::ListPages(std::vector<StoredPageName> &listed, SearchOutcome &outcome) {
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
      StoredPageName name;
      if (ParseStoredPageName(file, name)) listed.push_back(std::move(name));
    }
  }
  std::sort(listed.begin(), listed.end(), [](const StoredPageName &a, const StoredPageName &b) {
    return std::tie(a.date, a.media, a.page) < std::tie(b.date, b.media, b.page);
  });
  // Dates that are gone leave the index.
  std::set<QDate> dates;
  for (const StoredPageName &name : listed) dates.insert(name.date);
  for (const QDate &d : dates_)
    if (!dates.count(d) && !cache_.isEmpty()) QFile::remove(IndexFile(d));
  dates_ = std::move(dates);
  return true;
}

bool StoreSearch::PrepareCache() {
  if (cache_.isEmpty()) return false;
  bool writable = QDir().mkpath(cache_);
  // Checked again once the folder is there: a link may have been put on its way meanwhile.
  if (!CacheOutsideStore(cache_)) {
    cache_.clear();
    return false;
  }
  if (writable && !cacheSwept_) {
    cacheSwept_ = true;
    // Files of dates that are gone, of older formats (a file a page), and what a crash may have
    // left of a write (a hidden temporary file of AtomicFile): every file that is not the index
    // of a date with pages.
    const QByteArray folder = Native(cache_);
    if (DIR *dir = ::opendir(folder.constData())) {
      while (const dirent *d = ::readdir(dir)) {
        const QByteArrayView name(d->d_name);
        if (name == "." || name == ".." || d->d_type == DT_DIR) continue;
        const auto digit = [&](int k) { return name[k] - '0'; };
        bool wanted = name.size() == 12 && name.endsWith(".idx");
        for (int k = 0; k < 8 && wanted; ++k) wanted = name[k] >= '0' && name[k] <= '9';
        wanted = wanted && dates_.count(QDate(digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3),
                                              digit(4) * 10 + digit(5), digit(6) * 10 + digit(7)));
        if (!wanted) ::unlinkat(::dirfd(dir), d->d_name, 0);
      }
      ::closedir(dir);
    }
  }
  return writable;
}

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

namespace {

// The broadcast date and the start of the current broadcast hour (minutes) of a moment in Japan.
void BroadcastNow(const QDateTime &now, QDate &date, int &minutes) {
  if (!now.isValid()) return;
  const BroadcastHour b = BroadcastHourAt(now);
  date = b.date;
  minutes = b.hour * 60;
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
  std::vector<StoredPageName> listed;
  if (!ListPages(listed, outcome)) return finish();
  const bool cacheWritable = PrepareCache();

  // The dates to search: from the current broadcast date on, then the past dates (when past
  // programmes are wanted); each with every page of the date, whose index holds them all.
  std::vector<Work> works;
  for (const StoredPageName &name : listed) {
    if (!possible) break;
    if ((cf.from.isValid() && name.date < cf.from) || (cf.to.isValid() && name.date > cf.to)) continue;
    if (context.nowDate.isValid() && !context.past && name.date < context.nowDate) continue;
    if (works.empty() || works.back().date != name.date) {
      works.emplace_back();
      works.back().date = name.date;
      works.back().media = cf.media;
      works.back().writeIndex = cacheWritable;
    }
    works.back().pages.push_back(name);
  }
  if (cf.media != 0) {
    std::erase_if(works, [&](const Work &w) {
      return std::none_of(w.pages.begin(), w.pages.end(), [&](const StoredPageName &p) { return p.media == cf.media; });
    });
  }
  const QDate nowDate = context.nowDate;
  std::stable_partition(works.begin(), works.end(), [&](const Work &w) { return !nowDate.isValid() || w.date >= nowDate; });
  Deliver(works, context, request, onBatch, stop, outcome);
  return finish();
}

// Puts the hits of a date's work in order, those of the current date that are over apart.
void StoreSearch::OrderHits(Work &work, const QDate &nowDate) {
  std::vector<Work::Found *> keyed;
  keyed.reserve(work.found.size());
  for (Work::Found &f : work.found) keyed.push_back(&f);
  std::sort(keyed.begin(), keyed.end(), [](const Work::Found *a, const Work::Found *b) {
    return std::tie(a->hour, a->media, a->page, a->cell, a->programme) < std::tie(b->hour, b->media, b->page, b->cell, b->programme);
  });
  work.hits.reserve(keyed.size());
  for (Work::Found *f : keyed) {
    if (work.date == nowDate && !f->hit.upcoming) work.todayPast.push_back(std::move(f->hit));
    else work.hits.push_back(std::move(f->hit));
  }
  work.found.clear();
  work.found.shrink_to_fit();
}

namespace {

// Hands a date's hits over in order: those from number request.skip on, up to maxHits of them
// (none once a stop is requested); all are counted.
void HandOver(std::vector<SearchHit> &&hits, const SearchRequest &request, const HitBatchCallback &onBatch,
              std::stop_token stop, SearchOutcome &outcome) {
  const qint64 first = outcome.hits, n = qint64(hits.size());
  for (const SearchHit &h : hits) outcome.upcoming += h.upcoming ? 1 : 0;
  std::vector<SearchHit> batch;
  if (first >= request.skip && (request.maxHits < 0 || outcome.delivered + n <= request.maxHits)) {
    batch = std::move(hits);
  } else {
    for (qint64 b = 0; b < n; ++b)
      if (first + b >= request.skip && (request.maxHits < 0 || outcome.delivered + qint64(batch.size()) < request.maxHits))
        batch.push_back(std::move(hits[size_t(b)]));
  }
  outcome.hits += n;
  outcome.skipped = std::min(outcome.hits, std::max<qint64>(0, request.skip));
  outcome.delivered += qint64(batch.size());
  if (!batch.empty() && onBatch && !stop.stop_requested()) onBatch(std::move(batch));
}

// The threads keep at most this many dates, and hits, ahead of the date being handed over, so
// that the hits found and not yet handed over (a consumer that prints them is slower) stay few:
// a thread takes the next date only within those bounds (the date being handed over always),
// and each date handed over opens them for one waiting thread.
constexpr size_t kMaxDatesAhead = 64;
constexpr size_t kMaxHitsAhead = 8000;

// No more threads than the processors the process may run on (its CPU affinity): more would
// only take turns, and a stopped search would have more dates still to finish.
int SearchThreads(size_t dates) {
  return int(std::min<size_t>({size_t(kMaxSearchThreads), size_t(std::max(1, QThread::idealThreadCount())), dates}));
}

}  // namespace

void StoreSearch::Deliver(std::vector<Work> &works, const Context &context, const SearchRequest &request,
                          const HitBatchCallback &onBatch, std::stop_token stop, SearchOutcome &outcome) const {
  // Dates are taken in order by the threads; the hits go out date by date, in order. The
  // receiver waits on one condition (the date it hands over is done), the threads that are too
  // far ahead on another (the receiver has moved on).
  std::mutex m;
  std::condition_variable_any dateDone, movedOn;
  bool quit = false;
  // Hits counted in order so far (delivered or passed over): a date whose hits all come after
  // the ones wanted needs no hits built.
  std::atomic<qint64> counted{0};
  const qint64 wanted = request.maxHits < 0 ? -1 : std::max<qint64>(0, request.skip) + request.maxHits;
  size_t next = 0;     // the next date to take (under m)
  size_t handing = 0;  // the date being handed over (under m)
  size_t held = 0;     // hits of the dates done and not yet handed over (under m)
  const auto worker = [&]() {
    while (true) {
      size_t i = 0;
      {
        std::unique_lock<std::mutex> g(m);
        const auto go = [&] {
          return quit || next >= works.size() || next == handing ||
                 (next < handing + kMaxDatesAhead && held < kMaxHitsAhead);
        };
        if (!movedOn.wait(g, stop, go) || quit || next >= works.size()) return;
        i = next++;
      }
      ProcessDate(works[i], context, wanted < 0 || counted.load() < wanted, stop);
      OrderHits(works[i], context.nowDate);
      std::lock_guard<std::mutex> g(m);
      works[i].done = true;
      held += works[i].hits.size() + works[i].todayPast.size();
      if (i == handing) dateDone.notify_one();
    }
  };
  std::vector<std::thread> pool;
  for (int t = SearchThreads(works.size()); t > 0; --t) pool.emplace_back(worker);

  bool stopped = false;
  const auto deliver = [&](std::vector<SearchHit> &&hits) {
    HandOver(std::move(hits), request, onBatch, stop, outcome);
    counted.store(outcome.hits);
    if (stop.stop_requested()) stopped = true;
  };
  std::vector<SearchHit> todayPast;  // the current date's past programmes: after the past dates
  for (size_t k = 0; k < works.size() && !stopped; ++k) {
    {
      std::unique_lock<std::mutex> g(m);
      if (!dateDone.wait(g, stop, [&]() { return works[k].done; })) {
        stopped = true;
        break;
      }
    }
    Work &w = works[k];
    {
      std::lock_guard<std::mutex> g(m);
      held -= w.hits.size() + w.todayPast.size();
    }
    outcome.pages += w.searched;
    outcome.skippedPages += w.skipped;
    outcome.linkedPages += w.linked;
    outcome.pagesRead += w.read;
    for (SearchHit &h : w.todayPast) todayPast.push_back(std::move(h));
    w.todayPast.clear();
    deliver(std::move(w.hits));
    w.hits = std::vector<SearchHit>();
    std::lock_guard<std::mutex> g(m);
    handing = k + 1;
    movedOn.notify_one();
  }
  if (!stopped && !stop.stop_requested()) deliver(std::move(todayPast));
  {
    std::lock_guard<std::mutex> g(m);
    quit = true;
  }
  movedOn.notify_all();
  for (std::thread &t : pool) t.join();
  if (stopped || stop.stop_requested()) outcome.status = SearchOutcome::Stopped;
}
