// The pages of the sample site as pure functions: layout markers, sizes, dates, pictures,
// exact lengths.
#include "pages.h"
#include "test_client.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <QSet>

using namespace sample_site;

namespace {

// A day close to the end of the year, so that the offered range, 17 December to 3 January, crosses
// into the next year and addresses without a year are tested on both sides.
const QDate kToday(2026, 12, 20);

// Leaves `page` at its default of 1, which only cable listings use.
ListingRequest Terrestrial(const QString &code, int hh, bool iepg = false, QDate date = kToday) {
  return {.media = Media::Terrestrial, .date = date, .slotHour = hh, .iepg = iepg, .code = code};
}
// Leaves `code` empty, as the BS listing has neither area nor station.
ListingRequest Bs(int hh, QDate date = kToday) { return {.media = Media::BsDigital, .date = date, .slotHour = hh}; }
ListingRequest Cable(const QString &code, int hh, int page, QDate date = kToday) {
  return {.media = Media::Cable, .date = date, .slotHour = hh, .code = code, .page = page};
}

// What the importer's cut finds in a page, marker by marker, each searched after the last.
struct Layout {
  // Findings are collected instead of asserted, so one run can report several and the caller
  // prints them under its own trace. After an early return the fields below keep what was read so
  // far.
  QStringList problems;
  QList<int> hourLabels;
  QString listing;  // from the end of the station row to the end marker
  int stations = 0;
};

// Walks the page the way a cutting parser would. From the META tag on, each search starts at the
// previous hit, so a marker that is present but out of order is reported as missing. A missing
// marker that later steps depend on ends the walk; smaller deviations are noted and reading goes
// on.
Layout ReadLayout(const QString &text, Media media, int page) {
  Layout l;
  auto need = [&](qsizetype pos, const char *what) {
    if (pos < 0) l.problems << QString::fromLatin1(what);
    return pos >= 0;
  };
  // Searched from the start of the page, like META, so the order of the two is compared separately
  // below.
  const qsizetype title = FindMarker(text, QStringLiteral("<TITLE>"));
  const qsizetype meta = FindMarker(text, QStringLiteral("<META"));
  if (!need(meta, "no <META")) return l;
  if (title < 0 || title > meta) l.problems << QStringLiteral("the title does not come before the META tag");
  qsizetype pos = FindMarker(text, kStationForm, meta);
  if (!need(pos, "no station form")) return l;
  // The form start is written exactly so, apart from letter case.
  if (text.mid(pos + 5, 21) != QStringLiteral(" name=\"your_station\">")) l.problems << QStringLiteral("station form not byte-exact");
  if (media == Media::Cable) {
    pos = FindMarker(text, kCableHeaderEnd, pos);
    if (!need(pos, "no cable header end")) return l;
  }
  const qsizetype firstRow = FindMarker(text, QStringLiteral("<tr>"), pos);
  if (!need(firstRow, "no first row")) return l;
  const qsizetype firstRowEnd = FindMarker(text, QStringLiteral("</tr>"), firstRow);
  if (!need(firstRowEnd, "first row not closed")) return l;
  // One cell of the row stands over the hour column and is not a station: nine "<td" make eight
  // stations. Counting ignores letter case because pages mix both.
  l.stations = int(text.mid(firstRow, firstRowEnd - firstRow).count(QStringLiteral("<td"), Qt::CaseInsensitive)) - 1;
  qsizetype end = -1;
  if (media == Media::Cable) {
    const qsizetype a = FindMarker(text, kFirstPageLinks, firstRowEnd);
    const qsizetype b = FindMarker(text, kLaterPageLinks, firstRowEnd);
    // Takes the marker that comes first. A missing one is -1 and must not win the comparison, so
    // it is sorted out before std::min; with both missing, `end` stays negative and is reported.
    end = a < 0 ? b : b < 0 ? a : std::min(a, b);
    if (!need(end, "no page links")) return l;
    // Pages 0 and 1 must end at the first-page links and later pages at the other marker, so the
    // two conditions have to agree.
    if ((page <= 1) != (end == a)) l.problems << QStringLiteral("wrong page link marker for page %1").arg(page);
    if (FindMarker(text, QStringLiteral("</form>"), end) < 0) l.problems << QStringLiteral("no </form> after the page links");
  } else {
    end = FindMarker(text, QStringLiteral("</form>"), firstRowEnd);
    if (!need(end, "no </form>")) return l;
  }
  l.listing = text.mid(firstRowEnd, end - firstRowEnd);
  if (!l.listing.contains(QStringLiteral("</table>"), Qt::CaseInsensitive)) l.problems << QStringLiteral("table not closed before the end marker");
  // The next search starts one character after the last hit, so the loop moves on even after a bad
  // label.
  for (qsizetype r = FindMarker(l.listing, kHourRow); r >= 0; r = FindMarker(l.listing, kHourRow, r + 1)) {
    const qsizetype digits = r + kHourRow.size();
    qsizetype n = 0;
    while (digits + n < l.listing.size() && l.listing[digits + n].isDigit()) ++n;
    // A label is one or two digits directly followed by the closing tag: "5</td>" and "25</td>"
    // pass, while "</td>" with no digit and "105</td>" with three do not.
    if (n < 1 || n > 2 || l.listing.mid(digits + n, 5).compare(QStringLiteral("</td>"), Qt::CaseInsensitive) != 0) {
      l.problems << QStringLiteral("bad hour label at %1").arg(r);
      continue;
    }
    l.hourLabels << l.listing.mid(digits, n).toInt();
    // Counting starts behind the label, so the hour cell itself is left out, and stops at the next
    // row or, for the last row, at the end of the listing. Each hour row must bring one such cell
    // per station.
    const qsizetype next = FindMarker(l.listing, QStringLiteral("<tr"), digits);
    const qsizetype cells = l.listing.mid(digits, (next < 0 ? l.listing.size() : next) - digits)
                                .count(QStringLiteral("<td valign"), Qt::CaseInsensitive);
    if (cells != l.stations) l.problems << QStringLiteral("row with %1 cells for %2 stations").arg(cells).arg(l.stations);
  }
  // Every picture reference is IMG SRC= with a double quote and a root-relative address.
  static const QRegularExpression img(QStringLiteral("img src=(.)(.)([^\"]*)(\"?)"),
                                      QRegularExpression::CaseInsensitiveOption);
  for (auto it = img.globalMatch(l.listing); it.hasNext();) {
    // The pattern is loose so that malformed references are caught and reported instead of passed
    // over. The captures are the opening quote, the first character of the address, the rest and
    // the closing quote: "/images/mark/koe.gif" in double quotes splits into quote, "/",
    // "images/mark/koe.gif" and quote.
    const auto m = it.next();
    if (m.captured(1) != QStringLiteral("\"") || m.captured(2) != QStringLiteral("/") || m.captured(4).isEmpty() ||
        !m.captured(3).startsWith(QStringLiteral("images/")))
      l.problems << QStringLiteral("bad picture reference %1").arg(m.captured(0));
  }
  return l;
}

// Gives the addresses in page order with repeats kept, in the form that BuildAnswer takes as a
// target. The pattern is strict here because ReadLayout already reports malformed references.
QStringList Pictures(const QString &listing) {
  static const QRegularExpression img(QStringLiteral("img src=\"(/images/[^\"]*)\""), QRegularExpression::CaseInsensitiveOption);
  QStringList out;
  for (auto it = img.globalMatch(listing); it.hasNext();) out << it.next().captured(1);
  return out;
}

struct LayoutCase {
  const char *name;
  ListingRequest rq;
  // A lower bound, as the number of stations differs between areas and pages.
  int minStations;
};

}  // namespace

