#pragma once
// A test under another zone of the machine (TZ): the test runs a second time in a child process
// of its own with TZ set to the zone, and the first run only waits for that child.
//
//   IN_ZONE_OR_RETURN("America/Los_Angeles");
//   ... from here on the machine's zone is Los Angeles ...
#include <gtest/gtest.h>

// Whether the test runs with TZ set to zone.
bool RunsInZone(const char *zone);

// Runs the current test again in a child with TZ=zone and waits for it; records a failure when
// the child's run failed, a skip when the zone is not installed here.
void RunCurrentTestInZone(const char *zone);

#define IN_ZONE_OR_RETURN(zone)    \
  if (!RunsInZone(zone)) {         \
    RunCurrentTestInZone(zone);    \
    return;                        \
  }
