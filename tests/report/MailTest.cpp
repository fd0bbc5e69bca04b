// Mailing a report against a loopback SMTP sink: what arrives (sender, recipients, subject,
// body line, the PDF attachment under its name), refused logins and unreachable servers.
#include "ExportFixture.h"
#include "PdfTools.h"
#include "SmtpSink.h"
#include "mail/ReportMail.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

using namespace rpt;
using namespace reporttest;

namespace {

MailSettings sinkSettings(int port) {
    MailSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.login = QStringLiteral("mailer");
    s.password = QStringLiteral("s3cret-pw");
    s.from = QStringLiteral("reports@example.com");
    s.to = QStringLiteral("anna@example.com; ben@example.com,");
    s.subject = QStringLiteral("Stock for März");
    s.body = QStringLiteral("Please find the stock list attached.");
    s.timeoutSeconds = 20;
    return s;
}

// The header lines of a message (up to the first blank line), continuation lines joined.
QStringList headerLines(const QByteArray& data) {
    QStringList out;
    for (const QByteArray& line : data.left(data.indexOf("\r\n\r\n")).split('\n')) {
        const QString l = QString::fromUtf8(line).remove(u'\r');
        if (!out.isEmpty() && (l.startsWith(u' ') || l.startsWith(u'\t'))) out.last() += l;
        else out << l;
    }
    return out;
}

struct Part { QString headers; QByteArray body; };

// The parts of a multipart message.
std::vector<Part> mimeParts(const QByteArray& data) {
    const QRegularExpression b(QStringLiteral("boundary=\"?([^\";\\r\\n]+)"));
    const QString boundary = b.match(QString::fromUtf8(data)).captured(1);
    std::vector<Part> parts;
    if (boundary.isEmpty()) return parts;
    const QByteArray marker = "--" + boundary.toUtf8();
    const QList<QByteArray> chunks = data.split('\n');
    Part* current = nullptr;
    bool inHeaders = false;
    for (QByteArray line : chunks) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.startsWith(marker)) {
            parts.emplace_back();
            current = &parts.back();
            inHeaders = true;
            continue;
        }
        if (!current) continue;
        if (inHeaders) {
            if (line.isEmpty()) inHeaders = false;
            else current->headers += QString::fromUtf8(line) + u'\n';
        } else {
            current->body += line + "\n";
        }
    }
    if (!parts.empty() && parts.back().headers.isEmpty()) parts.pop_back();   // after the closing marker
    return parts;
}

}  // namespace

TEST(MailTest, AttachmentNames) {
    struct Case { const char* outfile; const char* name; };
    const Case cases[] = {{"", "Stock.pdf"},       {"inv.pdf", "inv.pdf"}, {"a.b.pdf", "a.pdf"},
                          {"inv", "inv.pdf"},      {"inv.xls", "inv.xls.pdf"}, {"SALES.PDF", "SALES.PDF"}};
    for (const Case& c : cases)
        EXPECT_EQ(mailAttachmentName(QString::fromUtf8(c.outfile), QStringLiteral("Stock")), QString::fromUtf8(c.name)) << c.outfile;
    EXPECT_EQ(mailRecipients(QStringLiteral(" a@x.org ;b@x.org,, c@x.org ")),
              QStringList({QStringLiteral("a@x.org"), QStringLiteral("b@x.org"), QStringLiteral("c@x.org")}));
}

