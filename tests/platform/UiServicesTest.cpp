#include "UiServices.h"

#include <gtest/gtest.h>

TEST(NonInteractiveUi, AnswersDefaultsAndRecordsWhatWasShown) {
    NonInteractiveUi ui;
    QStringList sink;
    ui.SetSink([&](const QString& s) { sink << s; });

    ui.ShowMessage(QStringLiteral("Saved"));
    EXPECT_FALSE(ui.Confirm(QStringLiteral("Delete?")));
    EXPECT_TRUE(ui.Confirm(QStringLiteral("Keep?"), true));
    QString value = QStringLiteral("default");
    EXPECT_TRUE(ui.InputBox(QStringLiteral("Name"), QStringLiteral("Report name"), value));
    EXPECT_EQ(value, QStringLiteral("default"));

    EXPECT_EQ(ui.Shown(), (QStringList{"Saved", "Delete?", "Keep?", "Name / Report name"}));
    EXPECT_EQ(sink.first(), QStringLiteral("message: Saved"));
}

TEST(NonInteractiveUi, RetryAbortGivesUpAfterTheLimitAndStartsAgain) {
    NonInteractiveUi ui;
    ui.SetSink({});
    ui.SetMaxRetries(3);
    ui.SetRetryPause(0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ui.RetryAbort(QStringLiteral("lost")), UiAnswer::Retry);
    EXPECT_EQ(ui.RetryAbort(QStringLiteral("lost")), UiAnswer::Abort);
    // The count starts again after an Abort.
    EXPECT_EQ(ui.RetryAbort(QStringLiteral("lost")), UiAnswer::Retry);
}

TEST(NonInteractiveUi, ScriptedAnswersComeFirst) {
    NonInteractiveUi ui;
    ui.SetSink({});
    ui.QueueAnswer(UiAnswer::Abort);
    ui.QueueAnswer(UiAnswer::Yes);
    ui.QueueInput(QStringLiteral("typed"));
    EXPECT_EQ(ui.RetryAbort(QStringLiteral("x")), UiAnswer::Abort);
    EXPECT_TRUE(ui.Confirm(QStringLiteral("y")));
    QString v;
    ui.InputBox(QStringLiteral("c"), QStringLiteral("p"), v);
    EXPECT_EQ(v, QStringLiteral("typed"));
}

TEST(NonInteractiveUi, TerminateRequestAndProcessWideServices) {
    auto owned = std::make_unique<NonInteractiveUi>();
    NonInteractiveUi* raw = owned.get();
    raw->SetSink({});
    SetUi(std::move(owned));
    EXPECT_FALSE(Ui().TerminateRequested());
    Ui().RequestTerminate();
    EXPECT_TRUE(raw->TerminateRequested());
}
