#include "addressing.h"

#include "inifile.h"

namespace {
QString two(int n) { return QString::number(n).rightJustified(2, '0'); }
}  // namespace

QString SiteBase() {
  QString base = qEnvironmentVariable("KANVURO_SITE_BASE");
  if (base.isEmpty()) base = QString::fromLatin1(kDefaultSiteBase);
  while (base.endsWith('/')) base.chop(1);
  return base;
}

QString MakeListingUrl(const GuideState &state, const QDate &datDay, qint16 intHourSlot, qint16 intPageNo) {
  const bool iepg = GetIniInt(QStringLiteral("Past"), QStringLiteral("check8"), 0) == 1;
  const QString mmdd = two(datDay.month()) + two(datDay.day());
  const QString hh = two(intHourSlot);
  const QString suffix = iepg ? QStringLiteral("i.html") : QStringLiteral(".html");
  switch (state.intMedia) {
    case Terrestrial:
      return SiteBase() + "/tables/" + mmdd + "/GBS/" + state.strkurl + "/" + hh + suffix;
    case BsDigital:
      return SiteBase() + "/cgi-bin/table.cgi?mmdd=" + mmdd + "&media=BSD&pack=BSD&hh=" + hh;
    case Cable:
      return SiteBase() + "/cgi-bin/table.cgi?mmdd=" + mmdd + "&hh=" + hh + "&media=CTV&pack=" +
             state.strcurl + "&page=" + QString::number(intPageNo) + "&opt=";
    default:
      return suffix;
  }
}
