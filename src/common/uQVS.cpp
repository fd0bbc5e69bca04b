#include "uQVS.h"

#include <QMutex>
#include <memory>
#include <vector>

#include "http/SoapClient.h"

namespace {

const QString kInterfaceName = QStringLiteral("QVS");

const bool kRegistered = [] {
    InvRegistry::RegisterInterface(kInterfaceName,
                                   {kQVSNamespace, kQVSNamespace + QStringLiteral("#%operationName%")});
    return true;
}();

TSoapParam text(const char* name, const QString& value) { return {QString::fromLatin1(name), value}; }

}   // namespace

void RegisterQVS() { (void)kRegistered; }

QString QVSAddress(const QString& host) { return QStringLiteral("http://") + host + QStringLiteral("/scripts/QVS.exe/soap/QVS"); }

QString QVS::Call(const QString& operation, const QVector<TSoapParam>& params) {
    RegisterQVS();
    return rio_->Invoke(kInterfaceName, operation, params);
}

std::optional<QByteArray> DecodeBase64Binary(const QByteArray& text) {
    if (text.size() % 4 == 1) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

QByteArray QVS::CallBytes(const QString& operation, const QVector<TSoapParam>& params) {
    const QString answer = Call(operation, params);
    std::optional<QByteArray> decoded = DecodeBase64Binary(answer.toLatin1());
    if (!decoded) throw Exception(operation + QStringLiteral(": the answer is not base64Binary"));
    return *decoded;
}

// The operations that take one text named S.
#define QVS_TEXT_OP(op) \
    QString QVS::op(const QString& S) { return Call(QStringLiteral(#op), {text("S", S)}); }
QVS_TEXT_OP(LoadData)
QVS_TEXT_OP(DeleteData)
QVS_TEXT_OP(GetOptions)
QVS_TEXT_OP(GetChoices)
QVS_TEXT_OP(GetParams)
QVS_TEXT_OP(Login)
QVS_TEXT_OP(Logout)
QVS_TEXT_OP(GetAllImages)
QVS_TEXT_OP(GetParam)
QVS_TEXT_OP(CreateTable)
QVS_TEXT_OP(CreateField)
QVS_TEXT_OP(DeleteFields)
QVS_TEXT_OP(DropTable)
QVS_TEXT_OP(TableFound)
QVS_TEXT_OP(AddConstraint)
QVS_TEXT_OP(ExecSQL)
QVS_TEXT_OP(SetTransFormData)
QVS_TEXT_OP(SetTransFormDataWord)
QVS_TEXT_OP(EditField)
QVS_TEXT_OP(GetTStructComp)
QVS_TEXT_OP(GetIView)
QVS_TEXT_OP(SetTreeTable)
QVS_TEXT_OP(SetTreeViews)
QVS_TEXT_OP(ViewAttachment)
QVS_TEXT_OP(SetAttachments)
QVS_TEXT_OP(GetOneRecord)
QVS_TEXT_OP(GetAllStructures)
QVS_TEXT_OP(GetStructure)
QVS_TEXT_OP(SetStructure)
QVS_TEXT_OP(GetFiledateTime)
QVS_TEXT_OP(DeleteStrucutre)
QVS_TEXT_OP(GetPrintTemplate)
QVS_TEXT_OP(GetAllPrintforms)
QVS_TEXT_OP(SetPrintTemplate)
QVS_TEXT_OP(GetAllStructDTime)
QVS_TEXT_OP(SetRoles)
QVS_TEXT_OP(ServerDateTime)
QVS_TEXT_OP(SetUserGroups)
QVS_TEXT_OP(SetUsers)
QVS_TEXT_OP(GetPDFs)
QVS_TEXT_OP(CSVImport)
QVS_TEXT_OP(EvalUserDefinedTask)
QVS_TEXT_OP(PostFromIview)
QVS_TEXT_OP(UpdateVersion)
QVS_TEXT_OP(UpdatePageOrder)
QVS_TEXT_OP(DropConstraint)
QVS_TEXT_OP(SetLanguage)
QVS_TEXT_OP(SaveRoles)
QVS_TEXT_OP(CheckConnection)
QVS_TEXT_OP(SetDataBase)
QVS_TEXT_OP(SavePDFImage)
QVS_TEXT_OP(DbfImport)
QVS_TEXT_OP(B4SaveCheckExisting)
QVS_TEXT_OP(ExcelImport)
QVS_TEXT_OP(GetAllWorkFlowTStructs)
QVS_TEXT_OP(SaveWorkFlow)
QVS_TEXT_OP(GetPageOrderXMLforPageDesign)
#undef QVS_TEXT_OP

// The operations whose one text is named xml or s.
#define QVS_NAMED_OP(op, param) \
    QString QVS::op(const QString& v) { return Call(QStringLiteral(#op), {text(param, v)}); }
QVS_NAMED_OP(CreatePDF, "xml")
QVS_NAMED_OP(DownLoadImage, "xml")
QVS_NAMED_OP(SaveTrans, "xml")
QVS_NAMED_OP(SaveSequence, "xml")
QVS_NAMED_OP(SetPrefix, "xml")
QVS_NAMED_OP(MoveNode, "s")
QVS_NAMED_OP(SortNode, "s")
QVS_NAMED_OP(AttachWorkFlow, "s")
QVS_NAMED_OP(SaveData, "XML")
#undef QVS_NAMED_OP

QByteArray QVS::GetCds(const QString& S) { return CallBytes(QStringLiteral("GetCds"), {text("S", S)}); }

QString QVS::DownLoad(const QString& fname, int startbyte) {
    return Call(QStringLiteral("DownLoad"),
                {text("fname", fname), {QStringLiteral("startbyte"), QString::number(startbyte), QStringLiteral("xsd:int")}});
}

QString QVS::ReadMemo(const QString& S, const QString& fname, const QString& table, const QString& where) {
    return Call(QStringLiteral("ReadMemo"), {text("S", S), text("fname", fname), text("table", table), text("where", where)});
}

QString QVS::ReadBlob(const QString& S, const QString& fname, const QString& table, const QString& where) {
    return Call(QStringLiteral("ReadBlob"), {text("S", S), text("fname", fname), text("table", table), text("where", where)});
}

QByteArray QVS::DownloadFile(const QString& FileName) {
    return CallBytes(QStringLiteral("DownloadFile"), {text("FileName", FileName)});
}

QString QVS::SetImage(const QString& S, const QString& sname, const QString& name, const QString& filename) {
    return Call(QStringLiteral("SetImage"), {text("S", S), text("sname", sname), text("name", name), text("filename", filename)});
}

QString QVS::SaveImage(const QString& S, const QString& fname, const QString& table, const QString& where,
                       const QString& filename, const QString& ftype) {
    return Call(QStringLiteral("SaveImage"), {text("S", S), text("fname", fname), text("table", table),
                                              text("where", where), text("filename", filename), text("ftype", ftype)});
}

QString QVS::UploadFile(const QString& S, const QByteArray& bArray) {
    return Call(QStringLiteral("UploadFile"),
                {text("S", S), {QStringLiteral("bArray"), QString::fromLatin1(bArray.toBase64()), QStringLiteral("xsd:base64Binary")}});
}

QString QVS::UploadDBFile(const QString& S, const QByteArray& bArray) {
    return Call(QStringLiteral("UploadDBFile"),
                {text("S", S), {QStringLiteral("bArray"), QString::fromLatin1(bArray.toBase64()), QStringLiteral("xsd:base64Binary")}});
}

THTTPRIO* QVSClient(THTTPRIO*& slot) {
    static QMutex m;
    static std::vector<std::unique_ptr<THTTPRIO>> clients;
    QMutexLocker l(&m);
    if (!slot) {
        clients.push_back(std::make_unique<THTTPRIO>());
        slot = clients.back().get();
    }
    return slot;
}
