// The report run without a server: query parameters from the parameter store, the outputs and
// their file names and folders, and the errors that end a run.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include <QDir>
#include <QFile>

#include "../report/PdfTools.h"
#include "../report/SmtpSink.h"
#include "ReportRun.h"
#include "TestSupport.h"
#include "uGeneralFunctions.h"

using testsupport::errorMessageOf;
using testsupport::TempDir;

namespace {

// Answers every query with the same rows and keeps the parameters it was given.
class FakeData : public rpt::DataProvider {
public:
    std::unique_ptr<rpt::ReportDataset> openQuery(const rpt::Query& q, const QList<rpt::BoundParam>& params) override
    {
        ++opens;
        for (const rpt::BoundParam& p : params) bound.insert(p.name.toLower(), p.value.toString());
        if (fail) throw EDatabaseError(QStringLiteral("relation does not exist"));
        auto ds = std::make_unique<rpt::MemoryDataset>(
            QList<rpt::FieldInfo>{{"invno", QMetaType::QString}, {"name", QMetaType::QString},
                                  {"item", QMetaType::QString}, {"qty", QMetaType::LongLong}, {"amount", QMetaType::Double}});
        ds->addRow({"INV-7-1", "Customer 7", "Item 7.1", 2, 71.5});
        return ds;
    }
    QMap<QString, QString> bound;
    bool fail = false;
    int opens = 0;
};

rpt::Query queryOf(rpt::Layout& l, const char* name) { return rpt::Query(l.findObject(QString::fromLatin1(name))); }

// The invoice report on the fake data and a run context writing into a fresh folder.
struct InvoiceRun {
    InvoiceRun()
    {
        report.loadFromFile(testsupport::fixturePath(QStringLiteral("frontend/invoice.fr3")));
        report.setDataProvider(&data);
        ctx.value = QStringLiteral("invoice");
        ctx.fastpath = dir.path();
    }
    TempDir dir;
    rpt::Report report;
    FakeData data;
    TExportContext ctx;
};

QString paramValue(const rpt::Query& q, const QString& name)
{
    for (const rpt::QueryParam& p : q.params())
        if (p.name == name) return p.value;
    return QStringLiteral("<absent>");
}

}  // namespace

TEST(ReportRun, QueryParametersComeFromTheStore)
{
    rpt::Layout l;
    l.loadFromBytes(
        "<TfrxReport><TfrxDataPage Name=\"Data\">"
        "<TfrxDBXQuery Name=\"D\" SQL.Text=\"select 1 where a = :plain and b = :withexpr and c = :missing\"/>"
        "<TfrxADOQuery Name=\"A\" SQL.Text=\"select 1 where a = :plain and b = :withexpr\"/>"
        "<TfrxDBXQueryX Name=\"X\" SQL.Text=\"select :plain\"/>"
        "</TfrxDataPage><TfrxReportPage Name=\"P\"><TfrxMemoView Name=\"M\" Text=\"x\"/></TfrxReportPage></TfrxReport>");
    for (const char* q : {"D", "A"}) {
        rpt::Query query = queryOf(l, q);
        query.setParams({rpt::QueryParam{"plain", "ftString", "", "old"}, rpt::QueryParam{"withexpr", "ftString", "<v>", "old"}});
    }
    const QMap<QString, QString> store{{"plain", "P"}, {"withexpr", "W"}};
    PrepareReportQueries(l, [&](const QString& n) { return store.value(n.toLower()); }, QStringLiteral("arabic"));

    rpt::Query d = queryOf(l, "D"), a = queryOf(l, "A");
    EXPECT_EQ(paramValue(d, "plain"), "P");
    EXPECT_EQ(paramValue(d, "withexpr"), "old");   // a dbExpress parameter with an expression keeps it
    EXPECT_EQ(paramValue(d, "missing"), "");       // a marker without a stored parameter, no variable
    EXPECT_EQ(paramValue(a, "plain"), "P");
    EXPECT_EQ(paramValue(a, "withexpr"), "W");     // an ADO parameter gets the value in any case
    EXPECT_EQ(l.findObject("M")->attr("Font.Charset"), "178");
    EXPECT_TRUE(rpt::Query(l.findObject("X")).params().isEmpty());   // not one of the two classes
}

