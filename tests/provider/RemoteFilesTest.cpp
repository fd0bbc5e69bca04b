// Thin-client requests that carry files (uploads before the request, downloads after it, files
// in pieces) and the requests of print forms, trees, roles, users, imports, tasks, versions,
// sequences and workflows, against the loopback QVS service; and the file transfers against a
// raw loopback server that fails them (HTTP error, SOAP fault, cut-off answer, error answer).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "RemoteSession.h"
#include "TStringList.h"

using namespace Qt::StringLiterals;

namespace {

class RemoteFiles : public providertest::RemoteSession {
protected:
    // Answers by operation, in order; the peer's own file service when an operation has none.
    QMap<QString, QStringList> answers;

    void SetUp() override {
        startSession([this](const ThinClientPeer::QvsCall& c) -> std::optional<QString> {
            QStringList& queue = answers[c.operation];
            if (queue.isEmpty()) return std::nullopt;
            return queue.takeFirst();
        });
    }
    static QByteArray randomBytes(int n) {
        QByteArray b(n, Qt::Uninitialized);
        for (char& c : b) c = char(QRandomGenerator::global()->bounded(256));
        return b;
    }
};

TEST_F(RemoteFiles, FilesTravelByteForByteWholeAndInPieces) {
    const QByteArray bytes = randomBytes(70001);
    dir.write(u"a.bin"_s, bytes);
    EXPECT_EQ(mv->UploadFile(u"temp"_s, dir.file(u"a.bin"_s)), u"srv-a.bin"_s);
    EXPECT_EQ(peer.file(u"srv-a.bin"_s), bytes);
    EXPECT_EQ(peer.qvsRequests().last(),
              u"<root mvrapp=\"acct\" session=\"S-9f3a\" trace=\"false\"><sname>temp</sname><filename>a.bin</filename></root>"_s);

    mv->DownLoadFile(u"srv-a.bin"_s, dir.file(u"temp/whole.bin"_s));
    EXPECT_EQ(dir.read(u"temp/whole.bin"_s), bytes);

    // Pieces of 1,000 bytes: 71 pieces, the file as sent; a name with a "." goes to the
    // application's structure folder, one without to temp/, never outside either.
    peer.setPieceBytes(1000);
    EXPECT_EQ(mv->DownLoad(u"srv-a.bin"_s, u"..\\..\\report.xml"_s), dir.file(u"Structures/acct/report.xml"_s));
    EXPECT_EQ(dir.read(u"Structures/acct/report.xml"_s), bytes);
    EXPECT_EQ(operations().count(u"DownLoad"_s), 71);
    EXPECT_EQ(peer.qvsCalls().last().params.value(u"startbyte"_s), u"70000"_s);
    EXPECT_EQ(mv->DownLoad(u"srv-a.bin"_s, u"C:\\x\\report"_s), dir.file(u"temp/report"_s));
    EXPECT_EQ(dir.read(u"temp/report"_s), bytes);

    // Nothing received: an empty file, an existing one emptied.
    mv->DownLoadFile(u"unknown"_s, dir.file(u"temp/whole.bin"_s));
    EXPECT_TRUE(QFile::exists(dir.file(u"temp/whole.bin"_s)));
    EXPECT_EQ(dir.read(u"temp/whole.bin"_s).size(), 0);
    // An empty file is sent as no bytes; a missing one is not sent at all.
    dir.write(u"empty.bin"_s, {});
    mv->UploadFile(u"temp"_s, dir.file(u"empty.bin"_s));
    EXPECT_TRUE(peer.file(u"srv-empty.bin"_s).isEmpty());
    const int calls = int(peer.qvsCalls().size());
    traced.clear();
    EXPECT_THROW(mv->UploadFile(u"temp"_s, dir.file(u"missing.bin"_s)), Exception);
    EXPECT_EQ(peer.qvsCalls().size(), calls);
    EXPECT_TRUE(traced.isEmpty());
}

TEST_F(RemoteFiles, DamagedPiecesAreErrorsAndLeaveNoFile) {
    const QStringList damaged = {u"abc"_s, u"------"_s + QString(30004, u'A'), u"*-----%%%%"_s, u"------"_s};
    for (const QString& piece : damaged) {
        SCOPED_TRACE(piece.left(20).toStdString());
        answers[u"DownLoad"_s] = {piece};
        EXPECT_THROW(mv->DownLoad(u"srv-x"_s, u"x.xml"_s), Exception);
        EXPECT_FALSE(QFile::exists(dir.file(u"Structures/acct/x.xml"_s)));
    }
    // A name of the service's that would leave its folder.
    answers[u"CreatePDF"_s] = {u"..,"_s};
    EXPECT_THROW(mv->CreatePDF(u"inv"_s, u"f"_s, u"x"_s, dir.file(u"out/"_s), 4, nullptr), Exception);
}

TEST_F(RemoteFiles, TwinsSendTheirRequestsAndFetchWhatTheAnswersName) {
    // Attachments: uploaded with "printprops", then the request names the service's copy.
    dir.write(u"Scan.PDF"_s, "pdf");
    mv->SetAttachments(u"attach"_s, u"42"_s, dir.file(u"Scan.PDF"_s));
    EXPECT_EQ(operations().mid(0, 2), QStringList({u"UploadFile"_s, u"SetAttachments"_s}));
    EXPECT_TRUE(peer.qvsRequests()[0].contains(u"<sname>printprops</sname>"_s));
    EXPECT_EQ(peer.qvsRequests()[1],
              head() + u" trace=\"false\"><sname>attach</sname><name>Scan.PDF</name><filename>srv-Scan.PDF</filename>"
                       "<recordid>42</recordid><recid>42-Scan.PDF</recid></root>"_s);

    // Viewing: the key in lower case, the name as given; the file lands in temp/.
    peer.putFile(u"srv-view"_s, "attached bytes");
    answers[u"ViewAttachment"_s] = {u"srv-view"_s};
    EXPECT_EQ(mv->ViewAttachment(u"attach"_s, u"42"_s, u"Scan.PDF"_s), dir.file(u"temp/Scan.PDF"_s));
    EXPECT_TRUE(peer.qvsRequests().last().contains(u"<pname>42-scan.pdf</pname><fname>Scan.PDF</fname>"_s));
    EXPECT_EQ(dir.read(u"temp/Scan.PDF"_s), "attached bytes");

    // Roles without a file: no upload, an empty file name.
    const int before = int(peer.qvsCalls().size());
    mv->SetRoles(u"mvroles"_s, {}, u"clerk"_s);
    EXPECT_EQ(peer.qvsCalls().size(), before + 1);
    EXPECT_TRUE(peer.qvsRequests().last().endsWith(u"<sname>mvroles</sname><name>clerk</name><filename/></root>"_s));

    // A PDF per record, each file the answer names fetched into the caller's folder.
    peer.putFile(u"a.pdf"_s, "A");
    peer.putFile(u"b.pdf"_s, "B");
    answers[u"CreatePDF"_s] = {u"a.pdf,b.pdf,"_s};
    TStringList ids;
    ids.Add(u"10"_s);
    ids.Add(u"11"_s);
    EXPECT_EQ(mv->CreatePDF(u"inv"_s, u"form1"_s, u"inv.pdf"_s, dir.file(u"out/"_s), 42, &ids), u"a.pdf,b.pdf,"_s);
    EXPECT_TRUE(peer.qvsRequests().last().endsWith(
        u"<recordid>42</recordid><recidlist><l1>10</l1><l2>11</l2></recidlist></root>"_s));
    EXPECT_EQ(dir.read(u"out/a.pdf"_s), "A");
    EXPECT_EQ(dir.read(u"out/b.pdf"_s), "B");

    // A template nobody stores: asked twice, and no empty file stands for it afterwards.
    const int beforeTemplate = int(peer.qvsCalls().size());
    mv->GetPrintTemplate(u"printprops"_s, u"inv"_s, u"inv.docx"_s);
    EXPECT_EQ(operations().mid(beforeTemplate), QStringList({u"GetPrintTemplate"_s, u"GetPrintTemplate"_s}));
    EXPECT_FALSE(QFile::exists(dir.file(u"docs/inv.docx"_s)));
    // A picture the catalogue does not have: "" and no file.
    EXPECT_EQ(mv->DownloadImage(u"logo.png"_s), QString());
    EXPECT_FALSE(QFile::exists(dir.file(u"images/logo.png"_s)));
}

TEST_F(RemoteFiles, RequestsKeepTheirAttributeOrderAndAnswerHandling) {
    const QString t = u" trace=\"false\""_s;
    mv->RemoteSetPrefix(u"inv"_s, u"docno"_s, u"IN"_s);
    EXPECT_EQ(peer.qvsRequests().last(), head() + u" transid=\"inv\" fieldname=\"docno\" prefix=\"IN\""_s + t + u"/>"_s);
    XmlDocument wf;
    wf.LoadFromXml(u"<flow><step n=\"1\"/></flow>"_s);
    mv->RemoteSaveWorkflow(u"wf1"_s, u"Approval"_s, wf);
    EXPECT_EQ(peer.qvsRequests().last(),
              head() + t + u" wfname=\"wf1\" wfcaption=\"Approval\"><workxml><flow><step n=\"1\"/></flow></workxml></root>"_s);
    EXPECT_TRUE(traced.contains(u">>Calling SaveWorkFlow"_s));
    mv->remoteupdateversion();
    XmlDocument pages;
    pages.LoadFromXml(u"<pages/>"_s);
    mv->RemoteUpdatePageOrder(pages.DocumentElement());
    EXPECT_EQ(operations().mid(operations().size() - 2), QStringList({u"UpdateVersion"_s, u"UpdatePageOrder"_s}));
    EXPECT_EQ(peer.qvsRequests().last(), head() + u" fileverno=\"\" appverno=\"\" exeverno=\"\""_s + t + u"><pages/></root>"_s);
    EXPECT_EQ(traced.count(u">>Calling Update Version webservice"_s), 2);

    // Moving and sorting nodes show an error answer and raise nothing.
    answers[u"MoveNode"_s] = {u"<error>Node is locked</error>"_s};
    mv->MoveNode(3, 1, 2, 42, u"n"_s, u"g"_s, u"inv"_s, u"pt"_s, u"pf"_s, u"tree"_s);
    EXPECT_EQ(ui->Shown().value(0), u"Node is locked"_s);
    EXPECT_TRUE(peer.qvsRequests().last().contains(
        u"<treeid>3</treeid><parent>1</parent><newparent>2</newparent><recordid>42</recordid>"_s));

    // Imports and tasks: checked before any request; a task's error is shown, its answer returned.
    const int calls = int(peer.qvsCalls().size());
    EXPECT_EQ(mv->RemoteCsvImport(u"a.csv"_s, XmlNode()), QString());
    EXPECT_EQ(ui->Shown().value(1), u"Parameters for CSV Import not defined properly..."_s);
    EXPECT_EQ(peer.qvsCalls().size(), calls);
    XmlDocument task;
    task.LoadFromXml(u"<t><a>1</a><b>2</b><c/></t>"_s);
    answers[u"EvalUserDefinedTask"_s] = {u"note~<error>bad</error>"_s, u"abc"_s};
    EXPECT_EQ(mv->RemoteUserDefinedTask(task.DocumentElement()), QString());
    EXPECT_EQ(ui->Shown().value(2), u"bad"_s);
    EXPECT_EQ(mv->RemoteUserDefinedTask(task.DocumentElement()), u"abc"_s);
    EXPECT_EQ(peer.qvsRequests().last(), head() + t + u"><a>1</a><b>2</b></root>"_s);

    // The PDF forms of two servers merged: a name both hold keeps the first answer's caption.
    separateStructureServer();
    answers[u"GetPDFs"_s] = {u"<root><inv>First</inv></root>"_s, u"<root><inv>Second</inv><po>PO</po></root>"_s};
    EXPECT_EQ(mv->GetPDFs(u"inv"_s)->Xml(), u"<root><inv>First</inv><po>PO</po></root>"_s);
    EXPECT_TRUE(peer.qvsRequests().last().endsWith(u"<stransid>inv</stransid><stransid>inv</stransid></root>"_s));

    // A picture the service did not store raises, the upload having gone first.
    dir.write(u"p.pdf"_s, "x");
    answers[u"SavePDFImage"_s] = {u"<error>disk full</error>"_s};
    EXPECT_THROW(mv->SavePDFImages(u"img1"_s, u"pdf1"_s, dir.file(u"p.pdf"_s)), Exception);
    EXPECT_TRUE(QFile::exists(dir.file(u"p.pdf"_s)));
}

}  // namespace

