// Binary property stream decoder and encoder.
#include "PropData.h"
#include "Component.h"
#include "LittleEndian.h"
#include "RtlExceptions.h"
#include "budget/RunBudget.h"

#include <QtEndian>
#include <cctype>
#include <cmath>
#include <cstring>

namespace rpt {

namespace {

// Turns a flat byte stream of named values into a PropStream tree and back, raw or as hex text.
// Decoding runs a single forward cursor: Reader::property reads a name and hands over to value,
// which calls itself and property again for lists and collections. The encoder mirrors that
// recursion with encodeProperty and encodeValue, so the two switches must agree on the layout of
// each kind. Malformed input ends in an exception carrying the byte position, never in a partial
// result. The PropValue accessors interpret the stored bytes only when asked.
[[noreturn]] void fail(const QString& what, qsizetype pos) {
    throw EReadError(QStringLiteral("Property stream: %1 at byte %2").arg(what).arg(pos));
}

class Reader {
public:
    explicit Reader(const QByteArray& d) : d_(d) {}
    bool atEnd() const { return pos_ >= d_.size(); }
    // Throws at the end of data, so the loops below that peek for a closing zero stop with an
    // error when a truncated stream lacks it.
    quint8 peek() const {
        if (atEnd()) fail(QStringLiteral("unexpected end"), pos_);
        return quint8(d_[pos_]);
    }
    quint8 byte() { quint8 b = peek(); ++pos_; return b; }
    // The one bounds check for multi-byte reads. A negative n, possible when a stored 32-bit
    // length is corrupt, is refused before the cursor moves.
    QByteArray take(qsizetype n) {
        if (n < 0 || pos_ + n > d_.size()) fail(QStringLiteral("unexpected end"), pos_);
        QByteArray r = d_.mid(pos_, n);
        pos_ += n;
        return r;
    }
    qint32 int32() { return qFromLittleEndian<qint32>(take(4).constData()); }
    QByteArray shortString() { return take(byte()); }

    PropValue value() {
        RunBudget::poll();   // a stream of millions of values
        const qsizetype at = pos_;
        // Lists and collections nest by recursion; a damaged or hostile stream must not be able
        // to nest deeper than any real layout does and run the stack out.
        if (depth_ >= kMaxDepth) fail(QStringLiteral("values nested too deeply"), at);
        // Restores the depth on return and on an exception alike. The test above runs before the
        // increment, so 64 nested values are accepted and the 65th fails.
        struct Nest {
            int& d;
            explicit Nest(int& x) : d(x) { ++d; }
            ~Nest() { --d; }
        } nest(depth_);
        PropValue v;
        // The byte is cast unchecked; a number outside the enum falls to the default case, which
        // reports the position of the kind byte saved in at.
        v.kind = PropKind(byte());
        switch (v.kind) {
        case PropKind::Null: case PropKind::Nil: break;
        case PropKind::False: v.integer = 0; break;
        case PropKind::True: v.integer = 1; break;
        // A zero byte closes the list. It equals the Null kind, so a Null cannot be read as a list
        // element.
        case PropKind::List:
            while (peek() != 0) v.items.push_back(value());
            ++pos_;
            break;
        case PropKind::Int8: v.integer = qint8(byte()); break;
        case PropKind::Int16: v.integer = qFromLittleEndian<qint16>(take(2).constData()); break;
        case PropKind::Int32: v.integer = int32(); break;
        case PropKind::Int64: v.integer = qFromLittleEndian<qint64>(take(8).constData()); break;
        case PropKind::Extended: v.bytes = take(10); break;
        case PropKind::Single: v.bytes = take(4); break;
        case PropKind::Double: case PropKind::Date: v.bytes = take(8); break;
        case PropKind::Currency:
            v.bytes = take(8);
            v.integer = qFromLittleEndian<qint64>(v.bytes.constData());
            break;
        case PropKind::String: case PropKind::Ident: v.bytes = shortString(); break;
        case PropKind::LString: case PropKind::Binary: case PropKind::Utf8String:
            v.bytes = take(int32());
            break;
        case PropKind::WString: {
            const qint32 n = int32();
            if (n < 0) fail(QStringLiteral("negative length"), pos_);
            // The stored length counts UTF-16 units, so 3 means 6 bytes. Widening before the
            // multiplication keeps a large count from overflowing 32 bits.
            v.bytes = take(qsizetype(n) * 2);
            break;
        }
        // Names follow one another until a zero length byte, so an empty name is the terminator.
        case PropKind::Set:
            while (peek() != 0) v.setItems << QString::fromLatin1(shortString());
            ++pos_;
            break;
        case PropKind::Collection:
            while (peek() != 0) {
                PropCollectionItem item;
                const quint8 k = peek();
                // An item may start with an integer of these three kinds, its order; otherwise it
                // starts directly with the List marker. Bytes 02 05 01 give order 5 and then open
                // the property list.
                if (k == quint8(PropKind::Int8) || k == quint8(PropKind::Int16) || k == quint8(PropKind::Int32))
                    item.order = value();
                // byte() has already stepped past the marker, hence pos_ - 1 to name the offending
                // byte.
                if (byte() != quint8(PropKind::List)) fail(QStringLiteral("collection item without list"), pos_ - 1);
                while (peek() != 0) item.properties.push_back(property());
                ++pos_;
                v.collection.push_back(std::move(item));
            }
            ++pos_;
            break;
        default:
            fail(QStringLiteral("unknown value kind %1").arg(int(v.kind)), at);
        }
        return v;
    }

