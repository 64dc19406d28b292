#pragma once
// The windows are designed in twips (1/1440 inch): 15 twips are one device-independent pixel,
// and Qt scales the pixels for high DPI. Every place, size and position in twips becomes pixels
// here, each value rounded to the nearest pixel (15 is odd, so no twip count lies halfway
// between two pixels).
#include <QRect>
#include <QtGlobal>

inline constexpr int kTwipsPerPixel = 15;

// Twips to the nearest pixel, on either side of zero (a window's stored edge may be negative).
constexpr int TwipsToPixels(qint64 twips) {
  constexpr qint64 half = kTwipsPerPixel / 2;
  return int(twips >= 0 ? (twips + half) / kTwipsPerPixel : -((half - twips) / kTwipsPerPixel));
}

constexpr qint64 PixelsToTwips(int pixels) { return qint64(pixels) * kTwipsPerPixel; }

// The twips to save for a window's edge that was put at loadedTwips and now stands at pixel
// pixels: a window that has not moved (still at the pixel its loaded twips gave) keeps those
// twips exactly, so that opening and closing it does not shift it; a window that has moved,
// the twips of its pixel.
constexpr qint64 TwipsToSave(qint64 loadedTwips, int pixels) {
  return pixels == TwipsToPixels(loadedTwips) ? loadedTwips : PixelsToTwips(pixels);
}

// A control's place in its container, as the designs give it: left, top, width and height in twips.
struct TwipsRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Each of the four values to the nearest pixel.
constexpr QRect ToPixels(const TwipsRect &r) {
  return QRect(TwipsToPixels(r.left), TwipsToPixels(r.top), TwipsToPixels(r.width), TwipsToPixels(r.height));
}
