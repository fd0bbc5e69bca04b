// The run of one preparation (ReportEngine::Run) and the nodes of a page's band tree; only the
// ReportEngine*.cpp units include it.
#pragma once
#include "ReportEngine.h"
#include "CrossTab.h"
#include "RichMemo.h"
#include "ViewItems.h"
#include "BandStretch.h"
#include "budget/RunBudget.h"
#include "budget/StackRoom.h"
#include "expr/Aggregates.h"
#include "expr/Expr.h"
#include "expr/MemoText.h"
#include "script/Script.h"
#include <map>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>

class CdsFilterExpr;

namespace rpt {

// Ends preparation; the message is already in the words the error list shows.
struct StopPreparation {
    QString message;
};

// Ends the run where walks of different kinds (variables, bands, subreports, queries, script
// calls) nest in each other until the thread's stack runs low (stackRunsLow), naming the object
// that would go a level deeper.
[[noreturn]] inline void nestedTooDeeply(const QString& object) {
    throw StopPreparation{QStringLiteral("%1: the report nests variables, bands, subreports and script calls in each other too deeply here").arg(object)};
}

// Puts value under key unless the key has one: an index by name keeps the first object of a
// name, as a search in the layout's order finds it.
template <typename Hash, typename V>
void insertFirst(Hash& hash, const QString& key, const V& value) {
    if (!hash.contains(key)) hash.insert(key, value);
}

// Moves a placed item by offset (bands carried to a new page or column).
inline void shiftItem(PageItem& item, const QPointF& offset) {
    std::visit([&](auto& it) {
        using T = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<T, LineItem>) {
            it.from += offset;
            it.to += offset;
        } else {
            it.rect.translate(offset);
            if constexpr (std::is_same_v<T, BarsItem>)
                for (QRectF& bar : it.bars) bar.translate(offset);
            if constexpr (std::is_same_v<T, TextItem>)
                if (it.turn != 0) it.turnBox.translate(offset);
        }
    }, item);
}

// ---- one view and one band as the run keeps them ----

// What a script may change of an object while the report runs; the layout itself stays as loaded.
struct ObjectState {
    bool visible = true;
    bool hiddenInLayout = false;
    double left = 0, top = 0, width = 0, height = 0;
    bool textSet = false;
    QString text;          // a memo text a script gave (expanded like the layout's)
    // The text is data another memo moved on (FlowTo): it prints as it stands, never expanded.
    bool textIsData = false;
    QString shown;         // the text the memo last showed (what a script reads back)
    QColor fontColor, fillColor;   // invalid: as the layout says
    unsigned attrEdits = 0;        // how often a script changed one of its attributes
};

struct BandNode;

struct ViewNode {
    View view;
    ObjectState* st = nullptr;
    QString onBeforePrint, onAfterData, onAfterPrint;   // script event handlers
    mutable std::unique_ptr<MemoTemplate> scriptMemo;   // the template of a text a script set
    mutable QString scriptMemoText;
    ViewKind kind = ViewKind::NotAView;
    mutable ViewStyle style;              // read again when a script changed the object's attributes
    mutable unsigned styleEdits = 0;      // the object's attrEdits the style was read at
    std::unique_ptr<MemoTemplate> memo;   // memos and the bar code / check box expression
    std::unique_ptr<RichMemo> rich;       // rich-text views and memos with HTML tags
    std::unique_ptr<CrossTab> cross;      // cross-tabs over a dataset
    ExprPtr expression;
    QImage picture;
    QString pictureError;                 // why the stored picture cannot be drawn
    QString boundDataset, boundField;     // pictures bound to a field (a BLOB holding an image)
    ReportPage subreportPage;             // subreports: the page run inside the object
    bool stretches = false;               // any StretchMode but smDontStretch (in a stretched band)
    bool toBandBottom = false;            // smMaxHeight
    ShiftMode shift = ShiftMode::Always;
    bool stretchKeepsHeight = false;      // "...MinHeight..." and smMaxHeight: never shorter than designed
    bool autoWidth = false;               // a memo as wide as its text (AutoWidth), from its left edge
    bool onBandBottom = false;            // Align baBottom: ends at the bottom of its stretched band
    bool suppressRepeated = false;        // SuppressRepeated: a value printed just before on its page is left out
    quint8 outputs = kAllOutputs;         // Visibility and Printable: the outputs its items show in
    ObjectState* flowTo = nullptr;        // FlowTo: the memo that takes the text this one does not hold
    mutable QString lastValue;            // ... the value it printed last, and on which page
    mutable int lastPage = -1;
    // An object of a horizontal band that lies within a vertical band's extent: it prints once
    // in each column that vertical band prints (a cell), not where it stands.
    const BandNode* column = nullptr;
    struct Highlight {
        MemoHighlight look;
        ExprPtr condition;
    };
    std::vector<Highlight> highlights;    // memos: conditional highlights in the order stored
    // What it shows from the data as last read (its dataset and field, expression, whether and
    // how its text holds expressions: bindingOf), read again before it prints when a script
    // changed one of them; the template the page's tree was built with stays for the
    // aggregates counted from its nodes.
    QString binding;
    std::vector<std::unique_ptr<MemoTemplate>> retired;
    // cross-tabs: the highlights of the memos their value cells take, by memo
    std::unordered_map<const Component*, std::vector<Highlight>> cellHighlights;
    // cross-tabs: the handlers of their events (empty: none)
    struct CrossTabHandlers {
        QString printCell, printColumnHeader, printRowHeader, calcWidth, calcHeight;
    } crossHandlers;
};

struct DataNode;

// How a view stretches, shifts and aligns in its band, from its attributes.
void placeNode(ViewNode& n);

