// The number, text and date built-ins: results and type letters through expressions, amounts in
// words on both scales, rounding of negative values, and the failures the bodies log or raise.
#include "EvalTestSupport.h"
#include "RtlDateTime.h"

namespace {

struct Case {
    const char* expr;
    const char* value;
    char type;
};

const Case kNumberCases[] = {
    {"abs({-3.5})", "3.5", 'n'},
    {"abs({ -2 }) + 1", "3", 'n'},
    {"power(2, 0.5)", "1.4142", 'n'},
    {"power(2, 10)", "1024", 'n'},
    {"power(1.5, 2)", "2.25", 'n'},
    // Rnd: a remainder of at least half of RV hundredths rounds away from zero
    {"rnd(12.341, 5)", "12.35", 'n'},
    {"rnd(12.32, 5)", "12.35", 'n'},
    {"rnd(12.31, 5)", "12.3", 'n'},
    {"rnd(12.349, 10)", "12.3", 'n'},
    {"rnd(12.34, 100)", "12", 'n'},
    {"rnd(12.5, 100)", "13", 'n'},
    {"rnd({-12.34}, 5)", "-12.35", 'n'},
    {"rnd({-12.31}, 5)", "-12.3", 'n'},
    {"rnd(1.15, 10)", "1.2", 'n'},    // 115 hundredths, not the 114.99... of the binary value
    {"rnd(12.34, 1)", "12.34", 'n'},  // already on a whole hundredth
    // Round: half away from zero on the decimal value
    {"round(2.5, 0)", "3", 'n'},
    {"round(12.345, 2)", "12.35", 'n'},
    {"round(1.005, 2)", "1.01", 'n'},
    {"round(12.3, 2)", "12.3", 'n'},
    {"round({-12.349}, 2)", "-12.35", 'n'},
    {"round({-12.341}, 2)", "-12.34", 'n'},
    {"round({-12.7}, 0)", "-13", 'n'},
    {"str(12.50)", "12.5", 'c'},
    {"iif(0, {a}, {b})", "b", 'v'},
    {"iif({}, {a}, {b})", "a", 'v'},
    {"iif({00}, {a}, {b})", "a", 'v'},
    {"iif({F}, {a}, {b})", "a", 'v'},
    {"iif(2 > 1, {yes}, {no})", "yes", 'v'},
    {"eval({2 * 3})", "6", 'n'},
};

const Case kTextCases[] = {
    {"substr({abcdef}, 0, 2)", "ab", 'c'},
    {"substr({abcdef}, 3, 10)", "cdef", 'c'},
    {"substr({abcdef}, 9, 2)", "", 'c'},
    {"substr({abcdef}, 2, {-1})", "", 'c'},
    {"substr({NuLL}, 1, 2)", "", 'c'},
    {"stuff({abc}, {Z}, 2)", "aZbc", 'n'},
    {"stuff({abc}, {Z}, 0)", "Zabc", 'n'},
    {"stuff({abc}, {Z}, 4)", "", 'n'},
    {"stuff({abc}, {}, 1)", "", 'n'},
    {"upper({abc é1})", "ABC é1", 'c'},
    {"lower({ÀBC})", "Àbc", 'c'},
    {"getlength({héllo})", "5", 'n'},
    {"getlength({})", "0", 'n'},
    {"extractnum({abc-12.5xyz})", "-12.5", 's'},
    {"extractnum({12,345})", "12", 's'},
    {"extractnum({Rs. 12})", ".", 's'},
    {"extractnum({abc})", "", 's'},
    {"findandreplace({aaa}, {aa}, {b})", "ba", 's'},
    {"findandreplace({axbxc}, {x}, {yy})", "ayybyyc", 's'},
    {"findandreplace({abc}, {}, {x})", "abc", 's'},
    {"findandreplace({aXa}, {x}, {y})", "aXa", 's'},
    // digests of the MD5 test suite (RFC 1321)
    {"convertmd5({abc})", "900150983cd24fb0d6963f7d28e17f72", 's'},
    {"convertmd5({})", "d41d8cd98f00b204e9800998ecf8427e", 's'},
};

// Amounts in words on the lakh and crore scale; the blanks are those the pieces produce.
const Case kWordCases[] = {
    {"amtword(1234.5)", "Rupees One Thousand Two Hundred  and Thirty Four  and Paise Fifty  only", 'c'},
    {"amtword(100000)", "Rupees One Lakh  only", 'c'},
    {"amtword(25000000)", "Rupees Two Crores Fifty Lakhs  only", 'c'},
    {"amtword(999999999)",
     "Rupees Ninety Nine Crores Ninety Nine Lakhs Ninety Nine Thousand Nine Hundred  and Ninety Nine  only", 'c'},
    {"amtword(1005)", "Rupees One Thousand Five  only", 'c'},
    {"amtword(0.05)", "Paise Five  only", 'c'},
    {"amtword(0.999)", "Rupees One  only", 'c'},
    {"amtword(0)", "", 'c'},
    {"curramtword(2500000.75, {Dollars}, {Cents}, {t}, 2)",
     "Dollars Two  Millions Five Hundred  Thousand and Cents Seventy Five only", 'c'},
    {"curramtword(1234.5, {Rs}, {P}, {false}, 2)", "Rs One Thousand Two Hundred  and Thirty Four and P Fifty only", 'c'},
    {"curramtword(1234.5, {Rs}, {P}, {}, 3)",
     "Rs One Thousand Two Hundred  and Thirty Four and P Five Hundred only", 'c'},
    {"curramtword(12.4, {USD}, {c}, {}, 0)", "USD Twelve only", 'c'},
    {"curramtword(0.25, {USD}, {cents}, {T}, 2)", "cents Twenty Five only", 'c'},
};

const Case kDateCases[] = {
    {"dtoc({15/03/2024 10:30:00})", "15/03/2024", 'c'},
    {"ctod({ 15/03/2024 })", "15/03/2024", 'd'},
    {"mandy({15/03/2024})", "Mar 2024", 'c'},
    {"cmonthyear({15/03/2024 10:30})", "March 2024", 'c'},
    {"addtodate({28/02/2024}, 2)", "01/03/2024", 'd'},
    {"addtodate({01/01/2024}, {-1})", "31/12/2023", 'd'},
    {"dayselapsed({10/01/2024}, {01/01/2024})", "-9", 'n'},
    {"dayselapsed({01/01/2024 10:00}, {03/01/2024 09:00})", "1", 'n'},
    {"timeelapsed({01/01/2024 10:00:00}, {01/01/2024 12:05:00})", "2.05", 'n'},
    {"timeelapsed({01/01/2024 10:00:00}, {01/01/2024 10:59:59})", "0.59", 'n'},
    {"timeelapsed({01/01/2024 10:00}, {02/01/2024 13:30})", "27.3", 'n'},
    {"addtotime({10:00}, 5)", "", 'c'},
    {"addtomonth({31/01/2023}, 1)", "28/02/2023", 'd'},
    {"addtomonth({31/01/2024}, 1)", "29/02/2024", 'd'},
    {"addtomonth({31/03/2023}, {-1})", "28/02/2023", 'd'},
    {"addtomonth({15/12/2023}, 1)", "15/01/2024", 'd'},
    {"addtomonth({15/01/2024}, {-13})", "15/12/2022", 'd'},
    {"addtomonth({15/03/2024 10:30}, 0)", "15/03/2024", 'd'},
    {"lastdayofmonth({10/02/2024 08:00})", "29/02/2024", 'd'},
    {"lastdayofmonth({10/02/2023})", "28/02/2023", 'd'},
    {"lastdayofmonth({01/04/2024})", "30/04/2024", 'd'},
    {"lastdayofmonth({01/12/2024})", "31/12/2024", 'd'},
    {"validencodedate(2023, 4, 31)", "30/04/2023", 'd'},
    {"validencodedate(2024, 2, 29)", "29/02/2024", 'd'},
    {"days360({31/01/2024}, {31/03/2024}, {t})", "60", 'n'},
    {"days360({31/01/2024}, {31/03/2024}, {f})", "60", 'n'},
    {"days360({15/01/2024}, {31/03/2024}, {TRUE})", "75", 'n'},
    {"days360({15/01/2024}, {31/03/2024}, {})", "76", 'n'},
    {"days360({31/03/2024}, {15/01/2023}, {t})", "-435", 'n'},
    // 1 January 2024 is a Monday
    {"networkdays({06/01/2024}, {07/01/2024}, 2, {f})", "-2", 'n'},
    {"networkdays({01/01/2024}, {07/01/2024}, 0, {t})", "5", 'n'},
    {"networkdays({01/01/2024}, {07/01/2024}, 0, {})", "5", 'n'},
    {"networkdays({01/01/2024}, {31/01/2024}, 1, {})", "22", 'n'},
    {"networkdays({08/01/2024}, {01/01/2024}, 1, {})", "-1", 'n'},
};

class Builtins : public EvalFixture {
protected:
    void expectCases(const Case* begin, const Case* end)
    {
        for (const Case* c = begin; c != end; ++c) {
            SCOPED_TRACE(c->expr);
            ASSERT_TRUE(ev->Evaluate(QString::fromUtf8(c->expr))) << ev->ErrorMsg.toStdString();
            EXPECT_EQ(ev->Value, QString::fromUtf8(c->value));
            EXPECT_EQ(ev->ExpressionType, QChar::fromLatin1(c->type));
        }
    }
    QString eval(const char* expr)
    {
        EXPECT_TRUE(ev->Evaluate(QString::fromUtf8(expr))) << ev->ErrorMsg.toStdString();
        return ev->Value;
    }
};

TEST_F(Builtins, NumberBuiltinsGiveTheirValueAndTypeLetter)
{
    expectCases(std::begin(kNumberCases), std::end(kNumberCases));
}

TEST_F(Builtins, TextBuiltinsGiveTheirValueAndTypeLetter)
{
    expectCases(std::begin(kTextCases), std::end(kTextCases));
    // Stuff traces its arguments, and the refusal when it inserts nothing.
    trace.clear();
    eval("stuff({abc}, {Z}, 4)");
    EXPECT_TRUE(trace.contains(QStringLiteral("   Param 1 - abc")));
    EXPECT_TRUE(trace.contains(QStringLiteral("   Param 2 - Z")));
    EXPECT_TRUE(trace.contains(QStringLiteral("   Position is out of focus or Param 2 is empty.")));
}

TEST_F(Builtins, AmountsInWordsOnTheLakhScale)
{
    expectCases(std::begin(kWordCases), std::end(kWordCases));
    EXPECT_EQ(ev->NumToWords(QStringLiteral("123")), QStringLiteral("One Hundred  and Twenty Three "));
    EXPECT_EQ(ev->NumToWords(QStringLiteral("0")), QString());
}

TEST_F(Builtins, AmountsInWordsOnTheMillionScale)
{
    gf->Millions = true;
    EXPECT_EQ(eval("amtword(0)"), QStringLiteral("Rupees   only"));
    EXPECT_EQ(eval("amtword(1234.5)"),
              QStringLiteral("Rupees     One  Thousand  Two Hundred Thirty Four  and Paise Fifty  only"));
    EXPECT_EQ(eval("amtword(3000001000)"), QStringLiteral("Rupees   Three  Billions  One  Thousand   only"));
    EXPECT_EQ(eval("curramtword(2500000.75, {Dollars}, {Cents}, {}, 2)"),
              QStringLiteral("Dollars Two  Millions Five Hundred  Thousand and Cents Seventy Five only"));
}

TEST_F(Builtins, AmountsBeyondTheWordTablesGiveNoWordsAndALogLine)
{
    EXPECT_EQ(eval("amtword(1234567890)"), QString());
    EXPECT_EQ(eval("amtword({-5})"), QString());
    EXPECT_EQ(eval("curramtword({-5}, {A}, {B}, {t}, 2)"), QString());
    EXPECT_EQ(logLines().size(), 3);
    EXPECT_TRUE(logLines().first().startsWith(QStringLiteral("LOG\\uParse\\NumToWords - ")));
}

TEST_F(Builtins, DateBuiltinsGiveTheirValueAndTypeLetter)
{
    expectCases(std::begin(kDateCases), std::end(kDateCases));
    // Only the clamped days log, once per day tried: 31/01/2023 + 1 month three times,
    // 31/01/2024 twice, 31/03/2023 - 1 month three times and 31/04/2023 once.
    EXPECT_EQ(logLines(), QStringList(9, QStringLiteral("LOG\\uParse\\ValidEncodeDate - Invalid argument to date encode")));
}

TEST_F(Builtins, ClockBuiltinsGiveTodayAndTheTime)
{
    const QString before = DateToStr(Date());
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("date()")));
    const QString after = DateToStr(Date());   // the day may turn meanwhile
    EXPECT_TRUE(ev->Value == before || ev->Value == after) << ev->Value.toStdString();
    EXPECT_EQ(ev->ExpressionType, u'd');
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("time()")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(ev->Value).hasMatch())
        << ev->Value.toStdString();
    EXPECT_EQ(ev->ExpressionType, u's');
    ASSERT_TRUE(ev->Evaluate(QStringLiteral("nowstring()")));
    // yyyymmddhhnnss, a counter of four digits, the session count of four, then the site number
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{22,}$")).match(ev->Value).hasMatch()) << ev->Value.toStdString();
    EXPECT_EQ(ev->ExpressionType, u's');
}

