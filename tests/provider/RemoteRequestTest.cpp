// Thin-client requests of the structure, catalogue, SQL, schema and data operations, sent to the
// loopback QVS service: the request texts as they go over the wire, the answer handlings (error,
// split, raw, shown), the repeat on a second server with its two merges, and the structure cache
// in front of the structure request.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "RemoteSession.h"
#include "RemoteTransport.h"

using namespace Qt::StringLiterals;

namespace {

// Each test loads `answers`, calls the provider through `mv`, then reads what the loopback peer
// recorded. The queue takes no notice of the operation, so the answers must stand in the order the
// requests go out, including the repeat sent to a second server.
class RemoteRequests : public providertest::RemoteSession {
protected:
    QStringList answers;   // answered in order; "" once they run out

    void SetUp() override {
        // The handler returns a text for every call, never nullopt, so an unplanned request gets
        // "" instead of the peer's own answer. It reads the member at call time, which is why a
        // test may assign `answers` again between calls.
        startSession([this](const ThinClientPeer::QvsCall&) -> std::optional<QString> {
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
    }
    // The root tag is left open: a caller appends "/>" or ">" with the children. `attrs` land
    // before the trace attribute; attributes that follow it are appended by the caller. The fixed
    // "false" fits only requests sent with tracing off.
    QString root(const QString& attrs = QString()) const { return head() + attrs + u" trace=\"false\""_s; }
};

TEST_F(RemoteRequests, EachOperationSendsItsRequestToItsServiceOperation) {
    // `op` is checked against both the operation name and the SOAPAction header, `text` against
    // the complete request. Return values are checked inside `call`, where a case has something to
    // say about them.
    struct Case {
        const char* op;
        std::function<void(TMvProvider&)> call;
        QString answer, text;
    };
    // One lambda below holds this document by reference, so it has to live until the loop has run.
    XmlDocument node;
    node.LoadFromXml(u"<rows a=\"1\"><r>x</r></rows>"_s);
    const QString r = root();
    // Texts are compared character by character, so the place of trace counts: GetAllStructDTime
    // puts it after lastlogintime, LoadData before transid and recordid.
    const QString closed = u" trace=\"false\"/>"_s;
    // Method and operation names may differ: GetPrintForms sends GetAllPrintforms, RemoteSaveData
    // sends SaveTrans. An empty answer means success to CreateField, EditField turns its success
    // sentence into an empty result, and ReadBlob hands back even a text starting with "<error>"
    // untouched.
    const QList<Case> cases = {
        {"ExecSQL", [](TMvProvider& m) { m.ExecSQL(u"select a from t where b=:b"_s, u"7"_s, u"n"_s, true); },
         u"<root/>"_s,
         r + u"><sqltext>select a from t where b=:b</sqltext><paramvalues>7</paramvalues><paramtypes>n</paramtypes>"
             "<withdata>true</withdata></root>"_s},
        {"GetOneRecord", [](TMvProvider& m) { m.GetOneRecord(u"select 1"_s, {}, {}); }, u"<root/>"_s,
         r + u"><sqltext>select 1</sqltext><paramvalues/><paramtypes/></root>"_s},
        {"GetParam", [](TMvProvider& m) { m.GetParam(u"select :a"_s); }, u"<root><a/></root>"_s,
         r + u"><sqltext>select :a</sqltext></root>"_s},
        {"GetAllStructures", [](TMvProvider& m) { m.GetAllStructures(u"iviews"_s); }, u"<root/>"_s,
         r + u"><sname>iviews</sname><role>clerk</role></root>"_s},
        {"GetAllStructDTime", [](TMvProvider& m) { m.GetAllStructDTime(); }, u"<root/>"_s,
         u"<root mvrapp=\"acct\" sessionid=\"S-9f3a\" lastlogintime=\"01/02/2026 10:00:00\""_s + closed},
        {"GetAllPrintforms", [](TMvProvider& m) { m.GetPrintForms(u"sales"_s); }, u"<root/>"_s,
         r + u"><sname>sales</sname></root>"_s},
        {"B4SaveCheckExisting", [](TMvProvider& m) { m.B4SaveCheckExisting(u"tstructs"_s, u"inv"_s); }, u"<root/>"_s,
         r + u"><tname>tstructs</tname><sname>inv</sname><role>clerk</role></root>"_s},
        {"GetAllImages", [](TMvProvider& m) { m.GetAllImages(); }, u"<root/>"_s, r + u"/>"_s},
        {"CreateField", [](TMvProvider& m) { EXPECT_TRUE(m.CreateField(u"cust"_s, u"amt"_s, u"n"_s, 12, 2)); }, {},
         r + u"><tablename>cust</tablename><fname>amt</fname><dtype>n</dtype><fwidth>12</fwidth><fdec>2</fdec></root>"_s},
        {"CreateTable", [](TMvProvider& m) { m.CreateTable(u"cust"_s, u"a int"_s); }, {},
         r + u"><tablename>cust</tablename><fname>a int</fname></root>"_s},
        {"EditField",
         [](TMvProvider& m) { EXPECT_EQ(m.EditField(u"cust"_s, u"amt"_s, u"c"_s, 5, 0), QString()); },
         u" Field Edited Successfully "_s,
         r + u"><tablename>cust</tablename><fname>amt</fname><dtype>c</dtype><fwidth>5</fwidth><fdec>0</fdec></root>"_s},
        {"DropConstraint", [](TMvProvider& m) { m.DropConstraint(u"cust"_s, u"pk_cust"_s); }, {},
         r + u"><tablename>cust</tablename><constraints>pk_cust</constraints></root>"_s},
        {"DeleteStrucutre", [](TMvProvider& m) { m.DeleteStrucutre(u"iviews"_s, u"v1"_s, u"V one"_s); }, {},
         r + u"><sname>iviews</sname><name>v1</name><caption>V one</caption></root>"_s},
        {"LoadData", [](TMvProvider& m) { EXPECT_EQ(m.RemoteLoadData(u"inv"_s, u"42"_s), u"<data/>"_s); },
         u"<data/>"_s, root() + u" transid=\"inv\" recordid=\"42\"/>"_s},
        {"SaveTrans", [&node](TMvProvider& m) { m.RemoteSaveData(node.DocumentElement()); }, u"ok"_s,
         r + u"><rows a=\"1\"><r>x</r></rows></root>"_s},
        {"ReadBlob", [](TMvProvider& m) { EXPECT_EQ(m.RemoteReadBlob(u"img"_s, u"pics"_s, u"recordid=4"_s), u"<error>raw"_s); },
         u"<error>raw"_s, r + u"><fname>img</fname><table>pics</table><where>recordid=4</where></root>"_s},
    };
    // Must be set before the loop, because the GetAllStructDTime request carries this value.
    gf().lastlogintime = u"01/02/2026 10:00:00"_s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // Replacing the list drops whatever a previous case left unused, so no answer slips into
        // the next case.
        answers = {c.answer};
        const int before = int(peer.qvsCalls().size());
        c.call(*mv);
        const QList<ThinClientPeer::QvsCall> calls = peer.qvsCalls();
        // Exactly one request per case. The check stops the test on a mismatch, since last() below
        // would otherwise describe some other call.
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.last().operation, QString::fromLatin1(c.op));
        EXPECT_EQ(calls.last().soapAction, "\"urn:uQVS-QVS#" + QByteArray(c.op) + '"');
        EXPECT_EQ(peer.qvsRequests().last(), c.text);
    }
    // The blob read names its record beside the request, as the service's operation takes it.
    EXPECT_EQ(peer.qvsCalls().last().params.value(u"where"_s), u"recordid=4"_s);
}

TEST_F(RemoteRequests, AnswersAreSplitCheckedForErrorsAndParsed) {
    // `error` has three meanings: null expects a document, "" expects an exception with an empty
    // message, and "*" accepts any message.
    struct Case {
        QString answer;
        QString error;    // the raised message; null when the answer is taken
        QString result;   // the document's text
    };
    // The text before the first "~" is cut off, and the error check looks at what remains:
    // "note~<error>Table cust does not exist</error>" raises just the words between the tags. An
    // error head without its closing tag still raises, with an empty message.
    const QList<Case> cases = {
        {u"<root><row><a>1</a></row></root>"_s, {}, u"<root><row><a>1</a></row></root>"_s},
        {u"m~<root/>"_s, {}, u"<root/>"_s},
        {u"~<root><x>a~b</x></root>"_s, {}, u"<root><x>a~b</x></root>"_s},   // only the first "~" splits
        {u"note~<error>Table cust does not exist</error>"_s, u"Table cust does not exist"_s, {}},
        {u"<error>no tag after"_s, u""_s, {}},
        {u"<ERROR>x</ERROR>"_s, {}, u"<ERROR>x</ERROR>"_s},   // the head is lower case only
        {u""_s, u"*"_s, {}},                                    // no document in an empty answer
        {u"<root><row>"_s, u"*"_s, {}},                         // a damaged answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        answers = {c.answer};
        // isNull, not isEmpty: the case expecting an empty message holds a non-null "" and has to
        // go on to the try block.
        if (c.error.isNull()) {
            TXmlDoc doc = mv->ExecSQL(u"select 1"_s, {}, {}, true);
            ASSERT_TRUE(doc);
            EXPECT_EQ(doc->Xml(), c.result);
            continue;
        }
        // Caught by hand rather than with EXPECT_THROW, so that the message can be compared.
        try {
            mv->ExecSQL(u"select 1"_s, {}, {}, true);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            if (c.error != u"*") {
                EXPECT_EQ(e.Message(), c.error);
            }
        }
    }
}

TEST_F(RemoteRequests, TracingWritesAnswersLineByLineAndNeverTheSessionId) {
    traceOn();
    // The part before "~" holds two lines, and each must become a trace entry of its own; the part
    // after it is the document.
    answers = {u"step 1\nstep 2~<root/>"_s};
    mv->ExecSQL(u"select secret_col from t"_s, {}, {}, false);
    EXPECT_TRUE(traced.contains(u">>Calling ExecSQL webservice"_s));
    EXPECT_TRUE(traced.contains(u"step 1"_s) && traced.contains(u"step 2"_s));
    const QString joined = traced.join(u'\n');
    EXPECT_TRUE(joined.contains(u"sessionid=\"***\""_s)) << joined.toStdString();
    EXPECT_FALSE(joined.contains(u"S-9f3a"_s));
    // The mask applies to the trace alone; the service still has to receive the real session id.
    EXPECT_TRUE(peer.qvsRequests().last().contains(u"sessionid=\"S-9f3a\" trace=\"true\""_s));

    // Of an error answer only what follows its closing tag; CR LF after the tag leaves an empty line.
    traced.clear();
    // The line break at the end adds no empty third entry.
    mv->DebugMessage(u"<error>bad</error>\nline a\nline b\n"_s);
    EXPECT_EQ(traced, QStringList({u"line a"_s, u"line b"_s}));
    traced.clear();
    mv->DebugMessage(u"<error>bad</error>\r\nx\r\ny"_s);
    EXPECT_EQ(traced, QStringList({u""_s, u"x"_s, u"y"_s}));
    traced.clear();
    mv->DebugMessage(QString());
    EXPECT_TRUE(traced.isEmpty());
}

TEST_F(RemoteRequests, ShownErrorsAreShownNotRaised) {
    // An error text that begins with "~" is not shown to the user; the caller gets the answer back
    // whole.
    answers = {u"<error>~quiet</error>"_s};
    EXPECT_EQ(mv->RemoteSaveData(XmlNode()), u"<error>~quiet</error>"_s);
    EXPECT_TRUE(ui->Shown().isEmpty());

    answers = {u"<error>Locked by bob</error>"_s};
    // The returned text has lost only the opening tag, while the shown message has lost both. A
    // caller that compares the result has to expect the closing tag in it.
    EXPECT_EQ(mv->RemoteDeleteData(u"inv"_s, u"42"_s, u"d"_s, false, XmlNode()), u"Locked by bob</error>"_s);
    EXPECT_EQ(ui->Shown().value(0), u"Locked by bob"_s);

    answers = {u"<error>No form</error>\ndetail"_s};
    EXPECT_FALSE(mv->GetTStructComp(u"inv"_s, {}));
    // Index 1, because the refused delete above was shown first. With tracing off, the text after
    // the closing tag is what gets shown here.
    EXPECT_EQ(ui->Shown().value(1), u"detail"_s);
    EXPECT_FALSE(traced.contains(u">>Calling GetTStructComp webservice"_s));
}

TEST_F(RemoteRequests, ComponentListsComeFromTheServiceWithoutATrace) {
    answers = {u"<root><comp name=\"docno\" type=\"field\"/></root>"_s};
    const TXmlDoc doc = mv->GetTStructComp(u"inv"_s, u"field"_s);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Xml(), u"<root><comp name=\"docno\" type=\"field\"/></root>"_s);
    ASSERT_EQ(peer.qvsCalls().size(), 1);
    EXPECT_EQ(peer.qvsCalls()[0].operation, u"GetTStructComp"_s);
    EXPECT_TRUE(peer.qvsRequests().last().contains(u"<name>inv</name><cname>field</cname>"_s))
        << peer.qvsRequests().last().toStdString();
    EXPECT_FALSE(traced.contains(u">>Calling GetTStructComp webservice"_s));
    EXPECT_TRUE(ui->Shown().isEmpty());

