// The band engine: band tree per report page, rows, groups, details, page breaks, stretching,
// page numbers and aggregates.
#include "ReportEngine.h"
#include "BandStretch.h"
#include "CrossTab.h"
#include "GradientView.h"
#include "RichMemo.h"
#include "ViewItems.h"
#include "expr/Aggregates.h"
#include "expr/Expr.h"
#include "expr/MemoText.h"
#include "script/Script.h"
#include "RtlDateTime.h"
#include "RtlExceptions.h"
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <unordered_map>

namespace rpt {

namespace {

// Ends preparation; the message is already in the words the error list shows.
struct StopPreparation {
    QString message;
};

// Moves a placed item by offset (bands carried to a new page or column).
void shiftItem(PageItem& item, const QPointF& offset) {
    std::visit([&](auto& it) {
        using T = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<T, LineItem>) {
            it.from += offset;
            it.to += offset;
        } else {
            it.rect.translate(offset);
            if constexpr (std::is_same_v<T, BarsItem>)
                for (QRectF& bar : it.bars) bar.translate(offset);
        }
    }, item);
}

bool isCategoryName(const QString& name) { return name.startsWith(QLatin1Char(' ')); }

bool scriptIsEmpty(const QString& script) {
    static const QRegularExpression beginEnd(QStringLiteral("^begin\\s+end\\.?$"), QRegularExpression::CaseInsensitiveOption);
    const QString t = script.trimmed();
    return t.isEmpty() || beginEnd.match(t).hasMatch();
}

}  // namespace

// ---- one view and one band as the run keeps them ----

// What a script may change of an object while the report runs; the layout itself stays as loaded.
struct ObjectState {
    bool visible = true;
    bool hiddenInLayout = false;
    double left = 0, top = 0, width = 0, height = 0;
    bool textSet = false;
    QString text;          // a memo text a script gave (expanded like the layout's)
    QString shown;         // the text the memo last showed (what a script reads back)
    QColor fontColor, fillColor;   // invalid: as the layout says
};

struct ViewNode {
    View view;
    ObjectState* st = nullptr;
    QString onBeforePrint, onAfterData, onAfterPrint;   // script event handlers
    mutable std::unique_ptr<MemoTemplate> scriptMemo;   // the template of a text a script set
    mutable QString scriptMemoText;
    ViewKind kind = ViewKind::NotAView;
    ViewStyle style;
    std::unique_ptr<MemoTemplate> memo;   // memos and the bar code / check box expression
    std::unique_ptr<RichMemo> rich;       // rich-text views and memos with HTML tags
    std::unique_ptr<CrossTab> cross;      // cross-tabs over a dataset
    bool gradientFill = false;            // a memo filled with a gradient (drawn under its text)
    ExprPtr expression;
    QImage picture;
    QString pictureError;                 // why the stored picture cannot be drawn
    QString boundDataset, boundField;     // pictures bound to a field (a BLOB holding an image)
    ReportPage subreportPage;             // subreports: the page run inside the object
    bool stretches = false;               // any StretchMode but smDontStretch (in a stretched band)
    bool toBandBottom = false;            // smMaxHeight
    ShiftMode shift = ShiftMode::Always;
    bool stretchKeepsHeight = false;      // "...MinHeight..." and smMaxHeight: never shorter than designed
};

struct DataNode;

struct BandNode {
    Band band;
    ObjectState* st = nullptr;
    QString onBeforePrint, onAfterPrint;
    BandKind kind = BandKind::NotABand;
    std::vector<ViewNode> views;
    BandNode* child = nullptr;
    DataNode* data = nullptr;             // the data band it belongs to (headers, footers, groups)
    ExprPtr condition;                    // group headers
    std::vector<const Expr*> aggregates;  // aggregate nodes in its memos
    bool hasSubreport = false;            // its height depends on a subreport's content
    bool hasEvents = false;               // a script runs when it prints (it may change its height)
    // What the run asks of the band for every row, read from the layout once.
    double left = 0;
    bool stretched = false, startNewPage = false, keepChild = false, keepTogether = false, keepFooter = false;
    bool printIfDetailEmpty = false;
    int columns = 1;                      // data bands printed across in columns (labels)
    double columnStep = 0;                // from one column's left edge to the next
};

struct GroupNode {
    BandNode* header = nullptr;
    BandNode* footer = nullptr;
    Value current;
};

struct DataNode {
    BandNode* band = nullptr;
    int level = 1;
    QString datasetName;
    BandNode* header = nullptr;
    BandNode* footer = nullptr;
    std::vector<GroupNode> groups;        // outer first
    std::vector<DataNode*> details;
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

