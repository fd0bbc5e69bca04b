// Field nodes: the members read from their elements, the mode of entry, the entry element per
// mode, query parameters and pick lists, components, dependents in both forms, service parents,
// detail forms, images and old fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "StructTestSupport.h"
#include "uDBManager.h"
#include "uXDS.h"

using namespace Qt::StringLiterals;
using structtest::doc;
using structtest::fieldNode;
using structtest::frameNode;

namespace {

class Fields : public structtest::RecordedModel {
protected:
    // The first field of a one-frame document holding the given field nodes.
    std::unique_ptr<TStructDef> model;
    pFld one(const QString& extra, const QString& name = u"f"_s) {
        model = load(doc(frameNode(1, u"t"_s) + fieldNode(name, extra)));
        return model->flds.at(0).get();
    }
};

QStringList listOf(const TStringList* l) { return l ? l->toQStringList() : QStringList{u"<nil>"_s}; }

TEST_F(Fields, ModeOfEntryIsNormalised) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"To Be Entered", "False", "accept"},   {"to be calculated", "False", "calculate"},
        {"from list", "False", "select"},        {"from items", "False", "fill"},
        {"from list", "True", "select"},         {"to be entered", "True", "accept"},
        {"Anything", "True", "select"},          {"AutoGenerate", "False", "autogenerate"},
        {"fromlist", "False", "fromlist"}};
    for (const auto& [a6, a17, mode] : cases) {
        SCOPED_TRACE(std::string(a6) + " / " + a17);
        const pFld f = one(u"<a6>%1</a6><a17>%2</a17>"_s.arg(QString::fromLatin1(a6), QString::fromLatin1(a17)));
        EXPECT_EQ(f->ModeofEntry, QString::fromLatin1(mode));
    }
}

TEST_F(Fields, PlainMembersFromTheirElements) {
    pFld f = one(u"<a2>Rate</a2><a9>False</a9><a67>TRUE</a67><a49>IsEmail</a49><a50>€x</a50><a3>numeric</a3>"
                 "<a4>12</a4><a5>3</a5><a15>False</a15><disptot>True</disptot><a12>False</a12>"_s);
    EXPECT_EQ(f->Caption, u"Rate*");
    EXPECT_EQ(f->DispName, u"Rate*");
    EXPECT_EQ(f->DefCaption, u"Rate");
    EXPECT_TRUE(f->Tabstop);
    EXPECT_TRUE(f->Pattern.isEmpty());
    EXPECT_EQ(f->pwchar, char(0x20AC & 0xFF));
    EXPECT_EQ(f->DataType, u"n");
    EXPECT_EQ(f->Width, 12);
    EXPECT_EQ(f->CurDec, 3);
    EXPECT_TRUE(f->NoDuplicate);
    EXPECT_EQ(model->PrimaryFields, u"f");
    EXPECT_TRUE(f->DisplayTotal);
    EXPECT_TRUE(f->Tablename.isEmpty());

    f = one(u"<a2>Rate</a2><a10>True</a10><a49>^[0-9]+$</a49>"_s);
    EXPECT_EQ(f->Caption, u"Rate");
    EXPECT_FALSE(f->Tabstop);   // no a67 on a read-only field
    EXPECT_EQ(f->Pattern, u"^[0-9]+$");
    EXPECT_EQ(f->Tablename, u"t");
    EXPECT_EQ(f->pwchar, 0);
}

