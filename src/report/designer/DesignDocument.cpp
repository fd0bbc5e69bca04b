// The designer's edits on the layout model, and the snapshots that undo and redo them.
#include "DesignDocument.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace rpt {

namespace {

constexpr double kBandGap = 18.89765;       // the space above a band where its heading shows (0.5 cm)
constexpr double kBandHeight = 22.67718;    // a new band (0.6 cm)
constexpr double kFieldWidth = 94.48819;    // a dropped field's memo (2.5 cm by 0.5 cm)
constexpr double kFieldHeight = 18.89765;
// Each entry is the whole layout as bytes, so this bounds the memory. With 100 entries held, the
// next edit drops the oldest one.
constexpr size_t kUndoDepth = 100;

// A tolerance in pixels. Callers leave a stored coordinate alone when it reads as unchanged here.
// A NaN difference compares false and so counts as no change.
bool differs(double a, double b) { return std::abs(a - b) > 1e-6; }

// "TfrxMemoView" -> "Memo", "TfrxMasterData" -> "MasterData".
QString baseNameOf(const QString& className)
{
    QString s = className;
    if (s.startsWith(u"Tfrx")) s = s.mid(4);
    // The length test keeps "TfrxView" from ending as an empty name: after the prefix is cut,
    // "View" stays as it is.
    if (s.endsWith(u"View") && s.size() > 4) s.chop(4);
    return s;
}

}  // namespace

// Where a kind stands on the page from top to bottom. The numbers matter only relative to each
// other: addBand() places a new band below those of a lower or equal rank. A value outside the
// switch ranks last, with NotABand.
int bandRank(BandKind kind)
{
    switch (kind) {
    case BandKind::ReportTitle: return 0;
    case BandKind::PageHeader: return 1;
    case BandKind::ColumnHeader: return 2;
    case BandKind::Header: return 3;
    case BandKind::GroupHeader: return 4;
    case BandKind::MasterData: return 5;
    case BandKind::DetailData: return 6;
    case BandKind::SubdetailData: return 7;
    case BandKind::DataBand4: return 8;
    case BandKind::DataBand5: return 9;
    case BandKind::DataBand6: return 10;
    case BandKind::Child: return 11;
    case BandKind::GroupFooter: return 12;
    case BandKind::Footer: return 13;
    case BandKind::ColumnFooter: return 14;
    case BandKind::ReportSummary: return 15;
    case BandKind::PageFooter: return 16;
    case BandKind::Overlay: return 17;
    case BandKind::NotABand: return 18;
    }
    return 18;
}

// A master data band named MasterData1 on the data set Orders reads "MasterData: MasterData1
// (Orders)". A group header has its condition added after that.
QString bandCaption(const Band& band)
{
    QString caption = baseNameOf(band.className()) + QStringLiteral(": ") + band.name();
    if (!band.dataSetName().isEmpty()) caption += QStringLiteral(" (") + band.dataSetName() + u')';
    if (band.kind() == BandKind::GroupHeader && !band.condition().isEmpty()) caption += QStringLiteral(" ") + band.condition();
    return caption;
}

// The layout as it is handed over counts as the saved state, so modified() stays false until an
// edit changes its bytes.
DesignDocument::DesignDocument(Layout& layout, DesignDefaults defaults) : layout_(layout), defaults_(std::move(defaults)), saved_(layout.saveToBytes()) {}

// The flag is tested first because serialising the layout costs far more. The byte comparison lets
// an edit that was undone back to the saved state read as unmodified.
bool DesignDocument::modified() const { return modified_ && layout_.saveToBytes() != saved_; }

void DesignDocument::markSaved()
{
    // To be called once the layout is stored. The undo steps are kept, so undoing an edit made
    // before the save makes the document modified again.
    modified_ = false;
    saved_ = layout_.saveToBytes();
}

// Gives a layout without report pages the skeleton the designer needs, and returns true only if it
// did so. It takes no undo snapshot, so undo cannot go back behind the skeleton.
bool DesignDocument::ensureReportPage()
{
    if (!layout_.pages().isEmpty()) return false;
    Component* root = layout_.root();
    // Attributes that a layout without pages already carries, such as its script, keep their
    // values.
    auto setIfAbsent = [](Component* c, const QString& name, const QString& value) {
        if (!c->has(name)) c->setAttr(name, value);
    };
    setIfAbsent(root, QStringLiteral("DotMatrixReport"), layout_.dotMatrixReport() ? QStringLiteral("True") : QStringLiteral("False"));
    setIfAbsent(root, QStringLiteral("ScriptLanguage"), defaults_.scriptLanguage);
    setIfAbsent(root, QStringLiteral("ScriptText.Text"), QStringLiteral("begin\r\n\r\nend."));
    if (!layout_.dataPage()) {
        Component* data = root->addChild(QStringLiteral("TfrxDataPage"), uniqueName(QStringLiteral("Data")).replace(u'1', QString()));
        data->setInteger(QStringLiteral("Height"), 1000);
        data->setInteger(QStringLiteral("Left"), 0);
        data->setInteger(QStringLiteral("Top"), 0);
        data->setInteger(QStringLiteral("Width"), 1000);
    }
    // An empty ReportPage tests false, so insertPage() takes paper, margins and font from the
    // defaults. The index -1 puts the page at the end, behind the data page.
    insertPage(ReportPage(), -1);
    // The skeleton is where the user starts from: an edit undone comes back to it.
    saved_ = layout_.saveToBytes();
    return true;
}

// ---- undo and redo ----

void DesignDocument::beginEdit()
{
    // Must run before the layout is touched, since these bytes are what undo() returns to. Callers
    // do their refusing checks first, so that a refused edit leaves no step that undoes nothing.
    undo_.push_back(layout_.saveToBytes());
    if (undo_.size() > kUndoDepth) undo_.erase(undo_.begin());
    // The states in redo_ followed from the layout as it was before this edit, so they can no
    // longer be reached.
    redo_.clear();
    // Counts on for undo and redo as well, so an unchanged number means that no step was taken in
    // between.
    ++editSerial_;
    touched();
}

void DesignDocument::touched() { modified_ = true; }

// The layout is read anew from bytes here and in redo(), so look objects up again afterwards
// instead of keeping Component pointers across the call.
bool DesignDocument::undo()
{
    if (undo_.empty()) return false;
    // The present state has to be put away before the load replaces it. The loaded entry is popped
    // only afterwards, because the load reads from it.
    redo_.push_back(layout_.saveToBytes());
    layout_.loadFromBytes(undo_.back());
    undo_.pop_back();
    ++editSerial_;
    touched();
    return true;
}

