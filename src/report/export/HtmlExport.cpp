// HTML export with absolutely positioned items and PNG pictures beside the page, written a page at
// a time.
#include "HtmlExport.h"
#include "budget/RunBudget.h"
#include "AtomicSave.h"
#include "ExportPictures.h"
#include "RtlExceptions.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <map>

namespace rpt {

namespace {

QString px(double v) {
    static const QRegularExpression trailingZeros(QStringLiteral("\\.?0+$"));
    return QString::number(v, 'f', 2).remove(trailingZeros) + QStringLiteral("px");
}

QString box(const QRectF& r) {
    return QStringLiteral("left:%1;top:%2;width:%3;height:%4;")
        .arg(px(r.left()), px(r.top()), px(r.width()), px(r.height()));
}

QString cssColor(const QColor& c) { return c.name(QColor::HexRgb); }

QString border(const Pen& pen) {
    const char* style = pen.style == LineStyle::Solid ? "solid"
                        : pen.style == LineStyle::Double ? "double"
                        : isDotted(pen.style) ? "dotted" : "dashed";
    return QStringLiteral("%1 %2 %3").arg(px(std::max(1.0, pen.width)), QLatin1String(style), cssColor(pen.color));
}

// A family name as a quoted CSS string: only characters that cannot end the string or the rule.
QString cssFamily(const QString& family) {
    QString safe;
    for (QChar c : family)
        if (c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_') safe += c;
    return QStringLiteral("'%1'").arg(safe);
}

const char* alignName(HAlign a) {
    switch (a) {
    case HAlign::Right: return "right";
    case HAlign::Center: return "center";
    case HAlign::Justify: return "justify";
    default: return "left";
    }
}

// A piece of turned rich text placed at r turns with its memo's box: about the box's centre,
// which the origin of its transform names from r's corner.
QString turnStyle(int turn, const QRectF& turnBox, const QRectF& r) {
    if (turn == 0) return {};
    const QPointF origin = turnBox.center() - r.topLeft();
    return QStringLiteral("transform-origin:%1 %2;transform:rotate(%3deg);").arg(px(origin.x()), px(origin.y())).arg(-turn);
}

QString textDiv(const TextItem& t) {
    // A turned text is laid out upright in its box turned back, and turned about the centre.
    const bool quarter = t.rotation == 90 || t.rotation == 270;
    const QRectF upright = quarter ? QRectF(0, 0, t.rect.height(), t.rect.width()) : QRectF(t.rect);
    const QRectF placed = quarter ? QRectF(t.rect.center() - upright.center(), upright.size()) : upright;
    const double textHeight = t.lines.size() * t.lineHeight;
    const double room = placed.height() - 2 * t.gapY;
    double top = t.gapY;
    if (t.vAlign == VAlign::Center) top += std::max(0.0, (room - textHeight) / 2);
    else if (t.vAlign == VAlign::Bottom) top += std::max(0.0, room - textHeight);
    QString style = box(placed);
    if (t.rotation != 0) style += QStringLiteral("transform:rotate(%1deg);").arg(-t.rotation);
    style += turnStyle(t.turn, t.turnBox, placed);
    style += QStringLiteral("padding:%1 %2 0 %2;font-family:%3;font-size:%4;line-height:%5;color:%6;text-align:%7;")
                 .arg(px(top), px(t.gapX), cssFamily(t.font.family), px(t.font.pixelSize), px(t.lineHeight),
                      cssColor(t.color), QLatin1String(alignName(t.hAlign)));
    if (t.font.bold) style += QStringLiteral("font-weight:bold;");
    if (t.font.italic) style += QStringLiteral("font-style:italic;");
    if (t.font.charSpacing != 0) style += QStringLiteral("letter-spacing:%1;").arg(px(t.font.charSpacing));
    if (t.rightToLeft) style += QStringLiteral("direction:rtl;");
    if (t.font.underline || t.font.strikeOut)
        style += QStringLiteral("text-decoration:%1;").arg(t.font.underline && t.font.strikeOut ? QStringLiteral("underline line-through")
                                                           : t.font.underline ? QStringLiteral("underline") : QStringLiteral("line-through"));
    QStringList lines;
    for (const QString& l : t.lines) lines += l.toHtmlEscaped();
    return QStringLiteral("<div class=\"t\" style=\"%1\">%2</div>\n").arg(style, lines.join(QStringLiteral("<br>")));
}

class HtmlWriter {
public:
    HtmlWriter(const QString& target) : folder_(htmlPictureFolder(target)) {}

    QString pictures(const PageItem& item, QRectF rect) {
        QImage image;
        QString turned;
        if (const auto* p = std::get_if<PictureItem>(&item)) {
            PlacedPicture placed = placedPicture(*p);
            if (placed.image.isNull() || placed.rect.isEmpty()) return {};
            image = std::move(placed.image);   // the picture at its own resolution, scaled by the browser
            rect = placed.rect;
            turned = turnStyle(p->turn, p->turnBox, rect);
        } else {
            rect = shownBounds(item, rect);
            if (rect.isEmpty()) return {};
            image = drawnItem(item, rect);
        }
        // The same picture on every page (a logo, a drawn shape) is one file.
        const QByteArray png = pngBytes(image);
        const QByteArray key = QCryptographicHash::hash(png, QCryptographicHash::Sha1);
        auto known = files_.find(key);
        if (known == files_.end()) {
            if (files_.empty()) {
                created_ = !QFileInfo::exists(folder_);
                if (created_ && !QDir().mkpath(folder_))
                    throw EFOpenError(QStringLiteral("Cannot create folder \"%1\"").arg(QDir::toNativeSeparators(folder_)));
            }
            known = files_.emplace(key, QStringLiteral("img%1.png").arg(files_.size() + 1)).first;
            saveWholeFile(QDir(folder_).filePath(known->second), png);
        }
        const QString src = QFileInfo(folder_).fileName() + u'/' + known->second;
        // The size as attributes as well: readers that place no boxes still show it at its size.
        return QStringLiteral("<img src=\"%1\" alt=\"\" width=\"%2\" height=\"%3\" style=\"%4\">\n")
            .arg(src.toHtmlEscaped()).arg(std::lround(rect.width())).arg(std::lround(rect.height())).arg(box(rect) + turned);
    }

    QString item(const PageItem& it) {
        const QRectF r = itemRect(it);
        if (const auto* t = std::get_if<TextItem>(&it)) {
            return textDiv(*t);
        }
        if (const auto* f = std::get_if<FrameItem>(&it)) {
            if (!f->left && !f->top && !f->right && !f->bottom) return {};   // a rich-text cell's box without borders
            QString style = box(r) + QStringLiteral("box-sizing:border-box;");
            if (f->left) style += QStringLiteral("border-left:%1;").arg(border(f->leftPen));
            if (f->top) style += QStringLiteral("border-top:%1;").arg(border(f->topPen));
            if (f->right) style += QStringLiteral("border-right:%1;").arg(border(f->rightPen));
            if (f->bottom) style += QStringLiteral("border-bottom:%1;").arg(border(f->bottomPen));
            style += turnStyle(f->turn, f->turnBox, r);
            return QStringLiteral("<div style=\"%1\"></div>\n").arg(style);
        }
        if (const auto* f = std::get_if<FillItem>(&it)) {
            if (!f->color.isValid() || f->color.alpha() == 0) return {};
            return QStringLiteral("<div style=\"%1background:%2;%3\"></div>\n").arg(box(r), cssColor(f->color), turnStyle(f->turn, f->turnBox, r));
        }
        if (const auto* l = std::get_if<LineItem>(&it)) {
            if (l->from.y() == l->to.y() || l->from.x() == l->to.x()) {
                const bool across = l->from.y() == l->to.y();
                return QStringLiteral("<div style=\"%1border-%2:%3;\"></div>\n")
                    .arg(box(QRectF(r.topLeft(), QSizeF(across ? r.width() : 0, across ? 0 : r.height()))),
                         across ? QStringLiteral("top") : QStringLiteral("left"), border(l->pen));
            }
            const double w = l->pen.width;
            return pictures(it, r.adjusted(-w, -w, w, w));
        }
        return pictures(it, r);
    }

    // Removes the picture folder when this export created it (a failed export leaves nothing).
    void undo() {
        if (created_) QDir(folder_).removeRecursively();
    }

    const QString folder_;

private:
    std::map<QByteArray, QString> files_;   // PNG digest -> file name
    bool created_ = false;
};

}  // namespace

QString htmlPictureFolder(const QString& htmlFile) {
    const QFileInfo fi(htmlFile);
    return fi.dir().filePath(fi.completeBaseName() + QStringLiteral("_files"));
}

void exportHtml(const PreparedReport& report, const ExportOptions& options) {
    const QString target = exportTarget(options);
    HtmlWriter writer(target);
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    auto put = [&](const QString& text) {
        const QByteArray bytes = text.toUtf8();
        if (!WriteAll(out, bytes))
            throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    };
    try {
        put(QStringLiteral(
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
            "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
            "<title>%1</title>\n<style type=\"text/css\">\n"
            "body { background:#808080; margin:8px; }\n"
            ".page { position:relative; overflow:hidden; background:#ffffff; margin:0 auto 8px auto; }\n"
            ".page div, .page img { position:absolute; margin:0; z-index:0; }\n"
            ".page div.t { box-sizing:border-box; white-space:pre; overflow:hidden; z-index:1; }\n"
            "</style>\n</head>\n<body>\n"
            // The office suite's web document shows no first paragraph: it sets the document's
            // first paragraph on a page it leaves out, so the report's first line was lost. A
            // table that browsers do not show opens the body instead and takes that place.
            "<table style=\"display:none\"><tr><td>&nbsp;</td></tr></table>\n").arg(report.title.toHtmlEscaped()));
        PreparedPage shown;
        for (const PreparedPage& whole : report.pages) {
            const PreparedPage& page = pageFor(whole, Output::Export, shown);
            const QSizeF size = page.sizePixels();
            put(QStringLiteral("<div class=\"page\" style=\"width:%1;height:%2;\">\n").arg(px(size.width()), px(size.height())));
            // The texts first, in reading order, then the drawn items in their order, which the
            // stylesheet lays under the texts: a reader that flows the page instead of placing
            // its boxes (an office suite's import) reads it top down and starts with its first
            // line, never with a picture as large as the page that pushes the texts onto the next.
            std::vector<const TextItem*> texts;
            for (const PageItem& it : page.items)
                if (const auto* t = std::get_if<TextItem>(&it)) texts.push_back(t);
            std::stable_sort(texts.begin(), texts.end(), [](const TextItem* a, const TextItem* b) {
                return std::lround(a->rect.top()) != std::lround(b->rect.top()) ? a->rect.top() < b->rect.top() : a->rect.left() < b->rect.left();
            });
            for (const TextItem* t : texts) {
                RunBudget::poll();
                put(textDiv(*t));
            }
            for (const PageItem& it : page.items) {
                RunBudget::poll();
                if (!std::holds_alternative<TextItem>(it)) put(writer.item(it));
            }
            put(QStringLiteral("</div>\n"));
        }
        put(QStringLiteral("</body>\n</html>\n"));
        if (!CommitSaveFile(out))
            throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    } catch (...) {
        writer.undo();
        throw;
    }
    finishExport(options, target);
}

}  // namespace rpt
