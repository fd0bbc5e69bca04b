// The page canvas: graphics items over the layout's bands and objects, mouse and key editing,
// and the drop target of the data tree.
#include "DesignCanvas.h"
#include "Keyboard.h"

#include "engine/GradientView.h"
#include "engine/ViewItems.h"
#include "render/PageRenderer.h"
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QDialogButtonBox>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace rpt {

namespace {

int g_paints = 0;
constexpr double kHeading = 16;      // height of a band's heading strip above the band
constexpr double kHandle = 3;        // half the side of a resize handle
const QColor kBandFill(246, 248, 252);
const QColor kBandLine(170, 180, 200);
const QColor kSelection(20, 110, 230);
const QColor kGridLine(228, 232, 238);
const double kZoomSteps[] = {0.25, 0.33, 0.5, 0.67, 0.75, 0.9, 1, 1.25, 1.5, 2, 3, 4, 6, 8};
constexpr int kFitSlack = 2;          // screen pixels kept free when the page is fitted
constexpr double kMinGridGap = 6;     // closer grid lines on screen are thinned out
constexpr double kDropWidth = 94.48819;   // the memo a drop makes (2.5 cm by 0.5 cm)
constexpr double kDropHeight = 18.89765;

bool isBand(const Component* c) { return bandKindOf(c->className()) != BandKind::NotABand; }

// Ctrl+Enter in a text editor's field takes the text (Enter alone starts a new line).
class CtrlEnterAccepts : public QObject {
public:
    explicit CtrlEnterAccepts(QDialog* dialog) : QObject(dialog), dialog_(dialog) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
                dialog_->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QDialog* dialog_;
};

// Objects whose text the user writes: a memo's text or expression, a bar code's value.
bool hasEditableText(const Component* c)
{
    switch (viewKindOf(c->className())) {
    case ViewKind::Memo:
    case ViewKind::SysMemo:
    case ViewKind::Barcode:
    case ViewKind::Barcode2D: return true;
    default: return false;
    }
}

// The items the preview would draw for a view, in the view's own coordinates (0,0 = its top-left).
std::vector<PageItem> viewItems(const View& v, const QRectF& r)
{
    std::vector<PageItem> out;
    switch (v.kind()) {
    case ViewKind::Memo:
    case ViewKind::SysMemo:
    case ViewKind::RichText: {
        const ViewStyle style = ViewStyle::of(v);
        QByteArray marks;
        const QStringList lines = memoLines(style, v.text(), r.width(), r.height(), &marks);
        addMemoItems(style, r, lines, out, marks);
        break;
    }
    case ViewKind::Line: addLineItem(v, r, out); break;
    case ViewKind::Shape: addShapeItem(v, r, out); break;
    case ViewKind::Gradient: addGradientItems(v, r, out); break;
    case ViewKind::CheckBox: addCheckBoxItems(v, r, v.checked(), out); break;
    case ViewKind::Picture: {
        QString error;
        // A picture given a file (a plain FileLink, no field) shows that file, as it prints;
        // else the stored picture.
        const QString link = v.component()->attr(QStringLiteral("FileLink")).trimmed();
        QImage image;
        if (!link.isEmpty() && !link.contains(u'[') && v.component()->attr(QStringLiteral("DataField")).isEmpty())
            image = pictureFile(link, error);
        if (image.isNull()) image = pictureImage(v.picture(), error);
        if (!image.isNull()) addPictureItem(v, image, r, out);
        break;
    }
    case ViewKind::CrossTab: {
        // The grid the cross-tab prints, in outline: its column fields across the top, its row
        // fields down the left and its cell fields in the cell, each list by name.
        const auto fields = [&v](const char* attribute) {
            QStringList names;
            for (const QString& f : v.component()->attr(QString::fromLatin1(attribute)).split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
                names << f.trimmed();
            return names.join(QStringLiteral(", "));
        };
        const ViewStyle style = ViewStyle::of(v);
        const double x = r.width() / 3, y = r.height() / 2;
        const Pen pen{QColor(Qt::gray), 1, LineStyle::Solid};
        for (const auto& [from, to] : {std::pair{QPointF(0, 0), QPointF(r.width(), 0)}, std::pair{QPointF(0, r.height()), QPointF(r.width(), r.height())},
                                        std::pair{QPointF(0, 0), QPointF(0, r.height())}, std::pair{QPointF(r.width(), 0), QPointF(r.width(), r.height())},
                                        std::pair{QPointF(x, 0), QPointF(x, r.height())}, std::pair{QPointF(0, y), QPointF(r.width(), y)}})
            out.push_back(LineItem{from, to, pen});
        const std::pair<QRectF, QString> cells[] = {{QRectF(x, 0, r.width() - x, y), fields("ColumnFields.Text")},
                                                    {QRectF(0, y, x, r.height() - y), fields("RowFields.Text")},
                                                    {QRectF(x, y, r.width() - x, r.height() - y), fields("CellFields.Text")}};
        for (const auto& [cell, text] : cells)
            if (!text.isEmpty()) addMemoItems(style, cell, memoLines(style, text, cell.width(), cell.height()), out);
        break;
    }
    case ViewKind::Barcode:
    case ViewKind::Barcode2D: {
        QString value = barcodeText(v);
        if (value.isEmpty() || value.contains(u'[')) value = QStringLiteral("12345678");
        QString error;
        if (addBarcodeItems(v, value, r, out, error) != BarcodeResult::Drawn) out.clear();
        break;
    }
    default: break;
    }
    return out;
}

}  // namespace

// One band or object of the page. A band draws its area and heading; an object draws what the
// preview would draw (a dashed outline and its name when that is nothing).
class DesignItem : public QGraphicsItem {
public:
    explicit DesignItem(Component* c, QGraphicsItem* parent = nullptr) : QGraphicsItem(parent), c_(c), band_(isBand(c))
    {
        setCacheMode(QGraphicsItem::DeviceCoordinateCache);
        refresh();
    }
    Component* component() const { return c_; }
    bool isBandItem() const { return band_; }
    QSizeF size() const { return size_; }
    void setSize(QSizeF s)
    {
        if (s == size_) return;
        prepareGeometryChange();
        size_ = s;
        rebuildContent();
    }
    void refresh()
    {
        prepareGeometryChange();
        const QRectF g = DesignDocument::geometry(c_);
        size_ = g.size();
        caption_ = band_ ? bandCaption(Band(c_)) : QString();
        rebuildContent();
    }
    QRectF boundingRect() const override
    {
        if (band_) return QRectF(0, -kHeading, size_.width(), size_.height() + kHeading).adjusted(-1, -1, 1, 1);
        // Frames and lines reach half their width outside the object.
        return QRectF(QPointF(0, 0), size_).adjusted(-4, -4, 4, 4);
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        if (band_) {
            const QRectF area(QPointF(0, 0), size_);
            p->fillRect(area, kBandFill);
            p->setPen(QPen(kBandLine, 0, Qt::DashLine));
            p->drawRect(area);
            const QRectF heading(0, -kHeading, size_.width(), kHeading);
            p->fillRect(heading, QColor(225, 230, 240));
            p->setPen(QColor(60, 70, 90));
            QFont f = p->font();
            f.setPixelSize(11);
            p->setFont(f);
            p->drawText(heading.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, caption_);
            return;
        }
        ++g_paints;
        if (content_.items.empty()) {
            p->setPen(QPen(QColor(150, 150, 150), 0, Qt::DotLine));
            p->drawRect(QRectF(QPointF(0, 0), size_));
            QFont f = p->font();
            f.setPixelSize(10);
            p->setFont(f);
            // Its name, as the inspector and the scripts know it (a new text before it has one).
            // A subreport: the page it prints too.
            QString words = c_->name();
            if (viewKindOf(c_->className()) == ViewKind::Subreport) words += QStringLiteral(": ") + c_->attr(QStringLiteral("Page"));
            p->drawText(QRectF(QPointF(0, 0), size_), Qt::AlignCenter | Qt::TextWordWrap, words);
            return;
        }
        renderPage(*p, content_);
    }

private:
    void rebuildContent()
    {
        content_.items.clear();
        if (!band_) content_.items = viewItems(View(c_), QRectF(QPointF(0, 0), size_));
        update();
    }
    Component* c_;
    bool band_;
    QSizeF size_;
    QString caption_;
    PreparedPage content_;
};

// The frames and handles of the selection, above everything else.
class SelectionOverlay : public QGraphicsItem {
public:
    SelectionOverlay() { setZValue(1e6); }
    void setRects(const QList<QRectF>& rects, bool handles, bool bandOnly)
    {
        prepareGeometryChange();
        rects_ = rects;
        handles_ = handles;
        bandOnly_ = bandOnly;
        bounds_ = QRectF();
        for (const QRectF& r : rects_) bounds_ |= r;
        bounds_.adjust(-kHandle - 2, -kHandle - 2, kHandle + 2, kHandle + 2);
    }
    static QList<QPointF> handlePoints(const QRectF& r)
    {
        return {r.topLeft(), QPointF(r.center().x(), r.top()), r.topRight(), QPointF(r.right(), r.center().y()),
                r.bottomRight(), QPointF(r.center().x(), r.bottom()), r.bottomLeft(), QPointF(r.left(), r.center().y())};
    }
    QRectF boundingRect() const override { return bounds_; }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        p->setPen(QPen(kSelection, 0, Qt::DashLine));
        p->setBrush(Qt::NoBrush);
        for (const QRectF& r : rects_) p->drawRect(r);
        if (!handles_ || rects_.size() != 1) return;
        p->setPen(QPen(kSelection, 0));
        p->setBrush(Qt::white);
        const QList<QPointF> pts = handlePoints(rects_.first());
        for (int i = 0; i < pts.size(); ++i)
            if (!bandOnly_ || i == 5) p->drawRect(QRectF(pts[i] - QPointF(kHandle, kHandle), QSizeF(2 * kHandle, 2 * kHandle)));
    }

private:
    QList<QRectF> rects_;
    QRectF bounds_;
    bool handles_ = false;
    bool bandOnly_ = false;
};

// The sheet of paper with its margins and the grid inside them. The grid is drawn in page
// pixels, so it follows the zoom; lines closer on screen than a few pixels are thinned to every
// fourth (1 cm at the default grid), then left out.
class PaperItem : public QGraphicsItem {
public:
    PaperItem(QSizeF paper, QRectF printable, const double* grid) : paper_(paper), printable_(printable), grid_(grid)
    {
        setZValue(-10);
    }
    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), paper_).adjusted(-1, -1, 1, 1); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem* option, QWidget*) override
    {
        const QRectF sheet(QPointF(0, 0), paper_);
        p->fillRect(sheet, Qt::white);
        const double scale = QStyleOptionGraphicsItem::levelOfDetailFromTransform(p->worldTransform());
        double gap = *grid_;
        if (gap > 0 && gap * scale < kMinGridGap) gap *= 4;
        if (gap > 0 && gap * scale >= kMinGridGap) {
            const QRectF area = printable_.intersected(option->exposedRect);
            p->setPen(QPen(kGridLine, 0));
            for (double x = printable_.left() + gap * std::ceil((area.left() - printable_.left()) / gap); x <= area.right(); x += gap)
                p->drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
            for (double y = printable_.top() + gap * std::ceil((area.top() - printable_.top()) / gap); y <= area.bottom(); y += gap)
                p->drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        }
        p->setPen(QPen(QColor(200, 200, 200), 0, Qt::DotLine));
        p->drawRect(printable_);
        p->setPen(QPen(Qt::black, 0));
        p->drawRect(sheet);
    }

