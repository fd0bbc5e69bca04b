// Windows metafiles (WMF) in pictures: checked record by record, then played by libwmf (opened on
// first use, LoadedLibrary.h) into SVG, which Qt's SVG renderer draws a part at a time, all within
// the run's budget and hearing its stop.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace rpt {

// Whether the bytes begin as a Windows metafile does: the placeable header's key, or a
// metafile header (type 1 or 2, nine words long).
bool isWindowsMetafile(const QByteArray& bytes);

// Why a Windows metafile cannot be handed to the converter, or empty when it can: its headers
// and every record lie within the data, no record is longer than the header's largest (the
// converter refuses one that is), and its records end with the end-of-file record before
// the data does; the bitmaps it holds have sane sizes and their pixels lie within their records
// (their pixels are added to bitmapPixels). libwmf reads where the records' sizes point, so
// none is trusted.
QString windowsMetafileFault(const QByteArray& wmf, qint64* bitmapPixels = nullptr);

// The size the metafile is drawn at by itself, in pixels at 96 dpi: its placeable header's box
// at its units per inch, else its own window's extent; a size that is empty or larger than any
// picture is worth drawing takes a default size.
QSize windowsMetafileSize(const QByteArray& wmf);

// The metafile drawn at size, scaled to `scaled` and cut to `clip` (in the scaled picture's
// pixels), or a null image with error set (the library cannot be loaded, or the metafile cannot
// be read). Its player's memory and steps, and the SVG it makes, count against the run's budget
// (`what` names the picture in its messages), which it raises, as it raises a stop.
QImage windowsMetafileImage(const QByteArray& wmf, QSize size, QSize scaled, QRect clip, const QString& what, QString& error);

// Draws one part of a metafile's SVG, a document of its own, over the parts drawn before it:
// its parse is first counted as the picture decoding to 8 bytes for each of its bytes (`what`
// names the picture in the budget's message), and the stop is polled after it. False when the
// part is not a document the SVG renderer reads.
bool drawSvgPart(QPainter& painter, const QRectF& bounds, const QByteArray& svg, const QString& what);

}  // namespace rpt