TEST_F(Fields, DataTypeLettersAreSharedYetEachFieldsTextIsItsOwn) {
    // The data type is the type name's first letter in lower case; an ASCII letter (and a color of
    // one character) is a text made once for every field, any other is read from the element.
    const struct {
        QString typeName, type;
    } cases[] = {{u"Character"_s, u"c"_s}, {u"numeric"_s, u"n"_s}, {u"\u00d1ame"_s, u"\u00f1"_s}, {QString(), QString()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeName.toStdString());
        model = load(doc(frameNode(1, u"t"_s) + fieldNode(u"a"_s, u"<a3>%1</a3><a31 color=\"0\"/>"_s.arg(c.typeName)) +
                         fieldNode(u"b"_s, u"<a3>%1</a3><a31 color=\"0\"/>"_s.arg(c.typeName))));
        TFld& a = *model->flds.at(0);
        const TFld& b = *model->flds.at(1);
        EXPECT_EQ(a.DataType, c.type);
        EXPECT_EQ(b.DataType, c.type);
        EXPECT_EQ(a.ColorStr, u"0");
        // Changing one field's texts leaves the other field's, and those of a later load, as read.
        a.DataType += u'x';
        if (!c.type.isEmpty()) a.DataType[0] = u'z';
        a.ColorStr[0] = u'9';
        EXPECT_EQ(b.DataType, c.type);
        EXPECT_EQ(b.ColorStr, u"0");
        EXPECT_EQ(one(u"<a3>%1</a3><a31 color=\"0\"/>"_s.arg(c.typeName))->DataType, c.type);
        EXPECT_EQ(model->flds.at(0)->ColorStr, u"0");
    }
}

TEST_F(Fields, TextsKeepTheirCharactersWhereverTheFirstNonAsciiOneSits) {
    // Texts in ASCII take a shorter path than the others: a character beyond ASCII at the start,
    // inside or after the first blocks of eight bytes, or in the bytes left after them, must be
    // decoded as UTF-8 all the same.
    const char16_t* cases[] = {u"Abcdefgh",          u"Abcdefghijklmnop",     u"\u00e9t\u00e9",
                               u"Quantit\u00e9 totale", u"Gesamtbetrag in \u20ac", u"Abcdefghijklmno\u00fc",
                               u"x"};
    for (const char16_t* text : cases) {
        const QString t = QString::fromUtf16(text);
        SCOPED_TRACE(t.toStdString());
        const pFld f = one(u"<a2>%1</a2><a9>True</a9><a51>%1</a51>"_s.arg(t));
        EXPECT_EQ(f->Caption, t);
        EXPECT_EQ(f->DefCaption, t);
        EXPECT_EQ(f->Hint, t);
    }
}

TEST_F(Fields, ValidationExpressionFallsBackToItsAttribute) {
    const pFld f = one(u"<a14 expr=\"qty&gt;0\"><l>x</l></a14>"_s);
    EXPECT_EQ(f->cvalexp, u"qty>0");
    EXPECT_TRUE(errorLog().contains(u"\\uStructDef\\xloadfield - Element \"a14\" does not contain a single text node"_s));
}

TEST_F(Fields, ComponentsAndSeparators) {
    pFld f = one(u"<a31 ctype=\"Check list\" font=\",,,\" tlhw=\"1,2,3,4\"/>"_s);
    EXPECT_EQ(f->ComponentType, u"cl");
    EXPECT_EQ(f->Separator, u",");
    EXPECT_TRUE(f->CommaSelection);
    EXPECT_TRUE(f->FontStr.isEmpty());
    EXPECT_EQ(f->tlhw, u"1,2,3,4");
    f = one(u"<a31 ctype=\"Check list\" sep=\";\"/>"_s);
    EXPECT_EQ(f->Separator, u";");
    f = one(u"<a31 ctype=\"Radio group\" type=\"h\" font=\"Arial\"/>"_s);
    EXPECT_EQ(f->ComponentType, u"rg");
    EXPECT_EQ(f->Kind, u"h");
    EXPECT_FALSE(f->CommaSelection);
    EXPECT_EQ(f->FontStr, u"Arial");
}

TEST_F(Fields, ImagesAreBookedByTypeAndByName) {
    auto m = load(doc(frameNode(1, u"t"_s) + frameNode(2, u"g"_s) +
                      fieldNode(u"photo"_s, u"<a3>Image</a3><a9>False</a9>"_s) + fieldNode(u"dc2_image"_s) +
                      fieldNode(u"dc2_imagepath"_s)));
    EXPECT_EQ(m->ImgFldList.toQStringList(), (QStringList{u"photo=i"_s, u"dc2_image=c"_s}));
    EXPECT_EQ(m->NoEmptyImgFlds, u"photo");
    EXPECT_TRUE(m->HasImage);
    EXPECT_TRUE(m->HasViewImgFlds);
    EXPECT_TRUE(m->HasImgPath);
}