struct BandNode {
    Band band;
    ObjectState* st = nullptr;
    QString onBeforePrint, onAfterPrint;
    QString onAfterCalcHeight;            // runs once its height is known, before it is placed
    QString onMasterDetail;               // a data band's: after each of its rows, before its details
    BandKind kind = BandKind::NotABand;
    std::vector<ViewNode> views;
    BandNode* child = nullptr;
    DataNode* data = nullptr;             // the data band it belongs to (headers, footers, groups)
    ExprPtr condition;                    // group headers
    QString conditionText;                // ... the Condition it was parsed from
    unsigned conditionEdits = 0;          // ... and the attrEdits it was read at
    std::vector<const Expr*> aggregates;  // aggregate nodes in its memos
    ExprPtr outline;                      // OutlineText: the text of its entry in the report's outline
    bool hasSubreport = false;            // its height depends on a subreport's content
    bool hasEvents = false;               // a script runs when it prints (it may change its height)
    // What the run asks of the band for every row, read from the layout once.
    bool stretched = false, startNewPage = false, keepChild = false, keepTogether = false, keepFooter = false;
    bool printIfDetailEmpty = false;
    // AllowSplit: a band the rest of its page does not hold starts there and goes on over the
    // next pages or columns (splitBand), cut between its objects, between a memo's lines and
    // between the lines (and table rows) of rich text.
    bool allowSplit = false;
    // Data bands: FooterAfterEach, the footer after each row; ToNRows, blank rows after the data
    // (addBlankRows). Footers: HideIfSingleDataRecord, left out after a single row.
    bool footerAfterEach = false, hideIfSingle = false;
    enum class ToNRows { None, Count, AddToCount, TillPageEnds } toNRowsMode = ToNRows::None;
    int toNRows = 0;
    // A header or group header, or a child band of one: it leads into the band that follows, so
    // a band that starts a new page takes it along (see Run::noteLead).
    bool leadsIn = false;
    int columns = 1;                      // data bands printed across in columns (labels)
    double columnStep = 0;                // from one column's left edge to the next
    // Its own fill and frame, drawn under its objects as wide as the band (a column of it);
    // read again when a script changed one of its attributes (lookEdits: the band's attrEdits).
    BoxLook look;
    unsigned lookEdits = 0;
    unsigned printEdits = 0;              // the attrEdits its print settings were read at
    double boxWidth = 0;
    // Vertical bands (Vertical) print from left to right across the horizontal ones; a
    // horizontal band keeps the objects that print in their columns at the end of views, the
    // last `cells` of them (see Run::layCells).
    bool vertical = false;
    size_t cells = 0;
};

struct GroupNode {
    BandNode* header = nullptr;
    BandNode* footer = nullptr;
    Value current;
    bool outlineOpen = false;   // its header's outline entry stands over what the group prints
};

struct DataNode {
    BandNode* band = nullptr;
    int level = 1;
    QString datasetName;
    BandNode* header = nullptr;
    BandNode* footer = nullptr;
    std::vector<GroupNode> groups;        // outer first
    std::vector<DataNode*> details;
    ExprPtr filter;                       // rows it leaves out are passed over as if not there
    QString filterText;                   // the band's Filter it was parsed from
    unsigned filterEdits = 0;             // the band's attrEdits it was read at
    int line = 0;
};

// A dataset while the run reads it: the current row copied out, so footers can still show the
// last row after a group change or the end. Rows read ahead (for totals shown in a header) wait
// in a queue and are taken before the dataset is read further.
struct OpenDataset {
    std::unique_ptr<ReportDataset> owned;
    ReportDataset* ds = nullptr;
    QStringList names;
    QVariantList row, previous;
    std::deque<QVariantList> ahead;
    bool showPrevious = false;
    bool atEnd = true;       // no current row
    bool dsDone = true;      // the dataset itself is past its last row
    // The data band walks standing in it (Run::openWalk to Run::closeWalk). The dataset has one
    // cursor: a walk that starts while one stands in it moves that cursor back to the first row
    // and leaves it at the end, where the walk standing in it finds the end on its next step.
    int walks = 0;
    qint64 dsPos = 0;        // how often the dataset was moved on since its first row
    // The most rows one opening of this dataset has read in the run: rows past it add their
    // allowance to the run's budget; a dataset walked again (a detail, a subreport) adds none.
    qint64* rowsMark = nullptr;
    qint64 rowsRead = 0;
    // Opened and still on its first row, with these parameters: the band that walks it next
    // takes it as it is instead of running its query again (see Run::walkDataset).
    bool fresh = false;
    QList<BoundParam> params;
    // The current row's number from 1 (0 before the first row of an empty opening); past the
    // end, the last row's. Scripts read it as RecNo.
    qint64 recNo = 0;
    // A script closed it (Close): its statement is dropped and its cursor stands at the end, until
    // it is opened again.
    bool closed = false;
    // A query's Filter (with Filtered): the rows it does not match are passed over as they are
    // read, as if the dataset did not hold them.
    std::shared_ptr<const CdsFilterExpr> filter;

    // The index of a field by its name (case-insensitive), -1 when there is none: a short list
    // is searched, a long one looked up in an index made on the first call.
    int fieldIndex(const QString& name) {
        if (names.size() <= kSearchedFields) {
            for (int i = 0; i < names.size(); ++i)
                if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
            return -1;
        }
        if (byName.isEmpty())
            for (int i = int(names.size()) - 1; i >= 0; --i) byName.insert(names[i].toUpper(), i);
        return byName.value(name.toUpper(), -1);
    }

    // The cursor on the first row (a query streamed from the server runs again past it); rows
    // read again count as this opening's from the first.
    void start() {
        ahead.clear();
        dsPos = 0;
        rowsRead = 0;
        ds->first();
        passLeftOut();
        dsDone = atEnd = ds->eof();
        recNo = atEnd ? 0 : 1;
        if (!atEnd) {
            row.clear();
            row = readRow();
        }
    }
    bool eof() const { return atEnd; }
    // The next row, past one the walk leaves out: the previous row stays the last one shown.
    void skip() {
        QVariantList shown = std::move(previous);
        advance();
        previous = std::move(shown);
    }
    void advance() {
        fresh = false;
        if (!ahead.empty()) {
            previous = std::move(row);
            row = std::move(ahead.front());
            ahead.pop_front();
            ++recNo;
            return;
        }
        if (!dsDone) {
            ds->next();
            ++dsPos;
            passLeftOut();
        }
        dsDone = dsDone || ds->eof();
        if (dsDone) {
            atEnd = true;
            return;
        }
        previous = std::move(row);
        row = readRow();
        ++recNo;
    }
    // A walk's step from its row `at` (the row's recNo when the walk came to it) to the next: a
    // script that moved the cursor back meanwhile (First, or Close and Open under the walk)
    // does not make the walk go over the rows again, which would never end when it does so on
    // every row. The cursor passes again over the rows up to `at` and goes on after it; an
    // opening that has no more rows ends the walk. Passing over them again is charged by the
    // time it takes, as the opening anew that made it (see Run::openDataset).
    void advancePast(qint64 at) {
        if (!atEnd && recNo < at) {
            const qint64 began = RunBudget::clockNs();
            while (!atEnd && recNo < at) {
                RunBudget::consult(RunBudget::Step::Row);
                advance();
            }
            RunBudget::waitedSince(began, RunBudget::Step::Reopening);
        }
        advance();
    }
    // The row after the queued ones, appended to the queue; false when there is none.
    bool readAhead() {
        if (dsDone) return false;
        ds->next();
        ++dsPos;
        passLeftOut();
        dsDone = ds->eof();
        if (dsDone) return false;
        ahead.push_back(readRow());
        return true;
    }
    // A host dataset another walk moved (its cursor is shared) back where this one left it.
    void reposition() {
        if (owned) return;
        ds->first();
        for (qint64 i = 0; i < dsPos && !ds->eof(); ++i) {
            RunBudget::consult(RunBudget::Step::Row);
            ds->next();
        }
    }
private:
    static constexpr int kSearchedFields = 16;
    QHash<QString, int> byName;   // upper-case name: the first field of that name

