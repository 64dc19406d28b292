#include "convert.h"

#include "sjis.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

// The conversion works on the raw Shift-JIS bytes in two walks over state.bytSource, one
// position at a time with state.lngScanPos: the extraction, then the rewriting of what it kept.
// At each position the tests of the walk run in their fixed order through MatchAt. Every marker
// but three begins with "<", so one look at the byte under the scan position tells whether any
// test needs to run there.

namespace {

constexpr unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// The markers of the site's page layout, as the program holds them; MatchAt compares them
// without regard to the case of ASCII letters.
constexpr QByteArrayView kMeta = "<META";
constexpr QByteArrayView kStationForm = "<form name=\"your_station\">";
constexpr QByteArrayView kCableHeaderEnd = "</font></div></td></tr></table>";
constexpr QByteArrayView kRowStart = "<tr>";
constexpr QByteArrayView kRowEnd = "</tr>";
constexpr QByteArrayView kFormEnd = "</form>";
constexpr QByteArrayView kCableLinksFirst = "1</font> <a href=";
constexpr QByteArrayView kCableLinksLater = "PREV</a> <a href=";
constexpr QByteArrayView kHourRow = "<tr><td align=\"center\">";
constexpr QByteArrayView kPicture = "IMG SRC=";

// What the rewriting writes in front of an hour row's cell text and of a picture's file name.
constexpr QByteArrayView kAnchorStart = "<A NAME=\"L";
constexpr QByteArrayView kPictureStart = "IMG SRC=\"../image/";

}  // namespace

bool MatchAt(const GuideState &state, QByteArrayView marker) {
  const qsizetype pos = state.lngScanPos;
  const qsizetype size = state.bytSource.size();
  if (pos < 0 || pos > size || marker.size() > size - pos) return false;
  const char *at = state.bytSource.constData() + pos;
  for (qsizetype i = 0; i < marker.size(); ++i) {
    const auto b = static_cast<unsigned char>(at[i]);
    if (b >= 0x80 || FoldAscii(b) != FoldAscii(static_cast<unsigned char>(marker[i]))) return false;
  }
  return true;
}

