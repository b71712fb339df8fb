#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace vantrel {

// Places and sizes are designed in twips; Qt's logical pixels hold 15 twips.
inline constexpr int kTwipsPerPixel = 15;

// Rounds to the nearest pixel, halves away from zero.
constexpr int twipsToPixels(int twips)
{
    return twips >= 0 ? (twips + kTwipsPerPixel / 2) / kTwipsPerPixel
                      : -((-twips + kTwipsPerPixel / 2) / kTwipsPerPixel);
}

constexpr int pixelsToTwips(int pixels)
{
    return pixels * kTwipsPerPixel;
}

constexpr QPoint twipsToPixels(QPoint twips)
{
    return {twipsToPixels(twips.x()), twipsToPixels(twips.y())};
}

constexpr QSize twipsToPixels(QSize twips)
{
    return {twipsToPixels(twips.width()), twipsToPixels(twips.height())};
}

// Left, top, width and height each rounded on their own, as designed values
// are given.
constexpr QRect twipsToPixels(const QRect &twips)
{
    return {twipsToPixels(twips.x()), twipsToPixels(twips.y()), twipsToPixels(twips.width()),
            twipsToPixels(twips.height())};
}

constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return twipsToPixels(QRect(left, top, width, height));
}

constexpr QSize twipsSize(int width, int height)
{
    return twipsToPixels(QSize(width, height));
}

constexpr QPoint pixelsToTwips(QPoint pixels)
{
    return {pixelsToTwips(pixels.x()), pixelsToTwips(pixels.y())};
}

constexpr QSize pixelsToTwips(QSize pixels)
{
    return {pixelsToTwips(pixels.width()), pixelsToTwips(pixels.height())};
}

constexpr QRect pixelsToTwips(const QRect &pixels)
{
    return {pixelsToTwips(pixels.x()), pixelsToTwips(pixels.y()), pixelsToTwips(pixels.width()),
            pixelsToTwips(pixels.height())};
}

static_assert(twipsToPixels(7) == 0 && twipsToPixels(8) == 1 && twipsToPixels(15) == 1);
static_assert(twipsToPixels(-7) == 0 && twipsToPixels(-8) == -1 && twipsToPixels(-22) == -1);
static_assert(twipsToPixels(pixelsToTwips(123)) == 123);

}  // namespace vantrel