    // Moves the cursor past the rows the filter does not match (each a row read as one the
    // walk takes is: a step of the run the first time, and kRunStepsPerRowPassedAgain and a
    // step for each field each time a later walk passes over it again).
    void passLeftOut() {
        if (filter) passUnmatched();
    }
    void passUnmatched();

    // The dataset's current row was read: past the most any opening read, it adds its
    // allowance to the run's steps, whether the walk takes it or its Filter passes over it.
    // True when it did (the row was read for the first time in the run).
    bool countRead() {
        if (rowsMark && ++rowsRead > *rowsMark) {
            *rowsMark = rowsRead;
            RunBudget::rowRead();
            return true;
        }
        return false;
    }

    QVariantList readRow() {
        countRead();
        QVariantList r;
        r.reserve(names.size());
        for (int i = 0; i < names.size(); ++i) {
            QVariant v;
            ds->valueAt(i, v);
            r << v;
        }
        return r;
    }
};

// One data band walking its rows (Run::runData): where the walk stands in its dataset or row
// count, which of its groups hold a keep, and the keeps waiting for a row or its footers.
// Each step of the walk takes it; nothing of a walk lives in the run, so a detail band's walk,
// run inside a master row, keeps its own.
struct DataWalk {
    DataNode* d = nullptr;
    OpenDataset* od = nullptr;   // null for a band without data (RowCount)
    int rowsLeft = 0;            // a band without data: the rows still to print
    bool firstRow = true;
    // Keeps waiting for the first row below their header (KeepHeader).
    int keepsToFirstRow = 0;
    // Groups whose header asked to keep the group on one page, innermost last.
    std::vector<bool> groupKept;
    // KeepFooter: the keep opened for the last row ends only after the footers that follow it.
    bool rowKept = false;
    // The rows shown since each group opened, kept only when a group footer asks
    // (HideIfSingleDataRecord); empty otherwise.
    std::vector<int> groupRows;

    bool atEnd() const { return od ? od->eof() : rowsLeft <= 0; }
    // The dataset's row the walk stands on (see OpenDataset::advancePast).
    qint64 at() const { return od ? od->recNo : 0; }
    void advancePast(qint64 at) {
        if (od) od->advancePast(at);
        else --rowsLeft;
    }
    // Past a row the band's Filter leaves out.
    void skip() {
        if (od) od->skip();
        else --rowsLeft;
    }
};

// The bands a script's Engine.ShowBand calls name (upper-case), and whether a call shows a band
// by a name it computes (a variable, a routine's result, `with Engine do ShowBand`).
struct ShownBands {
    QSet<QString> named;
    bool computed = false;
    // With a computed call: the bands of the report whose objects may hold aggregates.
    std::vector<Component*> withAggregates;
};

// The run's functions live in units by section: the run's start in ReportEngine.cpp, then
// ReportEngine_script.cpp (expressions and scripts), _datasets, _tree (the band tree of a page),
// _pages (pages, columns, keeping bands together), _bands, _subreports, _aggregates and _data
// (rows, groups, details).
class ReportEngine::Run : public ScriptHost {
public:
    // counting: a first pass that only finds the page count; it places no items and leaves the
    // memos of bands that do not stretch unexpanded (their height is known without them).
    Run(ReportEngine& e, int totalPages, bool counting = false) : e_(e), totalPages_(totalPages), counting_(counting) {
        report.pages.setMemoryPages(e.memoryPages_);
    }

    PreparedReport report;
    // The pages made so far (the counting pass counts them without keeping them).
    int pagesMade() const { return pagesMade_; }
    // The pages of each run of page numbers (ResetPageNumbers starts one): what the counting pass
    // counted, the final pass's TotalPages#.
    std::vector<int> numberRuns;
    std::vector<int> countedRuns;

    void execute();

    // ---- ExprContext ----
    FieldLookup field(const QString& dataset, const QString& fieldName, Value& out) override;
    FieldLookup fieldOf(const Expr& node, Value& out) override;
    bool variable(const QString& name, Value& out) override;
    Value systemVariable(SystemVariable v) override;
    TDateTime now() override { return now_; }
    Value aggregate(const Expr& call) override;
    // Texts memo expressions make count against the run's work, as a script's do.
    void textWork(qint64 characters) override { RunBudget::work(characters * qint64(sizeof(QChar))); }
    bool passMessage(const QString& text) override;
    // The script's functions when there is a script (its runner falls back to the host's).
    const FunctionRegistry* functions() const override { return script_ ? script_->functions() : e_.functions_; }

    // ---- ScriptHost ----
    bool objectProperty(const QString& object, const QString& property, Value& out) override;
    bool setObjectProperty(const QString& object, const QString& property, const Value& v) override;
    bool callObjectMethod(const QString& object, const QString& method, const QList<Value>& args, Value& result) override;
    bool setCallMember(const QString& object, const QString& method, const QList<Value>& args, const QString& member, const Value& v) override;
    QString objectClass(const QString& object) override;
    void setReportVariable(const QString& name, const Value& value) override { scriptVariables_.insert(name.toUpper(), value); }
    qint64 scriptHeldBytes() const override;

    // What scripts set with Set() or Report.Variables; the final pass starts with what the first
    // pass left (a first pass may add up what the final one shows).
    QHash<QString, Value> scriptVariables_;   // upper-case name
    bool stopped() const { return stopped_; }

private:
    // ---- the Engine object of scripts ----

    static bool isEngine(const QString& object, const QString& member);
    static QString engineMember(const QString& object, const QString& member);
    bool engineProperty(const QString& p, Value& out);
    bool setEngineProperty(const QString& p, const Value& v);
    bool engineMethod(const QString& m, const QList<Value>& args);
    BandNode* bandOfReport(const QString& name);
    BandNode* otherPageBand(const Band& band);
    // Bands of other pages that scripts showed (by their component), and the length of each
    // one's chain of child bands once it is linked (0 before).
    struct OtherPageBand {
        std::unique_ptr<BandNode> node;
        int chain = 0;
    };
    std::unordered_map<const Component*, OtherPageBand> otherPageBands_;
    int shownByScript_ = 0;
    // While a page's OnManualBuild runs: a data band the script shows adds its row to the
    // totals over it, and a footer it shows starts them again (as the band walk does).
    bool manualBuild_ = false;
    DataNode* dataNodeOf(const BandNode* b) const;
    // Attributes scripts changed on the layout's objects, put back byte for byte when the run
    // ends (however it ends): the layout stays as loaded.
    struct LayoutEdits {
        struct Undo {
            Component* component;
            QString attribute;
            std::optional<RawAttribute> raw;
        };
        std::vector<Undo> undo;
        QSet<QString> changed;
        LayoutEdits() = default;
        LayoutEdits(const LayoutEdits&) = delete;
        LayoutEdits& operator=(const LayoutEdits&) = delete;
        ~LayoutEdits() {
            for (auto it = undo.rbegin(); it != undo.rend(); ++it) it->component->restoreAttr(it->attribute, it->raw);
        }
    } layoutEdits_;
    void setAttribute(Component* c, ObjectState& st, const QString& attribute, const Value& v);
    bool stopped_ = false;

