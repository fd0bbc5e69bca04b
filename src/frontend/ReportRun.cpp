#include "ReportRun.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>
#include <charconv>

#include "AnsiCodec.h"
#include "QtUiServices.h"
#include "RunPlan.h"
#include "budget/RunBudget.h"
#include "data/RowStream.h"
#include "expr/MemoText.h"
#include "export/DotMatrixPrint.h"
#include "export/OutputFormats.h"
#include "mail/ReportMail.h"
#include "preview/ReportPrint.h"
#include "sql/CursorsApart.h"
#include "sql/SqlQuery.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

// Plain ASCII decimals ("-12.5", "3e-7") are parsed from their bytes, which gives the same
// correctly rounded double as the string parse; anything else (spaces, a plus sign, words,
// other characters, a value out of range) takes the string parse with its rules.
double ReportDecimalValue(const QString& text)
{
    constexpr qsizetype maxLength = 64;
    const qsizetype n = text.size();
    if (n > 0 && n <= maxLength) {
        char bytes[maxLength];
        const QChar* s = text.constData();
        bool plain = true;
        for (qsizetype i = 0; i < n && plain; ++i) {
            const char16_t c = s[i].unicode();
            plain = (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'e' || c == u'E' || c == u'+';
            bytes[i] = char(c);
        }
        // Only a leading minus sign: the string parse accepts a leading plus that the byte parse
        // does not, and a plus after the exponent mark is read alike by both.
        if (plain && bytes[0] != '+') {
            double d = 0;
            const std::from_chars_result r = std::from_chars(bytes, bytes + n, d, std::chars_format::general);
            if (r.ec == std::errc() && r.ptr == bytes + n) return d;
        }
    }
    return text.toDouble();
}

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
    if ((t == ftBCD || t == ftFMTBcd) && v.typeId() == QMetaType::QString) return ReportDecimalValue(v.toString());
    return v;
}

QList<rpt::FieldInfo> reportFields(const QList<SqlColumn>& columns)
{
    QList<rpt::FieldInfo> fields;
    for (const SqlColumn& c : columns) fields << rpt::FieldInfo{c.name, metaTypeOf(c.type)};
    return fields;
}

// Whether a statement's bound texts that are no number were read as numbers, asked once while the
// statement is still the connection's last one (see refuseTextsReadAsNumbers).
// The text values among a statement's parameters that are no number, by parameter name.
using NoNumberTexts = QList<QPair<QString, QString>>;   // (parameter, its text)

struct TextsReadAsNumbers {
    SqlConnection* session;
    NoNumberTexts texts;
    bool asked = false;
    void ask();
};

// A cursor refuses a text longer than a memo may hold before it copies it (kMaxMemoLength
// characters take at most four bytes each in UTF-8).
static_assert(SqlRowCursor::kTextBytes == 4 * rpt::kMaxMemoLength);

// About the bytes a row's values take in memory.
qint64 rowBytes(const QVariantList& row)
{
    qint64 bytes = 0;
    for (const QVariant& v : row) {
        bytes += qint64(sizeof(QVariant));
        if (v.typeId() == QMetaType::QString) bytes += v.toString().size() * 2;
        else if (v.typeId() == QMetaType::QByteArray) bytes += v.toByteArray().size();
    }
    return bytes;
}

// Each row a cursor reads counts against the run's memory as it comes from the server, a row
// held for later (a detail query runs first) as much as one handed out, so that a result that
// cannot be walked in the memory the run has left ends the run with the budget's error.
void countRows(SqlRowCursor& cursor, const QString& query)
{
    cursor.OnRowRead([query](const QVariantList& row, bool held) {
        rpt::RunBudget::allocateNamedBy(rowBytes(row), [&] {
            return held ? QStringLiteral("The rows of query %1 kept while another statement runs").arg(query)
                        : QStringLiteral("A row of query %1").arg(query);
        });
    });
}