bool DesignDocument::redo()
{
    if (redo_.empty()) return false;
    // No depth check is needed: redo() gives back only entries that undo() took off, and
    // beginEdit() clears redo_, so both lists together stay within kUndoDepth.
    undo_.push_back(layout_.saveToBytes());
    layout_.loadFromBytes(redo_.back());
    redo_.pop_back();
    ++editSerial_;
    touched();
    return true;
}

// ---- objects ----

QString DesignDocument::uniqueName(const QString& base) const
{
    // Takes the lowest free number: with Memo1 and Memo3 present, "Memo" gives Memo2. The name is
    // not reserved, so add the object before asking for the next one.
    for (int i = 1;; ++i) {
        const QString name = base + QString::number(i);
        if (!layout_.findObject(name)) return name;
    }
}

// The position is in the page's coordinates, as the bands' Left and Top are. QRectF::contains()
// counts the edges, so where two bands touch the later one is hit. Between bands, where the
// headings show, the result is null.
Component* DesignDocument::bandAt(const ReportPage& page, QPointF pos) const
{
    Component* hit = nullptr;
    for (const Band& b : page.bands())
        if (geometry(b.component()).contains(pos)) hit = b.component();   // the last one drawn is on top
    return hit;
}

// With a master data band at 18.90 (height 22.68) and a page footer at 60.47, a new Footer goes to
// 18.90 + 22.68 + 18.90 = 60.47. The page footer then moves down by 22.68 + 18.90 to 102.05.
Component* DesignDocument::addBand(const ReportPage& page, BandKind kind)
{
    const QString cls = bandClassName(kind);
    if (cls.isEmpty() || !page) return nullptr;
    beginEdit();
    const int rank = bandRank(kind);
    // Without a band that prints earlier, the new one starts one gap down, which leaves room for
    // its heading.
    double top = kBandGap;
    QList<Band> later;
    for (const Band& b : page.bands()) {
        // An equal rank counts as printing earlier, so a second master data band goes below the
        // first.
        if (bandRank(b.kind()) <= rank)
            top = std::max(top, b.top() + b.height() + kBandGap);
        else
            later << b;
    }
    // Bands that print after the new one make room below it.
    for (const Band& b : later)
        if (b.top() >= top - kBandGap) b.component()->setNumber(QStringLiteral("Top"), b.top() + kBandHeight + kBandGap);
    // Added only after the loops above, so that the new band does not take part in working out its
    // own place.
    Component* band = page.component()->addChild(cls, uniqueName(baseNameOf(cls)));
    band->setNumber(QStringLiteral("Height"), kBandHeight);
    band->setInteger(QStringLiteral("Left"), 0);
    band->setNumber(QStringLiteral("Top"), top);
    // Paper and margins are in millimetres, bands in pixels. A width of 210 mm with margins of 10
    // mm leaves 190 mm, about 718 pixels.
    band->setNumber(QStringLiteral("Width"), mmToPixels(page.paperWidth() - page.leftMargin() - page.rightMargin()));
    return band;
}

// The rectangle is relative to the band. This takes the undo snapshot itself, so callers such as
// dropField() and addSubreport() add their own changes to the same step. The parent may also be
// something other than a band; that one does not grow.
Component* DesignDocument::addView(Component* band, const QString& className, QRectF rect)
{
    if (!band) return nullptr;
    beginEdit();
    // Inside the band: a view that reaches below or right of it moves up or left (not beyond
    // the band's top-left corner).
    const QRectF area = geometry(band);
    // In a band 22.68 high, a view of height 18.90 dropped at 10 would end at 28.90, so it moves
    // up to 3.78. A view taller than the band goes to 0 and still reaches below it, which the
    // growing further down deals with.
    if (rect.bottom() > area.height()) rect.moveTop(std::max(0.0, area.height() - rect.height()));
    // A band without a width gives no right edge to hold the view to, so its left is kept as
    // asked.
    if (rect.right() > area.width() && area.width() > 0) rect.moveLeft(std::max(0.0, area.width() - rect.width()));
    rect.moveTopLeft(QPointF(std::max(0.0, rect.left()), std::max(0.0, rect.top())));
    // A view higher than its band (a cross-tab on a band of one line) makes the band grow.
    if (bandKindOf(band->className()) != BandKind::NotABand && rect.bottom() > area.height() + 1e-6) {
        // Taken before the height changes, because keepBandGaps() gets the growth from the
        // difference between these rectangles and the new heights.
        const QHash<Component*, QRectF> before = bandsAround({band});
        band->setNumber(QStringLiteral("Height"), rect.bottom());
        keepBandGaps(before);
    }
    // The name comes from the class: a "TfrxMemoView" becomes Memo1, or the next free number.
    Component* v = band->addChild(className, uniqueName(baseNameOf(className)));
    v->setNumber(QStringLiteral("Left"), rect.left());
    v->setNumber(QStringLiteral("Top"), rect.top());
    v->setNumber(QStringLiteral("Width"), rect.width());
    v->setNumber(QStringLiteral("Height"), rect.height());
    switch (viewKindOf(className)) {
    case ViewKind::Memo:
    case ViewKind::SysMemo:
    case ViewKind::RichText:
        v->setAttr(QStringLiteral("Font.Charset"), QStringLiteral("1"));
        v->setAttr(QStringLiteral("Font.Color"), QStringLiteral("0"));
        v->setInteger(QStringLiteral("Font.Height"), defaults_.fontHeight);
        v->setAttr(QStringLiteral("Font.Name"), defaults_.fontName);
        v->setAttr(QStringLiteral("Font.Style"), QStringLiteral("0"));
        // A rich text keeps its document in its property stream, or shows its field's.
        if (viewKindOf(className) != ViewKind::RichText) v->setAttr(QStringLiteral("Text"), QString());
        break;
    case ViewKind::Line:
        v->setAttr(QStringLiteral("Frame.Typ"), QStringLiteral("4"));
        v->setBoolean(QStringLiteral("Diagonal"), true);
        break;
    case ViewKind::Barcode:
    case ViewKind::Barcode2D:
        v->setAttr(QStringLiteral("BarType"), viewKindOf(className) == ViewKind::Barcode ? QStringLiteral("bcCode128") : QStringLiteral("bcCodeQR"));
        v->setAttr(QStringLiteral("Text"), QStringLiteral("12345678"));
        break;
    case ViewKind::CheckBox:
        v->setBoolean(QStringLiteral("Checked"), true);
        v->setAttr(QStringLiteral("CheckStyle"), QStringLiteral("csCheck"));
        break;
    case ViewKind::Gradient:
        v->setAttr(QStringLiteral("BeginColor"), QStringLiteral("16777215"));
        v->setAttr(QStringLiteral("EndColor"), QStringLiteral("0"));
        v->setAttr(QStringLiteral("Style"), QStringLiteral("gsHorizontal"));
        break;
    // Other kinds start with just their name and rectangle.
    default: break;
    }
    return v;
}