    void start() {
        ahead.clear();
        ds->first();
        dsDone = atEnd = ds->eof();
        if (!atEnd) {
            row.clear();
            row = readRow();
        }
    }
    bool eof() const { return atEnd; }
    void advance() {
        if (!ahead.empty()) {
            previous = std::move(row);
            row = std::move(ahead.front());
            ahead.pop_front();
            return;
        }
        if (!dsDone) ds->next();
        dsDone = dsDone || ds->eof();
        if (dsDone) {
            atEnd = true;
            return;
        }
        previous = std::move(row);
        row = readRow();
    }
    // The row after the queued ones, appended to the queue; false when there is none.
    bool readAhead() {
        if (dsDone) return false;
        ds->next();
        dsDone = ds->eof();
        if (dsDone) return false;
        ahead.push_back(readRow());
        return true;
    }
private:
    QVariantList readRow() const {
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

    void execute() {
        now_ = e_.clock_ ? *e_.clock_ : QDateTimeToDateTime(QDateTime::currentDateTime());
        // Objects a script reaches by name: views, bands and pages. Query and dataset objects are
        // not among them, so <Rows."amount"> reads the field even where a query is called Rows.
        for (Component* c : e_.layout_.allObjects())
            if (!c->name().isEmpty()
                && (View(c).kind() != ViewKind::NotAView || Band(c).kind() != BandKind::NotABand || c->className() == QLatin1String("TfrxReportPage") || c->className() == QLatin1String("TfrxDMPPage")))
                objectsByName_.insert(c->name().toUpper(), c);
        if (e_.script_) {
            script_ = std::make_unique<ScriptRunner>(e_.script_, *this);
            try {
                script_->runMain();
            } catch (const EScriptError& ex) {
                throw StopPreparation{QStringLiteral("Report script: %1").arg(ex.Message())};
            }
            fire(handler(e_.layout_.root(), "OnStartReport"), View(e_.layout_.root()));
        }
        // Pages that subreports show are run inside their objects, not as pages of their own.
        QSet<QString> subreportPages;
        for (Component* c : e_.layout_.allObjects())
            if (View(c).kind() == ViewKind::Subreport) subreportPages.insert(c->attr(QStringLiteral("Page")).toUpper());
        for (const ReportPage& page : e_.layout_.pages())
            if (!subreportPages.contains(page.name().toUpper()) && !stopped_) runPage(page);
    }

    // ---- ExprContext ----
    FieldLookup field(const QString& dataset, const QString& fieldName, Value& out) override {
        OpenDataset* od = findDataset(dataset, true);
        // [Engine.FreeSpace] in a memo reads the engine as a script does.
        if (!od && script_ && isEngine(dataset, fieldName) && !objectNamed(dataset)) {
            engineProperty(engineMember(dataset, fieldName), out);
            return FieldLookup::Found;
        }
        if (!od) return FieldLookup::UnknownDataset;
        const int i = indexOf(od->names, fieldName);
        if (i < 0) return FieldLookup::UnknownField;
        const QVariantList& r = od->showPrevious ? od->previous : od->row;
        out = i < r.size() ? Value::fromVariant(r[i]) : Value();
        return FieldLookup::Found;
    }
    // A field node is matched by name once; after that its dataset and column are remembered
    // until a dataset is opened again or dropped.
    FieldLookup fieldOf(const Expr& node, Value& out) override {
        auto it = fieldBindings_.find(&node);
        // The binding holds the node's names, so equal text pointers mean the same names even
        // where a node was freed and another one took its place.
        if (it == fieldBindings_.end() || it->second.generation != datasetGeneration_
            || it->second.dataset.constData() != node.name.constData() || it->second.field.constData() != node.field.constData()) {
            OpenDataset* od = findDataset(node.name, true);
            if (!od) return field(node.name, node.field, out);   // the Engine object, or unknown
            const int i = indexOf(od->names, node.field);
            if (i < 0) return FieldLookup::UnknownField;
            if (fieldBindings_.size() > 4096) fieldBindings_.clear();
            it = fieldBindings_.insert_or_assign(&node, FieldBinding{od, i, datasetGeneration_, node.name, node.field}).first;
        }
        const FieldBinding& b = it->second;
        const QVariantList& r = b.od->showPrevious ? b.od->previous : b.od->row;
        out = b.index < r.size() ? Value::fromVariant(r[b.index]) : Value();
        return FieldLookup::Found;
    }
    bool variable(const QString& name, Value& out) override {
        const QString key = name.toUpper();
        if (script_) {
            if (script_->globalVariable(name, out)) return true;
            auto byScript = scriptVariables_.constFind(key);
            if (byScript != scriptVariables_.constEnd()) { out = *byScript; return true; }
        }
        auto set = e_.variables_.constFind(key);
        if (set != e_.variables_.constEnd()) { out = *set; return true; }
        for (const ReportVariable& v : layoutVariables_) {
            if (isCategoryName(v.name) || v.name.compare(name, Qt::CaseInsensitive) != 0) continue;
            if (v.value.trimmed().isEmpty()) { out = Value(QString()); return true; }
            if (evaluating_.contains(key)) throw EExpressionError(QStringLiteral("Variable \"%1\" refers to itself").arg(name));
            evaluating_.insert(key);
            auto& parsed = variableExprs_[key];
            if (!parsed) parsed = parseExpression(v.value);
            out = evaluate(*parsed, *this);
            evaluating_.remove(key);
            return true;
        }
        return false;
    }
    Value systemVariable(SystemVariable v) override {
        switch (v) {
        case SystemVariable::Page:
        case SystemVariable::PageNumber: return Value(pageNumber_);
        case SystemVariable::TotalPages: return Value(totalPages_ > 0 ? totalPages_ : pageNumber_);
        case SystemVariable::Line: return Value(currentLine_);
        case SystemVariable::CopyName: return Value(QString());
        }
        return Value();
    }
    TDateTime now() override { return now_; }
    Value aggregate(const Expr& call) override {
        auto it = accumulators_.find(&call);
        if (it == accumulators_.end())
            throw EExpressionError(QStringLiteral("Aggregate \"%1\" has no band to add up").arg(call.source));
        return it->second.acc.value();
    }
    // The script's functions when there is a script (its runner falls back to the host's).
    const FunctionRegistry* functions() const override { return script_ ? script_->functions() : e_.functions_; }

    // ---- ScriptHost ----
    bool objectProperty(const QString& object, const QString& property, Value& out) override {
        Component* c = objectNamed(object);
        if (!c && isEngine(object, property)) return engineProperty(engineMember(object, property), out);
        if (!c) return false;
        ObjectState& st = stateOf(c);
        const QString p = property.toUpper();
        if (p == QLatin1String("VISIBLE")) out = Value(st.visible);
        else if (p == QLatin1String("LEFT")) out = Value(st.left);
        else if (p == QLatin1String("TOP")) out = Value(st.top);
        else if (p == QLatin1String("WIDTH")) out = Value(st.width);
        else if (p == QLatin1String("HEIGHT")) out = Value(st.height);
        else if (p == QLatin1String("NAME")) out = Value(c->name());
        else if (p == QLatin1String("TEXT") || p == QLatin1String("MEMO") || p == QLatin1String("MEMO.TEXT") || p == QLatin1String("VALUE")
                 || p == QLatin1String("LINES.TEXT"))
            out = Value(shownText(c, st));
        else if (p == QLatin1String("LINES")) {
            QList<Value> lines;
            for (const QString& line : linesOf(shownText(c, st))) lines << Value(line);
            out = Value::array(lines, 0);
        } else if (p == QLatin1String("LINES.COUNT") || p == QLatin1String("MEMO.COUNT"))
            out = Value(int64_t(linesOf(shownText(c, st)).size()));
        else
            throw EExpressionError(QStringLiteral("%1: property \"%2\" cannot be read by a script").arg(c->name(), property));
        return true;
    }

    bool setObjectProperty(const QString& object, const QString& property, const Value& v) override {
        Component* c = objectNamed(object);
        if (!c && isEngine(object, property)) return setEngineProperty(engineMember(object, property), v);
        if (!c) return false;
        ObjectState& st = stateOf(c);
        const QString p = property.toUpper();
        if (p == QLatin1String("VISIBLE")) st.visible = v.toBool();
        else if (p == QLatin1String("LEFT")) st.left = v.toDouble();
        else if (p == QLatin1String("TOP")) st.top = v.toDouble();
        else if (p == QLatin1String("WIDTH")) st.width = v.toDouble();
        else if (p == QLatin1String("HEIGHT")) st.height = qMax(0.0, v.toDouble());
        else if (p == QLatin1String("TEXT") || p == QLatin1String("MEMO") || p == QLatin1String("MEMO.TEXT") || p == QLatin1String("LINES.TEXT")) {
            st.textSet = true;
            st.text = v.toString();
            st.shown.clear();
        } else if (p == QLatin1String("LINES") && v.type() == Value::Type::List) {
            QStringList lines;
            for (const Value& line : v.items()) lines << line.toString();
            st.textSet = true;
            st.text = lines.join(QStringLiteral("\r\n"));
            st.shown.clear();
        } else if (p == QLatin1String("FONT.COLOR")) st.fontColor = colorFromTColor(v.toInt());
        else if (p == QLatin1String("COLOR") || p == QLatin1String("FILL.BACKCOLOR")) st.fillColor = colorFromTColor(v.toInt());
        else throw EExpressionError(QStringLiteral("%1: property \"%2\" cannot be set by a script").arg(c->name(), property));
        return true;
    }

    bool callObjectMethod(const QString& object, const QString& method, const QList<Value>& args, Value& result) override {
        Component* c = objectNamed(object);
        if (!c && isEngine(object, method)) {
            result = Value();
            return engineMethod(engineMember(object, method), args);
        }
        if (!c) return false;
        ObjectState& st = stateOf(c);
        const QString m = method.toUpper();
        if (m == QLatin1String("MEMO.CLEAR") || m == QLatin1String("LINES.CLEAR")) {
            st.textSet = true;
            st.text.clear();
            st.shown.clear();
        } else if ((m == QLatin1String("MEMO.ADD") || m == QLatin1String("LINES.ADD")) && args.size() == 1) {
            const QString current = st.textSet ? st.text : View(c).text();
            if (qint64(current.size()) + args[0].toString().size() + 2 > kMaxTextLength)
                throw EExpressionError(QStringLiteral("%1: a text may hold at most %2 characters").arg(c->name()).arg(kMaxTextLength));
            st.text = current.isEmpty() ? args[0].toString() : current + QStringLiteral("\r\n") + args[0].toString();
            st.textSet = true;
            st.shown.clear();
        } else if ((m == QLatin1String("MEMO.DELETE") || m == QLatin1String("LINES.DELETE")) && args.size() == 1) {
            QStringList lines = linesOf(st.textSet ? st.text : View(c).text());
            const int64_t i = args[0].toInt();
            if (i < 0 || i >= lines.size())
                throw EExpressionError(QStringLiteral("%1: there is no line %2").arg(c->name()).arg(i));
            lines.removeAt(i);
            st.text = lines.join(QStringLiteral("\r\n"));
            st.textSet = true;
            st.shown.clear();
        } else if (m.endsWith(QLatin1String("LOADFROMFILE"))) {
            // Scripts do not reach the file system: the object keeps what the layout stored.
            const QString key = c->name() + QLatin1Char('|') + method;
            if (!warnedFiles_.contains(key)) {
                warnedFiles_.insert(key);
                e_.errors_ << QStringLiteral("Warning: %1: the script's %2 is not run; scripts do not read files").arg(c->name(), method);
            }
        } else {
            throw EExpressionError(QStringLiteral("%1: method \"%2\" is not available to scripts").arg(c->name(), method));
        }
        result = Value();
        return true;
    }

    void setReportVariable(const QString& name, const Value& value) override { scriptVariables_.insert(name.toUpper(), value); }

    // What scripts set with Set() or Report.Variables; the final pass starts with what the first
    // pass left (a first pass may add up what the final one shows).
    QHash<QString, Value> scriptVariables_;   // upper-case name
    bool stopped() const { return stopped_; }

private:
    // ---- the Engine object of scripts ----

    // "Engine" (a script's Engine.FreeSpace), also as Report.Engine; a layout object of that
    // name comes first.
    static bool isEngine(const QString& object, const QString& member) {
        return object.compare(QLatin1String("Engine"), Qt::CaseInsensitive) == 0
            || (object.compare(QLatin1String("Report"), Qt::CaseInsensitive) == 0
                && member.startsWith(QLatin1String("Engine."), Qt::CaseInsensitive));
    }
    static QString engineMember(const QString& object, const QString& member) {
        const QString m = member.toUpper();
        return object.compare(QLatin1String("Engine"), Qt::CaseInsensitive) == 0 ? m : m.mid(7);
    }
    bool engineProperty(const QString& p, Value& out) {
        if (p == QLatin1String("FINALPASS")) out = Value(!counting_);
        else if (p == QLatin1String("DOUBLEPASS")) out = Value(e_.doublePass_);
        else if (p == QLatin1String("FREESPACE")) out = Value(qMax(0.0, bottomLimit() - y_));
        else if (p == QLatin1String("CURY")) out = Value(y_ - mmToPixels(geometry_.topMargin));
        else if (p == QLatin1String("CURX")) out = Value(columnX_);
        else if (p == QLatin1String("CURCOLUMN")) out = Value(column_ + 1);
        else if (p == QLatin1String("PAGEHEIGHT")) out = Value(pageHeightPx() - mmToPixels(geometry_.topMargin + geometry_.bottomMargin));
        else if (p == QLatin1String("PAGEWIDTH")) out = Value(mmToPixels(paper().width() - page_.leftMargin() - page_.rightMargin()));
        else if (p == QLatin1String("PAGENO") || p == QLatin1String("CURPAGE")) out = Value(pageNumber_);
        else if (p == QLatin1String("TOTALPAGES")) out = Value(totalPages_);
        else if (p == QLatin1String("NAME")) out = Value(QStringLiteral("Engine"));
        else throw EExpressionError(QStringLiteral("Engine: property \"%1\" cannot be read by a script").arg(p));
        return true;
    }
    bool setEngineProperty(const QString& p, const Value& v) {
        if (p == QLatin1String("CURY")) y_ = mmToPixels(geometry_.topMargin) + qMax(0.0, v.toDouble());
        else throw EExpressionError(QStringLiteral("Engine: property \"%1\" cannot be set by a script").arg(p));
        return true;
    }
    bool engineMethod(const QString& m, const QList<Value>& args) {
        if (m == QLatin1String("SHOWBAND") && args.size() == 1) {
            BandNode* b = bandByName(args[0].toString());
            if (!b) throw EExpressionError(QStringLiteral("Engine.ShowBand: there is no band \"%1\" on this page").arg(args[0].toString()));
            // A band whose own event shows it again would never end.
            if (shownByScript_ >= 32) throw EExpressionError(QStringLiteral("Engine.ShowBand: bands show each other more than 32 deep"));
            ++shownByScript_;
            const auto done = qScopeGuard([this] { --shownByScript_; });
            showBand(b);
        } else if (m == QLatin1String("NEWPAGE") && args.isEmpty()) {
            newPage();
        } else if (m == QLatin1String("NEWCOLUMN") && args.isEmpty()) {
            if (inSubreport_ == 0) newColumnOrPage();
        } else if (m == QLatin1String("STOPREPORT") && args.isEmpty()) {
            stopped_ = true;
        } else {
            throw EExpressionError(QStringLiteral("Engine: method \"%1\" is not available to scripts").arg(m));
        }
        return true;
    }
    int shownByScript_ = 0;
    bool stopped_ = false;

    // The text a memo shows (or was given by a script) and its lines.
    static QString shownText(Component* c, const ObjectState& st) {
        return st.textSet && st.shown.isEmpty() ? st.text : st.shown.isEmpty() ? View(c).text() : st.shown;
    }
    static QStringList linesOf(const QString& text) {
        if (text.isEmpty()) return {};
        QStringList lines = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(QLatin1Char('\n'));
        return lines;
    }

    struct Accumulator {
        AggregateAccumulator acc;
        DataNode* source;
        BandNode* owner;
        bool ahead;   // shown in a header: added up over the rows to come when it prints
    };

    ReportEngine& e_;
    int totalPages_;
    bool counting_;
    int pageNumber_ = 0;
    int currentLine_ = 0;
    TDateTime now_ = 0;
    QList<ReportVariable> layoutVariables_ = e_.layout_.variables();
    QHash<QString, ExprPtr> variableExprs_;
    QSet<QString> evaluating_;
    std::map<QString, OpenDataset> datasets_;        // upper-case user name
    struct FieldBinding {
        OpenDataset* od;
        int index;
        quint64 generation;
        QString dataset, field;
    };
    std::unordered_map<const Expr*, FieldBinding> fieldBindings_;
    quint64 datasetGeneration_ = 0;   // changes whenever a dataset is opened or the datasets are dropped
    std::map<const Expr*, Accumulator> accumulators_;

    // The current report page.
    std::vector<std::unique_ptr<BandNode>> bands_;
    std::vector<std::unique_ptr<DataNode>> dataNodes_;
    std::vector<DataNode*> masters_;
    BandNode *title_ = nullptr, *summary_ = nullptr, *pageHeader_ = nullptr, *pageFooter_ = nullptr;
    BandNode *columnHeader_ = nullptr, *columnFooter_ = nullptr;
    std::vector<BandNode*> overlays_;
    std::vector<ViewNode> looseViews_;
    std::vector<BandNode*> reprintHeaders_;
    ReportPage page_;
    PreparedPage* current_ = nullptr;
    PreparedPage scratch_;
    int pagesMade_ = 0;
    double y_ = 0;
    double contentTop_ = 0;   // where the content of the current column starts
    double columnTop_ = 0;    // where the columns of the current page start
    int column_ = 0;
    double columnX_ = 0;      // the current column's offset from the left margin
    int firstPageOfRun_ = 0;

    static int indexOf(const QStringList& names, const QString& name) {
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
        return -1;
    }

    // ---- datasets ----

    Query queryNamed(const QString& userName) const {
        for (const Query& q : e_.layout_.queries())
            if (q.userName().compare(userName, Qt::CaseInsensitive) == 0 || q.name().compare(userName, Qt::CaseInsensitive) == 0)
                return q;
        return Query();
    }

    bool knownDataset(const QString& userName) const {
        return bool(queryNamed(userName)) || e_.data_.dataset(userName) != nullptr;
    }

    // Opens (or re-opens) a dataset: a query object of the layout runs with its parameters now;
    // a host dataset is rewound. nullptr when the name is unknown.
    OpenDataset* openDataset(const QString& userName) {
        OpenDataset od;
        if (Query q = queryNamed(userName)) {
            od.owned = e_.data_.openQuery(q, bindParams(q));
            od.ds = od.owned.get();
        } else {
            od.ds = e_.data_.dataset(userName);
        }
        if (!od.ds) return nullptr;
        for (const FieldInfo& f : od.ds->fields()) od.names << f.name;
        od.start();
        OpenDataset& slot = datasets_[userName.toUpper()];
        slot = std::move(od);
        ++datasetGeneration_;
        return &slot;
    }

    // A query's parameters as they bind now: the expression's value, the master's field of the
    // same name, or the stored value.
    QList<BoundParam> bindParams(const Query& q) {
        QList<BoundParam> params;
        OpenDataset* master = q.master().isEmpty() ? nullptr : findMasterOf(q);
        QList<QueryParam> list = q.params();
        // ":name" markers the stored list lacks are parameters without expression or value.
        static const QRegularExpression marker(QStringLiteral("(?<![:\\w]):([A-Za-z_]\\w*)"));
        for (auto it = marker.globalMatch(q.sql()); it.hasNext();) {
            const QString name = it.next().captured(1);
            const bool listed = std::any_of(list.begin(), list.end(), [&](const QueryParam& p) {
                return p.name.compare(name, Qt::CaseInsensitive) == 0; });
            if (!listed) list << QueryParam{name, {}, {}, {}};
        }
        for (const QueryParam& p : list) {
            BoundParam b{p.name, p.dataType, {}};
            if (!p.expression.trimmed().isEmpty()) {
                b.value = evaluate(*parseExpression(p.expression), *this).toVariant();
            } else if (master && indexOf(master->names, p.name) >= 0) {
                b.value = master->row.value(indexOf(master->names, p.name));
            } else {
                b.value = paramValueFromText(p.value, p.dataType);
            }
            params << b;
        }
        return params;
    }

    OpenDataset* findMasterOf(const Query& q) {
        const QString m = q.master();
        for (auto& [key, od] : datasets_) {
            Query mq = queryNamed(key);
            if (mq && (mq.name().compare(m, Qt::CaseInsensitive) == 0 || mq.userName().compare(m, Qt::CaseInsensitive) == 0))
                return &od;
        }
        return nullptr;
    }

    // A dataset an expression names; one not yet walked by a band is opened on its first row.
    OpenDataset* findDataset(const QString& userName, bool openIfKnown) {
        auto it = datasets_.find(userName.toUpper());
        if (it != datasets_.end()) return &it->second;
        if (!openIfKnown || !knownDataset(userName)) return nullptr;
        return openDataset(userName);
    }

    // ---- building the band tree of a page ----

    void buildViews(const QList<View>& views, std::vector<ViewNode>& out) {
        for (const View& v : views) {
            ViewNode n;
            n.view = v;
            n.st = &stateOf(v.component());
            n.onBeforePrint = handler(v.component(), "OnBeforePrint");
            n.onAfterData = handler(v.component(), "OnAfterData");
            n.onAfterPrint = handler(v.component(), "OnAfterPrint");
            n.kind = v.kind();
            n.style = ViewStyle::of(v);
            const QString stretch = v.stretchMode();
            // An smMaxHeight object grows with its content too, and then reaches the band's bottom.
            n.stretches = !stretch.isEmpty() && stretch != QLatin1String("smDontStretch");
            n.toBandBottom = stretch == QLatin1String("smMaxHeight");
            n.stretchKeepsHeight = stretch.contains(QLatin1String("MinHeight")) || n.toBandBottom;
            n.shift = shiftModeOf(v.component()->attr(QStringLiteral("ShiftMode")));
            switch (n.kind) {
            case ViewKind::Memo:
            case ViewKind::SysMemo:
            case ViewKind::RichText: {
                n.rich = RichMemo::of(v, n.style);
                n.gradientFill = v.fillType() == QLatin1String("ftGradient");
                QString text = n.rich ? n.rich->templateText() : v.text();
                if (n.kind != ViewKind::RichText && !v.dataField().isEmpty() && !v.dataSetName().isEmpty())
                    text = QStringLiteral("[%1.\"%2\"]").arg(v.dataSetName(), v.dataField());
                n.memo = std::make_unique<MemoTemplate>(text, MemoOptions::fromView(v));
                break;
            }
            case ViewKind::Barcode:
            case ViewKind::Barcode2D:
            case ViewKind::CheckBox: {
                QString expr = v.expression();
                if (expr.isEmpty() && !v.dataField().isEmpty() && !v.dataSetName().isEmpty())
                    expr = QStringLiteral("<%1.\"%2\">").arg(v.dataSetName(), v.dataField());
                if (!expr.trimmed().isEmpty()) n.expression = parseExpression(expr);
                else if (n.kind != ViewKind::CheckBox) n.memo = std::make_unique<MemoTemplate>(v.text(), MemoOptions::fromView(v));
                break;
            }
            case ViewKind::Picture: {
                if (!v.dataField().isEmpty() && !v.dataSetName().isEmpty()) {
                    n.boundDataset = v.dataSetName();
                    n.boundField = v.dataField();
                } else {
                    n.picture = pictureImage(v.picture(), n.pictureError);
                }
                break;
            }
            case ViewKind::Subreport: {
                const QString pageName = v.component()->attr(QStringLiteral("Page"));
                for (const ReportPage& p : e_.layout_.pages())
                    if (p.name().compare(pageName, Qt::CaseInsensitive) == 0) n.subreportPage = p;
                if (!n.subreportPage) {
                    skip(v, QStringLiteral("its page \"%1\" is not in the layout").arg(pageName));
                    e_.errors_ << QStringLiteral("Warning: %1: subreport page \"%2\" is not in the layout").arg(v.name(), pageName);
                    continue;
                }
                break;
            }
            case ViewKind::Line:
            case ViewKind::Shape: break;
            case ViewKind::CrossTab:
                if (v.className() != QLatin1String("TfrxDBCrossView")) {
                    warnOnce(QStringLiteral("script-filled cross-tab"), v);
                    continue;
                }
                try {
                    n.cross = std::make_unique<CrossTab>(v);
                } catch (const Exception& ex) {
                    skip(v, QStringLiteral("its stored definition cannot be read: %1").arg(ex.Message()));
                    e_.errors_ << QStringLiteral("Warning: %1: the cross-tab's stored definition cannot be read and it is left out: %2").arg(v.name(), ex.Message());
                    continue;
                }
                if (n.cross->datasetName().isEmpty()) {
                    skip(v, QStringLiteral("it names no dataset"));
                    e_.errors_ << QStringLiteral("Warning: %1: the cross-tab names no dataset and is left out").arg(v.name());
                    continue;
                }
                if (!knownDataset(n.cross->datasetName()))
                    throw StopPreparation{QStringLiteral("%1: unknown dataset \"%2\"").arg(v.name(), n.cross->datasetName())};
                break;
            case ViewKind::Gradient: break;
            case ViewKind::Chart: warnOnce(QStringLiteral("chart"), v); continue;
            default: warnOnce(v.className(), v); continue;
            }
            out.push_back(std::move(n));
        }
    }

    QSet<QString> warned_;
    void warnOnce(const QString& what, const View& v) {
        skip(v, QStringLiteral("%1 objects are not supported").arg(what));
        if (warned_.contains(what)) return;
        warned_.insert(what);
        e_.errors_ << QStringLiteral("Warning: %1: %2 objects are not supported and are left out").arg(v.name(), what);
    }

    // What became of each object: drawn at least once, or why not (the final pass only).
    void skip(const View& v, const QString& reason) {
        if (!counting_ && !e_.drawn_.contains(v.component())) e_.notDrawn_.insert(v.component(), reason);
    }
    // ---- script state and events ----

    std::unique_ptr<ScriptRunner> script_;
    QHash<QString, Component*> objectsByName_;
    std::unordered_map<const Component*, ObjectState> states_;
    QSet<QString> warnedFiles_, warnedHandlers_;

    Component* objectNamed(const QString& name) const { return objectsByName_.value(name.toUpper()); }

    ObjectState& stateOf(const Component* c) {
        auto [it, added] = states_.try_emplace(c);
        if (added) {
            ObjectState& st = it->second;
            st.visible = c->boolean(QStringLiteral("Visible"), true);
            st.hiddenInLayout = !st.visible;
            st.left = c->number(QStringLiteral("Left"));
            st.top = c->number(QStringLiteral("Top"));
            st.width = c->number(QStringLiteral("Width"));
            st.height = c->number(QStringLiteral("Height"));
        }
        return it->second;
    }

    // The script routine an event attribute names; empty when there is none to run.
    QString handler(const Component* c, const char* event) {
        const QString name = c->attr(QLatin1String(event)).trimmed();
        if (name.isEmpty()) return QString();
        if (!script_ || !script_->hasRoutine(name)) {
            if (!warnedHandlers_.contains(name)) {
                warnedHandlers_.insert(name);
                e_.errors_ << QStringLiteral("Warning: %1: %2 names \"%3\", which the report script does not define").arg(c->name(), QLatin1String(event), name);
            }
            return QString();
        }
        return name;
    }

    void fire(const QString& routine, const ObjectRef& sender) {
        if (routine.isEmpty()) return;
        try {
            script_->callEvent(routine, sender.name());
        } catch (const EScriptError& ex) {
            throw StopPreparation{QStringLiteral("%1: %2: %3").arg(sender.name(), routine, ex.Message())};
        }
    }

    void drawn(const View& v) {
        if (counting_) return;
        e_.drawn_.insert(v.component());
        e_.notDrawn_.remove(v.component());
    }

    BandNode* bandByName(const QString& name) {
        for (auto& b : bands_)
            if (b->band.name().compare(name, Qt::CaseInsensitive) == 0) return b.get();
        return nullptr;
    }

    static int levelOf(BandKind k) {
        switch (k) {
        case BandKind::MasterData: return 1;
        case BandKind::DetailData: return 2;
        case BandKind::SubdetailData: return 3;
        case BandKind::DataBand4: return 4;
        case BandKind::DataBand5: return 5;
        case BandKind::DataBand6: return 6;
        default: return 0;
        }
    }

    void buildPage(const ReportPage& page) {
        bands_.clear();
        dataNodes_.clear();
        masters_.clear();
        overlays_.clear();
        looseViews_.clear();
        reprintHeaders_.clear();
        title_ = summary_ = pageHeader_ = pageFooter_ = columnHeader_ = columnFooter_ = nullptr;
        QList<Band> list = page.bands();
        std::stable_sort(list.begin(), list.end(), [](const Band& a, const Band& b) { return a.top() < b.top(); });
        for (const Band& b : list) {
            auto node = std::make_unique<BandNode>();
            node->band = b;
            node->kind = b.kind();
            node->st = &stateOf(b.component());
            node->onBeforePrint = handler(b.component(), "OnBeforePrint");
            node->onAfterPrint = handler(b.component(), "OnAfterPrint");
            node->left = b.left();
            node->stretched = b.stretched();
            node->startNewPage = b.startNewPage();
            node->keepChild = b.keepChild();
            node->keepTogether = b.keepTogether();
            node->keepFooter = b.keepFooter();
            node->printIfDetailEmpty = b.printIfDetailEmpty();
            if (b.isDataBand() && b.columns() > 1) {
                node->columns = b.columns();
                const double width = b.columnWidth() > 0 ? b.columnWidth() : b.width() / node->columns;
                node->columnStep = width + b.columnGap();
            }
            buildViews(b.views(), node->views);
            node->hasEvents = !node->onBeforePrint.isEmpty() || !node->onAfterPrint.isEmpty();
            for (const ViewNode& v : node->views)
                node->hasEvents = node->hasEvents || !v.onBeforePrint.isEmpty() || !v.onAfterData.isEmpty() || !v.onAfterPrint.isEmpty();
            for (const ViewNode& v : node->views) node->hasSubreport = node->hasSubreport || v.kind == ViewKind::Subreport || v.cross;
            for (const ViewNode& v : node->views)
                if (v.memo) for (const Expr* a : v.memo->aggregates()) node->aggregates.push_back(a);
            bands_.push_back(std::move(node));
        }
        buildViews(page.looseViews(), looseViews_);
        // Child bands are printed by their parent only.
        QSet<BandNode*> children;
        for (auto& b : bands_)
            if (!b->band.childBand().isEmpty())
                if (BandNode* c = bandByName(b->band.childBand()); c && c != b.get()) { b->child = c; children.insert(c); }

        BandNode* pendingHeader = nullptr;
        std::vector<BandNode*> pendingGroups;
        std::vector<DataNode*> seen;
        for (auto& owned : bands_) {
            BandNode* b = owned.get();
            if (children.contains(b) || !b->band.visible()) continue;
            switch (b->kind) {
            case BandKind::ReportTitle: title_ = b; break;
            case BandKind::ReportSummary: summary_ = b; break;
            case BandKind::PageHeader: pageHeader_ = b; break;
            case BandKind::PageFooter: pageFooter_ = b; break;
            case BandKind::ColumnHeader: columnHeader_ = b; break;
            case BandKind::ColumnFooter: columnFooter_ = b; break;
            case BandKind::Overlay: overlays_.push_back(b); break;
            case BandKind::Header: pendingHeader = b; break;
            case BandKind::GroupHeader:
                b->condition = parseExpression(b->band.condition());
                pendingGroups.push_back(b);
                break;
            case BandKind::Footer:
            case BandKind::GroupFooter: {
                DataNode* owner = nullptr;
                for (auto it = seen.rbegin(); it != seen.rend() && !owner; ++it) {
                    DataNode* d = *it;
                    if (b->kind == BandKind::Footer && !d->footer) { d->footer = b; owner = d; }
                    if (b->kind == BandKind::GroupFooter)
                        for (auto g = d->groups.rbegin(); g != d->groups.rend(); ++g)
                            if (!g->footer) { g->footer = b; owner = d; break; }
                }
                b->data = owner;
                break;
            }
            case BandKind::Child:
            case BandKind::NotABand: break;
            default: {
                auto d = std::make_unique<DataNode>();
                d->band = b;
                d->level = levelOf(b->kind);
                d->datasetName = b->band.dataSetName();
                b->data = d.get();
                if (pendingHeader) { d->header = pendingHeader; pendingHeader->data = d.get(); pendingHeader = nullptr; }
                for (BandNode* g : pendingGroups) { d->groups.push_back(GroupNode{g, nullptr, {}}); g->data = d.get(); }
                pendingGroups.clear();
                DataNode* parent = nullptr;
                for (auto it = seen.rbegin(); it != seen.rend(); ++it)
                    if ((*it)->level < d->level) { parent = *it; break; }
                if (parent) parent->details.push_back(d.get());
                else masters_.push_back(d.get());
                seen.push_back(d.get());
                dataNodes_.push_back(std::move(d));
            }
            }
        }
        for (auto& d : dataNodes_)
            if (!d->datasetName.isEmpty() && !knownDataset(d->datasetName))
                throw StopPreparation{QStringLiteral("%1: unknown dataset \"%2\"").arg(d->band->band.name(), d->datasetName)};
        // Aggregates: an unnamed one adds up the rows of the band its footer belongs to, or of
        // the first master band for bands outside the data.
        accumulators_.clear();
        for (auto& b : bands_) {
            for (const Expr* a : b->aggregates) {
                DataNode* source = b->data ? b->data : (masters_.empty() ? nullptr : masters_.front());
                if (!a->name.isEmpty()) {
                    source = nullptr;
                    for (auto& d : dataNodes_)
                        if (d->band->band.name().compare(a->name, Qt::CaseInsensitive) == 0) source = d.get();
                    if (!source) throw StopPreparation{QStringLiteral("%1: unknown band \"%2\"").arg(b->band.name(), a->name)};
                }
                const bool ahead = (b->kind == BandKind::GroupHeader || b->kind == BandKind::Header) && source == b->data;
                accumulators_.emplace(a, Accumulator{AggregateAccumulator(*a), source, b.get(), ahead});
            }
        }
    }

    // ---- pages and columns ----

    // The report page the run is on, with what it asks of the page for every band read once.
    void setPage(const ReportPage& page) {
        page_ = page;
        geometry_.paper = QSizeF(page.paperWidth(), page.paperHeight());
        if (page.landscape() && geometry_.paper.width() < geometry_.paper.height()) geometry_.paper.transpose();
        geometry_.leftMargin = page.leftMargin();
        geometry_.topMargin = page.topMargin();
        geometry_.bottomMargin = page.bottomMargin();
        geometry_.columns = qMax(1, page.columns());
    }
    struct PageGeometry {
        QSizeF paper;   // mm, turned for landscape
        double leftMargin = 0, topMargin = 0, bottomMargin = 0;   // mm
        int columns = 1;
    };
    PageGeometry geometry_;

    double pageHeightPx() const { return mmToPixels(paper().height()); }
    QSizeF paper() const { return geometry_.paper; }
    double leftPx() const { return inSubreport_ > 0 ? 0 : mmToPixels(geometry_.leftMargin); }
    double bottomLimit() const {
        double limit = pageHeightPx() - mmToPixels(geometry_.bottomMargin);
        if (pageFooter_) limit -= pageFooter_->st->height;
        if (columnFooter_) limit -= columnFooter_->st->height;
        return limit;
    }

    int columnCount() const { return geometry_.columns; }
    // The left edge of a page column from the left margin: ColumnPositions when given, else
    // columns of ColumnWidth (the printable width shared out when that is not set).
    double columnOffset(int column) const {
        if (column <= 0) return 0;
        const QStringList positions = page_.columnPositions();
        bool ok = false;
        if (column < positions.size()) {
            const double mm = QString(positions[column]).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
            if (ok) return mmToPixels(mm);
        }
        double width = page_.columnWidth();
        if (width <= 0) width = (paper().width() - page_.leftMargin() - page_.rightMargin()) / columnCount();
        return mmToPixels(width * column);
    }
    // Bands that span the page rather than flow in its columns.
    static bool spansPage(BandKind k) {
        return k == BandKind::ReportTitle || k == BandKind::PageHeader || k == BandKind::PageFooter || k == BandKind::Overlay;
    }
    double bandLeft(const BandNode* b) const {
        return leftPx() + b->left + (spansPage(b->kind) ? 0 : columnX_);
    }

    bool isFirstPageOfRun() const { return pageNumber_ == firstPageOfRun_; }

    void startPage(bool withTitle) {
        // The counting pass keeps no pages: one scratch page stands for each in turn.
        if (counting_) {
            scratch_ = PreparedPage();
            current_ = &scratch_;
        } else {
            const size_t before = report.pages.empty() ? 0 : report.pages.back().items.size();
            current_ = &report.pages.emplace_back();
            // Pages of a list hold about as many items as the one before.
            current_->items.reserve(before + before / 8);
        }
        if (++pagesMade_ > e_.pageLimit_)
            throw StopPreparation{QStringLiteral("The report has more than %1 pages; preparation was stopped").arg(e_.pageLimit_)};
        current_->paperMm = paper();
        current_->landscape = page_.landscape();
        if (page_.isDotMatrix()) current_->charCell = QSizeF(kDotMatrixCharWidth, kDotMatrixLineHeight);
        ++pageNumber_;
        column_ = 0;
        columnX_ = 0;
        y_ = mmToPixels(geometry_.topMargin);
        if (!counting_)
            for (const ViewNode& v : looseViews_) placeView(v, QPointF(leftPx(), y_));
        const bool title = withTitle && title_;
        if (title && page_.titleBeforeHeader()) showBand(title_);
        if (pageHeader_ && (!isFirstPageOfRun() || pageHeader_->band.printOnFirstPage())) showBand(pageHeader_, false);
        const double belowHeader = y_;
        if (title && !page_.titleBeforeHeader()) showBand(title_);
        columnTop_ = y_;
        startColumn();
        // The title belongs to the flow: what follows it may still go to the next page.
        if (title && column_ == 0) contentTop_ = page_.titleBeforeHeader() ? mmToPixels(page_.topMargin()) : belowHeader;
    }

    // The top of a column: its header and the headers repeated on each new page or column.
    void startColumn() {
        if (columnHeader_) showBand(columnHeader_, false);
        for (BandNode* h : reprintHeaders_) showBand(h, false);
        contentTop_ = y_;
    }

    void endColumn() {
        if (columnFooter_) showBand(columnFooter_, false);
    }

    void endPage(bool last) {
        endColumn();
        column_ = 0;
        columnX_ = 0;
        if (pageFooter_) {
            const Band& f = pageFooter_->band;
            const bool skip = (last && !f.printOnLastPage()) || (isFirstPageOfRun() && !f.printOnFirstPage());
            if (!skip) {
                y_ = pageHeightPx() - mmToPixels(geometry_.bottomMargin) - pageFooter_->st->height;
                showBand(pageFooter_, false);
                resetAccumulators(pageFooter_);
            }
        }
        for (BandNode* o : overlays_) {
            y_ = mmToPixels(page_.topMargin()) + o->band.top();
            showBand(o, false);
        }
    }

    // Moves on to the next column, or to a new page after the last one. What was placed since
    // the start of an open keep (when it did not start at the top) moves along with it.
    void newColumnOrPage() {
        std::vector<PageItem> moved;
        double movedHeight = 0, movedX = 0;
        const bool moveKept = keepDepth_ > 0 && keep_.page == pagesMade_ - 1 && keep_.column == column_
                              && keep_.y > contentTop_ + 0.01;
        if (moveKept) {
            auto& items = current_->items;
            moved.assign(std::make_move_iterator(items.begin() + keep_.item), std::make_move_iterator(items.end()));
            items.erase(items.begin() + keep_.item, items.end());
            movedHeight = y_ - keep_.y;
            movedX = columnX_;
            y_ = keep_.y;
        }
        if (column_ + 1 < columnCount()) {
            endColumn();
            ++column_;
            columnX_ = columnOffset(column_);
            y_ = columnTop_;
            startColumn();
        } else {
            endPage(false);
            startPage(false);
        }
        if (moveKept) {
            const QPointF shift(columnX_ - movedX, y_ - keep_.y);
            keep_ = KeepMark{pagesMade_ - 1, column_, int(current_->items.size()), y_};
            for (PageItem& item : moved) {
                shiftItem(item, shift);
                current_->items.push_back(std::move(item));
            }
            y_ += movedHeight;
        }
    }

    void newPage() {
        if (inSubreport_ > 0) return;   // a subreport stays inside its object
        // A forced break ends the columns of this page as well.
        column_ = columnCount() - 1;
        newColumnOrPage();
    }

    // ---- keeping bands together ----

    struct KeepMark {
        int page = -1;
        int column = 0;
        int item = 0;
        double y = 0;
    };
    KeepMark keep_;
    int keepDepth_ = 0;

    // Starts a run of bands that should not be split over two pages (or columns): when a break
    // falls inside it, what it placed moves to the new page. Runs nest; the outermost counts.
    void startKeep() {
        if (keepDepth_++ == 0) keep_ = KeepMark{pagesMade_ - 1, column_, int(current_->items.size()), y_};
    }
    void endKeep() {
        if (keepDepth_ > 0) --keepDepth_;
    }

    // ---- bands ----

    struct Laid {
        const ViewNode* view;
        QString text;
        QStringList lines;
        double top, height;
        std::vector<PageItem> inner = {};   // subreports and cross-tabs: their items from the object's top-left
        std::shared_ptr<const RichLayout> rich = {};   // rich text and HTML tags: the styled runs
    };

    // The memo's lines, or its styled runs when it is rich.
    void layoutText(const ViewNode& v, Laid& l) {
        if (v.rich) {
            l.rich = std::make_shared<const RichLayout>(v.rich->layout(l.text, v.st->width));
            v.st->shown = v.rich->shownText(l.text);
        } else {
            l.lines = memoLines(v.style, l.text, v.st->width, v.st->height);
        }
    }
    static double textHeight(const ViewNode& v, const Laid& l) {
        return l.rich ? v.rich->height(*l.rich) : memoTextHeight(v.style, int(l.lines.size()));
    }

    QString expandMemo(const ViewNode& v) {
        try {
            if (v.st->textSet) {
                if (!v.scriptMemo || v.scriptMemoText != v.st->text) {
                    v.scriptMemo = std::make_unique<MemoTemplate>(v.st->text, MemoOptions::fromView(v.view));
                    v.scriptMemoText = v.st->text;
                }
                return v.scriptMemo->expand(*this);
            }
            return v.memo->expand(*this);
        } catch (const Exception& ex) {
            throw StopPreparation{QStringLiteral("%1: %2").arg(v.view.name(), ex.Message())};
        }
    }

    // Expands the band's memos, stretches it and places it on the page (a new column or page
    // first when it does not fit), then its child band, on the same page when KeepChild is set.
    void showBand(BandNode* b, bool mayBreak = true) {
        if (mayBreak && b->child && b->keepChild) {
            startKeep();
            placeBand(b, mayBreak);
            endKeep();
        } else {
            placeBand(b, mayBreak);
        }
    }

    void placeBand(BandNode* b, bool mayBreak) {
        // A memo text a script gives while the band prints holds for this print only.
        struct SavedText {
            ObjectState* st;
            bool set;
            QString text;
        };
        std::vector<SavedText> savedTexts;
        if (b->hasEvents)
            for (const ViewNode& v : b->views) savedTexts.push_back(SavedText{v.st, v.st->textSet, v.st->text});
        struct RestoreTexts {
            std::vector<SavedText>& saved;
            ~RestoreTexts() {
                for (SavedText& t : saved) {
                    t.st->textSet = t.set;
                    t.st->text = t.text;
                }
            }
        } restore{savedTexts};
        fire(b->onBeforePrint, b->band);
        if (!b->st->visible) {
            for (const ViewNode& v : b->views) skip(v.view, QStringLiteral("its band %1 is hidden by the script").arg(b->band.name()));
            if (b->child && b->band.printChildIfInvisible()) showBand(b->child, mayBreak);
            return;
        }
        if (counting_ && !b->stretched && !b->hasSubreport && !b->hasEvents && b->columns == 1) {
            breakBefore(b, b->st->height, mayBreak);
            y_ += b->st->height;
            if (b->child) showBand(b->child, mayBreak);
            return;
        }
        std::vector<Laid> laid;
        laid.reserve(b->views.size());
        const bool stretched = b->stretched;
        double height = b->st->height;
        bool anyStretch = false;
        for (const ViewNode& v : b->views) {
            fire(v.onBeforePrint, v.view);
            if (!v.st->visible) {
                skip(v.view, v.st->hiddenInLayout ? QStringLiteral("hidden (Visible is False)") : QStringLiteral("hidden by the script"));
                continue;
            }
            Laid l{&v, {}, {}, v.st->top, v.st->height};
            if (v.memo && v.kind != ViewKind::Barcode && v.kind != ViewKind::Barcode2D) {
                l.text = expandMemo(v);
                v.st->shown = l.text;
                if (!v.onAfterData.isEmpty()) {
                    fire(v.onAfterData, v.view);
                    if (v.st->textSet) l.text = v.st->shown = expandMemo(v);
                    if (!v.st->visible) {
                        skip(v.view, QStringLiteral("hidden by the script"));
                        continue;
                    }
                }
                layoutText(v, l);
                if (stretched && v.stretches) {
                    const double need = textHeight(v, l);
                    l.height = v.stretchKeepsHeight ? qMax(need, v.st->height) : need;
                }
            }
            anyStretch = anyStretch || (stretched && v.stretches);
            if (v.kind == ViewKind::Subreport || v.cross) {
                // The subreport's bands or the cross-tab's table fill the object's area; the band grows to hold them.
                l.height = qMax(v.st->height, v.cross ? runCrossTab(v, l.inner) : runSubreport(v, l.inner));
                height = qMax(height, l.top + l.height);
            }
            laid.push_back(std::move(l));
        }
        if (stretched && anyStretch) height = stretchLaid(laid);
        double cellX = 0;
        if (b->columns > 1) cellX = enterCell(b, height, mayBreak);
        else breakBefore(b, height, mayBreak);
        const QPointF origin(bandLeft(b) + cellX, y_);
        if (!counting_)
            for (const Laid& l : laid) placeLaid(l, origin);
        for (const Laid& l : laid) fire(l.view->onAfterPrint, l.view->view);
        if (b->columns > 1) leaveCell(height);
        else y_ += height;
        fire(b->onAfterPrint, b->band);
        if (b->child) showBand(b->child, mayBreak);
    }

    // A stretched band: its objects take the height their content needs, the objects below them
    // shift as their ShiftMode says, and the band's height becomes that of its lowest object.
    static double stretchLaid(std::vector<Laid>& laid) {
        std::vector<StretchBox> boxes;
        boxes.reserve(laid.size());
        for (const Laid& l : laid) {
            const ViewNode& v = *l.view;
            StretchBox box;
            box.left = v.st->left;
            box.width = v.st->width;
            box.top = v.st->top;
            box.height = v.st->height;
            box.needed = l.height;
            box.stretches = v.stretches || v.kind == ViewKind::Subreport;
            box.toBandBottom = v.toBandBottom;
            box.shift = v.shift;
            boxes.push_back(box);
        }
        const double height = stretchBand(boxes);
        for (size_t i = 0; i < laid.size(); ++i) {
            laid[i].top = boxes[i].placedTop;
            laid[i].height = boxes[i].placedHeight;
        }
        return height;
    }

    // ---- data bands in columns ----

    // The row of cells a data band with columns is filling: its rows go left to right, a new row
    // below the tallest cell of the last one. Any other band printed in between ends the row.
    struct CellRow {
        const BandNode* band = nullptr;
        int next = 0;          // the column the next cell takes
        int page = -1, column = 0, depth = 0;
        double top = 0, bottom = 0;
    };
    CellRow cellRow_;

    // Puts y_ at the top of the band's next cell (a new row, after a break when it does not fit)
    // and returns the cell's offset from the band's left edge.
    double enterCell(const BandNode* b, double height, bool mayBreak) {
        CellRow& r = cellRow_;
        const bool sameRow = r.band == b && r.next > 0 && r.next < b->columns && r.page == pagesMade_ && r.column == column_
                             && r.depth == inSubreport_ && qAbs(y_ - r.bottom) < 0.01
                             && (r.top + height <= bottomLimit() + 0.01 || inSubreport_ > 0 || !mayBreak);
        if (sameRow) {
            y_ = r.top;
        } else {
            breakBefore(b, height, mayBreak);
            r = CellRow{b, 0, pagesMade_, column_, inSubreport_, y_, y_};
        }
        return r.next++ * b->columnStep;
    }

    void leaveCell(double height) {
        cellRow_.bottom = qMax(cellRow_.bottom, cellRow_.top + height);
        y_ = cellRow_.bottom;
    }

    // A new column or page before a band that asks for one or does not fit.
    void breakBefore(const BandNode* b, double height, bool mayBreak) {
        if (!mayBreak || !current_ || inSubreport_ > 0) return;
        if (b->startNewPage && y_ > contentTop_ + 0.01) newPage();
        else if (y_ + height > bottomLimit() + 0.01 && y_ > contentTop_ + 0.01) newColumnOrPage();
    }

    void placeLaid(const Laid& l, const QPointF& origin) {
        const ViewNode& v = *l.view;
        const QRectF rect(origin.x() + v.st->left, origin.y() + l.top, v.st->width, l.height);
        std::vector<PageItem>& out = current_->items;
        const size_t before = out.size();
        switch (v.kind) {
        case ViewKind::Memo:
        case ViewKind::SysMemo:
        case ViewKind::RichText: {
            const ViewStyle* style = &v.style;
            ViewStyle changed;
            if (v.st->fontColor.isValid() || v.st->fillColor.isValid()) {
                changed = v.style;
                if (v.st->fontColor.isValid()) changed.textColor = v.st->fontColor;
                if (v.st->fillColor.isValid()) changed.fill = v.st->fillColor;
                style = &changed;
            }
            if (v.gradientFill) addGradientFill(v.view, rect, out);
            if (l.rich) addRichMemoItems(*style, rect, *l.rich, out);
            else addMemoItems(*style, rect, l.lines, out);
            if (out.size() == before) skip(v.view, QStringLiteral("nothing to draw: no text, frame or fill"));
            break;
        }
        case ViewKind::Line: addLineItem(v.view, rect, out); break;
        case ViewKind::Shape: addShapeItem(v.view, rect, out); break;
        case ViewKind::Gradient: addGradientItems(v.view, rect, out); break;
        case ViewKind::Picture:
            // Its frame alone does not count as the picture drawn.
            if (placePicture(v, rect, out)) drawn(v.view);
            return;
        case ViewKind::CheckBox: {
            bool checked = v.view.checked();
            if (v.expression) checked = evalView(v, *v.expression).toBool();
            addCheckBoxItems(v.view, rect, checked, out);
            break;
        }
        case ViewKind::Barcode:
        case ViewKind::Barcode2D: {
            const QString value = v.expression ? evalView(v, *v.expression).toString() : v.memo ? expandMemo(v) : QString();
            QString error;
            if (!addBarcodeItems(v.view, value, rect, out, error))
                throw StopPreparation{QStringLiteral("%1: bar code \"%2\" cannot be encoded: %3").arg(v.view.name(), value, error)};
            if (out.size() == before) skip(v.view, QStringLiteral("the bar code's value is empty"));
            break;
        }
        case ViewKind::CrossTab:
        case ViewKind::Subreport:
            for (const PageItem& item : l.inner) {
                PageItem moved = item;
                shiftItem(moved, rect.topLeft());
                out.push_back(std::move(moved));
            }
            if (out.size() == before) skip(v.view, v.cross ? QStringLiteral("the cross-tab's dataset has no rows") : QStringLiteral("the subreport printed nothing"));
            break;
        default: break;
        }
        if (out.size() > before) drawn(v.view);
    }

    // A picture: the stored image, or the image in the bound field of the current row, and its
    // frame (drawn also where there is no image). False when no image was drawn.
    bool placePicture(const ViewNode& v, const QRectF& rect, std::vector<PageItem>& out) {
        if (v.boundField.isEmpty()) {
            if (v.picture.isNull())
                skip(v.view, v.pictureError.isEmpty() ? QStringLiteral("no picture is stored in the layout") : v.pictureError);
            addPictureItem(v.view, v.picture, rect, out);
            return !v.picture.isNull();
        }
        OpenDataset* od = findDataset(v.boundDataset, true);
        const int i = od ? indexOf(od->names, v.boundField) : -1;
        if (i < 0)
            throw StopPreparation{QStringLiteral("%1: unknown field \"%2.%3\"").arg(v.view.name(), v.boundDataset, v.boundField)};
        const QVariantList& row = od->showPrevious ? od->previous : od->row;
        const QVariant raw = i < row.size() ? row[i] : QVariant();
        if (raw.isNull()) {
            skip(v.view, QStringLiteral("the field %1.%2 is empty").arg(v.boundDataset, v.boundField));
            addPictureItem(v.view, QImage(), rect, out);
            return false;
        }
        const QByteArray bytes = raw.toByteArray();
        if (bytes != lastPictureBytes_) {
            lastPictureError_.clear();
            lastPicture_ = pictureImage(pictureFromStream(bytes), lastPictureError_);
            lastPictureBytes_ = bytes;
        }
        if (lastPicture_.isNull()) {
            skip(v.view, QStringLiteral("the field %1.%2 holds no readable picture: %3").arg(v.boundDataset, v.boundField, lastPictureError_));
            addPictureItem(v.view, QImage(), rect, out);
            return false;
        }
        addPictureItem(v.view, lastPicture_, rect, out);
        return true;
    }
    QByteArray lastPictureBytes_;
    QImage lastPicture_;
    QString lastPictureError_;

    // ---- subreports ----

    // What a page keeps while a subreport runs its own bands inside one of its objects.
    struct SavedPage {
        std::vector<std::unique_ptr<BandNode>> bands;
        std::vector<std::unique_ptr<DataNode>> dataNodes;
        std::vector<DataNode*> masters;
        BandNode *title, *summary, *pageHeader, *pageFooter, *columnHeader, *columnFooter;
        std::vector<BandNode*> overlays;
        std::vector<ViewNode> looseViews;
        std::vector<BandNode*> reprintHeaders;
        ReportPage page;
        PreparedPage* current;
        double y, contentTop, columnTop, columnX;
        int column;
        std::map<const Expr*, Accumulator> accumulators;
        KeepMark keep;
        int keepDepth;
    };
    int inSubreport_ = 0;
    QSet<const Component*> runningSubpages_;

    SavedPage savePage() {
        return SavedPage{std::move(bands_), std::move(dataNodes_), std::move(masters_), title_, summary_, pageHeader_, pageFooter_,
                         columnHeader_, columnFooter_, std::move(overlays_), std::move(looseViews_), std::move(reprintHeaders_),
                         page_, current_, y_, contentTop_, columnTop_, columnX_, column_, std::move(accumulators_), keep_, keepDepth_};
    }
    void restorePage(SavedPage&& s) {
        bands_ = std::move(s.bands);
        dataNodes_ = std::move(s.dataNodes);
        masters_ = std::move(s.masters);
        title_ = s.title; summary_ = s.summary; pageHeader_ = s.pageHeader; pageFooter_ = s.pageFooter;
        columnHeader_ = s.columnHeader; columnFooter_ = s.columnFooter;
        overlays_ = std::move(s.overlays);
        looseViews_ = std::move(s.looseViews);
        reprintHeaders_ = std::move(s.reprintHeaders);
        setPage(s.page);
        current_ = s.current;
        y_ = s.y; contentTop_ = s.contentTop; columnTop_ = s.columnTop; columnX_ = s.columnX; column_ = s.column;
        accumulators_ = std::move(s.accumulators);
        keep_ = s.keep;
        keepDepth_ = s.keepDepth;
    }

    // Runs a subreport's page (title, data bands with their headers, footers and groups, summary;
    // its page header and footer have no page of their own and are left out) from y = 0 with no
    // page breaks. Its items go to out, relative to the object's top-left; returns their height.
    double runSubreport(const ViewNode& v, std::vector<PageItem>& out) {
        const Component* pageComponent = v.subreportPage.component();
        if (runningSubpages_.contains(pageComponent))
            throw StopPreparation{QStringLiteral("%1: subreport page \"%2\" contains itself").arg(v.view.name(), v.subreportPage.name())};
        runningSubpages_.insert(pageComponent);
        ++inSubreport_;
        SavedPage saved = savePage();
        PreparedPage scratch;
        double height = 0;
        try {
            setPage(v.subreportPage);
            buildPage(page_);
            for (BandNode* b : {pageHeader_, pageFooter_, columnHeader_, columnFooter_})
                if (b) for (const ViewNode& n : b->views) skip(n.view, QStringLiteral("page headers and footers of a subreport page are not printed"));
            current_ = &scratch;
            y_ = contentTop_ = columnTop_ = columnX_ = 0;
            column_ = 0;
            keepDepth_ = 0;
            if (!counting_)
                for (const ViewNode& n : looseViews_) placeView(n, QPointF(0, 0));
            if (title_) showBand(title_, false);
            for (DataNode* m : masters_) runData(m);
            if (summary_) {
                showBand(summary_, false);
                resetAccumulators(summary_);
            }
            height = y_;
        } catch (...) {
            restorePage(std::move(saved));
            --inSubreport_;
            runningSubpages_.remove(pageComponent);
            throw;
        }
        restorePage(std::move(saved));
        --inSubreport_;
        runningSubpages_.remove(pageComponent);
        out = std::move(scratch.items);
        return height;
    }

    // A cross-tab's table from all rows of its dataset: a query runs again for it; a host dataset
    // is read from its first row unless a band is walking it.
    double runCrossTab(const ViewNode& v, std::vector<PageItem>& out) {
        const QString name = v.cross->datasetName();
        std::unique_ptr<ReportDataset> owned;
        ReportDataset* ds = nullptr;
        try {
            if (Query q = queryNamed(name)) {
                owned = e_.data_.openQuery(q, bindParams(q));
                ds = owned.get();
            } else if (datasets_.count(name.toUpper()) == 0) {
                ds = e_.data_.dataset(name);
            } else {
                skip(v.view, QStringLiteral("its dataset %1 is walked by a band at the same time").arg(name));
                return 0;
            }
            if (!ds) throw StopPreparation{QStringLiteral("%1: unknown dataset \"%2\"").arg(v.view.name(), name)};
            out.clear();
            return v.cross->build(*ds, out);
        } catch (const Exception& ex) {
            throw StopPreparation{QStringLiteral("%1: %2").arg(v.view.name(), ex.Message())};
        }
    }

    Value evalView(const ViewNode& v, const Expr& e) {
        try {
            return evaluate(e, *this);
        } catch (const Exception& ex) {
            throw StopPreparation{QStringLiteral("%1: %2").arg(v.view.name(), ex.Message())};
        }
    }

    void placeView(const ViewNode& v, const QPointF& origin) {
        fire(v.onBeforePrint, v.view);
        if (!v.st->visible) {
            skip(v.view, v.st->hiddenInLayout ? QStringLiteral("hidden (Visible is False)") : QStringLiteral("hidden by the script"));
            return;
        }
        Laid l{&v, {}, {}, v.st->top, v.st->height};
        if (v.memo && v.kind != ViewKind::Barcode && v.kind != ViewKind::Barcode2D) {
            l.text = v.st->shown = expandMemo(v);
            fire(v.onAfterData, v.view);
            if (v.st->textSet) l.text = v.st->shown = expandMemo(v);
            layoutText(v, l);
        }
        if (v.kind == ViewKind::Subreport) l.height = qMax(l.height, runSubreport(v, l.inner));
        if (v.cross) l.height = qMax(l.height, runCrossTab(v, l.inner));
        placeLaid(l, origin);
        fire(v.onAfterPrint, v.view);
    }

    // ---- aggregates ----

    void feedAggregates(DataNode* d) {
        for (auto& [expr, a] : accumulators_)
            if (a.source == d && !a.ahead) {
                try {
                    a.acc.addRow(*this);
                } catch (const Exception& ex) {
                    throw StopPreparation{QStringLiteral("%1: %2").arg(a.owner->band.name(), ex.Message())};
                }
            }
    }

    void resetAccumulators(BandNode* owner) {
        for (auto& [expr, a] : accumulators_)
            if (a.owner == owner && !a.acc.isRunningTotal()) a.acc.reset();
    }

    void showFooter(BandNode* b) {
        if (!b) return;
        showBand(b);
        resetAccumulators(b);
    }

    // ---- data ----

    Value groupValue(GroupNode& g) {
        try {
            return evaluate(*g.header->condition, *this);
        } catch (const Exception& ex) {
            throw StopPreparation{QStringLiteral("%1: %2").arg(g.header->band.name(), ex.Message())};
        }
    }

    // True when the data band shows at least one row (so details of an empty master are known).
    bool hasRows(DataNode* d) {
        if (d->datasetName.isEmpty()) return d->band->band.rowCount() > 0;
        OpenDataset* od = openDataset(d->datasetName);
        return od && !od->eof();
    }

    // Totals a header shows are added up before it prints: over the rows of its group (the
    // groups up to matchGroups keep their current values), or over all rows for a header. The
    // rows read for this wait in the dataset's queue.
    void aggregateAhead(BandNode* header, DataNode* d, OpenDataset* od, size_t matchGroups) {
        bool any = false;
        for (auto& [expr, a] : accumulators_)
            if (a.owner == header && a.ahead) {
                a.acc.reset();
                any = true;
            }
        if (!any || !od || od->eof()) return;
        const QVariantList current = od->row;
        const int savedLine = currentLine_;
        int line = d->line;
        auto feed = [&] {
            currentLine_ = ++line;
            for (auto& [expr, a] : accumulators_)
                if (a.owner == header && a.ahead) {
                    try {
                        a.acc.addRow(*this);
                    } catch (const Exception& ex) {
                        throw StopPreparation{QStringLiteral("%1: %2").arg(header->band.name(), ex.Message())};
                    }
                }
        };
        feed();
        for (size_t i = 0;; ++i) {
            if (i == od->ahead.size() && !od->readAhead()) break;
            od->row = od->ahead[i];
            bool same = true;
            for (size_t g = 0; g < matchGroups && same; ++g) {
                const Value v = groupValue(d->groups[g]);
                same = compareValues(v, d->groups[g].current) == 0 && v.type() == d->groups[g].current.type();
            }
            if (!same) break;
            feed();
        }
        od->row = current;
        currentLine_ = savedLine;
    }

    void runData(DataNode* d) {
        OpenDataset* od = nullptr;
        int rowsLeft = 0;
        if (!d->datasetName.isEmpty()) {
            try {
                od = openDataset(d->datasetName);
            } catch (const StopPreparation&) {
                throw;
            } catch (const Exception& ex) {
                throw StopPreparation{QStringLiteral("%1: %2").arg(d->datasetName, ex.Message())};
            }
            if (!od) throw StopPreparation{QStringLiteral("%1: unknown dataset \"%2\"").arg(d->band->band.name(), d->datasetName)};
            if (od->eof()) return;
        } else {
            rowsLeft = d->band->band.rowCount();
            if (rowsLeft <= 0) return;
            if (rowsLeft > kMaxRowCount)
                throw StopPreparation{QStringLiteral("%1: RowCount %2 is more than a band without data prints (%3)")
                                          .arg(d->band->band.name()).arg(rowsLeft).arg(kMaxRowCount)};
        }
        auto atEnd = [&] { return od ? od->eof() : rowsLeft <= 0; };
        d->line = 0;
        // Keeps waiting for the first row below their header (KeepHeader).
        int keepsToFirstRow = 0;
        if (d->header) {
            if (d->header->band.keepHeader()) {
                startKeep();
                ++keepsToFirstRow;
            }
            aggregateAhead(d->header, d, od, 0);
            showBand(d->header);
            if (d->header->band.reprintOnNewPage()) reprintHeaders_.push_back(d->header);
        }
        // Groups whose header asked to keep the group on one page, innermost last.
        std::vector<bool> groupKept(d->groups.size(), false);
        auto closeGroups = [&](size_t from) {
            for (size_t i = d->groups.size(); i-- > from;) {
                showFooter(d->groups[i].footer);
                if (groupKept[i]) {
                    endKeep();
                    groupKept[i] = false;
                }
            }
        };
        // KeepFooter: the last row is kept with the footers that follow it, so the keep opened
        // for a row ends only after the footers the next step shows.
        bool rowKept = false;
        bool firstRow = true;
        while (!atEnd() && !stopped_) {
            if (!d->groups.empty()) {
                size_t changed = d->groups.size();
                std::vector<Value> values;
                for (GroupNode& g : d->groups) values.push_back(groupValue(g));
                for (size_t i = 0; i < d->groups.size(); ++i)
                    if (firstRow || compareValues(values[i], d->groups[i].current) != 0 || values[i].type() != d->groups[i].current.type()) {
                        changed = i;
                        break;
                    }
                if (changed < d->groups.size()) {
                    if (!firstRow) {
                        od->showPrevious = true;
                        closeGroups(changed);
                        od->showPrevious = false;
                    }
                    if (rowKept) {
                        endKeep();
                        rowKept = false;
                    }
                    for (size_t i = changed; i < d->groups.size(); ++i) {
                        GroupNode& g = d->groups[i];
                        g.current = values[i];
                        if (g.header->startNewPage && !firstRow) newPage();
                        if (g.header->keepTogether) {
                            startKeep();
                            groupKept[i] = true;
                        }
                        if (g.header->band.keepHeader()) {
                            startKeep();
                            ++keepsToFirstRow;
                        }
                        aggregateAhead(g.header, d, od, i + 1);
                        showBand(g.header, true);
                    }
                }
            }
            if (rowKept) {
                endKeep();
                rowKept = false;
            }
            firstRow = false;
            bool show = true;
            if (!d->details.empty() && !d->band->printIfDetailEmpty) {
                show = false;
                for (DataNode* det : d->details) show = show || hasRows(det);
            }
            if (show) {
                currentLine_ = ++d->line;
                feedAggregates(d);
                if (d->band->keepFooter) {
                    startKeep();
                    rowKept = true;
                }
                const bool keepRow = d->band->keepTogether;
                if (keepRow) startKeep();
                showBand(d->band);
                for (; keepsToFirstRow > 0; --keepsToFirstRow) endKeep();
                for (DataNode* det : d->details) runData(det);
                if (keepRow) endKeep();
            }
            if (od) od->advance();
            else --rowsLeft;
        }
        closeGroups(0);
        if (d->header) reprintHeaders_.erase(std::remove(reprintHeaders_.begin(), reprintHeaders_.end(), d->header), reprintHeaders_.end());
        showFooter(d->footer);
        if (rowKept) endKeep();
        for (; keepsToFirstRow > 0; --keepsToFirstRow) endKeep();
    }

    void runPage(const ReportPage& page) {
        setPage(page);
        buildPage(page);
        if (page.resetPageNumbers()) pageNumber_ = 0;
        firstPageOfRun_ = pageNumber_ + 1;
        startPage(true);
        for (DataNode* m : masters_)
            if (!stopped_) runData(m);
        if (summary_ && !stopped_) {
            showBand(summary_);
            resetAccumulators(summary_);
        }
        endPage(true);
        datasets_.clear();
        ++datasetGeneration_;
    }
};

// ---- the engine ----

ReportEngine::ReportEngine(const Layout& layout, DataProvider& data) : layout_(layout), data_(data) {}
ReportEngine::~ReportEngine() = default;

void ReportEngine::setVariable(const QString& name, const Value& value) { variables_.insert(name.toUpper(), value); }

void ReportEngine::clearErrors() {
    errors_.clear();
    hasError_ = false;
}

bool ReportEngine::prepare() {
    report_ = PreparedReport();
    hasError_ = false;
    drawn_.clear();
    notDrawn_.clear();
    script_.reset();
    if (!scriptIsEmpty(layout_.scriptText())) {
        try {
            script_ = parseScript(layout_.scriptText());
        } catch (const EScriptError& ex) {
            errors_ << QStringLiteral("Report script: %1").arg(ex.Message());
            hasError_ = true;
            explainUndrawn();
            return false;
        }
    }
    if (!layout_.dialogPages().isEmpty())
        errors_ << QStringLiteral("Warning: dialog pages are not shown; the report is prepared without them");
    // TotalPages# needs the page count: a first pass counts the pages (and keeps none).
    bool needsTotal = false;
    for (Component* c : layout_.allObjects()) {
        const View v(c);
        if (v.kind() == ViewKind::NotAView) continue;
        if (v.text().contains(QLatin1String("TotalPages#"), Qt::CaseInsensitive)) needsTotal = true;
    }
    for (const ReportVariable& var : layout_.variables())
        if (var.value.contains(QLatin1String("TotalPages#"), Qt::CaseInsensitive)) needsTotal = true;
    // A layout may ask for two passes itself (its script reads Engine.FinalPass).
    doublePass_ = layout_.root()->boolean(QStringLiteral("EngineOptions.DoublePass"), false);
    needsTotal = needsTotal || doublePass_;
    const QStringList before = errors_;
    try {
        int total = 0;
        QHash<QString, Value> setByScript;
        if (needsTotal) {
            Run first(*this, 0, true);
            first.execute();
            total = first.pagesMade();
            setByScript = std::move(first.scriptVariables_);
            errors_ = before;   // warnings of the first pass are not repeated
        }
        Run run(*this, total);
        run.scriptVariables_ = std::move(setByScript);
        run.execute();
        report_ = std::move(run.report);
        const ReportOptions opts = layout_.reportOptions();
        report_.title = opts.name;
        report_.author = opts.author;
    } catch (const StopPreparation& stop) {
        errors_ << stop.message;
        hasError_ = true;
    } catch (const Exception& ex) {
        errors_ << ex.Message();
        hasError_ = true;
    }
    if (hasError_) report_ = PreparedReport();
    explainUndrawn();
    return !hasError_;
}

void ReportEngine::explainUndrawn() {
    std::function<void(Component*)> onDialog = [&](Component* c) {
        notDrawn_.insert(c, QStringLiteral("dialog pages are not shown"));
        for (Component* child : c->children()) onDialog(child);
    };
    for (Component* dialog : layout_.dialogPages()) onDialog(dialog);
    for (Component* c : layout_.allObjects()) {
        const View v(c);
        if (v.kind() == ViewKind::NotAView || drawn_.contains(c) || notDrawn_.contains(c)) continue;
        const Component* parent = c->parent();
        const Band band(const_cast<Component*>(parent));
        if (hasError_) notDrawn_.insert(c, QStringLiteral("preparation ended with an error"));
        else if (parent && band.kind() != BandKind::NotABand && !band.visible())
            notDrawn_.insert(c, QStringLiteral("its band %1 is hidden").arg(band.name()));
        else if (parent && band.kind() != BandKind::NotABand)
            notDrawn_.insert(c, QStringLiteral("its band %1 printed no rows").arg(band.name()));
    }
}

QString ReportEngine::notDrawnReason(const Component* object) const {
    return notDrawn_.value(object);
}

}  // namespace rpt
