// Gradient objects: a colour running from BeginColor to EndColor across the object, drawn as a
// picture item (so that every file format keeps it) under the object's frame. A gradient that
// runs one way only is one line of pixels stretched over the box.
#pragma once
#include "model/Objects.h"
#include "pages/PreparedPages.h"

namespace rpt {

// The gradient of Style (gsHorizontal: left to right, gsVertical: top to bottom, gsHorizCenter
// and gsVertCenter: from both edges to the middle, gsElliptic and gsRectangle: from the edge to
// the centre) in an image of the given size.
QImage gradientImage(const QString& style, const QColor& begin, const QColor& end, QSize size);

void addGradientItems(const View& view, const QRectF& rect, std::vector<PageItem>& out);
// A memo's or band's gradient fill (FillType ftGradient: Fill.StartColor, Fill.EndColor,
// Fill.GradientStyle), or its glass fill (ftGlass: Fill.Color, Fill.Blend, Fill.Orientation, Fill.Hatch).
void addGradientFill(const View& view, const QRectF& rect, std::vector<PageItem>& out);

}  // namespace rpt
