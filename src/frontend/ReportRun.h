// Running a loaded report layout: its queries through the dataset facade, their parameters from
// the parameter store, and the prepared pages to one output (a file, the printer, the dot-matrix
// printer, mail). The preview of a run is the main window's (uRivlet.cpp).
#pragma once
#include <QString>
#include <functional>
#include <memory>

#include "CommandLine.h"
#include "Report.h"
#include "RtlExceptions.h"
#include "data/ReportData.h"
#include "model/Layout.h"
#include "sql/SqlTypes.h"
#include "uConnect.h"

class TGeneralFunctions;

// A failed run: the engine's error list, an output that does not exist, a layout that does not
// load. The message is the run's error text.
RIVLET_DECLARE_EXCEPTION(EReportRunError, Exception)

// The report engine's data interface on the dataset facade: every query of a layout runs as one
// facade statement on the session's connection, with its parameters bound by name and type. Its
// rows are read from the server as the engine walks them (the connection keeps the unread rows
// of a dataset left open when another statement runs); a facade that answers from a file or the
// thin-client server gives its whole rows.
class TXdsReportData : public rpt::DataProvider {
public:
    TXdsReportData(pConnection c, TGeneralFunctions* gf) : conn_(c), gf_(gf) {}
    // The session's connection opens a dataset's cursor on a second connection of its own while
    // another dataset still reads from it (sql/CursorsApart.h), until EndRun.
    std::unique_ptr<rpt::ReportDataset> openQuery(const rpt::Query& query, const QList<rpt::BoundParam>& params) override;
    // The run's datasets are gone: its second connection is closed (PrepareReport calls it).
    void EndRun();
    // Raises, once, what the check of a dataset dropped before its rows ended found (a bound
    // text a MySQL or MariaDB server read as a number): PrepareReport forgets what an earlier use
    // left and asks after the preparation.
    void RaiseLateFailure();
    void ForgetLateFailure() { *lateFailure_ = nullptr; }

private:
    // The connection the session's statements run on (null when it has none).
    SqlConnection* session() const;
    pConnection conn_;
    TGeneralFunctions* gf_;
    std::shared_ptr<std::exception_ptr> lateFailure_ = std::make_shared<std::exception_ptr>();
};

// A facade's exact decimal text as the report's number: what QString::toDouble gives, with plain
// ASCII decimals parsed from their bytes.
double ReportDecimalValue(const QString& text);

// The rows of a statement as a report dataset: the facade's exact decimals become numbers.
std::unique_ptr<rpt::MemoryDataset> ReportDatasetOf(const SqlRowSet& rows);

// Gives the layout's query parameters their values from the parameter store: a dbExpress query
// parameter without an expression of its own, and every parameter of an ADO query, gets the
// value of the variable of the same name ("" when there is none). Markers of the SQL text that
// the stored parameter list lacks count as parameters without expression. With language
// "arabic" every memo gets the Arabic character set (178).
using TGetVarValue = std::function<QString(const QString& name)>;
void PrepareReportQueries(rpt::Layout& layout, const TGetVarValue& getVarValue, const QString& language);
// Whether PrepareReportQueries gives the parameter of a query of that class its value from the
// parameter store (the form's record).
bool ParamFromStore(const QString& queryClass, const rpt::QueryParam& param);

// Declares the report functions a layout's expressions may call, Encrypt(s) and Decrypt(s), and
// answers them through the settings object's field-value cipher.
void AddReportUserFunctions(rpt::Report& report, TGeneralFunctions* gf);

// Prepares the report through its door, its earlier errors cleared first; raises
// EReportRunError with the trimmed error list (warnings are not errors) when preparation failed,
// or when captureErrors is set and the list holds an error. With captureErrors set,
// Printdocerror receives the error text ("" when there is none).
void PrepareReport(rpt::Report& report, bool captureErrors, QString& Printdocerror);

// Where one run sends its report.
struct TExportContext {
    TRunOptions options;
    QString value;       // the report's caption
    QString fastpath;    // the session's report folder, ending with "/"
    // Opens a written file with the desktop's program (showfile); empty: OpenWithDesktop.
    std::function<bool(const QString& file)> opener;
    QString startPath;   // the program's start folder: the dot-matrix text file goes there
    std::function<void(const QString&)> trace;   // the session's trace lines; may be empty
    // Whether windows can be seen (the run plan's display): the print dialog needs one. When there
    // is none, noDisplay ends the message that says so (RunPlan::NoDisplayText).
    bool display = false;
    QString noDisplay = QStringLiteral("there is none");
};

// Opens file with the desktop's program for its type. On a screen this is the desktop's own
// service; an unattended run draws off screen, where that service opens nothing, so the file
// goes to "xdg-open" (found on PATH, started detached with the file as its only argument).
// False when the opener cannot be started.
bool OpenWithDesktop(const QString& file);

// Prepares the report (see PrepareReport, errors captured) and sends its prepared pages to
// output (a trimmed, lower-cased name the command line gives an output, see
// export/OutputFormats.h): a file through the report's own door (rpt::Report::exportTo, as the
// preview's export menu writes), the printer through the report's print, the dot-matrix printer
// or mail. Returns the file written ("" for outputs that write none). Raises EReportRunError,
// before anything is prepared, for an output that does not exist (RunOutputError) or is no
// output of a run ("preview").
QString ExportReport(rpt::Report& report, const QString& output, const TExportContext& ctx, QString& Printdocerror);
