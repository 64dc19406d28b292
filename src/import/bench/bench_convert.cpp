// The slot page conversion on a realistic 50 KB terrestrial page, beside a plain copy of the same
// buffer for scale.
#include "../fuzz/listing_page_gen.h"
#include "convert.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

const QByteArray &Page50K() {
  static const QByteArray page = [] {
    listing_page_gen::PageShape shape;
    shape.stations = 7;
    shape.hours = 4;
    shape.rowsPerHour = 8;
    shape.seed = 2003;
    QByteArray p = listing_page_gen::BuildPage(shape);
    // Trim or extend the footer to 50 KB exactly, keeping the page's layout.
    constexpr qsizetype kSize = 50 * 1024;
    if (p.size() > kSize) {
      shape.rowsPerHour = 7;
      p = listing_page_gen::BuildPage(shape);
    }
    p.insert(p.lastIndexOf("</BODY>"), QByteArray(kSize - p.size(), ' '));
    return p;
  }();
  return page;
}

void BM_ConvertSlotPage(benchmark::State &st) {
  const QByteArray &page = Page50K();
  GuideState state;
  state.intMedia = Terrestrial;
  QString prevHour;
  ListBoxModel list3(true);
  qsizetype outSize = 0;
  for (auto _ : st) {
    state.bytSource = page;  // shares the bytes; the conversion replaces them
    ConvertSlotPage(state, 0, prevHour, list3);
    outSize = state.bytOutput.size();
    benchmark::DoNotOptimize(state.bytOutput.constData());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * page.size());
  st.counters["page_bytes"] = double(page.size());
  st.counters["out_bytes"] = double(outSize);
  st.counters["pictures"] = double(list3.Count());
}
BENCHMARK(BM_ConvertSlotPage);

void BM_Memcpy(benchmark::State &st) {
  const QByteArray &page = Page50K();
  std::vector<char> out(size_t(page.size()));
  for (auto _ : st) {
    std::memcpy(out.data(), page.constData(), out.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * page.size());
}
BENCHMARK(BM_Memcpy);

}  // namespace
