// The band engine over PostgreSQL: a grouped list with totals and page numbers written as PDF,
// query parameters from expressions and values, master/detail, and the error list.
#include "PdfTools.h"
#include "ReportTestSupport.h"
#include "TestSupport.h"
#include "data/SqlDataProvider.h"
#include "engine/ReportEngine.h"
#include "model/Layout.h"
#include "pages/PreparedPages.h"
#include "render/PdfOutput.h"
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace rpt;

namespace {

struct Customer { int id; const char* name; const char* city; double amount; };
const Customer kCustomers[] = {
    {1, "Anders Holm", "Oslo", 120.5},   {2, "Berta Kranz", "Berlin", 1999.99},
    {3, "Carl Øberg", "Oslo", 75},       {4, "Dora Weiß", "Berlin", 310.25},
    {5, "Emil Sand", "Paris", 42},       {6, "Frida Lund", "Oslo", 1250},
    {7, "Gustav Roth", "Paris", 880.8},  {8, "Hanna Berg", "Berlin", 15.75},
};
struct Order { int custid; const char* item; int qty; };
const Order kOrders[] = {{1, "Bolts", 40}, {1, "Nuts", 25}, {3, "Washers", 7}};

class ReportEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto server = testsupport::postgresServer();
        RIVLET_NEED_SERVER(server);
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("rptengine"));
        db_.setHostName(server.host);
        db_.setPort(server.port);
        db_.setUserName(server.user);
        db_.setPassword(server.password);
        db_.setDatabaseName(server.database);
        ASSERT_TRUE(db_.open()) << db_.lastError().text().toStdString();
        QSqlQuery q(db_);
        ASSERT_TRUE(q.exec(QStringLiteral("create temp table rpt_customers (id int, name text, city text, amount numeric(12,2))")));
        ASSERT_TRUE(q.exec(QStringLiteral("create temp table rpt_orders (custid int, item text, qty int)")));
        for (const Customer& c : kCustomers) {
            q.prepare(QStringLiteral("insert into rpt_customers values (?, ?, ?, ?)"));
            q.addBindValue(c.id); q.addBindValue(QString::fromUtf8(c.name));
            q.addBindValue(QString::fromUtf8(c.city)); q.addBindValue(c.amount);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        for (const Order& o : kOrders) {
            q.prepare(QStringLiteral("insert into rpt_orders values (?, ?, ?)"));
            q.addBindValue(o.custid); q.addBindValue(QString::fromUtf8(o.item)); q.addBindValue(o.qty);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        provider_ = std::make_unique<SqlDataProvider>(db_);
    }
    void TearDown() override {
        provider_.reset();
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("rptengine"));
    }

    std::unique_ptr<Layout> load(const QString& name) {
        auto l = std::make_unique<Layout>();
        l->loadFromFile(testsupport::fixturePath(QStringLiteral("report/") + name));
        return l;
    }
    static void setMinIdParam(Layout& l, const QString& expression, const QString& value) {
        Query q = l.queries().first();
        q.setParams({QueryParam{QStringLiteral("minid"), QStringLiteral("ftInteger"), expression, value}});
    }
    static Component* object(Layout& l, const char* name) { return l.findObject(QString::fromLatin1(name)); }

    QSqlDatabase db_;
    std::unique_ptr<SqlDataProvider> provider_;
};

