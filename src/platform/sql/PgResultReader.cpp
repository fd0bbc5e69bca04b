// Select statements of a QPSQL connection read with libpq: the statement texts QPSQL would send,
// single-row mode, and the values converted the way QPSQL converts them, without the QtSql
// layers between the result and the row blocks.
#include "sql/PgResultReader.h"

#include "TerminateSignal.h"

#include <QAtomicInteger>
#include <QDate>
#include <QSqlDriver>
#include <QSqlField>
#include <QUuid>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <libpq-fe.h>

namespace {

// PostgreSQL type OIDs the driver gives a Qt type of its own; every other type reads as text.
// 2278 ("void") stands where the driver means oid: an oid column reads as text, as it does there.
enum : Oid {
    kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kRegproc = 24, kInt4 = 23, kXid = 28, kCid = 29,
    kFloat4 = 700, kFloat8 = 701, kAbstime = 702, kReltime = 703, kDate = 1082, kTime = 1083,
    kTimeTz = 1266, kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700, kVoid = 2278,
    kBit = 1560, kVarbit = 1562
};
constexpr int kVarHeader = 4;

QMetaType::Type qtTypeOf(Oid oid) {
    switch (oid) {
    case kBool: return QMetaType::Bool;
    case kInt8: return QMetaType::LongLong;
    case kInt2: case kInt4: case kVoid: case kRegproc: case kXid: case kCid: return QMetaType::Int;
    case kNumeric: case kFloat4: case kFloat8: return QMetaType::Double;
    case kAbstime: case kReltime: case kDate: return QMetaType::QDate;
    case kTime: case kTimeTz: return QMetaType::QTime;
    case kTimestamp: case kTimestampTz: return QMetaType::QDateTime;
    case kBytea: return QMetaType::QByteArray;
    default: return QMetaType::QString;
    }
}

// The record of a result's columns as the driver describes a forward-only result.
QSqlRecord recordOf(const PGresult* r) {
    QSqlRecord rec;
    const int count = PQnfields(r);
    for (int i = 0; i < count; ++i) {
        const Oid oid = PQftype(r, i);
        QSqlField f(QString::fromUtf8(PQfname(r, i)), QMetaType(qtTypeOf(oid)));
        f.setSqlType(int(oid));
        int len = PQfsize(r, i);
        int precision = PQfmod(r, i);
        switch (oid) {
        case kTimestamp: case kTimestampTz:
            precision = 3;
            break;
        case kNumeric:
            if (precision != -1) {
                len = precision >> 16;
                precision = (precision - kVarHeader) & 0xffff;
            }
            break;
        case kBit: case kVarbit:
            len = precision;
            precision = -1;
            break;
        default:
            if (len == -1 && precision >= kVarHeader) {
                len = precision - kVarHeader;
                precision = -1;
            }
        }
        f.setLength(len);
        f.setPrecision(precision);
        rec.append(f);
    }
    return rec;
}

// "yyyy-MM-dd", the form dates take under DateStyle ISO; anything else (BC dates, years past
// 9999, infinity) is left to QDate's own reading.
bool isoDate(const char* s, int n, QDate& d) {
    if (n != 10 || s[4] != '-' || s[7] != '-') return false;
    int v[3] = {0, 0, 0};
    const int from[3] = {0, 5, 8}, to[3] = {4, 7, 10};
    for (int k = 0; k < 3; ++k)
        for (int i = from[k]; i < to[k]; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            v[k] = v[k] * 10 + (s[i] - '0');
        }
    d = QDate(v[0], v[1], v[2]);
    return d.isValid();
}

// Whole numbers as the server writes them ("-123"); the driver's reading of anything else is
// done by the caller.
bool wholeNumber(const char* s, int n, qlonglong& v) {
    const auto [end, ec] = std::from_chars(s, s + n, v);
    return ec == std::errc() && end == s + n;
}

// A driver int (int2, int4 and the like): atoi's reading, as a 64-bit integer.
qlonglong intValue(const char* val, int len) {
    qlonglong v = 0;
    if (wholeNumber(val, len, v) && v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
        return v;
    return std::atoi(val);
}

// How a column's values are made. A direct kind gives the stored form itself (what the
// connection's normalisation would leave as it is, an int widened); Generic gives the driver's
// value for the normalisation to convert.
enum class Kind { Generic, Bool, Text, Int, Int8, Exact, Float, Date };

Kind directKind(Oid oid, QMetaType::Type qt, int stored) {
    switch (qt) {
    case QMetaType::Bool: return stored == QMetaType::Bool ? Kind::Bool : Kind::Generic;
    case QMetaType::QString: return stored == QMetaType::QString ? Kind::Text : Kind::Generic;
    case QMetaType::Int: return stored == QMetaType::LongLong ? Kind::Int : Kind::Generic;
    case QMetaType::LongLong: return stored == QMetaType::LongLong ? Kind::Int8 : Kind::Generic;
    case QMetaType::Double:
        if (oid == kNumeric) return stored == QMetaType::QString ? Kind::Exact : Kind::Generic;
        return stored == QMetaType::Double ? Kind::Float : Kind::Generic;
    case QMetaType::QDate: return stored == QMetaType::QDate ? Kind::Date : Kind::Generic;
    default: return Kind::Generic;
    }
}

// The value of a field as the driver gives it, before the connection's normalisation.
QVariant driverValue(Oid oid, QMetaType::Type type, const char* val, int len) {
    switch (type) {
    case QMetaType::Bool: return QVariant(bool(val[0] == 't'));
    case QMetaType::QString: return QString::fromUtf8(val, len);
    case QMetaType::LongLong: {
        qlonglong v = 0;
        if (wholeNumber(val, len, v)) return v;
        const QByteArray text = QByteArray::fromRawData(val, len);
        if (val[0] == '-') return text.toLongLong();
        return text.toULongLong();
    }
    case QMetaType::Int: return int(intValue(val, len));
    case QMetaType::Double: {
        if (oid == kNumeric) return QString::fromLatin1(val, len);   // exact decimals stay text
        double d = 0;
        if ((val[0] >= '0' && val[0] <= '9') || (val[0] == '-' && val[1] >= '0' && val[1] <= '9')) {
            const auto [end, ec] = std::from_chars(val, val + len, d);
            if (ec == std::errc() && end == val + len) return d;
        }
        bool ok = false;
        d = QByteArray::fromRawData(val, len).toDouble(&ok);
        if (ok) return d;
        if (qstricmp(val, "NaN") == 0) return std::numeric_limits<double>::quiet_NaN();
        if (qstricmp(val, "Infinity") == 0) return std::numeric_limits<double>::infinity();
        if (qstricmp(val, "-Infinity") == 0) return -std::numeric_limits<double>::infinity();
        return QVariant();
    }
    case QMetaType::QDate: {
        QDate d;
        if (isoDate(val, len, d)) return d;
        return QDate::fromString(QString::fromLatin1(val, len), Qt::ISODate);
    }
    case QMetaType::QTime: return QTime::fromString(QString::fromLatin1(val, len), Qt::ISODate);
    case QMetaType::QDateTime: {
        // Read in the local time zone; an offset written as "+hh" gets its minutes.
        if (len < 10) return QDateTime();
        QString text = QString::fromLatin1(val, len);
        const QChar sign = text[text.size() - 3];
        if (sign == u'-' || sign == u'+') text += QStringLiteral(":00");
        return QDateTime::fromString(text, Qt::ISODate).toLocalTime();
    }
    case QMetaType::QByteArray: {
        size_t n = 0;
        unsigned char* data = PQunescapeBytea(reinterpret_cast<const unsigned char*>(val), &n);
        QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(n));
        PQfreemem(data);
        return bytes;
    }
    default: return QVariant();
    }
}

// Whether a bound value goes to the server as NULL: null, or a null text, bytes or date, or an
// invalid time or date-time (which have no text of their own).
bool nullValue(const QVariant& v) {
    if (v.isNull()) return true;
    switch (v.typeId()) {
    case QMetaType::QString: return static_cast<const QString*>(v.constData())->isNull();
    case QMetaType::QByteArray: return static_cast<const QByteArray*>(v.constData())->isNull();
    case QMetaType::QDateTime: return !static_cast<const QDateTime*>(v.constData())->isValid();
    case QMetaType::QDate: return static_cast<const QDate*>(v.constData())->isNull();
    case QMetaType::QTime: return !static_cast<const QTime*>(v.constData())->isValid();
    case QMetaType::QUuid: return static_cast<const QUuid*>(v.constData())->isNull();
    default: return false;
    }
}

// "?" outside quoted text becomes "$n", as the driver rewrites a statement it prepares.
QString numberedMarkers(const QString& sql) {
    QString out;
    out.reserve(sql.size() + 8);
    QChar closing;
    int count = 0;
    for (const QChar ch : sql) {
        if (!closing.isNull()) {
            if (ch == closing) closing = QChar();
            out += ch;
        } else if (ch == u'?') {
            out += u'$' + QString::number(++count);
        } else {
            if (ch == u'\'' || ch == u'"' || ch == u'`') closing = ch;
            out += ch;
        }
    }
    return out;
}

QAtomicInteger<quint64> g_statementSerial;

QByteArray freshName() {
    return "rivlet_pgstmt_" + QByteArray::number(++g_statementSerial, 16);
}

PGresult* firstResultOf(PGconn* conn) {
    PQsetSingleRowMode(conn);
    return PQgetResult(conn);
}

// Frees a result when its scope ends.
struct ResultGuard {
    PGresult* r = nullptr;
    ~ResultGuard() { PQclear(r); }
    void reset(PGresult* next) {
        PQclear(r);
        r = next;
    }
};


// How each column of a result is read into a value.
struct Decode {
    Oid oid;
    QMetaType::Type qt;
    TFieldType type;
    Kind kind;
};

std::vector<Decode> decodersOf(const PGresult* r, const QList<SqlColumn>& columns, const PgResultReader::Hooks& hooks) {
    std::vector<Decode> decode;
    decode.reserve(size_t(columns.size()));
    for (int i = 0; i < int(columns.size()); ++i) {
        const Oid oid = PQftype(r, i);
        const TFieldType type = columns[i].type;
        decode.push_back({oid, qtTypeOf(oid), type, directKind(oid, qtTypeOf(oid), hooks.storedType(type))});
    }
    return decode;
}

// The value of a row's field in its stored form.
QVariant valueOf(const PGresult* r, int row, int i, const Decode& d, const PgResultReader::Hooks& hooks) {
    if (PQgetisnull(r, row, i)) return QVariant();
    const char* val = PQgetvalue(r, row, i);
    const int len = PQgetlength(r, row, i);
    switch (d.kind) {
    case Kind::Bool: return QVariant(val[0] == 't');
    case Kind::Text: return QVariant(QString::fromUtf8(val, len));
    case Kind::Exact: return QVariant(QString::fromLatin1(val, len));
    case Kind::Int: return QVariant(intValue(val, len));
    case Kind::Int8: {
        qlonglong v = 0;
        if (wholeNumber(val, len, v)) return QVariant(v);
        return hooks.normalise(d.type, driverValue(d.oid, d.qt, val, len));
    }
    case Kind::Float:
    case Kind::Date:
        // Never null: the driver's value already has the stored type.
        return driverValue(d.oid, d.qt, val, len);
    case Kind::Generic: break;
    }
    return hooks.normalise(d.type, driverValue(d.oid, d.qt, val, len));
}

// A bound value as the text the server reads it from (the forms the driver writes its literals
// in); isNull set for a value that goes as NULL.
QByteArray paramText(const QVariant& v, bool& isNull) {
    isNull = nullValue(v);
    if (isNull) return QByteArray();
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QMetaType::Double: case QMetaType::Float: {
        const double d = v.toDouble();
        if (std::isnan(d)) return QByteArrayLiteral("NaN");
        if (std::isinf(d)) return d > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
        return QByteArray::number(d, 'g', 17);
    }
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate).toLatin1();
    case QMetaType::QTime: return v.toTime().toString(Qt::ISODateWithMs).toLatin1();
    case QMetaType::QDateTime: {
        // With its offset from UTC, so a time zone column reads the instant meant.
        const QDateTime t = v.toDateTime();
        return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs).toLatin1();
    }
    case QMetaType::QByteArray: return "\\x" + v.toByteArray().toHex();
    case QMetaType::QUuid: return v.toUuid().toByteArray(QUuid::WithoutBraces);
    default: return v.toString().toUtf8();
    }
}

}  // namespace

