#pragma once
// PNG writing for the session's screenshots: a standard PNG (IHDR, pHYs, one IDAT, IEND) made
// over zlib with one row filter and a fixed compression level, a quarter of the general image
// writer's time (adaptive filtering, level 6) on screenshots of forms, and smaller. Pure work on
// a value: safe on any thread.

#include <QByteArray>
#include <QImage>

namespace ZKPng {

enum class TFilter { None = 0, Sub = 1, Up = 2, Paeth = 4 };

// Chosen by measurement on screenshots of forms with content (bench/README.md, "Object Plus"):
// unfiltered rows at zlib level 1 were both the fastest and the smallest; the row filters only
// pay on photographs and gradients, which forms rarely show, and higher levels cost two to
// fifteen times the time for a few percent.
constexpr TFilter DefaultFilter = TFilter::None;
constexpr int DefaultLevel = 1;

// The image as PNG: 8-bit RGB when it has no alpha channel, 8-bit RGBA (straight alpha) when it
// has; its dots per metre as pHYs. Decoding and converting to the image's format gives its
// pixels back. An empty result for a null image.
QByteArray Encode(const QImage& AImage, int ALevel = DefaultLevel, TFilter AFilter = DefaultFilter);

}  // namespace ZKPng
