// libFuzzer target for the slot page conversion. The first byte chooses the media and whether
// the page is the day's first slot page; the rest is the page, converted twice in a row (as two
// slot pages of one day, so the hour label carries over). Each result is checked against the
// plain model of the rules; any difference or a zero byte in the output aborts.
#include "convert.h"
#include "convert_reference.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const qint16 media = qint16(1 + data[0] % 3);
  const qint16 firstSlot = qint16((data[0] >> 2) & 1);
  const QByteArray page(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

  GuideState state;
  state.intMedia = media;
  QString prevHour;
  ListBoxModel list(true);
  QString refPrevHour;
  ListBoxModel refList(true);
  for (qint16 slot = firstSlot; slot < firstSlot + 2; ++slot) {
    state.bytSource = page;
    ConvertSlotPage(state, slot, prevHour, list);
    const QByteArray want = convert_reference::Convert(page, media, slot, refPrevHour, refList);
    if (state.bytOutput != want || state.bytOutput.contains('\0') || state.bytSource.size() != page.size())
      std::abort();
  }
  if (prevHour != refPrevHour || list.Items() != refList.Items()) std::abort();
  return 0;
}
