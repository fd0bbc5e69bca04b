// A prepared page as the word-processor filters (RTF, DOCX) write it: its upright texts in the
// flow of the page from top to bottom, everything else placed on the page by position.
//
// An office program lays out a flow of paragraphs quickly, while every positioned frame or shape
// costs it a search for what the frame touches: a long list written as one frame per text takes
// it minutes to open. So the texts go into the flow wherever their places allow it:
// - Texts whose boxes overlap from top to bottom form a band. A band of plain texts becomes
//   paragraphs, one per line of text that its texts share (lines whose tops lie within a quarter
//   of a line of each other), each text at a tab stop: left-aligned texts at their left edge,
//   right-aligned ones at their right edge, centred ones at their middle; a text that starts
//   where the one before it ends (less than a pixel apart) follows it without a tab. Each
//   paragraph has the exact height of its lines, and the space above it is the distance to the
//   block above.
// - A band whose texts carry frames or fills, or whose lines would overlap as paragraphs (two
//   texts side by side whose lines do not share a baseline, texts that would run into each
//   other), becomes a table row of the band's exact height: a cell for each column of texts
//   (texts whose boxes overlap from left to right share one, stacked), a gap cell between them.
//   A text's frame and fill are its cell's borders and shading when the cell is the text's box.
// - A table cell's box of rich text (a FrameItem or FillItem marked cell) joins the flow as one
//   text would: its texts are the cell's, paragraphs of runs at their tab stops as a band of
//   plain texts gives them, and its frame and fill the cell's borders and shading. A band of
//   such cells alone whose cells start at different tops (cells merged down) becomes a row for
//   each top, a merged cell a piece in each row it reaches over. A cell's box inside another
//   (a table nested in a cell) makes rows of the cell around it, between its paragraphs.
// - What cannot join the flow stays placed: pictures, lines, shapes, frames and fills that are
//   not a cell's own, turned texts, and a text that would overlap another in its cell.
// - Turned rich text (the pieces one memo turns together) is set apart whole: its pieces as a
//   page of their own on which the text lies level, for the filter to write as one turned box.
// Blocks never overlap and keep the order of their tops; positions are pixels from the page's
// top-left corner, as on the prepared page.
#pragma once
#include "pages/PreparedPages.h"
#include <variant>
#include <vector>

namespace rpt {

// One line of a text in a paragraph, at its tab stop.
struct FlowRun {
    const TextItem* text = nullptr;
    int line = 0;           // which of the text's lines
    double stop = 0;        // the tab stop, from the page's left edge
    HAlign align = HAlign::Left;   // Left, Right or Center: the kind of tab stop
    bool follows = false;   // right after the run before it, without a tab (its stop unused)
};

// A paragraph: its runs from left to right on one line of exact height.
struct FlowLine {
    double top = 0, height = 0;
    std::vector<FlowRun> runs;
};

// A text in a table cell: its lines as paragraphs, indented from the cell's sides.
struct FlowCellText {
    const TextItem* text = nullptr;
    double top = 0;                  // where its first line starts on the page
    double indentLeft = 0, indentRight = 0;
};

// Where a cell stands among cells merged down: the first (holding the text) or one below it.
enum class FlowMerge { None, First, Next };

struct FlowRow;

// A cell of a row; a cell without texts is a gap.
struct FlowCell {
    double left = 0, right = 0;
    std::vector<FlowCellText> texts;   // top to bottom, never overlapping
    const FrameItem* frame = nullptr;  // borders on the cell's sides
    const FillItem* fill = nullptr;    // the cell's shading
    std::vector<FlowLine> lines;       // a rich-text table cell's paragraphs (it has no texts), top to bottom
    // A rich-text cell merged down over several rows is a piece in each: continues when the
    // piece in the next row belongs to it (its frame's top border stands on the first piece
    // only, its bottom border on the last).
    FlowMerge merge = FlowMerge::None;
    bool continues = false;
    // The rows of tables nested in a rich-text cell, top to bottom, standing between its lines
    // by their tops; their cells run from the cell's left edge.
    std::vector<FlowRow> rows;
};

// A table row of exact height; its cells run from the page's left edge without gaps.
struct FlowRow {
    double top = 0, height = 0;
    std::vector<FlowCell> cells;
};

using FlowBlock = std::variant<FlowLine, FlowRow>;

// The pieces of one turned rich text (texts, cells' borders and shading, pictures sharing turn
// and turnBox), level: moved from their place before turning to a page as large as that place
// (box with its sides swapped for quarter turns), with turn 0. A writer turns the whole by turn
// degrees counter-clockwise around box's centre.
struct TurnedRich {
    int turn = 0;
    QRectF box;           // the memo's box on the page
    QRectF levelBox;      // where the level text lies on the page: box, or box with sides swapped about its centre
    PreparedPage level;   // the pieces, from levelBox's top-left corner
};

// Where a rectangle of a turned rich text's level page stands on the page before it turns about
// its own centre by the text's turn: its centre gone round the memo's box's centre.
QRectF turnedPlace(const TurnedRich& t, const QRectF& level);

struct PageFlow {
    std::vector<FlowBlock> blocks;         // top to bottom
    std::vector<const PageItem*> placed;   // in the page's order: what stays placed by position
    std::vector<TurnedRich> turned;        // in the order of their first pieces
};

PageFlow pageFlow(const PreparedPage& page);

// Whether an item draws anything: a rich-text cell's box may have no borders, a fill no colour.
bool drawsAnything(const PageItem& item);

// Top and bottom of a block.
double blockTop(const FlowBlock& b);
double blockBottom(const FlowBlock& b);

// Where the first line of a text starts below its box's top, by its vertical alignment.
double firstLineOffset(const TextItem& t);

}  // namespace rpt
