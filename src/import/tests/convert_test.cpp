// The slot page conversion on small pages with hand-written expected bytes, and on slot pages of
// the sample site with the pieces that the import stores of them.
#include "convert.h"

#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const QByteArray kForm = "<form name=\"your_station\">";
const QByteArray kHeaderEnd = "</font></div></td></tr></table>";
const QByteArray kHour = "<tr><td align=\"center\">";

// Converts pages as consecutive slot pages of one media, as the media import does, and keeps the
// carried hour label and the picture list.
class Converter {
 public:
  explicit Converter(qint16 media) { state.intMedia = media; }

  QByteArray Convert(const QByteArray &page, qint16 slot) {
    state.bytSource = page;
    ConvertSlotPage(state, slot, prevHour, list3);
    return state.bytOutput;
  }

  GuideState state;
  QString prevHour;
  ListBoxModel list3{true};
};

QByteArray ConvertOne(qint16 media, qint16 slot, const QByteArray &page) {
  Converter c(media);
  return c.Convert(page, slot);
}

QByteArray Anchor(const char *name) { return kHour + "<A NAME=\"" + name + "\">"; }

// A later slot page around the body: only the listing start and the first row's end tag come
// before it.
QByteArray LaterSlot(const QByteArray &body) { return "<META>" + kForm + "<tr>x</tr>" + body + "</form>"; }
QByteArray LaterSlotResult(const QByteArray &body) { return kForm + "</tr>" + body; }

// Bytes of a literal that holds zero bytes.
template <std::size_t N>
QByteArray Bytes(const char (&s)[N]) {
  return QByteArray(s, qsizetype(N - 1));
}

// --- MatchAt --------------------------------------------------------------------------------

struct MatchCase {
  const char *what;
  QByteArray source;
  qint32 pos;
  QByteArray marker;
  bool match;
};

TEST(MatchAtTest, ComparesBytesIgnoringAsciiCase) {
  const std::vector<MatchCase> cases = {
      {"same bytes", "x<meta", 1, "<meta", true},
      {"capitals in the page", "<META>", 0, "<meta", true},
      {"mixed case", "<MeTa", 0, "<meta", true},
      {"not at the position", "x<meta", 0, "<meta", false},
      {"marker ends exactly at the end", "ab</tr>", 2, "</tr>", true},
      {"marker would reach past the end", "ab</tr", 2, "</tr>", false},
      {"position at the end", "</tr>", 5, "</tr>", false},
      {"position past the end", "</tr>", 9, "<", false},
      {"negative position", "</tr>", -1, "<", false},
      {"empty source", "", 0, "<", false},
      {"a byte of 128 or more never equals", "\xc1", 0, "a", false},
      {"0xC1 is not a folded letter", "<\xcd" "eta", 0, "<meta", false},
      {"symbols are not folded", "[", 0, "{", false},
      {"difference in the last byte", "IMG SRC-", 0, "img src=", false},
  };
  for (const MatchCase &c : cases) {
    GuideState state;
    state.bytSource = c.source;
    state.lngScanPos = c.pos;
    EXPECT_EQ(MatchAt(state, c.marker), c.match) << c.what;
    EXPECT_EQ(state.lngScanPos, c.pos) << c.what;
    EXPECT_EQ(state.bytSource, c.source) << c.what;
  }
}

// --- Extraction -----------------------------------------------------------------------------

struct ExtractCase {
  const char *what;
  qint16 media;
  qint16 slot;
  QByteArray page;
  QByteArray expected;
};

