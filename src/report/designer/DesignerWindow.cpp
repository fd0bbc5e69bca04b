// The designer window: tool bar, page tabs, canvas and panels wired to one DesignDocument.
#include "DesignerWindow.h"

#include "DesignCanvas.h"
#include "DesignPanels.h"
#include "Keyboard.h"
#include "MessageBoxes.h"
#include "Report.h"
#include "preview/PreviewWindow.h"
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTime>
#include <QSplitter>
#include <QTabBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace rpt {

namespace {

constexpr double kObjectWidth = 94.48819;
constexpr double kObjectHeight = 18.89765;

struct BandChoice {
    const char* label;
    BandKind kind;
};
const BandChoice kBands[] = {
    {"Report title", BandKind::ReportTitle},   {"Report summary", BandKind::ReportSummary},
    {"Page header", BandKind::PageHeader},     {"Page footer", BandKind::PageFooter},
    {"Column header", BandKind::ColumnHeader}, {"Column footer", BandKind::ColumnFooter},
    {"Header", BandKind::Header},              {"Footer", BandKind::Footer},
    {"Master data", BandKind::MasterData},     {"Detail data", BandKind::DetailData},
    {"Group header", BandKind::GroupHeader},   {"Group footer", BandKind::GroupFooter},
    {"Child", BandKind::Child},
};

struct ObjectChoice {
    const char* label;
    const char* className;
};
// Every kind of object the engine prints.
const ObjectChoice kObjects[] = {
    {"Text", "TfrxMemoView"},          {"System text", "TfrxSysMemoView"}, {"Rich text", "TfrxRichView"},
    {"Line", "TfrxLineView"},          {"Shape", "TfrxShapeView"},         {"Gradient", "TfrxGradientView"},
    {"Picture", "TfrxPictureView"},    {"Bar code", "TfrxBarCodeView"},    {"2D code", "TfrxBarcode2DView"},
    {"Check box", "TfrxCheckBoxView"}, {"Cross-tab", "TfrxDBCrossView"},   {"Subreport", "TfrxSubreport"},
};

// The size a new object of a kind starts with, on a band of that size.
QSizeF newObjectSize(const QString& className, QSizeF band)
{
    switch (viewKindOf(className)) {
    case ViewKind::Line: return {kObjectWidth, 0};
    case ViewKind::CheckBox: return {kObjectHeight, kObjectHeight};
    case ViewKind::Barcode2D: return {kObjectWidth, kObjectWidth};
    // Boxes that grow with what they print: half the band's width, one line high (a cross-tab
    // two, for its grid of headers and cells).
    case ViewKind::CrossTab: return {qMax(kObjectWidth, band.width() / 2), 2 * kObjectHeight};
    case ViewKind::Subreport: return {qMax(kObjectWidth, band.width() / 2), kObjectHeight};
    default: return {kObjectWidth, kObjectHeight};
    }
}

// Where a new object of that size goes on a band: the first place on the grid, row by row from
// the band's top-left, that no object of the band covers (the top-left when there is none).
QPointF roomOn(Component* band, QSizeF size, double grid)
{
    const QSizeF area = DesignDocument::geometry(band).size();
    QList<QRectF> taken;
    // A line has no height (or width): it covers a pixel's breadth.
    const auto covered = [](QRectF r) { return r.normalized().adjusted(0, 0, r.width() == 0 ? 1 : 0, r.height() == 0 ? 1 : 0); };
    for (const View& v : Band(band).views()) taken << covered(DesignDocument::geometry(v.component()));
    const auto free = [&](QPointF at) {
        const QRectF r = covered(QRectF(at, size));
        return std::none_of(taken.begin(), taken.end(), [&](const QRectF& t) { return t.intersects(r); });
    };
    const double step = grid > 0 ? grid : 8;
    for (double y = 0; y + size.height() <= area.height() + 1e-6; y += step)
        for (double x = 0; x + size.width() <= area.width() + 1e-6; x += step)
            if (free(QPointF(x, y))) return {x, y};
    return {};
}

// Shows an error the way every handler of the window does: in plain words, its whole text to
// the report's trace.
void showError(QWidget* parent, const Report& report, const std::exception& e, const QString& what)
{
    showErrorBox(parent, QStringLiteral("Report designer"), QString::fromUtf8(e.what()), report.trace(), what);
}

}  // namespace

