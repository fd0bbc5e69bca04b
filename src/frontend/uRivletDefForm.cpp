/*
 * Collects a report name and an output format in a modal-style form and hands them to the host
 * through two optional callbacks. Showing the dialog resets every field. While the user types, the
 * event filter passes each character key for the name to a check that accepts or refuses it, and a
 * text handler lowers the case of what got in. The button's handler then checks both fields,
 * stores the results, lets the host object by raising an exception, and only after that closes the
 * dialog as accepted.
 */
#include "uRivletDefForm.h"
#include "MessageBoxes.h"

#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "ErrorText.h"
#include "RtlExceptions.h"

TRivletDefForm::TRivletDefForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("RivletDefForm"));
    setWindowTitle(QStringLiteral("New report"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edTemplateCaption = new QLineEdit(this);
    edTemplateCaption->setObjectName(QStringLiteral("edTemplateCaption"));
    edTemplateCaption->setToolTip(QStringLiteral("Enter report template name"));
    edTemplateCaption->setPlaceholderText(QStringLiteral("Enter report template name"));
    // The filter lets eventFilter see each key before the field does, so a refused character never
    // enters the text.
    edTemplateCaption->installEventFilter(this);
    // Everything typed is shown in lower case.
    connect(edTemplateCaption, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Text already in lower case is left alone, since setText would clear the undo history and
        // move the cursor. setText does not emit textEdited, so the handler does not call itself.
        if (text == text.toLower()) return;
        const int pos = edTemplateCaption->cursorPosition();
        edTemplateCaption->setText(text.toLower());
        // setText leaves the cursor at the end. Typing "B" between "a" and "c" gives "aBc" with
        // the cursor at 2; without this line it would jump to 3.
        edTemplateCaption->setCursorPosition(pos);
    });
    form->addRow(new QLabel(QStringLiteral("Template name"), this), edTemplateCaption);
    cbooutputformat = new QComboBox(this);
    cbooutputformat->setObjectName(QStringLiteral("cbooutputformat"));
    cbooutputformat->setToolTip(QStringLiteral("Choose report output format"));
    cbooutputformat->setPlaceholderText(QStringLiteral("Choose report output format"));
    cbooutputformat->installEventFilter(this);
    form->addRow(new QLabel(QStringLiteral("Output format"), this), cbooutputformat);
    layout->addLayout(form);
    pnlDesignreport = new QPushButton(QStringLiteral("Design report"), this);
    pnlDesignreport->setObjectName(QStringLiteral("pnlDesignreport"));
    // Enter in the dialog presses it (a field's Enter included); Escape cancels.
    pnlDesignreport->setDefault(true);
    // Exceptions must not leave a slot for Qt's event loop, so they are caught here. One raised
    // before accept() leaves the dialog open with its fields as typed.
    connect(pnlDesignreport, &QPushButton::clicked, this, [this] {
        try {
            pnlDesignreportClick();
        } catch (const std::exception& e) {
            // The dialog's refusals and the report-name check's are the system's own texts: shown
            // as worded. A database failure of the check says what failed, its driver's words behind.
            const QString text = QString::fromUtf8(e.what());
            if (SplitErrorText(text).detail.isEmpty())
                rpt::showBox(this, QMessageBox::Critical, windowTitle(), text);
            else
                rpt::showErrorBox(this, windowTitle(), text);
        }
    });
    layout->addWidget(pnlDesignreport);
    lbldesignerror = new QLabel(this);
    lbldesignerror->setObjectName(QStringLiteral("lbldesignerror"));
    lbldesignerror->setStyleSheet(QStringLiteral("color: red"));
    lbldesignerror->setWordWrap(true);
    layout->addWidget(lbldesignerror);
    resize(360, 160);
}

void TRivletDefForm::showEvent(QShowEvent* event)
{
    // The accepted values outlast the closing of the dialog but not its next showing, so the host
    // has to read them in between.
    ResetFields();
    QDialog::showEvent(event);
}

void TRivletDefForm::ResetFields()
{
    edTemplateCaption->clear();
    lbldesignerror->clear();
    TemplateName.clear();
    TemplateOutputFormat.clear();
    // Emptied first, because the dialog can be shown repeatedly and addItems would otherwise
    // append the formats again.
    cbooutputformat->clear();
    cbooutputformat->addItems({QStringLiteral("PDF"), QStringLiteral("DOC"), QStringLiteral("HTML"), QStringLiteral("DOCX"),
                                 QStringLiteral("DOS"), QStringLiteral("XLSX")});
    cbooutputformat->setCurrentIndex(0);
    edTemplateCaption->setFocus();
}

bool TRivletDefForm::edTemplateCaptionKeyPress(QChar key)
{
    // Only ASCII letters and digits pass, so a blank, an underscore or an accented letter is
    // refused. Backspace arrives as '\b' from eventFilter.
    const bool allowed = key == QChar(u'\b') || (key >= u'0' && key <= u'9') || (key >= u'A' && key <= u'Z') ||
                         (key >= u'a' && key <= u'z');
    // A refused key says why: nothing typed may vanish without a word.
    if (!allowed) {
        lbldesignerror->setText(QStringLiteral(" ( special characters are not allowed ) "));
        return false;
    }
    // The key is not yet in the text here: at 40 characters another letter passes and makes 41, at
    // 41 it is refused.
    if (edTemplateCaption->text().trimmed().size() >= kMaxNameLength) {
        if (key != QChar(u'\b')) lbldesignerror->setText(QStringLiteral("A report's name has at most %1 characters.").arg(kMaxNameLength));
        return false;
    }
    lbldesignerror->clear();
    return true;
}

void TRivletDefForm::edTemplateCaptionExit() { lbldesignerror->clear(); }

bool TRivletDefForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only keys that type a character pass the filters; moving keys (arrows, Home ...) do not.
        const QString text = key->key() == Qt::Key_Backspace ? QStringLiteral("\b") : key->text();
        // Tab moves on, Enter presses the default button, Escape cancels: none is typed.
        const bool command = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Return ||
                             key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape;
        // Returning false hands the key on to the field. The empty test also guards text.at(0)
        // below.
        if (text.isEmpty() || command) return false;
        if (watched == cbooutputformat) return true;   // chosen from the list only
        // The negation is needed because the key check returns true to accept, while an event
        // filter returns true to swallow the event.
        if (watched == edTemplateCaption) return !edTemplateCaptionKeyPress(text.at(0));
    } else if (event->type() == QEvent::FocusOut && watched == edTemplateCaption) {
        edTemplateCaptionExit();
    }
    return QDialog::eventFilter(watched, event);
}

void TRivletDefForm::pnlDesignreportClick()
{
    if (edTemplateCaption->text().trimmed().isEmpty()) throw Exception(QStringLiteral("Template name should not be empty"));
    if (cbooutputformat->currentText().trimmed().isEmpty()) throw Exception(QStringLiteral("Output format should not be empty"));
    TemplateName = edTemplateCaption->text().trimmed().toLower();
    TemplateOutputFormat = cbooutputformat->currentText().trimmed().toLower();
    // A raise here skips InsertCaption and accept(), yet TemplateName is already set, so the
    // stored values count only once the dialog was accepted.
    if (CheckDuplicateReport) CheckDuplicateReport(TemplateName);
    // The whole word is compared, so "doc" becomes "msword" while "docx" stays. It precedes
    // InsertCaption, which therefore finds the final format in place.
    if (TemplateOutputFormat == u"doc") TemplateOutputFormat = QStringLiteral("msword");
    if (InsertCaption) InsertCaption(TemplateName);
    accept();
}
