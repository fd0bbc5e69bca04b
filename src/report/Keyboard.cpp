// Enter on a focused tool button presses it.
#include "Keyboard.h"

#include <QKeyEvent>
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

}  // namespace

void enterPressesToolButtons(QWidget* window)
{
    auto* filter = new EnterPresses(window);
    for (QToolButton* b : window->findChildren<QToolButton*>()) b->installEventFilter(filter);
}

}  // namespace rpt