TEST(ConvertSlotPageTest, ExtractionKeepsWhatTheStateMachineCopies) {
  const QByteArray listing = kForm + "L<table><tr>F</tr><tr>R</tr></table></form>Z";
  const QByteArray cableListing =
      kForm + "N" + kHeaderEnd + "T<table><tr>F</tr><tr>R</tr></form>1</font> <a href=2>Z";
  const std::vector<ExtractCase> cases = {
      {"first slot page: head, listing start, first row without its start tag, rows", Terrestrial, 0,
       "H<META a>M" + listing, "H" + kForm + "L<table>F</tr><tr>R</tr></table>"},
      {"later slot page: listing start, end tag of the first row, rows", Terrestrial, 1,
       "H<META a>M" + listing, kForm + "L<table></tr><tr>R</tr></table>"},
      {"BS digital like terrestrial", BsDigital, 2, "H<META a>M" + listing,
       kForm + "L<table></tr><tr>R</tr></table>"},
      {"first slot page without META is copied whole", Terrestrial, 0, listing, listing},
      {"later slot page without META gives nothing", Terrestrial, 1, listing, ""},
      {"later slot page without station form gives nothing", Terrestrial, 3,
       "H<META><tr>F</tr><tr>R</tr></form>", ""},
      {"first slot page without station form keeps only the head", Terrestrial, 0,
       "H<META><tr>F</tr></form>", "H"},
      {"no </form>: copied from the station form to the last byte", Terrestrial, 1,
       "H<META>" + kForm + "<tr>F</tr><tr>R</tr>end", kForm + "</tr><tr>R</tr>end"},
      {"empty first row on the first slot page gives just </tr>", Terrestrial, 0,
       "<META>" + kForm + "<tr></tr><tr>R</tr></form>", kForm + "</tr><tr>R</tr>"},
      {"markers in capitals and mixed case, bytes kept as written", Terrestrial, 0,
       "<Html><Meta x>" "<FORM NAME=\"YOUR_STATION\">A<TR>F</TR><Tr>R</tR></FORM>Z",
       "<Html>" "<FORM NAME=\"YOUR_STATION\">AF</TR><Tr>R</tR>"},
      {"a station form before META is part of the head", Terrestrial, 0,
       "H" + kForm + "<META>" + kForm + "X<tr>F</tr></form>", "H" + kForm + kForm + "XF</tr>"},
      {"a row before the station form is not the first row", Terrestrial, 1,
       "<META><tr>a</tr>" + kForm + "<tr>F</tr>R</form>", kForm + "</tr>R"},
      {"page-link markers do not end a terrestrial listing", Terrestrial, 1,
       "<META>" + kForm + "<tr>F</tr>1</font> <a href=PREV</a> <a href=</form>",
       kForm + "</tr>1</font> <a href=PREV</a> <a href="},
      {"a cut-off </form> does not end the listing", Terrestrial, 1,
       "<META>" + kForm + "<tr></tr>R</for", kForm + "</tr>R</for"},
      {"cable first slot page: head, text after the header end, first row, rows", Cable, 0,
       "H<META>M" + cableListing, "HT<table>F</tr><tr>R</tr></form>"},
      {"cable later slot page", Cable, 1, "H<META>M" + cableListing, "T<table></tr><tr>R</tr></form>"},
      {"cable listing ends at PREV page links, any case", Cable, 1,
       "<META>" + kForm + kHeaderEnd + "<tr></tr>R<font>2</font> <a href=1>prev</A> <A HREF=x>Z",
       "</tr>R<font>2</font> <a href=1>"},
      {"cable listing without page links runs to the end", Cable, 1,
       "<META>" + kForm + kHeaderEnd + "<tr></tr>R</form>Z", "</tr>R</form>Z"},
      {"cable page without header end gives only the head", Cable, 0,
       "H<META>" + kForm + "<tr>F</tr>R1</font> <a href=", "H"},
      {"cable header end right before the first row (first slot)", Cable, 0,
       "<META>" + kForm + kHeaderEnd + "<tr></tr>R1</font> <a href=", "</tr>R"},
      {"cable header end right before the first row (later slot)", Cable, 2,
       "<META>" + kForm + kHeaderEnd + "<tr>F</tr>R1</font> <a href=", "</tr>R"},
      {"skip of the header end reaching the end of the page", Cable, 0,
       "H<META>" + kForm + kHeaderEnd, "H"},
      {"skip of the first row start reaching the end of the page", Terrestrial, 0,
       "H<META>" + kForm + "<tr>", "H" + kForm},
      {"empty page", Terrestrial, 0, "", ""},
  };
  for (const ExtractCase &c : cases)
    EXPECT_EQ(ConvertOne(c.media, c.slot, c.page), c.expected) << c.what;
}

