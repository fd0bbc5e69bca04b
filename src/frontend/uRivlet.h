// TfmRivlet: the main window and the spine of the program. It owns the session (database
// manager, report storage, parameter store), takes the road of the run plan (RunPlan.h) at its
// first showing (login, a project named on the command line, the project panel), prepares a
// session after a connection and there runs the report the command line names
// (InitAppAfterDbConnect: OpenReportByName, RunReport; or, with a source table, the report of
// every pending row of it: the bulk run) and ends the program.
// Without a report to run it is the report workbench: a Molvar form is chosen, its reports are
// listed, and reports are added (the new-report dialog), designed, previewed and deleted
// (uRivlet_workbench.cpp).
//
// An unattended run that fails ends with a non-zero exit status and its error on stderr, besides
// the trace line; ExitCode holds the status main returns.
#pragma once
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "CommandLine.h"
#include "RunPlan.h"
#include "ReportStorage.h"
#include "RtlExceptions.h"
#include "WindowPlacement.h"

class QComboBox;
class QLabel;
class QListWidget;
class QToolButton;
class QWidget;
class TDBManager;
class TMvProvider;
class TTarvoEVAL;
class TLocalReportData;
class TRivletDefForm;
struct TXFieldValue;
namespace rpt {
class DataProvider;
class Report;
}

// A refusal in the system's own words (a report name the add refuses): the window's error box
// shows its text as worded, punctuation and all, where other errors become plain sentences.
RIVLET_DECLARE_EXCEPTION(ERefused, Exception)

class TfmRivlet : public QMainWindow {
    Q_OBJECT
public:
    // plan: the program's command line as main read it, with its display settled (RunPlan.h).
    // programFolder: where "mvprops.xml" is read and "Rivletlog.txt" written; empty: the
    // executable's folder.
    explicit TfmRivlet(const RunPlan& plan, const QString& programFolder = QString(), QWidget* parent = nullptr);
    // arguments: the program's arguments (the first one after the program name is the command
    // line), read into a plan here; the display is the platform's (DisplayAvailable).
    explicit TfmRivlet(const QStringList& arguments, const QString& programFolder = QString(), QWidget* parent = nullptr);
    ~TfmRivlet() override;

    // ---- start-up, session and shutdown ----
    void InitForm();
    // The start-up road; main runs it once the event loop runs.
    void FormShow();
    void ReadPropsXml();
    // Shows the login form modally; true when the user logged in. A login that ended with an
    // error (the form showed it) leaves that error in Errstr; one closed by the user leaves it empty.
    bool ShowLogin();
    // Where a window can be seen and the run would have shown one, shows the error that ends the
    // run in a box, once (the run also prints it on stderr).
    void ShowFailure(const QString& message);
    // An error box over the window: what is wrong in the user's words, the driver's own text in
    // the trace (MessageBoxes.h).
    void showError(const QString& error);
    void DBConnect();
    void ConnectToProject(const QString& ProjectName);
    void InitAppAfterDbConnect();
    void LoadFormsOrReports();
    void UpdateFormPanel();
    void ShowMainWindow();
    // The project panel's connect button and the logout image.
    void sbtngoClick();
    void imgLogOutClick();
    void FreeObjects();
    // One trace line (only while Trace is "true"): the locale's short date and long time, two
    // blanks and the text.
    void WriteTrace(const QString& text);

    // ---- report list and run ----
    void ListMolvarForms();
    void ListReports(const QString& transid);
    void OpenReportByName();
    void RunReport();
    void DesignNewReport(const QString& caption);
    // The bulk run: every row of the table `source` with status 0 runs its report and is marked
    // 1, or -1 with the error text (uRivlet_bulk.cpp). Raises for a source that is no table name,
    // a source query that fails or a marking statement that fails.
    void BulkPrint();
    // Local-database mode: replaces the loaded report's queries by report datasets over the
    // session's facades (uMvReportInterface.h).
    void ExecuteQueryAndAssignDataSet();

    // ---- the workbench ----
    // A form combo text "caption(name)": the transid is the text between the last "(" and the
    // last ")"; lists its reports.
    void SelectMolvarForm(const QString& text);
    void lbxReportNameClick();
    void lbxReportNameDblClick();
    void AddReportToList();
    // Whether a report may be worked on; says why not in a message box.
    bool CheckSelection();
    void sbtnaddClick();
    void sbtneditClick();
    void sbtnremoveClick();
    // The designer's save event: the layout to the designer's copy and into the database.
    bool Designer1SaveReport(bool SaveAs);
    // Reads the report selected in the list into the report component.
    void LoadSelectedReport();
    // Reads the stored layout of the caption into the report component. Every failure names the
    // report and says what is wrong with its stored layout.
    void LoadStoredReport(const QString& caption);
    // Opens the designer on the report component with the session's hooks; modal.
    void DesignReport();
    // A new report of that caption in the designer: its placeholder row first; saved, it gets its
    // link to the form; closed unsaved, the placeholder goes. True when it was saved.
    bool DesignNewLayout(const QString& caption);

