#include "ThinClientPeer.h"

#include <pugixml.hpp>

#include "LiveTarget.h"
#include "RtlFormat.h"
#include "sql/SqlConnection.h"
#include "sql/SqlQuery.h"

namespace {

QByteArray soapFault(const QString& text) {
    return testsupport::httpResponse(
        "500 Internal Server Error",
        testsupport::envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>" +
                              text.toHtmlEscaped().toUtf8() + "</faultstring></SOAP-ENV:Fault>"));
}

QByteArray packetAnswer(const QByteArray& packet) {
    return testsupport::returnAnswer("GetCds", "xsd:base64Binary", packet.toBase64());
}

QByteArray serviceErrorPacket(const QString& text, TDataPacketFormat format) {
    TDataPacket p;
    p.Fields = {{QStringLiteral("serviceerror"), ftString, 4000}};
    p.Rows = {{text}};
    return WriteDataPacket(p, format);
}

// The xml argument of a GetCds call.
QString requestOf(const QByteArray& body) {
    pugi::xml_document doc;
    if (!doc.load_buffer(body.constData(), size_t(body.size()))) return QString();
    const pugi::xml_node call = doc.first_child().child("SOAP-ENV:Body").first_child();
    return QString::fromUtf8(call.child("xml").child_value());
}

// Binds the text of a parameter element by its type letter, as the service reads it: numbers
// and dates in the client's regional format, blobs in Base64.
void bind(SqlParam& p, const QString& letter, const QString& text) {
    if (letter == u"n") {
        const double v = StrToFloat(text.isEmpty() ? QStringLiteral("0") : text);
        if (v == double(qint64(v))) p.SetInteger(qint64(v));
        else p.SetFloat(v);
    } else if (letter == u"d") {
        p.SetDateTime(DateTimeToQDateTime(StrToDateTime(text)));
    } else if (letter == u"b") {
        p.SetBlob(QByteArray::fromBase64(text.toLatin1()));
    } else {
        p.SetString(text);
    }
}

}  // namespace

ThinClientPeer::ThinClientPeer(Connect connect) : connect_(std::move(connect)) {
    http_.answer = [this](const testsupport::Request& r) { return handle(r); };
}

void ThinClientPeer::setMode(Mode mode, const QString& text, int calls) {
    QMutexLocker l(&m_);
    mode_ = mode;
    text_ = text;
    left_ = calls;
}

void ThinClientPeer::setFormat(TDataPacketFormat format) {
    QMutexLocker l(&m_);
    format_ = format;
}

QStringList ThinClientPeer::requests() const {
    QMutexLocker l(&m_);
    return requests_;
}

QString ThinClientPeer::qvsHost() const { return base().mid(7).chopped(1); }

void ThinClientPeer::answerQvs(QvsAnswer answer) {
    QMutexLocker l(&m_);
    qvsAnswer_ = std::move(answer);
}

QList<ThinClientPeer::QvsCall> ThinClientPeer::qvsCalls() const {
    QMutexLocker l(&m_);
    return qvsCalls_;
}

QStringList ThinClientPeer::qvsRequests() const {
    QStringList out;
    for (const QvsCall& c : qvsCalls())
        for (const char* n : {"S", "xml", "s", "XML"})
            if (c.params.contains(QString::fromLatin1(n))) {
                out.append(c.params.value(QString::fromLatin1(n)));
                break;
            }
    return out;
}

void ThinClientPeer::putFile(const QString& name, const QByteArray& bytes) {
    QMutexLocker l(&m_);
    files_.insert(name, bytes);
}

QByteArray ThinClientPeer::file(const QString& name) const {
    QMutexLocker l(&m_);
    return files_.value(name);
}

void ThinClientPeer::setPieceBytes(int n) {
    QMutexLocker l(&m_);
    pieceBytes_ = n;
}

