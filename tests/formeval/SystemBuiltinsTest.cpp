// setvalue over the structure model, the sequence and signing requests handed to the host, and
// setsystemvar: the settings field and the variable of each name.
#include <gtest/gtest.h>

#include <QDir>

#include "EvaluatorFixture.h"
#include "uValueStock.h"

using namespace Qt::StringLiterals;

namespace {

class SystemBuiltins : public EvaluatorTest {
protected:
    QStringList told;   // what the host was told
};

TEST_F(SystemBuiltins, SetValueWritesTheModelTheVariableAndTellsTheHost)
{
    SalesForm form(s.mvr.get());
    ev->SetStructDef(form.model.get());
    ev->OnSetValue = [&](const QString& f, int row, const QString& v) { told << f + u'@' + QString::number(row) + u'=' + v; };
    // Store mode is still on and no buffer is assigned: nothing to write to.
    EXPECT_EQ(eval(u"setvalue({qty}, 2, 5)"_s), u"F");
    ev->WorkOnStoreData = false;
    EXPECT_EQ(eval(u"setvalue({QTY}, 2, 5)"_s), u"T");          // an existing row is replaced
    EXPECT_EQ(eval(u"setvalue({qty}, 7, {8.5})"_s), u"T");      // a new row is added
    EXPECT_EQ(eval(u"setvalue({docno}, 1, {INV-8})"_s), u"T");  // a field outside grids
    EXPECT_EQ(form.model->GetFieldValue(u"qty"_s, 2), u"5");
    EXPECT_EQ(form.model->GetFieldValue(u"qty"_s, 7), u"8.5");
    EXPECT_EQ(form.model->GetFieldValue(u"docno"_s, 1), u"INV-8");
    EXPECT_EQ(ev->GetVarValue(u"qty"_s), u"8.5");
    EXPECT_EQ(ev->LastVarType, u"n");
    EXPECT_EQ(ev->GetVarValue(u"docno"_s), u"INV-8");
    EXPECT_EQ(ev->LastVarType, u"c");
    // Row 0, an empty name and a field the form lacks change nothing and tell nobody.
    EXPECT_EQ(eval(u"setvalue({qty}, 0, 9)"_s), u"F");
    EXPECT_EQ(eval(u"setvalue({}, 1, 9)"_s), u"F");
    EXPECT_EQ(eval(u"setvalue({nosuchfield}, 1, 9)"_s), u"F");
    EXPECT_EQ(told, (QStringList{u"QTY@2=5"_s, u"qty@7=8.5"_s, u"docno@1=INV-8"_s}));
    // Neither mode: nothing is stored, the host is told all the same.
    ev->WorkOnStructDef = false;
    EXPECT_EQ(eval(u"setvalue({qty}, 1, 4)"_s), u"T");
    EXPECT_EQ(form.model->GetFieldValue(u"qty"_s, 1), u"1");
    EXPECT_EQ(told.last(), u"qty@1=4");
}

TEST_F(SystemBuiltins, SequenceAndSigningRequestsGoToTheHost)
{
    EXPECT_EQ(eval(u"setsequence({docno}, {INV})"_s), u"T");
    EXPECT_EQ(eval(u"SendToSign({sinv}, {c:\\forms\\invoice.pdf})"_s), QString());
    ev->OnSetSequnce = [&](const QString& t, const QString& f, const QString& p) { told << t + u'|' + f + u'|' + p; };
    ev->OnSendToSign = [&](const QString& t, const QString& form, const QString& path) {
        told << t + u'|' + form + u'|' + path;
        return u"ignored"_s;
    };
    s.gf->SessionId = u"S42"_s;
    EXPECT_EQ(eval(u"setsequence({docno}, {INV})"_s), u"T");
    EXPECT_EQ(eval(u"setextsequence({po}, {pono}, {PO})"_s), u"T");
    EXPECT_EQ(eval(u"SendToSign({sinv}, {c:\\forms\\invoice.pdf})"_s), QString());
    EXPECT_EQ(told, (QStringList{u"|docno|INV"_s, u"po|pono|PO"_s,
                                 u"sinv|c:\\forms\\invoice.pdf|"_s + QDir::currentPath() + u"/Molvar/S42/invoice.pdf"_s}));
}

TEST_F(SystemBuiltins, SetSystemVarSetsTheSettingAndItsVariable)
{
    struct Case {
        const char* name;
        const char* value;
        const char* variable;
        const char* varValue;
        char type;
    };
    const Case cases[] = {
        {"CompanyName", "acme", "companyname", "acme", 'c'},
        {"_subcurr", "paise", "_subcurr", "paise", 'c'},
        {"_currdecimal", "3", "_currdecimal", "3", 'n'},
        {"finyrst", "01/04/2026", "finyrst", "01/04/2026", 'd'},
        {"basecurrencyid", "1200001", "basecurrencyid", "1200001", 'n'},
        {"_Millions", "T", "_millions", "T", 'c'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(eval(u"setsystemvar({%1}, {%2})"_s.arg(QString::fromLatin1(c.name), QString::fromLatin1(c.value))),
                  QString());
        EXPECT_EQ(ev->GetVarValue(QString::fromLatin1(c.variable)), QString::fromLatin1(c.varValue));
        EXPECT_EQ(ev->LastVarType, QString(QChar::fromLatin1(c.type)));
    }
    EXPECT_EQ(s.gf->companyname, u"acme");
    EXPECT_EQ(s.gf->_SubCurr, u"paise");
    EXPECT_EQ(s.gf->_CurrDecimal, 3);
    EXPECT_EQ(s.gf->finyrst, EncodeDate(2026, 4, 1));
    EXPECT_EQ(s.gf->BaseCurrencyId, 1200001);
    EXPECT_FALSE(s.gf->Millions);   // only a lower-case "t" switches it on
    eval(u"setsystemvar({_millions}, {t})"_s);
    EXPECT_TRUE(s.gf->Millions);
    EXPECT_EQ(ev->GetVarValue(u"_millions"_s), u"T");
    // A value that does not convert changes neither the setting nor the variable; an unknown name
    // changes nothing.
    eval(u"setsystemvar({finyrst}, {someday})"_s);
    EXPECT_EQ(s.gf->finyrst, EncodeDate(2026, 4, 1));
    EXPECT_EQ(ev->GetVarValue(u"finyrst"_s), u"01/04/2026");
    EXPECT_EQ(s.logLines().filter(u"CallFunction - 'someday' is not a valid date and time"_s).size(), 1);
    const QStringList vars = ev->Varlist;
    EXPECT_EQ(eval(u"setsystemvar({nosuchsetting}, {x})"_s), QString());
    EXPECT_EQ(ev->Varlist, vars);
}

TEST_F(SystemBuiltins, ValuationsGiveZeroWithoutWhatTheyNeed)
{
    // getcostrate needs a buffer or the valuator's query mode; nothing reaches the database.
    EXPECT_EQ(eval(u"GetCostRate(1, {10/01/2026}, 5, {w}, {1})"_s), u"0");
    EXPECT_TRUE(s.recording->Log().isEmpty());
    // The stock check is off while a transaction loads ("l", lower case only).
    ev->RegisterVar(u"onsave"_s, u'c', u"l"_s);
    EXPECT_EQ(eval(u"CheckStock(1, 2, 3, 4, 5, 6, 7, 8, 9, 10)"_s), u"T");
    EXPECT_EQ(ev->valuestock->dbm, s.dbm.get());
    EXPECT_TRUE(s.recording->Log().isEmpty());
}

}  // namespace
