// libFuzzer target for the page reader and the date index: the input is a stored page's bytes.
// The cells must hold together and their index must open and give them back; anything else
// aborts.
#include "date_index.h"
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
  IndexedPage indexed = IndexListingPage(page);
  indexed.file = QStringLiteral("1120261220.htm");
  const QDate date(2026, 12, 20);
  DateIndex index;
  IndexedPage back;
  if (!index.OpenBytes(BuildDateIndex(date, {indexed}), date) || !index.ReadPage(0, back) ||
      back.cells.size() != page.cells.size())
    std::abort();
  for (size_t i = 0; i < back.cells.size(); ++i)
    if (back.cells[i].text != page.cells[i].text) std::abort();
  return 0;
}
