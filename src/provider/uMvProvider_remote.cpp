// TMvProvider: the thin-client request envelope, the answer handlings, the repeat on the second
// server with its merges, and the twins of the structure, catalogue, SQL, schema and data
// operations.
#include <QFile>
#include <QRegularExpression>

#include "RemoteTransport.h"
#include "UiServices.h"
#include "uCompress.h"
#include "uMvProvider.h"

namespace {

// An answer that begins with these seven characters is an error. The test is case-sensitive and
// looks at the start only, and the head has to be cut off before errorText reads the message.
const QString kErrorHead = QStringLiteral("<error>");

QString yesNo(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

}   // namespace

// The transport is made at the first request and then kept, so a provider that never calls the
// service never builds one. Use this method and not transport_, which is null until then.
TRemoteTransport& TMvProvider::Transport() {
    if (!transport_) transport_ = std::make_unique<TRemoteTransport>(gf());
    return *transport_;
}

// ---- the envelope ----

void TMvProvider::setEnvelope(XmlNode root, const Attrs& before, const Attrs& after) const {
    // The attributes are set in a fixed sequence: application and session, the caller's before
    // list, the trace flag, the caller's after list. RemoteLoadData passes its transid in after,
    // remoteupdateversion its fileverno in before.
    root.SetAttribute(QStringLiteral("mvrapp"), gf().AppName);
    root.SetAttribute(QStringLiteral("sessionid"), gf().SessionId);
    for (const auto& [name, value] : before) root.SetAttribute(name, value);
    root.SetAttribute(QStringLiteral("trace"), yesNo(gf().DoDebug && gf().DoDebug->Active()));
    for (const auto& [name, value] : after) root.SetAttribute(name, value);
}

// One child is added per pair, in the order of the list. Nothing looks for an element of the same
// name first, so a second call on the same root adds to what the first one left there.
void TMvProvider::addElements(XmlNode root, const Attrs& args) {
    for (const auto& [name, value] : args) root.AddChild(name).SetText(value);
}

// Each call starts from an empty root and replaces the document that doc held. The caller needs
// both results: the root to add nodes to, and doc to pass to send.
XmlNode TMvProvider::newRequest(std::shared_ptr<XmlDocument>& doc, const Attrs& args, const Attrs& before,
                                const Attrs& after) {
    doc = std::make_shared<XmlDocument>();
    doc->LoadFromXml(QStringLiteral("<root></root>"));
    XmlNode root = doc->DocumentElement();
    setEnvelope(root, before, after);
    addElements(root, args);
    return root;
}

QString TMvProvider::maskedRequest(const QString& request) {
    // The session id lets whoever reads it act as the session: a trace never holds it.
    static const QRegularExpression id(QStringLiteral(R"(\b(sessionid|session)="[^"]*")"));
    // Only a copy is masked, so the text that is sent keeps the real id. sessionid="ab12" becomes
    // sessionid="***"; \1 puts back whichever of the two attribute names matched, session being
    // the one UploadFile writes.
    QString masked = request;
    masked.replace(id, QStringLiteral(R"(\1="***")"));
    return masked;
}

// The raw answer is returned without any test for an error, so each caller has to follow with the
// answer handling that suits it.
QString TMvProvider::send(const QString& name, const XmlDocument& doc, const RequestOptions& o) {
    const QString text = doc.Xml();
    // With ownText the request text goes to the caller's string and xmlstg keeps its earlier
    // value, as RemoteSortNode and taskRequest need; otherwise xmlstg holds the request sent last.
    if (o.ownText) *o.ownText = text;
    else xmlstg = text;
    // noTrace drops the calling line only; traceRequest is tested separately and would still write
    // the masked request.
    if (!o.noTrace)
        trace(o.traceLine.isEmpty() ? QStringLiteral(">>Calling ") + name + QStringLiteral(" webservice") : o.traceLine);
    if (o.traceRequest) trace(maskedRequest(text));
    return Transport().Send(name, text,
                            o.structureServer ? TRemoteTransport::Server::Structure : TRemoteTransport::Server::Data,
                            o.operation, o.extra);
}

// ---- answers ----

void TMvProvider::DebugMessage(const QString& s) {
    QString t = s;
    if (t.startsWith(kErrorHead)) {
        t.remove(0, kErrorHead.size());
        const qsizetype gt = t.indexOf(u'>');
        t.remove(0, gt >= 0 ? gt + 2 : 1);
    }
    QString line;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == u'\r' || c == u'\n') {
            trace(line);
            line.clear();
            // CR LF counts as one break, so "a\r\nb" gives two lines, while "a\n\nb" gives three
            // with an empty one in the middle.
            if (c == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty()) trace(line);
}

// The head must be off already: "No rights</error>" gives "No rights". With the head still on, the
// first "<" is at 0 and the result is empty, as it is when there is no "<" at all.
QString TMvProvider::errorText(const QString& answer) {
    const qsizetype lt = answer.indexOf(u'<');
    return lt >= 0 ? answer.left(lt) : QString();
}

// The + 2 skips the ">" and the single character behind it. In "No rights</error>\nSee log" the
// ">" is at 16, so the text from 18 on, "See log", is returned.
QString TMvProvider::afterErrorTag(const QString& answerWithoutHead) {
    const qsizetype gt = answerWithoutHead.indexOf(u'>');
    return gt >= 0 ? answerWithoutHead.mid(gt + 2) : answerWithoutHead.mid(1);
}

// Tests the answer in s and throws its message if it is an error; otherwise s stays whole for the
// caller. The tracing has to come before the cut, because DebugMessage knows an error by its head.
void TMvProvider::standardAnswer() {
    if (gf().DoDebug && gf().DoDebug->Active()) DebugMessage(s);
    if (s.startsWith(kErrorHead)) {
        s.remove(0, kErrorHead.size());
        msg = errorText(s);
        throw Exception(msg);
    }
}

// For answers with a note ahead of the first "~": "2 rows~<root/>" leaves "2 rows" in msg and
// "<root/>" in s. The split must precede the error test, which looks for the head at the start of
// the proper part. Without a "~" msg is emptied, so the note of an earlier call does not linger.
void TMvProvider::splitAnswer(bool traceProper) {
    const qsizetype tilde = s.indexOf(u'~');
    if (tilde >= 0) {
        msg = s.left(tilde);
        s.remove(0, tilde + 1);
    } else {
        msg.clear();
    }
    if (gf().DoDebug && gf().DoDebug->Active()) DebugMessage(msg);
    if (traceProper) DebugMessage(s);
    if (s.startsWith(kErrorHead)) {
        s.remove(0, kErrorHead.size());
        msg = errorText(s);
        throw Exception(msg);
    }
}

// Shows an error instead of throwing it, so the caller carries on. The head is cut without a test,
// so s must be known to begin with it. With debugging on, msg is shown and the rest traced.
// Otherwise restWhenQuiet picks the text after the closing tag; without it msg is shown, unless it
// begins with "~".
void TMvProvider::showErrorAnswer(bool restWhenQuiet) {
    s.remove(0, kErrorHead.size());
    msg = errorText(s);
    s = afterErrorTag(s);
    if (gf().DoDebug && gf().DoDebug->Active()) {
        Ui().ShowMessage(msg);
        DebugMessage(s);
    } else if (restWhenQuiet) {
        Ui().ShowMessage(s);
    } else if (!msg.startsWith(u'~')) {
        Ui().ShowMessage(msg);
    }
}

// The result has a root element, so callers use it without a test. Run the error check first:
// "<error>x</error>" is well-formed XML itself and would pass as a document.
TXmlDoc TMvProvider::answerDocument(const QString& text) const {
    auto doc = std::make_shared<XmlDocument>();
    doc->LoadFromXml(text);
    if (!doc->DocumentElement()) throw Exception(QStringLiteral("The service's answer holds no document"));
    return doc;
}

// ---- the repeat on the second server ----

void TMvProvider::mergeMissingNames(XmlDocument& result, const XmlDocument& second) {
    // The first server wins: a name that result holds already is left alone, and a missing one is
    // added with its text, without attributes or children. Added names count at once, so a name
    // that occurs twice in second is taken only the first time.
    XmlNode root = result.DocumentElement();
    const XmlNode other = second.DocumentElement();
    for (int i = 0; i < other.ChildCount(); ++i) {
        const XmlNode e = other.Child(i);
        if (!root.FindChild(e.NodeName())) root.AddChild(e.NodeName()).SetText(e.TextOrEmpty());
    }
}

void TMvProvider::mergeSections(XmlDocument& result, const XmlDocument& second) {
    XmlNode root = result.DocumentElement();
    const XmlNode other = second.DocumentElement();
    for (int i = 0; i < root.ChildCount(); ++i) {
        XmlNode section = root.Child(i);
        // s is used as a work variable here, so after a section merge it no longer holds the
        // service's answer. Both answers must be parsed before the merge.
        s = section.NodeName();
        const XmlNode match = other.FindChild(s);
        if (!match) continue;
        // The count is taken beforehand because AppendCopy lengthens this same section; a live
        // count would make the loop visit its own copies. An entry is copied only if both sides
        // have its name, and entries or sections found in second alone are not taken over.
        const int held = section.ChildCount();
        for (int j = 0; j < held; ++j) {
            const XmlNode found = match.FindChild(section.Child(j).NodeName());
            if (found) section.AppendCopy(found);
        }
    }
}

TXmlDoc TMvProvider::documentRequest(const QString& name, const Attrs& args, const Attrs& repeatArgs, Merge merge,
                                     const QString& repeatName, const Attrs& before, const QString& operation) {
    // doc is a reference to the member, so newRequest fills axml or xml itself. A plain request
    // leaves the last merging request in xml untouched.
    std::shared_ptr<XmlDocument>& doc = merge == Merge::None ? axml : xml;
    XmlNode root = newRequest(doc, args, before);
    RequestOptions o;
    o.operation = operation;
    s = send(name, *doc, o);
    standardAnswer();
    TXmlDoc result = answerDocument(s);
    // With equal URLs one server holds both data and definitions, and a second request would bring
    // nothing new.
    if (merge == Merge::None || gf().structURL == gf().dataURL) return result;

    // The definitions may live on a structure server apart from the data server: the same
    // document, with the repeat's elements added, asks there, and the two answers are merged.
    setEnvelope(root, {}, {});
    // What the first request put on the root is still there. For RemoteGetAllStructures the role
    // element therefore reaches the second server too, though the repeat's list names only sname.
    addElements(root, repeatArgs);
    o.structureServer = true;
    s = send(repeatName.isEmpty() ? name : repeatName, *doc, o);
    // An error from the second server throws as well, so the first answer is never returned alone
    // as if it were complete.
    standardAnswer();
    const TXmlDoc second = answerDocument(s);
    if (merge == Merge::Section) mergeSections(*result, *second);
    else mergeMissingNames(*result, *second);
    return result;
}

void TMvProvider::structureServerStep(const QString& operation, const QString& traceName, const Attrs& args,
                                      Merge merge, XmlDocument& result) {
    // With one server for both, or a blank structure URL, there is nowhere else to ask and result
    // stays as the caller passed it.
    if (gf().structURL == gf().dataURL || gf().structURL.trimmed().isEmpty()) return;
    // The local session has no service session: the request carries the application and the
    // trace flag only.
    xml = std::make_shared<XmlDocument>();
    xml->LoadFromXml(QStringLiteral("<root></root>"));
    XmlNode root = xml->DocumentElement();
    root.SetAttribute(QStringLiteral("mvrapp"), gf().AppName);
    root.SetAttribute(QStringLiteral("trace"), yesNo(gf().DoDebug && gf().DoDebug->Active()));
    addElements(root, args);
    RequestOptions o;
    o.traceLine = QStringLiteral(">>Calling ") + traceName + QStringLiteral(" webservice");
    o.operation = operation;
    o.structureServer = true;
    s = send(traceName, *xml, o);
    standardAnswer();
    const TXmlDoc second = answerDocument(s);
    if (merge == Merge::Section) mergeSections(result, *second);
    else mergeMissingNames(result, *second);
}

// For answers that are plain text. Because an error answer throws here, the members that drop the
// returned text still report a failure.
QString TMvProvider::textRequest(const QString& name, const Attrs& args, const Attrs& after) {
    newRequest(axml, args, {}, after);
    s = send(name, *axml, {});
    standardAnswer();
    return s;
}

// ---- structures ----

TXmlDoc TMvProvider::RemoteGetStructure(const QString& sname, const QString& name, const QString& caption,
                                        const QString& purpose, const QString& uname) {
    Q_UNUSED(purpose);
    // Reset first, so that a call which ends in the service or throws does not keep the true of an
    // earlier cache hit.
    readlocal = false;
    const QString user = sname == u"lviews" ? gf().username : uname;
    const QString folder = StructureCacheFolder();
    // The cache name keeps kinds and users apart: "inv", "tstructs" and user "amy" make
    // "inv.tstructs.amy", or "inv.tstructs" without a user, before StructureFileName is applied.
    const QString cacheFile =
        folder + StructureFileName(name + u'.' + sname + (user.isEmpty() ? QString() : u'.' + user));
    const QString workFile = folder + StructureFileName(name + QStringLiteral(".xml"));

    if (QFile::exists(cacheFile)) {
        TXmlDoc doc;
        try {
            TCompress().DecompressFile(cacheFile, workFile);
            if (QFile::exists(workFile)) {
                doc = std::make_shared<XmlDocument>();
                doc->LoadFromFile(workFile);
                QFile::remove(workFile);
            }
            readlocal = true;
            return doc;
        } catch (const Exception& e) {
            // A damaged cache file: the service is asked and the file written anew.
            QFile::remove(workFile);
            logError(QStringLiteral("RemoteGetStructure"), e.Message());
        }
    }

    TXmlDoc result;
    if (name == u"pageorder") {
        result = RemoteGetAllStructures(QStringLiteral("mvpages"));
    } else {
        const Attrs args = {{QStringLiteral("sname"), sname},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("caption"), caption},
                            {QStringLiteral("uname"), user}};
        XmlNode root = newRequest(xml, args);
        s = send(QStringLiteral("GetStructure"), *xml, {});
        splitAnswer(false);
        result = answerDocument(s);
        const XmlNode answerRoot = result->DocumentElement();
        if (answerRoot.ChildCount() == 0 && answerRoot.TextOrEmpty().isEmpty()) {
            setEnvelope(root, {}, {});
            addElements(root, args);
            s = send(QStringLiteral("GetStructure"), *xml, {});
            splitAnswer(false);
            result = answerDocument(s);
        }
    }
    // This stands before storeCacheFile so that an empty answer for these three kinds is reported
    // and not first written to the cache, where the next call would find it.
    if (result->Xml().trimmed() == u"<root/>" &&
        (sname == u"tstructs" || sname == u"iviews" || sname == u"lviews"))
        raiseNotAvailable(sname, name);
    storeCacheFile(*result, workFile, cacheFile);
    return result;
}

TXmlDoc TMvProvider::RemoteGetAllStructures(const QString& sname) {
    return documentRequest(QStringLiteral("GetAllStructure"),
                           {{QStringLiteral("sname"), sname}, {QStringLiteral("role"), gf().userroles}},
                           {{QStringLiteral("sname"), sname}}, Merge::MissingName);
}

// Neither request has elements. lastlogintime goes as an attribute and is still on the document
// when the second server is asked.
TXmlDoc TMvProvider::RemoteGetAllStructDTime() {
    return documentRequest(QStringLiteral("GetAllStructure DateTime"), {}, {}, Merge::Section, QString(),
                           {{QStringLiteral("lastlogintime"), gf().lastlogintime}});
}

TXmlDoc TMvProvider::RemoteGetPrintForms(const QString& sname) {
    return documentRequest(QStringLiteral("GetAllPrintForms"), {{QStringLiteral("sname"), sname}},
                           {{QStringLiteral("sname"), sname}}, Merge::MissingName);
}

TXmlDoc TMvProvider::RemoteB4SaveCheckExisting(const QString& tname, const QString& sname) {
    // Both requests go to the service's existence check; the first is named as the catalogue's.
    return documentRequest(QStringLiteral("GetAllStructure"),
                           {{QStringLiteral("tname"), tname},
                            {QStringLiteral("sname"), sname},
                            {QStringLiteral("role"), gf().userroles}},
                           {{QStringLiteral("tname"), tname}, {QStringLiteral("sname"), sname}}, Merge::MissingName,
                           QStringLiteral("B4SaveCheckExisting"), {}, QStringLiteral("B4SaveCheckExisting"));
}

TXmlDoc TMvProvider::RemoteGetAllWorkFlowTStructs() {
    return documentRequest(QStringLiteral("GetAllWorkFlowTStructs"), {{QStringLiteral("role"), gf().userroles}}, {},
                           Merge::MissingName);
}

TXmlDoc TMvProvider::RemoteGetAllImages() {
    return documentRequest(QStringLiteral("GetAllImages"), {}, {}, Merge::None);
}

QString TMvProvider::RemoteSetStructure(const QString& sname, const QString& name, const QString& caption,
                                        const QString& uname, const XmlDocument& xmldata) {
    // The structure travels as the text of one element, not as child nodes, so the service gets a
    // document inside a string.
    return textRequest(QStringLiteral("SetStructure"), {{QStringLiteral("sname"), sname},
                                                        {QStringLiteral("name"), name},
                                                        {QStringLiteral("caption"), caption},
                                                        {QStringLiteral("uname"), uname},
                                                        {QStringLiteral("xmldata"), xmldata.Xml()}});
}

void TMvProvider::RemoteDeleteStrucutre(const QString& sname, const QString& name, const QString& caption) {
    // This spelling is the service name handed to the transport; changing it here changes the
    // call.
    textRequest(QStringLiteral("DeleteStrucutre"),
                {{QStringLiteral("sname"), sname}, {QStringLiteral("name"), name}, {QStringLiteral("caption"), caption}});
}

// An error is shown and null is returned, so callers must test the result, unlike with the members
// that throw.
TXmlDoc TMvProvider::RemoteGetTStructComp(const QString& name, const QString& cname) {
    newRequest(axml, {{QStringLiteral("name"), name}, {QStringLiteral("cname"), cname}});
    RequestOptions o;
    o.noTrace = true;
    s = send(QStringLiteral("GetTStructComp"), *axml, o);
    if (!s.startsWith(kErrorHead)) return answerDocument(s);
    showErrorAnswer(true);
    return nullptr;
}

// ---- SQL ----

TXmlDoc TMvProvider::RemoteExecSQL(const QString& SQLText, const QString& ParamValues, const QString& ParamTypes,
                                   bool WithData) {
    newRequest(axml, {{QStringLiteral("sqltext"), SQLText},
                      {QStringLiteral("paramvalues"), ParamValues},
                      {QStringLiteral("paramtypes"), ParamTypes},
                      {QStringLiteral("withdata"), yesNo(WithData)}});
    RequestOptions o;
    o.traceRequest = true;
    s = send(QStringLiteral("ExecSQL"), *axml, o);
    splitAnswer(false);
    return answerDocument(s);
}

TXmlDoc TMvProvider::RemoteGetOneRecord(const QString& SQLText, const QString& ParamValues, const QString& ParamTypes) {
    newRequest(axml, {{QStringLiteral("sqltext"), SQLText},
                      {QStringLiteral("paramvalues"), ParamValues},
                      {QStringLiteral("paramtypes"), ParamTypes}});
    RequestOptions o;
    o.traceRequest = true;
    s = send(QStringLiteral("GetOneRecord"), *axml, o);
    // The answer proper is traced too, without the debug test made for the note.
    splitAnswer(true);
    return answerDocument(s);
}

TXmlDoc TMvProvider::RemoteGetParam(const QString& SQLText) {
    return documentRequest(QStringLiteral("GetParam"), {{QStringLiteral("sqltext"), SQLText}}, {}, Merge::None);
}

// ---- schema ----

void TMvProvider::RemoteCreateField(const QString& TableName, const QString& FName, const QString& DType, int FWidth,
                                    int FDec) {
    textRequest(QStringLiteral("CreateField"), {{QStringLiteral("tablename"), TableName},
                                                {QStringLiteral("fname"), FName},
                                                {QStringLiteral("dtype"), DType},
                                                {QStringLiteral("fwidth"), QString::number(FWidth)},
                                                {QStringLiteral("fdec"), QString::number(FDec)}});
}

QString TMvProvider::RemoteEditField(const QString& TableName, const QString& FName, const QString& DType, int FWidth,
                                     int FDec) {
    return textRequest(QStringLiteral("EditField"), {{QStringLiteral("tablename"), TableName},
                                                     {QStringLiteral("fname"), FName},
                                                     {QStringLiteral("dtype"), DType},
                                                     {QStringLiteral("fwidth"), QString::number(FWidth)},
                                                     {QStringLiteral("fdec"), QString::number(FDec)}});
}

void TMvProvider::RemoteCreateTable(const QString& TableName, const QString& FName) {
    textRequest(QStringLiteral("Createtable"), {{QStringLiteral("tablename"), TableName}, {QStringLiteral("fname"), FName}});
}

void TMvProvider::RemoteDeletefields(const QString& TableName, const QString& FieldName) {
    textRequest(QStringLiteral("DeleteFields"),
                {{QStringLiteral("tablename"), TableName}, {QStringLiteral("fieldname"), FieldName}});
}

void TMvProvider::RemoteDropTable(const QString& TableName) {
    textRequest(QStringLiteral("DropTable"), {{QStringLiteral("tablename"), TableName}});
}

void TMvProvider::RemoteAddConstraint(const QString& TableName, const QString& Constraints) {
    textRequest(QStringLiteral("AddConstraint"),
                {{QStringLiteral("tablename"), TableName}, {QStringLiteral("constraints"), Constraints}});
}

void TMvProvider::RemoteDropConstraint(const QString& TableName, const QString& Constraints) {
    textRequest(QStringLiteral("DropConstraint"),
                {{QStringLiteral("tablename"), TableName}, {QStringLiteral("constraints"), Constraints}});
}

// ---- data ----

QString TMvProvider::RemoteReadMemo(const QString& fname, const QString& table, const QString& where) {
    newRequest(axml, {{QStringLiteral("fname"), fname}, {QStringLiteral("table"), table}, {QStringLiteral("where"), where}});
    RequestOptions o;
    o.extra = {fname, table, where};
    s = send(QStringLiteral("ReadMemo"), *axml, o);
    // The answer goes back as it came: no standardAnswer runs, so an error head is returned to the
    // caller and not raised.
    if (gf().DoDebug && gf().DoDebug->Active()) DebugMessage(s);
    return s;
}

QString TMvProvider::RemoteReadBlob(const QString& fname, const QString& table, const QString& where) {
    newRequest(axml, {{QStringLiteral("fname"), fname}, {QStringLiteral("table"), table}, {QStringLiteral("where"), where}});
    RequestOptions o;
    // The service name is the one RemoteReadMemo uses; this operation is what tells the two
    // requests apart.
    o.operation = QStringLiteral("ReadBlob");
    o.extra = {fname, table, where};
    s = send(QStringLiteral("ReadMemo"), *axml, o);
    if (gf().DoDebug && gf().DoDebug->Active()) DebugMessage(s);
    return s;
}

QString TMvProvider::RemoteSaveData(const XmlNode& rdata) {
    XmlNode root = newRequest(axml, {});
    if (rdata) root.AppendCopy(rdata);
    s = send(QStringLiteral("SaveTrans"), *axml, {});
    // The whole answer is kept before showErrorAnswer cuts s down, so the caller still sees the
    // error head in the returned text. From here on xmlstg holds the answer, no longer the
    // request.
    xmlstg = s;
    if (s.startsWith(kErrorHead)) showErrorAnswer(false);
    return xmlstg;
}

QString TMvProvider::RemoteDeleteData(const QString& transid, const QString& recid, const QString& action, bool detail,
                                      const XmlNode& dnode) {
    XmlNode root = newRequest(axml, {}, {},
                              {{QStringLiteral("transid"), transid},
                               {QStringLiteral("recordid"), recid},
                               {QStringLiteral("action"), action}});
    if (detail && dnode) root.AppendCopy(dnode);
    s = send(QStringLiteral("DeleteData"), *axml, {});
    if (gf().DoDebug && gf().DoDebug->Active()) DebugMessage(s);
    // The error is shown, not thrown. The returned text then lacks its head but still begins with
    // the message.
    if (s.startsWith(kErrorHead)) {
        s.remove(0, kErrorHead.size());
        msg = errorText(s);
        Ui().ShowMessage(msg);
    }
    return s;
}

QString TMvProvider::RemoteLoadData(const QString& transid, const QString& recid) {
    return textRequest(QStringLiteral("LoadData"), {},
                       {{QStringLiteral("transid"), transid}, {QStringLiteral("recordid"), recid}});
}

QString TMvProvider::RemoteServerDateTime() { return textRequest(QStringLiteral("ServerDateTime"), {}); }
