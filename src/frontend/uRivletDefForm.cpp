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
    setWindowTitle(QStringLiteral("FastReport"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edFRCaption = new QLineEdit(this);
    edFRCaption->setObjectName(QStringLiteral("edFRCaption"));
    edFRCaption->setToolTip(QStringLiteral("Enter FR template name"));
    edFRCaption->setPlaceholderText(QStringLiteral("Enter FR template name"));
    edFRCaption->installEventFilter(this);
    // Everything typed is shown in lower case.
    connect(edFRCaption, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text == text.toLower()) return;
        const int pos = edFRCaption->cursorPosition();
        edFRCaption->setText(text.toLower());
        edFRCaption->setCursorPosition(pos);
    });
    form->addRow(new QLabel(QStringLiteral("Template name"), this), edFRCaption);
    cbofroutputformat = new QComboBox(this);
    cbofroutputformat->setObjectName(QStringLiteral("cbofroutputformat"));
    cbofroutputformat->setToolTip(QStringLiteral("Choose FastReport output format"));
    cbofroutputformat->setPlaceholderText(QStringLiteral("Choose FR output format"));
    cbofroutputformat->installEventFilter(this);
    form->addRow(new QLabel(QStringLiteral("Output format"), this), cbofroutputformat);
    layout->addLayout(form);
    pnlDesignreport = new QPushButton(QStringLiteral("Design report"), this);
    pnlDesignreport->setObjectName(QStringLiteral("pnlDesignreport"));
    // Enter in the dialog presses it (a field's Enter included); Escape cancels.
    pnlDesignreport->setDefault(true);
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
    lblfrdesignerror = new QLabel(this);
    lblfrdesignerror->setObjectName(QStringLiteral("lblfrdesignerror"));
    lblfrdesignerror->setStyleSheet(QStringLiteral("color: red"));
    lblfrdesignerror->setWordWrap(true);
    layout->addWidget(lblfrdesignerror);
    resize(360, 160);
}

void TRivletDefForm::showEvent(QShowEvent* event)
{
    ResetFields();
    QDialog::showEvent(event);
}

void TRivletDefForm::ResetFields()
{
    edFRCaption->clear();
    lblfrdesignerror->clear();
    FRTemplateName.clear();
    FROutputFormat.clear();
    cbofroutputformat->clear();
    cbofroutputformat->addItems({QStringLiteral("PDF"), QStringLiteral("DOC"), QStringLiteral("HTML"), QStringLiteral("DOCX"),
                                 QStringLiteral("DOS"), QStringLiteral("XLSX")});
    cbofroutputformat->setCurrentIndex(0);
    edFRCaption->setFocus();
}

bool TRivletDefForm::edFRCaptionKeyPress(QChar key)
{
    const bool allowed = key == QChar(u'\b') || (key >= u'0' && key <= u'9') || (key >= u'A' && key <= u'Z') ||
                         (key >= u'a' && key <= u'z');
    // A refused key says why: nothing typed may vanish without a word.
    if (!allowed) {
        lblfrdesignerror->setText(QStringLiteral(" ( special characters are not allowed ) "));
        return false;
    }
    if (edFRCaption->text().trimmed().size() >= kMaxNameLength) {
        if (key != QChar(u'\b')) lblfrdesignerror->setText(QStringLiteral("A report's name has at most %1 characters.").arg(kMaxNameLength));
        return false;
    }
    lblfrdesignerror->clear();
    return true;
}

void TRivletDefForm::edFRCaptionExit() { lblfrdesignerror->clear(); }

bool TRivletDefForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only keys that type a character pass the filters; moving keys (arrows, Home ...) do not.
        const QString text = key->key() == Qt::Key_Backspace ? QStringLiteral("\b") : key->text();
        // Tab moves on, Enter presses the default button, Escape cancels: none is typed.
        const bool command = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Return ||
                             key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape;
        if (text.isEmpty() || command) return false;
        if (watched == cbofroutputformat) return true;   // chosen from the list only
        if (watched == edFRCaption) return !edFRCaptionKeyPress(text.at(0));
    } else if (event->type() == QEvent::FocusOut && watched == edFRCaption) {
        edFRCaptionExit();
    }
    return QDialog::eventFilter(watched, event);
}

void TRivletDefForm::pnlDesignreportClick()
{
    if (edFRCaption->text().trimmed().isEmpty()) throw Exception(QStringLiteral("Template name should not be empty"));
    if (cbofroutputformat->currentText().trimmed().isEmpty()) throw Exception(QStringLiteral("Output format should not be empty"));
    FRTemplateName = edFRCaption->text().trimmed().toLower();
    FROutputFormat = cbofroutputformat->currentText().trimmed().toLower();
    if (CheckDuplicateReport) CheckDuplicateReport(FRTemplateName);
    if (FROutputFormat == u"doc") FROutputFormat = QStringLiteral("msword");
    if (InsertCaption) InsertCaption(FRTemplateName);
    accept();
}
