// The band tree of a report page: its views as the run keeps them, the bands in order of their
// position, which data band each header, footer and group belongs to, and what its aggregates add up.
#include "ReportEngineRun.h"
#include "RtlExceptions.h"
#include <algorithm>
#include <unordered_set>

namespace rpt {

// ---- building the band tree of a page ----

namespace {

// A highlight condition may write a value in a memo's brackets ("[ds."f"] > 5"): such brackets
// become parentheses. Brackets after a comma ("Format('%d', [n])") stay a list, and nothing
// inside quotes changes.
QString conditionText(const QString& condition) {
    QString out = condition;
    std::vector<bool> asValue;   // for each open bracket: written as a value
    QChar before;                // the last non-blank character outside quotes
    QChar quote;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'[') {
            const bool value = before != u',';
            asValue.push_back(value);
            if (value) out[i] = u'(';
        } else if (c == u']' && !asValue.empty()) {
            if (asValue.back()) out[i] = u')';
            asValue.pop_back();
        }
        if (!c.isSpace()) before = c;
    }
    return out;
}

// How a view sits in its band: StretchMode, Align and ShiftMode.
}  // namespace

void placeNode(ViewNode& n) {
    const View& v = n.view;
    const QString stretch = v.stretchMode();
    // An smMaxHeight object grows with its content too, and then reaches the band's bottom.
    n.stretches = !stretch.isEmpty() && stretch != QLatin1String("smDontStretch");
    // Align: the designer places an aligned object in its band as designed; as the band grows,
    // one at the bottom stays there and one filling the band reaches its bottom.
    const QString align = propertyText(v.component(), "Align");
    n.toBandBottom = stretch == QLatin1String("smMaxHeight") || align == QLatin1String("baClient");
    n.onBandBottom = align == QLatin1String("baBottom");
    n.stretchKeepsHeight = stretch.contains(QLatin1String("MinHeight")) || n.toBandBottom;
    n.shift = shiftModeOf(v.component()->attr(QStringLiteral("ShiftMode")));
}

namespace {

// Memos and rich text: the text's template and the highlights' conditions.
void prepareMemoNode(ViewNode& n) {
    const View& v = n.view;
    n.rich = RichMemo::of(v, n.style);
    n.autoWidth = n.kind != ViewKind::RichText && propertyFlag(v.component(), "AutoWidth");
    n.suppressRepeated = n.kind != ViewKind::RichText && propertyFlag(v.component(), "SuppressRepeated");
    QString text = n.rich ? n.rich->templateText() : v.text();
    MemoOptions options = MemoOptions::fromView(v);
    // A memo bound to a field shows the field's value: its binding is read as an expression in
    // brackets whatever the memo's AllowExpressions and delimiters say about its own text.
    if (!v.dataField().isEmpty() && !v.dataSetName().isEmpty()) {
        if (n.kind != ViewKind::RichText) text = QStringLiteral("[%1.\"%2\"]").arg(v.dataSetName(), v.dataField());
        options.allowExpressions = true;
        options.delimiters = QStringLiteral("[,]");
    }
    try {
        n.memo = std::make_unique<MemoTemplate>(text, options);
    } catch (const Exception& ex) {   // too long, or an expression that does not parse
        throw StopPreparation{QStringLiteral("%1: %2").arg(v.name(), ex.Message())};
    }
    for (MemoHighlight& h : MemoHighlight::of(v)) {
        ExprPtr condition;
        try {
            condition = parseExpression(conditionText(h.condition));
        } catch (const Exception& ex) {
            throw StopPreparation{QStringLiteral("%1: highlight condition \"%2\": %3").arg(v.name(), h.condition, ex.Message())};
        }
        n.highlights.push_back(ViewNode::Highlight{std::move(h), std::move(condition)});
    }
}

// Bar codes and check boxes: the field bound, else the expression giving the value, else a bar
// code's text. Bound to a field, the field's value prints whatever Expression the object still
// keeps (layouts bound in the designer often keep an old one that reads nothing any more).
void prepareCodeNode(ViewNode& n) {
    const View& v = n.view;
    const bool bound = !v.dataField().isEmpty() && !v.dataSetName().isEmpty();
    const QString expr = bound ? QStringLiteral("<%1.\"%2\">").arg(v.dataSetName(), v.dataField()) : v.expression();
    try {
        if (!expr.trimmed().isEmpty()) n.expression = parseExpression(expr);
        else if (n.kind != ViewKind::CheckBox) n.memo = std::make_unique<MemoTemplate>(barcodeText(v), MemoOptions::fromView(v));
    } catch (const Exception& ex) {
        throw StopPreparation{QStringLiteral("%1: %2").arg(v.name(), ex.Message())};
    }
}

// What a view shows from the data and how its text is read, in one text: its dataset and field,
// its expression, AllowExpressions and ExpressionDelimiters; for a picture, a hash of the
// picture it stores (a script may give it another's).
QString bindingOf(const View& v) {
    const QChar sep(0x1f);
    QString binding = v.dataSetName() + sep + v.dataField() + sep + v.expression() + sep + propertyText(v.component(), "AllowExpressions") + sep
        + propertyText(v.component(), "ExpressionDelimiters");
    if (v.kind() == ViewKind::Picture) binding += sep + QString::number(qHash(v.component()->attr(QStringLiteral("Picture.PropData"))));
    return binding;
}

// Pictures: the field bound, or the stored picture decoded once.
void preparePictureNode(ViewNode& n) {
    const View& v = n.view;
    if (!v.dataField().isEmpty() && !v.dataSetName().isEmpty()) {
        n.boundDataset = v.dataSetName();
        n.boundField = v.dataField();
        return;
    }
    // An unreadable one is told where it would be placed (warnUnreadablePicture).
    const PictureBox box = PictureBox::of(v, QSizeF(v.width(), v.height()));
    n.picture = pictureImage(v.picture(), n.pictureError, &box);
}

}  // namespace

