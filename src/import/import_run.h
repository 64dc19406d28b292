#pragma once
// The import of one media over a range of dates, and the run over every selected media.
#include "guide_state.h"
#include "listbox_model.h"

#include <QDate>
#include <QString>

#include <functional>

class Inet1;

// What an import shows while it works: the window's progress label, or the headless
// importer's output.
class ImportProgress {
 public:
  virtual ~ImportProgress() = default;
  // One progress text (two lines joined by CR LF).
  virtual void ShowProgress(const QString &text) = 0;
};

// Imports the dates of state.intMedia / state.intPage; bytLastSlot is 5 for terrestrial
// listings and 2 for the others. Looks at state.bytCancel after each date.
void ImportMedia(GuideState &state, quint8 bytLastSlot, Inet1 &inet, ListBoxModel &list3, ImportProgress &progress);
// The same with the date range fixed from the given today instead of the clock's date.
void ImportMedia(GuideState &state, quint8 bytLastSlot, Inet1 &inet, ListBoxModel &list3, ImportProgress &progress,
                 const QDate &today);

// The media caption of the progress texts: "VHF_BS", "BSDigital" or "CATV-" + intPage.
QString MediaCaption(const GuideState &state);

// The media of one import run in order: terrestrial ("check9"), BS digital ("check7"), then
// cable pages 1 to state.intcpage ("check2"), with the stop checks between them. Leaves
// state.intMedia at Cable as the run does; the caller does the end steps.
void RunImportSequence(GuideState &state, Inet1 &inet, ListBoxModel &list3, ImportProgress &progress);
// The same with today's date taken from the given clock at the start of each media import
// (the window passes its own clock).
void RunImportSequence(GuideState &state, Inet1 &inet, ListBoxModel &list3, ImportProgress &progress,
                       const std::function<QDate()> &today);
