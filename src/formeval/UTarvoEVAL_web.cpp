// Web calls: ExecuteAPI (one request, its answer or its error text, and a job row in
// MvAPIJobDetails per call), FileUpLoad (files as Base64 inside a JSON body, sent through
// ExecuteAPI) and FileDownLoad (files by name into a folder).
//
// Transport: HttpExecute (HTTP/1.1, TLS 1.2 or newer, certificates checked, up to 15 redirects,
// 30 s to connect). Local settings: `apitimeout` (seconds for a whole call, 120 unless set; 0 for
// none), `apicafile` (a bundle of further trusted authorities) and `apiverifypeer` ("false" turns
// the certificate check off). Credentials (values of headers, pairs and JSON members whose names
// look secret by IsSecretName: authorization, cookie, token, password, apikey, pin, otp, ...)
// never reach job rows or traces.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>

#include "AnsiCodec.h"
#include "AtomicSave.h"
#include "PlainFileName.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "TStringList.h"
#include "SecretNames.h"
#include "UTarvoEVAL.h"
#include "http/HttpClient.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

using namespace Qt::StringLiterals;

namespace {

// Used by NewWebRequest when `apitimeout` is unset, is not a number or is negative.
constexpr int kDefaultCallSeconds = 120;

using Header = QPair<QByteArray, QByteArray>;

// The value (plain text, decoded by the answer's character set, or ANSI without one).
QString decodeAnswer(const HttpResponse& r)
{
    // The name may stand in quotes: both charset=utf-8 and charset="utf-8" capture utf-8.
    const QRegularExpression charset(QStringLiteral("charset=\"?([A-Za-z0-9_\\-]+)"),
                                     QRegularExpression::CaseInsensitiveOption);
    const auto m = charset.match(QString::fromLatin1(r.contentType));
    if (m.hasMatch()) {
        QStringDecoder decoder(m.captured(1).toUtf8().constData());
        // A character set the decoder does not know is no error: control falls through to the
        // guesses below.
        if (decoder.isValid())
            return decoder.decode(r.body);
    }
    // Without a usable character set, "json" or "xml" as part of the type is enough for UTF-8, so
    // application/problem+json counts too. Everything else, an empty type included, is read as
    // ANSI.
    if (r.contentType.contains("json") || r.contentType.contains("xml"))
        return QString::fromUtf8(r.body);
    return FromAnsi(r.body);
}

// A byte-order mark decides, ANSI otherwise; every line ends with CR LF.
QString answerLines(const QByteArray& body)
{
    // The marks are those of UTF-8, UTF-16 little endian and UTF-16 big endian. The answer's
    // content type is not consulted, so a get answer can be decoded differently from a post answer
    // with the same bytes.
    const bool bom = body.startsWith("\xEF\xBB\xBF") || body.startsWith("\xFF\xFE") || body.startsWith("\xFE\xFF");
    TStringList lines;
    lines.SetText(bom ? DecodeTextBytes(body) : FromAnsi(body));
    return lines.Text();
}

}  // namespace

// Returns a copy in which each non-empty value with a secret name becomes "****"; names,
// separators and quotes stay. For example "user=bob,token=abc" gives "user=bob,token=****".
QString TTarvoEVAL::MaskSecrets(const QString& text)
{
    // JSON members ("name" : "value") first, then "name=value" and "name: value" pairs, whose
    // value runs to a comma, "&", a quote or the line's end. Every name is matched and asked;
    // the search goes on right after a name that is kept, so a pair inside its value (a URL's
    // query) is still found.
    static const QRegularExpression json(QStringLiteral(R"re("([^"\\]*)"\s*:\s*"((?:[^"\\]|\\.)*)")re"));
    static const QRegularExpression pair(QStringLiteral(R"re(\b([A-Za-z0-9_.\-]+)\s*[=:]\s*([^,&"\r\n]*))re"));
    const auto masked = [](const QString& in, const QRegularExpression& re) {
        QString out;
        // `from` is where the next search starts, `copied` the end of the input already written to
        // `out`. They differ after a kept name: its text is written later, together with what
        // follows it.
        qsizetype from = 0, copied = 0;
        for (QRegularExpressionMatch m = re.match(in); m.hasMatch(); m = re.match(in, from)) {
            const QString value = m.captured(2);
            // A value that is already "****" is passed over, so masking a masked text changes
            // nothing.
            if (!IsSecretName(m.captured(1)) || value.isEmpty() || value == u"****") {
                // The end of the name always lies beyond the start of the match, so every round
                // moves forward and the loop ends.
                from = m.capturedEnd(1);
                continue;
            }
            out += QStringView(in).mid(copied, m.capturedStart(2) - copied);
            out += QStringLiteral("****");
            copied = from = m.capturedEnd(2);
        }
        out += QStringView(in).mid(copied);
        return out;
    };
    return masked(masked(text, json), pair);
}