private:
    QSizeF paper_;
    QRectF printable_;
    const double* grid_;
};

int DesignCanvas::paintCount() { return g_paints; }

DesignCanvas::DesignCanvas(DesignDocument& doc, QWidget* parent) : QGraphicsView(parent), doc_(doc), scene_(new QGraphicsScene(this))
{
    setObjectName(QStringLiteral("designCanvas"));
    // Reached by Tab like any field; its own keys select, move and edit the objects.
    setFocusPolicy(Qt::StrongFocus);
    setScene(scene_);
    setAcceptDrops(true);
    // Zooming keeps its own anchor (applyZoom).
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setBackgroundBrush(QColor(160, 160, 160));
    setRenderHint(QPainter::Antialiasing, true);
    setRenderHint(QPainter::TextAntialiasing, true);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setFocusPolicy(Qt::StrongFocus);
    buildEditActions();
    rebuild();
}

DesignCanvas::~DesignCanvas() = default;

// The clipboard commands and the other commands of the right-click menu, each with its key
// while the canvas has the focus (a box of the panels keeps Ctrl+C and Ctrl+V for its text).
void DesignCanvas::buildEditActions()
{
    const auto add = [this](const QString& text, const char* name, const QKeySequence& key, auto slot) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        editActions_ << a;
        return a;
    };
    editTextAct_ = add(QStringLiteral("Edit text..."), "actEditText", QKeySequence(Qt::Key_Return), [this] { editText(); });
    add(QStringLiteral("Cut"), "actCut", QKeySequence::Cut, [this] { cutSelection(); });
    add(QStringLiteral("Copy"), "actCopy", QKeySequence::Copy, [this] { copySelection(); });
    pasteAct_ = add(QStringLiteral("Paste"), "actPaste", QKeySequence::Paste, [this] { paste(); });
    add(QStringLiteral("Duplicate"), "actDuplicate", QKeySequence(Qt::CTRL | Qt::Key_D), [this] { duplicateSelection(); });
    add(QStringLiteral("Delete"), "actDeleteObject", QKeySequence::Delete, [this] { deleteSelection(); });
    // Enter and Delete stay keys of keyPressEvent: the menu shows them only.
    editTextAct_->setShortcutContext(Qt::WidgetShortcut);
    for (QAction* a : {editTextAct_, editActions_.last()}) {
        a->setShortcutVisibleInContextMenu(true);
        removeAction(a);
    }
}

