// A thin-client server for the tests, on 127.0.0.1: it answers GetCds by running the request
// document's statement, with its "p<n>" parameters bound by position and type letter, on the
// test PostgreSQL server (or on the database the given connect function opens), and returns the rows as a data packet (a statement that is no query
// answers empty). It can be told to fail, hold its answer back, answer empty or answer with a
// "serviceerror" packet, and it keeps every request document it received.
#pragma once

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

private:
    std::optional<QByteArray> handle(const testsupport::Request& r);
    QByteArray run(const QString& requestXml);

    Connect connect_;
    mutable QMutex m_;
    Mode mode_ = Mode::Answer;
    QString text_;
    int left_ = -1;
    TDataPacketFormat format_ = TDataPacketFormat::dfBinary;
    QStringList requests_;
    testsupport::LoopbackPeer http_;   // last: its thread stops before the rest goes
};