TEST(ReportRun, PdfGoesToTheNamedFileInTheCreatedFolder)
{
    TempDir dir;
    FakeData data;
    rpt::Report l;
    l.loadFromFile(testsupport::fixturePath(QStringLiteral("frontend/invoice.fr3")));
    l.setDataProvider(&data);
    PrepareReportQueries(
        l.layout(), [](const QString&) { return QStringLiteral("7"); }, QString());
    struct Case {
        const char* outfile;
        const char* outpath;   // relative to dir; "" = fastpath
        const char* expected;  // relative to dir
    } cases[] = {
        {"", "", "fast/invoice.pdf"},
        {"inv.pdf", "", "fast/inv.pdf"},
        {"inv", "New/Sub", "New/Sub/inv.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        TExportContext ctx;
        ctx.value = QStringLiteral("invoice");
        ctx.fastpath = dir.file(QStringLiteral("fast/"));
        QDir().mkpath(ctx.fastpath);
        ctx.options.outfile = QString::fromLatin1(c.outfile);
        if (*c.outpath) ctx.options.outpath = dir.file(QString::fromLatin1(c.outpath));
        ctx.options.showfile = QStringLiteral("false");
        QString docerror;
        const QString written = ExportReport(l, QStringLiteral("pdf"), ctx, docerror);
        EXPECT_EQ(written, dir.file(QString::fromLatin1(c.expected)));
        EXPECT_TRUE(reporttest::pdfText(written).contains(QStringLiteral("INV-7-1")));
        EXPECT_EQ(data.bound.value("custid"), "7");
    }
}

TEST(ReportRun, ShowfileOpensThePdfWithItsPassword)
{
    InvoiceRun run;
    auto& [dir, l, data, ctx] = run;
    ctx.options.showfile = QStringLiteral("true");
    ctx.options.pdf_pswd = QStringLiteral("Open Sesame");
    QStringList opened;
    ctx.opener = [&](const QString& f) { opened << f; return true; };
    QString docerror;
    const QString written = ExportReport(l, QStringLiteral("pdf"), ctx, docerror);
    EXPECT_EQ(opened, QStringList{written});
    EXPECT_FALSE(reporttest::pdfText(written).contains(QStringLiteral("INV-7-1")));
    EXPECT_TRUE(reporttest::pdfText(written, QStringLiteral("Open Sesame")).contains(QStringLiteral("INV-7-1")));
}

TEST(ReportRun, FailuresAreErrorsAndWriteNothing)
{
    InvoiceRun run;
    // Plain references: the lambdas below capture them (clang 14 cannot capture structured bindings).
    TempDir& dir = run.dir;
    rpt::Report& l = run.report;
    FakeData& data = run.data;
    TExportContext& ctx = run.ctx;
    QString docerror;
    EXPECT_EQ(errorMessageOf<Exception>([&] { ExportReport(l, QStringLiteral("fax"), ctx, docerror); }),
              "Unknown output 'fax'");
    // html and xml need their folder to exist.
    ctx.options.outpath = dir.file(QStringLiteral("missing"));
    for (const char* out : {"html", "xml"})
        EXPECT_NE(errorMessageOf<Exception>([&] { ExportReport(l, QString::fromLatin1(out), ctx, docerror); }),
                  "<no error>");
    EXPECT_FALSE(QDir(dir.file(QStringLiteral("missing"))).exists());
    ctx.options.outpath.clear();
    data.fail = true;
    const QString e = errorMessageOf<Exception>([&] { ExportReport(l, QStringLiteral("pdf"), ctx, docerror); });
    EXPECT_TRUE(e.contains(QStringLiteral("relation does not exist"))) << e.toStdString();
    EXPECT_TRUE(docerror.contains(QStringLiteral("relation does not exist")));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("invoice.pdf"))));
}