// For a query named Query1 with the user name Orders, dropping id stores DataSet "Query1",
// DataSetName "Orders" and the text [Orders."id"].
Component* DesignDocument::dropField(Component* band, const QString& dataset, const QString& field, QPointF pos)
{
    if (!band) return nullptr;
    // The snapshot taken in here covers the whole drop. The attributes below are therefore written
    // directly, since going through setAttrs() would add a second undo step.
    Component* v = addView(band, QStringLiteral("TfrxMemoView"), QRectF(pos, QSizeF(kFieldWidth, kFieldHeight)));
    // Stays the given name when no query carries it as its user name. If several queries do, the
    // last one is taken.
    QString component = dataset;
    for (const Query& q : layout_.queries())
        if (q.userName().compare(dataset, Qt::CaseInsensitive) == 0) component = q.name();
    v->setAttr(QStringLiteral("DataField"), field);
    v->setAttr(QStringLiteral("DataSet"), component);
    v->setAttr(QStringLiteral("DataSetName"), dataset);
    v->setAttr(QStringLiteral("Text"), fieldReference(dataset, field));
    Band b(band);
    // The first field dropped on a data band without a data set binds the band to the field's. A
    // band that is bound already keeps its own, whatever is dropped later.
    if (b.isDataBand() && b.dataSetName().isEmpty()) {
        band->setAttr(QStringLiteral("DataSet"), component);
        band->setAttr(QStringLiteral("DataSetName"), dataset);
    }
    return v;
}

void DesignDocument::removeObject(Component* object)
{
    // The layout's root has no parent and cannot be removed.
    if (!object || !object->parent()) return;
    beginEdit();
    // A band's room closes: the bands below it move up by its height, as when it is made lower.
    if (bandKindOf(object->className()) != BandKind::NotABand) {
        const QHash<Component*, QRectF> before = bandsAround({object});
        // With the height at zero, keepBandGaps() sees the band shrink by all of it and moves up
        // what stood below. This has to come before the removal, because the band is still a key
        // there and its parent is compared.
        object->setNumber(QStringLiteral("Height"), 0);
        keepBandGaps(before);
    }
    object->parent()->removeChild(object);
}

Component* DesignDocument::addSubreport(Component* band, QRectF rect)
{
    const QList<ReportPage> pages = layout_.pages();
    // Checked before addView(), which takes the undo snapshot and changes the band.
    if (!band || pages.isEmpty()) return nullptr;
    Component* view = addView(band, QStringLiteral("TfrxSubreport"), rect);
    // The page goes in with the object: one undo step takes both back.
    const ReportPage last = pages.last();
    // The new page goes directly behind the last report page, with the same paper, margins and
    // font.
    Component* page = insertPage(last, layout_.root()->indexOf(last.component()) + 1);
    // The subreport finds its page by name, so the two must stay in step if the page is renamed.
    view->setAttr(QStringLiteral("Page"), page->name());
    return view;
}

// ---- copy, paste and duplicate ----

namespace {

// The wrapper a piece of layout travels in: a report root holding the copied elements.
constexpr char kPieceHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport>\n";
constexpr char kPieceTail[] = "</TfrxReport>\n";

// Accepts null, so the parent of a component that has none can be passed straight in.
bool isBandComponent(const Component* c) { return c && bandKindOf(c->className()) != BandKind::NotABand; }

// An object inside another of the list (a view on a copied band) goes with that one.
QList<Component*> outermost(const QList<Component*>& objects)
{
    // Keeps the order of the list and drops duplicates. With a band and a memo on it both
    // selected, only the band remains; its subtree brings the memo along. The list must hold no
    // null.
    QList<Component*> out;
    for (Component* c : objects) {
        bool inner = false;
        for (Component* up = c->parent(); up && !inner; up = up->parent()) inner = objects.contains(up);
        if (!inner && !out.contains(c)) out << c;
    }
    return out;
}

}  // namespace

// Writes the outermost objects as a small layout for paste() to read. The report itself is not
// changed: places are adjusted in a parsed copy of the piece.
QByteArray DesignDocument::copyObjects(const QList<Component*>& objects) const
{
    const QList<Component*> outer = outermost(objects);
    if (outer.isEmpty()) return {};
    QByteArray piece(kPieceHead);
    for (const Component* c : outer) piece += c->toXml() + '\n';
    piece += kPieceTail;
    // Objects of several bands keep their places relative to each other: an object on a band is
    // written at its place on the page.
    const auto onBand = [](const Component* c) { return !isBandComponent(c) && isBandComponent(c->parent()); };
    // Bands, and objects that lie on no band, already have places relative to their parent that
    // can stay, so the text needs no second pass.
    if (std::none_of(outer.begin(), outer.end(), onBand)) return piece;
    Layout copy;
    copy.loadFromBytes(piece);
    // The elements were written in the order of outer, so the same index means the same object in
    // both lists.
    const QList<Component*> written = copy.root()->children();
    for (qsizetype i = 0; i < outer.size() && i < written.size(); ++i) {
        if (!onBand(outer[i])) continue;
        const QRectF band = geometry(outer[i]->parent());
        const QRectF at = geometry(outer[i]);
        if (differs(band.left(), 0)) written[i]->setNumber(QStringLiteral("Left"), at.left() + band.left());
        // A memo at 4 on a band that starts at 60.47 is written with Top 64.47. A band at zero
        // leaves the stored value untouched.
        if (differs(band.top(), 0)) written[i]->setNumber(QStringLiteral("Top"), at.top() + band.top());
    }
    // paste() compares the start of the piece with kPieceHead byte for byte, so what saveToBytes()
    // writes here has to begin with those same bytes. A change to either must keep them equal.
    return copy.saveToBytes();
}

