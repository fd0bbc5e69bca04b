// Two controls of the desktop screens that Qt has no exact counterpart for: the string grid (a
// table whose heading rows are ordinary first rows) and the line shape that draws a panel border.
// Any widget carries the integer "Tag" of the original controls as the dynamic property below.
#pragma once
#include <QTableWidget>
#include <QWidget>
#include <functional>

#include "uGraphics.h"

// The dynamic property that holds a control's tag.
inline constexpr const char* kTagProperty = "Tag";
int ControlTag(const QObject* control);   // 0 when the control has none
void SetControlTag(QObject* control, int tag);

// A grid of text cells addressed as (column, row). The first FixedRows rows are the heading rows
// and the first FixedCols columns the heading columns; both are part of the cells.
class TStringGrid : public QTableWidget {
public:
    explicit TStringGrid(QWidget* parent = nullptr);

    using DrawCellEvent = std::function<void(TStringGrid& grid, int col, int row, const QRect& rect)>;

    int ColCount() const { return columnCount(); }
    void SetColCount(int n) { setColumnCount(n); }
    int RowCount() const { return rowCount(); }
    void SetRowCount(int n) { setRowCount(n); }
    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);
    int ColWidths(int col) const { return columnWidth(col); }
    void SetColWidths(int col, int width) { setColumnWidth(col, width); }

    int FixedRows = 1;
    int FixedCols = 1;
    DrawCellEvent OnDrawCell;   // the screen's own cell painting, when it has one
};

// A shape drawn as a rectangle outline in the pen colour with a clear brush. It keeps itself
// against one edge of its parent (left, top, right or bottom), one pixel thick, also when the
// parent is resized.
class TShape : public QWidget {
public:
    enum class Align { Left, Top, Right, Bottom };
    TShape(QWidget* parent, Align align, TColor penColor);

    Align Alignment() const { return align_; }
    TColor PenColor() const { return pen_; }
    void SetPenColor(TColor color) { pen_ = color; update(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    Align align_;
    TColor pen_;
};