TEST_F(Fields, QueriesAndTheirParameters) {
    pFld f = one(u"<a7><a22><l>select a from t where b = (:x)</l></a22><a24>True</a24></a7>"_s);
    EXPECT_TRUE(f->HasParams);
    EXPECT_TRUE(f->DynamicParams);
    EXPECT_TRUE(f->Refresh);
    EXPECT_TRUE(f->QSelect);
    f = one(u"<a7><a22><l>select a from t</l><l>where b = :b</l></a22></a7>"_s);
    EXPECT_TRUE(f->HasParams);
    EXPECT_FALSE(f->DynamicParams);
    EXPECT_EQ(listOf(f->SQL.get()), (QStringList{u"select a from t"_s, u"where b = :b"_s}));
    f = one(u"<a7><a22>select a from t</a22></a7>"_s);
    EXPECT_FALSE(f->HasParams);
    f = one(u"<a7><a22>  </a22></a7>"_s);
    EXPECT_EQ(f->SQL, nullptr);
    EXPECT_FALSE(f->QSelect);
}

// The statement's lines as written, whether a line is one text node (read in place) or anything
// else (read as its text, or empty when it holds elements); a statement of blank lines keeps its
// lines but declares no dataset; "{" or "(:" anywhere, even quoted, marks run-time parameters.
TEST_F(Fields, QueryLinesAndRunTimeParameters) {
    const struct {
        QString a22;
        QStringList lines;
        bool declared, params, dynamic;
    } cases[] = {
        {u"<l>select é from t where a = :ä</l>"_s, {u"select é from t where a = :ä"_s}, true, true, false},
        {u"<l><![CDATA[select a from t where b < :b]]></l>"_s, {u"select a from t where b < :b"_s}, true, true, false},
        {u"<l>x<!-- note -->y :p</l>"_s, {u"xy :p"_s}, true, true, false},
        {u"<l>select a</l><l><x>y</x></l><l/><l>from t where {c}</l>"_s,
         {u"select a"_s, QString(), QString(), u"from t where {c}"_s}, true, true, true},
        {u"lead<l>select :z</l>tail"_s, {u"select :z"_s}, true, true, false},
        {u"<l>select a from t where b in ( :x)</l>"_s, {u"select a from t where b in ( :x)"_s}, true, true, false},
        {u"<l>select '(:' from t</l>"_s, {u"select '(:' from t"_s}, true, true, true},
        {u"<l> </l><l>\t</l>"_s, {u" "_s, u"\t"_s}, false, false, false},
    };
    for (const auto& c : cases) {
        const pFld f = one(u"<a7><a22>"_s + c.a22 + u"</a22></a7>"_s);
        EXPECT_EQ(listOf(f->SQL.get()), c.lines) << c.a22.toStdString();
        EXPECT_EQ(bool(f->QSelect), c.declared) << c.a22.toStdString();
        EXPECT_EQ(f->HasParams, c.params) << c.a22.toStdString();
        EXPECT_EQ(f->DynamicParams, c.dynamic) << c.a22.toStdString();
    }
}

