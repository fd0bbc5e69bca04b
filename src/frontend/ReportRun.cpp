#include "ReportRun.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <vector>

#include "AnsiCodec.h"
#include "engine/ReportEngine.h"
#include "export/ExportOptions.h"
#include "export/DocxExport.h"
#include "export/DotMatrixPrint.h"
#include "export/HtmlExport.h"
#include "export/RtfExport.h"
#include "export/XlsxExport.h"
#include "export/XmlSpreadsheetExport.h"
#include "mail/ReportMail.h"
#include "preview/ReportPrint.h"
#include "render/PdfOutput.h"
#include "sql/SqlQuery.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

namespace {

int g_reportDatasetSerial = 0;

QMetaType::Type metaTypeOf(TFieldType t)
{
    switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
        return QMetaType::LongLong;
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd:
        return QMetaType::Double;
    case ftDate:
        return QMetaType::QDate;
    case ftTime:
        return QMetaType::QTime;
    case ftDateTime: case ftTimeStamp:
        return QMetaType::QDateTime;
    case ftBoolean:
        return QMetaType::Bool;
    case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
}

// The facade's exact decimals come as text; the report computes with numbers.
QVariant reportValue(const QVariant& v, TFieldType t)
{
    if (v.isNull()) return QVariant();
    if ((t == ftBCD || t == ftFMTBcd) && v.typeId() == QMetaType::QString) return v.toString().toDouble();
    return v;
}

void bindParam(SqlParam& p, const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        p.SetNull();
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
        p.SetInteger(v.toLongLong());
        break;
    case QMetaType::Double: case QMetaType::Float:
        p.SetFloat(v.toDouble());
        break;
    case QMetaType::Bool:
        p.SetBoolean(v.toBool());
        break;
    case QMetaType::QDate:
        p.SetDate(v.toDate());
        break;
    case QMetaType::QTime:
        p.SetTime(v.toTime());
        break;
    case QMetaType::QDateTime:
        p.SetDateTime(v.toDateTime());
        break;
    default:
        p.SetString(v.toString());
    }
}

const QStringList& knownOutputs()
{
    static const QStringList names{QStringLiteral("preview"),  QStringLiteral("pdf"),      QStringLiteral("print"),
                                   QStringLiteral("msword"),   QStringLiteral("docx"),     QStringLiteral("xlsx"),
                                   QStringLiteral("dos"),      QStringLiteral("html"),     QStringLiteral("xml"),
                                   QStringLiteral("emailpdf"), QStringLiteral("emailxml"), QStringLiteral("emailhtml")};
    return names;
}


rpt::ExportOptions fileOptions(const TExportContext& ctx, const QString& ext, bool createFolder)
{
    rpt::ExportOptions o;
    o.fileName = rpt::exportFileName(ctx.options.outfile, ctx.value, ext);
    o.defaultPath = ctx.options.outpath.isEmpty() ? ctx.fastpath : ctx.options.outpath;
    o.createDefaultPath = createFolder;
    o.openAfterExport = ctx.options.showfile.trimmed() == u"true";
    o.opener = ctx.opener ? ctx.opener : OpenWithDesktop;
    return o;
}

// The data of one preparation. The engine opens a query again where it looks ahead (whether a
// master band has rows) and for the counting pass of a report that shows its page total; each
// time the same statement with the same parameters ran on the server again and its rows were
// converted again. Here a query with the same text and the same bound values gets the rows
// that were read first, for the life of one preparation only: the next run reads afresh.
class TOnePreparationQueries : public rpt::DataProvider {
public:
    explicit TOnePreparationQueries(rpt::DataProvider& inner) : inner_(inner) {}

    std::unique_ptr<rpt::ReportDataset> openQuery(const rpt::Query& query, const QList<rpt::BoundParam>& params) override
    {
        const QString sql = query.sql();
        for (const Read& r : reads_)
            if (r.sql == sql && sameParams(r.params, params)) return std::make_unique<rpt::MemoryDataset>(r.fields, r.rows);
        std::unique_ptr<rpt::ReportDataset> ds = inner_.openQuery(query, params);
        Read r{sql, params, ds->fields(), {}};
        const int n = int(r.fields.size());
        for (ds->first(); !ds->eof(); ds->next()) {
            QVariantList row;
            row.reserve(n);
            for (const rpt::FieldInfo& f : r.fields) {
                QVariant v;
                ds->value(f.name, v);
                row << v;
            }
            r.rows << row;
        }
        reads_.push_back(std::move(r));
        return std::make_unique<rpt::MemoryDataset>(reads_.back().fields, reads_.back().rows);
    }
    rpt::ReportDataset* dataset(const QString& userName) override { return inner_.dataset(userName); }

private:
    struct Read {
        QString sql;
        QList<rpt::BoundParam> params;
        QList<rpt::FieldInfo> fields;
        QList<QVariantList> rows;
    };
    static bool sameParams(const QList<rpt::BoundParam>& a, const QList<rpt::BoundParam>& b)
    {
        if (a.size() != b.size()) return false;
        for (int i = 0; i < a.size(); ++i)
            if (a[i].name != b[i].name || a[i].dataType != b[i].dataType ||
                a[i].value.metaType() != b[i].value.metaType() || a[i].value != b[i].value)
                return false;
        return true;
    }
    rpt::DataProvider& inner_;
    std::vector<Read> reads_;
};

}  // namespace

