// TRemoteTransport: how the provider's thin-client requests reach the remote application
// server. Each request goes to an operation of its QVS service (uQVS.h) at the session's data
// address (gf.dataURL), or at its structure address (gf.structURL) for the repeat on the second
// server and the template fetch from the structure server. A request is named as its trace line
// names it; the transport maps that name to the service's operation and parameter. A service that
// cannot be reached, an HTTP error or a SOAP fault raises (the caller of the operation gets it);
// an answer longer than MaxAnswerChars raises instead of being handled.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class TGeneralFunctions;
class THTTPRIO;

class TRemoteTransport {
public:
    explicit TRemoteTransport(TGeneralFunctions& gf);
    ~TRemoteTransport();
    TRemoteTransport(const TRemoteTransport&) = delete;
    TRemoteTransport& operator=(const TRemoteTransport&) = delete;

    enum class Server { Data, Structure };

    // The request text sent under the request name; operation overrides the service operation
    // the name maps to (a request whose name is shared by two operations). extra: the texts that
    // the operations ReadMemo, ReadBlob, SetImage and SaveImage take after the request text.
    QString Send(const QString& name, const QString& request, Server server = Server::Data,
                 const QString& operation = QString(), const QStringList& extra = QStringList());
    // UploadFile: the request text with the file's bytes.
    QString Upload(const QString& request, const QByteArray& bytes);
    // DownloadFile: the bytes of the service's file.
    QByteArray DownloadFile(const QString& fileName);
    // DownLoad: one piece of the service's file from the start position.
    QString DownloadPiece(const QString& fileName, int start);

    // The service operation a request name maps to.
    static QString OperationOf(const QString& requestName);

    qsizetype MaxAnswerChars = 64 * 1024 * 1024;

private:
    QString checked(const QString& name, QString answer) const;
    class QVS& service(Server server);

    TGeneralFunctions& gf_;
    struct Client;
    std::unique_ptr<Client> data_, structure_;
};