void DesignCanvas::updateEditActions()
{
    const bool any = !selection_.isEmpty();
    for (QAction* a : editActions_)
        if (a != pasteAct_) a->setEnabled(any);
    editTextAct_->setEnabled(selection_.size() == 1 && hasEditableText(selection_.first()));
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    pasteAct_->setEnabled(mime && mime->hasFormat(QString::fromLatin1(kObjectsMime)));
}

ReportPage DesignCanvas::page() const
{
    const QList<ReportPage> pages = doc_.layout().pages();
    return pageIndex_ >= 0 && pageIndex_ < pages.size() ? pages[pageIndex_] : ReportPage();
}

void DesignCanvas::setPageIndex(int index)
{
    if (index == pageIndex_) return;
    pageIndex_ = index;
    selection_.clear();
    rebuild();
    Q_EMIT selectionChanged();
}

QPointF DesignCanvas::pageOrigin() const
{
    const ReportPage p = page();
    return p ? QPointF(mmToPixels(p.leftMargin()), mmToPixels(p.topMargin())) : QPointF();
}

QRectF DesignCanvas::printableArea() const
{
    const ReportPage p = page();
    if (!p) return {};
    QSizeF paper(mmToPixels(p.paperWidth()), mmToPixels(p.paperHeight()));
    if (p.landscape() && paper.width() < paper.height()) paper.transpose();
    return QRectF(pageOrigin(), QPointF(paper.width() - mmToPixels(p.rightMargin()), paper.height() - mmToPixels(p.bottomMargin())));
}

void DesignCanvas::rebuild()
{
    QStringList selected;
    for (Component* c : selection_) selected << c->name();
    selection_.clear();
    items_.clear();
    overlay_ = nullptr;
    frame_ = nullptr;
    scene_->clear();
    const ReportPage p = page();
    if (!p) {
        scene_->setSceneRect(QRectF(0, 0, 100, 100));
        return;
    }
    QSizeF paper(mmToPixels(p.paperWidth()), mmToPixels(p.paperHeight()));
    if (p.landscape() && paper.width() < paper.height()) paper.transpose();
    const QPointF origin = pageOrigin();
    // The paper, its margins and the grid.
    scene_->addItem(new PaperItem(paper, printableArea(), &grid_));
    const bool newPaper = paper_.size() != paper;
    paper_ = QRectF(QPointF(0, 0), paper);
    QRectF extent(QPointF(0, 0), paper);
    int z = 0;
    for (const Band& b : p.bands()) {
        auto* bi = new DesignItem(b.component());
        bi->setPos(origin + QPointF(b.left(), b.top()));
        bi->setZValue(++z);
        scene_->addItem(bi);
        items_.insert(b.component(), bi);
        extent |= bi->sceneBoundingRect();
        for (const View& v : b.views()) {
            auto* vi = new DesignItem(v.component(), bi);
            vi->setPos(v.left(), v.top());
            items_.insert(v.component(), vi);
        }
    }
    for (const View& v : p.looseViews()) {
        auto* vi = new DesignItem(v.component());
        vi->setPos(origin + QPointF(v.left(), v.top()));
        vi->setZValue(++z);
        scene_->addItem(vi);
        items_.insert(v.component(), vi);
    }
    overlay_ = new SelectionOverlay;
    scene_->addItem(overlay_);
    scene_->setSceneRect(extent.adjusted(-20, -20, 20, 20));
    for (const QString& n : selected)
        if (Component* c = doc_.layout().findObject(n); c && items_.contains(c)) selection_ << c;
    updateOverlay();
    if (newPaper) refit(true);
}

