// PNG encoding and rendered drawings for the file filters.
#include "ExportPictures.h"
#include "render/PageRenderer.h"
#include "RtlExceptions.h"
#include <QBuffer>
#include <QPainter>
#include <cmath>

namespace rpt {

QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw EInOutError(QStringLiteral("Cannot encode a picture as PNG"));
    return bytes;
}

PlacedPicture placedPicture(const PictureItem& picture) {
    const QRectF target = pictureTarget(picture);
    const QRectF shown = target.intersected(picture.rect);
    if (shown == target || picture.image.isNull() || target.isEmpty()) return {shown, picture.image};
    // The visible part of the image, in image pixels, rounded outwards to whole pixels.
    const double sx = picture.image.width() / target.width();
    const double sy = picture.image.height() / target.height();
    const QRectF part((shown.left() - target.left()) * sx, (shown.top() - target.top()) * sy, shown.width() * sx, shown.height() * sy);
    return {shown, picture.image.copy(part.toAlignedRect().intersected(picture.image.rect()))};
}

QImage drawnItem(const PageItem& item, const QRectF& bounds) {
    QImage image(std::max(1, int(std::ceil(bounds.width()))), std::max(1, int(std::ceil(bounds.height()))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    PreparedPage one;
    one.items.push_back(item);
    QPainter painter(&image);
    painter.translate(-bounds.topLeft());
    renderPage(painter, one, Output::Export);
    painter.end();
    return image;
}

QRectF shownBounds(const PageItem& item, const QRectF& bounds) {
    const QRectF cut = itemCut(item);
    return cut.isNull() ? bounds : bounds.intersected(cut);
}

}  // namespace rpt
