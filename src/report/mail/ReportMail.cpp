// SMTP mail with a PDF attachment through libcurl's MIME interface.
#include "ReportMail.h"
#include "render/PdfOutput.h"
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "http/CurlLibrary.h"
#include "LoadedLibrary.h"

namespace rpt {

namespace {

// A header value on one line: line breaks would start headers of their own.
QString oneLine(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c == u'\r' || c == u'\n') c = u' ';
    return out.trimmed();
}

// A header text as is when it is plain ASCII, else as an RFC 2047 encoded word.
QByteArray headerText(const QString& s) {
    const QString line = oneLine(s);
    bool ascii = true;
    for (QChar c : line) ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7F;
    if (ascii) return line.toLatin1();
    return "=?UTF-8?B?" + line.toUtf8().toBase64() + "?=";
}

// An address as SMTP takes it: no blanks, brackets, or line breaks.
QString checkedAddress(const QString& address, const char* what) {
    static const QRegularExpression bad(QStringLiteral("[\\s<>\"]"));
    const QString a = address.trimmed();
    if (a.isEmpty() || a.contains(bad))
        throw EMailError(QStringLiteral("Invalid %1 address \"%2\"").arg(QLatin1String(what), oneLine(a)));
    return a;
}

// libcurl is loaded at the first mail; a failure to load it is a failure of this mail.
const CurlLibrary& curlApi() {
    try {
        return curlLibrary();
    } catch (const ELibraryLoadError& e) {
        throw EMailError(e.Message());
    }
}

struct CurlDeleter {
    void operator()(CURL* c) const { curlLibrary().easy_cleanup(c); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curlLibrary().mime_free(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curlLibrary().slist_free_all(l); }
};

void append(std::unique_ptr<curl_slist, ListDeleter>& list, const QByteArray& line) {
    curl_slist* grown = curlLibrary().slist_append(list.get(), line.constData());
    if (!grown) throw EMailError(QStringLiteral("Out of memory while building the message"));
    list.release();
    list.reset(grown);
}

}  // namespace

QString mailAttachmentName(const QString& outfile, const QString& reportName) {
    QString name;
    if (outfile.isEmpty()) name = reportName + QStringLiteral(".pdf");
    else if (outfile.contains(QStringLiteral(".pdf"))) name = outfile.left(outfile.indexOf(u'.'));
    else name = outfile;
    if (!name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) name += QStringLiteral(".pdf");
    return name;
}

QStringList mailRecipients(const QString& to) {
    QStringList out;
    for (const QString& part : to.split(QRegularExpression(QStringLiteral("[,;]"))))
        if (!part.trimmed().isEmpty()) out << part.trimmed();
    return out;
}

void sendPdfMail(const MailSettings& s, const QString& attachmentName, const QByteArray& pdf) {
    static const QRegularExpression badHost(QStringLiteral("[\\s/@?#\\\\\\[\\]]"));
    const QString host = s.host.trimmed();
    if (host.isEmpty() || host.contains(badHost)) throw EMailError(QStringLiteral("Invalid mail server \"%1\"").arg(oneLine(host)));
    if (s.port < 0 || s.port > 65535) throw EMailError(QStringLiteral("Invalid mail server port %1").arg(s.port));
    const QString from = checkedAddress(s.from, "sender");
    QStringList recipients;
    for (const QString& r : mailRecipients(s.to)) recipients << checkedAddress(r, "recipient");
    if (recipients.isEmpty()) throw EMailError(QStringLiteral("No recipient given for the mail"));

    const CurlLibrary& api = curlApi();
    std::unique_ptr<CURL, CurlDeleter> curl(api.easy_init());
    if (!curl) throw EMailError(QStringLiteral("Cannot start the mail transport"));
    CURL* c = curl.get();
    // Port 465 speaks TLS from the first byte; any other port is upgraded with STARTTLS when the
    // server offers it.
    const bool implicitTls = s.port == 465;
    const QByteArray url = QStringLiteral("%1://%2%3").arg(implicitTls ? QStringLiteral("smtps") : QStringLiteral("smtp"), host,
                                                          s.port > 0 ? QStringLiteral(":%1").arg(s.port) : QString()).toUtf8();
    api.easy_setopt(c, CURLOPT_URL, url.constData());
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    api.easy_setopt(c, CURLOPT_USE_SSL, implicitTls ? long(CURLUSESSL_ALL) : long(CURLUSESSL_TRY));
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = QFile::encodeName(s.caFile);
    if (!caFile.isEmpty()) api.easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    api.easy_setopt(c, CURLOPT_TIMEOUT, long(s.timeoutSeconds));
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(s.connectTimeoutSeconds));
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    const QByteArray login = s.login.toUtf8(), password = s.password.toUtf8();
    if (!s.login.isEmpty()) {
        api.easy_setopt(c, CURLOPT_USERNAME, login.constData());
        api.easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    const QByteArray mailFrom = '<' + from.toUtf8() + '>';
    api.easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.constData());
    std::unique_ptr<curl_slist, ListDeleter> rcpt;
    for (const QString& r : recipients) append(rcpt, '<' + r.toUtf8() + '>');
    api.easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

    std::unique_ptr<curl_slist, ListDeleter> headers;
    append(headers, "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1());
    append(headers, "From: <" + from.toUtf8() + '>');
    append(headers, "To: " + ('<' + recipients.join(QStringLiteral(">, <")) + '>').toUtf8());
    append(headers, "Subject: " + headerText(s.subject));
    api.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    std::unique_ptr<curl_mime, MimeDeleter> mime(api.mime_init(c));
    const QByteArray body = s.body.toUtf8() + "\r\n";
    curl_mimepart* text = api.mime_addpart(mime.get());
    api.mime_data(text, body.constData(), size_t(body.size()));
    api.mime_type(text, "text/plain; charset=utf-8");
    api.mime_encoder(text, "quoted-printable");
    curl_mimepart* file = api.mime_addpart(mime.get());
    api.mime_data(file, pdf.constData(), size_t(pdf.size()));
    api.mime_type(file, "application/pdf");
    api.mime_encoder(file, "base64");
    const QByteArray fileName = oneLine(attachmentName).toUtf8();
    api.mime_filename(file, fileName.constData());
    api.easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    char error[CURL_ERROR_SIZE] = {};
    api.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = api.easy_perform(c);
    if (rc != CURLE_OK)
        throw EMailError(QStringLiteral("Cannot send the mail through %1: %2")
                             .arg(oneLine(host), QString::fromUtf8(error[0] ? error : api.easy_strerror(rc))));
}

void sendReportMail(const PreparedReport& report, const MailSettings& settings, const QString& attachmentName) {
    QTemporaryDir dir;
    if (!dir.isValid()) throw EMailError(QStringLiteral("Cannot create a temporary folder for the attachment"));
    const QString file = dir.filePath(QStringLiteral("attachment.pdf"));
    writePdf(report, file);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) throw EMailError(QStringLiteral("Cannot read the attachment: %1").arg(f.errorString()));
    sendPdfMail(settings, attachmentName, f.readAll());
}

}  // namespace rpt
