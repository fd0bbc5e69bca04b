// The UI services of the desktop program: the business layer's messages, questions, Retry/Abort
// prompts, input boxes and file choices as Qt dialogs over the active window, the busy cursor, and
// the end request as the end of the event loop. An unattended run keeps the non-interactive
// services (UiServices.h), which answer by themselves and never wait for a person.
#pragma once
#include "UiServices.h"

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

// Whether windows can be seen: false on the offscreen and minimal platforms, where the program
// draws without a display.
bool DisplayAvailable();
// Whether the command line leaves a person at the screen: the login, the project panel, the
// workbench, the designer (mode=define) and a preview. A bulk run (source) and a single run that
// writes, prints or mails its output are unattended.
bool RunIsInteractive(const QString& arg);
// Installs the services for the program run by arg: Qt dialogs for an interactive run on a
// display, the non-interactive services otherwise. True when the dialogs were installed.
bool InstallUiServices(const QString& arg, bool hasDisplay);
