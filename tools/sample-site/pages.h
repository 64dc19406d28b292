#pragma once
// The pages of the sample listings site, built as pure functions of the request target
// (path and query) and the site's "today". Everything here is deterministic: the same
// target on the same day always gives the same bytes.
#include "catalogue.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace sample_site {

// Listing-size threshold that the importer's probe compares a page's text length with.
constexpr int kListingThreshold = 20000;
// Dates the site offers, relative to its today.
constexpr int kFirstOfferedDay = -3;
constexpr int kLastOfferedDay = 14;

struct WeatherRegion {
  const char *code;
  const char *name;  // UTF-8
};

// The broadcast areas and cable stations the site knows: the rows of the program's catalogue in
// its order, each station once (the catalogue lists three of them twice).
const std::vector<AreaRow> &Areas();
const std::vector<CableRow> &CableStations();
const std::vector<WeatherRegion> &WeatherRegions();
const AreaRow *FindArea(const QString &code);
const CableRow *FindCableStation(const QString &code);

enum class Media { Terrestrial = 1, BsDigital = 2, Cable = 3 };

// A listing address once it is understood.
struct ListingRequest {
  Media media = Media::Terrestrial;
  QDate date;
  int slotHour = 5;    // 5, 9, 13, 17, 21, 25 (terrestrial) or 5, 12, 18
  bool iepg = false;   // terrestrial ...i.html form
  QString code;        // area or cable station code
  int page = 1;        // cable page, 1..count (page 0 is answered as page 1)
};

// One answer of the site.
struct Answer {
  int status = 200;
  QByteArray contentType;
  QByteArray body;
  bool listing = false;  // a listing page (the fault kinds that need a long body use these)
};

// Resolves a month and day without year to the date nearest to today (the year before,
// the same or the next one). An impossible month/day gives an invalid date.
QDate ResolveMonthDay(int month, int day, const QDate &today);
bool IsOffered(const QDate &date, const QDate &today);

// The slot hours of a media and the hours one slot page covers (from its slot hour up to
// the next slot hour; the last slot of the day runs to 28).
QList<int> SlotHours(Media media);
QList<int> HoursOfSlot(Media media, int slotHour);

// Parses a listing target (path + query). Understood but unoffered dates still parse;
// the caller checks IsOffered. A trailing redirect mark ("r=1") is ignored.
std::optional<ListingRequest> ParseListingTarget(const QString &target, const QDate &today);

// The listing page of a request, Shift-JIS encoded.
QByteArray BuildListingPage(const ListingRequest &request);
// The same page with its text made exactly `chars` characters long (padded in the footer,
// or shortened by dropping hour rows from the end and then navigation), keeping every
// layout marker as long as the bare page skeleton fits.
QByteArray BuildListingPage(const ListingRequest &request, int chars);

// Any other page of the site, and the 404 page.
Answer BuildAnswer(const QString &target, const QDate &today);
Answer BuildAnswer(const QString &target, const QDate &today, int exactChars);
QByteArray NotFoundPage();
// A short page with status 200 (the "short" fault).
QByteArray ShortPage(const QString &target);

// Small valid GIF89a picture (16 x 16) whose colours and pattern depend on the name.
QByteArray BuildGif(const QString &name);

// Pads or cuts Shift-JIS page bytes so that their text is exactly `chars` characters long.
// Padding goes before "</BODY>" when the page has one. Used for pages without listing
// structure; listing pages go through BuildListingPage.
QByteArray FitToLength(const QByteArray &sjisPage, int chars);

// Number of characters the Shift-JIS bytes decode to (a double-byte character counts once).
int SjisTextLength(const QByteArray &bytes);

}  // namespace sample_site
