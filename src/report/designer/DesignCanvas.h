// DesignCanvas: one report page as the designer edits it. The paper, its margins and the bands
// with their headings, and every object drawn by the same item builders and renderer as the
// preview, at the place the preview puts it. Objects and bands are selected, moved and resized
// with the mouse and with keys: Tab and Shift+Tab go from object to object (bands and the
// objects on them, top to bottom; Ctrl+Tab leaves the canvas), the arrow keys move by a grid
// step (Ctrl: one pixel) and Shift+arrow resizes (inside the band, or the printable area),
// Delete deletes, Enter or a double click edits a text's text. Ctrl+C, Ctrl+X, Ctrl+V and Ctrl+D
// copy, cut, paste and duplicate objects and bands, each one undo step; the right-click menu has
// them. A frame dragged from an empty place selects the objects it touches. Fields dropped from
// the data tree become memos inside the band under the mouse.
//
// Scene coordinates are page pixels at 96 dpi from the paper's top-left corner. Each object is
// its own cached graphics item, so a drag repaints only the moving objects; the layout model is
// changed once, when the mouse is released.
//
// Zoom: in and out by steps (Ctrl+wheel zooms about the pointer, so what lies under it stays
// there), to the page's width or to the whole page. The two fitting modes follow the canvas's
// size; the grid is drawn on the paper and scales with it.
#pragma once
#include "DesignDocument.h"
#include "ExpressionEditor.h"
#include <QGraphicsView>
#include <QHash>
#include <QPointer>
#include <functional>
#include <optional>

class QGraphicsItem;
class QAction;
class QGraphicsRectItem;
class QMimeData;

namespace rpt {

class DesignItem;
class SelectionOverlay;

// MIME types of what the data tree drags: a field ("dataset" TAB "field") and an expression
// text such as "[Page#]".
inline constexpr char kFieldMime[] = "application/x-rivlet-field";
inline constexpr char kExpressionMime[] = "application/x-rivlet-expression";
// MIME type of objects and bands copied to the clipboard (a piece of layout).
inline constexpr char kObjectsMime[] = "application/x-rivlet-layout-objects";

class DesignCanvas : public QGraphicsView {
    Q_OBJECT
public:
    DesignCanvas(DesignDocument& doc, QWidget* parent = nullptr);
    ~DesignCanvas() override;

    // The report page shown (index into Layout::pages()).
    int pageIndex() const { return pageIndex_; }
    void setPageIndex(int index);
    ReportPage page() const;
    // The printable area's top-left in scene coordinates.
    QPointF pageOrigin() const;
    // The page's printable area in scene coordinates (inside the margins).
    QRectF printableArea() const;

    // Builds the items again from the model; the selection is kept by object name.
    void rebuild();
    // Draws one object again after its properties changed.
    void refreshObject(Component* object);

    // The layout was reloaded (undo, redo): every component is new. Builds the items again and
    // selects the objects of these names.
    void modelReplaced(const QStringList& selectNames);
    QStringList selectionNames() const;

    QList<Component*> selection() const { return selection_; }
    void select(const QList<Component*>& objects);

    enum class ZoomMode { Fixed, PageWidth, WholePage };
    // 1 = 100 %: one page pixel per screen pixel.
    double zoom() const { return zoom_; }
    ZoomMode zoomMode() const { return zoomMode_; }
    // A fixed zoom, about the selection's centre when it is in sight, else about the view's centre.
    void setZoom(double zoom);
    // A fixed zoom about a point of the viewport: the page point under it stays under it.
    void zoomAt(double zoom, QPoint viewportPos);
    // The next step of kZoomSteps above or below the zoom shown.
    void zoomIn();
    void zoomOut();
    // The paper's width, or the whole paper, fills the view (and keeps filling it as it resizes).
    void fitPageWidth();
    void fitWholePage();
    static constexpr double kMinZoom = 0.1, kMaxZoom = 8.0;

    bool snapToGrid() const { return snap_; }
    void setSnapToGrid(bool on) { snap_ = on; }
    double gridSize() const { return grid_; }
    void setGridSize(double px) { grid_ = px; }

    // Places what the data tree drags (a field or an expression) on the band under pagePos
    // (pixels from the printable area's top-left), snapped to the grid; the new memo, or nullptr
    // when no band is there. A drop on the canvas comes here.
    Component* dropAt(const QMimeData* mime, QPointF pagePos);

