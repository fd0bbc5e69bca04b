// The file filters a preview offers besides PDF (which the window has of its own): every other row
// of the output formats. Each asks for the file to write first; an error is shown, not thrown
// into the menu.
#pragma once
#include "ExportRegistry.h"
#include <QString>
#include <functional>

class QWidget;

namespace rpt {

// Asks where to save (title, suggested name, file-type filter); an empty answer cancels.
using SaveFileAsker = std::function<QString(QWidget* parent, const QString& title, const QString& suggested, const QString& filter)>;
using ExportErrorSink = std::function<void(QWidget* parent, const QString& title, const QString& message)>;

// Adds the filters to registry, after those it has. Without an asker a save-file dialog asks;
// without an error sink a warning box shows the error.
void addFileExports(ExportRegistry& registry, SaveFileAsker ask = {}, ExportErrorSink showError = {});

}  // namespace rpt
