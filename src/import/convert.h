#pragma once
// Conversion of one downloaded slot page into its piece of the day's local page.
#include "guide_state.h"
#include "listbox_model.h"

#include <QString>

// The longest buffer the conversion scans: a position plus a marker's length stays within the
// 32 bits of state.lngScanPos.
inline constexpr qsizetype kMaxScanBytes = 0x7FFFFFFF - 64;

// Converts the slot page in state.bytSource (intSlotIndex 0 = first slot page of the day, whose
// head is kept). Reads state.intMedia. Leaves the converted bytes in state.bytOutput, whose size
// is exactly the byte count to write. Updates strPrevHour (carried from slot to slot and day to
// day within one media) and list3 (picture addresses, sorted, through AddListboxNo).
//
// Afterwards state.bytSource holds the extraction result filled up with zero bytes to the size of
// the downloaded page, and state.lngScanPos stands at the end of the rewriting walk.
//
// Cases the page layout does not settle, and what the conversion does with them:
// - The one or two characters of an hour label are read as a decimal number from their start:
//   blanks (space, tab, line feed) are passed over, digits count, and anything else (a tag,
//   text, a zero byte, the end of the buffer) ends the number; without digits the label is
//   "00". So an empty cell, "<b>5</b>" or text all give "00", " 5" and "5a" give "05".
// - A picture reference whose address does not end with a double quote before a zero byte or the
//   end of the buffer (or that is too close to the end to hold the quote and the first address
//   character) is copied as it stands: not rewritten and not listed.
// - The rewritten piece may be longer than the downloaded page (many short hour rows or
//   pictures): bytOutput grows as needed and is never cut short.
// - The row index of the anchors is counted in 32 bits, so it cannot overflow on any page.
// - The scan position is 32 bits wide: of a buffer longer than kMaxScanBytes (the fetch takes no
//   page of more than 16 MiB) only the first kMaxScanBytes are converted, and state.bytSource
//   afterwards has that size.
void ConvertSlotPage(GuideState &state, qint16 intSlotIndex, QString &strPrevHour, ListBoxModel &list3);

// Whether the marker stands in state.bytSource at state.lngScanPos, ASCII letters compared
// without case (a byte of 128 or more never equals a marker character); a marker reaching past
// the end, or a position outside the buffer, does not match. Changes nothing. The conversion's
// walks make every marker test through it.
bool MatchAt(const GuideState &state, QByteArrayView marker);
