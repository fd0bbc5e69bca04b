// The forms of a layout file: packing, text encodings, the root element.
#include "LayoutForm.h"
#include "AnsiCodec.h"
#include "budget/RunBudget.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>
#include <zlib.h>

namespace rpt {

namespace {

bool isGzip(const QByteArray& b) {
    return b.size() >= 3 && uchar(b[0]) == 0x1F && uchar(b[1]) == 0x8B && uchar(b[2]) == 0x08;
}

// The stored container: a plausible length, then a zlib header (deflate, its check bits right).
bool isContainer(const QByteArray& b) {
    if (b.size() < 6) return false;
    const qint32 length = qFromLittleEndian<qint32>(b.constData());
    const uchar cmf = uchar(b[4]), flg = uchar(b[5]);
    return length > 0 && (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
}

// Inflates a zlib or gzip stream to at most kMaxUnpackedLayoutBytes; what it takes counts
// against the run's memory as it grows.
QByteArray inflateLayout(const QByteArray& packed, const QString& what) {
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 32) != Z_OK) throw ELayoutForm(QStringLiteral("the file is %1 that cannot be unpacked").arg(what));
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    zs.avail_in = uInt(packed.size());
    QByteArray out;
    constexpr qsizetype kChunk = 256 * 1024;
    for (;;) {
        RunBudget::allocate(kChunk, QStringLiteral("the unpacked layout"));
        if (out.size() > kMaxUnpackedLayoutBytes)
            throw ELayoutForm(QStringLiteral("the file is %1 that unpacks to more than %2 bytes, more than a layout may hold")
                                  .arg(what).arg(kMaxUnpackedLayoutBytes));
        const qsizetype had = out.size();
        out.resize(had + kChunk);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        zs.avail_out = uInt(kChunk);
        const int ret = inflate(&zs, Z_NO_FLUSH);
        out.resize(had + kChunk - qsizetype(zs.avail_out));
        if (ret == Z_STREAM_END) break;
        if (ret != Z_OK) {
            const QString why = ret == Z_BUF_ERROR ? QStringLiteral("its data end before the layout does")
                                                   : QString::fromLatin1(zs.msg ? zs.msg : "its data are damaged");
            throw ELayoutForm(QStringLiteral("the file is %1 that cannot be unpacked: %2").arg(what, why));
        }
    }
    if (out.size() > kMaxUnpackedLayoutBytes)
        throw ELayoutForm(QStringLiteral("the file is %1 that unpacks to more than %2 bytes, more than a layout may hold")
                              .arg(what).arg(kMaxUnpackedLayoutBytes));
    return out;
}

QByteArray deflateLayout(const QByteArray& xml, bool gzip) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EInOutError(QStringLiteral("The layout cannot be packed"));
    struct End {
        z_stream* zs;
        ~End() { deflateEnd(zs); }
    } end{&zs};
    QByteArray out(qsizetype(deflateBound(&zs, uLong(xml.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(xml.constData()));
    zs.avail_in = uInt(xml.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw EInOutError(QStringLiteral("The layout cannot be packed"));
    out.resize(qsizetype(zs.total_out));
    return out;
}

// The encoding the XML declaration names, as written; empty without one.
QByteArray declaredEncoding(const QByteArray& xml) {
    static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml[^>]*?\\bencoding\\s*=\\s*[\"']([^\"']*)[\"']"));
    const QRegularExpressionMatch m = decl.match(QString::fromLatin1(xml.left(512)));
    return m.hasMatch() ? m.captured(1).trimmed().toLatin1() : QByteArray();
}

bool isCp1252(const QByteArray& name) { return name == "windows-1252" || name == "cp1252" || name == "x-cp1252"; }
bool isLatin1(const QByteArray& name) { return name == "iso-8859-1" || name == "latin1" || name == "iso_8859-1" || name == "l1"; }

QString decodeCodePage(const QByteArray& bytes, const QByteArray& name) {
    if (isCp1252(name)) return FromCp1252(bytes);
    if (isLatin1(name)) return QString::fromLatin1(bytes);
    QStringDecoder dec(name.constData(), QStringConverter::Flag::Stateless);
    return dec.decode(bytes);
}

// One character in the code page, or nothing when the code page has no byte for it.
QByteArray encodeChar(QStringView c, const QByteArray& name) {
    QByteArray b;
    if (isCp1252(name)) b = ToCp1252(c.toString());
    else if (isLatin1(name)) b = c.size() == 1 && c[0].unicode() < 0x100 ? QByteArray(1, char(c[0].unicode())) : QByteArray();
    else {
        QStringEncoder enc(name.constData(), QStringConverter::Flag::Stateless);
        b = enc.encode(c);
        if (enc.hasError()) b.clear();
    }
    return b.isEmpty() || decodeCodePage(b, name) != c ? QByteArray() : b;
}

// Text in the code page; a character it has no byte for is written as a character reference,
// which XML reads back as that character wherever the layout keeps text.
QByteArray encodeCodePage(const QString& text, const QByteArray& name) {
    QByteArray whole;
    if (isCp1252(name)) whole = ToCp1252(text);
    else if (isLatin1(name)) whole = text.toLatin1();
    else whole = QStringEncoder(name.constData(), QStringConverter::Flag::Stateless).encode(text);
    if (decodeCodePage(whole, name) == text) return whole;
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QStringView c = QStringView(text).mid(i, len);
        const QByteArray b = encodeChar(c, name);
        out += b.isEmpty() ? "&#" + QByteArray::number(c.toUcs4().value(0)) + ';' : b;
        i += len - 1;
    }
    return out;
}

bool knownCodePage(const QByteArray& name) {
    if (isCp1252(name) || isLatin1(name)) return true;
    return QStringDecoder(name.constData()).isValid() && QStringEncoder(name.constData()).isValid();
}

QByteArray unwrapUtf16(const QByteArray& file, LayoutFileForm& form) {
    const bool le = form.text == LayoutFileForm::Text::Utf16LE;
    const QByteArray body = form.byteOrderMark ? file.mid(2) : file;
    QStringDecoder dec(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE, QStringConverter::Flag::Stateless);
    const QString text = dec.decode(body);
    if (dec.hasError() || body.size() % 2)
        throw ELayoutForm(QStringLiteral("the file is UTF-16 text with bytes that are no UTF-16 characters"));
    return text.toUtf8();
}

}  // namespace

QByteArray unwrapLayout(const QByteArray& file, LayoutFileForm& form) {
    form = LayoutFileForm();
    if (file.isEmpty()) throw ELayoutForm(QStringLiteral("the file is empty, not a report layout"));
    QByteArray bytes = file;
    if (isGzip(bytes)) {
        form.packing = LayoutFileForm::Packing::Gzip;
        bytes = inflateLayout(bytes, QStringLiteral("a gzip-compressed layout"));
    } else if (isContainer(bytes)) {
        form.packing = LayoutFileForm::Packing::Container;
        const qint32 length = qFromLittleEndian<qint32>(bytes.constData());
        if (length > kMaxUnpackedLayoutBytes)
            throw ELayoutForm(QStringLiteral("the file is a packed layout that declares %1 bytes, more than a layout may hold").arg(length));
        bytes = inflateLayout(bytes.mid(4), QStringLiteral("a packed layout"));
        if (bytes.size() != length)
            throw ELayoutForm(QStringLiteral("the file is a packed layout that cannot be unpacked: it declares %1 bytes and holds %2")
                                  .arg(length).arg(bytes.size()));
    }
    // UTF-32 (a mark, or a character of four bytes): no designer or editor of layouts writes it.
    if (bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4)) || bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4))
        || (bytes.size() >= 4 && ((bytes[0] != 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0)
                                  || (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] != 0))))
        throw ELayoutForm(QStringLiteral("the file is UTF-32 text, which the layout reader does not take"));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        form.text = uchar(bytes[0]) == 0xFF ? LayoutFileForm::Text::Utf16LE : LayoutFileForm::Text::Utf16BE;
        form.byteOrderMark = true;
        return unwrapUtf16(bytes, form);
    }
    if (bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0) {
        form.text = LayoutFileForm::Text::Utf16LE;
        return unwrapUtf16(bytes, form);
    }
    if (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] != 0) {
        form.text = LayoutFileForm::Text::Utf16BE;
        return unwrapUtf16(bytes, form);
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) return bytes;   // UTF-8, whatever the declaration says
    const QByteArray declared = declaredEncoding(bytes);
    const QByteArray enc = declared.toLower();
    // UTF-8 and its subsets are read as they stand; a UTF-16 declaration over 8-bit text is
    // left over from a conversion, and the text is read as it is.
    if (enc.isEmpty() || enc == "utf-8" || enc == "utf8" || enc == "us-ascii" || enc == "ascii" || enc.startsWith("utf-16")
        || enc == "unicode")
        return bytes;
    if (!knownCodePage(enc))
        throw ELayoutForm(QStringLiteral("the file declares the encoding \"%1\", which the layout reader does not know")
                              .arg(QString::fromLatin1(declared)));
    const QString text = decodeCodePage(bytes, enc);
    if (encodeCodePage(text, enc) != bytes)
        throw ELayoutForm(QStringLiteral("the file declares the encoding \"%1\" but holds bytes that are no %1 characters")
                              .arg(QString::fromLatin1(declared)));
    form.text = LayoutFileForm::Text::CodePage;
    form.codePage = enc;
    return text.toUtf8();
}

