#include "import_run.h"

#include "addressing.h"
#include "atomic_file.h"
#include "convert.h"
#include "fetch.h"
#include "files.h"
#include "inet1.h"
#include "japan_clock.h"
#include "settings.h"
#include "sites.h"
#include "survey.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace {

const QByteArray kClosingText = QByteArrayLiteral("</TABLE></BODY></HTML>");

QString DateText(const QString &caption, const QDate &date) {
  return QStringLiteral(" ") + caption + QStringLiteral("\r\n ") + ShortDate(date) + QStringLiteral("を調査中");
}

QString SlotText(const QString &caption, const QDate &date, qint16 hour) {
  return QStringLiteral(" ") + caption + QStringLiteral("\r\n ") + ShortDate(date) + QStringLiteral("-") +
         QString::number(hour).rightJustified(2, '0') + QStringLiteral("を編集中");
}


// The places that one media import shares with each of its dates.
struct MediaContext {
  GuideState &state;
  Inet1 &inet;
  ListBoxModel &list3;
  ImportProgress &progress;
  QString caption;
  int slotCount;
  QString strPrevHour;  // the conversion's, from one slot page to the next
};

// Whether a date is passed over because its page file is there (switch SkipStored on).
bool PassedOverAsStored(const GuideState &state, const QDate &date) {
  return settings::IsOn(settings::Switch::SkipStored, settings::Reader::Window) &&
         SearchFile(HtmlFolder() + MakePageFileName(state, date)) == 1;
}

// One date of ImportMedia, up to (not including) its stop check. A stored date's pictures and
// page come out uncommitted, as one batch (TakeFiles()). whileWaiting, the caller's work for the
// date's first wait on the network, is handed to each fetch; it runs once.
//
// The probe of the date after it (`next`, when there is one that is not passed over as stored)
// is asked with the date's pictures, in a connection they leave free, unless a stop has been
// requested by the time it would go out; its answer (TakeProbeAhead()) serves as that date's
// probe. `probed` is this date's own, asked so by the date before.
class DateImport {
 public:
  DateImport(MediaContext &media, const QDate &date, Inet1::WhileWaiting whileWaiting,
             std::optional<ListingProbe> probed, std::optional<QDate> next)
      : m_(media), date_(date), whileWaiting_(std::move(whileWaiting)), probed_(std::move(probed)), next_(next) {
    report_.caption = media.caption;
    report_.date = date;
  }
  DateReport Run();
  std::unique_ptr<AtomicBatch> TakeFiles() { return std::move(files_); }
  std::optional<ListingProbe> TakeProbeAhead() { return std::move(probeAhead_); }

 private:
  DateReport ended(DateOutcome outcome) {
    report_.outcome = outcome;
    return report_;
  }
  DateReport abandoned(DateCause cause, const QString &detail, bool unreachable = false) {
    report_.outcome = DateOutcome::Abandoned;
    report_.cause = cause;
    report_.unreachable = unreachable;
    report_.detail = detail;
    return report_;
  }
  DateReport fetchFailed(const FetchResult &r) {
    if (r.failure == FetchFailure::Stopped) return ended(DateOutcome::Stopped);
    return abandoned(DateCause{r.failure}, r.error, IsUnreachable(r.failure));
  }
  DateReport notWritten(bool diskFull, const QString &error) {
    return abandoned(DateCause{diskFull ? FetchFailure::DiskFull : FetchFailure::WriteFailed}, error);
  }
  std::optional<DateReport> writeSlotPages(ListingProbe &probe, const QString &probeUrl);
  std::optional<DateReport> addSlot(int i, QByteArray &&page);
  std::optional<DateReport> fetchPictures(AtomicBatch &batch);

  MediaContext &m_;
  QDate date_;
  Inet1::WhileWaiting whileWaiting_;
  std::optional<ListingProbe> probed_;
  std::optional<QDate> next_;
  std::optional<ListingProbe> probeAhead_;
  DateReport report_;
  std::vector<qint16> hours_;
  QStringList slotUrls_;
  std::unique_ptr<AtomicFile> page_;
  std::unique_ptr<AtomicBatch> files_;
};

