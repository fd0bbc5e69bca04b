// Loading structure documents into the model: the small invoice fixture as a whole, the node
// kinds and their order, the table list, tracking, fill grids, the hyperlink node, the lookups,
// and the documents that must fail whole.
#include <gtest/gtest.h>

#include "StructTestSupport.h"
#include "TestSupport.h"

using namespace Qt::StringLiterals;
using structtest::doc;
using structtest::fieldNode;
using structtest::frameNode;

namespace {

// RecordedModel brings what the tests below use without declaring it: load(), gf(), the provider
// mv, the recorder rec and the collected traces.
class ModelLoad : public structtest::RecordedModel {};

QStringList listOf(const TStringList& l) { return l.toQStringList(); }

TEST_F(ModelLoad, InvoiceFixtureGivesItsFramesFieldsListsAndTexts) {
    auto m = load(structtest::fixtureText(u"sinv.xml"_s));
    EXPECT_EQ(m->Transid, u"sinv");
    EXPECT_EQ(m->tree, u"f");
    EXPECT_EQ(m->primaryfield, u"docno");
    // Each frame adds a name to framenames and a letter to gridstring, in the same order: dc1 goes
    // with "f", and dc2, whose fields report AsGrid, goes with "t". The tables text starts with a
    // comma because each name is added with one before it.
    EXPECT_EQ(m->framenames, u"dc1,dc2");
    EXPECT_EQ(m->gridstring, u"ft");
    EXPECT_EQ(m->tables, u",sinv,sinvdet");
    EXPECT_EQ(m->PrimaryTable, u"sinv");
    EXPECT_EQ(m->PrimaryFields, u"docno");
    // An entry reads table=kind,frame number,first field index,last field index. The grid
    // "sinvdet=G,2,3,4" holds fields 3 to 4, which agrees with the StartIndex of 3 and FieldCount
    // of 2 checked further down.
    EXPECT_EQ(listOf(m->TableList), (QStringList{u"sinv=N,1,0,2"_s, u"sinvdet=G,2,3,4"_s}));
    ASSERT_EQ(m->fgs.size(), 1u);
    EXPECT_EQ(m->fgs[0]->AddRows, 3);
    EXPECT_EQ(listOf(m->fgs[0]->Map), (QStringList{u"item=item"_s, u"qty=qty"_s}));
    EXPECT_EQ(listOf(m->fgs[0]->Caps), QStringList{u"item=Item"_s});
    EXPECT_EQ(m->fgs[0]->TargetFrame, 2);
    EXPECT_EQ(m->fgs[0]->SourceFrame, 1);

    const pFld docno = m->GetField(u"docno"_s);
    // The star belongs to the shown caption only; DefCaption keeps the text as it stands in the
    // document. Code that compares or searches captions has to know which of the two it holds.
    EXPECT_EQ(docno->Caption, u"Doc No*");
    EXPECT_EQ(docno->DefCaption, u"Doc No");
    EXPECT_EQ(docno->ModeofEntry, u"accept");
    const pFld cust = m->GetField(u"custid"_s);
    EXPECT_EQ(cust->ModeofEntry, u"select");
    EXPECT_EQ(cust->SelType, u"s");
    EXPECT_EQ(cust->Sourcetable, u"customer");
    EXPECT_EQ(cust->SourceField, u"custname");
    // DependentTypes has one letter for each item of Dependents, at the same position: "e" for the
    // field amount, "d" for frame 2. Only the field goes on into deps; the frame number goes into
    // DepFrames and gives the "f2=custid" entry of PopParentList.
    EXPECT_EQ(cust->DependentTypes, u"ed");
    EXPECT_EQ(listOf(*cust->Dependents), (QStringList{u"amount"_s, u"2"_s}));
    EXPECT_EQ(listOf(*cust->deps), QStringList{u"amount"_s});
    EXPECT_EQ(cust->DepFrames, u"2");
    EXPECT_EQ(listOf(m->PopParentList), QStringList{u"f2=custid"_s});
    EXPECT_TRUE(cust->QSelect);
    EXPECT_TRUE(cust->Autoselect);
    EXPECT_EQ(m->GetField(u"item"_s)->Caption, u"Item*");
    EXPECT_TRUE(m->GetField(u"item"_s)->AsGrid);
    EXPECT_EQ(m->GetField(u"qty"_s)->orderno, 2);
    EXPECT_TRUE(m->GetField(u"amount"_s)->readonly);
    // A frame stays read-only only while all its fields are.
    EXPECT_FALSE(m->frames[0]->ReadOnly);
    // Frame numbers start at 1 but the frames list at 0, so frames[1] is dc2. The three fields of
    // dc1 take indexes 0 to 2, and dc2 starts at 3.
    EXPECT_EQ(m->frames[1]->StartIndex, 3);
    EXPECT_EQ(m->frames[1]->FieldCount, 2);

    // The user is "Admin": the header's "ADMIN" names him in another case.
    EXPECT_TRUE(m->track);
    EXPECT_TRUE(m->track_chng);
    EXPECT_EQ(listOf(m->TrackFieldsList), QStringList{u"docno"_s});
    EXPECT_TRUE(traces.contains(u"Field 2 dependent of custid is not found"_s));
    // Nothing ran on the connection: queries are prepared, not opened.
    EXPECT_TRUE(rec.conn->Statements().isEmpty());
}

TEST_F(ModelLoad, NodesAreReadByExactKindAndIframesAreSkipped) {
    // The iframes node has the right kind but a name that is passed over, while "DC" and "Field"
    // differ from the known kinds in case alone and are not read. Field b therefore still belongs
    // to frame 1; a frame wrongly taken from the nodes between would show in its FrameNo.
    auto m = load(doc(frameNode(1, u"t"_s) + fieldNode(u"a"_s) +
                      u"<iframes cat=\"dc\"><a3>7</a3></iframes><dc2 cat=\"DC\"><a3>2</a3></dc2>"
                      "<m1 cat=\"mdmap\"/><g1 cat=\"genmap\"/><x cat=\"Field\"><a1>x</a1></x>"_s + fieldNode(u"b"_s)));
    ASSERT_EQ(m->frames.size(), 1u);
    EXPECT_EQ(m->framecount, 1);
    ASSERT_EQ(m->flds.size(), 2u);
    EXPECT_EQ(m->flds[1]->FieldName, u"b");
    EXPECT_EQ(m->flds[1]->FrameNo, 1);

    // A document with a header and no other nodes is valid and gives an empty model, unlike the
    // root without children in the next test.
    auto headerOnly = load(doc(QString()));
    EXPECT_TRUE(headerOnly->frames.empty());
    EXPECT_TRUE(headerOnly->flds.empty());
    EXPECT_TRUE(headerOnly->PrimaryTable.isEmpty());
}

TEST_F(ModelLoad, BadDocumentsFailTheConstructorWithAClearError) {
    struct Case {
        const char* what;
        QString xml;
        QString message;
    };
    // Each document breaks one rule, and the exact message shows which check stopped it. The frame
    // list is indexed by number less one, so a pop grid naming dc9 asks for index 8 and the error
    // reports 8, not 9. A missing width is converted as an empty text, hence the '' in its
    // message.
    const Case cases[] = {
        {"root without children", u"<root/>"_s, u"List index out of bounds (0)"_s},
        {"non-numeric frame number", doc(u"<dc1 cat=\"dc\"><a3>one</a3></dc1>"_s), u"'one' is not a valid integer value"_s},
        {"field width missing", doc(frameNode(1, u"t"_s) + u"<f cat=\"field\"><a1>f</a1><a5>0</a5></f>"_s),
         u"'' is not a valid integer value"_s},
        {"field before any frame", doc(fieldNode(u"a"_s)), u"Field \"a\" comes before any frame node"_s},
        {"text element holding elements", doc(frameNode(1, u"t"_s, false, u"<a5><x/></a5>"_s)),
         u"Element \"a5\" does not contain a single text node"_s},
        {"pop grid naming a frame that is not there",
         doc(frameNode(1, u"t"_s) + fieldNode(u"b"_s) +
             frameNode(2, u"p"_s, true,
                       u"<a9 pop=\"t\"><a19>dc9</a19><a21>b</a21></a9>"_s)),
         u"List index out of bounds (8)"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The error has to leave load() itself, so a caller never receives a half-filled model.
        // Comparing the whole text also fails the test when another error comes first.
        EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { load(c.xml); }), c.message);
    }
}

