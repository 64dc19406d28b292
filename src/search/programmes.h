#pragma once
// The programmes of a stored page, read from its programme cells (page_reader.h).
//
// A cell holds one programme or several: each starts with its start time H:MM as the listing site
// writes it, at the cell's start or at the start of a line of the cell. The hour is that of the
// broadcast day (5 to 28) where the row's hour label says so: 1:10 in the row of hour 25 is 25:10,
// and a time below 5 is past midnight in any row; 25:10 as written is the same. The title is the
// first bold run after the time; the description is the text after the title (after the time when
// there is no title); the marks are the pictures' alt texts and the bracketed marks of the text
// (【字】, 【再】, [字]). A programme ends where the next one starts in the same station column
// (the same column of the same table, or the next table of the same station), else at the end of
// the broadcast day, 5:00 of the next morning (29:00).
//
// A cell without a start time is a programme without times, title or marks: its text is still
// searched as it stands.
#include "page_reader.h"

#include <QString>
#include <QStringList>

#include <vector>

// Minutes from the broadcast day's midnight: 5:00 is 300, 25:10 (1:10 of the next morning) 1510.
inline constexpr int kBroadcastDayStart = 5 * 60;
inline constexpr int kBroadcastDayEnd = 29 * 60;

struct Programme {
  int start = -1;    // minutes (see above), -1 when the cell writes no time
  int end = -1;      // minutes, -1 when there is no start
  int cell = 0;      // index into ListingPage::cells
  int textBegin = 0;  // the programme's part of the cell's text: [textBegin, textEnd)
  int textEnd = 0;
  int titleBegin = 0;  // the title in the cell's text: [titleBegin, titleEnd), empty when none
  int titleEnd = 0;
  QString title;       // empty when the programme has no bold run after its time
  QString description;  // line breaks as in the page
  QStringList marks;   // alt texts, then bracketed marks, each once, in order
};

// The programmes of a page, in the order of their cells and within a cell in text order.
std::vector<Programme> ReadProgrammes(const ListingPage &page);

// "H:MM" for a time in minutes as the broadcast day counts them (25:10 for 1:10 of the next
// morning); "" for -1.
QString ProgrammeTime(int minutes);