    // The objects of the page in the order Tab walks them: each band, then the objects on it,
    // then the objects on no band.
    QList<Component*> tabOrder() const;
    // Selects the next (or previous) object of tabOrder, round from the last to the first, and
    // scrolls it into sight; nullptr when the page has none.
    Component* selectNext(bool forward);
    // Opens the text of the selected text object in an editor (Enter); true when it was changed.
    // Its "fx" button opens the expression editor over what these sources give.
    bool editText();
    void setExpressionSources(std::function<ExpressionEditor::Sources()> sources) { expressionSources_ = std::move(sources); }
    // ---- clipboard (the application's, so that another designer window pastes it too) ----
    // Copies the selection (a band with its objects); false when nothing is selected.
    bool copySelection();
    // Copies the selection, then deletes it.
    bool cutSelection();
    // Pastes what was copied: bands below the selected band (or the band of the selected object,
    // else below the page's lowest band), objects onto that band (else the page's first band)
    // below what it holds; from the right-click menu, onto the band under the mouse at the mouse.
    // The pasted objects are selected; empty when nothing was pasted, which told() says why.
    // Pasted objects that name a dataset the report does not have are named by told().
    QList<Component*> paste();
    // Whether the host has a dataset of that name besides the report's own (a paste names the
    // objects that name one neither has).
    void setHostDatasets(std::function<bool(const QString&)> has) { hostDatasets_ = std::move(has); }
    // A copy of each selected object beside it (a band's below it), selected.
    QList<Component*> duplicateSelection();
    // Deletes the selection (Delete); false when nothing is selected.
    bool deleteSelection();
    // The commands of the right-click menu, in its order (Edit text, Cut, Copy, Paste,
    // Duplicate, Delete); each is also a key of the canvas.
    QList<QAction*> editActions() const { return editActions_; }

    // Where an object lies in scene coordinates (bands: without their heading).
    QRectF sceneRectOf(Component* object) const;
    // How many objects the page shows (bands included).
    int itemCount() const { return int(items_.size()); }
    // Paint passes of the object items since the canvas was built (for the drag benchmark).
    static int paintCount();

Q_SIGNALS:
    void selectionChanged();
    void zoomChanged(double zoom);
    // The model was edited through the canvas (moved, resized, dropped, deleted).
    void edited();
    // What the status line should say of the command just done (after edited(), when it edited).
    void told(const QString& words);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyZoom(double zoom, QPoint viewportPos);
    // Fits the zoom to the view in the two fitting modes; showPaper scrolls the paper into sight.
    void refit(bool showPaper);
    enum class Drag { None, Move, Resize, Frame };
    Component* objectAt(QPointF scenePos) const;
    int handleAt(QPointF scenePos) const;
    void placeItem(Component* object);
    // Draws the objects whose geometry was set afresh; a band's height moves the bands below.
    void refreshGeometry(const QList<Component*>& objects);
    void updateOverlay();
    double snapped(double v) const { return snap_ ? DesignDocument::snap(v, grid_) : v; }
    void commitDrag();
    // The height a band's handle or Shift+Up may take it down to, from the height it had.
    static double lowestHeight(const Component* band, double was);
    // Says so when a band was kept higher than asked for (its objects reach lower).
    void tellHeld(const QList<Component*>& objects, const QList<QRectF>& asked);
    void nudge(double dx, double dy, bool resize);
    // What an object may fill: its band's size, or the printable area for an object on no band.
    QSizeF roomOf(const Component* object) const;
    void buildEditActions();
    void updateEditActions();
    // Builds the items again and selects the objects of these names.
    void showMade(const QList<Component*>& made);

    DesignDocument& doc_;
    QGraphicsScene* scene_;
    int pageIndex_ = 0;
    std::function<ExpressionEditor::Sources()> expressionSources_;
    QHash<Component*, DesignItem*> items_;
    QList<Component*> selection_;
    SelectionOverlay* overlay_ = nullptr;
    bool snap_ = true;
    double grid_ = 9.4488189;   // 0.25 cm
    QRectF paper_;               // the sheet in scene coordinates
    double zoom_ = 1;
    ZoomMode zoomMode_ = ZoomMode::PageWidth;

    Drag drag_ = Drag::None;
    int handle_ = -1;
    QPointF dragStart_;
    QList<QRectF> startRects_;   // geometry of the selection when the drag began
    QList<QRectF> dragRects_;    // geometry the drag has reached
    QGraphicsRectItem* frame_ = nullptr;   // the frame a drag from an empty place draws
    QList<Component*> frameBase_;          // what stays selected besides (Shift)
    QList<QAction*> editActions_;
    QAction* editTextAct_ = nullptr;
    QAction* pasteAct_ = nullptr;
    std::optional<QPointF> menuAt_;   // where the right-click menu was opened (page pixels)
    bool heldAtFloor_ = false;        // a band's handle was stopped by its objects
    std::function<bool(const QString&)> hostDatasets_;
};

}  // namespace rpt
