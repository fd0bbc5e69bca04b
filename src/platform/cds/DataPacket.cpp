// Reading and writing client-dataset data packets in the binary and the XML form.
#include "cds/DataPacket.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QLocale>
#include <QSet>
#include <QStringDecoder>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <pugixml.hpp>

#include "AtomicSave.h"
#include "LittleEndian.h"

namespace {

const unsigned char kSignature[4] = {0x96, 0x19, 0xE0, 0xBD};
// The fixed part at the front of the binary form, in the order writeBinary puts it: 4 signature
// bytes, two 32-bit numbers, a 16-bit field count, two 32-bit numbers (the first is the row count)
// and a 16-bit header size, so 4+4+4+2+4+4+2 = 24.
constexpr int kHeaderSize = 24;

// Binary type codes and flags.
enum : quint16 {
    dsInt = 1, dsUInt = 2, dsBool = 3, dsFloat = 4, dsBcd = 5, dsDate = 6, dsTime = 7,
    dsTimeStamp = 8, dsZString = 9, dsUnicode = 10, dsBytes = 11,
    // The low six bits of a code are the type and the two above them are flags: a varying text
    // field has 0x09 | 0x40 = 0x49, and masking with 0x3F gives 0x09 back.
    dsTypeMask = 0x3F, dsVarying = 0x40, dsArray = 0x80
};
// Record status bits.
enum : quint8 { rsOriginal = 0x01, rsDeleted = 0x02, rsInserted = 0x04, rsModified = 0x08, rsUnused = 0x20 };
// Field status bits (two per field).
enum : quint8 { fsNull = 1, fsNotChanged = 2 };

// One byte for the number of digits, one for the sign and decimal places, and 32 bytes holding up
// to 64 digits at two per byte.
constexpr int kBcdSize = 34;
// Days from 0001-01-01 (day 1) to a date, as the packet counts them.
const qint64 kDayOne = QDate(1, 1, 1).toJulianDay() - 1;
constexpr qint64 kMsPerDay = 86400000;

[[noreturn]] void fail(const QString& what) { throw EDatabaseError(what); }

// UTF-8 text of a name or value as it stands: a leading byte-order mark is a character of the
// text (QString::fromUtf8 would drop it, and a name or value would not read back as written).
QString textOf(QByteArrayView b) {
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decode(b);
}
// UTF-16 (little-endian, as the packet holds it) likewise, a leading mark kept.
QString wideTextOf(const QByteArray& b) {
    // The length counts whole 16-bit units, so an odd last byte is left out: 5 bytes give 2 units.
    QString s(b.size() / 2, Qt::Uninitialized);
    std::memcpy(s.data(), b.constData(), size_t(s.size()) * 2);
    return s;
}

// ---- how each field type is written ----

struct TypeInfo {
    TFieldType type;
    const char* xmlType;   // fieldtype attribute
    const char* subtype;   // SUBTYPE, or nullptr
    quint16 code;          // binary type code
    quint16 fixedSize;     // binary size of a fixed-length value (0: varying)
};

// The first entry of a type is the one written; reading looks up (fieldtype or code, SUBTYPE). A
// SUBTYPE equal to the fieldtype only tells binary entries of one code apart; XML leaves it out.
const TypeInfo kTypes[] = {
    {ftString, "string", nullptr, dsZString, 0},
    {ftFixedChar, "string", "FixedChar", dsZString, 0},
    {ftGuid, "string", "Guid", dsZString, 0},
    {ftWideString, "string.uni", nullptr, dsUnicode, 0},
    {ftFixedWideChar, "string.uni", "FixedChar", dsUnicode, 0},
    {ftShortint, "i1", nullptr, dsInt, 1},
    {ftSmallint, "i2", nullptr, dsInt, 2},
    {ftInteger, "i4", nullptr, dsInt, 4},
    {ftAutoInc, "i4", "Autoinc", dsInt, 4},
    {ftLargeint, "i8", nullptr, dsInt, 8},
    {ftByte, "ui1", nullptr, dsUInt, 1},
    {ftWord, "ui2", nullptr, dsUInt, 2},
    {ftLongWord, "ui4", nullptr, dsUInt, 4},
    {ftBoolean, "boolean", nullptr, dsBool, 2},
    {ftSingle, "r4", nullptr, dsFloat, 4},
    {ftFloat, "r8", nullptr, dsFloat, 8},
    {ftCurrency, "r8", "Money", dsFloat, 8},
    {ftExtended, "r8", "Extended", dsFloat, 8},
    {ftBCD, "fixed", nullptr, dsBcd, kBcdSize},
    {ftFMTBcd, "fixedFMT", "fixedFMT", dsBcd, kBcdSize},
    {ftDate, "date", nullptr, dsDate, 4},
    {ftTime, "time", nullptr, dsTime, 4},
    {ftDateTime, "dateTime", nullptr, dsTimeStamp, 8},
    {ftTimeStamp, "SQLdateTime", "SQLdateTime", dsTimeStamp, 8},
    {ftBytes, "bin.hex", "Bytes", dsBytes, 0},
    {ftVarBytes, "bin.hex", "VarBytes", dsBytes, 0},
    {ftBlob, "bin.hex", "Binary", dsBytes, 0},
    {ftMemo, "bin.hex", "Text", dsBytes, 0},
    {ftWideMemo, "bin.hex", "WideText", dsBytes, 0},
    {ftFmtMemo, "bin.hex", "Formatted", dsBytes, 0},
    {ftGraphic, "bin.hex", "Graphics", dsBytes, 0},
    {ftOraBlob, "bin.hex", "BLOB", dsBytes, 0},
    {ftOraClob, "bin.hex", "CLOB", dsBytes, 0},
    {ftTypedBinary, "bin.hex", "TypedBinary", dsBytes, 0},
};

// Both writers come here for each field, so a type missing from kTypes stops the writing even when
// there are no rows.
const TypeInfo& infoOf(TFieldType t) {
    for (const TypeInfo& i : kTypes)
        if (i.type == t) return i;
    fail(QStringLiteral("Field type %1 cannot be stored in a data packet").arg(FieldTypeName(t)));
}

// The entry of a kind (a fieldtype or a binary code) with the given SUBTYPE: the one naming it,
// else the kind's plain entry, else its only entry.
const TypeInfo& infoFor(const QString& subtype, const std::function<bool(const TypeInfo&)>& sameKind,
                        const QString& described) {
    const TypeInfo* plain = nullptr;
    const TypeInfo* any = nullptr;
    // One pass looks for the entry named by the SUBTYPE and remembers the fallbacks on the way.
    // For the XML type "i4", "Autoinc" gives ftAutoInc, while an empty or unknown SUBTYPE gives
    // the plain ftInteger.
    for (const TypeInfo& i : kTypes) {
        if (!sameKind(i)) continue;
        if (i.subtype && subtype.compare(QLatin1String(i.subtype), Qt::CaseInsensitive) == 0) return i;
        if (!i.subtype && !plain) plain = &i;
        if (!any) any = &i;
    }
    if (plain) return *plain;
    // A blob kind this program does not know reads as a plain blob.
    for (const TypeInfo& i : kTypes)
        if (sameKind(i) && i.type == ftBlob) return i;
    // Reached for a kind whose sole entry has a SUBTYPE, such as "SQLdateTime" in XML, where the
    // attribute is left out and the entry gives ftTimeStamp.
    if (any) return *any;
    fail(QStringLiteral("Unknown field type %1 in the data packet").arg(described));
}

// These blobs are handled as text in a row and as encoded bytes in a packet; blobBytes and
// blobValue convert between the two and must agree on this list.
bool isTextBlob(TFieldType t) { return t == ftMemo || t == ftWideMemo || t == ftFmtMemo || t == ftOraClob; }
bool isTextType(TFieldType t) {
    return t == ftString || t == ftFixedChar || t == ftGuid || t == ftWideString || t == ftFixedWideChar;
}

// Bytes of a text or blob value as the packet holds them.
QByteArray blobBytes(TFieldType t, const QVariant& v) {
    if (t == ftWideMemo) {
        const QString s = v.toString();
        return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    }
    if (isTextBlob(t)) return v.toString().toUtf8();
    return v.toByteArray();
}
QVariant blobValue(TFieldType t, const QByteArray& b) {
    if (t == ftWideMemo)
        return wideTextOf(b);
    if (isTextBlob(t)) return textOf(b);
    return b;
}

// ---- BCD ----

// An exact decimal text as 34 bytes: precision, sign and places, then the digits as nibbles.
QByteArray bcdBytes(const QString& text) {
    // For "-12.50" the digits are "1250" with two places: byte 0 is 4, byte 1 is 0x80 | 2 = 0x82,
    // then come 0x12 and 0x50, and the rest stays zero.
    QString s = text.trimmed();
    const bool neg = s.startsWith(u'-');
    if (neg || s.startsWith(u'+')) s.remove(0, 1);
    const qsizetype dot = s.indexOf(u'.');
    QString ip = dot < 0 ? s : s.left(dot), fp = dot < 0 ? QString() : s.mid(dot + 1);
    while (ip.startsWith(u'0')) ip.remove(0, 1);
    // Leading zeros of the whole part are gone by now, but those of the fraction count as digits:
    // "0.05" gives "05" with precision 2 and 2 places, and "0" gives no digits at all.
    const QString digits = ip + fp;
    // 64 digits fill the 32 bytes of nibbles, and the places have six bits in the byte of the
    // sign, which end at 63.
    if (digits.size() > 64 || fp.size() > 63) fail(QStringLiteral("'%1' has too many digits for a BCD value").arg(text));
    QByteArray out(kBcdSize, '\0');
    out[0] = char(digits.size());
    // The sign bit is set when some digit is not zero, so "-0.00" is stored as plain zero.
    out[1] = char((neg && digits.count(u'0') != digits.size() ? 0x80 : 0) | fp.size());
    for (int i = 0; i < digits.size(); ++i) {
        const int d = digits[i].digitValue();
        if (d < 0) fail(QStringLiteral("'%1' is not a valid BCD value").arg(text));
        out[2 + i / 2] = char(quint8(out[2 + i / 2]) | (i % 2 ? d : d << 4));
    }
    return out;
}

QString bcdText(const QByteArray& b) {
    const int precision = quint8(b[0]);
    const int places = quint8(b[1]) & 0x3F;
    const bool neg = quint8(b[1]) & 0x80;
    // The bytes come from the packet: a precision above 64 would read past the 34 bytes, and more
    // places than digits would leave no valid split below.
    if (precision > 64 || places > precision) fail(QStringLiteral("Invalid BCD value in the data packet"));
    QString digits;
    for (int i = 0; i < precision; ++i) {
        const quint8 byte = quint8(b[2 + i / 2]);
        digits += QChar(u'0' + (i % 2 ? byte & 0x0F : byte >> 4));
    }
    QString ip = digits.left(precision - places), fp = digits.mid(precision - places);
    // Precision 2 with 2 places and digits "05" leaves the whole part empty, and the text becomes
    // "0.05".
    if (ip.isEmpty()) ip = QStringLiteral("0");
    return (neg ? QStringLiteral("-") : QString()) + ip + (fp.isEmpty() ? QString() : u'.' + fp);
}

// ---- dates ----

// An invalid date (no day number) is written as day 0.
qint64 dayNumber(const QDate& d) { return d.isValid() ? d.toJulianDay() - kDayOne : 0; }
QDate dateOfDay(qint64 n) { return QDate::fromJulianDay(n + kDayOne); }

// ---- binary writer and reader ----

class Writer {
public:
    QByteArray out;
    template <typename T> void num(T v) {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));   // little-endian hosts only, as the format is
        out.append(b, sizeof(T));
    }
    void sized(const QByteArray& b, int lengthBytes) {
        // A value longer than its length bytes can count (its field's width) would make the
        // packet unreadable: it is refused instead.
        if ((lengthBytes == 1 && b.size() > 0xFF) || (lengthBytes == 2 && b.size() > 0xFFFF))
            fail(QStringLiteral("A value of %1 bytes is too long for its field in the data packet").arg(b.size()));
        if (lengthBytes == 1) num<quint8>(quint8(b.size()));
        else if (lengthBytes == 2) num<quint16>(quint16(b.size()));
        else num<quint32>(quint32(b.size()));
        out.append(b);
    }
    void name(const QString& n) {
        const QByteArray b = n.toUtf8();
        // The limit is on UTF-8 bytes, not characters, because a name has a single length byte.
        if (b.size() > 255) fail(QStringLiteral("Name too long for a data packet: %1").arg(n));
        sized(b, 1);
    }
    void textProp(const QString& n, const QString& v) {
        const QByteArray b = v.toUtf8();
        name(n);
        // For a varying property the size slot holds the number of length bytes, which readProp
        // passes to length(). A text of 300 bytes takes 2.
        const int lb = b.size() < 256 ? 1 : (b.size() < 65536 ? 2 : 4);
        num<quint16>(quint16(lb));
        num<quint16>(dsZString | dsVarying);
        sized(b, lb);
    }
    void intProp(const QString& n, quint16 v) {
        name(n);
        num<quint16>(2);
        num<quint16>(dsUInt);
        num<quint16>(v);
    }
};