    static QString shownText(Component* c, const ObjectState& st);
    static QStringList linesOf(const QString& text);

    struct Accumulator {
        AggregateAccumulator acc;
        DataNode* source;
        BandNode* owner;
        bool ahead;   // shown in a header: added up over the rows to come when it prints
        QString holder;   // the object whose text holds it (its band for a script's), named by its errors
        // Totals in the cells of vertical bands. The column of the cell that holds it; across:
        // it adds up the rows of a vertical band (source) as they print across, from the start
        // of each print of the horizontal band and again after the column's footer printed;
        // perColumn: it adds up the rows of a horizontal band once for each column, with the
        // vertical band's dataset on that column's row, into columnTotals (by column slot).
        const BandNode* column = nullptr;
        bool across = false;
        bool perColumn = false;
        std::vector<AggregateAccumulator> columnTotals = {};
    };

    ReportEngine& e_;
    int totalPages_;
    bool counting_;
    int pageNumber_ = 0;
    int currentLine_ = 0;
    TDateTime now_ = 0;
    QList<ReportVariable> layoutVariables_ = e_.layout_.variables();
    // Looked up once by name: the layout's variables, queries and bands (upper-case names; the
    // first of a name, as the layout lists them). Made when the run starts (indexNames).
    QHash<QString, int> variableIndex_;   // into layoutVariables_
    QHash<QString, Query> queriesByName_;   // by UserName and by Name
    QHash<QString, Component*> reportBands_;   // the bands of every report page
    void indexNames();
    QHash<QString, ExprPtr> variableExprs_;
    // The variables being evaluated, outermost first, and the datasets being opened (their
    // query parameters may read other datasets): a name met again is a cycle.
    std::vector<QString> evaluating_;
    std::vector<QString> opening_;
    Value variableValue(const ReportVariable& v, const QString& key);
    std::map<QString, OpenDataset> datasets_;        // upper-case user name
    struct FieldBinding {
        OpenDataset* od;
        int index;
        quint64 generation;
        QString dataset, field;
    };
    std::unordered_map<const Expr*, FieldBinding> fieldBindings_;
    quint64 datasetGeneration_ = 0;   // changes whenever a dataset is opened or the datasets are dropped

    struct PageGeometry {
        QSizeF paper;   // mm, turned for landscape
        double leftMargin = 0, rightMargin = 0, topMargin = 0, bottomMargin = 0;   // mm; left and right as on this page
        int columns = 1;
        bool endlessHeight = false, endlessWidth = false, mirrorMargins = false;
        bool mirrorMode = false;   // MirrorMode: even pages mirror their margins and bands' objects
        bool mirrored = false;     // this page is one of them
    };
    // Where a run of bands kept together (or of headers leading into a band) started.
    struct KeepMark {
        int page = -1;
        int column = 0;
        int item = 0;
        double y = 0;
        // Where the headers leading into the run start (y when none do): a run with only such
        // headers above it on its column counts as starting at the top, as moving it would leave
        // them alone there.
        double leadY = 0;
        int leadItem = 0;   // the first item of those headers (item when none do)
    };
    // A data header printed again at the top of each page or column (ReprintOnNewPage), and
    // where its first print ended: a break that moves it along prints it there only once.
    struct Reprint {
        BandNode* header = nullptr;
        KeepMark end;
        bool moving = false;
        double cellX = 0;   // the left of the cell it prints in (0 outside one), where it prints again
    };
    // The row of cells a data band with columns is filling: its rows go left to right, a new row
    // below the tallest cell of the last one. Any other band printed in between ends the row.
    struct CellRow {
        const BandNode* band = nullptr;
        int next = 0;          // the column the next cell takes
        int page = -1, column = 0, depth = 0;
        double top = 0, bottom = 0;
        double x = 0;          // the last cell's offset from the band's left edge
    };
    // A cell whose row prints more below the band (its child bands; its detail bands with their
    // headers, footers and groups): all of it stands in the cell, and the row it belongs to
    // (put aside here while the cell is open) goes on below the lowest cell once it is done.
    struct OpenCell {
        CellRow row;
        double x = 0;          // the offset of the cells open around it
    };
    // Where an object stands on the page being filled and how far that page lets what it holds
    // go on (a cross-tab cut over pages and sideways): its top-left on the paper, the right edge
    // it may reach (its cell's in a band in columns), the bottom of the page's content and the
    // height of a whole page's content (infinite where it grows instead).
    struct Flow {
        double x = 0, y = 0, right = 0, bottom = 0, page = 0;
    };