// A copy of from and its subtree under parent at index; every object of it whose name the
// report uses already is named anew. No undo snapshot: the callers take it.
Component* DesignDocument::cloneInto(const Component* from, Component* parent, int index)
{
    QString name = from->name();
    // A free name is kept, so an object that was cut gets its old name back. A taken one is
    // replaced by one made from the class, not from the old name: a copy of a memo called Total
    // may become Memo4.
    if (from->isObject() && (name.isEmpty() || layout_.findObject(name))) name = uniqueName(baseNameOf(from->className()));
    // The copy joins the report before its children are handled, so their new names are checked
    // against it too. The parent must not lie inside from, or the recursion would go on copying
    // its own copies.
    Component* copy = parent->addChild(from->className(), from->isObject() ? name : QString(), index);
    // The Name is left out for objects, as it would overwrite the name just chosen.
    for (int i = 0; i < from->attrCount(); ++i)
        if (!from->isObject() || from->attrName(i) != u"Name") copy->setAttr(from->attrName(i), from->attrValue(i));
    for (const Component* child : from->children()) cloneInto(child, copy, -1);
    return copy;
}

namespace {

// The page's printable area (inside its margins), in pixels.
QSizeF printableSize(const ReportPage& page)
{
    // The sides are swapped only if a landscape page is stored upright. 210 by 297 mm becomes 297
    // by 210, while paper stored as 297 by 210 is left so. The margins are not turned with it.
    QSizeF paper(mmToPixels(page.paperWidth()), mmToPixels(page.paperHeight()));
    if (page.landscape() && paper.width() < paper.height()) paper.transpose();
    return {paper.width() - mmToPixels(page.leftMargin() + page.rightMargin()), paper.height() - mmToPixels(page.topMargin() + page.bottomMargin())};
}

// The rectangle the objects cover together (a line's box may have no width or height).
QRectF extentOf(const QList<const Component*>& objects)
{
    // These zeros are replaced by the first object and stand only for an empty list. If they
    // counted, a group starting at 50 would seem to reach back to 0.
    double left = 0, top = 0, right = 0, bottom = 0;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const QRectF r = DesignDocument::geometry(objects[i]).normalized();
        left = i ? std::min(left, r.left()) : r.left();
        top = i ? std::min(top, r.top()) : r.top();
        right = i ? std::max(right, r.right()) : r.right();
        bottom = i ? std::max(bottom, r.bottom()) : r.bottom();
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Whole millimetres at 96 pixels to the inch, for messages: 718.11 gives "190".
QString mmText(double px) { return QString::number(px * 25.4 / 96.0, 'f', 0); }

}  // namespace

// Everything that can refuse the piece comes before beginEdit(), so a refusal changes nothing and
// leaves no undo step. It returns an empty list with the reason in why, if the caller passed one.
QList<Component*> DesignDocument::paste(const QByteArray& piece, const ReportPage& page, Component* band, double grid, std::optional<QPointF> at,
                                        QString* why)
{
    const auto refuse = [why](const QString& text) {
        if (why) *why = text;
        return QList<Component*>();
    };
    if (!page) return refuse(QStringLiteral("There is no page to paste onto."));
    // Checked before parsing, so that an oversized piece costs no more than a look at its length.
    if (piece.size() > kPieceLimit)
        return refuse(QStringLiteral("The clipboard holds %1 MB of objects, more than a paste takes (%2 MB): nothing was pasted.")
                          .arg(QString::number(double(piece.size()) / (1024 * 1024), 'f', 1))
                          .arg(kPieceLimit / (1024 * 1024)));
    if (!piece.startsWith(kPieceHead))
        return refuse(QStringLiteral("The clipboard's objects cannot be read: they are no piece of a report layout. Nothing was pasted."));
    // Read into a layout of its own, so a piece that fails halfway leaves the report as it was.
    // The lists below point into it, so it has to live until the pasting is done.
    Layout parsed;
    try {
        parsed.loadFromBytes(piece);
    } catch (const std::exception& e) {
        return refuse(QStringLiteral("The clipboard's objects cannot be read (%1): nothing was pasted.").arg(QString::fromUtf8(e.what())));
    }
    QList<const Component*> bands, views;
    // Elements that are neither a band nor a view, such as a page, are passed over.
    for (const Component* c : parsed.root()->children()) {
        if (!c->isObject()) continue;
        if (isBandComponent(c)) bands << c;
        else if (viewKindOf(c->className()) != ViewKind::NotAView) views << c;
    }
    if (bands.isEmpty() && views.isEmpty()) return refuse(QStringLiteral("The clipboard holds no objects of a report: nothing was pasted."));
    // Views need a band to go onto, bands do not. A piece holding both still has its bands pasted
    // when no target is given.
    if (!band) views.clear();
    if (bands.isEmpty() && views.isEmpty()) return refuse(QStringLiteral("The page has no band to paste the objects onto: nothing was pasted."));
    // What the page cannot hold is not pasted: the band taking it would grow beyond the page.
    const QSizeF room = printableSize(page);
    // The views are measured as one group because they are pasted together. Of the bands only the
    // height counts, and each is measured singly, not their sum.
    QSizeF size;
    if (!views.isEmpty()) size = extentOf(views).size();
    for (const Component* b : bands) size.setHeight(std::max(size.height(), geometry(b).height()));
    // The test for finite numbers is needed because a NaN would make both comparisons false and
    // get through. Half a pixel is allowed for rounding.
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() > room.width() + 0.5 || size.height() > room.height() + 0.5)
        return refuse(QStringLiteral("The objects on the clipboard take %1 by %2 mm, more than the page's printable area (%3 by %4 mm): nothing was pasted.")
                          .arg(mmText(size.width()), mmText(size.height()), mmText(room.width()), mmText(room.height())));
    beginEdit();
    // The bands go in first, directly below the target. If the views then make the target grow,
    // pasteGroup() moves these new bands down with the others. A target that is no band counts
    // here as none.
    QList<Component*> made = pasteBands(bands, page, isBandComponent(band) ? band : nullptr);
    if (!views.isEmpty()) made << pasteGroup(views, band, grid, at);
    return made;
}

// Copies each outermost object on its own page: a band directly below itself, anything else beside
// itself on the same parent. One undo step covers the whole selection.
QList<Component*> DesignDocument::duplicate(const QList<Component*>& objects, double step)
{
    const QList<Component*> outer = outermost(objects);
    if (outer.isEmpty()) return {};
    beginEdit();
    QList<Component*> made;
    const QList<ReportPage> pages = layout_.pages();
    for (Component* c : outer) {
        // Found by climbing from the object to a report page. An object that is on none, such as a
        // query on the data page, is skipped.
        ReportPage page;
        for (const ReportPage& p : pages)
            for (const Component* up = c->parent(); up && !page; up = up->parent())
                if (up == p.component()) page = p;
        if (!page) continue;
        if (isBandComponent(c))
            made << pasteBands({c}, page, c);
        else
            made << pasteBeside({c}, page, c->parent(), QPointF(step, step), step);
    }
    return made;
}

