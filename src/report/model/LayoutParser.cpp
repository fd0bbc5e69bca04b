// Lossless layout XML reader and attribute escaping.
#include "LayoutParser.h"
#include "AnsiCodec.h"
#include "RtlExceptions.h"
#include "budget/RunBudget.h"
#include "budget/StackRoom.h"

#include <QStringDecoder>

namespace rpt {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isNameChar(char c) {
    return !isSpace(c) && c != '/' && c != '>' && c != '<' && c != '=' && c != '"' && c != '\'';
}

}  // namespace

class LayoutScanner {
public:
    explicit LayoutScanner(const QByteArray& d) : d_(d) {}

    [[noreturn]] void error(const QString& what) const {
        const qsizetype upto = std::min(p, d_.size());
        const int line = int(d_.left(upto).count('\n')) + 1;
        throw EXmlError(QStringLiteral("Layout XML, line %1: %2").arg(line).arg(what));
    }
    bool atEnd() const { return p >= d_.size(); }
    char cur() const { if (atEnd()) error(QStringLiteral("unexpected end of file")); return d_[p]; }
    bool startsWith(const char* s) const { return p < d_.size() && QByteArrayView(d_).sliced(p).startsWith(s); }
    QByteArray spaces() {
        const qsizetype s = p;
        while (!atEnd() && isSpace(d_[p])) ++p;
        return d_.mid(s, p - s);
    }
    QByteArray name() {
        const qsizetype s = p;
        while (!atEnd() && isNameChar(d_[p])) ++p;
        if (p == s) error(QStringLiteral("a name was expected"));
        return d_.mid(s, p - s);
    }
    // Everything up to and including terminator.
    QByteArray until(const char* terminator) {
        const qsizetype e = d_.indexOf(terminator, p);
        if (e < 0) error(QStringLiteral("\"%1\" is missing").arg(QLatin1String(terminator)));
        const qsizetype end = e + qstrlen(terminator);
        QByteArray r = d_.mid(p, end - p);
        p = end;
        return r;
    }
    // Markup that is kept as text: comments, CDATA, processing instructions, declarations.
    bool misc(QByteArray& into) {
        if (startsWith("<!--")) into += until("-->");
        else if (startsWith("<![CDATA[")) into += until("]]>");
        else if (startsWith("<?")) into += until("?>");
        else if (startsWith("<!")) into += until(">");
        else return false;
        return true;
    }

    // One attribute after its leading whitespace; p stands on its name.
    RawAttribute attribute(const QByteArray& lead) {
        RawAttribute a;
        a.lead = lead;
        a.rawName = name();
        a.eq = spaces();
        if (cur() != '=') error(QStringLiteral("\"=\" expected after attribute %1").arg(QString::fromUtf8(a.rawName)));
        ++p;
        a.eq += '=';
        a.eq += spaces();
        const char q = cur();
        if (q != '"' && q != '\'') error(QStringLiteral("quoted value expected for attribute %1").arg(QString::fromUtf8(a.rawName)));
        const qsizetype close = d_.indexOf(q, p + 1);
        if (close < 0) error(QStringLiteral("unterminated value of attribute %1").arg(QString::fromUtf8(a.rawName)));
        a.quote = q;
        a.rawValue = d_.mid(p + 1, close - p - 1);
        p = close + 1;
        a.name = QString::fromUtf8(a.rawName);
        a.value = unescapeAttributeValue(a.rawValue);
        return a;
    }

