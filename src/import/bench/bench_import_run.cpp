// Whole-import benchmarks against the in-process sample site with a per-request latency.
//
//   BM_ImportMedia             ImportMedia as the program runs it (connection reuse, the probe's
//                              answer reused as the first slot page, a date's remaining slot
//                              pages and its pictures requested together).
//   BM_ImportMediaOneByOne     the same import with every address fetched one after another
//                              through FetchPageBytes / ProbeListing / FetchImage over one
//                              kept-alive connection: what the client's concurrency adds.
//
// Both import terrestrial listings for 17 dates (yesterday .. today + 15, the switch SkipStored
// off so every iteration fetches everything). KANVURO_BENCH_LATENCY_MS sets the latency (default 20).
//
// The import of the demo settings (terrestrial, BS digital and the five pages of the cable
// station, yesterday .. today + 7: 63 dates, 1,458 requests), beside the network alone:
//   BM_DemoImport            RunImportSequence as the program runs it
//   BM_DemoRequestOrder/0    the same addresses in steps, date by date: each date's probe, then
//                            its other slot pages together, then its pictures together; fetched
//                            into memory and nothing else done
//   BM_DemoRequestOrder/1    the same with the probe of a date in the step of the pictures of
//                            the date before (within one media import): the import's order
//   BM_DemoAllAtOnce         the same addresses as one batch over the six connections
// Each reports the round trips its order needs at least (each step takes one round trip per six
// addresses or part thereof) and that floor in seconds at the latency.
// When KANVURO_BENCH_URLS names a file, the addresses of one BM_ImportMedia iteration are
// written to it, one target (path and query) a line: scripts/bench-import fetches the same
// list with curl.
#include "addressing.h"
#include "atomic_file.h"
#include "convert.h"
#include "fetch.h"
#include "files.h"
#include "guide_state.h"
#include "import_run.h"
#include "japan_clock.h"
#include "inet1.h"
#include "settings.h"
#include "sites.h"
#include "listbox_model.h"
#include "sample_site.h"
#include "survey.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

class NoProgress : public ImportProgress {
 public:
  void ShowProgress(const QString &) override {}
};

struct BenchEnv {
  std::unique_ptr<QCoreApplication> app;
  std::unique_ptr<QTemporaryDir> home;
  std::unique_ptr<SampleSite> site;
  std::unique_ptr<Inet1> inet;
  bool ok = false;

  static BenchEnv &get() {
    static BenchEnv env;
    return env;
  }
  BenchEnv() {
    static int argc = 1;
    static char name[] = "bench_import";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    home = std::make_unique<QTemporaryDir>();
    qputenv("KANVURO_HOME", home->path().toLocal8Bit());
    QDir(home->path()).mkpath("html");
    QDir(home->path()).mkpath("image");
    settings::SetSwitch(settings::Switch::SkipStored, false);
    settings::SetSwitch(settings::Switch::FromYesterday, true);
    SampleSite::Options o;
    o.latencyMs = qEnvironmentVariableIsSet("KANVURO_BENCH_LATENCY_MS")
                      ? qEnvironmentVariableIntValue("KANVURO_BENCH_LATENCY_MS")
                      : 20;
    o.today = JapanToday();
    site = std::make_unique<SampleSite>(o);
    ok = site->start();
    inet = std::make_unique<Inet1>();
    qputenv("KANVURO_SITE_BASE", site->baseUrl().toLatin1());
  }
};

GuideState TerrestrialState() {
  GuideState s;
  s.intMedia = Terrestrial;
  s.intPage = 1;
  s.strkurl = QStringLiteral("tokyo");
  s.maxday = 15;
  return s;
}