PgPrepared::~PgPrepared() {
    if (!conn_ || name_.isEmpty()) return;
    // While another statement's rows are still arriving (a cursor reading) the connection takes
    // no command; the statement then stays on the server until the session ends, under a name
    // no other statement takes.
    if (PQtransactionStatus(conn_) == PQTRANS_ACTIVE) return;
    // A program told to stop sends nothing more: the session's statements end with it.
    if (TerminateSignalReceived()) return;
    const bool before = running_ && running_->exchange(true, std::memory_order_relaxed);
    // A failure (a lost connection) leaves nothing to free: the session's statements are gone.
    PQclear(PQexec(conn_, "DEALLOCATE " + name_));
    if (running_) running_->store(before, std::memory_order_relaxed);
}

PgResultReader::PgResultReader(QSqlDriver* driver, Hooks hooks) : hooks_(std::move(hooks)) {
    const QVariant h = driver ? driver->handle() : QVariant();
    // The driver declares the handle's type as "PGconn*"; Qt names it after the struct.
    const char* type = h.isValid() ? h.typeName() : nullptr;
    if (type && (qstrcmp(type, "pg_conn*") == 0 || qstrcmp(type, "PGconn*") == 0))
        conn_ = *static_cast<PGconn* const*>(h.constData());
}