    std::unique_ptr<Component> element(int depth) {
        // A stop request ends the reading of a long layout; without a run budget open (one that
        // would look at it itself) it is asked here.
        RunBudget::throwIfStopRequested();
        if (++elements_ > LayoutParser::kMaxElements)
            throw ERunBudget(QStringLiteral("the layout holds more than %1 objects, more than a report is read with").arg(LayoutParser::kMaxElements));
        const qsizetype start = p;
        auto e = LayoutParser::create(QString());
        ++p;   // '<'
        e->rawTag = name();
        e->className_ = QString::fromUtf8(e->rawTag);
        for (;;) {
            RunBudget::poll();   // a tag of a million attributes
            QByteArray lead = spaces();
            if (startsWith("/>")) {
                e->tagTail = lead;
                e->selfClosing = true;
                p += 2;
                return e;
            }
            if (cur() == '>') {
                e->tagTail = lead;
                e->selfClosing = false;
                ++p;
                break;
            }
            if (lead.isEmpty()) error(QStringLiteral("whitespace expected in the tag of %1").arg(e->className_));
            e->attrs_.push_back(attribute(lead));
        }
        // What the element takes in memory (its tag kept as bytes and as text, its attributes)
        // counts against the run's memory as it is read, so that a layout out of proportion ends
        // with the budget's error long before the process grows to gigabytes.
        RunBudget::allocate(qint64(sizeof(Component)) + qint64(e->attrs_.size() * sizeof(RawAttribute)) + 3 * (p - start),
                            QStringLiteral("the layout's objects"));
        QByteArray pending;
        for (;;) {
            RunBudget::poll();   // megabytes of comments between two elements
            const qsizetype lt = d_.indexOf('<', p);
            if (lt < 0) error(QStringLiteral("end tag of %1 is missing").arg(e->className_));
            pending += d_.mid(p, lt - p);
            p = lt;
            if (startsWith("</")) {
                const qsizetype start = p;
                p += 2;
                const QByteArray endName = name();
                if (endName != e->rawTag)
                    error(QStringLiteral("end tag %1 does not match %2").arg(QString::fromUtf8(endName), e->className_));
                spaces();
                if (cur() != '>') error(QStringLiteral("\">\" expected"));
                ++p;
                e->endTag = d_.mid(start, p - start);
                e->trailing = pending;
                return e;
            }
            if (misc(pending)) continue;
            if (nestsTooDeep(depth + 2, LayoutParser::kMaxNesting)) tooDeep(e.get());
            open_.push_back(e.get());
            auto child = element(depth + 1);
            open_.pop_back();
            child->lead = pending;
            pending.clear();
            e->children_.push_back(std::move(child));
        }
    }

    qsizetype p = 0;

private:
    // Names the innermost named element of those open (the object a designer shows), else the
    // innermost.
    [[noreturn]] void tooDeep(const Component* innermost) const {
        QString what = innermost->className_;
        std::vector<const Component*> open = open_;
        open.push_back(innermost);
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            if (const QString name = (*it)->attr(QStringLiteral("Name")); !name.isEmpty()) {
                what = QStringLiteral("%1 \"%2\"").arg((*it)->className_, name);
                break;
            }
        error(QStringLiteral("%1 holds elements nested deeper than %2 levels").arg(what).arg(LayoutParser::kMaxNesting));
    }

    const QByteArray& d_;
    std::vector<const Component*> open_;   // the elements being read, the outermost first
    qsizetype elements_ = 0;
};

LayoutParser::Result LayoutParser::parse(const QByteArray& bytes) {
    LayoutScanner s(bytes);
    Result r;
    for (;;) {
        RunBudget::poll();
        const qsizetype lt = bytes.indexOf('<', s.p);
        if (lt < 0) s.error(QStringLiteral("no root element"));
        r.prolog += bytes.mid(s.p, lt - s.p);
        s.p = lt;
        if (!s.misc(r.prolog)) break;
    }
    r.root = s.element(0);
    r.epilog = bytes.size() - s.p <= kCopiedTail ? Tail{bytes.mid(s.p), 0} : Tail{bytes, s.p};
    return r;
}

std::unique_ptr<Component> LayoutParser::create(const QString& className) {
    std::unique_ptr<Component> c(new Component());
    c->className_ = className;
    c->rawTag = className.toUtf8();
    c->selfClosing = true;
    return c;
}

std::vector<RawAttribute> LayoutParser::attributes(const QByteArray& text) {
    LayoutScanner s(text);
    std::vector<RawAttribute> out;
    for (;;) {
        RunBudget::poll();
        QByteArray lead = s.spaces();
        if (s.atEnd()) break;
        if (!out.empty() && lead.isEmpty()) s.error(QStringLiteral("whitespace expected between attributes"));
        out.push_back(s.attribute(lead));
    }
    return out;
}

