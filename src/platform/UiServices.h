// The one door through which the business layer talks to the user: messages, confirmations,
// Retry/Abort prompts, input boxes, the busy cursor and the request to end the program.
// NonInteractiveUi answers with defaults or scripted answers and never blocks: unattended runs and
// tests use it. The desktop program installs its Qt dialogs with SetUi (frontend/QtUiServices.h).
#pragma once
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

enum class UiAnswer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };
enum class FileDialogKind { Open, Save };

class UiServices {
public:
    virtual ~UiServices() = default;
    virtual void ShowMessage(const QString& text) = 0;
    virtual void ShowError(const QString& text) = 0;
    // Yes/No question; returns true for Yes.
    virtual bool Confirm(const QString& text, bool defaultYes = false) = 0;
    // Retry/Abort question; returns Retry or Abort.
    virtual UiAnswer RetryAbort(const QString& text, UiAnswer defaultAnswer = UiAnswer::Retry) = 0;
    // Returns false when the user cancels; value holds the default on entry.
    virtual bool InputBox(const QString& caption, const QString& prompt, QString& value) = 0;
    // Asks for a file name to open or to save to; false when the user cancels (fileName is then
    // left alone). Without a person to ask there is no name: false.
    virtual bool ChooseFile(FileDialogKind kind, QString& fileName)
    {
        (void)kind;
        (void)fileName;
        return false;
    }
    virtual void SetBusy(bool busy) = 0;
    // Asks the program to end once control returns to its event loop.
    virtual void RequestTerminate() = 0;
    virtual bool TerminateRequested() const = 0;
};

// Answers without a person: messages go to a sink (stderr unless set), confirmations take their
// default, Retry/Abort answers Retry up to maxRetries times in a row (each after a pause, 2 s
// unless set) and then Abort, input boxes keep their default, file dialogs are cancelled.
// Scripted answers, when queued, are used first and never wait.
class NonInteractiveUi : public UiServices {
public:
    using Sink = std::function<void(const QString&)>;
    NonInteractiveUi();
    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text) override;
    bool Confirm(const QString& text, bool defaultYes = false) override;
    UiAnswer RetryAbort(const QString& text, UiAnswer defaultAnswer = UiAnswer::Retry) override;
    bool InputBox(const QString& caption, const QString& prompt, QString& value) override;
    bool ChooseFile(FileDialogKind kind, QString& fileName) override;
    void SetBusy(bool busy) override { busy_ = busy; }
    void RequestTerminate() override { terminate_ = true; }
    bool TerminateRequested() const override { return terminate_; }

    void SetSink(Sink sink) { sink_ = std::move(sink); }
    void QueueAnswer(UiAnswer a) { answers_.push_back(a); }
    void QueueInput(const QString& s) { inputs_.push_back(s); }
    void QueueFileName(const QString& s) { fileNames_.push_back(s); }
    void SetMaxRetries(int n) { maxRetries_ = n; }
    void SetRetryPause(int ms) { retryPauseMs_ = ms; }
    void ResetRetries() { retries_ = 0; }
    bool Busy() const { return busy_; }
    const QStringList& Shown() const { return shown_; }   // every text shown or asked, in order

private:
    Sink sink_;
    std::deque<UiAnswer> answers_;
    std::deque<QString> inputs_;
    std::deque<QString> fileNames_;
    QStringList shown_;
    int maxRetries_ = 3;
    int retryPauseMs_ = 2000;
    int retries_ = 0;
    bool busy_ = false;
    bool terminate_ = false;
    void record(const QString& kind, const QString& text);
};

// The process-wide services; NonInteractiveUi until the program installs another.
UiServices& Ui();
void SetUi(std::unique_ptr<UiServices> ui);
