// The search before the inverted index, as it stood, on one thread and without its cache: the
// page files listed and read as it read them, each cell's folded text scanned for the longest
// word first, the hits of a cell's programmes built and ordered as it built and ordered them.
#include "reference_scan.h"

#include "fold.h"
#include "japan_clock.h"
#include "page_reader.h"
#include "programmes.h"
#include "store_pages.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <tuple>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace search_test {

namespace {

// Every place of each word in a text, as ranges of the text: one list per word.
std::vector<std::vector<std::pair<int, int>>> Occurrences(const FoldedText &f, const std::vector<std::u16string> &words) {
  const auto *units = reinterpret_cast<const char16_t *>(f.folded.utf16());
  // Every word gets a list, empty when it has no place, so the callers can tell that a word is
  // missing.
  std::vector<std::vector<std::pair<int, int>>> all(words.size());
  for (size_t k = 0; k < words.size(); ++k) {
    const qsizetype len = qsizetype(words[k].size());
    // The next search starts after the whole match, so places of one word do not overlap: "aa" in
    // "aaaa" gives 0 and 2. The folded positions are mapped back through begin of the first unit
    // and end of the last, so a match on ﾄﾞﾗﾏ covers all its half-width units in the cell's own
    // text.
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
  // The lists come one per word, so the ranges must be put in text order before neighbours can be
  // joined.
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<int, int>> merged;
  for (const auto &r : ranges) {
    // Ranges {0,3} and {3,7} become {0,7}. The larger end is kept because a range may lie wholly
    // inside the one before it.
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
  // Stricter than for the wanted words: one shared unit is enough. For a programme at [0,10), a
  // place at [9,12) does not count as a find but does exclude.
  for (const auto &list : excluded)
    if (std::any_of(list.begin(), list.end(), [&](const auto &r) { return r.first < end && r.second > begin; }))
      return false;
  return true;
}

// A short piece of a hit's text around its first match after the title (or the text after the
// title when the words are only there): some characters before it, more after, "…" where cut,
// line breaks as blanks; with the marks that fall within it.
constexpr int kExtractBefore = 20, kExtractAfter = 60;
// Needs h.text and h.marks already set, with the marks in text order, since the first one at or
// after descriptionBegin is taken as the match. With descriptionBegin 10 and a match at 50 in a
// long text, the piece is [30,110) and the match's mark starts at 21, after the "…".
void MakeExtract(SearchHit &h, int descriptionBegin) {
  int anchor = descriptionBegin;
  for (const auto &[b, e] : h.marks) {
    if (b >= descriptionBegin) {
      anchor = b;
      break;
    }
  }
  const int n = int(h.text.size());
  // Decided before blanks are skipped, so that dropping blanks alone does not put a "…" in front.
  const int lead = anchor - kExtractBefore > descriptionBegin ? 1 : 0;  // text before it is left out
  int from = std::max(descriptionBegin, anchor - kExtractBefore);
  // Blanks at its start go (up to the match, or all when the match is only in the title).
  const int limit = anchor > descriptionBegin ? anchor : n;
  while (from < limit && (h.text[from] == u' ' || h.text[from] == u'\n')) ++from;
  if (from >= n) return;  // nothing after the title
  // The length after is counted from the match, not from the start of the piece, so a piece can
  // hold up to 80 characters. Where blanks were skipped past the anchor, it is counted from the
  // first character kept.
  const int to = std::min(n, std::max(anchor, from) + kExtractAfter);
  QString piece = h.text.mid(from, to - from);
  // One character for one, so the mark positions still hold.
  piece.replace(u'\n', u' ');
  h.extract = (lead ? QStringLiteral("…") : QString()) + piece + (to < n ? QStringLiteral("…") : QString());
  // A mark cut by either end of the piece is dropped whole; the others move by one when a "…"
  // stands in front.
  for (const auto &[b, e] : h.marks)
    if (b >= from && e <= to) h.extractMarks.emplace_back(b - from + lead, e - from + lead);
}

// The cells (indices, in page order) whose folded text holds every word, the longest first.
std::vector<int> FindCells(const std::vector<QString> &folded, const std::vector<std::u16string> &words) {
  // Needs at least one word. Of words of equal length the first is taken.
  size_t primary = 0;
  for (size_t k = 1; k < words.size(); ++k)
    if (words[k].size() > words[primary].size()) primary = k;
  std::vector<int> cells;
  for (int c = 0; c < int(folded.size()); ++c) {
    const auto *units = reinterpret_cast<const char16_t *>(folded[size_t(c)].utf16());
    const qsizetype n = folded[size_t(c)].size();
    bool all = FindUnits(units, n, 0, words[primary].data(), qsizetype(words[primary].size())) >= 0;
    for (size_t k = 0; k < words.size() && all; ++k)
      if (k != primary) all = FindUnits(units, n, 0, words[k].data(), qsizetype(words[k].size())) >= 0;
    // This only says the words are somewhere in the cell; they may stand in different programmes,
    // which ProgrammeMatches sorts out later.
    if (all) cells.push_back(c);
  }
  return cells;
}

}  // namespace

struct ReferenceScan::Page {
  ListingPage listing;
  std::vector<Programme> programmes;
  std::vector<QString> folded;  // each cell's
};

// On failure returns null with exactly one of the two flags set. The pointer belongs to pages_ and
// holds until a later Read finds the same file with other bytes.
const ReferenceScan::Page *ReferenceScan::Read(const QString &file, bool &linked, bool &unreadable) {
  const QString path = html_ + u'/' + file;
  struct stat st;
  linked = unreadable = false;
  // lstat does not follow links, so a symbolic link fails the regular-file test here and is told
  // apart from other failures just below.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPageBytes) {
    linked = ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    unreadable = !linked;
    return nullptr;
  }
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    unreadable = true;
    return nullptr;
  }
  const QByteArray bytes = f.readAll();
  auto &kept = pages_[file];
  // The whole contents are compared, so a page rewritten with the same size and time is still
  // parsed anew.
  if (!kept.second || kept.first != bytes) {
    auto page = std::make_shared<Page>();
    page->listing = ReadListingPage(bytes);
    page->programmes = ReadProgrammes(page->listing);
    // Kept in step with the cells: folded[i] belongs to cells[i], and FindCells returns indices
    // that serve for both.
    for (const ListingCell &c : page->listing.cells) page->folded.push_back(FoldText(c.text));
    kept = {bytes, page};
  }
  return kept.second.get();
}