void PgResultReader::setError(const QString& context, PGresult* result) {
    QString message = QString::fromUtf8(PQerrorMessage(conn_));
    QString code;
    if (result) {
        code = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        message += QStringLiteral("(%1)").arg(code);
    }
    error_ = QSqlError(QStringLiteral("QPSQL: ") + context, message, QSqlError::StatementError, code);
}

bool PgResultReader::prepare(const QByteArray& name, const QString& driverSql) {
    // Results of an earlier statement nobody read would make the server refuse this one.
    while (PGresult* old = PQgetResult(conn_)) PQclear(old);
    ResultGuard r{PQprepare(conn_, name.constData(), numberedMarkers(driverSql).toUtf8().constData(), 0, nullptr)};
    if (PQresultStatus(r.r) == PGRES_COMMAND_OK) return true;
    setError(QStringLiteral("Unable to prepare statement"), r.r);
    return false;
}

SqlRowSetPtr PgResultReader::execute(const QByteArray& name, const QList<SqlParam>& values) {
    if (!sendWithValues(name, QString(), values)) return nullptr;
    return readSent();
}

SqlRowSetPtr PgResultReader::read(const QByteArray& text) {
    // Results of an earlier statement nobody read would make the server refuse this one.
    while (PGresult* old = PQgetResult(conn_)) PQclear(old);
    if (!PQsendQuery(conn_, text.constData())) {
        setError(QStringLiteral("Unable to send query"), nullptr);
        return nullptr;
    }
    return readSent();
}

