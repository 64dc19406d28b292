#pragma once
// The two web sites the program reads: the listings site and the weather site. Each base address
// is "http://" and the host, without a trailing slash; the environment may point either
// elsewhere ($KANVURO_SITE_BASE, $KANVURO_WEATHER_BASE).
#include <QString>

inline constexpr const char *kDefaultSiteBase = "http://127.0.0.1:8470";

// The variables that point the program at other sites.
inline constexpr char kSiteBaseVariable[] = "KANVURO_SITE_BASE";
inline constexpr char kWeatherBaseVariable[] = "KANVURO_WEATHER_BASE";
// $KANVURO_SITE_BASE as the environment holds it (empty when unset). SiteBase and the start-up
// entry read it here.
QString SiteBaseFromEnvironment();

// The listings site (strSiteBase): every remote address of the import begins with it.
QString SiteBase();
// The weather site of the two forecast pages.
QString WeatherBase();
// The maker's home page, on the listings site: the default address of the fifth bookmark.
QString MakerHomePage();
