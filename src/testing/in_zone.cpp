/*
 * Compares TZ with the wanted zone and, where they differ, reruns the current test in a child that
 * has TZ set.
 */
#include "in_zone.h"

#include "rerun_test.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

bool RunsInZone(const char *zone) {
  const char *tz = std::getenv("TZ");
  return tz && std::strcmp(tz, zone) == 0;
}

void RunCurrentTestInZone(const char *zone) {
  const std::string file = std::string("/usr/share/zoneinfo/") + zone;
  // Tested beforehand because the C library silently takes an unknown zone as UTC.
  if (::access(file.c_str(), R_OK) != 0) GTEST_SKIP() << "the zone " << zone << " is not installed here";
  RerunSetting setting;
  setting.variable = "TZ";
  setting.value = zone;
  setting.prepare = []() -> const char * { return nullptr; };
  setting.cannotHere = "the zone cannot be set here";
  setting.where = std::string("in the zone ") + zone;
  RerunCurrentTest(setting);
}