    // Asks the application to end with the given status once control returns to the event loop
    // (a higher status already asked for is kept). A non-zero status prints message on stderr.
    void Terminate(int status, const QString& message = QString());

    // ---- state ----
    QString paramstring;
    QString Projectname, source, Trace;
    QString sessionProject;       // the project connected: named on the command line, on the project panel or at the login
    TRunOptions opts;             // the run options of the command line
    QString value;                // current report
    int index = -1;               // the report list entry of value
    QString MvTransid;
    QString Printdocerror, Errstr;
    QString Mvr_logfname;
    QString fastpath, temppath;
    // Where a person's export from a preview is proposed: the session's project's folder under
    // "reports/", where the command line writes its files, whichever road opened the session.
    QString exportpath;
    bool pflag = false, fsave = false, bIsNewReport = false, bulkprintdoc = false;
    int ExitCode = 0;
    bool TerminateRequested = false;
    bool ErrorPrinted = false; // a failed run prints its error on stderr once, however many steps end it
    // Whether a window of this process can be seen (the plan's display): false where the program
    // draws off screen, where a run must end by itself instead of waiting for a choice nobody can
    // make.
    bool HasDisplay = false;
    const RunPlan& plan() const { return plan_; }

    TDBManager* dbm() const { return dbm_.get(); }
    TTarvoEVAL* parser() const { return parser_.get(); }
    TMvProvider* MvProvider() const { return provider_.get(); }
    TReportStorage* storage() const { return storage_.get(); }
    rpt::Report* report() const { return report_.get(); }
    // The new-report dialog, made at its first use: a run that never adds a report does not
    // build it.
    TRivletDefForm* RivletDefForm();
    // The windows' places in the local settings (mvprops.xml), one entry per window.
    rpt::PlacementStore placementStore();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Opens the window where the user left it, or centred at its default size; once per showing.
    void placeWindow();
    // The question of Logout and of the window's close button; true for Yes.
    bool confirmExit();
    void buildWindow();
    void buildWorkbench(QWidget* central, QLayout* layout);
    void bindPreviewParameters();
    // Runs a workbench handler; an error it raises goes to the error box.
    void guarded(const std::function<void()>& handler);
    // The columns that identify a row of the bulk source (fields: the columns of its rows).
    QStringList bulkKeyColumns(const QList<TXFieldValue>& fields);
    // Marks one bulk row done (error empty) or failed with the error text, cut to errorWidth
    // characters when that is positive.
    void markBulkRow(const QList<TXFieldValue>& row, const QStringList& key, const QString& error, int errorWidth);
    void showPreview();
    // Raises when the connections file is missing or holds no connection of that name.
    void checkProjectDefined(const QString& ProjectName) const;
    QString programFile(const QString& name) const;

    QString programFolder_;
    RunPlan plan_;   // the command line, read once
    std::unique_ptr<TDBManager> dbm_;
    std::unique_ptr<TMvProvider> provider_;
    std::unique_ptr<TReportStorage> storage_;
    std::unique_ptr<TTarvoEVAL> parser_;
    // The report's data: the session's connection, or in local-database mode the facades of the
    // thin-client service with the local dataset cache (localData_ then).
    std::unique_ptr<rpt::DataProvider> reportData_;
    TLocalReportData* localData_ = nullptr;
    // The report the session runs: its layout, data provider, user functions and silent mode.
    std::unique_ptr<rpt::Report> report_;
    // The preview a run shows; the run ends when it is closed.
    QPointer<QWidget> preview_;

    QWidget* ProjectPanel = nullptr;
    QComboBox* cbApp = nullptr;
    QToolButton* sbtngo = nullptr;
    QWidget* pnlmolvarcaption = nullptr;
    QComboBox* cbomolvarforms = nullptr;
    QToolButton* imgLogOut = nullptr;
    QListWidget* lbxReportName = nullptr;
    QToolButton* imgnewreport = nullptr;
    QToolButton* imgeditreport = nullptr;
    QToolButton* imgdeletereport = nullptr;
    TRivletDefForm* defForm_ = nullptr;
    bool placed_ = false;
    bool failureShown_ = false;   // ShowFailure has shown the error that ends the run
};
