// Statement lists, stored procedures and result files on PostgreSQL and MariaDB: bulkexecute,
// dostoredproc, savesqlresult and exportsql (file bytes compared exactly).
#include <QDir>

#include "EvalOnServer.h"

namespace {

class SqlExport : public EvalOnServer {
protected:
    void SetUp() override
    {
        EvalOnServer::SetUp();
        if (!ev)
            return;
        exec({"drop table if exists evq_b", "drop table if exists evq_list", "drop table if exists evq_e",
              "create table evq_b (id int, nm varchar(20), d date)",
              "create table evq_list (seq int, stmt varchar(200), types varchar(5), msg varchar(50))",
              "create table evq_e (name varchar(20), amount numeric(10,2), day date)",
              "insert into evq_e (name, amount, day) values ('Ann', 5, '2024-03-15')",
              "insert into evq_e (name, amount, day) values ('Bob', null, null)"});
    }
    void TearDown() override
    {
        if (ev)
            exec({"drop table if exists evq_b", "drop table if exists evq_list", "drop table if exists evq_e"});
        EvalOnServer::TearDown();
    }
};

TEST_P(SqlExport, BulkExecuteStopsAtTheFailingStatementAndSaysWhich)
{
    exec({"insert into evq_list values (1, 'insert into evq_b (id, nm) values (:id, :nm)', 'nc', 'adding')",
          "insert into evq_list values (2, 'insert into evq_nosuch (id) values (:id)', 'n', 'second failed')",
          "insert into evq_list values (3, 'insert into evq_b (id, nm) values (:id, :nm)', 'nc', 'third')"});
    ev->RegisterVar(QStringLiteral("id"), u'n', QStringLiteral("7"));
    ev->RegisterVar(QStringLiteral("nm"), u'c', QStringLiteral("x"));
    QStringList shown;
    ev->OnDisplayMessage = [&shown](const QString& s, const QString& hide) { shown << s + u'|' + hide; };

    const QString result = eval(QStringLiteral("bulkexecute({select stmt, types, msg from evq_list order by seq})"));
    EXPECT_TRUE(result.contains(QStringLiteral("evq_nosuch"))) << result.toStdString();
    EXPECT_EQ(count(QStringLiteral("evq_b")), 1);   // the first stays done, the third never ran
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Executing insert into evq_b (id, nm) values (:id, :nm)|f"),
                                  QStringLiteral("adding|f"),
                                  QStringLiteral("Executing insert into evq_nosuch (id) values (:id)|f"),
                                  QStringLiteral("second failed|f"), QStringLiteral("second failed|f")}));
    EXPECT_TRUE(ui->Shown().last().contains(result));
    EXPECT_TRUE(errorLog().contains(QStringLiteral("LOG\\uParse\\BulkExecute - ") + result));

    // Unattended, the failure is raised.
    gf->IsService = true;
    EXPECT_TRUE(failure(QStringLiteral("bulkexecute({select stmt, types, msg from evq_list order by seq})"))
                    .contains(QStringLiteral("evq_nosuch")));
}

TEST_P(SqlExport, BulkExecuteBindsByTheLettersOfItsList)
{
    exec({"insert into evq_list values (1, 'insert into evq_b (id, d, nm) values (:id, :d, :nm)', 'nd', '')",
          "insert into evq_list values (2, 'insert into evq_b (nm) values (:id)', '', '')"});
    ev->RegisterVar(QStringLiteral("id"), u'n', QStringLiteral("7"));
    ev->RegisterVar(QStringLiteral("d"), u'c', QStringLiteral("15/03/2024"));
    ev->RegisterVar(QStringLiteral("nm"), u'c', QStringLiteral("later letters are c"));
    EXPECT_EQ(eval(QStringLiteral("bulkexecute({select stmt, types from evq_list where seq = 1})")), QString());
    EXPECT_EQ(count(QStringLiteral("evq_b"), QStringLiteral("id = 7 and d = '2024-03-15' and nm = 'later letters are c'")), 1);
    // One column: every parameter as plain text, whatever the variable's type.
    EXPECT_EQ(eval(QStringLiteral("bulkexecute({select stmt from evq_list where seq = 2})")), QString());
    EXPECT_EQ(count(QStringLiteral("evq_b"), QStringLiteral("nm = '7'")), 1);
    EXPECT_EQ(eval(QStringLiteral("bulkexecute({select stmt from evq_list where seq = 99})")), QString());
}

