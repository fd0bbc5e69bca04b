// The flow of a page for the word-processor filters: which texts become paragraphs at tab stops,
// which table rows, and what stays placed on the page.
#include "export/PageFlow.h"
#include "pages/TextLayout.h"

#include <gtest/gtest.h>

using namespace rpt;

namespace {

// The line height is fixed at 15 instead of measured, so the tops expected below don't depend on
// the installed fonts. With the item's gaps left at their defaults, text starts 2 px in from the
// side and 1 px down: a box at top 0 has its lines at 1 and 16.
TextItem text(const QRectF& rect, const QStringList& lines, HAlign h = HAlign::Left) {
    TextItem t;
    t.rect = rect;
    t.lines = lines;
    t.hAlign = h;
    t.lineHeight = 15;
    return t;
}

// All four sides are on, so the frame can serve as a cell's border when its box matches a text's.
FrameItem frame(const QRectF& r) {
    FrameItem f;
    f.rect = r;
    f.left = f.top = f.right = f.bottom = true;
    return f;
}

// Takes the items by value and moves them in, so a table case can be passed as it is. The paper
// keeps its default size, which decides when a text reaches over the edge.
PreparedPage pageOf(std::vector<PageItem> items) {
    PreparedPage p;
    p.items = std::move(items);
    return p;
}

// The blocks as text: "line@top: text|stop|L/R/C ..." or "row@top+height: [left-right text/gap frame? fill?] ...".
QStringList describe(const PageFlow& flow) {
    QStringList out;
    for (const FlowBlock& b : flow.blocks) {
        QString s;
        if (const auto* l = std::get_if<FlowLine>(&b)) {
            s = QStringLiteral("line@%1+%2:").arg(l->top).arg(l->height);
            // A run is one line of a text item, so a text of two lines appears in two flow lines,
            // each picking its own entry by r.line.
            for (const FlowRun& r : l->runs)
                s += QStringLiteral(" %1|%2|%3").arg(r.text->lines[r.line]).arg(r.stop).arg(QLatin1String(r.align == HAlign::Right ? "R" : r.align == HAlign::Center ? "C" : "L"));
        } else {
            // A block is either a line or a row; std::get throws if a third kind is ever added and
            // not handled here.
            const FlowRow& r = std::get<FlowRow>(b);
            s = QStringLiteral("row@%1+%2:").arg(r.top).arg(r.height);
            for (const FlowCell& c : r.cells) {
                s += QStringLiteral(" [%1-%2").arg(c.left).arg(c.right);
                // A cell keeps its text whole, lines joined by "/", each text with its own top. A
                // gap cell has no texts and prints only its edges, as in "[0-20]".
                for (const FlowCellText& t : c.texts) s += u' ' + t.text->lines.join(u'/') + u'@' + QString::number(t.top);
                if (c.frame) s += QStringLiteral(" framed");
                if (c.fill) s += QStringLiteral(" filled");
                s += u']';
            }
        }
        out << s;
    }
    return out;
}

// Names the items left outside the blocks, in the order the flow lists them, which the cases
// expect to be the order on the page.
QStringList placedKinds(const PageFlow& flow) {
    QStringList out;
    for (const PageItem* it : flow.placed) {
        if (const auto* t = std::get_if<TextItem>(it)) out << QStringLiteral("text ") + t->lines.join(u'/');
        else if (std::holds_alternative<FrameItem>(*it)) out << QStringLiteral("frame");
        else if (std::holds_alternative<FillItem>(*it)) out << QStringLiteral("fill");
        else if (std::holds_alternative<LineItem>(*it)) out << QStringLiteral("line");
        else if (std::holds_alternative<PictureItem>(*it)) out << QStringLiteral("picture");
        else out << QStringLiteral("other");
    }
    return out;
}

}  // namespace

