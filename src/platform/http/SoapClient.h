// THTTPRIO: a SOAP 1.1 client over HTTP(S) with libcurl. A call goes out as one RPC/encoded
// request (an element named after the operation in the interface's namespace, one xsd:string
// child per parameter) and answers the text of the response's `return` element. A SOAP fault
// raises ERemotableException with the fault string; transport failures and HTTP error answers
// raise ESOAPHTTPException whose message starts with the classic texts ("The operation timed
// out", "The server name or address could not be resolved", "Service Unavailable (503)") that
// callers compare against.
#pragma once

#include <QMap>
#include <QString>
#include <QVector>

#include "RtlExceptions.h"

// A fault sent by the service: faultstring as the message, faultcode beside it.
class ERemotableException : public Exception {
public:
    ERemotableException(const QString& faultString, QString faultCode)
        : Exception(faultString), FaultCode(std::move(faultCode)) {}
    QString FaultCode;
};

// The request did not get a usable answer: no connection, a time-out, an HTTP error status, or
// an answer that is not a SOAP envelope. CurlCode is 0 for HTTP and envelope errors; HttpStatus
// is 0 when no status line arrived.
class ESOAPHTTPException : public Exception {
public:
    ESOAPHTTPException(const QString& message, int curlCode, int httpStatus)
        : Exception(message), CurlCode(curlCode), HttpStatus(httpStatus) {}
    int CurlCode;
    int HttpStatus;
};

// How an invokable interface is registered: its namespace and its SOAP action, in which
// "%operationName%" stands for the operation called.
struct TInvokableInfo {
    QString Namespace;
    QString SoapAction;
};

// The process-wide registry of invokable interfaces, filled when their units initialise.
class InvRegistry {
public:
    static void RegisterInterface(const QString& interfaceName, const TInvokableInfo& info);
    // Raises Exception for an interface that was never registered.
    static TInvokableInfo Lookup(const QString& interfaceName);
};

// One parameter of an RPC call: its element name, its text and its XML schema type (bytes go
// as their Base64 text with the type "xsd:base64Binary").
struct TSoapParam {
    QString Name;
    QString Value;
    QString Type = QStringLiteral("xsd:string");
};

class THTTPRIO {
public:
    THTTPRIO() = default;
    THTTPRIO(const THTTPRIO&) = delete;
    THTTPRIO& operator=(const THTTPRIO&) = delete;

    // The endpoint address, used when WSDLLocation is empty.
    QString URL;
    // When set, the endpoint is the soap:address of port Port of service Service in this WSDL
    // document (fetched once, on the first call).
    QString WSDLLocation, Service, Port;

    // Milliseconds; 0 keeps the default. Connecting is limited to 30 s and to ConnectTimeout
    // when that is shorter; SendTimeout and ReceiveTimeout limit the whole exchange (the larger
    // of the two when both are set).
    int ConnectTimeout = 0;
    int SendTimeout = 0;
    int ReceiveTimeout = 0;

    // Calls the operation of the registered interface and answers the text of `return`.
    QString Invoke(const QString& interfaceName, const QString& operation,
                   const QVector<TSoapParam>& params);

    // The endpoint the next call goes to (resolves the WSDL document when one is set).
    QString EndpointURL();

    // The SOAP 1.1 RPC/encoded request envelope of one call.
    static QByteArray BuildEnvelope(const QString& nameSpace, const QString& operation,
                                    const QVector<TSoapParam>& params);
    // The text of the `return` element of a response envelope; a fault raises
    // ERemotableException, an answer that is no envelope raises ESOAPHTTPException.
    static QString ParseResponse(const QByteArray& body);

private:
    struct HttpAnswer {
        int status = 0;
        QString reason;
        QByteArray body;
    };
    HttpAnswer transfer(const QString& url, const QByteArray* postBody, const QString& soapAction);
    QString resolvedEndpoint_;   // from the WSDL document
    QString resolvedFrom_;       // the WSDL location it was read from
};