std::vector<RawAttribute> parseAttributeList(const QByteArray& text) { return LayoutParser::attributes(text); }

QByteArray writeAttributeList(const std::vector<RawAttribute>& attrs) {
    QByteArray out;
    for (const RawAttribute& a : attrs) out += a.lead + a.rawName + a.eq + a.quote + a.rawValue + a.quote;
    return out;
}

QByteArray escapeAttributeValue(const QString& value, char quote) {
    QString out;
    out.reserve(value.size());
    for (QChar ch : value) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || u == '&' || u == '<' || u == '>' || u == '"' || (u == '\'' && quote == '\''))
            out += QStringLiteral("&#%1;").arg(int(u));
        else
            out += ch;
    }
    return out.toUtf8();
}

namespace {

// FromAnsi a block at a time, a stop heard between blocks; the converter keeps its state from
// block to block, so that no character is cut.
QString fromAnsiInBlocks(const QByteArray& bytes, qsizetype block) {
    if (bytes.size() <= block) return FromAnsi(bytes);
    const bool cp1252 = AnsiCodePage() == QLatin1String("windows-1252");
    QStringDecoder dec(AnsiCodePage().toLatin1().constData());
    QString s;
    s.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size(); at += block) {
        RunBudget::poll();
        const QByteArray part = bytes.mid(at, block);
        s += cp1252 ? FromCp1252(part) : dec.decode(part);
    }
    return s;
}

}  // namespace

QString decodeLayoutBytes(const QByteArray& bytes) {
    bool ascii = true;
    for (char c : bytes) if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
    if (ascii) return QString::fromLatin1(bytes);
    // UTF-8 a block at a time (a text of tens of megabytes takes a while; a stop is heard between
    // blocks), each block ending before a character's continuation bytes.
    constexpr qsizetype kBlock = 1024 * 1024;
    QString s;
    s.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        RunBudget::poll();
        qsizetype end = std::min(at + kBlock, bytes.size());
        for (int back = 0; back < 3 && end < bytes.size() && end > at + 1 && (uchar(bytes[end]) & 0xC0) == 0x80; ++back) --end;
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        s += dec.decode(QByteArrayView(bytes).sliced(at, end - at));
        if (dec.hasError()) return fromAnsiInBlocks(bytes, kBlock);
        at = end;
    }
    return s;
}

QString unescapeAttributeValue(const QByteArray& raw) {
    const QString s = decodeLayoutBytes(raw);
    if (!s.contains(QLatin1Char('&'))) return s;
    QString out;
    out.reserve(s.size());
    // A text of megabytes takes a while: a stop is heard every so many turns (an entity moves i
    // on by its length, so i itself may never meet a multiple of the interval).
    qsizetype turns = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if ((++turns & 0xFFF) == 0) RunBudget::poll();
        if (s[i] != QLatin1Char('&')) { out += s[i]; continue; }
        const qsizetype semi = s.indexOf(QLatin1Char(';'), i + 1);
        if (semi < 0 || semi - i > 12) { out += s[i]; continue; }
        const QString ent = s.mid(i + 1, semi - i - 1);
        char32_t cp = 0;
        bool ok = true;
        if (ent.startsWith(QLatin1String("#x")) || ent.startsWith(QLatin1String("#X"))) cp = ent.mid(2).toUInt(&ok, 16);
        else if (ent.startsWith(QLatin1Char('#'))) cp = ent.mid(1).toUInt(&ok, 10);
        else if (ent == QLatin1String("lt")) cp = '<';
        else if (ent == QLatin1String("gt")) cp = '>';
        else if (ent == QLatin1String("amp")) cp = '&';
        else if (ent == QLatin1String("quot")) cp = '"';
        else if (ent == QLatin1String("apos")) cp = '\'';
        else ok = false;
        if (!ok || cp > 0x10FFFF) { out += s[i]; continue; }
        out += QString::fromUcs4(&cp, 1);
        i = semi;
    }
    return out;
}

}  // namespace rpt