// ---- faults at the wire: a loopback server speaking raw HTTP in place of the service ----

namespace {

// What the service does to the one call that fails.
enum class Fault { HttpError, SoapFault, CutOff, CutEnvelope, CutBase64, ErrorAnswer };

const char* faultName(Fault f) {
    switch (f) {
    case Fault::HttpError: return "HttpError";
    case Fault::SoapFault: return "SoapFault";
    case Fault::CutOff: return "CutOff";
    case Fault::CutEnvelope: return "CutEnvelope";
    case Fault::CutBase64: return "CutBase64";
    case Fault::ErrorAnswer: return "ErrorAnswer";
    }
    return "";
}

// The words each fault's exception carries.
QString faultWords(Fault f) {
    switch (f) {
    case Fault::HttpError: return u"Service Unavailable (503)"_s;
    case Fault::SoapFault: return u"disk full"_s;
    case Fault::CutOff: return u"partial"_s;
    case Fault::CutEnvelope: return u"Invalid SOAP response"_s;
    case Fault::CutBase64: return u"not base64"_s;
    case Fault::ErrorAnswer: return u"quota exceeded"_s;
    }
    return {};
}

class RemoteFileFaults : public RemoteFiles {
protected:
    testsupport::LoopbackPeer wire;
    QByteArray faultOp;   // the operation whose faultAt-th call fails
    int faultAt = 1;
    Fault fault = Fault::HttpError;
    QMap<QByteArray, int> seen;
    QByteArray served = randomBytes(2500);