// ---- zoom ----

void DesignCanvas::applyZoom(double zoom, QPoint viewportPos)
{
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    const QPointF anchor = mapToScene(viewportPos);
    setTransform(QTransform::fromScale(zoom, zoom));
    // The page point that was under viewportPos goes back under it, as far as the scroll range
    // allows.
    const QPoint now = mapFromScene(anchor);
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + now.x() - viewportPos.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + now.y() - viewportPos.y());
    if (zoom != zoom_) {
        zoom_ = zoom;
        Q_EMIT zoomChanged(zoom_);
    }
}

void DesignCanvas::zoomAt(double zoom, QPoint viewportPos)
{
    zoomMode_ = ZoomMode::Fixed;
    applyZoom(zoom, viewportPos);
}

void DesignCanvas::setZoom(double zoom)
{
    QPoint anchor = viewport()->rect().center();
    if (!selection_.isEmpty()) {
        QRectF r;
        for (Component* c : selection_) r |= sceneRectOf(c);
        const QPoint at = mapFromScene(r.center());
        if (viewport()->rect().contains(at)) anchor = at;
    }
    zoomAt(zoom, anchor);
}

void DesignCanvas::zoomIn()
{
    for (double step : kZoomSteps)
        if (step > zoom_ * 1.001) return setZoom(step);
    setZoom(kMaxZoom);
}

void DesignCanvas::zoomOut()
{
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
        if (*it < zoom_ * 0.999) return setZoom(*it);
    setZoom(kMinZoom);
}

void DesignCanvas::fitPageWidth()
{
    zoomMode_ = ZoomMode::PageWidth;
    refit(true);
}

void DesignCanvas::fitWholePage()
{
    zoomMode_ = ZoomMode::WholePage;
    refit(true);
}

void DesignCanvas::refit(bool showPaper)
{
    if (zoomMode_ == ZoomMode::Fixed || paper_.isEmpty()) return;
    // The scene (the paper, what reaches beyond it and a small border) is fitted, not the bare
    // paper: a scene a pixel larger than the view would bring up a scroll bar, whose room would
    // shrink the view and the zoom again.
    const QRectF scene = sceneRect();
    QSize view = viewport()->size() - QSize(kFitSlack, kFitSlack);
    // A page taller than the view at its width needs the vertical scroll bar, which takes its
    // room from the width.
    // Whether the bar's room is already taken is read from the viewport's width: while the
    // window is first laid out the bar may have its room before it counts as visible.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    const bool barRoomTaken = verticalScrollBar()->isVisible() || width() - 2 * frameWidth() - viewport()->width() >= bar;
    if (zoomMode_ == ZoomMode::PageWidth && !barRoomTaken && scene.height() * view.width() / scene.width() > view.height())
        view.rwidth() -= bar;
    const double byWidth = view.width() / scene.width();
    const double byHeight = view.height() / scene.height();
    const double zoom = zoomMode_ == ZoomMode::PageWidth ? byWidth : std::min(byWidth, byHeight);
    if (zoom <= 0) return;
    // A resize keeps the page point at the view's top-left corner where it is.
    applyZoom(zoom, QPoint(0, 0));
    if (!showPaper) return;
    // The top of the paper in sight.
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

void DesignCanvas::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) return QGraphicsView::wheelEvent(event);
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0) zoomAt(zoom_ * std::pow(1.2, notches), event->position().toPoint());
    event->accept();
}

void DesignCanvas::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    refit(false);
}

QStringList DesignCanvas::selectionNames() const
{
    QStringList names;
    for (Component* c : selection_) names << c->name();
    return names;
}

void DesignCanvas::modelReplaced(const QStringList& selectNames)
{
    // The old components are gone: nothing of them is read.
    selection_.clear();
    items_.clear();
    rebuild();
    for (const QString& n : selectNames)
        if (Component* c = doc_.layout().findObject(n); c && items_.contains(c)) selection_ << c;
    updateOverlay();
    Q_EMIT selectionChanged();
}

void DesignCanvas::refreshObject(Component* object)
{
    if (!items_.contains(object)) return;
    placeItem(object);
    if (isBand(object))
        for (QGraphicsItem* child : items_[object]->childItems()) static_cast<DesignItem*>(child)->refresh();
    updateOverlay();
}

void DesignCanvas::refreshGeometry(const QList<Component*>& objects)
{
    if (std::any_of(objects.begin(), objects.end(), [](const Component* c) { return isBand(c); })) {
        // The bands below one that grew or shrank have moved with it; the page may reach further.
        QRectF extent = scene_->sceneRect();
        for (const Band& b : page().bands()) {
            if (!items_.contains(b.component())) continue;
            items_[b.component()]->setPos(pageOrigin() + DesignDocument::geometry(b.component()).topLeft());
            extent |= items_[b.component()]->sceneBoundingRect().adjusted(-20, -20, 20, 20);
        }
        scene_->setSceneRect(extent);
    }
    for (Component* c : objects) refreshObject(c);
}

void DesignCanvas::placeItem(Component* object)
{
    DesignItem* item = items_.value(object);
    if (!item) return;
    const QRectF g = DesignDocument::geometry(object);
    const QPointF base = item->parentItem() ? QPointF() : pageOrigin();
    item->setPos(base + g.topLeft());
    item->refresh();
}

