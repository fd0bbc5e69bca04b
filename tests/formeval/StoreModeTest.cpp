// Form-data functions over a transaction buffer: the store twins on the sales form's rows plus a
// deleted row, the functions only the buffer answers (old values and ids, value lists,
// dependencies, fieldchanged), setvalue in store mode and the second buffer of GetValue.
#include <gtest/gtest.h>

#include "EvaluatorFixture.h"
#include "uStoreData.h"

using namespace Qt::StringLiterals;

namespace {

class StoreMode : public EvaluatorTest {
protected:
    void SetUp() override
    {
        EvaluatorTest::SetUp();
        form = std::make_unique<SalesForm>(s.mvr.get());
        sd = std::make_unique<TStoreData>(form->model.get(), u"sinv"_s);
        // The sales form's rows as the buffer holds them, with the row that was 3 deleted
        // (row -1) and row 5's amount empty. Row 1 and the header were loaded (record ids set).
        add(u"docno"_s, u"c"_s, 1, u"INV-7"_s, 0, u"INV-6"_s, 0, 500);
        const char* const rows[][4] = {{"A", "2.5", "1", "t"}, {"a", "1", "2", "f"}, {"A", "0.75", "0", "T"},
                                       {"B", "1.5E20", "0", "f"}, {"A", "", "0", "f"}};
        for (int r = 1; r <= 5; ++r) {
            const int row = r == 3 ? -1 : r;
            const char* const* v = rows[r - 1];
            add(u"type"_s, u"c"_s, row, QString::fromLatin1(v[0]), 10 + r, QString(), 20 + r, r == 1 ? 501 : 0);
            add(u"amount"_s, u"n"_s, row, QString::fromLatin1(v[1]), 0, u"9"_s, 0, r == 1 ? 501 : 0);
            add(u"qty"_s, u"n"_s, row, QString::fromLatin1(v[2]), 0, QString(), 0, r == 1 ? 501 : 0);
            add(u"flag"_s, u"c"_s, row, QString::fromLatin1(v[3]), 0, QString(), 0, r == 1 ? 501 : 0);
        }
        ev->SetStoreData(sd.get());
    }
    void add(const QString& name, const QString& type, int row, const QString& value, double id, const QString& old,
             double oldId, double recordId)
    {
        auto e = std::make_unique<TFieldRec>();
        e->FieldName = name;
        e->DataType = type;
        e->RowNo = row;
        e->Value = value;
        e->IdValue = id;
        e->OldValue = old;
        e->OldIdValue = oldId;
        e->RecordId = recordId;
        e->fld = form->model->GetField(name);
        sd->FieldList.push_back(std::move(e));
    }