// A query's dataset is made when first reached for, holding the statement and its parameters, and
// named as if it had been made while the form loaded: after the datasets made before, before
// those made after.
TEST_F(Fields, QueryDatasetIsMadeOnFirstUse) {
    model = load(doc(frameNode(1, u"t"_s) +
                     fieldNode(u"a"_s, u"<a7><a22><l>select a from t where b = :b and c = :c</l></a22></a7>"_s) +
                     fieldNode(u"b"_s, u"<a7><a22>select b from t</a22></a7>"_s)));
    const pFld a = model->flds.at(0).get();
    const pFld b = model->flds.at(1).get();
    ASSERT_TRUE(a->QSelect);
    EXPECT_FALSE(a->QSelect.made());
    EXPECT_FALSE(b->QSelect.made());
    const std::unique_ptr<TXDS> later(rec.dbm->GetXDS(nullptr));
    const auto serial = [](const QString& name) { return name.mid(3).toLongLong(); };

    TXDS* q = b->QSelect.get();   // the second made first: its name is still the second drawn
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(b->QSelect.made());
    EXPECT_EQ(b->QSelect.get(), q);   // made once
    EXPECT_TRUE(q->buffered());
    EXPECT_EQ(q->CDS->CommandText, u"select b from t");
    EXPECT_EQ(q->CDS->Params().Count(), 0);

    TXDS& p = *a->QSelect;
    EXPECT_EQ(p.CDS->CommandText, u"select a from t where b = :b and c = :c");
    ASSERT_EQ(p.CDS->Params().Count(), 2);
    EXPECT_EQ(p.CDS->Params()[0].Name(), u"b");
    EXPECT_EQ(p.CDS->Params()[1].Name(), u"c");
    EXPECT_TRUE(a->HasParams);
    EXPECT_FALSE(b->HasParams);

    EXPECT_LT(serial(p.objectName()), serial(q->objectName()));
    EXPECT_LT(serial(q->objectName()), serial(later->objectName()));

    b->QSelect.reset();
    EXPECT_FALSE(b->QSelect);
}

TEST_F(Fields, PickListParsers) {
    pFld f = one(u"<a7><a22 txt=\"t\"><l>select * from items where {dynamicfilter code,name~Code,Name} and "
                 "{dynamicfilter grp~Group}</l></a22></a7>"_s);
    EXPECT_TRUE(f->txtSelection);
    EXPECT_EQ(f->SelType, u"p");
    EXPECT_TRUE(model->HasPickListFlds);
    EXPECT_EQ(listOf(f->pickfields.get()), (QStringList{u"code,name"_s, u"grp"_s}));
    EXPECT_EQ(listOf(f->pickcaptions.get()), (QStringList{u"Code"_s, u"Name"_s}));
    EXPECT_FALSE(f->WordSearch);

    gf().FastDataFlag = true;
    f = one(u"<a6>from list</a6><a7><a22>select  distinct ItemName as nm, code from items</a22></a7>"_s);
    EXPECT_EQ(listOf(f->pickfields.get()), QStringList{u"itemname"_s});
    f = one(u"<a6>from list</a6><a7><a22>select code, name from items</a22></a7>"_s);
    EXPECT_EQ(listOf(f->pickfields.get()), QStringList{u"code"_s});
}

