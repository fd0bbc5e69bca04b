// A fixture for evaluator tests: known format settings, a settings object whose trace lines and
// error-log lines the test can read, and an evaluator over it.
#pragma once

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <memory>

#include "RtlFormat.h"
#include "RtlStreams.h"
#include "TestSupport.h"
#include "UParse.h"
#include "uGeneralFunctions.h"

class EvalFixture : public ::testing::Test {
protected:
    EvalFixture() : formats_(TFormatSettings()) {}

    void SetUp() override
    {
        gf = std::make_unique<TGeneralFunctions>();
        gf->Mvr_logstr = QStringLiteral("LOG");
        gf->DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
        gf->DoDebug->Msg = [this](const QString& line) { trace << line; };
        ev = std::make_unique<TEVAL>(nullptr, gf.get());
    }

    // The error-log lines written so far.
    QStringList logLines() const
    {
        const QString text = QString::fromUtf8(dir.read(QStringLiteral("errors.log")));
        return text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    }

    ScopedFormatSettings formats_;
    testsupport::TempDir dir;
    std::unique_ptr<TGeneralFunctions> gf;
    std::unique_ptr<TEVAL> ev;
    QStringList trace;
};