// Bands below the band given (else the lowest one), one under the other; the bands below move
// down by the room they take.
QList<Component*> DesignDocument::pasteBands(const QList<const Component*>& bands, const ReportPage& page, Component* after)
{
    QList<Component*> made;
    if (bands.isEmpty()) return made;
    // Without a given band, the one whose bottom edge is lowest is taken. On a page without bands
    // it stays null, and the first band goes one gap from the top.
    if (!after)
        for (const Band& b : page.bands())
            if (!after || b.top() + b.height() > geometry(after).bottom()) after = b.component();
    for (const Component* piece : bands) {
        // With the band above ending at 41.57 the new one goes to 60.47. If it is 22.68 high, room
        // is 41.57, so a band that stood at 60.47 moves to 102.05.
        const double top = after ? geometry(after).bottom() + kBandGap : kBandGap;
        const double room = geometry(piece).height() + kBandGap;
        for (const Band& b : page.bands())
            if (b.top() >= top - kBandGap - 1e-6 && b.component() != after) b.component()->setNumber(QStringLiteral("Top"), b.top() + room);
        Component* pageComponent = page.component();
        // Cloned after the others have moved, so that the new band is not moved along. It also
        // stands directly behind its predecessor among the page's children.
        Component* band = cloneInto(piece, pageComponent, after ? pageComponent->indexOf(after) + 1 : -1);
        // The clone brought the Top of its original, which has to be replaced.
        band->setNumber(QStringLiteral("Top"), top);
        made << band;
        // The next band of the list goes below this one, which keeps them in the order given.
        after = band;
    }
    return made;
}

// Objects at their own place on the host (a band or the page itself) moved by offset, inside
// it, on by step while that place is taken.
QList<Component*> DesignDocument::pasteBeside(const QList<const Component*>& views, const ReportPage& page, Component* host, QPointF offset,
                                              double step)
{
    QList<Component*> made;
    if (views.isEmpty() || !host) return made;
    // An object lying on the page itself may use the page's printable area instead of a band's.
    const QSizeF area = isBandComponent(host) ? geometry(host).size() : printableSize(page);
    // Moves but does not resize. The last step wins, so an object larger than the area starts at
    // its top-left corner and juts out on the other side.
    const auto inside = [&area](QRectF r) {
        if (r.right() > area.width()) r.moveLeft(area.width() - r.width());
        if (r.bottom() > area.height()) r.moveTop(area.height() - r.height());
        r.moveTopLeft(QPointF(std::max(0.0, r.left()), std::max(0.0, r.top())));
        return r;
    };
    // Only the top-left corners are compared, since what matters is that a copy does not hide
    // exactly on top of another object. Partly overlapping ones are accepted.
    QList<QPointF> taken;
    for (const Component* c : host->children())
        if (c->isObject() && !isBandComponent(c)) taken << geometry(c).topLeft();
    QList<QRectF> places;
    // With a memo at (10, 10) and a step of 5, the first copy goes to (15, 15); duplicating the
    // same memo again finds that taken and goes to (20, 20). An object held in the corner by
    // inside() no longer moves, so the number of tries is limited and the last place is used.
    for (int tries = 0; tries < 64; ++tries) {
        places.clear();
        bool clash = false;
        for (const Component* v : views) {
            const QRectF r = inside(geometry(v).translated(offset));
            places << r;
            for (const QPointF& t : taken) clash = clash || (std::abs(t.x() - r.left()) < 0.5 && std::abs(t.y() - r.top()) < 0.5);
        }
        if (!clash || step <= 0) break;
        // The objects move on together, so one taken place shifts the whole group and their
        // distances stay, except where inside() holds one back.
        offset += QPointF(step, step);
    }
    for (qsizetype i = 0; i < views.size(); ++i) {
        Component* v = cloneInto(views[i], host, -1);
        const QRectF old = geometry(v);
        if (differs(old.left(), places[i].left())) v->setNumber(QStringLiteral("Left"), places[i].left());
        if (differs(old.top(), places[i].top())) v->setNumber(QStringLiteral("Top"), places[i].top());
        made << v;
    }
    return made;
}

// Objects onto a band together: their top-left at `at`, else below what the band holds (on
// the grid) at their own left; inside the band's width, the band growing to hold them.
QList<Component*> DesignDocument::pasteGroup(const QList<const Component*>& views, Component* band, double grid, std::optional<QPointF> at)
{
    QList<Component*> made;
    if (views.isEmpty() || !band) return made;
    const QRectF extent = extentOf(views);
    const QRectF area = geometry(band);
    QPointF to;
    if (at) {
        to = *at;
    } else {
        double foot = footOfObjects(band);
        // The small amount taken off keeps a foot that is already on the grid from going one line
        // further through rounding. With a grid of 6, 18.0000001 stays 18, while 19 goes to 24.
        if (grid > 0) foot = std::ceil(foot / grid - 1e-6) * grid;
        to = QPointF(extent.left(), foot);
    }
    // A group wider than the band gets a negative left here, which the next line turns into 0.
    if (to.x() + extent.width() > area.width()) to.setX(area.width() - extent.width());
    to = QPointF(std::max(0.0, to.x()), std::max(0.0, to.y()));
    // One offset for the whole group, measured from its common corner, so the objects keep their
    // places relative to each other.
    const QPointF offset = to - extent.topLeft();
    for (const Component* piece : views) {
        Component* v = cloneInto(piece, band, -1);
        const QRectF old = geometry(v);
        if (differs(offset.x(), 0)) v->setNumber(QStringLiteral("Left"), old.left() + offset.x());
        if (differs(offset.y(), 0)) v->setNumber(QStringLiteral("Top"), old.top() + offset.y());
        made << v;
    }
    // The band grows to hold them, and the bands below it move down by as much.
    const double foot = to.y() + extent.height();
    // The band only grows here; room left over is not taken away. The rectangles are read before
    // the height is set, as keepBandGaps() needs them.
    if (isBandComponent(band) && foot > area.height() + 1e-6) {
        const QHash<Component*, QRectF> before = bandsAround({band});
        band->setNumber(QStringLiteral("Height"), foot);
        keepBandGaps(before);
    }
    return made;
}

