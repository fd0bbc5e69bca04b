// Export filters by name, in the order they were added.
#include "ExportRegistry.h"
#include <algorithm>

namespace rpt {

void ExportRegistry::add(const QString& name, ExportHandler handler) {
    for (auto& e : entries_)
        if (e.first == name) {
            e.second = std::move(handler);
            return;
        }
    entries_.emplace_back(name, std::move(handler));
}

void ExportRegistry::remove(const QString& name) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == name; }),
                   entries_.end());
}

QStringList ExportRegistry::names() const {
    QStringList out;
    for (const auto& e : entries_) out << e.first;
    return out;
}

bool ExportRegistry::run(const QString& name, const PreparedReport& report, QWidget* parent) const {
    for (const auto& e : entries_)
        if (e.first == name) {
            if (e.second) e.second(report, parent);
            return true;
        }
    return false;
}

}  // namespace rpt