bool ReportEngine::Run::prepareSubreportNode(ViewNode& n) {
    const View& v = n.view;
    const QString pageName = v.component()->attr(QStringLiteral("Page"));
    for (const ReportPage& p : e_.layout_.pages())
        if (p.name().compare(pageName, Qt::CaseInsensitive) == 0) n.subreportPage = p;
    if (n.subreportPage) return true;
    leaveOut(v, QStringLiteral("its page \"%1\" is not in the layout").arg(pageName));
    e_.warnings_ << QStringLiteral("%1: subreport page \"%2\" is not in the layout").arg(v.name(), pageName);
    return false;
}

bool ReportEngine::Run::prepareCrossTabNode(ViewNode& n) {
    const View& v = n.view;
    if (v.className() != QLatin1String("TfrxDBCrossView")) {
        warnOnce(QStringLiteral("script-filled cross-tab"), v);
        return false;
    }
    try {
        n.cross = std::make_unique<CrossTab>(v);
    } catch (const Exception& ex) {
        leaveOut(v, QStringLiteral("its stored definition cannot be read: %1").arg(ex.Message()));
        e_.warnings_ << QStringLiteral("%1: the cross-tab's stored definition cannot be read and it is left out: %2").arg(v.name(), ex.Message());
        return false;
    }
    if (n.cross->levels() > CrossTab::kMaxLevels)
        throw StopPreparation{QStringLiteral("%1: the cross-tab's fields nest %2 levels deep, more than the %3 a cross-tab may have")
                                  .arg(v.name()).arg(n.cross->levels()).arg(CrossTab::kMaxLevels)};
    if (n.cross->datasetName().isEmpty()) {
        leaveOut(v, QStringLiteral("it names no dataset"));
        e_.warnings_ << QStringLiteral("%1: the cross-tab names no dataset and is left out").arg(v.name());
        return false;
    }
    if (!knownDataset(n.cross->datasetName()))
        throw StopPreparation{QStringLiteral("%1: unknown dataset \"%2\"").arg(v.name(), n.cross->datasetName())};
    const Component* c = v.component();
    n.crossHandlers = {handler(c, "OnPrintCell"), handler(c, "OnPrintColumnHeader"), handler(c, "OnPrintRowHeader"),
                       handler(c, "OnCalcWidth"), handler(c, "OnCalcHeight")};
    // The value cells' highlights, with Value the cell's value while their conditions run.
    for (const Component* memo : n.cross->cellMemos()) {
        if (!memo || n.cellHighlights.count(memo)) continue;
        std::vector<ViewNode::Highlight> highlights;
        for (MemoHighlight& h : MemoHighlight::of(View(const_cast<Component*>(memo)))) {
            ExprPtr condition;
            try {
                condition = parseExpression(conditionText(h.condition));
            } catch (const Exception& ex) {
                throw StopPreparation{QStringLiteral("%1: highlight condition \"%2\": %3").arg(v.name(), h.condition, ex.Message())};
            }
            highlights.push_back(ViewNode::Highlight{std::move(h), std::move(condition)});
        }
        if (!highlights.empty()) n.cellHighlights.emplace(memo, std::move(highlights));
    }
    return true;
}

