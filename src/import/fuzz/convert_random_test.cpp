// The slot page conversion on many thousands of random and mutated pages from fixed seeds:
// every result must equal the plain model's (convert_reference.h), and a few invariants must
// hold. Built with -DKANVURO_SANITIZE=ON it also runs every case under ASan and UBSan.
#include "convert.h"
#include "convert_reference.h"
#include "listing_page_gen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// The build of each form of the marker search names its suite (see CMakeLists.txt).
#ifndef CONVERT_RANDOM_SUITE
#define CONVERT_RANDOM_SUITE ConvertRandomTest
#endif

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

QByteArray WithoutZeros(QByteArray bytes) {
  bytes.replace(QByteArray(1, '\0'), QByteArray());
  return bytes;
}

bool HasRewriteMarker(const QByteArray &bytes) {
  for (qsizetype i = 0; i < bytes.size(); ++i)
    if (convert_reference::Match(bytes, i, "<tr><td align=\"center\">") ||
        convert_reference::Match(bytes, i, "img src="))
      return true;
  return false;
}

// Converts the pages as consecutive slot pages of one media (first slot index given), checking
// the invariants of each conversion on the way.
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
    const QByteArray extracted = convert_reference::Extract(pages[i], media, slot);
    // The buffer under scan is the extraction padded with zero bytes to the page's size.
    EXPECT_EQ(state.bytSource.size(), pages[i].size());
    EXPECT_EQ(state.bytSource.left(extracted.size()), extracted);
    EXPECT_EQ(state.bytSource.mid(extracted.size()), QByteArray(pages[i].size() - extracted.size(), '\0'));
    EXPECT_FALSE(state.bytOutput.contains('\0'));
    if (!HasRewriteMarker(extracted)) {
      EXPECT_EQ(state.bytOutput, WithoutZeros(extracted));
    }
    run.outputs.push_back(state.bytOutput);
  }
  run.listed = list.Items();
  return run;
}

void CheckAgainstModel(const std::vector<QByteArray> &pages, qint16 media, qint16 firstSlot,
                       const QString &prevHour, const std::string &what) {
  SCOPED_TRACE(what);
  const Run got = ConvertAll(pages, media, firstSlot, prevHour);
  QString refPrev = prevHour;
  ListBoxModel refList(true);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const QByteArray want =
        convert_reference::Convert(pages[i], media, qint16(firstSlot + qint16(i)), refPrev, refList);
    ASSERT_EQ(got.outputs[i], want) << "page " << i << ": " << pages[i].toHex().constData();
  }
  EXPECT_EQ(got.prevHour, refPrev);
  EXPECT_EQ(got.listed, refList.Items());
  // Same input, same output.
  const Run again = ConvertAll(pages, media, firstSlot, prevHour);
  EXPECT_EQ(again.outputs, got.outputs);
}

const QString kPrevHours[] = {QString(), QStringLiteral("05"), QStringLiteral("00"), QStringLiteral("12")};

TEST(CONVERT_RANDOM_SUITE, RandomMarkerSoupMatchesModel) {
  Generator gen(20031113);
  for (int i = 0; i < 6000; ++i) {
    std::vector<QByteArray> pages;
    const int n = 1 + gen.Pick(3);
    for (int k = 0; k < n; ++k) pages.push_back(gen.Soup(gen.Pick(60)));
    const qint16 media = qint16(1 + gen.Pick(3));
    const qint16 firstSlot = qint16(gen.Pick(4) == 0 ? 1 : 0);
    CheckAgainstModel(pages, media, firstSlot, kPrevHours[gen.Pick(4)], "soup " + std::to_string(i));
    if (HasFatalFailure()) return;
  }
}

TEST(CONVERT_RANDOM_SUITE, MutatedListingPagesMatchModel) {
  Generator gen(77);
  std::vector<QByteArray> bases;
  for (unsigned s = 1; s <= 4; ++s) {
    listing_page_gen::PageShape shape;
    shape.cable = s % 2 == 0;
    shape.stations = 2 + int(s);
    shape.hours = 2;
    shape.rowsPerHour = 2;
    shape.seed = s;
    bases.push_back(listing_page_gen::BuildPage(shape));
  }
  for (int i = 0; i < 1500; ++i) {
    const int b = gen.Pick(int(bases.size()));
    std::vector<QByteArray> pages{gen.Mutated(bases[b]), gen.Mutated(bases[gen.Pick(int(bases.size()))])};
    // Usually the media the page was built for, sometimes the other kind.
    qint16 media = (b % 2 == 1) ? qint16(Cable) : qint16(1 + gen.Pick(2));
    if (gen.Pick(5) == 0) media = qint16(1 + gen.Pick(3));
    CheckAgainstModel(pages, media, 0, kPrevHours[gen.Pick(4)], "mutated " + std::to_string(i));
    if (HasFatalFailure()) return;
  }
}

TEST(CONVERT_RANDOM_SUITE, EveryCutOfAPageMatchesModel) {
  // A small full page cut after every byte: each marker and skip meets the end of the buffer.
  const QByteArray page =
      "<html><META x><form name=\"your_station\"><div>C</font></div></td></tr></table>"
      "<tr></tr><tr><td align=\"center\">9</td><td>A<img src=\"/i/a.gif\"></td></tr>"
      "<tr><td align=\"center\">12<b>IMG SRC=\"/x/y/b.gif\"</td></tr>"
      "1</font> <a href=2>PREV</a> <a href=1></form>tail";
  for (qsizetype cut = 0; cut <= page.size(); ++cut) {
    for (qint16 media = 1; media <= 3; ++media) {
      for (qint16 slot = 0; slot <= 1; ++slot) {
        CheckAgainstModel({page.left(cut)}, media, slot, QString(),
                          "cut " + std::to_string(cut) + " media " + std::to_string(media));
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(CONVERT_RANDOM_SUITE, FullSizeListingPagesMatchModel) {
  for (unsigned s = 1; s <= 6; ++s) {
    listing_page_gen::PageShape shape;
    shape.cable = s % 3 == 0;
    shape.seed = s;
    shape.firstHour = 5 + int(s);
    const QByteArray page = listing_page_gen::BuildPage(shape);
    ASSERT_GT(page.size(), 30000);
    const qint16 media = shape.cable ? qint16(Cable) : qint16(Terrestrial);
    CheckAgainstModel({page, page, page}, media, 0, QString(), "full page " + std::to_string(s));
  }
}

}  // namespace
