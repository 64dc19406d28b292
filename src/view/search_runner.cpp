#include "search_runner.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "freed_memory.h"
#include "program_folder.h"
#include "store_naming.h"
#include "store_search.h"

namespace {

struct Queued {
  SearchLane lane;
  std::stop_source stop;
  SearchTask task;
};

class SearchRunner {
 public:
  static SearchRunner &Instance() {
    static SearchRunner runner;
    static const bool registered = [] {
      // The thread ends with the application, while Qt is still there for a task it stops.
      if (QCoreApplication::instance()) qAddPostRoutine([] { Instance().Shutdown(); });
      return true;
    }();
    Q_UNUSED(registered);
    return runner;
  }

  ~SearchRunner() { Shutdown(); }

  void Submit(Queued queued) {
    // The store and its cache as they are now (the program folder can change under a test).
    const QString store = HtmlFolder() + u'\n' + StoreSearch::CacheFolder(ProgramFolder());
    std::unique_lock<std::mutex> lock(mutex_);
    if (quit_) {
      // The program is ending: the task ends at once, as a stopped one.
      lock.unlock();
      queued.stop.request_stop();
      queued.task(nullptr, queued.stop.get_token());
      return;
    }
    if (!search_ || store != store_) {
      search_ = std::make_shared<StoreSearch>();
      store_ = store;
    }
    stopLocked(queued.lane);
    queue_.push_back(std::move(queued));
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    wake_.notify_one();
  }

  void Stop(SearchLane lane) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopLocked(lane);
  }

  bool WaitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return !running_ && queue_.empty(); });
  }

  void Shutdown() {
    std::deque<Queued> left;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      if (running_) running_->stop.request_stop();
      left.swap(queue_);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // What still waited ends as stopped (a page gets its end).
    for (Queued &q : left) {
      q.stop.request_stop();
      q.task(nullptr, q.stop.get_token());
    }
    search_.reset();
  }

 private:
  void stopLocked(SearchLane lane) {
    if (running_ && running_->lane == lane) running_->stop.request_stop();
    for (Queued &waiting : queue_)
      if (waiting.lane == lane) waiting.stop.request_stop();
  }

  void Loop() {
    for (;;) {
      std::shared_ptr<Queued> job;
      std::shared_ptr<StoreSearch> search;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (quit_) return;
        job = std::make_shared<Queued>(std::move(queue_.front()));
        queue_.pop_front();
        running_ = job;
        search = search_;
      }
      job->task(search.get(), job->stop.get_token());
      job.reset();
      // An index replaced meanwhile (another store) goes here, not on the window's thread.
      search.reset();
      // What the searches' threads freed goes back to the system before the runner waits.
      bool idle;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        idle = queue_.empty();
      }
      if (idle) ReturnFreedMemory();
      std::lock_guard<std::mutex> lock(mutex_);
      running_.reset();
      if (queue_.empty()) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Queued> queue_;
  std::shared_ptr<Queued> running_;
  bool quit_ = false;
  std::thread thread_;
  QString store_;  // the store search_ was made for
  std::shared_ptr<StoreSearch> search_;
};

}  // namespace

void SubmitSearchTask(SearchLane lane, std::stop_source stop, SearchTask task) {
  SearchRunner::Instance().Submit({lane, std::move(stop), std::move(task)});
}

void StopSearchTasks(SearchLane lane) { SearchRunner::Instance().Stop(lane); }

bool WaitForSearchTasks(int timeoutMs) {
  return SearchRunner::Instance().WaitUntilIdle(std::chrono::milliseconds(timeoutMs));
}

void ResultMailbox::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  owner_ = nullptr;
}

void ResultMailbox::Post(std::function<void()> function) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The owner cannot go while the lock is held, and a call posted to it is dropped with it.
  if (owner_) QMetaObject::invokeMethod(owner_, std::move(function), Qt::QueuedConnection);
}

// One page, shared by the device that the engine reads and the task that writes it.
struct StreamedReply::Job {
  std::stop_source stop;
  mutable std::mutex mutex;
  QByteArray bytes;        // written and not yet read, from `read` on
  qsizetype read = 0;
  bool complete = false;   // the page's last piece is in `bytes`
  bool notifying = false;  // a readyRead is on its way to the device
  StreamedReply *device = nullptr;  // null once the device is gone
};

StreamedReply::StreamedReply(QObject *parent) : QIODevice(parent), job_(std::make_shared<Job>()) {
  job_->device = this;
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

StreamedReply::~StreamedReply() {
  {
    std::lock_guard<std::mutex> lock(job_->mutex);
    job_->device = nullptr;
  }
  job_->stop.request_stop();
}

std::stop_source StreamedReply::stopSource() const { return job_->stop; }

void StreamedReply::Write(Job &job, const QByteArray &piece, bool last) {
  std::lock_guard<std::mutex> lock(job.mutex);
  if (!job.device) return;  // nobody reads it any more
  // Copied, not shared with the piece: the bytes kept belong to the lock alone.
  job.bytes.append(piece.constData(), piece.size());
  job.complete = last;
  if (job.notifying) return;
  job.notifying = true;
  // The device cannot go while the lock is held, and a call posted to it is dropped with it.
  StreamedReply *to = job.device;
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

qint64 StreamedReply::bytesAvailable() const {
  std::lock_guard<std::mutex> lock(job_->mutex);
  return job_->bytes.size() - job_->read;
}

bool StreamedReply::atEnd() const {
  std::lock_guard<std::mutex> lock(job_->mutex);
  return job_->complete && job_->read == job_->bytes.size();
}

bool StreamedReply::isComplete() const {
  std::lock_guard<std::mutex> lock(job_->mutex);
  return job_->complete;
}

qint64 StreamedReply::readData(char *data, qint64 maxSize) {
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