// --- Rewriting ------------------------------------------------------------------------------

TEST(ConvertSlotPageTest, HourRowsGetAnchorsCountingRowsOfTheSameLabel) {
  const QByteArray page = "<tr><td align=\"center\">9</td></tr>"
                          "<TR><TD ALIGN=\"CENTER\">10</td></tr>"
                          "<tr><td Align=\"Center\">10</td></tr>"
                          "<tr><td align=\"center\">11</td></tr>";
  Converter c(Terrestrial);
  EXPECT_EQ(c.Convert(page, 0), Anchor("L009") + "9</td></tr>" + Anchor("L010") + "10</td></tr>" +
                                    Anchor("L110") + "10</td></tr>" + Anchor("L011") + "11</td></tr>");
  EXPECT_EQ(c.prevHour, "11");
}

TEST(ConvertSlotPageTest, PreviousHourCarriesOverWhileTheRowIndexRestarts) {
  Converter c(Terrestrial);
  c.prevHour = "13";  // left by the previous day of the same media
  EXPECT_EQ(c.Convert(kHour + "13<" + kHour + "13<" + kHour + "14<", 0),
            Anchor("L113") + "13<" + Anchor("L213") + "13<" + Anchor("L014") + "14<");
  // Next slot page: the label equals the carried one, but the count starts from 0 again.
  EXPECT_EQ(c.Convert(LaterSlot(kHour + "14<" + kHour + "14<"), 1),
            LaterSlotResult(Anchor("L114") + "14<" + Anchor("L214") + "14<"));
  EXPECT_EQ(c.Convert(LaterSlot(kHour + "14<" + kHour + "15<"), 2),
            LaterSlotResult(Anchor("L114") + "14<" + Anchor("L015") + "15<"));
  EXPECT_EQ(c.prevHour, "15");
}

struct LabelCase {
  const char *what;
  QByteArray afterMarker;  // bytes after the hour row marker
  QByteArray expected;     // the whole conversion
  const char *prevHour;    // label left behind
};

TEST(ConvertSlotPageTest, HourLabels) {
  const std::vector<LabelCase> cases = {
      {"two digits then end tag", "12</td>", Anchor("L012") + "12</td>", "12"},
      {"one digit then end tag", "5</td>", Anchor("L005") + "5</td>", "05"},
      {"leading zero kept", "07</td>", Anchor("L007") + "07</td>", "07"},
      {"only two characters are read", "123</td>", Anchor("L012") + "123</td>", "12"},
      {"digit then text", "5a</td>", Anchor("L005") + "5a</td>", "05"},
      {"blank before the digit is passed over", " 5</td>", Anchor("L005") + " 5</td>", "05"},
      {"line feed before the digit is passed over", "\n8</td>", Anchor("L008") + "\n8</td>", "08"},
      {"empty cell", "</td>", Anchor("L000") + "</td>", "00"},
      {"a tag in the cell", "<b>5</b>", Anchor("L000") + "<b>5</b>", "00"},
      {"text in the cell", "ab", Anchor("L000") + "ab", "00"},
      {"double-byte text", "\x8c\xdf", Anchor("L000") + "\x8c\xdf", "00"},
      {"marker at the end of the page", "", Anchor("L000"), "00"},
      {"one digit at the end of the page", "7", Anchor("L007") + "7", "07"},
      {"zero byte after the digit", QByteArray("4\0<", 3), Anchor("L004") + "4<", "04"},
  };
  for (const LabelCase &c : cases) {
    Converter conv(Terrestrial);
    EXPECT_EQ(conv.Convert(kHour + c.afterMarker, 0), c.expected) << c.what;
    EXPECT_EQ(conv.prevHour, c.prevHour) << c.what;
  }
}

