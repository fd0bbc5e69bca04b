// Page items for single views.
#include "ViewItems.h"
#include "pages/TextLayout.h"
#include <zint.h>

namespace rpt {

TextFont textFontOf(const FontSpec& font) {
    TextFont f;
    f.family = font.name;
    f.pixelSize = qMax(1, qAbs(font.height));
    f.bold = font.style & fsBold;
    f.italic = font.style & fsItalic;
    f.underline = font.style & fsUnderline;
    f.strikeOut = font.style & fsStrikeOut;
    return f;
}

Pen penOf(const FrameLine& line) {
    Pen p;
    p.color = colorFromTColor(line.color);
    p.width = line.width;
    static const struct { const char* name; LineStyle style; } styles[] = {
        {"fsDash", LineStyle::Dash}, {"fsDot", LineStyle::Dot}, {"fsDashDot", LineStyle::DashDot},
        {"fsDashDotDot", LineStyle::DashDotDot}, {"fsDouble", LineStyle::Double}};
    for (const auto& s : styles)
        if (line.style.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) p.style = s.style;
    return p;
}

void addFrameItem(const FrameSpec& f, const QRectF& rect, std::vector<PageItem>& out) {
    if (!(f.typ & (ftLeft | ftRight | ftTop | ftBottom))) return;
    FrameItem fr;
    fr.rect = rect;
    fr.left = f.typ & ftLeft;
    fr.right = f.typ & ftRight;
    fr.top = f.typ & ftTop;
    fr.bottom = f.typ & ftBottom;
    fr.leftPen = penOf(f.left);
    fr.rightPen = penOf(f.right);
    fr.topPen = penOf(f.top);
    fr.bottomPen = penOf(f.bottom);
    out.push_back(fr);
}

ViewStyle ViewStyle::of(const View& view) {
    ViewStyle s;
    const FontSpec font = view.font();
    s.font = textFontOf(font);
    s.textColor = colorFromTColor(font.color);
    s.fill = view.fillColor();
    s.frame = view.frame();
    const QString h = view.hAlign(), v = view.vAlign();
    s.hAlign = h == QLatin1String("haRight") ? HAlign::Right : h == QLatin1String("haCenter") ? HAlign::Center
             : h == QLatin1String("haBlock") ? HAlign::Justify : HAlign::Left;
    s.vAlign = v == QLatin1String("vaCenter") ? VAlign::Center : v == QLatin1String("vaBottom") ? VAlign::Bottom : VAlign::Top;
    s.lineSpacing = view.component()->number(QStringLiteral("LineSpacing"), 2);
    s.gapX = view.gapX();
    s.gapY = view.gapY();
    s.wordWrap = view.wordWrap();
    s.rotation = ((view.rotation() % 360) + 360) % 360;
    if (s.rotation % 90 != 0) s.rotation = 0;
    return s;
}

QStringList memoLines(const ViewStyle& style, const QString& text, double width, double height) {
    const double across = (style.rotation == 90 || style.rotation == 270) ? height : width;
    QString t = text;
    while (t.endsWith(QLatin1Char('\n')) || t.endsWith(QLatin1Char('\r'))) t.chop(1);
    if (t.isEmpty()) return {};
    return wrapText(t, style.font, across - 2 * style.gapX, style.wordWrap);
}

double memoTextHeight(const ViewStyle& style, int lineCount) {
    return lineCount * textLineHeight(style.font, style.lineSpacing) + 2 * style.gapY;
}

void addMemoItems(const ViewStyle& style, const QRectF& rect, const QStringList& lines, std::vector<PageItem>& out) {
    if (style.fill.isValid()) out.push_back(FillItem{rect, style.fill});
    if (!lines.isEmpty()) {
        TextItem t;
        t.rect = rect;
        t.lines = lines;
        t.font = style.font;
        t.color = style.textColor;
        t.hAlign = style.hAlign;
        t.vAlign = style.vAlign;
        t.lineHeight = textLineHeight(style.font, style.lineSpacing);
        t.gapX = style.gapX;
        t.gapY = style.gapY;
        t.rotation = style.rotation;
        out.push_back(std::move(t));
    }
    addFrameItem(style.frame, rect, out);
}

void addLineItem(const View& view, const QRectF& rect, std::vector<PageItem>& out) {
    out.push_back(LineItem{rect.topLeft(), rect.bottomRight(), penOf(view.frame().top)});
}

void addShapeItem(const View& view, const QRectF& rect, std::vector<PageItem>& out) {
    ShapeItem s;
    s.rect = rect;
    const QString kind = view.shape();
    static const struct { const char* name; ShapeKind kind; } kinds[] = {
        {"skRoundRectangle", ShapeKind::RoundRectangle}, {"skEllipse", ShapeKind::Ellipse},
        {"skTriangle", ShapeKind::Triangle}, {"skDiamond", ShapeKind::Diamond},
        {"skDiagonal1", ShapeKind::Diagonal1}, {"skDiagonal2", ShapeKind::Diagonal2}};
    for (const auto& k : kinds)
        if (kind == QLatin1String(k.name)) s.shape = k.kind;
    s.pen = penOf(view.frame().top);
    s.fill = view.fillColor();
    s.curve = view.component()->number(QStringLiteral("Curve"), 2);
    out.push_back(s);
}

void addCheckBoxItems(const View& view, const QRectF& rect, bool checked, std::vector<PageItem>& out) {
    const FrameSpec frame = view.frame();
    const QColor fill = view.fillColor();
    if (fill.isValid()) out.push_back(FillItem{rect, fill});
    addFrameItem(frame, rect, out);
    if (!checked) return;
    Pen mark;
    mark.color = colorFromTColor(view.component()->integer(QStringLiteral("CheckColor"), 0));
    mark.width = qMax(1.0, qMin(rect.width(), rect.height()) / 8);
    const QRectF r = rect.adjusted(rect.width() / 5, rect.height() / 5, -rect.width() / 5, -rect.height() / 5);
    if (view.checkStyle() == QLatin1String("csCross")) {
        out.push_back(LineItem{r.topLeft(), r.bottomRight(), mark});
        out.push_back(LineItem{r.bottomLeft(), r.topRight(), mark});
    } else {
        const QPointF knee(r.left() + r.width() * 0.4, r.bottom());
        out.push_back(LineItem{QPointF(r.left(), r.center().y()), knee, mark});
        out.push_back(LineItem{knee, r.topRight(), mark});
    }
}

void addPictureItem(const View& view, const QImage& image, const QRectF& rect, std::vector<PageItem>& out) {
    if (image.isNull()) return;
    PictureItem p;
    p.rect = rect;
    p.image = image;
    const Component* c = view.component();
    if (c->boolean(QStringLiteral("Stretched"), true)) {
        p.fit = c->boolean(QStringLiteral("KeepAspectRatio"), true) ? PictureFit::KeepAspect : PictureFit::Stretch;
        if (p.fit == PictureFit::KeepAspect && c->boolean(QStringLiteral("Center"))) {
            // Scaled to fit and centred in the box: placed here, drawn stretched to that place.
            const QSizeF s = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatio);
            p.rect = QRectF(rect.center() - QPointF(s.width() / 2, s.height() / 2), s);
            p.fit = PictureFit::Stretch;
        }
    } else
        p.fit = c->boolean(QStringLiteral("Center")) ? PictureFit::Center : PictureFit::TopLeft;
    out.push_back(p);
}