// Lists pairs of object name and data set name that neither the layout nor the host knows, without
// duplicates and in the order found. Names within the layout are compared regardless of case;
// hostHas may be empty.
QList<QPair<QString, QString>> DesignDocument::unknownDatasets(const QList<Component*>& objects, const std::function<bool(const QString&)>& hostHas) const
{
    QStringList known;
    // An object may refer to a query by its component name or by its user name, so both count as
    // known.
    for (const Query& q : layout_.queries()) known << q.name() << q.userName();
    if (Component* data = layout_.dataPage())
        for (const Component* c : data->children())
            if (c->isObject()) known << c->name() << c->attr(QStringLiteral("UserName"));
    for (const DatasetLink& link : layout_.datasets()) known << link.dataSet << link.dataSetName;
    const auto isKnown = [&](const QString& name) { return known.contains(name, Qt::CaseInsensitive) || (hostHas && hostHas(name)); };
    // A field reference in any property: [Orders."id"], <Orders."id">.
    static const QRegularExpression reference(QStringLiteral("[\\[<]\\s*([A-Za-z_]\\w*)\\s*\\.\\s*\""));
    QList<QPair<QString, QString>> out;
    const auto add = [&out](const QString& object, const QString& dataset) {
        const QPair<QString, QString> entry(object, dataset);
        if (!out.contains(entry)) out << entry;
    };
    for (Component* top : objects) {
        // What lies on the given objects is looked through as well, so passing a band covers the
        // memos on it.
        QList<Component*> all = top->allObjects();
        all.prepend(top);
        for (Component* c : all) {
            // The user's name for the data set comes first; the component name is only used where
            // that is empty.
            QString named = ObjectRef(c).dataSetName();
            if (named.isEmpty()) named = c->attr(QStringLiteral("DataSet"));
            if (!named.isEmpty() && !isKnown(named)) add(c->name(), named);
            for (int i = 0; i < c->attrCount(); ++i)
                for (auto it = reference.globalMatch(c->attrValue(i)); it.hasNext();) {
                    const QString name = it.next().captured(1);
                    if (!isKnown(name)) add(c->name(), name);
                }
        }
    }
    return out;
}

// ---- pages ----

// A report page at rootIndex among the root's children (-1: the end), with the paper, margins
// and font of like (else the defaults'). No undo snapshot: the callers take it.
Component* DesignDocument::insertPage(const ReportPage& like, int rootIndex)
{
    // Pages have a different class in a dot-matrix report, so the layout decides, not the page it
    // is modelled on.
    const QString pageClass = layout_.dotMatrixReport() ? QStringLiteral("TfrxDMPPage") : QStringLiteral("TfrxReportPage");
    Component* page = layout_.root()->addChild(pageClass, uniqueName(QStringLiteral("Page")), rootIndex);
    if (like) {
        const Component* from = like.component();
        for (const char* a : {"Font.Charset", "Font.Color", "Font.Height", "Font.Name", "Font.Style", "PaperWidth", "PaperHeight",
                              "PaperSize", "Orientation", "LeftMargin", "RightMargin", "TopMargin", "BottomMargin"}) {
            const QString name = QString::fromLatin1(a);
            // An attribute the model lacks stays absent instead of being written empty. Nothing
            // outside the list is taken over, so the new page starts without bands.
            if (from->has(name)) page->setAttr(name, from->attr(name));
        }
        return page;
    }
    page->setAttr(QStringLiteral("Font.Charset"), QStringLiteral("1"));
    page->setAttr(QStringLiteral("Font.Color"), QStringLiteral("0"));
    page->setInteger(QStringLiteral("Font.Height"), defaults_.fontHeight);
    page->setAttr(QStringLiteral("Font.Name"), defaults_.fontName);
    page->setAttr(QStringLiteral("Font.Style"), QStringLiteral("0"));
    page->setNumber(QStringLiteral("PaperWidth"), defaults_.paperWidth);
    page->setNumber(QStringLiteral("PaperHeight"), defaults_.paperHeight);
    page->setInteger(QStringLiteral("PaperSize"), defaults_.paperSize);
    for (const char* m : {"LeftMargin", "RightMargin", "TopMargin", "BottomMargin"})
        page->setNumber(QString::fromLatin1(m), defaults_.margin);
    return page;
}

Component* DesignDocument::addPage(int after)
{
    const QList<ReportPage> pages = layout_.pages();
    if (after < 0 || after >= pages.size()) return nullptr;
    beginEdit();
    const ReportPage like = pages[after];
    // The index given counts report pages, while the root may hold other children such as the data
    // page. The place is therefore looked up among the root's children.
    return insertPage(like, layout_.root()->indexOf(like.component()) + 1);
}

bool DesignDocument::removePage(int index)
{
    const QList<ReportPage> pages = layout_.pages();
    // The last report page cannot be removed, so the report keeps at least one.
    if (pages.size() < 2 || index < 0 || index >= pages.size()) return false;
    beginEdit();
    layout_.root()->removeChild(pages[index].component());
    return true;
}

bool DesignDocument::movePage(int index, int delta)
{
    const QList<ReportPage> pages = layout_.pages();
    // Only the sign of delta counts: a page moves by one place, and 0 counts as forward.
    const int to = index + (delta < 0 ? -1 : 1);
    if (index < 0 || index >= pages.size() || to < 0 || to >= pages.size()) return false;
    beginEdit();
    // With the children Data, A and B, moving A on uses B's index 2: once A is out, place 2 is
    // behind B. Moving B back uses A's index 1, which is in front of A.
    Component* root = layout_.root();
    // Taken out, then put in the place of its neighbour (before it going back, after it going on).
    pages[index].component()->moveTo(root, root->indexOf(pages[to].component()));
    return true;
}

// ---- geometry ----

QRectF DesignDocument::geometry(const Component* object)
{
    // Left and Top are relative to the parent. A line may have a negative width or height, so
    // callers that need true edges call normalized() first.
    return QRectF(object->number(QStringLiteral("Left")), object->number(QStringLiteral("Top")),
                  object->number(QStringLiteral("Width")), object->number(QStringLiteral("Height")));
}