TEST_F(Builtins, DateFailuresFallBackAndLog)
{
    const QString today = DateToStr(Date());
    EXPECT_EQ(eval("ctod({no date})"), today);
    EXPECT_EQ(eval("addtodate({x}, 2)"), QStringLiteral("01/01/1990"));
    EXPECT_EQ(eval("dayselapsed({x}, {01/01/2024})"), QStringLiteral("0"));
    EXPECT_EQ(eval("timeelapsed({01/01/2024}, {y})"), QStringLiteral("0"));
    EXPECT_EQ(eval("validencodedate(2023, 2, 31)"), QStringLiteral("28/02/2023"));
    const QString encode = QStringLiteral("LOG\\uParse\\ValidEncodeDate - Invalid argument to date encode");
    EXPECT_EQ(logLines(), (QStringList{QStringLiteral("LOG\\uParse\\CTOD - 'no date' is not a valid date"),
                                       QStringLiteral("LOG\\uParse\\CallFunction - 'x' is not a valid date"),
                                       QStringLiteral("LOG\\uParse\\DaysElapsed - 'x' is not a valid date and time"),
                                       QStringLiteral("LOG\\uParse\\TimeElapsed - 'y' is not a valid date and time"),
                                       encode, encode, encode}));
    // The fallback date is written with the session's own short date pattern.
    gf->ShortDateFormat.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    EXPECT_EQ(eval("addtodate({28/02}, {x})"), QStringLiteral("1990-01-01"));
}