    // Tracing on, an error answer: its text shown, the lines after it traced, no document.
    traceOn();
    answers = {u"<error>No form</error>\nline 1\nline 2"_s};
    EXPECT_FALSE(mv->GetTStructComp(u"inv"_s, u"field"_s));
    // With tracing on the message itself is shown, and the lines after it go to the trace instead.
    EXPECT_EQ(ui->Shown(), QStringList({u"No form"_s}));
    // Only the last two entries are compared, so anything traced earlier in the call does not
    // matter.
    EXPECT_EQ(traced.mid(traced.size() - 2), QStringList({u"line 1"_s, u"line 2"_s}));
    EXPECT_FALSE(traced.contains(u"No form"_s));
    // An answer that is not XML raises.
    answers = {u"<root><comp>"_s};
    EXPECT_THROW(mv->GetTStructComp(u"inv"_s, {}), Exception);
}

TEST_F(RemoteRequests, SecondServerAnswersAreMergedIntoTheFirst) {
    // Equal addresses: one request.
    answers = {u"<root><a>1</a></root>"_s};
    // The session starts with the data and structure addresses equal, so nothing is repeated.
    mv->GetPrintForms(u"sales"_s);
    EXPECT_EQ(peer.qvsCalls().size(), 1);

    // From here on each of these reads goes out twice, and takes two answers from the queue: the
    // first server's, then the second's.
    separateStructureServer();
    answers = {u"<root><a>1</a><b>1</b></root>"_s, u"<root><b>2</b><c x=\"1\">2</c><c>3</c></root>"_s};
    TXmlDoc doc = mv->GetPrintForms(u"sales"_s);
    // Merge by name: <b> keeps the first server's 1, and <c> is new, so it is added. The second
    // <c> then finds the name taken and is dropped. The added node comes without its attribute x.
    EXPECT_EQ(doc->Xml(), u"<root><a>1</a><b>1</b><c>2</c></root>"_s);
    // The repeat extends the first request instead of building a new one, hence the parameter
    // twice.
    EXPECT_EQ(peer.qvsRequests().last(), root() + u"><sname>sales</sname><sname>sales</sname></root>"_s);

    // Sections: a name both hold twice, first answer first; what only the second holds is not taken.
    answers = {u"<root><tstructs><inv>1</inv><po>1</po></tstructs><iviews><v>1</v></iviews></root>"_s,
               u"<root><tstructs><inv>2</inv><so>2</so></tstructs><lviews><l>2</l></lviews></root>"_s};
    doc = mv->GetAllStructDTime();
    // Merge by section: inv is in both tstructs, so the second one is appended after po. The
    // second server's so and its whole lviews section have no counterpart in the first answer and
    // are left out; iviews stays as it was.
    EXPECT_EQ(doc->Xml(),
              u"<root><tstructs><inv>1</inv><po>1</po><inv>2</inv></tstructs><iviews><v>1</v></iviews></root>"_s);

    // An error in the repeat's answer raises.
    answers = {u"<root/>"_s, u"<error>structure server down</error>"_s};
    // The first answer is sound here, yet it is not returned alone when the second server reports
    // an error.
    EXPECT_THROW(mv->GetAllWorkFlowTStructs(), Exception);
}

