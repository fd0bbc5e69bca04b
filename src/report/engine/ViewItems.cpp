// Page items for single views.
#include "ViewItems.h"
#include "GradientView.h"
#include "PngRows.h"
#include "EnhancedMetafile.h"
#include "WindowsMetafile.h"
#include "LoadedLibrary.h"
#include "pages/SymbolFonts.h"
#include "pages/TextLayout.h"
#include "budget/RunBudget.h"
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <zint.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

namespace rpt {

TextFont textFontOf(const FontSpec& font) {
    TextFont f;
    // The "@" of a vertical face means nothing to the writers here; the family is the same.
    f.family = font.name.trimmed();
    while (f.family.startsWith(QLatin1Char('@'))) f.family = f.family.mid(1).trimmed();
    f.pixelSize = qMax(1, qAbs(font.height));
    f.bold = font.style & fsBold;
    f.italic = font.style & fsItalic;
    f.underline = font.style & fsUnderline;
    f.strikeOut = font.style & fsStrikeOut;
    return f;
}

quint8 outputsOf(const View& view) {
    const Component* c = view.component();
    quint8 outputs = kAllOutputs;
    const QString visibility = c->attr(QStringLiteral("Visibility")).trimmed();
    bool number = false;
    const int bits = visibility.toInt(&number);
    if (number) {
        outputs = quint8(bits) & kAllOutputs;
    } else if (visibility.startsWith(QLatin1Char('['))) {
        outputs = 0;
        static const struct { const char* name; Output output; } names[] = {
            {"vsPreview", Output::Preview}, {"vsExport", Output::Export}, {"vsPrint", Output::Print}};
        for (const QString& name : visibility.mid(1).chopped(1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            for (const auto& n : names)
                if (name.trimmed().compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) outputs |= quint8(n.output);
    }
    if (!propertyFlag(c, "Printable")) outputs &= quint8(~quint8(Output::Print));
    return outputs;
}

Pen penOf(const FrameLine& line) {
    Pen p;
    p.color = colorFromTColor(line.color);
    p.width = line.width;
    static const struct { const char* name; LineStyle style; } styles[] = {
        {"fsDash", LineStyle::Dash}, {"fsDot", LineStyle::Dot}, {"fsDashDot", LineStyle::DashDot},
        {"fsDashDotDot", LineStyle::DashDotDot}, {"fsDouble", LineStyle::Double},
        {"fsAltDot", LineStyle::AltDot}, {"fsSquare", LineStyle::Square}};
    for (const auto& s : styles)
        if (line.style.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) p.style = s.style;
    return p;
}

void addFrameItem(const FrameSpec& f, const QRectF& rect, std::vector<PageItem>& out) {
    if (!(f.typ & (ftLeft | ftRight | ftTop | ftBottom))) return;
    FrameItem item;
    item.rect = rect;
    item.left = f.typ & ftLeft;
    item.right = f.typ & ftRight;
    item.top = f.typ & ftTop;
    item.bottom = f.typ & ftBottom;
    item.leftPen = penOf(f.left);
    item.rightPen = penOf(f.right);
    item.topPen = penOf(f.top);
    item.bottomPen = penOf(f.bottom);
    out.push_back(item);
}

bool addEdgeLines(const FrameSpec& f, const QRectF& rect, std::vector<PageItem>& out) {
    const bool across = rect.width() > 0 && rect.height() <= 0, down = rect.height() > 0 && rect.width() <= 0;
    if (across && (f.typ & (ftTop | ftBottom))) {
        const FrameLine& side = (f.typ & ftTop) ? f.top : f.bottom;
        out.push_back(LineItem{rect.topLeft(), QPointF(rect.right(), rect.top()), penOf(side)});
        return true;
    }
    if (down && (f.typ & (ftLeft | ftRight))) {
        const FrameLine& side = (f.typ & ftLeft) ? f.left : f.right;
        out.push_back(LineItem{rect.topLeft(), QPointF(rect.left(), rect.bottom()), penOf(side)});
        return true;
    }
    return false;
}

Hatch hatchOf(const Component* c, QColor* lines) {
    static const struct { const char* name; Hatch hatch; } hatches[] = {
        {"bsHorizontal", Hatch::Horizontal}, {"bsVertical", Hatch::Vertical}, {"bsFDiagonal", Hatch::FDiagonal},
        {"bsBDiagonal", Hatch::BDiagonal}, {"bsCross", Hatch::Cross}, {"bsDiagCross", Hatch::DiagCross}};
    // BrushStyle is the older layouts' name for it.
    QString style = c->attr(QStringLiteral("Fill.Style"));
    if (style.isEmpty()) style = c->attr(QStringLiteral("BrushStyle"));
    if (style.isEmpty()) return Hatch::None;
    for (const auto& h : hatches)
        if (style.compare(QLatin1String(h.name), Qt::CaseInsensitive) == 0) {
            *lines = colorFromTColor(colorAt(c, QStringLiteral("Fill.ForeColor"), 0));
            return h.hatch;
        }
    return Hatch::None;
}

BoxLook BoxLook::of(const View& band) {
    BoxLook look;
    const Component* c = band.component();
    look.gradient = band.fillType() == QLatin1String("ftGradient") || band.fillType() == QLatin1String("ftGlass");
    if (!look.gradient && c->attr(QStringLiteral("Fill.Style")) != QLatin1String("bsClear")) {
        look.fill = band.fillColor();
        look.hatch = hatchOf(c, &look.hatchColor);
    }
    look.frame = band.frame();
    look.fillGap = QMarginsF(propertyNumber(c, "FillGap.Left"), propertyNumber(c, "FillGap.Top"), propertyNumber(c, "FillGap.Right"),
                             propertyNumber(c, "FillGap.Bottom"));
    return look;
}

void addBoxItems(const View& band, const BoxLook& look, const QColor& scriptFill, const QRectF& rect, std::vector<PageItem>& out) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    // The fill leaves its gaps (FillGap) inside the box free; the frame goes round the box.
    const QRectF fill = rect.marginsRemoved(look.fillGap);
    if (fill.width() > 0 && fill.height() > 0) {
        if (scriptFill.isValid()) out.push_back(FillItem{fill, scriptFill, look.hatch, look.hatchColor});
        else if (look.gradient) addGradientFill(band, fill, out);
        else if (look.fill.isValid() || look.hatch != Hatch::None) out.push_back(FillItem{fill, look.fill, look.hatch, look.hatchColor});
    }
    addFrameItem(look.frame, rect, out);
}

quint16 dotMatrixStyleOf(const Component* c) {
    // Its own style when it stores one; with ParentFont (the default) and none stored, the
    // page's, as the designer stores a style only on an object that does not take its page's.
    const Component* from = c;
    while (from && !from->has(QStringLiteral("FontStyle")) && propertyFlag(from, "ParentFont") && from->parent()
           && from->parent()->isObject() && from->parent()->className() != QLatin1String("TfrxReport"))
        from = from->parent();
    bool number = false;
    const int bits = from ? from->attr(QStringLiteral("FontStyle")).trimmed().toInt(&number) : 0;
    return number && bits > 0 ? quint16(bits & kDotMatrixStyles) : 0;
}

ViewStyle ViewStyle::of(const View& view) {
    ViewStyle s;
    const FontSpec font = view.font();
    s.font = textFontOf(font);
    s.font.charSpacing = propertyNumber(view.component(), "CharSpacing");
    s.symbolFont = font.charset == kSymbolCharset;
    s.textColor = colorFromTColor(font.color);
    s.fill = view.fillColor();
    s.gradient = GradientFill::at(view.component(), QString());
    if (!s.gradient) s.hatch = hatchOf(view.component(), &s.hatchColor);
    s.frame = view.frame();
    const QString h = view.hAlign(), v = view.vAlign();
    s.hAlign = h == QLatin1String("haRight") ? HAlign::Right : h == QLatin1String("haCenter") ? HAlign::Center
             : h == QLatin1String("haBlock") ? HAlign::Justify : HAlign::Left;
    s.vAlign = v == QLatin1String("vaCenter") ? VAlign::Center : v == QLatin1String("vaBottom") ? VAlign::Bottom : VAlign::Top;
    s.lineSpacing = propertyNumber(view.component(), "LineSpacing");
    s.gapX = view.gapX();
    s.gapY = view.gapY();
    s.wordWrap = view.wordWrap();
    s.wordBreak = propertyFlag(view.component(), "WordBreak");
    s.rightToLeft = propertyFlag(view.component(), "RTLReading");
    // A dot-matrix memo's TruncOutboundText False lets its text run on past its box as Clipped
    // False does (its default True cuts it there, also in the printer's character grid).
    s.clipped = propertyFlag(view.component(), "Clipped") && propertyFlag(view.component(), "TruncOutboundText");
    s.rotation = ((view.rotation() % 360) + 360) % 360;
    s.paragraphGap = qMax(0.0, propertyNumber(view.component(), "ParagraphGap"));
    s.underlines = propertyFlag(view.component(), "Underlines");
    if (view.component()->className() == QLatin1String("TfrxDMPMemoView")) {
        // A dot-matrix memo prints in the printer's own face, a character to a cell of its
        // style's pitch and a line to a row, from the box's edge: shown in a monospaced face
        // stretched to the cell, its bold, italic and underline as the printer makes them.
        s.printerStyle = dotMatrixStyleOf(view.component());
        s.font = TextFont{};
        s.font.family = QStringLiteral("Courier New");
        s.font.pixelSize = kDotMatrixFontPixels;
        s.font.bold = s.printerStyle & dmBold;
        s.font.italic = s.printerStyle & dmItalic;
        s.font.underline = s.printerStyle & dmUnderline;
        s.font.pitch = dotMatrixPitch(s.printerStyle);
        s.symbolFont = false;
        s.gapX = s.gapY = 0;
        s.lineSpacing = kDotMatrixLineHeight - textLineHeight(s.font, 0);
    }
    return s;
}

namespace {

// The highlight whose attributes c stores under prefix; font attributes it does not store are the memo's.
MemoHighlight highlightAt(const Component* c, const QString& prefix, const FontSpec& memoFont) {
    MemoHighlight h;
    h.condition = c->attr(prefix + QStringLiteral("Condition")).trimmed();
    h.applyFont = c->boolean(prefix + QStringLiteral("ApplyFont"), true);
    h.applyFill = c->boolean(prefix + QStringLiteral("ApplyFill"), true);
    h.applyFrame = c->boolean(prefix + QStringLiteral("ApplyFrame"), false);
    h.visible = c->boolean(prefix + QStringLiteral("Visible"), true);
    FontSpec font = memoFont;
    font.name = c->attr(prefix + QStringLiteral("Font.Name"), font.name);
    font.height = c->integer(prefix + QStringLiteral("Font.Height"), font.height);
    font.color = colorAt(c, prefix + QStringLiteral("Font.Color"), font.color);
    font.style = c->integer(prefix + QStringLiteral("Font.Style"), font.style);
    h.font = textFontOf(font);
    h.textColor = colorFromTColor(font.color);
    // Fill.BackColor, or Color as older files store it.
    for (const QString& name : {prefix + QStringLiteral("Fill.BackColor"), prefix + QStringLiteral("Color")}) {
        if (!c->has(name)) continue;
        h.fillStored = true;
        h.fill = colorFromTColor(colorAt(c, name, kClNone));
        break;
    }
    h.gradient = GradientFill::at(c, prefix);
    if (h.applyFrame) h.frame = frameAt(c, prefix);
    return h;
}

}  // namespace

std::vector<MemoHighlight> MemoHighlight::of(const View& view) {
    std::vector<MemoHighlight> out;
    const Component* c = view.component();
    const bool own = c->has(QStringLiteral("Highlight.Condition"));
    std::vector<const Component*> items;
    for (const Component* child : c->children()) {
        if (child->className() == QLatin1String("TfrxHighlight")) items.push_back(child);
        else if (child->className() == QLatin1String("Highlights"))   // a collection of items
            for (const Component* item : child->children()) items.push_back(item);
    }
    if (!own && items.empty()) return out;
    const FontSpec memoFont = view.font();
    if (own) out.push_back(highlightAt(c, QStringLiteral("Highlight."), memoFont));
    for (const Component* item : items) out.push_back(highlightAt(item, QString(), memoFont));
    std::erase_if(out, [](const MemoHighlight& h) { return h.condition.isEmpty(); });
    return out;
}

void MemoHighlight::applyTo(ViewStyle& style) const {
    if (applyFont && style.font.pitch > 0) {
        style.textColor = textColor;   // a dot-matrix memo keeps the printer's face
    } else if (applyFont) {
        const double spacing = style.font.charSpacing;   // the memo's, which a highlight does not store
        style.font = font;
        style.font.charSpacing = spacing;
        style.textColor = textColor;
    }
    // The highlight's fill takes the place of the memo's, whatever kind either is.
    if (applyFill && gradient) {
        style.fill = QColor();
        style.hatch = Hatch::None;
        style.gradient = gradient;
    } else if (applyFill && fillStored) {
        style.fill = fill;
        style.hatch = Hatch::None;   // a highlight's brush is solid
        style.gradient = nullptr;
    }
    if (applyFrame) style.frame = frame;
}

QStringList memoLines(const ViewStyle& style, const QString& text, double width, double height, QByteArray* marks) {
    if (marks) marks->clear();
    const double across = style.across(width, height);
    QString t = style.symbolFont ? symbolFontText(text, style.font.family) : text;
    while (t.endsWith(QLatin1Char('\n')) || t.endsWith(QLatin1Char('\r'))) t.chop(1);
    if (t.isEmpty()) return {};
    const bool paragraphs = style.hAlign == HAlign::Justify || style.paragraphGap > 0;
    return wrapText(t, style.font, across - 2 * style.gapX, style.wordWrap, style.wordBreak, style.paragraphGap,
                    paragraphs ? marks : nullptr);
}

double memoAutoWidth(const ViewStyle& style, const QString& text) {
    double widest = 0;
    const QString shown = style.symbolFont ? symbolFontText(text, style.font.family) : text;
    for (const QStringView line : QStringView(shown).split(QLatin1Char('\n')))
        widest = qMax(widest, textWidth(style.font, line.endsWith(QLatin1Char('\r')) ? line.chopped(1).toString() : line.toString()));
    // Each line of it starts a paragraph, set in by ParagraphGap; half a pixel over, so that
    // wrapping at exactly this width keeps each line whole.
    return widest + style.paragraphGap + 2 * style.gapX + 0.5;
}

QString textAfterLines(const QString& text, const QStringList& lines, qsizetype count) {
    qsizetype pos = 0;
    const auto skip = [&](bool blanks) {
        while (pos < text.size() && (text[pos] == u'\r' || text[pos] == u'\n' || (blanks && text[pos] == u' '))) ++pos;
    };
    const auto startsAt = [&](QStringView part) { return QStringView(text).mid(pos).startsWith(part); };
    for (qsizetype k = 0; k < count && k < lines.size(); ++k) {
        const QString& line = lines[k];
        skip(false);
        if (!startsAt(line)) skip(true);
        if (startsAt(line)) pos += line.size();
        else if (line.endsWith(u'-') && startsAt(QStringView(line).chopped(1))) pos += line.size() - 1;   // a hyphenated word
        else return lines.mid(count).join(u'\n');   // not found in the text: the lines themselves
    }
    skip(true);
    return text.mid(pos);
}

double memoTextHeight(const ViewStyle& style, int lineCount) {
    return lineCount * textLineHeight(style.font, style.lineSpacing) + 2 * style.gapY;
}

namespace {

// How many of a clipped memo's first lines its box shows, the block of them standing where the
// vertical alignment puts it (as the renderer places it): all of them when each line's letters
// stand in the box (from the height of its capitals down to its baseline), the clip cutting only
// what reaches past the edges (descenders, accents); fewer when the last would stand past the
// box's foot or the first over its top (a one-row box centred on two lines); none when not even
// one line stands in it.
qsizetype linesStandingIn(const ViewStyle& style, double extent, qsizetype count, double lineHeight) {
    const double ascent = textLineHeight(style.font, 0) - textDescent(style.font);
    const double caps = textCapHeight(style.font);
    const auto stand = [&](qsizetype n) {
        const double block = n * lineHeight;
        const double top = style.vAlign == VAlign::Center ? (extent - block) / 2
                         : style.vAlign == VAlign::Bottom ? extent - style.gapY - block
                                                          : style.gapY;
        return top + ascent - caps >= -0.01 && top + (n - 1) * lineHeight + ascent <= extent + 0.01;
    };
    qsizetype n = count;
    while (n > 0 && !stand(n)) --n;
    return n;
}

}  // namespace

void addMemoItems(const ViewStyle& style, const QRectF& rect, const QStringList& lines, std::vector<PageItem>& out,
                  const QByteArray& marks) {
    std::vector<PageItem> rules;
    if (style.gradient) style.gradient->addItems(rect, out);
    if (style.fill.isValid() || style.hatch != Hatch::None) out.push_back(FillItem{rect, style.fill, style.hatch, style.hatchColor});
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
        t.rightToLeft = style.rightToLeft;
        t.printerStyle = style.printerStyle;
        if (marks.size() == lines.size()) t.lineMarks = marks;
        t.indent = style.paragraphGap;
        const double extent = (t.rotation == 90 || t.rotation == 270) ? rect.width() : rect.height();
        // A clipped memo whose lines overflow its box shows its first lines whose letters stand
        // in it, set as its alignment says (a centred one-row box its first line, centred), cut
        // at the box's edges: a line the clip would cut through its letters is left out, at both
        // edges of a centred block. A box too low for one such line keeps the clip.
        if (style.clipped && lines.size() * t.lineHeight + 2 * t.gapY > extent + 0.01) {
            if (const qsizetype shown = linesStandingIn(style, extent, lines.size(), t.lineHeight); shown > 0) {
                t.lines.resize(shown);
                if (!t.lineMarks.isEmpty()) t.lineMarks.resize(shown);
            }
        }
        t.clip = style.clipped && (!style.wordWrap || t.lines.size() * t.lineHeight + 2 * t.gapY > extent + 0.01);
        // Underlines: a rule at the foot of each line's row, from one side of the box to the
        // other, in the frame's colour and width; rows the box does not reach are not ruled.
        if (style.underlines && t.rotation == 0) {
            Pen pen = penOf(style.frame.bottom);
            pen.style = LineStyle::Solid;
            const double block = double(t.lines.size()) * t.lineHeight;
            const QRectF inner = rect.adjusted(t.gapX, t.gapY, -t.gapX, -t.gapY);
            double y = inner.top();
            if (t.vAlign == VAlign::Center) y = inner.top() + (inner.height() - block) / 2;
            else if (t.vAlign == VAlign::Bottom) y = inner.bottom() - block;
            for (qsizetype i = 0; i < t.lines.size(); ++i) {
                const double foot = y + double(i + 1) * t.lineHeight;
                if (foot > rect.bottom() + 0.01) break;
                if (foot >= rect.top()) rules.push_back(LineItem{QPointF(rect.left(), foot), QPointF(rect.right(), foot), pen});
            }
        }
        out.push_back(std::move(t));
    }
    out.insert(out.end(), rules.begin(), rules.end());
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
    s.curve = propertyNumber(view.component(), "Curve");
    out.push_back(s);
}

namespace {

// A check box's mark in r: "Cross" and "Check" inside an inset, "LineCross" corner to corner,
// "Plus" and "Minus" through the middle.
void addCheckMark(const QString& style, const QRectF& box, const Pen& pen, std::vector<PageItem>& out) {
    const QRectF r = box.adjusted(box.width() / 5, box.height() / 5, -box.width() / 5, -box.height() / 5);
    if (style.endsWith(QLatin1String("LineCross"))) {
        out.push_back(LineItem{box.topLeft(), box.bottomRight(), pen});
        out.push_back(LineItem{box.bottomLeft(), box.topRight(), pen});
    } else if (style.endsWith(QLatin1String("Cross"))) {
        out.push_back(LineItem{r.topLeft(), r.bottomRight(), pen});
        out.push_back(LineItem{r.bottomLeft(), r.topRight(), pen});
    } else if (style.endsWith(QLatin1String("Plus"))) {
        out.push_back(LineItem{QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()), pen});
        out.push_back(LineItem{QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()), pen});
    } else if (style.endsWith(QLatin1String("Minus"))) {
        out.push_back(LineItem{QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()), pen});
    } else if (style.endsWith(QLatin1String("Check"))) {
        const QPointF knee(r.left() + r.width() * 0.4, r.bottom());
        out.push_back(LineItem{QPointF(r.left(), r.center().y()), knee, pen});
        out.push_back(LineItem{knee, r.topRight(), pen});
    }
}

}  // namespace

