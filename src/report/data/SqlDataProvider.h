// A data provider over a QSqlDatabase connection: query objects run their SQL with ":name"
// parameters bound by name, and their rows are read from the server as the engine walks them.
#pragma once
#include "ReportData.h"
#include <QHash>
#include <QSqlDatabase>
#include <memory>

namespace rpt {

class RowStreams;

class SqlDataProvider : public DataProvider {
public:
    explicit SqlDataProvider(QSqlDatabase db);
    ~SqlDataProvider() override;
    // The dataset reads its rows forward from the open result set. A connection reads one result
    // set at a time, so before another query runs on it, the rows that the datasets still open
    // have not read are taken into memory: a master walked around its detail queries keeps
    // what it has left of its rows.
    std::unique_ptr<ReportDataset> openQuery(const Query& query, const QList<BoundParam>& params) override;
    ReportDataset* dataset(const QString& userName) override;
    // Makes a dataset of the host's known under userName (not owned).
    void addDataset(const QString& userName, ReportDataset* dataset);
private:
    QSqlDatabase db_;
    QHash<QString, ReportDataset*> datasets_;   // keyed by upper-case name
    std::shared_ptr<RowStreams> streams_;    // the datasets still reading from the server
};

}  // namespace rpt
