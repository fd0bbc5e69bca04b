// RunPlan: what the program's one argument asks for, read once when the program starts and
// handed to the main window. It holds both readings of the argument (CommandLine.h), the road the
// run takes, and the answers every later step asks for: whether the run exports, whether a person
// is at the screen, whether it shows a window, and whether there is a display. An argument that
// cannot run (a name given twice, a port that is no number, an output that does not exist) is
// refused here, before any login, connection or report lookup.
//
// A run's steps, where they live: main (src/app) reads the plan and settles the display and the
// platform before Qt's GUI application is made (ChooseDisplay); TfmRivlet::FormShow takes the
// road (uRivlet.cpp); a connection is made by ConnectToProject, and InitAppAfterDbConnect
// prepares the session and runs the report (OpenReportByName, RunReport) or the bulk run
// (BulkPrint, uRivlet_bulk.cpp); ExportReport (ReportRun.h) sends the prepared pages to their
// output, files through the report's own door (rpt::Report::exportTo).
#pragma once
#include <QList>
#include <QString>

#include "CommandLine.h"

namespace rpt {
struct OutputFormat;
}

enum class RunRoad {
    Login,          // no argument: the login form, then the workbench
    ProjectPanel,   // an argument without a project: the project is chosen in the window, then
                    // the argument's run (the workbench when it names no report)
    Workbench,      // a project without a report
    Designer,       // a report in mode define
    Preview,        // a report in another mode, or in mode run without an output or with "preview"
    Output,         // a report in mode run (or none) to a file, the printer, the dot-matrix
                    // printer or mail
    Bulk,           // source=<table>: the report of every pending row
    Refused,        // the argument cannot run; error says why
};

struct RunPlan {
    QString argument;
    RunRoad road = RunRoad::Login;
    QString error;                  // Refused: the reason, as the run ends with it
    TConnectParameters connect;     // the connection reading
    TRunOptions options;            // the run reading (not made for a bulk run)
    QList<TArgPair> parameters;     // the report parameters of the run reading, in their order
    const rpt::OutputFormat* output = nullptr;   // Output: its row of the outputs

    // The display, settled once before the GUI application is made (ChooseDisplay): true when
    // this process draws on a display that answers, so that its windows can be seen; false when
    // it draws off screen (no display, one that does not answer, or a run that shows no window).
    bool display = false;
    // Why a display named in the environment is not used ("" when none was named, or it answers).
    QString displayProblem;

    // A person is at the screen: the login, the project panel, the workbench, the designer and a
    // preview. An output run, a bulk run and a refused argument are unattended.
    bool Interactive() const;
    // The run shows no window and opens no desktop program: one report to a file or a mail
    // without showfile=true, or an argument that is refused (its error goes to stderr). Such a
    // run draws off screen even on a desktop.
    bool ShowsNoWindow() const;
    // The end of a "needs a display" message: "there is none", and why a display that was named
    // cannot be used.
    QString NoDisplayText() const;
};

// Whether these run options export: mode run (or none), a report and an output other than
// "preview". Every other run of a report shows it in a preview (or, in mode define, the designer).
bool RunExports(const TRunOptions& options);

// The error of an output name (trimmed, lower case) the run cannot send to, "Unknown output
// '<name>'"; "" for a known output, "preview" and none.
QString RunOutputError(const QString& output);

// Reads the argument: the connection reading, then (except for a bulk run) the run reading. The
// display is left for ChooseDisplay.
RunPlan ReadRunPlan(const QString& arg);

// The one display question, asked before Qt's GUI application is made, and the platform that
// follows from it. A run that shows no window draws off screen without asking. Otherwise the
// display of the environment is tried: a platform named in QT_QPA_PLATFORM ("offscreen" and
// "minimal" have none; one whose plugin is not installed is none; "xcb" and "wayland" are tried;
// any other is taken as it is), else the X
// server of DISPLAY and the compositor of WAYLAND_DISPLAY. One that does not answer is no
// display: the program draws off screen ("offscreen" is put into QT_QPA_PLATFORM) and says why
// when a window is asked for, instead of Qt ending the process when it cannot connect.
void ChooseDisplay(RunPlan& plan);

// Without XDG_RUNTIME_DIR (Qt complains of it on stderr at every start) the process gets a
// private runtime folder of its own: rivlet-runtime-<uid> in the temporary folder, mode 0700,
// made when absent. One there that is no folder of this user's is not used: a new one with a
// made-up name is made instead. ChooseDisplay calls it first.
void EnsurePrivateRuntimeDir();

// Whether the X server named by display (as DISPLAY names it) accepts a connection: it must
// answer the setup of a connection within a few seconds (a server that accepts and never answers
// is none), and the connection must then be set up through libxcb (opened only here). False when
// libxcb is not there.
bool XServerAnswers(const QByteArray& display);

// Whether a Wayland compositor listens on name (as WAYLAND_DISPLAY names it: a path, or a socket
// in runtimeDir).
bool WaylandAnswers(const QByteArray& name, const QByteArray& runtimeDir);
