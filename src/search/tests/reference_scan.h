#pragma once
// The store search as it was before the inverted index, kept as the reference that the index
// must answer as: every page of html/ read and read into cells and programmes, every cell's
// folded text scanned for each word, on one thread, no cache. The hits, their order, their
// fields and the counts are what StoreSearch::Run gives for the same request.
#include "store_search.h"

#include <QString>

#include <map>
#include <vector>

namespace search_test {

struct ReferenceAnswer {
  SearchOutcome outcome;  // elapsedNs and pagesRead aside
  std::vector<SearchHit> hits;
};

class ReferenceScan {
 public:
  explicit ReferenceScan(const QString &htmlFolder) : html_(htmlFolder) {}
  ReferenceAnswer Run(const SearchRequest &request);

 private:
  struct Page;
  // The page read into cells and programmes, kept while its file is the same (a scan reads
  // every page each time; this only spares the test the time).
  const Page *Read(const QString &file, bool &linked, bool &unreadable);

  QString html_;
  std::map<QString, std::pair<QByteArray, std::shared_ptr<Page>>> pages_;  // by file: its bytes, what they hold
};

}  // namespace search_test