void DesignCanvas::select(const QList<Component*>& objects)
{
    selection_.clear();
    for (Component* c : objects)
        if (items_.contains(c)) selection_ << c;
    updateOverlay();
    Q_EMIT selectionChanged();
}

QRectF DesignCanvas::sceneRectOf(Component* object) const
{
    const DesignItem* item = items_.value(object);
    return item ? QRectF(item->scenePos(), item->size()) : QRectF();
}

void DesignCanvas::updateOverlay()
{
    if (!overlay_) return;
    QList<QRectF> rects;
    for (Component* c : selection_) rects << sceneRectOf(c);
    overlay_->setRects(rects, selection_.size() == 1, selection_.size() == 1 && isBand(selection_.first()));
}

Component* DesignCanvas::objectAt(QPointF scenePos) const
{
    for (QGraphicsItem* gi : scene_->items(scenePos, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder)) {
        auto* item = dynamic_cast<DesignItem*>(gi);
        if (!item) continue;
        const QPointF local = item->mapFromScene(scenePos);
        const QRectF body = item->isBandItem() ? QRectF(0, -kHeading, item->size().width(), item->size().height() + kHeading)
                                               : QRectF(QPointF(0, 0), item->size()).adjusted(-2, -2, 2, 2);
        if (body.contains(local)) return item->component();
    }
    return nullptr;
}

int DesignCanvas::handleAt(QPointF scenePos) const
{
    if (selection_.size() != 1) return -1;
    const QList<QPointF> pts = SelectionOverlay::handlePoints(sceneRectOf(selection_.first()));
    const bool band = isBand(selection_.first());
    for (int i = 0; i < pts.size(); ++i) {
        if (band && i != 5) continue;
        if (QRectF(pts[i] - QPointF(kHandle + 1, kHandle + 1), QSizeF(2 * kHandle + 2, 2 * kHandle + 2)).contains(scenePos)) return i;
    }
    return -1;
}

void DesignCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QGraphicsView::mousePressEvent(event);
    setFocus();
    const QPointF pos = mapToScene(event->position().toPoint());
    drag_ = Drag::None;
    heldAtFloor_ = false;
    handle_ = handleAt(pos);
    if (handle_ < 0) {
        Component* hit = objectAt(pos);
        if (!hit) {
            // A drag from an empty place draws a frame; the objects it touches are selected
            // (Shift: besides those selected already).
            frameBase_ = event->modifiers() & Qt::ShiftModifier ? selection_ : QList<Component*>();
            selection_ = frameBase_;
            Q_EMIT selectionChanged();
            drag_ = Drag::Frame;
            dragStart_ = pos;
            frame_ = scene_->addRect(QRectF(pos, QSizeF()), QPen(kSelection, 0, Qt::DashLine), QColor(20, 110, 230, 30));
            frame_->setZValue(1e6);
            updateOverlay();
            return;
        } else if (event->modifiers() & Qt::ShiftModifier) {
            if (selection_.contains(hit))
                selection_.removeAll(hit);
            else
                selection_ << hit;
        } else if (!selection_.contains(hit)) {
            selection_ = {hit};
        }
        Q_EMIT selectionChanged();
    }
    if (!selection_.isEmpty()) {
        drag_ = handle_ >= 0 ? Drag::Resize : Drag::Move;
        dragStart_ = pos;
        startRects_.clear();
        for (Component* c : selection_) startRects_ << DesignDocument::geometry(c);
        dragRects_ = startRects_;
    }
    updateOverlay();
}

void DesignCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (drag_ == Drag::None) return QGraphicsView::mouseMoveEvent(event);
    if (drag_ == Drag::Frame) {
        const QRectF frame = QRectF(dragStart_, mapToScene(event->position().toPoint())).normalized();
        if (frame_) frame_->setRect(frame);
        // The objects on the bands and on the page the frame touches; bands are chosen by a
        // click on them.
        selection_ = frameBase_;
        for (auto it = items_.cbegin(); it != items_.cend(); ++it)
            if (!it.value()->isBandItem() && !selection_.contains(it.key()) && sceneRectOf(it.key()).adjusted(0, 0, 0.5, 0.5).intersects(frame))
                selection_ << it.key();
        const QList<Component*> order = tabOrder();
        std::stable_sort(selection_.begin(), selection_.end(), [&order](Component* a, Component* b) { return order.indexOf(a) < order.indexOf(b); });
        updateOverlay();
        return;
    }
    const QPointF d = mapToScene(event->position().toPoint()) - dragStart_;
    for (qsizetype i = 0; i < selection_.size(); ++i) {
        Component* c = selection_[i];
        DesignItem* item = items_.value(c);
        const bool band = isBand(c);
        QRectF r = startRects_[i];
        if (drag_ == Drag::Move) {
            r.translate(band ? 0 : d.x(), d.y());
            r.moveTopLeft(QPointF(band ? r.left() : snapped(r.left()), snapped(r.top())));
        } else {
            if (handle_ == 0 || handle_ == 6 || handle_ == 7) r.setLeft(std::min(snapped(r.left() + d.x()), r.right()));
            if (handle_ == 2 || handle_ == 3 || handle_ == 4) r.setRight(std::max(snapped(r.right() + d.x()), r.left()));
            if (handle_ == 0 || handle_ == 1 || handle_ == 2) r.setTop(std::min(snapped(r.top() + d.y()), r.bottom()));
            if (handle_ == 4 || handle_ == 5 || handle_ == 6) {
                // A band's foot stops where its lowest object's foot is.
                const double floor = band ? lowestHeight(c, startRects_[i].height()) : 0;
                const double bottom = snapped(r.bottom() + d.y());
                heldAtFloor_ = band && bottom < r.top() + floor - 1e-6;
                r.setBottom(std::max(bottom, r.top() + floor));
            }
            item->setSize(r.size());
        }
        dragRects_[i] = r;
        item->setPos((item->parentItem() ? QPointF() : pageOrigin()) + r.topLeft());
    }
    updateOverlay();
}

void DesignCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (drag_ == Drag::None) return QGraphicsView::mouseReleaseEvent(event);
    if (drag_ == Drag::Frame) {
        delete frame_;
        frame_ = nullptr;
        drag_ = Drag::None;
        frameBase_.clear();
        Q_EMIT selectionChanged();
        return;
    }
    commitDrag();
    drag_ = Drag::None;
}

void DesignCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QGraphicsView::mouseDoubleClickEvent(event);
    // A double click on a text edits its text, as Enter does.
    drag_ = Drag::None;
    Component* hit = objectAt(mapToScene(event->position().toPoint()));
    if (!hit || !hasEditableText(hit)) return;
    if (selection_ != QList<Component*>{hit}) select({hit});
    editText();
}

void DesignCanvas::contextMenuEvent(QContextMenuEvent* event)
{
    // The object under the mouse is what the menu works on (the selection, when it is part of
    // it); on an empty place the selection is dropped.
    if (event->reason() == QContextMenuEvent::Mouse) {
        Component* hit = objectAt(mapToScene(event->pos()));
        if (!hit)
            select({});
        else if (!selection_.contains(hit))
            select({hit});
    }
    updateEditActions();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("canvasMenu"));
    for (QAction* a : editActions_) {
        menu.addAction(a);
        if (a == editTextAct_) menu.addSeparator();
    }
    QPoint at = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse && !selection_.isEmpty())
        at = viewport()->mapToGlobal(mapFromScene(sceneRectOf(selection_.first()).center()));
    // Paste from the menu opened by the mouse puts the objects where it was opened.
    if (event->reason() == QContextMenuEvent::Mouse) menuAt_ = mapToScene(event->pos()) - pageOrigin();
    const auto forget = qScopeGuard([this] { menuAt_.reset(); });
    menu.exec(at);
    // The keys work whatever the menu showed.
    for (QAction* a : editActions_) a->setEnabled(true);
}

void DesignCanvas::commitDrag()
{
    if (dragRects_ == startRects_) return;
    bool restructured = false;
    QList<Component*> objects;
    QList<QRectF> rects;
    // Views dropped over another band of the page go onto that band.
    for (qsizetype i = 0; i < selection_.size(); ++i) {
        Component* c = selection_[i];
        if (drag_ == Drag::Move && !isBand(c) && c->parent() && isBand(c->parent())) {
            const QPointF centre = sceneRectOf(c).center() - pageOrigin();
            Component* target = doc_.bandAt(page(), centre);
            if (target && target != c->parent()) {
                const QPointF topLeft = sceneRectOf(c).topLeft() - pageOrigin() - DesignDocument::geometry(target).topLeft();
                doc_.moveToBand(c, target, QPointF(snapped(topLeft.x()), snapped(topLeft.y())));
                restructured = true;
                continue;
            }
        }
        objects << c;
        rects << dragRects_[i];
    }
    if (!objects.isEmpty()) doc_.setGeometries(objects, rects);
    if (restructured) rebuild();
    else refreshGeometry(objects);
    Q_EMIT edited();
    // The handle stopped at the objects' foot: the band was asked lower than it is.
    if (heldAtFloor_ && selection_.size() == 1) tellHeld(selection_, {QRectF()});
    heldAtFloor_ = false;
}

double DesignCanvas::lowestHeight(const Component* band, double was) { return std::min(was, DesignDocument::footOfObjects(band)); }

void DesignCanvas::tellHeld(const QList<Component*>& objects, const QList<QRectF>& asked)
{
    for (qsizetype i = 0; i < objects.size() && i < asked.size(); ++i) {
        Component* band = objects[i];
        if (!isBand(band) || DesignDocument::geometry(band).height() <= asked[i].height() + 1e-6) continue;
        const Component* lowest = DesignDocument::lowestObject(band);
        if (!lowest) continue;
        Q_EMIT told(QStringLiteral("%1 is kept as high as %2 reaches (%3 px): a band is not made lower than its objects.")
                        .arg(band->name(), lowest->name(), QString::number(DesignDocument::footOfObjects(band), 'f', 2)));
        return;
    }
}

void DesignCanvas::nudge(double dx, double dy, bool resize)
{
    if (selection_.isEmpty()) return;
    QList<QRectF> rects;
    for (Component* c : selection_) {
        const QRectF was = DesignDocument::geometry(c);
        QRectF r = was;
        if (resize) {
            r.setSize(QSizeF(std::max(0.0, r.width() + dx), std::max(0.0, r.height() + dy)));
        } else if (isBand(c)) {
            r.translate(0, dy);
        } else {
            // The keys stop at the edge of the object's band (or of the page's printable area):
            // an object is moved off it only onto another band, with the mouse. One that stands
            // beyond the edge already is not moved further out.
            const QSizeF room = roomOf(c);
            r.translate(dx, dy);
            r.moveLeft(std::clamp(r.left(), std::min(0.0, was.left()), std::max(room.width() - r.width(), was.left())));
            r.moveTop(std::clamp(r.top(), std::min(0.0, was.top()), std::max(room.height() - r.height(), was.top())));
        }
        if (resize && !isBand(c)) {
            // Shift+arrows stop at the edge of the band (or of the printable area) as well; an
            // object that reaches beyond it already grows no further.
            const QSizeF room = roomOf(c);
            r.setWidth(std::min(r.width(), std::max(room.width() - r.left(), was.width())));
            r.setHeight(std::min(r.height(), std::max(room.height() - r.top(), was.height())));
        }
        rects << r;
    }
    doc_.setGeometries(selection_, rects);
    refreshGeometry(selection_);
    Q_EMIT edited();
    tellHeld(selection_, rects);
}

