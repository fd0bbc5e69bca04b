// Mailing a report: the prepared pages as a PDF attachment of a message sent over SMTP with
// libcurl. STARTTLS is used when the server offers it (port 465: TLS from the start), with the
// server's certificate checked; the whole exchange is limited to the time-out.
#pragma once
#include "RtlExceptions.h"
#include "pages/PreparedPages.h"
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace rpt {

RIVLET_DECLARE_EXCEPTION(EMailError, Exception)   // the message could not be sent

struct MailSettings {
    QString host;
    int port = 0;              // 0: the SMTP default (25)
    QString login;             // empty: no login
    QString password;
    QString from;              // the sender's address
    QString to;                // recipients, separated by "," or ";"
    QString subject;
    QString body;              // the line of message text
    int timeoutSeconds = 60;
    int connectTimeoutSeconds = 30;
    QString caFile;            // extra certificate authorities (PEM); empty: the system's
};

// The attachment's file name: outfile unchanged when it does not contain ".pdf", cut before its
// first "." when it does, or reportName + ".pdf" when it is empty; ".pdf" is added to a name that
// does not end in it, so the attachment always opens as a PDF.
QString mailAttachmentName(const QString& outfile, const QString& reportName);

// The recipients of a "," or ";" separated list, trimmed, empty entries left out.
QStringList mailRecipients(const QString& to);

// Sends pdf as the attachment attachmentName. Raises EMailError with the transport's reason when
// the server cannot be reached, refuses the login, a sender or a recipient, or the message; the
// password never appears in the message.
void sendPdfMail(const MailSettings& settings, const QString& attachmentName, const QByteArray& pdf);

// Writes the report as PDF (fonts embedded) and sends it with sendPdfMail.
void sendReportMail(const PreparedReport& report, const MailSettings& settings, const QString& attachmentName);

}  // namespace rpt
