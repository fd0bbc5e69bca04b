// Name checks and code tables of the settings object: system variables, default field names,
// keywords, name validation, workflow codes, pick-list modes, the application variables found
// in use with their JSON-like text, connection-loss messages and the auto-number records.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <vector>

#include "TestSupport.h"
#include "cds/ClientDataSet.h"
#include "uGeneralFunctions.h"

namespace {

// Every word a field name must not take, as the form designers know the list.
const QStringList kSqlWords = {
    "ADD", "ALTER", "AND", "ANY", "AS", "ASC", "AUDIT", "BETWEEN", "BY", "CHAR", "CHECK",
    "CLUSTER", "COLUMN", "COMMENT", "COMPRESS", "CONNECT", "CREATE", "CURRENT", "DATE",
    "DECIMAL", "DEFAULT", "DELETE", "DESC", "DISTINCT", "DROP", "ELSE", "EXCLUSIVE", "EXISTS",
    "FILE", "FLOAT", "FOR", "FROM", "GRANT", "GROUP", "HAVING", "IDENTIFIED", "IMMEDIATE", "IN",
    "INCREMENT", "INDEX", "INITIAL", "INSERT", "INTEGER", "INTERSECT", "INTO", "IS", "LEVEL",
    "LIKE", "LOCK", "LONG", "MAXEXTENTS", "MINUS", "MODE", "MODIFY", "NOAUDIT", "NOCOMPRESS",
    "NOT", "NOWAIT", "NULL", "NUMBER", "OF", "OFFLINE", "OPTION", "OR", "ORDER", "PCTFREE",
    "PRIOR", "PRIVILEGES", "PUBLIC", "RAW", "RENAME", "RESOURCE", "REVOKE", "ROW", "ROWID",
    "ROWLABEL", "ROWNUM", "ROWS", "SELECT", "SESSION", "SET", "SHARE", "SIZE", "SMALLINT",
    "START", "SUCCESSFUL", "SYNONYM", "SYSDATE", "TABLE", "THEN", "TO", "TRIGGER", "UID",
    "UNION", "UNIQUE", "USER", "VALIDATE", "VALUES", "VARCHAR", "VARCHAR2", "VIEW", "WHENEVER",
    "WHERE", "WITH", "UPDATE", "FIELD", "TAB", "DATABASE", "VALUE", "JOINT", "PASSWORD", "NO",
};
const QStringList kFunctionNames = {
    "FieldChanged", "GetRCell", "Upper", "Lower", "DTOC", "CTOD", "RND", "ROUND", "STUFF", "IIF",
    "AmtWord", "Val", "STR", "SUBSTR", "Convert", "RevConvert", "Encode", "Decode", "HashChar",
    "MandY", "DaysElapsed", "TimeElapsed", "AddToTime", "AddToDate", "AddToMonth",
    "IsEmptyValue", "LastDayOfMonth", "ValidEncodeDate", "Eval", "IsEmpty", "Abs", "MakeDate",
    "FormatDateTime", "Time", "DayofDate", "MonthofDate", "YearofDate", "Gen_id", "Total", "Sum",
    "GetMax", "GetValue", "GetId", "GetRow", "GetRowCount", "GetCostRate", "GetAdjustedAmount",
    "SumTill", "GetCell", "GETINTEGER", "Power", "CreatedBy", "CreatedOn", "MvrCeil", "MvrFloor",
    "Days360", "data",
};

}  // namespace

TEST(GeneralFunctionsNames, SystemVariablesAndDefaultFieldNamesAreDelimitedSubstrings)
{
    // The rows behave like a search for the argument, closed in by semicolons, inside one joined
    // list: username;recordid matches as two neighbours, user fails as part of a longer name, and
    // siteno; fails because its own semicolon doubles the closing one.
    const struct { const char* text; bool sysVar; bool defaultField; } cases[] = {
        {"UserName", true, true},           {"MVR_LANGUAGE", true, false},
        {"username;recordid", true, false}, {"user", false, false},
        {"", false, false},                 {"CreatedOn", false, true},
        {"created", false, false},          {"wfroles", false, true},
        {"mvr_service", true, false},       {"siteno;", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TGeneralFunctions::IsSysVar(c.text), c.sysVar) << c.text;
        EXPECT_EQ(TGeneralFunctions::IsDefaultFldName(c.text), c.defaultField) << c.text;
    }
}