QSizeF DesignCanvas::roomOf(const Component* object) const
{
    return object->parent() && isBand(object->parent()) ? DesignDocument::geometry(object->parent()).size() : printableArea().size();
}

// ---- clipboard ----

bool DesignCanvas::copySelection()
{
    const QByteArray piece = doc_.copyObjects(selection_);
    if (piece.isEmpty()) return false;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kObjectsMime), piece);
    QGuiApplication::clipboard()->setMimeData(mime);
    return true;
}

bool DesignCanvas::cutSelection() { return copySelection() && deleteSelection(); }

bool DesignCanvas::deleteSelection()
{
    if (selection_.isEmpty()) return false;
    // An object on a band that goes too needs no removal of its own.
    QList<Component*> outer;
    for (Component* c : selection_)
        if (!selection_.contains(c->parent())) outer << c;
    selection_.clear();
    for (Component* c : outer) doc_.removeObject(c);
    rebuild();
    Q_EMIT selectionChanged();
    Q_EMIT edited();
    return true;
}

QList<Component*> DesignCanvas::paste()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasFormat(QString::fromLatin1(kObjectsMime))) {
        Q_EMIT told(QStringLiteral("The clipboard holds no objects of a report: nothing was pasted."));
        return {};
    }
    Component* band = nullptr;
    std::optional<QPointF> at;
    // From the menu opened on a band: at the mouse, on the grid.
    if (menuAt_)
        if (Component* under = doc_.bandAt(page(), *menuAt_)) {
            band = under;
            const QPointF inBand = *menuAt_ - DesignDocument::geometry(under).topLeft();
            at = QPointF(snapped(inBand.x()), snapped(inBand.y()));
        }
    if (!band && !selection_.isEmpty()) {
        Component* s = selection_.first();
        band = isBand(s) ? s : s->parent() && isBand(s->parent()) ? s->parent() : nullptr;
    }
    const QList<Component*> order = tabOrder();
    if (!band)
        for (Component* c : order)
            if (isBand(c)) {
                band = c;
                break;
            }
    QString why;
    const QList<Component*> made = doc_.paste(mime->data(QString::fromLatin1(kObjectsMime)), page(), band, snap_ ? grid_ : 0, at, &why);
    if (made.isEmpty()) {
        Q_EMIT told(why);
        return {};
    }
    QStringList names;
    for (Component* c : made) names << c->name();
    showMade(made);
    // Objects from another report may name its datasets: said now rather than at the preview.
    QList<Component*> now;
    for (const QString& n : names)
        if (Component* c = doc_.layout().findObject(n)) now << c;
    QStringList datasets;
    QHash<QString, QStringList> namedBy;
    for (const auto& [object, dataset] : doc_.unknownDatasets(now, hostDatasets_)) {
        if (!namedBy.contains(dataset.toUpper())) datasets << dataset;
        namedBy[dataset.toUpper()] << object;
    }
    if (!datasets.isEmpty()) {
        QStringList parts;
        for (const QString& ds : datasets) parts << QStringLiteral("%1 (named by %2)").arg(ds, namedBy[ds.toUpper()].join(QStringLiteral(", ")));
        Q_EMIT told(QStringLiteral("Pasted, but this report has no dataset%1 %2: the preview needs %3, or the objects bound to one it has.")
                        .arg(datasets.size() > 1 ? QStringLiteral("s") : QString(), parts.join(QStringLiteral("; ")),
                             datasets.size() > 1 ? QStringLiteral("them") : QStringLiteral("it")));
    }
    return now;
}

QList<Component*> DesignCanvas::duplicateSelection()
{
    const QList<Component*> made = doc_.duplicate(selection_, snap_ ? grid_ : 1);
    showMade(made);
    return made;
}

void DesignCanvas::showMade(const QList<Component*>& made)
{
    if (made.isEmpty()) return;
    QStringList names;
    for (Component* c : made) names << c->name();
    rebuild();
    QList<Component*> now;
    for (const QString& n : names)
        if (Component* c = doc_.layout().findObject(n)) now << c;
    select(now);
    if (!now.isEmpty()) ensureVisible(sceneRectOf(now.first()), 20, 20);
    Q_EMIT edited();
}

QList<Component*> DesignCanvas::tabOrder() const
{
    QList<Component*> order;
    const ReportPage p = page();
    if (!p) return order;
    QList<Band> bands = p.bands();
    // Top to bottom as the page shows them, whatever order the layout stores them in.
    std::stable_sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.top() < b.top(); });
    auto addViews = [&order, this](QList<View> views) {
        std::stable_sort(views.begin(), views.end(), [](const View& a, const View& b) {
            return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
        });
        for (const View& v : views)
            if (items_.contains(v.component())) order << v.component();
    };
    for (const Band& b : bands) {
        if (items_.contains(b.component())) order << b.component();
        addViews(b.views());
    }
    addViews(p.looseViews());
    return order;
}

Component* DesignCanvas::selectNext(bool forward)
{
    const QList<Component*> order = tabOrder();
    if (order.isEmpty()) return nullptr;
    const qsizetype at = selection_.isEmpty() ? -1 : order.indexOf(selection_.last());
    qsizetype next = 0;
    if (at < 0)
        next = forward ? 0 : order.size() - 1;
    else
        next = (at + (forward ? 1 : order.size() - 1)) % order.size();
    Component* c = order[next];
    select({c});
    ensureVisible(sceneRectOf(c), 20, 20);
    return c;
}