// Takes each media at more than one slot, the iEPG form, and cable pages at the start, middle and
// end. Cable page 0 is answered as page 1, so ReadLayout expects the first-page links for it.
TEST(SamplePages, EveryListingFormKeepsTheMarkersInOrderAndCoversItsHours) {
  const std::vector<LayoutCase> cases = {
      {"terrestrial 05", Terrestrial("tokyo", 5), 7},       {"terrestrial 25", Terrestrial("nawa", 25), 7},
      {"terrestrial iEPG 13", Terrestrial("hokk", 13, true), 7}, {"bs 05", Bs(5), 8},
      {"bs 18", Bs(18), 8},                                 {"cable page 1", Cable("kvc", 12, 1), 6},
      {"cable page 0", Cable("kvc", 5, 0), 6},              {"cable middle page", Cable("hima", 18, 4), 6},
      {"cable last page", Cable("chanelk", 12, 3), 6},
  };
  for (const LayoutCase &c : cases) {
    SCOPED_TRACE(c.name);
    const QString text = SjisToUnicode(BuildListingPage(c.rq));
    const Layout l = ReadLayout(text, c.rq.media, c.rq.page);
    EXPECT_TRUE(l.problems.isEmpty()) << l.problems.join(QStringLiteral("; ")).toStdString();
    EXPECT_GE(l.stations, c.minStations);
    // Labels run through the slot's hours in order, each at least once.
    QList<int> distinct;
    // Folds equal neighbours: 5, 5, 6, 6, 7 become 5, 6, 7. A label that came back later would be
    // added again and break the comparison, so this checks the order as well as the coverage.
    for (int h : l.hourLabels)
      if (distinct.isEmpty() || distinct.last() != h) distinct << h;
    EXPECT_EQ(distinct, HoursOfSlot(c.rq.media, c.rq.slotHour));
    // More labels than different hours means that at least one hour has a second row.
    EXPECT_GT(l.hourLabels.size(), distinct.size()) << "no hour with several rows";
    EXPECT_TRUE(text.endsWith(QStringLiteral("</BODY>\r\n</HTML>\r\n")));
  }
}

