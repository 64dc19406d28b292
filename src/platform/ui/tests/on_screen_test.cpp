#include "on_screen.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// A window of 1016 x 304 pixels with a title bar 24 high, by its frame's top left corner.
QRect Window(int left, int top) { return QRect(left, top, 1016, 304); }

struct Case {
  const char *name;
  QList<QRect> screens;
  QRect outer;
  QPoint placed;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const QRect kSmall(0, 0, 1366, 768);
const QRect kRight(1366, 0, 1920, 1080);  // a second screen right of the first

class PlaceOnScreensTest : public ::testing::TestWithParam<Case> {};

TEST_P(PlaceOnScreensTest, MovesOnlyAWindowWhoseTitleBarIsOutOfReach) {
  const Case &c = GetParam();
  EXPECT_EQ(PlaceOnScreens(c.outer, 24, c.screens), c.placed);
}

INSTANTIATE_TEST_SUITE_P(
    OnScreen, PlaceOnScreensTest,
    ::testing::Values(
        // On the screen, or partly off it with enough of the title bar on it: where it is.
        Case{"Inside", {kSmall}, Window(267, 147), QPoint(267, 147)},
        Case{"OffToTheRightWithAGripLeft", {kSmall}, Window(1366 - 48, 400), QPoint(1366 - 48, 400)},
        Case{"OffToTheLeftWithAGripLeft", {kSmall}, Window(48 - 1016, 400), QPoint(48 - 1016, 400)},
        Case{"HalfTheTitleBarAboveTheTop", {kSmall}, Window(100, -12), QPoint(100, -12)},
        Case{"TitleBarAtTheBottomEdge", {kSmall}, Window(100, 768 - 12), QPoint(100, 768 - 12)},
        Case{"OnTheSecondScreen", {kSmall, kRight}, Window(2000, 900), QPoint(2000, 900)},
        // Out of reach: the nearest place where all of it lies on the nearest screen.
        Case{"SavedOnALargerScreen", {kSmall}, Window(1667, 867), QPoint(1366 - 1016, 768 - 304)},
        Case{"GripTooNarrow", {kSmall}, Window(1366 - 47, 400), QPoint(1366 - 1016, 400)},
        Case{"TitleBarMostlyAboveTheTop", {kSmall}, Window(100, -13), QPoint(100, 0)},
        Case{"FarUpAndLeft", {kSmall}, Window(-30000, -30000), QPoint(0, 0)},
        Case{"BelowTheSecondScreen", {kSmall, kRight}, Window(2500, 1500), QPoint(1366 + 1920 - 1016, 1080 - 304)},
        Case{"LargerThanTheScreen", {QRect(0, 0, 800, 600)}, QRect(900, 700, 1016, 304), QPoint(0, 296)},
        Case{"ScreenNotAtTheOrigin", {QRect(-1920, 200, 1920, 1080)}, Window(-5000, 100), QPoint(-1920, 200)},
        Case{"NoScreen", {}, Window(5000, 5000), QPoint(5000, 5000)}),
    [](const auto &info) { return std::string(info.param.name); });

// A window without a frame has a title bar of its own top strip.
TEST(PlaceOnScreens, WithoutAFrameTheTopStripCounts) {
  EXPECT_EQ(PlaceOnScreens(Window(100, -12), 0, {kSmall}), QPoint(100, -12));
  EXPECT_EQ(PlaceOnScreens(Window(100, -13), 0, {kSmall}), QPoint(100, 0));
}

}  // namespace