DesignerWindow::DesignerWindow(Report& report, const DesignDefaults& defaults, QWidget* parent)
    : QDialog(parent), report_(report), doc_(report.layout(), defaults)
{
    setObjectName(QStringLiteral("designerWindow"));
    // The report's name: its file name is the layout's working copy (or caption + ".fr3"), whose
    // folder means nothing to the user.
    const QString name = QFileInfo(report.fileName()).completeBaseName();
    setWindowTitle(QStringLiteral("Report designer - ") + (name.isEmpty() ? QStringLiteral("new report") : name));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    doc_.ensureReportPage();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    toolBar_ = new QToolBar(this);
    layout->addWidget(toolBar_);
    auto* split = new QSplitter(this);
    tree_ = new DataTree(doc_, split);
    tree_->setFieldLister([this](Component* c) { return fieldsOf(c); });
    auto* middle = new QWidget(split);
    auto* ml = new QVBoxLayout(middle);
    ml->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabBar(middle);
    tabs_->setObjectName(QStringLiteral("pageTabs"));
    ml->addWidget(tabs_);
    canvas_ = new DesignCanvas(doc_, middle);
    ml->addWidget(canvas_, 1);
    // The panel's fields scroll: a window shorter than all of them still fits the screen.
    auto* propsArea = new QScrollArea(split);
    propsArea->setObjectName(QStringLiteral("propertyArea"));
    propsArea->setWidgetResizable(true);
    propsArea->setFrameShape(QFrame::NoFrame);
    // Its fields take the focus, not the area around them.
    propsArea->setFocusPolicy(Qt::NoFocus);
    // Up and down only: the fields fit the panel's width (they wrap), so none is cut at its edge.
    propsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    propsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    props_ = new PropertyPanel(doc_);
    props_->setReportName(name);
    props_->setFieldLister([this](Component* c) { return fieldsOf(c); });
    canvas_->setExpressionSources([this] { return props_->expressionSources(); });
    props_->setHostFunctions(&report.userFunctions());
    propsArea->setWidget(props_);

    split->addWidget(tree_);
    split->addWidget(middle);
    split->addWidget(propsArea);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
    // The status bar: what the last command did on the left, the zoom on the right (the tool
    // bar above keeps to the editing commands, so that every one of them stays in sight on a
    // small screen).
    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("designerStatus"));
    statusBar_->setSizeGripEnabled(false);
    zoomBar_ = new QToolBar(statusBar_);
    zoomBar_->setObjectName(QStringLiteral("zoomBar"));
    statusBar_->addPermanentWidget(zoomBar_);
    layout->addWidget(statusBar_);
    // Room for the page beside the two panels: most of the screen, unless the user left the
    // window elsewhere last time.
    const QRect area = availableArea(parent);
    restorePlacement(this, report.placementStore(), QStringLiteral("designerwindow"),
                     QSize(qMin(1600, area.width() * 9 / 10), area.height() * 9 / 10), parent);
    split_ = split;
    propsArea_ = propsArea;
    // Undo and Redo pressed in a box of the inspector (eventFilter).
    qApp->installEventFilter(this);
    connect(split, &QSplitter::splitterMoved, this, [this] { splitByUser_ = true; });
    // The panel is never narrower than its fields: they wrap down to that width, and the
    // splitter stops there.
    propsArea->setMinimumWidth(props_->minimumSizeHint().width() + propsArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2);
    sharePanels();

    buildToolBar();
    enterPressesToolButtons(this);
    connect(tabs_, &QTabBar::currentChanged, this, [this](int i) {
        if (i >= 0) canvas_->setPageIndex(i);
    });
    connect(canvas_, &DesignCanvas::selectionChanged, this, [this] { selectionChanged(); });
    connect(canvas_, &DesignCanvas::edited, this, [this] { edited(); });
    connect(canvas_, &DesignCanvas::told, this, [this](const QString& words) { statusBar_->showMessage(words); });
    canvas_->setHostDatasets([this](const QString& name) { return report_.dataProvider() && report_.dataProvider()->dataset(name); });
    connect(props_, &PropertyPanel::edited, this, [this](Component* c) {
        if (propertyScopeOf(c) == PropertyScope::Data) {
            // A query's name or aliases: the tree shows them.
            tree_->reload();
        } else if (propertyScopeOf(c) == PropertyScope::Page) {
            // Paper and margins: the page is drawn afresh; its name is its tab's.
            tabs_->setTabText(tabs_->currentIndex(), c->name());
            canvas_->rebuild();
        } else if (propertyScopeOf(c) == PropertyScope::Band) {
            // Its height moves the bands below it.
            canvas_->rebuild();
        } else {
            canvas_->refreshObject(c);
        }
        commandStarts();
        updateActions();
    });
    connect(tree_, &DataTree::queryActivated, this, [this](Component* q) { editQuery(q); });
    // The report or a query chosen in the tree: its properties, until an object of the page is.
    connect(tree_, &DataTree::objectChosen, this, [this](Component* c) {
        if (props_->object() != c) propsArea_->verticalScrollBar()->setValue(0);
        props_->setObject(c);
    });
    // Ctrl+Tab on the page leads to the inspector's first editor; Tab walks on from there.
    props_->setTabAnchor(canvas_);
    // A field of the inspector that gets the focus is scrolled into view, however it got it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && props_->isAncestorOf(now)) propsArea_->ensureWidgetVisible(now, 10, 10);
    });
    reloadAll();
    // The keys work on the page from the start: Tab selects its first object.
    canvas_->setFocus();
}

