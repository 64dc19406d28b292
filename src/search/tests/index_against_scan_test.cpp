// The inverted index against the scan it replaced (reference_scan.h): random queries from fixed
// seeds over a store of the sample site's pages and the crafted fixture pages, with random
// filters, times, limits and changes to the store between them, must give the same hits in the
// same order with the same fields, and the same counts.
#include "fold.h"
#include "japan_clock.h"
#include "reference_scan.h"
#include "sample_store.h"
#include "search_fixture.h"
#include "store_naming.h"
#include "store_search.h"

#include <QDirIterator>

#include <random>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QDate kSampleFirst(2026, 12, 24);
constexpr int kSampleDays = 3;

// A hit and everything a hit tells, on one line, for the comparison's messages.
std::string Describe(const SearchHit &h) {
  QString marks, extractMarks;
  for (const auto &[b, e] : h.marks) marks += QStringLiteral("%1-%2,").arg(b).arg(e);
  for (const auto &[b, e] : h.extractMarks) extractMarks += QStringLiteral("%1-%2,").arg(b).arg(e);
  return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8-%9|%10@%11|%12|[%13]|%14|[%15]|%16")
      .arg(h.date.toString(Qt::ISODate))
      .arg(h.media)
      .arg(h.page)
      .arg(h.file)
      .arg(h.hour)
      .arg(h.anchor, h.station)
      .arg(h.start)
      .arg(h.end)
      .arg(h.title)
      .arg(h.titleAt)
      .arg(h.text, marks, h.extract, extractMarks)
      .arg(h.upcoming)
      .toStdString();
}

bool Same(const SearchHit &a, const SearchHit &b) {
  return std::tie(a.date, a.media, a.page, a.file, a.hour, a.anchor, a.station, a.start, a.end, a.title, a.titleAt, a.text,
                  a.marks, a.extract, a.extractMarks, a.upcoming) ==
         std::tie(b.date, b.media, b.page, b.file, b.hour, b.anchor, b.station, b.start, b.end, b.title, b.titleAt, b.text,
                  b.marks, b.extract, b.extractMarks, b.upcoming);
}

std::string Counts(const SearchOutcome &o) {
  return QStringLiteral("status %1 hits %2 skipped %3 upcoming %4 delivered %5 pages %6 unreadable %7 links %8")
      .arg(o.status)
      .arg(o.hits)
      .arg(o.skipped)
      .arg(o.upcoming)
      .arg(o.delivered)
      .arg(o.pages)
      .arg(o.skippedPages)
      .arg(o.linkedPages)
      .toStdString();
}

