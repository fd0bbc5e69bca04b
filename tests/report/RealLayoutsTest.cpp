// The real layouts of tests/fixtures/fr3 prepared over data made from what they refer to: every
// dataset a band, memo, condition or query names gets the fields the layout reads from it, with
// two rows (values a band's Filter asks for are given), and variables the host program sets are
// given. What the engine cannot run must be a warning, never an error or a crash, and every object
// is drawn or has its reason.
#include "ExprTestContext.h"
#include "ReferencedData.h"
#include "ReportTestSupport.h"
#include "PdfTools.h"
#include "engine/ReportEngine.h"
#include "render/PdfOutput.h"
#include <QBuffer>
#include <QImage>
#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>

using namespace rpt;

using reporttest::ReferencedData;

TEST(RealLayouts, EachPreparesWithWarningsOnly) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    const QDir dir(testsupport::fixturePath(QStringLiteral("fr3")));
    const QStringList files = dir.entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 15);
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        auto layout = reporttest::load(name);
        // 04's service order prints its customer (master), its services (detail) and each
        // service's working times (sub-detail).
        std::map<QString, QStringList> given;
        if (name.startsWith(QStringLiteral("04-"))) {
            given[QStringLiteral("OS_IMP.CLI_FANTASIA")] = {QStringLiteral("Maple Traders")};
            given[QStringLiteral("OSITEM_IMP.NOME_SERVICO")] = {QStringLiteral("Pump overhaul"), QStringLiteral("Valve check")};
        }
        ReferencedData data(*layout, given);
        ReportEngine engine(*layout, data);
        engine.setClock(EncodeDateTime(2024, 3, 5, 9, 30, 0, 0));
        // Variables the host program of a layout sets before it prepares it.
        if (name.startsWith(QStringLiteral("03-"))) {
            for (const char* v : {"mg1", "mg2"}) engine.setVariable(QString::fromLatin1(v), Value(QStringLiteral("2024-01")));
            engine.setVariable(QStringLiteral("showfooter_"), Value(0));
        }
        if (name.startsWith(QStringLiteral("10-"))) {
            engine.setVariable(QStringLiteral("Sistema"), Value(QStringLiteral("Stock")));
            engine.setVariable(QStringLiteral("Usuario"), Value(QStringLiteral("admin")));
        }
        const bool ok = engine.prepare();
        EXPECT_TRUE(ok) << engine.errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(!ok || engine.errors().isEmpty()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        if (ok) {
            EXPECT_FALSE(engine.report().pages.empty());
        }
        // No object is lost: each view is drawn, or the engine says why not.
        int drawn = 0, views = 0;
        for (Component* c : layout->allObjects()) {
            if (View(c).kind() == ViewKind::NotAView) continue;
            ++views;
            const QString reason = engine.notDrawnReason(c);
            EXPECT_TRUE(engine.wasDrawn(c) || !reason.isEmpty()) << c->className().toStdString() << " " << c->name().toStdString();
            EXPECT_FALSE(engine.wasDrawn(c) && !reason.isEmpty()) << c->name().toStdString();
            // Only bands without rows here (empty drivers, dialog pages) may leave objects out for want of data.
            EXPECT_FALSE(reason.contains(QStringLiteral("preparation ended"))) << c->name().toStdString();
            drawn += engine.wasDrawn(c) ? 1 : 0;
        }
        if (views > 0) {
            EXPECT_GT(drawn, 0);
        }
        // Each visible object printed, printed nothing as the layout or data asked, or is
        // named in a warning.
        EXPECT_TRUE(engine.unaccountedObjects().isEmpty()) << engine.unaccountedObjects().join(QLatin1Char('\n')).toStdString();
        if (name.startsWith(QStringLiteral("04-")) && ok) {
            testsupport::TempDir dir;
            const QString file = dir.file(QStringLiteral("04.pdf"));
            writePdf(engine.report(), file);
            const QString text = reporttest::pdfText(file);
            for (const char* printed : {"Maple Traders", "Pump overhaul", "Valve check", "Início:"})
                EXPECT_TRUE(text.contains(QString::fromUtf8(printed))) << printed << "\n" << text.toStdString();
        }
        if (name.startsWith(QStringLiteral("07-")) && ok) {
            testsupport::TempDir dir;
            const QString file = dir.file(QStringLiteral("07.pdf"));
            writePdf(engine.report(), file);
            const QString images = reporttest::runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file}).out;
            EXPECT_GE(images.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 3) << images.toStdString();
        }
    }
}
