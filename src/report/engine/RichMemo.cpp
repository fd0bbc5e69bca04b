// Rich-text views and HTML-tag memos: reading their text once, expanding it per row and laying
// it out as styled text items.
#include "RichMemo.h"
#include "GradientView.h"
#include <algorithm>

namespace rpt {

namespace {

// How far an expression opened in text is still open at its end (0 when all are closed).
int openDepth(const QString& text, const QString& open, const QString& close, int depth) {
    const QStringView view(text);
    for (int i = 0; i < text.size();) {
        if (view.mid(i).startsWith(open)) {
            ++depth;
            i += int(open.size());
        } else if (depth > 0 && view.mid(i).startsWith(close)) {
            --depth;
            i += int(close.size());
        } else {
            ++i;
        }
    }
    return depth;
}

// An expression written across runs of different formats is one expression: its runs are joined
// into the first one, which gives the result its format.
void joinExpressionRuns(RichDocument& doc, const QString& delimiters) {
    const QString open = delimiters.section(QLatin1Char(','), 0, 0);
    const QString close = delimiters.section(QLatin1Char(','), 1, 1);
    if (open.isEmpty() || close.isEmpty()) return;
    forEachTextParagraph(doc.paragraphs, [&](RichParagraph& p) {
        std::vector<RichRun> joined;
        int depth = 0;
        for (RichRun& r : p.runs) {
            const int before = depth;
            depth = openDepth(r.text, open, close, depth);
            if (before > 0 && !joined.empty()) joined.back().text += r.text;
            else joined.push_back(std::move(r));
        }
        p.runs = std::move(joined);
    });
}

QString oneLine(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

}  // namespace

std::unique_ptr<RichMemo> RichMemo::of(const View& view, const ViewStyle& style) {
    const ViewKind kind = view.kind();
    auto m = std::unique_ptr<RichMemo>(new RichMemo());
    m->style_ = style;
    if (kind == ViewKind::RichText) {
        if (!view.dataField().isEmpty() && !view.dataSetName().isEmpty()) {
            m->source_ = Source::FieldRtf;
            m->templateText_ = QStringLiteral("[%1.\"%2\"]").arg(view.dataSetName(), view.dataField());
            return m;
        }
        m->source_ = Source::StoredRtf;
        const QByteArray rtf = view.richText();
        m->stored_ = looksLikeRtf(rtf) ? readRtf(rtf, style.font, style.textColor) : RichDocument();
        joinExpressionRuns(m->stored_, view.expressionDelimiters());
        forEachTextParagraph(m->stored_.paragraphs, [&](const RichParagraph& p) {
            for (const RichRun& r : p.runs) m->templateText_ += r.text + QChar(kRunEnd);
        });
        return m;
    }
    if ((kind == ViewKind::Memo || kind == ViewKind::SysMemo) && view.allowHtmlTags()) {
        m->source_ = Source::Html;
        m->templateText_ = view.text();
        return m;
    }
    return nullptr;
}

RichDocument RichMemo::document(const QString& expanded, const ViewStyle& look) const {
    auto plain = [&](const QString& text) {
        RichDocument doc;
        QString t = text;
        t.remove(QChar(kRunEnd));
        t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        for (const QString& line : t.split(QLatin1Char('\n'))) {
            RichParagraph p;
            p.align = look.hAlign;
            p.runs.push_back(RichRun{line, look.font, look.textColor});
            doc.paragraphs.push_back(std::move(p));
        }
        return doc;
    };
    switch (source_) {
    case Source::StoredRtf: {
        RichDocument doc = stored_;
        const QStringList parts = expanded.split(QChar(kRunEnd));
        size_t runs = 0;
        forEachTextParagraph(doc.paragraphs, [&](const RichParagraph& p) { runs += p.runs.size(); });
        // A text a script gave the view has no run marks: it is shown plain.
        if (size_t(parts.size()) != runs + 1) return plain(expanded);
        int k = 0;
        forEachTextParagraph(doc.paragraphs, [&](RichParagraph& p) {
            for (RichRun& r : p.runs) r.text = oneLine(parts[k++]);
        });
        return doc;
    }
    case Source::FieldRtf: {
        bool latin1 = true;
        for (const QChar c : expanded) latin1 = latin1 && c.unicode() <= 0xFF;
        const QByteArray bytes = latin1 ? expanded.toLatin1() : expanded.toUtf8();
        return looksLikeRtf(bytes) ? readRtf(bytes, look.font, look.textColor) : plain(expanded);
    }
    case Source::Html: {
        // Line ends at the end add no empty lines, as in a plain memo.
        QString text = expanded;
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
        RichDocument doc = readHtmlTags(text, look.font, look.textColor);
        for (RichParagraph& p : doc.paragraphs) p.align = look.hAlign;
        return doc;
    }
    }
    return RichDocument();
}

RichLayout RichMemo::layout(const QString& expanded, double width, const ViewStyle* style) const {
    const bool html = source_ == Source::Html;
    return layoutRichText(document(expanded, style ? *style : style_), width - 2 * style_.gapX, !html || style_.wordWrap,
                          html ? style_.lineSpacing : 0, style_.wordBreak);
}

QString RichMemo::shownText(const QString& expanded) const {
    if (source_ != Source::StoredRtf) return expanded;
    QString t = expanded;
    return t.remove(QChar(kRunEnd));
}

std::vector<double> richCuts(const RichLayout& layout) {
    std::vector<std::pair<double, double>> pieces;   // top, bottom
    pieces.reserve(layout.items.size() + layout.pictures.size() + layout.cells.size());
    for (const TextItem& t : layout.items) pieces.emplace_back(t.rect.top(), t.rect.bottom());
    for (const RichPlacedPicture& p : layout.pictures) pieces.emplace_back(p.rect.top(), p.rect.bottom());
    for (const RichPlacedCell& c : layout.cells) pieces.emplace_back(c.rect.top(), c.rect.bottom());
    std::sort(pieces.begin(), pieces.end());
    std::vector<double> cuts;
    if (pieces.empty()) return cuts;
    double reach = pieces.front().second;   // the lowest bottom of the pieces above
    for (const auto& [top, bottom] : pieces) {
        if (reach <= top + 0.01 && top > (cuts.empty() ? pieces.front().first : cuts.back()) + 0.01) cuts.push_back(top);
        reach = qMax(reach, bottom);
    }
    return cuts;
}

RichLayout richSlice(const RichLayout& layout, double from, double to) {
    const auto inside = [&](const QRectF& r) { return r.top() >= from - 0.01 && r.top() < to - 0.01; };
    const QPointF up(0, -from);
    RichLayout out;
    for (const TextItem& t : layout.items)
        if (inside(t.rect)) {
            out.items.push_back(t);
            out.items.back().rect.translate(up);
        }
    for (const RichPlacedPicture& p : layout.pictures)
        if (inside(p.rect)) out.pictures.push_back(RichPlacedPicture{p.rect.translated(up), p.picture});
    for (const RichPlacedCell& c : layout.cells)
        if (inside(c.rect)) {
            out.cells.push_back(c);
            out.cells.back().rect.translate(up);
        }
    out.height = qMax(0.0, qMin(to, layout.height) - from);
    return out;
}

void addRichMemoItems(const ViewStyle& style, const QRectF& rect, const RichLayout& layout, std::vector<PageItem>& out) {
    if (style.gradient) style.gradient->addItems(rect, out);
    if (style.fill.isValid() || style.hatch != Hatch::None) out.push_back(FillItem{rect, style.fill, style.hatch, style.hatchColor});
    // Turned text is laid out level in the box as it stands before turning (its sides swapped
    // for quarter turns) and turned with it around the box's centre.
    QRectF level = rect;
    if (style.rotation == 90 || style.rotation == 270) {
        level = QRectF(0, 0, rect.height(), rect.width());
        level.moveCenter(rect.center());
    }
    const QRectF inner = level.adjusted(style.gapX, style.gapY, -style.gapX, -style.gapY);
    double dy = 0;
    if (style.vAlign == VAlign::Center) dy = (inner.height() - layout.height) / 2;
    else if (style.vAlign == VAlign::Bottom) dy = inner.height() - layout.height;
    const QPointF origin(inner.left(), inner.top() + qMax(0.0, dy));
    // Every piece of turned text (cells' borders and shading and pictures too) turns with the box.
    const auto turned = [&](auto& item) {
        if (style.rotation == 0) return;
        item.turn = style.rotation;
        item.turnBox = rect;
    };
    // Table cells: their shading under the text, their borders over it.
    for (const RichPlacedCell& cell : layout.cells)
        if (cell.shading.isValid()) {
            FillItem fill{cell.rect.translated(origin), cell.shading};
            fill.cell = true;
            turned(fill);
            out.push_back(fill);
        }
    // Pictures first, under the text; decoded at the size they are shown at, counted as any
    // picture is. One that cannot be read is left out, as the reader leaves out what it cannot read.
    for (const RichPlacedPicture& placed : layout.pictures) {
        PictureBox box;
        box.size = placed.rect.size();
        QString error;
        const QImage image = pictureImage(PictureData{QString(), placed.picture->bytes}, error, &box);
        if (image.isNull()) continue;
        PictureItem item;
        item.rect = placed.rect.translated(origin);
        item.image = image;
        item.fit = PictureFit::Stretch;
        turned(item);
        out.push_back(std::move(item));
    }
    for (const TextItem& t : layout.items) {
        TextItem placed = t;
        placed.rect.translate(origin);
        turned(placed);
        out.push_back(std::move(placed));
    }
    for (const RichPlacedCell& cell : layout.cells) {
        FrameItem frame;
        frame.rect = cell.rect.translated(origin);
        frame.cell = true;
        auto side = [](const RichBorder& b, bool& on, Pen& pen) {
            on = b.width > 0;
            pen = Pen{b.color, b.width, b.style};
        };
        side(cell.left, frame.left, frame.leftPen);
        side(cell.top, frame.top, frame.topPen);
        side(cell.right, frame.right, frame.rightPen);
        side(cell.bottom, frame.bottom, frame.bottomPen);
        turned(frame);
        // A cell without borders keeps its box too: the word processors' exports make it a cell.
        out.push_back(frame);
    }
    addFrameItem(style.frame, rect, out);
}

}  // namespace rpt