std::unique_ptr<rpt::ReportDataset> TXdsReportData::openQuery(const rpt::Query& query, const QList<rpt::BoundParam>& params)
{
    TXDS x(QStringLiteral("frxds") + QString::number(++g_reportDatasetSerial), nullptr, conn_, gf_);
    x.SetSqlText(query.sql());
    SqlQuery& q = x.Dbx ? *x.Dbx : *x.Ado;
    for (const rpt::BoundParam& b : params)
        if (SqlParam* p = q.Params().FindParam(b.name)) bindParam(*p, b.value);
    x.open();
    const SqlRowSetPtr rows = q.RowSet();
    QList<rpt::FieldInfo> fields;
    if (!rows) return std::make_unique<rpt::MemoryDataset>(fields);
    for (const SqlColumn& c : rows->columns) fields << rpt::FieldInfo{c.name, metaTypeOf(c.type)};
    auto ds = std::make_unique<rpt::MemoryDataset>(fields);
    for (const QVariantList& r : rows->rows) {
        QVariantList row;
        row.reserve(r.size());
        for (int i = 0; i < r.size(); ++i) row << reportValue(r[i], rows->columns[i].type);
        ds->addRow(row);
    }
    return ds;
}

void PrepareReportQueries(rpt::Layout& layout, const TGetVarValue& getVarValue, const QString& language)
{
    static const QRegularExpression marker(QStringLiteral("(?<![:\\w]):([A-Za-z_]\\w*)"));
    for (rpt::Component* c : layout.allObjects()) {
        const QString cls = c->className();
        if (cls == u"TfrxDBXQuery" || cls == u"TfrxADOQuery") {
            const bool ado = cls == u"TfrxADOQuery";
            rpt::Query q(c);
            QList<rpt::QueryParam> list = q.params();
            for (auto it = marker.globalMatch(q.sql()); it.hasNext();) {
                const QString name = it.next().captured(1);
                const bool listed = std::any_of(list.begin(), list.end(), [&](const rpt::QueryParam& p) {
                    return p.name.compare(name, Qt::CaseInsensitive) == 0;
                });
                if (!listed) list << rpt::QueryParam{name, {}, {}, {}};
            }
            for (rpt::QueryParam& p : list)
                if (ado || p.expression.trimmed().isEmpty()) p.value = getVarValue ? getVarValue(p.name) : QString();
            q.setParams(list);
        } else if (cls == u"TfrxMemoView" && language == u"arabic") {
            c->setAttr(QStringLiteral("Font.Charset"), QStringLiteral("178"));
        }
    }
}

std::unique_ptr<rpt::FunctionRegistry> ReportUserFunctions(TGeneralFunctions* gf)
{
    auto r = std::make_unique<rpt::FunctionRegistry>();
    r->add(QStringLiteral("Encrypt"), 1, 1, [gf](const QList<rpt::Value>& a, rpt::ExprContext&) {
        return rpt::Value(gf->EncryptFldValue(a.value(0).toString(), QString()));
    });
    r->add(QStringLiteral("Decrypt"), 1, 1, [gf](const QList<rpt::Value>& a, rpt::ExprContext&) {
        return rpt::Value(gf->DecryptFldValue(a.value(0).toString(), QString()));
    });
    return r;
}

rpt::PreparedReport PrepareReport(const rpt::Layout& layout, rpt::DataProvider& data,
                                  const rpt::FunctionRegistry* functions, bool captureErrors, QString& Printdocerror)
{
    TOnePreparationQueries queries(data);
    rpt::ReportEngine engine(layout, queries);
    engine.setFunctions(functions);
    const bool ok = engine.prepare();
    QStringList errors;
    for (const QString& e : engine.errors())
        if (!e.startsWith(QStringLiteral("Warning: "))) errors << e;
    if (captureErrors) Printdocerror = errors.join(u'\n').trimmed();
    if (!ok || (captureErrors && !Printdocerror.isEmpty())) {
        const QString text = errors.join(u'\n').trimmed();
        throw EReportRunError(text.isEmpty() ? QStringLiteral("The report could not be prepared") : text);
    }
    return engine.takeReport();
}

