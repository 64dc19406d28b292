#include "import_run.h"

#include "addressing.h"
#include "convert.h"
#include "fetch.h"
#include "files.h"
#include "inet1.h"
#include "inifile.h"
#include "survey.h"

#include <QSaveFile>

#include <algorithm>
#include <set>

namespace {

const QByteArray kClosingText = QByteArrayLiteral("</TABLE></BODY></HTML>");

QString DateText(const QString &caption, const QDate &date) {
  return QStringLiteral(" ") + caption + QStringLiteral("\r\n ") + ShortDate(date) + QStringLiteral("を調査中");
}

QString SlotText(const QString &caption, const QDate &date, qint16 hour) {
  return QStringLiteral(" ") + caption + QStringLiteral("\r\n ") + ShortDate(date) + QStringLiteral("-") +
         QString::number(hour).rightJustified(2, '0') + QStringLiteral("を編集中");
}

// The pictures of a written date: List3 in its sorted order, then the two mark pictures. Each
// local file is fetched once; when two addresses share a file name, the later one is the one
// whose copy ends up on disk, as if they were fetched one after another.
void FetchPictures(Inet1 &inet, const ListBoxModel &list3) {
  const QString base = SiteBase();
  QStringList addresses;
  for (const QString &entry : list3.Items()) addresses << base + QStringLiteral("/") + entry;
  addresses << base + QStringLiteral("/images/mark/shuwa.gif") << base + QStringLiteral("/images/mark/koe.gif");

  QStringList urls, paths;
  std::set<QString> seen;
  const QString folder = ImageFolder();
  for (qsizetype i = addresses.size() - 1; i >= 0; --i) {
    const QString &address = addresses[i];
    if (!address.startsWith(QLatin1String("http:"), Qt::CaseSensitive)) continue;
    const QString name = PictureFileName(address);
    if (!IsSafePictureName(name) || !seen.insert(name).second) continue;
    urls.prepend(address);
    paths.prepend(folder + name);
  }
  inet.FetchAllToFiles(urls, paths);  // a failed picture is passed over silently
}

// One date of ImportMedia, up to (not including) the stop check.
void ImportDate(GuideState &state, const QDate &date, int slotCount, const QString &caption, Inet1 &inet,
                ListBoxModel &list3, ImportProgress &progress, QString &strPrevHour) {
  progress.ShowProgress(DateText(caption, date));

  const QString path = HtmlFolder() + MakePageFileName(state, date);
  if (GetIniInt(QStringLiteral("Past"), QStringLiteral("check3"), 1) == 1 && SearchFile(path) == 1) return;

  // The probe: the first slot page of the date with page number 0.
  const QString probeUrl = MakeListingUrl(state, date, 5, 0);
  if (!probeUrl.startsWith(QLatin1String("http:"), Qt::CaseSensitive)) return;
  FetchResult probe = inet.FetchBytes(probeUrl);
  if (!probe.ok) return;  // no answer: the date is passed over like a short one
  if (ListingLength(probe.body) < kListingThreshold) return;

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

  // The page file is written beside its final place and renamed into place once complete, so
  // an abandoned date leaves an earlier file of that name as it was.
  QSaveFile file(path);
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) return;

  list3.Clear();
  bool complete = true;
  // Converts slot i from its page bytes and appends it; then announces the next slot.
  const auto addSlot = [&](int i, QByteArray &&page) {
    state.bytSource = std::move(page);
    ConvertSlotPage(state, qint16(i), strPrevHour, list3);
    if (file.write(state.bytOutput) != state.bytOutput.size()) {
      complete = false;
      return;
    }
    if (i + 1 < slotCount) progress.ShowProgress(SlotText(caption, date, hours[i + 1]));
  };
  if (slotCount > 0) progress.ShowProgress(SlotText(caption, date, hours[0]));
  if (firstFetched == 1) addSlot(0, std::move(probe.body));
  if (complete && firstFetched < slotCount) {
    inet.FetchAll(slotUrls.mid(firstFetched), [&](size_t k, FetchResult &page) {
      if (!complete) return;
      if (!page.ok) {
        complete = false;  // a slot page that did not arrive abandons the date
        return;
      }
      addSlot(firstFetched + int(k), std::move(page.body));
    });
  }
  if (!complete) {
    file.cancelWriting();
    state.bytSource.clear();
    return;
  }
  if (file.write(kClosingText) != kClosingText.size() || !file.commit()) return;

  FetchPictures(inet, list3);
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

void ImportMedia(GuideState &state, quint8 bytLastSlot, Inet1 &inet, ListBoxModel &list3, ImportProgress &progress) {
  ImportMedia(state, bytLastSlot, inet, list3, progress, QDate::currentDate());
}

void ImportMedia(GuideState &state, quint8 bytLastSlot, Inet1 &inet, ListBoxModel &list3, ImportProgress &progress,
                 const QDate &today) {
  // The range is fixed here: a call that runs past midnight still ends at this last date.
  const bool fromYesterday = GetIniInt(QStringLiteral("Past"), QStringLiteral("check1"), 1) == 1;
  const QDate first = today.addDays(fromYesterday ? -1 : -10);
  const QDate last = today.addDays(state.maxday);
  const int tableSize = state.intMedia == Terrestrial ? int(state.intTerrestrialSlot.size())
                                                      : int(state.intBsSlot.size());
  const int slotCount = std::min(int(bytLastSlot) + 1, tableSize);
  const QString caption = MediaCaption(state);
  QString strPrevHour;
  for (QDate date = first; date <= last; date = date.addDays(1)) {
    ImportDate(state, date, slotCount, caption, inet, list3, progress, strPrevHour);
    if (state.bytCancel == 1) return;
  }
}

void RunImportSequence(GuideState &state, Inet1 &inet, ListBoxModel &list3, ImportProgress &progress) {
  RunImportSequence(state, inet, list3, progress, []() { return QDate::currentDate(); });
}

void RunImportSequence(GuideState &state, Inet1 &inet, ListBoxModel &list3, ImportProgress &progress,
                       const std::function<QDate()> &today) {
  const auto selected = [](const char *key) {
    return GetIniInt(QStringLiteral("Past"), QString::fromLatin1(key), 0) != 0;
  };
  if (selected("check9")) {
    state.intMedia = Terrestrial;
    state.intPage = 1;
    ImportMedia(state, 5, inet, list3, progress, today());
    if (state.bytCancel == 1) return;
  }
  if (selected("check7")) {
    state.intPage = 1;
    state.intMedia = BsDigital;
    ImportMedia(state, 2, inet, list3, progress, today());
    if (state.bytCancel == 1) return;
  }
  state.intMedia = Cable;
  if (selected("check2")) {
    for (qint16 page = 1; page <= state.intcpage; ++page) {
      if (state.bytCancel == 1) return;
      state.intPage = page;
      ImportMedia(state, 2, inet, list3, progress, today());
    }
  }
}