QByteArray ThinClientPeer::handleQvs(const testsupport::Request& r) {
    pugi::xml_document doc;
    QvsCall call;
    call.soapAction = r.headers.value("soapaction");
    if (doc.load_buffer(r.body.constData(), size_t(r.body.size()))) {
        const pugi::xml_node op = doc.first_child().child("SOAP-ENV:Body").first_child();
        call.operation = QString::fromUtf8(op.name()).section(u':', -1);
        for (pugi::xml_node p = op.first_child(); p; p = p.next_sibling()) {
            const QString name = QString::fromUtf8(p.name());
            const QString value = QString::fromUtf8(p.child_value());
            if (name == u"bArray") call.bytes = QByteArray::fromBase64(value.toLatin1());
            call.params.insert(name, value);
        }
    }
    QvsAnswer answer;
    {
        QMutexLocker l(&m_);
        qvsCalls_.append(call);
        answer = qvsAnswer_;
    }
    const QByteArray op = call.operation.toUtf8();
    const bool bytesAnswer = call.operation == u"DownloadFile" || call.operation == u"GetCds";
    const auto reply = [&](const QString& text) {
        return testsupport::httpResponse(
            "200 OK", testsupport::envelope("<NS1:" + op + "Response xmlns:NS1=\"urn:uQVS-QVS\"><return xsi:type=\"" +
                                            (bytesAnswer ? "xsd:base64Binary" : "xsd:string") + "\">" +
                                            text.toHtmlEscaped().toUtf8() + "</return></NS1:" + op + "Response>"));
    };
    if (answer)
        if (const std::optional<QString> text = answer(call)) return reply(*text);

    QMutexLocker l(&m_);
    if (call.operation == u"UploadFile") {
        pugi::xml_document req;
        const QByteArray s = call.params.value(QStringLiteral("S")).toUtf8();
        req.load_buffer(s.constData(), size_t(s.size()));
        const QString name = QStringLiteral("srv-") + QString::fromUtf8(req.child("root").child("filename").child_value());
        files_.insert(name, call.bytes);
        l.unlock();
        return reply(name);
    }
    if (call.operation == u"DownloadFile") {
        const QByteArray bytes = files_.value(call.params.value(QStringLiteral("FileName")));
        l.unlock();
        return reply(QString::fromLatin1(bytes.toBase64()));
    }
    if (call.operation == u"DownLoad") {
        const QByteArray bytes = files_.value(call.params.value(QStringLiteral("fname")));
        const int start = call.params.value(QStringLiteral("startbyte")).toInt();
        const QByteArray piece = bytes.mid(start, pieceBytes_);
        const bool last = start + piece.size() >= bytes.size();
        l.unlock();
        return reply((last ? QStringLiteral("*-----") : QStringLiteral("------")) + QString::fromLatin1(piece.toBase64()));
    }
    l.unlock();
    return reply(QString());
}

std::optional<QByteArray> ThinClientPeer::handle(const testsupport::Request& r) {
    if (r.path.startsWith("/scripts/QVS.exe/soap/QVS")) return handleQvs(r);
    const QString xml = requestOf(r.body);
    Mode mode;
    QString text;
    TDataPacketFormat format;
    {
        QMutexLocker l(&m_);
        requests_.append(xml);
        mode = mode_;
        text = text_;
        format = format_;
        if (left_ > 0 && --left_ == 0) mode_ = Mode::Answer;
    }
    switch (mode) {
    case Mode::SoapFault: return soapFault(text);
    case Mode::HttpError: return testsupport::httpResponse(text.toUtf8(), "busy");
    case Mode::Hold: return std::nullopt;
    case Mode::Empty: return packetAnswer(QByteArray());
    case Mode::ServiceError: return packetAnswer(serviceErrorPacket(text, format));
    case Mode::Answer: break;
    }
    try {
        return packetAnswer(run(xml));
    } catch (const Exception& e) {
        return packetAnswer(serviceErrorPacket(e.Message(), format));
    }
}

QByteArray ThinClientPeer::run(const QString& requestXml) {
    pugi::xml_document doc;
    const QByteArray utf8 = requestXml.toUtf8();
    if (!doc.load_buffer(utf8.constData(), size_t(utf8.size()))) throw Exception(QStringLiteral("Invalid request"));
    const pugi::xml_node root = doc.child("root");
    const QString sql = QString::fromUtf8(root.child("sql").child_value());
    // A connection of this thread for this one request.
    auto conn = connect_ ? connect_() : LiveTarget{"postgres", "postgre", "dbx"}.open();
    SqlQuery q(*conn);
    q.SetSQL(sql);
    for (pugi::xml_node e = root.child("params").first_child(); e; e = e.next_sibling()) {
        const int position = QString::fromUtf8(e.name()).mid(1).toInt();
        if (position < q.Params().Count())
            bind(q.Params()[position], QString::fromUtf8(e.attribute("type").value()), QString::fromUtf8(e.child_value()));
    }
    const QString head = sql.trimmed().toLower();
    if (!head.startsWith(QLatin1String("select")) && !head.startsWith(QLatin1String("with"))) {
        q.ExecSQL();
        return QByteArray();
    }
    q.Open();
    TDataPacket p;
    for (const SqlColumn& c : q.RowSet()->columns) p.Fields.append(FieldDef{c.name, c.type, c.size});
    p.Rows = q.RowSet()->rows.toList();
    TDataPacketFormat format;
    {
        QMutexLocker l(&m_);
        format = format_;
    }
    return WriteDataPacket(p, format);
}
