// Gradient objects: a colour running from BeginColor to EndColor across the object, drawn as a
// picture item (so that every file format keeps it) under the object's frame. A gradient that
// runs one way only is one line of pixels stretched over the box.
#pragma once
#include "model/Objects.h"
#include "pages/PreparedPages.h"
#include <memory>

namespace rpt {

// The gradient of Style (gsHorizontal: left to right, gsVertical: top to bottom, gsHorizCenter
// and gsVertCenter: from both edges to the middle, gsElliptic and gsRectangle: from the edge to
// the centre) in an image of the given size.
QImage gradientImage(const QString& style, const QColor& begin, const QColor& end, QSize size);

void addGradientItems(const View& view, const QRectF& rect, std::vector<PageItem>& out);

// A gradient fill (FillType ftGradient: Fill.StartColor, Fill.EndColor, Fill.GradientStyle) or a
// glass fill (ftGlass: Fill.Color, Fill.Blend, Fill.Orientation, Fill.Hatch) as a memo, band or
// highlight stores it, its attributes read once.
struct GradientFill {
    bool glass = false;
    QString style;          // a gradient's GradientStyle
    QColor start, end;      // a gradient's colours
    QColor color;           // a glass's colour (invalid: clNone, nothing drawn)
    double blend = 0.5;     // how far its glossy half goes to white
    QString orientation;    // which half is glossy
    bool hatch = false;     // a glass's diagonal lines
    // The fill c stores under prefix ("" for an object's own, "Highlight." for a memo's own
    // highlight); null when its FillType is a brush.
    static std::shared_ptr<const GradientFill> at(const Component* c, const QString& prefix);
    void addItems(const QRectF& rect, std::vector<PageItem>& out) const;
};
// A band's gradient or glass fill (GradientFill::at the band's own attributes).
void addGradientFill(const View& view, const QRectF& rect, std::vector<PageItem>& out);

}  // namespace rpt
