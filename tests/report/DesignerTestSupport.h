// What the designer's window tests share: a data provider of rows in memory by query name, and
// a designer window over a report (a fixture, stored bytes or nothing) that keeps what it saves.
#pragma once
#include "Report.h"
#include "ReportTestSupport.h"
#include "designer/DesignerWindow.h"
#include <map>
#include <memory>

namespace designertest {

using namespace rpt;
using namespace Qt::StringLiterals;

// Rows for the layout's queries by user name, the parameters each opening received kept.
class QueryRows : public DataProvider {
public:
    std::unique_ptr<ReportDataset> openQuery(const Query& q, const QList<BoundParam>& params) override {
        lastParams = params;
        auto it = rows.find(q.userName().toUpper());
        if (it == rows.end()) throw EDatabaseError(u"no table for "_s + q.userName());
        auto ds = std::make_unique<MemoryDataset>(it->second.first);
        for (const QVariantList& r : it->second.second) ds->addRow(r);
        return ds;
    }
    std::map<QString, std::pair<QList<FieldInfo>, QList<QVariantList>>> rows;
    QList<BoundParam> lastParams;
};

struct Designer {
    explicit Designer(const QString& fixture = QString(), const QByteArray& bytes = QByteArray()) {
        if (!fixture.isEmpty()) report.loadFromFile(reporttest::fr3(fixture));
        if (!bytes.isEmpty()) report.loadFromBytes(bytes, u"stored.fr3"_s);
        report.setDataProvider(&data);
        report.setOnSaveReport([this](bool) {
            saved = report.layout().saveToBytes();
            ++saves;
            return true;
        });
        window = std::make_unique<DesignerWindow>(report);
        window->show();
    }
    Report report;
    QueryRows data;
    QByteArray saved;
    int saves = 0;
    std::unique_ptr<DesignerWindow> window;
};


}  // namespace designertest