void addCheckBoxItems(const View& view, const QRectF& rect, bool checked, std::vector<PageItem>& out) {
    const FrameSpec frame = view.frame();
    const QColor fill = view.fillColor();
    if (fill.isValid()) out.push_back(FillItem{rect, fill});
    addFrameItem(frame, rect, out);
    Pen mark;
    mark.width = qMax(1.0, qMin(rect.width(), rect.height()) / 8);
    mark.color = colorFromTColor(colorProperty(view.component(), "CheckColor"));
    // An unchecked box shows the mark of its UncheckStyle (none by default).
    addCheckMark(checked ? view.checkStyle() : propertyText(view.component(), "UncheckStyle"),
                 rect, mark, out);
}

namespace {

PictureItem fittedPicture(const View& view, const QImage& image, const QRectF& rect) {
    PictureItem p;
    p.rect = rect;
    p.image = image;
    const Component* c = view.component();
    if (propertyFlag(c, "Stretched")) {
        p.fit = propertyFlag(c, "KeepAspectRatio") ? PictureFit::KeepAspect : PictureFit::Stretch;
        if (p.fit == PictureFit::KeepAspect && propertyFlag(c, "Center")) {
            // Scaled to fit and centred in the box: placed here, drawn stretched to that place.
            const QSizeF s = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatio);
            p.rect = QRectF(rect.center() - QPointF(s.width() / 2, s.height() / 2), s);
            p.fit = PictureFit::Stretch;
        }
    } else
        p.fit = propertyFlag(c, "Center") ? PictureFit::Center : PictureFit::TopLeft;
    return p;
}

}  // namespace