Component* DesignDocument::lowestObject(const Component* band)
{
    Component* lowest = nullptr;
    // Valid only once lowest is set. The first object is taken even if its foot is above the
    // band's top, and of equal feet the first one stays.
    double foot = 0;
    for (Component* c : band->children()) {
        if (!c->isObject() || isBandComponent(c) || viewKindOf(c->className()) == ViewKind::NotAView) continue;
        // A line drawn upwards has its foot at its top.
        const QRectF r = geometry(c).normalized();
        if (!lowest || r.bottom() > foot) {
            lowest = c;
            foot = r.bottom();
        }
    }
    return lowest;
}

double DesignDocument::footOfObjects(const Component* band)
{
    const Component* lowest = lowestObject(band);
    // An empty band, or one whose objects all end above it, gives 0.
    return lowest ? std::max(0.0, geometry(lowest).normalized().bottom()) : 0.0;
}

namespace {

// The height a band is given when height is asked for: not lower than its lowest object's
// foot, unless it stood lower than that already (a stored layout's band is not raised by it).
double heightHeld(const Component* band, double height)
{
    const double was = band->number(QStringLiteral("Height"));
    // For a band of 50 whose lowest object ends at 40, asking for 30 gives 40 and asking for 60
    // gives 60. If the band is stored at 30 with the object at 40, asking for 20 leaves it at 30.
    if (height >= was - 1e-6) return height;
    return std::max(height, std::min(was, DesignDocument::footOfObjects(band)));
}

}  // namespace

double DesignDocument::snap(double value, double grid)
{
    // A grid of 0 or less means no snapping. With a grid of 5, 12.6 becomes 15; halves go away
    // from zero, so 7.5 becomes 10.
    if (grid <= 0) return value;
    return std::round(value / grid) * grid;
}

// Call this before changing a band's height and hand the result to keepBandGaps() afterwards. It
// holds every band on the pages of the bands given, as those below must be known too, and is empty
// if no band is among the objects.
QHash<Component*, QRectF> DesignDocument::bandsAround(const QList<Component*>& objects)
{
    QHash<Component*, QRectF> out;
    for (const Component* o : objects) {
        if (bandKindOf(o->className()) == BandKind::NotABand || !o->parent()) continue;
        for (const Band& b : ReportPage(o->parent()).bands()) out.insert(b.component(), geometry(b.component()));
    }
    return out;
}

void DesignDocument::keepBandGaps(const QHash<Component*, QRectF>& before)
{
    // Vertical bands stand side by side: their height moves nothing.
    const auto vertical = [](const Component* b) { return propertyFlag(b, "Vertical"); };
    // Collected first and applied at the end, so that several changes add up: if two bands above a
    // third each grow by 10, the third moves down by 20. What stood below is judged by the old
    // rectangles throughout.
    QHash<Component*, double> shift;
    for (auto r = before.begin(); r != before.end(); ++r) {
        const double delta = r.key()->number(QStringLiteral("Height")) - r.value().height();
        if (!differs(delta, 0) || vertical(r.key())) continue;
        // The bands that stood below it on its page, not those beside it or overlapping it.
        for (auto b = before.begin(); b != before.end(); ++b)
            if (b.key() != r.key() && b.key()->parent() == r.key()->parent() && !vertical(b.key())
                && b.value().top() >= r.value().bottom() - 1e-6)
                shift[b.key()] += delta;
    }
    // Added to the present Top, not the old one, so a move made in the same edit is kept.
    for (auto it = shift.begin(); it != shift.end(); ++it)
        if (differs(it.value(), 0)) it.key()->setNumber(QStringLiteral("Top"), it.key()->number(QStringLiteral("Top")) + it.value());
}

// Objects and rectangles belong together by index; what one list has beyond the other is ignored.
// The whole list is one undo step.
void DesignDocument::setGeometries(const QList<Component*>& objects, const QList<QRectF>& rects, double grid)
{
    beginEdit();
    const QHash<Component*, QRectF> bands = bandsAround(objects);
    for (qsizetype i = 0; i < objects.size() && i < rects.size(); ++i) {
        Component* o = objects[i];
        QRectF r = rects[i];
        // A move snaps just the top-left corner: with a grid of 10, an object 33 wide moved to
        // 12.4 goes to 10 and stays 33 wide. A resize snaps both corners.
        if (grid > 0) {
            const QPointF tl(snap(r.left(), grid), snap(r.top(), grid));
            const QPointF br(snap(r.right(), grid), snap(r.bottom(), grid));
            // A side that was not moved keeps its exact value (a move keeps the size).
            const QRectF old = geometry(o);
            if (differs(r.width(), old.width()) || differs(r.height(), old.height()))
                r = QRectF(tl, br);
            else
                r.moveTopLeft(tl);
        }
        // A band takes only a new Top and Height from its rectangle. Its Left and Width are left
        // as stored.
        const bool band = bandKindOf(o->className()) != BandKind::NotABand;
        const QRectF old = geometry(o);
        if (!band && differs(old.left(), r.left())) o->setNumber(QStringLiteral("Left"), r.left());
        if (differs(old.top(), r.top())) o->setNumber(QStringLiteral("Top"), r.top());
        if (!band && differs(old.width(), r.width())) o->setNumber(QStringLiteral("Width"), std::max(0.0, r.width()));
        // Applied after the snapping, since rounding to the grid could bring the edge above the
        // foot of the lowest object again.
        if (band) r.setHeight(heightHeld(o, r.height()));
        if (differs(old.height(), r.height())) o->setNumber(QStringLiteral("Height"), std::max(0.0, r.height()));
    }
    // Runs after the loop, when the bands have their final heights, so that the shifts of several
    // resized bands are worked out together.
    keepBandGaps(bands);
}

void DesignDocument::setGeometry(Component* object, QRectF rect, double grid) { setGeometries({object}, {rect}, grid); }

void DesignDocument::align(const QList<Component*>& objects, AlignMode mode)
{
    if (objects.size() < 2) return;
    // The first object of the list is the one the others follow. Coordinates are relative to the
    // parent, so objects on different bands get equal distances from the top of their own band.
    const QRectF ref = geometry(objects.first());
    QList<QRectF> rects;
    for (Component* o : objects) {
        QRectF r = geometry(o);
        switch (mode) {
        case AlignMode::Lefts: r.moveLeft(ref.left()); break;
        case AlignMode::Rights: r.moveRight(ref.right()); break;
        case AlignMode::Tops: r.moveTop(ref.top()); break;
        case AlignMode::Bottoms: r.moveBottom(ref.bottom()); break;
        case AlignMode::HorizontalCentres: r.moveCenter(QPointF(ref.center().x(), r.center().y())); break;
        case AlignMode::VerticalCentres: r.moveCenter(QPointF(r.center().x(), ref.center().y())); break;
        case AlignMode::SameWidth: r.setWidth(ref.width()); break;
        case AlignMode::SameHeight: r.setHeight(ref.height()); break;
        }
        rects << r;
    }
    setGeometries(objects, rects);
}

