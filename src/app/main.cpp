// The rivlet program: the main window takes its road once the event loop runs, and the process
// ends with the status the window settles on.
#include <QApplication>
#include <QTimer>
#include <cstdlib>

#include "RtlFormat.h"
#include "uRivlet.h"

int main(int argc, char** argv)
{
    // An unattended run on a machine without a display draws off screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Rivlet"));
    InitFormatSettingsFromLocale();

    TfmRivlet fmRivlet(app.arguments());
    QTimer::singleShot(0, &fmRivlet, [&fmRivlet] { fmRivlet.FormShow(); });
    const int status = app.exec();
    return status != 0 ? status : fmRivlet.ExitCode;
}
