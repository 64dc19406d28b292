// The slot page conversion on many thousands of random and mutated pages from fixed seeds:
// after every conversion the properties of convert_invariants.h must hold (the extraction
// keeps what its rule says, no zero byte reaches the piece, a piece without hour rows or
// pictures is the kept bytes). Built with -DKANVURO_SANITIZE=ON it also runs every case under
// ASan and UBSan.
#include "convert.h"
#include "convert_invariants.h"
#include "listing_page_gen.h"
#include "pages.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const char *const kMarkers[] = {
    "<META", "<form name=\"your_station\">", "</font></div></td></tr></table>", "<tr>", "</tr>",
    "</form>", "1</font> <a href=", "PREV</a> <a href=", "<tr><td align=\"center\">", "IMG SRC=",
    "\"", "/", "<", "</td>", "<A NAME=\"L"};
constexpr int kMarkerCount = int(sizeof kMarkers / sizeof kMarkers[0]);

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  int Pick(int n) { return int(rng_() % unsigned(n)); }

  // A marker written in random letter case, sometimes cut short.
  QByteArray Marker() {
    QByteArray m(kMarkers[Pick(kMarkerCount)]);
    for (char &c : m) {
      if (Pick(3) == 0 && c >= 'a' && c <= 'z') c = char(c - 32);
      else if (Pick(3) == 0 && c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    if (Pick(6) == 0) m.truncate(Pick(int(m.size())) + 1);
    return m;
  }

  QByteArray Piece() {
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2:
        return Marker();
      case 3:
        return QByteArray::number(Pick(30));
      case 4:
        return QByteArray(1, char(Pick(256)));
      case 5:
        return QByteArray(1, '\0');
      case 6: {
        // A picture reference with an address of a few components.
        QByteArray r = Pick(2) ? "IMG SRC=\"" : "img src=\"";
        const int parts = Pick(4);
        for (int i = 0; i < parts; ++i) r += (Pick(2) ? "/" : "") + QByteArray(1, char('a' + Pick(4)));
        if (Pick(4) != 0) r += "\"";
        return r;
      }
      case 7: {
        QByteArray r = "<tr><td align=\"center\">";
        if (Pick(5) == 0) r = r.toUpper();
        const int kind = Pick(6);
        if (kind < 3) r += QByteArray::number(Pick(30));
        else if (kind == 3) r += " " + QByteArray::number(Pick(10));
        else if (kind == 4) r += "<b>";
        r += "</td>";
        return r;
      }
      case 8: {
        QByteArray r;
        const int n = 1 + Pick(6);
        for (int i = 0; i < n; ++i) r += char(0x81 + Pick(0x7C));
        return r;
      }
      default: {
        QByteArray r;
        const int n = 1 + Pick(8);
        for (int i = 0; i < n; ++i) r += char(' ' + Pick(95));
        return r;
      }
    }
  }

  QByteArray Soup(int pieces) {
    QByteArray page;
    for (int i = 0; i < pieces; ++i) page += Piece();
    return page;
  }

  // A realistic page with a few random edits: byte changes, cut ranges, inserted markers and a
  // cut at the end (often inside a marker).
  QByteArray Mutated(const QByteArray &base) {
    QByteArray page = base;
    const int edits = Pick(8);
    for (int e = 0; e < edits && !page.isEmpty(); ++e) {
      const int at = Pick(int(page.size()));
      switch (Pick(4)) {
        case 0:
          page[at] = char(Pick(256));
          break;
        case 1:
          page.remove(at, Pick(200));
          break;
        case 2:
          page.insert(at, Piece());
          break;
        default:
          page.insert(at, Marker());
          break;
      }
    }
    if (Pick(2) == 0 && !page.isEmpty()) page.truncate(Pick(int(page.size())) + 1);
    return page;
  }

 private:
  std::mt19937 rng_;
};

struct Run {
  std::vector<QByteArray> outputs;
  QString prevHour;
  QStringList listed;
};

// Converts the pages as consecutive slot pages of one media (first slot index given), checking
// the properties of each conversion on the way.
Run ConvertAll(const std::vector<QByteArray> &pages, qint16 media, qint16 firstSlot, const QString &prevHour) {
  Run run;
  run.prevHour = prevHour;
  ListBoxModel list(true);
  GuideState state;
  state.intMedia = media;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const qint16 slot = qint16(firstSlot + qint16(i));
    state.bytSource = pages[i];
    ConvertSlotPage(state, slot, run.prevHour, list);
    const std::string fault = convert_invariants::Fault(pages[i], media, slot, state);
    EXPECT_EQ(fault, "") << "page " << i << " (slot " << slot << "): " << pages[i].toHex().constData();
    run.outputs.push_back(state.bytOutput);
  }
  run.listed = list.Items();
  return run;
}