ReferenceAnswer ReferenceScan::Run(const SearchRequest &request) {
  ReferenceAnswer a;
  SearchOutcome &outcome = a.outcome;
  const ParsedQuery query = ParseQuery(request.query);
  if (query.status != ParsedQuery::Ok) {
    outcome.status = query.status == ParsedQuery::TooLong     ? SearchOutcome::QueryTooLong
                     : query.status == ParsedQuery::BadFilter ? SearchOutcome::BadFilter
                                                              : SearchOutcome::EmptyQuery;
    outcome.message = query.message;
    return a;
  }
  SearchFilters f = query.filters;
  QStringList stations;
  // When the filters cannot be met together, the folder is still opened, so an unreadable store is
  // reported; then all names are dropped.
  const bool possible = JoinFilters(request, f, stations);
  QDate nowDate;
  int nowMinutes = 0;
  if (request.now.isValid()) {
    const BroadcastHour b = BroadcastHourAt(request.now);
    nowDate = b.date;
    // The start of the current hour, not the minute: at 6:10 this is 360, so a programme that
    // ended at 6:05 (365) still counts as upcoming.
    nowMinutes = b.hour * 60;
  }

  // The pages, as the folder lists them.
  std::vector<StoredPageName> names;
  DIR *dir = ::opendir(QFile::encodeName(html_).constData());
  if (!dir) {
    outcome.status = SearchOutcome::StoreUnreadable;
    return a;
  }
  while (const dirent *d = ::readdir(dir)) {
    // Links are let through so that Read can count them, and unknown types because some file
    // systems do not report one.
    if (d->d_type != DT_REG && d->d_type != DT_UNKNOWN && d->d_type != DT_LNK) continue;
    StoredPageName name;
    if (ParseStoredPageName(QFile::decodeName(d->d_name), name)) names.push_back(name);
  }
  ::closedir(dir);
  std::erase_if(names, [&](const StoredPageName &n) {
    return !possible || (f.media != 0 && n.media != f.media) || (f.from.isValid() && n.date < f.from) ||
           (f.to.isValid() && n.date > f.to) || (nowDate.isValid() && !request.past && n.date < nowDate);
  });
  // Past dates go behind the others: with today the 21st, the order is 21, 22, 20. Pages of one
  // date stay adjacent, which the grouping loop below relies on.
  std::sort(names.begin(), names.end(), [&](const StoredPageName &x, const StoredPageName &y) {
    const bool xPast = nowDate.isValid() && x.date < nowDate, yPast = nowDate.isValid() && y.date < nowDate;
    return std::tie(xPast, x.date, x.media, x.page) < std::tie(yPast, y.date, y.media, y.page);
  });

  struct Found {
    int hour, media, page, cell, programme;
    SearchHit hit;
  };
  std::vector<SearchHit> todayPast;
  // Counts every hit but hands over only those in the requested window, numbered across batches.
  // With skip 3, maxHits 3 and a first batch of 6, numbers 3 to 5 are delivered and later batches
  // only add to the counts. A negative maxHits means no limit.
  const auto deliver = [&](std::vector<SearchHit> &&hits) {
    for (size_t b = 0; b < hits.size(); ++b) {
      const qint64 number = outcome.hits + qint64(b);
      outcome.upcoming += hits[b].upcoming ? 1 : 0;
      if (number >= request.skip && (request.maxHits < 0 || outcome.delivered < request.maxHits)) {
        a.hits.push_back(std::move(hits[b]));
        ++outcome.delivered;
      }
    }
    outcome.hits += qint64(hits.size());
    outcome.skipped = std::min(outcome.hits, std::max<qint64>(0, request.skip));
  };
  // One round per date: k is its first page, and j runs to the first page of the next date.
  for (size_t k = 0; k < names.size();) {
    size_t j = k;
    std::vector<Found> found;
    for (; j < names.size() && names[j].date == names[k].date; ++j) {
      const StoredPageName &name = names[j];
      bool linked = false, unreadable = false;
      const Page *page = Read(name.file, linked, unreadable);
      outcome.linkedPages += linked ? 1 : 0;
      outcome.skippedPages += unreadable ? 1 : 0;
      if (!page) continue;
      ++outcome.pages;
      // Bit 0 is Monday and bit 6 Sunday; a mask of 0 lets every day through. The page has already
      // been counted by now.
      if (f.weekdays && !(f.weekdays & (1u << (name.date.dayOfWeek() - 1)))) continue;
      for (int cell : FindCells(page->folded, query.words)) {
        const ListingCell &c = page->listing.cells[size_t(cell)];
        const QString station = c.station < 0 ? QString() : page->listing.stations[c.station];
        if (!stations.isEmpty()) {
          const QString folded = FoldReference(station);
          if (!std::all_of(stations.begin(), stations.end(), [&](const QString &s) { return folded.contains(s); })) continue;
        }
        const QString anchor = c.anchor < 0 ? QString() : page->listing.anchors[c.anchor];
        const int hour = anchor.isEmpty() ? -1 : HourOfAnchor(anchor);
        const QString &text = c.text;
        // Folded again with the map back to the original text, which the kept folded text lacks.
        const FoldedText folded = FoldTextWithMap(text);
        const auto places = Occurrences(folded, query.words);
        const auto excluded = Occurrences(folded, query.excluded);
        for (int p = 0; p < int(page->programmes.size()); ++p) {
          const Programme &prog = page->programmes[size_t(p)];
          if (prog.cell != cell || !ProgrammeMatches(places, excluded, prog.textBegin, prog.textEnd)) continue;
          // A programme's own time wins over its row: a start of 25:10 (1510) gives hour 25.
          const int dayHour = prog.start >= 0 ? prog.start / 60 : BroadcastDayHour(hour);
          // The hour is also tried a day later, so a range of 22 to 30 takes in hour 5 as 29. The
          // end of the range is exclusive.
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
          h.start = prog.start;
          h.end = prog.end;
          // Without a time, a programme counts as lasting to the end of its row's hour: hour 13
          // gives 840.
          const int end = prog.start >= 0 ? prog.end : (dayHour + 1) * 60;
          h.upcoming = !nowDate.isValid() || name.date > nowDate || (name.date == nowDate && end > nowMinutes);
          if (!h.upcoming && !request.past) continue;
          h.text = text.mid(prog.textBegin, prog.textEnd - prog.textBegin);
          h.title = text.mid(prog.titleBegin, prog.titleEnd - prog.titleBegin);
          h.titleAt = prog.titleEnd > prog.titleBegin ? prog.titleBegin - prog.textBegin : -1;
          h.marks = Marks(places, prog.textBegin, prog.textEnd);
          // Must follow the text and marks, which it reads. Without a title the whole text counts
          // as description.
          MakeExtract(h, prog.titleEnd > prog.titleBegin ? prog.titleEnd - prog.textBegin : 0);
          found.push_back({dayHour, name.media, name.page, cell, p, std::move(h)});
        }
      }
    }
    // Hours come before media, so one date's hits from different pages interleave; broadcast hours
    // put 25 after 23.
    std::stable_sort(found.begin(), found.end(), [](const Found &x, const Found &y) {
      return std::tie(x.hour, x.media, x.page, x.cell, x.programme) < std::tie(y.hour, y.media, y.page, y.cell, y.programme);
    });
    std::vector<SearchHit> inOrder;
    for (Found &h : found) {
      // Only today is split. Past dates need no holding back, as the sort already put them after
      // the upcoming ones.
      if (names[k].date == nowDate && !h.hit.upcoming) todayPast.push_back(std::move(h.hit));
      else inOrder.push_back(std::move(h.hit));
    }
    deliver(std::move(inOrder));
    k = j;
  }
  // Today's finished programmes come last of all, after the past dates, so they can be delivered
  // only when every date is done.
  deliver(std::move(todayPast));
  return a;
}

}  // namespace search_test
