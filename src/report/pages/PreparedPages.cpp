// Prepared pages: item bounds, page sizes and the plain text of a page.
#include "PreparedPages.h"
#include <algorithm>
#include <iterator>

namespace rpt {

// A line's ends may come in any order, so its rectangle is normalized. A level or upright line
// gives one with no height or width, which QRectF counts as empty and intersects() never matches.
QRectF itemRect(const PageItem& item) {
    return std::visit([](const auto& it) -> QRectF {
        using T = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<T, LineItem>)
            return QRectF(it.from, it.to).normalized();
        else
            return it.rect;
    }, item);
}

// The visitors here and below compile only while every type in PageItem has outputs and cut
// members.
quint8 itemOutputs(const PageItem& item) {
    return std::visit([](const auto& it) { return it.outputs; }, item);
}

void setItemOutputs(PageItem& item, quint8 outputs) {
    std::visit([outputs](auto& it) { it.outputs = outputs; }, item);
}

QRectF itemCut(const PageItem& item) {
    return std::visit([](const auto& it) { return it.cut; }, item);
}

void setItemCut(PageItem& item, const QRectF& cut) {
    std::visit([&cut](auto& it) { it.cut = cut; }, item);
}

// The result refers to page or to scratch, so both must outlive it. They must be different
// objects: scratch's items are cleared before page's are copied.
const PreparedPage& pageFor(const PreparedPage& page, Output output, PreparedPage& scratch) {
    const auto hidden = [output](const PageItem& item) { return !showsIn(item, output); };
    if (std::none_of(page.items.begin(), page.items.end(), hidden)) return page;
    scratch.paperMm = page.paperMm;
    scratch.landscape = page.landscape;
    scratch.charCell = page.charCell;
    scratch.items.clear();
    std::copy_if(page.items.begin(), page.items.end(), std::back_inserter(scratch.items), [&](const PageItem& item) { return !hidden(item); });
    return scratch;
}

namespace {

// How many of a clipped text's lines a file keeps, and the first of them.
std::pair<qsizetype, qsizetype> fittingLines(const TextItem& t) {
    if (!t.clip || t.lines.isEmpty() || (t.rotation != 0 && t.rotation != 90 && t.rotation != 270)) return {0, t.lines.size()};
    // A quarter turn swaps the sides, so the lines stack along the box's width.
    const double extent = t.rotation == 0 ? t.rect.height() : t.rect.width();
    const double inner = extent - 2 * t.gapY, block = t.lines.size() * t.lineHeight;
    // A block taller than the box gets a negative top unless aligned to the top: three 15 px lines
    // centred in a height of 30 with gapY 1 start at 1 + (28 - 45) / 2 = -7.5.
    double top = t.gapY;
    if (t.vAlign == VAlign::Center) top += (inner - block) / 2;
    else if (t.vAlign == VAlign::Bottom) top += inner - block;
    constexpr double kSlack = 0.5;
    qsizetype first = -1, count = 0, shows = -1;
    for (qsizetype i = 0; i < t.lines.size(); ++i) {
        const double y = top + double(i) * t.lineHeight;
        if (shows < 0 && y + t.lineHeight > 0 && y < extent) shows = i;
        // The character height is tested, not the line height: with 13 px characters in a height
        // of 30, a line at 16 ends at 29 and stays, though its 15 px step ends at 31.
        if (y < -kSlack || y + t.font.pixelSize > extent + kSlack) continue;
        if (first < 0) first = i;
        ++count;
    }
    if (first < 0) return {shows < 0 ? 0 : shows, shows < 0 ? 0 : 1};
    return {first, count};
}

}  // namespace

const PreparedPage& pageForFiles(const PreparedPage& page, PreparedPage& scratch) {
    const auto cut = [](const PageItem& item) {
        const auto* t = std::get_if<TextItem>(&item);
        return t && t->clip && fittingLines(*t).second < t->lines.size();
    };
    const PreparedPage& shown = pageFor(page, Output::Export, scratch);
    if (std::none_of(shown.items.begin(), shown.items.end(), cut)) return shown;
    // pageFor may already have filled scratch; otherwise the page is copied here, so the trimming
    // below never touches the caller's page.
    if (&shown != &scratch) scratch = shown;
    for (PageItem& item : scratch.items)
        if (cut(item)) {
            auto& t = std::get<TextItem>(item);
            const auto [first, count] = fittingLines(t);
            t.lines = t.lines.mid(first, count);
            // Marks are looked up by line index, so they take the same range as the lines.
            if (!t.lineMarks.isEmpty()) t.lineMarks = t.lineMarks.mid(first, count);
        }
    return scratch;
}

QRectF pictureTarget(const PictureItem& picture) {
    const QRectF box = picture.rect;
    const QSizeF size = picture.image.size();
    switch (picture.fit) {
    case PictureFit::Stretch: break;
    case PictureFit::KeepAspect: return QRectF(box.topLeft(), size.scaled(box.size(), Qt::KeepAspectRatio));
    // The corner may fall outside the box: a 40 x 60 picture in a 100 x 50 box at the origin
    // starts at (30, -5).
    case PictureFit::Center: return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
    case PictureFit::TopLeft: return QRectF(box.topLeft(), size);
    }
    return box;
}

double dotMatrixPitch(quint16 style) {
    double cpi = (style & dmCpi15) ? 15 : (style & dmCpi12) ? 12 : 10;
    // Condensed 10 cpi gives 96 / 17.14 = 5.6 px and 12 cpi gives 4.8; 15 cpi stays at 6.4.
    if ((style & dmCondensed) && cpi < 15) cpi = cpi == 10 ? 120.0 / 7 : 20;
    return 96.0 / cpi;
}

QSizeF PreparedPage::sizePixels() const {
    return QSizeF(paperMm.width() * 96.0 / 25.4, paperMm.height() * 96.0 / 25.4);
}

QStringList pageText(const PreparedPage& page) {
    std::vector<const TextItem*> texts;
    for (const PageItem& it : page.items)
        if (const auto* t = std::get_if<TextItem>(&it)) texts.push_back(t);
    // Tops are compared exactly, so a fraction of a pixel makes another row; texts with the same
    // corner keep their drawing order.
    std::stable_sort(texts.begin(), texts.end(), [](const TextItem* a, const TextItem* b) {
        if (a->rect.top() != b->rect.top()) return a->rect.top() < b->rect.top();
        return a->rect.left() < b->rect.left();
    });
    QStringList out;
    for (const TextItem* t : texts) out += t->lines;
    return out;
}

}  // namespace rpt
