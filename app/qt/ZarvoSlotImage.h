// Pictures between Qt and the brush model: any image Qt holds (any depth, palette, grey or
// 16-bit source) becomes 8-bit RGBA bytes for a user slot, and the model's bytes become an image
// to show. Scaling a picture down to the tile is the model's.
#pragma once

#include <QImage>

#include "core/ZarvoRGBAImage.h"

// A null image gives an empty one.
ZarvoRGBAImage zarvoRGBAImageFrom(const QImage& image);
// A deep copy; an empty or inconsistent image gives a null one.
QImage zarvoQImageFrom(const ZarvoRGBAImage& image);
