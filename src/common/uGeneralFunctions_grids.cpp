// Registered buttons, panel borders, class tests, pop-up menus under buttons, the string grid that
// joins continuation rows, layout percentages, text alignment in grid cells and right-to-left
// layout.
#include "uGeneralFunctions.h"

#include <QAbstractButton>
#include <QFrame>
#include <QMenu>
#include <QPainter>
#include <cmath>

#include "RtlStrings.h"
#include "uControls.h"

namespace {

// Marks the lines that DrawBorder adds, so that a later call recognises a panel that already has
// them.
constexpr int kBorderTag = 500;

// Throws for a null control as well as for one without a parent, so the callers can use the
// reference unchecked.
const QWidget& parentOf(const QWidget* wc)
{
    if (!wc || !wc->parentWidget())
        throw Exception(QStringLiteral("The control has no parent control"));
    return *wc->parentWidget();
}

// Rounds half to even (the default rounding mode of the floating-point unit).
double roundHalfEven(double v)
{
    // Follows the current rounding mode of the thread; with the default one 2.5 gives 2 and 3.5
    // gives 4.
    return std::nearbyint(v);
}

// x and y are in the coordinates of the button's parent, as geometry() reports them; for a button
// without a parent they are screen coordinates already. popup() returns at once and does not wait
// for a choice.
void popupAt(QAbstractButton* Btn, QMenu* PopMenu, int x, int y)
{
    const QWidget* parent = Btn->parentWidget();
    const QPoint local(x, y);
    PopMenu->popup(parent ? parent->mapToGlobal(local) : local);
}

}  // namespace

// Caption and action share one index across the two lists, so both must be changed together. The
// returned index is not a lasting handle: unregistering an earlier button moves the later ones
// down by one.
int TGeneralFunctions::ButtonRegister(const QString& cap, const QString& act)
{
    if (!Registered)
        Registered = std::make_unique<TStringList>();
    if (!BtnActions)
        BtnActions = std::make_unique<TStringList>();
    Registered->Add(cap);
    BtnActions->Add(act);
    return BtnActions->Count() - 1;
}

void TGeneralFunctions::ButtonUnRegister(const QString& cap)
{
    if (!Registered || !BtnActions)
        return;
    const int i = Registered->IndexOf(cap);
    if (i < 0)
        return;
    Registered->Delete(i);
    if (i < BtnActions->Count())
        BtnActions->Delete(i);
}

void TGeneralFunctions::DrawBorder(QFrame* pnl, TColor clr, const QString& Edges)
{
    if (!pnl)
        return;
    // One tagged child is enough to leave the panel as it is, so a second call with another colour
    // or other edges changes nothing.
    for (const QObject* child : pnl->children())
        if (child->isWidgetType() && ControlTag(child) == kBorderTag)
            return;
    pnl->setFrameShape(QFrame::NoFrame);
    pnl->setFrameShadow(QFrame::Plain);
    pnl->setLineWidth(0);
    const struct {
        QChar letter;
        TShape::Align align;
    } kEdges[] = {{u'l', TShape::Align::Left},
                  {u't', TShape::Align::Top},
                  {u'r', TShape::Align::Right},
                  {u'b', TShape::Align::Bottom}};
    for (const auto& e : kEdges) {
        // The letters are matched in lower case only: "lb" draws left and bottom, "LB" draws
        // nothing.
        if (!Edges.contains(e.letter))
            continue;
        // The bottom line is silver whatever clr says.
        auto* line = new TShape(pnl, e.align, e.align == TShape::Align::Bottom ? TColor(clSilver) : clr);
        SetControlTag(line, kBorderTag);
    }
}

bool TGeneralFunctions::iswincontrol(const QObject* wc)
{
    // Starts at the object itself and climbs through its parents. The class must be exactly
    // QWidget: a QPushButton does not count, though it derives from it. Null gives false.
    for (const QObject* o = wc; o; o = o->parent())
        if (o->metaObject() == &QWidget::staticMetaObject)
            return true;
    return false;
}

bool TGeneralFunctions::isframe(const QObject* wc)
{
    // The same climb for exactly QFrame, so a QLabel, which derives from it, does not count by
    // itself.
    for (const QObject* o = wc; o; o = o->parent())
        if (o->metaObject() == &QFrame::staticMetaObject)
            return true;
    return false;
}

void TGeneralFunctions::ShowPopupMenu(QAbstractButton* Btn, QMenu* PopMenu)
{
    const QRect g = Btn->geometry();
    // A button at top 100 with height 25 opens its menu at 128, three pixels below its lower edge.
    popupAt(Btn, PopMenu, g.left() + 2, g.top() + g.height() + 3);
}

void TGeneralFunctions::ShowPopupMenuB(QAbstractButton* Btn, QMenu* PopMenu)
{
    ShowPopupMenu(Btn, PopMenu);
}

void TGeneralFunctions::ShowPopupMenuUp(QAbstractButton* Btn, QMenu* PopMenu)
{
    const QRect g = Btn->geometry();
    // The menu's height is estimated at 15 pixels per action plus 10, not measured: with top 100
    // and four actions the menu starts at 30. Separators and hidden actions count too.
    popupAt(Btn, PopMenu, g.left() + 2, g.top() - 10 - 15 * int(PopMenu->actions().size()));
}