bool PgResultReader::sendWithValues(const QByteArray& name, const QString& driverSql, const QList<SqlParam>& values) {
    // Results of an earlier statement nobody read would make the server refuse this one.
    while (PGresult* old = PQgetResult(conn_)) PQclear(old);
    const int count = int(values.size());
    std::vector<QByteArray> texts(static_cast<size_t>(count));
    std::vector<const char*> pointers(size_t(count), nullptr);
    for (int i = 0; i < count; ++i) {
        bool isNull = false;
        texts[size_t(i)] = paramText(values[i].BindValue(), isNull);
        if (!isNull) pointers[size_t(i)] = texts[size_t(i)].constData();
    }
    // Every value as text, its type the one the server gives the parameter where it stands.
    const int sent = name.isEmpty() ? PQsendQueryParams(conn_, numberedMarkers(driverSql).toUtf8().constData(), count, nullptr,
                                                        pointers.data(), nullptr, nullptr, 0)
                                    : PQsendQueryPrepared(conn_, name.constData(), count, pointers.data(), nullptr, nullptr, 0);
    if (!sent) setError(QStringLiteral("Unable to send query"), nullptr);
    return sent != 0;
}

SqlRowSetPtr PgResultReader::readSent() {
    PQsetSingleRowMode(conn_);
    // Whatever follows the first result (further statements of the text) is read and dropped.
    const auto drain = [this] {
        while (PGresult* rest = PQgetResult(conn_)) PQclear(rest);
    };
    ResultGuard r{PQgetResult(conn_)};
    const ExecStatusType first = PQresultStatus(r.r);
    if (!r.r || (first != PGRES_TUPLES_OK && first != PGRES_SINGLE_TUPLE)) {
        const bool noRows = r.r && first == PGRES_COMMAND_OK;
        if (!noRows) setError(QStringLiteral("Unable to create query"), r.r);
        r.reset(nullptr);
        drain();
        if (noRows) throw EDatabaseError(QStringLiteral("The statement returned no result set"));
        return nullptr;
    }

    auto rs = std::make_shared<SqlRowSet>();
    rs->columns = hooks_.columns(recordOf(r.r));
    const int width = int(rs->columns.size());
    const std::vector<Decode> decode = decodersOf(r.r, rs->columns, hooks_);
    // Each result holds one row in single-row mode (all of them should the mode be refused); the
    // rows end with an empty result.
    for (ExecStatusType status = first;;) {
        const int count = PQntuples(r.r);
        for (int row = 0; row < count; ++row) {
            for (int i = 0; i < width; ++i) rs->rows.AppendValue(valueOf(r.r, row, i, decode[size_t(i)], hooks_));
            rs->rows.EndRow();
        }
        if (status == PGRES_TUPLES_OK) break;
        r.reset(PQgetResult(conn_));
        status = PQresultStatus(r.r);
        if (r.r && (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK)) continue;
        // The server failed while sending the rows (or the connection went).
        setError(QStringLiteral("Unable to get result"), r.r);
        r.reset(nullptr);
        drain();
        return nullptr;
    }
    r.reset(nullptr);
    drain();
    return rs;
}

