// Form-data functions over the structure model: every function on the sales form, the guards
// and fallbacks, the variants a host answers for a parent row, the recorder of used fields and
// randomno.
#include <gtest/gtest.h>

#include "EvaluatorFixture.h"

using namespace Qt::StringLiterals;

namespace {

class FormData : public EvaluatorTest {
protected:
    void SetUp() override
    {
        EvaluatorTest::SetUp();
        form = std::make_unique<SalesForm>(s.mvr.get());
    }
    void bindModel() { ev->SetStructDef(form->model.get()); }

    std::unique_ptr<SalesForm> form;
};

TEST_F(FormData, StructureModeReadsTheRowLists)
{
    bindModel();
    check({
        {"Total(qty)", "3"},
        {"Sum(type, {A}, amount)", "3.25"},            // row 5's empty amount adds nothing
        {"Sum({ type }, {a}, {amount })", "1"},       // names trimmed, values compared exactly
        {"Sum(type, {B}, amount)", "1.5E20"},
        {"Sum(type, {C}, amount)", "0"},
        {"Sum(type, {A}, nosuchfield)", "0"},
        {"SumTill(type, {A}, amount, 1)", "2.5"},
        {"SumTill(type, {A}, amount, 4)", "3.25"},
        {"GetMax(amount)", "4"},
        {"GetMin(amount)", "3"},
        {"GetMax(type)", "2"},                        // "a" sorts after "A" and "B"
        {"GetMin(type)", "1"},                        // ties keep the earlier row
        {"GetValue(amount, 1)", "2.5"},
        {"GetValue(amount, 5)", "0"},                 // an empty number reads "0"
        {"GetValue(type, 9)", ""},
        {"GetValue(docno, 5)", "INV-7"},              // a field outside grids, any row
        {"GetValue(amount, 0-1)", ""},
        {"GetValue(nosuchfield, 1)", ""},
        {"GetId(type, 2)", "12"},
        {"GetId(type, 0-1)", "0"},
        {"GetRow(type, {a})", "2"},
        {"GetRow(type, {x})", "-1"},
        {"GetRowCount(type)", "5"},
        {"GetRowCount(docno)", "0"},                  // its row list is empty
        {"GetRowCount(nosuchfield)", "0"},
    });
    // The single-value read leaves the field's width and decimals behind.
    check({{"GetValue(amount, 2)", "1"}});
    EXPECT_EQ(ev->FieldWidth, 10);
    EXPECT_EQ(ev->FieldDec, 2);
}

TEST_F(FormData, WithoutFormDataEveryFunctionGivesItsFallback)
{
    check({{"Total(amount)", "0"},
           {"Sum(type, {A}, amount)", "0"},
           {"SumTill(type, {A}, amount, 3)", "0"},
           {"GetMax(amount)", "-1"},
           {"GetMin(amount)", "-1"},
           {"GetValue(amount, 1)", ""},
           {"GetId(type, 1)", "0"},
           {"GetRow(type, {A})", "-1"},
           {"GetRowCount(type)", "0"},
           {"getold(type, 1)", ""},
           {"getoldid(type, 1)", "0"},
           {"getallvalues(type)", ""},
           {"getdependency(type)", ""}});
    // Structure mode with no model assigned answers the same.
    ev->SetStructDef(nullptr);
    check({{"Total(amount)", "0"}, {"GetMax(amount)", "-1"}, {"GetValue(amount, 1)", ""}, {"GetRowCount(type)", "0"}});
}

TEST_F(FormData, NeitherModeAsksTheHostForSingleValues)
{
    bindModel();
    ev->WorkOnStructDef = false;
    ev->WorkOnStoreData = false;
    check({{"GetValue(amount, 1)", ""}, {"Total(qty)", "0"}});
    ev->OnGetValue = [](const QString& name, int row, QString& value, double& id) {
        EXPECT_EQ(value, QString());
        EXPECT_EQ(id, 0);
        value = name + u'@' + QString::number(row);
        id = 99;
    };
    check({{"GetValue(amount, 3)", "amount@3"}, {"GetValue(amount, 0-1)", ""}});
}

TEST_F(FormData, ValuesThatAreNoNumbersFailTheCall)
{
    bindModel();
    // Total adds every entry: row 5's empty amount is no number. The failure path logs it and
    // the expression goes on with an empty value.
    ASSERT_TRUE(ev->Evaluate(u"Total(amount) + {!}"_s));
    EXPECT_EQ(ev->Value, u"!");
    EXPECT_EQ(s.logLines(), QStringList{u"LOG\\uTarvoEval\\CallFunction - '' is not a valid floating point value"_s});
    form->model->SetFieldValue(u"qty"_s, 2, u"two"_s, QString(), 0, 0, 0);
    ASSERT_TRUE(ev->Evaluate(u"Sum(type, {a}, qty) + {!}"_s));
    EXPECT_EQ(ev->Value, u"!");
    EXPECT_TRUE(s.logLines().last().endsWith(u"'two' is not a valid floating point value"_s));
}

TEST_F(FormData, ExtremeRowsOfNumbersStartAtTheFirstCandidate)
{
    bindModel();
    struct Case {
        QStringList values;
        int max, min;
    };
    // A column of negative numbers still has a largest value.
    const Case cases[] = {{{u"-5"_s, u"-2"_s}, 2, 1},
                          {{u"3"_s, u"7"_s, u"7"_s}, 2, 1},
                          {{u"0"_s, u"0"_s}, 1, 1},
                          {{u""_s, u"-1"_s}, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.join(u',').toStdString());
        pFld qty = form->model->GetField(u"qty"_s);
        qty->FieldValList().Clear();
        for (int r = 1; r <= c.values.size(); ++r)
            form->model->SetFieldValue(qty, r, c.values[r - 1], QString(), 0, 0, 0);
        EXPECT_EQ(ev->GetMax(u"qty"_s), c.max);
        EXPECT_EQ(ev->GetMin(u"qty"_s), c.min);
    }
    // A value that is no number is logged under the twin's name and counts as 0.
    pFld qty = form->model->GetField(u"qty"_s);
    qty->FieldValList().Clear();
    form->model->SetFieldValue(qty, 1, u"abc"_s, QString(), 0, 0, 0);
    form->model->SetFieldValue(qty, 2, u"4"_s, QString(), 0, 0, 0);
    EXPECT_EQ(ev->GetMax(u"qty"_s), 2);
    EXPECT_EQ(ev->GetMin(u"qty"_s), 1);
    EXPECT_EQ(s.logLines(), (QStringList{u"LOG\\uTarvoEval\\GetMaxFromSDef - 'abc' is not a valid floating point value"_s,
                                         u"LOG\\uTarvoEval\\GetMinFromSDef - 'abc' is not a valid floating point value"_s}));
}

TEST_F(FormData, ParentRowVariantsAreAnsweredByTheHost)
{
    bindModel();
    check({{"Sum(type, {A}, amount, 2)", "0"},
           {"SumTill(type, {A}, amount, 3, 2)", "0"},
           {"GetValue(amount, 1, 2)", ""},
           {"GetRow(type, {A}, 2)", "-1"},
           {"getsubtotal(amount, 2)", "0"},
           {"getsubdelimitedstr(amount, {;}, {t}, 2)", ""}});
    QStringList calls;
    ev->OnSubSum = [&](const QString& cf, const QString& cv, const QString& cuf, int parent) {
        calls << cf + u'|' + cv + u'|' + cuf + u'|' + QString::number(parent);
        return 2.5;
    };
    ev->OnSubSumTill = [&](const QString&, const QString&, const QString&, int row, int parent) {
        return double(row * 10 + parent);
    };
    ev->OnGetSubValue = [](const QString& name, int row, int parent) {
        return name + QString::number(row) + QString::number(parent);
    };
    ev->OnGetSubRow = [](const QString&, const QString& value, int parent) { return int(value.size()) + parent; };
    ev->OnGetSubTotal = [](const QString&, int parent) { return parent * 1.5; };
    ev->OnGetSubDelimitedStr = [](const QString& name, const QString& delimiter, const QString& quoted, int parent) {
        return name + delimiter + quoted + QString::number(parent);
    };
    check({{"Sum({ type }, {A}, amount, 2)", "2.5"},
           {"Sum(type, {A}, amount, 0-1)", "0"},
           {"SumTill(type, {A}, amount, 3, 2)", "32"},
           {"SumTill(type, {A}, amount, 0-1, 2)", "0"},
           {"GetValue(amount, 1, 2)", "amount12"},
           {"GetValue(amount, 1, 0-1)", ""},
           {"GetRow(type, {abc}, 2)", "5"},
           {"getsubtotal(amount, 3)", "4.5"},
           {"getsubdelimitedstr(amount, {;}, {t}, 2)", "amount;t2"}});
    // The guard comes before the host: the -1 call did not reach it.
    EXPECT_EQ(calls, QStringList{u"type|A|amount|2"_s});
    EXPECT_EQ(s.trace.count(u"   Executing GetSubTotal function"_s), 2);
    EXPECT_EQ(s.trace.count(u"   Executing GetSubDelimitedStr function"_s), 2);
}

TEST_F(FormData, FromDevRecordsEachTouchedFieldOnce)
{
    bindModel();
    ev->Varsused.clear();
    check({{"Total({ Qty })", "3"}, {"Total({ Qty })", "3"}, {"GetValue(Amount, 0-1)", ""}});
    EXPECT_EQ(ev->Varsused, QStringList());   // recording is off
    ev->FromDev = true;
    check({{"Total({ Qty })", "3"},
           {"Total({ Qty })", "3"},
           {"GetValue(Amount, 0-1)", ""},           // the guard returns before recording
           {"SumTill(Type, {A}, Flag, 0)", "0"}});
    EXPECT_EQ(ev->Varsused, (QStringList{u"qty"_s, u"type"_s, u"flag"_s}));
}

TEST_F(FormData, RandomNumbersCountWithinOneSecond)
{
    s.gf->SiteNo = 5;
    s.gf->LenMaxSiteNo = 3;
    s.gf->SesCount = 12;
    const QDateTime t(QDate(2026, 12, 14), QTime(7, 5, 9));
    EXPECT_EQ(ev->RandomNoAt(t), u"0052026121407050900010012");
    EXPECT_EQ(ev->RandomNoAt(t), u"0052026121407050900020012");
    EXPECT_EQ(ev->RandomNoAt(t.addSecs(1)), u"0052026121407051000010012");
    // Padding never cuts.
    s.gf->SiteNo = 12345;
    s.gf->SesCount = 123456;
    EXPECT_EQ(ev->RandomNoAt(t), u"123452026121407050900011234" "56");
    ASSERT_TRUE(ev->Evaluate(u"randomno()"_s));
    EXPECT_EQ(ev->Value.size(), 5 + 14 + 4 + 6);
}

}  // namespace
