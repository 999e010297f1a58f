// How skin pictures become window shapes and transparent button faces. A window
// shape drops every pixel of red 255, blue 255 and green at most 16; a button face
// is transparent only where the pixel is exactly magenta.
#pragma once

#include <QImage>
#include <QRegion>

bool IsShapeTransparent(QRgb pixel);

// The region of every pixel the window keeps; empty for a fully magenta picture or
// a null image. Runs of kept pixels per row, equal rows merged into one band.
QRegion RegionFromBitmap(const QImage& image);

// A copy in 32-bit ARGB whose exact-magenta pixels are fully transparent.
QImage WithMagentaTransparent(const QImage& image);
