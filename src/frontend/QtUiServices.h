// The UI services of the desktop program: the business layer's messages, questions, Retry/Abort
// prompts, input boxes and file choices as Qt dialogs over the active window, the busy cursor, and
// the end request as the end of the event loop. An unattended run keeps the non-interactive
// services (UiServices.h), which answer by themselves and never wait for a person.
#pragma once
#include "UiServices.h"

struct RunPlan;

class TQtUi : public UiServices {
public:
    ~TQtUi() override;
    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text) override;
    bool Confirm(const QString& text, bool defaultYes = false) override;
    UiAnswer RetryAbort(const QString& text, UiAnswer defaultAnswer = UiAnswer::Retry) override;
    bool InputBox(const QString& caption, const QString& prompt, QString& value) override;
    bool ChooseFile(FileDialogKind kind, QString& fileName) override;
    void SetBusy(bool busy) override;
    void RequestTerminate() override;
    bool TerminateRequested() const override { return terminate_; }

private:
    bool busy_ = false;
    bool terminate_ = false;
};

// Whether windows of this process can be seen: false on the offscreen and minimal platforms,
// where the program draws without a display. The program settles this once, before its GUI
// application is made (RunPlan::display); this asks the platform that resulted, for a run plan
// made after the application (a window made in a test).
bool DisplayAvailable();
// Installs the services for the run of plan: Qt dialogs for an interactive run
// (RunPlan::Interactive) on a display, the non-interactive services otherwise. True when the
// dialogs were installed.
bool InstallUiServices(const RunPlan& plan, bool hasDisplay);
