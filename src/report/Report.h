// One report as the host drives it: the layout document and its file name, the data provider,
// preparation with its error list and silent mode, the functions and variables the host adds,
// and the outputs (preview window, printer, PDF). The front end holds one of these where it
// needs a report component; the layout itself stays reachable for object-level work (queries,
// parameters, datasets, memo fonts).
#pragma once
#include "data/ReportData.h"
#include "expr/Functions.h"
#include "expr/Value.h"
#include "model/Layout.h"
#include "pages/PreparedPages.h"
#include "render/PdfOutput.h"
#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;

namespace rpt {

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
    // pages of the previous layout are dropped.
    void loadFromFile(const QString& path);
    void saveToFile(const QString& path) const { layout_.saveToFile(path); }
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
    // Silent: errors only go to the list. Otherwise preparation errors are also shown in a
    // message box (when a widget application runs).
    bool silentMode() const { return silent_; }
    void setSilentMode(bool on) { silent_ = on; }
    // Builds the pages from the data. False when an error ended it; the error (and any warning)
    // is in errors(), and no pages are kept. Errors of earlier runs stay until clearErrors().
    bool prepareReport();
    const PreparedReport& preparedReport() const { return prepared_; }
    bool isPrepared() const { return !prepared_.pages.empty(); }
    const QStringList& errors() const { return errors_; }
    // The list as one text: every entry followed by CR LF.
    QString errorsText() const;
    void clearErrors() { errors_.clear(); }
    // Called before the preview prepares the report (to fill query parameters, bind datasets).
    void setOnPreview(std::function<void()> handler) { onPreview_ = std::move(handler); }

    // ---- outputs ----
    // Fires the preview event, prepares the report and shows it in a preview window; with
    // modal set it returns when the window is closed. False when preparation failed.
    bool showReport(QWidget* parent = nullptr, bool modal = true);
    // Prints the prepared pages (preparing them first when there are none).
    bool print(const PrintOptions& options, QWidget* parent = nullptr);
    // Writes the prepared pages as PDF (preparing them first when there are none). Raises as
    // writePdf does, or EInOutError with the error list when preparation failed.
    void exportPdf(const QString& fileName, const PdfOptions& options = {});

private:
    void ensurePrepared();

    Layout layout_;
    QString fileName_;
    DataProvider* provider_ = nullptr;
    QHash<QString, Value> variables_;
    FunctionRegistry functions_;
    UserFunctionHandler onUserFunction_;
    std::function<void()> onPreview_;
    bool silent_ = false;
    PreparedReport prepared_;
    QStringList errors_;
};

}  // namespace rpt