TEST(ConvertSlotPageTest, PositionAfterTheHourRowIsTestedOnlyForAPicture) {
  // The byte right after the marker is tested for a picture reference, not for another hour row.
  Converter c(Terrestrial);
  EXPECT_EQ(c.Convert(kHour + "IMG SRC=\"/a/b.gif\">", 0), Anchor("L000") + "IMG SRC=\"../image/b.gif\">");
  EXPECT_EQ(c.list3.Items(), QStringList{"a/b.gif"});
  // (The label "00" of the row above carries over, hence row index 1.)
  EXPECT_EQ(c.Convert(kHour + kHour + "9<", 0), Anchor("L100") + kHour + "9<");
}

TEST(ConvertSlotPageTest, PictureReferencesPointAtTheImageFolder) {
  Converter c(Terrestrial);
  EXPECT_EQ(c.Convert("<IMG SRC=\"/images/mark/koe.gif\" WIDTH=\"9\">", 0),
            "<IMG SRC=\"../image/koe.gif\" WIDTH=\"9\">");
  EXPECT_EQ(c.Convert(LaterSlot("<img src=\"/images/mark/shuwa.gif\">"), 1),
            LaterSlotResult("<IMG SRC=\"../image/shuwa.gif\">"));
  EXPECT_EQ(c.Convert("<Img Src=\"/Images/Mark/Ji.GIF\">", 0), "<IMG SRC=\"../image/Ji.GIF\">");
  // Without a leading "/" the address still loses its first character.
  EXPECT_EQ(c.Convert("<IMG SRC=\"xab.gif\">", 0), "<IMG SRC=\"../image/ab.gif\">");
  // Sorted without regard to case.
  EXPECT_EQ(c.list3.Items(), (QStringList{"ab.gif", "Images/Mark/Ji.GIF", "images/mark/koe.gif",
                                          "images/mark/shuwa.gif"}));
}

TEST(ConvertSlotPageTest, SameFileNameFromTwoAddressesIsOneLocalFileAndBothAreListed) {
  Converter c(Terrestrial);
  EXPECT_EQ(c.Convert("<IMG SRC=\"/images/b/new.gif\"><IMG SRC=\"/images/a/new.gif\">"
                      "<IMG SRC=\"/images/a/new.gif\"><IMG SRC=\"/IMAGES/A/NEW.GIF\">",
                      0),
            "<IMG SRC=\"../image/new.gif\"><IMG SRC=\"../image/new.gif\">"
            "<IMG SRC=\"../image/new.gif\"><IMG SRC=\"../image/NEW.GIF\">");
  // Sorted; an address already listed (in any letter case) is not added again.
  EXPECT_EQ(c.list3.Items(), (QStringList{"images/a/new.gif", "images/b/new.gif"}));
  // The list collects over the slot pages of a day.
  c.Convert(LaterSlot("<img src=\"/images/0/new.gif\">"), 1);
  EXPECT_EQ(c.list3.Items(), (QStringList{"images/0/new.gif", "images/a/new.gif", "images/b/new.gif"}));
}

TEST(ConvertSlotPageTest, PictureAddressInShiftJisIsListedDecoded) {
  Converter c(Terrestrial);
  // "/images/表.gif": the second byte of 表 is 0x5C.
  EXPECT_EQ(c.Convert("<IMG SRC=\"/images/\x95\x5c.gif\">", 0), "<IMG SRC=\"../image/\x95\x5c.gif\">");
  EXPECT_EQ(c.list3.Items(), QStringList{QString::fromUtf8("images/表.gif")});
}

struct UnchangedCase {
  const char *what;
  QByteArray page;
  QByteArray expected;
};