    void SetUp() override {
        RemoteFiles::SetUp();
        wire.answer = [this](const testsupport::Request& r) -> std::optional<QByteArray> { return respond(r); };
        gf().dataURL = gf().structURL = wire.base().mid(7).chopped(1);
    }
    static QByteArray operationOf(const testsupport::Request& r) {
        QByteArray action = r.headers.value("soapaction");
        action.replace('"', "");
        return action.mid(action.indexOf('#') + 1);
    }
    static QByteArray envelopeOf(const QByteArray& op, const QByteArray& type, const QString& text) {
        return testsupport::envelope("<NS1:" + op + "Response xmlns:NS1=\"urn:uQVS-QVS\"><return xsi:type=\"" + type +
                                     "\">" + text.toHtmlEscaped().toUtf8() + "</return></NS1:" + op + "Response>");
    }
    // The service's own answers: the stored name of an upload, the bytes of `served` whole or
    // in pieces of 1,000 bytes, and nothing for the other requests.
    QString goodText(const QByteArray& op, const testsupport::Request& r) const {
        if (op == "UploadFile") return u"srv-up"_s;
        if (op == "CreatePDF") return u"a.pdf,b.pdf,"_s;
        if (op == "DownloadFile") return QString::fromLatin1(served.toBase64());
        if (op == "DownLoad") {
            const qsizetype at = r.body.indexOf("<startbyte");
            const int start = r.body.mid(r.body.indexOf('>', at) + 1).split('<').value(0).toInt();
            const QByteArray piece = served.mid(start, 1000);
            return (start + piece.size() >= served.size() ? u"*-----"_s : u"------"_s) + QString::fromLatin1(piece.toBase64());
        }
        return {};
    }
    QByteArray respond(const testsupport::Request& r) {
        const QByteArray op = operationOf(r);
        const QByteArray type = op == "DownloadFile" ? "xsd:base64Binary" : "xsd:string";
        const QByteArray good = envelopeOf(op, type, goodText(op, r));
        if (op != faultOp || ++seen[op] != faultAt) return testsupport::httpResponse("200 OK", good);
        switch (fault) {
        case Fault::HttpError: return testsupport::httpResponse("503 Service Unavailable", "busy");
        case Fault::SoapFault:
            return testsupport::httpResponse(
                "500 Internal Server Error",
                testsupport::envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>disk full"
                                      "</faultstring></SOAP-ENV:Fault>"));
        case Fault::CutOff: {   // the head promises the whole answer; the line drops halfway
            const QByteArray whole = testsupport::httpResponse("200 OK", good);
            return whole.left(whole.indexOf("\r\n\r\n") + 4 + good.size() / 2);
        }
        case Fault::CutEnvelope: return testsupport::httpResponse("200 OK", good.left(good.size() / 2));
        case Fault::CutBase64:   // a sound envelope whose Base64 text lost its last three characters
            return testsupport::httpResponse("200 OK", envelopeOf(op, type, goodText(op, r).chopped(3)));
        case Fault::ErrorAnswer:
            return testsupport::httpResponse("200 OK", envelopeOf(op, type, u"<error>quota exceeded</error>"_s));
        }
        return {};
    }
    QStringList operationsOnTheWire() const {
        QStringList ops;
        for (const testsupport::Request& r : wire.requests()) ops.append(QString::fromLatin1(operationOf(r)));
        return ops;
    }
};

