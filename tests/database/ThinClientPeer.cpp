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

std::optional<QByteArray> ThinClientPeer::handle(const testsupport::Request& r) {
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
    p.Rows = q.RowSet()->rows;
    TDataPacketFormat format;
    {
        QMutexLocker l(&m_);
        format = format_;
    }
    return WriteDataPacket(p, format);
}
