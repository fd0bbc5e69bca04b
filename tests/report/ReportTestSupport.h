// Shared helpers of the report tests: fixture layouts.
#pragma once
#include "model/Layout.h"
#include "TestSupport.h"

#include <QString>
#include <memory>

namespace reporttest {

inline QString fr3(const QString& name) { return testsupport::fixturePath(QStringLiteral("fr3/") + name); }

inline std::unique_ptr<rpt::Layout> load(const QString& name) {
    auto l = std::make_unique<rpt::Layout>();
    l->loadFromFile(fr3(name));
    return l;
}

}  // namespace reporttest
