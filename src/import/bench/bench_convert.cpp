// The slot page conversion on a realistic 50 KB terrestrial page, beside a plain copy of the same
// buffer for scale; and the conversions of one whole terrestrial import, for their share of the
// import's time (scripts/bench-import).
#include "../fuzz/listing_page_gen.h"
#include "convert.h"
#include "japan_clock.h"
#include "pages.h"

#include <QDate>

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

// The slot pages that BM_ImportMedia converts: terrestrial (tokyo), yesterday .. today + 15, of
// which the sample site offers the dates up to today + 14, six slot pages a date.
const std::vector<std::vector<QByteArray>> &ImportSlotPages() {
  static const std::vector<std::vector<QByteArray>> days = [] {
    std::vector<std::vector<QByteArray>> d;
    const QDate today = JapanToday();
    for (QDate date = today.addDays(-1); date <= today.addDays(15); date = date.addDays(1)) {
      if (!sample_site::IsOffered(date, today)) continue;
      std::vector<QByteArray> dayPages;
      for (int hour : sample_site::SlotHours(sample_site::Media::Terrestrial)) {
        sample_site::ListingRequest rq;
        rq.media = sample_site::Media::Terrestrial;
        rq.date = date;
        rq.slotHour = hour;
        rq.code = QStringLiteral("tokyo");
        dayPages.push_back(sample_site::BuildListingPage(rq));
      }
      d.push_back(std::move(dayPages));
    }
    return d;
  }();
  return days;
}

// Every conversion of one import in the media import's order: the hour label carries over from
// slot to slot and day to day, the picture list starts empty every day.
void BM_ConvertImport(benchmark::State &st) {
  const auto &days = ImportSlotPages();
  qint64 bytes = 0;
  int pages = 0;
  for (const auto &dayPages : days)
    for (const QByteArray &page : dayPages) {
      bytes += page.size();
      ++pages;
    }
  GuideState state;
  state.intMedia = Terrestrial;
  for (auto _ : st) {
    QString prevHour;
    for (const auto &dayPages : days) {
      ListBoxModel list3(true);
      for (size_t i = 0; i < dayPages.size(); ++i) {
        state.bytSource = dayPages[i];
        ConvertSlotPage(state, qint16(i), prevHour, list3);
        benchmark::DoNotOptimize(state.bytOutput.constData());
      }
    }
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * bytes);
  st.counters["pages"] = double(pages);
  st.counters["page_bytes"] = double(bytes) / double(pages ? pages : 1);
}
BENCHMARK(BM_ConvertImport)->Unit(benchmark::kMillisecond);

}  // namespace