TEST_F(ModelLoad, TableListPutsRepeatedTablesAfterTheirFirstEntryAndGridsLast) {
    struct Case {
        const char* what;
        QString body;
        QStringList expected;
    };
    // A repeated table goes directly behind its first entry, not behind its last: with three
    // frames on T, frame 2 is put after frame 1, then frame 3 is put between them, giving 1, 3, 2.
    // Grids come after all plain frames, so Q of frame 3 precedes G of frame 2. A frame without
    // fields has first index -1, and its last index is first + count - 1 = -1 + 0 - 1 = -2.
    const Case cases[] = {
        {"two plain frames on T, a grid on G",
         frameNode(1, u"T"_s) + fieldNode(u"a"_s) + frameNode(2, u"T"_s) + fieldNode(u"b"_s) + frameNode(3, u"G"_s, true) +
             fieldNode(u"c"_s),
         {u"T=N,1,0,0"_s, u"T=N,2,1,1"_s, u"G=G,3,2,2"_s}},
        {"three plain frames on one table",
         frameNode(1, u"T"_s) + fieldNode(u"a"_s) + frameNode(2, u"T"_s) + fieldNode(u"b"_s) + frameNode(3, u"T"_s) +
             fieldNode(u"c"_s),
         {u"T=N,1,0,0"_s, u"T=N,3,2,2"_s, u"T=N,2,1,1"_s}},
        {"a grid before a plain frame, a frame without fields",
         frameNode(1, u"P"_s) + fieldNode(u"a"_s) + frameNode(2, u"G"_s, true) + fieldNode(u"b"_s) + frameNode(3, u"Q"_s),
         {u"P=N,1,0,0"_s, u"Q=N,3,-1,-2"_s, u"G=G,2,1,1"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(listOf(load(doc(c.body))->TableList), c.expected);
    }
}

TEST_F(ModelLoad, TrackingFollowsTheUserOrGroupNamedInTheHeader) {
    // The group must be set before the loads, which compare it with the names in a21. The case of
    // letters is ignored there, so "Sales" matches "SALES".
    gf().usergroup = u"Sales"_s;
    struct Case {
        QString a6;
        bool track, all;
        QStringList fields;
    };
    // With ausers "t" no name is needed; otherwise a21 must name the user or the group, and
    // without a match, or without any a21, nothing is tracked and the fields of a22 are not
    // collected. The attribute values are compared exactly: track="T" does not switch tracking on.
    const Case cases[] = {
        {u"<a6 track=\"t\" ausers=\"t\" aflds=\"t\"/>"_s, true, true, {}},
        {u"<a6 track=\"t\" ausers=\"f\"><a21><u>someone</u><u>SALES</u></a21><a22><f>a</f><f>b</f></a22></a6>"_s, true,
         false, {u"a"_s, u"b"_s}},
        {u"<a6 track=\"t\" ausers=\"f\"><a21><u>someone</u></a21><a22><f>a</f></a22></a6>"_s, false, false, {}},
        {u"<a6 track=\"t\" ausers=\"f\"/>"_s, false, false, {}},
        {u"<a6 track=\"T\" ausers=\"t\"/>"_s, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a6.toStdString());
        auto m = load(doc(QString(), c.a6));
        EXPECT_EQ(m->track, c.track);
        EXPECT_EQ(m->TrackAllFields, c.all);
        EXPECT_EQ(listOf(m->TrackFieldsList), c.fields);
    }
}

TEST_F(ModelLoad, FillGridAddRowsModes) {
    // Both an unknown text and a missing a18 give 1, so a misspelt mode passes without an error
    // and behaves like the default.
    const std::pair<QString, int> cases[] = {{u"<a18>Append selected rows to grid</a18>"_s, 3},
                                             {u"<a18>Initialize grid and add</a18>"_s, 2},
                                             {u"<a18>something else</a18>"_s, 1},
                                             {QString(), 1}};
    for (const auto& [a18, rows] : cases) {
        SCOPED_TRACE(a18.toStdString());
        // The target number is taken from the name "dc2" although this document has no such frame,
        // so a fill grid's target is not checked while loading. The blank a10 leaves q unset.
        auto m = load(doc(u"<fg1 cat=\"fillgrid\"><a4>g</a4>"_s + a18 + u"<a6>dc2</a6><a10> </a10></fg1>"_s));
        EXPECT_EQ(m->fgs[0]->AddRows, rows);
        EXPECT_EQ(m->fgs[0]->TargetFrame, 2);
        EXPECT_EQ(m->fgs[0]->SourceFrame, 0);
        EXPECT_FALSE(m->fgs[0]->q);
        // The default text is filled in only when the element is missing, so cAddRows is checked
        // for that case alone.
        if (a18.isEmpty()) {
            EXPECT_EQ(m->fgs[0]->cAddRows, u"Add only when grid is empty");
        }
    }
}

TEST_F(ModelLoad, HyperlinkNodeIsWrittenOnceWithItsDefaults) {
    const QString link =
        u"<a65><l>&lt;h&gt;type=T,name=sinv,refresh=t,param=docno=no~cust=c&lt;/h&gt;</l></a65>"_s;
    // The link is escaped markup inside a text line, so the parser delivers it as plain text to be
    // taken apart by the load. The document stays in d because the load writes its result into
    // that same document, where the test looks for it.
    TXmlDoc d = structtest::parse(doc(frameNode(1, u"t"_s) + fieldNode(u"cust"_s, link)));
    TStructDef m(mv.get(), u"sinv"_s, QString(), QString(), d);
    const XmlNode links = d->DocumentElement().FindChild(u"hyperlinks"_s);
    ASSERT_TRUE(links);
    // The sname joins the type in lower case with the name: "T" and "sinv" give "tsinv". The param
    // part is split at "~" into numbered nodes, so "docno=no~cust=c" becomes p1 and p2. The link
    // says nothing of pop and load, which take their defaults True and False; refresh=t is written
    // as True.
    EXPECT_EQ(links.Xml(),
              u"<hyperlinks cat=\"hyperlinks\"><dhl__cust sname=\"tsinv\" source=\"cust\" pop=\"True\" refresh=\"True\" "
              "load=\"False\"><p1 n=\"docno\" v=\"no\"/><p2 n=\"cust\" v=\"c\"/></dhl__cust></hyperlinks>"_s);
    // Loading the document again replaces the field's node.
    m.SetXML(d);
    // A load that appended its node instead would leave two dhl__cust children here.
    EXPECT_EQ(d->DocumentElement().FindChild(u"hyperlinks"_s).ChildCount(), 1);
}

TEST_F(ModelLoad, LookupsByNameAndNumber) {
    // The fields get the indexes 0 and 1 (both named rate), 2 (qty), 3 (hid, hidden) and 4 (pic,
    // an image); the numbers expected below count from this order.
    auto m = load(doc(frameNode(1, u"t"_s) + fieldNode(u"rate"_s, u"<a2>Rate</a2><a9>False</a9>"_s) +
                      fieldNode(u"rate"_s, u"<a2>Second</a2>"_s) + frameNode(2, u"g"_s, true) +
                      fieldNode(u"qty"_s, u"<a2>{x} Qty</a2>"_s) + fieldNode(u"hid"_s, u"<a8>True</a8>"_s) +
                      frameNode(3, u"h"_s) + fieldNode(u"pic"_s, u"<a3>Image</a3>"_s)));
    // Of two fields with the same name the first is found, whatever the case of the letters asked
    // for.
    EXPECT_EQ(m->GetField(u"RATE"_s), m->flds[0].get());
    EXPECT_EQ(m->GetFieldIndex(u"Rate"_s), 0);
    EXPECT_EQ(m->GetField(u"none"_s), nullptr);
    EXPECT_EQ(m->GetFieldIndex(u"none"_s), -1);
    // The search goes by the shown caption including its star, so "Rate" finds nothing and "rate*"
    // finds the field.
    EXPECT_EQ(m->SearchDisplayName(u"Rate"_s), nullptr);
    EXPECT_EQ(m->SearchDisplayName(u"rate*"_s), m->flds[0].get());
    EXPECT_EQ(m->GetFrame(u"dc2"_s), m->frames[1].get());
    EXPECT_EQ(m->GetFrame(u"dc7"_s), nullptr);
    // A well-formed name of a frame that does not exist gives null, but a name without a number
    // after "dc" throws, so callers cannot rely on null for every bad name.
    EXPECT_THROW(m->GetFrame(u"dcx"_s), EConvertError);
    EXPECT_EQ(m->GetFrameNo(u"qty"_s), 2);
    EXPECT_EQ(m->GetFrameNo(u"none"_s), -1);
    EXPECT_EQ(m->GetFirstFieldIndex(2), 2);
    // Hidden fields count in a frame's index range: the last one of frame 2 is hid.
    // GetFirstEnabledFldName is the lookup that considers whether a field can be entered.
    EXPECT_EQ(m->GetLastFieldIndex(2), 3);
    EXPECT_EQ(m->GetLastFieldIndex(4), -1);
    EXPECT_EQ(m->GetFirstEnabledFldName(2), u"qty");
    // A caption with a part in braces, here "{x} Qty", registers the label "lbl" + field name.
    EXPECT_EQ(m->DynamicLabels, u"lblqty");
    // While loading LastFieldNo is the 1-based position; the operation makes it an index and
    // skips hidden and image fields.
    EXPECT_EQ(m->LastFieldNo, 3);
    m->SetLastEnabledFieldNo();
    // Field qty is the third of the five, so position 3 becomes index 2; hid and pic behind it do
    // not count.
    EXPECT_EQ(m->LastFieldNo, 2);
    m->AddToDynamicLabel(u"lblqty"_s);
    m->AddToDynamicLabel(u"lbl"_s);
    // Adding "lblqty" again changes nothing, yet "lbl" is added although "lblqty" contains it:
    // whole entries are compared, not parts of the text.
    EXPECT_EQ(m->DynamicLabels, u"lblqty,lbl");
    // There are three frames, so number 4 is out of range. FrameAt throws where GetFrame would
    // return null.
    EXPECT_THROW(m->FrameAt(4), EListError);
}

TEST_F(ModelLoad, OrderingsSortByFrameTableAndOrder) {
    auto m = load(doc(frameNode(1, u"b"_s) + fieldNode(u"x"_s) + fieldNode(u"y"_s, u"<a12>False</a12>"_s) +
                      frameNode(2, u"a"_s) + fieldNode(u"z"_s)));
    // The frame decides first, so z stays last although its table "a" sorts before "b". Within
    // frame 1, y has an a12 of False and hence no table name, and the empty name sorts before "b".
    m->SortFields(&TStructDef::CompareFieldsByFrameTable);
    QStringList names;
    for (const auto& f : m->flds) names << f->FieldName;
    EXPECT_EQ(names, (QStringList{u"y"_s, u"x"_s, u"z"_s}));
    // Without the table in the comparison, the order of the fields within the frame decides, which
    // brings x back before y.
    m->SortFields(&TStructDef::CompareFieldsByFrame);
    names.clear();
    for (const auto& f : m->flds) names << f->FieldName;
    EXPECT_EQ(names, (QStringList{u"x"_s, u"y"_s, u"z"_s}));
}

// This constructor takes the parsed document right after the name, without the two texts passed
// elsewhere, and still loads the frames.
TEST_F(ModelLoad, TheEvaluatorsConstructorKeepsItsNameAndNoDocument) {
    // The header's a1 ("sinv") differs from the requested name.
    auto m = std::make_unique<TStructDef>(mv.get(), u"other"_s, structtest::parse(doc(frameNode(1, u"t"_s))));
    EXPECT_EQ(m->Transid, u"other");
    EXPECT_TRUE(m->XML());
    EXPECT_EQ(m->frames.size(), 1u);
}

}  // namespace
