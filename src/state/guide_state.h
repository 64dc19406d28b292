#pragma once
// The main window's state record: what is on display, the copies of the settings that the
// window and the import use, the remembered folders, the bookmarks, the fixed tables and the
// working fields of the listings import.
#include "store_naming.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <array>

struct GuideState {
  qint32 lngLeft = 0;
  qint16 intTop = 0;
  QDate datView;
  qint16 intHour = 0;
  qint16 intMedia = 0;
  qint16 intPage = 0;
  QString strPageFile;
  quint8 bytFirstShow = 0;

  QString strken;
  QString strkurl;
  QString strturl;
  qint16 intken = 0;
  QString strcurl;
  qint16 intcpage = 0;
  qint16 maxday = 15;

  QString savedir;
  QString loaddir;
  QString savelzhdir = QStringLiteral("c:\\");
  QString loadlzhdir;
  std::array<QString, 5> strBookmarkUrl;

  std::array<qint16, 6> intTerrestrialSlot{5, 9, 13, 17, 21, 25};
  std::array<qint16, 3> intBsSlot{5, 12, 18};
  // Indexed by weekday number, Sunday = 1; index 0 is unused.
  std::array<QString, 8> strWeekday = WeekdayTable();
  std::array<qint16, 13> intDayButtonYear{};

  // Working fields of the listings import.
  QByteArray bytSource;
  QByteArray bytOutput;
  qint32 lngScanPos = 0;
  quint8 bytCancel = 0;
};

// Fills the copies of the settings from the settings file, with the window's defaults (every
// reader of the settings into a GuideState goes through here): the loaded position (section
// "Main"), the area and station, the media on display, the folders, maxday and the bookmark
// addresses. The bookmark names, which the window keeps in its buttons' tooltips, and the window
// state are the window's to read.
void LoadGuideState(GuideState &s);

// What the main window saves of itself beside its state: the left and top edges in twips, the
// window state (0 normal, 1 minimised, 2 maximised) and the bookmark names.
struct SavedWindow {
  qint64 left = 0;
  qint64 top = 0;
  int windowState = 0;
  std::array<QString, 5> bookmarkNames;
};

// The shutdown's save, in its order: left and top of section "Main"; then intvb, the four
// folders, the window state, and each bookmark's address followed by its name.
void SaveGuideState(const GuideState &s, const SavedWindow &w);


// Narrows a value read from the settings into a 16-bit field the way a 16-bit integer
// takes it (values outside the range wrap).
qint16 ToInt16(qint32 value);