namespace {

// Whether a marker of the extraction can begin with the byte: every one begins with "<" except
// the two page-link markers below a cable listing.
bool MayBeginExtractionMarker(unsigned char b) { return b == '<' || b == '1' || FoldAscii(b) == 'p'; }

enum class ExtractState {
  SeekMeta,
  SeekStationForm,
  SeekCableHeaderEnd,
  SeekFirstRow,
  InFirstRow,
  CopyRows,
  Finished,
};

// Extraction: walks state.bytSource (n bytes) and copies what the state machine keeps into
// state.bytOutput, a zero-filled buffer of n bytes; never more bytes than it reads.
void Extract(GuideState &state, qint32 n, bool cable, bool firstSlot) {
  const char *src = state.bytSource.constData();
  state.bytOutput = QByteArray(n, '\0');
  char *out = state.bytOutput.data();
  qint32 count = 0;
  ExtractState st = ExtractState::SeekMeta;
  bool copy = firstSlot;
  // The scan position is kept in a local, which the byte writes cannot touch, and handed to
  // state.lngScanPos for each marker test.
  qint32 pos = 0;
  const auto at = [&state, &pos](QByteArrayView marker) {
    state.lngScanPos = pos;
    return MatchAt(state, marker);
  };
  // In Finished nothing more is copied: the rest of the page is passed over.
  for (; pos < n && st != ExtractState::Finished; ++pos) {
    if (MayBeginExtractionMarker(static_cast<unsigned char>(src[pos]))) {
      // The tests of one position in their order: a state reached by one test is tested by the
      // following ones at the same position, and a skip moves the position before them.
      if (st == ExtractState::SeekMeta && at(kMeta)) {
        st = ExtractState::SeekStationForm;
        copy = false;
      }
      if (st == ExtractState::SeekStationForm && at(kStationForm)) {
        st = cable ? ExtractState::SeekCableHeaderEnd : ExtractState::SeekFirstRow;
        copy = !cable;
      }
      if (st == ExtractState::SeekCableHeaderEnd && at(kCableHeaderEnd)) {
        st = ExtractState::SeekFirstRow;
        copy = true;
        pos += qint32(kCableHeaderEnd.size());
        if (pos >= n) break;
      }
      if (st == ExtractState::SeekFirstRow && at(kRowStart)) {
        st = ExtractState::InFirstRow;
        copy = false;
        if (firstSlot) {
          copy = true;
          pos += qint32(kRowStart.size());
          if (pos >= n) break;
        }
      }
      if (st == ExtractState::InFirstRow && at(kRowEnd)) {
        st = ExtractState::CopyRows;
        copy = true;
      }
      if (st == ExtractState::CopyRows &&
          (cable ? at(kCableLinksFirst) || at(kCableLinksLater) : at(kFormEnd))) {
        st = ExtractState::Finished;
        copy = false;
      }
    }
    if (copy) out[count++] = src[pos];
  }
  state.lngScanPos = pos;
}

// The two-digit hour label of an hour row whose cell text starts at pos. The label is the byte
// at pos and, unless the byte after it is "<", that byte too; a byte past the end of the buffer
// is absent. It is read as a decimal number: blanks (space, tab, line feed) are passed over,
// leading digits count, and anything else ends the number; without digits it reads as 0.
std::array<char, 2> HourLabel(const char *src, qint32 n, qint32 pos) {
  std::array<unsigned char, 2> chars{};
  int len = 0;
  if (pos < n) {
    chars[len++] = static_cast<unsigned char>(src[pos]);
    if (pos + 1 < n && src[pos + 1] != '<') chars[len++] = static_cast<unsigned char>(src[pos + 1]);
  }
  int value = 0;
  for (int i = 0; i < len; ++i) {
    const unsigned char c = chars[i];
    if (c == ' ' || c == '\t' || c == '\n') continue;
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// Rewriting: walks state.bytSource (n bytes: the extracted ones, then zero bytes) and appends
// to out, which grows as needed.
void Rewrite(GuideState &state, qint32 n, std::string &out, QString &strPrevHour, ListBoxModel &list3) {
  const char *src = state.bytSource.constData();
  // Row index of the hour rows that carry the same label in a row (32 bits: see convert.h).
  qint32 rowIndex = 0;
  // The next double quote and the next zero byte at or after the last address start looked
  // at: references without a closing quote do not search the rest of the page again each.
  qint32 nextQuote = -1;
  qint32 nextZero = -1;
  auto findFrom = [src, n](qint32 from, char c) -> qint32 {
    const void *hit = std::memchr(src + from, c, static_cast<size_t>(n - from));
    return hit ? qint32(static_cast<const char *>(hit) - src) : n;
  };
  // The scan position as in the extraction.
  qint32 pos = 0;
  const auto at = [&state, &pos](QByteArrayView marker) {
    state.lngScanPos = pos;
    return MatchAt(state, marker);
  };
  for (; pos < n; ++pos) {
    if (src[pos] == '<' && at(kHourRow)) {
      const std::array<char, 2> label = HourLabel(src, n, pos + qint32(kHourRow.size()));
      const QString hour = QString::fromLatin1(label.data(), 2);
      rowIndex = hour == strPrevHour ? rowIndex + 1 : 0;
      strPrevHour = hour;
      out.append(kHourRow.data(), size_t(kHourRow.size()));
      out.append(kAnchorStart.data(), size_t(kAnchorStart.size()));
      out.append(std::to_string(rowIndex));
      out.append(label.data(), label.size());
      out.append("\">");
      pos += qint32(kHourRow.size());
      if (pos >= n) break;
    }
    if (FoldAscii(static_cast<unsigned char>(src[pos])) == 'i' && at(kPicture)) {
      // The opening quote and the address's first character are passed over; the address runs
      // up to the next double quote. Without one before a zero byte or the end of the buffer
      // the reference stays as it is.
      const qint32 start = pos + 10;
      if (start < n) {
        if (nextQuote < start) nextQuote = findFrom(start, '"');
        if (nextZero < start) nextZero = findFrom(start, '\0');
        if (nextQuote < nextZero) {
          const QByteArrayView address(src + start, nextQuote - start);
          AddListboxNo(list3, SjisToUnicode(address));
          pos = nextQuote;
          const QByteArrayView fileName = address.sliced(address.lastIndexOf('/') + 1);
          out.append(kPictureStart.data(), size_t(kPictureStart.size()));
          out.append(fileName.data(), size_t(fileName.size()));
        }
      }
    }
    if (src[pos] != '\0') out.push_back(src[pos]);
  }
  state.lngScanPos = pos;
}

}  // namespace

void ConvertSlotPage(GuideState &state, qint16 intSlotIndex, QString &strPrevHour,
                     ListBoxModel &list3) {
  const qint32 n = qint32(std::min(state.bytSource.size(), kMaxScanBytes));
  Extract(state, n, state.intMedia == Cable, intSlotIndex == 0);

  // The whole extraction buffer, zero bytes behind the extracted ones included, is scanned next.
  state.bytSource = std::move(state.bytOutput);
  std::string out;
  out.reserve(size_t(n) + size_t(n) / 8 + 256);
  Rewrite(state, n, out, strPrevHour, list3);
  state.bytOutput = QByteArray(out.data(), qsizetype(out.size()));
}
