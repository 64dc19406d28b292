// libFuzzer target for the slot page conversion. The first byte chooses the media and whether
// the page is the day's first slot page; the rest is the page, converted twice in a row (as two
// slot pages of one day, so the hour label carries over). After each conversion the properties
// of convert_invariants.h must hold; a failed one aborts with its text.
#include "convert.h"
#include "convert_invariants.h"

#include <cstdint>
#include <cstdio>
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
  for (qint16 slot = firstSlot; slot < firstSlot + 2; ++slot) {
    state.bytSource = page;
    ConvertSlotPage(state, slot, prevHour, list);
    const std::string fault = convert_invariants::Fault(page, media, slot, state);
    if (!fault.empty()) {
      std::fprintf(stderr, "slot %d: %s\n", int(slot), fault.c_str());
      std::abort();
    }
  }
  return 0;
}
