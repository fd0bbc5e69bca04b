// The rivlet program: the command line is read once into a run plan, the display is settled
// before Qt's GUI application is made, the main window takes the plan's road once the event loop
// runs, and the process ends with the status the window settles on. Where each step of a run
// lives: src/frontend/RunPlan.h.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <malloc.h>

#include "Keyboard.h"
#include "QtUiServices.h"
#include "RtlFormat.h"
#include "RunFolder.h"
#include "RunPlan.h"
#include "TerminateSignal.h"
#include "uRivlet.h"

int main(int argc, char** argv)
{
    // A stop request from the first moment on is the program's to honour: ended by the signal's
    // default action instead, a run would leave what it had begun.
    QuitOnTerminateSignals();
    // Preparing and writing a report allocates and frees large buffers page after page. By
    // default the allocator hands freed memory back to the system at once and maps large blocks
    // afresh each time, so every page pays again for the same memory; keeping it for reuse
    // instead makes long reports markedly faster. Memory stays bounded by the largest report.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
    // The one reading of the command line, and the one display question: a run that shows no
    // window, a machine without a display and a display that does not answer draw off screen
    // (Qt would end the process when it cannot connect to the display it is given).
    RunPlan plan = ReadRunPlan(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    ChooseDisplay(plan);
    // Without a display the program's own line says what is wrong (or the run needs none): Qt's
    // remarks about the platform it draws on instead are left out.
    if (!plan.display) {
        static QtMessageHandler qtDefault = nullptr;
        qtDefault = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type != QtCriticalMsg && type != QtFatalMsg) return;
            if (qtDefault) qtDefault(type, context, text);
            else std::fprintf(stderr, "%s\n", qPrintable(text));
        });
    }
    // The working folders of earlier runs that were killed on their way (see RunFolder.h) go
    // now, whatever this run does: a run that writes no package would never clear them.
    ClearFilesOfEndedRuns();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Rivlet"));
    // Where the next key goes shows on every field.
    rpt::showKeyboardFocus();
    InitFormatSettingsFromLocale();
    // A stop request (service manager, a terminal's Ctrl+C) closes the windows and ends the run
    // through the event loop, also while a dialog is open.
    QuitOnTerminateSignals();
    // The business layer's messages and questions: dialogs while a person works with the program,
    // the non-interactive answers in an unattended run (and where nothing can be shown).
    InstallUiServices(plan, plan.display);

    int status = 0;
    {
        TfmRivlet fmRivlet(plan);
        QTimer::singleShot(0, &fmRivlet, [&fmRivlet] { fmRivlet.FormShow(); });
        status = app.exec();
        if (status == 0) status = fmRivlet.ExitCode;
    }
    // A run told to stop may have ended itself (a preparation stops at its next step) before the
    // event loop saw the signal: it ends with the signal's status all the same.
    if (const int sig = TerminateSignalReceived()) status = 128 + sig;
    // Qt's font database releases fontconfig's current configuration when the application object
    // goes, and asking for it loads it first: a run that drew no text (one that failed before any
    // page) would read every fontconfig file on its way out. An empty configuration put in its
    // place is all there is to release; a run that used fonts loaded them when it needed them.
    FcConfigSetCurrent(FcConfigCreate());
    return status;
}