TEST_F(RemoteFileFaults, AFailedUploadRaisesAndTheRequestThatNeedsItIsNeverSent) {
    dir.write(u"Scan.PDF"_s, "pdf");
    faultOp = "UploadFile";
    for (Fault f : {Fault::HttpError, Fault::SoapFault, Fault::CutOff, Fault::CutEnvelope, Fault::ErrorAnswer}) {
        SCOPED_TRACE(faultName(f));
        fault = f;
        seen.clear();
        const int before = int(wire.requests().size());
        const QString error = testsupport::errorMessageOf<Exception>(
            [&] { mv->SetAttachments(u"attach"_s, u"42"_s, dir.file(u"Scan.PDF"_s)); });
        EXPECT_TRUE(error.contains(faultWords(f))) << error.toStdString();
        EXPECT_EQ(operationsOnTheWire().mid(before), QStringList({u"UploadFile"_s}));
    }
    // The same upload with a sound answer goes on to its own request.
    faultOp.clear();
    mv->SetAttachments(u"attach"_s, u"42"_s, dir.file(u"Scan.PDF"_s));
    EXPECT_EQ(operationsOnTheWire().mid(operationsOnTheWire().size() - 2),
              QStringList({u"UploadFile"_s, u"SetAttachments"_s}));
}