void Check(const std::vector<QByteArray> &pages, qint16 media, qint16 firstSlot, const QString &prevHour,
           const std::string &what) {
  SCOPED_TRACE(what);
  const Run got = ConvertAll(pages, media, firstSlot, prevHour);
  // The two-digit label of the last hour row, or the one carried in.
  EXPECT_TRUE(got.prevHour == prevHour || (got.prevHour.size() == 2 && got.prevHour[0].isDigit() &&
                                           got.prevHour[1].isDigit()))
      << got.prevHour.toStdString();
  // Same pages, same results.
  const Run again = ConvertAll(pages, media, firstSlot, prevHour);
  EXPECT_EQ(again.outputs, got.outputs);
  EXPECT_EQ(again.prevHour, got.prevHour);
  EXPECT_EQ(again.listed, got.listed);
}

struct Page {
  QByteArray bytes;
  qint16 media;  // the media the page is laid out for
};

// Pages in the layout of the listings site: from the page builder (small and full size), and
// slot pages of the sample site (terrestrial, BS digital, the first and a later page of a cable
// station).
std::vector<Page> ListingPages(bool small) {
  std::vector<Page> pages;
  for (unsigned s = 1; s <= 4; ++s) {
    listing_page_gen::PageShape shape;
    shape.cable = s % 2 == 0;
    shape.seed = s;
    shape.firstHour = 5 + int(s);
    if (small) {
      shape.stations = 2 + int(s);
      shape.hours = 2;
      shape.rowsPerHour = 2;
    }
    pages.push_back({listing_page_gen::BuildPage(shape), shape.cable ? qint16(Cable) : qint16(Terrestrial)});
  }
  using sample_site::Media;
  for (const auto &[media, code, page, hour] :
       {std::tuple{Media::Terrestrial, "tokyo", 1, 5}, std::tuple{Media::Terrestrial, "osaka", 1, 25},
        std::tuple{Media::BsDigital, "", 1, 12}, std::tuple{Media::Cable, "ttv", 1, 5},
        std::tuple{Media::Cable, "ttv", 2, 18}}) {
    sample_site::ListingRequest rq;
    rq.media = media;
    rq.date = QDate(2026, 12, 20);
    rq.code = QString::fromLatin1(code);
    rq.page = page;
    rq.slotHour = hour;
    pages.push_back({sample_site::BuildListingPage(rq), qint16(media)});
  }
  return pages;
}

const QString kPrevHours[] = {QString(), QStringLiteral("05"), QStringLiteral("00"), QStringLiteral("12")};

TEST(ConvertRandomTest, RandomMarkerSoupKeepsTheProperties) {
  Generator gen(20031113);
  for (int i = 0; i < 6000; ++i) {
    std::vector<QByteArray> pages;
    const int n = 1 + gen.Pick(3);
    for (int k = 0; k < n; ++k) pages.push_back(gen.Soup(gen.Pick(60)));
    const qint16 media = qint16(1 + gen.Pick(3));
    const qint16 firstSlot = qint16(gen.Pick(4) == 0 ? 1 : 0);
    Check(pages, media, firstSlot, kPrevHours[gen.Pick(4)], "soup " + std::to_string(i));
    if (HasFatalFailure()) return;
  }
}

TEST(ConvertRandomTest, MutatedListingPagesKeepTheProperties) {
  Generator gen(77);
  const std::vector<Page> bases = ListingPages(true);
  for (int i = 0; i < 1500; ++i) {
    const Page &base = bases[size_t(gen.Pick(int(bases.size())))];
    const Page &next = bases[size_t(gen.Pick(int(bases.size())))];
    std::vector<QByteArray> pages{gen.Mutated(base.bytes), gen.Mutated(next.bytes)};
    // Usually the media the first page was built for, sometimes another.
    qint16 media = base.media;
    if (gen.Pick(5) == 0) media = qint16(1 + gen.Pick(3));
    Check(pages, media, 0, kPrevHours[gen.Pick(4)], "mutated " + std::to_string(i));
    if (HasFatalFailure()) return;
  }
}

TEST(ConvertRandomTest, EveryCutOfAPageKeepsTheProperties) {
  // A small full page cut after every byte: each marker and skip meets the end of the buffer.
  const QByteArray page =
      "<html><META x><form name=\"your_station\"><div>C</font></div></td></tr></table>"
      "<tr></tr><tr><td align=\"center\">9</td><td>A<img src=\"/i/a.gif\"></td></tr>"
      "<tr><td align=\"center\">12<b>IMG SRC=\"/x/y/b.gif\"</td></tr>"
      "1</font> <a href=2>PREV</a> <a href=1></form>tail";
  for (qsizetype cut = 0; cut <= page.size(); ++cut) {
    for (qint16 media = 1; media <= 3; ++media) {
      for (qint16 slot = 0; slot <= 1; ++slot) {
        Check({page.left(cut)}, media, slot, QString(),
              "cut " + std::to_string(cut) + " media " + std::to_string(media));
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(ConvertRandomTest, FullSizeListingPagesKeepTheProperties) {
  int n = 0;
  for (const Page &page : ListingPages(false)) {
    ASSERT_GT(page.bytes.size(), 30000);
    Check({page.bytes, page.bytes, page.bytes}, page.media, 0, QString(), "full page " + std::to_string(n++));
  }
}

}  // namespace
