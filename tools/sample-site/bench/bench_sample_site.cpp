// Speed of the sample site: building a listing page, and a cached answer over HTTP.
#include "pages.h"
#include "sample_site.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

using namespace sample_site;

namespace {

const QDate kToday(2026, 12, 20);

// The request is taken by value because the loop changes its date; only the page building and the
// date step are timed.
void BuildListing(benchmark::State &state, ListingRequest rq) {
  qint64 bytes = 0;
  int day = 0;
  for (auto _ : state) {
    // The offsets run from -3 to 14, here 17 December 2026 to 3 January 2027, and then repeat
    // after 18 pages.
    rq.date = kToday.addDays(day++ % 18 - 3);  // a new page each time, as the server's cache would miss
    const QByteArray page = BuildListingPage(rq);
    bytes += page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(bytes);
}

ListingRequest Request(Media media, const char *code, int hh, int page) {
  ListingRequest rq;
  rq.media = media;
  rq.code = QString::fromLatin1(code);
  rq.slotHour = hh;
  rq.page = page;
  return rq;
}

void BM_BuildTerrestrialPage(benchmark::State &s) { BuildListing(s, Request(Media::Terrestrial, "tokyo", 9, 1)); }
void BM_BuildBsPage(benchmark::State &s) { BuildListing(s, Request(Media::BsDigital, "", 18, 1)); }
void BM_BuildCablePage(benchmark::State &s) { BuildListing(s, Request(Media::Cable, "hima", 12, 4)); }

// Measures the build with fitting to a given length, which drops rows or adds padding, on one
// fixed date so that the work stays the same.
void BM_BuildExactLengthPage(benchmark::State &state) {
  ListingRequest rq = Request(Media::Terrestrial, "osaka", 5, 1);
  rq.date = kToday;
  for (auto _ : state) benchmark::DoNotOptimize(BuildListingPage(rq, kListingThreshold).data());
}

void BM_ServeCachedPageKeepAlive(benchmark::State &state) {
  SampleSite::Options o;
  // The path below says 1220 without a year; the fixed day makes it resolve to 20 December 2026
  // whenever the benchmark runs.
  o.today = kToday;
  SampleSite site(o);
  if (!site.start()) {
    state.SkipWithError("cannot start the site");
    return;
  }
  httplib::Client c("127.0.0.1", site.port());
  // One connection serves all requests, so connecting is not part of each measured round.
  c.set_keep_alive(true);
  for (auto _ : state) {
    auto res = c.Get("/tables/1220/GBS/tokyo/13.html");
    if (!res || res->status != 200) state.SkipWithError("request failed");
  }
}

}  // namespace

BENCHMARK(BM_BuildTerrestrialPage);
BENCHMARK(BM_BuildBsPage);
BENCHMARK(BM_BuildCablePage);
BENCHMARK(BM_BuildExactLengthPage);
BENCHMARK(BM_ServeCachedPageKeepAlive);
