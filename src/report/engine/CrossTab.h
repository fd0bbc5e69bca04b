// Cross-tabs over a dataset: the distinct values of the row fields down the side, those of the
// column fields across the top, and in each cell the cell fields' values of the rows that meet
// there, added up by the cell's function, with subtotals and grand totals, drawn with the cell,
// header, total and corner memos the layout stores.
#pragma once
#include "data/ReportData.h"
#include "model/Component.h"
#include "model/Objects.h"
#include "pages/PreparedPages.h"
#include <algorithm>
#include <limits>
#include <functional>
#include <memory>

namespace rpt {

// Where a cross-tab goes on: the width from its left edge to the page's right margin, the height
// from its top to the bottom of its page and that of each next page (endless where it does not
// go on over pages), and how far below its band's top it stands.
struct CrossTabRoom {
    double width = std::numeric_limits<double>::infinity();
    double first = std::numeric_limits<double>::infinity();
    double page = std::numeric_limits<double>::infinity();
    double above = 0;
};

class Value;
struct ViewStyle;
struct CrossTabLayout;

// What a print event of a cross-tab left of the cell or header it ran for: the text it prints,
// its look (null where the handler changed none of it: the memo's) and whether it prints.
struct CrossTabPrint {
    QString text;
    std::shared_ptr<const ViewStyle> style;
    bool visible = true;
};

// The script events of a cross-tab, each empty where the layout names no handler. The print
// events get the memo a cell or header takes and the text it shows; the size events the
// measured size, and give the size it takes.
struct CrossTabEvents {
    // OnPrintCell: row and column (slots from 0, totals counted), cell field, the values of the
    // row's and the column's fields (null where a total covers the field), the cell's value.
    std::function<CrossTabPrint(const Component* memo, const QString& text, int row, int column, int cell, const QList<Value>& rowValues,
                                const QList<Value>& columnValues, const Value& value)> printCell;
    // OnPrintColumnHeader, OnPrintRowHeader: the header's index at each level down to its own,
    // the values down to its own (a total's own null), its value (a total's: its caption).
    using PrintHeader = std::function<CrossTabPrint(const Component* memo, const QString& text, const QList<Value>& indexes,
                                                    const QList<Value>& values, const Value& value)>;
    PrintHeader printColumnHeader, printRowHeader;
    // OnCalcWidth, OnCalcHeight: a column's (row's) index from 0, its fields' values, its size.
    std::function<double(int index, const QList<Value>& values, double size)> calcWidth, calcHeight;
};

class CrossTab {
public:
    // Reads the fields (RowFields, ColumnFields, CellFields), the options (ShowColumnTotal,
    // ShowRowTotal, ShowTitle, ShowCorner, ShowColumnHeader, ShowRowHeader, MaxWidth, MinWidth,
    // AutoSize, PlainCells, AddWidth, AddHeight, JoinEqualCells, NextCross, NextCrossGap)
    // and the memos in the "Memos" document of the object's property stream with the cell
    // functions and sort orders. Raises EReadError for a property stream that cannot be read and
    // EXmlError for a memo document that is not XML.
    explicit CrossTab(const View& view);
    ~CrossTab();
    CrossTab(const CrossTab&) = delete;
    CrossTab& operator=(const CrossTab&) = delete;

    QString datasetName() const { return dataset_; }
    // The cross-tab printed beside this one (NextCross), NextCrossGap pixels right of its table.
    QString nextCross() const { return nextCross_; }
    double nextCrossGap() const { return nextCrossGap_; }
    // The memos its value cells take (plain cells, then totals), whose highlights cellStyle applies.
    const std::vector<Component*>& cellMemos() const { return cells_; }
    // The values of the row fields (and of the column fields) nest one level a field: a table of
    // more levels than a page could show is refused before it is built (its walks recurse).
    static constexpr int kMaxLevels = 64;
    int levels() const { return int(std::max(rows_.fields.size(), columns_.fields.size())); }