class Reader {
public:
    explicit Reader(const QByteArray& b) : b_(b) {}
    template <typename T> T num() {
        need(sizeof(T));
        // The raw bits are copied rather than converted, so a float or double comes back from the
        // same byte pattern that Writer::num stored.
        const auto u = typename QIntegerForSize<sizeof(T)>::Unsigned(LittleEndianAt(b_, pos_, sizeof(T)));
        T v;
        std::memcpy(&v, &u, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    QByteArray bytes(qint64 n) {
        need(n);
        const QByteArray r = b_.mid(pos_, n);
        pos_ += n;
        return r;
    }
    // The number of length bytes is itself read from the packet, so a value other than 1, 2 or 4
    // has to be refused.
    qint64 length(int lengthBytes) {
        switch (lengthBytes) {
        case 1: return num<quint8>();
        case 2: return num<quint16>();
        case 4: return num<quint32>();
        default: fail(QStringLiteral("Invalid length size in the data packet"));
        }
    }
    QString name() { return textOf(bytes(num<quint8>())); }
    bool atEnd() const { return pos_ >= b_.size(); }
    qint64 pos() const { return pos_; }
    // Moves forward or stays. This lets a header be longer than what was parsed, while one that
    // ends before the current position or past the data is refused.
    void seek(qint64 p) {
        if (p < pos_ || p > b_.size()) fail(QStringLiteral("Invalid header size in the data packet"));
        pos_ = p;
    }

private:
    void need(qint64 n) const {
        // Called before pos_ moves. The largest n, a 32-bit count times a 16-bit size in readProp,
        // is far inside 64 bits, so the sum does not wrap.
        if (n < 0 || pos_ + n > b_.size()) fail(QStringLiteral("The data packet is cut short"));
    }
    const QByteArray& b_;
    qint64 pos_ = 0;
};

struct Prop {
    QString name;
    QVariant value;   // text, number, or bytes
};

// Each branch consumes exactly the bytes of its property, whether the caller uses it or not,
// because the next property or field starts right behind it. An array is skipped and keeps a null
// value.
Prop readProp(Reader& r) {
    Prop p;
    p.name = r.name();
    const quint16 size = r.num<quint16>(), type = r.num<quint16>();
    if (type & dsArray) {
        const quint32 count = r.num<quint32>();
        r.bytes(qint64(count) * size);
        return p;
    }
    if (type & dsVarying) {
        const QByteArray data = r.bytes(r.length(size));
        p.value = (type & dsTypeMask) == dsZString ? QVariant(textOf(data)) : QVariant(data);
        return p;
    }
    const QByteArray data = r.bytes(size);
    if ((type & dsTypeMask) == dsInt || (type & dsTypeMask) == dsUInt) {
        qint64 v = 0;
        // v starts at zero, so a shorter number fills its low bytes and leaves the upper ones
        // zero; the cap at 8 keeps a larger size from overrunning v.
        std::memcpy(&v, data.constData(), qMin<int>(size, 8));
        // Sign extension by hand: the two bytes of -2 load as 65534, bit 15 is set, and 65534 -
        // 65536 gives -2. At 8 bytes the sign is already in place.
        if ((type & dsTypeMask) == dsInt && size < 8 && size > 0 && (v >> (size * 8 - 1)) & 1)
            v -= qint64(1) << (size * 8);
        p.value = v;
    } else {
        p.value = data;
    }
    return p;
}

struct BinField {
    FieldDef def;
    // size has two meanings: the bytes of a value for a fixed code, or the number of its length
    // bytes when code has dsVarying.
    quint16 size = 0, code = 0;
};

// Blobs get 4 length bytes whatever their width. For text and byte fields it depends on the width
// in bytes: ftString of 50 gives 1, ftWideString of 200 is 400 bytes and gives 2, and a width of 0
// gives 4.
int lengthBytesFor(TFieldType t, int width) {
    if (!isTextType(t) && t != ftBytes && t != ftVarBytes) return 4;
    const int bytes = t == ftWideString || t == ftFixedWideChar ? width * 2 : width;
    return bytes > 0 && bytes < 256 ? 1 : (bytes > 0 && bytes < 65536 ? 2 : 4);
}

// Must stay the mirror of readBinValue. Nulls do not get here: writeBinary marks them in the
// status bits and writes no value bytes.
void writeBinValue(Writer& w, const BinField& f, const QVariant& v) {
    const TFieldType t = f.def.type;
    switch (f.code & dsTypeMask) {
    case dsInt: case dsUInt: {
        const qint64 x = v.toLongLong();
        // The low bytes of the 64-bit number come first on a little-endian host, so a smaller
        // field takes just those.
        w.out.append(reinterpret_cast<const char*>(&x), f.size);
        return;
    }
    case dsBool: w.num<quint16>(v.toBool() ? 0xFFFF : 0); return;
    case dsFloat:
        if (f.size == 4) w.num<float>(float(v.toDouble()));
        else w.num<double>(v.toDouble());
        return;
    case dsBcd: w.out.append(bcdBytes(v.toString())); return;
    case dsDate: w.num<qint32>(qint32(dayNumber(v.toDate()))); return;
    case dsTime: w.num<qint32>(v.toTime().msecsSinceStartOfDay()); return;
    case dsTimeStamp: {
        const QDateTime dt = v.toDateTime();
        // Milliseconds counted from day 0: day 1 at 00:00:01 is 86400000 + 1000 = 86401000.
        w.num<double>(double(dayNumber(dt.date())) * double(kMsPerDay) + dt.time().msecsSinceStartOfDay());
        return;
    }
    case dsZString: w.sized(v.toString().toUtf8(), f.size); return;
    case dsUnicode: {
        const QString s = v.toString();
        w.sized(QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2), f.size);
        return;
    }
    default: w.sized(blobBytes(t, v), f.size); return;
    }
}

QVariant readBinValue(Reader& r, const BinField& f) {
    const TFieldType t = f.def.type;
    const quint16 kind = f.code & dsTypeMask;
    // Tested before the type, since f.size is here a count of length bytes and not the size of a
    // value.
    if (f.code & dsVarying) {
        const QByteArray b = r.bytes(r.length(f.size));
        if (kind == dsZString) return textOf(b);
        if (kind == dsUnicode) return wideTextOf(b);
        return blobValue(t, b);
    }
    switch (kind) {
    case dsInt: case dsUInt: {
        if (f.size < 1 || f.size > 8) fail(QStringLiteral("Invalid integer size in the data packet"));
        const QByteArray b = r.bytes(f.size);
        qint64 v = 0;
        std::memcpy(&v, b.constData(), f.size);
        if (kind == dsInt && f.size < 8 && (v >> (f.size * 8 - 1)) & 1) v -= qint64(1) << (f.size * 8);
        return qlonglong(v);
    }
    case dsBool: {
        const QByteArray b = r.bytes(f.size);
        // True when at least one byte is not zero, so the value does not have to be the 0xFFFF
        // that writeBinValue stores.
        return b.count('\0') != b.size();
    }
    case dsFloat:
        if (f.size == 4) return double(r.num<float>());
        if (f.size == 8) return r.num<double>();
        fail(QStringLiteral("Invalid float size in the data packet"));
    // bcdText reads the first two bytes in any case and up to 34 in all, so at least 2 are taken
    // and a shorter value is filled up with zero bytes.
    case dsBcd: return bcdText(r.bytes(qMax<int>(f.size, 2)).leftJustified(kBcdSize, '\0'));
    case dsDate: return dateOfDay(r.num<qint32>());
    case dsTime: return QTime::fromMSecsSinceStartOfDay(r.num<qint32>());
    case dsTimeStamp: {
        // Milliseconds are stored as a double; one outside the 64-bit range (or not a number) is
        // no date a writer makes, and converting it would be undefined.
        const double stored = r.num<double>();
        // Written as a negated comparison because a comparison with NaN is false, which makes NaN
        // fail here as well.
        if (!(std::fabs(stored) < 9.0e18)) fail(QStringLiteral("Invalid date and time in the data packet"));
        const qint64 ms = qint64(stored);
        // Days rounded down, so that a time before day 0 still has its time of day.
        const qint64 days = ms / kMsPerDay - (ms % kMsPerDay < 0 ? 1 : 0);
        // For ms = -1 the division gives 0 and the negative remainder makes days -1, so the time
        // is 86399999, the last millisecond of that day.
        return QDateTime(dateOfDay(days), QTime::fromMSecsSinceStartOfDay(int(ms - days * kMsPerDay)));
    }
    default: return blobValue(t, r.bytes(f.size));   // fixed bytes, fixed text
    }
}

// Lays out the fixed header, one entry per field, the parameters, and then the rows. readBinary
// takes the same pieces in the same order, so a change here needs one there.
QByteArray writeBinary(const TDataPacket& p) {
    Writer w;
    w.out.append(reinterpret_cast<const char*>(kSignature), 4);
    w.num<qint32>(1);
    w.num<qint32>(18);
    // A count too large for 16 bits is caught later: a field entry takes at least 9 bytes, so more
    // than 65535 of them trip the header size check.
    w.num<quint16>(quint16(p.Fields.size()));
    w.num<qint32>(qint32(p.Rows.size()));
    w.num<qint32>(3);
    w.num<quint16>(0);   // header size, filled below
    QList<BinField> fields;
    for (const FieldDef& d : p.Fields) {
        const TypeInfo& info = infoOf(d.type);
        BinField f{d, info.fixedSize, info.code};
        if (!info.fixedSize) {
            f.code |= dsVarying;
            f.size = quint16(lengthBytesFor(d.type, d.size));
        }
        w.name(d.name);
        w.num<quint16>(f.size);
        w.num<quint16>(f.code);
        w.num<quint16>(0);   // attributes
        const bool width = isTextType(d.type) || d.type == ftBytes || d.type == ftVarBytes;
        const bool decimals = d.type == ftBCD || d.type == ftFMTBcd;
        // The count has to match the intProp and textProp calls below, or the reader would take
        // the next field from the wrong place. No type has both WIDTH and DECIMALS.
        w.num<quint16>(quint16((width || decimals ? 1 : 0) + (info.subtype ? 1 : 0)));
        const bool wide = d.type == ftWideString || d.type == ftFixedWideChar;
        // WIDTH and DECIMALS are 16-bit here: a larger one would read back as another field.
        const qint64 prop = width && wide ? qint64(d.size) * 2 : d.size;
        if ((width || decimals) && (prop < 0 || prop > 0xFFFF))
            fail(QStringLiteral("The size %1 of field '%2' cannot be written in the binary form of a data packet").arg(prop).arg(d.name));
        // Wide text counts its width in bytes here: size 40 is written as 80, and readBinary
        // halves it.
        if (width) w.intProp(QStringLiteral("WIDTH"), quint16(wide ? d.size * 2 : d.size));
        if (decimals) w.intProp(QStringLiteral("DECIMALS"), quint16(d.size));
        if (info.subtype) w.textProp(QStringLiteral("SUBTYPE"), QString::fromLatin1(info.subtype));
        fields.append(f);
    }
    w.num<quint16>(quint16(p.Params.size()));
    for (const auto& [n, v] : p.Params) w.textProp(n, v);
    if (w.out.size() > 0xFFFF) fail(QStringLiteral("The data packet's header is too large"));
    const quint16 header = quint16(w.out.size());
    std::memcpy(w.out.data() + 22, &header, 2);
    // Two bits per field, rounded up to whole bytes: 5 fields need (5 + 3) / 4 = 2.
    const int statusBytes = (int(fields.size()) + 3) / 4;
    for (const QVariantList& row : p.Rows) {
        // A state of 0 makes RowCollector::add append the record as a row of its own.
        w.num<quint8>(0);
        QByteArray status(statusBytes, '\0');
        for (int i = 0; i < fields.size(); ++i)
            if (row.value(i).isNull()) status[i / 4] = char(quint8(status[i / 4]) | fsNull << (i % 4 * 2));
        w.out.append(status);
        for (int i = 0; i < fields.size(); ++i)
            if (!row.value(i).isNull()) writeBinValue(w, fields[i], row.value(i));
    }
    return w.out;
}

// Applies the record states: a changed row takes its original's place, with the fields it
// marks unchanged taken from the original; deleted and unused rows go.
struct RowCollector {
    QList<QVariantList>& rows;
    // Index in rows of the record just read if it was marked original, else -1. A change is merged
    // when its original is the record directly before it.
    int lastOriginal = -1;
    int records = 0;   // records read, before deleted ones are dropped and changes merged
    // Once deleted records are dropped or changes merged the records are numbered anew, and a
    // change log that numbers them as they were read describes records the packet no longer
    // holds: written again, it would make the packet unreadable. It is dropped.
    void dropStaleChangeLog(QList<QPair<QString, QString>>& params) const {
        // Each dropped or merged record makes rows one shorter than records, so equal counts mean
        // the numbering still holds.
        if (records == rows.size()) return;
        params.removeIf([](const QPair<QString, QString>& p) { return p.first == u"CHANGE_LOG"; });
    }
    // An original followed by its change ends as one row: the first call appends it and keeps its
    // index, the second overwrites it. A change without an original before it is appended as it
    // came.
    void add(quint8 state, QVariantList values, const QList<bool>& unchanged) {
        ++records;
        if (state & (rsDeleted | rsUnused)) {
            lastOriginal = -1;
            return;
        }
        if (state & rsModified && lastOriginal >= 0) {
            for (int i = 0; i < values.size(); ++i)
                if (unchanged.value(i)) values[i] = rows[lastOriginal].value(i);
            rows[lastOriginal] = values;
            lastOriginal = -1;
            return;
        }
        rows.append(values);
        lastOriginal = state & rsOriginal ? int(rows.size()) - 1 : -1;
    }
};

TDataPacket readBinary(const QByteArray& bytes) {
    Reader r(bytes);
    r.bytes(4);
    r.num<qint32>();
    r.num<qint32>();
    const int fieldCount = r.num<quint16>();
    const qint32 recordCount = r.num<qint32>();
    r.num<qint32>();
    const quint16 header = r.num<quint16>();
    TDataPacket p;
    QList<BinField> fields;
    for (int i = 0; i < fieldCount; ++i) {
        BinField f;
        f.def.name = r.name();
        f.size = r.num<quint16>();
        f.code = r.num<quint16>();
        r.num<quint16>();
        const int props = r.num<quint16>();
        QString subtype;
        // decimals starts at -1 so that a DECIMALS property of 0 is told from none at all.
        int width = 0, decimals = -1;
        for (int k = 0; k < props; ++k) {
            const Prop pr = readProp(r);
            if (pr.name.compare(QLatin1String("SUBTYPE"), Qt::CaseInsensitive) == 0) subtype = pr.value.toString();
            else if (pr.name.compare(QLatin1String("WIDTH"), Qt::CaseInsensitive) == 0) width = pr.value.toInt();
            else if (pr.name.compare(QLatin1String("DECIMALS"), Qt::CaseInsensitive) == 0) decimals = pr.value.toInt();
        }
        if (f.code & dsArray) fail(QStringLiteral("Array fields are not supported in data packets"));
        const quint16 kind = f.code & dsTypeMask;
        const quint16 size = f.size;
        // The size takes part in the match: an integer of 2 bytes finds ftSmallint and one of 4
        // bytes ftInteger or, with SUBTYPE Autoinc, ftAutoInc. An integer of 3 bytes fits no entry
        // and infoFor throws.
        const TypeInfo& info = infoFor(subtype, [&](const TypeInfo& t) {
            if (t.code != kind) return false;
            // Integers and floats of one code differ by their size.
            return !t.fixedSize || kind == dsBcd || kind == dsTimeStamp || t.fixedSize == size;
        }, QStringLiteral("%1/%2").arg(f.code).arg(f.size));
        f.def.type = info.type;
        f.def.size = decimals >= 0 ? decimals : width;
        if (info.type == ftWideString || info.type == ftFixedWideChar) f.def.size = width / 2;
        fields.append(f);
        p.Fields.append(f.def);
    }
    const int dsProps = r.num<quint16>();
    for (int k = 0; k < dsProps; ++k) {
        const Prop pr = readProp(r);
        // Params holds text: bytes are decoded as UTF-8 and numbers are turned into decimal text.
        p.Params.append({pr.name, pr.value.typeId() == QMetaType::QByteArray ? textOf(pr.value.toByteArray())
                                                                             : pr.value.toString()});
    }
    // A nonzero header size decides where the rows start, so header data beyond what was parsed is
    // skipped. With 0 the rows follow directly.
    if (header) r.seek(header);
    const int statusBytes = (fieldCount + 3) / 4;
    RowCollector rows{p.Rows};
    // A negative record count means that records are read up to the end of the data.
    for (qint32 n = 0; n < recordCount || (recordCount < 0 && !r.atEnd()); ++n) {
        const quint8 state = r.num<quint8>();
        const QByteArray status = r.bytes(statusBytes);
        QVariantList values;
        QList<bool> unchanged;
        for (int i = 0; i < fieldCount; ++i) {
            // Undoes the packing in writeBinary. Either bit means that no value bytes follow;
            // fsNotChanged is passed on so that add can fill the value from the original record.
            const int bits = (quint8(status[i / 4]) >> (i % 4 * 2)) & 3;
            unchanged.append(bits & fsNotChanged);
            values.append(bits ? QVariant() : readBinValue(r, fields[i]));
        }
        rows.add(state, values, unchanged);
    }
    rows.dropStaleChangeLog(p.Params);
    return p;
}

// ---- XML form ----

QString xmlValue(TFieldType t, const QVariant& v) {
    // Called for values that are not null; writeXml leaves nulls out. The date and time patterns
    // have fixed widths because valueOfXml cuts the text by position.
    switch (t) {
    case ftBoolean: return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case ftSingle: case ftFloat: case ftCurrency: case ftExtended:
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case ftDate: return v.toDate().toString(QStringLiteral("yyyyMMdd"));
    case ftTime: return v.toTime().toString(QStringLiteral("hh:mm:sszzz"));
    case ftDateTime: case ftTimeStamp: return v.toDateTime().toString(QStringLiteral("yyyyMMddThh:mm:sszzz"));
    default:
        if (infoOf(t).code == dsBytes) return QString::fromLatin1(blobBytes(t, v).toBase64());
        return v.toString();
    }
}

QVariant valueOfXml(TFieldType t, const QString& s) {
    // Declared to return a QVariant just so that it fits the conditional expressions below; it
    // ends in a throw.
    const auto bad = [&]() -> QVariant { fail(QStringLiteral("'%1' is not a valid value in the data packet").arg(s)); };
    bool ok = true;
    switch (infoOf(t).code) {
    case dsInt: case dsUInt: {
        const qlonglong v = s.toLongLong(&ok);
        return ok ? QVariant(v) : bad();
    }
    case dsBool: return s.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 || s == u"1";
    case dsFloat: {
        const double v = s.toDouble(&ok);
        return ok ? QVariant(v) : bad();
    }
    case dsBcd: s.toDouble(&ok); return ok ? QVariant(s) : bad();
    case dsDate: {
        const QDate d = QDate::fromString(s.left(8), QStringLiteral("yyyyMMdd"));
        return d.isValid() ? QVariant(d) : bad();
    }
    case dsTime: {
        const QTime tm = QTime::fromString(s.left(8), QStringLiteral("hh:mm:ss"));
        return tm.isValid() ? QVariant(tm.addMSecs(s.mid(8, 3).toInt())) : bad();
    }
    case dsTimeStamp: {
        const QDate d = QDate::fromString(s.left(8), QStringLiteral("yyyyMMdd"));
        // In "20240131T13:05:09250" the time starts at position 9 and the milliseconds at 17. A
        // date alone takes midnight.
        const QTime tm = s.size() > 9 ? QTime::fromString(s.mid(9, 8), QStringLiteral("hh:mm:ss")) : QTime(0, 0);
        if (!d.isValid() || !tm.isValid()) return bad();
        return QDateTime(d, tm.addMSecs(s.mid(17, 3).toInt()));
    }
    case dsBytes: {
        // With this option a character outside Base64 makes the decoding fail instead of being
        // skipped.
        auto b = QByteArray::fromBase64Encoding(s.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return b ? blobValue(t, *b) : bad();
    }
    default: return s;
    }
}

std::string utf8(const QString& s) { return s.toStdString(); }
QString qs(const char* s) { return textOf(QByteArrayView(s)); }

// Field and parameter names are attribute names of the XML form (in ROW and PARAMS): a name that
// is not one would make the written packet unreadable, so the XML form refuses it. Characters past
// ASCII are name characters here, as the reader takes them.
bool isXmlName(const QString& name) {
    const std::string n = name.toStdString();
    if (n.empty()) return false;
    for (size_t i = 0; i < n.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(n[i]);
        // Works on UTF-8 bytes, so 0x80 and up covers each byte of a character past ASCII. The
        // cast to unsigned char above matters because isalpha is undefined for negative values
        // other than EOF.
        const bool start = std::isalpha(c) || c == '_' || c == ':' || c >= 0x80;
        if (!(start || (i > 0 && (std::isdigit(c) || c == '-' || c == '.')))) return false;
    }
    return true;
}

void requireXmlName(const QString& name) {
    if (!isXmlName(name))
        fail(QStringLiteral("The name '%1' cannot be written in the XML form of a data packet").arg(name));
}

QByteArray writeXml(const TDataPacket& p, bool utf8Encoding) {
    // Each name is an attribute of one element, so names must differ there; a field may not take
    // the row state's attribute.
    QSet<QString> seen{QStringLiteral("RowState")};
    // The names are checked before the document is built. The comparison is exact, as in XML, so
    // "Id" and "ID" count as two names.
    for (const FieldDef& d : p.Fields) {
        requireXmlName(d.name);
        if (seen.contains(d.name))
            fail(QStringLiteral("The field name '%1' cannot be written twice in the XML form of a data packet").arg(d.name));
        seen.insert(d.name);
    }
    // Parameters sit on another element, so one may have the same name as a field.
    seen.clear();
    for (const auto& kv : p.Params) {
        requireXmlName(kv.first);
        if (seen.contains(kv.first))
            fail(QStringLiteral("The parameter name '%1' cannot be written twice in the XML form of a data packet").arg(kv.first));
        seen.insert(kv.first);
    }
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    if (utf8Encoding) decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    pugi::xml_node root = doc.append_child("DATAPACKET");
    root.append_attribute("Version") = "2.0";
    pugi::xml_node meta = root.append_child("METADATA");
    pugi::xml_node fields = meta.append_child("FIELDS");
    for (const FieldDef& d : p.Fields) {
        const TypeInfo& info = infoOf(d.type);
        pugi::xml_node f = fields.append_child("FIELD");
        f.append_attribute("attrname") = utf8(d.name).c_str();
        f.append_attribute("fieldtype") = info.xmlType;
        if (d.type == ftBCD || d.type == ftFMTBcd) {
            f.append_attribute("DECIMALS") = d.size;
            f.append_attribute("WIDTH") = 32;
        } else if (isTextType(d.type) || d.type == ftBytes || d.type == ftVarBytes) {
            f.append_attribute("WIDTH") = d.type == ftWideString || d.type == ftFixedWideChar ? d.size * 2 : d.size;
        }
        if (info.subtype && std::strcmp(info.subtype, info.xmlType) != 0) f.append_attribute("SUBTYPE") = info.subtype;
    }
    pugi::xml_node params = meta.append_child("PARAMS");
    for (const auto& [n, v] : p.Params) params.append_attribute(utf8(n).c_str()) = utf8(v).c_str();
    pugi::xml_node data = root.append_child("ROWDATA");
    for (const QVariantList& row : p.Rows) {
        pugi::xml_node r = data.append_child("ROW");
        // A null is a missing attribute and an empty text is an empty one, so the reader can tell
        // the two apart.
        for (int i = 0; i < p.Fields.size(); ++i)
            if (!row.value(i).isNull())
                r.append_attribute(utf8(p.Fields[i].name).c_str()) = utf8(xmlValue(p.Fields[i].type, row.value(i))).c_str();
    }
    struct Sink : pugi::xml_writer {
        QByteArray out;
        void write(const void* d, size_t n) override { out.append(static_cast<const char*>(d), qsizetype(n)); }
    } sink;
    // dfXML keeps the values 7-bit: every other character of an attribute value as a character
    // reference. Names (of fields and parameters) cannot hold references and stay UTF-8, the
    // encoding a declaration without one names; a reference there would make the packet unreadable.
    doc.save(sink, "", pugi::format_raw, pugi::encoding_utf8);
    if (utf8Encoding) return sink.out;
    const QString text = QString::fromUtf8(sink.out);
    QByteArray ascii;
    bool inValue = false;   // between the quotes of an attribute value (quotes inside are escaped)
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') inValue = !inValue;
        if (c.unicode() < 0x80) {
            ascii.append(char(c.unicode()));
            continue;
        }
        // A character above U+FFFF is two QChars but has to be one reference: U+1F600 becomes
        // &#128512;. The second half is then skipped at the end of the loop.
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (!inValue)
            ascii.append(text.mid(i, pair ? 2 : 1).toUtf8());
        else
            ascii.append("&#" + QByteArray::number(quint32(pair ? QChar::surrogateToUcs4(c, text[i + 1]) : c.unicode())) + ';');
        if (pair) ++i;
    }
    return ascii;
}

// CHANGE_LOG: triples of record numbers and flags; one that names a record the packet does not
// hold cannot be applied.
void checkChangeLog(const QString& log, int rowCount) {
    const QStringList items = log.split(u' ', Qt::SkipEmptyParts);
    bool ok = items.size() % 3 == 0;
    for (int i = 0; ok && i < items.size(); ++i) {
        const int n = items[i].toInt(&ok);
        // In each triple the first two are record numbers from 0 to rowCount; the third is not
        // checked for range. With 2 rows, "1 0 4" passes and "3 0 4" does not.
        if (ok && i % 3 != 2 && (n < 0 || n > rowCount)) ok = false;
    }
    if (!ok) fail(QStringLiteral("Operation not applicable"));
}

TDataPacket readXml(const QByteArray& bytes) {
    pugi::xml_document doc;
    const pugi::xml_parse_result res = doc.load_buffer(bytes.constData(), size_t(bytes.size()));
    if (!res) fail(QStringLiteral("The data packet is not valid XML: %1").arg(qs(res.description())));
    const pugi::xml_node root = doc.child("DATAPACKET");
    if (!root) fail(QStringLiteral("The data packet has no DATAPACKET element"));
    TDataPacket p;
    const pugi::xml_node meta = root.child("METADATA");
    // pugixml gives null nodes for missing elements, so a packet without METADATA or FIELDS simply
    // has no fields.
    for (pugi::xml_node f = meta.child("FIELDS").child("FIELD"); f; f = f.next_sibling("FIELD")) {
        const QString type = qs(f.attribute("fieldtype").value());
        const QString subtype = qs(f.attribute("SUBTYPE").value());
        const TypeInfo& info = infoFor(subtype, [&](const TypeInfo& t) {
            return type.compare(QLatin1String(t.xmlType), Qt::CaseInsensitive) == 0;
        }, type);
        FieldDef d{qs(f.attribute("attrname").value()), info.type, 0};
        if (d.type == ftBCD || d.type == ftFMTBcd) d.size = f.attribute("DECIMALS").as_int();
        else d.size = f.attribute("WIDTH").as_int() / (d.type == ftWideString || d.type == ftFixedWideChar ? 2 : 1);
        p.Fields.append(d);
    }
    QString changeLog;
    for (pugi::xml_attribute a = meta.child("PARAMS").first_attribute(); a; a = a.next_attribute()) {
        p.Params.append({qs(a.name()), qs(a.value())});
        if (qs(a.name()) == u"CHANGE_LOG") changeLog = qs(a.value());
    }
    RowCollector rows{p.Rows};
    int count = 0;
    for (pugi::xml_node r = root.child("ROWDATA").child("ROW"); r; r = r.next_sibling("ROW")) {
        const quint8 state = quint8(r.attribute("RowState").as_uint());
        QVariantList values;
        QList<bool> unchanged;
        for (const FieldDef& d : p.Fields) {
            const pugi::xml_attribute a = r.attribute(utf8(d.name).c_str());
            values.append(a ? valueOfXml(d.type, qs(a.value())) : QVariant());
            // In a changed record a missing attribute means that the field kept its value, which
            // add then takes from the original.
            unchanged.append(!a && (state & rsModified));
        }
        rows.add(state, values, unchanged);
        ++count;
    }
    // Checked against the records as read: after merges p.Rows is shorter than the numbering the
    // log uses.
    if (!changeLog.isEmpty()) checkChangeLog(changeLog, count);
    rows.dropStaleChangeLog(p.Params);
    return p;
}

}  // namespace

