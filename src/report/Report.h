// One report as the host drives it, and the one door every caller prepares through: the layout
// document and its file name, the data provider, the functions and variables the host adds,
// preparation with its errors and warnings, silent mode, and the outputs (preview window,
// printer, PDF). The layout itself stays reachable for object-level work (queries, parameters,
// datasets, memo fonts).
#pragma once
#include "data/ReportData.h"
#include "export/OutputFormats.h"
#include "expr/Functions.h"
#include "expr/Value.h"
#include "model/Layout.h"
#include "model/LayoutFamily.h"
#include "pages/PreparedPages.h"
#include "render/PdfOutput.h"
#include "WindowPlacement.h"
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

namespace rpt {

// The line that traces a failure's whole text (as MessageBoxes.h declares it); empty: not traced.
using TraceLine = std::function<void(const QString& line)>;

class PreviewWindow;
struct DesignDefaults;
struct PrintOptions;

class Report {
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // ---- the document ----
    Layout& layout() { return layout_; }
    const Layout& layout() const { return layout_; }
    // An empty report; the prepared pages and the errors go too, the file name is cleared.
    void clear();
    QString fileName() const { return fileName_; }
    void setFileName(const QString& fileName) { fileName_ = fileName; }
    // Reads the layout (see Layout::loadFromFile) and takes the path as file name. The prepared
    // pages of the previous layout are dropped. A layout that names a parent layout is read
    // joined with it (model/LayoutFamily.h): the parent is the host's stored layout of that name
    // (setStoredLayouts), else the file beside the layout's; what the join left out is among the
    // warnings of each preparation.
    void loadFromFile(const QString& path);
    // Reads the layout from its bytes (see Layout::loadFromBytes), a stored layout read into
    // memory, and takes fileName as file name; no file is read or written but a parent layout's
    // (as loadFromFile). The prepared pages of the previous layout are dropped.
    void loadFromBytes(const QByteArray& bytes, const QString& fileName);
    // Where the layouts the host stores are found by name, for the parents layouts name.
    void setStoredLayouts(StoredLayoutLookup lookup) { storedLayouts_ = std::move(lookup); }
    void saveToFile(const QString& path) const { layout_.saveToFile(path); }
    // The name the host knows the report by (its stored caption): the title of its preview
    // windows, wherever they are opened from, and the name their exports propose. Empty: the
    // layout's report name. clear() keeps it: the host names each report it loads.
    QString caption() const { return caption_; }
    void setCaption(const QString& caption) { caption_ = caption; }
    bool dotMatrixReport() const { return layout_.dotMatrixReport(); }
    void setDotMatrixReport(bool on) { layout_.setDotMatrixReport(on); }

    // ---- data ----
    // The provider that runs the layout's queries and hands over the host's datasets (not owned).
    void setDataProvider(DataProvider* provider) { provider_ = provider; }
    DataProvider* dataProvider() const { return provider_; }
    // A value for a report variable that wins over the layout's expression.
    void setVariable(const QString& name, const Value& value) { variables_.insert(name, value); }

    // ---- functions the host adds ----
    // Declares a function in the form "function Encrypt(s: String): String". Calls go to the
    // user-function handler with the declared name and the argument values. Raises
    // EExpressionError for a declaration that cannot be read.
    void addFunction(const QString& declaration, const QString& category = QString(), const QString& description = QString());
    using UserFunctionHandler = std::function<Value(const QString& methodName, const QList<Value>& params)>;
    void setOnUserFunction(UserFunctionHandler handler) { onUserFunction_ = std::move(handler); }
    const FunctionRegistry& userFunctions() const { return functions_; }

    // ---- preparation ----
    // Silent: the engine shows no message box (a preview that cannot be prepared, a failed
    // print or export of its preview window); nothing else changes: a person's export still asks
    // where to, a print which printer. The designer's Preview, which a person presses, shows its
    // errors whatever this says.
    bool silentMode() const { return silent_; }
    void setSilentMode(bool on) { silent_ = on; }
    // The progress window (preview/ProgressWindow.h) while the preview, print and export of this
    // report run for a person; on unless switched off (the command line's runs show none).
    bool showProgress() const { return showProgress_; }
    void setShowProgress(bool on) { showProgress_ = on; }
    // Whether the user cancelled the last preparation showReport ran (its progress window's
    // Cancel): it then shows no preview and no error.
    bool cancelled() const { return cancelled_; }
    // The folder a preview's export proposes its file in; empty: the current folder.
    void setExportFolder(const QString& folder) { exportFolder_ = folder; }
    const QString& exportFolder() const { return exportFolder_; }
    // Builds the pages from the data; never shows a dialog. A query with the same text and bound
    // values is read once per preparation (the engine opens some twice). False when an error
    // ended it; the error is in errors(), and no pages are kept. What the engine left out is in
    // warnings(). Errors and warnings of earlier runs stay until clearErrors().
    bool prepareReport();
    const PreparedReport& preparedReport() const { return prepared_; }
    bool isPrepared() const { return !prepared_.pages.empty(); }
    const QStringList& errors() const { return errors_; }
    // The engine's warnings: what it could not run and prepared the report without (without a
    // "Warning: " prefix; the preview and the unattended run add it where they show them).
    const QStringList& warnings() const { return warnings_; }
    // The errors as one text: every entry followed by CR LF.
    QString errorsText() const;
    void clearErrors();
    // Called before the preview prepares the report (to fill query parameters, bind datasets).
    void setOnPreview(std::function<void()> handler) { onPreview_ = std::move(handler); }