// The media import with every address fetched one after another, in the order of the steps
// of a date: probe, slot pages, then the pictures.
void ImportMediaOneByOne(GuideState &state, Inet1 &inet, ListBoxModel &list3, const QDate &today) {
  QString prev;
  for (QDate d = today.addDays(-1); d <= today.addDays(state.maxday); d = d.addDays(1)) {
    if (ProbeListing(inet, MakeListingUrl(state, d, 5, 0)) < kListingThreshold) continue;
    AtomicFile file(HtmlFolder() + MakePageFileName(state, d));
    if (!file.open()) continue;
    list3.Clear();
    bool complete = true;
    for (int i = 0; i < 6 && complete; ++i) {
      complete = FetchPageBytes(inet, MakeListingUrl(state, d, state.intTerrestrialSlot[i], 1), state.bytSource);
      if (!complete) break;
      ConvertSlotPage(state, qint16(i), prev, list3);
      file.write(state.bytOutput);
    }
    if (!complete) continue;
    file.write("</TABLE></BODY></HTML>");
    if (!file.commit()) continue;
    for (const QString &e : list3.Items()) FetchImage(inet, SiteBase() + "/" + e);
    FetchImage(inet, SiteBase() + "/images/mark/shuwa.gif");
    FetchImage(inet, SiteBase() + "/images/mark/koe.gif");
  }
}

// Runs importOnce(state, inet, list3, today) as the benchmark's iterations, each with a fresh
// state, and counts the requests and connections per iteration. Returns the request targets of
// the first iteration.
template <typename ImportOnce>
QStringList RunImports(benchmark::State &st, const ImportOnce &importOnce) {
  BenchEnv &env = BenchEnv::get();
  if (!env.ok) {
    st.SkipWithError("sample site did not start");
    return {};
  }
  const QDate today = JapanToday();
  qint64 requests = 0, connections = 0;
  QStringList firstIteration;
  for (auto _ : st) {
    GuideState state = TerrestrialState();
    ListBoxModel list3(true);
    env.site->clearRequests();
    const int before = env.site->connectionCount();
    importOnce(state, *env.inet, list3, today);
    requests += env.site->requests().size();
    connections += env.site->connectionCount() - before;
    if (firstIteration.isEmpty()) firstIteration = env.site->requests();
  }
  st.counters["requests"] = benchmark::Counter(double(requests) / double(st.iterations()));
  st.counters["connections"] = benchmark::Counter(double(connections) / double(st.iterations()));
  st.counters["latency_ms"] = double(qEnvironmentVariableIsSet("KANVURO_BENCH_LATENCY_MS")
                                         ? qEnvironmentVariableIntValue("KANVURO_BENCH_LATENCY_MS")
                                         : 20);
  return firstIteration;
}

void BM_ImportMedia(benchmark::State &st) {
  const QStringList firstIteration =
      RunImports(st, [](GuideState &state, Inet1 &inet, ListBoxModel &list3, const QDate &today) {
        NoProgress progress;
        ImportMedia(state, 5, inet, list3, progress, today);
      });
  const QString urlsFile = qEnvironmentVariable("KANVURO_BENCH_URLS");
  if (!urlsFile.isEmpty() && !firstIteration.isEmpty())
    SaveToFile(urlsFile, (firstIteration.join('\n') + '\n').toUtf8());
}

void BM_ImportMediaOneByOne(benchmark::State &st) { RunImports(st, ImportMediaOneByOne); }

// ---- the demo settings ---------------------------------------------------------------------

GuideState DemoState() {
  GuideState s = TerrestrialState();
  s.strturl = QStringLiteral("kanto");
  s.strcurl = QStringLiteral("ttv");
  s.intcpage = 5;
  s.maxday = 7;
  return s;
}

void SelectDemoMedia() {
  settings::SetSwitch(settings::Switch::ImportTerrestrial, true);
  settings::SetSwitch(settings::Switch::ImportBs, true);
  settings::SetSwitch(settings::Switch::ImportCable, true);
}

