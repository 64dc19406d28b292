#pragma once
// The import of one media over a range of dates, and the run over every selected media.
#include "guide_state.h"
#include "inet1.h"
#include "listbox_model.h"

#include <QDate>
#include <QString>

#include <functional>

class Inet1;

// What became of one date of a media import.
enum class DateOutcome {
  Stored,     // its page file was written, its pictures fetched
  Present,    // passed over: its page file exists (switch SkipStored on)
  NoListing,  // passed over: the site answered the probe without a listing
  Abandoned,  // not stored: a fetch failed outright, an answer was not a listing, or a file could
              // not be written; an earlier page file of the date stays as it was
  Stopped,    // cut off by a stop that ended the fetch under way (Inet1::Abort); nothing written
};

// Why a date was abandoned: a fetch or a file that failed, as the HTTP client names its failures
// (FetchFailure: refused, host not found, timed out, reset, too large, deadline, redirected,
// disk full, write failed; Other for anything else, "slot pages missing" among them), or a slot
// page under the listing size threshold (a "busy" page, say).
struct DateCause {
  FetchFailure failure = FetchFailure::None;
  bool notAListing = false;
  friend bool operator==(const DateCause &, const DateCause &) = default;
};
inline constexpr DateCause kNotAListing{FetchFailure::None, true};

struct DateReport {
  QString caption;  // the media caption of the progress texts
  QDate date;
  DateOutcome outcome = DateOutcome::Stored;
  DateCause cause;
  bool unreachable = false;  // the cause says the site cannot be reached (IsUnreachable)
  QString detail;            // the error text behind the cause
};

// Japanese text of a cause ("接続を拒否されました"), and its short English name ("refused").
QString DateCauseText(DateCause cause);
QString DateCauseName(DateCause cause);

// The facts of an import: dates per outcome, and whether the site is given up on. A run carries
// one tally through all of its media imports.
struct ImportTally {
  int stored = 0;
  int present = 0;
  int noListing = 0;
  int abandoned = 0;
  int stopped = 0;
  // Dates a stop request left: those after the stopped date in its media import, and those of
  // the media imports the run did not begin (a date cut off under way counts in stopped).
  int notLookedAt = 0;
  int unreachableInARow = 0;     // the last dates, in a row, that could not reach the site
  bool siteUnreachable = false;  // kUnreachableInARow such dates: the site is not asked again
  void Add(const DateReport &report);
  int PassedOver() const { return present + noListing; }
};

// What an import shows while it works: the window's progress label, or the headless
// importer's output.
class ImportProgress {
 public:
  virtual ~ImportProgress() = default;
  // One progress text (two lines joined by CR LF).
  virtual void ShowProgress(const QString &text) = 0;
  // What became of a date, as soon as it is done.
  virtual void DateDone(const DateReport &report) { Q_UNUSED(report); }
  // The import stops asking the site: the last dates could not reach it. caption names the
  // media whose import it was.
  virtual void SiteUnreachable(const QString &caption) { Q_UNUSED(caption); }
};

// Imports the dates of state.intMedia / state.intPage; bytLastSlot is 5 for terrestrial
// listings and 2 for the others. Looks at state.bytCancel after each date (the dates it then
// leaves count in notLookedAt), and ends early when the site cannot be reached. Returns the
// tally, counted on from the one given.
//
// The stored bytes, the files' names and the progress texts are those of one date after another;
// the network and the disk work side by side: a date's pictures and page are committed together
// (AtomicBatch) during the next date's first wait on the network, and the date is reported
// (ImportProgress::DateDone) once they are; the probe of a date goes out with the pictures of the
// date before, unless a stop has been requested by then.
ImportTally ImportMedia(GuideState &state, quint8 bytLastSlot, Inet1 &inet, ListBoxModel &list3,
                        ImportProgress &progress);
// The same with the date range fixed from the given today instead of the clock's date.
ImportTally ImportMedia(GuideState &state, quint8 bytLastSlot, Inet1 &inet, ListBoxModel &list3,
                        ImportProgress &progress, const QDate &today, ImportTally tally = {});

// The media caption of the progress texts: "VHF_BS", "BSDigital" or "CATV-" + intPage.
QString MediaCaption(const GuideState &state);

// The media of one import run in order, each when its switch is on: terrestrial, BS digital, then
// cable pages 1 to state.intcpage, with the stop checks between them (after a stop, the dates of
// the media not begun count in notLookedAt); once the site cannot be reached, no further media
// is imported. Leaves state.intMedia at Cable as the run
// does (or at the media whose import gave up on the site); the caller does the end steps.
ImportTally RunImportSequence(GuideState &state, Inet1 &inet, ListBoxModel &list3, ImportProgress &progress);
// The same with today's date taken from the given clock at the start of each media import
// (the window passes its own clock).
ImportTally RunImportSequence(GuideState &state, Inet1 &inet, ListBoxModel &list3, ImportProgress &progress,
                              const std::function<QDate()> &today);
