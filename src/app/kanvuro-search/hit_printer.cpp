/*
 * Hits become output lines here, tab-separated or JSON, formatted in parallel and still written in
 * the order they came. Add puts each batch at the back of jobs_; threads running FormatJobs take
 * batches in turn, format them without the lock and mark them ready. The threads calling Add and
 * Finish do the writing: WriteReady takes ready jobs off the front only, so a batch finished early
 * waits for those before it. The queue and its counters are guarded by mutex_, and Finish comes
 * last, since batches added after it are dropped.
 */
#include "hit_printer.h"

#include "programmes.h"
#include "store_naming.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>

namespace {

// The tab-separated lines, written straight into a buffer as UTF-8.
class LineWriter {
 public:
  void Append(const SearchHit &hit, std::string &out) {
    AppendDate(hit.date, out);
    out += '\t';
    AppendMedia(hit.media, hit.page, out);
    out += '\t';
    AppendNumber(hit.page, 1, out);
    out += '\t';
    // A negative hour leaves the column empty, but its tab is still written, so a line has nine
    // columns whatever is missing.
    if (hit.hour >= 0) AppendNumber(hit.hour, 2, out);
    out += '\t';
    if (hit.start >= 0) {
      AppendTime(hit.start, out);
      out += '-';
      AppendTime(hit.end, out);
    }
    out += '\t';
    AppendField(hit.station, out);
    out += '\t';
    AppendField(hit.title, out);
    out += '\t';
    AppendField(hit.title.isEmpty() && hit.extract.isEmpty() ? hit.text : hit.extract, out);
    out += '\t';
    AppendField(hit.file, out);
    if (!hit.anchor.isEmpty()) {
      out += '#';
      AppendField(hit.anchor, out);
    }
    out += '\n';
  }

 private:
  // n in decimal, at least digits long (zeros before it).
  static void AppendNumber(int n, int digits, std::string &out) {
    // Filled from the end; an int needs at most ten digits and a sign, so twelve places are
    // enough.
    char buffer[12];
    int k = sizeof buffer;
    const bool negative = n < 0;
    // Negated as unsigned, because -n would overflow for the smallest int.
    unsigned v = negative ? 0u - unsigned(n) : unsigned(n);
    do {
      buffer[--k] = char('0' + v % 10);
      v /= 10;
    } while (v != 0 && k > 1);
    while (int(sizeof buffer) - k < digits && k > 1) buffer[--k] = '0';
    // The loops above stop at k == 1, which keeps a place for the sign: -5 with two digits gives
    // "-05".
    if (negative) buffer[--k] = '-';
    out.append(buffer + k, sizeof buffer - size_t(k));
  }
  static void AppendDate(const QDate &date, std::string &out) {
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    // A null date gives year 0 and so takes this way too.
    if (y < 1000 || y > 9999) {
      out += ShortDate(date).toStdString();
      return;
    }
    AppendNumber(y, 4, out);
    out += '/';
    AppendNumber(m, 2, out);
    out += '/';
    AppendNumber(d, 2, out);
  }
  // As ProgrammeTime: H:MM.
  static void AppendTime(int minutes, std::string &out) {
    // Hours are not wrapped at 24: 330 gives 5:30, 1500 gives 25:00.
    AppendNumber(minutes / 60, 1, out);
    out += ':';
    AppendNumber(minutes % 60, 2, out);
  }
  // Names are looked up once per media and page. The '\0' at the end marks an entry as filled even
  // when the name is empty, and is left out of the output.
  void AppendMedia(qint16 media, qint16 page, std::string &out) {
    std::string &name = media_[{media, page}];
    if (name.empty()) name = MediaName(media, page).toStdString() + '\0';
    out.append(name.data(), name.size() - 1);
  }
  // A field of the line as UTF-8 (as QString::toUtf8, a lone surrogate as '?'): tabs and line
  // breaks become blanks.
  static void AppendField(QStringView text, std::string &out) {
    const size_t at = out.size();
    // Three bytes per UTF-16 unit is the worst case, as a surrogate pair takes four bytes for two
    // units; the loop can then write without checking for room.
    out.resize(at + size_t(text.size()) * 3);
    char *o = out.data() + at;
    const char16_t *p = text.utf16(), *end = p + text.size();
    while (p < end) {
      const char16_t u = *p++;
      if (u < 0x80) {
        *o++ = u == u'\t' || u == u'\n' || u == u'\r' ? ' ' : char(u);
      } else if (u < 0x800) {
        *o++ = char(0xC0 | (u >> 6));
        *o++ = char(0x80 | (u & 0x3F));
      } else if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p)) {
        const char32_t c = QChar::surrogateToUcs4(u, *p++);
        *o++ = char(0xF0 | (c >> 18));
        *o++ = char(0x80 | ((c >> 12) & 0x3F));
        *o++ = char(0x80 | ((c >> 6) & 0x3F));
        *o++ = char(0x80 | (c & 0x3F));
      } else if (QChar::isSurrogate(u)) {
        *o++ = '?';
      } else {
        *o++ = char(0xE0 | (u >> 12));
        *o++ = char(0x80 | ((u >> 6) & 0x3F));
        *o++ = char(0x80 | (u & 0x3F));
      }
    }
    out.resize(size_t(o - out.data()));
  }

  std::map<std::pair<qint16, qint16>, std::string> media_;
};