    // ---- design ----
    // The designer's save event, for every save: the host writes the layout where it keeps it
    // and answers whether it counts as saved; an exception it raises is shown in the designer.
    // Without one the designer writes the layout to fileName().
    using SaveReportHandler = std::function<bool(bool saveAs)>;
    void setOnSaveReport(SaveReportHandler handler) { onSaveReport_ = std::move(handler); }
    const SaveReportHandler& onSaveReport() const { return onSaveReport_; }
    // Runs after the designer changed a query's SQL text (its parameter list already follows the
    // text's ":name" markers).
    using SqlChangedHandler = std::function<void(const Query& query)>;
    void setOnSqlChanged(SqlChangedHandler handler) { onSqlChanged_ = std::move(handler); }
    const SqlChangedHandler& onSqlChanged() const { return onSqlChanged_; }
    // Where the host takes a query parameter's value from when it runs the report, in words
    // ("the form's record"), or empty when the parameter's own expression or value gives it;
    // the designer's query dialog says so. queryClass: the query's class (of a new query, the
    // class it is made with).
    using ParamSourceHandler = std::function<QString(const QString& queryClass, const QueryParam& param)>;
    void setOnParamSource(ParamSourceHandler handler) { onParamSource_ = std::move(handler); }
    const ParamSourceHandler& onParamSource() const { return onParamSource_; }
    // Opens the designer on this report, modally. A report without a report page gets the pages
    // of a new report with the defaults (designer/DesignDocument.h; the first form takes the
    // defaults as they are). True when the layout was saved at least once.
    bool designReport(QWidget* parent = nullptr);
    bool designReport(QWidget* parent, const DesignDefaults& defaults);

    // Where the designer and the preview windows open: the host's store of window places
    // (none: centred every time).
    void setPlacementStore(PlacementStore store) { placement_ = std::move(store); }
    const PlacementStore& placementStore() const { return placement_; }
    // Where the report's windows trace the whole text of a failure their boxes tell in plain
    // words (the driver's own text among it); empty: nowhere.
    void setTrace(TraceLine trace) { trace_ = std::move(trace); }
    const TraceLine& trace() const { return trace_; }

    // ---- outputs ----
    // Fires the preview event, prepares the report (with the progress window) and opens it in a
    // preview window. Returns at once with the window (deleted when it is closed); nullptr when
    // preparation failed, after a message box with the errors in plain words unless silent, or
    // when the user cancelled it (cancelled()).
    PreviewWindow* showReport(QWidget* parent = nullptr);
    // Opens the prepared pages as they are in a preview window (deleted when it is closed, and
    // with this report). The caption (else the layout's report name) is the window's title and
    // the proposed name of its exported files; its file exports are written through exportTo. The window's status
    // bar lists the warnings of the preparation.
    PreviewWindow* showPreparedReport(QWidget* parent = nullptr);
    // Prints the prepared pages (preparing them first when there are none); false and raises as
    // printReport does.
    bool print(const PrintOptions& options, QWidget* parent = nullptr);
    // Writes the prepared pages as a PDF file through exportTo with the output formats' "pdf" row.
    void exportPdf(const QString& fileName, const PdfOptions& options = {});
    // The one way a file leaves the report, for the preview's export menu and the command-line
    // run alike: writes the prepared pages as a file of that output format (preparing them first
    // when there are none). Raises as the format's writer does, or EInOutError with the error list
    // when preparation failed.
    void exportTo(const OutputFormat& format, const ExportOptions& options);

private:
    void ensurePrepared();
    void joinParents();

    Layout layout_;
    QString fileName_;
    StoredLayoutLookup storedLayouts_;
    QStringList joinWarnings_;   // of the layout's parents, told with each preparation
    DataProvider* provider_ = nullptr;
    QHash<QString, Value> variables_;
    FunctionRegistry functions_;
    UserFunctionHandler onUserFunction_;
    std::function<void()> onPreview_;
    bool silent_ = false;
    bool showProgress_ = true;
    bool cancelled_ = false;
    QString exportFolder_;
    PreparedReport prepared_;
    QStringList errors_;
    QStringList warnings_;
    std::vector<QPointer<PreviewWindow>> windows_;   // open previews; they write through this report
    SaveReportHandler onSaveReport_;
    SqlChangedHandler onSqlChanged_;
    ParamSourceHandler onParamSource_;
    PlacementStore placement_;
    QString caption_;
    TraceLine trace_;
};

}  // namespace rpt