void DesignDocument::moveToBand(Component* view, Component* band, QPointF posInBand)
{
    // A move within the same band is not done here and leaves no undo step. The position is
    // written as given, relative to the new band, without snapping.
    if (!view || !band || view->parent() == band) return;
    beginEdit();
    view->moveTo(band);
    view->setNumber(QStringLiteral("Left"), posInBand.x());
    view->setNumber(QStringLiteral("Top"), posInBand.y());
}

// ---- properties ----

void DesignDocument::setAttr(Component* object, const QString& name, const QString& value) { setAttrs(object, {{name, value}}); }

void DesignDocument::setAttrs(Component* object, const QList<QPair<QString, QString>>& values)
{
    // Values that are there already leave no undo step. Writing an empty value to an absent
    // attribute does count as a change.
    bool changes = false;
    for (const auto& [name, value] : values)
        if (!object->has(name) || object->attr(name) != value) changes = true;
    if (!changes) return;
    beginEdit();
    // Empty unless the object is a band, so the special treatment of Height below applies to bands
    // alone, and keepBandGaps() has nothing to do for the rest.
    const QHash<Component*, QRectF> bands = bandsAround({object});
    for (const auto& [name, value] : values) {
        if (!bands.isEmpty() && name.compare(u"Height", Qt::CaseInsensitive) == 0) {
            bool number = false;
            // A decimal comma is accepted, so "12,5" reads as 12.5. Text that is no number is
            // stored as typed.
            const double asked = QString(value).replace(u',', u'.').toDouble(&number);
            // Only a height that would cut off the band's lowest object is replaced. Otherwise the
            // text is stored as given, not as a number written anew.
            if (number && differs(heightHeld(object, asked), asked)) {
                object->setNumber(name, heightHeld(object, asked));
                continue;
            }
        }
        object->setAttr(name, value);
    }
    keepBandGaps(bands);
}

void DesignDocument::setText(Component* object, const QString& text)
{
    if (View(object).text() == text) return;
    beginEdit();
    writeText(object, text);
}

// dropField() writes this form and writeText() recognises it. The pattern in unknownDatasets()
// matches it as well, so a change here affects all three.
QString DesignDocument::fieldReference(const QString& dataset, const QString& field)
{
    return u'[' + dataset + QStringLiteral(".\"") + field + QStringLiteral("\"]");
}

void DesignDocument::writeText(Component* object, const QString& text)
{
    // Takes no undo snapshot, so the caller must have called beginEdit(). An object stays bound to
    // its field while its text is just that reference: [orders."ID"] keeps the binding to Orders
    // and id, while "No. [Orders."id"]" removes the three attributes.
    View v(object);
    v.setText(text);
    if (v.dataField().isEmpty()) return;
    // Spaces around it and the case of the names change nothing the engine reads.
    if (text.trimmed().compare(fieldReference(v.dataSetName(), v.dataField()), Qt::CaseInsensitive) == 0) return;
    for (const char* a : {"DataField", "DataSet", "DataSetName"}) object->removeAttr(QString::fromLatin1(a));
}

// ---- queries ----

Component* DesignDocument::addQuery(const QString& userName, const QString& sql)
{
    // Queries go onto the data page if there is one, else onto the first report page. With
    // neither, the result is null and no undo step is taken.
    Component* host = layout_.dataPage();
    if (!host) {
        const QList<ReportPage> pages = layout_.pages();
        if (pages.isEmpty()) return nullptr;
        host = pages.first().component();
    }
    beginEdit();
    Component* q = host->addChild(defaults_.queryClass, uniqueName(QStringLiteral("Query")));
    // Without a user name the query goes by its component name, for example Query1.
    q->setAttr(QStringLiteral("UserName"), userName.isEmpty() ? q->name() : userName);
    q->setAttr(QStringLiteral("SQL.Text"), sql);
    const QStringList markers = sqlMarkers(sql);
    if (!markers.isEmpty()) {
        QList<QueryParam> params;
        // The parameters start with a name only; type, expression and value are left to be filled
        // in later.
        for (const QString& m : markers) params << QueryParam{m, {}, {}, {}};
        Query(q).setParams(params);
    }
    return q;
}

QStringList DesignDocument::sqlMarkers(const QString& sql)
{
    // A colon that follows another colon or a word character starts no marker, so a cast such as
    // id::int gives none, and neither does 12:30.
    static const QRegularExpression marker(QStringLiteral("(?<![:\\w]):([A-Za-z_]\\w*)"));
    QStringList out;
    for (auto it = marker.globalMatch(sql); it.hasNext();) {
        const QString name = it.next().captured(1);
        // Each name is listed once, in the spelling and place of its first use: :From followed by
        // :from gives just From.
        if (!out.contains(name, Qt::CaseInsensitive)) out << name;
    }
    return out;
}

void DesignDocument::setQuerySql(Component* query, const QString& sql)
{
    Query q(query);
    if (q.sql() == sql) return;
    beginEdit();
    q.setSql(sql);
    const QList<QueryParam> old = q.params();
    QList<QueryParam> params;
    // The list follows the markers of the new text. A parameter whose name is still used keeps its
    // type, expression, value and old spelling; one no longer used is dropped, and a new marker
    // gets an empty one.
    for (const QString& m : sqlMarkers(sql)) {
        auto it = std::find_if(old.begin(), old.end(), [&](const QueryParam& p) { return p.name.compare(m, Qt::CaseInsensitive) == 0; });
        params << (it != old.end() ? *it : QueryParam{m, {}, {}, {}});
    }
    // The parameters are written only if their number, order or content has changed, so a change
    // elsewhere in the SQL leaves them as stored.
    const bool same = params.size() == old.size() &&
                      std::equal(params.begin(), params.end(), old.begin(), [](const QueryParam& a, const QueryParam& b) {
                          return a.name == b.name && a.dataType == b.dataType && a.expression == b.expression && a.value == b.value;
                      });
    if (!same) q.setParams(params);
}

void DesignDocument::setQueryParams(Component* query, const QList<QueryParam>& params)
{
    // Takes an undo step even if the list is the same. The parameters are not checked against the
    // SQL here; the next change through setQuerySql() fits them to its markers.
    beginEdit();
    Query(query).setParams(params);
}

}  // namespace rpt