QString TDataPacket::Param(const QString& name) const {
    // The first name that matches without regard to case wins; a missing one gives a null string.
    for (const auto& [n, v] : Params)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return QString();
}

bool IsBinaryDataPacket(const QByteArray& bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.constData(), kSignature, 4) == 0;
}

TDataPacket ReadDataPacket(const QByteArray& bytes) {
    if (IsBinaryDataPacket(bytes)) {
        if (bytes.size() < kHeaderSize) fail(QStringLiteral("The data packet is cut short"));
        return readBinary(bytes);
    }
    // The XML form begins with "<" after an optional byte-order mark and white space.
    QByteArray head = bytes.left(64);
    // Just the copied head of 64 bytes loses the mark; readXml gets the bytes unchanged.
    if (head.startsWith("\xEF\xBB\xBF")) head.remove(0, 3);
    if (!head.trimmed().startsWith('<')) fail(QStringLiteral("The data is not a data packet"));
    return readXml(bytes);
}

QByteArray WriteDataPacket(const TDataPacket& packet, TDataPacketFormat format) {
    // The writers read cells with value(i), which gives a null beyond the end, so a short row
    // would be written as nulls unless refused here.
    for (const QVariantList& row : packet.Rows)
        if (row.size() != packet.Fields.size()) fail(QStringLiteral("Row width does not match the fields"));
    if (format == TDataPacketFormat::dfBinary) return writeBinary(packet);
    return writeXml(packet, format == TDataPacketFormat::dfXMLUTF8);
}

