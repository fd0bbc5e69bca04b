// Pictures the file filters embed: images as PNG bytes, and items a format cannot draw itself
// (slanted lines, shapes, bar codes, turned text) drawn by the page renderer onto an image.
#pragma once
#include "pages/PreparedPages.h"
#include <QByteArray>
#include <QImage>

namespace rpt {

// The image as PNG file bytes; raises EInOutError when it cannot be encoded.
QByteArray pngBytes(const QImage& image);

// The item drawn by the page renderer on a transparent image of bounds (page pixels).
QImage drawnItem(const PageItem& item, const QRectF& bounds);

}  // namespace rpt
