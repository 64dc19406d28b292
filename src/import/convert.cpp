#include "convert.h"

#include "sjis.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <cstring>

// The conversion works on the raw Shift-JIS bytes in two walks over state.bytSource, one
// position at a time with state.lngScanPos: the extraction, then the rewriting of what it kept.
// At each position the tests of the walk run in their fixed order through MatchAt. Every marker
// but three begins with "<", so one look at the byte under the scan position tells whether any
// test needs to run there. The bytes that a walk keeps as they stand are copied in runs, each
// when the walk writes something else or ends.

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
// the two page-link markers below a cable listing ("1", and "p" in either case).
bool MayBeginExtractionMarker(unsigned char b) { return b == '<' || b == '1' || (b | 0x20) == 'p'; }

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
// state.bytOutput, a zero-filled buffer of n bytes; never more bytes than it reads. Returns
// their count.
qint32 Extract(GuideState &state, qint32 n, bool cable, bool firstSlot) {
  const char *src = state.bytSource.constData();
  state.bytOutput = QByteArray(n, '\0');
  char *out = state.bytOutput.data();
  qint32 count = 0;
  ExtractState st = ExtractState::SeekMeta;
  // The scan position is kept in a local, which the byte writes cannot touch, and handed to
  // state.lngScanPos for each marker test.
  qint32 pos = 0;
  const auto at = [&state, &pos](QByteArrayView marker) {
    state.lngScanPos = pos;
    return MatchAt(state, marker);
  };
  // The copy switch. While it is on, every byte from the scan position on is kept: the bytes
  // from keptFrom go out in one piece when it goes off and when the walk ends.
  bool copy = firstSlot;
  qint32 keptFrom = 0;
  const auto keep = [&](qint32 end) {
    if (end <= keptFrom) return;
    std::memcpy(out + count, src + keptFrom, size_t(end - keptFrom));
    count += end - keptFrom;
  };
  const auto setCopy = [&](bool on) {
    if (copy && !on) keep(pos);
    if (!copy && on) keptFrom = pos;
    copy = on;
  };
  // A skip passes over the marker's bytes, which are not kept; one that reaches past the last
  // position ends the walk.
  const auto skipEnds = [&](QByteArrayView marker) {
    pos += qint32(marker.size());
    if (copy) keptFrom = pos;
    return pos >= n;
  };
  // The end of the listing: "</form>", or below a cable listing the first of its page links.
  const auto atListingEnd = [&at, cable] {
    return cable ? at(kCableLinksFirst) || at(kCableLinksLater) : at(kFormEnd);
  };
  // In Finished nothing more is kept: the rest of the page is passed over.
  for (; pos < n && st != ExtractState::Finished; ++pos) {
    if (!MayBeginExtractionMarker(static_cast<unsigned char>(src[pos]))) continue;
    // The tests of one position in their order: a state reached by one test is tested by the
    // following ones at the same position, and a skip moves the position before them.
    if (st == ExtractState::SeekMeta && at(kMeta)) {
      st = ExtractState::SeekStationForm;
      setCopy(false);
    }
    if (st == ExtractState::SeekStationForm && at(kStationForm)) {
      st = cable ? ExtractState::SeekCableHeaderEnd : ExtractState::SeekFirstRow;
      setCopy(!cable);
    }
    if (st == ExtractState::SeekCableHeaderEnd && at(kCableHeaderEnd)) {
      st = ExtractState::SeekFirstRow;
      setCopy(true);
      if (skipEnds(kCableHeaderEnd)) break;
    }
    if (st == ExtractState::SeekFirstRow && at(kRowStart)) {
      st = ExtractState::InFirstRow;
      setCopy(false);
      if (firstSlot) {
        setCopy(true);
        if (skipEnds(kRowStart)) break;
      }
    }
    if (st == ExtractState::InFirstRow && at(kRowEnd)) {
      st = ExtractState::CopyRows;
      setCopy(true);
    }
    if (st == ExtractState::CopyRows && atListingEnd()) {
      st = ExtractState::Finished;
      setCopy(false);
    }
  }
  if (copy) keep(std::min(pos, n));
  state.lngScanPos = pos;
  return count;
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

// Rewriting: walks state.bytSource (n bytes: the count extracted ones, then zero bytes) and
// appends the piece to state.bytOutput. The zero bytes behind the extracted ones hold no marker
// and are dropped, so the walk ends with the extracted bytes; what follows a marker near their
// end is still read from the whole buffer.
void Rewrite(GuideState &state, qint32 n, qint32 count, QString &strPrevHour, ListBoxModel &list3) {
  const char *src = state.bytSource.constData();
  QByteArray &out = state.bytOutput;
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
  // Every byte that is not zero is copied as it stands unless a marker rewrites it; the bytes
  // from `kept` on are copied in one piece before anything else is written, and at the end.
  qint32 kept = 0;
  const auto copyUpTo = [&out, src, &kept](qint32 end) {
    if (end > kept) out.append(src + kept, end - kept);
  };
  // The scan position as in the extraction.
  qint32 pos = 0;
  const auto at = [&state, &pos](QByteArrayView marker) {
    state.lngScanPos = pos;
    return MatchAt(state, marker);
  };
  for (; pos < count; ++pos) {
    if (src[pos] == '<' && at(kHourRow)) {
      const std::array<char, 2> label = HourLabel(src, n, pos + qint32(kHourRow.size()));
      const QString hour = QString::fromLatin1(label.data(), 2);
      rowIndex = hour == strPrevHour ? rowIndex + 1 : 0;
      strPrevHour = hour;
      copyUpTo(pos);
      out.append(kHourRow).append(kAnchorStart).append(QByteArray::number(rowIndex));
      out.append(label.data(), 2).append("\">");
      pos += qint32(kHourRow.size());
      kept = pos;
      if (pos >= count) break;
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
          copyUpTo(pos);
          out.append(kPictureStart).append(address.sliced(address.lastIndexOf('/') + 1));
          pos = nextQuote;
          kept = pos;
        }
      }
    }
    if (src[pos] == '\0') {
      copyUpTo(pos);
      kept = pos + 1;
    }
  }
  copyUpTo(std::min(pos, count));
  // The walk over the zero bytes would end at the end of the buffer.
  state.lngScanPos = n;
}

}  // namespace

void ConvertSlotPage(GuideState &state, qint16 intSlotIndex, QString &strPrevHour,
                     ListBoxModel &list3) {
  const qint32 n = qint32(std::min(state.bytSource.size(), kMaxScanBytes));
  const qint32 count = Extract(state, n, state.intMedia == Cable, intSlotIndex == 0);

  // The whole extraction buffer, zero bytes behind the extracted ones included, is scanned next.
  state.bytSource = std::move(state.bytOutput);
  state.bytOutput = QByteArray();
  state.bytOutput.reserve(count + count / 8 + 256);
  Rewrite(state, n, count, strPrevHour, list3);
}