// Returns a new grid owned by the caller and leaves the source unchanged. Column texts of a row
// and its continuation rows are joined without a separator.
std::unique_ptr<TStringGrid> TGeneralFunctions::GridConvert(const TStringGrid& sg) const
{
    auto grid = std::make_unique<TStringGrid>();
    const int cols = sg.ColCount();
    const int fixed = sg.FixedRows;
    grid->SetColCount(cols);
    grid->FixedRows = fixed;
    grid->SetRowCount(fixed + 1);
    grid->OnDrawCell = sg.OnDrawCell;
    for (int r = 0; r < fixed; ++r)
        for (int c = 0; c < cols; ++c)
            grid->SetCells(c, r, sg.Cells(c, r));
    for (int c = 0; c < cols; ++c) {
        grid->SetCells(c, 0, sg.Cells(c, 0));
        grid->SetColWidths(c, sg.ColWidths(c));
    }

    // A "1" at the start of the last column makes a row a continuation of the one above. With one
    // fixed row and markers 0, 1, 1, 0 below it, rows 1 to 3 become row 1 and row 4 becomes row 2.
    const auto continues = [&](int row) { return sg.Cells(cols - 1, row).startsWith(u'1'); };
    int dest = fixed;
    for (int r = fixed; r < sg.RowCount(); ++dest) {
        int last = r;
        // Testing starts at the row after r, so the first data row opens a group whatever its
        // marker says.
        while (last + 1 < sg.RowCount() && continues(last + 1))
            ++last;
        // Column 0 of the data rows is not carried over.
        for (int i = 1; i < cols; ++i) {
            const int c = biDirectional ? cols - i : i;
            QString text;
            for (int k = r; k <= last; ++k)
                text += sg.Cells(c, k);
            if (dest >= grid->RowCount())
                grid->SetRowCount(grid->RowCount() + 1);
            grid->SetCells(c, dest, text);
        }
        r = last + 1;
    }
    return grid;
}

void TGeneralFunctions::StoreInPercentage(XmlNode n, const QString& tlhwstr, const QWidget* wc)
{
    const QWidget& parent = parentOf(wc);
    const double height = parent.height(), width = parent.width();
    double parts[4];
    // All four numbers are read before the node is touched, so an exception here leaves its
    // attribute as it was.
    for (int i = 0; i < 4; ++i)
        parts[i] = StrToInt(GetNthString(tlhwstr, i + 1));
    QStringList out;
    for (int i = 0; i < 4; ++i) {
        const double base = (i == 0 || i == 2) ? height : width;   // top, left, height, width
        // Keeps four decimals: a top of 50 in a parent 400 high gives 12.5, and 1 of 3 gives
        // 33.3333.
        out << FloatToStr(roundHalfEven(parts[i] * 100.0 / base * 10000.0) / 10000.0);
    }
    n.SetAttribute(QStringLiteral("ptlhw"), out.join(u','));
}

QString TGeneralFunctions::GetTlhw(const QString& tlhwstr, const QWidget* wc)
{
    if (tlhwstr.isEmpty())
        return QString();
    // Percentages are taken of the contents rectangle, which leaves out the parent's margins,
    // while StoreInPercentage divides by the full size.
    const QRect client = parentOf(wc).contentsRect();
    QStringList out;
    for (int i = 0; i < 4; ++i) {
        const double percent = StrToFloat(GetNthString(tlhwstr, i + 1));
        const double base = (i == 0 || i == 2) ? client.height() : client.width();
        // Rounding rather than truncating recovers whole pixels: 33.3333 percent of 3 is 0.999999
        // and gives 1.
        out << QString::number(int64_t(roundHalfEven(percent * base / 100.0)));
    }
    return out.join(u',');
}

void TGeneralFunctions::AlignTextinGrid(QPainter* PCanvas, int PAlignment, const QRect& PRect,
                                        const QString& ctxt)
{
    // The text-alignment flags place the reference point at the text's left edge (0), its
    // centre (6) or its right edge (2), with the point at the top of the text. The cell's right
    // edge is taken one past its last pixel, as the original rectangles counted it.
    int x;
    Qt::Alignment align;
    switch (PAlignment) {
    case 0: x = PRect.left() + 2; align = Qt::AlignLeft; break;
    case 6: x = (PRect.left() + PRect.right() + 1) / 2; align = Qt::AlignHCenter; break;
    // QRect::right() is the last pixel inside, hence the added one: with left 10 and width 100 the
    // text ends at 108.
    case 2: x = PRect.right() + 1 - 2; align = Qt::AlignRight; break;
    default: return;
    }
    const int y = PRect.top() + 2;
    const int width = PCanvas->fontMetrics().horizontalAdvance(ctxt);
    const int left = align == Qt::AlignLeft ? x : align == Qt::AlignRight ? x - width : x - width / 2;
    PCanvas->save();
    PCanvas->setClipRect(PRect);
    // drawText expects the baseline, so the ascent is added to bring the top of the text to y.
    PCanvas->drawText(left, y + PCanvas->fontMetrics().ascent(), ctxt);
    PCanvas->restore();
}

void TGeneralFunctions::SetBiDiMode(QWidget* wc) const
{
    // Only switches to right-to-left; with the flag off the widget keeps the direction it has.
    if (biDirectional)
        wc->setLayoutDirection(Qt::RightToLeft);
}
