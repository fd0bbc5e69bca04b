// Report queries in local-database mode. There the session has no direct database connection:
// every query of a layout runs through a dataset facade on the thin-client service, and the
// local dataset cache keeps each answer under the facade's name ("report_<report>_<query>") and its
// parameter values, so that a query asked again with the same statement and values is answered
// from the cached copy without the service. Two ways bind a layout to those facades:
// - the query bridge: a query the engine opens runs its SQL through a new facade, with the
//   query's parameter values copied by name (TLocalReportData::openQuery);
// - the replacement before a preview or an export: every ADO and dbExpress query is replaced by a
//   report dataset (TfrxDBDataset) of the same Name and UserName over an opened facade, listed
//   among the report's datasets, and the bands and views that show it are pointed at it
//   (ExecuteQueryAndAssignDataSet, RebindDataSet).
// Parameters are always matched by name: a name the SQL repeats gets its value at every marker,
// and a parameter the statement does not use is not copied.
#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "Report.h"
#include "data/ReportData.h"

class TDBManager;
class TXDS;

// One parameter value as text, with the layout's data type ("ftInteger", "ftDate" ...; "" for
// text).
struct TReportParamText {
    QString name;
    QString dataType;
    QString value;
};

class TLocalReportData : public rpt::DataProvider {
public:
    // dbm: the session whose facades run the queries (not owned).
    explicit TLocalReportData(TDBManager* dbm) : dbm_(dbm) {}
    TDBManager* dbm() const { return dbm_; }
    // The report whose queries run (its caption names the cached answers).
    void setReportName(const QString& caption) { report_ = caption; }
    // The facade name of a query of the current report, the key of its cached answers.
    QString cacheName(const QString& queryName) const;

    // The query bridge.
    std::unique_ptr<rpt::ReportDataset> openQuery(const rpt::Query& query, const QList<rpt::BoundParam>& params) override;
    // The replacement datasets, by Name or UserName in any case.
    rpt::ReportDataset* dataset(const QString& userName) override;
    void addDataset(const QStringList& names, std::unique_ptr<rpt::ReportDataset> ds);
    // Forgets the replacements (a new layout brings its own queries).
    void clearDatasets();

private:
    TDBManager* dbm_;
    QString report_;
    std::vector<std::unique_ptr<rpt::ReportDataset>> datasets_;
    QHash<QString, rpt::ReportDataset*> byName_;   // lower-case name
};

// Copies the values into the facade's parameters of the same names (every position of a name).
void CopyQueryParams(const QList<TReportParamText>& params, TXDS& x);

// A new facade of the session, named cdsName for the local dataset cache, running sql with the
// parameter values copied by name; opened. Raises the facade's errors.
std::unique_ptr<TXDS> OpenReportQueryViaXDS(TDBManager& dbm, const QString& cdsName, const QString& sql,
                                            const QList<TReportParamText>& params);

// Replaces every ADO and dbExpress query of the report, from the last to the first, by a report
// dataset over an opened facade and rebinds the objects that showed it. The parameter values are
// the queries' Value texts (as the run filled them). Returns the number of replacements; trace
// gets the start and end lines.
int ExecuteQueryAndAssignDataSet(rpt::Report& report, TLocalReportData& data, const std::function<void(const QString&)>& trace);

// Points the master and detail bands and the memo, barcode, picture, rich-text and cross-tab
// views among objects whose dataset name is newName (in any case) at the report dataset of that
// name. objects: the report's objects taken before the replacement, its queries left out.
void RebindDataSet(rpt::Layout& layout, const QList<rpt::Component*>& objects, const QString& oldName, const QString& newName);