TEST(GeneralFunctionsNames, EveryKeywordIsKnownInAnyLetterCase)
{
    TGeneralFunctions gf;
    EXPECT_FALSE(gf.srlKeyWords) << "the list is built by the first look-up";
    // 112 words plus 57 names. The sum guards the two tables themselves: adding or losing a word
    // has to change this number.
    EXPECT_EQ(kSqlWords.size() + kFunctionNames.size(), 169);
    for (const QStringList* words : {&kSqlWords, &kFunctionNames})
        for (const QString& w : *words) {
            EXPECT_TRUE(gf.IsKeyword(w)) << qPrintable(w);
            EXPECT_TRUE(gf.IsKeyword(w.toLower())) << qPrintable(w);
            EXPECT_TRUE(gf.IsKeyword(w.toUpper())) << qPrintable(w);
        }
    ASSERT_TRUE(gf.srlKeyWords);
    // A match needs the whole word: sel is too short, GetRowCounts too long, the blank after date
    // is not trimmed, and ORDER BY is two keywords rather than one.
    for (const char* other : {"ORDER BY", "amount", "", "selects", "sel", "GetRowCounts", "date "})
        EXPECT_FALSE(gf.IsKeyword(other)) << other;
}

TEST(GeneralFunctionsNames, NameValidationMessages)
{
    // Rows with two faults fix the order of the checks: a space or special character is reported
    // before a leading digit (1st total, 1st%), and a leading digit before the length (9amount
    // with 3). The limit is inclusive, so the six letters of amount pass at 6 and fail at 5. A tab
    // counts as a special character, and an empty name passes.
    const struct { const char* name; int allowed; const char* message; } cases[] = {
        {"my field", -1, "Space not allowed."},
        {" amount", -1, "Space not allowed."},
        {"1st total", -1, "Space not allowed."},
        {"amt%", -1, "Special characters not allowed."},
        {"amt\t", -1, "Special characters not allowed."},
        {"1st%", -1, "Special characters not allowed."},
        {"1st", -1, "Should not begin with number."},
        {".5", -1, ""},
        {"sales.total", -1, ""},
        {"_Amount_2", -1, ""},
        {"", -1, ""},
        {"amount", 5, "Should not allow more than 5 characters"},
        {"amount", 6, ""},
        {"amount", 12, ""},
        {"9amount", 3, "Should not begin with number."},
        {"a b", 1, "Space not allowed."},
    };
    for (const auto& c : cases) {
        // -1 is a mark of this table for the call without a limit; it is not handed to
        // isValidName.
        const QString result = c.allowed < 0 ? TGeneralFunctions::isValidName(c.name)
                                             : TGeneralFunctions::isValidName(c.name, c.allowed);
        EXPECT_EQ(result, QString::fromLatin1(c.message)) << c.name << " " << c.allowed;
    }
}

TEST(GeneralFunctionsNames, ApplicationVariablesAreAllKnownUntilLoaded)
{
    TGeneralFunctions gf;
    EXPECT_TRUE(gf.IsAppVar("anything"));
    gf.AppVars = std::make_unique<TStringList>();
    gf.AppVars->Add("rate=1.5");
    gf.AppVars->Add("branch=North");
    // Once a list is loaded, names are compared without regard to case, and the value side of a
    // line is not searched, so 1.5 is unknown.
    EXPECT_TRUE(gf.IsAppVar("rate"));
    EXPECT_TRUE(gf.IsAppVar("BRANCH"));
    EXPECT_FALSE(gf.IsAppVar("1.5"));
    EXPECT_FALSE(gf.IsAppVar("region"));
}

TEST(GeneralFunctionsNames, WorkflowCodesBothWays)
{
    // Codes outside the known set give an empty text.
    const struct { int code; const char* written; } written[] = {
        {0, "Created"}, {1, "Approved"}, {2, "Review"}, {3, "Return"}, {4, "Approve"},
        {5, "Rejected"}, {9, "Orphan"}, {6, ""}, {-1, ""}, {10, ""},
    };
    for (const auto& w : written)
        EXPECT_EQ(TGeneralFunctions::GetWFString(w.code), QString::fromLatin1(w.written)) << w.code;

    // Reading is not the exact reverse of writing: REJECT and rejected both give 5, and an unknown
    // text gives -2. approve (4) and approved (1) differ by one letter, so the whole word has to
    // be compared. A leading blank is not trimmed.
    const struct { const char* text; int code; } read[] = {
        {"created", 0}, {"APPROVED", 1}, {"Review", 2}, {"return", 3}, {"approve", 4},
        {"rejected", 5}, {"REJECT", 5}, {"orphan", 9}, {"pending", -2}, {"", -2}, {" created", -2},
    };
    for (const auto& r : read)
        EXPECT_EQ(TGeneralFunctions::GetWFInt(r.text), r.code) << r.text;
}

