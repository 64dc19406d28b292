#pragma once
// The output of kanvuro-search: one line per hit, tab-separated or a JSON object, in the order
// the search hands the hits over. The batches are turned into text on threads of their own
// while the search goes on (a search may print a hundred thousand lines), and written in order.
#include "store_search.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The tab-separated line of a hit: date (yyyy/MM/dd), media, page, hour, start-end, station,
// title, extract (the text when there is neither title nor extract), page file#anchor; tabs and
// line breaks inside fields become blanks. Appended to out as UTF-8.
void AppendTsvLine(const SearchHit &hit, std::string &out);
// The JSON object of a hit on one line.
void AppendJsonLine(const SearchHit &hit, std::string &out);

class HitPrinter {
 public:
  enum Format { Tsv, Json };
  HitPrinter(Format format, std::FILE *out);
  ~HitPrinter();
  HitPrinter(const HitPrinter &) = delete;
  HitPrinter &operator=(const HitPrinter &) = delete;

  // The next batch, in order. Waits while too many batches or hits are still to be written.
  void Add(std::vector<SearchHit> &&batch);
  // Writes what is left; the printer takes no more.
  void Finish();

 private:
  struct Job {
    std::vector<SearchHit> hits;
    size_t count = 0;  // of hits, once taken
    std::string text;
    bool ready = false;
  };
  void FormatJobs();
  // Writes the jobs at the front that are ready (called with the lock held, released meanwhile).
  void WriteReady(std::unique_lock<std::mutex> &lock);

  Format format_;
  std::FILE *out_;
  std::mutex mutex_;
  std::condition_variable work_, ready_;
  std::deque<Job> jobs_;   // from the first not yet written
  size_t unformatted_ = 0;  // jobs_ from this one on are still to be taken by a thread
  size_t pendingHits_ = 0;  // the hits of jobs_
  bool writing_ = false;
  bool finished_ = false;
  std::vector<std::thread> threads_;
};
