/*
 * Joins zero-padded date and hour strings into a page address: a path for terrestrial listings,
 * query parameters for satellite and cable.
 */
#include "addressing.h"

#include "settings.h"
#include "sites.h"

namespace {
// Pads 5 to "05"; longer numbers are not cut.
QString two(int n) { return QString::number(n).rightJustified(2, '0'); }
}  // namespace

QString MakeListingUrl(const GuideState &state, const QDate &datDay, qint16 intHourSlot, qint16 intPageNo) {
  const bool iepg = settings::IsOn(settings::Switch::TerrestrialIepg, settings::Reader::Window);
  const QString mmdd = two(datDay.month()) + two(datDay.day());
  const QString hh = two(intHourSlot);
  const QString suffix = iepg ? QStringLiteral("i.html") : QStringLiteral(".html");
  switch (state.intMedia) {
    case Terrestrial:
      // November 13, slot 5, code tokyo: /tables/1113/GBS/tokyo/05.html, or 05i.html with the
      // switch on.
      return SiteBase() + "/tables/" + mmdd + "/GBS/" + state.strkurl + "/" + hh + suffix;
    case BsDigital:
      return SiteBase() + "/cgi-bin/table.cgi?mmdd=" + mmdd + "&media=BSD&pack=BSD&hh=" + hh;
    case Cable:
      // Only cable addresses carry intPageNo; the other media ignore it.
      return SiteBase() + "/cgi-bin/table.cgi?mmdd=" + mmdd + "&hh=" + hh + "&media=CTV&pack=" +
             state.strcurl + "&page=" + QString::number(intPageNo) + "&opt=";
    default:
      return suffix;
  }
}