SqlRowSetPtr PgResultReader::Run(const SqlStatement& st) {
    if (st.values.isEmpty()) return read(st.driverSql.toUtf8());
    // The unnamed statement: parsed, bound and run in one round trip, replaced by the next one.
    if (!sendWithValues(QByteArray(), st.driverSql, st.values)) return nullptr;
    return readSent();
}

std::shared_ptr<PgPrepared> PgResultReader::Prepare(const QString& driverSql) {
    auto kept = std::make_shared<PgPrepared>();
    const QByteArray name = freshName();
    if (!prepare(name, driverSql)) return nullptr;
    kept->conn_ = conn_;
    kept->name_ = name;
    kept->driverSql_ = driverSql;
    return kept;
}

SqlRowSetPtr PgResultReader::Execute(const PgPrepared& kept, const SqlStatement& st) {
    return execute(kept.name_, st.values);
}

QByteArray PgResultReader::FreshName() { return freshName(); }

bool PgResultReader::PrepareNamed(const QByteArray& name, const QString& driverSql) { return prepare(name, driverSql); }

std::unique_ptr<PgRowStream> PgResultReader::Stream(const QByteArray& name, const QString& driverSql, const QList<SqlParam>& values,
                                                    PgShapePtr* shape) {
    if (values.isEmpty()) {
        while (PGresult* old = PQgetResult(conn_)) PQclear(old);
        if (!PQsendQuery(conn_, driverSql.toUtf8().constData())) {
            setError(QStringLiteral("Unable to send query"), nullptr);
            return nullptr;
        }
    } else if (!sendWithValues(name, driverSql, values)) {
        return nullptr;
    }
    ResultGuard r{firstResultOf(conn_)};
    const ExecStatusType first = PQresultStatus(r.r);
    if (!r.r || (first != PGRES_TUPLES_OK && first != PGRES_SINGLE_TUPLE)) {
        const bool noRows = r.r && first == PGRES_COMMAND_OK;
        if (!noRows) setError(QStringLiteral("Unable to create query"), r.r);
        r.reset(nullptr);
        while (PGresult* rest = PQgetResult(conn_)) PQclear(rest);
        if (noRows) throw EDatabaseError(QStringLiteral("The statement returned no result set"));
        return nullptr;
    }
    PGresult* taken = std::exchange(r.r, nullptr);
    return std::unique_ptr<PgRowStream>(new PgRowStream(conn_, taken, hooks_, shape));
}

