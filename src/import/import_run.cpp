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

DateCause CauseOf(FetchFailure failure) {
  switch (failure) {
    case FetchFailure::Refused: return DateCause::Refused;
    case FetchFailure::HostNotFound: return DateCause::HostNotFound;
    case FetchFailure::TimedOut: return DateCause::TimedOut;
    case FetchFailure::Reset: return DateCause::Reset;
    case FetchFailure::TooLarge: return DateCause::TooLarge;
    case FetchFailure::Deadline: return DateCause::Deadline;
    case FetchFailure::Redirected: return DateCause::Redirected;
    case FetchFailure::DiskFull: return DateCause::DiskFull;
    case FetchFailure::WriteFailed: return DateCause::WriteFailed;
    default: return DateCause::Failed;
  }
}

// The pictures of a written date: List3 in its sorted order, then the two mark pictures. Those
// that arrive whole go into the batch.
std::vector<FetchResult> FetchPictures(Inet1 &inet, const ListBoxModel &list3, AtomicBatch &batch) {
  const QString base = SiteBase();
  QStringList addresses;
  for (const QString &entry : list3.Items()) addresses << base + QStringLiteral("/") + entry;
  addresses << base + QStringLiteral("/images/mark/shuwa.gif") << base + QStringLiteral("/images/mark/koe.gif");
  return FetchImages(inet, addresses, &batch);
}

// One date of ImportMedia, up to (not including) the stop check.
DateReport ImportDate(GuideState &state, const QDate &date, int slotCount, const QString &caption, Inet1 &inet,
                      ListBoxModel &list3, ImportProgress &progress, QString &strPrevHour) {
  DateReport report;
  report.caption = caption;
  report.date = date;
  const auto ended = [&](DateOutcome outcome) {
    report.outcome = outcome;
    return report;
  };
  const auto abandoned = [&](DateCause cause, const QString &detail, bool unreachable = false) {
    report.outcome = DateOutcome::Abandoned;
    report.cause = cause;
    report.unreachable = unreachable;
    report.detail = detail;
    return report;
  };
  const auto fetchFailed = [&](const FetchResult &r) {
    if (r.failure == FetchFailure::Stopped) return ended(DateOutcome::Stopped);
    return abandoned(CauseOf(r.failure), r.error, IsUnreachable(r.failure));
  };
  const auto notWritten = [&](bool diskFull, const QString &error) {
    return abandoned(diskFull ? DateCause::DiskFull : DateCause::WriteFailed, error);
  };

  progress.ShowProgress(DateText(caption, date));

  const QString path = HtmlFolder() + MakePageFileName(state, date);
  if (settings::IsOn(settings::Switch::SkipStored, settings::Reader::Window) && SearchFile(path) == 1)
    return ended(DateOutcome::Present);

  // The probe: the first slot page of the date with page number 0. An address the probe does
  // not ask has no failure and no length: the date has no listing.
  const QString probeUrl = MakeListingUrl(state, date, 5, 0);
  ListingProbe probe = ProbeListingPage(inet, probeUrl);
  if (probe.page.failure != FetchFailure::None) return fetchFailed(probe.page);
  if (!IsListingLength(probe.length)) return ended(DateOutcome::NoListing);

  // The slot pages. When the first one has the probe's address (terrestrial and BS digital),
  // the probe's answer serves as that page; the others are requested together and converted in
  // slot order as they arrive, each slot's progress text shown while its page is awaited.
  std::vector<qint16> hours(slotCount);
  QStringList slotUrls;
  for (int i = 0; i < slotCount; ++i) {
    hours[i] = state.intMedia == Terrestrial ? state.intTerrestrialSlot[i] : state.intBsSlot[i];
    slotUrls << MakeListingUrl(state, date, hours[i], state.intPage);
  }
  const int firstFetched = slotCount > 0 && slotUrls[0] == probeUrl ? 1 : 0;

  // The page file is written beside its final place and renamed into place once the date is
  // complete, with its pictures, so that an abandoned date leaves an earlier file of that name as
  // it was, and the next run fetches the date again.
  auto page = std::make_unique<AtomicFile>(path);
  AtomicFile &file = *page;
  if (!file.open()) return notWritten(file.diskFull(), file.errorString());

  list3.Clear();
  std::optional<DateReport> failure;
  int added = 0;  // slot pieces in the file
  // Converts slot i from its page bytes and appends it; then announces the next slot. A slot
  // page that the probe's own test would reject (a site's short "busy" page, say) is no listing:
  // stored, it would stand for the date's listings for good.
  const auto addSlot = [&](int i, QByteArray &&page) {
    const float length = ListingLength(page);
    if (!IsListingLength(length)) {
      failure = abandoned(DateCause::NotAListing, QStringLiteral("%1: %2 characters").arg(slotUrls[i]).arg(length));
      return;
    }
    state.bytSource = std::move(page);
    ConvertSlotPage(state, qint16(i), strPrevHour, list3);
    if (!file.write(state.bytOutput)) {
      failure = notWritten(file.diskFull(), file.errorString());
      return;
    }
    ++added;
    if (i + 1 < slotCount) progress.ShowProgress(SlotText(caption, date, hours[i + 1]));
  };
  if (slotCount > 0) progress.ShowProgress(SlotText(caption, date, hours[0]));
  if (firstFetched == 1) addSlot(0, std::move(probe.page.body));
  if (!failure && firstFetched < slotCount) {
    FetchPagesBytes(inet, slotUrls.mid(firstFetched), [&](size_t k, FetchResult &page) {
      if (failure) return;
      if (!page.ok) {
        failure = fetchFailed(page);  // a slot page that did not arrive abandons the date
        return;
      }
      addSlot(firstFetched + int(k), std::move(page.body));
    });
  }
  if (!failure && added != slotCount) failure = abandoned(DateCause::Failed, QStringLiteral("slot pages missing"));
  if (!failure && !file.write(kClosingText)) failure = notWritten(file.diskFull(), file.errorString());
  if (failure) {
    state.bytSource.clear();
    return *failure;  // the file is discarded with `page`
  }

  // The pictures and the page are committed together, the page last: it is there only with its
  // pictures. A picture the site does not deliver is passed over; one that cannot be stored keeps
  // the date, and every picture of it, from being stored.
  AtomicBatch batch(AtomicBatch::Renames::AllOrNone);
  for (const FetchResult &r : FetchPictures(inet, list3, batch)) {
    if (r.failure == FetchFailure::Stopped) return ended(DateOutcome::Stopped);
    if (r.failure == FetchFailure::DiskFull || r.failure == FetchFailure::WriteFailed) return fetchFailed(r);
  }
  batch.add(std::move(page));
  if (!batch.commit()) return notWritten(batch.failures().front().diskFull, batch.failures().front().error);
  return ended(DateOutcome::Stored);
}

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
  switch (cause) {
    case DateCause::None: return QString();
    case DateCause::Refused: return QStringLiteral("接続を拒否されました");
    case DateCause::HostNotFound: return QStringLiteral("サイトが見つかりません");
    case DateCause::TimedOut: return QStringLiteral("応答がありません");
    case DateCause::Reset: return QStringLiteral("接続が切れました");
    case DateCause::TooLarge: return QStringLiteral("応答が大きすぎます");
    case DateCause::Deadline: return QStringLiteral("受信が時間内に終わりません");
    case DateCause::Redirected: return QStringLiteral("他のサイトへ転送されました");
    case DateCause::NotAListing: return QStringLiteral("番組表ではありません");
    case DateCause::DiskFull: return QStringLiteral("ディスクに空きがありません");
    case DateCause::WriteFailed: return QStringLiteral("ファイルを書き込めません");
    case DateCause::Failed: return QStringLiteral("取得できません");
  }
  return QString();
}