    // Everything the run knows of the report page it is filling: the page's band tree, where the
    // next band goes, the totals its bands add up, the open keep and the row of cells. A
    // subreport puts it aside whole while its own page runs inside an object, and gets it back
    // whole when that ends.
    struct PageState {
        std::vector<std::unique_ptr<BandNode>> bands;
        std::vector<std::unique_ptr<DataNode>> dataNodes;
        std::vector<DataNode*> masters;
        BandNode *title = nullptr, *summary = nullptr, *pageHeader = nullptr, *pageFooter = nullptr;
        BandNode *columnHeader = nullptr, *columnFooter = nullptr;
        std::vector<BandNode*> overlays;
        std::vector<ViewNode> looseViews;
        std::vector<Reprint> reprintHeaders;
        ReportPage page;
        PageGeometry geometry;
        PreparedPage* current = nullptr;
        double y = 0;
        double contentTop = 0;   // where the content of the current column starts
        double columnTop = 0;    // where the columns of the current page start
        int column = 0;
        double columnX = 0;      // the current column's offset from the left margin
        // A sheet an earlier report page started (PrintOnPreviousPage): where its content had to
        // end (its page footer stands below); 0 on a sheet of this report page's own.
        double sharedLimit = 0;
        std::map<const Expr*, Accumulator> accumulators;
        // The same accumulators by the aggregate's text (aggregateKey): a memo text a script
        // gave, or a script's own call, finds the one a stored memo or the script set up.
        std::multimap<QString, const Expr*> accumulatorsByKey;
        // The open keeps, outermost first: a break inside them moves what the outermost one
        // that started below the top of the column placed (an outer keep that could not be
        // kept leaves its inner ones to hold).
        std::vector<KeepMark> keeps;
        // The headers placed since the last other band: they lead into the next one, and go
        // along when it starts a new page.
        std::optional<KeepMark> lead;
        CellRow cellRow;
        // The cells open (innermost last) and how far right of its own place a band printing
        // in them stands: the sum of their offsets.
        std::vector<OpenCell> openCells;
        double cellX = 0;
        // A subreport's page: the flow of the object it runs in (none when that object does not
        // go on over pages: a page's own bands, a view outside bands).
        std::optional<Flow> outside;
        // While a band's objects are placed on a mirrored page (MirrorMode, AllowMirrorMode):
        // the width of the band's box they are mirrored across; 0: placed as designed.
        double mirrorWidth = 0;
        // Vertical bands: the master data bands printed across (in order of their Left), where
        // the first vertical band starts from the left margin, and the most further sheets the
        // columns of this report page went on to past the page's right edge (their cells stand a
        // kSheetStride further right for each sheet, until the page ends: takeSheets).
        std::vector<DataNode*> columnMasters;
        double cellsLeft = 0;
        int sheets = 0;
        // Vertical page bands: a title column before the first column and a summary column after
        // the last one, a page header column at the start of each sheet and a page footer
        // column at its right edge; a column header column after them at the start of each sheet
        // and a column footer column right after the last column of each sheet; overlays over
        // the columns of each sheet where they stand.
        const BandNode *columnTitle = nullptr, *columnSummary = nullptr, *columnPageHeader = nullptr, *columnPageFooter = nullptr;
        const BandNode *columnColumnHeader = nullptr, *columnColumnFooter = nullptr;
        std::vector<const BandNode*> columnOverlays;
        // The report page's own events, run as each of its pages starts and ends.
        QString onBeforePrint, onAfterPrint;
        // The page's bands by upper-case name (the first of a name in order of position).
        QHash<QString, BandNode*> bandsByName;
    };
    PageState pg_;
    PreparedPage scratch_;
    // The counting pass places no items: the objects it would have drawn on its page, which
    // earn the page its steps as a page's items do (endPage).
    qint64 countedObjects_ = 0;
    int pagesMade_ = 0;
    int firstPageOfRun_ = 0;

    // ---- datasets ----

    static int indexOf(const QStringList& names, const QString& name);
    Query queryNamed(const QString& userName) const;
    bool knownDataset(const QString& userName) const;
    OpenDataset* openDataset(const QString& userName);
    OpenDataset* walkDataset(const QString& userName);
    QList<BoundParam> bindParams(const Query& q);
    static bool sameParams(const QList<BoundParam>& a, const QList<BoundParam>& b);
    static void dropOpening(OpenDataset& od);
    // A query's parameters as its SQL and stored list give them: the list decoded, the SQL's
    // ":name" markers it lacks added, and each expression parsed. Kept for the run while both
    // texts stay as they were (a script may change either between openings).
    struct ParamForm {
        QString sql, stored;
        QList<QueryParam> list;
        std::vector<ExprPtr> expressions;   // one per item of list; null where it has none
    };
    std::unordered_map<const Component*, std::shared_ptr<const ParamForm>> paramForms_;
    std::shared_ptr<const ParamForm> paramFormOf(const Query& q);
    OpenDataset* findMasterOf(const Query& q);
    OpenDataset* findDataset(const QString& userName, bool openIfKnown);

    // ---- datasets and queries as scripts reach them (ReportEngine_scriptdata.cpp) ----

    // The dataset a script names: a query or a dataset of the report by name, or a data band's
    // (Band.DataSet); member is left with what follows. Empty when it names none.
    QString scriptDataset(const QString& object, const QString& member, QString& rest) const;
    bool datasetProperty(const QString& dataset, const QString& member, Value& out);
    bool setDatasetProperty(const QString& dataset, const QString& member, const Value& v);
    bool datasetMethod(const QString& dataset, const QString& method, const QList<Value>& args, Value& result);
    bool setDatasetParam(const QString& dataset, const QString& method, const QList<Value>& args, const QString& member, const Value& v);
    OpenDataset* scriptOpen(const QString& dataset);
    qint64 recordCount(const QString& dataset);
    Value fieldRecord(const QString& dataset, const QString& field);
    void closeDataset(const QString& dataset);
    // Parameter values a script gave a query (ParamByName), by the query's and the parameter's
    // upper-case names: they bind in place of the expression or stored value at every later
    // opening in the run.
    std::unordered_map<const Component*, QHash<QString, QVariant>> scriptParams_;
    // Counts made at the server, by query and bound parameters: asked again, they are not made
    // again within the run.
    struct Counted {
        QList<BoundParam> params;
        qint64 rows;
    };
    std::map<QString, std::vector<Counted>> counts_;
    // Whether an opening of a query with the bound parameters had a first row (rows 0 or 1), by
    // the query's upper-case name: hasRows answers from it instead of opening the query again.
    std::map<QString, std::vector<Counted>> openingsSeen_;

    // ---- building the band tree of a page ----

    void buildViews(const QList<View>& views, std::vector<ViewNode>& out);
    // Subreports and cross-tabs: false when the object is left out (told as it is).
    bool prepareSubreportNode(ViewNode& n);
    bool prepareCrossTabNode(ViewNode& n);

    QSet<QString> warned_;
    void warnOnce(const QString& what, const View& v);
    ObjectState* flowTarget(const View& v);
    // A picture that cannot be read leaves its place empty: a warning once per object.
    void warnUnreadablePicture(const View& v, const QString& reason);
    // Why an object prints nothing here: AsAsked, as its layout, data or a script ask (hidden,
    // its band has no rows, nothing to show); LeftOut, the engine leaves out what would show
    // and a warning must name it (leaveOut, where the warning is given).
    enum class Unprinted { AsAsked, LeftOut };
    void skip(const View& v, const QString& reason, Unprinted why = Unprinted::LeftOut);
    void leaveOut(const View& v, const QString& reason);
    void subpageBandLeftOut(const BandNode& b);
    void drawn(const View& v);
    BandNode* bandByName(const QString& name);
    static int levelOf(BandKind k);
    void buildPage(const ReportPage& page);
    // The steps of buildPage. TreeWalk: the bands read so far that wait for their data band.
    struct TreeWalk {
        BandNode* pendingHeader = nullptr;
        std::vector<BandNode*> pendingGroups;
        std::vector<DataNode*> seen;   // data nodes in order of position
    };
    void clearTree();
    std::unique_ptr<BandNode> readBand(const Band& b);
    void readBandBasics(BandNode& node, const Band& b);
    static void readRowSettings(BandNode& node, const Band& b);
    static void readPrintSettings(BandNode& node);
    // What a script set on the band (its print settings, keeps and child band) read again before
    // it prints, when it changed one of its attributes since they were read.
    void readBandEdits(BandNode* b);
    void relinkChild(BandNode* b);
    void readCondition(BandNode* b);
    void readFilter(DataNode* d);
    // A view's binding (bindingOf) read again when a script changed it.
    void rebindView(ViewNode& n);
    // The band whose placing opens the keeps its row asks for (KeepFooter, KeepTogether), read
    // after its OnBeforePrint ran (a script may set them there), and which of them it opened.
    struct RowKeeps {
        const BandNode* band = nullptr;
        bool mayKeepFooter = false, mayKeepTogether = false;   // the keeps it may open
        bool footer = false, together = false;                 // those it opened
        bool done = false;
    };
    RowKeeps rowKeeps_;
    void openRowKeeps(const BandNode* b);
    QSet<BandNode*> linkChildren();
    void checkChildChains();
    void markLeadIns();
    void placeInTree(BandNode* b, TreeWalk& t);
    void attachFooter(BandNode* b, TreeWalk& t);
    void addDataNode(BandNode* b, TreeWalk& t);
    void setUpAccumulators();
    void buildColumns(std::vector<BandNode*>& verticals);