// The engine opens the invoice's query twice (it first looks whether the band has rows); one
// preparation asks the server once, and the next preparation asks again.
TEST(ReportRun, OnePreparationReadsEachQueryOnce)
{
    InvoiceRun run;
    auto& [dir, l, data, ctx] = run;
    QString docerror;
    PrepareReport(l, true, docerror);
    EXPECT_EQ(data.opens, 1);
    ASSERT_TRUE(l.isPrepared());
    PrepareReport(l, true, docerror);
    EXPECT_EQ(data.opens, 2);
}

TEST(ReportRun, XmlAndHtmlOutputs)
{
    InvoiceRun run;
    auto& [dir, l, data, ctx] = run;
    QString docerror;
    EXPECT_EQ(ExportReport(l, QStringLiteral("xml"), ctx, docerror), dir.file(QStringLiteral("invoice.xml")));
    EXPECT_TRUE(dir.read(QStringLiteral("invoice.xml")).contains("INV-7-1"));
    ctx.options.outfile = QStringLiteral("page.html");
    EXPECT_EQ(ExportReport(l, QStringLiteral("html"), ctx, docerror), dir.file(QStringLiteral("page.html")));
    EXPECT_TRUE(dir.read(QStringLiteral("page.html")).contains("INV-7-1"));
}

TEST(ReportRun, ReportFunctionsPassValuesThroughWithoutTheCryptoLibrary)
{
    TGeneralFunctions gf;
    FakeData data;
    rpt::Report withFunctions, l;
    AddReportUserFunctions(withFunctions, &gf);
    const QByteArray layout(
        "<TfrxReport><TfrxReportPage Name=\"P\" PaperWidth=\"210\" PaperHeight=\"297\">"
        "<TfrxReportTitle Name=\"T\" Height=\"30\" Width=\"700\">"
        "<TfrxMemoView Name=\"M\" Width=\"300\" Height=\"20\" Text=\"[Encrypt('abc')]-[decrypt('xyz')]\"/>"
        "</TfrxReportTitle></TfrxReportPage></TfrxReport>");
    for (rpt::Report* report : {&withFunctions, &l}) {
        report->layout().loadFromBytes(layout);
        report->setDataProvider(&data);
    }
    QString docerror;
    PrepareReport(withFunctions, true, docerror);
    const rpt::PreparedReport& r = withFunctions.preparedReport();
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_TRUE(rpt::pageText(r.pages[0]).contains(QStringLiteral("abc-xyz"))) << rpt::pageText(r.pages[0]).join(u'|').toStdString();
    // Without the functions the same layout is an engine error, and the run stops on it.
    EXPECT_NE(errorMessageOf<Exception>([&] { PrepareReport(l, true, docerror); }), "<no error>");
    EXPECT_FALSE(docerror.isEmpty());
}