TEST(GeneralFunctionsNames, PickListModesLettersCaptionsAndPatterns)
{
    // plmNone is written as c, the letter of plmAnywhere, so it does not survive being written and
    // read back: c returns as plmAnywhere.
    const struct { TPickListMode mode; const char* letter; } values[] = {
        {plmStartwith, "s"}, {plmAnywhere, "c"}, {plmEndsWith, "e"}, {plmNone, "c"},
    };
    for (const auto& v : values)
        EXPECT_EQ(TGeneralFunctions::GetPickListModeValue(v.mode), QString::fromLatin1(v.letter));

    const struct { const char* letter; TPickListMode mode; const char* caption; } letters[] = {
        {"s", plmStartwith, "Starts with"}, {"S", plmStartwith, "Starts with"},
        {"e", plmEndsWith, "Ends with"},    {"E", plmEndsWith, "Ends with"},
        {"c", plmAnywhere, "Contains"},     {"x", plmAnywhere, "Contains"},
        {"", plmAnywhere, "Contains"},
    };
    for (const auto& l : letters) {
        EXPECT_EQ(TGeneralFunctions::GetPickListMode(l.letter), l.mode) << l.letter;
        EXPECT_EQ(TGeneralFunctions::GetPickListModeItem(l.letter), QString::fromLatin1(l.caption));
    }

    // plmNone takes the form's mode, then the session's; both unset searches anywhere.
    const struct {
        // In the first three rows the form and session modes differ from the one asked for, so a
        // pattern built from them would show.
        TPickListMode asked, form, session;
        const char* pattern;
    } searches[] = {
        {plmStartwith, plmEndsWith, plmEndsWith, "ab%"},
        {plmAnywhere, plmStartwith, plmStartwith, "%ab%"},
        {plmEndsWith, plmStartwith, plmStartwith, "%ab"},
        {plmNone, plmEndsWith, plmStartwith, "%ab"},
        {plmNone, plmNone, plmStartwith, "ab%"},
        {plmNone, plmNone, plmNone, "%ab%"},
    };
    TGeneralFunctions gf;
    for (const auto& s : searches) {
        gf.FormLevelPickListMode = s.form;
        gf.PickListMode = s.session;
        // % is the SQL LIKE wildcard: it stands after ab for starts with, before it for ends with,
        // and on both sides for contains.
        EXPECT_EQ(gf.GetSearchValue(s.asked, "ab"), QString::fromLatin1(s.pattern));
    }
}

TEST(GeneralFunctionsNames, VariablesInExpressionsAreRecordedOnceInOrder)
{
    TGeneralFunctions gf;
    gf.username = "admin";
    gf.AppVars = std::make_unique<TStringList>();
    for (const char* line : {"Rate=1.5", "branch=North", "unused=x", "noequals"})
        gf.AppVars->Add(line);

    // exchangeRATE contains rate, so Rate is recorded, under its spelling in AppVars, although the
    // expression names no such variable.
    gf.GetUsedGlobalVarsInExpr("exchangeRATE * 2");        // plain substring test
    gf.GetUsedGlobalVarsInExpr("iif(UserName='x', rate, 0)");
    gf.GetUsedGlobalVarsInExpr("rate + 1");                // already recorded
    ASSERT_TRUE(gf.GlobalVarsInSqlParams);
    EXPECT_EQ(gf.GlobalVarsInSqlParams->toQStringList(),
              QStringList({"Rate=1.5", "username=admin"}));
    // The result is a run of objects separated by commas, without the brackets of an array.
    EXPECT_EQ(gf.GlobalVarsInExprAndSqls(),
              R"({"n":"Rate","v":"1.5"},{"n":"username","v":"admin"})");

    TGeneralFunctions mobile;
    // With MobileWSFlag set nothing is recorded, not even the user name, and the list is not
    // created.
    mobile.MobileWSFlag = true;
    mobile.GetUsedGlobalVarsInExpr("username");
    EXPECT_FALSE(mobile.GlobalVarsInSqlParams);
    EXPECT_EQ(mobile.GlobalVarsInExprAndSqls(), "");
}