DesignerWindow::~DesignerWindow() = default;

void DesignerWindow::sharePanels()
{
    // The page gets most of the width: the data tree a sixth at most, the property panel room
    // for its fields and their values (280 pixels) but under a third.
    const int width = qMax(this->width(), 640);
    const int treeWidth = qMin(200, width / 6);
    const int panelWidth = qMax(propsArea_->minimumWidth(), qMin(280, width * 3 / 10));
    split_->setSizes({treeWidth, width - treeWidth - panelWidth, panelWidth});
}

void DesignerWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (panelsShared_ && !splitByUser_) sharePanels();
}

void DesignerWindow::showEvent(QShowEvent* event)
{
    if (!panelsShared_) {
        panelsShared_ = true;
        sharePanels();
    }
    QDialog::showEvent(event);
}

void DesignerWindow::buildToolBar()
{
    QToolBar* bar = toolBar_;
    // Every command has a key: the tool bar's buttons take no focus, so the key is how a
    // keyboard reaches it (the tool tip names it).
    auto add = [this, &bar](const QString& text, const char* name, const QKeySequence& key, auto slot) {
        QAction* a = bar->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setToolTip(QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)));
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    auto menuButton = [this](const QString& text, const char* name, const QKeySequence& key) {
        auto* b = new QToolButton(toolBar_);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setPopupMode(QToolButton::InstantPopup);
        auto* m = new QMenu(b);
        b->setMenu(m);
        toolBar_->addWidget(b);
        auto* open = new QAction(this);
        open->setObjectName(QString::fromLatin1(name) + QStringLiteral("Key"));
        open->setShortcut(key);
        addAction(open);
        connect(open, &QAction::triggered, b, &QToolButton::showMenu);
        b->setToolTip(QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)));
        return m;
    };
    // The File menu: Save and Preview as on the tool bar, and Close, which asks about unsaved
    // changes as closing the window does (Escape never closes it). It stands first.
    QMenu* file = menuButton(QStringLiteral("File"), "fileMenu", QKeySequence(Qt::ALT | Qt::Key_F));
    QAction* saveAct = add(QStringLiteral("Save"), "actSave", QKeySequence::Save, [this] { save(); });
    QAction* previewAct = add(QStringLiteral("Preview"), "actPreview", QKeySequence(Qt::CTRL | Qt::Key_P), [this] { preview(); });
    toolBar_->addSeparator();
    undoAct_ = add(QStringLiteral("Undo"), "actUndo", QKeySequence::Undo, [this] { undo(); });
    redoAct_ = add(QStringLiteral("Redo"), "actRedo", QKeySequence(Qt::CTRL | Qt::Key_Y), [this] { redo(); });
    toolBar_->addSeparator();

    file->addAction(saveAct);
    file->addAction(previewAct);
    file->addSeparator();
    QAction* closeAct = file->addAction(QStringLiteral("Close"), this, [this] { reject(); });
    closeAct->setObjectName(QStringLiteral("actClose"));
    closeAct->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    addAction(closeAct);
    QMenu* bands = menuButton(QStringLiteral("Band"), "bandMenu", QKeySequence(Qt::CTRL | Qt::Key_B));
    for (const BandChoice& b : kBands) bands->addAction(QString::fromLatin1(b.label), this, [this, k = b.kind] { addBand(k); });
    QMenu* objects = menuButton(QStringLiteral("Object"), "objectMenu", QKeySequence(Qt::CTRL | Qt::Key_I));
    for (const ObjectChoice& o : kObjects)
        objects->addAction(QString::fromLatin1(o.label), this, [this, c = QString::fromLatin1(o.className)] { insertObject(c); });
    buildPageMenu(menuButton(QStringLiteral("Page"), "pageMenu", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)));
    add(QStringLiteral("Query"), "actNewQuery", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q), [this] { editQuery(nullptr); });
    // Delete is the canvas's own key (a field of the panels keeps Delete for its text).
    add(QStringLiteral("Delete"), "actDelete", QKeySequence(), [this] {
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(canvas_, &del);
    });
    QMenu* align = menuButton(QStringLiteral("Align"), "alignMenu", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    const std::pair<const char*, AlignMode> aligns[] = {
        {"Left edges", AlignMode::Lefts},        {"Right edges", AlignMode::Rights},
        {"Top edges", AlignMode::Tops},          {"Bottom edges", AlignMode::Bottoms},
        {"Centres across", AlignMode::HorizontalCentres}, {"Centres down", AlignMode::VerticalCentres},
        {"Same width", AlignMode::SameWidth},    {"Same height", AlignMode::SameHeight},
    };
    for (const auto& [label, mode] : aligns) align->addAction(QString::fromLatin1(label), this, [this, m = mode] { alignSelection(m); });
    snapAct_ = add(QStringLiteral("Snap to grid"), "actSnap", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G),
                   [this](bool on) { canvas_->setSnapToGrid(on); });
    snapAct_->setCheckable(true);
    snapAct_->setChecked(canvas_->snapToGrid());

    bar = zoomBar_;
    add(QStringLiteral("Zoom out"), "actZoomOut", QKeySequence::ZoomOut, [this] { canvas_->zoomOut(); });
    auto* zoomLabel = new QLabel(zoomBar_);
    zoomLabel->setObjectName(QStringLiteral("zoomLabel"));
    zoomLabel->setMinimumWidth(zoomLabel->fontMetrics().horizontalAdvance(QStringLiteral("8888 %")));
    zoomLabel->setAlignment(Qt::AlignCenter);
    zoomBar_->addWidget(zoomLabel);
    const auto showZoom = [zoomLabel](double z) { zoomLabel->setText(QStringLiteral("%1 %").arg(qRound(z * 100))); };
    showZoom(canvas_->zoom());
    connect(canvas_, &DesignCanvas::zoomChanged, zoomLabel, showZoom);
    add(QStringLiteral("Zoom in"), "actZoomIn", QKeySequence::ZoomIn, [this] { canvas_->zoomIn(); });
    add(QStringLiteral("100 %"), "actZoom100", QKeySequence(Qt::CTRL | Qt::Key_0), [this] { canvas_->setZoom(1); });
    add(QStringLiteral("Page width"), "actFitWidth", QKeySequence(Qt::CTRL | Qt::Key_8), [this] { canvas_->fitPageWidth(); });
    add(QStringLiteral("Whole page"), "actWholePage", QKeySequence(Qt::CTRL | Qt::Key_9), [this] { canvas_->fitWholePage(); });
}