TEST_F(Builtins, BadArgumentsFailTheCall)
{
    const struct {
        const char* expr;
        const char* message;
    } cases[] = {
        {"rnd(12.34, 0)", "Division by zero"},
        {"power({}, 2)", "'' is not a valid floating point value"},
        {"abs({abc})", "'abc' is not a valid floating point value"},
        {"substr({abc}, {x}, 1)", "'x' is not a valid integer value"},
        {"amtword({ten})", "'ten' is not a valid floating point value"},
        {"addtotime({10:00}, {x})", "'x' is not a valid floating point value"},
        {"addtomonth({31/02/2024}, 1)", "'31/02/2024' is not a valid date and time"},
        {"validencodedate(2023, 13, 1)", "Invalid argument to date encode"},
        {"days360({01/01/2024 10:00}, {01/02/2024}, {t})", "'01/01/2024 10:00' is not a valid date"},
        {"networkdays({01/01/2024}, {07/01/2024}, {}, {t})", "'' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_FALSE(ev->Evaluate(QString::fromUtf8(c.expr)));
        EXPECT_EQ(ev->ErrorMsg, QString::fromUtf8(c.message));
    }
}

TEST_F(Builtins, PowerFailuresLogAndGiveZero)
{
    EXPECT_EQ(eval("power({-8}, 0.5)"), QStringLiteral("0"));
    EXPECT_EQ(eval("power(10, 400)"), QStringLiteral("0"));
    EXPECT_EQ(logLines(), (QStringList{QStringLiteral("LOG\\uParse\\EvaluatePower - Invalid floating point operation"),
                                       QStringLiteral("LOG\\uParse\\EvaluatePower - Floating point overflow")}));
}

TEST_F(Builtins, PaddingFillsToTheWidthAndNeverCuts)
{
    EXPECT_EQ(ev->Lpad(QStringLiteral("7"), 3, u'0'), QStringLiteral("007"));
    EXPECT_EQ(ev->Rpad(QStringLiteral("7"), 3, QChar()), QStringLiteral("7  "));
    EXPECT_EQ(ev->Lpad(QStringLiteral("1234"), 3, u'0'), QStringLiteral("1234"));
}

}  // namespace
