/*
 * Turns a named request into a call on the remote service and hands back the answer once its size
 * has been checked. Send resolves the name to an operation, builds the parameter list that
 * operation expects, and calls through the client that service() supplies; the upload and download
 * methods skip the name mapping. Both servers share the same path, each with its own lazily made
 * client, whose address and timeouts are taken from the session settings before every call.
 */
#include "RemoteTransport.h"

#include <QHash>

#include "RtlExceptions.h"
#include "http/SoapClient.h"
#include "uGeneralFunctions.h"
#include "uQVS.h"

// rio must stay declared before qvs: members are initialised in declaration order, and qvs is
// constructed with rio's address.
struct TRemoteTransport::Client {
    THTTPRIO rio;
    QVS qvs{&rio};
};

namespace {

// Request names whose service operation is named otherwise.
const QHash<QString, QString>& renamed() {
    // Keys match exactly, including case and spaces. OperationOf returns a name without an entry
    // unchanged.
    static const QHash<QString, QString> map = {
        {QStringLiteral("GetAllStructure"), QStringLiteral("GetAllStructures")},
        {QStringLiteral("GetAllStructure DateTime"), QStringLiteral("GetAllStructDTime")},
        {QStringLiteral("Createtable"), QStringLiteral("CreateTable")},
        {QStringLiteral("GetAllPrintForms"), QStringLiteral("GetAllPrintforms")},
        {QStringLiteral("CsvImport"), QStringLiteral("CSVImport")},
        {QStringLiteral("Update Version"), QStringLiteral("UpdateVersion")},
        {QStringLiteral("Move Node"), QStringLiteral("MoveNode")},
        {QStringLiteral("GetPDfs"), QStringLiteral("GetPDFs")},
        {QStringLiteral("AttachWorkflow"), QStringLiteral("AttachWorkFlow")},
        {QStringLiteral("ReadMemo"), QStringLiteral("ReadMemo")},
    };
    return map;
}

// The name of the request-text parameter of an operation.
QString requestParameter(const QString& operation) {
    // Keys are operation names, not request names: "Move Node" is first mapped to "MoveNode" and
    // only then finds "s" here. Unlisted operations get "S".
    static const QHash<QString, QString> map = {
        {QStringLiteral("CreatePDF"), QStringLiteral("xml")},    {QStringLiteral("DownLoadImage"), QStringLiteral("xml")},
        {QStringLiteral("SaveTrans"), QStringLiteral("xml")},    {QStringLiteral("SaveSequence"), QStringLiteral("xml")},
        {QStringLiteral("SetPrefix"), QStringLiteral("xml")},    {QStringLiteral("MoveNode"), QStringLiteral("s")},
        {QStringLiteral("SortNode"), QStringLiteral("s")},       {QStringLiteral("AttachWorkFlow"), QStringLiteral("s")},
        {QStringLiteral("SaveData"), QStringLiteral("XML")},
    };
    return map.value(operation, QStringLiteral("S"));
}

// The names of the texts that follow the request text.
QStringList extraParameters(const QString& operation) {
    // The order matters, because Send pairs these names by position with the caller's extra texts.
    if (operation == u"ReadMemo" || operation == u"ReadBlob")
        return {QStringLiteral("fname"), QStringLiteral("table"), QStringLiteral("where")};
    if (operation == u"SetImage") return {QStringLiteral("sname"), QStringLiteral("name"), QStringLiteral("filename")};
    if (operation == u"SaveImage")
        return {QStringLiteral("fname"), QStringLiteral("table"), QStringLiteral("where"), QStringLiteral("filename"),
                QStringLiteral("ftype")};
    return {};
}

}   // namespace

TRemoteTransport::TRemoteTransport(TGeneralFunctions& gf) : gf_(gf) {}
// Defined here because unique_ptr needs the complete Client type to delete it, and the header only
// declares it.
TRemoteTransport::~TRemoteTransport() = default;

QString TRemoteTransport::OperationOf(const QString& requestName) {
    return renamed().value(requestName, requestName);
}

QVS& TRemoteTransport::service(Server server) {
    std::unique_ptr<Client>& c = server == Server::Structure ? structure_ : data_;
    if (!c) c = std::make_unique<Client>();
    // The structure address when the session has one apart from the data address.
    QString host = gf_.dataURL.trimmed();
    // Without a structure address, structure requests go to the data address, though still through
    // their own client.
    if (server == Server::Structure && !gf_.structURL.trimmed().isEmpty()) host = gf_.structURL.trimmed();
    if (host.isEmpty()) throw Exception(QStringLiteral("The thin-client session has no service address"));
    c->rio.URL = QVSAddress(host);
    // A value of zero or less sets nothing, so the client keeps whatever timeouts it already has,
    // including those from an earlier call.
    if (gf_.iHTTPReceiveTimeoutInMs > 0) {
        c->rio.ConnectTimeout = gf_.iHTTPReceiveTimeoutInMs;
        c->rio.SendTimeout = gf_.iHTTPReceiveTimeoutInMs;
        c->rio.ReceiveTimeout = gf_.iHTTPReceiveTimeoutInMs;
    }
    return c->qvs;
}

QString TRemoteTransport::checked(const QString& name, QString answer) const {
    // The limit is inclusive: with the default of 64 * 1024 * 1024, an answer of 67108864
    // characters passes and one more raises.
    if (answer.size() > MaxAnswerChars)
        throw Exception(QStringLiteral("The answer to the request \"%1\" is too large (%2 characters)")
                            .arg(name)
                            .arg(answer.size()));
    return answer;
}

QString TRemoteTransport::Send(const QString& name, const QString& request, Server server, const QString& operation,
                               const QStringList& extra) {
    // An override changes the operation and thus its parameter names, while a size error still
    // reports the request name.
    const QString op = operation.isEmpty() ? OperationOf(name) : operation;
    QVector<TSoapParam> params{{requestParameter(op), request}};
    const QStringList names = extraParameters(op);
    // value(i) yields an empty string past the end, so ReadMemo given two extras still sends
    // "where", empty. Surplus extras are dropped.
    for (int i = 0; i < names.size(); ++i) params.append({names[i], extra.value(i)});
    return checked(name, service(server).Call(op, params));
}

QString TRemoteTransport::Upload(const QString& request, const QByteArray& bytes) {
    return checked(QStringLiteral("UploadFile"), service(Server::Data).UploadFile(request, bytes));
}

QByteArray TRemoteTransport::DownloadFile(const QString& fileName) {
    const QByteArray bytes = service(Server::Data).DownloadFile(fileName);
    // The same limit counts bytes here, since checked takes only text.
    if (bytes.size() > MaxAnswerChars)
        throw Exception(QStringLiteral("The answer to the request \"DownloadFile\" is too large (%1 bytes)").arg(bytes.size()));
    return bytes;
}

QString TRemoteTransport::DownloadPiece(const QString& fileName, int start) {
    return checked(QStringLiteral("DownLoad"), service(Server::Data).DownLoad(fileName, start));
}
