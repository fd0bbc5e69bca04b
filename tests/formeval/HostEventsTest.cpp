// The built-ins that hand a call to the host: unassigned events yield the empty text without
// converting anything, assigned ones get their arguments converted and their answers returned or
// dropped; the rows that differ (GetRCell, copytrans, getledgerdetails, SendMail).
#include <gtest/gtest.h>

#include "EvaluatorFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Shares one list across the tests below: a handler appends its arguments as text to it, so a
// single comparison checks which events fired, in what order and with what values. SetUp builds a
// new evaluator for each test, so every test starts with no handler left over from another.
class HostEvents : public EvaluatorTest {
protected:
    QStringList calls;   // what the handlers were called with
};

// Every event built-in, with arguments that would not convert; none of them may fail while its
// event is unassigned.
const char* const kUnassigned[] = {
    "activatetotal({o}, {a})", "hidecolumn({c})", "getledgerdetails({r}, {x}, {c}, {y}, {b}, {n}, {z}, {m})",
    "GetCell({a}, {b}, {c})", "fill({x})", "bulkprinting({q})", "initgrid({abc})", "refreshframe({abc})",
    "dofillgrid({g})", "createpkt({t}, {r})", "loadandsave({t}, {r})", "savetrans()", "validatetrans()",
    "copytrans({abc})", "copytrans({t}, {abc}, {d})", "duptrans({t}, {x}, {u}, {y})",
    "SetValidValue({f}, {x})", "SetCaption({f}, {c})", "NewTrans()", "refreshfield({f}, {x})",
    "SetTabStop({l})", "SendMail({<not xml})", "SetFont({f}, {c}, {t}, {e})", "SetFieldStatus({d})",
    "SetBtnStatus({d})", "SetDcStatus({d})", "FillOnLoad({q})", "DupRow({a}, {b}, {c})",
    "SelectFirst({f}, {x})", "SelectNext({f}, {x})", "setfocus({f}, {x})",
    "PostRowDataFromIview({t}, {p}, {m})", "ReSendWorkFlowMail({t}, {x}, {y})", "SaveJSONData({j})",
    "GetJSONValue({j}, {a}, {b}, {c}, {d}, {e})", "RapidImport({a}, {b}, {c}, {d}, {e}, {f}, {x})",
    "SendEMail({d}, {p})", "MvPrint({a}, {b}, {c}, {d}, {e}, {f}, {g}, {h})", "MvImport({a}, {b}, {c})",
    "MvExecuteAPI({d})",
};

// Each expression gets "+ {.}" appended, so a built-in that yields the empty text leaves just the
// dot.
TEST_F(HostEvents, UnassignedEventsYieldNothingAndConvertNothing)
{
    for (const char* expr : kUnassigned) {
        SCOPED_TRACE(expr);
        EXPECT_EQ(eval(QString::fromLatin1(expr) + u" + {.}"_s), u".");
    }
    // A failed call also leaves the dot, as the {two} case below shows. Only the empty failure log
    // proves that arguments such as {abc} for a number were never converted.
    EXPECT_EQ(failures(), QStringList());
    // GetRCell converts its row whether or not a host listens.
    EXPECT_EQ(eval(u"GetRCell({c}, 2) + {.}"_s), u".");
    EXPECT_EQ(eval(u"GetRCell({c}, {two}) + {.}"_s), u".");
    // Exactly one line: the call with row 2 converted without trouble and logged nothing.
    EXPECT_EQ(failures(), QStringList{u"LOG\\uTarvoEval\\CallFunction - 'two' is not a valid integer value"_s});
}

// Handlers either record into calls or return a text. The case table then tells which answers
// become the value of the expression and which are dropped.
TEST_F(HostEvents, AssignedEventsGetConvertedArgumentsAndTheirAnswersAreUsedAsSpecified)
{
    ev->onActivateTotal = [&](const QString& o, const QString& a) { calls << u"activate "_s + o + a; };
    // Doubling the row shows that a number arrived: row 2 gives "c4", where text passed through
    // would give "c2".
    ev->OnGetRCell = [&](const QString& c, int row) { return c + QString::number(row * 2); };
    ev->OnGetCell = [&](const QString& a, const QString& b, const QString& c) { return a + b + c; };
    ev->OnInitGrid = [&](int frame) { calls << u"init "_s + QString::number(frame); };
    // Called for its effect only: the expression must stay empty although the handler returns
    // "answer".
    ev->OnLoadAndSave = [&](const QString& t, const QString& r) {
        calls << u"loadandsave "_s + t + r;
        return u"answer"_s;
    };
    ev->OnSaveTrans = [] { return u"saved"_s; };
    ev->OnValidateTrans = [] { return QString(); };
    ev->OnDupTrans = [&](const QString& t, double r, const QString& u, double v) {
        calls << u"dup "_s + t + FloatToStr(r) + u + FloatToStr(v);
    };
    ev->OnSaveJSONData = [](const QString&) { return u"dropped"_s; };
    ev->OnRapidImport = [&](const QString& a, const QString&, const QString&, const QString&, const QString&,
                            const QString& pwd, int timeout) { calls << u"import "_s + a + pwd + QString::number(timeout); };
    // Joining the first and the eighth argument gives "ah", which checks both ends of the long
    // argument list.
    ev->OnMvPrint = [](const QString& a, const QString&, const QString&, const QString&, const QString&,
                       const QString&, const QString&, const QString& h) { return a + h; };
    ev->ReSendWorkFlowMail = [&](const QString& t, double r, int level) {
        calls << u"resend "_s + t + FloatToStr(r) + QString::number(level);
    };
    const ExprCase cases[] = {
        {"activatetotal({o}, {a})", ""},
        {"GetRCell({c}, 2)", "c4"},
        {"GetCell({a}, {b}, {c})", "abc"},
        {"initgrid(3)", ""},
        {"loadandsave({t}, {7})", ""},
        {"savetrans()", "saved"},
        {"validatetrans()", ""},
        {"duptrans({t}, {2.5}, {u}, 4)", ""},
        {"SaveJSONData({j})", ""},
        {"RapidImport({a}, {b}, {c}, {d}, {e}, {pw}, 30)", ""},
        {"MvPrint({a}, {b}, {c}, {d}, {e}, {f}, {g}, {h})", "ah"},
        {"ReSendWorkFlowMail({t}, {12}, 2)", ""},
    };
    // The order of the table matters, because calls is compared as an ordered list afterwards.
    for (const ExprCase& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(eval(QString::fromLatin1(c.expr)), QString::fromLatin1(c.expected));
    }
    // Six entries for twelve cases, as the other handlers record nothing. Values are joined
    // without separators: "resend t122" is t, record 12 and level 2.
    EXPECT_EQ(calls, (QStringList{u"activate oa"_s, u"init 3"_s, u"loadandsave t7"_s, u"dup t2.5u4"_s,
                                  u"import apw30"_s, u"resend t122"_s}));
    // With a handler the conversions are made: a bad number fails the call.
    EXPECT_EQ(eval(u"initgrid({abc}) + {.}"_s), u".");
    EXPECT_EQ(failures(), QStringList{u"LOG\\uTarvoEval\\CallFunction - 'abc' is not a valid integer value"_s});
}

