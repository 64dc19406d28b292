#include "store_search_page.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWebEngineUrlRequestJob>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

#include "japan_clock.h"
#include "program_folder.h"
#include "results_page.h"
#include "store_naming.h"
#include "store_pages.h"
#include "store_address.h"
#include "store_replies.h"
#include "store_search.h"

// One search's page, shared by the device that the engine reads and the thread that writes it.
struct StoreSearchReply::Job {
  QString query;
  qint64 at = 0;  // the number of the first hit shown
  std::shared_ptr<StoreSearch> search;
  std::stop_source stop;

  mutable std::mutex mutex;
  QByteArray bytes;           // written and not yet read, from `read` on
  qsizetype read = 0;
  bool complete = false;      // the page's last piece is in `bytes`
  bool notifying = false;     // a readyRead is on its way to the device
  StoreSearchReply *device = nullptr;  // null once the device is gone

  // Adds a piece of the page and tells the device, on its own thread, that there is more.
  void Write(const QByteArray &piece, bool last) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!device) return;  // nobody reads it any more
    // Copied, not shared with the piece: the bytes kept belong to the lock alone.
    bytes.append(piece.constData(), piece.size());
    complete = last;
    if (notifying) return;
    notifying = true;
    // The device cannot go while the lock is held, and a call posted to it is dropped with it.
    StoreSearchReply *to = device;
    QMetaObject::invokeMethod(
        to,
        [to] {
          bool ended;
          {
            std::lock_guard<std::mutex> lock(to->job_->mutex);
            to->job_->notifying = false;
            ended = to->job_->complete;
          }
          emit to->readyRead();
          if (ended) emit to->readChannelFinished();
        },
        Qt::QueuedConnection);
  }
};

namespace {

using Job = StoreSearchReply::Job;

// The thread that runs the searches, one after another, with the program's one StoreSearch.
class SearchRunner {
 public:
  static SearchRunner &Instance() {
    static SearchRunner runner;
    static const bool registered = [] {
      // The thread ends with the application, while Qt is still there for a search it stops.
      if (QCoreApplication::instance()) qAddPostRoutine([] { Instance().Shutdown(); });
      return true;
    }();
    Q_UNUSED(registered);
    return runner;
  }

  ~SearchRunner() { Shutdown(); }

  // Queues a search; the one running and any still waiting are asked to stop.
  void Submit(const std::shared_ptr<Job> &job) {
    // The store and its cache as they are now (the program folder can change under a test).
    const QString store = HtmlFolder() + u'\n' + StoreSearch::CacheFolder(ProgramFolder());
    std::lock_guard<std::mutex> lock(mutex_);
    if (quit_) {
      // The program is ending: the page ends at once, as a stopped search.
      job->stop.request_stop();
      Run(*job);
      return;
    }
    if (!search_ || store != store_) {
      search_ = std::make_shared<StoreSearch>();
      store_ = store;
    }
    job->search = search_;
    stopAllLocked();
    queue_.push_back(job);
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    wake_.notify_one();
  }

  // The search under way and those waiting stop; their pages end as stopped searches.
  void StopAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopAllLocked();
  }

  // Waits until no search runs and none waits, or the time is up; whether none does.
  bool WaitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return !running_ && queue_.empty(); });
  }

  void Shutdown() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      if (running_) running_->stop.request_stop();
      queue_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    search_.reset();
  }

 private:
  void stopAllLocked() {
    if (running_) running_->stop.request_stop();
    for (const std::shared_ptr<Job> &waiting : queue_) waiting->stop.request_stop();
  }

  void Loop() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (quit_) return;
        job = queue_.front();
        queue_.pop_front();
        running_ = job;
      }
      Run(*job);
      std::lock_guard<std::mutex> lock(mutex_);
      running_.reset();
      if (queue_.empty()) idle_.notify_all();
    }
  }

  static void Run(Job &job) {
    job.Write(WithStorePolicy(ResultsPageHead(job.query).toUtf8()), false);
    SearchOutcome outcome;
    if (job.stop.stop_requested()) {
      outcome.status = SearchOutcome::Stopped;
    } else {
      SearchRequest request;
      request.query = job.query;
      request.skip = job.at;
      request.maxHits = kResultsPageHits;
      request.now = JapanNow();
      bool pastShown = false;
      outcome = job.search->Run(
          request,
          [&job, &pastShown](std::vector<SearchHit> &&batch) {
            QString piece;
            if (!batch.front().upcoming && !pastShown) piece = ResultsPastHeading();
            pastShown = pastShown || !batch.front().upcoming;
            job.Write((piece + ResultsPageGroup(batch)).toUtf8(), false);
          },
          job.stop.get_token());
    }
    job.Write(ResultsPageTail(outcome, job.query).toUtf8(), true);
    // An index replaced meanwhile (another store) goes here, not with the device on the window's thread.
    job.search.reset();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::shared_ptr<Job> running_;
  bool quit_ = false;
  std::thread thread_;
  QString store_;  // the store search_ was made for
  std::shared_ptr<StoreSearch> search_;
};

}  // namespace

