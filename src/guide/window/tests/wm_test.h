#pragma once
// The desktop (X server and openbox) of this test process, started before the tests run.
#include <QSize>

#include "wm_display.h"

// The screen of the tests' desktop.
inline constexpr QSize kScreen(1600, 1000);

wm::Display &Desktop();