// Hours after midnight count on past 24, so the 21 slot ends with 24 and the last slot runs from
// 25 to 28. An hour that is no slot of the media, such as 9 for BS, gives an empty list.
TEST(SamplePages, SlotHoursCutTheDayWithoutGaps) {
  EXPECT_EQ(HoursOfSlot(Media::Terrestrial, 21), (QList<int>{21, 22, 23, 24}));
  EXPECT_EQ(HoursOfSlot(Media::Terrestrial, 25), (QList<int>{25, 26, 27, 28}));
  EXPECT_EQ(HoursOfSlot(Media::BsDigital, 5), (QList<int>{5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(HoursOfSlot(Media::Cable, 18), (QList<int>{18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28}));
  EXPECT_TRUE(HoursOfSlot(Media::BsDigital, 9).isEmpty());
}

TEST(SamplePages, HourRowsComeInBothLetterCasesAndLabelsHaveNoLeadingZero) {
  QByteArray all;
  // The slot pages of a whole day are joined, so each letter case only has to occur somewhere
  // among them. The markup is ASCII and can be searched in the Shift-JIS bytes without decoding.
  for (int hh : SlotHours(Media::Terrestrial)) all += BuildListingPage(Terrestrial("osaka", hh));
  EXPECT_TRUE(all.contains("<tr><td align=\"center\">5</td>"));
  EXPECT_TRUE(all.contains("<TR><TD ALIGN=\"CENTER\">"));
  EXPECT_FALSE(all.contains("align=\"center\">05<"));
  EXPECT_FALSE(all.contains("ALIGN=\"CENTER\">05<"));
  EXPECT_TRUE(all.contains("<Meta http-equiv="));
  EXPECT_TRUE(BuildListingPage(Bs(5)).contains("<FORM name=\"your_station\">"));
}

TEST(SamplePages, EveryOfferedListingIsOverTheThresholdAndOfRealisticSize) {
  // Start values beyond any page, so that the first page checked replaces them.
  qsizetype minChars = 1 << 30, maxBytes = 0, minBytes = 1 << 30;
  auto check = [&](const ListingRequest &rq) {
    const QByteArray page = BuildListingPage(rq);
    const qsizetype chars = TextLength(page);
    minChars = std::min(minChars, chars);
    minBytes = std::min(minBytes, page.size());
    maxBytes = std::max(maxBytes, page.size());
    // Fails only for a short page and names it, then goes on, so one run lists all of them.
    if (chars <= kListingThreshold) ADD_FAILURE() << "short page " << rq.code.toStdString() << " " << rq.slotHour;
  };
  for (int day = kFirstOfferedDay; day <= kLastOfferedDay; ++day) {
    const QDate d = kToday.addDays(day);
    for (const AreaRow &a : Areas()) {
      // Alternating by day covers both address forms without doubling the number of pages.
      for (int hh : SlotHours(Media::Terrestrial)) check(Terrestrial(a.listingCode, hh, day % 2 == 0, d));
    }
    for (int hh : SlotHours(Media::BsDigital)) check(Bs(hh, d));
    for (const CableRow &s : CableStations()) {
      // Picks one slot per day in turn. The remainder of a negative number is negative in C++,
      // hence the +3: day -2 gives -2, then 1, which is the 12 o'clock slot. Page 0 is included
      // along with the last page.
      for (int p = 0; p <= s.pages; ++p) check(Cable(s.code, SlotHours(Media::Cable)[((day % 3) + 3) % 3], p, d));
    }
  }
  EXPECT_GT(minChars, kListingThreshold);
  // These limits are in bytes, whereas the threshold counts characters, so they bound the transfer
  // size and not the text length.
  EXPECT_GE(minBytes, 30000);
  EXPECT_LE(maxBytes, 80000);
}

// Changes one part of the address at a time (day, area, slot, form, page, station) and expects
// other bytes each time. Cable pages 0 and 1 are the exception and must be identical.
TEST(SamplePages, ContentIsFixedPerAddressAndVariesOtherwise) {
  const QByteArray a = BuildListingPage(Terrestrial("tokyo", 9));
  EXPECT_EQ(a, BuildListingPage(Terrestrial("tokyo", 9)));
  EXPECT_NE(a, BuildListingPage(Terrestrial("tokyo", 9, false, kToday.addDays(1))));
  EXPECT_NE(a, BuildListingPage(Terrestrial("osaka", 9)));
  EXPECT_NE(a, BuildListingPage(Terrestrial("tokyo", 13)));
  const QByteArray iepg = BuildListingPage(Terrestrial("tokyo", 9, true));
  EXPECT_NE(a, iepg);
  EXPECT_TRUE(iepg.contains("[iEPG]"));
  EXPECT_FALSE(a.contains("[iEPG]"));
  EXPECT_EQ(BuildListingPage(Cable("ycv", 12, 0)), BuildListingPage(Cable("ycv", 12, 1)));
  EXPECT_NE(BuildListingPage(Cable("ycv", 12, 1)), BuildListingPage(Cable("ycv", 12, 2)));
  EXPECT_NE(BuildListingPage(Cable("ycv", 12, 1)), BuildListingPage(Cable("kvc", 12, 1)));
}

TEST(SamplePages, TextIsJapaneseWithDoubleByteAndHalfWidthKatakana) {
  const QByteArray page = BuildListingPage(Bs(12));
  const QString text = SjisToUnicode(page);
  EXPECT_FALSE(text.contains(QChar(0xFFFD)));
  // Encoding the decoded text must give the same bytes back, which also catches losses that leave
  // no replacement character.
  EXPECT_EQ(UnicodeToSjis(text), page);
  qsizetype doubleByte = 0, halfKana = 0;
  for (QChar c : text) {
    // Half-width katakana lie above U+3000 too, so this test has to come first or they would be
    // counted as double-byte.
    if (c.unicode() >= 0xFF61 && c.unicode() <= 0xFF9F) ++halfKana;
    else if (c.unicode() >= 0x3000) ++doubleByte;
  }
  EXPECT_GT(doubleByte, 5000);
  EXPECT_GT(halfKana, 20);
  // Each double-byte character takes two bytes but one QChar, so the byte count exceeds the text
  // length by at least the number counted above.
  EXPECT_GT(page.size(), text.size() + 5000);  // double-byte characters count once
}

TEST(SamplePages, PicturesAreSharedWithinADayAndCollideOnTheirLastName) {
  // One starting request per media; the inner loop then goes through all its slots on the same
  // day.
  for (const ListingRequest &first : {Terrestrial("miya", 5), Bs(5), Cable("cwo", 5, 2)}) {
    SCOPED_TRACE(int(first.media));
    QList<QSet<QString>> perSlot;
    QSet<QString> all;
    for (int hh : SlotHours(first.media)) {
      ListingRequest rq = first;
      rq.slotHour = hh;
      const Layout l = ReadLayout(SjisToUnicode(BuildListingPage(rq)), rq.media, rq.page);
      const QStringList pics = Pictures(l.listing);
      // Two pictures share the last name koe.gif in different directories, so a store keyed by
      // file name alone would mix them up.
      EXPECT_TRUE(pics.contains(QStringLiteral("/images/mark/koe.gif")));
      EXPECT_TRUE(pics.contains(QStringLiteral("/images/icon/koe.gif")));
      QSet<QString> prog;
      for (const QString &p : pics) {
        if (p.startsWith(QStringLiteral("/images/prog/"))) prog.insert(p);
        all.insert(p);
      }
      EXPECT_FALSE(prog.isEmpty());
      perSlot << prog;
    }
    bool shared = false;
    // Compares the first slot with each later one; a single common picture is enough.
    for (int i = 1; i < perSlot.size(); ++i) shared = shared || perSlot[0].intersects(perSlot[i]);
    EXPECT_TRUE(shared) << "no programme picture shared between slot pages";
    // Looked up in the pictures of the whole day, since one slot page need not show it.
    EXPECT_TRUE(all.contains(QStringLiteral("/images/mark/shuwa.gif")));
    // Every picture a page shows is served.
    for (const QString &p : all) {
      // The address found in the page goes back in as a request target, which ties the listing's
      // references to the pictures the site can serve.
      const Answer a = BuildAnswer(p, kToday);
      EXPECT_EQ(a.status, 200) << p.toStdString();
      EXPECT_TRUE(a.body.startsWith("GIF89a")) << p.toStdString();
    }
  }
}

TEST(SamplePages, PicturesAreSmallValidGifsThatDifferByName) {
  const QStringList names = {"mark/shuwa.gif", "mark/koe.gif", "icon/koe.gif", "prog/123.gif", "prog/124.gif"};
  QSet<QByteArray> seen;
  for (const QString &n : names) {
    const QByteArray gif = BuildGif(n);
    QImage image;
    // Decoding with QImage is the proof of validity. It is an ASSERT because the size check after
    // it means nothing for an image that failed to load.
    ASSERT_TRUE(image.loadFromData(gif, "GIF")) << n.toStdString();
    EXPECT_EQ(image.size(), QSize(16, 16));
    // The GIF format ends with a trailer byte, which is ";" in ASCII.
    EXPECT_TRUE(gif.endsWith(';'));
    seen.insert(gif);
  }
  // The set drops equal pictures, so the sizes agree only if all five differ. With two files named
  // koe.gif in the list, the directory has to influence the picture as well.
  EXPECT_EQ(seen.size(), names.size());
  EXPECT_EQ(BuildGif(QStringLiteral("prog/123.gif")), BuildGif(QStringLiteral("prog/123.gif")));
}

TEST(SamplePages, MonthAndDayResolveToTheNearestYear) {
  struct Case {
    QDate today;
    int month, day;
    QDate expected;
    bool offered;
  };
  // The June rows sit at the turning point between years. From 20 December 2026, 20 June 2027 is
  // 182 days ahead and 20 June 2026 is 183 days back, so the later year wins; 22 June 2026 is 181
  // days back and wins over the next one. From February 2027, 29 February exists only in 2028
  // among the neighbouring years, so it resolves there but is not offered.
  const Case cases[] = {
      {kToday, 12, 20, QDate(2026, 12, 20), true},  {kToday, 12, 17, QDate(2026, 12, 17), true},
      {kToday, 12, 16, QDate(2026, 12, 16), false}, {kToday, 1, 3, QDate(2027, 1, 3), true},
      {kToday, 1, 4, QDate(2027, 1, 4), false},     {QDate(2027, 1, 2), 12, 30, QDate(2026, 12, 30), true},
      {QDate(2027, 1, 2), 12, 29, QDate(2026, 12, 29), false}, {QDate(2028, 2, 27), 2, 29, QDate(2028, 2, 29), true},
      {QDate(2027, 2, 27), 2, 29, QDate(2028, 2, 29), false},  {kToday, 6, 20, QDate(2027, 6, 20), false},
      {kToday, 6, 22, QDate(2026, 6, 22), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected.toString(Qt::ISODate).toStdString());
    EXPECT_EQ(ResolveMonthDay(c.month, c.day, c.today), c.expected);
    EXPECT_EQ(IsOffered(ResolveMonthDay(c.month, c.day, c.today), c.today), c.offered);
  }
  // Month 13 and 31 April exist in no year, so there is no candidate to choose.
  EXPECT_FALSE(ResolveMonthDay(13, 1, kToday).isValid());
  EXPECT_FALSE(ResolveMonthDay(4, 31, kToday).isValid());
}

TEST(SamplePages, AddressesAreUnderstoodExactlyAndEverythingElseIsAShort404) {
  struct Case {
    const char *target;
    int status;
  };
  // Numbers must be written exactly as the site writes them: slot hours with two digits ("05", not
  // "5"), page and area numbers without a leading zero ("1", not "01"). Station chanelk has three
  // pages, so 0 to 3 are served and 4 is not. A trailing "r=1" changes nothing.
  const Case cases[] = {
      {"/tables/1220/GBS/tokyo/05.html", 200},
      {"/tables/1220/GBS/tokyo/25i.html", 200},
      {"/tables/1220/GBS/tokyo/05.html?r=1", 200},
      {"/tables/1220/GBS/tokyo/5.html", 404},
      {"/tables/1220/GBS/tokyo/06.html", 404},
      {"/tables/1220/GBS/tokio/05.html", 404},
      {"/tables/1216/GBS/tokyo/05.html", 404},  // before the offered range
      {"/tables/0104/GBS/tokyo/05.html", 404},  // after it
      {"/tables/1332/GBS/tokyo/05.html", 404},
      {"/cgi-bin/table.cgi?mmdd=1220&media=BSD&pack=BSD&hh=12", 200},
      {"/cgi-bin/table.cgi?mmdd=1220&media=BSD&pack=BSD&hh=13", 404},
      {"/cgi-bin/table.cgi?mmdd=1220&media=BSD&pack=BSD", 404},
      {"/cgi-bin/table.cgi?mmdd=1220&hh=05&media=CTV&pack=chanelk&page=0&opt=", 200},
      {"/cgi-bin/table.cgi?mmdd=1220&hh=05&media=CTV&pack=chanelk&page=3&opt=", 200},
      {"/cgi-bin/table.cgi?mmdd=1220&hh=05&media=CTV&pack=chanelk&page=4&opt=", 404},
      {"/cgi-bin/table.cgi?mmdd=1220&hh=05&media=CTV&pack=chanelk&page=01&opt=", 404},
      {"/cgi-bin/table.cgi?mmdd=1220&hh=05&media=CTV&pack=nobody&page=1&opt=", 404},
      {"/cgi-bin/table.cgi?mmdd=1220&hh=05&media=CTV&pack=kvc&page=1&opt=&r=1", 200},
      {"/images/prog/555.gif", 200},
      {"/images/prog/x.gif", 404},
      {"/images/mark/none.gif", 404},
      {"/cww/docs/yoho/s1.html", 200},
      {"/cww/docs/yoho/s47.html", 200},
      {"/cww/docs/yoho/s0.html", 404},
      {"/cww/docs/yoho/s48.html", 404},
      {"/cww/docs/yoho/s01.html", 404},
      {"/cww/docs/week/nansei.html", 200},
      {"/cww/docs/week/tokyo.html", 404},
      {"/maker/", 200},
      {"/", 200},
      {"/nothing", 404},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    const Answer a = BuildAnswer(QString::fromLatin1(c.target), kToday);
    EXPECT_EQ(a.status, c.status);
    if (c.status == 404) {
      // The body is bounded on both sides: a real page and not an empty answer, yet far below the
      // listing threshold.
      EXPECT_LT(a.body.size(), 1000);
      EXPECT_GT(a.body.size(), 100);
      EXPECT_EQ(a.contentType, QByteArray("text/html; charset=Shift_JIS"));
    }
  }
}

TEST(SamplePages, WeatherAndMakerPagesAreJapaneseWithATitle) {
  auto title = [](const Answer &a) {
    const QString t = SjisToUnicode(a.body);
    // Without a complete title element this gives an empty string, which fails the comparisons
    // below. The 7 is the length of "<TITLE>".
    const qsizetype s = t.indexOf(QStringLiteral("<TITLE>")), e = t.indexOf(QStringLiteral("</TITLE>"));
    return s < 0 || e < s ? QString() : t.mid(s + 7, e - s - 7);
  };
  for (const AreaRow &a : Areas()) {
    const Answer ans = BuildAnswer(QStringLiteral("/cww/docs/yoho/s%1.html").arg(a.areaNumber), kToday);
    EXPECT_EQ(title(ans), a.name + QString::fromUtf8("の天気予報"));
  }
  QSet<QString> titles;
  for (const WeatherRegion &r : WeatherRegions()) {
    const QString t = title(BuildAnswer(QStringLiteral("/cww/docs/week/%1.html").arg(QString::fromLatin1(r.code)), kToday));
    EXPECT_TRUE(t.endsWith(QString::fromUtf8("の週間天気予報"))) << t.toStdString();
    titles.insert(t);
  }
  // A set drops repeats, so ten titles means that ten regions have names of their own.
  EXPECT_EQ(titles.size(), 10);
  EXPECT_EQ(title(BuildAnswer(QStringLiteral("/maker/"), kToday)), QStringLiteral("Kanvuro"));
}

TEST(SamplePages, ExactLengthKeepsTheLayoutAroundTheThreshold) {
  const std::vector<ListingRequest> requests = {Terrestrial("gifu", 5), Terrestrial("gifu", 25, true), Bs(18),
                                                Cable("ccnw", 12, 1), Cable("ccnw", 12, 7)};
  for (const ListingRequest &rq : requests) {
    // The first three lengths lie just below, on and just above the threshold: 19999, 20000 and
    // 20001. Offered pages have more than 20000 characters and at most 80000 bytes, so 8000 forces
    // shortening and 90000 forces padding.
    for (int n : {kListingThreshold - 1, kListingThreshold, kListingThreshold + 1, 8000, 90000}) {
      SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(int(rq.media)).arg(rq.page).arg(n).toStdString());
      const QByteArray page = BuildListingPage(rq, n);
      const QString text = SjisToUnicode(page);
      EXPECT_EQ(text.size(), n);
      const Layout l = ReadLayout(text, rq.media, rq.page);
      EXPECT_TRUE(l.problems.isEmpty()) << l.problems.join(QStringLiteral("; ")).toStdString();
      // Even at 8000 characters some hour rows must survive the shortening.
      EXPECT_FALSE(l.hourLabels.isEmpty());
      EXPECT_TRUE(text.endsWith(QStringLiteral("</HTML>\r\n")));
    }
  }
  // Below the bare skeleton the text is still exactly that long.
  EXPECT_EQ(TextLength(BuildListingPage(Bs(5), 100)), 100);
  // 0 is a real length here and gives an empty text; it does not mean that no length was set.
  EXPECT_EQ(TextLength(BuildListingPage(Bs(5), 0)), 0);
}

TEST(SamplePages, ExactLengthAlsoFitsOtherPages) {
  for (const char *target : {"/maker/", "/nothing", "/cww/docs/week/kinki.html"}) {
    // The 404 page has between 100 and 1000 bytes and at most two bytes per character, so 50 has
    // to cut it and 3000 has to pad it.
    for (int n : {50, 3000}) {
      const Answer a = BuildAnswer(QString::fromLatin1(target), kToday, n);
      EXPECT_EQ(TextLength(a.body), n) << target;
    }
  }
  // A listing reached by its address has to honour the length just as a direct BuildListingPage
  // call does.
  EXPECT_EQ(TextLength(BuildAnswer(QStringLiteral("/tables/1220/GBS/aichi/13.html"), kToday, 19999).body), 19999);
  // Pictures keep their bytes.
  EXPECT_EQ(BuildAnswer(QStringLiteral("/images/mark/koe.gif"), kToday, 5).body, BuildGif(QStringLiteral("mark/koe.gif")));
}

TEST(SamplePages, TextLengthCountsDoubleByteCharactersOnce) {
  const QByteArray page = BuildListingPage(Cable("kone", 18, 5));
  EXPECT_EQ(SjisTextLength(page), TextLength(page));
  // The four characters take 2, 1, 1 and 2 bytes in Shift-JIS, so a byte count would give 6. The
  // half-width katakana is the case where a byte above ASCII stands alone.
  EXPECT_EQ(SjisTextLength(UnicodeToSjis(QString::fromUtf8("あaｱ漢"))), 4);
}
