// Cross-tabs: reading the stored definition, adding the dataset's rows up per cell, and laying
// out the table (title, corner, column and row headers, cells, subtotals and grand totals).
//
// The memo document (or, without one, the object's own child elements) holds, per part, the
// memos the designer stored: cell memos indexed by
// ((column variant * row variants) + row variant) * cell fields + cell field, where variant 0 is
// a plain cell, k a subtotal of the first k fields and the last one the grand total (an axis
// without fields has the plain variant only); column and row memos per field; total memos with
// the grand total first; corner memos: the title's part over the row headers, the title over
// the column headers, one beside the column headers over the cell headers' column (several
// cell fields one below the other), then one caption per row field over its own header column
// (one the store lacks names its field); cell header memos per column variant and cell field.
// Script handlers may change each cell's and header's memo and each column's width and row's
// height as the table is built (CrossTabEvents). The table is laid out as the
// data asks: each column as wide as its widest text (within MinWidth and MaxWidth), each row as
// high as its tallest one; without AutoSize each part takes the size of its stored memo.
// Several cell fields go one below the other in each row, or with PlainCells side by side in
// each column, each under its cell header.
#include "CrossTab.h"
#include "ViewItems.h"
#include "budget/RunBudget.h"
#include "expr/MemoText.h"
#include "expr/Value.h"
#include "model/LayoutParser.h"
#include "model/PropData.h"
#include "pages/TextLayout.h"
#include "RtlExceptions.h"
#include <QRegularExpression>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <unordered_map>