TEST(ConvertSlotPageTest, PictureReferenceWithoutClosingQuoteIsLeftAsItIs) {
  const std::vector<UnchangedCase> cases = {
      {"no closing quote", "<IMG SRC=\"/a/b.gif>x", "<IMG SRC=\"/a/b.gif>x"},
      {"zero byte before the closing quote", Bytes("<IMG SRC=\"/a/\0b.gif\">"), "<IMG SRC=\"/a/b.gif\">"},
      {"marker at the end", "<IMG SRC=", "<IMG SRC="},
      {"only the opening quote", "IMG SRC=\"", "IMG SRC=\""},
      {"no room for the address", "IMG SRC=\"/", "IMG SRC=\"/"},
      {"cut-off marker", "IMG SRC", "IMG SRC"},
  };
  for (const UnchangedCase &c : cases) {
    Converter conv(Terrestrial);
    EXPECT_EQ(conv.Convert(c.page, 0), c.expected) << c.what;
    EXPECT_EQ(conv.list3.Count(), 0) << c.what;
  }
  // An unclosed reference is followed by a proper one: only the second is rewritten.
  Converter conv(Terrestrial);
  EXPECT_EQ(conv.Convert(Bytes("IMG SRC=\"/a\0 IMG SRC=\"/b/c.gif\""), 0),
            "IMG SRC=\"/a IMG SRC=\"../image/c.gif\"");
  EXPECT_EQ(conv.list3.Items(), QStringList{"b/c.gif"});
}

TEST(ConvertSlotPageTest, PictureReferenceEdgeCases) {
  Converter c(Terrestrial);
  // The quote and first character are passed over whatever they are; the address ends at the
  // next quote.
  EXPECT_EQ(c.Convert("IMG SRC=\"\"x\"", 0), "IMG SRC=\"../image/x\"");
  EXPECT_EQ(c.list3.Items(), QStringList{"x"});
  // An address ending in "/" gives an empty file name.
  EXPECT_EQ(c.Convert("IMG SRC=\"/dir/\">", 0), "IMG SRC=\"../image/\">");
  // The address is the run up to the quote, so "IMG SRC=" inside it is not a second reference.
  EXPECT_EQ(c.Convert("IMG SRC=\"/p/IMG SRC=/q.gif\"", 0), "IMG SRC=\"../image/q.gif\"");
  EXPECT_EQ(c.list3.Items(), (QStringList{"dir/", "p/IMG SRC=/q.gif", "x"}));
}

TEST(ConvertSlotPageTest, ZeroBytesAreDropped) {
  const QByteArray page = Bytes("\0<META>\0<form name=\"your_station\">\0<tr>a\0b</tr>\0c\0</form>");
  EXPECT_EQ(ConvertOne(Terrestrial, 0, page), kForm + "ab</tr>c");
  EXPECT_EQ(ConvertOne(Terrestrial, 1, page), kForm + "</tr>c");
  EXPECT_EQ(ConvertOne(Terrestrial, 0, QByteArray(1000, '\0')), "");
}

TEST(ConvertSlotPageTest, RewrittenPageLargerThanItsDownloadIsWhole) {
  // A first slot page without META is copied whole, and every short hour row grows by at least
  // 14 bytes: the result is far larger than the page and is never cut short.
  QByteArray page;
  QByteArray expected;
  for (int i = 0; i < 500; ++i) {
    page += kHour + "5";
    expected += kHour + "<A NAME=\"L" + QByteArray::number(i) + "05\">5";
  }
  Converter c(Terrestrial);
  const QByteArray out = c.Convert(page, 0);
  EXPECT_GT(out.size(), page.size() * 3 / 2);
  EXPECT_EQ(out, expected);

  // Pictures with one-character names grow by 8 bytes each.
  QByteArray pics;
  QByteArray picsExpected;
  for (int i = 0; i < 300; ++i) {
    pics += "IMG SRC=\"/" + QByteArray(1, char('a' + i % 26)) + "\"";
    picsExpected += "IMG SRC=\"../image/" + QByteArray(1, char('a' + i % 26)) + "\"";
  }
  EXPECT_EQ(c.Convert(pics, 0), picsExpected);
  EXPECT_EQ(c.list3.Count(), 26);
}

// --- Whole pages ----------------------------------------------------------------------------