    // ---- script state and events ----

    std::unique_ptr<ScriptRunner> script_;
    QHash<QString, Component*> objectsByName_;
    std::unordered_map<const Component*, ObjectState> states_;
    QSet<QString> warnedFiles_, warnedHandlers_;

    Component* objectNamed(const QString& name) const { return objectsByName_.value(name.toUpper()); }

    // The controls of the dialog pages, which a run does not show: they read as the layout
    // stores them (what the dialog would open with), or as a script of the run set them.
    QHash<QString, Component*> dialogControls_;
    QHash<QString, Value> controlValues_;   // "CONTROL|PROPERTY" -> a value a script set
    Component* dialogControl(const QString& name) const { return dialogControls_.value(name.toUpper()); }
    bool controlProperty(const Component* control, const QString& property, Value& out) const;

    ObjectState& stateOf(const Component* c);
    QString handler(const Component* c, const char* event);
    void fire(const QString& routine, const ObjectRef& sender);
    QString firing_;   // "Sender: Routine" of the event running, for what it leaves a warning about
    // A report page's event: while it runs, a script starts no page or column and shows bands
    // without breaks (the page it starts or ends is not yet or no longer open for them).
    int inPageEvent_ = 0;
    void firePageEvent(const QString& routine, const ObjectRef& page);
    // Events stored on objects that the run does not run: a warning each, once per run.
    void warnEventsNotRun();

    // ---- pages and columns ----

    void setPage(const ReportPage& page);
    // An endless page grows to this size at most (the largest page PDF readers take), then breaks.
    static constexpr double kEndlessPageMm = 5080;
    void growEndlessHeight();
    void growEndlessWidth();
    // The report page's back picture (BackPicture, unless BackPicturePrintable is False),
    // decoded once for the page's run; the first item of each of its pages, over the paper.
    void readBackPicture(const ReportPage& page);
    void placeBackPicture();
    QImage backPicture_;
    void skipPage(const ReportPage& page, const QString& reason);
    bool pageIsEmpty();

    double pageHeightPx() const { return mmToPixels(paper().height()); }
    QSizeF paper() const { return pg_.geometry.paper; }
    double leftPx() const { return inSubreport_ > 0 ? 0 : mmToPixels(pg_.geometry.leftMargin); }
    double bottomLimit() const;

    int columnCount() const { return pg_.geometry.columns; }
    double columnOffset(int column) const;
    static bool spansPage(BandKind k);
    double bandLeft(const BandNode* b) const;

    bool isFirstPageOfRun() const { return pagesMade_ == firstPageOfRun_; }
    // Page numbers start again at 1 (a report page's or a group header's ResetPageNumbers): with
    // the next page, or, when nothing starts one before the band that asked is placed, with the
    // page it is placed on (numberingAsked_ until then). TotalPages# is the count of pages of the
    // run of numbers the page is in.
    void restartNumbering();
    void numberHere(double y);
    int totalPages() const;
    bool numberingAsked_ = false;
    // Where the band stands that started numbers again on the page it was placed on, and the
    // page's number before: a keep that moves it to the next page takes the start along.
    struct NumberedHere {
        int page = -1, column = 0;
        double y = 0;
        int number = 0;
    } numberedHere_;

    void startPage(bool withTitle);
    bool continueSheet();
    // Where the last report page's last sheet ended: its index, the y below its content and the
    // bottom its content had to stay above (PrintOnPreviousPage goes on there).
    struct SheetEnd {
        int page = -1;
        double y = 0, limit = 0;
    } sheetEnd_;
    void startColumn();
    void endColumn();
    void endPage(bool last);
    // The next column or page (a page when toNewPage); what an open keep or `carry` placed moves along.
    void newColumnOrPage(bool toNewPage = false, std::optional<KeepMark> carry = std::nullopt);
    bool keepMovesOnBreak() const;
    void newPage(std::optional<KeepMark> carry = std::nullopt);

    // ---- keeping bands together, headers leading into a band ----

    void startKeep();
    void endKeep();
    KeepMark markHere() const;
    bool onThisColumn(const KeepMark& m) const;
    void noteLead(const BandNode* b);
    void endLead() { pg_.lead.reset(); }

    // ---- bands ----

    // A cross-tab as laid out in its band: its table, the room it was placed for, how many of
    // the laid items are its own (those of the tables printed beside it follow), its height and
    // theirs.
    struct CrossPlaced {
        std::shared_ptr<CrossTab::Table> table;
        CrossTab::Room room;
        size_t items;
        double height, beside;
    };
    // A cross-tab a subreport printed: its table as placed, where its items stand among the
    // subreport's (from first, count of them: its own, then those of the tables beside it), its
    // object's top-left from the subreport object's top-left (at), how far below that object's
    // top its room was measured from (down), and its object's own height.
    struct SubCross {
        CrossPlaced placed;
        size_t first, count;
        QPointF at;
        double down, minHeight;
    };
    // A subreport's cross-tabs, to cut again where its band lands: where the subreport's object
    // stood when its page ran, the height of what it printed, its tables top to bottom.
    struct SubTables {
        std::optional<Flow> flow;
        double height = 0;
        std::vector<SubCross> tables;
    };
    struct Laid {
        const ViewNode* view;
        QString text;
        QStringList lines;
        double top, height;
        QByteArray marks = QByteArray();    // where the lines' paragraphs start and end (memoLines)
        std::vector<PageItem> inner = {};   // subreports and cross-tabs: their items from the object's top-left
        double width = -1;                  // AutoWidth memos: the width of their text (else the object's)
        std::shared_ptr<const RichLayout> rich = {};   // rich text and HTML tags: the styled runs
        std::shared_ptr<const ViewStyle> style = {};   // the memo's style under the highlights that hold
        double shiftX = 0;   // how far OnAfterCalcHeight moved it right for this print
        std::optional<CrossPlaced> cross = {};   // a cross-tab's table, to place again where its band lands
        std::optional<SubTables> sub = {};       // the cross-tabs of a subreport, likewise
    };
    const ViewStyle& styleOf(const Laid& l) const { return l.style ? *l.style : l.view->style; }