void ReportEngine::Run::buildViews(const QList<View>& views, std::vector<ViewNode>& out) {
    for (const View& v : views) {
        ViewNode n;
        n.view = v;
        n.st = &stateOf(v.component());
        n.onBeforePrint = handler(v.component(), "OnBeforePrint");
        n.onAfterData = handler(v.component(), "OnAfterData");
        n.onAfterPrint = handler(v.component(), "OnAfterPrint");
        n.kind = v.kind();
        n.style = ViewStyle::of(v);
        n.outputs = outputsOf(v);
        n.binding = bindingOf(v);
        placeNode(n);
        bool kept = true;
        switch (n.kind) {
        case ViewKind::Memo:
        case ViewKind::SysMemo:
        case ViewKind::RichText:
            prepareMemoNode(n);
            if (n.kind != ViewKind::RichText) n.flowTo = flowTarget(v);
            break;
        case ViewKind::Barcode:
        case ViewKind::Barcode2D:
        case ViewKind::CheckBox: prepareCodeNode(n); break;
        case ViewKind::Picture: preparePictureNode(n); break;
        case ViewKind::Subreport: kept = prepareSubreportNode(n); break;
        case ViewKind::Line:
        case ViewKind::Shape:
        case ViewKind::Gradient: break;
        case ViewKind::CrossTab: kept = prepareCrossTabNode(n); break;
        case ViewKind::Chart: warnOnce(QStringLiteral("chart"), v); kept = false; break;
        default: warnOnce(v.className(), v); kept = false; break;
        }
        if (kept) out.push_back(std::move(n));
    }
}

// A view whose binding a script changed shows its new field or expression from this print on:
// its template, expression or bound field made again as buildViews makes them. The template the
// page's tree was built with stays (retired) when it holds aggregates: the page's accumulators
// are kept by its nodes and add up with them; a later template finds them by their text.
void ReportEngine::Run::rebindView(ViewNode& n) {
    const QString now = bindingOf(n.view);
    if (now == n.binding) return;
    n.binding = now;
    if (n.memo && n.retired.empty() && !n.memo->aggregates().empty()) n.retired.push_back(std::move(n.memo));
    n.scriptMemo.reset();
    n.expression.reset();
    n.highlights.clear();
    n.boundDataset.clear();
    n.boundField.clear();
    switch (n.kind) {
    case ViewKind::Memo:
    case ViewKind::SysMemo:
    case ViewKind::RichText: prepareMemoNode(n); break;
    case ViewKind::Barcode:
    case ViewKind::Barcode2D:
    case ViewKind::CheckBox: prepareCodeNode(n); break;
    case ViewKind::Picture: preparePictureNode(n); break;
    default: break;
    }
}

// The state of the memo a memo's FlowTo names (null for none); one it does not find is named in
// a warning, and the text that does not fit is cut.
ObjectState* ReportEngine::Run::flowTarget(const View& v) {
    const QString name = propertyText(v.component(), "FlowTo").trimmed();
    if (name.isEmpty()) return nullptr;
    Component* target = objectNamed(name);
    const ViewKind kind = target ? View(target).kind() : ViewKind::NotAView;
    if (target && target != v.component() && (kind == ViewKind::Memo || kind == ViewKind::SysMemo)) return &stateOf(target);
    const QString key = QStringLiteral("flow ") + v.name();
    if (!warned_.contains(key)) {
        warned_.insert(key);
        e_.warnings_ << QStringLiteral("%1: FlowTo names no other memo (\"%2\"), so the text that does not fit is cut").arg(v.name(), name);
    }
    return nullptr;
}