TEST_F(RemoteFileFaults, AFailedDownloadRaisesAndLeavesTheFileThatWasThere) {
    const Fault faults[] = {Fault::HttpError, Fault::SoapFault, Fault::CutOff, Fault::CutEnvelope, Fault::CutBase64};
    for (Fault f : faults) {
        SCOPED_TRACE(faultName(f));
        fault = f;
        // Whole: the service's answer never reaches the file.
        faultOp = "DownloadFile";
        faultAt = 1;
        seen.clear();
        dir.write(u"temp/kept.bin"_s, "earlier copy");
        const QString whole = testsupport::errorMessageOf<Exception>(
            [&] { mv->DownLoadFile(u"srv-x"_s, dir.file(u"temp/kept.bin"_s)); });
        EXPECT_TRUE(whole.contains(faultWords(f), Qt::CaseInsensitive)) << whole.toStdString();
        EXPECT_EQ(dir.read(u"temp/kept.bin"_s), "earlier copy");

        // In pieces: the third of three fails; neither a part of the new file nor an emptied
        // old one is left.
        faultOp = "DownLoad";
        faultAt = 3;
        seen.clear();
        dir.write(u"Structures/acct/kept.xml"_s, "earlier copy");
        const QString pieces = testsupport::errorMessageOf<Exception>(
            [&] { mv->DownLoad(u"srv-x"_s, u"kept.xml"_s); });
        EXPECT_TRUE(pieces.contains(faultWords(f), Qt::CaseInsensitive)) << pieces.toStdString();
        EXPECT_EQ(dir.read(u"Structures/acct/kept.xml"_s), "earlier copy");
        EXPECT_EQ(QDir(dir.file(u"Structures/acct"_s)).entryList(QDir::Files), QStringList({u"kept.xml"_s}));
    }
    // A PDF per record: the first fetch failing ends the fetches; the second file is not asked for.
    faultOp = "DownloadFile";
    faultAt = 1;
    fault = Fault::HttpError;
    seen.clear();
    const int beforePdf = int(wire.requests().size());
    EXPECT_THROW(mv->CreatePDF(u"inv"_s, u"form1"_s, u"inv.pdf"_s, dir.file(u"out/"_s), 42, nullptr), Exception);
    EXPECT_EQ(operationsOnTheWire().mid(beforePdf), QStringList({u"CreatePDF"_s, u"DownloadFile"_s}));
    EXPECT_FALSE(QFile::exists(dir.file(u"out/a.pdf"_s)));

    // Sound answers replace both files whole.
    faultOp.clear();
    mv->DownLoadFile(u"srv-x"_s, dir.file(u"temp/kept.bin"_s));
    EXPECT_EQ(dir.read(u"temp/kept.bin"_s), served);
    EXPECT_EQ(mv->DownLoad(u"srv-x"_s, u"kept.xml"_s), dir.file(u"Structures/acct/kept.xml"_s));
    EXPECT_EQ(dir.read(u"Structures/acct/kept.xml"_s), served);

    // A local write that fails (here the process's file size limit, as a full disk would) raises
    // and leaves the earlier file too, whole or in pieces.
    dir.write(u"temp/kept.bin"_s, "earlier copy");
    dir.write(u"Structures/acct/kept.xml"_s, "earlier copy");
    {
        const testsupport::FileSizeLimit full(1500);   // below the 2,500 bytes served
        const QString whole = testsupport::errorMessageOf<Exception>(
            [&] { mv->DownLoadFile(u"srv-x"_s, dir.file(u"temp/kept.bin"_s)); });
        const QString pieces = testsupport::errorMessageOf<Exception>([&] { mv->DownLoad(u"srv-x"_s, u"kept.xml"_s); });
        EXPECT_TRUE(whole.startsWith(u"Cannot write file"_s)) << whole.toStdString();
        EXPECT_TRUE(pieces.startsWith(u"Cannot write file"_s)) << pieces.toStdString();
    }
    EXPECT_EQ(dir.read(u"temp/kept.bin"_s), "earlier copy");
    EXPECT_EQ(dir.read(u"Structures/acct/kept.xml"_s), "earlier copy");
    EXPECT_EQ(QDir(dir.file(u"temp"_s)).entryList(QDir::Files), QStringList({u"kept.bin"_s}));

    // A folder that does not exist is not made: the download raises once the answer is in.
    const int before = int(wire.requests().size());
    EXPECT_THROW(mv->DownLoadFile(u"srv-x"_s, dir.file(u"nowhere/x.bin"_s)), Exception);
    EXPECT_EQ(wire.requests().size(), before + 1);
    EXPECT_FALSE(QDir(dir.file(u"nowhere"_s)).exists());
}