namespace {

int symbologyOf(const QString& barType) {
    static const struct { const char* name; int symbology; } kinds[] = {
        {"bcCode39", BARCODE_CODE39},       {"bcCode39Extended", BARCODE_EXCODE39},
        {"bcCode128", BARCODE_CODE128},     {"bcCode128A", BARCODE_CODE128},
        {"bcCode128B", BARCODE_CODE128B},   {"bcCode128C", BARCODE_CODE128},
        {"bcCode93", BARCODE_CODE93},       {"bcCode93Extended", BARCODE_CODE93},
        {"bcCodeEAN13", BARCODE_EANX},      {"bcCodeEAN8", BARCODE_EANX},
        {"bcCodeUPC_A", BARCODE_UPCA},      {"bcCodeUPC_E0", BARCODE_UPCE},
        {"bcCodeCodabar", BARCODE_CODABAR}, {"bcCode_2_5_interleaved", BARCODE_C25INTER},
        {"bcCode_2_5_industrial", BARCODE_C25IND}, {"bcCode_2_5_matrix", BARCODE_C25STANDARD},
        {"bcCodeMSI", BARCODE_MSI_PLESSEY}, {"bcCodePostNet", BARCODE_POSTNET},
        {"bcCodeEAN128", BARCODE_GS1_128},
    };
    for (const auto& k : kinds)
        if (barType.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) return k.symbology;
    return BARCODE_CODE128;
}

}  // namespace

bool addBarcodeItems(const View& view, const QString& value, const QRectF& rect, std::vector<PageItem>& out, QString& error) {
    if (value.isEmpty()) return true;
    zint_symbol* sym = ZBarcode_Create();
    if (!sym) { error = QStringLiteral("out of memory"); return false; }
    sym->symbology = symbologyOf(view.barType());
    sym->show_hrt = 0;
    sym->input_mode = UNICODE_MODE;
    const QByteArray data = value.toUtf8();
    const int rc = ZBarcode_Encode_and_Buffer_Vector(sym, reinterpret_cast<const unsigned char*>(data.constData()), data.size(), 0);
    if (rc >= ZINT_ERROR || !sym->vector) {
        error = QString::fromLatin1(sym->errtxt);
        ZBarcode_Delete(sym);
        return false;
    }
    const bool showText = view.component()->boolean(QStringLiteral("ShowText"), true);
    TextItem text;
    text.font = textFontOf(view.font());
    text.lineHeight = textLineHeight(text.font, 0);
    text.gapX = text.gapY = 0;
    text.hAlign = HAlign::Center;
    const double textHeight = showText ? text.lineHeight : 0;
    BarsItem bars;
    bars.rect = QRectF(rect.left(), rect.top(), rect.width(), qMax(1.0, rect.height() - textHeight));
    const double sx = rect.width() / qMax(1.0f, sym->vector->width);
    const double sy = bars.rect.height() / qMax(1.0f, sym->vector->height);
    for (zint_vector_rect* r = sym->vector->rectangles; r; r = r->next)
        bars.bars.emplace_back(rect.left() + r->x * sx, rect.top() + r->y * sy, r->width * sx, r->height * sy);
    ZBarcode_Delete(sym);
    out.push_back(std::move(bars));
    if (showText) {
        text.rect = QRectF(rect.left(), rect.bottom() - textHeight, rect.width(), textHeight);
        text.lines = QStringList{value};
        out.push_back(std::move(text));
    }
    return true;
}

}  // namespace rpt
