#include "twips.h"

#include <gtest/gtest.h>

#include <limits>

// Each value goes to the nearest pixel on either side of zero: a window's stored edge may be
// negative (a screen left of the primary one), and every int32 position must convert.
TEST(TwipsToPixels, NearestPixelOnEitherSideOfZero) {
  const struct {
    qint64 twips;
    int pixels;
  } cases[] = {
      {0, 0},     {7, 0},     {8, 1},         {22, 1},       {23, 2},       {-7, 0},     {-8, -1},
      {-22, -1},  {-23, -2},  {4000, 267},    {2200, 147},   {-4000, -267}, {15240, 1016},
      {15240 - 350, 993},  // the resize rule's sizes lie between pixels: 992.67 is 993, not 992
      {15240 - 2000, 883},
      {std::numeric_limits<qint32>::max(), 143165576},
      {std::numeric_limits<qint32>::min(), -143165577},
  };
  for (const auto &c : cases) EXPECT_EQ(TwipsToPixels(c.twips), c.pixels) << c.twips;
}

TEST(TwipsToPixels, ARectangleIsEachOfItsValuesRounded) {
  EXPECT_EQ(ToPixels({10440, 960, 3015, 495}), QRect(696, 64, 201, 33));
  EXPECT_EQ(ToPixels({8, 22, 23, -8}), QRect(1, 1, 2, -1));
  EXPECT_EQ(PixelsToTwips(-267), -4005);
  EXPECT_EQ(PixelsToTwips(std::numeric_limits<int>::max()), qint64(std::numeric_limits<int>::max()) * 15);
}