void addPictureItem(const View& view, const QImage& image, const QRectF& rect, std::vector<PageItem>& out) {
    if (!image.isNull()) out.push_back(fittedPicture(view, image, rect));
    addFrameItem(view.frame(), rect, out);
}

namespace {

// libzint is loaded at the first barcode (see LoadedLibrary.h); when it cannot be loaded, the
// barcode fails with that message.
struct ZintLibrary {
    decltype(&ZBarcode_Create) Create = nullptr;
    decltype(&ZBarcode_Delete) Delete = nullptr;
    decltype(&ZBarcode_Encode_and_Buffer_Vector) Encode_and_Buffer_Vector = nullptr;
};

const ZintLibrary* zintLibrary(QString& error) {
    try {
        return &LoadedLibrary::table<ZintLibrary>(RIVLET_LIBZINT, [](const LoadedLibrary& lib, ZintLibrary& t) {
            lib.bind(t.Create, "ZBarcode_Create");
            lib.bind(t.Delete, "ZBarcode_Delete");
            lib.bind(t.Encode_and_Buffer_Vector, "ZBarcode_Encode_and_Buffer_Vector");
        });
    } catch (const ELibraryLoadError& e) {
        error = e.Message();
        return nullptr;
    }
}

int symbologyOf(const QString& barType) {
    static const struct { const char* name; int symbology; } kinds[] = {
        {"bcCode39", BARCODE_CODE39},       {"bcCode39Extended", BARCODE_EXCODE39},
        {"bcCode128", BARCODE_CODE128},     {"bcCode128A", BARCODE_CODE128},
        {"bcCode128B", BARCODE_CODE128B},   {"bcCode128C", BARCODE_CODE128},
        {"bcCode93", BARCODE_CODE93},       {"bcCode93Extended", BARCODE_CODE93},
        {"bcCodeEAN13", BARCODE_EANX},      {"bcCodeEAN8", BARCODE_EANX},
        {"bcCodeUPC_A", BARCODE_UPCA},      {"bcCodeUPC_E0", BARCODE_UPCE},
        {"bcCodeUPC_E1", BARCODE_UPCE},     {"bcCodeUPC_Supp2", BARCODE_EANX},
        {"bcCodeUPC_Supp5", BARCODE_EANX},
        {"bcCodeCodabar", BARCODE_CODABAR}, {"bcCode_2_5_interleaved", BARCODE_C25INTER},
        {"bcCode_2_5_industrial", BARCODE_C25IND}, {"bcCode_2_5_matrix", BARCODE_C25STANDARD},
        {"bcCodeMSI", BARCODE_MSI_PLESSEY}, {"bcCodePostNet", BARCODE_POSTNET},
        // EAN-128 in each of its code sets: GS1-128, whose encoder takes the shortest sets; a
        // reader reads the same characters from any of them.
        {"bcCodeEAN128", BARCODE_GS1_128},  {"bcCodeEAN128A", BARCODE_GS1_128},
        {"bcCodeEAN128B", BARCODE_GS1_128}, {"bcCodeEAN128C", BARCODE_GS1_128},
        {"bcGS1Code128", BARCODE_GS1_128},  {"bcCodeUSPSIntelligentMail", BARCODE_USPS_IMAIL},
        {"bcCodePlessey", BARCODE_PLESSEY}, {"bcPharmacode", BARCODE_PHARMA},
        {"bcDeutsche_Post_Identcode", BARCODE_DPIDENT}, {"bcDeutsche_Post_Leitcode", BARCODE_DPLEIT},
        // ITF-14: 2 of 5 interleaved of fourteen digits, the last a check digit (see encodeSymbol).
        {"bcCode_ITF_14", BARCODE_C25INTER},
    };
    for (const auto& k : kinds)
        if (barType.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) return k.symbology;
    return BARCODE_CODE128;
}

// Two-dimensional kinds; 0 when the kind cannot be drawn.
int symbology2DOf(const QString& barType) {
    static const struct { const char* name; int symbology; } kinds[] = {
        {"bcCodeQR", BARCODE_QRCODE},           {"bcCodeDataMatrix", BARCODE_DATAMATRIX},
        {"bcCodePDF417", BARCODE_PDF417},       {"bcCodeAztec", BARCODE_AZTEC},
        {"bcGS1DataMatrix", BARCODE_DATAMATRIX}, {"bcCodeMicroQR", BARCODE_MICROQR},
    };
    for (const auto& k : kinds)
        if (barType.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) return k.symbology;
    return 0;
}

// Kinds drawn with bars and spaces of two widths only, narrow and wide.
bool twoWidthKind(int symbology) {
    return symbology == BARCODE_CODE39 || symbology == BARCODE_EXCODE39 || symbology == BARCODE_C25INTER
           || symbology == BARCODE_C25IND || symbology == BARCODE_C25STANDARD || symbology == BARCODE_CODABAR;
}

// The bars of an encoded linear symbol: x and width in modules from its first bar, y and height
// as parts of the symbol's height. With wideRatio > 0 every bar or space wider than one module
// is made wideRatio modules wide.
std::vector<QRectF> barModules(const zint_symbol* sym, double wideRatio) {
    std::vector<QRectF> bars;
    double left = 0, right = 0;
    bool any = false;
    for (const zint_vector_rect* r = sym->vector->rectangles; r; r = r->next) {
        left = any ? qMin(left, double(r->x)) : r->x;
        right = any ? qMax(right, double(r->x + r->width)) : r->x + r->width;
        any = true;
    }
    if (!any || sym->width <= 0 || right <= left) return bars;
    const double unit = (right - left) / sym->width;
    const double height = qMax(1.0f, sym->vector->height);
    double pos = 0, lastEnd = left;
    std::vector<const zint_vector_rect*> rects;
    for (const zint_vector_rect* r = sym->vector->rectangles; r; r = r->next) rects.push_back(r);
    std::stable_sort(rects.begin(), rects.end(), [](const zint_vector_rect* a, const zint_vector_rect* b) { return a->x < b->x; });
    for (const zint_vector_rect* r : rects) {
        double gap = (r->x - lastEnd) / unit, w = r->width / unit;
        if (wideRatio > 0) {
            gap = qRound(gap) > 1 ? wideRatio : qRound(gap);
            w = qRound(w) > 1 ? wideRatio : 1;
        }
        pos += gap;
        bars.emplace_back(pos, r->y / height, w, r->height / height);
        pos += w;
        lastEnd = r->x + r->width;
    }
    return bars;
}

bool upcEanKind(int symbology) {
    return symbology == BARCODE_EANX || symbology == BARCODE_EANX_CHK || symbology == BARCODE_UPCA || symbology == BARCODE_UPCA_CHK
           || symbology == BARCODE_UPCE || symbology == BARCODE_UPCE_CHK;
}

// EAN and UPC symbols as they are printed: the guard bars reach down into the line of digits,
// the digits stand in their groups between the guards, EAN-13's first digit left of the bars,
// UPC's first and last digits outside them and smaller. Where each goes comes from libzint's
// vector output (its own units: bars from the top, guards longer, the digits' groups with
// their centres and widths); the symbol is scaled to the object as the other linear kinds are,
// the digits set in the view's font, smaller where a group would not fit its place.
void addUpcEanItems(const zint_symbol* sym, const View& view, const QRectF& rect, bool autoSize, double zoom, bool showText,
                    std::vector<PageItem>& out) {
    const zint_vector* vec = sym->vector;
    double barsLeft = 0, barsRight = 0, barH = 0, guardH = 0;
    bool any = false;
    for (const zint_vector_rect* r = vec->rectangles; r; r = r->next) {
        barsLeft = any ? qMin(barsLeft, double(r->x)) : r->x;
        barsRight = any ? qMax(barsRight, double(r->x + r->width)) : r->x + r->width;
        barH = any ? qMin(barH, double(r->height)) : r->height;
        guardH = qMax(guardH, double(r->height));
        any = true;
    }
    if (!any || sym->width <= 0 || barsRight <= barsLeft || barH <= 0 || vec->width <= 0) return;
    const double unit = (barsRight - barsLeft) / sym->width;   // vector units per module
    const double width = autoSize ? vec->width / unit * zoom : rect.width();
    const double sx = width / vec->width;

    // Each group of digits has its room: left of the bars up to where libzint ends it, right of
    // them from where it starts it, or between the long bars on either side of its centre.
    std::vector<std::pair<double, double>> longBars;
    for (const zint_vector_rect* r = vec->rectangles; r; r = r->next)
        if (r->height > barH + 0.01) longBars.emplace_back(r->x, r->x + r->width);
    struct Group {
        QString text;
        double from, to, size;   // vector units; size relative to the largest group's
        HAlign align;
    };
    std::vector<Group> groups;
    double largest = 0;
    for (const zint_vector_string* t = vec->strings; t; t = t->next) largest = qMax(largest, double(t->fsize));
    const double gap = unit / 2;
    if (showText)
        for (const zint_vector_string* t = vec->strings; t; t = t->next) {
            Group g{QString::fromUtf8(reinterpret_cast<const char*>(t->text), t->length), 0, 0, largest > 0 ? t->fsize / largest : 1, HAlign::Center};
            if (t->x < barsLeft) {
                g.from = 0;
                g.to = t->halign == 2 ? double(t->x) : barsLeft - gap;
                g.align = HAlign::Right;
            } else if (t->x > barsRight) {
                g.from = t->halign == 1 ? double(t->x) : barsRight + gap;
                g.to = vec->width;
                g.align = HAlign::Left;
            } else {
                g.from = barsLeft;
                g.to = barsRight;
                for (const auto& [start, end] : longBars) {
                    if (end <= t->x) g.from = qMax(g.from, end + gap);
                    if (start >= t->x) g.to = qMin(g.to, start - gap);
                }
            }
            if (g.to > g.from) groups.push_back(std::move(g));
        }
    // The digits are set in OCR-B, the face the symbologies print them in, at the view's size.
    TextFont font = textFontOf(view.font());
    font.family = QLatin1String(kUpcEanFamily);
    font.bold = font.italic = font.underline = font.strikeOut = false;
    double scale = 1;
    for (const Group& g : groups) {
        TextFont f = font;
        f.pixelSize = qMax(1, int(font.pixelSize * g.size));
        const double need = textWidth(f, g.text), room = (g.to - g.from) * sx;
        if (need > room && need > 0) scale = qMin(scale, room / need);
    }
    font.pixelSize = qMax(1, int(font.pixelSize * scale));
    const double textH = groups.empty() ? 0 : textLineHeight(font, 0);
    // Without digits the guards end at the object's bottom and the other bars above it, in
    // libzint's proportion; with them the other bars end above the digits and the guards
    // reach down between the groups as far as libzint has them.
    const double area = qMax(1.0, rect.height() - textH);
    const double barBottom = textH > 0 ? area : area * barH / guardH;
    const double guardBottom = textH > 0 && vec->height > barH ? area + (guardH - barH) / (vec->height - barH) * textH : area;
    BarsItem bars;
    bars.rect = QRectF(rect.left() + barsLeft * sx, rect.top(), (barsRight - barsLeft) * sx, guardBottom);
    for (const zint_vector_rect* r = vec->rectangles; r; r = r->next) {
        const bool guard = r->height > barH + 0.01;
        bars.bars.emplace_back(rect.left() + r->x * sx, rect.top() + r->y / guardH * barBottom, r->width * sx,
                               (guard ? guardBottom : barBottom) - r->y / guardH * barBottom);
    }
    out.push_back(std::move(bars));
    for (const Group& g : groups) {
        TextItem text;
        text.font = font;
        text.font.pixelSize = qMax(1, int(font.pixelSize * g.size));
        text.gapX = text.gapY = 0;
        text.lineHeight = textH;
        text.hAlign = g.align;
        text.rect = QRectF(rect.left() + g.from * sx, rect.bottom() - textH, (g.to - g.from) * sx, textH);
        text.lines = QStringList{g.text};
        out.push_back(std::move(text));
    }
}

}  // namespace