TEST(ConvertSlotPageTest, SmallTerrestrialDay) {
  // 局 8B C7, 表 95 5C, 番組 94 D4 91 67
  const QByteArray head = "<HTML><HEAD><TITLE>T</TITLE>\r\n";
  const QByteArray first =
      head +
      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Shift_JIS\">\r\n"
      "</HEAD><BODY>\r\n<a href=\"/\">top</a><IMG SRC=\"/images/logo.gif\">\r\n"
      "<form name=\"your_station\">\r\n<table>\r\n"
      "<tr><td></td><td>\x8b\xc7</td></tr>\r\n"
      "<tr><td align=\"center\">5</td><td>\x94\xd4\x91\x67<IMG SRC=\"/images/mark/koe.gif\"></td></tr>\r\n"
      "<tr><td align=\"center\">5</td><td>\x95\x5c</td></tr>\r\n"
      "<tr><td align=\"center\">6</td><td><img src=\"/images/ch/a1.gif\"></td></tr>\r\n"
      "</table>\r\n</form>\r\n<p>footer<IMG SRC=\"/images/foot.gif\"></p></BODY></HTML>";
  const QByteArray second =
      head +
      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Shift_JIS\">\r\n"
      "</HEAD><BODY>\r\n<form name=\"your_station\">\r\n<table>\r\n"
      "<tr><td></td><td>\x8b\xc7</td></tr>\r\n"
      "<tr><td align=\"center\">6</td><td>x</td></tr>\r\n"
      "<tr><td align=\"center\">7</td><td><IMG SRC=\"/images/mark/koe.gif\"></td></tr>\r\n"
      "</table>\r\n</form>\r\n</BODY></HTML>";
  Converter c(Terrestrial);
  EXPECT_EQ(c.Convert(first, 0),
            "<HTML><HEAD><TITLE>T</TITLE>\r\n"
            "<form name=\"your_station\">\r\n<table>\r\n"
            "<td></td><td>\x8b\xc7</td></tr>\r\n"
            "<tr><td align=\"center\"><A NAME=\"L005\">5</td><td>\x94\xd4\x91\x67"
            "<IMG SRC=\"../image/koe.gif\"></td></tr>\r\n"
            "<tr><td align=\"center\"><A NAME=\"L105\">5</td><td>\x95\x5c</td></tr>\r\n"
            "<tr><td align=\"center\"><A NAME=\"L006\">6</td><td><IMG SRC=\"../image/a1.gif\"></td></tr>\r\n"
            "</table>\r\n");
  EXPECT_EQ(c.Convert(second, 1),
            "<form name=\"your_station\">\r\n<table>\r\n"
            "</tr>\r\n"
            "<tr><td align=\"center\"><A NAME=\"L106\">6</td><td>x</td></tr>\r\n"
            "<tr><td align=\"center\"><A NAME=\"L007\">7</td><td><IMG SRC=\"../image/koe.gif\"></td></tr>\r\n"
            "</table>\r\n");
  EXPECT_EQ(c.prevHour, "07");
  EXPECT_EQ(c.list3.Items(), (QStringList{"images/ch/a1.gif", "images/mark/koe.gif"}));
}

TEST(ConvertSlotPageTest, SmallCablePages) {
  const QByteArray page1 =
      "<html><head><meta charset=x></head><body><form name=\"your_station\">"
      "<table><tr><td><div><font>CATV</font></div></td></tr></table>\n"
      "<table><tr><th>ch</th></tr>\n"
      "<tr><td align=\"center\">18</td><td><img src=\"/img/a/b.gif\"></td></tr>\n"
      "</table><font>1</font> <a href=\"?page=2\">2</a></form></body></html>";
  const QByteArray page2 =
      "<html><head><meta charset=x></head><body><form name=\"your_station\">"
      "<table><tr><td><div><font>CATV</font></div></td></tr></table>\n"
      "<table><tr><th>ch</th></tr>\n"
      "<tr><td align=\"center\">18</td><td>Y</td></tr>\n"
      "</table><a href=\"?page=1\">PREV</a> <a href=\"?page=3\">NEXT</a></form></body></html>";
  Converter c(Cable);
  EXPECT_EQ(c.Convert(page1, 0),
            "<html><head>"
            "\n<table>"
            "<th>ch</th></tr>\n"
            "<tr><td align=\"center\"><A NAME=\"L018\">18</td><td><IMG SRC=\"../image/b.gif\"></td></tr>\n"
            "</table><font>");
  EXPECT_EQ(c.Convert(page2, 1),
            "\n<table>"
            "</tr>\n"
            "<tr><td align=\"center\"><A NAME=\"L118\">18</td><td>Y</td></tr>\n"
            "</table><a href=\"?page=1\">");
  EXPECT_EQ(c.list3.Items(), QStringList{"img/a/b.gif"});
}

