#include "sites.h"

namespace {
// The value of a variable, or the built-in address when it is unset or empty; trailing slashes
// are dropped.
QString baseFrom(QString base) {
  if (base.isEmpty()) base = QString::fromLatin1(kDefaultSiteBase);
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base;
}
}  // namespace

QString SiteBaseFromEnvironment() { return qEnvironmentVariable(kSiteBaseVariable); }

QString SiteBase() { return baseFrom(SiteBaseFromEnvironment()); }

QString WeatherBase() { return baseFrom(qEnvironmentVariable(kWeatherBaseVariable)); }

QString MakerHomePage() { return SiteBase() + QStringLiteral("/maker/"); }