    void layoutText(const ViewNode& v, Laid& l);
    static double textHeight(const ViewNode& v, const Laid& l);
    QString expandMemo(const ViewNode& v, Value* last = nullptr);
    // Gives l the memo's style under the highlights whose condition holds (value: the memo's
    // Value); false when one of them hides the memo.
    bool applyHighlights(const ViewNode& v, Laid& l, const Value& value);
    const Value* memoValue_ = nullptr;   // the Value of highlight conditions while they are evaluated
    // holdCell: a band in columns leaves its cell open after its child bands (showRow closes it
    // after the row's details).
    void showBand(BandNode* b, bool mayBreak = true, bool holdCell = false);
    void placeBand(BandNode* b, bool mayBreak, bool holdCell);
    void hideBand(BandNode* b, bool mayBreak);
    double layBand(BandNode* b, std::vector<Laid>& laid);
    // What laying out a band's objects found so far: its height, whether an object stretches
    // or grew past its designed height.
    struct BandLay {
        bool stretched = false;
        double height = 0;
        bool anyStretch = false, anyGrew = false;
    };
    void layView(BandNode* b, ViewNode& v, double shiftX, std::vector<Laid>& laid, BandLay& s);
    // ---- vertical bands ----
    // The horizontal band whose cells are laid out, where the next column starts (from the left
    // margin) and on which sheet of the page (0: the page itself).
    struct CellWalk {
        BandNode* band;
        std::vector<Laid>* laid;
        BandLay* lay;
        double x = 0;
        int sheet = 0;
        std::vector<const BandNode*> printed = {};   // the vertical bands that printed a column
        // The columns in the order they print (0 the first), whether printed or hidden; a walk
        // with `feeding` lays nothing out but adds the current row to those totals per column.
        size_t slot = 0;
        const std::vector<Accumulator*>* feeding = nullptr;
        // The vertical headers and group headers open that print again at the start of each
        // further sheet (ReprintOnNewPage), with their slots; true while a sheet starts.
        std::vector<std::pair<const BandNode*, std::ptrdiff_t>> reprint = {};
        bool startingSheet = false;
    };
    // layCell's slot: the next one of the walk, or none (a page header or footer column).
    static constexpr std::ptrdiff_t kNextSlot = -2, kNoSlot = -1;
    // The column slot whose cells are laid out (per-column totals read theirs); -1: none.
    std::ptrdiff_t columnSlot_ = -1;
    void feedColumns(const std::vector<Accumulator*>& totals);
    // Cells of the columns going on past the page's right edge stand this far right of where
    // they print for each sheet further (no page is as wide).
    static constexpr double kSheetStride = 1.0e6;
    void layCells(BandNode* b, std::vector<Laid>& laid, BandLay& s);
    void walkColumns(DataNode* d, CellWalk& c);
    void layCell(const BandNode* column, CellWalk& c, std::ptrdiff_t slot = kNextSlot);
    void startSheet(CellWalk& c);
    void layPageFooterColumn(CellWalk& c);
    void endSheet(CellWalk& c);
    double cellsRight() const;
    std::vector<std::vector<PageItem>> takeSheets();
    void addSheets(std::vector<std::vector<PageItem>> sheets);
    bool layMemo(const ViewNode& v, Laid& l, bool stretched);
    void flowRest(const ViewNode& v, Laid& l);
    double afterCalcHeight(BandNode* b, std::vector<Laid>& laid, double height);
    // While it lives, the objects placed are mirrored across band b's box when the page is a
    // mirrored one (MirrorMode) and the band takes part (AllowMirrorMode).
    struct MirrorBand {
        Run& run;
        MirrorBand(Run& r, const BandNode* b);
        MirrorBand(const MirrorBand&) = delete;
        MirrorBand& operator=(const MirrorBand&) = delete;
        ~MirrorBand() { run.pg_.mirrorWidth = 0; }
    };
    void putBand(BandNode* b, std::vector<Laid>& laid, double height, bool mayBreak);
    size_t placeBox(BandNode* b, const QRectF& rect);
    // A band's box items on the page (placeBox), which a band going on over pages cuts.
    struct BandBox {
        BandNode* band;
        size_t items;
    };
    static double stretchLaid(std::vector<Laid>& laid);
    bool goesOnOver(const std::vector<Laid>& laid, double height) const;
    bool cutsOff(const std::vector<Laid>& laid, double height, bool mayBreak) const;
    double cutOff(BandNode* b, std::vector<Laid> laid, const QPointF& origin);
    double flowOver(const std::vector<Laid>& laid, const QPointF& origin, size_t first, double height, BandBox box);
    void cutAtFoot(size_t first, double cut, double limit);
    void nextPart(const BandNode* b);
    static std::vector<QRectF> flowPieces(const std::vector<Laid>& laid, const QPointF& origin);
    bool topPieceOverflows(const std::vector<Laid>& laid) const;
    void warnCutOff(const BandNode* b, bool piece = false);
    double splitBand(BandNode* b, std::vector<Laid> rest, QPointF origin, double height, double cellX);
    double splitPoint(const Laid& l, double limit) const;
    bool textEndsAbove(const Laid& l, double limit) const;
    bool splitMemo(Laid& l, double cut, Laid& tail) const;
    double richFit(const Laid& l, double limit) const;
    // Whether bands put their items on the page: always but in the counting pass, and there too
    // inside a subreport (a band that goes on over pages is cut between its subreport's items).
    bool placesItems() const { return !counting_ || inSubreport_ > 0; }

    // ---- the report's outline ----

    // The entries open for those that follow (a group header's while its group lasts, a row's
    // while its details run), innermost last, and the band each entry of report.outline is of.
    std::vector<int> outlineOpen_;
    std::vector<const BandNode*> outlineBands_;
    void addOutline(const BandNode* b, double y);
    // The entry the band added from `since` on (an index of report.outline), opened for what
    // follows until closeOutline; false when it added none.
    bool openOutline(const BandNode* b, size_t since);
    void closeOutline(bool opened) {
        if (opened) outlineOpen_.pop_back();
    }

    // ---- data bands in columns ----