// Takes every row as last posted, whether the filter shows it or not. Params stays empty.
TDataPacket PacketOf(const ClientDataSet& ds) {
    TDataPacket p;
    p.Fields = ds.FieldDefs();
    p.Rows = ds.ToRowSet().rows.toList();
    return p;
}

// Replaces the definitions and rows of the dataset. The packet's Params are not passed on, so a
// caller that needs them reads them from the packet.
void LoadPacket(ClientDataSet& ds, const TDataPacket& packet) {
    SqlRowSet rs;
    for (const FieldDef& d : packet.Fields) rs.columns.append(SqlColumn{d.name, d.type, d.size, 0});
    rs.rows = packet.Rows;
    ds.LoadFromRowSet(rs);
}

void LoadPacketBytes(ClientDataSet& ds, const QByteArray& bytes) { LoadPacket(ds, ReadDataPacket(bytes)); }

void LoadPacketFile(ClientDataSet& ds, const QString& fileName) { LoadPacketBytes(ds, ReadFileBytes(fileName)); }

void SavePacketFile(const ClientDataSet& ds, const QString& fileName, TDataPacketFormat format) {
    // The packet is built in full before the save begins, so one that cannot be written raises
    // without touching the file.
    SaveBytesAtomically(fileName, WriteDataPacket(PacketOf(ds), format));
}