TEST(MailTest, ReportArrivesAsPdfAttachment) {
    SmtpSink sink("mailer", "s3cret-pw");
    const PreparedReport report = stockReport();
    sendReportMail(report, sinkSettings(sink.port()), mailAttachmentName(QStringLiteral("stock.pdf"), QStringLiteral("Stock")));

    EXPECT_TRUE(sink.authAccepted);
    ASSERT_TRUE(sink.messageAccepted);
    EXPECT_TRUE(sink.mailFrom.startsWith("<reports@example.com>")) << sink.mailFrom.toStdString();
    EXPECT_EQ(sink.rcptTo, QStringList({QStringLiteral("<anna@example.com>"), QStringLiteral("<ben@example.com>")}));
    const QStringList headers = headerLines(sink.data);
    EXPECT_TRUE(headers.contains(QStringLiteral("From: <reports@example.com>")));
    EXPECT_TRUE(headers.contains(QStringLiteral("To: <anna@example.com>, <ben@example.com>")));
    EXPECT_TRUE(headers.contains(QStringLiteral("Subject: =?UTF-8?B?") + QString::fromLatin1(QStringLiteral("Stock for März").toUtf8().toBase64()) + QStringLiteral("?=")));

    const std::vector<Part> parts = mimeParts(sink.data);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(parts[0].headers.contains(QStringLiteral("text/plain")));
    EXPECT_TRUE(parts[0].body.contains("Please find the stock list attached."));
    EXPECT_TRUE(parts[1].headers.contains(QStringLiteral("Content-Type: application/pdf")));
    EXPECT_TRUE(parts[1].headers.contains(QStringLiteral("filename=\"stock.pdf\"")));
    EXPECT_TRUE(parts[1].headers.contains(QStringLiteral("Content-Transfer-Encoding: base64")));
    const QByteArray pdf = QByteArray::fromBase64(parts[1].body);
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    testsupport::TempDir dir;
    dir.write(QStringLiteral("got.pdf"), pdf);
    const QString text = pdfText(dir.file(QStringLiteral("got.pdf")));
    for (const char* expected : {"Stock & <sales>", "Hinge <large>", "1,234.50", "17.02.2026", "Page 2 of 2"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
}

TEST(MailTest, HeaderValuesStayOnOneLine) {
    SmtpSink sink("mailer", "s3cret-pw");
    MailSettings s = sinkSettings(sink.port());
    s.subject = QStringLiteral("Stock\r\nBcc: eve@example.com");
    sendPdfMail(s, QStringLiteral("a\r\nX-Evil: 1.pdf"), "%PDF-1.4 tiny");
    ASSERT_TRUE(sink.messageAccepted);
    for (const QString& h : headerLines(sink.data)) {
        EXPECT_FALSE(h.startsWith(QStringLiteral("Bcc:"))) << h.toStdString();
        EXPECT_FALSE(h.startsWith(QStringLiteral("X-Evil:"))) << h.toStdString();
    }
    EXPECT_FALSE(sink.data.contains("\nX-Evil:"));
    EXPECT_EQ(sink.rcptTo.size(), 2);
    // Addresses that could carry commands are refused before anything is sent.
    s.to = QStringLiteral("anna@example.com>\r\nRCPT TO:<eve@example.com");
    EXPECT_THROW(sendPdfMail(s, QStringLiteral("a.pdf"), "x"), EMailError);
}

TEST(MailTest, FailuresAreErrorsWithoutThePassword) {
    {
        SmtpSink sink("mailer", "another-password");
        try {
            sendPdfMail(sinkSettings(sink.port()), QStringLiteral("stock.pdf"), "%PDF-1.4 tiny");
            ADD_FAILURE() << "a refused login was taken for success";
        } catch (const EMailError& e) {
            EXPECT_FALSE(e.Message().contains(QStringLiteral("s3cret-pw"))) << e.what();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("127.0.0.1"))) << e.what();
        }
        EXPECT_FALSE(sink.authAccepted);
        EXPECT_FALSE(sink.messageAccepted);
    }
    // A port nobody listens on: the socket was bound for a moment and closed again.
    int port = 0;
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        ::close(fd);
    }
    EXPECT_THROW(sendPdfMail(sinkSettings(port), QStringLiteral("stock.pdf"), "x"), EMailError);
    MailSettings s = sinkSettings(port);
    s.to = QStringLiteral(" ; ");
    EXPECT_THROW(sendPdfMail(s, QStringLiteral("stock.pdf"), "x"), EMailError);
    s = sinkSettings(port);
    s.host = QStringLiteral("evil.example/path");
    EXPECT_THROW(sendPdfMail(s, QStringLiteral("stock.pdf"), "x"), EMailError);
}
