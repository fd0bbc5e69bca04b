// A thin-client server for the tests, on 127.0.0.1: it answers GetCds by running the request
// document's statement, with its "p<n>" parameters bound by position and type letter, on the
// test PostgreSQL server (or on the database the given connect function opens), and returns the rows as a data packet (a statement that is no query
// answers empty). It can be told to fail, hold its answer back, answer empty or answer with a
// "serviceerror" packet, and it keeps every request document it received.
//
// The same peer serves the remote application server's QVS service at
// "/scripts/QVS.exe/soap/QVS" (its host is qvsHost()): every call is recorded with its parameters
// and answered by the test's answer function; without one (or when it answers nothing) files
// are served from the peer's file store: UploadFile keeps the sent bytes under "srv-<filename>"
// and answers that name, DownloadFile answers a file's bytes (none for an unknown name), and
// DownLoad answers a piece: a six-character head ("*" first on the last piece, "-" otherwise)
// and the Base64 text of at most pieceBytes bytes from the start byte.
#pragma once

#include <QMap>
#include <QMutex>
#include <QStringList>
#include <functional>
#include <memory>

#include "LoopbackHttpPeer.h"
#include "TestSupport.h"
#include "cds/DataPacket.h"

class SqlConnection;

class ThinClientPeer {
public:
    enum class Mode {
        Answer,         // run the statement
        SoapFault,      // a SOAP fault whose faultstring is the mode's text
        HttpError,      // an HTTP error status (the mode's text, e.g. "503 Service Unavailable")
        Hold,           // no answer until the client gives up
        Empty,          // an empty byte array
        ServiceError    // a packet whose only field "serviceerror" holds the mode's text
    };

    // connect opens a fresh connection for one request; empty: the test PostgreSQL database.
    using Connect = std::function<std::unique_ptr<SqlConnection>()>;
    explicit ThinClientPeer(Connect connect = {});

    QString base() const { return http_.base(); }
    // The mode for the next `calls` calls (all of them when negative); then Answer again.
    void setMode(Mode mode, const QString& text = QString(), int calls = -1);
    void setFormat(TDataPacketFormat format);
    QStringList requests() const;   // the xml argument of every GetCds so far
    int calls() const { return int(requests().size()); }

    struct QvsCall {
        QString operation;                // without namespace prefix
        QMap<QString, QString> params;    // by name; bArray decoded to Latin-1 text
        QByteArray bytes;                 // the decoded bArray of an upload
        QByteArray soapAction;
    };
    // The answer text of a call (the Base64 text for DownloadFile), or none for the default.
    using QvsAnswer = std::function<std::optional<QString>(const QvsCall&)>;
    QString qvsHost() const;             // "127.0.0.1:<port>"
    void answerQvs(QvsAnswer answer);
    QList<QvsCall> qvsCalls() const;
    // The S (or xml, s, XML) request text of every QVS call, in order.
    QStringList qvsRequests() const;
    void putFile(const QString& name, const QByteArray& bytes);
    QByteArray file(const QString& name) const;
    void setPieceBytes(int n);

private:
    std::optional<QByteArray> handle(const testsupport::Request& r);
    QByteArray run(const QString& requestXml);
    QByteArray handleQvs(const testsupport::Request& r);

    QvsAnswer qvsAnswer_;
    QList<QvsCall> qvsCalls_;
    QMap<QString, QByteArray> files_;
    int pieceBytes_ = 22500;

    Connect connect_;
    mutable QMutex m_;
    Mode mode_ = Mode::Answer;
    QString text_;
    int left_ = -1;
    TDataPacketFormat format_ = TDataPacketFormat::dfBinary;
    QStringList requests_;
    testsupport::LoopbackPeer http_;   // last: its thread stops before the rest goes
};
