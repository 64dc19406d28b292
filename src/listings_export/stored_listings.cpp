/*
 * Turns stored page files into ListedProgramme records. ListStoredPages picks the file names in a
 * range, ReadStoredPage loads one of them, and ListProgrammes parses its bytes and keeps what
 * Listed accepts. FindStoredProgramme takes the same route for a single page, so a clicked
 * programme has the same fields as an exported one. ForEachInParallel knows nothing of pages; it
 * spreads calls over threads for work such as ReadStoredPage, which keeps its results in its own
 * return value.
 */
#include "stored_listings.h"

#include "japan_clock.h"
#include "page_reader.h"
#include "programmes.h"

#include <QCryptographicHash>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <tuple>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxThreads = 16;

QByteArray Native(const QString &path) { return QFile::encodeName(path); }

QString OneLine(QString text) {
  text.replace(u'\n', u' ');
  return text;
}

// For comparing names whose spacing may differ: "東京 放送" and "東京放送" become equal. The ideographic
// space counts as a blank too.
QString WithoutBlanks(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text)
    if (!c.isSpace()) out += c;
  return out;
}

// A programme of the page as the export formats take it, or false when it is none of theirs.
bool Listed(const StoredPageName &name, const ListingPage &page, const Programme &p, ListedProgramme &out) {
  const ListingCell &cell = page.cells[size_t(p.cell)];
  // A negative start means no time and a negative station no named column; both must be ruled out
  // before station is used as an index below.
  if (p.start < 0 || p.start >= kBroadcastDayEnd || cell.station < 0) return false;
  out.station = OneLine(page.stations[cell.station]).trimmed();
  if (out.station.isEmpty()) return false;
  out.title = OneLine(p.title);
  out.description = p.description;
  // With no bold title, "天気予報\n全国の天気" becomes the title 天気予報 and the description 全国の天気; a single
  // line becomes the title and leaves the description empty.
  if (out.title.isEmpty()) {
    const qsizetype lineEnd = out.description.indexOf(u'\n');
    out.title = (lineEnd < 0 ? out.description : out.description.left(lineEnd)).trimmed();
    out.description = lineEnd < 0 ? QString() : out.description.mid(lineEnd + 1).trimmed();
  }
  if (out.title.isEmpty()) return false;
  out.date = name.date;
  out.media = name.media;
  out.page = name.page;
  out.start = p.start;
  // An end before the start becomes the start, and one past 29:00 is cut to it. As the start is
  // already known to lie before 29:00, the cut cannot put the end before the start.
  out.end = std::min(std::max(p.end, p.start), kBroadcastDayEnd);
  out.marks = p.marks;
  out.file = name.file;
  out.anchor = cell.anchor < 0 ? QString() : page.anchors[cell.anchor];
  out.column = cell.column;
  return true;
}

}  // namespace

QDateTime BroadcastTime(const QDate &date, int minutes) {
  // 25:10 is 1510 minutes: 1510 / 1440 adds one day and the remaining 70 minutes are 01:10. The
  // minutes must not be negative, or QTime becomes invalid.
  return JapanTime(date.addDays(minutes / (24 * 60)), QTime(minutes % (24 * 60) / 60, minutes % 60));
}