    std::unique_ptr<SalesForm> form;
    std::unique_ptr<TStoreData> sd;
};

TEST_F(StoreMode, TheStoreTwinsSkipDeletedRowsAndEmptyValues)
{
    check({
        {"Total(amount)", "1.5E20"},
        {"Total(qty)", "3"},
        {"Sum(type, {A}, amount)", "2.5"},              // the deleted row's 0.75 does not count
        {"Sum({ TYPE }, {a}, {amount })", "1"},
        {"Sum(type, {B}, amount)", "1.5E20"},
        {"SumTill(type, {A}, amount, 4)", "2.5"},
        {"SumTill(type, {a}, amount, 1)", "0"},
        {"GetMax(amount)", "4"},
        {"GetMin(amount)", "2"},
        {"GetMax(type)", "2"},
        {"GetMin(type)", "1"},
        {"GetValue(amount, 1)", "2.5"},
        {"GetValue(amount, 5)", "0"},                   // an empty number reads "0"
        {"GetValue(type, 3)", ""},                      // deleted
        {"GetValue(docno, 1)", "INV-7"},
        {"GetValue(docno, 5)", ""},                     // outside grids: row 1 only
        {"GetValue(amount, 0-1)", ""},
        {"GetId(type, 2)", "12"},
        {"GetId(type, 0-1)", "0"},
        {"GetRow(type, {A})", "1"},
        {"GetRow(type, {a})", "2"},
        {"GetRow(type, {x})", "-1"},
        {"GetRowCount(type)", "4"},
        {"GetRowCount(docno)", "1"},
        {"getold(docno, 1)", "INV-6"},
        {"getold(docno, 2)", ""},
        {"getoldid(type, 2)", "22"},
        {"getoldid(type, 9)", "0"},
    });
    EXPECT_EQ(ev->FieldWidth, 10);   // docno was read last
    EXPECT_EQ(ev->FieldDec, 0);
    // The same calls in structure mode read the model instead (its row 3 is still there).
    ev->SetStructDef(form->model.get());
    check({{"Sum(type, {A}, amount)", "3.25"}, {"GetRowCount(type)", "5"}});
}

TEST_F(StoreMode, SourceRecordIdsAndValuesThatAreNoNumbers)
{
    sd->PublicSourceId = 7700012;
    sd->FieldList[1]->Value = u"sourcerecordid"_s;   // type of row 1
    check({{"GetId(type, 1)", "7700012"}});
    sd->FieldList[3]->Value = u"many"_s;             // qty of row 1
    ASSERT_TRUE(ev->Evaluate(u"Total(qty) + {!}"_s));
    EXPECT_EQ(ev->Value, u"!");
    EXPECT_EQ(ev->GetMax(u"qty"_s), 2);
    EXPECT_EQ(s.logLines(), (QStringList{u"LOG\\uTarvoEval\\CallFunction - 'many' is not a valid floating point value"_s,
                                         u"LOG\\uTarvoEval\\GetMaxFromSD - 'many' is not a valid floating point value"_s}));
}

TEST_F(StoreMode, ValueListsAreQuotedUniqueAndSafe)
{
    check({{"getallvalues(type)", "A,a,B,A"},
           {"getallvalues({ Type }, {f}, {t})", "A,a,B"},
           {"getallvalues(type, {T}, {true})", "'A','a','B'"}});
    EXPECT_TRUE(s.gf->UsedQuotedStr);
    // A quote inside a value is doubled: the list stays one SQL value list.
    sd->FieldList[1]->Value = u"O'Hara"_s;
    check({{"getallvalues(type, {t}, {t})", "'O''Hara','a','B','A'"}, {"getallvalues(nosuchfield, {t})", ""}});
}

TEST_F(StoreMode, DependenciesAreTheVariablesOfTheExpressionOnly)
{
    for (const char* v : {"rate", "amount", "qty", "unrelated"})
        ev->RegisterVar(QString::fromLatin1(v), u'n', u"1"_s);
    form->model->GetField(u"amount"_s)->cexp = u"qty * rate + amount + IIF(username = {x}, 0, 1)"_s;
    ASSERT_TRUE(ev->Evaluate(u"unrelated + 1"_s));   // a name met before is none of its own
    check({{"getdependency({amount})", "qty,rate"}});
    EXPECT_TRUE(ev->Varsused.contains(u"rate"_s));
    // Reading the dependencies evaluates nothing: a setvalue inside is not run.
    form->model->GetField(u"qty"_s)->cexp = u"setvalue({flag}, 1, {x}) + rate"_s;
    check({{"getdependency({qty})", "rate"}, {"GetValue({flag}, 1)", "t"}});
    check({{"getdependency({nosuchfield})", ""}});
    EXPECT_TRUE(s.trace.contains(u"   Invalid Fieldname."_s));
}

TEST_F(StoreMode, FieldChangedComparesLoadedValuesWithTheVariables)
{
    ev->RegisterVar(u"qty"_s, u'n', u"1.00"_s);
    ev->RegisterVar(u"type"_s, u'c', u"A "_s);
    ev->RegisterVar(u"docno"_s, u'c', u"INV-6"_s);
    sd->FieldList[3]->OldValue = u"1"_s;   // qty of row 1
    check({{"fieldchanged({qty}, 1)", "F"},     // 1.00 and 1 are the same number
           {"fieldchanged({type}, 1)", "T"},    // "A " is not ""
           {"fieldchanged({docno}, 1)", "F"},
           {"fieldchanged({type}, 2)", "F"},    // a row added in the form: never changed
           {"fieldchanged({flag}, 1)", "F"}});  // no variable of that name
    ev->RegisterVar(u"qty"_s, u'n', QString());   // an empty number is 0
    sd->FieldList[3]->OldValue = QString();
    check({{"fieldchanged({qty}, 1)", "F"}});
}

TEST_F(StoreMode, SetValueEditsOrAddsTheEntry)
{
    QStringList told;
    ev->OnSetValue = [&](const QString& f, int row, const QString& v) { told << f + QString::number(row) + v; };
    check({{"setvalue({qty}, 2, 7)", "T"}, {"setvalue({qty}, 6, 9)", "T"}, {"setvalue({qty}, 0, 9)", "F"}});
    EXPECT_EQ(sd->FieldList[sd->GetFieldIndex(u"qty"_s, 2)]->Value, u"7");
    EXPECT_TRUE(sd->FieldList[sd->GetFieldIndex(u"qty"_s, 2)]->ClientNotify);
    EXPECT_GE(sd->GetFieldIndex(u"qty"_s, 6), 0);
    EXPECT_EQ(ev->GetVarValue(u"qty"_s), u"9");
    EXPECT_EQ(ev->LastVarType, u"n");
    EXPECT_EQ(told, (QStringList{u"qty27"_s, u"qty69"_s}));
}

TEST_F(StoreMode, ASecondBufferAnswersGetValueExceptForParentNames)
{
    TStoreData other(form->model.get(), u"sinv"_s);
    auto e = std::make_unique<TFieldRec>();
    e->FieldName = u"docno"_s;
    e->DataType = u"c"_s;
    e->RowNo = 1;
    e->Value = u"PO-1"_s;
    other.FieldList.push_back(std::move(e));
    ev->SetWithTransStoreData(&other);
    check({{"GetValue(docno, 1)", "PO-1"}, {"GetValue({parent.docno}, 1)", "INV-7"}, {"GetValue(amount, 1)", ""},
           {"Total(qty)", "3"}});   // no other function reads the second buffer
}

}  // namespace