// Slot pages as the sample site serves them for 2026/12/20 (tests/pages/NAME.html) and what the
// import stores of each (NAME.converted), with the picture list the conversion leaves
// (NAME.pictures). The later slot pages start from the label that the slot page before them
// leaves.
struct SitePageCase {
  const char *name;
  qint16 media;
  qint16 slot;
  const char *prevHourBefore;
  const char *prevHourAfter;
};

QByteArray ReadFixture(const QString &name) {
  QFile f(QStringLiteral(KANVURO_CONVERT_PAGES "/") + name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Equal bytes, or where the first difference is, with a little of both sides.
::testing::AssertionResult SameBytes(const QByteArray &got, const QByteArray &want) {
  if (got == want) return ::testing::AssertionSuccess();
  qsizetype at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size()
                                       << ", first difference at byte " << at << ": got \""
                                       << got.mid(at, 40).toStdString() << "\", want \""
                                       << want.mid(at, 40).toStdString() << "\"";
}

TEST(ConvertSlotPageTest, SampleSitePagesConvertToTheStoredPieces) {
  const SitePageCase cases[] = {
      {"tokyo-1220-05", Terrestrial, 0, "", "08"},   // head, station form, first row without <tr>
      {"tokyo-1220-09", Terrestrial, 1, "08", "12"}, // station form, then only the first row's </tr>
      {"bsd-1220-05", BsDigital, 0, "", "11"},
      {"bsd-1220-12", BsDigital, 1, "11", "17"},     // hour rows in capitals
      {"ttv-1-1220-05", Cable, 0, "", "11"},         // ends at the page links of the first page
      {"ttv-2-1220-12", Cable, 1, "11", "17"},       // ends at the PREV page links
  };
  for (const SitePageCase &c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromLatin1(c.name);
    const QByteArray page = ReadFixture(name + ".html");
    const QByteArray stored = ReadFixture(name + ".converted");
    const QStringList pictures = QString::fromUtf8(ReadFixture(name + ".pictures")).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GT(page.size(), 40000);
    ASSERT_GT(stored.size(), 30000);
    ASSERT_GT(pictures.size(), 10);
    Converter conv(c.media);
    conv.prevHour = QString::fromLatin1(c.prevHourBefore);
    EXPECT_TRUE(SameBytes(conv.Convert(page, c.slot), stored));
    EXPECT_EQ(conv.prevHour, QString::fromLatin1(c.prevHourAfter));
    EXPECT_EQ(conv.list3.Items(), pictures);
  }
}

TEST(ConvertSlotPageTest, OutputIsSizedToItsBytes) {
  Converter c(Terrestrial);
  c.Convert("<META>" + kForm + "<tr></tr>" + QByteArray(5000, 'x') + "</form>" + QByteArray(20000, 'y'), 1);
  EXPECT_EQ(c.state.bytOutput.size(), kForm.size() + 5 + 5000);
  // The buffer under scan is the extraction, filled up with zero bytes to the page's size.
  EXPECT_EQ(c.state.bytSource.size(), 6 + kForm.size() + 9 + 5000 + 7 + 20000);
  EXPECT_TRUE(c.state.bytSource.startsWith(kForm + "</tr>x"));
  EXPECT_EQ(c.state.bytSource.mid(kForm.size() + 5 + 5000), QByteArray(c.state.bytSource.size() - kForm.size() - 5005, '\0'));
  // The rewriting walk went on to the end of that buffer.
  EXPECT_EQ(c.state.lngScanPos, c.state.bytSource.size());
}

}  // namespace