namespace rpt {

namespace {

// Steps of the run's budget a cell measured or drawn counts: it reads its memo's style and lays
// out its text, as much work as some dozens of bands placed.
constexpr qint64 kCellSteps = 64;

QStringList fieldList(const Component* c, const QString& attr) {
    QString t = c->attr(attr);
    t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList out;
    for (const QString& f : t.split(QLatin1Char('\n')))
        if (!f.trimmed().isEmpty()) out << f.trimmed();
    return out;
}

// The identity of a value as a key: its type and its text.
QString keyOf(const Value& v) {
    return v.isNull() ? QStringLiteral("N") : QString::number(int(v.type())) + QLatin1Char('|') + v.toString();
}

bool isNumber(const Value& v) {
    return v.type() == Value::Type::Int || v.type() == Value::Type::Float || v.type() == Value::Type::DateTime;
}

// Header order: nulls first, numbers and dates by value, anything else by its text.
int compareKeys(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return int(!a.isNull()) - int(!b.isNull());
    if (isNumber(a) && isNumber(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    return QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
}

struct Node {
    Value value;
    std::vector<Node> children;
    std::unordered_map<QString, size_t> index;   // key -> position in children
};

void insertPath(Node& root, const QList<Value>& path) {
    Node* n = &root;
    for (const Value& v : path) {
        const QString k = keyOf(v);
        auto it = n->index.find(k);
        if (it == n->index.end()) {
            it = n->index.emplace(k, n->children.size()).first;
            n->children.push_back(Node{v, {}, {}});
        }
        n = &n->children[it->second];
    }
}

void sortTree(Node& n, const QList<int>& sort, int level) {
    const int order = level < sort.size() ? sort[level] : 0;
    if (order == 0 || order == 1)
        std::stable_sort(n.children.begin(), n.children.end(), [&](const Node& a, const Node& b) {
            RunBudget::poll();
            const int c = compareKeys(a.value, b.value);
            return order == 0 ? c < 0 : c > 0;
        });
    for (Node& c : n.children) sortTree(c, sort, level + 1);
}

// One column (or row) of the table: the values of its fields, or a total over the first len.
struct Slot {
    QList<Value> path;
    int len = 0;          // fields the slot's values fix
    bool total = false;
};

QString prefixKey(const QList<Value>& path, int len) {
    QString k = QString::number(len);
    for (int i = 0; i < len && i < path.size(); ++i) k += QChar(0x1F) + keyOf(path[i]);
    return k;
}

struct Acc {
    double sum = 0;
    int count = 0;
    Value min, max, last;
};

// The text a memo shows for a value, under the memo's display format.
QString shown(const Component* memo, const Value& v) {
    return formatValue(v, View(const_cast<Component*>(memo)).displayFormat());
}

}  // namespace

CrossTab::CrossTab(const View& view) {
    Component* c = view.component();
    dataset_ = view.dataSetName();
    rows_.fields = fieldList(c, QStringLiteral("RowFields.Text"));
    columns_.fields = fieldList(c, QStringLiteral("ColumnFields.Text"));
    cellFields_ = fieldList(c, QStringLiteral("CellFields.Text"));
    rows_.showTotal = c->boolean(QStringLiteral("ShowRowTotal"), true);
    columns_.showTotal = c->boolean(QStringLiteral("ShowColumnTotal"), true);
    rows_.showHeader = c->boolean(QStringLiteral("ShowRowHeader"), true);
    columns_.showHeader = c->boolean(QStringLiteral("ShowColumnHeader"), true);
    showTitle_ = c->boolean(QStringLiteral("ShowTitle"), true);
    showCorner_ = c->boolean(QStringLiteral("ShowCorner"), true);
    plainCells_ = c->boolean(QStringLiteral("PlainCells"), false);
    maxWidth_ = c->number(QStringLiteral("MaxWidth"), 200);
    minWidth_ = c->number(QStringLiteral("MinWidth"), 0);
    autoSize_ = c->boolean(QStringLiteral("AutoSize"), true);
    addWidth_ = qBound(0.0, c->number(QStringLiteral("AddWidth"), 0), 10000.0);
    addHeight_ = qBound(0.0, c->number(QStringLiteral("AddHeight"), 0), 10000.0);
    joinEqualCells_ = c->boolean(QStringLiteral("JoinEqualCells"), false);
    downThenAcross_ = c->boolean(QStringLiteral("DownThenAcross"), false);
    repeatHeaders_ = c->boolean(QStringLiteral("RepeatHeaders"), true);
    nextCross_ = c->attr(QStringLiteral("NextCross")).trimmed();
    nextCrossGap_ = qBound(0.0, c->number(QStringLiteral("NextCrossGap"), 0), 100000.0);

    // The memo document: XML, except for the lists of numbers ("<item 5/>") at its end.
    QByteArray xml;
    if (c->has(QStringLiteral("PropData"))) {
        const PropStream stream = decodePropDataHex(c->attr(QStringLiteral("PropData")));
        if (const PropProperty* p = findProperty(stream, "Memos")) xml = p->value.bytes;
    }
    auto numbers = [&](const char* list) {
        QList<int> out;
        const QRegularExpression re(QStringLiteral("<%1>(.*?)</%1>").arg(QLatin1String(list)), QRegularExpression::DotMatchesEverythingOption);
        const QString text = QString::fromUtf8(xml);
        const auto m = re.match(text);
        if (!m.hasMatch()) return out;
        static const QRegularExpression item(QStringLiteral("<item\\s+(-?\\d+)\\s*/>"));
        for (auto it = item.globalMatch(m.captured(1)); it.hasNext();) out << it.next().captured(1).toInt();
        return out;
    };
    for (int f : numbers("cellfunctions")) functions_ << (f >= 0 && f <= 5 ? Function(f) : Function::Sum);
    rows_.sort = numbers("rowsort");
    columns_.sort = numbers("columnsort");
    if (!xml.isEmpty()) {
        static const QRegularExpression lists(QStringLiteral("<(cellfunctions|columnsort|rowsort)>.*?</\\1>|<(cellfunctions|columnsort|rowsort)/>"),
                                              QRegularExpression::DotMatchesEverythingOption);
        QString text = QString::fromUtf8(xml);
        text.remove(lists);
        memos_ = LayoutParser::parse(text.toUtf8()).root;
    }
    // Without a stream the lists of memos are the object's own child elements (directly, or in
    // a "cross" element as in the stream's document).
    const Component* holder = memos_.get();
    if (!holder) holder = c->findChild(QStringLiteral("cross")) ? c->findChild(QStringLiteral("cross")) : c;
    auto part = [&](const char* name) {
        std::vector<Component*> out;
        if (Component* list = holder->findChild(QLatin1String(name)))
            for (Component* m : list->children())
                if (m->isObject()) out.push_back(m);
        return out;
    };
    cells_ = part("cellmemos");
    corners_ = part("cornermemos");
    cellHeaders_ = part("cellheadermemos");
    rows_.headers = part("rowmemos");
    rows_.totals = part("rowtotalmemos");
    columns_.headers = part("columnmemos");
    columns_.totals = part("columntotalmemos");
    // Memos the store does not hold are drawn like the designer's new ones.
    for (int i = int(rows_.headers.size()); i < int(rows_.fields.size()); ++i) rows_.headers.push_back(defaultMemo(QStringLiteral("haLeft"), false));
    for (int i = int(columns_.headers.size()); i < int(columns_.fields.size()); ++i) columns_.headers.push_back(defaultMemo(QStringLiteral("haCenter"), false));
    for (Axis* a : {&rows_, &columns_}) {
        const int need = qMax(1, int(a->fields.size()));
        for (int i = int(a->totals.size()); i < need; ++i) {
            Component* m = defaultMemo(QStringLiteral("haCenter"), true);
            m->setAttr(QStringLiteral("Text"), i == 0 ? QStringLiteral("Grand Total") : QStringLiteral("Total"));
            a->totals.push_back(m);
        }
    }
    // Three fixed corner memos, then a caption for each row field.
    while (corners_.size() < size_t(kFixedCorners) + size_t(rows_.fields.size())) {
        const int i = int(corners_.size());
        Component* m = defaultMemo(QStringLiteral("haCenter"), false);
        if (i == 0) m->setAttr(QStringLiteral("Text"), cellFields_.join(QStringLiteral(", ")));
        if (i == 1) m->setAttr(QStringLiteral("Text"), columns_.fields.join(QStringLiteral(", ")));
        if (i >= kFixedCorners) m->setAttr(QStringLiteral("Text"), rows_.fields[i - kFixedCorners]);
        corners_.push_back(m);
    }
    // A cell header the store does not hold names its field; a stored one shows its own text.
    for (int i = int(cellHeaders_.size()); i < int(cellFields_.size()); ++i) {
        Component* m = defaultMemo(QStringLiteral("haCenter"), false);
        m->setAttr(QStringLiteral("Text"), cellFields_[i]);
        cellHeaders_.push_back(m);
    }
    while (functions_.size() < cellFields_.size()) functions_ << Function::Sum;
    if (cells_.empty()) cells_.push_back(defaultMemo(QStringLiteral("haRight"), false));
}

CrossTab::~CrossTab() = default;

Component* CrossTab::defaultMemo(const QString& hAlign, bool bold) {
    defaults_.push_back(LayoutParser::create(QStringLiteral("TfrxMemoView")));
    Component* m = defaults_.back().get();
    m->setAttr(QStringLiteral("Frame.Typ"), QStringLiteral("15"));
    m->setAttr(QStringLiteral("GapX"), QStringLiteral("3"));
    m->setAttr(QStringLiteral("GapY"), QStringLiteral("3"));
    m->setAttr(QStringLiteral("HAlign"), hAlign);
    m->setAttr(QStringLiteral("VAlign"), QStringLiteral("vaCenter"));
    if (bold) m->setAttr(QStringLiteral("Font.Style"), QStringLiteral("1"));
    return m;
}

Component* CrossTab::cellMemo(int columnVariant, int rowVariant, int cell) const {
    const int cellCount = qMax(1, int(cellFields_.size()));
    // An axis without fields has only its plain variant: a cross-tab without row fields keeps
    // its column totals' memos right after the plain one.
    const int rowVariants = int(rows_.fields.size()) + 1;
    const size_t i = size_t((columnVariant * rowVariants + rowVariant) * cellCount + cell);
    if (i < cells_.size()) return cells_[i];
    if (size_t(cell) < cells_.size()) return cells_[cell];
    return nullptr;
}

// The header of cell field `cell` in a column of the variant: its own memo, else the plain
// column's one.
Component* CrossTab::cellHeaderMemo(int columnVariant, int cell) const {
    const int cellCount = qMax(1, int(cellFields_.size()));
    const size_t i = size_t(columnVariant * cellCount + cell);
    if (i < cellHeaders_.size()) return cellHeaders_[i];
    if (size_t(cell) < cellHeaders_.size()) return cellHeaders_[cell];
    return nullptr;
}

// ---- the table ----

// One cross-tab run, step by step: the dataset's rows added up per cell (addUp), the slots of
// each axis in order (slotsOf), the headers over them (headersOf), the widths of the columns
// (measureWidths) and the heights of the rows (measureHeights), then every part drawn (place).
// The grid has, per column slot, one column for each cell field across (PlainCells) or one
// column, and per row slot one line for each cell field down or one line.
struct CrossTabLayout {
    using Axis = CrossTab::Axis;

    struct Cell {
        Cell(const Component* m = nullptr, QString t = {}, const Value* v = nullptr) : memo(m), text(std::move(t)), value(v) {}
        const Component* memo;
        QString text;
        const Value* value;             // a value cell's value (for its highlights)
        // The look its print event left (null: its memo's), and whether it left it visible
        // (none: as its memo is).
        std::shared_ptr<const ViewStyle> style;
        std::optional<bool> visible;
        void take(const CrossTabPrint& p) {
            text = p.text;
            style = p.style;
            visible = p.visible;
        }
    };
    // A header of an axis: a run of slots under one value, or a total's memo that covers the
    // levels from its own down.
    struct Header {
        int level, first, last, depth;   // slots first..last, levels level..level+depth-1
        Cell cell;
    };

    const CrossTab& t;
    std::vector<PageItem>* out = nullptr;   // where place puts the items
    const int R, C, K;   // row fields, column fields, cell fields (at least one)
    const CrossTab::CellStyle* cellStyle = nullptr;
    // What OnPrintCell left of each value cell, per row slot by column slot and cell field
    // (empty without a handler).
    std::vector<std::vector<std::optional<CrossTabPrint>>> printed;

    Node rowTree, colTree;
    std::unordered_map<QString, std::vector<Acc>> accs;   // row prefix + column prefix -> per cell field
    std::vector<Slot> rows, cols;
    std::vector<Header> colHeaders, rowHeaders;
    int across = 1, down = 1;              // grid columns per column slot, grid lines per row slot
    int colHeaderRows = 0, rowHeaderCols = 0;
    bool cellHeaderRow = false;            // the cell headers under the column headers
    // Several cell fields one below the other: a column right of the row headers names the
    // cell field of each line, under the corner memo beside the column headers.
    bool cellHeaderColumn = false;
    bool corner = false, title = false;
    Cell titleCorner, titleCols, cellsCorner;
    std::vector<Cell> captions;            // over each row header column
    std::vector<double> colW, rowHeadW;    // per grid column, per row header column
    std::vector<double> headRowH, rowH;    // per header row (cell headers last), per grid line
    double rowHeadTotal = 0, titleH = 0;

    explicit CrossTabLayout(const CrossTab& table)
        : t(table), R(int(table.rows_.fields.size())), C(int(table.columns_.fields.size())),
          K(qMax(1, int(table.cellFields_.size()))) {}

    int headRows() const { return colHeaderRows + (cellHeaderRow ? 1 : 0); }
    // The grid column and line of cell field k of column slot c and row slot r.
    size_t gridColumn(size_t c, int k) const { return c * size_t(across) + size_t(across > 1 ? k : 0); }
    size_t gridLine(size_t r, int k) const { return r * size_t(down) + size_t(down > 1 ? k : 0); }
    // Which stored memo a slot's cells take: 0 for a plain slot, else the total's level (the
    // grand total counts as all levels).
    static int variant(const Slot& s, int levels) { return !s.total ? 0 : s.len == 0 ? qMax(1, levels) : s.len; }
    Cell cellHeader(size_t c, int k) const {
        const Component* memo = t.cellHeaderMemo(variant(cols[c], C), k);
        return {memo, View(const_cast<Component*>(memo)).text()};
    }
    // The header of cell field k in the column right of the row headers: the plain column's.
    Cell lineHeader(int k) const {
        const Component* memo = t.cellHeaderMemo(0, k);
        return {memo, View(const_cast<Component*>(memo)).text()};
    }

    // A stored memo's style and visibility, read once for all the cells that take it.
    struct MemoLook {
        ViewStyle style;
        bool visible = true;
    };
    mutable std::unordered_map<const Component*, MemoLook> looks;
    const MemoLook& lookOf(const Component* memo) const {
        auto it = looks.find(memo);
        if (it == looks.end()) {
            const View v(const_cast<Component*>(memo));
            it = looks.emplace(memo, MemoLook{ViewStyle::of(v), v.visible()}).first;
        }
        return it->second;
    }

    const ViewStyle& styleOf(const Cell& c) const { return c.style ? *c.style : lookOf(c.memo).style; }
    double widthOf(const Cell& c) const {
        const ViewStyle& style = styleOf(c);
        return qBound(t.minWidth_, textWidth(style.font, c.text) + 2 * style.gapX + 1, qMax(t.minWidth_, t.maxWidth_));
    }
    double heightOf(const Cell& c, double width) const {
        const ViewStyle& style = styleOf(c);
        return memoTextHeight(style, int(qMax<qsizetype>(1, memoLines(style, c.text, width, 0).size())));
    }
    void draw(const Cell& c, const QRectF& r) const {
        const bool visible = c.visible ? *c.visible : lookOf(c.memo).visible;
        if (!visible || r.width() <= 0 || r.height() <= 0) return;
        const ViewStyle& base = styleOf(c);
        const ViewStyle* lit = c.value && cellStyle && *cellStyle ? (*cellStyle)(c.memo, *c.value, base) : nullptr;
        const ViewStyle& style = lit ? *lit : base;
        QByteArray marks;
        const QStringList lines = memoLines(style, c.text, r.width(), r.height(), &marks);
        addMemoItems(style, r, lines, *out, marks);
    }
    static double storedWidth(const Component* memo) { return memo->number(QStringLiteral("Width")); }
    static double storedHeight(const Component* memo) { return memo->number(QStringLiteral("Height")); }
    static void widen(std::vector<double>& w, int first, int last, double need) {
        double have = 0;
        for (int i = first; i <= last; ++i) have += w[size_t(i)];
        if (need > have) w[size_t(last)] += need - have;
    }

    bool addUp(ReportDataset& ds);
    static std::vector<Slot> slotsOf(const Node& tree, const Axis& axis);
    Cell valueCell(const Slot& r, const Slot& c, int k, Value& value) const;
    // The value cell of row slot r, column slot c and cell field k as it prints: as its print
    // event left it.
    Cell cellAt(size_t r, size_t c, int k, Value& value) const {
        Cell cell = valueCell(rows[r], cols[c], k, value);
        if (r < printed.size() && !printed[r].empty())
            if (const auto& p = printed[r][c * size_t(K) + size_t(k)]) cell.take(*p);
        return cell;
    }
    static QList<Value> valuesOf(const Slot& s, int levels);
    void runPrintEvents(const CrossTabEvents& events);
    void runSizeEvents(const CrossTabEvents& events, bool widths);
    std::vector<Header> headersOf(const std::vector<Slot>& slots, const Axis& axis) const;
    void measureWidths();
    void measureHeights();
    // A part of the table: column slots cols0..cols1-1 and row slots rows0..rows1-1, with the
    // title and column headers over it and the row headers left of it or not, at y.
    struct Piece {
        size_t cols0, cols1, rows0, rows1;
        bool heads, rowHeads;
        double y = 0;
    };
    std::vector<Piece> piecesFor(const CrossTab::Room& room) const;
    double placePiece(const Piece& p);
    double place(const CrossTab::Room& room);
};

// Every row adds to its cell and to each total that covers it. False when the dataset has no rows.
bool CrossTabLayout::addUp(ReportDataset& ds) {
    auto indexOf = [&](const QString& field) {
        const int i = ds.fieldIndex(field);
        // The run puts the cross-tab's name before the message.
        if (i < 0) throw EExpressionError(QStringLiteral("the dataset %1 has no field \"%2\"").arg(t.dataset_, field));
        return i;
    };
    QList<int> rowIdx, colIdx, cellIdx;
    for (const QString& f : t.rows_.fields) rowIdx << indexOf(f);
    for (const QString& f : t.columns_.fields) colIdx << indexOf(f);
    for (const QString& f : t.cellFields_) cellIdx << indexOf(f);
    auto read = [&](int i) {
        QVariant v;
        ds.valueAt(i, v);
        return Value::fromVariant(v);
    };
    for (ds.first(); !ds.eof(); ds.next()) {
        // Each row adds to a cell and the totals over it: steps of the run's budget, which also
        // measures the memory the cells take and sees a stop request.
        RunBudget::steps(qint64(R + 1) * (C + 1) * qMax(K, 1), RunBudget::Step::CrossTabCell);
        QList<Value> rp, cp, cells;
        for (int i : rowIdx) rp << read(i);
        for (int i : colIdx) cp << read(i);
        for (int i : cellIdx) cells << read(i);
        insertPath(rowTree, rp);
        insertPath(colTree, cp);
        for (int r = 0; r <= R; ++r)
            for (int c = 0; c <= C; ++c) {
                std::vector<Acc>& a = accs[prefixKey(rp, r) + QChar(0x1E) + prefixKey(cp, c)];
                a.resize(size_t(K));
                for (int k = 0; k < cells.size(); ++k) {
                    const Value& v = cells[k];
                    if (v.isNull()) continue;
                    Acc& acc = a[size_t(k)];
                    if (t.functions_[k] == CrossTab::Function::Sum || t.functions_[k] == CrossTab::Function::Avg) acc.sum += v.toDouble();
                    if (acc.count == 0 || compareKeys(v, acc.min) < 0) acc.min = v;
                    if (acc.count == 0 || compareKeys(v, acc.max) > 0) acc.max = v;
                    acc.last = v;
                    ++acc.count;
                }
            }
    }
    if (accs.empty()) return false;
    sortTree(rowTree, t.rows_.sort, 0);
    sortTree(colTree, t.columns_.sort, 0);
    return true;
}

// The slots of an axis in order: values depth first, a subtotal after each group of an outer
// field whose total memo is shown, the grand total last.
std::vector<Slot> CrossTabLayout::slotsOf(const Node& tree, const Axis& axis) {
    std::vector<Slot> slots;
    const int levels = int(axis.fields.size());
    if (levels == 0) return std::vector<Slot>{Slot{{}, 0, false}};
    auto shownTotal = [&](int len) {
        return axis.showTotal && size_t(len) < axis.totals.size() && View(axis.totals[size_t(len)]).visible();
    };
    std::function<void(const Node&, int, QList<Value>)> walk = [&](const Node& n, int depth, QList<Value> prefix) {
        for (const Node& child : n.children) {
            RunBudget::poll();
            QList<Value> p = prefix;
            p << child.value;
            if (depth == levels - 1) {
                slots.push_back(Slot{p, levels, false});
            } else {
                walk(child, depth + 1, p);
                if (shownTotal(depth + 1)) slots.push_back(Slot{p, depth + 1, true});
            }
        }
    };
    walk(tree, 0, {});
    if (shownTotal(0)) slots.push_back(Slot{{}, 0, true});
    return slots;
}

// The memo and text of cell field k where row slot r meets column slot c.
CrossTabLayout::Cell CrossTabLayout::valueCell(const Slot& r, const Slot& c, int k, Value& value) const {
    const Component* plain = t.cells_.front();
    const Component* memo = t.cellMemo(variant(c, C), variant(r, R), k);
    if (!memo) memo = plain;
    auto it = accs.find(prefixKey(r.path, r.len) + QChar(0x1E) + prefixKey(c.path, c.len));
    if (it == accs.end() || size_t(k) >= it->second.size() || it->second[size_t(k)].count == 0) return {memo, QString()};
    const Acc& a = it->second[size_t(k)];
    Value v;
    switch (k < t.functions_.size() ? t.functions_[k] : CrossTab::Function::Sum) {
    case CrossTab::Function::None: v = a.last; break;
    case CrossTab::Function::Sum: v = Value(a.sum); break;
    case CrossTab::Function::Min: v = a.min; break;
    case CrossTab::Function::Max: v = a.max; break;
    case CrossTab::Function::Avg: v = Value(a.sum / a.count); break;
    case CrossTab::Function::Count: v = Value(a.count); break;
    }
    // A total memo without a format of its own shows its value as the plain cell does.
    const Component* format = memo;
    if (View(const_cast<Component*>(memo)).displayFormat().formatStr.isEmpty()) format = t.cellMemo(0, 0, k) ? t.cellMemo(0, 0, k) : plain;
    value = v;
    return {memo, shown(format, v), &value};
}

// The headers of an axis, level by level.
std::vector<CrossTabLayout::Header> CrossTabLayout::headersOf(const std::vector<Slot>& slots, const Axis& axis) const {
    std::vector<Header> hs;
    const int levels = int(axis.fields.size());
    if (!axis.showHeader) return hs;
    for (int k = 0; k < levels; ++k) {
        for (int i = 0; i < int(slots.size());) {
            RunBudget::poll();
            const Slot& s = slots[size_t(i)];
            if (s.total && k >= s.len) {
                if (k == s.len) hs.push_back(Header{k, i, i, levels - k, {axis.totals[size_t(s.len)], View(axis.totals[size_t(s.len)]).text()}});
                ++i;
                continue;
            }
            const QString key = prefixKey(s.path, k + 1);
            int j = i + 1;
            while (j < int(slots.size()) && !(slots[size_t(j)].total && k >= slots[size_t(j)].len) && prefixKey(slots[size_t(j)].path, k + 1) == key) ++j;
            hs.push_back(Header{k, i, j - 1, 1, {axis.headers[size_t(k)], shown(axis.headers[size_t(k)], s.path[k])}});
            i = j;
        }
    }
    return hs;
}

// The values of a slot's fields, one per field: null where the slot is a total over the field.
QList<Value> CrossTabLayout::valuesOf(const Slot& s, int levels) {
    QList<Value> out;
    for (int i = 0; i < levels; ++i) out << (i < s.len && i < s.path.size() ? s.path[i] : Value());
    return out;
}

// The print events, in the order the table prints: the column headers level by level, then row
// by row the row headers that start there (outermost first) and the row's cells, line by line
// across. A header's indexes are its position at each level from the outermost down to its own
// among the headers under the same outer one (from 0); its values are those of the fields down
// to its own (a total's own null), its value its field's value (a total's: its caption).
void CrossTabLayout::runPrintEvents(const CrossTabEvents& events) {
    // The header over each slot at each level, and each header's place among its siblings.
    struct Places {
        std::vector<std::vector<int>> cover;
        std::vector<int> sibling;
    };
    const auto placesOf = [](const std::vector<Header>& headers, size_t slots) {
        int levels = 0;
        for (const Header& h : headers) levels = qMax(levels, h.level + h.depth);
        Places at{std::vector<std::vector<int>>(size_t(levels), std::vector<int>(slots, -1)), std::vector<int>(headers.size(), 0)};
        for (size_t i = 0; i < headers.size(); ++i) {
            const Header& h = headers[i];
            for (int l = h.level; l < h.level + h.depth; ++l)
                for (int x = h.first; x <= h.last; ++x) at.cover[size_t(l)][size_t(x)] = int(i);
        }
        for (int l = 0; l < levels; ++l) {
            int parent = -2, count = 0;
            for (size_t i = 0; i < headers.size(); ++i) {
                if (headers[i].level != l) continue;
                const int p = l == 0 ? -1 : at.cover[size_t(l - 1)][size_t(headers[i].first)];
                if (p != parent) count = 0;
                parent = p;
                at.sibling[i] = count++;
            }
        }
        return at;
    };
    const auto print = [](Header& h, const std::vector<Slot>& slots, const Places& at, const CrossTabEvents::PrintHeader& event) {
        const Slot& s = slots[size_t(h.first)];
        const bool total = s.total && h.level >= s.len;
        QList<Value> indexes, values;
        for (int l = 0; l <= h.level; ++l) {
            const int i = at.cover[size_t(l)][size_t(h.first)];
            indexes << Value(int64_t(i >= 0 ? at.sibling[size_t(i)] : 0));
            values << (l < s.len ? s.path.value(l) : Value());
        }
        h.cell.take(event(h.cell.memo, h.cell.text, indexes, values, total ? Value(h.cell.text) : s.path.value(h.level)));
    };
    if (events.printColumnHeader && !colHeaders.empty()) {
        const Places at = placesOf(colHeaders, cols.size());
        for (Header& h : colHeaders) print(h, cols, at, events.printColumnHeader);
    }
    // The row headers by the row they start at, the outermost first.
    std::vector<size_t> rowOrder;
    Places rowPlaces;
    if (events.printRowHeader && !rowHeaders.empty()) {
        rowPlaces = placesOf(rowHeaders, rows.size());
        rowOrder.resize(rowHeaders.size());
        std::iota(rowOrder.begin(), rowOrder.end(), size_t(0));
        std::stable_sort(rowOrder.begin(), rowOrder.end(), [&](size_t a, size_t b) { return rowHeaders[a].first < rowHeaders[b].first; });
    }
    if (events.printCell) printed.resize(rows.size());
    Value value;
    size_t next = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        for (; next < rowOrder.size() && size_t(rowHeaders[rowOrder[next]].first) == r; ++next)
            print(rowHeaders[rowOrder[next]], rows, rowPlaces, events.printRowHeader);
        if (!events.printCell) continue;
        // A row's cells count as steps of the run's budget before what they print is kept.
        RunBudget::steps(qint64(cols.size()) * K * kCellSteps, RunBudget::Step::CrossTabCell);
        printed[r].resize(cols.size() * size_t(K));
        const QList<Value> rowValues = valuesOf(rows[r], R);
        for (int k = 0; k < K; ++k)
            for (size_t c = 0; c < cols.size(); ++c) {
                const Cell cell = valueCell(rows[r], cols[c], k, value);
                printed[r][c * size_t(K) + size_t(k)] =
                    events.printCell(cell.memo, cell.text, int(r), int(c), k, rowValues, valuesOf(cols[c], C), cell.value ? *cell.value : Value());
            }
    }
}

// OnCalcWidth for each column slot (its columns of cells together), or OnCalcHeight for each row
// slot (its lines together): the size it gives is shared out over them as they were measured
// (evenly where they measured nothing). A negative size is none.
void CrossTabLayout::runSizeEvents(const CrossTabEvents& events, bool widths) {
    const auto& calc = widths ? events.calcWidth : events.calcHeight;
    if (!calc) return;
    const std::vector<Slot>& slots = widths ? cols : rows;
    std::vector<double>& sizes = widths ? colW : rowH;
    const int per = widths ? across : down, levels = widths ? C : R;
    for (size_t i = 0; i < slots.size(); ++i) {
        double measured = 0;
        for (int k = 0; k < per; ++k) measured += sizes[i * size_t(per) + size_t(k)];
        const double given = qBound(0.0, calc(int(i), valuesOf(slots[i], levels), measured), 100000.0);
        for (int k = 0; k < per; ++k) {
            double& size = sizes[i * size_t(per) + size_t(k)];
            size = measured > 0 ? size * given / measured : given / per;
        }
    }
}

// Widths: columns by their cells and the headers over them; row header columns by theirs; the
// title and the corner widen what they stand over.
void CrossTabLayout::measureWidths() {
    colW.assign(cols.size() * size_t(across), 0);
    rowHeadW.assign(size_t(rowHeaderCols) + (cellHeaderColumn ? 1 : 0), 0);
    // Each cell measured and drawn counts as steps of the run's budget.
    const qint64 cellsPerColumn = qint64(rows.size()) * K;
    Value scratch;
    for (size_t c = 0; c < cols.size(); ++c) {
        RunBudget::steps(cellsPerColumn * kCellSteps, RunBudget::Step::CrossTabCell);
        for (size_t r = 0; r < rows.size(); ++r)
            for (int k = 0; k < K; ++k) colW[gridColumn(c, k)] = qMax(colW[gridColumn(c, k)], widthOf(cellAt(r, c, k, scratch)));
    }
    if (cellHeaderRow)
        for (size_t c = 0; c < cols.size(); ++c)
            for (int k = 0; k < K; ++k) colW[gridColumn(c, k)] = qMax(colW[gridColumn(c, k)], widthOf(cellHeader(c, k)));
    for (const Header& h : colHeaders) widen(colW, h.first * across, (h.last + 1) * across - 1, widthOf(h.cell));
    // A row header spanning several rows is as wide as one over a single row.
    for (const Header& h : rowHeaders)
        if (h.depth == 1) rowHeadW[size_t(h.level)] = qMax(rowHeadW[size_t(h.level)], widthOf(h.cell));
    for (const Header& h : rowHeaders)
        if (h.depth > 1) widen(rowHeadW, h.level, h.level + h.depth - 1, widthOf(h.cell));
    if (cellHeaderColumn) {
        for (int k = 0; k < K; ++k) rowHeadW.back() = qMax(rowHeadW.back(), widthOf(lineHeader(k)));
        if (corner && headRows() > 0) rowHeadW.back() = qMax(rowHeadW.back(), widthOf(cellsCorner));
    }
    if (corner && rowHeaderCols > 0) {
        if (title) widen(rowHeadW, 0, int(rowHeadW.size()) - 1, widthOf(titleCorner));
        for (int k = 0; k < rowHeaderCols; ++k) rowHeadW[size_t(k)] = qMax(rowHeadW[size_t(k)], widthOf(captions[size_t(k)]));
    }
    if (title && !colW.empty()) widen(colW, 0, int(colW.size()) - 1, widthOf(titleCols));
    // AddWidth: room added to each column of cells as measured.
    for (double& w : colW) w += t.addWidth_;
    if (!t.autoSize_) {
        // Not auto-sized: each column as wide as its stored cell memo, each row header column
        // as its stored header memo (a memo stored without a size keeps the measured one).
        for (size_t c = 0; c < cols.size(); ++c)
            for (int k = 0; k < K; ++k)
                if (const Component* m = t.cellMemo(variant(cols[c], C), 0, k); m && storedWidth(m) > 0)
                    colW[gridColumn(c, k)] = storedWidth(m);
        for (int k = 0; k < rowHeaderCols; ++k)
            if (storedWidth(t.rows_.headers[size_t(k)]) > 0) rowHeadW[size_t(k)] = storedWidth(t.rows_.headers[size_t(k)]);
        if (cellHeaderColumn && storedWidth(t.cellHeaderMemo(0, 0)) > 0) rowHeadW.back() = storedWidth(t.cellHeaderMemo(0, 0));
    }
    rowHeadTotal = 0;
    for (double w : rowHeadW) rowHeadTotal += w;
}

// Heights: header rows by their headers, each data row by its cells (one line per cell field).
void CrossTabLayout::measureHeights() {
    headRowH.assign(size_t(headRows()), 0);
    for (const Header& h : colHeaders) {
        double w = 0;
        for (int i = h.first * across; i < (h.last + 1) * across; ++i) w += colW[size_t(i)];
        if (h.depth == 1) headRowH[size_t(h.level)] = qMax(headRowH[size_t(h.level)], heightOf(h.cell, w));
    }
    if (cellHeaderRow)
        for (size_t c = 0; c < cols.size(); ++c)
            for (int k = 0; k < K; ++k)
                headRowH.back() = qMax(headRowH.back(), heightOf(cellHeader(c, k), colW[gridColumn(c, k)]));
    rowH.assign(rows.size() * size_t(down), 0);
    Value scratch;
    for (size_t r = 0; r < rows.size(); ++r) {
        RunBudget::steps(qint64(cols.size()) * K * kCellSteps, RunBudget::Step::CrossTabCell);
        for (int k = 0; k < K; ++k) {
            double& h = rowH[gridLine(r, k)];
            for (size_t c = 0; c < cols.size(); ++c) h = qMax(h, heightOf(cellAt(r, c, k, scratch), colW[gridColumn(c, k)]));
            if (cellHeaderColumn) h = qMax(h, heightOf(lineHeader(k), rowHeadW.back()));
        }
    }
    // AddHeight: room added to each line of cells as measured.
    for (double& h : rowH) h += t.addHeight_;
    titleH = 0;
    if (title) titleH = qMax(heightOf(titleCols, 100000), corner ? heightOf(titleCorner, rowHeadTotal) : 0);
    if (!t.autoSize_) {
        // Not auto-sized: header rows as high as their stored memos, each line as its row's
        // stored cell memo, the title as its memo.
        for (int k = 0; k < colHeaderRows; ++k)
            if (storedHeight(t.columns_.headers[size_t(k)]) > 0) headRowH[size_t(k)] = storedHeight(t.columns_.headers[size_t(k)]);
        if (cellHeaderRow)
            if (const Component* m = t.cellHeaderMemo(0, 0); m && storedHeight(m) > 0) headRowH.back() = storedHeight(m);
        for (size_t r = 0; r < rows.size(); ++r)
            for (int k = 0; k < K; ++k)
                if (const Component* m = t.cellMemo(0, variant(rows[r], R), k); m && storedHeight(m) > 0) rowH[gridLine(r, k)] = storedHeight(m);
        if (title && storedHeight(titleCols.memo) > 0) titleH = storedHeight(titleCols.memo);
    }
}

// The parts of the table. Whole when it fits the room; else its column slots in runs that fit
// the room's width (each after the first with the row headers again when RepeatHeaders), and,
// when they do not all fit one page one below the other, each run's rows in pieces that fit a
// page: the first piece in what is left of the table's page, each next one a page further, their
// headers again when RepeatHeaders. DownThenAcross takes each run down all its pieces before the
// next run; else each page's rows go across all the runs first.
std::vector<CrossTabLayout::Piece> CrossTabLayout::piecesFor(const CrossTab::Room& room) const {
    const double headsH = titleH + std::accumulate(headRowH.begin(), headRowH.end(), 0.0);
    const auto slotWidth = [&](size_t c) {
        double w = 0;
        for (int k = 0; k < across; ++k) w += colW[gridColumn(c, k)];
        return w;
    };
    const auto lineHeight = [&](size_t r) {
        double h = 0;
        for (int k = 0; k < down; ++k) h += rowH[r * size_t(down) + size_t(k)];
        return h;
    };
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t c = 0; c < cols.size();) {
        double w = (runs.empty() || t.repeatHeaders_) ? rowHeadTotal : 0;
        size_t e = c;
        do w += slotWidth(e++);
        while (e < cols.size() && w + slotWidth(e) <= room.width + 0.01);
        runs.emplace_back(c, e);
        c = e;
    }
    if (runs.empty()) runs.emplace_back(0, 0);
    double bodyH = 0;
    for (size_t r = 0; r < rows.size(); ++r) bodyH += lineHeight(r);
    std::vector<Piece> pieces;
    const auto rowHeadsOf = [&](size_t run) { return run == 0 || t.repeatHeaders_; };
    // Whole where it stands, or on the next page when its band moves there whole: a table that
    // with what stands above it in its band is taller than a page goes on from where it stands.
    const double stacked = double(runs.size()) * (headsH + bodyH);
    if (stacked <= room.first + 0.01 || stacked + room.above <= room.page + 0.01) {
        // Whole, or its runs one below the other on one page.
        double y = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            pieces.push_back(Piece{runs[i].first, runs[i].second, 0, rows.size(), true, rowHeadsOf(i), y});
            y += headsH + bodyH;
        }
        return pieces;
    }
    // The rows from `from` that fit a page of height `room` under the headers (at least one).
    const auto rowsFitting = [&](size_t from, double height, bool heads) {
        double used = heads ? headsH : 0;
        size_t e = from;
        while (e < rows.size() && (e == from || used + lineHeight(e) <= height + 0.01)) used += lineHeight(e++);
        return e;
    };
    // Each piece starts a page: the first where the table starts (or the next page when not even
    // its headers and one row fit there), each next one a page further.
    size_t slot = rows.empty() || headsH + lineHeight(0) <= room.first + 0.01 ? 0 : 1;
    const auto roomOf = [&](size_t s) { return s == 0 ? room.first : room.page; };
    const auto yOf = [&](size_t s) { return s == 0 ? 0.0 : room.first + double(s - 1) * room.page; };
    if (t.downThenAcross_) {
        for (size_t i = 0; i < runs.size(); ++i)
            for (size_t r = 0; r < rows.size() || r == 0;) {
                const bool heads = r == 0 || t.repeatHeaders_;
                const size_t e = rowsFitting(r, roomOf(slot), heads);
                pieces.push_back(Piece{runs[i].first, runs[i].second, r, e, heads, rowHeadsOf(i), yOf(slot)});
                ++slot;
                if (e >= rows.size()) break;
                r = e;
            }
    } else {
        for (size_t r = 0; r < rows.size() || r == 0;) {
            const bool heads = r == 0 || t.repeatHeaders_;
            const size_t e = rowsFitting(r, roomOf(slot), heads);
            for (size_t i = 0; i < runs.size(); ++i) pieces.push_back(Piece{runs[i].first, runs[i].second, r, e, heads, rowHeadsOf(i), yOf(slot++)});
            if (e >= rows.size()) break;
            r = e;
        }
    }
    return pieces;
}