void DesignerWindow::buildPageMenu(QMenu* menu)
{
    // In the menu and on the window: a key works while the menu is closed.
    auto add = [this, menu](const QString& text, const char* name, const QKeySequence& key, auto slot) {
        QAction* a = menu->addAction(text, this, slot);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        addAction(a);
        return a;
    };
    add(QStringLiteral("New page"), "actNewPage", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), [this] { addPage(); });
    add(QStringLiteral("Delete page"), "actDeletePage", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete), [this] { removePage(); });
    add(QStringLiteral("Move page back"), "actPageBack", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_PageUp), [this] { movePage(-1); });
    add(QStringLiteral("Move page on"), "actPageOn", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_PageDown), [this] { movePage(1); });
    menu->addSeparator();
    add(QStringLiteral("Previous page"), "actPreviousPage", QKeySequence(Qt::CTRL | Qt::Key_PageUp), [this] { showPage(canvas_->pageIndex() - 1); });
    add(QStringLiteral("Next page"), "actNextPage", QKeySequence(Qt::CTRL | Qt::Key_PageDown), [this] { showPage(canvas_->pageIndex() + 1); });
    add(QStringLiteral("Page of the subreport"), "actSubreportPage", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), [this] {
        const QList<Component*> sel = canvas_->selection();
        if (sel.size() != 1 || viewKindOf(sel.first()->className()) != ViewKind::Subreport) return;
        const QString name = sel.first()->attr(QStringLiteral("Page"));
        const QList<ReportPage> pages = doc_.layout().pages();
        for (int i = 0; i < pages.size(); ++i)
            if (pages[i].name().compare(name, Qt::CaseInsensitive) == 0) showPage(i);
    });
}

