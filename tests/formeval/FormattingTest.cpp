// Number and text formatting built-ins: amounts in both grouping styles with brackets and words,
// the fixed text of very small and very large amounts, padding, the small numeric functions and
// the round-off of a grid column printed with the width of the field read last.
#include <gtest/gtest.h>

#include "EvaluatorFixture.h"

using namespace Qt::StringLiterals;

namespace {

using Formatting = EvaluatorTest;

TEST_F(Formatting, AmountsAreCutGroupedAndMarked)
{
    check({
        {"formatamount({-1234567.891}, 2, {t}, {t}, {Dr}, {Cr})", "1,234,567.89 Dr"},
        {"formatamount({-1234567.891}, 2, {t}, {f}, {Dr}, {Cr})", "12,34,567.89 Dr"},
        {"formatamount({-1234567.891}, 2, {t}, {t}, {br}, {Cr})", "(1,234,567.89)"},
        {"formatamount({1234567.891}, 2, {t}, {t}, {br}, {Cr})", "1,234,567.89"},
        {"formatamount(0, 2, {t}, {t}, {Dr}, {Cr})", "0.00 Cr"},
        {"formatamount(5, 2, {f}, {t}, {}, {})", "5.00"},             // no trailing blank
        {"formatamount({2.678}, 2, {f}, {t}, {}, {})", "2.67"},       // cut, not rounded
        {"formatamount({2.5}, 0, {f}, {t}, {}, {})", "2.5"},          // 0 decimals keeps them all
        {"formatamount({2.5}, 4, {f}, {t}, {}, {})", "2.5000"},
        {"formatamount(999, 0, {t}, {t}, {}, {})", "999"},
        {"formatamount(1000, 0, {t}, {f}, {}, {})", "1,000"},
        {"formatamount({-1234}, 0, {t}, {f}, {Dr}, {})", "1,234 Dr"},
        // Amounts the general format writes with an exponent keep their digits.
        {"formatamount({0.000001}, 8, {f}, {t}, {}, {})", "0.00000100"},
        {"formatamount({1.5E20}, 2, {t}, {t}, {}, {})", "150,000,000,000,000,000,000.00"},
        {"formataccamount({-50}, 0, {f}, {t}, { A }, {DR})", "50 dr"},
        {"formataccamount({-50}, 0, {f}, {t}, {L}, {DR})", "50"},
        {"formataccamount(50, 0, {f}, {t}, {i}, {br})", "(50)"},
        {"formataccamount(50, 0, {f}, {t}, {l}, {})", "50 "},       // not trimmed
        {"formataccamount(50, 0, {f}, {t}, {x}, {cr})", "50"},
    });
}

TEST_F(Formatting, PaddingAndSmallNumbers)
{
    check({
        {"leftpad(7, 3, 0)", "007"},
        {"leftpad({abcd}, 3, 0)", "abcd"},
        {"pad({ab}, 4, {*x})", "ab**"},
        {"pad({abc}, 2, {x})", "abc"},
        {"getinteger({-2.7})", "-2"},
        {"getinteger({1.5E20})", "1.5E20"},
        {"getmod(7, {-3})", "1"},
        {"getmod({-7}, 3)", "-1"},
        {"getmod({-2147483648}, {-1})", "0"},
        {"getlength({abc})", "3"},
    });
    // A division by zero and a missing pad character fail the call.
    ASSERT_TRUE(ev->Evaluate(u"getmod(1, 0)"_s)) << ev->ErrorMsg.toStdString();
    EXPECT_EQ(ev->Value, QString());
    ASSERT_TRUE(ev->Evaluate(u"pad({s}, 5) + {.}"_s)) << ev->ErrorMsg.toStdString();
    EXPECT_EQ(ev->Value, u".");
    EXPECT_EQ(failures(), (QStringList{u"LOG\\uTarvoEval\\CallFunction - Division by zero"_s,
                                       u"LOG\\uTarvoEval\\CallFunction - A character is needed, the argument is empty"_s}));
}

TEST_F(Formatting, RoundOffSumsTheFlaggedRowsAndPrintsWithTheLastFieldRead)
{
    SalesForm form(s.mvr.get());
    ev->SetStructDef(form.model.get());
    check({
        // Rows 1 and 3 are flagged ("t", "T"): 2.5 + 0.75 rounds to 3. The amount was the last
        // field read, so its 10 digits and 2 decimals print the result.
        {"getroundoff(amount, flag, 3, 100)", "-0.25"},
        // Rounding to five hundredths: 3.25 stays.
        {"getroundoff(amount, flag, 3, 5)", "0.00"},
        // Row 1 alone: 2.5 rounds up to 3. The flag of row 2 was read last: one digit and no
        // decimals print the 0.5 as "1".
        {"getroundoff(amount, flag, 2, 100)", "1"},
        {"getroundoff(amount, nosuchfield, 0, 100)", "0"},
    });
    // Without a field read the general format is used.
    ev->SetStructDef(nullptr);
    check({{"getroundoff(amount, flag, 0, 100)", "0"}});
    EXPECT_EQ(ev->FieldWidth, 0);
}

}  // namespace
