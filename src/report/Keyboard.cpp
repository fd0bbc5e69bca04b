// Enter on a focused tool button presses it.
#include "Keyboard.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QWidget>

namespace rpt {

namespace {

class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        auto* button = qobject_cast<QToolButton*>(watched);
        if (!button || !button->isEnabled()) return false;
        // A menu button opens its menu; any other is clicked.
        if (button->menu() && button->popupMode() != QToolButton::DelayedPopup)
            button->showMenu();
        else
            button->click();
        return true;
    }
};

// Ctrl+Tab types a tab into a text box whose Tab moves on.
class CtrlTabTypes : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Tab || key->modifiers() != Qt::ControlModifier) return false;
        auto* edit = qobject_cast<QPlainTextEdit*>(watched);
        if (!edit || edit->isReadOnly()) return false;
        // The override is taken, so that no shortcut of the window gets the key first.
        event->accept();
        if (event->type() == QEvent::KeyPress) edit->insertPlainText(QStringLiteral("\t"));
        return true;
    }
};

// Draws the focus frame over what the base style draws for the focused field.
class FocusFrameStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element == PE_PanelLineEdit && hasFocus(option, widget) && !insideComplexControl(widget)) frame(option, painter);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if ((control == CC_ComboBox || control == CC_SpinBox) && hasFocus(option, widget)) frame(option, painter);
    }
    // A list or a table shows the focus on its frame too: a table with no current cell shows none.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element == CE_ShapedFrame && qobject_cast<const QAbstractItemView*>(widget) && widget->hasFocus()) frame(option, painter);
    }

private:
    static bool hasFocus(const QStyleOption* option, const QWidget* widget)
    {
        return (option->state & State_HasFocus) || (widget && widget->hasFocus());
    }
    // The line edit inside an editable combo box or a spin box: the box draws the frame.
    static bool insideComplexControl(const QWidget* widget)
    {
        const QWidget* parent = widget ? widget->parentWidget() : nullptr;
        return parent && (parent->inherits("QComboBox") || parent->inherits("QAbstractSpinBox"));
    }
    static void frame(const QStyleOption* option, QPainter* painter)
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(option->palette.color(QPalette::Highlight), 2));
        painter->drawRect(QRectF(option->rect).adjusted(1, 1, -1, -1));
        painter->restore();
    }
};

}  // namespace

void showKeyboardFocus()
{
    if (dynamic_cast<FocusFrameStyle*>(QApplication::style())) return;
    // The proxy takes the base style over; the application owns the proxy.
    QApplication::setStyle(new FocusFrameStyle(QApplication::style()->name()));
}

void tabMovesOn(QPlainTextEdit* edit)
{
    edit->setTabChangesFocus(true);
    edit->installEventFilter(new CtrlTabTypes(edit));
}

void enterPressesToolButtons(QWidget* window)
{
    auto* filter = new EnterPresses(window);
    for (QToolButton* b : window->findChildren<QToolButton*>()) b->installEventFilter(filter);
}

}  // namespace rpt