TEST(GeneralFunctionsNames, VariablesNamedBySqlParametersAreRecorded)
{
    TGeneralFunctions gf;
    gf.username = "admin";
    ClientDataSet cds;
    for (const char* p : {"RATE", "Branch", "UserName", "other", "rate"})
        cds.Params().Add(p);

    // The list is kept between calls, so the username=admin recorded here is still the first entry
    // in the second check.
    gf.GetUsedGlobalVarsInSqlParams(&cds);   // no variables loaded: only the user name
    ASSERT_TRUE(gf.GlobalVarsInSqlParams);
    EXPECT_EQ(gf.GlobalVarsInSqlParams->toQStringList(), QStringList({"username=admin"}));

    gf.AppVars = std::make_unique<TStringList>();
    gf.AppVars->CaseSensitive = true;   // so that each spelling of a name is tried in turn
    for (const char* line : {"rate=1.5", "BRANCH=North", "UserName=fromvars"})
        gf.AppVars->Add(line);
    gf.GetUsedGlobalVarsInSqlParams(&cds);
    // An entry takes the parameter's spelling and the variable's value: RATE is found as rate and
    // Branch as BRANCH. The later rate adds no second entry after RATE, yet UserName=fromvars
    // stands beside the earlier username=admin, so a repeated name alone does not rule out another
    // entry.
    EXPECT_EQ(gf.GlobalVarsInSqlParams->toQStringList(),
              QStringList({"username=admin", "RATE=1.5", "Branch=North", "UserName=fromvars"}));

    TGeneralFunctions mobile;
    mobile.MobileWSFlag = true;
    mobile.GetUsedGlobalVarsInSqlParams(&cds);
    // A null data set must be accepted both with the flag set and without it.
    mobile.GetUsedGlobalVarsInSqlParams(nullptr);
    gf.GetUsedGlobalVarsInSqlParams(nullptr);
    EXPECT_FALSE(mobile.GlobalVarsInSqlParams);
}

TEST(GeneralFunctionsNames, ExpressionsWithoutLoadedVariablesStillRecordTheUserName)
{
    TGeneralFunctions gf;
    gf.username = "clerk";
    // rate is unknown without AppVars, so nothing is recorded and the list stays null; the first
    // name that is found creates it.
    gf.GetUsedGlobalVarsInExpr("rate + 1");
    EXPECT_FALSE(gf.GlobalVarsInSqlParams);
    gf.GetUsedGlobalVarsInExpr("USERNAME");
    ASSERT_TRUE(gf.GlobalVarsInSqlParams);
    EXPECT_EQ(gf.GlobalVarsInSqlParams->toQStringList(), QStringList({"username=clerk"}));
}

