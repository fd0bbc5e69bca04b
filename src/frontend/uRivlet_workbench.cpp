// TfmRivlet, the report workbench: the form combo, the report list and its checks, adding a
// report through the new-report dialog (or the input box with isbelow9x), editing it in the
// designer, previewing and deleting it, and the designer's save event.
#include "uRivlet.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

#include "MessageBoxes.h"
#include "Report.h"
#include "ReportRun.h"
#include "RtlExceptions.h"
#include "UTarvoEVAL.h"
#include "budget/RunBudget.h"
#include "model/LayoutForm.h"
#include "designer/DesignDocument.h"
#include "preview/PreviewWindow.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uRivletDefForm.h"

void TfmRivlet::buildWorkbench(QWidget* central, QLayout* layout)
{
    auto* strip = new QWidget(central);
    strip->setObjectName(QStringLiteral("pnlreportforms"));
    auto* sl = new QHBoxLayout(strip);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(new QLabel(QStringLiteral("List of report forms"), strip), 1);
    auto button = [&](const char* name, const QString& text, const QString& hint, void (TfmRivlet::*handler)()) {
        auto* b = new QToolButton(strip);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        connect(b, &QToolButton::clicked, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
        sl->addWidget(b);
        return b;
    };
    // Tab reaches each button, and Enter (or Space) presses the one that has the focus.
    imgnewreport = button("imgnewreport", QStringLiteral("Add"), QStringLiteral("Add new report"), &TfmRivlet::sbtnaddClick);
    imgeditreport = button("imgeditreport", QStringLiteral("Edit"), QStringLiteral("Edit report"), &TfmRivlet::sbtneditClick);
    imgdeletereport = button("imgdeletereport", QStringLiteral("Delete"), QStringLiteral("Delete report"), &TfmRivlet::sbtnremoveClick);
    layout->addWidget(strip);

    lbxReportName = new QListWidget(central);
    lbxReportName->setObjectName(QStringLiteral("lbxReportName"));
    lbxReportName->setToolTip(QStringLiteral("List of available reports"));
    // Enter on a report shows it, as a double click does.
    lbxReportName->installEventFilter(this);
    connect(lbxReportName, &QListWidget::itemClicked, this, [this] { lbxReportNameClick(); });
    connect(lbxReportName, &QListWidget::currentRowChanged, this, [this] { lbxReportNameClick(); });
    connect(lbxReportName, &QListWidget::itemDoubleClicked, this, [this] { guarded([this] { lbxReportNameDblClick(); }); });
    layout->addWidget(lbxReportName);
    static_cast<QVBoxLayout*>(layout)->setStretchFactor(lbxReportName, 1);
}

bool TfmRivlet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lbxReportName && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            guarded([this] { lbxReportNameDblClick(); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

TRivletDefForm* TfmRivlet::RivletDefForm()
{
    // Made once and shown again for each new report.
    if (!defForm_) defForm_ = new TRivletDefForm(this);
    return defForm_;
}

void TfmRivlet::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const ERefused& e) {
        rpt::showBox(this, QMessageBox::Critical, windowTitle(), e.Message());
    } catch (const std::exception& e) {
        // The system's own errors and library errors alike: the application's error box.
        showError(QString::fromUtf8(e.what()));
    }
}

void TfmRivlet::SelectMolvarForm(const QString& text)
{
    MvTransid.clear();
    if (text.isEmpty()) return;
    const qsizetype open = text.lastIndexOf(u'('), close = text.lastIndexOf(u')');
    const QString transid = open >= 0 && close > open ? text.mid(open + 1, close - open - 1) : QString();
    ListReports(transid);
    MvTransid = transid;
}

void TfmRivlet::lbxReportNameClick()
{
    QListWidgetItem* item = lbxReportName->currentItem();
    if (!item || !item->isSelected()) return;
    value = item->text();
    index = lbxReportName->row(item);
}

void TfmRivlet::AddReportToList() { lbxReportName->addItem(value); }

bool TfmRivlet::CheckSelection()
{
    auto plainBox = [this](const QString& text) { rpt::showBox(this, QMessageBox::NoIcon, windowTitle(), text); };
    if (!dbm_ || !dbm_->Connection) {
        plainBox(QStringLiteral("Project not connected."));
        return false;
    }
    if (!dbm_->gf->bIsBelow9x && MvTransid.isEmpty()) {
        plainBox(QStringLiteral("Molvar form is not selected."));
        return false;
    }
    QListWidgetItem* item = lbxReportName->currentItem();
    if ((item && item->isSelected()) || bIsNewReport) return true;
    plainBox(QStringLiteral("Fast form is not selected."));
    return false;
}

void TfmRivlet::bindPreviewParameters()
{
    // The report's preview event: the query parameters from the parameter store.
    report_->setOnPreview([this] {
        if (parser_)
            PrepareReportQueries(
                report_->layout(), [this](const QString& n) { return parser_->GetVarValue(n); }, opts.language);
    });
}

void TfmRivlet::DesignReport()
{
    rpt::DesignDefaults defaults;
    const pConnection c = dbm_->Connection;
    defaults.queryClass = c && c->Driver.compare(u"ado", Qt::CaseInsensitive) == 0 ? QStringLiteral("TfrxADOQuery")
                                                                                    : QStringLiteral("TfrxDBXQuery");
    report_->setOnSaveReport([this](bool saveAs) { return Designer1SaveReport(saveAs); });
    // The query dialog names the parameters the form's record fills when the report runs.
    report_->setOnParamSource([](const QString& queryClass, const rpt::QueryParam& param) {
        return ParamFromStore(queryClass, param) ? QStringLiteral("the form's record") : QString();
    });
    // The preview the designer shows fills the query parameters as every preview does.
    bindPreviewParameters();
    report_->designReport(this, defaults);
}

void TfmRivlet::sbtnaddClick()
{
    bIsNewReport = true;
    const auto reset = qScopeGuard([this] { bIsNewReport = false; });
    if (!CheckSelection()) return;
    if (dbm_->gf->bIsBelow9x) {
        value = QInputDialog::getText(this, QStringLiteral("New report"), QStringLiteral("Please Enter the Caption")).toLower();
        if (value.trimmed().isEmpty()) throw ERefused(QStringLiteral("File Name cann't be left empty!"));
        for (int i = 0; i < lbxReportName->count(); ++i)
            if (lbxReportName->item(i)->text().compare(value, Qt::CaseInsensitive) == 0)
                throw ERefused(QStringLiteral("Report already exists! Please enter valid file name"));
    } else {
        TRivletDefForm* form = RivletDefForm();
        form->CheckDuplicateReport = [this](const QString& caption) {
            QStringList listed;
            for (int i = 0; i < lbxReportName->count(); ++i) listed << lbxReportName->item(i)->text();
            storage_->CheckDuplicateReport(caption, listed);
        };
        if (form->exec() == QDialog::Accepted) {
            value = form->TemplateName;
            opts.output_format = form->TemplateOutputFormat;
        } else {
            value.clear();
            opts.output_format.clear();
        }
    }
    if (value.trimmed().isEmpty()) return;
    AddReportToList();
    if (!DesignNewLayout(value)) {
        value.clear();
        OpenReportByName();
        return;
    }
    // The new report is the one selected: Edit, Delete and Enter work on it next.
    const QList<QListWidgetItem*> added = lbxReportName->findItems(value, Qt::MatchExactly);
    if (!added.isEmpty()) lbxReportName->setCurrentItem(added.last());
}

bool TfmRivlet::DesignNewLayout(const QString& caption)
{
    storage_->InsertReportRow(caption);
    report_->clear();
    report_->setFileName(caption + QStringLiteral(".fr3"));
    report_->setCaption(caption);
    if (opts.output_format == u"dos") report_->setDotMatrixReport(true);
    // Only a save in this designer counts: an earlier edit's save must not link this report.
    fsave = false;
    DesignReport();
    if (fsave) {
        fsave = false;
        storage_->InsertReportLink(caption, MvTransid, opts.output_format);
        return true;
    }
    storage_->DeleteReportRow(caption);
    return false;
}

void TfmRivlet::LoadSelectedReport()
{
    QListWidgetItem* item = lbxReportName->currentItem();
    if (!item) throw Exception(QStringLiteral("No report is selected."));
    value = item->text();
    index = lbxReportName->row(item);
    report_->clearErrors();
    report_->setSilentMode(true);
    try {
        LoadStoredReport(value);
    } catch (...) {
        report_->setSilentMode(false);
        throw;
    }
}

void TfmRivlet::LoadStoredReport(const QString& caption)
{
    // The stored layout is read from memory; no working file is written. Its errors name the
    // report. The report goes by the caption's name (the designer shows it).
    const QByteArray layout = storage_->ReadStoredLayout(caption);
    // A layout that names a parent layout finds it among the project's stored layouts.
    report_->setStoredLayouts([this](const QString& name) -> std::optional<QByteArray> {
        if (!storage_->ReportExists(name)) return std::nullopt;
        return storage_->ReadStoredLayout(name);
    });
    try {
        report_->loadFromBytes(layout, storage_->StoredLayoutName(caption));
    } catch (const rpt::ERunStopped&) {
        throw;   // told to stop while the layout was read: the stop's own words
    } catch (const rpt::ELayoutForm& e) {
        // A document of another kind, or a form of file the reader does not take.
        if (!e.rootElement().isEmpty())
            throw EReportStorageError(QStringLiteral("The stored layout of report '%1' is %2not a report layout: its document is <%3>")
                                          .arg(caption, e.kind().isEmpty() ? QString() : e.kind() + QStringLiteral(", "), e.rootElement()));
        throw EReportStorageError(QStringLiteral("The stored layout of report '%1' cannot be opened: ").arg(caption) + e.Message());
    } catch (const EXmlError& e) {
        QString what = e.Message();
        what.remove(QStringLiteral("Layout XML, "));
        throw EReportStorageError(QStringLiteral("The stored layout of report '%1' is not a readable layout: ").arg(caption) + what);
    } catch (const Exception& e) {
        throw EReportStorageError(QStringLiteral("The stored layout of report '%1' cannot be opened: ").arg(caption) + e.Message());
    }
    // Its previews are titled with the caption wherever they are opened from.
    report_->setCaption(caption);
}

void TfmRivlet::sbtneditClick()
{
    if (!CheckSelection()) return;
    try {
        // The report worked on is the one selected, whatever was clicked or added before.
        lbxReportNameClick();
        storage_->TouchReportRow(value);
        LoadSelectedReport();
        opts.output_format = storage_->GetOutputFormat(MvTransid, value);
        if (opts.output_format == u"dos") report_->setDotMatrixReport(true);
        DesignReport();
    } catch (const std::exception& e) {
        WriteTrace(QStringLiteral("Error in sbtneditClick (EDIT) ") + QString::fromUtf8(e.what()));
        throw;
    }
}

void TfmRivlet::sbtnremoveClick()
{
    if (!CheckSelection()) return;
    // The confirmation names the report that is deleted: the selected one.
    lbxReportNameClick();
    const auto answer = rpt::showBox(
        this, QMessageBox::Question, windowTitle(),
        QStringLiteral("Do you want to delete the report  ") + value + QStringLiteral(" ? Deleted report cannot be retrieved."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    QFile::remove(storage_->DesignerCopyPath(value));
    storage_->DeleteReportRow(value);
    storage_->DeleteReportLink(value);
    delete lbxReportName->takeItem(index);
}

void TfmRivlet::lbxReportNameDblClick()
{
    QListWidgetItem* item = lbxReportName->currentItem();
    if (!item || !item->isSelected()) return;
    try {
        LoadSelectedReport();
        bindPreviewParameters();
        rpt::PreviewWindow* preview = report_->showReport(this);
        // Cancelled in its progress window: the user's own choice, nothing to tell.
        if (!preview && !report_->cancelled()) throw EReportRunError(report_->errorsText().trimmed());
        // The report was read silently, so that the workbench tells its own errors; a failed
        // print or export in the preview is told in a box, as on every other road.
        if (preview) preview->setShowMessages(true);
    } catch (const std::exception& e) {
        WriteTrace(QStringLiteral("Error in lbxReportNameDblClick (PREVIEW) ") + QString::fromUtf8(e.what()));
        throw;
    }
}

bool TfmRivlet::Designer1SaveReport(bool)
{
    // The designer's copy is the file the storage reads: the caption as it is listed, in the
    // session's report folder (whose case is kept).
    report_->saveToFile(storage_->DesignerCopyPath(value));
    storage_->SaveReportToDB(value);
    fsave = true;
    return true;
}
