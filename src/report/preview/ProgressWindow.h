// The progress window of a run a person waits for: preparing a report for its preview, printing
// it and writing an export from a preview or the designer. It shows what is being done and the
// pages done, and its Cancel button stops the run at its next step (the run's budget raises
// ERunStopped; an export then leaves no file). Unattended runs show none.
//
// The run stays on the window's thread: the budget's progress hook, called from the run's
// consults a few times a second, updates the window and lets the user's events through. The
// window is modal to the program, so nothing else can be started meanwhile; a run that ends
// within a moment shows no window at all.
#pragma once
#include "budget/RunBudget.h"
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QDialog;
class QLabel;
class QWidget;

namespace rpt {

class ProgressRun {
public:
    enum class Work { Preparing, Printing, Exporting };
    // Opens the run's budget (or joins the one open) with the window's hook; show false: the
    // budget only. totalPages: the pages an output reads (0 while preparing: not known yet).
    ProgressRun(QWidget* parent, Work work, bool show, qint64 totalPages = 0);
    ~ProgressRun();
    ProgressRun(const ProgressRun&) = delete;
    ProgressRun& operator=(const ProgressRun&) = delete;

    RunBudget& budget() { return scope_.budget(); }
    // Whether the user pressed Cancel.
    bool cancelled() { return scope_.budget().cancelled(); }

    // How long a run goes before its window shows (milliseconds; 400 unless set).
    static void setShowDelay(int ms);
    static int showDelay();

private:
    void progress(const RunBudget& budget);
    QString text(const RunBudget& budget) const;

    RunBudget::Scope scope_;
    QWidget* parent_;
    Work work_;
    qint64 total_;
    QElapsedTimer since_;
    QPointer<QDialog> window_;
    QLabel* label_ = nullptr;
};

}  // namespace rpt