// Returns false and leaves Result alone when f is none of the three web functions. p must hold
// nine entries for ExecuteAPI and three for the other two. FileDownLoad sets Result to an empty
// text on success and reports failure by raising.
bool TTarvoEVAL::CallWebBuiltin(Fn f, const TParamArray& p, QString& Result)
{
    switch (f) {
    case Fn::ExecuteAPI:
        Result = ExecuteAPI(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
        return true;
    case Fn::FileUpLoad:
        Result = FileUpLoad(p[0], p[1], p[2]);
        return true;
    case Fn::FileDownLoad:
        Result = FileDownLoad(p[0], p[1], p[2]);
        return true;
    default:
        return false;
    }
}

// Builds a request with the local settings filled in. They are asked for again on each request, so
// the files of one FileDownLoad each get the full time limit.
HttpRequest TTarvoEVAL::NewWebRequest() const
{
    HttpRequest r;
    const QString seconds = gf->GetRegistry(QStringLiteral("apitimeout")).trimmed();
    bool ok = false;
    const int s = seconds.toInt(&ok);
    // "45" gives 45000 ms and "0" stays 0; "abc", "-5" and an empty setting give 120000 ms.
    r.totalTimeoutMs = (ok && s >= 0 ? s : kDefaultCallSeconds) * 1000;
    r.caFile = gf->GetRegistry(QStringLiteral("apicafile")).trimmed();
    // Only the word "false", in any case and with blanks around it, switches the check off; "0",
    // "no" or an unset value leave it on.
    r.verifyPeer = gf->GetRegistry(QStringLiteral("apiverifypeer")).trimmed().toLower() != u"false";
    return r;
}

// An Exception raised while the request is prepared or sent does not leave this method: its
// message becomes the return value. The caller cannot tell an answer from an error text by type;
// the difference is kept in the row's status.
QString TTarvoEVAL::ExecuteAPI(const QString& ReqId, const QString& UrlStr, const QString& ServiceName,
                               const QString& ServiceMethod, const QString& ParamStr, const QString& HeaderStr,
                               const QString& ReqStr, const QString& ScrptName, const QString& BodyParamStr)
{
    const QString method = ServiceMethod.toLower();
    QString result;
    QString status;
    try {
        HttpRequest r = NewWebRequest();
        // The client's fixed headers, then the caller's "name=value" pairs (split at commas).
        r.headers = {{"User-Agent", "Molvar"}, {"Accept", "*/*"}, {"Cache-Control", "no-cache"}};
        // The application/json default applies only when the caller passes headers without a
        // content type. With an empty HeaderStr no Content-Type is added here.
        if (!HeaderStr.isEmpty()) {
            bool contentType = false;
            for (const QString& pair : HeaderStr.split(u',')) {
                // Only the first "=" splits, so "X-Mode=a=b" gives the value "a=b". A piece
                // without "=" becomes a header with an empty value. A value cannot hold a comma,
                // because the list has been split there already.
                const qsizetype eq = pair.indexOf(u'=');
                QString name = eq < 0 ? pair : pair.left(eq);
                const QString value = eq < 0 ? QString() : pair.mid(eq + 1);
                if (name.toLower() == u"contenttype")
                    name = QStringLiteral("Content-Type");
                contentType = contentType || name.compare(u"Content-Type", Qt::CaseInsensitive) == 0;
                r.headers.append(Header(name.toUtf8(), value.toUtf8()));
            }
            if (!contentType)
                r.headers.append(Header("Content-Type", "application/json"));
        }
        // The row has to exist before the request goes out, since UpdateResponse edits it by ReqId
        // afterwards. StoreAPIDetails handles its own Exceptions, so a failed insert does not stop
        // the call.
        StoreAPIDetails(ReqId, UrlStr, ServiceName, method, ParamStr, HeaderStr, ReqStr, ScrptName, BodyParamStr);
        QString url = UrlStr;
        // A get sends neither ReqStr nor BodyParamStr, though both are stored in the row. Its
        // parameters are encoded here except for the listed characters: "q=a b&x=1" becomes
        // "q=a%20b&x=1". They must arrive unencoded, because "%" is encoded as well.
        if (method == u"get") {
            if (!ParamStr.isEmpty())
                url += u'?' + QString::fromLatin1(QUrl::toPercentEncoding(ParamStr, "&=+/:,;@?!$'()*"));
            r.method = "GET";
            r.url = url;
            result = answerLines(HttpExecute(r).body);
        } else {
            // Unlike for get, the parameters are appended as written, so the caller does any
            // encoding.
            if (!ParamStr.isEmpty())
                url += u'?' + ParamStr;
            r.url = url;
            if (!ReqStr.isEmpty()) {
                r.hasBody = true;
                r.body = ReqStr.toUtf8();
            }
            // Body parameters replace a ReqStr given in the same call. BuildBodyParams may also
            // change the headers of r, so it has to run before the request is sent.
            if (!BodyParamStr.isEmpty()) {
                r.hasBody = true;
                r.body = BuildBodyParams(BodyParamStr, r).toUtf8();
            }
            // An empty or unknown method name ends up as POST.
            r.method = method == u"put" ? "PUT" : method == u"patch" ? "PATCH" : "POST";
            const HttpResponse answer = HttpExecute(r);
            // A patch answer is read as ANSI whatever its content type says; the other methods
            // here go by decodeAnswer.
            result = method == u"patch" ? FromAnsi(answer.body) : decodeAnswer(answer);
        }
        status = QStringLiteral("Success");
    } catch (const Exception& e) {
        // HttpExecute reports a refused request by raising with the status line as message. Only
        // this exact text is reworded; the wording must match the client's for the comparison to
        // work.
        result = e.Message() == u"HTTP/1.1 400 Bad Request" ? QStringLiteral("Invalid request") : e.Message();
        status = QStringLiteral("Fail");
    }
    // Stands after the try block so that success and failure both complete the row.
    UpdateResponse(ReqId, result, status);
    return result;
}

// Turns the comma-separated items into a body joined by "&" and takes a content type out into the
// headers of r. For example "contenttype=text/plain,a=1,b=2" sets Content-Type to text/plain and
// returns "a=1&b=2". The items are not encoded.
QString TTarvoEVAL::BuildBodyParams(const QString& BodyParamStr, HttpRequest& r) const
{
    TStringList items;
    items.Delimiter = u',';
    items.QuoteChar = u'"';
    items.SetDelimitedText(BodyParamStr);
    QString out;
    for (int i = 0; i < items.Count(); ++i) {
        const QString item = items[i];
        const qsizetype eq = item.indexOf(u'=');
        if ((eq < 0 ? item : item.left(eq)).toLower() == u"contenttype") {
            const QByteArray type = item.mid(eq + 1).toUtf8();
            bool replaced = false;
            // An existing Content-Type is overwritten instead of joined by a second one, so the
            // body parameters win over HeaderStr.
            for (auto& h : r.headers)
                if (h.first.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                    h.second = type;
                    replaced = true;
                }
            if (!replaced)
                r.headers.append(Header("Content-Type", type));
            continue;
        }
        out += u'&' + item;
    }
    // Drops the leading "&"; without items the result is empty.
    return out.mid(1);
}

// Adds the row of one call, with no response, status or end time yet. A database error is logged
// and traced but not passed on, so bookkeeping cannot fail the web call.
void TTarvoEVAL::StoreAPIDetails(const QString& ReqId, const QString& UrlStr, const QString& ServiceName,
                                 const QString& Method, const QString& ParamStr, const QString& HeaderStr,
                                 const QString& ReqStr, const QString& ScrptName, const QString& BodyParamStr)
{
    try {
        // The dataset is shared with UpdateResponse, so whatever it has open is closed first.
        mvds->close();
        mvds->Append(QStringLiteral("MvAPIJobDetails"));
        const auto c = [this](const char* column, const QString& value) {
            mvds->Submit(QString::fromLatin1(column), value, QStringLiteral("c"));
        };
        c("jobid", ReqId);
        mvds->Submit(QStringLiteral("starttime"), DateTimeToStr(dbm->GetServerDateTime()), QStringLiteral("d"));
        c("requestid", ReqId);
        c("Sessionid", ForMvScript ? gf->d_sessionid : gf->SessionId);
        c("username", gf->username);
        c("context", ForMvScript ? QStringLiteral("Job") : QStringLiteral("Web"));
        c("Act_Script_Name", ScrptName);
        c("url", MaskSecrets(UrlStr));
        c("ServiceName", ServiceName);
        c("Method", Method);
        c("Params", MaskSecrets(ParamStr));
        c("BParams", MaskSecrets(BodyParamStr));
        c("Header", MaskSecrets(HeaderStr));
        c("Requeststr", MaskSecrets(ReqStr));
        if (!SchJobid.isEmpty())
            c("SchJobid", SchJobid);
        mvds->Post();
    } catch (const Exception& e) {
        LogLine(QStringLiteral("StoreAPIDetails"), e.Message());
        Trace(e.Message());
    }
}

// Completes the row that StoreAPIDetails added. It is found by requestid alone, so ReqId must
// differ from call to call. Errors are logged and traced only, and ExecuteAPI still returns its
// result.
void TTarvoEVAL::UpdateResponse(const QString& ReqId, const QString& response, const QString& status)
{
    try {
        mvds->close();
        mvds->Edit(QStringLiteral("MvAPIJobDetails"), QStringLiteral("requestid=") + QuotedText(ReqId));
        mvds->Submit(QStringLiteral("responsestr"), response, QStringLiteral("c"));
        mvds->Submit(QStringLiteral("status"), status, QStringLiteral("c"));
        mvds->Submit(QStringLiteral("endtime"), DateTimeToStr(dbm->GetServerDateTime()), QStringLiteral("d"));
        mvds->Post();
    } catch (const Exception& e) {
        LogLine(QStringLiteral("UpdateResponse"), e.Message());
        Trace(e.Message());
    }
}

// Makes an SQL text literal by doubling the quotes inside: O'Neil becomes 'O''Neil'.
QString TTarvoEVAL::QuotedText(const QString& s)
{
    return u'\'' + QString(s).replace(u"'"_s, u"''"_s) + u'\'';
}

// Sends one JSON object holding all files, so they travel in a single request. A failed transfer
// comes back as the returned text, because ExecuteAPI turns it into one; an error before that,
// such as an unreadable file, raises.
QString TTarvoEVAL::FileUpLoad(const QString& URL, const QString& TargetDir, const QString& FileNamesWithPath)
{
    Trace(QStringLiteral("Preparing to call ExecuteAPI "));
    try {
        // A JSON string: only '"' is escaped (the folder's backslashes come doubled already).
        const auto str = [](const QString& s) { return u'"' + QString(s).replace(u"\""_s, u"\\\""_s) + u'"'; };
        const QString reqId = QStringLiteral("Mvr_") + gf->NowString() + u'_' + gf->username;
        Trace(QStringLiteral("Service URL : ") + MaskSecrets(URL));
        // Doubles the backslashes for JSON, so "in\out" is sent as "in\\out". `str` must not
        // double them again.
        const QString maindir = QString(TargetDir).replace(u"\\"_s, u"\\\\"_s);
        QStringList files;
        // Every file is read before anything is sent: a missing one ends the call here.
        for (const QString& name : FileNamesWithPath.split(u'|')) {
            const QByteArray bytes = ReadFileBytes(ScriptPath(name));
            QString member = u"\"filename\":"_s + str(ExtractFileName(name));
            if (!maindir.isEmpty())
                member += u",\"maindir\":"_s + str(maindir);
            // An empty file is still listed by name, but without a b64filedata member.
            if (!bytes.isEmpty())
                member += u",\"b64filedata\":"_s + str(QString::fromLatin1(bytes.toBase64()));
            files << u'{' + member + u'}';
        }
        // The flag goes out as the JSON text "true" or "false", not as a JSON boolean.
        const bool tracing = gf->DoDebug && gf->DoDebug->Active();
        const QString json = u"{\"files\":["_s + files.join(u',') + u"],\"trace\":"_s +
                             str(tracing ? QStringLiteral("true") : QStringLiteral("false")) + u'}';
        Trace(QStringLiteral("ExecuteAPI request : ") + MaskSecrets(json));
        Trace(QStringLiteral("Calling ExecuteAPI "));
        const QString result = ExecuteAPI(reqId, URL, QStringLiteral("uploadfiles"), QStringLiteral("post"), QString(),
                                          QString(), json, QString(), QString());
        Trace(QStringLiteral("ExecuteAPI result : ") + result);
        return result;
    } catch (const Exception& e) {
        const QString message = QStringLiteral("Error in FileUpload.") + e.Message();
        Trace(message);
        LogLine(QStringLiteral("FileUpLoad"), e.Message());
        throw Exception(message);
    }
}

// Takes the user's download folder only if it exists; otherwise names a folder beside the program,
// which FileDownLoad creates when needed.
QString TTarvoEVAL::DefaultDownloadFolder() const
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return IncludeTrailingPathDelimiter(downloads);
    return IncludeTrailingPathDelimiter(ExtractFilePath(gf->GetRealExeName())) + QStringLiteral("MvDownload/");
}

