#include "uRivlet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cstdio>
#include <optional>

#include "Keyboard.h"
#include "ErrorText.h"
#include "MessageBoxes.h"
#include "Report.h"
#include "budget/RunBudget.h"
#include "QtUiServices.h"
#include "ReportRun.h"
#include "UPassWord.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "UTarvoEVAL.h"
#include "UiServices.h"
#include "preview/PreviewWindow.h"
#include "preview/ProgressWindow.h"
#include "uDBManager.h"
#include "uMvReportInterface.h"
#include "uMvProvider.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

namespace {

bool isTrueText(const QString& s)
{
    const QString l = s.toLower();
    return l == u"t" || l == u"true";
}

// A plan of the arguments for a window made after the GUI application: its display is the
// platform's.
RunPlan planOf(const QStringList& arguments)
{
    RunPlan plan = ReadRunPlan(arguments.value(1));
    plan.display = DisplayAvailable();
    return plan;
}

// The words of a run's failure. A statement that a stop request cancelled at the server fails
// with the server's words ("canceling statement due to user request", "Query execution was
// interrupted"), whichever statement it was: a run told to stop says so instead.
QString failureText(const std::exception& e)
{
    try {
        rpt::RunBudget::throwIfStopRequested();
    } catch (const rpt::ERunStopped& stop) {
        return stop.Message();
    }
    return QString::fromUtf8(e.what());   // the system's own errors carry their message as UTF-8
}

}  // namespace

TfmRivlet::TfmRivlet(const QStringList& arguments, const QString& programFolder, QWidget* parent)
    : TfmRivlet(planOf(arguments), programFolder, parent)
{
}

TfmRivlet::TfmRivlet(const RunPlan& plan, const QString& programFolder, QWidget* parent)
    : QMainWindow(parent), plan_(plan)
{
    programFolder_ = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    if (!programFolder_.endsWith(u'/')) programFolder_ += u'/';
    HasDisplay = plan_.display;
    setWindowTitle(QStringLiteral("Rivlet"));
    buildWindow();
    InitForm();
}

TfmRivlet::~TfmRivlet() { FreeObjects(); }

QString TfmRivlet::programFile(const QString& name) const { return programFolder_ + name; }

void TfmRivlet::buildWindow()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    ProjectPanel = new QWidget(central);
    ProjectPanel->setObjectName(QStringLiteral("ProjectPanel"));
    auto* pl = new QHBoxLayout(ProjectPanel);
    pl->addWidget(new QLabel(QStringLiteral("Choose project name"), ProjectPanel));
    cbApp = new QComboBox(ProjectPanel);
    cbApp->setObjectName(QStringLiteral("cbApp"));
    cbApp->setToolTip(QStringLiteral("List of available projects"));
    cbApp->setPlaceholderText(QStringLiteral("Select project"));
    pl->addWidget(cbApp, 1);
    sbtngo = new QToolButton(ProjectPanel);
    sbtngo->setObjectName(QStringLiteral("sbtngo"));
    sbtngo->setText(QStringLiteral("Go"));
    sbtngo->setToolTip(QStringLiteral("Connect to project"));
    pl->addWidget(sbtngo);
    connect(sbtngo, &QToolButton::clicked, this, [this] { sbtngoClick(); });
    layout->addWidget(ProjectPanel);

    pnlmolvarcaption = new QWidget(central);
    pnlmolvarcaption->setObjectName(QStringLiteral("pnlmolvarcaption"));
    auto* fl = new QHBoxLayout(pnlmolvarcaption);
    fl->addWidget(new QLabel(QStringLiteral("Choose molvar form"), pnlmolvarcaption));
    cbomolvarforms = new QComboBox(pnlmolvarcaption);
    cbomolvarforms->setObjectName(QStringLiteral("cbomolvarforms"));
    fl->addWidget(cbomolvarforms, 1);
    imgLogOut = new QToolButton(pnlmolvarcaption);
    imgLogOut->setObjectName(QStringLiteral("imgLogOut"));
    imgLogOut->setText(QStringLiteral("Logout"));
    imgLogOut->setToolTip(QStringLiteral("Logout from the application"));
    imgLogOut->hide();
    connect(imgLogOut, &QToolButton::clicked, this, [this] { imgLogOutClick(); });
    fl->addWidget(imgLogOut);
    pnlmolvarcaption->hide();
    layout->addWidget(pnlmolvarcaption);
    cbomolvarforms->setToolTip(QStringLiteral("List of available molvar forms"));
    cbomolvarforms->setPlaceholderText(QStringLiteral("Select molvar form"));
    // cbomolvarformsChange: the form chosen from the list.
    connect(cbomolvarforms, &QComboBox::textActivated, this, [this](const QString& text) {
        guarded([&] { SelectMolvarForm(text); });
    });

    buildWorkbench(central, layout);
    setCentralWidget(central);
    rpt::enterPressesToolButtons(this);
}

