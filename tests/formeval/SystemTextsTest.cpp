// The system's own texts as the business layers give them: the settings object's name checks,
// the dataset facade's and the database manager's refusals, the expression language's errors and
// its file built-ins' trace, and the transaction evaluator's refusals and trace lines. Each is
// taken where the program raises or traces it and compared with its wording letter for letter
// (odd spellings, blanks and missing full stops included), so that a rewording fails here. The
// front end's texts are checked in tests/frontend; messages that need a server (the store's,
// the bills of materials', the provider's catalogue) in their layers' suites.
#include <gtest/gtest.h>

#include "EvaluatorFixture.h"
#include "FormEvalTestSupport.h"
#include "UTarvoEVAL.h"
#include "uXDS.h"

using namespace Qt::StringLiterals;

namespace {

// expected when lines hold it as a line of its own, else all the lines (to compare).
QString lineOf(const QStringList& lines, const QString& expected)
{
    return lines.contains(expected) ? expected : lines.join(u'\n');
}

}  // namespace

TEST(SystemTexts, BusinessLayersAsRaisedAndTraced)
{
    OfflineSession s;
    TTarvoEVAL ev(s.mvr.get());
    struct Row {
        const char* where;
        QString shown, expected;
    };
    std::vector<Row> rows;
    auto row = [&rows](const char* where, const QString& shown, const QString& expected) {
        rows.push_back({where, shown, expected});
    };
    auto evalError = [&ev](const QString& expr) { return ev.Evaluate(expr) ? u"<no error>"_s : ev.ErrorMsg; };

    // The settings object: the name check.
    row("name with a blank", TGeneralFunctions::isValidName(u"my field"_s), u"Space not allowed."_s);
    row("name with a sign", TGeneralFunctions::isValidName(u"amt%"_s), u"Special characters not allowed."_s);
    row("name with a leading digit", TGeneralFunctions::isValidName(u"1st"_s), u"Should not begin with number."_s);
    row("name too long", TGeneralFunctions::isValidName(u"amount"_s, 5), u"Should not allow more than 5 characters"_s);

    // The dataset facade without a connection, and pagination of a statement without an order.
    row("dataset without a connection", testsupport::errorMessageOf<Exception>([&] { TXDS x(u"xds1"_s, nullptr, nullptr, s.gf); }),
        u"Database connection not established. Please varify connection parameters and DB connectivity"_s);
    {
        const QString kept = s.con.DbType;
        s.con.DbType = u"ms sql"_s;
        s.gf->pagination_pageno = 1;
        s.gf->pagination_pagesize = 10;
        row("pagination without an order",
            testsupport::errorMessageOf<Exception>([&] { s.dbm->ChangeSqlForPagination(u"select id from t"_s, false); }),
            u"Order by clause is must for SQL pagination. Please check the defined SQL"_s);
        s.con.DbType = kept;
    }

    // The expression language.
    row("unbalanced expression", evalError(u"a}"_s), u"Invalid expression"_s);
    s.gf->MobileWSFlag = true;   // where a word that is no variable is refused
    row("unknown name", evalError(u"bogus + 1"_s), u"bogus is not defined"_s);
    s.gf->MobileWSFlag = false;
    s.trace.clear();
    ev.Evaluate(u"clonefile({"_s + s.dir.file(u"missing.txt"_s) + u"}, {"_s + s.dir.file(u"x.txt"_s) + u"})"_s);
    row("copy of a missing file", lineOf(s.trace, u"Source file :"_s + s.dir.file(u"missing.txt"_s) + u" deos not exits"_s),
        u"Source file :"_s + s.dir.file(u"missing.txt"_s) + u" deos not exits"_s);
    s.dir.write(u"source.txt"_s, "new");
    s.trace.clear();
    ev.Evaluate(u"clonefile({"_s + s.dir.file(u"source.txt"_s) + u"}, {"_s + s.dir.file(QString(300, u'n')) + u"})"_s);
    row("copy to a name too long",
        lineOf(s.trace, u"Error in CloneFile : The file name (filepath+filename) is larger than is supported by the file "
                        u"system.It should have lesss than 255 characters."_s),
        u"Error in CloneFile : The file name (filepath+filename) is larger than is supported by the file system.It should "
        u"have lesss than 255 characters."_s);

    // The transaction evaluator: a record copy with arguments missing, a download without names.
    s.trace.clear();
    ev.SaveDataToAppDB(u"dst"_s, u"sinv"_s, 0);
    for (const QString& line : {u"SaveDataToAppDB method starts."_s, u"Invalid param values."_s})
        row("record copy with an argument missing", lineOf(s.trace, line), line);
    row("download without names", actionError(ev, *s.gf, u"FileDownLoad({http://127.0.0.1:9/}, {}, {})"_s),
        u"Error in FileDownLoad.Filename is not specified in FileDownload function"_s);

    for (const Row& r : rows) {
        SCOPED_TRACE(r.where);
        EXPECT_EQ(r.shown, r.expected);
    }
}
