// Text items of the prepared pages placed on spreadsheet rows and columns.
#include "SheetGrid.h"
#include "ExportPictures.h"
#include "RtlFormat.h"
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace rpt {

QString spreadsheetNumber(const QString& text) {
    const QString s = text.trimmed();
    int i = 0;
    QString sign;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        if (s[i] == u'-') sign = QStringLiteral("-");
        ++i;
    }
    const QChar dec = FormatSettings.DecimalSeparator;
    const QChar thou = FormatSettings.ThousandSeparator;
    QString whole;
    int group = -1;   // digits since the last thousand separator; -1 before the first one
    for (; i < s.size() && s[i] != dec; ++i) {
        if (s[i].isDigit() && s[i].unicode() < 128) {
            whole += s[i];
            if (group >= 0) ++group;
        } else if (s[i] == thou && thou != dec && !whole.isEmpty() && (group < 0 ? whole.size() <= 3 : group == 3)) {
            group = 0;
        } else {
            return {};
        }
    }
    if (group >= 0 && group != 3) return {};
    QString frac;
    if (i < s.size()) {
        for (++i; i < s.size(); ++i) {
            if (!s[i].isDigit() || s[i].unicode() >= 128) return {};
            frac += s[i];
        }
        if (frac.isEmpty()) return {};
    }
    if (whole.isEmpty() && frac.isEmpty()) return {};
    if (whole.size() > 1 && whole[0] == u'0') return {};
    if (whole.isEmpty()) whole = QStringLiteral("0");
    return sign + whole + (frac.isEmpty() ? QString() : u'.' + frac);
}

QString xmlText(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') out += c;
    return out;
}

namespace {

struct Placed {
    std::shared_ptr<const PageItem> item;   // a copy: pages are not all in memory at once
    double top, left;   // in the sheet, pixels
};

struct Source {
    QString name;
    std::vector<Placed> items;
    std::vector<double> pageStarts;
};

int indexOf(const std::vector<int>& v, int x) {
    return int(std::upper_bound(v.begin(), v.end(), x) - v.begin()) - 1;
}

SheetGrid layOut(const Source& src, const SheetSettings& settings) {
    SheetGrid g;
    g.name = src.name;
    std::set<int> lefts, tops;
    for (const Placed& p : src.items) {
        lefts.insert(int(std::lround(p.left)));
        tops.insert(int(std::lround(p.top)));
    }
    std::vector<int> colX(lefts.begin(), lefts.end()), rowY(tops.begin(), tops.end());
    // Heights of the rows as the texts starting on them ask.
    std::vector<double> height(rowY.size(), 0);
    for (const Placed& p : src.items) {
        const int r = indexOf(rowY, int(std::lround(p.top)));
        height[r] = std::max(height[r], itemRect(*p.item).height());
    }
    // With empty rows kept, a gap below a row at least as tall as the smaller of the rows around
    // it becomes an empty row of the gap's height.
    std::vector<int> rowOf(rowY.size());
    int rows = 0;
    for (size_t r = 0; r < rowY.size(); ++r) {
        if (r > 0 && settings.keepEmptyRows) {
            const double gap = rowY[r] - (rowY[r - 1] + height[r - 1]);
            if (gap >= 1 && gap >= std::min(height[r - 1], height[r])) {
                g.rowHeight.push_back(gap);
                ++rows;
            }
        }
        rowOf[r] = rows++;
        g.rowHeight.push_back(height[r]);
    }
    g.colWidth.assign(colX.size(), 0);
    std::map<std::pair<int, int>, SheetCell> cells;
    for (const Placed& p : src.items) {
        const int r = indexOf(rowY, int(std::lround(p.top)));
        const int c = indexOf(colX, int(std::lround(p.left)));
        const QRectF rect = itemRect(*p.item);
        g.colWidth[c] = std::max(g.colWidth[c], rect.width());
        if (const auto* t = std::get_if<TextItem>(p.item.get())) {
            SheetCell& cell = cells[{rowOf[r], c}];
            const QString text = t->lines.join(u'\n');
            cell.row = rowOf[r];
            cell.col = c;
            cell.text = cell.text.isEmpty() ? text : cell.text + u' ' + text;
            cell.item = std::shared_ptr<const TextItem>(p.item, t);
        } else if (const auto* pic = std::get_if<PictureItem>(p.item.get())) {
            PlacedPicture placed = placedPicture(*pic);
            if (placed.image.isNull() || placed.rect.isEmpty()) continue;
            const QPointF inBox = placed.rect.topLeft() - pic->rect.topLeft();
            g.pictures.push_back({rowOf[r], c, QPointF(p.left - colX[c], p.top - rowY[r]) + inBox, placed.rect.size(), std::move(placed.image)});
        }
    }
    for (size_t c = 0; c + 1 < colX.size(); ++c) g.colWidth[c] = std::min(g.colWidth[c], double(colX[c + 1] - colX[c]));
    g.cells.reserve(cells.size());
    for (auto& [key, cell] : cells) g.cells.push_back(std::move(cell));
    for (double y : src.pageStarts) {
        const int r = int(std::lower_bound(rowY.begin(), rowY.end(), int(std::lround(y))) - rowY.begin());
        g.breakRows.push_back(r < int(rowOf.size()) ? rowOf[r] : rows);
    }
    return g;
}

}  // namespace

std::vector<SheetGrid> buildSheets(const PreparedReport& report, const SheetSettings& settings) {
    std::vector<Source> sources;
    double y = 0;
    for (size_t p = 0; p < report.pages.size(); ++p) {
        const PreparedPage& page = report.pages[p];
        if (!settings.singleSheet || sources.empty()) {
            sources.emplace_back();
            sources.back().name = settings.singleSheet ? QStringLiteral("Report") : QStringLiteral("Page %1").arg(p + 1);
            y = 0;
        } else if (settings.pageBreaks) {
            sources.back().pageStarts.push_back(y);
        }
        for (const PageItem& it : page.items) {
            const auto* t = std::get_if<TextItem>(&it);
            const auto* pic = std::get_if<PictureItem>(&it);
            if ((t && !t->lines.join(QString()).trimmed().isEmpty()) || (pic && settings.pictures && !pic->image.isNull())) {
                const QRectF r = itemRect(it);
                sources.back().items.push_back({std::make_shared<const PageItem>(it), r.top() + y, r.left()});
            }
        }
        y += page.sizePixels().height();
    }
    std::vector<SheetGrid> sheets;
    sheets.reserve(sources.size());
    for (const Source& s : sources) sheets.push_back(layOut(s, settings));
    return sheets;
}

}  // namespace rpt
