// The forms of a layout file: packing, text encodings, the root element.
#include "LayoutForm.h"
#include "AnsiCodec.h"
#include "budget/RunBudget.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>
#include <algorithm>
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

// The converters of one code page, made once for a whole text: windows-1252 and Latin-1 by the
// program's own tables, any other by the platform's. They keep their state between calls
// (unless stateless), so that a text may be converted a block at a time, and a character at a
// time without a converter made for each.
class CodePage {
public:
    CodePage(const QByteArray& name, bool stateless)
        : kind_(isCp1252(name) ? Kind::Cp1252 : isLatin1(name) ? Kind::Latin1 : Kind::Other) {
        if (kind_ != Kind::Other) return;
        const QStringConverter::Flags flags = stateless ? QStringConverter::Flag::Stateless : QStringConverter::Flag::Default;
        decoder_ = QStringDecoder(name.constData(), flags);
        encoder_ = QStringEncoder(name.constData(), flags);
    }
    QString decode(QByteArrayView bytes) {
        switch (kind_) {
        case Kind::Cp1252: return FromCp1252(bytes.toByteArray());
        case Kind::Latin1: return QString::fromLatin1(bytes);
        case Kind::Other: break;
        }
        return decoder_.decode(bytes);
    }
    // A character the code page lacks becomes a substitute, which does not decode back to it.
    QByteArray encode(QStringView text) {
        switch (kind_) {
        case Kind::Cp1252: return ToCp1252(text.toString());
        case Kind::Latin1: return text.toLatin1();
        case Kind::Other: break;
        }
        return encoder_.encode(text);
    }

private:
    enum class Kind { Cp1252, Latin1, Other };
    Kind kind_;
    QStringDecoder decoder_;
    QStringEncoder encoder_;
};

// The text of bytes in the code page name, as UTF-8, read a block at a time: each block decoded is
// encoded again and must give its bytes back. Raises ELayoutForm at the first block that does
// not, naming the first byte that does not read back; a stop request is heard between blocks.
QByteArray readCodePage(const QByteArray& bytes, const QByteArray& name, const QByteArray& declared) {
    constexpr qsizetype kBlock = 1024 * 1024;
    CodePage page(name, false);
    QByteArray text;   // UTF-8
    text.reserve(bytes.size());
    qsizetype checked = 0;   // bytes the text so far encodes back to
    QString held;            // a high surrogate at the end of a block, encoded with the next
    const auto fail = [&](qsizetype bad) {
        const QString what = bad < bytes.size()
                                 ? QStringLiteral("0x%1").arg(QString::number(uchar(bytes[bad]), 16).toUpper().rightJustified(2, u'0'))
                                 : QStringLiteral("a character cut off");
        throw ELayoutForm(QStringLiteral("the file declares the encoding \"%1\" but holds bytes that are no %1 characters: the first, %2, "
                                         "at offset %3 (line %4)")
                              .arg(QString::fromLatin1(declared), what).arg(bad).arg(bytes.left(bad).count('\n') + 1));
    };
    const auto compare = [&](const QByteArray& again) {
        const qsizetype n = std::min(again.size(), bytes.size() - checked);
        const qsizetype same = std::mismatch(again.cbegin(), again.cbegin() + n, bytes.cbegin() + checked).first - again.cbegin();
        if (same < again.size()) fail(checked + same);
        checked += same;
    };
    for (qsizetype at = 0; at < bytes.size(); at += kBlock) {
        RunBudget::poll();
        QString part = held + page.decode(QByteArrayView(bytes).sliced(at, std::min(kBlock, bytes.size() - at)));
        held.clear();
        if (!part.isEmpty() && part.back().isHighSurrogate()) {
            held = part.back();
            part.chop(1);
        }
        compare(page.encode(part));
        text += part.toUtf8();
    }
    compare(page.encode(held));
    text += held.toUtf8();
    if (checked != bytes.size()) fail(checked);   // the decoder still holds a character cut off at the end
    return text;
}

// Text in the code page; a character it has no byte for is written as a character reference,
// which XML reads back as that character wherever the layout keeps text.
QByteArray encodeCodePage(const QString& text, const QByteArray& name) {
    CodePage page(name, true);
    const QByteArray whole = page.encode(text);
    if (page.decode(whole) == text) return whole;
    QByteArray out;
    qsizetype turns = 0;   // not i, which a surrogate pair moves on by two
    for (qsizetype i = 0; i < text.size(); ++i) {
        if ((++turns & 0xFFF) == 0) RunBudget::poll();
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QStringView c = QStringView(text).mid(i, len);
        const QByteArray b = page.encode(c);
        out += b.isEmpty() || page.decode(b) != c ? "&#" + QByteArray::number(c.toUcs4().value(0)) + ';' : b;
        i += len - 1;
    }
    return out;
}

