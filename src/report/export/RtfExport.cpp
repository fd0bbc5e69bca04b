// RTF with positioned frames, one section per page, the body written a page at a time.
#include "RtfExport.h"
#include "AtomicSave.h"
#include "ExportPictures.h"
#include "RtlExceptions.h"
#include <QDir>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cmath>
#include <map>

namespace rpt {

namespace {

long tw(double pixels) { return std::lround(pixels * 15); }

// Text with RTF's special characters escaped and everything outside 7-bit ASCII as \uN?.
QByteArray rtfText(const QString& s) {
    QByteArray out;
    out.reserve(s.size());
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u < 0x20) {
            continue;
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
    return out;
}

class RtfWriter {
public:
    int font(const QString& family) {
        auto it = fonts_.find(family);
        if (it == fonts_.end()) it = fonts_.emplace(family, int(fonts_.size())).first;
        return it->second;
    }
    int color(const QColor& c) {
        const QRgb rgb = c.rgb() & 0xFFFFFF;
        auto it = colors_.find(rgb);
        if (it == colors_.end()) it = colors_.emplace(rgb, int(colors_.size()) + 1).first;   // 0 is "auto"
        return it->second;
    }

    QByteArray header(const PreparedReport& report) const {
        QByteArray h = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
        std::vector<QString> byIndex(fonts_.size());
        for (const auto& [family, i] : fonts_) byIndex[size_t(i)] = family;
        for (size_t i = 0; i < byIndex.size(); ++i) h += "{\\f" + QByteArray::number(qsizetype(i)) + "\\fnil " + rtfText(byIndex[i]) + ";}";
        h += "}\n{\\colortbl;";
        std::vector<QRgb> colors(colors_.size());
        for (const auto& [rgb, i] : colors_) colors[size_t(i - 1)] = rgb;
        for (QRgb c : colors)
            h += "\\red" + QByteArray::number(qRed(c)) + "\\green" + QByteArray::number(qGreen(c)) + "\\blue" + QByteArray::number(qBlue(c)) + ';';
        h += "}\n{\\info{\\title " + rtfText(report.title) + "}{\\author " + rtfText(report.author) + "}}\n";
        h += "\\viewkind1\\margl0\\margr0\\margt0\\margb0\n";
        return h;
    }

    // A frame paragraph's position: the frame is the rectangle, exact height.
    static QByteArray frame(const QRectF& r) {
        return "\\pard\\plain\\phpg\\pvpg\\posx" + QByteArray::number(qint64(tw(r.left()))) + "\\posy" + QByteArray::number(qint64(tw(r.top())))
               + "\\absw" + QByteArray::number(qint64(std::max(1L, tw(r.width())))) + "\\absh-" + QByteArray::number(qint64(std::max(1L, tw(r.height()))))
               + "\\dxfrtext0\\dfrmtxtx0\\dfrmtxty0\\nowrap\\sa0\\sb0";
    }

    QByteArray border(const char* side, const Pen& pen) {
        const char* style = pen.style == LineStyle::Double ? "\\brdrdb" : pen.style == LineStyle::Dash ? "\\brdrdash"
                            : pen.style == LineStyle::Dot ? "\\brdrdot" : pen.style == LineStyle::DashDot ? "\\brdrdashd"
                            : pen.style == LineStyle::DashDotDot ? "\\brdrdashdd" : "\\brdrs";
        return QByteArray("\\brdr") + side + style + "\\brdrw" + QByteArray::number(qint64(std::clamp(tw(pen.width), 1L, 75L)))
               + "\\brsp0\\brdrcf" + QByteArray::number(color(pen.color));
    }

    QByteArray borders(const FrameItem* f) {
        QByteArray b;
        if (!f) return b;
        if (f->top) b += border("t", f->topPen);
        if (f->left) b += border("l", f->leftPen);
        if (f->bottom) b += border("b", f->bottomPen);
        if (f->right) b += border("r", f->rightPen);
        return b;
    }

