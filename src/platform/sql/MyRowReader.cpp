// Rows of a MySQL or MariaDB select read one at a time on the QMYSQL driver's own handle.
#include "sql/MyRowReader.h"
#include "sql/SqlConnection.h"

#include <QDate>
#include <QSqlDriver>
#include <QSqlField>
#include <cmath>
#include <errmsg.h>
#include <mysql.h>

namespace {

// The most one packet of the protocol carries; a longer row comes in several.
constexpr unsigned long kPacketPart = 0xffffff;

// The Qt type the driver gives a column of this MySQL type.
QMetaType::Type driverType(enum_field_types type, unsigned int flags) {
    const bool isUnsigned = flags & UNSIGNED_FLAG;
    switch (type) {
    case MYSQL_TYPE_TINY: return isUnsigned ? QMetaType::UChar : QMetaType::Char;
    case MYSQL_TYPE_SHORT: return isUnsigned ? QMetaType::UShort : QMetaType::Short;
    case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24: return isUnsigned ? QMetaType::UInt : QMetaType::Int;
    case MYSQL_TYPE_YEAR: return QMetaType::Int;
    case MYSQL_TYPE_BIT: case MYSQL_TYPE_LONGLONG: return isUnsigned ? QMetaType::ULongLong : QMetaType::LongLong;
    case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE: case MYSQL_TYPE_DECIMAL: case MYSQL_TYPE_NEWDECIMAL:
        return QMetaType::Double;
    case MYSQL_TYPE_DATE: return QMetaType::QDate;
    case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP: return QMetaType::QDateTime;
    // A time may lie outside one day ('-838:59:59'), so it stays text.
    case MYSQL_TYPE_STRING: case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_BLOB: case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB: case MYSQL_TYPE_GEOMETRY: case MYSQL_TYPE_JSON:
        return (flags & BINARY_FLAG) ? QMetaType::QByteArray : QMetaType::QString;
    default: return QMetaType::QString;
    }
}

QSqlError errorOf(const QString& context, MYSQL* mysql) {
    return QSqlError(QStringLiteral("QMYSQL: ") + context, QString::fromUtf8(mysql_error(mysql)), QSqlError::StatementError,
                     QString::number(mysql_errno(mysql)));
}

// A text literal, escaped by the client library as the connection reads it: its character set,
// and backslashes left alone when the server's sql_mode has NO_BACKSLASH_ESCAPES. Empty when the
// library cannot escape it.
QString textLiteral(MYSQL* mysql, const QString& s) {
    const QByteArray bytes = s.toUtf8();
    QByteArray escaped(bytes.size() * 2 + 1, Qt::Uninitialized);
    const unsigned long n = mysql_real_escape_string(mysql, escaped.data(), bytes.constData(), static_cast<unsigned long>(bytes.size()));
    if (n == static_cast<unsigned long>(-1)) return QString();
    escaped.truncate(qsizetype(n));
    return u'\'' + QString::fromUtf8(escaped) + u'\'';
}

// The literal of a bound value (empty when it has none).
QString literalOf(MYSQL* mysql, const QVariant& v) {
    if (v.isNull()) return QStringLiteral("NULL");
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::LongLong: return QString::number(v.toLongLong());
    case QMetaType::UInt: case QMetaType::ULongLong: return QString::number(v.toULongLong());
    case QMetaType::Double: {
        const double d = v.toDouble();
        // With an exponent the server reads a double, not an exact decimal.
        return std::isfinite(d) ? QString::number(d, 'e', 16) : QString();
    }
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QDate: return u'\'' + v.toDate().toString(Qt::ISODate) + u'\'';
    case QMetaType::QTime: return u'\'' + v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")) + u'\'';
    case QMetaType::QDateTime:
        return u'\'' + v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + u'\'';
    case QMetaType::QByteArray: return QStringLiteral("X'") + QString::fromLatin1(v.toByteArray().toHex()) + u'\'';
    default: return textLiteral(mysql, v.toString());
    }
}

// The text of a TIMESTAMP the server writes as yyyyMMddhhmmss, in ISO form.
QString isoStamp(QString s) {
    if (s.size() == 14) s.insert(4, u'-').insert(7, u'-').insert(10, u'T').insert(13, u':').insert(16, u':');
    return s;
}

}  // namespace

st_mysql* MyRowReader::HandleOf(QSqlDriver* driver) {
    const QVariant h = driver ? driver->handle() : QVariant();
    // The driver registers the handle's type under the library's struct name.
    if (!h.isValid() || (qstrcmp(h.typeName(), "st_mysql*") != 0 && qstrcmp(h.typeName(), "MYSQL*") != 0)) return nullptr;
    return *static_cast<MYSQL* const*>(h.constData());
}

int MyRowReader::SocketOf(st_mysql* mysql) {
    return mysql ? int(mysql_get_socket(mysql)) : -1;
}

qint64 MyRowReader::ThreadIdOf(st_mysql* mysql) {
    return mysql ? qint64(mysql_thread_id(mysql)) : 0;
}

QString MyRowReader::WithLiterals(st_mysql* mysql, const QString& text, const QList<qsizetype>& markers, const QVariantList& values) {
    QString out;
    out.reserve(text.size() + 16 * markers.size());
    qsizetype from = 0;
    for (qsizetype i = 0; i < markers.size(); ++i) {
        const QString literal = literalOf(mysql, values.value(i));
        if (literal.isEmpty()) return QString();
        out += QStringView(text).sliced(from, markers[i] - from);
        out += literal;
        from = markers[i] + 1;
    }
    out += QStringView(text).sliced(from);
    return out;
}

