// Selective loading: frames and requested fields made once each, in document order, registered
// in the host's evaluator; fields made on demand afterwards; fill grids for actions.
#include <gtest/gtest.h>

#include "StructTestSupport.h"
#include "TestSupport.h"
#include "UParse.h"

using namespace Qt::StringLiterals;
using structtest::doc;
using structtest::fieldNode;
using structtest::frameNode;

namespace {

// Fields carry their frame number, as a service's load writes it.
QString fieldIn(int dc, const QString& name, const QString& extra = QString()) {
    // The attribute text starts with a space because it is placed inside the field's opening tag.
    return fieldNode(name, extra, u" dcno=\"%1\""_s.arg(dc));
}

// Frame 2 is a grid, and its qty is the one field here with an expression, 1+1. The fill grid fg1
// is tied to dc2 and maps item and rate, so making it calls for rate even when nobody asked for
// that field.
const QString kForm = doc(frameNode(1, u"h"_s) + fieldIn(1, u"docno"_s) + fieldIn(1, u"cust"_s, u"<a58>eqty</a58>"_s) +
                          frameNode(2, u"d"_s, true) + fieldIn(2, u"item"_s) +
                          fieldIn(2, u"qty"_s, u"<a3>Numeric</a3><a13>1+1</a13>"_s) + fieldIn(2, u"rate"_s) +
                          frameNode(3, u"e"_s) + fieldIn(3, u"note"_s) + fieldIn(3, u"x1"_s) + fieldIn(3, u"x2"_s) +
                          fieldIn(3, u"x3"_s) +
                          u"<fg1 cat=\"fillgrid\"><a4>g</a4><a6>dc2</a6><a7><item>i</item><rate>r</rate></a7></fg1>"_s);

// Runs on a recorded connection, so no database server is needed. The model holds a raw pointer to
// the evaluator and is declared after it, so it is destroyed first.
class Selective : public structtest::RecordedModel {
protected:
    std::unique_ptr<TEVAL> parser;
    std::unique_ptr<TStructDef> m;
    void SetUp() override {
        RecordedModel::SetUp();
        parser = std::make_unique<TEVAL>(mv.get(), rec.dbm->gf);
        // This shorter constructor leaves the fields unmade. CreateSelectedFlds and later GetField
        // calls create them.
        m = std::make_unique<TStructDef>(mv.get(), u"sinv"_s, structtest::parse(kForm));
        // Has to be set before any field is made, as FieldsNeedAnEvaluator shows.
        m->Parser = parser.get();
    }
    QStringList names() const {
        QStringList n;
        for (const auto& f : m->flds) n << f->FieldName;
        return n;
    }
};

TEST_F(Selective, CaptionsAreMarkedAsInAFullLoadWithoutKeepingTheCaptionAsRead) {
    const QString form = doc(frameNode(1, u"h"_s) + fieldIn(1, u"req"_s, u"<a9>False</a9>"_s) + fieldIn(1, u"opt"_s) +
                             fieldIn(1, u"blank"_s, u"<a2></a2><a9>False</a9>"_s));
    // The star marks req, whose a9 is False. The blank field has the same setting but an empty
    // caption, so it gets no star and its display name falls back to the field name.
    const struct {
        QString name, caption, dispName;
    } cases[] = {{u"req"_s, u"Cap*"_s, u"Cap*"_s}, {u"opt"_s, u"Cap"_s, u"Cap"_s}, {u"blank"_s, u""_s, u"blank"_s}};
    m = std::make_unique<TStructDef>(mv.get(), u"sinv"_s, structtest::parse(form));
    // The model from SetUp was just replaced, so the new one needs the evaluator again.
    m->Parser = parser.get();
    m->CreateSelectedFlds(u"fload"_s, u"sinv"_s, u"req,opt,blank"_s, QString(), QString(), QString());
    const auto full = std::make_unique<TStructDef>(mv.get(), u"sinv"_s, QString(), QString(), structtest::parse(form));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const pFld f = m->GetField(c.name);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Caption, c.caption);
        EXPECT_EQ(f->DispName, c.dispName);
        EXPECT_TRUE(f->DefCaption.isEmpty());
        const pFld g = full->GetField(c.name);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->Caption, c.caption);
        EXPECT_EQ(g->DispName, c.dispName);
        // Only the full load keeps the caption as read, without the star.
        EXPECT_EQ(g->DefCaption, c.name == u"blank" ? QString() : u"Cap"_s);
    }
}