void ReportEngine::Run::warnOnce(const QString& what, const View& v) {
    leaveOut(v, QStringLiteral("%1 objects are not supported").arg(what));
    if (warned_.contains(what)) return;
    warned_.insert(what);
    e_.warnings_ << QStringLiteral("%1: %2 objects are not supported and are left out").arg(v.name(), what);
}

void ReportEngine::Run::warnUnreadablePicture(const View& v, const QString& reason) {
    leaveOut(v, reason);
    const QString key = QStringLiteral("picture ") + v.name();
    if (warned_.contains(key)) return;
    warned_.insert(key);
    e_.warnings_ << QStringLiteral("%1: the picture cannot be read and is left out: %2").arg(v.name(), reason);
}

void ReportEngine::Run::warnUnencodableBarcode(const View& v, const QString& value, const QString& reason) {
    // A value too long for its symbol is shown by its start.
    constexpr qsizetype kShown = 80;
    const QString shown = value.size() > kShown ? value.left(kShown) + QStringLiteral("...") : value;
    leaveOut(v, QStringLiteral("its value \"%1\" cannot be encoded: %2").arg(shown, reason));
    const QString key = QStringLiteral("bar code ") + v.name();
    if (warned_.contains(key)) return;
    warned_.insert(key);
    e_.warnings_ << QStringLiteral("%1: the bar code's value \"%2\" cannot be encoded, so it prints without bars: %3").arg(v.name(), shown, reason);
}

// What became of each object: drawn at least once, or why not (the final pass only).
void ReportEngine::Run::skip(const View& v, const QString& reason, Unprinted why) {
    if (!counting_ && !e_.drawn_.contains(v.component()))
        e_.notDrawn_.insert(v.component(), NotDrawn{reason, why == Unprinted::LeftOut, false});
}

void ReportEngine::Run::leaveOut(const View& v, const QString& reason) {
    if (!counting_ && !e_.drawn_.contains(v.component())) e_.notDrawn_.insert(v.component(), NotDrawn{reason, true, true});
}

void ReportEngine::Run::drawn(const View& v) {
    if (counting_) return;
    e_.drawn_.insert(v.component());
    e_.notDrawn_.remove(v.component());
}

BandNode* ReportEngine::Run::bandByName(const QString& name) { return pg_.bandsByName.value(name.toUpper()); }

