// libFuzzer target for the page reader and the index block: the input is a stored page's bytes.
// The cells must hold together and their index block must open and give them back; anything
// else aborts.
#include "page_index.h"
#include "page_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const ListingPage page = ReadListingPage(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
  for (const ListingCell &c : page.cells) {
    if (c.text.isEmpty() || c.anchor < -1 || c.anchor >= page.anchors.size() || c.station < -1 ||
        c.station >= page.stations.size() || c.text.contains(QChar(0)))
      std::abort();
  }
  const QByteArray block = BuildPageIndex(page, PageStamp{qint64(size), 0, 0});
  PageIndexView view;
  if (!view.Open(block.constData(), block.size()) || view.CellCount() != int(page.cells.size())) std::abort();
  for (int i = 0; i < view.CellCount(); ++i)
    if (view.Text(i) != page.cells[size_t(i)].text) std::abort();
  return 0;
}