QByteArray wrapLayout(const QByteArray& xml, const LayoutFileForm& form) {
    QByteArray bytes;
    switch (form.text) {
    case LayoutFileForm::Text::AsRead:
        bytes = xml;
        break;
    case LayoutFileForm::Text::Utf16LE:
    case LayoutFileForm::Text::Utf16BE: {
        const bool le = form.text == LayoutFileForm::Text::Utf16LE;
        QStringEncoder enc(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE, QStringConverter::Flag::Stateless);
        if (form.byteOrderMark) bytes = le ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        bytes += enc.encode(QString::fromUtf8(xml));
        break;
    }
    case LayoutFileForm::Text::CodePage:
        bytes = encodeCodePage(QString::fromUtf8(xml), form.codePage);
        break;
    }
    switch (form.packing) {
    case LayoutFileForm::Packing::None:
        return bytes;
    case LayoutFileForm::Packing::Gzip:
        return deflateLayout(bytes, true);
    case LayoutFileForm::Packing::Container: {
        QByteArray out(4, Qt::Uninitialized);
        qToLittleEndian<qint32>(qint32(bytes.size()), out.data());
        return out + deflateLayout(bytes, false);
    }
    }
    return bytes;
}

QString reportRootClass(const QByteArray& rootTag, const QByteArray& epilog) {
    const QString root = QString::fromUtf8(rootTag);
    if (rootTag != "TfrxReport" && rootTag != "inherited") {
        QString kind;
        if (rootTag.compare("preparedreport", Qt::CaseInsensitive) == 0) kind = QStringLiteral("a prepared report (the pages of a report already run)");
        else if (rootTag.startsWith("Tfrx") && rootTag.endsWith("Page")) kind = QStringLiteral("a single page of a layout");
        else if (rootTag.startsWith("Tfrx")) kind = QStringLiteral("a single object of a layout");
        const QString what = kind.isEmpty() ? QStringLiteral("an XML document of another kind") : kind;
        throw ELayoutForm(QStringLiteral("the file is %1, not a report layout: its root element is <%2>").arg(what, root), root, kind);
    }
    // What follows the report (line ends, comments, padding, stray text) is kept as read; a
    // second element would be a second document, of which the reader would show only the first.
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression element(QStringLiteral("<([A-Za-z_][^\\s/>]*)"));
    const QRegularExpressionMatch m = element.match(QString::fromLatin1(epilog).remove(comment));
    if (m.hasMatch())
        throw ELayoutForm(QStringLiteral("the file holds a second root element, <%1>, after the report: it is no single report layout")
                              .arg(m.captured(1)));
    return QStringLiteral("TfrxReport");
}

}  // namespace rpt