rpt::PlacementStore TfmRivlet::placementStore()
{
    // Looked up at each use: a logout replaces the settings object.
    rpt::PlacementStore store;
    store.load = [this](const QString& window) { return dbm_ ? dbm_->gf->GetRegistry(window) : QString(); };
    store.save = [this](const QString& window, const QString& text) {
        if (dbm_ && dbm_->gf->MvProps) dbm_->gf->SetRegistry(window, text);
    };
    return store;
}

void TfmRivlet::placeWindow()
{
    if (placed_) return;
    placed_ = true;
    const QRect area = rpt::availableArea();
    rpt::restorePlacement(this, placementStore(), QStringLiteral("workbenchwindow"),
                          QSize(qMin(760, area.width() * 3 / 4), qMin(600, area.height() * 3 / 4)));
}

bool TfmRivlet::confirmExit()
{
    return rpt::showBox(this, QMessageBox::Question, windowTitle(), QStringLiteral("Do you really want to Exit? "),
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void TfmRivlet::closeEvent(QCloseEvent* event)
{
    // Closing the workbench of a session asks what Logout asks; No keeps it open.
    if (isVisible() && dbm_ && dbm_->Connection && !confirmExit()) {
        event->ignore();
        return;
    }
    if (placed_ && isVisible()) rpt::keepPlacement(this, placementStore(), QStringLiteral("workbenchwindow"));
    QMainWindow::closeEvent(event);
}

// ---- start-up, session and shutdown ----

void TfmRivlet::InitForm()
{
    Trace.clear();
    MvTransid.clear();
    fsave = pflag = false;
    Mvr_logfname = programFile(QStringLiteral("Rivletlog.txt"));
    // Only the login road, which offers the connection manager, starts from a connections file
    // created empty. A command line names what to run: a missing file is its error, and a run
    // that fails leaves nothing behind in the start folder.
    dbm_ = std::make_unique<TDBManager>(plan_.argument.isEmpty());
    dbm_->gf->bIsRivlet = true;
    report_ = std::make_unique<rpt::Report>();
    report_->setPlacementStore(placementStore());
    // The progress window with its Cancel only where a person waits: never in an unattended run.
    report_->setShowProgress(plan_.Interactive());
    // The report's windows tell failures in plain words; their whole text goes to the trace.
    report_->setTrace([this](const QString& line) { WriteTrace(QStringLiteral(" Error: ") + line); });
    try {
        TGeneralFunctions::LoadCryptoLibrary();
        AddReportUserFunctions(*report_, dbm_->gf);
    } catch (const Exception& e) {
        if (dbm_->gf->DoDebug && dbm_->gf->DoDebug->Msg) dbm_->gf->DoDebug->Msg(QStringLiteral("uRivlet/") + e.Message());
    }
    parser_.reset();
    bulkprintdoc = false;
    paramstring = plan_.argument;
}

void TfmRivlet::WriteTrace(const QString& text)
{
    if (Trace != u"true") return;
    // The trace can hold values of the run: it is made readable by its owner only, and a file an
    // earlier build left open to others is closed to them.
    QFile f(Mvr_logfname);
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!f.open(QIODevice::Append | QIODevice::Text, ownerOnly)) {
        static bool reported = false;
        if (!reported) {
            reported = true;
            std::fprintf(stderr, "Trace file %s cannot be written\n", qPrintable(Mvr_logfname));
        }
        return;
    }
    if (f.permissions() & ~(ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) f.setPermissions(ownerOnly);
    const QString stamp = FormatDateTime(FormatSettings.ShortDateFormat + u' ' + FormatSettings.LongTimeFormat, Now());
    QTextStream(&f) << stamp << "  " << text << '\n';
}

void TfmRivlet::Terminate(int status, const QString& message)
{
    if (status != 0 && !message.isEmpty() && !ErrorPrinted) {
        ErrorPrinted = true;
        // What is wrong in the program's own sentence; the words of a driver, a server or a
        // library (the compression library's on a damaged layout) follow on a line of their own,
        // the whole text as a box shows it under its details.
        const ErrorText split = SplitErrorText(message);
        std::fprintf(stderr, "rivlet: %s\n", qPrintable(rpt::errorSentence(message)));
        if (!split.detail.isEmpty()) std::fprintf(stderr, "  details: %s\n", qPrintable(split.detail));
    }
    ExitCode = qMax(ExitCode, status);
    if (TerminateRequested) return;
    TerminateRequested = true;
    QPointer<TfmRivlet> self(this);
    QTimer::singleShot(0, qApp, [self] { QCoreApplication::exit(self ? self->ExitCode : 1); });
}

void TfmRivlet::FormShow()
{
    TGeneralFunctions* gf = dbm_->gf;
    bool errorShown = false;   // a box has shown the failure already
    try {
        Errstr.clear();
        if (Ui().TerminateRequested()) {
            // The connection registry has shown why (in a box where one can be seen).
            errorShown = true;
            const QString file = dbm_->Connect ? dbm_->Connect->FilePath() : QStringLiteral("mvapps.xml");
            throw Exception(QStringLiteral("The connections file %1 cannot be read").arg(QDir::toNativeSeparators(file)));
        }
        Projectname = plan_.connect.Projectname;
        source = plan_.connect.source;
        Trace = plan_.connect.Trace;
        WriteTrace(QStringLiteral("Get parameters for connecting app"));
        WriteTrace(QStringLiteral("Parameters :") + MaskArgumentSecrets(paramstring));
        // An argument that cannot run ends here, before any setting, login or connection.
        if (plan_.road == RunRoad::Refused) throw Exception(plan_.error);
        gf->StartPath = QDir::currentPath() + u'/';
        gf->exeverno = QStringLiteral("11.0.0.0");
        ReadPropsXml();
        // A command line without a project leaves the project to be chosen in the window; where no
        // window can be seen, nobody can choose, and the run ends saying why instead of waiting.
        if (!paramstring.isEmpty() && Projectname.trimmed().isEmpty() && !HasDisplay)
            throw Exception(QStringLiteral("The command line names no project, and choosing one needs a display, "
                                           "and %1: give project=<name> as one of its pairs")
                                .arg(plan_.NoDisplayText()));
        if (paramstring.isEmpty()) {
            // The login road needs a window somebody can see; without one the run ends saying so
            // instead of waiting for a login nobody can give.
            if (!HasDisplay)
                throw Exception(QStringLiteral("The login form needs a display, and %1: run the program on a "
                                               "desktop, or name the project and the report on the command line "
                                               "(project=<name>,report=<report>,output=pdf)")
                                    .arg(plan_.NoDisplayText()));
            // A login closed by the user ends the program; one that failed ends it with its
            // error, which the login form has shown.
            if (!ShowLogin()) {
                if (Errstr.isEmpty()) {
                    Terminate(0);
                    return;
                }
                errorShown = true;
                throw Exception(Errstr);
            }
            // The project is the application chosen at the login.
            sessionProject = gf->connectionname;
            InitAppAfterDbConnect();
            ProjectPanel->hide();
            imgLogOut->show();
            LoadFormsOrReports();
        }
        DBConnect();
        // What is left is the workbench (a named project without a report, or one chosen in the
        // panel): where no window can be seen the run ends saying so instead of waiting for a
        // choice nobody can make.
        if (!TerminateRequested && !preview_ && !HasDisplay)
            throw Exception(QStringLiteral("The workbench needs a display, and %1: run the program on a "
                                           "desktop, or name the report and an output on the command line "
                                           "(report=<report>,output=pdf)")
                                .arg(plan_.NoDisplayText()));
        // The panel is laid out only for a window that will show: a run that has ended or shows
        // its preview never shows it, and laying out its labels would load their fonts for nothing.
        if (!TerminateRequested && !preview_) UpdateFormPanel();
    } catch (const std::exception& e) {
        Errstr = failureText(e);
    }
    if (!Errstr.isEmpty()) {
        // The trace keeps the error's own text; stderr tells it as a sentence.
        WriteTrace(Errstr);
        if (!errorShown) ShowFailure(Errstr);
        Terminate(1, Errstr);
        return;
    }
    // The project panel road waits for a choice; a named project without a report stays in the
    // workbench. Both need the window. A run showing its preview ends when that closes.
    if (!TerminateRequested && !preview_) {
        placeWindow();
        show();
    }
}

void TfmRivlet::ReadPropsXml()
{
    TGeneralFunctions* gf = dbm_->gf;
    gf->LoadLocalSettings(programFile(QStringLiteral("mvprops.xml")));
    gf->MvrLocalDB = isTrueText(gf->GetRegistry(QStringLiteral("lds"))) ||
                     isTrueText(gf->GetRegistry(QStringLiteral("connectcloud")));
    gf->IsGetStruct = gf->MvrLocalDB;
    gf->bIsBelow9x = isTrueText(gf->GetRegistry(QStringLiteral("isbelow9x")));
    if (gf->LocalProps.HasAttribute(QStringLiteral("getfrom")))
        gf->structGetFrom = gf->LocalProps.Attribute(QStringLiteral("getfrom"));
    if (gf->LocalProps.HasAttribute(QStringLiteral("setto")))
        gf->structSetTo = gf->LocalProps.Attribute(QStringLiteral("setto"));
    const QString orderby = gf->GetRegistry(QStringLiteral("orderby"));
    gf->listvieworderby = orderby.isEmpty() ? QStringLiteral("modifiedon ") : orderby;
    const QString pagesize = gf->GetRegistry(QStringLiteral("pagesize"));
    gf->pagination_pagesize = 500;
    if (!pagesize.isEmpty()) {
        const int n = StrToInt(pagesize);
        if (n != 0) gf->pagination_pagesize = n;
    }
    gf->pagination_pageno = 0;
    gf->pagination_totalrows = 0;
    gf->GetRegistry(QStringLiteral("picklistmode"));
}

bool TfmRivlet::ShowLogin()
{
    TFPassWord login(dbm_.get(), this);
    login.cblang->hide();
    login.exec();
    if (login.LoginResult == 1) return true;
    Errstr = login.LoginResult == 8 ? QString() : login.LoginError;
    dbm_->gf->AppTerminate = true;
    return false;
}

void TfmRivlet::ShowFailure(const QString& message)
{
    // A run that would have shown a window (the login, the workbench, the designer, a preview)
    // says why it ends in a box as well; an unattended run has only stderr and the trace.
    // Once: a failure the report run has shown reaches the start-up road as well.
    if (failureShown_ || !HasDisplay || !plan_.Interactive()) return;
    failureShown_ = true;
    showError(message);
}

void TfmRivlet::showError(const QString& error)
{
    // The box says what is wrong in the user's words; the driver's own text goes to the trace.
    rpt::showErrorBox(this, windowTitle(), error, [this](const QString& line) { WriteTrace(QStringLiteral(" Error: ") + line); });
}

void TfmRivlet::DBConnect()
{
    cbApp->clear();
    if (dbm_->Connect && dbm_->Connect->xml) {
        const XmlNode root = dbm_->Connect->xml->DocumentElement();
        for (int i = 0; root && i < root.ChildCount(); ++i)
            if (root.Child(i).IsElement()) cbApp->addItem(root.Child(i).NodeName());
    }
    if (!Projectname.trimmed().isEmpty()) {
        pflag = true;
        ConnectToProject(Projectname);
    }
}

void TfmRivlet::ConnectToProject(const QString& ProjectName)
{
    WriteTrace(QStringLiteral(" Executing  ConnectToProject."));
    sessionProject = Trim(ProjectName);
    if (!dbm_->Connection) {
        WriteTrace(QStringLiteral(" Connecting to ") + ProjectName);
        checkProjectDefined(ProjectName);
        dbm_->gf->IntializeLDSObjects(ProjectName);
        // A connection that failed is not kept: the session stays unconnected, so that the
        // project panel connects the next choice instead of preparing the broken one.
        const auto dropConnection = [&] {
            if (dbm_->Connection) dbm_->Disconnect(ProjectName);
            dbm_->Connection = nullptr;
        };
        // What failed, in plain words, then the driver's own text.
        const QString failed = QStringLiteral("Cannot connect to the database of project %1: ").arg(Trim(ProjectName));
        try {
            dbm_->ConnectToDatabase(ProjectName);
            const pConnection c = dbm_->Connection;
            // A local-database session has no connection object of its own: the thin-client
            // service runs its statements.
            if (!c || (!c->dbx && !c->ado && !dbm_->gf->MvrLocalDB) || !dbm_->ErrorStr.isEmpty())
                throw Exception(dbm_->ErrorStr.isEmpty() ? QStringLiteral("the connection was not opened") : dbm_->ErrorStr);
        } catch (const Exception& e) {
            dropConnection();
            throw Exception(failed + e.Message());
        } catch (...) {
            dropConnection();
            throw;
        }
        WriteTrace(QStringLiteral(" Connected with ") + ProjectName);
    }
    InitAppAfterDbConnect();
}

void TfmRivlet::checkProjectDefined(const QString& ProjectName) const
{
    // The registry would go on with an empty record for a name it does not hold and fail later
    // with an error that names another cause; this says what is wrong before anything is made.
    if (dbm_->conXML) return;
    const QString file = dbm_->Connect->FilePath();
    if (!QFileInfo::exists(file))
        throw Exception(QStringLiteral("The connections file mvapps.xml is not in %1.").arg(QDir::toNativeSeparators(QFileInfo(file).absolutePath())));
    const XmlNode root = dbm_->Connect->xml ? dbm_->Connect->xml->DocumentElement() : XmlNode();
    if (!root || !root.FindChild(Trim(ProjectName)))
        throw Exception(QStringLiteral("There is no project named %1 in mvapps.xml.").arg(Trim(ProjectName)));
}

void TfmRivlet::InitAppAfterDbConnect()
{
    TGeneralFunctions* gf = dbm_->gf;
    WriteTrace(QStringLiteral("Exectuing InitAppAfterDbConnect..."));
    if (gf->MvrLocalDB) {
        auto local = std::make_unique<TLocalReportData>(dbm_.get());
        localData_ = local.get();
        reportData_ = std::move(local);
    } else {
        localData_ = nullptr;
        reportData_ = std::make_unique<TXdsReportData>(dbm_->Connection, gf);
    }
    report_->setDataProvider(reportData_.get());
    // The session owns what each preparation creates; the previous ones go with it (the
    // parameter store first, as it works over the provider).
    parser_.reset();
    provider_ = std::make_unique<TMvProvider>(dbm_.get());
    fastpath = gf->StartPath + QStringLiteral("reports/") + (Projectname.isEmpty() ? QString() : Projectname + u'/');
    temppath = gf->StartPath + QStringLiteral("temp/reporttemp/");
    exportpath = gf->StartPath + QStringLiteral("reports/") + (sessionProject.isEmpty() ? QString() : sessionProject + u'/');
    for (const QString& folder : {fastpath, temppath, exportpath})
        if (!QDir().mkpath(folder)) throw EInOutError(QStringLiteral("The folder %1 cannot be created.").arg(QDir::toNativeSeparators(folder)));
    storage_ = std::make_unique<TReportStorage>(dbm_->Connection, gf, dbm_.get());
    storage_->fastpath = fastpath;
    storage_->temppath = temppath;
    // A person's export from a preview proposes the project's report folder, where the command
    // line writes its files.
    report_->setExportFolder(exportpath);
    storage_->WriteTrace = [this](const QString& line) { WriteTrace(line); };

    WriteTrace(QStringLiteral(" Report source :") + source);
    if (!source.trimmed().isEmpty()) {
        WriteTrace(QStringLiteral(" Executing Bulk print "));
        BulkPrint();
        bulkprintdoc = false;
        // The rows' own errors are in the table; the run itself succeeded.
        Errstr.clear();
        Printdocerror.clear();
        WriteTrace(QStringLiteral(" Bulk print executed successfully "));
        if (HasDisplay) setWindowState(windowState() | Qt::WindowMinimized);
        Terminate(0);
        return;
    }
    WriteTrace(QStringLiteral(" Executing Mono print "));
    // The store of report parameters: the transaction evaluator over the session's provider,
    // used only through its variable store.
    parser_ = std::make_unique<TTarvoEVAL>(provider_.get());
    opts = plan_.options;
    for (const TArgPair& p : plan_.parameters) parser_->RegisterVar(p.name, u'c', p.value);
    if (!opts.MvTransid.isEmpty()) MvTransid = opts.MvTransid;
    value = opts.reportname;
    lbxReportName->clear();
    OpenReportByName();
    // A run that failed has traced its error already; it is not traced as executed as well.
    if (Errstr.isEmpty()) WriteTrace(QStringLiteral(" Mono print executed successfully"));
}

void TfmRivlet::LoadFormsOrReports()
{
    if (dbm_->gf->bIsBelow9x)
        ListReports(QString());
    else
        ListMolvarForms();
}

void TfmRivlet::UpdateFormPanel()
{
    if (!dbm_->gf->bIsBelow9x) pnlmolvarcaption->show();
}

void TfmRivlet::ShowMainWindow()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    placeWindow();
    show();
    ProjectPanel->hide();
}

void TfmRivlet::sbtngoClick()
{
    lbxReportName->clear();
    cbomolvarforms->clear();
    MvTransid.clear();
    if (cbApp->currentText().isEmpty()) {
        rpt::showBox(this, QMessageBox::Information, windowTitle(), QStringLiteral("Should Select Project name"));
        return;
    }
    try {
        ConnectToProject(cbApp->currentText());
        LoadFormsOrReports();
    } catch (const std::exception& e) {
        // The system's own errors and library errors alike; none may leave the event loop.
        showError(QString::fromUtf8(e.what()));
    }
}

void TfmRivlet::imgLogOutClick()
{
    if (!confirmExit()) return;
    rpt::keepPlacement(this, placementStore(), QStringLiteral("workbenchwindow"));
    placed_ = false;
    hide();
    FreeObjects();
    InitForm();
    // Showing the window again takes the start-up road anew.
    FormShow();
}

void TfmRivlet::FreeObjects()
{
    report_.reset();
    storage_.reset();
    localData_ = nullptr;
    reportData_.reset();
    parser_.reset();
    provider_.reset();
    dbm_.reset();
}

// ---- report list and run ----

void TfmRivlet::ListMolvarForms()
{
    std::unique_ptr<TXDS> x(dbm_->GetXDS());
    x->SetSqlText(QStringLiteral("select name,caption from tstructs where blobno = 1 order by caption "));
    x->open();
    // Filling the list chooses no form: the user picks one.
    const QSignalBlocker block(cbomolvarforms);
    cbomolvarforms->clear();
    for (; !x->eof(); x->next())
        cbomolvarforms->addItem(x->fieldbyname(QStringLiteral("caption"))->AsString() + u'(' +
                                x->fieldbyname(QStringLiteral("name"))->AsString() + u')');
    cbomolvarforms->setCurrentIndex(-1);
}

void TfmRivlet::ListReports(const QString& transid)
{
    QStringList captions;
    if (!storage_->ListReports(transid, captions)) return;
    lbxReportName->clear();
    lbxReportName->addItems(captions);
}

void TfmRivlet::OpenReportByName()
{
    // The designer waits for somebody to close it: where no window can be seen nobody can, and
    // the run ends before it changes anything.
    if (opts.mode == u"define" && !value.trimmed().isEmpty() && !HasDisplay)
        throw EReportRunError(QStringLiteral("The designer needs a display, and %1: run the program on a "
                                             "desktop, or give an output such as output=pdf to run the report")
                                  .arg(plan_.NoDisplayText()));
    storage_->PurgePlaceholders();
    lbxReportName->clear();
    if (value.trimmed().isEmpty()) {
        if (pflag) {
            ShowMainWindow();
            if (cbomolvarforms->count() == 0 && !dbm_->gf->bIsBelow9x) ListMolvarForms();
        }
        ListReports(MvTransid);
        return;
    }
    if (!storage_->ReportExists(value)) {
        if (bulkprintdoc)
            Printdocerror = QStringLiteral("Report doesn't exists");
        else
            DesignNewReport(value);
        return;
    }
    // Minimizing makes the window native and lays it out (its fonts, its style) even while hidden:
    // worth it only where a person could see the window.
    if (HasDisplay) setWindowState(windowState() | Qt::WindowMinimized);
    RunReport();
}

void TfmRivlet::showPreview()
{
    if (!HasDisplay)
        throw EReportRunError(QStringLiteral("The preview needs a display, and %1: name an output such as output=pdf")
                                  .arg(plan_.NoDisplayText()));
    // The same progress window and Cancel while preparing as the workbench's preview shows; a
    // preparation cancelled there ends the run as closing the preview does.
    bool cancelled = false;
    {
        rpt::ProgressRun progress(nullptr, rpt::ProgressRun::Work::Preparing, report_->showProgress());
        try {
            PrepareReport(*report_, false, Printdocerror);
        } catch (const std::exception&) {
            if (!progress.cancelled()) throw;
            cancelled = true;
        }
    }
    if (cancelled) {
        report_->clearErrors();
        WriteTrace(QStringLiteral("The preview of report %1 was cancelled while it was prepared").arg(value));
        return;
    }
    rpt::PreviewWindow* w = report_->showPreparedReport();
    // The stored report's caption names the window and the files its Export menu proposes.
    w->setReportName(value);
    preview_ = w;
    connect(w, &QObject::destroyed, this, [this] { Terminate(0); });
}

void TfmRivlet::RunReport()
{
    Errstr.clear();
    try {
        // A run that writes its output unattended has one budget, from reading the stored
        // layout to the last byte written (preparation and writing join it). The designer and
        // the preview, which a person ends, have none of their own here.
        std::optional<rpt::RunBudget::Scope> budget;
        if (RunExports(opts)) budget.emplace();
        storage_->TouchReportRow(value);
        LoadStoredReport(value);
        // The engine's silent mode: the preview's print and export run without their dialogs.
        report_->setSilentMode(opts.silentmode == u"true");
        const QString output = opts.output_format.trimmed();
        if (opts.mode == u"define") {
            if (opts.output_format == u"dos") report_->setDotMatrixReport(true);
            DesignReport();
            Terminate(0);
            return;
        }
        PrepareReportQueries(
            report_->layout(), [this](const QString& n) { return parser_->GetVarValue(n); }, opts.language);
        if (localData_) ExecuteQueryAndAssignDataSet();
        if (RunExports(opts)) {
            TExportContext ctx;
            ctx.options = opts;
            ctx.value = value;
            ctx.fastpath = fastpath;
            ctx.startPath = dbm_->gf->StartPath;
            ctx.display = HasDisplay;
            ctx.noDisplay = plan_.NoDisplayText();
            ctx.trace = [g = dbm_->gf](const QString& line) {
                if (g->DoDebug && g->DoDebug->Msg) g->DoDebug->Msg(line);
            };
            // What the engine left out (a chart, a dialog page, a picture it cannot read) is
            // told on stderr and in the trace, whether the output then succeeds or not; a
            // warning of an earlier run (a bulk run's row before) is not told again.
            report_->clearErrors();
            const auto tellWarnings = qScopeGuard([this] {
                for (const QString& w : report_->warnings()) {
                    // A sentence, as the error lines are.
                    const QString line = rpt::asSentence(QStringLiteral("Report %1: Warning: %2").arg(value, w));
                    std::fprintf(stderr, "rivlet: %s\n", qPrintable(line));
                    WriteTrace(line);
                }
            });
            ExportReport(*report_, output, ctx, Printdocerror);
        } else {
            // No mode, mode run without an output or with output preview, and any other mode.
            showPreview();
        }
    } catch (const std::exception& e) {
        Errstr = failureText(e);
    }
    if (!Errstr.isEmpty())
        WriteTrace(QStringLiteral("Error while export to ") + opts.output_format + QStringLiteral("  :") + Errstr);
    // A bulk run goes on with its next row and reads Errstr; it ends the program itself.
    if (bulkprintdoc) return;
    if (!Errstr.isEmpty()) {
        ShowFailure(Errstr);
        Terminate(1, Errstr);
    } else if (!preview_) {
        Terminate(0);
    }
}

void TfmRivlet::ExecuteQueryAndAssignDataSet()
{
    localData_->setReportName(value);
    localData_->clearDatasets();
    ::ExecuteQueryAndAssignDataSet(*report_, *localData_, [g = dbm_->gf](const QString& line) {
        if (g->DoDebug && g->DoDebug->Msg) g->DoDebug->Msg(line);
    });
}

void TfmRivlet::DesignNewReport(const QString& caption)
{
    // Only mode=define opens the designer on a report that is not stored: any other mode ran a
    // report that is not there, which is that run's failure, and an unattended run must never
    // wait for a window. A designer closed ends the run. An error goes up to the session's
    // start-up, which traces it, shows it (in a box where a person would have seen a window) and
    // then ends the program with a failure status (so the run is never traced as executed); it
    // asks for no end here, as an end asked for before the box would close the box at once.
    bIsNewReport = true;
    const auto done = qScopeGuard([this] { bIsNewReport = false; });
    if (opts.mode != u"define")
        throw EReportRunError(QStringLiteral("No report named %1 is stored for this project.").arg(caption));
    if (!dbm_->gf->bIsBelow9x && MvTransid.isEmpty())
        throw EReportRunError(QStringLiteral("Molvar form (transid) is not defined."));
    if (!DesignNewLayout(caption)) value.clear();
    Terminate(0);
}