// The three mail outputs send the report as a PDF attachment with the run's mail fields, the
// attachment named after outfile.
TEST(ReportRun, MailOutputsSendThePdfWithTheRunsMailFields)
{
    for (const char* output : {"emailpdf", "emailxml", "emailhtml"}) {
        SCOPED_TRACE(output);
        InvoiceRun run;
        auto& [dir, l, data, ctx] = run;
        reporttest::SmtpSink sink("mailer", "pw");
        TRunOptions& o = ctx.options;
        o.host = QStringLiteral("127.0.0.1");
        o.port = sink.port();
        o.login = QStringLiteral("mailer");
        o.password = QStringLiteral("pw");
        o.from = QStringLiteral("reports@example.com");
        o.mailto = QStringLiteral("anna@example.com");
        o.sub = QStringLiteral("Invoice seven");
        o.body = QStringLiteral("Attached as agreed.");
        o.outfile = QStringLiteral("a.b.pdf");
        QString docerror;
        EXPECT_EQ(ExportReport(l, QString::fromLatin1(output), ctx, docerror), "");
        ASSERT_TRUE(sink.messageAccepted);
        EXPECT_TRUE(sink.authAccepted);
        EXPECT_TRUE(sink.mailFrom.startsWith("<reports@example.com>")) << sink.mailFrom.toStdString();
        EXPECT_EQ(sink.rcptTo, QStringList{"<anna@example.com>"});
        EXPECT_TRUE(sink.data.contains("Subject: Invoice seven")) << sink.data.left(600).toStdString();
        EXPECT_TRUE(sink.data.contains("Attached as agreed."));
        // The attachment: base64 lines after its headers, up to the closing boundary.
        const qsizetype named = sink.data.indexOf("filename=\"a.pdf\"");
        ASSERT_GE(named, 0) << sink.data.left(1200).toStdString();
        const qsizetype start = sink.data.indexOf("\r\n\r\n", named) + 4;
        const QByteArray pdf = QByteArray::fromBase64(sink.data.mid(start, sink.data.indexOf("\r\n--", start) - start));
        ASSERT_TRUE(pdf.startsWith("%PDF-"));
        dir.write(QStringLiteral("got.pdf"), pdf);
        EXPECT_TRUE(reporttest::pdfText(dir.file(QStringLiteral("got.pdf"))).contains(QStringLiteral("INV-7-1")));
    }
}

// A facade's decimal text becomes the same double, bit for bit, as the string parse gives:
// plain decimals through the byte parse and everything else through the string parse.
TEST(ReportRun, DecimalTextGivesTheStringParsesDouble)
{
    const auto sameBits = [](const QString& text) {
        const double fast = ReportDecimalValue(text);
        const double old = text.toDouble();
        EXPECT_EQ(std::bit_cast<quint64>(fast), std::bit_cast<quint64>(old)) << text.toStdString();
    };
    const char16_t* table[] = {
        u"0", u"7", u"-7", u"1234567890", u"9007199254740993", u"-9223372036854775809",
        u"0.1", u"0.30000000000000004", u"71.50", u"-0.005", u"123456789012345678901234567890.123456789",
        u"0.000000000000000000000000000001", u"1e5", u"1E-5", u"-2.5e+10", u"1.7976931348623157e308",
        u"2.2250738585072014e-308", u"4.9e-324", u"-0", u"-0.0", u"0.0000", u".5", u"5.", u"-.5",
        u"2.675", u"1.0000000000000002220446049250313080847263336181640625",
        u"9999999999999999999999999999999999999999999999999999999999999999.5",
        u"12345678901234567890123456789012345678901234567890123456789012345",
        // Out of range, signs and spacing the byte parse does not take, and text that is no number.
        u"1e400", u"-1e400", u"1e-400", u"+5", u"+0.25", u" 12.5", u"12.5 ", u"1 000", u"1,5", u"",
        u"-", u".", u"e5", u"1e", u"1e+", u"--1", u"-+1", u"1+2", u"0x10", u"inf", u"-inf", u"nan",
        u"NaN", u"١٢٣", u"12\u00a0", u"１２", u"abc"};
    for (const char16_t* t : table) sameBits(QString::fromUtf16(t));
    // Many values written with every digit, and short decimals near rounding edges.
    quint64 state = 0x9e3779b97f4a7c15ULL;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 4000; ++i) {
        const double d = std::bit_cast<double>(next());
        if (std::isfinite(d)) sameBits(QString::number(d, 'g', 17));
        sameBits(QString::number(qint64(next() % 2000000) - 1000000) + u'.' +
                 QString::number(next() % 1000).rightJustified(3, u'0') + u'5');
    }
    EXPECT_EQ(ReportDecimalValue(QStringLiteral("71.50")), 71.5);
    EXPECT_TRUE(std::signbit(ReportDecimalValue(QStringLiteral("-0.00"))));
}