QString fixtureText(const QString& name) {
    QFile f(testsupport::fixturePath(QStringLiteral("report/") + name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

}  // namespace

TEST_F(ReportEngineTest, GroupedListWithTotalsAndPageNumbersAsPdf) {
    auto layout = load(QStringLiteral("list.fr3"));
    setMinIdParam(*layout, QStringLiteral("<mincount>"), QStringLiteral("5"));
    ReportEngine engine(*layout, *provider_);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(engine.errors().isEmpty());
    ASSERT_GE(engine.report().pages.size(), 2u);
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("list.pdf"));
    writePdf(engine.report(), file);
    EXPECT_EQ(reporttest::pdfText(file), fixtureText(QStringLiteral("list.txt")));
}

TEST_F(ReportEngineTest, ParameterTakesExpressionWhenNotBlankElseValue) {
    struct Case { QString expression; QString value; int minId; };
    const Case cases[] = {
        {QStringLiteral("<mincount>"), QStringLiteral("5"), 2},   // variable mincount = 2
        {QStringLiteral("3 + 4"), QString(), 7},
        {QString(), QStringLiteral("5"), 5},
        {QStringLiteral("   "), QStringLiteral("6"), 6},
    };
    for (const Case& c : cases) {
        auto layout = load(QStringLiteral("list.fr3"));
        setMinIdParam(*layout, c.expression, c.value);
        ReportEngine engine(*layout, *provider_);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        QStringList shown, expected;
        for (const PreparedPage& p : engine.report().pages) shown += pageText(p);
        for (const Customer& k : kCustomers)
            if (k.id >= c.minId) expected << QString::fromUtf8(k.name);
        QStringList names;
        for (const Customer& k : kCustomers)
            if (shown.contains(QString::fromUtf8(k.name))) names << QString::fromUtf8(k.name);
        EXPECT_EQ(names, expected) << c.expression.toStdString() << " / " << c.value.toStdString();
    }
}

TEST_F(ReportEngineTest, DetailRowsFollowTheirMaster) {
    auto layout = load(QStringLiteral("masterdetail.fr3"));
    ReportEngine engine(*layout, *provider_);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(engine.report().pages.size(), 1u);
    EXPECT_EQ(pageText(engine.report().pages[0]),
              QStringList({QStringLiteral("Orders by customer"),
                           QStringLiteral("Anders Holm"), QStringLiteral("Bolts"), QStringLiteral("40"),
                           QStringLiteral("Nuts"), QStringLiteral("25"), QStringLiteral("2 order lines, 65 pieces"),
                           QStringLiteral("Berta Kranz"),
                           QStringLiteral("Carl Øberg"), QStringLiteral("Washers"), QStringLiteral("7"),
                           QStringLiteral("1 order lines, 7 pieces")}));
}

TEST_F(ReportEngineTest, UnknownFieldOrDatasetEndsPreparationWithError) {
    struct Case { const char* object; const char* attr; QString value; QString error; };
    const Case cases[] = {
        {"MemoName", "Text", QStringLiteral("[Customers.\"nosuch\"]"), QStringLiteral("MemoName: Unknown field \"nosuch\" in dataset \"Customers\"")},
        {"MemoName", "Text", QStringLiteral("[Other.\"name\"]"), QStringLiteral("MemoName: Unknown dataset \"Other\"")},
        {"MasterData1", "DataSetName", QStringLiteral("Nothing"), QStringLiteral("MasterData1: unknown dataset \"Nothing\"")},
    };
    for (const Case& c : cases) {
        auto layout = load(QStringLiteral("list.fr3"));
        setMinIdParam(*layout, {}, QStringLiteral("1"));
        object(*layout, c.object)->setAttr(QString::fromLatin1(c.attr), c.value);
        ReportEngine engine(*layout, *provider_);
        EXPECT_FALSE(engine.prepare()) << c.value.toStdString();
        EXPECT_TRUE(engine.hasErrors());
        EXPECT_EQ(engine.errors(), QStringList{c.error});
        EXPECT_TRUE(engine.report().pages.empty());
    }
}

TEST_F(ReportEngineTest, ScriptIsLeftOutWithOneWarning) {
    struct Case { QString script; bool warns; };
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral("begin\r\n\r\nend."), false},
        {QStringLiteral("BEGIN END"), false},
        {QStringLiteral("procedure X;\r\nbegin\r\n  ShowMessage('x');\r\nend;\r\nbegin\r\nend."), true},
    };
    for (const Case& c : cases) {
        auto layout = load(QStringLiteral("list.fr3"));
        setMinIdParam(*layout, {}, QStringLiteral("1"));
        layout->setScriptText(c.script);
        ReportEngine engine(*layout, *provider_);
        EXPECT_TRUE(engine.prepare());
        EXPECT_FALSE(engine.hasErrors());
        EXPECT_FALSE(engine.report().pages.empty());
        EXPECT_EQ(engine.errors().size(), c.warns ? 1 : 0) << c.script.toStdString();
        if (c.warns) {
            EXPECT_TRUE(engine.errors().first().startsWith(QStringLiteral("Warning: ")));
        }
    }
}
