#pragma once
// Remote addresses of listing pages, and the page file name of the media and page on display.
#include "guide_state.h"

#include <QDate>
#include <QString>

// Remote address of one slot page of the media in state.intMedia, on the listings site
// (SiteBase). Reads the switch of the iEPG form on every call.
QString MakeListingUrl(const GuideState &state, const QDate &datDay, qint16 intHourSlot, qint16 intPageNo);

// Local page file name (no folder) for state.intMedia and state.intPage, e.g. 1120031113.htm.
inline QString MakePageFileName(const GuideState &state, const QDate &datDay) {
  return PageFileName(state.intMedia, state.intPage, datDay);
}
