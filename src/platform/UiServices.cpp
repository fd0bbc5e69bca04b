#include "UiServices.h"

#include <QThread>
#include <cstdio>

NonInteractiveUi::NonInteractiveUi()
    : sink_([](const QString& s) { std::fprintf(stderr, "%s\n", s.toLocal8Bit().constData()); }) {}

void NonInteractiveUi::record(const QString& kind, const QString& text) {
    shown_.append(text);
    if (sink_) sink_(kind + QStringLiteral(": ") + text);
}

void NonInteractiveUi::ShowMessage(const QString& text) { record(QStringLiteral("message"), text); }
void NonInteractiveUi::ShowError(const QString& text) { record(QStringLiteral("error"), text); }

bool NonInteractiveUi::Confirm(const QString& text, bool defaultYes) {
    record(QStringLiteral("confirm"), text);
    if (!answers_.empty()) {
        const UiAnswer a = answers_.front();
        answers_.pop_front();
        return a == UiAnswer::Yes || a == UiAnswer::Ok;
    }
    return defaultYes;
}

UiAnswer NonInteractiveUi::RetryAbort(const QString& text, UiAnswer defaultAnswer) {
    record(QStringLiteral("retry/abort"), text);
    if (!answers_.empty()) {
        const UiAnswer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    if (defaultAnswer == UiAnswer::Retry && retries_ < maxRetries_) {
        ++retries_;
        // Nobody is there to wait for the network to come back: the pause does it instead.
        if (retryPauseMs_ > 0) QThread::msleep(static_cast<unsigned long>(retryPauseMs_));
        return UiAnswer::Retry;
    }
    retries_ = 0;
    return UiAnswer::Abort;
}

bool NonInteractiveUi::InputBox(const QString& caption, const QString& prompt, QString& value) {
    record(QStringLiteral("input"), caption + QStringLiteral(" / ") + prompt);
    if (!inputs_.empty()) {
        value = inputs_.front();
        inputs_.pop_front();
    }
    return true;
}

bool NonInteractiveUi::ChooseFile(FileDialogKind kind, QString& fileName) {
    record(QStringLiteral("file"), kind == FileDialogKind::Open ? QStringLiteral("open") : QStringLiteral("save"));
    if (fileNames_.empty()) return false;
    fileName = fileNames_.front();
    fileNames_.pop_front();
    return true;
}

namespace {
std::unique_ptr<UiServices>& uiSlot() {
    static std::unique_ptr<UiServices> ui = std::make_unique<NonInteractiveUi>();
    return ui;
}
}  // namespace

UiServices& Ui() { return *uiSlot(); }
void SetUi(std::unique_ptr<UiServices> ui) {
    if (ui) uiSlot() = std::move(ui);
}