void DesignerWindow::showPage(int index)
{
    if (index < 0 || index >= tabs_->count()) return;
    tabs_->setCurrentIndex(index);
    canvas_->setFocus();
}

Component* DesignerWindow::addPage()
{
    commandStarts();
    Component* page = doc_.addPage(canvas_->pageIndex());
    if (!page) return nullptr;
    reloadAll();
    showPage(canvas_->pageIndex() + 1);
    updateActions();
    return page;
}

bool DesignerWindow::removePage()
{
    commandStarts();
    const int index = canvas_->pageIndex();
    const QString name = canvas_->page() ? canvas_->page().name() : QString();
    if (doc_.layout().pages().size() < 2) {
        statusBar_->showMessage(QStringLiteral("%1 is the report's only page: it is kept.").arg(name));
        return false;
    }
    // A subreport elsewhere that prints this page would print nothing: the user is asked first.
    QStringList printers;
    const QList<Component*> own = canvas_->page().component()->allObjects();
    for (Component* c : doc_.layout().allObjects())
        if (viewKindOf(c->className()) == ViewKind::Subreport && c->attr(QStringLiteral("Page")).compare(name, Qt::CaseInsensitive) == 0
            && !own.contains(c))
            printers << c->name();
    if (!printers.isEmpty()) {
        const auto answer = showBox(this, QMessageBox::Question, QStringLiteral("Report designer"),
                                    QStringLiteral("%1 prints page %2: deleting the page leaves it printing nothing. Delete the page?")
                                        .arg(printers.join(QStringLiteral(", ")), name),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            statusBar_->showMessage(QStringLiteral("%1 was kept.").arg(name));
            return false;
        }
    }
    // The page's components go: no panel may keep one of them.
    props_->setObject(nullptr);
    doc_.removePage(index);
    canvas_->modelReplaced({});
    canvas_->setPageIndex(qMax(0, index - 1));
    reloadAll();
    statusBar_->showMessage(QStringLiteral("%1 was deleted (Undo brings it back).").arg(name));
    return true;
}

bool DesignerWindow::movePage(int delta)
{
    commandStarts();
    const int index = canvas_->pageIndex();
    if (!doc_.movePage(index, delta)) return false;
    // The page keeps its components; it is shown in its new place.
    canvas_->setPageIndex(index + (delta < 0 ? -1 : 1));
    reloadAll();
    canvas_->setFocus();
    return true;
}