    using Room = CrossTabRoom;
    // Walks the dataset from its first row and lays the table out from (0, 0); returns its
    // height. A table wider than room.width is cut between columns into parts placed one below
    // the other; one that goes on over pages is cut between rows into pieces that each start a
    // page (room.first and room.page apart), in the order DownThenAcross asks, each with the
    // column headers and the row headers again as RepeatHeaders asks. Raises EExpressionError
    // naming a field the dataset does not have, and the value conversion's error for a cell
    // value that a sum or average cannot add.
    // cellStyle, when given, gives the style a value cell's memo takes for the cell's value (the
    // memo's highlights whose condition holds), or null for the memo's own.
    // base is the look the cell has without them (its memo's, or what its print event left).
    // events, when given, run as the table is built: the print events for each header and cell
    // in the order they print (the column headers, then row by row its headers and cells)
    // before the table is measured, so that their texts and fonts size it; OnCalcWidth for each
    // column of cells once the widths are measured, OnCalcHeight for each row once the heights
    // are.
    using CellStyle = std::function<const ViewStyle*(const Component* memo, const Value& value, const ViewStyle& base)>;
    double build(ReportDataset& ds, std::vector<PageItem>& out, const Room& room = {}, const CellStyle& cellStyle = {},
                 const CrossTabEvents* events = nullptr) const;

    // A table read from its dataset and measured (its print and size events run), which place
    // lays out for a room, again for another room when the place it prints at changes: the
    // dataset is not read and the events do not run again. It keeps cellStyle for each placing
    // (what it refers to must outlive the table) and refers to its cross-tab.
    class Table {
    public:
        ~Table();
        Table(const Table&) = delete;
        Table& operator=(const Table&) = delete;
        // The table laid out from (0, 0) into out (cleared first) as build does; returns its height.
        double place(const Room& room, std::vector<PageItem>& out);

    private:
        friend class CrossTab;
        Table();
        std::unique_ptr<CrossTabLayout> lay_;   // none for a dataset without rows
        CellStyle cellStyle_;
    };
    // Reads and measures the table as build does, without placing it.
    std::shared_ptr<Table> measure(ReportDataset& ds, const CellStyle& cellStyle = {}, const CrossTabEvents* events = nullptr) const;

    enum class Function { None, Sum, Min, Max, Avg, Count };

private:
    struct Axis {
        QStringList fields;
        QList<int> sort;                   // per field: 0 ascending, 1 descending, 2 as read
        std::vector<Component*> headers;   // per level
        std::vector<Component*> totals;    // 0: grand total, k: subtotal after level k-1's groups
        bool showTotal = true, showHeader = true;
    };
    QString dataset_;
    Axis rows_, columns_;
    QStringList cellFields_;
    QList<Function> functions_;
    std::vector<Component*> cells_, corners_;
    // The corner memos before the row fields' captions: the title's part over the row headers,
    // the title over the column headers, the one beside the column headers.
    static constexpr int kFixedCorners = 3;
    std::vector<Component*> cellHeaders_;   // per column variant and cell field, as cells_
    bool showTitle_ = true, showCorner_ = true;
    bool plainCells_ = false;               // several cell fields side by side under their headers
    double maxWidth_ = 200, minWidth_ = 0;
    bool autoSize_ = true;                  // sized to the data, else to the stored memos
    double addWidth_ = 0, addHeight_ = 0;   // added to each cell column's width and line's height
    bool joinEqualCells_ = false;           // equal cells one below the other drawn as one
    bool downThenAcross_ = false;           // the parts of a wide table each down all its pages first
    bool repeatHeaders_ = true;             // the headers again on each page and part
    QString nextCross_;
    double nextCrossGap_ = 0;
    std::unique_ptr<Component> memos_;      // the parsed memo document
    std::vector<std::unique_ptr<Component>> defaults_;   // memos the store lacks

    Component* defaultMemo(const QString& hAlign, bool bold);
    Component* cellMemo(int columnVariant, int rowVariant, int cell) const;
    Component* cellHeaderMemo(int columnVariant, int cell) const;
    friend struct CrossTabLayout;
};

}  // namespace rpt