TEST_P(SqlExport, SaveSqlResultWritesDelimitedLines)
{
    const QString out = cm.dir.file(QStringLiteral("result.txt"));
    ev->RegisterVar(QStringLiteral("out"), u'c', out);
    const struct {
        const char* delimiter;
        const char* bytes;
    } cases[] = {
        {"", "Ann,5,15/03/2024\r\nBob,,\r\n"},
        {" ", "Ann,5,15/03/2024\r\nBob,,\r\n"},
        {"'|'", "Ann|5|15/03/2024\r\nBob||\r\n"},
        {";", "Ann;5;15/03/2024\r\nBob;;\r\n"},
    };
    for (const auto& c : cases) {
        eval(QStringLiteral("savesqlresult({select name, amount, day from evq_e order by name}, out, {") +
             QString::fromUtf8(c.delimiter) + QStringLiteral("})"));
        EXPECT_EQ(file(QStringLiteral("result.txt")), QByteArray(c.bytes)) << c.delimiter;
    }
    // Nothing to write: the error, and the file stays as it was.
    EXPECT_EQ(failure(QStringLiteral("savesqlresult({select name from evq_e where name = 'x'}, out, {})")),
              QStringLiteral("No data to export..."));
    EXPECT_EQ(file(QStringLiteral("result.txt")), QByteArray("Ann;5;15/03/2024\r\nBob;;\r\n"));
    EXPECT_TRUE(failure(QStringLiteral("savesqlresult({select nosuch from evq_e}, out, {})")).contains(QStringLiteral("nosuch")));

    // A service writes into the session's folder and names the file for its host.
    gf->IsService = true;
    gf->SessionId = QStringLiteral("s1");
    QDir(cm.dir.path()).mkpath(QStringLiteral("Molvar/s1"));
    eval(QStringLiteral("savesqlresult({select name from evq_e order by name}, {x/res.csv}, {})"));
    EXPECT_EQ(file(QStringLiteral("Molvar/s1/res.csv")), QByteArray("Ann\r\nBob\r\n"));
    EXPECT_EQ(gf->SessionId, QStringLiteral("s1"));
    EXPECT_TRUE(ev->FilesGeneratedByFunctions.endsWith(QStringLiteral("/Molvar/s1/res.csv,")));
}

TEST_P(SqlExport, StoredProcedureOutputsBecomeVariables)
{
    if (pg()) {
        exec({"create or replace function evq_sp(a varchar, b varchar, out total varchar, out status varchar) "
              "as $$ begin total := a || '-' || b; status := 'ok'; end $$ language plpgsql"});
    } else {
        exec({"drop procedure if exists evq_sp",
              "create procedure evq_sp(in a varchar(20), in b varchar(20), out total varchar(40), out status varchar(10)) "
              "begin set total = concat(a, '-', b); set status = 'ok'; end"});
    }
    ev->RegisterVar(QStringLiteral("qty"), u'n', QStringLiteral("7"));
    EXPECT_EQ(eval(QStringLiteral("dostoredproc({evq_sp}, {'A01',qty}, {total,status})")), QStringLiteral("false"));
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("total")), QStringLiteral("A01-7"));
    EXPECT_EQ(ev->LastVarType, QStringLiteral("c"));
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("status")), QStringLiteral("ok"));
    EXPECT_EQ(eval(QStringLiteral("dostoredproc({evq_sp}, {'a','b'}, {total,status})")), QStringLiteral("false"));
    EXPECT_EQ(ev->GetVarValue(QStringLiteral("total")), QStringLiteral("a-b"));

    // Failures are logged, never raised; a name that is not one is refused before any statement.
    EXPECT_EQ(eval(QStringLiteral("dostoredproc({evq_nosuch}, {'a'}, {x})")), QStringLiteral("false"));
    EXPECT_EQ(eval(QStringLiteral("dostoredproc({evq_sp('a','b',1,2); drop table evq_e; --}, {}, {})")),
              QStringLiteral("false"));
    EXPECT_EQ(count(QStringLiteral("evq_e")), 2);
    const QString log = errorLog();
    EXPECT_EQ(log.count(QStringLiteral("LOG\\uParse\\doStoredProc - ")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("LOG\\uParse\\doStoredProc - Invalid stored procedure name: ")));
    exec({pg() ? "drop function evq_sp" : "drop procedure evq_sp"});

    if (pg()) {
        // A PostgreSQL procedure (not a function) with an output.
        exec({"create or replace procedure evq_pp(a varchar, out total varchar) language plpgsql "
              "as $$ begin total := a || '!'; end $$"});
        EXPECT_EQ(eval(QStringLiteral("dostoredproc({evq_pp}, {'x'}, {total})")), QStringLiteral("false"));
        EXPECT_EQ(ev->GetVarValue(QStringLiteral("total")), QStringLiteral("x!")) << errorLog().toStdString();
        // The server cannot take CALL inputs as parameters: quoted, they still stay values.
        ev->RegisterVar(QStringLiteral("v"), u'c', QStringLiteral("it's a \\ :x'); drop table evq_e; --"));
        EXPECT_EQ(eval(QStringLiteral("dostoredproc({evq_pp}, {v}, {total})")), QStringLiteral("false"));
        EXPECT_EQ(ev->GetVarValue(QStringLiteral("total")), QStringLiteral("it's a \\ :x'); drop table evq_e; --!"));
        EXPECT_EQ(count(QStringLiteral("evq_e")), 2);
        exec({"drop procedure evq_pp"});
    }
}