TEST_F(RemoteRequests, StructureReadsAreServedFromTheCacheOnceWritten) {
    answers = {u"<root name=\"inv\" caption=\" Invoice \"><f1/></root>"_s};
    TXmlDoc doc = mv->GetStructure(u"iviews"_s, u"inv"_s, u"Invoice"_s, {});
    EXPECT_EQ(mv->GetStructName, u"inv"_s);
    EXPECT_EQ(mv->GetStructCaption, u"Invoice"_s);
    // ReadLocal tells where the latest structure came from: false after a service read, true once
    // the cache file has served it.
    EXPECT_FALSE(mv->ReadLocal());
    EXPECT_TRUE(QFile::exists(dir.file(u"Structures/acct/inv.iviews"_s)));
    EXPECT_FALSE(QFile::exists(dir.file(u"Structures/acct/inv.xml"_s)));

    doc = mv->GetStructure(u"iviews"_s, u"inv"_s, u"Invoice"_s, {});
    // Still one call in all, so the second read never reached the service.
    EXPECT_EQ(peer.qvsCalls().size(), 1);
    EXPECT_TRUE(mv->ReadLocal());
    EXPECT_TRUE(doc->DocumentElement().FindChild(u"f1"_s));

    // An empty root is asked for once more; list views go by the session's user.
    answers = {u"<root/>"_s, u"<root><col/></root>"_s};
    mv->GetStructure(u"lviews"_s, u"lv"_s, {}, {}, u"someone"_s);
    // One call from the iviews read plus two here: the empty root and its repeat.
    ASSERT_EQ(peer.qvsCalls().size(), 3);
    const QString uname = u"<uname>ann</uname>"_s;
    // Twice in one request, because the repeat appends its parameters to those already there. The
    // name is the session's "ann", not the "someone" passed in, and it also ends the cache file's
    // name.
    EXPECT_EQ(peer.qvsRequests().last().count(uname), 2);
    EXPECT_TRUE(QFile::exists(dir.file(u"Structures/acct/lv.lviews.ann"_s)));

    // A form the service does not have: raised, nothing cached.
    answers = {u"<root/>"_s, u" <root/>\n"_s};
    // Both answers are empty roots; the blanks and line break around the second do not make it
    // count as a structure.
    try {
        mv->GetStructure(u"tstructs"_s, u"gone"_s, {}, {});
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"tstructs [gone] is not available..."_s);
    }
    EXPECT_FALSE(QFile::exists(dir.file(u"Structures/acct/gone.tstructs"_s)));
}