bool DesignCanvas::editText()
{
    if (selection_.size() != 1 || !hasEditableText(selection_.first())) return false;
    Component* object = selection_.first();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("textEditor"));
    dialog.setWindowTitle(QStringLiteral("Text of %1").arg(object->name()));
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new QPlainTextEdit(&dialog);
    edit->setObjectName(QStringLiteral("textEdit"));
    edit->setPlainText(View(object).text());
    edit->selectAll();
    // As in every other field: Tab moves on (to the buttons), Ctrl+Tab types a tab.
    tabMovesOn(edit);
    layout->addWidget(edit);
    // Enter starts a new line of the text; Ctrl+Enter takes it, as the line under it says.
    auto* hint = new QLabel(QStringLiteral("Enter starts a new line; Ctrl+Enter or OK takes the text, Escape leaves it."), &dialog);
    hint->setObjectName(QStringLiteral("textEditorHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setToolTip(QStringLiteral("OK (Ctrl+Enter)"));
    // The expression editor over the text, as the inspector's Text box has it.
    QPushButton* fx = buttons->addButton(QStringLiteral("fx Expressions and totals..."), QDialogButtonBox::ActionRole);
    fx->setObjectName(QStringLiteral("textEditorExpressions"));
    fx->setAutoDefault(false);
    connect(fx, &QPushButton::clicked, &dialog, [this, edit, &dialog] {
        ExpressionEditor editor(ExpressionEditor::Mode::MemoText, edit->toPlainText(),
                                expressionSources_ ? expressionSources_() : ExpressionEditor::Sources(), &dialog);
        if (editor.exec() == QDialog::Accepted) edit->setPlainText(editor.text());
        edit->setFocus();
    });
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    edit->installEventFilter(new CtrlEnterAccepts(&dialog));
    dialog.resize(460, 240);
    const QString name = object->name();
    if (dialog.exec() != QDialog::Accepted) return false;
    // The dialog's event loop may have seen the layout replaced: the object is found again.
    object = doc_.layout().findObject(name);
    if (!object || View(object).text() == edit->toPlainText()) return false;
    doc_.setText(object, edit->toPlainText());
    refreshObject(object);
    Q_EMIT edited();
    return true;
}

bool DesignCanvas::event(QEvent* event)
{
    // Tab and Shift+Tab walk the objects instead of leaving the canvas (Ctrl+Tab leaves it).
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            selectNext(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QGraphicsView::event(event);
}

void DesignCanvas::keyPressEvent(QKeyEvent* event)
{
    const bool fine = event->modifiers() & Qt::ControlModifier;
    const double step = snap_ && !fine ? grid_ : 1;
    const bool resize = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Left: nudge(-step, 0, resize); return;
    case Qt::Key_Right: nudge(step, 0, resize); return;
    case Qt::Key_Up: nudge(0, -step, resize); return;
    case Qt::Key_Down: nudge(0, step, resize); return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Ctrl+Tab: on to the window's next field.
        focusNextPrevChild(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selection_.size() == 1 && hasEditableText(selection_.first())) {
            editText();
            return;
        }
        break;
    case Qt::Key_Delete:
        deleteSelection();
        return;
    default: break;
    }
    QGraphicsView::keyPressEvent(event);
}

void DesignCanvas::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(kFieldMime)) || event->mimeData()->hasFormat(QString::fromLatin1(kExpressionMime)))
        event->acceptProposedAction();
}

void DesignCanvas::dragMoveEvent(QDragMoveEvent* event)
{
    const QPointF pos = mapToScene(event->position().toPoint()) - pageOrigin();
    if (doc_.bandAt(page(), pos))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DesignCanvas::dropEvent(QDropEvent* event)
{
    if (dropAt(event->mimeData(), mapToScene(event->position().toPoint()) - pageOrigin())) {
        event->acceptProposedAction();
        // The keys go on with the new object, not with the tree it came from.
        activateWindow();
        setFocus(Qt::OtherFocusReason);
    } else {
        event->ignore();
    }
}

Component* DesignCanvas::dropAt(const QMimeData* mime, QPointF pagePos)
{
    Component* band = doc_.bandAt(page(), pagePos);
    if (!band || !mime) return nullptr;
    const QRectF area = DesignDocument::geometry(band);
    const QPointF at = pagePos - area.topLeft();
    // On the grid, and inside the band: a memo that would reach below (or right of) the band
    // goes to the last grid line that leaves it room (the document moves it up the rest).
    const auto fit = [this](double v, double size, double room) {
        v = snapped(v);
        if (v + size > room + 1e-6 && snap_ && grid_ > 0) {
            const double last = std::floor((room - size) / grid_ + 1e-9) * grid_;
            if (last >= 0) v = last;
        }
        return v;
    };
    const QPointF snappedAt(fit(at.x(), kDropWidth, area.width()), fit(at.y(), kDropHeight, area.height()));
    Component* created = nullptr;
    if (mime->hasFormat(QString::fromLatin1(kFieldMime))) {
        const QStringList parts = QString::fromUtf8(mime->data(QString::fromLatin1(kFieldMime))).split(u'\t');
        if (parts.size() != 2) return nullptr;
        created = doc_.dropField(band, parts[0], parts[1], snappedAt);
    } else if (mime->hasFormat(QString::fromLatin1(kExpressionMime))) {
        const QString text = QString::fromUtf8(mime->data(QString::fromLatin1(kExpressionMime)));
        created = doc_.addView(band, QStringLiteral("TfrxMemoView"), QRectF(snappedAt, QSizeF(kDropWidth, kDropHeight)));
        created->setAttr(QStringLiteral("Text"), text);
    }
    if (!created) return nullptr;
    const QString name = created->name();
    rebuild();
    created = doc_.layout().findObject(name);
    select({created});
    Q_EMIT edited();
    return created;
}

}  // namespace rpt