PictureBox PictureBox::of(const View& view, const QSizeF& size) {
    const Component* c = view.component();
    PictureBox box;
    box.size = size;
    box.fitted = c->boolean(QStringLiteral("Stretched"), true);
    box.centred = c->boolean(QStringLiteral("Center"));
    box.name = view.name();
    if (c->boolean(QStringLiteral("Transparent"))) box.transparent = colorFromTColor(colorAt(c, QStringLiteral("TransparentColor"), 0xFFFFFF));
    return box;
}

QImage withTransparentColor(const QImage& image, const QColor& key) {
    if (image.isNull() || !key.isValid()) return image;
    const QRgb rgb = key.rgb() & RGB_MASK;
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    bool keyed = false;
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & RGB_MASK) == rgb && qAlpha(line[x]) != 0) {
                line[x] = 0;
                keyed = true;
            }
        if ((y & 255) == 0) RunBudget::poll();
    }
    return keyed ? out : image;
}

namespace {

// Where a picture of natural size is decoded for a box (page pixels): a picture fitted into the
// box needs no more pixels than the box at print resolution; one drawn at its own size shows
// only the part the box holds (its top-left corner, or its middle when centred).
struct DecodeArea {
    QSize scaled;   // the whole picture at the size it is decoded at
    QRect clip;     // the part of it that is kept
};

// A picture's bytes as its decoder reads them, a piece at a time (the device is unbuffered, so
// each piece the decoder asks for is one read): each read polls the run's budget, so a stop is
// heard while a large picture decodes. What the poll raises may not pass through a decoder's C
// code: the read fails instead, and the error is raised once the decoder has returned.
class PolledBytes final : public QIODevice {
public:
    explicit PolledBytes(const QByteArray& bytes) : bytes_(bytes) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    qint64 size() const override { return bytes_.size(); }
    void raiseIfStopped() {
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        try {
            RunBudget::poll();
        } catch (const Exception&) {
            failure_ = std::current_exception();
            return -1;
        }
        const qint64 n = qMax<qint64>(0, qMin(maxSize, bytes_.size() - pos()));
        if (n > 0) memcpy(data, bytes_.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray& bytes_;
    std::exception_ptr failure_;
};

// The picture smoothly scaled to size a band of rows at a time, each band from the rows of the
// picture it covers, with a poll between the bands: scaling a large picture in one piece takes
// seconds in which a stop would not be heard.
QImage scaledInBands(const QImage& image, QSize size) {
    constexpr qint64 kBandPixels = 1 << 18;
    // A band is bounded by the pixels it makes and those it reads: a picture scaled down to a
    // small fraction reads many of its rows for each row made.
    const double rows = double(image.height()) / size.height();
    const qint64 perRow = qMax<qint64>(qMax(1, size.width()), qint64(std::ceil(rows * image.width())));
    const int band = int(qBound<qint64>(1, kBandPixels / perRow, qint64(size.height())));
    QImage out;
    for (int top = 0; top < size.height(); top += band) {
        RunBudget::poll();
        const int bottom = qMin(size.height(), top + band);
        const int from = qBound(0, int(std::floor(top * rows)), image.height() - 1);
        const int to = qBound(from + 1, int(std::ceil(bottom * rows)), image.height());
        QImage part = image.copy(0, from, image.width(), to - from).scaled(size.width(), bottom - top, Qt::IgnoreAspectRatio,
                                                                            Qt::SmoothTransformation);
        if (out.isNull()) {
            out = QImage(size, part.format());
            if (out.isNull()) RunBudget::outOfMemory(QStringLiteral("a picture scaled to %1 x %2 pixels").arg(size.width()).arg(size.height()));
        }
        if (part.format() != out.format()) part = part.convertToFormat(out.format());
        const size_t line = size_t(qMin(part.bytesPerLine(), out.bytesPerLine()));
        for (int y = 0; y < part.height(); ++y) memcpy(out.scanLine(top + y), part.constScanLine(y), line);
    }
    return out;
}

DecodeArea decodeArea(QSize natural, const PictureBox* box) {
    DecodeArea a{natural, QRect(QPoint(0, 0), natural)};
    if (!box) return a;
    const auto atLeastOne = [](double v) { return qMax(1, int(std::ceil(v))); };
    if (box->fitted) {
        const QSize most(atLeastOne(box->size.width() * kPrintScale), atLeastOne(box->size.height() * kPrintScale));
        if (natural.width() > most.width() || natural.height() > most.height()) {
            a.scaled = natural.scaled(most, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            a.clip = QRect(QPoint(0, 0), a.scaled);
        }
        return a;
    }
    const QSize shown = natural.boundedTo(QSize(atLeastOne(box->size.width()), atLeastOne(box->size.height())));
    const QPoint at = box->centred ? QPoint((natural.width() - shown.width()) / 2, (natural.height() - shown.height()) / 2) : QPoint();
    a.clip = QRect(at, shown);
    return a;
}

}  // namespace

QImage pictureImage(const PictureData& picture, QString& error, const PictureBox* box) {
    const QByteArray& b = picture.bytes;
    if (b.isEmpty()) return QImage();
    const QString what = box && !box->name.isEmpty() ? box->name + QStringLiteral(": the picture") : QStringLiteral("A picture");
    const auto tooLarge = [&error, &picture](QSize size) {
        if (qint64(size.width()) * size.height() <= kMaxPicturePixels) return false;
        error = QStringLiteral("the picture (%1) is %2 x %3 pixels, more than the %4 million pixels a picture may have")
                    .arg(picture.graphicClass.isEmpty() ? QStringLiteral("unnamed") : picture.graphicClass)
                    .arg(size.width()).arg(size.height()).arg(kMaxPicturePixels / 1'000'000);
        return true;
    };
    const QColor key = box ? box->transparent : QColor();
    if (isEnhancedMetafile(b)) {
        const DecodeArea a = decodeArea(enhancedMetafileSize(b), box);
        RunBudget::decode(qint64(a.clip.width()) * a.clip.height() * 4,
                            QStringLiteral("%1 (%2 x %3 pixels)").arg(what).arg(a.clip.width()).arg(a.clip.height()));
        return withTransparentColor(enhancedMetafileImage(b, a.scaled, a.clip, what, error), key);
    }
    if (isWindowsMetafile(b)) {
        // Drawn at its own size and scaled as an enhanced metafile is; the bitmaps it holds are
        // decoded whole and counted too.
        const QSize natural = windowsMetafileSize(b);
        const DecodeArea a = decodeArea(natural, box);
        qint64 bitmapPixels = 0;
        if (const QString fault = windowsMetafileFault(b, &bitmapPixels); !fault.isEmpty()) {
            error = QStringLiteral("the metafile cannot be read: ") + fault;
            return QImage();
        }
        RunBudget::decode((qint64(a.clip.width()) * a.clip.height() + bitmapPixels) * 4,
                          QStringLiteral("%1 (%2 x %3 pixels)").arg(what).arg(a.clip.width()).arg(a.clip.height()));
        return withTransparentColor(windowsMetafileImage(b, natural, a.scaled, a.clip, what, error), key);
    }
    PolledBytes buffer(b);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // The size the picture declares is checked, and what decoding it takes counted, before any
    // of it is decoded: most formats decode whole before they are scaled or cut.
    const QSize natural = reader.size();
    // A picture with a transparent colour is decoded at its own size and scaled once the colour
    // is out: scaling first would blend the colour into its neighbours, leaving a fringe.
    QSize scaleAfter;
    QRect clip;
    // A PNG is decoded here a row at a time, polling between the rows, and then cut or scaled
    // in bands: the toolkit's reader decodes it, converts it and scales it each in one piece,
    // in which a stop would be heard seconds late (a picture of one colour is a few kilobytes
    // read in a few reads).
    const bool png = isPng(b);
    if (natural.isValid() && !natural.isEmpty()) {
        if (tooLarge(natural)) return QImage();
        RunBudget::decode(qint64(natural.width()) * natural.height() * 4,
                            QStringLiteral("%1 (%2 x %3 pixels)").arg(what).arg(natural.width()).arg(natural.height()));
        const DecodeArea a = decodeArea(natural, box);
        if (a.scaled != natural && (key.isValid() || png)) scaleAfter = a.scaled;
        else if (a.scaled != natural) reader.setScaledSize(a.scaled);
        else if (a.clip.size() != natural && png) clip = a.clip;
        else if (a.clip.size() != natural) reader.setClipRect(a.clip);
    }
    // The toolkit's own bound on one image would refuse some that are allowed here; the
    // memory they take was counted against the run's budget above.
    reader.setAllocationLimit(int(kMaxPicturePixels * 4 / (1024 * 1024)) + 1);
    QImage image = png && natural.isValid() && !natural.isEmpty() ? decodePngInRows(b) : QImage();
    // What libpng refuses is left to the toolkit's reader, which may read it all the same.
    if (image.isNull()) image = reader.read();
    buffer.raiseIfStopped();
    if (!image.isNull() && clip.isValid()) image = image.copy(clip);
    if (image.isNull()) {
        if (natural.isValid() && !natural.isEmpty() && reader.error() == QImageReader::UnknownError)
            RunBudget::outOfMemory(QStringLiteral("%1 (%2 x %3 pixels)").arg(what).arg(natural.width()).arg(natural.height()));
        error = QStringLiteral("the picture data (%1) is not an image format that can be read")
                    .arg(picture.graphicClass.isEmpty() ? QStringLiteral("unnamed") : picture.graphicClass);
        return image;
    }
    if (!key.isValid() && !scaleAfter.isValid()) return image;
    // The keyed copy and the scaled one take memory of their own besides the decoded picture.
    if (key.isValid())
        RunBudget::allocate(qint64(image.width()) * image.height() * 4,
                            QStringLiteral("%1 (%2 x %3 pixels)").arg(what).arg(image.width()).arg(image.height()));
    const QImage keyed = key.isValid() ? withTransparentColor(image, key) : image;
    if (!scaleAfter.isValid()) return keyed;
    RunBudget::allocate(qint64(scaleAfter.width()) * scaleAfter.height() * 4,
                        QStringLiteral("%1 (%2 x %3 pixels)").arg(what).arg(scaleAfter.width()).arg(scaleAfter.height()));
    return scaledInBands(keyed, scaleAfter);
}

QImage pictureFile(const QString& path, QString& error, const PictureBox* box) {
    // An empty link (or one whose expressions give nothing) names no file at all.
    if (path.trimmed().isEmpty()) {
        error = QStringLiteral("it names no file");
        return QImage();
    }
    const QFileInfo info(path);
    // Only a plain file is read: a device or a pipe could give no end.
    if (!info.exists() || !info.isFile()) {
        error = (info.exists() ? QStringLiteral("its file \"%1\" is not a plain file") : QStringLiteral("its file \"%1\" does not exist")).arg(path);
        return QImage();
    }
    if (info.size() > kMaxPictureFileBytes) {
        error = QStringLiteral("its file \"%1\" holds %2 bytes, more than the limit of %3").arg(path).arg(info.size()).arg(kMaxPictureFileBytes);
        return QImage();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("its file \"%1\" cannot be read: %2").arg(path, file.errorString());
        return QImage();
    }
    // Read within the bound whatever the file grew to since it was measured.
    const QByteArray bytes = file.read(kMaxPictureFileBytes + 1);
    if (bytes.size() > kMaxPictureFileBytes) {
        error = QStringLiteral("its file \"%1\" holds more than %2 bytes").arg(path).arg(kMaxPictureFileBytes);
        return QImage();
    }
    QString why;
    const QImage image = pictureImage(PictureData{QString(), bytes}, why, box);
    if (image.isNull()) error = QStringLiteral("its file \"%1\" is not a picture that can be read%2").arg(path, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    return image;
}

namespace {

// A libzint symbol, deleted through the library it came from.
struct SymbolDeleter {
    const ZintLibrary* zint;
    void operator()(zint_symbol* sym) const { zint->Delete(sym); }
};
using SymbolPtr = std::unique_ptr<zint_symbol, SymbolDeleter>;

// A linear kind's check character: kinds whose check character is optional get one where the
// layout asks (CalcCheckSum); EAN, UPC and Code 128 always carry theirs.
void setCheckCharacter(zint_symbol* sym, const Component* c) {
    if (!propertyFlag(c, "CalcCheckSum")) return;
    switch (sym->symbology) {
    case BARCODE_C25INTER: case BARCODE_C25IND: case BARCODE_C25STANDARD: case BARCODE_CODE39:
    case BARCODE_EXCODE39: case BARCODE_CODABAR: sym->option_2 = 1; break;
    default: break;
    }
}

// A 2D code keeps the quiet zone it stores, in modules on each side (a QR code object's
// CodeParams.Margin); without one, the symbology's own. QR codes take the error correction
// level stored (ecL, ecM, ecQ, ecH).
void set2DOptions(zint_symbol* sym, const Component* c) {
    const bool qrObject = c->className() == QLatin1String("TfrxQRcode");
    const char* zone = qrObject ? "CodeParams.Margin" : c->has(QStringLiteral("BarProperties.QuietZone")) ? "BarProperties.QuietZone"
                                                    : c->has(QStringLiteral("QuietZone"))                  ? "QuietZone" : nullptr;
    if (zone) {
        sym->output_options = (sym->output_options & ~BARCODE_QUIET_ZONES) | BARCODE_NO_QUIET_ZONES;
        sym->whitespace_width = sym->whitespace_height = qBound(0, propertyInt(c, zone), 100);
    }
    static const char* const levels[] = {"ecL", "ecM", "ecQ", "ecH"};
    const QString level = c->attr(QStringLiteral("BarProperties.ErrorLevels"));
    for (int i = 0; i < 4; ++i)
        if ((sym->symbology == BARCODE_QRCODE || sym->symbology == BARCODE_MICROQR) && level.compare(QLatin1String(levels[i]), Qt::CaseInsensitive) == 0)
            sym->option_1 = i + 1;
}

// A new symbol of the view's kind with the options the layout stores, or null with error set.
SymbolPtr newSymbol(const ZintLibrary* zint, const View& view, int symbology, const QString& value, QString& error) {
    SymbolPtr sym(zint->Create(), SymbolDeleter{zint});
    if (!sym) { error = QStringLiteral("out of memory"); return sym; }
    const bool twoD = view.kind() == ViewKind::Barcode2D;
    sym->symbology = symbology;
    // An EAN value of 8 or 13 digits carries its check digit (7 or 12 digits get one added).
    if (sym->symbology == BARCODE_EANX && (value.size() == 8 || value.size() == 13)) sym->symbology = BARCODE_EANX_CHK;
    const Component* c = view.component();
    // EAN and UPC digits are placed by libzint; other kinds get one line of text below.
    sym->show_hrt = !twoD && upcEanKind(sym->symbology) && propertyFlag(c, "ShowText") ? 1 : 0;
    sym->input_mode = UNICODE_MODE;
    sym->output_options |= twoD ? BARCODE_QUIET_ZONES : BARCODE_NO_QUIET_ZONES;
    if (twoD) set2DOptions(sym.get(), c);
    else setCheckCharacter(sym.get(), c);
    return sym;
}

// ITF-14 takes thirteen digits and adds the GS1 check digit (weights 3 and 1 from the right);
// fourteen are taken as they stand.
QString withItf14Check(const QString& value) {
    if (value.size() != 13) return value;
    int sum = 0;
    for (int i = 0; i < 13; ++i) {
        if (!value[i].isDigit()) return value;
        sum += value[i].digitValue() * ((13 - i) % 2 == 1 ? 3 : 1);
    }
    return value + QChar(u'0' + (10 - sum % 10) % 10);
}

// EAN-128 and GS1-128 values: application identifiers in brackets or parentheses, as printed;
// a value without them is the data after the FNC1 as it stands (its first two digits read as
// the identifier, which changes nothing in the bars). The identifiers' contents are not checked,
// as the data carries whatever the application puts there.
QString gs1Input(zint_symbol* sym, const QString& value) {
    sym->input_mode = GS1_MODE | GS1NOCHECK_MODE;
    if (value.startsWith(QLatin1Char('('))) sym->input_mode |= GS1PARENS_MODE;
    if (value.startsWith(QLatin1Char('(')) || value.startsWith(QLatin1Char('[')) || value.size() < 3) return value;
    if (!value[0].isDigit() || !value[1].isDigit()) return value;
    return QLatin1Char('[') + value.left(2) + QLatin1Char(']') + value.mid(2);
}

// The bytes of a 2D code's text as its Encoding names them: qrAuto (and a name not known) and
// qrUTF8NoBOM its UTF-8 bytes, qrUTF8BOM the same after the byte order mark EF BB BF,
// qrISO88591 its Latin-1 bytes (letters Latin-1 does not hold left out), qrNumeric its digits
// and qrAlphanumeric the characters of the QR code's alphanumeric set (0-9, A-Z, space and
// $%*+-./:), the others left out.
QByteArray codeBytes2D(const QString& text, const QString& encoding) {
    const auto is = [&](const char* name) { return encoding.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("qrUTF8BOM")) return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    if (is("qrISO88591") || is("qrNumeric") || is("qrAlphanumeric")) {
        const auto keep = [&](QChar c) {
            if (is("qrNumeric")) return c >= u'0' && c <= u'9';
            if (is("qrAlphanumeric")) return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || QStringView(u" $%*+-./:").contains(c);
            return c.unicode() <= 0xFF;
        };
        QByteArray bytes;
        bytes.reserve(text.size());
        for (QChar c : text)
            if (keep(c)) bytes.append(char(c.unicode()));
        return bytes;
    }
    return text.toUtf8();
}

// Encodes the value into the symbol's vector form; Refused with libzint's words in error when it
// will not take the value, Failed when it runs out of memory.
BarcodeResult encodeSymbol(const ZintLibrary* zint, zint_symbol* sym, const View& view, const QString& value, QString& error) {
    // UPC-E of number system 1: six digits take the system's digit in front.
    QString encoded = value;
    const QString barType = view.barType();
    if (barType.compare(QLatin1String("bcCodeUPC_E1"), Qt::CaseInsensitive) == 0 && encoded.size() == 6) encoded.prepend(QLatin1Char('1'));
    if (barType.compare(QLatin1String("bcCode_ITF_14"), Qt::CaseInsensitive) == 0) encoded = withItf14Check(encoded);
    if (sym->symbology == BARCODE_GS1_128) encoded = gs1Input(sym, encoded);
    QByteArray data;
    if (view.kind() == ViewKind::Barcode2D) {
        data = codeBytes2D(encoded, view.component()->attr(QStringLiteral("BarProperties.Encoding")));
        // Bytes as they stand, with no ECI: libzint would otherwise put letters Latin-1 does not
        // hold into Shift JIS (Cyrillic too), which a reader of a payment code ("ST00012|Name=...",
        // whose 2 declares UTF-8) cannot read.
        if (std::any_of(data.cbegin(), data.cend(), [](char b) { return quint8(b) > 0x7F; }))
            sym->input_mode = (sym->input_mode & ~0x07) | DATA_MODE;
    } else {
        data = encoded.toUtf8();
    }
    const int rc = zint->Encode_and_Buffer_Vector(sym, reinterpret_cast<const unsigned char*>(data.constData()), data.size(), 0);
    if (rc >= ZINT_ERROR || !sym->vector) {
        error = QString::fromLatin1(sym->errtxt);
        if (rc == ZINT_ERROR_MEMORY || (rc < ZINT_ERROR && !sym->vector)) {
            if (error.isEmpty()) error = QStringLiteral("out of memory");
            return BarcodeResult::Failed;
        }
        return BarcodeResult::Refused;
    }
    return BarcodeResult::Drawn;
}

// The side of a 2D code's module in pixels: a QR code object's CodeParams.PixelSize, else
// BarProperties.PixelSize at the object's Zoom. Layouts store objects as large as their symbol
// at that size.
double moduleSize2D(const Component* c) {
    const double size = c->className() == QLatin1String("TfrxQRcode")
                            ? propertyNumber(c, "CodeParams.PixelSize")
                            : propertyNumber(c, "BarProperties.PixelSize") * propertyNumber(c, "Zoom");
    return size > 0 ? qMin(size, 1000.0) : 2;
}

// A code's text set in one line no wider than width: smaller where the view's font would be
// wider.
void fitCodeText(TextFont& font, const QString& value, double width) {
    const double textW = textWidth(font, value);
    if (textW > width && textW > 0) font.pixelSize = qMax(1, int(font.pixelSize * width / textW));
    while (font.pixelSize > 1 && textWidth(font, value) > width) --font.pixelSize;
}

// Square modules of the view's module size at the object's top-left; without AutoSize a symbol
// larger than its object is scaled down evenly to fit it. The symbol's runs of dark modules are
// stacked into fewer rectangles first (see mergeStackedBars). With ShowText (a 2D code view's;
// a QR code object of its own class has none) the value prints in one line under the symbol,
// centred on it, in the view's font; FontScaled sizes it with the symbol, set smaller where it is
// wider, as a linear code's text is. Without AutoSize the line takes its room in the object
// first.
void add2DBars(const zint_symbol* sym, const View& view, const QString& value, const QRectF& rect, std::vector<PageItem>& out) {
    const Component* c = view.component();
    const bool showText = c->className() == QLatin1String("TfrxBarcode2DView") && propertyFlag(c, "ShowText");
    const bool autoSize = propertyFlag(c, "AutoSize");
    TextItem text;
    text.font = textFontOf(view.font());
    text.gapX = text.gapY = 0;
    text.hAlign = HAlign::Center;
    text.lineHeight = textLineHeight(text.font, 0);
    BarsItem bars;
    const double vw = qMax(1.0f, sym->vector->width), vh = qMax(1.0f, sym->vector->height);
    // libzint's vector form has two units a module at its scale of 1.
    double scale = moduleSize2D(c) / (2.0 * qMax(0.01f, sym->scale));
    if (!autoSize) {
        const double room = qMax(1.0, rect.height() - (showText ? text.lineHeight : 0));
        scale = qMin(scale, qMin(rect.width() / vw, room / vh));
    }
    bars.rect = QRectF(rect.left(), rect.top(), vw * scale, vh * scale);
    std::vector<QRectF> runs;
    for (const zint_vector_rect* r = sym->vector->rectangles; r; r = r->next) runs.emplace_back(r->x, r->y, r->width, r->height);
    runs = mergeStackedBars(std::move(runs));
    bars.bars.reserve(runs.size());
    for (const QRectF& r : runs)
        bars.bars.emplace_back(rect.left() + r.x() * scale, rect.top() + r.y() * scale, r.width() * scale, r.height() * scale);
    const QRectF symbol = bars.rect;
    out.push_back(std::move(bars));
    if (!showText) return;
    if (propertyFlag(c, "FontScaled")) {
        fitCodeText(text.font, value, symbol.width());
        text.lineHeight = textLineHeight(text.font, 0);
    }
    // A line wider than the symbol stands centred on it all the same.
    const double width = qMax(symbol.width(), textWidth(text.font, value));
    text.rect = QRectF(symbol.center().x() - width / 2, symbol.bottom(), width, text.lineHeight);
    text.lines = QStringList{value};
    out.push_back(std::move(text));
}

// Linear kinds other than EAN and UPC: the bars in modules from the left edge (kinds of two bar
// widths take the layout's ratio of wide to narrow, 2 when it gives none), then the value in
// one line below them, set smaller where it is wider than the symbol.
void addLinearBars(const zint_symbol* sym, const View& view, const QString& value, const QRectF& rect, bool autoSize, double zoom,
                   std::vector<PageItem>& out) {
    const Component* c = view.component();
    const bool showText = propertyFlag(c, "ShowText");
    double ratio = propertyNumber(c, "WideBarRatio");
    if (!(ratio > 1)) ratio = 2;
    const std::vector<QRectF> modules = barModules(sym, twoWidthKind(sym->symbology) ? ratio : 0);
    double symbolModules = 0;
    for (const QRectF& m : modules) symbolModules = qMax(symbolModules, m.right());
    if (symbolModules <= 0) return;
    const double width = autoSize ? symbolModules * zoom : rect.width();
    TextItem text;
    text.font = textFontOf(view.font());
    text.gapX = text.gapY = 0;
    text.hAlign = HAlign::Center;
    if (showText) fitCodeText(text.font, value, width);
    text.lineHeight = textLineHeight(text.font, 0);
    const double textHeight = showText ? text.lineHeight : 0;
    BarsItem bars;
    bars.rect = QRectF(rect.left(), rect.top(), width, qMax(1.0, rect.height() - textHeight));
    const double sx = width / symbolModules;
    const double sy = bars.rect.height();
    for (const QRectF& m : modules)
        bars.bars.emplace_back(rect.left() + m.x() * sx, rect.top() + m.y() * sy, m.width() * sx, m.height() * sy);
    out.push_back(std::move(bars));
    if (showText) {
        text.rect = QRectF(rect.left(), rect.bottom() - textHeight, width, textHeight);
        text.lines = QStringList{value};
        out.push_back(std::move(text));
    }
}

// Rotation of a linear code: a quarter turn counter-clockwise (90, 180, 270), or none.
int quarterTurn(int rotation) {
    const int r = ((rotation % 360) + 360) % 360;
    return r == 90 || r == 180 || r == 270 ? r : 0;
}

// The items from first on, laid out level in the box level (its top-left the object's), turned
// counter-clockwise by turn degrees into the object: the bars' top goes to the object's left at
// 90 degrees, to its right at 270. An auto-sized symbol longer than its box makes the turned
// object longer, from its top-left corner.
void turnItems(std::vector<PageItem>& out, size_t first, const QRectF& level, int turn) {
    const QPointF o = level.topLeft();
    double w = level.width();
    for (size_t i = first; i < out.size(); ++i) w = qMax(w, itemRect(out[i]).right() - o.x());
    const double h = level.height();
    const auto map = [&](const QPointF& p) {
        const double x = p.x() - o.x(), y = p.y() - o.y();
        switch (turn) {
        case 90: return o + QPointF(y, w - x);
        case 180: return o + QPointF(w - x, h - y);
        default: return o + QPointF(h - y, x);
        }
    };
    const auto mapRect = [&](const QRectF& r) { return QRectF(map(r.topLeft()), map(r.bottomRight())).normalized(); };
    for (size_t i = first; i < out.size(); ++i) {
        if (auto* bars = std::get_if<BarsItem>(&out[i])) {
            bars->rect = mapRect(bars->rect);
            for (QRectF& bar : bars->bars) bar = mapRect(bar);
        } else if (auto* text = std::get_if<TextItem>(&out[i])) {
            text->rect = mapRect(text->rect);
            text->rotation = turn;
        }
    }
}

}  // namespace

std::vector<QRectF> mergeStackedBars(std::vector<QRectF> bars) {
    // Rectangles of one left edge and width, each starting where the one before ends, become one.
    // Edges compare within a small tolerance, as the symbol's coordinates are floats.
    const auto same = [](double a, double b) { return std::abs(a - b) <= 1e-6 * qMax(1.0, qMax(std::abs(a), std::abs(b))); };
    std::sort(bars.begin(), bars.end(), [](const QRectF& a, const QRectF& b) {
        if (a.x() != b.x()) return a.x() < b.x();
        if (a.width() != b.width()) return a.width() < b.width();
        return a.y() < b.y();
    });
    std::vector<QRectF> merged;
    merged.reserve(bars.size());
    for (const QRectF& bar : bars) {
        if (!merged.empty()) {
            QRectF& last = merged.back();
            if (same(last.x(), bar.x()) && same(last.width(), bar.width()) && same(last.bottom(), bar.top())) {
                last.setBottom(qMax(last.bottom(), bar.bottom()));
                continue;
            }
        }
        merged.push_back(bar);
    }
    return merged;
}

QString barcodeText(const View& view) {
    const QString hex = view.component()->attr(QStringLiteral("HexData")).trimmed();
    if (hex.isEmpty() || hex.size() % 4 != 0) return view.text();
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    // fromHex skips what is not a hex digit; such data is not read.
    if (bytes.size() * 2 != hex.size()) return view.text();
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(quint8(bytes[2 * i]) | quint8(bytes[2 * i + 1]) << 8));
    return text;
}

BarcodeResult addBarcodeItems(const View& view, const QString& value, const QRectF& rect, std::vector<PageItem>& out, QString& error) {
    if (value.isEmpty()) return BarcodeResult::Drawn;
    const bool twoD = view.kind() == ViewKind::Barcode2D;
    const int symbology = twoD ? symbology2DOf(view.barType()) : symbologyOf(view.barType());
    if (!symbology) {
        error = QStringLiteral("bar type \"%1\" is not supported").arg(view.barType());
        return BarcodeResult::Refused;
    }
    const ZintLibrary* zint = zintLibrary(error);
    if (!zint) return BarcodeResult::Failed;
    const SymbolPtr sym = newSymbol(zint, view, symbology, value, error);
    if (!sym) return BarcodeResult::Failed;
    if (const BarcodeResult encoded = encodeSymbol(zint, sym.get(), view, value, error); encoded != BarcodeResult::Drawn) return encoded;
    // Encoding takes time with the symbol's modules (a 2D symbol of a long text is a hundred
    // times the work of a short one): each module is a step of the run, so a list that encodes
    // large symbols row after row ends with the budget's error within seconds, while a small
    // symbol costs about what its row and its item bring.
    RunBudget::steps(qint64(sym->rows) * sym->width, RunBudget::Step::Object);
    const size_t first = out.size();
    if (twoD) {
        add2DBars(sym.get(), view, value, rect, out);
    } else {
        // Auto-sized: a module is Zoom pixels wide and the object takes the symbol's width;
        // otherwise the symbol is stretched over the object. A turned symbol is laid out level in
        // its object's sides swapped, then turned into the object.
        const bool autoSize = propertyFlag(view.component(), "AutoSize");
        double zoom = propertyNumber(view.component(), "Zoom");
        if (!(zoom > 0)) zoom = 1;
        const int turn = quarterTurn(view.rotation());
        const QRectF level = turn == 90 || turn == 270 ? QRectF(rect.topLeft(), rect.size().transposed()) : rect;
        if (upcEanKind(sym->symbology)) addUpcEanItems(sym.get(), view, level, autoSize, zoom, propertyFlag(view.component(), "ShowText"), out);
        else addLinearBars(sym.get(), view, value, level, autoSize, zoom, out);
        if (turn != 0) turnItems(out, first, level, turn);
    }
    // ColorBar: the colour of the bars (black by default); the text under them is in the
    // object's Font.Color.
    const QColor color = colorFromTColor(colorAt(view.component(), QStringLiteral("ColorBar"), 0));
    const QColor textColor = colorFromTColor(view.font().color);
    for (size_t i = first; i < out.size(); ++i) {
        if (auto* bars = std::get_if<BarsItem>(&out[i]); bars && color.isValid()) bars->color = color;
        if (auto* text = std::get_if<TextItem>(&out[i]); text && textColor.isValid()) text->color = textColor;
    }
    return BarcodeResult::Drawn;
}

}  // namespace rpt
