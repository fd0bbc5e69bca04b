// The export filters a preview offers: a name shown in its export menu and what to run.
#pragma once
#include "pages/PreparedPages.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;

namespace rpt {

// Runs one export of the report; parent is the window to put dialogs over.
using ExportHandler = std::function<void(const PreparedReport& report, QWidget* parent)>;

class ExportRegistry {
public:
    // Adds a filter at the end, or replaces the handler of the one with that name (same place).
    void add(const QString& name, ExportHandler handler);
    void remove(const QString& name);
    QStringList names() const;
    // Runs the named filter; false when there is none of that name.
    bool run(const QString& name, const PreparedReport& report, QWidget* parent) const;

private:
    std::vector<std::pair<QString, ExportHandler>> entries_;
};

}  // namespace rpt
