// Enhanced metafiles (EMF) in pictures: checked and surveyed record by record, converted by
// libemf2svg (opened on first use, LoadedLibrary.h) into SVG, which Qt's SVG renderer draws a part
// at a time, all within the run's budget and hearing its stop.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

namespace rpt {

// Whether the bytes begin as an enhanced metafile does: a header record with its signature.
bool isEnhancedMetafile(const QByteArray& bytes);

// Why an enhanced metafile cannot be handed to the converter, or empty when it can. The converter
// reads wherever the file's sizes and offsets point, so none is trusted: the size the header
// gives for the file and every record lie within the data, the header's description and pixel
// format within the header record, text records' characters and spacing within their records,
// and the records end with EMR_EOF before the file does.
QString enhancedMetafileFault(const QByteArray& emf);

// The size the metafile is drawn at by itself: its header's frame (hundredths of a millimetre) at
// 96 dpi; a frame that is empty, inverted or larger than any picture is worth drawing takes a
// default size.
QSize enhancedMetafileSize(const QByteArray& emf);

// The metafile drawn scaled to `scaled` and cut to `clip` (in the scaled picture's pixels), or a
// null image with error set (the library cannot be loaded, the metafile cannot be read, or it is
// more than one metafile may make). The converter's work and memory, the bitmaps it holds (as
// the pixels they decode to) and the SVG it makes count against the run's budget (`what` names
// the picture in its messages) before the converter runs, and the stop is heard between the
// parts of the drawing. Its texts are drawn as the text they are, never read as markup.
QImage enhancedMetafileImage(const QByteArray& emf, QSize scaled, QRect clip, const QString& what, QString& error);

}  // namespace rpt
