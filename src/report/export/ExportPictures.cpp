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

QImage drawnItem(const PageItem& item, const QRectF& bounds) {
    QImage image(std::max(1, int(std::ceil(bounds.width()))), std::max(1, int(std::ceil(bounds.height()))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    PreparedPage one;
    one.items.push_back(item);
    QPainter painter(&image);
    painter.translate(-bounds.topLeft());
    renderPage(painter, one);
    painter.end();
    return image;
}

}  // namespace rpt