QString DateCauseName(DateCause cause) {
  switch (cause) {
    case DateCause::None: return QString();
    case DateCause::Refused: return QStringLiteral("refused");
    case DateCause::HostNotFound: return QStringLiteral("host not found");
    case DateCause::TimedOut: return QStringLiteral("timed out");
    case DateCause::Reset: return QStringLiteral("reset");
    case DateCause::TooLarge: return QStringLiteral("too large");
    case DateCause::Deadline: return QStringLiteral("deadline");
    case DateCause::Redirected: return QStringLiteral("redirected");
    case DateCause::NotAListing: return QStringLiteral("not a listing");
    case DateCause::DiskFull: return QStringLiteral("disk full");
    case DateCause::WriteFailed: return QStringLiteral("write failed");
    case DateCause::Failed: return QStringLiteral("failed");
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
  const QString caption = MediaCaption(state);
  QString strPrevHour;
  for (QDate date = first; date <= last; date = date.addDays(1)) {
    const DateReport report = ImportDate(state, date, slotCount, caption, inet, list3, progress, strPrevHour);
    tally.Add(report);
    progress.DateDone(report);
    if (tally.siteUnreachable) {
      progress.SiteUnreachable(caption);
      return tally;
    }
    if (state.bytCancel == 1) {
      tally.notLookedAt += int(date.daysTo(last));
      return tally;
    }
  }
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