// Places one part: the title, the column headers (with each row field's caption beside them)
// over its columns, the row headers of its rows, then its cells; returns where it ends.
double CrossTabLayout::placePiece(const Piece& p) {
    const size_t g0 = p.cols0 * size_t(across), g1 = p.cols1 * size_t(across);
    const bool rowHeads = p.rowHeads && rowHeaderCols > 0;
    const double left = rowHeads ? rowHeadTotal : 0;
    std::vector<double> colX(colW.size() + 1, left);   // valid from g0 to g1
    for (size_t c = g0; c < g1; ++c) colX[c + 1] = colX[c] + colW[c];
    const double top = p.y, headsTop = top;
    const double titleBottom = p.heads ? top + titleH : top;
    std::vector<double> headY(size_t(headRows()) + 1, titleBottom);
    if (p.heads)
        for (int k = 0; k < headRows(); ++k) headY[size_t(k) + 1] = headY[size_t(k)] + headRowH[size_t(k)];
    const double bodyTop = headY.back();
    const size_t l0 = p.rows0 * size_t(down), l1 = p.rows1 * size_t(down);
    std::vector<double> rowY(rowH.size() + 1, bodyTop);   // valid from l0 to l1
    for (size_t i = l0; i < l1; ++i) rowY[i + 1] = rowY[i] + rowH[i];
    std::vector<double> rowHeadX(rowHeadW.size() + 1, 0);
    for (size_t k = 0; k < rowHeadW.size(); ++k) rowHeadX[k + 1] = rowHeadX[k] + rowHeadW[k];
    const auto within = [](int first, int last, size_t from, size_t to, int& a, int& b) {
        a = qMax(first, int(from));
        b = qMin(last, int(to) - 1);
        return a <= b;
    };

    if (p.heads) {
        if (title) {
            if (corner && rowHeads) draw(titleCorner, QRectF(0, headsTop, rowHeadTotal, titleH));
            draw(titleCols, QRectF(colX[g0], headsTop, colX[g1] - colX[g0], titleH));
        }
        // Each row field's caption stands over its own header column.
        if (corner && rowHeads && headRows() > 0) {
            for (int k = 0; k < rowHeaderCols; ++k)
                draw(captions[size_t(k)], QRectF(rowHeadX[size_t(k)], titleBottom, rowHeadW[size_t(k)], bodyTop - titleBottom));
            if (cellHeaderColumn) draw(cellsCorner, QRectF(rowHeadX[size_t(rowHeaderCols)], titleBottom, rowHeadW.back(), bodyTop - titleBottom));
        }
        for (const Header& h : colHeaders) {
            int a, b;
            if (!within(h.first, h.last, p.cols0, p.cols1, a, b)) continue;
            const size_t first = size_t(a * across), end = size_t((b + 1) * across);
            draw(h.cell, QRectF(colX[first], headY[size_t(h.level)], colX[end] - colX[first], headY[size_t(h.level + h.depth)] - headY[size_t(h.level)]));
        }
        if (cellHeaderRow)
            for (size_t c = p.cols0; c < p.cols1; ++c)
                for (int k = 0; k < K; ++k) {
                    const size_t x = gridColumn(c, k);
                    draw(cellHeader(c, k), QRectF(colX[x], headY[size_t(colHeaderRows)], colW[x], bodyTop - headY[size_t(colHeaderRows)]));
                }
    }
    if (rowHeads)
        for (const Header& h : rowHeaders) {
            int a, b;
            if (!within(h.first, h.last, p.rows0, p.rows1, a, b)) continue;
            const size_t first = size_t(a) * size_t(down), end = (size_t(b) + 1) * size_t(down);
            draw(h.cell, QRectF(rowHeadX[size_t(h.level)], rowY[first], rowHeadX[size_t(h.level + h.depth)] - rowHeadX[size_t(h.level)], rowY[end] - rowY[first]));
        }
    if (rowHeads && cellHeaderColumn)
        for (size_t r = p.rows0; r < p.rows1; ++r)
            for (int k = 0; k < K; ++k) {
                const size_t y = gridLine(r, k);
                draw(lineHeader(k), QRectF(rowHeadX[size_t(rowHeaderCols)], rowY[y], rowHeadW.back(), rowY[y + 1] - rowY[y]));
            }
    // JoinEqualCells: down each column, a cell of a plain row with the text and memo of the one
    // above it (in a plain row too) joins it, drawn once over both; only where each row slot is
    // one line.
    const bool join = t.joinEqualCells_ && down == 1;
    // A cell waiting for the ones below it keeps its own value (for its highlights).
    struct Open {
        Cell cell;
        size_t line;
        bool plain;
        Value value;
    };
    std::vector<std::optional<Open>> open(join ? colW.size() : 0);
    const auto close = [&](size_t x, size_t end) {
        if (!open[x]) return;
        draw(open[x]->cell, QRectF(colX[x], rowY[open[x]->line], colW[x], rowY[end] - rowY[open[x]->line]));
        open[x].reset();
    };
    Value value;
    for (size_t r = p.rows0; r < p.rows1; ++r) {
        RunBudget::steps(qint64(p.cols1 - p.cols0) * K * kCellSteps, RunBudget::Step::CrossTabCell);
        for (int k = 0; k < K; ++k)
            for (size_t c = p.cols0; c < p.cols1; ++c) {
                const size_t x = gridColumn(c, k), y = gridLine(r, k);
                Cell cell = cellAt(r, c, k, value);
                if (!join) {
                    draw(cell, QRectF(colX[x], rowY[y], colW[x], rowY[y + 1] - rowY[y]));
                    continue;
                }
                const bool plain = !rows[r].total && !cols[c].total;
                if (open[x] && plain && open[x]->plain && !cell.text.isEmpty() && open[x]->cell.text == cell.text && open[x]->cell.memo == cell.memo)
                    continue;
                close(x, y);
                open[x] = Open{std::move(cell), y, plain, value};
                if (open[x]->cell.value) open[x]->cell.value = &open[x]->value;
            }
    }
    for (size_t x = g0; x < open.size() && x < g1; ++x) close(x, l1);
    return rowY[l1];
}