int ReportEngine::Run::levelOf(BandKind k) {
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

// The band tree of a report page: its bands read in order of position, child bands linked to
// their parents, every other band put in its place (page bands, data nodes with their headers,
// groups and footers), the datasets checked and the aggregates given their source.
void ReportEngine::Run::buildPage(const ReportPage& page) {
    clearTree();
    QList<Band> list = page.bands();
    std::stable_sort(list.begin(), list.end(), [](const Band& a, const Band& b) { return a.top() < b.top(); });
    for (const Band& b : list) {
        pg_.bands.push_back(readBand(b));
        insertFirst(pg_.bandsByName, b.name().toUpper(), pg_.bands.back().get());
    }
    buildViews(page.looseViews(), pg_.looseViews);
    const QSet<BandNode*> children = linkChildren();
    checkChildChains();
    markLeadIns();
    // The child bands of a vertical band print across with it.
    for (auto& owned : pg_.bands)
        if (owned->vertical)
            for (BandNode* c = owned->child; c && !c->vertical; c = c->child) c->vertical = true;
    TreeWalk t;
    std::vector<BandNode*> verticals;
    // A band stored with Visible False stands in the tree as any band: a hidden data band still
    // walks its rows (its details, groups and footers print, its totals add up) and a hidden
    // group header still starts its groups; it prints nothing itself unless a script shows it.
    for (auto& owned : pg_.bands) {
        BandNode* b = owned.get();
        if (children.contains(b)) continue;
        if (b->vertical) verticals.push_back(b);
        else placeInTree(b, t);
    }
    if (!verticals.empty()) buildColumns(verticals);
    for (auto& d : pg_.dataNodes)
        if (!d->datasetName.isEmpty() && !knownDataset(d->datasetName))
            throw StopPreparation{QStringLiteral("%1: unknown dataset \"%2\"").arg(d->band->band.name(), d->datasetName)};
    setUpAccumulators();
}

void ReportEngine::Run::clearTree() {
    pg_.bands.clear();
    pg_.dataNodes.clear();
    pg_.masters.clear();
    pg_.overlays.clear();
    pg_.looseViews.clear();
    pg_.reprintHeaders.clear();
    pg_.bandsByName.clear();
    pg_.columnMasters.clear();
    pg_.cellsLeft = 0;
    pg_.sheets = 0;
    pg_.columnTitle = pg_.columnSummary = pg_.columnPageHeader = pg_.columnPageFooter = pg_.columnColumnHeader = pg_.columnColumnFooter = nullptr;
    pg_.columnOverlays.clear();
    pg_.title = pg_.summary = pg_.pageHeader = pg_.pageFooter = pg_.columnHeader = pg_.columnFooter = nullptr;
}

// A band as the run keeps it: what it asks for every row read from the layout once, its views,
// whether scripts or subreports may change its height, the aggregates in its memos.
std::unique_ptr<BandNode> ReportEngine::Run::readBand(const Band& b) {
    auto node = std::make_unique<BandNode>();
    readBandBasics(*node, b);
    node->printIfDetailEmpty = b.printIfDetailEmpty();
    // Every kind of band but a child band (which goes with its parent) may print across.
    node->vertical = node->kind != BandKind::Child && propertyFlag(b.component(), "Vertical");
    readPrintSettings(*node);
    readRowSettings(*node, b);
    for (const ViewNode& v : node->views)
        if (v.memo) for (const Expr* a : v.memo->aggregates()) node->aggregates.push_back(a);
    return node;
}

// What a band asks of its own print (read again before it prints when a script changed one of
// its attributes, printEdits: its attrEdits): how it stretches, breaks and splits, what it keeps
// together, its columns.
void ReportEngine::Run::readPrintSettings(BandNode& node) {
    const Band& b = node.band;
    node.printEdits = node.st->attrEdits;
    node.stretched = b.stretched();
    node.keepTogether = b.keepTogether();
    node.keepFooter = b.keepFooter();
    node.keepChild = b.keepChild();
    node.startNewPage = b.startNewPage();
    node.allowSplit = b.allowSplit();
    node.columns = 1;
    node.columnStep = 0;
    if (b.isDataBand() && b.columns() > 1) {
        node.columns = b.columns();
        node.boxWidth = b.columnWidth() > 0 ? b.columnWidth() : b.width() / node.columns;
        node.columnStep = node.boxWidth + b.columnGap();
    }
}

void ReportEngine::Run::readBandEdits(BandNode* b) {
    if (b->printEdits == b->st->attrEdits) return;
    readPrintSettings(*b);
    relinkChild(b);
}

// The child band a script named (Child) prints after the band from this print on: looked up on
// the running page, else among the report's other pages. The chain from the band must still
// end within kMaxChildChain bands and not come back to one of its bands, as checkChildChains
// asks of a page's chains; a child of a header leads into what follows as the header does.
void ReportEngine::Run::relinkChild(BandNode* b) {
    const QString name = b->band.childBand().trimmed();
    if (b->child ? b->child->band.name().compare(name, Qt::CaseInsensitive) == 0 : name.isEmpty()) return;
    BandNode* child = name.isEmpty() ? nullptr : bandByName(name);
    if (!child && !name.isEmpty()) child = bandOfReport(name);
    b->child = child;
    std::unordered_set<const BandNode*> chain;
    for (const BandNode* n = b; n; n = n->child) {
        if (!chain.insert(n).second)
            throw StopPreparation{QStringLiteral("%1: the chain of child bands comes back to %1").arg(n->band.name())};
        if (chain.size() > size_t(kMaxChildChain))
            throw StopPreparation{QStringLiteral("%1: its chain of child bands is longer than %2 bands").arg(b->band.name()).arg(kMaxChildChain)};
    }
    if (b->leadsIn)
        for (BandNode* n = child; n && !n->leadsIn; n = n->child) n->leadsIn = true;
}

// A group header's Condition, parsed when the page's tree is built and again when a script
// changed it (the next row's group value takes it).
void ReportEngine::Run::readCondition(BandNode* b) {
    b->conditionEdits = b->st->attrEdits;
    const QString condition = b->band.condition();
    if (b->condition && condition == b->conditionText) return;
    // Without a condition there is nothing to group by: said in words, with what to set.
    if (condition.trimmed().isEmpty())
        throw StopPreparation{QStringLiteral("%1: the group header has no Condition. Select the band in the designer and set its "
                                             "Condition to the value that starts a new group, such as a field").arg(b->band.name())};
    try {
        b->condition = parseExpression(condition);
    } catch (const Exception& ex) {
        throw StopPreparation{QStringLiteral("%1: Condition: %2").arg(b->band.name(), ex.Message())};
    }
    b->conditionText = condition;
}

// A data band's Filter, parsed when the page's tree is built and again when a script changed it
// (the rows read after that take it).
void ReportEngine::Run::readFilter(DataNode* d) {
    d->filterEdits = d->band->st->attrEdits;
    const QString filter = d->band->band.filter();
    if (filter == d->filterText && (d->filter || filter.trimmed().isEmpty())) return;
    d->filterText = filter;
    d->filter.reset();
    if (filter.trimmed().isEmpty()) return;
    try {
        d->filter = parseExpression(filter);
    } catch (const Exception& ex) {
        throw StopPreparation{QStringLiteral("%1: Filter: %2").arg(d->band->band.name(), ex.Message())};
    }
}

// What a data band asks after its rows (FooterAfterEach, ToNRows in its ToNRowsMode) and a
// footer after a single row (HideIfSingleDataRecord).
void ReportEngine::Run::readRowSettings(BandNode& node, const Band& b) {
    const Component* c = b.component();
    node.hideIfSingle = (node.kind == BandKind::Footer || node.kind == BandKind::GroupFooter) && propertyFlag(c, "HideIfSingleDataRecord");
    if (!b.isDataBand()) return;
    node.footerAfterEach = propertyFlag(c, "FooterAfterEach");
    node.toNRows = propertyInt(c, "ToNRows");
    const QString mode = propertyText(c, "ToNRowsMode");
    if (mode == QLatin1String("rmTillPageEnds")) node.toNRowsMode = BandNode::ToNRows::TillPageEnds;
    else if (node.toNRows <= 0) node.toNRowsMode = BandNode::ToNRows::None;
    else if (mode == QLatin1String("rmAddToCount")) node.toNRowsMode = BandNode::ToNRows::AddToCount;
    else node.toNRowsMode = BandNode::ToNRows::Count;
}

// What every band the run shows has, on its page or shown from another one: its events, place,
// look and views.
void ReportEngine::Run::readBandBasics(BandNode& node, const Band& b) {
    node.band = b;
    node.kind = b.kind();
    node.st = &stateOf(b.component());
    node.onBeforePrint = handler(b.component(), "OnBeforePrint");
    node.onAfterPrint = handler(b.component(), "OnAfterPrint");
    node.onAfterCalcHeight = handler(b.component(), "OnAfterCalcHeight");
    if (node.kind >= BandKind::MasterData && node.kind <= BandKind::DataBand6) node.onMasterDetail = handler(b.component(), "OnMasterDetail");
    node.stretched = b.stretched();
    node.keepChild = b.keepChild();
    node.look = BoxLook::of(View(b.component()));
    node.lookEdits = node.st->attrEdits;
    node.boxWidth = b.width();
    buildViews(b.views(), node.views);
    if (const QString outline = b.outlineText().trimmed(); !outline.isEmpty()) {
        try {
            node.outline = parseExpression(outline);
        } catch (const Exception& ex) {
            throw StopPreparation{QStringLiteral("%1: OutlineText: %2").arg(b.name(), ex.Message())};
        }
    }
    node.hasEvents = !node.onBeforePrint.isEmpty() || !node.onAfterPrint.isEmpty() || !node.onAfterCalcHeight.isEmpty();
    for (const ViewNode& v : node.views) {
        node.hasEvents = node.hasEvents || !v.onBeforePrint.isEmpty() || !v.onAfterData.isEmpty() || !v.onAfterPrint.isEmpty();
        node.hasSubreport = node.hasSubreport || v.kind == ViewKind::Subreport || v.cross;
    }
}

// Child bands are printed by their parent only: they are linked to it and left out of the tree.
QSet<BandNode*> ReportEngine::Run::linkChildren() {
    QSet<BandNode*> children;
    for (auto& b : pg_.bands)
        if (!b->band.childBand().isEmpty())
            if (BandNode* c = bandByName(b->band.childBand())) { b->child = c; children.insert(c); }
    return children;
}

// Each band's chain of child bands ends, within kMaxChildChain bands: a chain that comes back
// to one of its bands (a band its own child, A's child B and B's child A) would print without
// end, a very long one would run the stack out. Each band is walked once: a chain that meets
// one already measured adds that one's length.
void ReportEngine::Run::checkChildChains() {
    std::unordered_map<const BandNode*, int> length;   // of the chain from a band, itself included
    for (auto& owned : pg_.bands) {
        std::vector<BandNode*> path;
        std::unordered_set<const BandNode*> onPath;
        BandNode* n = owned.get();
        for (; n && !length.count(n); n = n->child) {
            if (!onPath.insert(n).second)
                throw StopPreparation{QStringLiteral("%1: the chain of child bands comes back to %1").arg(n->band.name())};
            path.push_back(n);
        }
        int below = n ? length[n] : 0;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            if (++below > kMaxChildChain)
                throw StopPreparation{QStringLiteral("%1: its chain of child bands is longer than %2 bands").arg((*it)->band.name()).arg(kMaxChildChain)};
            length[*it] = below;
        }
    }
}

