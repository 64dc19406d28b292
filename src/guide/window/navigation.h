#pragma once
// The rules of the main window's navigation over the stored pages that need no window.
#include <QString>

// The fragment ShowPage aims at for an hour: "#L0" and hour - 1 in at least two digits, the
// first row of the hour before, so that programmes still running at the hour are in view.
QString HourFragment(int hour);