bool knownCodePage(const QByteArray& name) {
    if (isCp1252(name) || isLatin1(name)) return true;
    return QStringDecoder(name.constData()).isValid() && QStringEncoder(name.constData()).isValid();
}

// UTF-16 text as UTF-8, a block at a time: tens of megabytes take seconds under the sanitizers,
// and a stop request is heard between blocks. A block never ends between the two halves of a
// surrogate pair.
QByteArray unwrapUtf16(const QByteArray& file, LayoutFileForm& form) {
    constexpr qsizetype kBlock = 1024 * 1024;   // bytes, even
    const bool le = form.text == LayoutFileForm::Text::Utf16LE;
    const QByteArrayView body = QByteArrayView(file).sliced(form.byteOrderMark ? 2 : 0);
    const auto damaged = [] { return ELayoutForm(QStringLiteral("the file is UTF-16 text with bytes that are no UTF-16 characters")); };
    if (body.size() % 2) throw damaged();
    QByteArray xml;
    xml.reserve(body.size() / 2);
    for (qsizetype at = 0; at < body.size();) {
        RunBudget::poll();
        qsizetype n = std::min(kBlock, body.size() - at);
        const qsizetype lastUnit = at + n - 2;
        const char16_t last = le ? qFromLittleEndian<quint16>(body.data() + lastUnit) : qFromBigEndian<quint16>(body.data() + lastUnit);
        if (at + n < body.size() && QChar::isHighSurrogate(last)) n -= 2;
        // Each block is decoded as the rest of a text: a U+FEFF at its start is a character.
        QStringDecoder dec(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        const QString part = dec.decode(body.sliced(at, n));
        if (dec.hasError()) throw damaged();
        xml += part.toUtf8();
        at += n;
    }
    return xml;
}

// The name of the first element in text, comments passed over; empty when there is none. Each
// byte is looked at a bounded number of times, and the bytes looked at count as the run's work:
// once no comment end follows, none is searched for again (millions of comments left open
// would otherwise each search the rest of the text).
QByteArray elementAfter(QByteArrayView text) {
    const auto nameEnds = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '/' || c == '>'; };
    bool commentEnds = true;   // a "-->" may follow
    for (qsizetype at = 0;;) {
        RunBudget::poll();   // megabytes of comments
        const qsizetype lt = text.indexOf('<', at);
        RunBudget::work((lt < 0 ? text.size() : lt + 1) - at);
        if (lt < 0) return QByteArray();
        at = lt + 1;
        if (text.sliced(lt).startsWith("<!--")) {
            const qsizetype end = commentEnds ? text.indexOf("-->", lt + 4) : -1;
            if (end >= 0) {
                RunBudget::work(end + 3 - at);
                at = end + 3;
            } else if (commentEnds) {
                RunBudget::work(text.size() - at);
                commentEnds = false;
            }
            continue;
        }
        const char first = at < text.size() ? text[at] : '\0';
        if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) continue;
        qsizetype end = at;
        while (end < text.size() && !nameEnds(text[end])) ++end;
        return text.sliced(at, end - at).toByteArray();
    }
}

}  // namespace

QByteArray unwrapLayout(const QByteArray& file, LayoutFileForm& form) {
    form = LayoutFileForm();
    if (file.isEmpty()) throw ELayoutForm(QStringLiteral("the file is empty, not a report layout"));
    // Read through at(): the non-const [] would detach the file's bytes, a copy of the whole.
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
        || (bytes.size() >= 4 && ((bytes.at(0) != 0 && bytes.at(1) == 0 && bytes.at(2) == 0 && bytes.at(3) == 0)
                                  || (bytes.at(0) == 0 && bytes.at(1) == 0 && bytes.at(2) == 0 && bytes.at(3) != 0))))
        throw ELayoutForm(QStringLiteral("the file is UTF-32 text, which the layout reader does not take"));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        form.text = uchar(bytes.at(0)) == 0xFF ? LayoutFileForm::Text::Utf16LE : LayoutFileForm::Text::Utf16BE;
        form.byteOrderMark = true;
        return unwrapUtf16(bytes, form);
    }
    if (bytes.size() >= 2 && bytes.at(0) != 0 && bytes.at(1) == 0) {
        form.text = LayoutFileForm::Text::Utf16LE;
        return unwrapUtf16(bytes, form);
    }
    if (bytes.size() >= 2 && bytes.at(0) == 0 && bytes.at(1) != 0) {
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
    QByteArray xml = readCodePage(bytes, enc, declared);
    form.text = LayoutFileForm::Text::CodePage;
    form.codePage = enc;
    return xml;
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

QString reportRootClass(const QByteArray& rootTag, QByteArrayView epilog) {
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
    const QByteArray second = elementAfter(epilog);
    if (!second.isEmpty())
        throw ELayoutForm(QStringLiteral("the file holds a second root element, <%1>, after the report: it is no single report layout")
                              .arg(QString::fromLatin1(second)));
    return QStringLiteral("TfrxReport");
}

}  // namespace rpt