bool OpenWithDesktop(const QString& file)
{
    const QString platform = QGuiApplication::platformName();
    if (platform != u"offscreen" && platform != u"minimal") return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    return QProcess::startDetached(QStringLiteral("xdg-open"), {file});
}

bool OutputAvailable(const QString& output) { return knownOutputs().contains(output); }

QString ExportReport(const rpt::Layout& layout, rpt::DataProvider& data, const rpt::FunctionRegistry* functions,
                     const QString& output, const TExportContext& ctx, QString& Printdocerror)
{
    if (!knownOutputs().contains(output))
        throw EReportRunError(QStringLiteral("Unknown output '%1'").arg(output));
    if (!OutputAvailable(output) || output == u"preview")
        throw EReportRunError(QStringLiteral("The output '%1' is not available in this build").arg(output));

    // Every output stops on the engine's error list, so no broken report reaches a file, a
    // printer or a mailbox as if it had run.
    const rpt::PreparedReport report = PrepareReport(layout, data, functions, true, Printdocerror);

    // Word (RTF under ".doc"), DOCX and XLSX create their folder when it is missing.
    using Writer = void (*)(const rpt::PreparedReport&, const rpt::ExportOptions&);
    const std::pair<const char*, std::pair<const char*, Writer>> documents[] = {
        {"msword", {".doc", [](const rpt::PreparedReport& r, const rpt::ExportOptions& o) { rpt::exportRtf(r, o); }}},
        {"docx", {".docx", [](const rpt::PreparedReport& r, const rpt::ExportOptions& o) { rpt::exportDocx(r, o); }}},
        {"xlsx", {".xlsx", [](const rpt::PreparedReport& r, const rpt::ExportOptions& o) { rpt::exportXlsx(r, o); }}},
    };
    for (const auto& [name, spec] : documents) {
        if (output != QLatin1String(name)) continue;
        const rpt::ExportOptions o = fileOptions(ctx, QString::fromLatin1(spec.first), true);
        spec.second(report, o);
        return rpt::exportTarget(o);
    }
    if (output == u"dos") {
        rpt::DotMatrixPrintSettings d;
        d.startPath = ctx.startPath;
        d.trace = ctx.trace;
        rpt::printDotMatrix(report, d);
        return QString();
    }
    if (output.startsWith(u"email")) {
        // All three mail outputs send the report as a PDF attachment.
        rpt::MailSettings m;
        m.host = ctx.options.host;
        m.port = ctx.options.port;
        m.login = ctx.options.login;
        m.password = ctx.options.password;
        m.from = ctx.options.from;
        m.to = ctx.options.mailto;
        m.subject = ctx.options.sub;
        m.body = ctx.options.body;
        rpt::sendReportMail(report, m, rpt::mailAttachmentName(ctx.options.outfile, ctx.value));
        return QString();
    }

    if (output == u"pdf") {
        const rpt::ExportOptions o = fileOptions(ctx, QStringLiteral(".pdf"), true);
        const QString target = rpt::exportTarget(o);
        rpt::PdfOptions pdf;
        if (!ctx.options.pdf_pswd.isEmpty()) pdf.userPassword = FromAnsi(ToAnsi(ctx.options.pdf_pswd));
        pdf.version = QStringLiteral("1.7");
        rpt::writePdf(report, target, pdf);
        rpt::finishExport(o, target);
        return target;
    }
    if (output == u"html") {
        const rpt::ExportOptions o = fileOptions(ctx, QStringLiteral(".html"), false);
        rpt::exportHtml(report, o);
        return rpt::exportTarget(o);
    }
    if (output == u"xml") {
        const rpt::ExportOptions o = fileOptions(ctx, QStringLiteral(".xml"), false);
        rpt::exportXmlSpreadsheet(report, o);
        return rpt::exportTarget(o);
    }
    // "print"
    rpt::PrintOptions p;
    p.showDialog = ctx.options.Printdialog == u"true";
    QString problem;
    if (!rpt::printReport(report, p, nullptr, &problem))
        throw EReportRunError(problem.isEmpty() ? QStringLiteral("The report was not printed")
                                                : QStringLiteral("The report was not printed: ") + problem);
    return QString();
}
