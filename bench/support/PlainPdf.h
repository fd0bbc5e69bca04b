// What the plain drawing loops of the benchmarks draw on: an A4 PDF at 600 dpi without margins,
// painted in pixels at 96 dpi from the paper's corner, as the report engine places its items,
// in the free twin of Arial, unhinted and without kerning as the report sets its fonts.
#pragma once
#include <QFont>
#include <QPainter>
#include <QPdfWriter>

namespace benchchild {

struct PlainPdf {
    QPdfWriter writer;
    QPainter painter;

    explicit PlainPdf(const QString& file) : writer(file) {
        writer.setResolution(600);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF());
        painter.begin(&writer);
        painter.scale(600.0 / 96, 600.0 / 96);
    }

    static QFont font(int pixelSize, bool bold = false) {
        QFont f(QStringLiteral("Liberation Sans"));
        f.setPixelSize(pixelSize);
        f.setBold(bold);
        f.setHintingPreference(QFont::PreferNoHinting);
        f.setKerning(false);
        return f;
    }
};

}  // namespace benchchild