TEST_F(RemoteFileFaults, TheWireCarriesTheFileAndItsNameAsSent) {
    QByteArray every;
    for (int i = 0; i < 256; ++i) every += char(i);
    const QString name = u"R&D \"Q1\" <é>.bin"_s;
    dir.write(name, every);
    EXPECT_EQ(mv->UploadFile(u"temp"_s, dir.file(name)), u"srv-up"_s);
    ASSERT_EQ(wire.requests().size(), 1);
    const testsupport::Request r = wire.requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/scripts/QVS.exe/soap/QVS");
    EXPECT_EQ(r.headers.value("soapaction"), "\"urn:uQVS-QVS#UploadFile\"");
    EXPECT_TRUE(r.headers.value("content-type").startsWith("text/xml")) << r.headers.value("content-type").toStdString();
    // The bytes as Base64, the request text escaped once more for the envelope.
    EXPECT_TRUE(r.body.contains("<bArray xsi:type=\"xsd:base64Binary\">" + every.toBase64() + "</bArray>"));
    const QString request = u"<root mvrapp=\"acct\" session=\"S-9f3a\" trace=\"false\"><sname>temp</sname>"
                            "<filename>R&amp;D \"Q1\" &lt;é&gt;.bin</filename></root>"_s;
    EXPECT_TRUE(r.body.contains("<S xsi:type=\"xsd:string\">" + request.toHtmlEscaped().toUtf8() + "</S>"))
        << r.body.toStdString();
}

}  // namespace