TEST_F(Fields, SelectionAutoNumberAndFillElements) {
    pFld f = one(u"<a6>from list</a6><a7><a26 cap=\"cust\" stype=\"other\" scol=\"3\">name</a26><a18>sch</a18>"
                 "<a21>40</a21></a7>"_s);
    EXPECT_EQ(f->SelType, u"t");
    EXPECT_EQ(f->searchcol, 3);
    EXPECT_EQ(f->SourceTransid, u"cust");
    EXPECT_EQ(f->CField, u"sch");
    EXPECT_EQ(f->sgheight, 40);
    EXPECT_THROW(one(u"<a6>from list</a6><a7><a26 scol=\"x\">n</a26></a7>"_s), EConvertError);

    model = load(doc(frameNode(1, u"t"_s) + fieldNode(u"a"_s) + fieldNode(u"b"_s) + fieldNode(u"c"_s) +
                     fieldNode(u"d"_s) +
                     fieldNode(u"no"_s, u"<a6>AutoGenerate</a6><a7><a41><p><a53> a </a53></p><p><a53/></p>"
                                        "<p><a53>b</a53></p></a41></a7>"_s)));
    f = model->GetField(u"no"_s);
    EXPECT_TRUE(model->HasAutoGenFields);
    EXPECT_EQ(model->AutogenFields.toQStringList(), QStringList{u"no=4"_s});
    EXPECT_EQ(listOf(f->prefixflds.get()), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_TRUE(f->SequenceNode);

    f = one(u"<a6>from items</a6><a7><a27>lnk</a27><a28>src</a28><a29>tbl</a29><a30>True</a30></a7>"_s);
    EXPECT_EQ(f->ModeofEntry, u"fill");
    EXPECT_EQ(f->LinkField + f->SourceField + f->Sourcetable, u"lnksrctbl");
    EXPECT_TRUE(f->Suggestive);
}

TEST_F(Fields, DependentsInTextForm) {
    model = load(doc(frameNode(1, u"t"_s) + fieldNode(u"qty"_s) + fieldNode(u"rate"_s) +
                     fieldNode(u"f"_s, u"<a58>gqty,d3,srate,e#rate</a58>"_s) + frameNode(2, u"g"_s) + frameNode(3, u"h"_s)));
    const pFld f = model->GetField(u"f"_s);
    EXPECT_EQ(f->DependentTypes, u"gdse");
    EXPECT_EQ(listOf(f->Dependents.get()), (QStringList{u"qty"_s, u"3"_s, u"rate"_s, u"#rate"_s}));
    EXPECT_EQ(listOf(f->deps.get()), QStringList{u"rate"_s});
    EXPECT_EQ(f->DepFrames, u"3");
    EXPECT_EQ(model->GetPopParents(3), u"f");
    // Frame 3's entry and "#rate" name no field.
    EXPECT_TRUE(traces.contains(u"Field #rate dependent of f is not found"_s));
}

TEST_F(Fields, DependentsInTextFormCollectTheFramesOfTheirFrameItems) {
    // A frame item's number is its next three characters, trimmed; an empty one keeps its place
    // in the frames, and the frames after it give no pop parents.
    const struct {
        QString list, frames, types;
        bool anyFrame;
        std::vector<int> popFrames, noPopFrames;
    } cases[] = {{u"d2"_s, u"2"_s, u"d"_s, true, {2}, {}},
                 {u"d2,eqty,d 3 ,d14"_s, u"2,3,14"_s, u"dedd"_s, true, {2, 3, 14}, {}},
                 {u"d12345,eqty"_s, u"123"_s, u"de"_s, true, {123}, {}},
                 {u"d,d2"_s, u",2"_s, u"dd"_s, true, {}, {2}},
                 {u"d"_s, u""_s, u"d"_s, true, {}, {}},
                 {u"eqty,g qty"_s, QString(), u"eg"_s, false, {}, {}},
                 {u","_s, QString(), QString(), false, {}, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list.toStdString());
        const pFld f = one(u"<a58>%1</a58>"_s.arg(c.list));
        EXPECT_EQ(f->DepFrames, c.frames);
        // A list with frame items gives a text even when their numbers are empty.
        EXPECT_EQ(f->DepFrames.isNull(), !c.anyFrame);
        EXPECT_EQ(f->DependentTypes, c.types);
        EXPECT_EQ(f->DependentTypes.isNull(), c.types.isNull());
        EXPECT_EQ(f->Dependents->Count(), c.types.size());
        for (const int no : c.popFrames) EXPECT_EQ(model->GetPopParents(no), u"f") << no;
        for (const int no : c.noPopFrames) EXPECT_EQ(model->GetPopParents(no), u"") << no;
    }
}

TEST_F(Fields, DependentsFindTheirFieldsButForCaseAndMarkGridParents) {
    // Names are found as GetFieldIndex finds them: the case of letters aside, non-ASCII names
    // included ("\u212Aey" is "key" in lower case), the first of two equal names (also when
    // only one of them is ASCII: "KEY" comes after "\u212Aey").
    model = load(doc(frameNode(1, u"g"_s, true) + fieldNode(u"Qty"_s) + fieldNode(u"\u00C9lan"_s) +
                     fieldNode(u"\u212Aey"_s) + fieldNode(u"lone"_s) +
                     fieldNode(u"src"_s, u"<a58>gQTY,g\u00E9LAN,gkey,gOTHER,gPOP,gmissing,gqty</a58>"_s) +
                     frameNode(2, u"t"_s) + fieldNode(u"other"_s) + fieldNode(u"Other"_s) + fieldNode(u"KEY"_s) +
                     frameNode(3, u"p"_s, false, u"<a9 pop=\"t\"><a19>dc1</a19></a9>"_s) + fieldNode(u"pop"_s)));
    const struct {
        QString name;
        bool gridParents;
    } cases[] = {{u"Qty"_s, true},    {u"\u00C9lan"_s, true}, {u"\u212Aey"_s, true}, {u"lone"_s, false},
                 {u"other"_s, false}, {u"Other"_s, false},     {u"KEY"_s, false},      {u"pop"_s, true},
                 {u"src"_s, false}};
    for (const auto& c : cases) {
        // By the exact name: GetField would give the first of the names equal but for case.
        const auto at = std::find_if(model->flds.begin(), model->flds.end(),
                                     [&](const auto& f) { return f->FieldName == c.name; });
        ASSERT_NE(at, model->flds.end()) << c.name.toStdString();
        EXPECT_EQ((*at)->HasGridParents, c.gridParents) << c.name.toStdString();
    }
    EXPECT_TRUE(traces.contains(u"Field missing dependent of src is not found"_s));
}

TEST_F(Fields, DependentsInChildNodeFormAreFollowedThroughTheirDependents) {
    gf().IsService = true;
    model = load(doc(frameNode(1, u"t"_s) + frameNode(2, u"p"_s, false, u"<a9 pop=\"t\"><a19>dc1</a19></a9>"_s) +
                     fieldNode(u"a"_s, u"<a58><sf>2</sf><e>b,#c</e><lbl> l1 </lbl><fg>g1</fg></a58><a66>x,p,q</a66>"_s) +
                     fieldNode(u"b"_s, u"<a58><s>c</s><dc>2</dc><lbl>l1</lbl></a58>"_s) + fieldNode(u"c"_s) +
                     fieldNode(u"d"_s, u"<a58/><a66>x,y</a66>"_s) + fieldNode(u"e"_s, u"<a66>x,a,b~c</a66>"_s)));
    const pFld a = model->GetField(u"a"_s);
    EXPECT_EQ(listOf(a->deps.get()), (QStringList{u"b"_s, u"c"_s, u"#g1"_s, u"~l1"_s, u"$2"_s}));
    EXPECT_EQ(a->DepFrames, u"2");
    EXPECT_EQ(model->GetPopParents(2), u"a");
    // Each field's own a58 (level 0) names its parents; a's walk through b's list adds none.
    EXPECT_EQ(model->GetParents(u"b"_s), u"a");
    EXPECT_EQ(model->GetParents(u"c"_s), u"a,b");
    // Service parents: a66 after the dependents; an empty a58 suppresses them.
    EXPECT_EQ(model->GetParents(u"a"_s), u"p,q");
    EXPECT_TRUE(model->GetParents(u"d"_s).isEmpty());
    EXPECT_EQ(model->GetParents(u"e"_s), u"a,b");
    // The service load writes each field's frame number into its node.
    EXPECT_EQ(model->XML()->DocumentElement().FindChild(u"c"_s).Attribute(u"dcno"_s), u"2");
}

TEST_F(Fields, DetailFormsAndOldFields) {
    model = load(doc(frameNode(1, u"t"_s) + fieldNode(u"qty"_s) + fieldNode(u"oldqty"_s, u"<a12>False</a12>"_s) +
                     fieldNode(u"oldnone"_s) + frameNode(2, u"g"_s) +
                     fieldNode(u"d"_s, u"<a60><a61> det </a61><a62 cond=\"x=1\"><a tfld=\"b\"/></a62></a60>"_s) +
                     fieldNode(u"e"_s, u"<a60><a61>det2</a61></a60>"_s) + frameNode(3, u"h"_s) +
                     fieldNode(u"f"_s, u"<a60><a61>det3</a61></a60>"_s)));
    const pFld d = model->GetField(u"d"_s);
    EXPECT_EQ(d->DetTransid, u"det");
    EXPECT_EQ(d->DetCondition, u"x=1");
    EXPECT_EQ(listOf(d->detmap.get()), QStringList{u"a=b"_s});
    EXPECT_TRUE(model->HasDetStruct);
    EXPECT_EQ(model->MastFrameNos, u"2,3");
    EXPECT_EQ(model->oldfields.toQStringList(), QStringList{u"oldqty"_s});
}

}  // namespace