DateReport DateImport::Run() {
  m_.progress.ShowProgress(DateText(m_.caption, date_));
  if (PassedOverAsStored(m_.state, date_)) return ended(DateOutcome::Present);

  // The probe: the first slot page of the date with page number 0. An address the probe does
  // not ask has no failure and no length: the date has no listing.
  const QString probeUrl = MakeListingUrl(m_.state, date_, 5, 0);
  ListingProbe probe = probed_ ? std::move(*probed_) : ProbeListingPage(m_.inet, probeUrl, whileWaiting_);
  if (probe.page.failure != FetchFailure::None) return fetchFailed(probe.page);
  if (!IsListingLength(probe.length)) return ended(DateOutcome::NoListing);

  // The page file is written beside its final place and renamed into place once the date is
  // complete, with its pictures, so that an abandoned date leaves an earlier file of that name as
  // it was, and the next run fetches the date again.
  page_ = std::make_unique<AtomicFile>(HtmlFolder() + MakePageFileName(m_.state, date_));
  if (!page_->open()) return notWritten(page_->diskFull(), page_->errorString());
  if (std::optional<DateReport> failure = writeSlotPages(probe, probeUrl)) {
    m_.state.bytSource.clear();
    return *failure;  // the file is discarded with page_
  }

  // The pictures and the page are committed together, the page last: it is there only with its
  // pictures. One that cannot be stored keeps the date, and every picture of it, from being stored.
  auto batch = std::make_unique<AtomicBatch>(AtomicBatch::Renames::AllOrNone);
  if (std::optional<DateReport> failure = fetchPictures(*batch)) return *failure;
  batch->add(std::move(page_));
  files_ = std::move(batch);
  return ended(DateOutcome::Stored);
}

// The slot pages into the page file, and its closing text. When the first one has the probe's
// address (terrestrial and BS digital), the probe's answer serves as that page; the others are
// requested together and converted in slot order as they arrive, each slot's progress text shown
// while its page is awaited.
std::optional<DateReport> DateImport::writeSlotPages(ListingProbe &probe, const QString &probeUrl) {
  for (int i = 0; i < m_.slotCount; ++i) {
    hours_.push_back(m_.state.intMedia == Terrestrial ? m_.state.intTerrestrialSlot[i] : m_.state.intBsSlot[i]);
    slotUrls_ << MakeListingUrl(m_.state, date_, hours_[i], m_.state.intPage);
  }
  const int firstFetched = m_.slotCount > 0 && slotUrls_[0] == probeUrl ? 1 : 0;
  m_.list3.Clear();
  std::optional<DateReport> failure;
  int added = 0;  // slot pieces in the file
  if (m_.slotCount > 0) m_.progress.ShowProgress(SlotText(m_.caption, date_, hours_[0]));
  if (firstFetched == 1) failure = addSlot(0, std::move(probe.page.body));
  if (!failure) added = firstFetched;
  if (!failure && firstFetched < m_.slotCount) {
    const auto pageDone = [&](size_t k, FetchResult &page) {
      if (failure) return;
      failure = page.ok ? addSlot(firstFetched + int(k), std::move(page.body))
                        : fetchFailed(page);  // a slot page that did not arrive abandons the date
      if (!failure) ++added;
    };
    FetchPagesBytes(m_.inet, slotUrls_.mid(firstFetched), pageDone, whileWaiting_);
  }
  if (!failure && added != m_.slotCount) failure = abandoned(DateCause{FetchFailure::Other}, QStringLiteral("slot pages missing"));
  if (!failure && !page_->write(kClosingText)) failure = notWritten(page_->diskFull(), page_->errorString());
  return failure;
}

