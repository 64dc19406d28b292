#pragma once
// Conversion of one downloaded slot page into its piece of the day's local page.
#include "guide_state.h"
#include "listbox_model.h"

#include <QString>

// Converts the slot page in state.bytSource (intSlotIndex 0 = first slot page of the day, whose
// head is kept). Reads state.intMedia. Leaves the converted bytes in state.bytOutput, whose size
// is exactly the byte count to write. Updates strPrevHour (carried from slot to slot and day to
// day within one media) and list3 (picture addresses, sorted, through AddListboxNo).
void ConvertSlotPage(GuideState &state, qint16 intSlotIndex, QString &strPrevHour, ListBoxModel &list3);

// Whether the lower-case marker stands in state.bytSource at state.lngScanPos, ASCII letters
// compared without case; a marker reaching past the end does not match.
bool MatchAt(const GuideState &state, QByteArrayView marker);
