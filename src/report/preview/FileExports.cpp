// File filters for the preview's export menu, from the table of output formats.
#include "FileExports.h"
#include "export/OutputFormats.h"
#include "RtlExceptions.h"
#include <QFileDialog>
#include <QMessageBox>

namespace rpt {

void addFileExports(ExportRegistry& registry, SaveFileAsker ask, ExportErrorSink showError) {
    if (!ask)
        ask = [](QWidget* parent, const QString& title, const QString& suggested, const QString& filter) {
            return QFileDialog::getSaveFileName(parent, title, suggested, filter);
        };
    if (!showError)
        showError = [](QWidget* parent, const QString& title, const QString& message) { QMessageBox::warning(parent, title, message); };
    for (const OutputFormat& f : outputFormats()) {
        if (QLatin1String(f.key) == u"pdf") continue;
        const QString name = QString::fromLatin1(f.menuName);
        registry.add(name, [&f, name, ask, showError](const PreparedReport& report, QWidget* parent) {
            const QString title = QObject::tr("Export to %1").arg(name);
            const QString suggested =
                (report.title.isEmpty() ? QStringLiteral("report") : report.title) + QLatin1String(f.extension);
            const QString file = ask(parent, title, suggested, QString::fromLatin1(f.dialogFilter));
            if (file.isEmpty()) return;
            ExportOptions options;
            options.fileName = file;
            try {
                f.write(report, options);
            } catch (const Exception& e) {
                showError(parent, title, e.Message());
            }
        });
    }
}

}  // namespace rpt