// Headers and group headers lead into the band below them, and so do their child bands.
void ReportEngine::Run::markLeadIns() {
    for (auto& b : pg_.bands) {
        if (b->kind != BandKind::Header && b->kind != BandKind::GroupHeader) continue;
        // A chain of children ends at a band already marked (a child named twice, or a cycle).
        for (BandNode* n = b.get(); n && !n->leadsIn; n = n->child) n->leadsIn = true;
    }
}

// One band in its place: a page band by its kind, a header or group header waiting for the next
// data band, a footer given to the data band above it, a data band made a node of the tree.
void ReportEngine::Run::placeInTree(BandNode* b, TreeWalk& t) {
    switch (b->kind) {
    case BandKind::ReportTitle: pg_.title = b; break;
    case BandKind::ReportSummary: pg_.summary = b; break;
    case BandKind::PageHeader: pg_.pageHeader = b; break;
    case BandKind::PageFooter: pg_.pageFooter = b; break;
    case BandKind::ColumnHeader: pg_.columnHeader = b; break;
    case BandKind::ColumnFooter: pg_.columnFooter = b; break;
    case BandKind::Overlay: pg_.overlays.push_back(b); break;
    case BandKind::Header: t.pendingHeader = b; break;
    case BandKind::GroupHeader:
        readCondition(b);
        t.pendingGroups.push_back(b);
        break;
    case BandKind::Footer:
    case BandKind::GroupFooter: attachFooter(b, t); break;
    case BandKind::Child:
    case BandKind::NotABand: break;
    default: addDataNode(b, t);
    }
}