QStringList DesignerWindow::fieldsOf(Component* source) const
{
    DataProvider* provider = report_.dataProvider();
    if (!provider) return {};
    QList<FieldInfo> fields;
    if (queryKindOf(source->className()) != QueryKind::NotAQuery) {
        const Query q(source);
        // The fields are what the statement answers; parameters take their stored values (or
        // null), expressions are not evaluated here.
        QList<BoundParam> params;
        for (const QueryParam& p : q.params()) {
            QVariant v;
            try {
                v = paramValueFromText(p.value, p.dataType);
            } catch (const std::exception&) {
            }
            params << BoundParam{p.name, p.dataType, v};
        }
        for (const QString& m : DesignDocument::sqlMarkers(q.sql()))
            if (std::none_of(params.begin(), params.end(), [&](const BoundParam& b) { return b.name.compare(m, Qt::CaseInsensitive) == 0; }))
                params << BoundParam{m, {}, {}};
        fields = provider->openQuery(q, params)->fields();
    } else if (ReportDataset* ds = provider->dataset(source->attr(QStringLiteral("UserName"), source->name()))) {
        fields = ds->fields();
    }
    QStringList out;
    for (const FieldInfo& f : fields) out << f.name;
    return out;
}

// Runs the statement as the data tree would read its fields, on a copy of the query (its class,
// names and parameters) in a layout of its own: what the database answered when it refused it.
QString DesignerWindow::refusal(Component* query, const QString& userName, const QString& sql) const
{
    if (!report_.dataProvider()) return {};
    const QString className = query ? query->className() : doc_.defaults().queryClass;
    const QString name = query ? query->name() : QStringLiteral("Query");
    const QString user = !userName.isEmpty() ? userName : query ? Query(query).userName() : name;
    Layout probe;
    probe.loadFromBytes(QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxDataPage Name=\"Data\"><")
                        + className.toUtf8() + QByteArrayLiteral(" Name=\"") + escapeAttributeValue(name) + QByteArrayLiteral("\" UserName=\"")
                        + escapeAttributeValue(user) + QByteArrayLiteral("\" SQL.Text=\"") + escapeAttributeValue(sql)
                        + QByteArrayLiteral("\"/></TfrxDataPage></TfrxReport>"));
    const QList<Query> queries = probe.queries();
    if (queries.isEmpty()) return {};
    Query copy = queries.first();
    if (query) copy.setParams(Query(query).params());
    try {
        fieldsOf(copy.component());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

void DesignerWindow::reloadAll()
{
    const int page = canvas_->pageIndex();
    {
        const QSignalBlocker block(tabs_);
        while (tabs_->count()) tabs_->removeTab(0);
        for (const ReportPage& p : doc_.layout().pages()) tabs_->addTab(p.name());
        tabs_->setCurrentIndex(qMin(page, tabs_->count() - 1));
    }
    // A page taken away (an undo of a new page, a deleted one): the canvas shows the tab's page.
    if (tabs_->currentIndex() >= 0 && tabs_->currentIndex() != page) canvas_->setPageIndex(tabs_->currentIndex());
    // A tab bar not shown yet does not tell its layout of its new size: the tabs would show only
    // after the next reload.
    tabs_->updateGeometry();
    canvas_->rebuild();
    tree_->reload();
    selectionChanged();
    updateActions();
}

void DesignerWindow::selectionChanged()
{
    const QList<Component*> sel = canvas_->selection();
    // Another object's properties start at the top of the panel.
    const Component* shown = props_->object();
    const auto scrollUp = qScopeGuard([this, shown] {
        if (props_->object() != shown) propsArea_->verticalScrollBar()->setValue(0);
    });
    // Nothing selected: the page's own properties (paper, margins, columns).
    if (sel.isEmpty())
        props_->setObject(canvas_->page().component());
    else if (sel.size() == 1)
        props_->setObject(sel.first());
    else
        props_->setNothing(QStringLiteral("%1 objects selected").arg(sel.size()));
}

void DesignerWindow::edited()
{
    commandStarts();
    // Several objects selected show no object's properties: the panel keeps saying how many.
    if (canvas_->selection().size() > 1)
        selectionChanged();
    else
        props_->setObject(props_->object());
    updateActions();
}

// What the status line said was about the command before: the next one takes it away (a
// command that has something to say says it after this).
void DesignerWindow::commandStarts() { statusBar_->clearMessage(); }

void DesignerWindow::updateActions()
{
    undoAct_->setEnabled(doc_.canUndo());
    redoAct_->setEnabled(doc_.canRedo());
}

bool DesignerWindow::save()
{
    try {
        bool ok = true;
        if (report_.onSaveReport())
            ok = report_.onSaveReport()(false);
        else
            report_.saveToFile(report_.fileName());
        if (!ok) {
            statusBar_->showMessage(QStringLiteral("The report was not saved."));
            return false;
        }
        doc_.markSaved();
        savedOnce_ = true;
        statusBar_->showMessage(QStringLiteral("Report saved at %1.").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
        return true;
    } catch (const std::exception& e) {
        statusBar_->showMessage(QStringLiteral("The report was not saved."));
        showError(this, report_, e, QStringLiteral("The report was not saved"));
        return false;
    }
}

void DesignerWindow::preview()
{
    commandStarts();
    // A person pressed Preview here: a preparation that fails says why in a box, and so do a
    // failed print or export of the preview, whatever silent mode the host left the report in
    // (the workbench reads a stored report silently, to tell its own errors).
    const bool silent = report_.silentMode();
    report_.setSilentMode(false);
    const auto restore = qScopeGuard([&] { report_.setSilentMode(silent); });
    try {
        // Each preview is a run of its own: it shows its own warnings, not those of the last one.
        report_.clearErrors();
        if (PreviewWindow* w = report_.showReport(this)) {
            w->setWindowModality(Qt::WindowModal);
            w->setObjectName(QStringLiteral("designerPreview"));
        }
    } catch (const std::exception& e) {
        showError(this, report_, e, QStringLiteral("The preview could not be shown"));
    }
}

void DesignerWindow::undo() { restore(true); }

void DesignerWindow::redo() { restore(false); }

void DesignerWindow::restore(bool back)
{
    // What is typed into a line of the inspector and not yet taken is an edit like any other:
    // it is taken first, so that an undo takes it back.
    QWidget* focus = QApplication::focusWidget();
    const bool inInspector = focus && propsArea_->isAncestorOf(focus);
    if (inInspector) {
        if (auto* line = qobject_cast<QLineEdit*>(focus)) Q_EMIT line->editingFinished();
    }
    if (back ? !doc_.canUndo() : !doc_.canRedo()) return;
    // Undone in a box of the inspector: the focus stays in that box (it is built anew), and the
    // cursor of a text where it stood (as far as the text now reaches).
    const QString focusName = inInspector ? focus->objectName() : QString();
    int cursorAt = -1;
    if (auto* text = qobject_cast<QPlainTextEdit*>(focus)) cursorAt = text->textCursor().position();
    else if (auto* line = qobject_cast<QLineEdit*>(focus)) cursorAt = line->cursorPosition();
    // Restoring reloads the layout: no panel may keep a component of the old one.
    const QStringList names = canvas_->selectionNames();
    const QString shown = canvas_->page() ? canvas_->page().name() : QString();
    props_->setObject(nullptr);
    if (back) doc_.undo(); else doc_.redo();
    // What the status line said was about the edit before: it no longer stands.
    statusBar_->clearMessage();
    canvas_->modelReplaced(names);
    // The page shown stays shown where it is still there (a page moved back or on is followed).
    const QList<ReportPage> pages = doc_.layout().pages();
    for (int i = 0; i < pages.size(); ++i)
        if (pages[i].name() == shown) canvas_->setPageIndex(i);
    reloadAll();
    if (inInspector) {
        QWidget* again = focusName.isEmpty() ? nullptr : props_->findChild<QWidget*>(focusName);
        if (!again || !again->isEnabled() || again->focusPolicy() == Qt::NoFocus) again = props_->firstEditor();
        if (again) again->setFocus(Qt::OtherFocusReason);
        if (again && again->objectName() == focusName && cursorAt >= 0) {
            if (auto* text = qobject_cast<QPlainTextEdit*>(again)) {
                QTextCursor at = text->textCursor();
                at.setPosition(std::min(cursorAt, text->document()->characterCount() - 1));
                text->setTextCursor(at);
            } else if (auto* line = qobject_cast<QLineEdit*>(again)) {
                line->setCursorPosition(std::min(cursorAt, int(line->text().size())));
            }
        }
    }
}

Component* DesignerWindow::addBand(BandKind kind)
{
    commandStarts();
    Component* band = doc_.addBand(canvas_->page(), kind);
    if (!band) return nullptr;
    const QString name = band->name();
    canvas_->rebuild();
    band = doc_.layout().findObject(name);
    canvas_->select({band});
    updateActions();
    return band;
}

Component* DesignerWindow::insertObject(const QString& className)
{
    commandStarts();
    const ReportPage page = canvas_->page();
    if (!page) return nullptr;
    Component* band = nullptr;
    if (!canvas_->selection().isEmpty()) {
        Component* s = canvas_->selection().first();
        band = bandKindOf(s->className()) != BandKind::NotABand ? s : s->parent();
        if (band && bandKindOf(band->className()) == BandKind::NotABand) band = nullptr;
    }
    if (!band && !page.bands().isEmpty()) band = page.bands().first().component();
    if (!band) return nullptr;
    const QSizeF size = newObjectSize(className, DesignDocument::geometry(band).size());
    const QRectF rect(roomOn(band, size, canvas_->gridSize()), size);
    const bool subreport = viewKindOf(className) == ViewKind::Subreport;
    Component* c = subreport ? doc_.addSubreport(band, rect) : doc_.addView(band, className, rect);
    const QString name = c->name();
    if (subreport) {
        // Its page has a tab of its own.
        reloadAll();
        statusBar_->showMessage(QStringLiteral("%1 prints page %2 (Ctrl+Shift+Enter shows it).").arg(name, c->attr(QStringLiteral("Page"))));
    } else {
        canvas_->rebuild();
    }
    c = doc_.layout().findObject(name);
    canvas_->select({c});
    updateActions();
    return c;
}

bool DesignerWindow::editQuery(Component* query)
{
    commandStarts();
    QueryEditor editor(doc_, query, this);
    editor.expressionSources = [this] { return props_->expressionSources(); };
    editor.checkSql = [this](Component* q, const QString& userName, const QString& sql) { return refusal(q, userName, sql); };
    editor.onSqlChanged = [this](Component* q) {
        if (report_.onSqlChanged()) report_.onSqlChanged()(Query(q));
    };
    if (report_.onParamSource())
        editor.setParamSource([this, cls = query ? query->className() : doc_.defaults().queryClass](const QueryParam& p) {
            return report_.onParamSource()(cls, p);
        });
    if (editor.exec() != QDialog::Accepted) return false;
    tree_->reload();
    updateActions();
    return true;
}

void DesignerWindow::alignSelection(AlignMode mode)
{
    const QList<Component*> sel = canvas_->selection();
    if (sel.size() < 2) return;
    doc_.align(sel, mode);
    for (Component* c : sel) canvas_->refreshObject(c);
    edited();
}

void DesignerWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape never closes the designer: in the inspector it goes back to the page, elsewhere it
    // drops the selection.
    if (event->matches(QKeySequence::Cancel)) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && propsArea_->isAncestorOf(focus)) {
            canvas_->setFocus(Qt::ShortcutFocusReason);
            // The panel shows the object from its top again, as when it was selected.
            propsArea_->verticalScrollBar()->setValue(0);
        } else if (!canvas_->selection().isEmpty()) {
            canvas_->select({});
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

// The keys of Undo and Redo in a box of the inspector are the designer's, not the box's: what
// the box shows is the layout's value, so there is one undo for the user wherever the focus is.
bool DesignerWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this || !propsArea_->isAncestorOf(widget)) return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    const bool back = key->matches(QKeySequence::Undo) || pressed == undoAct_->shortcut();
    const bool on = key->matches(QKeySequence::Redo) || pressed == redoAct_->shortcut();
    if (!back && !on) return QDialog::eventFilter(watched, event);
    // Taken here (no shortcut of the window fires as well); the key press that follows undoes.
    event->accept();
    if (event->type() == QEvent::KeyPress) restore(back);
    return true;
}

void DesignerWindow::done(int result)
{
    keepPlacement(this, report_.placementStore(), QStringLiteral("designerwindow"));
    QDialog::done(result);
}

void DesignerWindow::reject()
{
    if (doc_.modified()) {
        const auto answer = showBox(this, QMessageBox::Question, QStringLiteral("Report designer"), QStringLiteral("Save changes to the report?"),
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::Cancel) return;
        if (answer == QMessageBox::Yes && !save()) return;
    }
    QDialog::reject();
}

}  // namespace rpt