// ---- one statement's rows as they come ----

struct PgRowStream::Decode : ::Decode {};

struct PgResultShape {
    // A column as the result describes it.
    struct Described {
        Oid oid;
        int size;
        int modifier;
        QByteArray name;
    };
    std::vector<Described> described;
    QSqlRecord record;
    QList<SqlColumn> columns;
    std::vector<PgRowStream::Decode> decode;

    PgResultShape(const PGresult* r, const PgResultReader::Hooks& hooks) : record(recordOf(r)), columns(hooks.columns(record)) {
        for (int i = 0; i < PQnfields(r); ++i) described.push_back({PQftype(r, i), PQfsize(r, i), PQfmod(r, i), QByteArray(PQfname(r, i))});
        for (const ::Decode& d : decodersOf(r, columns, hooks)) decode.push_back(PgRowStream::Decode{d});
    }
    bool fits(const PGresult* r) const {
        if (PQnfields(r) != int(described.size())) return false;
        for (int i = 0; i < int(described.size()); ++i) {
            const Described& d = described[size_t(i)];
            if (PQftype(r, i) != d.oid || PQfsize(r, i) != d.size || PQfmod(r, i) != d.modifier || qstrcmp(PQfname(r, i), d.name.constData()) != 0)
                return false;
        }
        return true;
    }
};

PgRowStream::PgRowStream(PGconn* conn, PGresult* first, const PgResultReader::Hooks& hooks, PgShapePtr* shape)
    : conn_(conn), hooks_(hooks), current_(first) {
    if (shape && *shape && (*shape)->fits(first)) {
        shape_ = *shape;
        return;
    }
    shape_ = std::make_shared<const PgResultShape>(first, hooks_);
    if (shape) *shape = shape_;
}

const QSqlRecord& PgRowStream::Record() const { return shape_->record; }
const QList<SqlColumn>& PgRowStream::Columns() const { return shape_->columns; }

PgRowStream::~PgRowStream() {
    PQclear(current_);
    if (!ended_) finish();
}

void PgRowStream::finish() {
    ended_ = true;
    while (PGresult* rest = PQgetResult(conn_)) PQclear(rest);
}

bool PgRowStream::Advance() {
    if (!current_) return false;
    // The rows of the result in hand first: one in single-row mode, all should the mode have been
    // refused, none in the empty result that ends them.
    if (++index_ < PQntuples(current_)) return true;
    const bool last = PQresultStatus(current_) == PGRES_TUPLES_OK;
    PQclear(std::exchange(current_, nullptr));
    index_ = -1;
    if (last) {
        finish();
        return false;
    }
    current_ = PQgetResult(conn_);
    const ExecStatusType status = PQresultStatus(current_);
    if (current_ && (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK)) return Advance();
    // The server failed while sending the rows (or the connection went).
    const QString code = current_ ? QString::fromLatin1(PQresultErrorField(current_, PG_DIAG_SQLSTATE)) : QString();
    QString message = QString::fromUtf8(PQerrorMessage(conn_));
    if (!code.isEmpty()) message += QStringLiteral("(%1)").arg(code);
    error_ = QSqlError(QStringLiteral("QPSQL: Unable to get result"), message, QSqlError::StatementError, code);
    PQclear(std::exchange(current_, nullptr));
    finish();
    return false;
}

void PgRowStream::Values(QVariantList& row) const {
    const std::vector<Decode>& decode = shape_->decode;
    const qsizetype width = qsizetype(decode.size());
    row.clear();
    row.reserve(width);
    for (int i = 0; i < int(width); ++i) row.append(valueOf(current_, index_, i, decode[size_t(i)], hooks_));
}
