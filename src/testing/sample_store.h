#pragma once
// Stored pages made by the real parts: the sample site's page builder gives each slot page, the
// import's conversion turns it into its piece, and the pieces are joined as the media import
// writes a page file (slot order, the hour label carried from slot to slot and day to day, the
// closing text). For the random-input test and the benchmark.
#include "convert.h"
#include "guide_state.h"
#include "listbox_model.h"
#include "pages.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>
#include <vector>

namespace sample_store {

// Where the benchmarks keep the stores they make: $KANVURO_BENCH_DIR, where they stay for later
// runs, or else a temporary folder, removed at exit.
inline QString BenchFolder() {
  const QString fixed = qEnvironmentVariable("KANVURO_BENCH_DIR");
  if (!fixed.isEmpty()) return fixed;
  static QTemporaryDir temp;
  return temp.path();
}

struct Stream {
  qint16 media;
  qint16 page;
};

// The media and pages of the demo settings: terrestrial (東京), BS digital, and the cable
// station ict with its five pages.
inline std::vector<Stream> DemoStreams() {
  std::vector<Stream> s = {{Terrestrial, 1}, {BsDigital, 1}};
  for (qint16 p = 1; p <= 5; ++p) s.push_back({Cable, p});
  return s;
}

// The page file of one date of a stream; prevHour carries over from the stream's previous date.
inline QByteArray StoredPage(const Stream &stream, const QDate &date, QString &prevHour) {
  sample_site::ListingRequest rq;
  rq.media = sample_site::Media(stream.media);
  rq.date = date;
  rq.code = stream.media == Cable ? QStringLiteral("ict") : QStringLiteral("tokyo");
  rq.page = stream.page;
  GuideState state;
  state.intMedia = stream.media;
  state.intPage = stream.page;
  ListBoxModel list3(true);
  QByteArray out;
  const QList<int> hours = sample_site::SlotHours(rq.media);
  for (qsizetype i = 0; i < hours.size(); ++i) {
    rq.slotHour = hours[i];
    state.bytSource = sample_site::BuildListingPage(rq);
    ConvertSlotPage(state, qint16(i), prevHour, list3);
    out += state.bytOutput;
  }
  return out + "</TABLE></BODY></HTML>";
}

inline QString PageFileName(const Stream &stream, const QDate &date) {
  return ::PageFileName(stream.media, stream.page, date);
}

// Writes the pages of every stream for days dates from first into folder (one thread per
// stream); returns the bytes written, or -1 when a file could not be written.
inline qint64 WriteStore(const QString &folder, const QDate &first, int days) {
  QDir().mkpath(folder);
  const std::vector<Stream> streams = DemoStreams();
  std::vector<qint64> written(streams.size(), 0);
  std::vector<std::thread> threads;
  for (size_t s = 0; s < streams.size(); ++s) {
    threads.emplace_back([&, s]() {
      QString prevHour;
      for (int d = 0; d < days; ++d) {
        const QDate date = first.addDays(d);
        const QByteArray page = StoredPage(streams[s], date, prevHour);
        QFile f(QDir(folder).filePath(PageFileName(streams[s], date)));
        if (!f.open(QIODevice::WriteOnly) || f.write(page) != page.size()) {
          written[s] = -1;
          return;
        }
        written[s] += page.size();
      }
    });
  }
  qint64 total = 0;
  for (size_t s = 0; s < threads.size(); ++s) {
    threads[s].join();
    if (written[s] < 0) return -1;
    total += written[s];
  }
  return total;
}

}  // namespace sample_store