    bool joinsRow(const BandNode* b) const;
    double enterCell(const BandNode* b, double height, bool mayBreak);
    void leaveCell(double height);
    void openCell(double height);
    void closeCell();
    void breakBefore(const BandNode* b, double height, bool mayBreak);
    static bool hasArea(ViewKind kind);
    void placeLaid(const Laid& l, const QPointF& origin);
    // Characters of the final pass's texts that no installed font draws (each once), and the
    // object that held the first of them: one warning names them at the end of the run
    // (warnUndrawable). Each character is looked up in installedFontsDraw's table.
    QString undrawable_, undrawableFirst_;
    void noteUndrawable(const View& v, const std::vector<PageItem>& out, size_t from);
    void warnUndrawable();
    void placeFlat(const Laid& l, const QRectF& rect, std::vector<PageItem>& out);
    bool placePicture(const ViewNode& v, const QRectF& rect, std::vector<PageItem>& out);
    BarcodeResult placeBarcode(const ViewNode& v, const QString& value, const QRectF& rect, std::vector<PageItem>& out, QString& error);
    BarcodeResult placeBarcodeSymbol(const ViewNode& v, const QString& value, const QRectF& rect, std::vector<PageItem>& out, QString& error);
    // A value the code's bar type cannot encode leaves the box without bars: a warning once per
    // object names it and the first such value.
    void warnUnencodableBarcode(const View& v, const QString& value, const QString& reason);
    // The 2D bar code symbols printed last, newest first, with their items from the object's
    // top-left (placeBarcode).
    struct BarcodeSymbol {
        const Component* component;
        unsigned edits;
        QString value;
        QSizeF size;
        std::vector<PageItem> items;
    };
    static constexpr size_t kBarcodesKept = 16;
    std::deque<BarcodeSymbol> barcodes_;
    bool placeLinkedPicture(const ViewNode& v, const QString& link, const QRectF& rect, std::vector<PageItem>& out);
    QString lastLinkPath_, lastLinkError_;
    QImage lastLinkPicture_;
    const ViewNode* lastLinkView_ = nullptr;
    QSizeF lastLinkBox_;
    QByteArray lastPictureBytes_;
    const ViewNode* lastPictureView_ = nullptr;
    QSizeF lastPictureBox_;
    QImage lastPicture_;
    QString lastPictureError_;

    // ---- subreports ----

    int inSubreport_ = 0;
    // Per dataset (by its name in capitals): the most rows one opening of it read in this run.
    std::map<QString, qint64> rowsMarks_;
    QSet<const Component*> runningSubpages_;
    // The band tree of each subreport page (by its component), built the first time the page
    // runs and kept for the run: a subreport in a list runs once per row, and reading its page
    // again for every row would cost far more than printing it. What one print leaves in the
    // tree is set back before the next (enterSubpage).
    std::unordered_map<const Component*, PageState> subpages_;
    void enterSubpage(const ReportPage& page);

    double runSubreport(const ViewNode& v, std::vector<PageItem>& out, const BandNode* band = nullptr, SubTables* tables = nullptr);
    // Where the subreport running notes the cross-tabs it places (null outside subreports).
    std::vector<SubCross>* subCrosses_ = nullptr;
    void noteSubCrosses(const Laid& l, const QPointF& origin, const QPointF& at, size_t first);
    double placeSubTablesAgain(const BandNode* b, Laid& l, bool flows);
    static bool ownPlaceOnEachPage(BandKind k);
    std::optional<Flow> flowOf(const ViewNode& v, const BandNode* band) const;
    double runCrossTab(const ViewNode& v, std::vector<PageItem>& out, const BandNode* band = nullptr, CrossPlaced* placed = nullptr);
    std::shared_ptr<CrossTab::Table> buildCrossTab(const ViewNode& v, const BandNode* band);
    double placeCrossTabsAgain(const BandNode* b, std::vector<Laid>& laid, double height, bool flows);
    double clipToBand(const ViewNode& v, const BandNode& band, std::vector<PageItem>& items) const;
    // A cross-tab's print event: the handler gets, as its Memo, a copy of the memo the cell or
    // header takes showing its text, then the arguments; what it leaves of the copy prints.
    CrossTabPrint crossTabPrintEvent(const ViewNode& v, const QString& routine, const Component* memo, const QString& text,
                                     const QList<Value>& args);
    // A cross-tab's OnCalcWidth or OnCalcHeight: the size its last (var) parameter is left with.
    double crossTabSizeEvent(const ViewNode& v, const QString& routine, int index, const QList<Value>& values, double size);
    // The copies of memos a cross-tab's print event is running with: a script's changes to them
    // are not put back when the run ends (they live for the event only).
    QSet<const Component*> eventMemos_;
    CrossTab::Room crossTabRoom(const ViewNode& v, const BandNode* band) const;
    const ViewNode* crossTabNamed(const QString& name) const;
    const ViewNode* crossTabBefore(const ViewNode& v) const;
    DataNode* rowBandOf(const BandNode* band);
    Value evalView(const ViewNode& v, const Expr& e);
    void placeView(const ViewNode& v, const QPointF& origin);

    // ---- aggregates ----

    void feedAggregates(DataNode* d);
    void takeRow(const std::vector<Accumulator*>& totals);
    void resetAccumulators(BandNode* owner);
    void showFooter(BandNode* b);
    void aggregateAhead(BandNode* header, DataNode* d, OpenDataset* od, size_t matchGroups);
    bool rowWalksOwnDataset(const DataNode* d) const;
    void setUpScriptAggregates();
    void setUpShownBandAggregates();
    // What the script's Engine.ShowBand calls show, found once in its statements; null until then.
    std::optional<ShownBands> shownBands_;
    const ShownBands& bandsShown();
    void setUpShownBand(BandNode* shown);

    // ---- data ----

    Value groupValue(GroupNode& g);
    bool hasRows(DataNode* d);
    bool rowPasses(DataNode* d);
    void skipLeftOut(DataWalk& w);
    void runData(DataNode* d);
    // The steps of runData, in the order a walk takes them.
    bool openWalk(DataWalk& w);
    void showDataHeader(DataWalk& w);
    void changeGroups(DataWalk& w);
    size_t changedGroup(DataWalk& w, std::vector<Value>& values);
    void closeGroups(DataWalk& w, size_t from);
    void openGroups(DataWalk& w, size_t from, const std::vector<Value>& values);
    void endRowKeep(DataWalk& w);
    bool rowShows(const DataWalk& w);
    void showRow(DataWalk& w);
    void endWalk(DataWalk& w);
    void addBlankRows(DataWalk& w);
    void leaveOutFooter(BandNode* footer);
    void closeWalk(DataWalk& w);
    std::unique_ptr<OpenDataset> putAsideWalk(const QString& datasetName);
    void giveBackWalk(const QString& datasetName, std::unique_ptr<OpenDataset> outer);
    void runReport(const QSet<QString>& subreportPages);
    void runPage(const ReportPage& page);
    void dropDatasets();
    void checkPaper(const ReportPage& page);
    // The report's own dataset (its DataSet, upper-case; empty without one), walked once over
    // all its pages; whether its pages have data bands, and the rows data bands printed.
    QString reportDataset_;
    bool reportHasDataBands_ = false;
    qint64 rowsShown_ = 0;
};

}  // namespace rpt
