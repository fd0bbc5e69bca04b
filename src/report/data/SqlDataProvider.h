// A data provider over a QSqlDatabase connection: query objects run their SQL with ":name"
// parameters bound by name.
#pragma once
#include "ReportData.h"
#include <QHash>
#include <QSqlDatabase>

namespace rpt {

class SqlDataProvider : public DataProvider {
public:
    explicit SqlDataProvider(QSqlDatabase db) : db_(std::move(db)) {}
    std::unique_ptr<ReportDataset> openQuery(const Query& query, const QList<BoundParam>& params) override;
    ReportDataset* dataset(const QString& userName) override;
    // Makes a dataset of the host's known under userName (not owned).
    void addDataset(const QString& userName, ReportDataset* dataset);
private:
    QSqlDatabase db_;
    QHash<QString, ReportDataset*> datasets_;   // keyed by upper-case name
};

}  // namespace rpt
