// Gradient objects as pictures.
#include "GradientView.h"
#include "ViewItems.h"
#include <QtMath>
#include <cmath>
#include <deque>

namespace rpt {

QImage gradientImage(const QString& style, const QColor& begin, const QColor& end, QSize size) {
    const int w = qBound(1, size.width(), 2048), h = qBound(1, size.height(), 2048);
    QImage img(w, h, QImage::Format_RGB32);
    auto mix = [&](double t) {
        t = qBound(0.0, t, 1.0);
        return qRgb(qRound(begin.red() + (end.red() - begin.red()) * t), qRound(begin.green() + (end.green() - begin.green()) * t),
                    qRound(begin.blue() + (end.blue() - begin.blue()) * t));
    };
    const double cx = w / 2.0, cy = h / 2.0;
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const double py = y + 0.5;
        for (int x = 0; x < w; ++x) {
            const double px = x + 0.5;
            double t;
            if (style == QLatin1String("gsVertical")) t = py / h;
            else if (style == QLatin1String("gsHorizCenter")) t = 1 - std::abs(px - cx) / cx;
            else if (style == QLatin1String("gsVertCenter")) t = 1 - std::abs(py - cy) / cy;
            else if (style == QLatin1String("gsElliptic")) t = 1 - std::hypot((px - cx) / cx, (py - cy) / cy);
            else if (style == QLatin1String("gsRectangle")) t = 1 - qMax(std::abs(px - cx) / cx, std::abs(py - cy) / cy);
            else t = px / w;   // gsHorizontal
            line[x] = mix(t);
        }
    }
    return img;
}

namespace {

void addGradientPicture(const QString& style, QColor begin, QColor end, const QRectF& rect, std::vector<PageItem>& out) {
    if (!begin.isValid()) begin = Qt::white;
    if (!end.isValid()) end = Qt::white;
    QSize size(qCeil(rect.width()), qCeil(rect.height()));
    if (size.isEmpty()) return;
    // A gradient that runs one way only is the same on every line across it: one line of it,
    // stretched over the box, draws the same and takes a fraction of the pixels (a gradient
    // band of a long list is one small picture however its rows grow).
    if (style == QLatin1String("gsVertical") || style == QLatin1String("gsVertCenter")) size.setWidth(1);
    else if (style != QLatin1String("gsElliptic") && style != QLatin1String("gsRectangle")) size.setHeight(1);
    // The same gradient on every row is one image (the PDF then holds it once).
    struct Made {
        QString style;
        QRgb begin, end;
        QSize size;
        QImage image;
    };
    thread_local std::deque<Made> made;
    const Made* found = nullptr;
    for (const Made& m : made)
        if (m.style == style && m.begin == begin.rgb() && m.end == end.rgb() && m.size == size) found = &m;
    if (!found) {
        if (made.size() >= 16) made.pop_front();
        made.push_back(Made{style, begin.rgb(), end.rgb(), size, gradientImage(style, begin, end, size)});
        found = &made.back();
    }
    out.push_back(PictureItem{rect, found->image, PictureFit::Stretch});
}

}  // namespace

void addGradientItems(const View& view, const QRectF& rect, std::vector<PageItem>& out) {
    const Component* c = view.component();
    addGradientPicture(c->attr(QStringLiteral("Style"), QStringLiteral("gsHorizontal")),
                       colorFromTColor(colorAt(c, QStringLiteral("BeginColor"), 0xFFFFFF)),
                       colorFromTColor(colorAt(c, QStringLiteral("EndColor"), 0x808080)), rect, out);
    addFrameItem(view.frame(), rect, out);
}

std::shared_ptr<const GradientFill> GradientFill::at(const Component* c, const QString& prefix) {
    const QString type = c->attr(prefix + QStringLiteral("FillType"));
    const bool glass = type == QLatin1String("ftGlass");
    if (!glass && type != QLatin1String("ftGradient")) return nullptr;
    auto f = std::make_shared<GradientFill>();
    f->glass = glass;
    if (glass) {
        f->color = colorFromTColor(colorAt(c, prefix + QStringLiteral("Fill.Color"), kClNone));
        f->blend = qBound(0.0, c->number(prefix + QStringLiteral("Fill.Blend"), 0.5), 1.0);
        f->orientation = c->attr(prefix + QStringLiteral("Fill.Orientation"), QStringLiteral("foVertical"));
        f->hatch = c->boolean(prefix + QStringLiteral("Fill.Hatch"), false);
    } else {
        f->style = c->attr(prefix + QStringLiteral("Fill.GradientStyle"), QStringLiteral("gsHorizontal"));
        f->start = colorFromTColor(colorAt(c, prefix + QStringLiteral("Fill.StartColor"), 0xFFFFFF));
        f->end = colorFromTColor(colorAt(c, prefix + QStringLiteral("Fill.EndColor"), 0));   // black unless stored
    }
    return f;
}

// A glass fill: its colour over the box, its glossy half lighter by Blend of the way to white
// (the top half; foHorizontal the left one, the Mirror orientations the other half), and with
// Hatch diagonal lines in a darker shade of the colour over the whole box. A glass of clNone
// draws nothing.
void GradientFill::addItems(const QRectF& rect, std::vector<PageItem>& out) const {
    if (!glass) {
        addGradientPicture(style, start, end, rect, out);
        return;
    }
    if (!color.isValid()) return;
    const auto lighter = [this](int v) { return qRound(v + (255 - v) * blend); };
    const QColor light(lighter(color.red()), lighter(color.green()), lighter(color.blue()));
    QRectF half = rect;
    if (orientation == QLatin1String("foHorizontal")) half.setRight(rect.center().x());
    else if (orientation == QLatin1String("foHorizontalMirror")) half.setLeft(rect.center().x());
    else if (orientation == QLatin1String("foVerticalMirror")) half.setTop(rect.center().y());
    else half.setBottom(rect.center().y());
    out.push_back(FillItem{rect, color});
    out.push_back(FillItem{half, light});
    if (hatch) out.push_back(FillItem{rect, QColor(), Hatch::FDiagonal, color.darker(130)});
}

void addGradientFill(const View& view, const QRectF& rect, std::vector<PageItem>& out) {
    if (const auto fill = GradientFill::at(view.component(), QString())) fill->addItems(rect, out);
}

}  // namespace rpt