// A footer belongs to the nearest data band above it that has none yet; a group footer to the
// innermost group of such a band that has none yet.
void ReportEngine::Run::attachFooter(BandNode* b, TreeWalk& t) {
    DataNode* owner = nullptr;
    for (auto it = t.seen.rbegin(); it != t.seen.rend() && !owner; ++it) {
        DataNode* d = *it;
        if (b->kind == BandKind::Footer && !d->footer) { d->footer = b; owner = d; }
        if (b->kind == BandKind::GroupFooter)
            for (auto g = d->groups.rbegin(); g != d->groups.rend(); ++g)
                if (!g->footer) { g->footer = b; owner = d; break; }
    }
    b->data = owner;
    // Told once a run, however often the page's tree is built.
    if (!owner && b->kind == BandKind::GroupFooter && !warned_.contains(QStringLiteral("group footer ") + b->band.name())) {
        warned_.insert(QStringLiteral("group footer ") + b->band.name());
        e_.warnings_ << QStringLiteral("%1: the group footer has no group header above it and is not printed").arg(b->band.name());
    }
}

// A data band takes the header and group headers waiting above it and becomes a detail of the
// nearest data band above it of a lower level, or a master; its Filter is parsed once here.
void ReportEngine::Run::addDataNode(BandNode* b, TreeWalk& t) {
    auto d = std::make_unique<DataNode>();
    d->band = b;
    d->level = levelOf(b->kind);
    d->datasetName = b->band.dataSetName();
    // A data band on no dataset prints RowCount rows: with none, it prints nothing, so say why.
    if (d->datasetName.isEmpty() && b->band.rowCount() <= 0 && !warned_.contains(QStringLiteral("no dataset ") + b->band.name())) {
        warned_.insert(QStringLiteral("no dataset ") + b->band.name());
        e_.warnings_ << QStringLiteral("%1: the data band has no DataSet and no RowCount, so it prints no row").arg(b->band.name());
    }
    readFilter(d.get());
    if (t.pendingGroups.size() > size_t(kMaxGroupDepth))
        throw StopPreparation{QStringLiteral("%1: group headers are nested more than %2 deep here")
                                  .arg(t.pendingGroups[size_t(kMaxGroupDepth)]->band.name()).arg(kMaxGroupDepth)};
    b->data = d.get();
    if (t.pendingHeader) { d->header = t.pendingHeader; t.pendingHeader->data = d.get(); t.pendingHeader = nullptr; }
    for (BandNode* g : t.pendingGroups) { d->groups.push_back(GroupNode{g, nullptr, {}}); g->data = d.get(); }
    t.pendingGroups.clear();
    DataNode* parent = nullptr;
    for (auto it = t.seen.rbegin(); it != t.seen.rend(); ++it)
        if ((*it)->level < d->level) { parent = *it; break; }
    if (parent) parent->details.push_back(d.get());
    else pg_.masters.push_back(d.get());
    t.seen.push_back(d.get());
    pg_.dataNodes.push_back(std::move(d));
}