    QByteArray text(const TextItem& t, const FrameItem* f, const FillItem* fill) {
        const double textHeight = t.lines.size() * t.lineHeight;
        const double room = t.rect.height() - 2 * t.gapY;
        double top = t.gapY;
        if (t.vAlign == VAlign::Center) top += std::max(0.0, (room - textHeight) / 2);
        else if (t.vAlign == VAlign::Bottom) top += std::max(0.0, room - textHeight);
        QByteArray p = frame(t.rect);
        // A text turned a quarter flows up or down its frame.
        if (t.rotation == 90) p += "\\frmtxbtlr";
        else if (t.rotation == 270) p += "\\frmtxtbrl";
        p += borders(f);
        if (fill) p += "\\cbpat" + QByteArray::number(color(fill->color));
        p += t.hAlign == HAlign::Right ? "\\qr" : t.hAlign == HAlign::Center ? "\\qc" : t.hAlign == HAlign::Justify ? "\\qj" : "\\ql";
        p += "\\li" + QByteArray::number(qint64(tw(t.gapX))) + "\\ri" + QByteArray::number(qint64(tw(t.gapX)));
        p += "\\sl-" + QByteArray::number(qint64(tw(t.lineHeight))) + "\\slmult0";
        // The first line's offset from the top of the frame as space before it.
        p += "\\sb" + QByteArray::number(qint64(tw(top))) + '\n';
        p += "{\\f" + QByteArray::number(font(t.font.family)) + "\\fs" + QByteArray::number(qint64(std::max(2L, std::lround(t.font.pixelSize * 1.5))));
        if (t.font.bold) p += "\\b";
        if (t.font.italic) p += "\\i";
        if (t.font.underline) p += "\\ul";
        if (t.font.strikeOut) p += "\\strike";
        p += "\\cf" + QByteArray::number(color(t.color)) + ' ';
        for (int i = 0; i < t.lines.size(); ++i) {
            if (i > 0) p += "\\line ";
            p += rtfText(t.lines[i]);
        }
        p += "}\\par\n";
        return p;
    }

    QByteArray box(const QRectF& r, const FrameItem* f, const FillItem* fill) {
        QByteArray p = frame(r) + borders(f);
        if (fill) p += "\\cbpat" + QByteArray::number(color(fill->color));
        return p + "{\\fs2\\par}\n";
    }

    QByteArray line(const LineItem& l) {
        const bool across = l.from.y() == l.to.y();
        const QRectF r = QRectF(l.from, l.to).normalized();
        FrameItem f;
        f.top = across;
        f.left = !across;
        f.topPen = f.leftPen = l.pen;
        return box(QRectF(r.topLeft(), QSizeF(across ? r.width() : 1, across ? 1 : r.height())), &f, nullptr);
    }