class IndexAgainstScanTest : public search_test::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    ASSERT_GT(sample_store::WriteStore(home.html(), kSampleFirst, kSampleDays), 0);
    ReadTexts();
  }

  // The texts queries are made from: every cell's, and the stations.
  void ReadTexts() {
    texts.clear();
    stations.clear();
    QDirIterator it(home.html(), {QStringLiteral("*.htm")}, QDir::Files);
    while (it.hasNext()) {
      QFile f(it.next());
      if (!f.open(QIODevice::ReadOnly)) continue;
      const ListingPage page = ReadListingPage(f.readAll());
      for (const ListingCell &c : page.cells) texts << c.text;
      stations += page.stations;
    }
    texts.sort();
    stations.removeDuplicates();
    stations.sort();
  }

  int Pick(int n) { return int(rng() % unsigned(n)); }

  // A word: a piece of a cell's text, now and then in other widths or cases, or a word that
  // stands nowhere.
  QString Word() {
    if (Pick(20) == 0) {
      static const QString kNowhere[] = {QStringLiteral("ＸＹＺＺＹ"), QStringLiteral("📺"), QStringLiteral("ぬ"),
                                          QStringLiteral("q"), QStringLiteral("ｑｕ")};
      return kNowhere[Pick(int(std::size(kNowhere)))];
    }
    const QString &t = texts[Pick(int(texts.size()))];
    static const int kLengths[] = {1, 1, 2, 2, 2, 3, 3, 4, 5, 8};
    const int length = kLengths[Pick(int(std::size(kLengths)))];
    QString w = t.mid(Pick(int(t.size())), length).section(u'\n', 0, 0).trimmed();
    switch (Pick(6)) {
      case 0:
        w = w.toUpper();
        break;
      case 1:  // full-width forms of ASCII
        for (QChar &c : w)
          if (c.unicode() > 0x20 && c.unicode() < 0x7F) c = QChar(c.unicode() + 0xFEE0);
        break;
      default:
        break;
    }
    return w;
  }

  QString Filter() {
    switch (Pick(6)) {
      case 0: {
        if (stations.isEmpty()) return QString();
        const QString &s = stations[Pick(int(stations.size()))];
        return QStringLiteral("局:") + s.mid(Pick(int(s.size())), 1 + Pick(3));
      }
      case 1: {
        const int from = 5 + Pick(24);
        return QStringLiteral("時:%1-%2").arg(from % 24).arg((from + 1 + Pick(6)) % 24);
      }
      case 2: {
        static const QString kDays = QStringLiteral("月火水木金土日");
        return QStringLiteral("曜:") + kDays.mid(Pick(7), 1 + Pick(2));
      }
      case 3: {
        static const char *const kMedia[] = {"T", "B", "C", "地上波", "BS"};
        return QStringLiteral("媒体:") + QString::fromUtf8(kMedia[Pick(int(std::size(kMedia)))]);
      }
      case 4:
        return QStringLiteral("日:") + kSampleFirst.addDays(Pick(4) - 5).toString(Qt::ISODate) + QStringLiteral("..") +
               kSampleFirst.addDays(Pick(4)).toString(Qt::ISODate);
      default:
        return QStringLiteral("日:") + kSampleFirst.addDays(Pick(8) - 5).toString(Qt::ISODate);
    }
  }

  SearchRequest Request() {
    QStringList parts;
    for (int k = 1 + Pick(Pick(4) == 0 ? 3 : 1); k > 0; --k) {
      const QString w = Word();
      if (w.isEmpty()) continue;
      if (Pick(8) == 0) parts << u'-' + w;
      else parts << w;
    }
    if (Pick(6) == 0) {
      // A phrase: a piece with a blank in it, when one comes up.
      const QString &t = texts[Pick(int(texts.size()))];
      const qsizetype blank = t.indexOf(u' ', Pick(int(t.size())));
      if (blank > 0) parts << u'"' + t.mid(std::max<qsizetype>(0, blank - 1 - Pick(3)), 3 + Pick(4)) + u'"';
    }
    if (Pick(4) == 0) parts << Filter();
    SearchRequest r;
    r.query = parts.join(Pick(5) == 0 ? QStringLiteral("\u3000") : QStringLiteral(" "));
    if (Pick(6) == 0) r.media = qint16(1 + Pick(3));
    if (Pick(6) == 0) r.from = kSampleFirst.addDays(Pick(6) - 5);
    if (Pick(6) == 0) r.to = kSampleFirst.addDays(Pick(6) - 3);
    if (Pick(2) == 0) r.now = JapanTime(QDate(2026, 12, 19).addDays(Pick(9)), QTime(Pick(24), Pick(60)));
    r.past = Pick(3) != 0;
    if (Pick(5) == 0) {
      r.skip = Pick(40);
      r.maxHits = Pick(30);
    }
    return r;
  }

  // The index's answer against the scan's, hit by hit; the number of hits.
  qint64 Compare(StoreSearch &search, const SearchRequest &request) {
    std::vector<SearchHit> got;
    const SearchOutcome o = search.Run(request, [&](std::vector<SearchHit> &&batch) {
      for (SearchHit &h : batch) got.push_back(std::move(h));
    });
    const search_test::ReferenceAnswer want = reference.Run(request);
    EXPECT_EQ(Counts(o), Counts(want.outcome));
    EXPECT_EQ(got.size(), want.hits.size());
    for (size_t k = 0; k < std::min(got.size(), want.hits.size()); ++k) {
      if (Same(got[k], want.hits[k])) continue;
      ADD_FAILURE() << "hit " << k << "\n  index: " << Describe(got[k]) << "\n  scan:  " << Describe(want.hits[k]);
      break;
    }
    return o.hits;
  }

  // A change to the store, of the kind given: a page written anew with another date's content,
  // a page edited in place (の becomes ぬ) with its modification time put back, a page removed,
  // a page added, a page that becomes a symbolic link.
  void ChangeStore(int kind) {
    QStringList files = QDir(home.html()).entryList({QStringLiteral("*.htm")}, QDir::Files, QDir::Name);
    const QString file = files[Pick(int(files.size()))];
    const QString path = htmlPath(file);
    switch (kind % 5) {
      case 0: {
        QFile other(htmlPath(files[Pick(int(files.size()))]));
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        writeBytes(file, other.readAll());
        break;
      }
      case 1: {
        struct stat before;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const QByteArray from = UnicodeToSjis(QStringLiteral("の")), to = UnicodeToSjis(QStringLiteral("ぬ"));
        for (qsizetype at = bytes.indexOf(from); at >= 0; at = bytes.indexOf(from, at + 2))
          if (Pick(3) != 0) bytes.replace(at, from.size(), to);
        ASSERT_TRUE(f.seek(0));
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        break;
      }
      case 2:
        ASSERT_TRUE(QFile::remove(path));
        break;
      case 3: {
        QString prevHour;
        const QDate date = kSampleFirst.addDays(kSampleDays + Pick(3));
        writeBytes(PageFileName(Cable, qint16(6 + Pick(3)), date), sample_store::StoredPage({Cable, 2}, date, prevHour));
        break;
      }
      default: {
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_EQ(::symlink(QFile::encodeName(htmlPath(files[Pick(int(files.size()))])).constData(),
                            QFile::encodeName(path).constData()),
                  0);
      }
    }
    ReadTexts();
  }

  std::mt19937 rng{20261224};
  QStringList texts, stations;
  search_test::ReferenceScan reference{home.html()};
};

TEST_F(IndexAgainstScanTest, RandomQueriesGiveWhatTheScanGives) {
  StoreSearch kept;
  qint64 hits = 0;
  int queriesWithHits = 0;
  constexpr int kRounds = 11, kQueries = 60;
  for (int round = 0; round < kRounds; ++round) {
    for (int q = 0; q < kQueries; ++q) {
      // Each round asks for the words the changes bring and take away, then random queries.
      SearchRequest request;
      if (q < 2) request.query = q == 0 ? QStringLiteral("の") : QStringLiteral("ぬ");
      else request = Request();
      SCOPED_TRACE(QStringLiteral("round %1, query %2: %3").arg(round).arg(q).arg(request.query).toStdString());
      // The object that keeps searching, and now and then a new one that finds the index files.
      const qint64 n = Compare(kept, request);
      if (q % 16 == 0) {
        StoreSearch fresh;
        Compare(fresh, request);
      }
      hits += n;
      queriesWithHits += n > 0 ? 1 : 0;
      if (HasFailure()) return;
    }
    ChangeStore(round);
  }
  // The queries found plenty: most of them something, and many programmes in all.
  EXPECT_GT(queriesWithHits, kRounds * kQueries / 2);
  EXPECT_GT(hits, 50000);
}

}  // namespace