// Converts slot i from its page bytes and appends it; then announces the next slot. A slot page
// that the probe's own test would reject (a site's short "busy" page, say) is no listing: stored,
// it would stand for the date's listings for good.
std::optional<DateReport> DateImport::addSlot(int i, QByteArray &&page) {
  const float length = ListingLength(page);
  if (!IsListingLength(length))
    return abandoned(kNotAListing, QStringLiteral("%1: %2 characters").arg(slotUrls_[i]).arg(length));
  m_.state.bytSource = std::move(page);
  ConvertSlotPage(m_.state, qint16(i), m_.strPrevHour, m_.list3);
  if (!page_->write(m_.state.bytOutput)) return notWritten(page_->diskFull(), page_->errorString());
  if (i + 1 < m_.slotCount) m_.progress.ShowProgress(SlotText(m_.caption, date_, hours_[i + 1]));
  return std::nullopt;
}

// The pictures of a written date: List3 in its sorted order, then the two mark pictures; those
// that arrive whole go into the batch. A picture the site does not deliver is passed over; one
// that cannot be stored, or a stop that ends the fetch, ends the date.
std::optional<DateReport> DateImport::fetchPictures(AtomicBatch &batch) {
  const QString base = SiteBase();
  QStringList addresses;
  for (const QString &entry : m_.list3.Items()) addresses << base + QStringLiteral("/") + entry;
  addresses << base + QStringLiteral("/images/mark/shuwa.gif") << base + QStringLiteral("/images/mark/koe.gif");
  std::optional<ProbeAhead> ahead;
  if (next_ && !PassedOverAsStored(m_.state, *next_))
    ahead = ProbeAhead{MakeListingUrl(m_.state, *next_, 5, 0), [this] { return m_.state.bytCancel != 1; }};
  const std::vector<FetchResult> results =
      FetchImages(m_.inet, addresses, &batch, whileWaiting_, ahead ? &*ahead : nullptr);
  // A probe that Inet1::Abort() cut off was not the next date's answer: that date asks again.
  if (ahead && ahead->asked && ahead->probe.page.failure != FetchFailure::Stopped)
    probeAhead_ = std::move(ahead->probe);
  for (const FetchResult &r : results) {
    if (r.failure == FetchFailure::Stopped) return ended(DateOutcome::Stopped);
    if (r.failure == FetchFailure::DiskFull || r.failure == FetchFailure::WriteFailed) return fetchFailed(r);
  }
  return std::nullopt;
}

// Reports the dates of a media import in their order. A stored date is reported once its files
// are committed, and the commit waits for the next wait on the network (WhileWaiting(), which
// the next date hands to its fetches), so that it costs the import no time of its own; it comes
// at the latest before the next date is reported, or by Settle(). Between the end of a date and
// that wait no event is handled, so that a stop request is seen where it was seen before.
class DateReports {
 public:
  DateReports(ImportTally &tally, ImportProgress &progress) : tally_(tally), progress_(progress) {}
  // A date that is done; files, when given, are its own, still to be committed.
  void Add(DateReport report, std::unique_ptr<AtomicBatch> files) {
    Settle();
    held_ = std::move(report);
    files_ = std::move(files);
    if (!files_) Settle();
  }
  // Commits and reports the date held back, if there is one.
  void Settle() {
    if (!held_) return;
    DateReport report = *std::exchange(held_, std::nullopt);
    if (const std::unique_ptr<AtomicBatch> files = std::move(files_); files && !files->commit()) {
      const AtomicBatch::Failure &f = files->failures().front();
      report.outcome = DateOutcome::Abandoned;
      report.cause = DateCause{f.diskFull ? FetchFailure::DiskFull : FetchFailure::WriteFailed};
      report.detail = f.error;
    }
    tally_.Add(report);
    progress_.DateDone(report);
  }
  Inet1::WhileWaiting WhileWaiting() {
    return [this] { Settle(); };
  }

 private:
  ImportTally &tally_;
  ImportProgress &progress_;
  std::optional<DateReport> held_;
  std::unique_ptr<AtomicBatch> files_;
};

