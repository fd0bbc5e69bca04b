// The ANSI code page: windows-1252 from a fixed table (byte-exact whatever the platform's
// converters say), any other code page through Qt's converters.
#include "AnsiCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Characters of windows-1252 at 0x80..0x9F. The five bytes the code page leaves undefined map
// to the C1 control with the same number, so that they survive a round trip as on Windows.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char cp1252Byte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(c);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c) return char(0x80 + i);
    return '?';
}

bool isCp1252Name(const QString& name) {
    const QString n = name.trimmed().toLower();
    return n == u"windows-1252" || n == u"cp1252" || n == u"cp-1252";
}

QString g_codePage = QStringLiteral("windows-1252");
bool g_isCp1252 = true;

// Qt's converters mark unmappable characters with a substitution byte of their own; this
// converts one UTF-16 unit (or surrogate pair) at a time after a failed pass to put '?' there.
QByteArray encodeWithQuestionMarks(const QString& s, const QString& codePage) {
    QStringEncoder whole(codePage.toLatin1().constData(), QStringConverter::Flag::Stateless);
    QByteArray out = whole(s);
    if (!whole.hasError()) return out;
    out.clear();
    for (qsizetype i = 0; i < s.size(); ++i) {
        qsizetype len = 1;
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) len = 2;
        QStringEncoder one(codePage.toLatin1().constData(), QStringConverter::Flag::Stateless);
        const QByteArray piece = one(QStringView(s).mid(i, len));
        if (one.hasError() || piece.isEmpty())
            out.append(QByteArray(len, '?'));   // one mark per UTF-16 unit, as Windows does
        else
            out.append(piece);
        i += len - 1;
    }
    return out;
}

}  // namespace

bool SetAnsiCodePage(const QString& name) {
    if (isCp1252Name(name)) {
        g_codePage = QStringLiteral("windows-1252");
        g_isCp1252 = true;
        return true;
    }
    const QByteArray n = name.trimmed().toLatin1();
    if (n.isEmpty()) return false;
    QStringEncoder enc(n.constData());
    QStringDecoder dec(n.constData());
    if (!enc.isValid() || !dec.isValid()) return false;
    g_codePage = QString::fromLatin1(n);
    g_isCp1252 = false;
    return true;
}

QString AnsiCodePage() { return g_codePage; }

QByteArray ToCp1252(const QString& s) {
    QByteArray out;
    out.reserve(s.size());
    for (const QChar c : s) out.append(cp1252Byte(c.unicode()));
    return out;
}

QString FromCp1252(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        out.append(u >= 0x80 && u < 0xA0 ? QChar(kCp1252High[u - 0x80]) : QChar(u));
    }
    return out;
}

QByteArray ToAnsi(const QString& s) {
    if (g_isCp1252) return ToCp1252(s);
    return encodeWithQuestionMarks(s, g_codePage);
}

QString FromAnsi(const QByteArray& bytes) {
    if (g_isCp1252) return FromCp1252(bytes);
    QStringDecoder dec(g_codePage.toLatin1().constData(), QStringConverter::Flag::Stateless);
    return dec(bytes);
}

namespace {
// Decodes without the converter's own BOM handling: the caller has already taken the BOM off.
QString decodeExact(QStringConverter::Encoding enc, QByteArrayView bytes, bool* ok = nullptr) {
    QStringDecoder dec(enc, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = dec(bytes);
    if (ok) *ok = !dec.hasError();
    return text;
}
}  // namespace

QString DecodeTextBytes(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return decodeExact(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3));
    if (bytes.startsWith("\xFF\xFE")) return decodeExact(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xFE\xFF")) return decodeExact(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2));
    bool ok = false;
    const QString text = decodeExact(QStringConverter::Utf8, bytes, &ok);
    return ok ? text : FromAnsi(bytes);
}