TEST_P(SqlExport, ExportSqlLaysOutColumnsAndAppends)
{
    const QString select = QStringLiteral("{select name, amount, day from evq_e order by name}");
    const auto exportTo = [&](const QString& format, const QString& name, const QString& delimiter,
                              const QString& header) {
        eval(QStringLiteral("exportsql(") + select + QStringLiteral(", {") + format + QStringLiteral("}, {") + name +
             QStringLiteral("}, {") + delimiter + QStringLiteral("}, {") + header + QStringLiteral("})"));
    };
    // The first export of an evaluator starts the file in DataFiles, the next ones append.
    exportTo(QStringLiteral("name~c10,amount~n12.2"), QStringLiteral("out.txt"), QStringLiteral(";"), QString());
    const QByteArray rows = "Ann       ;        5.00\r\nBob       ;            \r\n";
    EXPECT_EQ(file(QStringLiteral("DataFiles/out.txt")), rows);
    exportTo(QStringLiteral("NAME~C10, amount~n12.2"), QStringLiteral("out.txt"), QString(), QString());
    EXPECT_EQ(file(QStringLiteral("DataFiles/out.txt")),
              rows + "Ann       " "        5.00\r\n" "Bob       " "            \r\n");
    EXPECT_EQ(ev->ExpSqlFileName, QStringLiteral("out.txt"));

    // A name from a variable starts its file again; the header names the chosen columns.
    ev->RegisterVar(QStringLiteral("fn"), u'c', cm.dir.file(QStringLiteral("sub/dated.txt")));
    exportTo(QStringLiteral("day~ddd.mm.yyyy,name~c4"), QStringLiteral(":fn"), QStringLiteral(",;"), QStringLiteral("T"));
    EXPECT_EQ(file(QStringLiteral("sub/dated.txt")), QByteArray("name,day\r\nAnn ,15.03.2024\r\nBob ,          \r\n"));
    // A later export to a file that is not there yet starts it.
    exportTo(QStringLiteral("name~c3"), QStringLiteral("fresh.txt"), QString(), QString());
    EXPECT_EQ(file(QStringLiteral("DataFiles/fresh.txt")), QByteArray("Ann\r\nBob\r\n"));

    // No rows: no file is touched. A width that is no number ends the export before writing.
    eval(QStringLiteral("exportsql({select name from evq_e where name = 'x'}, {name~c3}, {none.txt}, {}, {})"));
    EXPECT_FALSE(QFileInfo::exists(cm.dir.file(QStringLiteral("DataFiles/none.txt"))));
    EXPECT_FALSE(ev->Evaluate(QStringLiteral("exportsql(") + select + QStringLiteral(", {name~cx}, {fresh.txt}, {}, {})")));
    EXPECT_EQ(file(QStringLiteral("DataFiles/fresh.txt")), QByteArray("Ann\r\nBob\r\n"));
    // A path that climbs out of the project's folders is refused.
    EXPECT_TRUE(failure(QStringLiteral("exportsql(") + select + QStringLiteral(", {name~c3}, {../../x.txt}, {}, {})"))
                    .contains(QStringLiteral("leads out of the project's folders")));
}

EVAL_ON_SERVERS(SqlExport);

}  // namespace