TEST_F(RemoteRequests, StructureSaveTakesTheServiceTimeOrRaises) {
    XmlDocument doc;
    doc.LoadFromXml(u"<root readonly=\"t\"><f/></root>"_s);
    // The time follows "done" directly, without a separator, and is taken over as updatedon.
    answers = {u"done2026-12-14 09:30:00"_s};
    mv->SetStructure(u"iviews"_s, u"v2"_s, {}, doc, false);
    // The save changes the caller's own document: updatedon is set, the empty caption falls back
    // to the name v2, and readonly is removed.
    const XmlNode saved = doc.DocumentElement();
    EXPECT_EQ(saved.Attribute(u"updatedon"_s), u"2026-12-14 09:30:00"_s);
    EXPECT_EQ(saved.Attribute(u"caption"_s), u"v2"_s);
    EXPECT_EQ(saved.Attribute(u"readonly"_s), QString());
    EXPECT_TRUE(QFile::exists(dir.file(u"Structures/acct/v2.iviews"_s)));
    EXPECT_TRUE(peer.qvsRequests().last().startsWith(root() + u"><sname>iviews</sname><name>v2</name>"_s));

    answers = {u"not saved: locked"_s};
    // An answer need not carry an <error> tag to fail a save; this plain refusal raises as well.
    EXPECT_THROW(mv->SetStructure(u"iviews"_s, u"v3"_s, {}, doc, false), Exception);
    // A refused save must leave no cache file, or later reads would be served a structure the
    // service never stored.
    EXPECT_FALSE(QFile::exists(dir.file(u"Structures/acct/v3.iviews"_s)));
}

TEST_F(RemoteRequests, OversizedOrUnreachableAnswersRaise) {
    // The answer below is well-formed but 213 characters long (6 + 200 + 7), so the limit of 100
    // is what makes it raise.
    mv->Transport().MaxAnswerChars = 100;
    answers = {u"<root>"_s + QString(200, u'x') + u"</root>"_s};
    EXPECT_THROW(mv->ExecSQL(u"select 1"_s, {}, {}, true), Exception);
    // A loopback port where no service is expected to listen, so the request fails before there is
    // any answer to read.
    gf().dataURL = u"127.0.0.1:1"_s;
    EXPECT_THROW(mv->GetAllImages(), Exception);
}

}  // namespace
