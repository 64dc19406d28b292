#pragma once
// The addresses of the main window's weather commands.
#include <QString>

// Addresses of the daily ("天気") and the weekly ("週天") forecast, on the weather site
// (WeatherBase, sites.h).
QString DailyForecastUrl(qint16 intken);
QString WeeklyForecastUrl(const QString &strturl);
