// Answers the modal boxes a dialog shows while a test drives it: message boxes (recorded with
// their icon, text, details and where they stand, answered with the next scripted button or else their default button),
// input boxes (answered with the next scripted text, or cancelled when none is left) and any
// other modal dialog (handed to onDialog, or rejected).

#pragma once
#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>

// An earlier program end (QCoreApplication::exit, as the main window asks for it) leaves every
// later modal loop returning at once; running the application loop once clears that.
inline void ClearPendingQuit()
{
    QCoreApplication::processEvents();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

class DialogDriver {
public:
    struct Box {
        QMessageBox::Icon icon;
        QString text;
        QString details;   // the text behind "Show Details"
        QRect frame;       // where it stood on the screen
    };

    DialogDriver()
    {
        ClearPendingQuit();
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    QList<Box> boxes;
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QString> inputs;
    std::function<void(QDialog*)> onDialog;
    // Called with each message box before it is answered.
    std::function<void(QMessageBox*)> onBox;

    QStringList texts() const
    {
        QStringList out;
        for (const Box& b : boxes) out << b.text;
        return out;
    }
    QString last() const { return boxes.isEmpty() ? QString() : boxes.last().text; }

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes.append({box->icon(), box->text(), box->detailedText(), box->geometry()});
            if (onBox) onBox(box);
            QAbstractButton* button = box->defaultButton();
            if (!answers.empty()) {
                button = box->button(answers.front());
                answers.pop_front();
            }
            if (!button) button = box->buttons().value(0);
            if (button) button->click();
        } else if (auto* in = qobject_cast<QInputDialog*>(w)) {
            if (inputs.empty()) {
                in->reject();
            } else {
                in->setTextValue(inputs.front());
                inputs.pop_front();
                in->accept();
            }
        } else if (auto* d = qobject_cast<QDialog*>(w)) {
            // Once per dialog: the handler may itself wait for boxes the driver answers.
            handled_.removeAll(nullptr);
            for (const QPointer<QDialog>& h : handled_)
                if (h == d) return;
            handled_.append(d);
            if (onDialog)
                onDialog(d);
            else
                d->reject();
        }
    }

    QTimer timer_;
    QList<QPointer<QDialog>> handled_;
};