// Aggregates: an unnamed one adds up the rows of the band its footer belongs to, or of the
// first master band for bands outside the data; a named one the rows of the band it names.
// In the cell of a vertical band, an unnamed one under a vertical footer or group footer adds
// up that vertical band's rows, as a footer does; one adding up a vertical band adds up across
// the columns of each print, one adding up a horizontal band adds up per column.
void ReportEngine::Run::setUpAccumulators() {
    pg_.accumulators.clear();
    pg_.accumulatorsByKey.clear();
    for (auto& b : pg_.bands) {
        for (const Expr* a : b->aggregates) {
            QString holder = b->band.name();
            const BandNode* column = nullptr;
            for (const ViewNode& v : b->views) {
                if (!v.memo) continue;
                const std::vector<const Expr*> held = v.memo->aggregates();
                if (std::find(held.begin(), held.end(), a) != held.end()) {
                    holder = v.view.name();
                    column = v.column;
                }
            }
            DataNode* source = b->data ? b->data : (pg_.masters.empty() ? nullptr : pg_.masters.front());
            if (column && (column->kind == BandKind::Footer || column->kind == BandKind::GroupFooter) && column->data) source = column->data;
            if (!a->name.isEmpty()) {
                source = nullptr;
                for (auto& d : pg_.dataNodes)
                    if (d->band->band.name().compare(a->name, Qt::CaseInsensitive) == 0) source = d.get();
                if (!source) throw StopPreparation{QStringLiteral("%1: unknown band \"%2\"").arg(holder, a->name)};
            }
            const bool across = column && source && source->band->vertical;
            const bool ahead = !across && (b->kind == BandKind::GroupHeader || b->kind == BandKind::Header) && source == b->data;
            pg_.accumulators.emplace(a, Accumulator{AggregateAccumulator(*a), source, b.get(), ahead, holder, column, across, column && !across, {}});
            pg_.accumulatorsByKey.emplace(aggregateKey(*a), a);
        }
    }
    setUpScriptAggregates();
    setUpShownBandAggregates();
}

}  // namespace rpt