// The first and the last date of a media import that begins on today.
std::pair<QDate, QDate> DateRange(const GuideState &state, const QDate &today) {
  const bool fromYesterday = settings::IsOn(settings::Switch::FromYesterday, settings::Reader::Window);
  return {today.addDays(fromYesterday ? -1 : -10), today.addDays(state.maxday)};
}

// The dates a media import looks at when nothing ends it early.
int DatesOfMediaImport(const GuideState &state) {
  const auto [first, last] = DateRange(state, JapanToday());
  return int(std::max<qint64>(0, first.daysTo(last) + 1));
}

bool Selected(settings::Switch media) { return settings::IsOn(media, settings::Reader::Window); }

// The dates of the media imports that a run stopped before them does not begin: BS digital
// unless it was under way already, and the cable pages from nextPage on, as the switches
// select them now.
int DatesNotBegun(const GuideState &state, bool bsToCome, qint16 nextPage) {
  int imports = 0;
  if (bsToCome && Selected(settings::Switch::ImportBs)) ++imports;
  if (Selected(settings::Switch::ImportCable)) imports += std::max(0, state.intcpage - nextPage + 1);
  return imports * DatesOfMediaImport(state);
}

}  // namespace

QString MediaCaption(const GuideState &state) {
  switch (state.intMedia) {
    case Terrestrial:
      return QStringLiteral("VHF_BS");
    case BsDigital:
      return QStringLiteral("BSDigital");
    case Cable:
      return QStringLiteral("CATV-") + QString::number(state.intPage);
    default:
      return QString();
  }
}

QString DateCauseText(DateCause cause) {
  if (cause.notAListing) return QStringLiteral("番組表ではありません");
  switch (cause.failure) {
    case FetchFailure::None: return QString();
    case FetchFailure::Refused: return QStringLiteral("接続を拒否されました");
    case FetchFailure::HostNotFound: return QStringLiteral("サイトが見つかりません");
    case FetchFailure::TimedOut: return QStringLiteral("応答がありません");
    case FetchFailure::Reset: return QStringLiteral("接続が切れました");
    case FetchFailure::TooLarge: return QStringLiteral("応答が大きすぎます");
    case FetchFailure::Deadline: return QStringLiteral("受信が時間内に終わりません");
    case FetchFailure::Redirected: return QStringLiteral("他のサイトへ転送されました");
    case FetchFailure::DiskFull: return QStringLiteral("ディスクに空きがありません");
    case FetchFailure::WriteFailed: return QStringLiteral("ファイルを書き込めません");
    case FetchFailure::Status:
    case FetchFailure::Stopped:
    case FetchFailure::Other: return QStringLiteral("取得できません");
  }
  return QString();
}

QString DateCauseName(DateCause cause) {
  if (cause.notAListing) return QStringLiteral("not a listing");
  switch (cause.failure) {
    case FetchFailure::None: return QString();
    case FetchFailure::Refused: return QStringLiteral("refused");
    case FetchFailure::HostNotFound: return QStringLiteral("host not found");
    case FetchFailure::TimedOut: return QStringLiteral("timed out");
    case FetchFailure::Reset: return QStringLiteral("reset");
    case FetchFailure::TooLarge: return QStringLiteral("too large");
    case FetchFailure::Deadline: return QStringLiteral("deadline");
    case FetchFailure::Redirected: return QStringLiteral("redirected");
    case FetchFailure::DiskFull: return QStringLiteral("disk full");
    case FetchFailure::WriteFailed: return QStringLiteral("write failed");
    case FetchFailure::Status:
    case FetchFailure::Stopped:
    case FetchFailure::Other: return QStringLiteral("failed");
  }
  return QString();
}