QString ChannelId(qint16 media, qint16 page, const QString &station) {
  const char letter = media == Terrestrial ? 't' : media == BsDigital ? 'b' : 'c';
  // The name is hashed exactly as stored, inner blanks included, so another spelling of a station
  // gives another channel and, through CalendarUid, another event.
  const QByteArray hash = QCryptographicHash::hash(station.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
  return QStringLiteral("%1%2-%3.kanvuro").arg(QLatin1Char(letter)).arg(page).arg(QLatin1String(hash));
}

std::vector<ListedProgramme> ListProgrammes(const StoredPageName &name, QByteArrayView sjisBytes) {
  const ListingPage page = ReadListingPage(sjisBytes);
  std::vector<ListedProgramme> out;
  for (const Programme &p : ReadProgrammes(page)) {
    ListedProgramme listed;
    if (Listed(name, page, p, listed)) out.push_back(std::move(listed));
  }
  return out;
}

StorePageList ListStoredPages(const ListingsRange &range) {
  StorePageList list;
  list.folder = HtmlFolder();
  const QString &html = list.folder;
  DIR *dir = ::opendir(Native(html).constData());
  if (!dir) {
    // Kept at once, because the calls that build the message may change errno.
    const int error = errno;
    list.status = error == ENOENT ? StorePageList::NoStore : StorePageList::StoreUnreadable;
    list.message = error == ENOENT ? QStringLiteral("番組表のフォルダがありません: %1").arg(html)
                                   : QStringLiteral("番組表のフォルダを読めません: %1 (%2)")
                                         .arg(html, QString::fromLocal8Bit(std::strerror(error)));
    return list;
  }
  while (const dirent *d = ::readdir(dir)) {
    // Some file systems report DT_UNKNOWN, so such entries stay and the name decides. Links stay
    // as well: ReadStoredPage then reports a status for them that the caller can count, where
    // dropping them here would hide them.
    if (d->d_type != DT_REG && d->d_type != DT_UNKNOWN && d->d_type != DT_LNK) continue;
    StoredPageName name;
    if (!ParseStoredPageName(QFile::decodeName(d->d_name), name)) continue;
    if (range.media != 0 && name.media != range.media) continue;
    if ((range.from.isValid() && name.date < range.from) || (range.to.isValid() && name.date > range.to)) continue;
    list.pages.push_back(name);
  }
  ::closedir(dir);
  // readdir gives no useful order, so the documented one is made here.
  std::sort(list.pages.begin(), list.pages.end(), [](const StoredPageName &a, const StoredPageName &b) {
    return std::tie(a.media, a.page, a.date) < std::tie(b.media, b.page, b.date);
  });
  return list;
}

ReadPageResult ReadStoredPage(const QString &folder, const StoredPageName &name) {
  ReadPageResult result;
  const PageFile file = ReadPageFile(folder + name.file);
  result.status = file.status;
  // For any other status the programmes stay empty, so a caller has to look at status to tell an
  // unreadable page from one without programmes.
  if (file.status == PageFile::Read) result.programmes = ListProgrammes(name, file.bytes);
  return result;
}

std::optional<ListedProgramme> FindStoredProgramme(const QString &file, const ProgrammePlace &place) {
  StoredPageName name;
  // The name is parsed before it is joined to the folder, so text that is no page name, such as
  // one with a path in it, never reaches the file system.
  if (place.start < 0 || place.ordinal < 0 || !ParseStoredPageName(file, name)) return std::nullopt;
  ReadPageResult page = ReadStoredPage(HtmlFolder(), name);
  constexpr int kDay = 24 * 60;
  const QString station = WithoutBlanks(place.station);
  // Pointers into page.programmes, which must not grow or be reordered while they are in use.
  std::vector<ListedProgramme *> matches;
  for (ListedProgramme &p : page.programmes) {
    // Taken modulo a day, 70 (1:10) and 1510 (25:10) are the same start.
    if (p.anchor != place.anchor || p.start % kDay != place.start % kDay) continue;
    if ((place.column >= 0 && p.column != place.column) || (!station.isEmpty() && WithoutBlanks(p.station) != station))
      continue;
    matches.push_back(&p);
  }
  if (!place.title.isEmpty()) {
    const QString title = WithoutBlanks(place.title);
    // The title orders the matches and does not filter them: with 番組X and 番組Y at 19:00, the title
    // 番組Y puts it first, while an unknown title leaves 番組X first. The partition is stable so that
    // ordinal still counts in page order within each group.
    std::stable_partition(matches.begin(), matches.end(),
                          [&title](const ListedProgramme *p) { return WithoutBlanks(p->title) == title; });
  }
  if (size_t(place.ordinal) >= matches.size()) return std::nullopt;
  return std::move(*matches[size_t(place.ordinal)]);
}

void ForEachInParallel(size_t n, const std::function<void(size_t)> &work) {
  // The calling thread is one of these, so n = 3 on eight processors starts two more. With n = 0
  // none is started and worker returns at once.
  const size_t threads = std::min<size_t>({size_t(kMaxThreads), size_t(std::max(1, QThread::idealThreadCount())), n});
  std::atomic<size_t> next{0};
  const auto worker = [&]() {
    // fetch_add hands each index to exactly one thread, in no fixed order between threads, so work
    // must bear being called at the same time for different indices.
    for (size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) work(i);
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread &t : pool) t.join();
}

QString SkippedPagesText(int unreadable, int links) {
  QStringList parts;
  if (unreadable > 0) parts << QStringLiteral("読めないページが %1 件ありました").arg(unreadable);
  if (links > 0) parts << QStringLiteral("シンボリックリンクのページ %1 件は読みませんでした").arg(links);
  return parts.join(QStringLiteral("。"));
}
