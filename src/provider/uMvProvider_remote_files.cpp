// TMvProvider: the thin-client requests for files, pictures, attachments, print forms, trees,
// roles, users and imports, and the file transfer they use (upload with a request, download of a
// named file whole or in pieces).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "AtomicSave.h"
#include "RemoteTransport.h"
#include "TStringList.h"
#include "UiServices.h"
#include "uMvProvider.h"
#include "uQVS.h"

namespace {

const QString kErrorHead = QStringLiteral("<error>");
// The limit counts Base64 characters, four for every three bytes, so a full piece carries 30000 /
// 4 * 3 = 22500 bytes.
constexpr int kPieceChars = 30000;

// The name after the last "\", "/" or ":": names from peers are Windows paths.
QString baseName(const QString& path) {
    // In "C:\docs\a.pdf" the last separator is at 7, which gives "a.pdf". Without any separator
    // the maximum is -1 and the whole text is returned; a path that ends in a separator gives an
    // empty name.
    const qsizetype cut = std::max({path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'), path.lastIndexOf(u':')});
    return path.mid(cut + 1);
}

}   // namespace

// "C:\App" and "temp" give "C:/App/temp/". The result ends in "/", so callers append the file name
// directly. An empty StartPath gives the relative "temp/". The folder is not created here.
QString TMvProvider::startFolder(const QString& sub) const {
    QString start = gf().StartPath;
    start.replace(u'\\', u'/');
    if (!start.isEmpty() && !start.endsWith(u'/')) start += u'/';
    return start + sub + u'/';
}

// ---- file transfer ----

QString TMvProvider::UploadFile(const QString& sname, const QString& filename) {
    // The envelope is built by hand because this request names its session attribute "session",
    // where newRequest would write "sessionid".
    axml = std::make_shared<XmlDocument>();
    axml->LoadFromXml(QStringLiteral("<root></root>"));
    XmlNode root = axml->DocumentElement();
    root.SetAttribute(QStringLiteral("mvrapp"), gf().AppName);
    root.SetAttribute(QStringLiteral("session"), gf().SessionId);
    root.SetAttribute(QStringLiteral("trace"), gf().DoDebug && gf().DoDebug->Active() ? QStringLiteral("true")
                                                                                     : QStringLiteral("false"));
    addElements(root, {{QStringLiteral("sname"), sname}, {QStringLiteral("filename"), baseName(filename)}});
    xmlstg = axml->Xml();

    // The whole file, read before anything is sent: a file that cannot be read sends nothing.
    QFile f(filename);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(filename, f.errorString()));
    QByteArray bytes;
    bytes.reserve(qsizetype(f.size()));
    char block[1024];
    for (;;) {
        const qint64 n = f.read(block, sizeof block);
        if (n < 0) {
            logError(QStringLiteral("FIleToByteArray"), f.errorString());
            throw Exception(QStringLiteral("Cannot read file \"%1\". %2").arg(filename, f.errorString()));
        }
        bytes.append(block, qsizetype(n));
        // A block that is not full marks the end of the file: 2500 bytes are read as 1024, 1024
        // and 452. A file of exactly 2048 bytes needs a third read, which returns 0 and appends
        // nothing.
        if (n < qint64(sizeof block)) break;
    }
    f.close();

    trace(QStringLiteral(">>Calling UploadFile webservice"));
    // The answer is what the callers pass on as the stored file's name, as RemoteSetAttachments
    // does. It also stays in s, which RemoteSetRoles relies on.
    s = Transport().Upload(xmlstg, bytes);
    standardAnswer();
    return s;
}

// The whole file is held in memory before the disk is touched, so a failed transfer throws without
// changing tempfile. An empty download still writes a file of size 0. Write errors are logged and
// then passed on to the caller.
void TMvProvider::DownLoadFile(const QString& filename, const QString& tempfile) {
    trace(QStringLiteral(">>Calling DownloadFile webservice"));
    const QByteArray bytes = Transport().DownloadFile(filename);
    // The file is replaced only once the whole answer is written: a write that fails (a full
    // disk) leaves the file that was there before.
    try {
        SaveBytesAtomically(tempfile, bytes);
    } catch (const EInOutError& e) {
        logError(QStringLiteral("ByteArrayToFIle"), e.Message());
        throw;
    }
}

// Fetches a file in pieces and returns the local path it chose, which callers must use, since the
// folder in tempfile is ignored. Failures throw.
QString TMvProvider::DownLoad(const QString& filename, const QString& tempfile) {
    // Only the name is taken from the caller: the file stays in its folder.
    const QString name = baseName(tempfile);
    requireFileName(name);
    // A dot in tempfile sends the file to the structure cache folder: "inv.xml" lands there, "inv"
    // in the temp folder.
    const QString local = tempfile.contains(u'.') ? StructureCacheFolder() + name : startFolder(QStringLiteral("temp")) + name;
    // The pieces go to a work file beside the target, which replaces the target only once the
    // last piece is in: a transfer that fails leaves the file that was there before.
    QSaveFile f(local);
    if (!f.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(local, f.errorString()));
    trace(QStringLiteral(">>Calling DownLoad webservice"));
    // Each piece: a head of six characters ("*" first on the last piece), then at most 30000
    // characters of Base64 data, the bytes from the start position on.
    const auto damaged = [&](const QString& why) {
        // cancelWriting drops the work file, so the target keeps its old content. The exception is
        // returned and not thrown here, which leaves a visible throw at each place of use.
        f.cancelWriting();
        return Exception(QStringLiteral("The download of \"%1\" failed: %2").arg(filename, why));
    };
    // The position counts decoded bytes, not Base64 characters: after a full first piece the next
    // request asks from 22500, not from 30000.
    int start = 0;
    for (;;) {
        QString piece;
        try {
            piece = Transport().DownloadPiece(filename, start);
        } catch (...) {
            f.cancelWriting();
            throw;
        }
        // The length is tested before the head is cut, since mid(6) on a shorter text would just
        // give an empty string and hide the damage. Exactly six characters are allowed: a piece
        // with no data.
        if (piece.size() < 6) throw damaged(QStringLiteral("a piece without its head"));
        const QString data = piece.mid(6);
        if (data.size() > kPieceChars) throw damaged(QStringLiteral("a piece of more than 30000 characters"));
        const std::optional<QByteArray> decoded = DecodeBase64Binary(data.toLatin1());
        if (!decoded) throw damaged(QStringLiteral("a piece that is not Base64"));
        const QByteArray& bytes = *decoded;
        if (!WriteAll(f, bytes)) throw damaged(f.errorString());
        // The test for the last piece comes before the one for an empty piece, so an empty file,
        // sent as a single last piece without data, is accepted. The bytes are written by then, so
        // the last piece's data is not lost.
        if (piece.startsWith(u'*')) break;
        // An empty piece would leave start where it is, and the loop would ask for the same
        // position without end.
        if (bytes.isEmpty()) throw damaged(QStringLiteral("an empty piece before the last"));
        start += int(bytes.size());
    }
    // Only this step puts the new content in place of the target; leaving the method earlier
    // discards the work file.
    if (!CommitSaveFile(f)) throw Exception(QStringLiteral("Cannot write file \"%1\". %2").arg(local, f.errorString()));
    return local;
}

// ---- answers of a member's own ----

namespace {

// The error text of an answer that begins with the error head; null for any other answer.
QString ownError(const QString& answer) {
    // Null and empty mean different things: null is "no error", while an error without a "<" after
    // its text gives an empty string that is not null. Callers must therefore test isNull(), since
    // isEmpty() would let such an error pass as a good answer.
    if (!answer.startsWith(kErrorHead)) return QString();
    const QString rest = answer.mid(kErrorHead.size());
    const qsizetype lt = rest.indexOf(u'<');
    return lt >= 0 ? rest.left(lt) : QStringLiteral("");
}

}   // namespace

// ---- pictures and attachments ----

QString TMvProvider::RemoteDownloadImage(const QString& ImgName) {
    // The name becomes part of a local path below, so it is checked before anything is sent.
    requireFileName(ImgName);
    newRequest(axml, {{QStringLiteral("imgname"), ImgName}});
    // The answer is kept in a local variable, so s still holds whatever an earlier request left
    // there; only msg changes, and only on an error.
    const QString answer = send(QStringLiteral("DownLoadImage"), *axml, {});
    if (gf().DoDebug && gf().DoDebug->Active()) DebugMessage(answer);
    if (const QString e = ownError(answer); !e.isNull()) {
        msg = e;
        throw Exception(msg);
    }
    // An empty answer means there is no picture to fetch: no file is written and the caller gets
    // an empty path.
    if (answer.isEmpty()) return QString();
    const QString path = startFolder(QStringLiteral("images")) + ImgName;
    DownLoadFile(answer, path);
    return path;
}

void TMvProvider::RemoteSetImage(const QString& sname, const QString& name, const QString& filename) {
    newRequest(axml, {{QStringLiteral("sname"), sname}, {QStringLiteral("name"), name}, {QStringLiteral("filename"), filename}});
    RequestOptions o;
    o.noTrace = true;
    // The same three values go both in the document and beside it, in this order, as the
    // transport's extra arguments.
    o.extra = {sname, name, filename};
    s = send(QStringLiteral("SetImage"), *axml, o);
    standardAnswer();
}

QString TMvProvider::RemoteSaveImage(const QString& fname, const QString& table, const QString& where,
                                     const QString& filename, const QString& ftype) {
    newRequest(axml, {{QStringLiteral("fname"), fname},
                      {QStringLiteral("table"), table},
                      {QStringLiteral("where"), where},
                      {QStringLiteral("filename"), filename}});
    RequestOptions o;
    // The operation sets this request apart from RemoteSetImage, which calls the same service
    // name. ftype travels only in extra and is not part of the document.
    o.operation = QStringLiteral("SaveImage");
    o.extra = {fname, table, where, filename, ftype};
    s = send(QStringLiteral("SetImage"), *axml, o);
    standardAnswer();
    return s;
}

void TMvProvider::RemoteSetAttachments(const QString& sname, const QString& recordid, const QString& filename) {
    const QString name = baseName(filename);
    // The upload has to come first: its answer is the filename the second request sends. It is
    // copied into a local because textRequest overwrites s. If the upload throws, no attachment is
    // registered.
    const QString stored = UploadFile(QStringLiteral("printprops"), filename);
    textRequest(QStringLiteral("SetAttachments"), {{QStringLiteral("sname"), sname},
                                                   {QStringLiteral("name"), name},
                                                   {QStringLiteral("filename"), stored},
                                                   {QStringLiteral("recordid"), recordid},
                                                   {QStringLiteral("recid"), recordid + u'-' + name}});
}

QString TMvProvider::RemoteViewAttachment(const QString& sname, const QString& recordid, const QString& filename) {
    requireFileName(filename);
    // pname joins the record and the lower-cased file name, so record 1001 and "Scan.PDF" ask for
    // "1001-scan.pdf". fname and the local copy keep the case as given.
    newRequest(axml, {{QStringLiteral("sname"), sname},
                      {QStringLiteral("pname"), recordid + u'-' + filename.toLower()},
                      {QStringLiteral("fname"), filename}});
    // Emptied first, so that s does not keep an older answer if send throws.
    s.clear();
    s = send(QStringLiteral("ViewAttachment"), *axml, {});
    standardAnswer();
    const QString path = startFolder(QStringLiteral("temp")) + filename;
    // With an empty answer nothing is downloaded, yet the path is returned all the same; the
    // caller cannot conclude from it that the file is there.
    if (!s.isEmpty()) DownLoadFile(s, path);
    return path;
}

void TMvProvider::RemoteSavePDFImages(const QString& imgname, const QString& pdfname, const QString& filename) {
    newRequest(axml, {{QStringLiteral("imgname"), imgname},
                      {QStringLiteral("pdfname"), pdfname},
                      {QStringLiteral("filename"), filename}});
    RequestOptions o;
    o.traceRequest = true;
    s = send(QStringLiteral("SavePDFImage"), *axml, o);
    if (gf().DoDebug && gf().DoDebug->Active()) DebugMessage(s);
    if (s.startsWith(kErrorHead)) {
        s.remove(0, kErrorHead.size());
        msg = errorText(s);
        // DebugMessage leaves the message of an error answer out of the trace, so it is written
        // here separately.
        trace(msg);
        // Traced, and raised as well: the picture was not stored.
        throw Exception(msg);
    }
}

// ---- print forms ----

void TMvProvider::RemoteGetPrintTemplate(const QString& sname, const QString& pname, const QString& fname) {
    requireFileName(fname);
    newRequest(axml, {{QStringLiteral("sname"), sname}, {QStringLiteral("pname"), pname}, {QStringLiteral("fname"), fname}});
    s.clear();
    s = send(QStringLiteral("GetPrintTemplate"), *axml, {});
    standardAnswer();
    // An empty answer means that the data server has no such template, and the structure server is
    // asked instead. An error is different: standardAnswer has thrown by now and there is no
    // second attempt.
    if (s.isEmpty()) {
        RemoteGetPrintTemplateFromStructServer(sname, pname, fname);
        return;
    }
    DownLoadFile(s, startFolder(QStringLiteral("docs")) + fname);
}

void TMvProvider::RemoteGetPrintTemplateFromStructServer(const QString& sname, const QString& pname,
                                                          const QString& fname) {
    requireFileName(fname);
    newRequest(axml, {{QStringLiteral("sname"), sname}, {QStringLiteral("pname"), pname}, {QStringLiteral("fname"), fname}});
    s.clear();
    RequestOptions o;
    o.structureServer = true;
    s = send(QStringLiteral("GetPrintTemplate"), *axml, o);
    standardAnswer();
    // Nothing stored there: no file is left, so a later call asks again.
    if (s.isEmpty()) return;
    const QString path = startFolder(QStringLiteral("docs")) + fname;
    DownLoadFile(s, path);
    // The answer may name a file that turns out to be empty. DownLoadFile then leaves one of size
    // 0, which is removed for the same reason as above.
    if (QFileInfo(path).size() == 0) QFile::remove(path);
}

void TMvProvider::RemoteSetPrintTemplate(const QString& name, const QString& sname, const QString& printdoctype,
                                         const QString& file) {
    // The file is uploaded before the template is registered, because the service is told the
    // stored name and not the local path. name is sent twice, as the name and as the caption.
    const QString stored = UploadFile(QStringLiteral("printprops"), file);
    textRequest(QStringLiteral("SetPrintTemplate"), {{QStringLiteral("sname"), sname},
                                                     {QStringLiteral("name"), name},
                                                     {QStringLiteral("filename"), stored},
                                                     {QStringLiteral("caption"), name},
                                                     {QStringLiteral("doctype"), printdoctype}});
}

TXmlDoc TMvProvider::RemoteGetPDFs(const QString& stransid) {
    // The names of the two requests differ in the case of one letter: the first goes out as
    // GetPDfs, the repeat as GetPDFs.
    return documentRequest(QStringLiteral("GetPDfs"), {{QStringLiteral("stransid"), stransid}},
                           {{QStringLiteral("stransid"), stransid}}, Merge::MissingName, QStringLiteral("GetPDFs"));
}

QString TMvProvider::RemoteCreatePDF(const QString& transid, const QString& formname, const QString& filename,
                                     const QString& temppth, double recid, const TStringList* RecidList) {
    XmlNode root = newRequest(axml, {{QStringLiteral("transid"), transid},
                                    {QStringLiteral("formname"), formname},
                                    {QStringLiteral("filename"), filename},
                                    {QStringLiteral("recordid"), RecordIdText(recid)}});
    // The list element is left out when there are no ids. Otherwise its children are numbered from
    // 1, so two ids become l1 and l2.
    if (RecidList && RecidList->Count() > 0) {
        XmlNode list = root.AddChild(QStringLiteral("recidlist"));
        for (int i = 0; i < RecidList->Count(); ++i)
            list.AddChild(QStringLiteral("l") + QString::number(i + 1)).SetText(RecidList->Strings(i));
    }
    const QString answer = send(QStringLiteral("CreatePDF"), *axml, {});
    if (gf().DoDebug && gf().DoDebug->Active()) DebugMessage(answer);
    if (const QString e = ownError(answer); !e.isNull()) {
        msg = e;
        throw Exception(msg);
    }
    // The created files, each name followed by a comma; a last name without one counts too.
    for (const QString& item : answer.split(u',', Qt::SkipEmptyParts)) {
        // Each item is sent back whole to fetch the file, but only its last part names the local
        // copy, and that is checked because it comes from the answer. "out\a.pdf,b.pdf," fetches
        // two files, a.pdf and b.pdf. temppth is joined without a separator, so it must end in
        // one.
        const QString name = baseName(item);
        requireFileName(name);
        DownLoadFile(item, temppth + name);
    }
    return answer;
}

// ---- trees and roles ----

void TMvProvider::RemoteSaveTreeViews(const QString& name, const QString& viewname, const QString& treename,
                                      const QString& appon, const QString& showasbutton, const QString& imgname) {
    textRequest(QStringLiteral("SetTreeViews"), {{QStringLiteral("name"), name},
                                                 {QStringLiteral("viewname"), viewname},
                                                 {QStringLiteral("treename"), treename},
                                                 {QStringLiteral("appon"), appon},
                                                 {QStringLiteral("showasbutton"), showasbutton},
                                                 {QStringLiteral("imgname"), imgname}});
}

void TMvProvider::RemoteSetTreeTable(const QStringList& values) {
    static const char* const names[] = {"tablename", "name",   "transid", "transdesc", "treeorder", "treelevel",
                                        "transidname", "parent", "gori",    "ptable",    "pfield",    "recordid"};
    Attrs args;
    // The values are matched to the names by position, so their order must follow the table above.
    // value(i) gives an empty string past the end, so a short list still sends all twelve
    // elements; surplus values are ignored.
    for (int i = 0; i < 12; ++i) args.append({QString::fromLatin1(names[i]), values.value(i)});
    textRequest(QStringLiteral("SetTreeTable"), args);
}

void TMvProvider::RemoteSetRoles(const QString& sname, const QString& filename, const QString& rolename) {
    // Either branch settles s, which is sent as the filename below: UploadFile leaves the stored
    // name in it, and without a file it is emptied so that no older answer is sent. The arguments
    // are built before textRequest overwrites s.
    if (!filename.isEmpty()) UploadFile(QStringLiteral("roles"), filename);
    else s.clear();
    textRequest(QStringLiteral("SetRoles"),
                {{QStringLiteral("sname"), sname}, {QStringLiteral("name"), rolename}, {QStringLiteral("filename"), s}});
}

// An answer of the member's own whose error is shown, never raised; always "".
void TMvProvider::shownOwnAnswer(const QString& answer) {
    if (gf().DoDebug && gf().DoDebug->Active()) DebugMessage(answer);
    if (const QString e = ownError(answer); !e.isNull()) {
        // msg is set only on an error and is not cleared otherwise, so it does not tell a caller
        // whether this call succeeded.
        msg = e;
        Ui().ShowMessage(msg);
    }
}

void TMvProvider::RemoteMoveNode(double Treeid, double Parent, double NewParent, double Recordid, const QString& Name,
                                 const QString& gori, const QString& transid, const QString& ptable,
                                 const QString& pfield, const QString& treename) {
    // The ids arrive as doubles and are turned into text by RecordIdText, as in the other requests
    // that send record ids. An error is shown by shownOwnAnswer, and the method then returns
    // normally.
    newRequest(axml, {{QStringLiteral("treeid"), RecordIdText(Treeid)},
                      {QStringLiteral("parent"), RecordIdText(Parent)},
                      {QStringLiteral("newparent"), RecordIdText(NewParent)},
                      {QStringLiteral("recordid"), RecordIdText(Recordid)},
                      {QStringLiteral("name"), Name},
                      {QStringLiteral("gori"), gori},
                      {QStringLiteral("transid"), transid},
                      {QStringLiteral("ptable"), ptable},
                      {QStringLiteral("pfield"), pfield},
                      {QStringLiteral("treename"), treename}});
    shownOwnAnswer(send(QStringLiteral("Move Node"), *axml, {}));
}

void TMvProvider::RemoteSortNode(const QString& nm1, const QString& nm2, double Treeid, double parent,
                                 const QString& pname, const QString& treename) {
    // A local document and ownText keep this request out of axml and xmlstg, so both still
    // describe the request sent before it.
    std::shared_ptr<XmlDocument> doc;
    newRequest(doc, {{QStringLiteral("nm1"), nm1},
                     {QStringLiteral("nm2"), nm2},
                     {QStringLiteral("treeid"), RecordIdText(Treeid)},
                     {QStringLiteral("parent"), RecordIdText(parent)},
                     {QStringLiteral("pname"), pname},
                     {QStringLiteral("treename"), treename}});
    QString own;
    RequestOptions o;
    o.ownText = &own;
    shownOwnAnswer(send(QStringLiteral("SortNode"), *doc, o));
}

// ---- users, imports, tasks, versions, sequences, workflows ----

void TMvProvider::RemoteSetUserGroups(const QString& grpno, const QString& grpName, const QString& roles) {
    textRequest(QStringLiteral("SetUserGroups"), {{QStringLiteral("sname"), QStringLiteral("mvusergroups")},
                                                  {QStringLiteral("grpno"), grpno},
                                                  {QStringLiteral("grpname"), grpName},
                                                  {QStringLiteral("roles"), roles}});
}

void TMvProvider::RemoteSetUsers(const XmlNode& n) {
    XmlNode root = newRequest(axml, {});
    // A null node is allowed and sends the bare envelope.
    if (n) root.AppendCopy(n);
    s = send(QStringLiteral("SetUsers"), *axml, {});
    standardAnswer();
}

QString TMvProvider::importRequest(const QString& name, const QString& kind, const QString& filename, const XmlNode& n) {
    // Without a node or a file name nothing is sent: the user sees a message and the caller gets
    // an empty string, the same as from an empty answer. The three import members differ only in
    // the service name and the kind shown here.
    if (!n || filename.isEmpty()) {
        Ui().ShowMessage(QStringLiteral("Parameters for ") + kind + QStringLiteral(" Import not defined properly..."));
        return QString();
    }
    // Only the file's name is sent, as an attribute. This method does not upload the file itself.
    XmlNode root = newRequest(axml, {}, {{QStringLiteral("filename"), filename}});
    root.AppendCopy(n);
    s = send(name, *axml, {});
    standardAnswer();
    return s;
}

QString TMvProvider::RemoteCsvImport(const QString& filename, const XmlNode& n) {
    return importRequest(QStringLiteral("CsvImport"), QStringLiteral("CSV"), filename, n);
}

QString TMvProvider::RemoteExcelImport(const QString& filename, const XmlNode& n) {
    return importRequest(QStringLiteral("ExcelImport"), QStringLiteral("Excel"), filename, n);
}

QString TMvProvider::RemoteDbfImport(const QString& filename, const XmlNode& n) {
    return importRequest(QStringLiteral("DbfImport"), QStringLiteral("Dbf"), filename, n);
}

// Shared by the two task members, which differ in the operation and in how they treat the answer.
// The answer is returned and also put in the caller's variable, unchecked, so the caller has to
// look for the error head. s, axml and xmlstg are left alone.
QString TMvProvider::taskRequest(const QString& member, const QString& operation, const XmlNode& n, QString& answer) {
    if (!n) {
        Ui().ShowMessage(QStringLiteral("Parameters for ") + member + QStringLiteral(" not defined properly..."));
        return QString();
    }
    // Both children are needed below, so a node with fewer raises before anything is sent. Of a
    // node with three children only the first two are sent.
    if (n.ChildCount() < 2) throw Exception(QStringLiteral("List index out of bounds (%1)").arg(n.ChildCount()));
    std::shared_ptr<XmlDocument> doc;
    XmlNode root = newRequest(doc, {});
    root.AppendCopy(n.Child(0));
    root.AppendCopy(n.Child(1));
    QString own;
    RequestOptions o;
    o.ownText = &own;
    o.operation = operation;
    answer = send(QStringLiteral("EvalUserDefinedTask"), *doc, o);
    return answer;
}

QString TMvProvider::RemoteUserDefinedTask(const XmlNode& n) {
    QString answer;
    // With a null node taskRequest only shows its message and returns, so the empty operation
    // given here is never sent.
    if (!n) return taskRequest(QStringLiteral("RemoteUserDefinedTask"), QString(), n, answer);
    taskRequest(QStringLiteral("RemoteUserDefinedTask"), QStringLiteral("EvalUserDefinedTask"), n, answer);
    const qsizetype tilde = answer.indexOf(u'~');
    // The same split at the first "~" as in splitAnswer, but on locals, so s and msg keep their
    // values. "done~<root/>" traces "done" and returns "<root/>"; without a "~" the whole answer
    // is the proper part.
    const QString note = tilde >= 0 ? answer.left(tilde) : QString();
    const QString proper = tilde >= 0 ? answer.mid(tilde + 1) : answer;
    if (gf().DoDebug && gf().DoDebug->Active()) DebugMessage(note);
    if (const QString e = ownError(proper); !e.isNull()) {
        // An error is shown and an empty string returned, where RemotePostIview throws.
        Ui().ShowMessage(e);
        return QString();
    }
    return proper;
}

QString TMvProvider::RemotePostIview(const XmlNode& n) {
    QString answer;
    if (!n) return taskRequest(QStringLiteral("RemotePostIview"), QString(), n, answer);
    taskRequest(QStringLiteral("RemotePostIview"), QStringLiteral("PostFromIview"), n, answer);
    if (gf().DoDebug && gf().DoDebug->Active()) DebugMessage(answer);
    // The answer is tested whole, without a split at "~", and an error is thrown with its text;
    // msg is not set.
    if (const QString e = ownError(answer); !e.isNull()) throw Exception(e);
    return answer;
}

void TMvProvider::remoteupdateversion() {
    newRequest(axml, {},
               {{QStringLiteral("fileverno"), gf().fileverno},
                {QStringLiteral("appverno"), gf().appverno},
                {QStringLiteral("exeverno"), gf().exeverno},
                {QStringLiteral("role"), gf().userroles}});
    RequestOptions o;
    // RemoteUpdatePageOrder uses the service name "Update Version" as well, so the operation is
    // what separates the two requests.
    o.operation = QStringLiteral("UpdateVersion");
    s = send(QStringLiteral("Update Version"), *axml, o);
    standardAnswer();
}

void TMvProvider::RemoteUpdatePageOrder(const XmlNode& n) {
    XmlNode root = newRequest(axml, {},
                              {{QStringLiteral("fileverno"), gf().fileverno},
                               {QStringLiteral("appverno"), gf().appverno},
                               {QStringLiteral("exeverno"), gf().exeverno}});
    // The node is optional; without it the three version attributes are sent alone.
    if (n) root.AppendCopy(n);
    RequestOptions o;
    o.operation = QStringLiteral("UpdatePageOrder");
    s = send(QStringLiteral("Update Version"), *axml, o);
    standardAnswer();
}

void TMvProvider::RemoteSaveSequence(const XmlNode& n, const QString& transid, const QString& fldname) {
    XmlNode root =
        newRequest(axml, {}, {{QStringLiteral("transid"), transid}, {QStringLiteral("combotext"), fldname}});
    if (n) root.AppendCopy(n);
    s = send(QStringLiteral("SaveSequence"), *axml, {});
    standardAnswer();
}

void TMvProvider::RemoteSetPrefix(const QString& transid, const QString& fldname, const QString& prefix) {
    newRequest(axml, {},
               {{QStringLiteral("transid"), transid},
                {QStringLiteral("fieldname"), fldname},
                {QStringLiteral("prefix"), prefix}});
    s = send(QStringLiteral("SetPrefix"), *axml, {});
    standardAnswer();
}

void TMvProvider::RemoteSaveWorkflow(const QString& name, const QString& caption, const XmlDocument& WXML) {
    XmlNode root = newRequest(axml, {}, {}, {{QStringLiteral("wfname"), name}, {QStringLiteral("wfcaption"), caption}});
    // The workflow is nested in a workxml element as nodes, not as text as in RemoteSetStructure.
    // A document without a root element still sends workxml, empty.
    XmlNode work = root.AddChild(QStringLiteral("workxml"));
    if (WXML.DocumentElement()) work.AppendCopy(WXML.DocumentElement());
    RequestOptions o;
    o.traceLine = QStringLiteral(">>Calling SaveWorkFlow");
    s = send(QStringLiteral("SaveWorkFlow"), *axml, o);
    standardAnswer();
}

void TMvProvider::RemoteSaveAttachInfo(const QString& strExp1, const QString& wkid, const QString& transid) {
    // The attribute names differ from the parameters: wkid is sent as workid and strExp1 as
    // context.
    newRequest(axml, {}, {},
               {{QStringLiteral("transid"), transid}, {QStringLiteral("workid"), wkid}, {QStringLiteral("context"), strExp1}});
    RequestOptions o;
    o.traceLine = QStringLiteral(">>Calling AttachWorkflow");
    s = send(QStringLiteral("AttachWorkflow"), *axml, o);
    standardAnswer();
}

QString TMvProvider::remoteSetlanguage(const QString& XML) {
    axml = std::make_shared<XmlDocument>();
    axml->LoadFromXml(XML);
    if (gf().RemoteLogin && axml->DocumentElement()) setEnvelope(axml->DocumentElement(), {}, {});
    return QString();
}

QString TMvProvider::SaveRoles(const QString& XML) { return remoteSetlanguage(XML); }
