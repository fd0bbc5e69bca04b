#include "uControls.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QVariant>

int ControlTag(const QObject* control)
{
    return control ? control->property(kTagProperty).toInt() : 0;
}

void SetControlTag(QObject* control, int tag)
{
    control->setProperty(kTagProperty, tag);
}

TStringGrid::TStringGrid(QWidget* parent) : QTableWidget(parent)
{
    setColumnCount(5);
    setRowCount(5);
    // Column widths and row heights are whatever the screen sets, however small.
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setMinimumSectionSize(0);
}

QString TStringGrid::Cells(int col, int row) const
{
    const QTableWidgetItem* it = item(row, col);
    return it ? it->text() : QString();
}

void TStringGrid::SetCells(int col, int row, const QString& text)
{
    if (QTableWidgetItem* it = item(row, col))
        it->setText(text);
    else
        setItem(row, col, new QTableWidgetItem(text));
}

TShape::TShape(QWidget* parent, Align align, TColor penColor)
    : QWidget(parent), align_(align), pen_(penColor)
{
    setAttribute(Qt::WA_TranslucentBackground);
    parent->installEventFilter(this);
    place();
    show();
}

bool TShape::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return false;
}

void TShape::place()
{
    const QRect r = parentWidget()->rect();
    switch (align_) {
    case Align::Left: setGeometry(0, 0, 1, r.height()); break;
    case Align::Top: setGeometry(0, 0, r.width(), 1); break;
    case Align::Right: setGeometry(r.width() - 1, 0, 1, r.height()); break;
    case Align::Bottom: setGeometry(0, r.height() - 1, r.width(), 1); break;
    }
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(ToQColor(pen_));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
