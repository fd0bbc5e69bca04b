#include "QtUiServices.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "ErrorText.h"
#include "MessageBoxes.h"
#include "RunPlan.h"

namespace {

// The window a box or dialog belongs to: the modal dialog or window the user works in, when it
// is in sight; none centres it on the screen.
QWidget* owner() { return rpt::boxOwner(nullptr); }

QString title() { return QApplication::applicationName().isEmpty() ? QStringLiteral("Rivlet") : QApplication::applicationName(); }

}  // namespace

TQtUi::~TQtUi()
{
    if (busy_) QApplication::restoreOverrideCursor();
}

void TQtUi::ShowMessage(const QString& text) { rpt::showBox(nullptr, QMessageBox::Information, title(), text); }

void TQtUi::ShowError(const QString& text)
{
    // The business layer's messages are the system's own texts: a plain one is shown as it is
    // worded; one that carries a driver's words shows its sentence with the words behind details.
    if (SplitErrorText(text).detail.isEmpty())
        rpt::showBox(nullptr, QMessageBox::Critical, title(), text);
    else
        rpt::showErrorBox(nullptr, title(), text);
}

bool TQtUi::Confirm(const QString& text, bool defaultYes)
{
    return rpt::showBox(nullptr, QMessageBox::Question, title(), text, QMessageBox::Yes | QMessageBox::No,
                        defaultYes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

UiAnswer TQtUi::RetryAbort(const QString& text, UiAnswer defaultAnswer)
{
    // Escape answers Abort (the box's one rejecting button).
    return rpt::showBox(nullptr, QMessageBox::Warning, title(), text, QMessageBox::Retry | QMessageBox::Abort,
                        defaultAnswer == UiAnswer::Abort ? QMessageBox::Abort : QMessageBox::Retry) == QMessageBox::Retry
               ? UiAnswer::Retry
               : UiAnswer::Abort;
}

bool TQtUi::InputBox(const QString& caption, const QString& prompt, QString& value)
{
    bool ok = false;
    const QString typed = QInputDialog::getText(owner(), caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok) value = typed;
    return ok;
}

bool TQtUi::ChooseFile(FileDialogKind kind, QString& fileName)
{
    const QString chosen = kind == FileDialogKind::Open ? QFileDialog::getOpenFileName(owner(), QString(), fileName)
                                                        : QFileDialog::getSaveFileName(owner(), QString(), fileName);
    if (chosen.isEmpty()) return false;
    fileName = chosen;
    return true;
}

void TQtUi::SetBusy(bool busy)
{
    // Set and cleared in pairs; a second "busy" does not stack a cursor that one "done" leaves.
    if (busy == busy_) return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TQtUi::RequestTerminate()
{
    // As the platform's own end request: the program ends once control is back in its event loop
    // (the code that asked goes on until then), with a failure status.
    if (terminate_) return;
    terminate_ = true;
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
}

bool DisplayAvailable()
{
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal";
}

bool InstallUiServices(const RunPlan& plan, bool hasDisplay)
{
    const bool dialogs = hasDisplay && plan.Interactive();
    if (dialogs)
        SetUi(std::make_unique<TQtUi>());
    else
        SetUi(std::make_unique<NonInteractiveUi>());
    return dialogs;
}