TEST_F(Selective, RequestedFieldsAreMadeOnceInDocumentOrder) {
    // qty is asked for twice and none does not exist. Neither may cause a second field or an
    // error.
    m->CreateSelectedFlds(u"fload"_s, u"sinv"_s, u"qty,docno,qty,none"_s, QString(), QString(), QString());
    // Frames with their first fields, then the requested ones, frame 1's before frame 2's.
    EXPECT_EQ(names(), (QStringList{u"docno"_s, u"item"_s, u"qty"_s, u"note"_s}));
    EXPECT_EQ(m->frames.size(), 3u);
    EXPECT_EQ(m->framenames, u",dc1,dc2,dc3");
    EXPECT_TRUE(m->quickload);
    const pFld qty = m->flds[2].get();
    // An index of 0 or more means that an expression was registered. docno has none and keeps -1.
    EXPECT_GE(qty->Exprn, 0);
    EXPECT_EQ(m->flds[0]->Exprn, -1);
    parser->GetVarValue(u"qty"_s);
    EXPECT_EQ(parser->LastVarType, u"n");
    parser->GetVarValue(u"docno"_s);
    EXPECT_EQ(parser->LastVarType, u"c");
    // rate has not been made yet, so the evaluator knows no type for it, and asking the evaluator
    // does not create it.
    parser->GetVarValue(u"rate"_s);
    EXPECT_EQ(parser->LastVarType, QString());

    // On demand: made once, placed by document order, frames' start indexes follow.
    const pFld rate = m->GetField(u"RATE"_s);
    ASSERT_TRUE(rate);
    EXPECT_EQ(m->GetField(u"rate"_s), rate);
    m->GetField(u"cust"_s);
    EXPECT_EQ(names(), (QStringList{u"docno"_s, u"cust"_s, u"item"_s, u"qty"_s, u"rate"_s, u"note"_s}));
    EXPECT_EQ(m->GetField(u"nosuch"_s), nullptr);
    // cust moved everything behind it by one and rate did the same for note. Counting from 0,
    // frame 2 now starts at item, index 2, and frame 3 at note, index 5.
    m->MakeProperStartIndex();
    EXPECT_EQ(m->frames[1]->StartIndex, 2);
    EXPECT_EQ(m->frames[2]->StartIndex, 5);
}

TEST_F(Selective, OtherActsMakeOnlyFramesAndTheirFirstFields) {
    m->CreateSelectedFlds(u"FLOAD"_s, u"nosuchheader"_s, u"qty"_s, QString(), QString(), QString());
    // qty was requested but is not made. Transid also stays sinv, as given to the constructor,
    // whatever header name is passed.
    EXPECT_EQ(names(), (QStringList{u"docno"_s, u"item"_s, u"note"_s}));
    EXPECT_EQ(m->Transid, u"sinv");
    EXPECT_TRUE(m->quickload);
}

TEST_F(Selective, DcloadMakesAFramesFieldsAndItsFillGrid) {
    // The entry dc2`fg1 pairs a frame with a fill grid, and it matches the frame named last. All
    // of frame 2 is made, while cust, which nobody asked for, is not.
    m->CreateSelectedFlds(u"dcload"_s, u"sinv"_s, u"note"_s, QString(), u"dc2`fg1"_s, u"dc2"_s);
    EXPECT_EQ(names(), (QStringList{u"docno"_s, u"item"_s, u"qty"_s, u"rate"_s, u"note"_s}));
    ASSERT_EQ(m->fgs.size(), 1u);
    // The grid takes its name from its a4 node and not from the tag fg1.
    EXPECT_EQ(m->fgs[0]->name, u"g");
    // Without a matching entry: the frame's fields and the listed ones.
    auto other = std::make_unique<TStructDef>(mv.get(), u"sinv"_s, structtest::parse(kForm));
    other->Parser = parser.get();
    // The entry now belongs to dc3 while the frame is dc2, so no fill grid is made.
    other->CreateSelectedFlds(u"dcload"_s, u"sinv"_s, u"cust"_s, QString(), u"dc3`fg1"_s, u"dc2"_s);
    QStringList n;
    for (const auto& f : other->flds) n << f->FieldName;
    EXPECT_EQ(n, (QStringList{u"docno"_s, u"cust"_s, u"item"_s, u"qty"_s, u"rate"_s, u"note"_s}));
    EXPECT_TRUE(other->fgs.empty());
}

TEST_F(Selective, FillGridsForActionsAndTheirFailures) {
    // Makes only the frames and their first fields, so rate is still missing when the fill grid
    // asks for it.
    m->CreateSelectedFlds(u"none"_s, u"sinv"_s, QString(), QString(), QString(), QString());
    const pfg g = m->CreateFgsInActions(u"fg1"_s);
    ASSERT_TRUE(g);
    // The mapped fields are made in their own frame.
    ASSERT_GE(m->GetFieldIndex(u"rate"_s), 0);
    EXPECT_EQ(m->flds[m->GetFieldIndex(u"rate"_s)]->FrameNo, 2);
    EXPECT_EQ(m->CreateFgsInActions(u"nosuch"_s), nullptr);
    // A grid whose frame name is not a number is logged, not raised.
    m->XML()->DocumentElement().AddChild(u"bad"_s).AddChild(u"a6"_s).SetText(u"dcx"_s);
    EXPECT_EQ(m->CreateFgsInActions(u"bad"_s), nullptr);
    EXPECT_TRUE(errorLog().contains(u"\\uStructDef\\CreateFgsInActions - 'x' is not a valid integer value"_s));
}

TEST_F(Selective, FieldsNeedAnEvaluator) {
    m->Parser = nullptr;
    // The message names docno although qty was requested, because the first field of frame 1 is
    // made before it.
    EXPECT_EQ(testsupport::errorMessageOf<Exception>(
                  [&] { m->CreateSelectedFlds(u"fload"_s, u"sinv"_s, u"qty"_s, QString(), QString(), QString()); }),
              u"Evaluator not set: field \"docno\" cannot be created");
}

}  // namespace