void ImportTally::Add(const DateReport &report) {
  switch (report.outcome) {
    case DateOutcome::Stored: ++stored; break;
    case DateOutcome::Present: ++present; break;
    case DateOutcome::NoListing: ++noListing; break;
    case DateOutcome::Abandoned: ++abandoned; break;
    case DateOutcome::Stopped: ++stopped; break;
  }
  // A date that found the site there, whatever came of it, starts the count again; a date that
  // did not ask the site (its page file exists) leaves it as it is.
  if (report.outcome == DateOutcome::Abandoned && report.unreachable)
    ++unreachableInARow;
  else if (report.outcome != DateOutcome::Present)
    unreachableInARow = 0;
  if (unreachableInARow >= kUnreachableInARow) siteUnreachable = true;
}

ImportTally ImportMedia(GuideState &state, quint8 bytLastSlot, Inet1 &inet, ListBoxModel &list3,
                        ImportProgress &progress) {
  return ImportMedia(state, bytLastSlot, inet, list3, progress, JapanToday());
}

ImportTally ImportMedia(GuideState &state, quint8 bytLastSlot, Inet1 &inet, ListBoxModel &list3,
                        ImportProgress &progress, const QDate &today, ImportTally tally) {
  if (tally.siteUnreachable) return tally;
  // The range is fixed here: a call that runs past midnight still ends at this last date.
  const auto [first, last] = DateRange(state, today);
  const int tableSize = state.intMedia == Terrestrial ? int(state.intTerrestrialSlot.size())
                                                      : int(state.intBsSlot.size());
  const int slotCount = std::min(int(bytLastSlot) + 1, tableSize);
  MediaContext media{state, inet, list3, progress, MediaCaption(state), slotCount, QString()};
  DateReports reports(tally, progress);
  std::optional<ListingProbe> probed;  // the next date's, asked with this date's pictures
  for (QDate date = first; date <= last; date = date.addDays(1)) {
    const std::optional<QDate> next = date < last ? std::optional<QDate>(date.addDays(1)) : std::nullopt;
    DateImport day(media, date, reports.WhileWaiting(), std::exchange(probed, std::nullopt), next);
    DateReport report = day.Run();
    probed = day.TakeProbeAhead();
    reports.Add(std::move(report), day.TakeFiles());
    if (tally.siteUnreachable) {  // only a date reported at once gives up on the site
      progress.SiteUnreachable(media.caption);
      return tally;
    }
    if (state.bytCancel == 1) {
      reports.Settle();
      tally.notLookedAt += int(date.daysTo(last));
      return tally;
    }
  }
  reports.Settle();
  return tally;
}

ImportTally RunImportSequence(GuideState &state, Inet1 &inet, ListBoxModel &list3, ImportProgress &progress) {
  return RunImportSequence(state, inet, list3, progress, &JapanToday);
}

ImportTally RunImportSequence(GuideState &state, Inet1 &inet, ListBoxModel &list3, ImportProgress &progress,
                              const std::function<QDate()> &today) {
  ImportTally tally;
  // Whether the run ends here; a stop counts the dates of the media imports not begun.
  const auto endsBefore = [&](bool bsToCome, qint16 nextPage) {
    if (tally.siteUnreachable) return true;
    if (state.bytCancel != 1) return false;
    tally.notLookedAt += DatesNotBegun(state, bsToCome, nextPage);
    return true;
  };
  if (Selected(settings::Switch::ImportTerrestrial)) {
    state.intMedia = Terrestrial;
    state.intPage = 1;
    tally = ImportMedia(state, 5, inet, list3, progress, today(), tally);
    if (endsBefore(true, 1)) return tally;
  }
  if (Selected(settings::Switch::ImportBs)) {
    state.intPage = 1;
    state.intMedia = BsDigital;
    tally = ImportMedia(state, 2, inet, list3, progress, today(), tally);
    if (endsBefore(false, 1)) return tally;
  }
  state.intMedia = Cable;
  if (Selected(settings::Switch::ImportCable)) {
    for (qint16 page = 1; page <= state.intcpage; ++page) {
      if (endsBefore(false, page)) return tally;
      state.intPage = page;
      tally = ImportMedia(state, 2, inet, list3, progress, today(), tally);
    }
  }
  return tally;
}