TEST(PageFlowTest, BandsBecomeParagraphsRowsOrPlacedItems) {
    // Has the same box as the framed "Item" text, so that cell is expected both framed and filled.
    const FillItem shade{QRectF(100, 20, 100, 20), QColor(240, 240, 240)};
    TextItem turned = text(QRectF(0, 100, 20, 200), {"Turned"});
    turned.rotation = 90;
    const LineItem rule{QPointF(0, 60), QPointF(300, 60), {}};
    struct Case {
        const char* what;
        std::vector<PageItem> items;
        QStringList blocks;
        QStringList placed;
    };
    // In the first case the stops follow from the boxes: right-aligned "17" ends at 80 - 2 = 78,
    // "Item" starts at 100 + 2 = 102, and centred "mid" is at 220 + 50 = 270. In the second,
    // "beside" starts at 3, near enough to "one" at 1 to share its line; in the fourth, "lower" at
    // 11 fits neither 1 nor 16, so a row results. Rows count from x = 0, hence the leading gap
    // cells.
    const std::vector<Case> cases = {
        {"a list row: one paragraph, each text at the stop of its alignment, in order from the left",
         {text(QRectF(100, 20, 100, 16), {"Item"}), text(QRectF(0, 20, 80, 16), {"17"}, HAlign::Right),
          text(QRectF(220, 20, 100, 16), {"mid"}, HAlign::Center)},
         {"line@21+15: 17|78|R Item|102|L mid|270|C"},
         {}},
        {"lines of a text and texts a little lower share paragraphs; blocks follow each other down",
         {text(QRectF(0, 0, 100, 40), {"one", "two"}), text(QRectF(150, 2, 100, 16), {"beside"}), text(QRectF(0, 50, 100, 16), {"below"})},
         {"line@1+15: one|2|L beside|152|L", "line@16+15: two|2|L", "line@51+15: below|2|L"},
         {}},
        {"framed and filled texts: a table row of cells on their boxes with gaps between",
         {text(QRectF(20, 20, 80, 20), {"Qty"}, HAlign::Right), frame(QRectF(20, 20, 80, 20)), text(QRectF(100, 20, 100, 20), {"Item"}),
          frame(QRectF(100, 20, 100, 20)), shade, text(QRectF(250, 20, 50, 20), {"free"})},
         {"row@20+20: [0-20] [20-100 Qty@21 framed] [100-200 Item@21 framed filled] [200-250] [250-300 free@21]"},
         {}},
        {"side by side with tops too far apart for one line: a row, each text at its own top",
         {text(QRectF(0, 0, 100, 40), {"tall", "text"}), text(QRectF(150, 10, 100, 16), {"lower"})},
         {"row@0+40: [0-100 tall/text@1] [100-150] [150-250 lower@11]"},
         {}},
        {"a text that would run into the next one: a row",
         {text(QRectF(0, 0, 40, 16), {"a rather long text"}), text(QRectF(40, 0, 60, 16), {"next"})},
         {"row@0+16: [0-40 a rather long text@1] [40-100 next@1]"},
         {}},
        {"a framed text in a band taller than its box: a cell of the row, its frame placed",
         {text(QRectF(0, 0, 100, 20), {"a"}), frame(QRectF(0, 0, 100, 20)), text(QRectF(150, 0, 50, 60), {"tall"})},
         {"row@0+60: [0-100 a@1] [100-150] [150-200 tall@1]"},
         {"frame"}},
        {"a text over another in both directions stays placed with its frame",
         {text(QRectF(0, 0, 100, 40), {"under"}), text(QRectF(50, 10, 100, 20), {"over"}), frame(QRectF(50, 10, 100, 20)),
          text(QRectF(200, 0, 50, 40), {"x"})},
         {"row@0+40: [0-150 under@1] [150-200] [200-250 x@1]"},
         {"text over", "frame"}},
        {"an empty framed text is a framed cell; an empty text without frame or fill is left out; a tab in a text needs a cell",
         {text(QRectF(0, 0, 50, 20), {""}), frame(QRectF(0, 0, 50, 20)), text(QRectF(60, 0, 50, 20), {}), text(QRectF(200, 40, 80, 16), {"a\tb"}),
          text(QRectF(0, 1000, 50, 200), {"over the edge"})},
         {"row@0+20: [0-50 @1 framed]", "row@40+16: [0-200] [200-280 a\tb@41]"},
         {"text over the edge"}},
        {"turned texts, lines and pictures stay placed; a frame on no text too",
         {turned, rule, PictureItem{QRectF(0, 0, 10, 10), QImage(), PictureFit::Stretch}, frame(QRectF(5, 5, 50, 50)),
          text(QRectF(100, 100, 50, 16), {"flow"})},
         {"line@101+15: flow|102|L"},
         {"text Turned", "line", "picture", "frame"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flow refers to the page's items by pointer, so the page needs a name and must
        // outlive both describe() and placedKinds().
        const PreparedPage page = pageOf(c.items);
        const PageFlow flow = pageFlow(page);
        EXPECT_EQ(describe(flow), c.blocks);
        EXPECT_EQ(placedKinds(flow), c.placed);
        // Blocks never overlap and keep their order.
        for (size_t k = 1; k < flow.blocks.size(); ++k) EXPECT_GE(blockTop(flow.blocks[k]), blockBottom(flow.blocks[k - 1]) - 1e-9);
    }
}

TEST(PageFlowTest, FirstLineOffsetFollowsTheVerticalAlignment) {
    TextItem t = text(QRectF(0, 0, 100, 50), {"a", "b"});
    t.gapY = 1;
    EXPECT_DOUBLE_EQ(firstLineOffset(t), 1);
    t.vAlign = VAlign::Center;
    // The box less a gap at top and bottom leaves 50 - 2 = 48, and two lines take 30. Half of the
    // spare 18 goes above the text, giving 10.
    EXPECT_DOUBLE_EQ(firstLineOffset(t), 1 + (48 - 30) / 2.0);
    t.vAlign = VAlign::Bottom;
    // All of the spare 18 goes above the text, giving 19, so the last line ends at 49, one gap
    // short of the box's bottom.
    EXPECT_DOUBLE_EQ(firstLineOffset(t), 1 + 48 - 30);
}