// The steps of an import, from the targets the site saw in their order: a date begins with its
// probe (the first slot page with page number 0), its slot pages follow, then its pictures. With
// probeAhead, a probe of the day after the date before goes into the step of that date's pictures.
struct Step {
  QStringList targets;
};
std::vector<Step> StepsOf(const QStringList &targets, bool probeAhead) {
  const auto isProbe = [](const QString &t) {
    return (t.startsWith(QLatin1String("/tables/")) && t.endsWith(QLatin1String("/05.html"))) ||
           (t.contains(QLatin1String("media=BSD")) && t.contains(QLatin1String("hh=05"))) ||
           t.contains(QLatin1String("page=0&"));
  };
  // The "mmdd" of a listing address.
  const auto day = [](const QString &t) {
    const qsizetype at = t.startsWith(QLatin1String("/tables/")) ? 8 : t.indexOf(QLatin1String("mmdd=")) + 5;
    return t.mid(at, 4);
  };
  // The day after a listed day, which lies between yesterday and a fortnight on (in Japan).
  const auto dayAfter = [](const QString &mmdd) {
    const QDate today = JapanToday();
    for (QDate d = today.addDays(-1); d <= today.addDays(15); d = d.addDays(1))
      if (d.toString(QStringLiteral("MMdd")) == mmdd) return d.addDays(1).toString(QStringLiteral("MMdd"));
    return QString();
  };
  std::vector<Step> steps;
  enum { Probe, Slots, Pictures } last = Pictures;
  QString lastProbeDay;
  for (const QString &t : targets) {
    const auto kind = isProbe(t) ? Probe : t.startsWith(QLatin1String("/images/")) ? Pictures : Slots;
    const bool ahead = probeAhead && kind == Probe && last == Pictures && day(t) == dayAfter(lastProbeDay);
    if (steps.empty() || (kind == Probe && !ahead) || (kind != last && kind != Probe)) steps.push_back({});
    steps.back().targets << t;
    if (kind == Probe) lastProbeDay = day(t);
    last = ahead ? Pictures : kind;
  }
  return steps;
}


int RoundTrips(qsizetype addresses) { return int((addresses + Inet1::kMaxInFlight - 1) / Inet1::kMaxInFlight); }

int FloorOf(const std::vector<Step> &steps) {
  int roundTrips = 0;
  for (const Step &step : steps) roundTrips += RoundTrips(step.targets.size());
  return roundTrips;
}

double LatencyMs() {
  const char *name = "KANVURO_BENCH_LATENCY_MS";
  return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : 20;
}

void ReportFloor(benchmark::State &st, int roundTrips, qsizetype requests) {
  st.counters["requests"] = double(requests);
  st.counters["round_trips"] = roundTrips;
  st.counters["floor_s"] = roundTrips * LatencyMs() / 1000;
}

// The targets of one demo import, made once.
const QStringList &DemoTargets() {
  static const QStringList targets = [] {
    BenchEnv &env = BenchEnv::get();
    SelectDemoMedia();
    GuideState state = DemoState();
    ListBoxModel list3(true);
    NoProgress progress;
    env.site->clearRequests();
    RunImportSequence(state, *env.inet, list3, progress);
    return env.site->requests();
  }();
  return targets;
}

void BM_DemoImport(benchmark::State &st) {
  BenchEnv &env = BenchEnv::get();
  if (!env.ok) return st.SkipWithError("sample site did not start");
  SelectDemoMedia();
  for (auto _ : st) {
    GuideState state = DemoState();
    ListBoxModel list3(true);
    NoProgress progress;
    const ImportTally tally = RunImportSequence(state, *env.inet, list3, progress);
    if (tally.stored != 63) return st.SkipWithError("not every date was stored");
  }
  ReportFloor(st, FloorOf(StepsOf(DemoTargets(), true)), DemoTargets().size());
  st.counters["floor_by_date_s"] = FloorOf(StepsOf(DemoTargets(), false)) * LatencyMs() / 1000;
}

void BM_DemoRequestOrder(benchmark::State &st) {
  BenchEnv &env = BenchEnv::get();
  if (!env.ok) return st.SkipWithError("sample site did not start");
  const std::vector<Step> steps = StepsOf(DemoTargets(), st.range(0) == 1);
  std::vector<QStringList> urls;
  for (const Step &step : steps) {
    urls.push_back({});
    for (const QString &t : step.targets) urls.back() << env.site->baseUrl() + t;
  }
  for (auto _ : st)
    for (const QStringList &step : urls) env.inet->FetchAll(step);
  ReportFloor(st, FloorOf(steps), DemoTargets().size());
}

void BM_DemoAllAtOnce(benchmark::State &st) {
  BenchEnv &env = BenchEnv::get();
  if (!env.ok) return st.SkipWithError("sample site did not start");
  QStringList urls;
  for (const QString &t : DemoTargets()) urls << env.site->baseUrl() + t;
  for (auto _ : st) env.inet->FetchAll(urls);
  ReportFloor(st, RoundTrips(urls.size()), urls.size());
}

}  // namespace

BENCHMARK(BM_DemoImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DemoRequestOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DemoAllAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportMedia)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportMediaOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