QUrl StoreSearchUrl(const QString &query, qint64 at) { return QUrl(SearchPageAddress(query, at)); }

bool IsStoreSearchUrl(const QUrl &url) {
  return IsStoreUrl(url) && url.path() == QLatin1String("/search");
}

namespace {
// The value of the first item name=… of the address's query, decoded; null when there is none.
QString QueryItem(const QUrl &url, QLatin1String name) {
  const QStringList items = url.query(QUrl::FullyEncoded).split(u'&');
  for (const QString &item : items)
    if (item.startsWith(name) && item.mid(name.size()).startsWith(u'='))
      return QUrl::fromPercentEncoding(item.mid(name.size() + 1).toLatin1());
  return QString();
}
}  // namespace

QString StoreSearchQuery(const QUrl &url) { return QueryItem(url, QLatin1String("q")); }

qint64 StoreSearchStart(const QUrl &url) {
  bool ok = false;
  const qint64 at = QueryItem(url, QLatin1String("at")).toLongLong(&ok);
  return ok && at > 0 ? at : 0;
}

StoreSearchReply::StoreSearchReply(const QString &query, QObject *parent) : StoreSearchReply(query, 0, parent) {}

StoreSearchReply::StoreSearchReply(const QString &query, qint64 at, QObject *parent)
    : QIODevice(parent), job_(std::make_shared<Job>()) {
  job_->query = query;
  job_->at = at;
  job_->device = this;
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  SearchRunner::Instance().Submit(job_);
}

StoreSearchReply::~StoreSearchReply() {
  {
    std::lock_guard<std::mutex> lock(job_->mutex);
    job_->device = nullptr;
  }
  job_->stop.request_stop();
}

qint64 StoreSearchReply::bytesAvailable() const {
  std::lock_guard<std::mutex> lock(job_->mutex);
  return job_->bytes.size() - job_->read;
}

bool StoreSearchReply::atEnd() const {
  std::lock_guard<std::mutex> lock(job_->mutex);
  return job_->complete && job_->read == job_->bytes.size();
}

bool StoreSearchReply::isComplete() const {
  std::lock_guard<std::mutex> lock(job_->mutex);
  return job_->complete;
}

qint64 StoreSearchReply::readData(char *data, qint64 maxSize) {
  std::lock_guard<std::mutex> lock(job_->mutex);
  Job &job = *job_;
  const qint64 n = std::min<qint64>(maxSize, job.bytes.size() - job.read);
  if (n > 0) {
    std::memcpy(data, job.bytes.constData() + job.read, size_t(n));
    job.read += qsizetype(n);
    // What was read goes once it is most of what is kept.
    if (job.read == job.bytes.size()) {
      job.bytes.clear();
      job.read = 0;
    } else if (job.read > job.bytes.size() / 2) {
      job.bytes.remove(0, job.read);
      job.read = 0;
    }
  }
  // Nothing there yet is 0, and the engine waits for readyRead; nothing more ever is -1, the end
  // of the data of a sequential device (together with atEnd()).
  if (n == 0 && job.complete) return -1;
  return n;
}

void StopStoreSearches() { SearchRunner::Instance().StopAll(); }

bool WaitForStoreSearchesToEnd(int timeoutMs) {
  return SearchRunner::Instance().WaitUntilIdle(std::chrono::milliseconds(timeoutMs));
}

void ServeStoreSearch(QWebEngineUrlRequestJob *job) {
  auto *reply = new StoreSearchReply(StoreSearchQuery(job->requestUrl()), StoreSearchStart(job->requestUrl()));
  QObject::connect(job, &QObject::destroyed, reply, &QObject::deleteLater);
  job->reply(QByteArrayLiteral("text/html; charset=utf-8"), reply);
}