// The short form and the form with further arguments each have their own event, and neither falls
// back to the other. Each half of the test assigns just one event and calls both forms.
TEST_F(HostEvents, CopyTransPicksItsEventByTheSecondArgumentAlone)
{
    ev->OnCopyTransAndSave = [&](const QString& t, double r, const QString& d) {
        calls << u"andsave "_s + t + FloatToStr(r) + d;
    };
    eval(u"copytrans(7)"_s);
    EXPECT_EQ(calls, QStringList());
    eval(u"copytrans({f}, 7, {d})"_s);
    EXPECT_EQ(calls, QStringList{u"andsave f7d"_s});
    // With this event gone, a fallback of the long form to OnCopyTrans would show up as "copy 7".
    ev->OnCopyTransAndSave = nullptr;
    ev->OnCopyTrans = [&](double r) { calls << u"copy "_s + FloatToStr(r); };
    eval(u"copytrans({f}, 7, {d})"_s);
    eval(u"copytrans(8)"_s);
    // The list is never cleared, so the first entry is still the one from before the switch; the
    // second long call added nothing.
    EXPECT_EQ(calls, (QStringList{u"andsave f7d"_s, u"copy 8"_s}));
}

// Calls the built-in once with the reference alone and once with all eight arguments. Omitted
// dates and the omitted id must reach the host as 0, omitted texts as empty.
TEST_F(HostEvents, LedgerDetailsDefaultToDayZeroUnderAnyDateFormat)
{
    // A month-first session: a default date text would not even read here.
    TFormatSettings us;
    us.ShortDateFormat = u"mm/dd/yyyy"_s;
    ScopedFormatSettings formats(us);
    QStringList seen;
    ev->OnGetLedgerDetails = [&](const QString& refno, TDateTime refDt, const QString& cheque, TDateTime chqDt,
                                 const QString& bank, const QString& narr, double id, const QString& name,
                                 QString& result) {
        EXPECT_EQ(result, QString());
        // Dates are recorded as day numbers, which keeps the expected text independent of the
        // session's date format.
        seen << refno + u'|' + FloatToStr(refDt) + u'|' + cheque + u'|' + FloatToStr(chqDt) + u'|' + bank + u'|' +
                    narr + u'|' + FloatToStr(id) + u'|' + name;
        result = u"ledger of "_s + refno;
    };
    EXPECT_EQ(eval(u"getledgerdetails({r})"_s), u"ledger of r");
    EXPECT_EQ(eval(u"getledgerdetails({r}, {12/31/2026}, {c}, {01/02/2027}, {b}, {n}, {7.5}, {m})"_s), u"ledger of r");
    // Day numbers count from 30 December 1899, so 31 December 2026 is 46387. {01/02/2027} is read
    // month first as 2 January, 46389; read day first it would be 1 February, 46419.
    EXPECT_EQ(seen, (QStringList{u"r|0||0|||0|"_s, u"r|46387|c|46389|b|n|7.5|m"_s}));
    EXPECT_EQ(failures(), QStringList());
}

TEST_F(HostEvents, SendMailHandsTheRootElementAndDropsTheAnswer)
{
    ev->OnSendMail = [&](const XmlNode& root) {
        calls << root.NodeName() + u':' + root.ChildText(u"to"_s);
        return u"ignored"_s;
    };
    EXPECT_EQ(eval(u"SendMail({<mail><to>a@b</to></mail>})"_s), QString());
    EXPECT_EQ(calls, QStringList{u"mail:a@b"_s});
    // Text that is no XML fails the call through the failure path.
    EXPECT_EQ(eval(u"SendMail({<mail>}) + {.}"_s), u".");
    // Only the number of log lines is checked, not the wording of the parser's message.
    EXPECT_EQ(failures().size(), 1);
    // Still the one entry from the valid mail: the parse fails before the handler is reached.
    EXPECT_EQ(calls.size(), 1);
}

}  // namespace