// Fetches the files one by one and returns an empty text when all arrived. A file that fails in
// transfer does not stop the rest, so after an exception some files may be in the folder.
QString TTarvoEVAL::FileDownLoad(const QString& URL, const QString& TargetFolder, const QString& FileNames)
{
    Trace(QStringLiteral("FileDownLoad method starts "));
    try {
        if (FileNames.isEmpty())
            throw Exception(QStringLiteral("Filename is not specified in FileDownload function"));
        // All names are checked before the folder is created or a request is sent, so one bad name
        // means nothing is downloaded.
        const QStringList names = FileNames.split(u'|');
        // A name is a plain file name: it never points outside the target folder.
        for (const QString& name : names)
            if (!IsPlainFileName(name))
                throw Exception(QStringLiteral("Invalid file name \"") + name + u'"');
        QString folder = TargetFolder.isEmpty() ? DefaultDownloadFolder() : ScriptPath(TargetFolder);
        folder = IncludeTrailingPathDelimiter(folder);
        if (!QDir().mkpath(folder))
            throw Exception(QStringLiteral("Cannot create folder ") + folder);
        const QString base = URL.endsWith(u'/') ? URL : URL + u'/';
        QStringList missing;
        QStringList failed;
        for (const QString& name : names) {
            QString local = name;
            const qsizetype dot = name.lastIndexOf(u'.');
            const QString stem = dot > 0 ? name.left(dot) : name;
            const QString ext = dot > 0 ? name.mid(dot) : QString();
            // Looks for a free name, so an existing file is kept: with "a.txt" present the new one
            // is "a (1).txt", then "a (2).txt". Only the last extension is split off ("a.tar
            // (1).gz"), and a name whose only dot comes first, like ".profile", gets the number at
            // its end.
            for (int n = 1; QFileInfo::exists(folder + local); ++n)
                local = stem + QStringLiteral(" (") + QString::number(n) + u')' + ext;
            QFile file(folder + local);
            // A file that cannot be created ends the whole call, unlike a failed transfer, and the
            // names collected so far are not reported.
            if (!file.open(QIODevice::WriteOnly))
                throw Exception(QStringLiteral("Cannot create file ") + folder + local);
            Trace(QStringLiteral("Getting file ") + local + QStringLiteral(" from url"));
            HttpRequest r = NewWebRequest();
            // The server is asked for the original name, not the numbered local one; "my file.pdf"
            // is requested as "my%20file.pdf".
            r.url = base + QString::fromLatin1(QUrl::toPercentEncoding(name));
            r.sink = &file;
            try {
                HttpExecute(r);
                // The last bytes leave the write buffer here; a full disk shows only now.
                if (!FlushAll(file))
                    throw Exception(QStringLiteral("Cannot write file ") + folder + local + QStringLiteral(". ") +
                                    file.errorString());
                file.close();
            } catch (const Exception& e) {
                // A file that did not arrive whole is not left behind.
                file.close();
                file.remove();
                Trace(QStringLiteral("Error in FileDownLoad. ") + e.Message());
                LogLine(QStringLiteral("FileDownLoad"), e.Message());
                (e.Message() == u"HTTP/1.1 404 Not Found" ? missing : failed) << local;
                // A 404 is listed by name alone; any other failure gets its reason appended to the
                // entry just added. Both lists carry the local name, number included.
                if (e.Message() != u"HTTP/1.1 404 Not Found")
                    failed.last() += QStringLiteral(" (") + e.Message() + u')';
            }
        }
        QString message;
        if (!missing.isEmpty())
            message = QStringLiteral("File[s] ") + missing.join(u',') + QStringLiteral(" not found.");
        if (!failed.isEmpty())
            message += QStringLiteral("File[s] ") + failed.join(u',') + QStringLiteral(" could not be downloaded.");
        // Raised inside the outer try on purpose of flow: the handler below adds the prefix,
        // traces and logs the combined message before passing it on.
        if (!message.isEmpty())
            throw Exception(message);
        Trace(QStringLiteral("FileDownLoad method ends."));
        return QString();
    } catch (const Exception& e) {
        const QString message = QStringLiteral("Error in FileDownLoad.") + e.Message();
        Trace(message);
        LogLine(QStringLiteral("FileDownLoad"), e.Message());
        throw Exception(message);
    }
}