// Places the table's parts (piecesFor); returns where the last one ends.
double CrossTabLayout::place(const CrossTab::Room& room) {
    double end = 0;
    for (const Piece& p : piecesFor(room)) end = qMax(end, placePiece(p));
    return end;
}

double CrossTab::build(ReportDataset& ds, std::vector<PageItem>& out, const Room& room, const CellStyle& cellStyle,
                       const CrossTabEvents* events) const {
    return measure(ds, cellStyle, events)->place(room, out);
}

CrossTab::Table::Table() = default;
CrossTab::Table::~Table() = default;

double CrossTab::Table::place(const Room& room, std::vector<PageItem>& out) {
    out.clear();
    if (!lay_) return 0;
    lay_->out = &out;
    lay_->cellStyle = &cellStyle_;
    const double height = lay_->place(room);
    lay_->out = nullptr;
    return height;
}

std::shared_ptr<CrossTab::Table> CrossTab::measure(ReportDataset& ds, const CellStyle& cellStyle, const CrossTabEvents* events) const {
    std::shared_ptr<Table> table(new Table);
    table->cellStyle_ = cellStyle;
    auto lay = std::make_unique<CrossTabLayout>(*this);
    if (!lay->addUp(ds)) return table;
    lay->cols = CrossTabLayout::slotsOf(lay->colTree, columns_);
    lay->rows = CrossTabLayout::slotsOf(lay->rowTree, rows_);
    lay->colHeaders = lay->headersOf(lay->cols, columns_);
    lay->rowHeaders = lay->headersOf(lay->rows, rows_);
    lay->across = plainCells_ ? lay->K : 1;
    lay->down = plainCells_ ? 1 : lay->K;
    lay->colHeaderRows = columns_.showHeader ? lay->C : 0;
    lay->rowHeaderCols = rows_.showHeader ? lay->R : 0;
    lay->cellHeaderRow = plainCells_ && lay->K > 1;
    lay->cellHeaderColumn = !plainCells_ && lay->K > 1 && lay->rowHeaderCols > 0;
    lay->corner = showCorner_ && lay->rowHeaderCols > 0;
    lay->title = showTitle_ && lay->colHeaderRows > 0;
    lay->titleCorner = {corners_[0], View(corners_[0]).text()};
    lay->titleCols = {corners_[1], View(corners_[1]).text()};
    lay->cellsCorner = {corners_[2], View(corners_[2]).text()};
    // Each row field's caption: its own corner memo after the fixed ones, drawn as stored.
    for (int k = 0; k < lay->R; ++k) {
        Component* m = corners_[size_t(kFixedCorners + k)];
        lay->captions.push_back({m, View(m).text()});
    }
    if (events) lay->runPrintEvents(*events);
    lay->measureWidths();
    if (events) lay->runSizeEvents(*events, true);
    lay->measureHeights();
    if (events) lay->runSizeEvents(*events, false);
    table->lay_ = std::move(lay);
    return table;
}

}  // namespace rpt
