// QVS: the remote application server's service, SOAP over HTTP at
// "http://<host>/scripts/QVS.exe/soap/QVS". Every operation takes texts and answers text, except
// GetCds and DownloadFile, which answer bytes (base64Binary on the wire), and UploadFile and
// UploadDBFile, whose bArray goes out as base64Binary. Parameters are named as the service
// declares them (`S` unless an operation says otherwise; case matters).
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <memory>
#include <optional>

class THTTPRIO;
struct TSoapParam;

// The namespace the service is registered under (no namespace of its own: the SOAP layer's
// "urn:<module>-<interface>"); the SOAP action of an operation is this text, "#" and its name.
inline const QString kQVSNamespace = QStringLiteral("urn:uQVS-QVS");

// "http://" + host + "/scripts/QVS.exe/soap/QVS".
QString QVSAddress(const QString& host);

// The bytes of a base64Binary text, or none when the text is not one: a character outside the
// alphabet, misplaced padding, or a length no byte count gives (a text cut short by one
// character more than a whole group of four), which the decoder alone would shorten silently.
std::optional<QByteArray> DecodeBase64Binary(const QByteArray& text);

class QVS {
public:
    // rio stays the caller's and must outlive this object.
    explicit QVS(THTTPRIO* rio) : rio_(rio) {}

    QString SaveData(const QString& XML);
    QString LoadData(const QString& S);
    QString DeleteData(const QString& S);
    QString GetOptions(const QString& S);
    QString GetChoices(const QString& S);
    QString GetParams(const QString& S);
    QString Login(const QString& S);
    QString Logout(const QString& S);
    QByteArray GetCds(const QString& S);
    QString GetAllImages(const QString& S);
    QString GetParam(const QString& S);
    QString CreateTable(const QString& S);
    QString CreateField(const QString& S);
    QString DeleteFields(const QString& S);
    QString DropTable(const QString& S);
    QString TableFound(const QString& S);
    QString AddConstraint(const QString& S);
    QString ExecSQL(const QString& S);
    QString SetTransFormData(const QString& S);
    QString SetTransFormDataWord(const QString& S);
    QString EditField(const QString& S);
    QString GetTStructComp(const QString& S);
    QString DownLoad(const QString& fname, int startbyte);
    QString ReadMemo(const QString& S, const QString& fname, const QString& table, const QString& where);
    QString ReadBlob(const QString& S, const QString& fname, const QString& table, const QString& where);
    QByteArray DownloadFile(const QString& FileName);
    QString GetIView(const QString& S);
    QString SetTreeTable(const QString& S);
    QString SetTreeViews(const QString& S);
    QString SetImage(const QString& S, const QString& sname, const QString& name, const QString& filename);
    QString SaveImage(const QString& S, const QString& fname, const QString& table, const QString& where,
                      const QString& filename, const QString& ftype);
    QString ViewAttachment(const QString& S);
    QString SetAttachments(const QString& S);
    QString GetOneRecord(const QString& S);
    QString GetAllStructures(const QString& S);
    QString GetStructure(const QString& S);
    QString SetStructure(const QString& S);
    QString GetFiledateTime(const QString& S);
    QString DeleteStrucutre(const QString& S);
    QString GetPrintTemplate(const QString& S);
    QString GetAllPrintforms(const QString& S);
    QString UploadFile(const QString& S, const QByteArray& bArray);
    QString UploadDBFile(const QString& S, const QByteArray& bArray);
    QString SetPrintTemplate(const QString& S);
    QString GetAllStructDTime(const QString& S);
    QString SetRoles(const QString& S);
    QString ServerDateTime(const QString& S);
    QString SetUserGroups(const QString& S);
    QString SetUsers(const QString& S);
    QString GetPDFs(const QString& S);
    QString CSVImport(const QString& S);
    QString EvalUserDefinedTask(const QString& S);
    QString CreatePDF(const QString& xml);
    QString PostFromIview(const QString& S);
    QString UpdateVersion(const QString& S);
    QString MoveNode(const QString& s);
    QString SortNode(const QString& s);
    QString UpdatePageOrder(const QString& S);
    QString DropConstraint(const QString& S);
    QString DownLoadImage(const QString& xml);
    QString SaveTrans(const QString& xml);
    QString SaveSequence(const QString& xml);
    QString SetPrefix(const QString& xml);
    QString SetLanguage(const QString& S);
    QString SaveRoles(const QString& S);
    QString CheckConnection(const QString& S);
    QString SetDataBase(const QString& S);
    QString SavePDFImage(const QString& S);
    QString DbfImport(const QString& S);
    QString B4SaveCheckExisting(const QString& S);
    QString ExcelImport(const QString& S);
    QString GetAllWorkFlowTStructs(const QString& S);
    QString SaveWorkFlow(const QString& S);
    QString AttachWorkFlow(const QString& s);
    QString GetPageOrderXMLforPageDesign(const QString& S);

    // Any operation by name with its parameters, as text; Bytes decodes a base64Binary answer
    // (an answer that is not Base64 raises).
    QString Call(const QString& operation, const QVector<TSoapParam>& params);
    QByteArray CallBytes(const QString& operation, const QVector<TSoapParam>& params);

private:
    THTTPRIO* rio_;
};

// Makes sure the service is registered with the SOAP layer's invocation registry (it registers
// itself when the program starts; calling this again changes nothing).
void RegisterQVS();

// The client held in a slot of the settings object (its structure, data and login clients):
// made on first use and kept for the rest of the run, as the settings object does not own it.
THTTPRIO* QVSClient(THTTPRIO*& slot);
