// DesignDocument: the edits the designer makes on a report's own layout model, with undo and
// redo. There is no second model: every edit changes the components of rpt::Layout directly,
// and what the designer shows is drawn from them.
//
// Undo keeps whole snapshots of the layout's bytes, taken before each edit. Restoring one
// reloads the layout, which replaces every component: callers hold object names across an undo,
// never component pointers. A layout that is opened and saved without an edit is written back
// byte for byte; an edit changes only the attributes and elements it touches.
#pragma once
#include "model/Layout.h"
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace rpt {

class Report;

// What a new report gets when the designer opens it empty, and what new objects start with.
struct DesignDefaults {
    QString fontName = QStringLiteral("Arial");
    int fontHeight = -13;            // 13 pixels high
    double margin = 10;              // mm, every side
    double paperWidth = 210, paperHeight = 297;   // A4 (paper size 9), portrait
    int paperSize = 9;
    QString scriptLanguage = QStringLiteral("PascalScript");
    QString queryClass = QStringLiteral("TfrxDBXQuery");   // the kind of query "new query" makes
};

enum class AlignMode { Lefts, Rights, Tops, Bottoms, HorizontalCentres, VerticalCentres, SameWidth, SameHeight };

class DesignDocument {
public:
    explicit DesignDocument(Layout& layout, DesignDefaults defaults = {});

    Layout& layout() { return layout_; }
    const DesignDefaults& defaults() const { return defaults_; }

    // Gives a report without a report page the pages of a new report (a data page and "Page1"
    // with the defaults' paper and margins). Not an edit: it cannot be undone, and a layout that
    // has a report page is left as it is. True when it added them.
    bool ensureReportPage();

    // ---- undo and redo ----
    // Takes the snapshot an edit starts from; every edit below calls it.
    void beginEdit();
    // Counts the snapshots taken and restored: a caller that joins its changes into one edit
    // (the characters typed into a text box) knows by it whether another edit, an undo or a
    // redo came between.
    quint64 editSerial() const { return editSerial_; }
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    bool undo();
    bool redo();
    // Whether the layout differs from what it was when opened or last marked saved: an edit
    // and its undo are no change.
    bool modified() const;
    void markSaved();

    // ---- objects ----
    // A name not yet used in the report: base followed by the lowest free number from 1.
    QString uniqueName(const QString& base) const;
    // The band under a point of the page (pixels from the page's printable top-left), else null.
    Component* bandAt(const ReportPage& page, QPointF pos) const;
    // Adds a band of that kind below the bands that print before it (the later ones move down)
    // with the defaults' height, spanning the printable width.
    Component* addBand(const ReportPage& page, BandKind kind);
    // Adds a view of the class (TfrxMemoView, TfrxLineView, TfrxShapeView, TfrxPictureView,
    // TfrxBarCodeView ...) on a band at rect (pixels within the band), moved up and left as far
    // as it takes to lie inside the band; a band lower than the view grows to its height (the
    // bands below it move down).
    Component* addView(Component* band, const QString& className, QRectF rect);
    // A field dropped on a band: a memo showing [dataset."field"] at pos. A data band that is
    // bound to no dataset yet is bound to this one.
    Component* dropField(Component* band, const QString& dataset, const QString& field, QPointF pos);
    // Removes an object with what it holds; a band removed takes its room with it (the bands
    // below it on its page move up by its height).
    void removeObject(Component* object);
    // A subreport on a band at rect and the new report page it prints (after the last page),
    // as one edit.
    Component* addSubreport(Component* band, QRectF rect);

    // ---- copy, paste and duplicate ----
    // The objects as a piece of layout for the clipboard: bands with the objects on them, and
    // objects; an object whose band is among them goes with its band only. Empty when there is
    // nothing to copy.
    QByteArray copyObjects(const QList<Component*>& objects) const;
    // Pastes a piece of copyObjects as one edit; the new top-level components (empty: nothing was
    // pasted, no edit was made, and why says why). Its bands go on page below `band` (else below
    // the page's lowest band), the bands under them moving down to make room. Its other objects
    // go onto `band` together, their places relative to each other kept: their top-left at `at`
    // (a point of the band) when given, else below what the band holds (on the grid) at their
    // own left; moved left as far as it takes to lie inside the band, which grows to hold them
    // (the bands below it moving down). A name the report uses gets the lowest free number of its
    // kind ("Memo2"); objects need a band to land on. A piece that cannot be read, holds no
    // objects, is larger than kPieceLimit bytes or than the page's printable area is refused.
    QList<Component*> paste(const QByteArray& piece, const ReportPage& page, Component* band, double grid = 0,
                            std::optional<QPointF> at = {}, QString* why = nullptr);
    static constexpr qsizetype kPieceLimit = 16 * 1024 * 1024;
    // The objects among these and on them that name a dataset the report does not have (none of
    // its queries, the datasets of its data page, its list of datasets, nor one hostHas knows),
    // in their dataset properties or a field reference ([dataset."field"], <dataset."field">),
    // as (object, dataset).
    QList<QPair<QString, QString>> unknownDatasets(const QList<Component*>& objects, const std::function<bool(const QString&)>& hostHas) const;
    // Copies of the objects beside them as one edit: an object one step right and down on its
    // own band, a band with its objects below itself.
    QList<Component*> duplicate(const QList<Component*>& objects, double step);

    // ---- pages (indexes into Layout::pages()) ----
    // A new report page after the one at index, with its paper, margins and font; null when
    // there is no page at index.
    Component* addPage(int after);
    // Removes a report page with its bands and objects; false when it is the only one.
    bool removePage(int index);
    // Moves a report page one place back (delta -1) or on (+1); false when it is at that end.
    bool movePage(int index, int delta);

    // ---- geometry (pixels, as stored) ----
    static QRectF geometry(const Component* object);
    // The object on a band that reaches lowest, and how far down it reaches (pixels from the
    // band's top; null and 0 when the band holds none).
    static Component* lowestObject(const Component* band);
    static double footOfObjects(const Component* band);
    // Sets Left/Top/Width/Height; a band keeps its width and left. With grid > 0 the values are
    // snapped to it. Unchanged values keep their text. A band made higher or lower moves the
    // bands that stood below it by as much: the gaps between them stay. A band is not made lower
    // than the foot of its lowest object (one stored lower than that is not raised by it).
    void setGeometry(Component* object, QRectF rect, double grid = 0);
    void setGeometries(const QList<Component*>& objects, const QList<QRectF>& rects, double grid = 0);
    // Lines the objects up on the first one.
    void align(const QList<Component*>& objects, AlignMode mode);
    // Moves a view onto another band (its position becomes relative to the new band).
    void moveToBand(Component* view, Component* band, QPointF posInBand);
    static double snap(double value, double grid);

    // ---- properties ----
    // A band's Height set here moves the bands below it, and stops at its lowest object's foot,
    // as setGeometry does.
    void setAttr(Component* object, const QString& name, const QString& value);
    void setAttrs(Component* object, const QList<QPair<QString, QString>>& values);
    // A memo's text (or a bar code's value), into the attribute the object already uses. An
    // object bound to a field (DataSet, DataField) prints the field, whatever its text says: a
    // text that is no longer the field's reference ([dataset."field"]) drops the binding, so
    // that what is typed is what prints.
    void setText(Component* object, const QString& text);
    // The same without the undo snapshot, for a caller that took it (the inspector joins what is
    // typed in one go into one edit).
    static void writeText(Component* object, const QString& text);
    // What a view bound to the field shows: [dataset."field"].
    static QString fieldReference(const QString& dataset, const QString& field);

    // ---- queries ----
    Component* addQuery(const QString& userName, const QString& sql);
    // The SQL of a query changed: the new text, then the parameter list rebuilt from its ":name"
    // markers (parameters that stay keep their type, expression and value). The host's hook runs
    // after that.
    void setQuerySql(Component* query, const QString& sql);
    void setQueryParams(Component* query, const QList<QueryParam>& params);
    static QStringList sqlMarkers(const QString& sql);

private:
    void touched();
    // The pieces without an undo snapshot: bands below `after` (else the page's lowest band),
    // objects on host at their own place moved by offset (on by step while an object of the host
    // stands there), or as a group at `at` or below what the band holds.
    QList<Component*> pasteBands(const QList<const Component*>& bands, const ReportPage& page, Component* after);
    QList<Component*> pasteBeside(const QList<const Component*>& views, const ReportPage& page, Component* host, QPointF offset, double step);
    QList<Component*> pasteGroup(const QList<const Component*>& views, Component* band, double grid, std::optional<QPointF> at);
    Component* cloneInto(const Component* from, Component* parent, int index);
    // The geometry of every band on the pages of these objects, before they change.
    static QHash<Component*, QRectF> bandsAround(const QList<Component*>& objects);
    // Moves the bands below each band whose height changed since before by as much.
    static void keepBandGaps(const QHash<Component*, QRectF>& before);
    Component* insertPage(const ReportPage& like, int rootIndex);

    Layout& layout_;
    DesignDefaults defaults_;
    std::vector<QByteArray> undo_, redo_;
    quint64 editSerial_ = 0;
    bool modified_ = false;
    QByteArray saved_;   // the layout's bytes when opened or last marked saved
};

// Kind order of bands on a page, top to bottom, as a new band is placed.
int bandRank(BandKind kind);
// The band heading the designer shows ("MasterData: Customers").
QString bandCaption(const Band& band);

}  // namespace rpt