// Batches taken and not yet written, at most (a batch is a date's hits), and their hits.
constexpr size_t kMaxPending = 64;
// A single batch may exceed this, see Add.
constexpr size_t kMaxPendingHits = 8000;
constexpr int kThreads = 8;

}  // namespace

void AppendTsvLine(const SearchHit &hit, std::string &out) {
  // One writer per thread, so its cache of media names needs no lock.
  thread_local LineWriter writer;
  writer.Append(hit, out);
}

void AppendJsonLine(const SearchHit &hit, std::string &out) {
  QJsonObject o;
  o.insert(QStringLiteral("date"), hit.date.toString(Qt::ISODate));
  o.insert(QStringLiteral("media"), MediaName(hit.media, hit.page));
  o.insert(QStringLiteral("page"), hit.page);
  // Without a start both times are null, whatever end holds.
  o.insert(QStringLiteral("start"), hit.start < 0 ? QJsonValue() : QJsonValue(ProgrammeTime(hit.start)));
  o.insert(QStringLiteral("end"), hit.start < 0 ? QJsonValue() : QJsonValue(ProgrammeTime(hit.end)));
  o.insert(QStringLiteral("station"), hit.station);
  o.insert(QStringLiteral("title"), hit.title);
  o.insert(QStringLiteral("extract"), hit.extract);
  o.insert(QStringLiteral("text"), hit.text);
  o.insert(QStringLiteral("file"), hit.file);
  o.insert(QStringLiteral("anchor"), hit.anchor);
  o.insert(QStringLiteral("upcoming"), hit.upcoming);
  // Compact output has no line breaks and escapes those inside strings, so each hit stays on one
  // line.
  const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
  out.append(line.constData(), size_t(line.size()));
  out += '\n';
}

HitPrinter::HitPrinter(Format format, std::FILE *out) : format_(format), out_(out) {
  // Half the hardware threads, from 1 to 8: 6 give 3, 32 give 8, and an unknown count (0) gives 1.
  const int threads = std::max(1, std::min(kThreads, int(std::thread::hardware_concurrency()) / 2));
  for (int t = 0; t < threads; ++t) threads_.emplace_back([this] { FormatJobs(); });
}

HitPrinter::~HitPrinter() { Finish(); }

void HitPrinter::Add(std::vector<SearchHit> &&batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (finished_) return;
  // With 7000 hits pending a batch of 2000 waits; one of 9000 is let in once nothing is pending,
  // or it would wait forever.
  const auto full = [&] { return jobs_.size() >= kMaxPending || (pendingHits_ > 0 && pendingHits_ + batch.size() > kMaxPendingHits); };
  // The lock is held from the last look at the front job until wait releases it, so a job that
  // gets ready in between is not missed.
  for (WriteReady(lock); full(); WriteReady(lock)) ready_.wait(lock);
  pendingHits_ += batch.size();
  jobs_.push_back(Job{std::move(batch)});
  work_.notify_one();
}

void HitPrinter::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (finished_) return;
  // The queue is emptied before finished_ is set, so no thread ends with work left.
  for (WriteReady(lock); !jobs_.empty(); WriteReady(lock)) ready_.wait(lock);
  finished_ = true;
  work_.notify_all();
  // The threads need the mutex to wake and return; joining with it held would hang.
  lock.unlock();
  for (std::thread &t : threads_) t.join();
  threads_.clear();
}

void HitPrinter::FormatJobs() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    work_.wait(lock, [this] { return finished_ || unformatted_ < jobs_.size(); });
    if (unformatted_ >= jobs_.size()) return;
    // Jobs stay where they are until written (a deque keeps their places when it grows at the back).
    Job &job = jobs_[unformatted_++];
    std::vector<SearchHit> hits = std::move(job.hits);
    // Kept because the hits are moved out, and WriteReady still has to take them off pendingHits_.
    job.count = hits.size();
    lock.unlock();
    std::string text;
    for (const SearchHit &h : hits) {
      if (format_ == Json) AppendJsonLine(h, text);
      else AppendTsvLine(h, text);
    }
    hits.clear();
    lock.lock();
    job.text = std::move(text);
    job.ready = true;
    ready_.notify_all();
  }
}

void HitPrinter::WriteReady(std::unique_lock<std::mutex> &lock) {
  // Only the thread that adds writes; the flag keeps a second caller out all the same.
  if (writing_) return;
  writing_ = true;
  while (!jobs_.empty() && jobs_.front().ready) {
    std::string text = std::move(jobs_.front().text);
    pendingHits_ -= jobs_.front().count;
    jobs_.pop_front();
    // An index into jobs_, so it moves down with the removed front: 5 jobs with 3 taken become 4
    // with 2. A ready job was taken before, so it is at least 1 here.
    --unformatted_;
    // Writing may block on a slow reader; meanwhile the threads can go on taking and handing in
    // jobs.
    lock.unlock();
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
    lock.lock();
  }
  writing_ = false;
}
