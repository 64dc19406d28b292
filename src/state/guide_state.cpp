/*
 * Copies the stored settings into a GuideState and writes some of them back; the area, station and
 * maxday fields are loaded but not saved here, and a load leaves the viewing date and import
 * fields untouched.
 */
#include "guide_state.h"

#include "settings.h"

using settings::Reader;

void LoadGuideState(GuideState &s) {
  s.lngLeft = settings::Left(Reader::Window);
  s.intTop = ToInt16(settings::Top(Reader::Window));
  s.strken = settings::Strken();
  s.strkurl = settings::Strkurl();
  s.strturl = settings::Strturl();
  s.intken = ToInt16(settings::Intken());
  s.strcurl = settings::Strcurl();
  s.intcpage = ToInt16(settings::Intcpage());
  s.intMedia = ToInt16(settings::Intvb());
  s.savedir = settings::Savedir();
  s.loaddir = settings::Loaddir();
  s.savelzhdir = settings::Savelzhdir();
  s.loadlzhdir = settings::Loadlzhdir();
  s.maxday = ToInt16(settings::Maxday(Reader::Window));
  for (int i = 0; i < int(s.strBookmarkUrl.size()); ++i) s.strBookmarkUrl[size_t(i)] = settings::BookmarkUrl(i);
}

void SaveGuideState(const GuideState &s, const SavedWindow &w) {
  // The position comes from w, so s.lngLeft and s.intTop are not written back.
  settings::SetLeft(Reader::Window, w.left);
  settings::SetTop(Reader::Window, w.top);
  settings::SetIntvb(s.intMedia);
  settings::SetSavedir(s.savedir);
  settings::SetLoaddir(s.loaddir);
  settings::SetSavelzhdir(s.savelzhdir);
  settings::SetLoadlzhdir(s.loadlzhdir);
  settings::SetWindowstate(w.windowState);
  // The address array's size also bounds the index into w.bookmarkNames, so both arrays must keep
  // the same length.
  for (int i = 0; i < int(s.strBookmarkUrl.size()); ++i) {
    settings::SetBookmarkUrl(i, s.strBookmarkUrl[size_t(i)]);
    settings::SetBookmarkName(i, w.bookmarkNames[size_t(i)]);
  }
}

// 70000 becomes 4464; 40000 has bit 15 set and becomes -25536; -300 passes through 65236 and
// returns to -300.
qint16 ToInt16(qint32 value) { return static_cast<qint16>(static_cast<quint16>(value & 0xFFFF)); }