// A facade statement's rows as they come from the server, in the report's value types. Running
// it again opens the facade's statement again. A check of the statement not yet made when the
// rows are dropped half read is made then; what it finds waits in lateFailure for the run.
class XdsRowSource : public rpt::RowSource {
public:
    XdsRowSource(QString query, std::unique_ptr<TXDS> x, std::unique_ptr<SqlRowCursor> cursor, std::shared_ptr<TextsReadAsNumbers> check,
                 std::shared_ptr<std::exception_ptr> lateFailure)
        : query_(std::move(query)), x_(std::move(x)), cursor_(std::move(cursor)), check_(std::move(check)), lateFailure_(std::move(lateFailure))
    {
        for (const SqlColumn& c : cursor_->Columns()) types_ << c.type;
        countRows(*cursor_, query_);
    }
    ~XdsRowSource() override
    {
        if (!check_ || check_->asked) return;
        try {
            check_->ask();
        } catch (const Exception&) {
            if (!*lateFailure_) *lateFailure_ = std::current_exception();
        }
    }
    XdsRowSource(const XdsRowSource&) = delete;
    XdsRowSource& operator=(const XdsRowSource&) = delete;
    QList<rpt::FieldInfo> fields() const override { return reportFields(open().Columns()); }
    bool read(QVariantList& r) override
    {
        if (!open().Next(r)) return false;
        for (int i = 0; i < r.size() && i < types_.size(); ++i)
            if (types_[i] == ftBCD || types_[i] == ftFMTBcd) r[i] = reportValue(r[i], types_[i]);
        return true;
    }
    void rerun() override
    {
        cursor_.reset();   // its statement is freed before the next one runs
        cursor_ = x_->OpenCursor();
        if (!cursor_) throw EDatabaseError(QStringLiteral("The statement could not be run again"));
        countRows(*cursor_, query_);
    }

private:
    // The cursor; none is left when running the statement again failed, and the failure's
    // error went to whoever asked for the rerun.
    SqlRowCursor& open() const
    {
        if (!cursor_) throw EDatabaseError(QStringLiteral("Query %1 is not open: running it again failed").arg(query_));
        return *cursor_;
    }

    QString query_;
    std::unique_ptr<TXDS> x_;
    std::unique_ptr<SqlRowCursor> cursor_;
    std::shared_ptr<TextsReadAsNumbers> check_;   // null when nothing is to be asked
    std::shared_ptr<std::exception_ptr> lateFailure_;
    QList<TFieldType> types_;
};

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

// The text values among params that are no number: the values a server may have had to read
// as numbers.
NoNumberTexts textsThatAreNoNumber(const QList<rpt::BoundParam>& params)
{
    NoNumberTexts out;
    for (const rpt::BoundParam& b : params) {
        double unused = 0;
        if (b.value.typeId() == QMetaType::QString && !TryStrToFloat(b.value.toString(), unused))
            out.append({b.name, b.value.toString()});
    }
    return out;
}

// Names the parameter the user gave the text for, so that the sentence says what to mend.
EConvertError notANumber(const QPair<QString, QString>& text)
{
    return EConvertError(QStringLiteral("'%1' is not a valid number for %2").arg(text.second, text.first));
}

// MySQL and MariaDB compare a text that is no number with a number column as the number it
// starts with ('3abc' as 3) and leave only a warning (1292): the statement's warnings naming one
// of the texts end the run, as PostgreSQL does and as the facade's number parameters do. The
// warnings are the last statement's, so they are asked before anything else runs on the
// connection; asked at the end of the rows, the rows stream up to there.
void TextsReadAsNumbers::ask()
{
    if (asked) return;
    asked = true;
    const QString sql = QStringLiteral("show warnings");
    const SqlRowSetPtr warnings = session->RunQuery(SqlStatement{sql, sql, {}});
    for (const SqlRowRef w : warnings->rows) {
        if (w.size() < 3 || w[1].toString() != u"1292") continue;
        const QString message = w[2].toString();
        for (const auto& t : texts)
            if (message.endsWith(QStringLiteral(": '%1'").arg(t.second))) throw notANumber(t);
    }
}

// PostgreSQL refuses a text that is no number for a number (22P02); its error names the text,
// which comes first in plain words, then the driver's text.
void raiseIfTextReadAsNumber(const QString& error, const NoNumberTexts& texts)
{
    static const QRegularExpression refused(QStringLiteral(
        "invalid input syntax for (?:type )?(?:smallint|integer|bigint|numeric|real|double precision): \"(.*)\""));
    const QRegularExpressionMatch m = refused.match(error);
    if (!m.hasMatch()) return;
    for (const auto& t : texts)
        if (t.second == m.captured(1)) throw EConvertError(notANumber(t).Message() + QStringLiteral(": ") + error);
}

