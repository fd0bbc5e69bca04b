// The command line: the connection reading, the run reading with its option table and report
// parameters, the mail tags, and the masking of secrets for the trace.
#include <gtest/gtest.h>

#include <QMap>

#include "CommandLine.h"
#include "RtlExceptions.h"
#include "TestSupport.h"

namespace {

// Joins the two outputs of the run reading: the options it returns in `o`, and the names it passes
// to the callback, collected in `params`.
struct Parsed {
    TRunOptions o;
    QMap<QString, QString> params;
};

Parsed run(const QString& arg)
{
    Parsed p;
    // The callback holds a reference to the local `p`, so it is usable only until this function
    // returns. A conversion error passes through to the caller, which the port and duplicate tests
    // rely on.
    p.o = ParseRunParameters(arg, [&p](const QString& n, const QString& v) { p.params.insert(n, v); });
    return p;
}

}  // namespace

TEST(CommandLine, ConnectionReadingFindsItsPairsWhereverTheyStand)
{
    struct Case {
        const char* arg;
        const char* project;
        const char* source;
        // Presence decides this column, not the value: trace=1, trace=false and a bare trace all
        // give "true". A trace inside the mail tags does not count, so the third row expects an
        // empty text.
        const char* trace;
    } cases[] = {
        {"project=Demo,trace=1,report=Sales", "demo", "", "true"},
        {"report=x,project=demo", "demo", "", ""},
        {"custid=7,project=Demo,source=q,x=1,<?sub>project=other,trace=1</sub>", "demo", "q", ""},
        {",,,,", "", "", ""},
        {" PROJECT = Demo , Source = Queue ,trace=false", "demo", "queue", "true"},
        {"trace,project=demo", "demo", "", "true"},
        {"project=demo,custid=7,trace=true", "demo", "", "true"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        const TConnectParameters r = ParseConnectParameters(QString::fromLatin1(c.arg));
        EXPECT_EQ(r.Projectname, QString::fromLatin1(c.project));
        EXPECT_EQ(r.source, QString::fromLatin1(c.source));
        EXPECT_EQ(r.Trace, QString::fromLatin1(c.trace));
    }
}

TEST(CommandLine, RunReadingMapsOptionsAndKeepsTheRestAsParameters)
{
    // Blanks around names and values are deliberate, as in " Report=Sales " and "port= 2525 ". In
    // filter=a=b the second equals sign ends the value, leaving "a".
    const Parsed p = run(QStringLiteral(
        "project=Demo, Report=Sales ,MODE=Run,output=PDF,outfile=INV.pdf,outpath=/Tmp/Out,pdf_password=SeCret,"
        "password=MailPw,showfile=TRUE,language=Arabic,host=Mail.Example,login=Me,port= 2525 ,printdialog=True,"
        "silentmode=TRUE,transid=SALES,custid=A-17,trace=1,filter=a=b,empty"));
    EXPECT_EQ(p.o.reportname, "sales");
    EXPECT_EQ(p.o.mode, "run");
    EXPECT_EQ(p.o.output_format, "pdf");
    EXPECT_EQ(p.o.outfile, "inv.pdf");
    EXPECT_EQ(p.o.outpath, "/Tmp/Out");   // a folder keeps its case on a case-sensitive file system
    // Both passwords keep their letter case, while option values such as the report name, host and
    // login are lower-cased.
    EXPECT_EQ(p.o.pdf_pswd, "SeCret");
    EXPECT_EQ(p.o.password, "MailPw");
    EXPECT_EQ(p.o.showfile, "true");
    EXPECT_EQ(p.o.language, "arabic");
    EXPECT_EQ(p.o.host, "mail.example");
    EXPECT_EQ(p.o.login, "me");
    EXPECT_EQ(p.o.port, 2525);
    EXPECT_EQ(p.o.Printdialog, "true");
    EXPECT_EQ(p.o.silentmode, "true");
    EXPECT_EQ(p.o.MvTransid, "sales");
    // project is ignored; every other name is a report parameter with its value's case kept.
    const QMap<QString, QString> expected{{"custid", "A-17"}, {"trace", "1"}, {"filter", "a"}, {"empty", ""}};
    // Comparing the whole map also catches a recognised option that leaks into the parameters. The
    // run reading passes trace on as a parameter, although the connection reading uses it too.
    EXPECT_EQ(p.params, expected);
}

TEST(CommandLine, OutfileFolderKeepsItsCaseAndTheNameIsLowerCased)
{
    // The last slash divides the value: "/Data/Out/" stays as typed and "INV.PDF" becomes
    // "inv.pdf".
    EXPECT_EQ(run(QStringLiteral("outfile=/Data/Out/INV.PDF")).o.outfile, "/Data/Out/inv.pdf");
}

TEST(CommandLine, PortMustBeAnInteger)
{
    EXPECT_EQ(run(QStringLiteral("port=25")).o.port, 25);
    EXPECT_EQ(testsupport::errorMessageOf<EConvertError>([] { run(QStringLiteral("report=r,port=smtp")); }),
              "'smtp' is not a valid integer value");
}

// A name given twice is refused by both readings, whatever its case or position; the mail
// fields (cut off first) and fields without a name are not compared.
TEST(CommandLine, ANameGivenTwiceIsAnError)
{
    struct Case {
        const char* arg;
        // The name is expected in lower case however it was typed: custid followed by CustId
        // reports "custid". A bare name counts as well, so trace=1 and a later trace collide.
        const char* duplicate;   // null: accepted
    } cases[] = {
        {"project=demo,report=a,report=b", "report"},
        {"project=demo,custid=7,mode=run,CustId=8", "custid"},
        {"project=a,trace,project=b", "project"},
        {"project=demo,trace=1,report=r,trace", "trace"},
        {"project=demo,report=r,,,custid=7,", nullptr},
        {"project=demo,report=r,<?text?>report=x,report=y</text>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        const QString arg = QString::fromLatin1(c.arg);
        // "<no error>" is the text expected from the helper when nothing is thrown, so accepted
        // and refused rows share the same comparison.
        const QString want = c.duplicate ? QStringLiteral("duplicate key %1 on the command line").arg(QLatin1String(c.duplicate))
                                         : QStringLiteral("<no error>");
        EXPECT_EQ(testsupport::errorMessageOf<EConvertError>([&] { ParseConnectParameters(arg); }), want);
        EXPECT_EQ(testsupport::errorMessageOf<EConvertError>([&] { run(arg); }), want);
    }
}

TEST(CommandLine, MailTagsAreCutFromTheEndVerbatim)
{
    // The mail fields hold commas, an equals sign and a line break, which would break up into
    // false pairs if the tags were not cut off before splitting.
    const QString arg = QStringLiteral(
        "project=demo,report=r,<?from>Sales <s@x.org></from>,<?mailto>a@x.org,b@x.org</mailto>,"
        "<?sub>Your invoice, March</sub>,<?text?>Dear client,\nplease pay=now. </text>");
    const Parsed p = run(arg);
    EXPECT_EQ(p.o.from, "Sales <s@x.org>");
    EXPECT_EQ(p.o.mailto, "a@x.org,b@x.org");
    EXPECT_EQ(p.o.sub, "Your invoice, March");
    // The blank before the closing tag survives, unlike the blanks around ordinary values, which
    // are trimmed.
    EXPECT_EQ(p.o.body, "Dear client,\nplease pay=now. ");
    EXPECT_EQ(p.o.reportname, "r");
    EXPECT_TRUE(p.params.isEmpty()) << p.params.keys().join(u',').toStdString();
}

TEST(CommandLine, MailTagExtractionEdges)
{
    struct Case {
        const char* temp;
        // An extractor returns the field and shortens its argument in place. The cut starts one
        // character before the tag: in the row with two tags the "x" goes as if it were a
        // separator, leaving "a=1,<?sub>". A tag that is never closed gives an empty field, yet
        // its text is still removed.
        QString (*extract)(QString&);
        const char* field;
        const char* rest;
    } cases[] = {
        {"a=1,<?sub>Hi</sub>", ExtractMailSubject, "Hi", "a=1"},
        {"a=1", ExtractMailSubject, "", "a=1"},                        // no tag: nothing changes
        {"a=1,<?sub>Hi", ExtractMailSubject, "", "a=1"},              // no closing tag
        {"a=1,<?sub></sub>", ExtractMailSubject, "", "a=1"},          // empty range
        {"a=1,<?sub>x<?sub>Hi</sub>", ExtractMailSubject, "Hi", "a=1,<?sub>"},   // the last tag counts
        {"<?mailto>m@x</mailto>", ExtractMailTo, "m@x", ""},
        {"a=1;<?text?>b,c</text>", ExtractMailBody, "b,c", "a=1"},     // any separating character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temp);
        QString temp = QString::fromLatin1(c.temp);
        // This call must come before the next check, which looks at what the extraction left in
        // `temp`.
        EXPECT_EQ(c.extract(temp), QString::fromLatin1(c.field));
        EXPECT_EQ(temp, QString::fromLatin1(c.rest));
    }
}

TEST(CommandLine, CommasAndPairs)
{
    // Trailing commas count too: one after a=1 and two after b=2 make three.
    EXPECT_EQ(CountCommas(QStringLiteral("a=1,b=2,,")), 3);
    const QList<TArgPair> pairs = SplitArgumentPairs(QStringLiteral("a=1,,B = x=y "));
    // Stops the test here on a wrong size, since the lines below index up to the third pair.
    ASSERT_EQ(pairs.size(), 3);
    // An empty slot between commas keeps its place as a pair without a name.
    EXPECT_EQ(pairs[1].name, "");
    EXPECT_EQ(pairs[2].name, "b");
    EXPECT_EQ(pairs[2].value, "x");
}

TEST(CommandLine, SecretsAreMaskedForTheTrace)
{
    // Only the value up to the next comma is replaced, so ",y" remains. The name keeps its case
    // and the blank before the equals sign, while the blank after it goes with the value. The mask
    // is five asterisks whatever the value's length, and text inside a mail tag is left alone.
    EXPECT_EQ(MaskArgumentSecrets(QStringLiteral("project=demo,Password=abc,pdf_password = x,y,custid=7,<?sub>password=1</sub>")),
              "project=demo,Password=*****,pdf_password =*****,y,custid=7,<?sub>password=1</sub>");
    EXPECT_EQ(MaskArgumentSecrets(QStringLiteral("project=demo")), "project=demo");
    // Every name that looks secret, in any letter case; other names keep their values.
    EXPECT_EQ(MaskArgumentSecrets(QStringLiteral("token=t,API_KEY=k,client_secret=s,pwd=p,auth=a,accessToken=x,"
                                                 "mailpassword=m,custid=7,report=inv")),
              "token=*****,API_KEY=*****,client_secret=*****,pwd=*****,auth=*****,accessToken=*****,"
              "mailpassword=*****,custid=7,report=inv");
    // A secret that holds "<?" is no mail tag and is masked whole.
    EXPECT_EQ(MaskArgumentSecrets(QStringLiteral("project=demo,pdf_password=Se<?cret,custid=7,<?from>a</from>")),
              "project=demo,pdf_password=*****,custid=7,<?from>a</from>");
}

TEST(CommandLine, ShortSecretWordsAreMaskedInTheArgument)
{
    // A short word such as pin is not matched just anywhere in a name: userpin ends with it and
    // PINNUMBER begins with it, so both are masked, but spinner has it in the middle and keeps its
    // value.
    EXPECT_EQ(MaskArgumentSecrets(QStringLiteral("pin=1234,otp=99,report=inv,spinner=x,userpin=1,PINNUMBER=2,cvv=3,"
                                                 "apiSig=s,creditcard=4,custid=7")),
              "pin=*****,otp=*****,report=inv,spinner=x,userpin=*****,PINNUMBER=*****,cvv=*****,apiSig=*****,"
              "creditcard=*****,custid=7");
}