std::unique_ptr<MyRowReader> MyRowReader::Start(st_mysql* mysql, const QString& text, const Limits& limits, QSqlError& error) {
    const QByteArray bytes = text.toUtf8();
    if (mysql_real_query(mysql, bytes.constData(), bytes.size())) {
        error = errorOf(QStringLiteral("Unable to execute query"), mysql);
        return nullptr;
    }
    MYSQL_RES* result = mysql_use_result(mysql);
    if (!result && mysql_field_count(mysql) > 0) {
        error = errorOf(QStringLiteral("Unable to store result"), mysql);
        return nullptr;
    }
    return std::unique_ptr<MyRowReader>(new MyRowReader(mysql, result, limits));
}

MyRowReader::MyRowReader(st_mysql* mysql, st_mysql_res* result, const Limits& limits)
    : mysql_(mysql), result_(result), limits_(limits) {
    if (!result_) return;
    const unsigned int count = mysql_num_fields(result_);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result_);
    for (unsigned int i = 0; i < count; ++i) {
        const MYSQL_FIELD& f = fields[i];
        const QMetaType::Type type = driverType(f.type, f.flags);
        QSqlField field(QString::fromUtf8(f.name), QMetaType(type), QString::fromUtf8(f.table));
        field.setRequired(IS_NOT_NULL(f.flags));
        field.setLength(int(f.length));
        field.setPrecision(int(f.decimals));
        field.setSqlType(int(f.type));
        field.setAutoValue(f.flags & AUTO_INCREMENT_FLAG);
        record_.append(field);
        metaTypes_.append(type);
        bits_.append(f.type == MYSQL_TYPE_BIT);
        bitLengths_.append(f.length);
    }
}

MyRowReader::~MyRowReader() {
    if (!result_) return;
    // Freeing an unfinished result reads the rest of its rows: they pass through the same
    // bounded buffer. The results of a call that follow are read and freed as the driver does.
    const unsigned long before = mysql_->net.max_packet_size;
    mysql_->net.max_packet_size = static_cast<unsigned long>(limits_.rowBytes);
    mysql_free_result(result_);
    mysql_->net.max_packet_size = before;
    while (mysql_next_result(mysql_) == 0)
        if (MYSQL_RES* more = mysql_store_result(mysql_)) mysql_free_result(more);
}

bool MyRowReader::Next(QVariantList& row, QSqlError& error) {
    if (!result_) return false;
    // The library reads the whole row into its packet buffer, which grows as far as this.
    const unsigned long before = mysql_->net.max_packet_size;
    mysql_->net.max_packet_size = static_cast<unsigned long>(limits_.rowBytes);
    MYSQL_ROW values = mysql_fetch_row(result_);
    mysql_->net.max_packet_size = before;
    if (!values) {
        // The library reports a packet that would grow past the bound as a lost connection; its
        // buffer has then grown to within one packet part (16 MB) of the bound.
        const bool atBound = mysql_->net.max_packet + kPacketPart >= static_cast<unsigned long>(limits_.rowBytes);
        if (mysql_errno(mysql_) == CR_NET_PACKET_TOO_LARGE || (mysql_errno(mysql_) == CR_SERVER_LOST && atBound)) {
            // The rest of that row is still on its way: the connection cannot be used again.
            mariadb_cancel(mysql_);
            throw CursorRowTooLarge(rowNumber_ + 1);
        }
        if (mysql_errno(mysql_)) error = errorOf(QStringLiteral("Unable to fetch data"), mysql_);
        return false;
    }
    ++rowNumber_;
    const unsigned long* lengths = mysql_fetch_lengths(result_);
    const int width = int(metaTypes_.size());
    for (int i = 0; i < width; ++i)
        if (values[i] && metaTypes_[i] == QMetaType::QString && qint64(lengths[i]) > limits_.textBytes)
            throw CursorRowTooLarge(rowNumber_, record_.fieldName(i));
    row.clear();
    row.reserve(width);
    for (int i = 0; i < width; ++i) row.append(values[i] ? value(i, values[i], lengths[i]) : QVariant(QMetaType(metaTypes_[i])));
    return true;
}

QVariant MyRowReader::value(int column, const char* data, unsigned long length) const {
    if (bits_[column]) {
        quint64 v = 0;
        for (unsigned long i = 0; i < (bitLengths_[column] + 7) / 8 && i < length; ++i) v = (v << 8) | quint8(data[i]);
        return QVariant::fromValue(v);
    }
    const int type = metaTypes_[column];
    if (type == QMetaType::QByteArray) return QByteArray(data, qsizetype(length));
    const QString text = QString::fromUtf8(data, qsizetype(length));
    switch (type) {
    case QMetaType::LongLong: return text.toLongLong();
    case QMetaType::ULongLong: return text.toULongLong();
    case QMetaType::Char: case QMetaType::Short: case QMetaType::Int: return text.toInt();
    case QMetaType::UChar: case QMetaType::UShort: case QMetaType::UInt: return text.toUInt();
    case QMetaType::Double: return text;   // exact: the connection reads numbers at high precision
    case QMetaType::QDate: return text.isEmpty() ? QDate() : QDate::fromString(text, Qt::ISODate);
    case QMetaType::QDateTime: return text.isEmpty() ? QDateTime() : QDateTime::fromString(isoStamp(text), Qt::ISODate);
    default: return text;
    }
}
