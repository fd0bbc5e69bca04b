// A test base for engine tests that prepare a layout written in the test against datasets held in
// memory, and read the prepared pages, the errors and warnings, or the PDF written from them.
#pragma once
#include "ExprTestContext.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "render/PdfOutput.h"
#include <gtest/gtest.h>

namespace reporttest {

class PreparedLayoutTest : public ::testing::Test {
protected:
    // Prepares the layout; false with the errors in errors_ when it fails. What it left out is in warnings_.
    bool prepare(const QByteArray& bytes) {
        layout_.loadFromBytes(bytes);
        rpt::ReportEngine engine(layout_, data_);
        const bool ok = engine.prepare();
        errors_ = engine.errors();
        warnings_ = engine.warnings();
        report_ = engine.report();
        return ok;
    }
    // The prepared report written to a PDF in the test's folder.
    QString pdf() {
        const QString file = dir_.file(QStringLiteral("out.pdf"));
        rpt::writePdf(report_, file);
        return file;
    }
    QString errorText() const { return (errors_ + warnings_).join(u'\n'); }

    ScopedFormatSettings settings_{testFormatSettings()};
    MemoryProvider data_;
    rpt::Layout layout_;
    rpt::PreparedReport report_;
    QStringList errors_, warnings_;
    testsupport::TempDir dir_;
};

}  // namespace reporttest