    QByteArray picture(const QImage& image, const QRectF& r) {
        const QByteArray png = pngBytes(image);
        QByteArray p = frame(r) + "{\\pict\\pngblip\\picw" + QByteArray::number(image.width()) + "\\pich" + QByteArray::number(image.height())
                       + "\\picwgoal" + QByteArray::number(qint64(tw(r.width()))) + "\\pichgoal" + QByteArray::number(qint64(tw(r.height()))) + '\n';
        const QByteArray hex = png.toHex();
        for (qsizetype i = 0; i < hex.size(); i += 128) p += hex.mid(i, 128) + '\n';
        return p + "}\\par\n";
    }

private:
    std::map<QString, int> fonts_;
    std::map<QRgb, int> colors_;
};

QByteArray sectionOf(const PreparedPage& page) {
    const QSizeF size = page.sizePixels();
    QByteArray s = "\\sectd\\sbkpage\\pgwsxn" + QByteArray::number(qint64(tw(size.width()))) + "\\pghsxn"
                   + QByteArray::number(qint64(tw(size.height()))) + "\\marglsxn0\\margrsxn0\\margtsxn0\\margbsxn0";
    if (size.width() > size.height()) s += "\\lndscpsxn";
    return s + '\n';
}

// The body goes to a temporary file as the pages come: the font and colour tables it names are
// known only at the end, and precede it.
void writeRtf(const PreparedReport& report, QIODevice& out) {
    RtfWriter w;
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/rivlet-rtf-XXXXXX"));
    if (!file.open()) throw EInOutError(QStringLiteral("Cannot create a temporary file: %1").arg(file.errorString()));
    QByteArray body;
    auto flush = [&] {
        if (!WriteAll(file, body)) throw EInOutError(QStringLiteral("Cannot write a temporary file: %1").arg(file.errorString()));
        body.clear();
    };
    for (size_t n = 0; n < report.pages.size(); ++n) {
        flush();
        const PreparedPage& page = report.pages[n];
        if (n > 0) body += "\\sect\n";
        body += sectionOf(page);
        // Frames and fills on a text's own rectangle go with that text.
        std::map<std::tuple<long, long, long, long>, const TextItem*> texts;
        auto key = [](const QRectF& r) { return std::make_tuple(tw(r.left()), tw(r.top()), tw(r.width()), tw(r.height())); };
        for (const PageItem& it : page.items)
            if (const auto* t = std::get_if<TextItem>(&it); t && t->rotation == 0) texts.emplace(key(t->rect), t);
        std::map<const TextItem*, const FrameItem*> frames;
        std::map<const TextItem*, const FillItem*> fills;
        for (const PageItem& it : page.items) {
            if (const auto* f = std::get_if<FrameItem>(&it); f && texts.count(key(f->rect))) frames[texts[key(f->rect)]] = f;
            if (const auto* f = std::get_if<FillItem>(&it); f && texts.count(key(f->rect))) fills[texts[key(f->rect)]] = f;
        }
        for (const PageItem& it : page.items) {
            if (const auto* t = std::get_if<TextItem>(&it)) {
                if (t->rotation == 0 || t->rotation == 90 || t->rotation == 270) {
                    const auto f = frames.find(t);
                    const auto fill = fills.find(t);
                    body += w.text(*t, f == frames.end() ? nullptr : f->second, fill == fills.end() ? nullptr : fill->second);
                } else {
                    body += w.picture(drawnItem(it, t->rect), t->rect);
                }
            } else if (const auto* f = std::get_if<FrameItem>(&it)) {
                if (!texts.count(key(f->rect))) body += w.box(f->rect, f, nullptr);
            } else if (const auto* f = std::get_if<FillItem>(&it)) {
                if (!texts.count(key(f->rect)) && f->color.isValid() && f->color.alpha() > 0) body += w.box(f->rect, nullptr, f);
            } else if (const auto* l = std::get_if<LineItem>(&it); l && (l->from.y() == l->to.y() || l->from.x() == l->to.x())) {
                body += w.line(*l);
            } else if (const auto* p = std::get_if<PictureItem>(&it)) {
                const PlacedPicture placed = placedPicture(*p);
                if (!placed.image.isNull() && !placed.rect.isEmpty()) body += w.picture(placed.image, placed.rect);
            } else {
                const double pw = std::holds_alternative<LineItem>(it) ? std::get<LineItem>(it).pen.width : 0;
                const QRectF bounds = itemRect(it).adjusted(-pw, -pw, pw, pw);
                body += w.picture(drawnItem(it, bounds), bounds);
            }
        }
    }
    flush();
    const QByteArray header = w.header(report);
    if (!FlushAll(file) || !file.seek(0))
        throw EInOutError(QStringLiteral("Cannot write a temporary file: %1").arg(file.errorString()));
    if (!WriteAll(out, header)) throw EInOutError(QStringLiteral("Cannot write the file: %1").arg(out.errorString()));
    copyDevice(file, out);
    if (!WriteAll(out, "}\n", 2)) throw EInOutError(QStringLiteral("Cannot write the file: %1").arg(out.errorString()));
}

}  // namespace

void exportRtf(const PreparedReport& report, const ExportOptions& options) {
    const QString target = exportTarget(options);
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    writeRtf(report, out);
    if (!CommitSaveFile(out))
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    finishExport(options, target);
}

}  // namespace rpt
