// The real layouts of tests/fixtures/fr3 prepared over data made from what they refer to: every
// dataset a band, memo, condition or query names gets the fields the layout reads from it, with
// two rows (values a band's Filter asks for are given), and variables the host program sets are
// given. What the engine cannot run must be a warning, never an error or a crash, and every object
// is drawn or has its reason.
#include "ExprTestContext.h"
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

namespace {

// Datasets named after every dataset reference of the layout, with the fields referred to; the
// values of a field are "1" and "2" unless given ("DATASET.FIELD" upper-case, one per row).
class ReferencedData : public DataProvider {
public:
    explicit ReferencedData(const Layout& layout, const std::map<QString, QStringList>& given = {}) {
        static const QRegularExpression ref(QStringLiteral("([A-Za-z_][\\w]*)\\.\"([^\"]+)\""));
        std::map<QString, QStringList> fields;   // upper-case dataset -> fields
        auto scan = [&](const QString& text) {
            for (auto it = ref.globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                QStringList& f = fields[m.captured(1).toUpper()];
                if (!f.contains(m.captured(2), Qt::CaseInsensitive)) f << m.captured(2);
            }
        };
        scan(layout.scriptText());
        for (Component* c : layout.allObjects()) {
            for (int i = 0; i < c->attrCount(); ++i) scan(c->attrValue(i));
            const QString ds = c->attr(QStringLiteral("DataSetName"));
            if (!ds.isEmpty()) {
                QStringList& f = fields[ds.toUpper()];
                QStringList named{c->attr(QStringLiteral("DataField"))};
                // Cross-tabs read the fields of their row, column and cell lists.
                for (const char* list : {"RowFields.Text", "ColumnFields.Text", "CellFields.Text"})
                    named << c->attr(QLatin1String(list)).split(QRegularExpression(QStringLiteral("[\\r\\n]+")));
                for (const QString& field : named)
                    if (!field.isEmpty() && !f.contains(field, Qt::CaseInsensitive)) f << field;
            }
        }
        // Fields a picture shows hold a PNG (a BLOB of the host's database).
        QSet<QString> pictureFields;
        for (Component* c : layout.allObjects())
            if (View(c).kind() == ViewKind::Picture && !c->attr(QStringLiteral("DataField")).isEmpty())
                pictureFields.insert(c->attr(QStringLiteral("DataField")).toUpper());
        QByteArray png;
        {
            QImage img(16, 8, QImage::Format_RGB32);
            img.fill(Qt::darkGreen);
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            img.save(&buf, "PNG");
        }
        for (const Query& q : layout.queries()) fields[q.userName().toUpper()];
        for (const DatasetLink& l : layout.datasets()) fields[l.dataSetName.toUpper()];
        for (auto& [name, list] : fields) {
            QList<FieldInfo> info;
            for (const QString& f : list) info << FieldInfo{f, QMetaType::QString};
            auto ds = std::make_unique<MemoryDataset>(info);
            for (int row = 1; row <= 2; ++row) {
                QVariantList values;
                for (int i = 0; i < info.size(); ++i) {
                    const auto value = given.find(name + u'.' + info[i].name.toUpper());
                    values << (pictureFields.contains(info[i].name.toUpper()) ? QVariant(png)
                               : value != given.end()                         ? QVariant(value->second.value(row - 1))
                                                                              : QVariant(QString::number(row)));
                }
                ds->addRow(values);
            }
            sets_[name] = std::move(ds);
        }
    }
    std::unique_ptr<ReportDataset> openQuery(const Query& query, const QList<BoundParam>&) override {
        auto it = sets_.find(query.userName().toUpper());
        if (it == sets_.end()) throw EDatabaseError(QStringLiteral("no data for %1").arg(query.userName()));
        // A fresh copy each time (detail queries open once per master row).
        auto* src = it->second.get();
        auto copy = std::make_unique<MemoryDataset>(src->fields());
        for (src->first(); !src->eof(); src->next()) {
            QVariantList row;
            for (const FieldInfo& f : src->fields()) {
                QVariant v;
                src->value(f.name, v);
                row << v;
            }
            copy->addRow(row);
        }
        return copy;
    }
    ReportDataset* dataset(const QString& userName) override {
        auto it = sets_.find(userName.toUpper());
        return it == sets_.end() ? nullptr : it->second.get();
    }
private:
    std::map<QString, std::unique_ptr<MemoryDataset>> sets_;
};

}  // namespace

TEST(RealLayouts, EachPreparesWithWarningsOnly) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    const QDir dir(testsupport::fixturePath(QStringLiteral("fr3")));
    const QStringList files = dir.entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 15);
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        auto layout = reporttest::load(name);
        // 04's customers band shows only the Canadian customers (its Filter).
        std::map<QString, QStringList> given;
        if (name.startsWith(QStringLiteral("04-"))) {
            given[QStringLiteral("CUSTOMERS.COUNTRY")] = {QStringLiteral("Mexico"), QStringLiteral("Canada")};
            given[QStringLiteral("CUSTOMERS.COMPANYNAME")] = {QStringLiteral("Sol Imports"), QStringLiteral("Maple Traders")};
        }
        ReferencedData data(*layout, given);
        ReportEngine engine(*layout, data);
        engine.setClock(EncodeDateTime(2024, 3, 5, 9, 30, 0, 0));
        // Variables the host program of a layout sets before it prepares it.
        if (name.startsWith(QStringLiteral("03-"))) {
            for (const char* v : {"mg1", "mg2"}) engine.setVariable(QString::fromLatin1(v), Value(QStringLiteral("2024-01")));
            engine.setVariable(QStringLiteral("showfooter_"), Value(0));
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
        if (name.startsWith(QStringLiteral("04-")) && ok) {
            testsupport::TempDir dir;
            const QString file = dir.file(QStringLiteral("04.pdf"));
            writePdf(engine.report(), file);
            const QString text = reporttest::pdfText(file);
            EXPECT_TRUE(text.contains(QStringLiteral("Maple Traders"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Sol Imports"))) << text.toStdString();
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