    PropProperty property() {
        PropProperty p;
        p.name = shortString();
        p.value = value();
        return p;
    }

private:
    // Held by reference: the array must outlive the Reader.
    const QByteArray& d_;
    qsizetype pos_ = 0;
    static constexpr int kMaxDepth = 64;
    int depth_ = 0;
};

void put32(QByteArray& out, qint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void putShortString(QByteArray& out, const QByteArray& s) {
    // The length prefix is a single byte, so a longer string would have its size cut and the rest
    // of the stream misread.
    if (s.size() > 255) throw EWriteError(QStringLiteral("Property stream: short string longer than 255 bytes"));
    out.append(char(s.size()));
    out.append(s);
}

// Declared ahead because properties and values encode each other recursively.
void encodeValue(QByteArray& out, const PropValue& v);

void encodeProperty(QByteArray& out, const PropProperty& p) {
    putShortString(out, p.name);
    encodeValue(out, p.value);
}

void encodeValue(QByteArray& out, const PropValue& v) {
    out.append(char(v.kind));
    switch (v.kind) {
    case PropKind::Null: case PropKind::Nil: case PropKind::False: case PropKind::True: break;
    case PropKind::List:
        for (const PropValue& i : v.items) encodeValue(out, i);
        out.append('\0');
        break;
    case PropKind::Int8: out.append(char(qint8(v.integer))); break;
    case PropKind::Int16: { char b[2]; qToLittleEndian(qint16(v.integer), b); out.append(b, 2); break; }
    case PropKind::Int32: put32(out, qint32(v.integer)); break;
    // Currency is written from integer, not from bytes, so a change must be made in integer to
    // reach the stream.
    case PropKind::Int64: case PropKind::Currency: {
        char b[8];
        qToLittleEndian(qint64(v.integer), b);
        out.append(b, 8);
        break;
    }
    // Written back untouched, which avoids any rounding through double. The bytes must already
    // have the width the decoder takes: 10, 4 or 8.
    case PropKind::Extended: case PropKind::Single: case PropKind::Double: case PropKind::Date:
        out.append(v.bytes);
        break;
    case PropKind::String: case PropKind::Ident: putShortString(out, v.bytes); break;
    case PropKind::LString: case PropKind::Binary: case PropKind::Utf8String:
        put32(out, qint32(v.bytes.size()));
        out.append(v.bytes);
        break;
    case PropKind::WString:
        put32(out, qint32(v.bytes.size() / 2));
        out.append(v.bytes);
        break;
    case PropKind::Set:
        for (const QString& s : v.setItems) putShortString(out, s.toLatin1());
        out.append('\0');
        break;
    case PropKind::Collection:
        for (const PropCollectionItem& item : v.collection) {
            // The order is written only when one was read or set, since its absence is itself part
            // of the encoding.
            if (item.order) encodeValue(out, *item.order);
            out.append(char(PropKind::List));
            for (const PropProperty& p : item.properties) encodeProperty(out, p);
            out.append('\0');
        }
        out.append('\0');
        break;
    }
}

// 80-bit x87 extended to double.
double extendedToDouble(const QByteArray& b) {
    const quint64 mantissa = LittleEndianAt(b, 0, 8);
    const auto se = quint16(LittleEndianAt(b, 8, 2));
    const int exponent = se & 0x7FFF;
    const bool negative = se & 0x8000;
    if (exponent == 0 && mantissa == 0) return negative ? -0.0 : 0.0;
    const double m = double(mantissa) / 9223372036854775808.0;   // 2^63
    const double r = std::ldexp(m, exponent - 16383);
    return negative ? -r : r;
}

}  // namespace

bool PropValue::isString() const {
    return kind == PropKind::String || kind == PropKind::LString || kind == PropKind::Utf8String
        || kind == PropKind::WString || kind == PropKind::Ident;
}

bool PropValue::isInteger() const {
    return kind == PropKind::Int8 || kind == PropKind::Int16 || kind == PropKind::Int32 || kind == PropKind::Int64;
}

QString PropValue::text() const {
    switch (kind) {
    case PropKind::WString:
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    case PropKind::Utf8String: return QString::fromUtf8(bytes);
    case PropKind::String: case PropKind::LString: case PropKind::Ident: return decodeLayoutBytes(bytes);
    case PropKind::True: return QStringLiteral("True");
    case PropKind::False: return QStringLiteral("False");
    // Currency, floating kinds and containers yield an empty string here; use real() for the
    // numeric ones.
    default: return isInteger() ? QString::number(integer) : QString();
    }
}

double PropValue::real() const {
    switch (kind) {
    case PropKind::Extended: return extendedToDouble(bytes);
    case PropKind::Single: { float f; const auto u = quint32(LittleEndianAt(bytes, 0, 4)); std::memcpy(&f, &u, 4); return f; }
    case PropKind::Double: case PropKind::Date: {
        double d;
        const quint64 u = LittleEndianAt(bytes, 0, 8);
        std::memcpy(&d, &u, 8);
        return d;
    }
    // A stored 12345 reads as 1.2345.
    case PropKind::Currency: return double(integer) / 10000.0;
    default: return double(integer);
    }
}

void PropValue::setText(const QString& s) {
    bool ascii = true;
    for (QChar ch : s) if (ch.unicode() > 0x7F) { ascii = false; break; }
    // A long string stays long even when the new text would fit a short one. ASCII text set on an
    // identifier does not pass this test and becomes a UTF-8 string.
    if (ascii && (kind == PropKind::String || kind == PropKind::LString)) {
        bytes = s.toLatin1();
        if (kind == PropKind::String && bytes.size() > 255) kind = PropKind::LString;
        return;
    }
    if (kind == PropKind::WString) {
        bytes = QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
        return;
    }
    kind = PropKind::Utf8String;
    bytes = s.toUtf8();
}

PropValue PropValue::fromString(const QString& s) {
    PropValue v;
    // Set before setText, which chooses the encoding from the current kind; a default Null would
    // turn even ASCII text into a UTF-8 string.
    v.kind = PropKind::String;
    v.setText(s);
    return v;
}

PropValue PropValue::list() {
    return list(std::vector<PropValue>());
}

PropValue PropValue::list(std::vector<PropValue> items) {
    PropValue v;
    v.kind = PropKind::List;
    v.items = std::move(items);
    return v;
}

// The top level has no terminator: pairs are read until the data runs out, and empty data gives an
// empty stream.
PropStream decodePropStream(const QByteArray& data) {
    Reader r(data);
    PropStream s;
    while (!r.atEnd()) s.push_back(r.property());
    return s;
}

QByteArray encodePropStream(const PropStream& stream) {
    QByteArray out;
    for (const PropProperty& p : stream) encodeProperty(out, p);
    return out;
}

PropStream decodePropDataHex(const QString& hex) {
    const QByteArray h = hex.trimmed().toLatin1();
    if (h.size() % 2 != 0) fail(QStringLiteral("odd number of hex digits"), h.size());
    // QByteArray::fromHex skips characters that are not hex digits, which would shift every
    // following byte, so they are refused first. Text 014109 decodes as a name of length 1, "A",
    // with the value True.
    for (char c : h)
        if (!std::isxdigit(static_cast<unsigned char>(c))) fail(QStringLiteral("not a hex digit"), 0);
    return decodePropStream(QByteArray::fromHex(h));
}

QString encodePropDataHex(const PropStream& stream) {
    return QString::fromLatin1(encodePropStream(stream).toHex().toUpper());
}

// Returns the first match when names repeat. The pointer leads into the vector and is invalidated
// when the stream reallocates or is destroyed.
const PropProperty* findProperty(const PropStream& stream, const char* name) {
    for (const PropProperty& p : stream)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

PropProperty* findProperty(PropStream& stream, const char* name) {
    // The static_cast selects the const overload; without it this function would call itself
    // forever. Casting the const away is sound because the caller passed a mutable stream.
    return const_cast<PropProperty*>(findProperty(static_cast<const PropStream&>(stream), name));
}

}  // namespace rpt
