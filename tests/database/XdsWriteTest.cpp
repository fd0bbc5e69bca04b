// The facade's write buffer and positional parameters: statement text for every dialect, the date
// rewrite of parameters, and the statements run for real on the test PostgreSQL and MariaDB servers.
#include <gtest/gtest.h>

#include <string_view>

#include "RtlFormat.h"
#include "ServerParams.h"
#include "TestSupport.h"
#include "sql/RecordingSqlConnection.h"
#include "uXDS.h"

using testsupport::errorMessageOf;

// Reads the generated pieces and runs the private generators.
struct XdsWriteAccess {
    static QString& pieces(TXDS& x, const char* which) {
        const QString w = QString::fromLatin1(which);
        if (w == u"InsFields") return x.InsFields;
        if (w == u"InsValues") return x.InsValues;
        if (w == u"UpdFields") return x.UpdFields;
        if (w == u"prmFields") return x.prmFields;
        if (w == u"pTypes") return x.pTypes;
        if (w == u"FTypes") return x.FTypes;
        return x.mvr_dateparams;
    }
    static void setCondition(TXDS& x, const QString& c) { x.updatecondition = c; }
    static void paramLists(TXDS& x) { x.GenerateParamLists(); }
    static void bindList(TXDS& x) { x.AssignParamList(); }
    // The parameter form's statements, as the row-editing routines put them together.
    static QString paramInsert(TXDS& x, const QString& t) {
        return QStringLiteral("insert into ") + t + QStringLiteral(" (") + x.InsFields.chopped(1) +
               QStringLiteral(") values (") + x.InsValues.chopped(1) + u')';
    }
    static QString paramUpdate(TXDS& x, const QString& t) {
        return QStringLiteral("update ") + t + QStringLiteral(" set ") + x.UpdFields.chopped(1) +
               QStringLiteral(" where ") + x.updatecondition;
    }
};

