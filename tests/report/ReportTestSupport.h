// Shared helpers of the report tests: fixture layouts.
#pragma once
#include "data/ReportData.h"
#include "model/Layout.h"
#include "RtlExceptions.h"
#include "TestSupport.h"
#include <map>

#include <QString>
#include <memory>

namespace reporttest {

inline QString fr3(const QString& name) { return testsupport::fixturePath(QStringLiteral("fr3/") + name); }

inline std::unique_ptr<rpt::Layout> load(const QString& name) {
    auto l = std::make_unique<rpt::Layout>();
    l->loadFromFile(fr3(name));
    return l;
}

// Host datasets held in memory; the layout's queries cannot run here.
class MemoryProvider : public rpt::DataProvider {
public:
    rpt::MemoryDataset& add(const QString& userName, QList<rpt::FieldInfo> fields) {
        auto& slot = sets_[userName.toUpper()];
        slot = std::make_unique<rpt::MemoryDataset>(std::move(fields));
        return *slot;
    }
    rpt::MemoryDataset& rows(const QString& userName) { return *sets_.at(userName.toUpper()); }
    std::unique_ptr<rpt::ReportDataset> openQuery(const rpt::Query& query, const QList<rpt::BoundParam>&) override {
        throw EDatabaseError(QStringLiteral("no query %1 here").arg(query.name()));
    }
    rpt::ReportDataset* dataset(const QString& userName) override {
        auto it = sets_.find(userName.toUpper());
        return it == sets_.end() ? nullptr : it->second.get();
    }
private:
    std::map<QString, std::unique_ptr<rpt::MemoryDataset>> sets_;
};

}  // namespace reporttest
