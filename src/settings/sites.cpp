#include "sites.h"

namespace {
// The value of the variable, or the built-in address when it is unset or empty; trailing
// slashes are dropped.
QString baseFromEnvironment(const char *variable) {
  QString base = qEnvironmentVariable(variable);
  if (base.isEmpty()) base = QString::fromLatin1(kDefaultSiteBase);
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base;
}
}  // namespace

QString SiteBase() { return baseFromEnvironment("KANVURO_SITE_BASE"); }

QString WeatherBase() { return baseFromEnvironment("KANVURO_WEATHER_BASE"); }

QString MakerHomePage() { return SiteBase() + QStringLiteral("/maker/"); }