namespace {

using A = XdsWriteAccess;

// The date templates of the dialect profiles.
QString dateTemplate(const QString& dbType) {
    if (dbType == u"oracle") return QStringLiteral("to_date(':value','dd/mm/yyyy hh24:mi:ss')");
    if (dbType == u"ms sql") return QStringLiteral("CONVERT(VARCHAR(23), ':value', 101)");
    if (dbType == u"mysql" || dbType == u"mariadb") return QStringLiteral("date_format(':value', '%Y-%m-%d %T')");
    if (dbType == u"postgre") return QStringLiteral("to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')");
    return QStringLiteral("format(':value', 'dd/mm/yyyy hh:nn:ss')");
}

// A session whose numbers are written with a decimal comma.
TFormatSettings commaSettings() {
    TFormatSettings fs;
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u'.';
    return fs;
}

// A facade over a recording connection: statement text without a server.
struct Offline {
    explicit Offline(const QString& dbType, const QString& driver = QStringLiteral("dbx")) {
        con.DbType = dbType;
        con.Driver = driver;
        auto rec = std::make_unique<RecordingSqlConnection>(
            DialectFromDbType(dbType), driver == u"ado" ? DriverProfile::Ado : DriverProfile::Dbx);
        rec->Open();
        (driver == u"ado" ? con.ado : con.dbx) = std::move(rec);
        gf.DbDateString = dateTemplate(dbType);
        gf.DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
        x = std::make_unique<TXDS>(QStringLiteral("xds1"), nullptr, &con, &gf);
    }
    testsupport::TempDir dir;
    TGeneralFunctions gf;
    TConnection con;
    std::unique_ptr<TXDS> x;
};

void submitRow(TXDS& x) {
    x.Submit(QStringLiteral("ID"), QStringLiteral("7"), QStringLiteral("n"));
    x.Submit(QStringLiteral("Name"), QStringLiteral("O'Brien"), QStringLiteral("c"));
    x.Submit(QStringLiteral("amount"), QStringLiteral("12,5"), QStringLiteral("N"));
    x.Submit(QStringLiteral("due"), QStringLiteral("25/12/2024 10:30:00"), QStringLiteral("d"));
    x.Submit(QStringLiteral("note"), QString(), QStringLiteral("c"));
    x.Submit(QStringLiteral("qty"), QString(), QStringLiteral("n"));
    x.Submit(QStringLiteral("path"), QStringLiteral("a\\b"), QStringLiteral("s"));
}

TEST(XdsWriteText, StatementsOfEveryDialectInBothForms) {
    ScopedFormatSettings formats{commaSettings()};
    struct Case {
        const char* dbType;
        const char* literalDate;
        const char* paramDate;
        const char* dateText;   // the bound text of the date parameter
        const char* backslash;  // a backslash inside a literal
    };
    const Case cases[] = {
        {"oracle", "to_date('25/12/2024 10:30:00','dd/mm/yyyy hh24:mi:ss')",
         "to_date(:due,'dd/mm/yyyy hh24:mi:ss')", "25/12/2024 10:30:00", "\\"},
        {"ms sql", "CONVERT(VARCHAR(23), '12/25/2024 10:30:00', 101)", "CONVERT(VARCHAR(23), :due, 101)",
         "12/25/2024 10:30:00", "\\"},
        {"mysql", "date_format('2024-12-25 10:30:00', '%Y-%m-%d %T')", "date_format(:due, '%Y-%m-%d %T')",
         "2024-12-25 10:30:00", "\\\\"},
        {"mariadb", "date_format('2024-12-25 10:30:00', '%Y-%m-%d %T')", "date_format(:due, '%Y-%m-%d %T')",
         "2024-12-25 10:30:00", "\\\\"},
        {"postgre", "to_timestamp('25/12/2024 10:30:00','dd/mm/yyyy hh24:mi:ss')",
         "to_timestamp(:due,'dd/mm/yyyy hh24:mi:ss')", "25/12/2024 10:30:00", "\\"},
        {"access", "format('25/12/2024 10:30:00', 'dd/mm/yyyy hh:nn:ss')", "format(:due, 'dd/mm/yyyy hh:nn:ss')",
         "25/12/2024 10:30:00", "\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbType);
        Offline o(QString::fromLatin1(c.dbType));
        o.gf.LocDecimalSeparator = QStringLiteral(",");
        TXDS& x = *o.x;
        submitRow(x);
        const QString d = QString::fromLatin1(c.literalDate), pd = QString::fromLatin1(c.paramDate);
        const QString bs = QString::fromLatin1(c.backslash);

        x.Inserting = true;
        EXPECT_EQ(x.GenerateInsertQuery(QStringLiteral("Orders")),
                  QStringLiteral("insert into Orders (id,name,amount,due,note,qty,path) values "
                                 "(7,'O''Brien',12.5,%1,null,0,'a%2b');").arg(d, bs));
        x.Inserting = false;
        A::setCondition(x, QStringLiteral("id = 7"));
        EXPECT_EQ(x.GenerateInsertQuery(QStringLiteral("Orders")),
                  QStringLiteral("update Orders set id=7,name='O''Brien',amount=12.5,due=%1,note='',qty=0,"
                                 "path='a%2b' where id = 7").arg(d, bs));

        A::paramLists(x);
        EXPECT_EQ(A::paramInsert(x, QStringLiteral("Orders")),
                  QStringLiteral("insert into Orders (id,name,amount,due,note,qty,path) values "
                                 "(:id,:name,:amount,%1,null,:qty,:path)").arg(pd));
        EXPECT_EQ(A::paramUpdate(x, QStringLiteral("Orders")),
                  QStringLiteral("update Orders set id= :id,name=:name,amount= :amount,due=%1,note=null,"
                                 "qty= :qty,path=:path where id = 7").arg(pd));
        // Values travel unchanged as parameters; the date goes as text into the date function.
        EXPECT_EQ(A::pieces(x, "prmFields"),
                  QStringLiteral("7~@#~O'Brien~@#~12,5~@#~%1~@#~0~@#~a\\b~@#~`").arg(QString::fromLatin1(c.dateText)));
        EXPECT_EQ(A::pieces(x, "pTypes"), QStringLiteral("ncncns"));
        EXPECT_EQ(A::pieces(x, "FTypes"), QStringLiteral("ncnccns"));
    }
}

TEST(XdsWriteText, BufferResubmitUnicodeAndEmptyBuffer) {
    Offline o(QStringLiteral("ms sql"), QStringLiteral("ado"));
    TXDS& x = *o.x;
    o.gf.MsSql_Unicode_Char = QStringLiteral("N");
    x.Inserting = true;
    EXPECT_EQ(x.GenerateInsertQuery(QStringLiteral("t")), QStringLiteral("insert into t () values ();"));
    x.Inserting = false;
    EXPECT_EQ(x.GenerateInsertQuery(QStringLiteral("t")), QStringLiteral("update t set "));

    x.Submit(QStringLiteral("Amount"), QStringLiteral("1"), QStringLiteral("n"));
    x.Submit(QStringLiteral("c"), QStringLiteral("abc"), QStringLiteral("c"));
    x.Submit(QStringLiteral("AMOUNT"), QStringLiteral("x'y"), QStringLiteral("c"));
    x.Inserting = true;
    EXPECT_EQ(x.GenerateInsertQuery(QStringLiteral("t")), QStringLiteral("insert into t (amount,c) values (N'x''y',N'abc');"));
    EXPECT_EQ(errorMessageOf<Exception>([&] { x.Submit(QStringLiteral("d"), QStringLiteral("31/02/2024"), QStringLiteral("d")); }),
              QStringLiteral("'31/02/2024' is not a valid date and time"));
    EXPECT_NE(errorMessageOf<Exception>([&] { x.Submit(QStringLiteral("e"), QStringLiteral("1"), QString()); }),
              QStringLiteral("<no error>"));

    // A number text that is no plain number never reaches the statement.
    x.ClearEdit();
    for (const char* bad : {"1); drop table t; --", "1.234,5", "12 5"}) {
        x.Submit(QStringLiteral("n"), QString::fromLatin1(bad), QStringLiteral("n"));
        EXPECT_NE(errorMessageOf<EConvertError>([&] { x.GenerateInsertQuery(QStringLiteral("t")); }),
                  QStringLiteral("<no error>")) << bad;
    }
    x.ClearEdit();
    EXPECT_EQ(x.GenerateInsertQuery(QStringLiteral("t")), QStringLiteral("insert into t () values ();"));
}

TEST(XdsWriteText, DateParametersAreWrappedInTheDialectsFunction) {
    struct Case {
        const char* mode;
        const char* sql;
        QStringList params;
        const char* expected;
        const char* state;
    };
    const Case cases[] = {
        {"8909mode", "select * from t\r\nwhere a >= :FromDate  and b <= :todate", {"fromdate", "todate", "fromdate"},
         "select * from t where a >= to_date(:fromdate,'dd/mm/yyyy hh24:mi:ss') and b <= "
         "to_date(:todate,'dd/mm/yyyy hh24:mi:ss')",
         ",:fromdate,:todate,"},
        {"8909mode", "select * from t where a = to_date(:fromdate, 'dd/mm/yyyy')", {"fromdate"},
         "select * from t where a = to_date(:fromdate, 'dd/mm/yyyy')", "mvr_olddateformat"},
        {"8909mode", "select * from t where a = :fromdate2 or b = (:fromdate)", {"fromdate"},
         "select * from t where a = :fromdate2 or b = (to_date(:fromdate,'dd/mm/yyyy hh24:mi:ss'))", ",:fromdate,"},
        {"other", "select * from t where a = :fromdate2 or b = :fromdate", {"fromdate"},
         "select * from t where a = to_date(:fromdate,'dd/mm/yyyy hh24:mi:ss')2 or b = "
         "to_date(:fromdate,'dd/mm/yyyy hh24:mi:ss')",
         ","},
        {"other", "select * from t where b = to_date(:fromdate,'x')", {"fromdate"},
         "select * from t where b = to_date(:fromdate,'x')", ","},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        Offline o(QStringLiteral("oracle"));
        o.gf.datemode = QString::fromLatin1(c.mode);
        QString s = QString::fromLatin1(c.sql);
        for (const QString& p : c.params) s = o.x->ConvertDateParam(s, p);
        EXPECT_EQ(s, QString::fromLatin1(c.expected));
        EXPECT_EQ(A::pieces(*o.x, "mvr_dateparams"), QString::fromLatin1(c.state));
    }
}

TEST(XdsWriteText, ADateBoundIntoAStatementThatConvertsItselfFollowsThePicture) {
    Offline o(QStringLiteral("oracle"));
    o.gf.dbdateformat = QStringLiteral("dd-mmm-yyyy");
    TXDS& x = *o.x;
    x.SetSqlText(QStringLiteral("select * from t where a = to_date(:d, 'dd-mon-yyyy') and b = :c"));
    x.AssignParam(0, QStringLiteral("25/12/2024 10:30:00"), QStringLiteral("D"));
    x.AssignParam(1, QString(), QStringLiteral("c"));
    EXPECT_EQ(x.parambyname(QStringLiteral("d"))->AsString(), QStringLiteral("25-Dec-2024"));
    EXPECT_EQ(A::pieces(x, "mvr_dateparams"), QStringLiteral("mvr_olddateformat"));
    // An empty text is a value like any other; a position past the list is an error.
    EXPECT_EQ(errorMessageOf<Exception>([&] { x.open(); }), QStringLiteral("<no error>"));
    EXPECT_EQ(errorMessageOf<Exception>([&] { x.AssignParam(2, QStringLiteral("1"), QStringLiteral("n")); }),
              QStringLiteral("List index out of bounds (2)"));
    x.close();
    EXPECT_EQ(A::pieces(x, "mvr_dateparams"), QStringLiteral(","));
    EXPECT_EQ(x.GetParamNames()->toQStringList(), (QStringList{"d", "c"}));

    // The thin-client backend has no query of its own, so no names; its client dataset has no
    // parameter before a statement names one.
    TGeneralFunctions gf;
    gf.MvrLocalDB = true;
    TConnection con;
    con.DbType = QStringLiteral("oracle");
    TXDS remote(QStringLiteral("xds2"), nullptr, &con, &gf);
    EXPECT_TRUE(remote.GetParamNames()->toQStringList().isEmpty());
    EXPECT_EQ(errorMessageOf<Exception>([&] { remote.AssignParam(0, QStringLiteral("1"), QStringLiteral("n")); }),
              QStringLiteral("List index out of bounds (0)"));
}

// ---- on the test servers ----

struct Target {
    const char* name;
    const char* dbType;
    const char* driver;
};

testsupport::DbServer serverFor(const Target& t) {
    return QString::fromLatin1(t.dbType) == u"postgre" ? testsupport::postgresServer() : testsupport::mariadbServer();
}

class XdsWriteLive : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override {
        const testsupport::DbServer s = serverFor(GetParam());
        RIVLET_NEED_SERVER(s);
        con.DbType = QString::fromLatin1(GetParam().dbType);
        con.Driver = QString::fromLatin1(GetParam().driver);
        (isAdo() ? con.ado : con.dbx) =
            SqlConnection::Create(testsupport::connectionParams(s, DialectFromDbType(con.DbType), ProfileFromName(con.Driver)));
        sql().Open();
        gf.DbDateString = dateTemplate(con.DbType);
        gf.LocDecimalSeparator = QStringLiteral(",");
        gf.DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
        sql().ExecDirect(QStringLiteral("drop table if exists xw_t"));
        sql().ExecDirect(QStringLiteral("create table xw_t (id int primary key, name varchar(30), amount numeric(12,4), "
                                        "due %1, note varchar(20), qty int, path varchar(20))")
                             .arg(isPg() ? QStringLiteral("timestamp") : QStringLiteral("datetime")));
    }
    void TearDown() override {
        if (con.dbx || con.ado) sql().ExecDirect(QStringLiteral("drop table if exists xw_t"));
    }
    bool isPg() const { return con.DbType == u"postgre"; }
    bool isAdo() const { return con.Driver == u"ado"; }
    SqlConnection& sql() { return isAdo() ? *con.ado : *con.dbx; }
    std::unique_ptr<TXDS> facade() { return std::make_unique<TXDS>(QStringLiteral("xds1"), nullptr, &con, &gf); }
    QString logText() const { return QString::fromUtf8(dir.read(QStringLiteral("errors.log"))); }
    // The row's fields as text (null reads as "": nullNotes tells the two apart).
    QStringList row(int id) {
        auto x = facade();
        x->SetSqlText(QStringLiteral("select * from xw_t where id = %1").arg(id));
        x->open();
        QStringList r;
        if (x->eof()) return r;
        for (const char* f : {"name", "amount", "due", "note", "qty", "path"}) {
            TXField* v = x->fieldbyname(QString::fromLatin1(f));
            r << (v->name == u"amount" ? FloatToStr(v->AsFloat()) : v->AsString());
        }
        return r;
    }
    int nullNotes(int id) {
        auto x = facade();
        x->SetSqlText(QStringLiteral("select count(*) as k from xw_t where id = %1 and note is null").arg(id));
        x->open();
        return x->fieldbyname(QStringLiteral("k"))->AsInteger();
    }

    ScopedFormatSettings formats{commaSettings()};
    testsupport::TempDir dir;
    TGeneralFunctions gf;
    TConnection con;
};

TEST_P(XdsWriteLive, LiteralAndParameterFormsWriteTheSameRow) {
    const QStringList expected{"O'Brien", "12,5", "25/12/2024 10:30:00", "", "0", "a\\b"};
    auto x = facade();
    submitRow(*x);
    x->Inserting = true;
    x->SetSqlText(x->GenerateInsertQuery(QStringLiteral("xw_t")));
    x->execsql();
    EXPECT_EQ(row(7), expected);
    EXPECT_EQ(nullNotes(7), 1);

    // An update writes the empty text as an empty string.
    x->ClearEdit();
    x->Submit(QStringLiteral("amount"), QStringLiteral("-0,25"), QStringLiteral("n"));
    x->Submit(QStringLiteral("note"), QString(), QStringLiteral("c"));
    x->Submit(QStringLiteral("name"), QStringLiteral("it''s"), QStringLiteral("c"));
    x->Inserting = false;
    A::setCondition(*x, QStringLiteral("id = 7"));
    x->SetSqlText(x->GenerateInsertQuery(QStringLiteral("xw_t")));
    x->execsql();
    EXPECT_EQ(row(7), (QStringList{"it''s", "-0,25", "25/12/2024 10:30:00", "", "0", "a\\b"}));
    EXPECT_EQ(nullNotes(7), 0);

    // The parameter form of the same row under another id.
    x->ClearEdit();
    submitRow(*x);
    x->Submit(QStringLiteral("id"), QStringLiteral("8"), QStringLiteral("n"));
    A::paramLists(*x);
    x->SetSqlText(A::paramInsert(*x, QStringLiteral("xw_t")));
    A::bindList(*x);
    x->execsql();
    EXPECT_EQ(row(8), expected);
    EXPECT_EQ(nullNotes(8), 1);

    x->ClearEdit();
    x->Submit(QStringLiteral("qty"), QStringLiteral("3"), QStringLiteral("n"));
    x->Submit(QStringLiteral("due"), QStringLiteral("01/02/2025"), QStringLiteral("d"));
    x->Submit(QStringLiteral("path"), QString(), QStringLiteral("c"));
    A::setCondition(*x, QStringLiteral("id = 8"));
    A::paramLists(*x);
    x->close();
    x->SetSqlText(A::paramUpdate(*x, QStringLiteral("xw_t")));
    A::bindList(*x);
    x->execsql();
    EXPECT_EQ(row(8), (QStringList{"O'Brien", "12,5", "01/02/2025", "", "3", ""}));
}

TEST_P(XdsWriteLive, ParametersBoundByPositionAndLetter) {
    auto x = facade();
    const QString sqlText = QStringLiteral("insert into xw_t (id, amount, due, name, qty) values (:id, :amount, :due, :name, :qty)");
    struct Case {
        int id;
        const char* amount;
        const char* due;
        const char* stored;   // the amount and date read back
        const char* storedDue;
        bool logged;
    };
    const Case cases[] = {
        {1, "12,5", "25/12/2024 10:30:00", "12,5", "25/12/2024 10:30:00", false},
        {2, "", "01/03/2024", "0", "01/03/2024", false},
        {3, "abc", "01/03/2024", "", "", true},
        {4, "1", "not a date", "1", "01/01/1900", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        x->close();
        x->SetSqlText(sqlText);
        EXPECT_EQ(x->GetParamNames()->toQStringList(), (QStringList{"id", "amount", "due", "name", "qty"}));
        x->AssignParam(0, QString::number(c.id), QStringLiteral("n"));
        if (c.amount == std::string_view("abc")) {
            // Text that is no number is refused on every profile: nothing is bound as 0.
            EXPECT_EQ(errorMessageOf<Exception>([&] { x->AssignParam(1, QString::fromLatin1(c.amount), QStringLiteral("n")); }),
                      QStringLiteral("'abc' is not a valid number"));
            EXPECT_TRUE(logText().contains(isAdo() ? QStringLiteral("\\uXDS\\AAssignParam - 'abc' is not a valid number")
                                                   : QStringLiteral("\\uXDS\\DAssignParam - 'abc' is not a valid number")));
            EXPECT_TRUE(row(c.id).isEmpty());
            continue;
        }
        x->AssignParam(1, QString::fromLatin1(c.amount), QStringLiteral("n"));
        x->AssignParam(2, QString::fromLatin1(c.due), QStringLiteral("d"));
        x->AssignParam(3, QStringLiteral("it's"), QStringLiteral("c"));
        x->AssignParam(4, QStringLiteral("4"), QStringLiteral("n"));
        EXPECT_EQ(x->SqlText(), QString(sqlText).replace(QStringLiteral(":due"),
                                                         QString(gf.DbDateString).replace(QStringLiteral("':value'"), QStringLiteral(":due"))));
        x->execsql();
        const QStringList r = row(c.id);
        ASSERT_EQ(r.size(), 6);
        EXPECT_EQ(r[0], QStringLiteral("it's"));
        EXPECT_EQ(r[1], QString::fromLatin1(c.stored));
        EXPECT_EQ(r[2], QString::fromLatin1(c.storedDue));
        EXPECT_EQ(r[4], QStringLiteral("4"));
        EXPECT_EQ(logText().contains(isAdo() ? QStringLiteral("\\uXDS\\AAssignParam - ") : QStringLiteral("\\uXDS\\DAssignParam - ")),
                  c.logged);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, XdsWriteLive,
                         ::testing::Values(Target{"PostgresDbx", "postgre", "dbx"},
                                           Target{"PostgresAdo", "postgre", "ado"},
                                           Target{"MariaDbDbx", "mariadb", "dbx"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
