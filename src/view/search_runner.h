#pragma once
// The program's one search of the store (StoreSearch, store_search.h) on a thread of its own,
// which runs one task at a time, in the order they came, so that the window's thread never
// waits for a search. Its index stays in memory between tasks; it is made anew when the program
// folder or the cache folder changes (the tests point KANVURO_HOME elsewhere).
//
// Tasks come in lanes: the page on display (a results page of 全日検索, the favourites page),
// the marks of the favourites in the stored page on display, the reminders. A new task asks the
// task of its lane under way and those of its lane still waiting to stop; the other lanes go on.
// The thread ends with the application, stopping what still runs.
#include <QByteArray>
#include <QIODevice>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

class StoreSearch;

enum class SearchLane { Page, Marks, Reminders };

// A task runs with the program's StoreSearch, or with null when the program is ending (it then
// ends at once, as a stopped one), and a token that tells it to stop.
using SearchTask = std::function<void(StoreSearch *search, std::stop_token stop)>;

// Queues a task; stop is its own (its owner may ask it to stop as well).
void SubmitSearchTask(SearchLane lane, std::stop_source stop, SearchTask task);

// Asks the tasks of a lane, under way and waiting, to stop.
void StopSearchTasks(SearchLane lane);

// Waits until no task runs and none waits, at most timeoutMs; whether that is so.
bool WaitForSearchTasks(int timeoutMs);

// Hands what a task found over to an object of the window's thread, which may go first: Post
// runs a function on the owner's thread unless the owner has gone (Close in its destructor).
class ResultMailbox {
 public:
  explicit ResultMailbox(QObject *owner) : owner_(owner) {}
  void Close();
  void Post(std::function<void()> function);

 private:
  std::mutex mutex_;
  QObject *owner_;
};

// A page of the store written on the search thread while the engine reads it on its own: the
// device keeps its bytes itself (under a lock, without QIODevice's buffer). While the page is
// being written a read finds what is there, maybe nothing (0); once the page is complete and
// read the device is at its end and a read gives -1. Destroying it stops its task.
class StreamedReply : public QIODevice {
  Q_OBJECT
 public:
  // The writing side, shared with the task.
  struct Job;
  explicit StreamedReply(QObject *parent = nullptr);
  ~StreamedReply() override;

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override;
  // Unknown until the page is complete: a sequential device would report what is there so far.
  qint64 size() const override { return 0; }
  bool atEnd() const override;
  // Whether the whole page has been written (it may not all have been read).
  bool isComplete() const;

  // For the task: adds a piece of the page (the last one with last) and tells the device, on its
  // own thread, that there is more. Nothing happens once the device is gone.
  static void Write(Job &job, const QByteArray &piece, bool last);
  std::shared_ptr<Job> job() const { return job_; }
  std::stop_source stopSource() const;

 protected:
  qint64 readData(char *data, qint64 maxSize) override;
  qint64 writeData(const char *, qint64) override { return -1; }

 private:
  std::shared_ptr<Job> job_;
};