rpt::ExportOptions fileOptions(const TExportContext& ctx, const rpt::OutputFormat& format)
{
    rpt::ExportOptions o;
    o.fileName = rpt::exportFileName(ctx.options.outfile, ctx.value, QString::fromLatin1(format.extension));
    o.defaultPath = ctx.options.outpath.isEmpty() ? ctx.fastpath : ctx.options.outpath;
    o.createDefaultPath = format.createsFolder;
    o.openAfterExport = ctx.options.showfile.trimmed() == u"true";
    o.opener = ctx.opener ? ctx.opener : OpenWithDesktop;
    if (!ctx.options.pdf_pswd.isEmpty()) o.pdf.userPassword = FromAnsi(ToAnsi(ctx.options.pdf_pswd));
    o.pdf.version = QStringLiteral("1.7");
    return o;
}

}  // namespace

std::unique_ptr<rpt::ReportDataset> TXdsReportData::openQuery(const rpt::Query& query, const QList<rpt::BoundParam>& params)
{
    auto x = std::make_unique<TXDS>(QStringLiteral("reportds") + QString::number(++g_reportDatasetSerial), nullptr, conn_, gf_);
    x->SetSqlText(query.sql());
    SqlQuery* q = x->Dbx ? x->Dbx.get() : x->Ado.get();
    if (SqlParams* list = q ? &q->Params() : x->CDS ? &x->CDS->Params() : nullptr)
        for (const rpt::BoundParam& b : params)
            if (SqlParam* p = list->FindParam(b.name)) bindParam(*p, b.value);
    if (q) {
        // A text parameter compared with a number column is an error on every server.
        const NoNumberTexts texts = textsThatAreNoNumber(params);
        const TDbDialect dialect = conn_->Dialect();
        std::unique_ptr<SqlRowCursor> cursor;
        if (SqlConnection* c = session()) AllowCursorsApart(*c, true);
        try {
            cursor = x->OpenCursor();
        } catch (const Exception& e) {
            if (dialect == TDbDialect::PostGre) raiseIfTextReadAsNumber(e.Message(), texts);
            throw;
        }
        SqlConnection* session = cursor && ConnectionOfCursor(*cursor) ? ConnectionOfCursor(*cursor) : this->session();
        if (cursor) {
            std::shared_ptr<TextsReadAsNumbers> check;
            if (session && !texts.isEmpty() && (dialect == TDbDialect::MySql || dialect == TDbDialect::MariaDb)) {
                check = std::make_shared<TextsReadAsNumbers>(TextsReadAsNumbers{session, texts});
                cursor->CheckBeforeOthers([check] { check->ask(); });
            }
            return std::make_unique<rpt::RowStream>(
                std::make_unique<XdsRowSource>(query.userName(), std::move(x), std::move(cursor), std::move(check), lateFailure_), nullptr);
        }
    }
    // A facade without a query of its own (the thin-client backend) answers from its client
    // dataset, which holds the whole answer anyway.
    x->open();
    if (!x->CDS) return std::make_unique<rpt::MemoryDataset>(QList<rpt::FieldInfo>());
    return ReportDatasetOf(x->CDS->ToRowSet());
}

SqlConnection* TXdsReportData::session() const
{
    if (!conn_) return nullptr;
    return conn_->Driver == u"ado" ? conn_->ado.get() : conn_->dbx.get();
}

void TXdsReportData::EndRun()
{
    if (SqlConnection* c = session()) AllowCursorsApart(*c, false);
}

void TXdsReportData::RaiseLateFailure()
{
    if (*lateFailure_) std::rethrow_exception(std::exchange(*lateFailure_, nullptr));
}

std::unique_ptr<rpt::MemoryDataset> ReportDatasetOf(const SqlRowSet& rows)
{
    auto ds = std::make_unique<rpt::MemoryDataset>(reportFields(rows.columns));
    for (const SqlRowRef r : rows.rows) {
        QVariantList row;
        row.reserve(r.size());
        for (int i = 0; i < r.size(); ++i) row << reportValue(r[i], rows.columns[i].type);
        ds->addRow(row);
    }
    return ds;
}

bool ParamFromStore(const QString& queryClass, const rpt::QueryParam& param)
{
    if (queryClass == u"TfrxADOQuery") return true;
    return queryClass == u"TfrxDBXQuery" && param.expression.trimmed().isEmpty();
}

void PrepareReportQueries(rpt::Layout& layout, const TGetVarValue& getVarValue, const QString& language)
{
    static const QRegularExpression marker(QStringLiteral("(?<![:\\w]):([A-Za-z_]\\w*)"));
    for (rpt::Component* c : layout.allObjects()) {
        const QString cls = c->className();
        if (cls == u"TfrxDBXQuery" || cls == u"TfrxADOQuery") {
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
                if (ParamFromStore(cls, p)) p.value = getVarValue ? getVarValue(p.name) : QString();
            q.setParams(list);
        } else if (cls == u"TfrxMemoView" && language == u"arabic") {
            c->setAttr(QStringLiteral("Font.Charset"), QStringLiteral("178"));
        }
    }
}

