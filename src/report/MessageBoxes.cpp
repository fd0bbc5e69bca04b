// The program's message boxes, centred on the window they belong to; failures in plain words.
#include "MessageBoxes.h"

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include "ErrorText.h"

namespace rpt {

namespace {

bool inSight(const QWidget* w) { return w && w->isVisible() && !w->isMinimized(); }

}  // namespace

QWidget* boxOwner(QWidget* parent)
{
    if (parent && inSight(parent->window())) return parent->window();
    if (QWidget* modal = QApplication::activeModalWidget(); inSight(modal)) return modal;
    if (QWidget* active = QApplication::activeWindow(); inSight(active)) return active;
    return nullptr;
}

QMessageBox::StandardButton showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, boxOwner(parent));
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    // Qt centres a dialog on its parent window, and on the screen without one: that is where
    // the box stands. The box is modal to the whole program either way.
    box.setWindowModality(Qt::ApplicationModal);
    return QMessageBox::StandardButton(box.exec());
}

QString errorSentence(const QString& error, const QString& what)
{
    const ErrorText split = SplitErrorText(error);
    if (!split.driverOnly) return split.sentence;
    // Only the driver's words: what was being done, and what they mean where they say it.
    if (!what.isEmpty()) return what + QStringLiteral(": ") + (split.reason.isEmpty() ? QStringLiteral("the database refused it") : split.reason);
    return split.sentence.isEmpty() ? QStringLiteral("The database refused the request") : split.sentence;
}

void showErrorBox(QWidget* parent, const QString& title, const QString& error, const TraceLine& trace, const QString& what)
{
    const ErrorText split = SplitErrorText(error);
    const QString sentence = errorSentence(error, what);
    if (trace) trace(split.detail.isEmpty() ? error.simplified() : split.detail);
    QMessageBox box(QMessageBox::Critical, title, sentence, QMessageBox::Ok, boxOwner(parent));
    box.setWindowModality(Qt::ApplicationModal);
    if (!split.detail.isEmpty()) box.setDetailedText(error.trimmed());
    box.exec();
}

}  // namespace rpt