TEST(GeneralFunctionsNames, RecordedVariablesTextIsValidJsonOnceBracketed)
{
    TGeneralFunctions gf;
    gf.GlobalVarsInSqlParams = std::make_unique<TStringList>();
    // Names and values are trimmed, so the blanks around path and after x vanish. The values hold
    // backslashes, quotes, a line break, a tab and a control character, which a JSON string may
    // not contain as they are. The last literal is split because d is a hex digit and would join
    // the \x01 escape.
    const struct { const char* name; const char* value; } vars[] = {
        {" path ", "C:\\data\\x "},
        {"quote", "say \"hi\""},
        {"lines", "a\nb\tc\x01" "d"},
    };
    for (const auto& v : vars)
        gf.GlobalVarsInSqlParams->Add(QString::fromLatin1(v.name) + '=' + QString::fromLatin1(v.value));

    const QString text = gf.GlobalVarsInExprAndSqls();
    // Double quotes are replaced by ^^dq instead of being escaped, so the parsed value still holds
    // ^^dq and a reader has to turn it back.
    EXPECT_TRUE(text.contains("\"v\":\"say ^^dqhi^^dq\"")) << qPrintable(text);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(('[' + text + ']').toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << qPrintable(text);
    const QJsonArray array = doc.array();
    ASSERT_EQ(array.size(), 3);
    EXPECT_EQ(array[0].toObject()["n"].toString(), "path");
    EXPECT_EQ(array[0].toObject()["v"].toString(), "C:\\data\\x");
    EXPECT_EQ(array[1].toObject()["v"].toString(), "say ^^dqhi^^dq");
    EXPECT_EQ(array[2].toObject()["v"].toString(), "a\nb\tc\x01" "d");
}

TEST(GeneralFunctionsNames, ConnectionLossMessages)
{
    const struct { const char* text; bool lost; } cases[] = {
        {"FATAL: the database system is shutting down", true},
        {"AN I/O ERROR OCCURRED WHILE SENDING TO THE BACKEND", true},
        {"FATAL: terminating connection due to administrator command", true},
        {"This connection has been closed.", true},
        {"the database system is starting up", true},
        {"relation \"x\" does not exist", false},
        {"", false},
    };
    testsupport::TempDir dir;
    TGeneralFunctions gf;
    // IsDBErrMessage writes below StartPath, so this must point to a private folder before the
    // first call.
    gf.StartPath = dir.path();
    for (const auto& c : cases)
        EXPECT_EQ(gf.IsDBErrMessage(c.text), c.lost) << c.text;

    // Each text goes to the day's rapid-import log first.
    const QStringList logs = QDir(dir.file("RapidImportLog")).entryList(QDir::Files);
    // The calls share one file: the checks below find the first and the sixth text in the same
    // log, whether or not the text was recognised.
    ASSERT_EQ(logs.size(), 1);
    const QByteArray log = dir.read("RapidImportLog/" + logs[0]);
    EXPECT_TRUE(log.contains("FATAL: the database system is shutting down")) << log.constData();
    EXPECT_TRUE(log.contains("relation \"x\" does not exist")) << log.constData();

    // A log that cannot be written changes nothing.
    dir.write("blocked", "a file where the log folder would be");
    // blocked is a file, so no folder can be made below it and the log cannot be opened; the
    // answer must come from the text alone.
    gf.StartPath = dir.file("blocked/");
    EXPECT_TRUE(gf.IsDBErrMessage("this connection has been closed"));
    EXPECT_FALSE(gf.IsDBErrMessage("syntax error"));
}

TEST(GeneralFunctionsNames, ClearingAutoNumberRecordsKeepsModifiedOnesOnRequest)
{
    TGeneralFunctions gf;
    gf.ClearAutoGenData(true);   // no list: nothing happens
    EXPECT_FALSE(gf.AutoGenData);

    gf.AutoGenData = std::make_unique<QList<pAutoGenRec>>();
    // The kind is compared exactly: of f0 to f5, f1 and f3 stay when modified records are spared,
    // while MOD, mod with a trailing blank and the empty kind go.
    const char* types[] = {"new", "mod", "MOD", "mod", "", "mod "};
    for (const char* t : types) {
        auto* rec = new TAutoGenRec;
        rec->RType = t;
        rec->FieldName = QStringLiteral("f%1").arg(gf.AutoGenData->size());
        if (QByteArray(t).isEmpty())
            rec->ParentList = std::make_unique<TStringList>();
        // The list holds raw pointers and does not delete them itself, so whoever removes a record
        // from it has to free that record.
        gf.AutoGenData->append(rec);
    }
    gf.ClearAutoGenData(false);
    QStringList kept;
    for (pAutoGenRec rec : *gf.AutoGenData)
        kept << rec->FieldName;
    EXPECT_EQ(kept, QStringList({"f1", "f3"}));

    gf.ClearAutoGenData(true);
    // Clearing empties the list but keeps the list object.
    ASSERT_TRUE(gf.AutoGenData);
    EXPECT_TRUE(gf.AutoGenData->isEmpty());
}

TEST(GeneralFunctionsNames, FieldTypeCategories)
{
    // An empty category is not the same as the word Unknown: ftGuid gives Unknown, ftBoolean an
    // empty text. Byte arrays count as Numeric, and ftFixedWideChar has no category although
    // ftFixedChar and ftWideString are Character.
    const struct { const char* category; std::vector<TFieldType> types; } groups[] = {
        {"Character", {ftString, ftFixedChar, ftWideString}},
        {"Numeric", {ftSmallint, ftInteger, ftWord, ftFloat, ftCurrency, ftBCD, ftBytes, ftVarBytes,
                     ftAutoInc, ftLargeint, ftFMTBcd}},
        {"Date", {ftDate, ftTime, ftDateTime, ftTimeStamp}},
        {"Text", {ftMemo, ftFmtMemo, ftOraClob, ftWideMemo}},
        {"Image", {ftBlob, ftGraphic, ftOraBlob}},
        {"Unknown", {ftUnknown, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftADT, ftArray,
                     ftReference, ftDataSet, ftVariant, ftInterface, ftIDispatch, ftGuid}},
        {"", {ftBoolean, ftFixedWideChar, ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint,
              ftByte, ftExtended, ftConnection, ftParams, ftStream, ftTimeStampOffset, ftObject,
              ftSingle}},
    };
    int covered = 0;
    for (const auto& g : groups)
        for (TFieldType t : g.types) {
            EXPECT_EQ(TGeneralFunctions::GetDataType(t), QString::fromLatin1(g.category))
                << qPrintable(FieldTypeName(t));
            ++covered;
        }
    // The groups hold 3 + 11 + 4 + 4 + 3 + 13 + 14 = 52 types. With an enumeration that runs from
    // 0 to ftSingle without gaps, the count falls short when a type is left out of the table.
    EXPECT_EQ(covered, ftSingle + 1) << "every field type belongs to one group";
}