void AddReportUserFunctions(rpt::Report& report, TGeneralFunctions* gf)
{
    report.addFunction(QStringLiteral("function Encrypt(s: String): String"));
    report.addFunction(QStringLiteral("function Decrypt(s: String): String"));
    report.setOnUserFunction([gf](const QString& name, const QList<rpt::Value>& a) {
        const QString s = a.value(0).toString();
        return rpt::Value(name == u"Encrypt" ? gf->EncryptFldValue(s, QString()) : gf->DecryptFldValue(s, QString()));
    });
}

void PrepareReport(rpt::Report& report, bool captureErrors, QString& Printdocerror)
{
    report.clearErrors();
    auto* xds = dynamic_cast<TXdsReportData*>(report.dataProvider());
    if (xds) xds->ForgetLateFailure();
    bool ok = false;
    {
        // The run's second connection goes with the run's datasets.
        const auto ended = qScopeGuard([xds] {
            if (xds) xds->EndRun();
        });
        ok = report.prepareReport();
    }
    const QString text = report.errors().join(u'\n').trimmed();
    if (captureErrors) Printdocerror = text;
    if (!ok || (captureErrors && !text.isEmpty()))
        throw EReportRunError(text.isEmpty() ? QStringLiteral("The report could not be prepared") : text);
    if (xds) xds->RaiseLateFailure();
}

bool OpenWithDesktop(const QString& file)
{
    if (DisplayAvailable()) return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    return QProcess::startDetached(QStringLiteral("xdg-open"), {file});
}

QString ExportReport(rpt::Report& report, const QString& output, const TExportContext& ctx, QString& Printdocerror)
{
    const QString unknown = RunOutputError(output);
    if (!unknown.isEmpty()) throw EReportRunError(unknown);
    const rpt::OutputFormat* row = rpt::findCommandLineOutput(output);
    if (!row)   // "preview" or none: the main window shows the report; there is nothing to send
        throw EReportRunError(QStringLiteral("The output '%1' is no output of a run").arg(output));

    // A file that cannot be written (a folder in its place, a folder that cannot be written, a
    // name too long) ends the run before the report is prepared, naming why.
    if (row->kind == rpt::OutputKind::File) rpt::checkExportTarget(fileOptions(ctx, *row));
    if (row->kind == rpt::OutputKind::DotMatrix) {
        const QString problem = rpt::targetProblem(QDir(ctx.startPath).filePath(QStringLiteral("DPfile.txt")), false);
        if (!problem.isEmpty())
            throw EReportRunError(QStringLiteral("Cannot create the print file in \"%1\". %2").arg(QDir::toNativeSeparators(ctx.startPath), problem));
    }

    // Every output stops on the engine's error list, so no broken report reaches a file, a
    // printer or a mailbox as if it had run.
    PrepareReport(report, true, Printdocerror);

    switch (row->kind) {
    case rpt::OutputKind::File: {
        const rpt::ExportOptions o = fileOptions(ctx, *row);
        report.exportTo(*row, o);
        return rpt::exportTarget(o);
    }
    case rpt::OutputKind::DotMatrix: {
        rpt::DotMatrixPrintSettings d;
        d.startPath = ctx.startPath;
        d.trace = ctx.trace;
        rpt::printDotMatrix(report.preparedReport(), d);
        return QString();
    }
    case rpt::OutputKind::Mail: {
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
        rpt::sendReportMail(report.preparedReport(), m, rpt::mailAttachmentName(ctx.options.outfile, ctx.value));
        return QString();
    }
    case rpt::OutputKind::Printer:
        break;
    }

    rpt::PrintOptions p;
    p.showDialog = ctx.options.Printdialog == u"true";
    // The print dialog would wait for a choice nobody can make where no window can be seen.
    if (p.showDialog && !ctx.display)
        throw EReportRunError(QStringLiteral("The print dialog needs a display, and %1: leave out "
                                             "printdialog=true to print on the default printer")
                                  .arg(ctx.noDisplay));
    bool printed = false;
    try {
        printed = report.print(p, nullptr);
    } catch (const Exception& e) {
        throw EReportRunError(QStringLiteral("The report was not printed: ") + e.Message());
    }
    if (!printed) throw EReportRunError(QStringLiteral("The report was not printed"));
    return QString();
}
