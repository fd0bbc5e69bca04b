// Pictures the file filters embed: images as PNG bytes, and items a format cannot draw itself
// (slanted lines, shapes, bar codes, turned text) drawn by the page renderer onto an image.
#pragma once
#include "pages/PreparedPages.h"
#include <QByteArray>
#include <QImage>

namespace rpt {

// The image as PNG file bytes; raises EInOutError when it cannot be encoded.
QByteArray pngBytes(const QImage& image);

// What of a picture shows on the page and where: the picture placed under its fit as the page
// renderer draws it, cut to its box. The image is the picture's own, or the part of it inside
// the box when the unstretched picture is larger than the box.
struct PlacedPicture {
    QRectF rect;   // page pixels, inside the picture's box
    QImage image;
};
PlacedPicture placedPicture(const PictureItem& picture);

// The item drawn by the page renderer on a transparent image of bounds (page pixels).
QImage drawnItem(const PageItem& item, const QRectF& bounds);
// The part of bounds (an item's, in page pixels) that the item is not cut away from (itemCut):
// a drawn item cut at a band's foot is drawn down to the foot only.
QRectF shownBounds(const PageItem& item, const QRectF& bounds);

}  // namespace rpt
