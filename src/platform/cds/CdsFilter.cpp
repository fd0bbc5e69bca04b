// Filter expression parsing and evaluation, and the value rules shared with Locate and editing.
#include "cds/CdsFilter.h"

#include <QDateTime>
#include <vector>

namespace {

bool isNumeric(TFieldType t) {
    switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftAutoInc: case ftLongWord:
    case ftShortint: case ftByte: case ftFloat: case ftCurrency: case ftExtended: case ftSingle:
    case ftBCD: case ftFMTBcd: return true;
    default: return false;
    }
}

bool isText(TFieldType t) {
    switch (t) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftMemo:
    case ftWideMemo: case ftFmtMemo: case ftOraClob: case ftGuid: return true;
    default: return false;
    }
}

// Exact decimal comparison of two decimal texts (no trip through double).
int compareDecimal(QString a, QString b) {
    auto split = [](QString& s, bool& neg, QString& ip, QString& fp) {
        s = s.trimmed();
        neg = s.startsWith(u'-');
        if (neg || s.startsWith(u'+')) s.remove(0, 1);
        const qsizetype dot = s.indexOf(u'.');
        ip = dot < 0 ? s : s.left(dot);
        fp = dot < 0 ? QString() : s.mid(dot + 1);
        while (ip.size() > 1 && ip.startsWith(u'0')) ip.remove(0, 1);
        while (fp.endsWith(u'0')) fp.chop(1);
        if (ip.isEmpty()) ip = QStringLiteral("0");
        if (ip == u"0" && fp.isEmpty()) neg = false;
    };
    bool na, nb;
    QString ia, fa, ib, fb;
    split(a, na, ia, fa);
    split(b, nb, ib, fb);
    if (na != nb) return na ? -1 : 1;
    int r = ia.size() != ib.size() ? (ia.size() < ib.size() ? -1 : 1) : ia.compare(ib);
    if (r == 0) {
        const qsizetype n = qMax(fa.size(), fb.size());
        r = fa.leftJustified(n, u'0').compare(fb.leftJustified(n, u'0'));
    }
    r = r < 0 ? -1 : (r > 0 ? 1 : 0);
    return na ? -r : r;
}

}  // namespace

bool CoerceFieldValue(TFieldType t, const QVariant& in, QVariant& out) {
    if (in.isNull()) { out = QVariant(); return true; }
    bool ok = true;
    switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftAutoInc: case ftLongWord:
    case ftShortint: case ftByte: {
        const qlonglong v = in.typeId() == QMetaType::QString ? in.toString().trimmed().toLongLong(&ok) : in.toLongLong(&ok);
        out = v;
        return ok;
    }
    case ftFloat: case ftCurrency: case ftExtended: case ftSingle: {
        const double v = in.typeId() == QMetaType::QString ? in.toString().trimmed().toDouble(&ok) : in.toDouble(&ok);
        out = v;
        return ok;
    }
    case ftBCD: case ftFMTBcd: {
        QString s = in.typeId() == QMetaType::Double ? QString::number(in.toDouble(), 'g', 17) : in.toString().trimmed();
        s.toDouble(&ok);
        out = s;
        return ok && !s.contains(u'e', Qt::CaseInsensitive);
    }
    case ftBoolean:
        if (in.typeId() == QMetaType::QString) {
            const QString s = in.toString().trimmed().toLower();
            if (s == u"true" || s == u"t" || s == u"1") out = true;
            else if (s == u"false" || s == u"f" || s == u"0") out = false;
            else return false;
            return true;
        }
        out = in.toBool();
        return true;
    case ftDate: out = in.typeId() == QMetaType::QString ? QVariant(QDate::fromString(in.toString(), Qt::ISODate)) : QVariant(in.toDate());
        return out.toDate().isValid();
    case ftTime: out = in.typeId() == QMetaType::QString ? QVariant(QTime::fromString(in.toString(), Qt::ISODateWithMs)) : QVariant(in.toTime());
        return out.toTime().isValid();
    case ftDateTime: case ftTimeStamp:
        out = in.typeId() == QMetaType::QString ? QVariant(QDateTime::fromString(in.toString(), Qt::ISODateWithMs)) : QVariant(in.toDateTime());
        return out.toDateTime().isValid();
    case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: case ftOraBlob: case ftTypedBinary:
        out = in.toByteArray();
        return true;
    default:
        if (isText(t)) { out = in.toString(); return true; }
        out = in;
        return true;
    }
}

int CompareFieldValues(TFieldType t, const QVariant& a, const QVariant& b, bool caseInsensitive) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    if (t == ftBCD || t == ftFMTBcd) return compareDecimal(a.toString(), b.toString());
    if (isNumeric(t)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (isText(t)) {
        const int r = a.toString().compare(b.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    const QPartialOrdering o = QVariant::compare(a, b);
    if (o == QPartialOrdering::Less) return -1;
    if (o == QPartialOrdering::Greater) return 1;
    return 0;
}

namespace {

struct Operand {
    int field = -1;      // a field, or
    QVariant literal;    // a literal (null for NULL)
    bool isNullLiteral = false;
};

class Comparison final : public CdsFilterExpr {
public:
    Comparison(const QList<FieldDef>& defs, Operand l, QString op, Operand r) : op_(std::move(op)) {
        // Keep the field on the left; a literal on the left swaps the operator's direction.
        if (l.field < 0 && r.field >= 0) {
            std::swap(l, r);
            if (op_ == u"<") op_ = QStringLiteral(">");
            else if (op_ == u">") op_ = QStringLiteral("<");
            else if (op_ == u"<=") op_ = QStringLiteral(">=");
            else if (op_ == u">=") op_ = QStringLiteral("<=");
        }
        if (l.field < 0) throw EDatabaseError(QStringLiteral("Filter comparison needs a field"));
        type_ = defs[l.field].type;
        if (r.field < 0 && !r.isNullLiteral && !CoerceFieldValue(type_, r.literal, r.literal))
            throw EDatabaseError(QStringLiteral("'%1' is not a valid value for field '%2'")
                                     .arg(r.literal.toString(), defs[l.field].name));
        l_ = l;
        r_ = r;
    }
    bool Matches(SqlRowRef row) const override {
        QVariant a = row[l_.field];
        if (r_.isNullLiteral) return (op_ == u"=") == a.isNull();
        QVariant b = r_.field >= 0 ? row[r_.field] : r_.literal;
        // A text field without a value compares as empty text, as its text form reads.
        if (isText(type_)) {
            if (a.isNull()) a = QString();
            if (b.isNull()) b = QString();
        } else if (a.isNull() || b.isNull()) {
            return op_ == u"<>" && a.isNull() != b.isNull();
        }
        const int c = CompareFieldValues(type_, a, b, false);
        if (op_ == u"=") return c == 0;
        if (op_ == u"<>") return c != 0;
        if (op_ == u"<") return c < 0;
        if (op_ == u">") return c > 0;
        if (op_ == u"<=") return c <= 0;
        return c >= 0;
    }
private:
    QString op_;
    TFieldType type_ = ftUnknown;
    Operand l_, r_;
};

// "not" of one operand, or "and" / "or" of two or more: a chain of them (a = 1 or a = 2 or
// ...) is one node however long it is, so that matching it and freeing it recurse no deeper
// than its parentheses nest.
class Logical final : public CdsFilterExpr {
public:
    enum Kind { And, Or, Not };
    Logical(Kind k, std::vector<std::shared_ptr<const CdsFilterExpr>> operands) : k_(k), operands_(std::move(operands)) {}
    bool Matches(SqlRowRef row) const override {
        if (k_ == Not) return !operands_.front()->Matches(row);
        for (const auto& e : operands_)
            if (e->Matches(row) != (k_ == And)) return k_ == Or;
        return k_ == And;
    }
private:
    Kind k_;
    std::vector<std::shared_ptr<const CdsFilterExpr>> operands_;
};

class Parser {
public:
    Parser(const QString& text, const QList<FieldDef>& defs) : s_(text), defs_(defs) {}

    std::shared_ptr<const CdsFilterExpr> parse() {
        auto e = orExpr();
        skipBlanks();
        if (i_ < s_.size()) fail();
        return e;
    }

private:
    using Ptr = std::shared_ptr<const CdsFilterExpr>;

    [[noreturn]] void fail() const {
        throw EDatabaseError(QStringLiteral("Invalid filter expression: %1").arg(s_));
    }
    void skipBlanks() { while (i_ < s_.size() && s_[i_].isSpace()) ++i_; }
    // Takes the keyword when it stands as a whole word at the current position.
    bool keyword(const char* word) {
        skipBlanks();
        const QLatin1StringView w(word);
        if (QStringView(s_).mid(i_, w.size()).compare(w, Qt::CaseInsensitive) != 0) return false;
        const qsizetype end = i_ + w.size();
        if (end < s_.size() && (s_[end].isLetterOrNumber() || s_[end] == u'_')) return false;
        i_ = end;
        return true;
    }
    Ptr orExpr() {
        std::vector<Ptr> operands{andExpr()};
        while (keyword("or")) operands.push_back(andExpr());
        return operands.size() == 1 ? operands.front() : std::make_shared<Logical>(Logical::Or, std::move(operands));
    }
    Ptr andExpr() {
        std::vector<Ptr> operands{notExpr()};
        while (keyword("and")) operands.push_back(notExpr());
        return operands.size() == 1 ? operands.front() : std::make_shared<Logical>(Logical::And, std::move(operands));
    }
    // Each "not" and each parenthesis is a level; the bound keeps a stored or typed text from
    // running the stack out, in the parser and in the matching of the tree it makes.
    Ptr notExpr() {
        if (++depth_ > kMaxNesting)
            throw EDatabaseError(QStringLiteral("Invalid filter expression: \"%1...\" nests \"not\" and parentheses more than %2 levels deep")
                                     .arg(s_.left(40))
                                     .arg(kMaxNesting));
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{depth_};
        if (keyword("not")) return std::make_shared<Logical>(Logical::Not, std::vector<Ptr>{notExpr()});
        skipBlanks();
        if (i_ < s_.size() && s_[i_] == u'(') {
            ++i_;
            Ptr e = orExpr();
            skipBlanks();
            if (i_ >= s_.size() || s_[i_] != u')') fail();
            ++i_;
            return e;
        }
        return comparison();
    }
    Ptr comparison() {
        Operand l = operand();
        if (keyword("is")) {
            const bool negate = keyword("not");
            if (!keyword("null")) fail();
            Operand n;
            n.isNullLiteral = true;
            return std::make_shared<Comparison>(defs_, l, negate ? QStringLiteral("<>") : QStringLiteral("="), n);
        }
        skipBlanks();
        QString op;
        for (const char* candidate : {"<>", "<=", ">=", "=", "<", ">"}) {
            const QLatin1StringView c(candidate);
            if (QStringView(s_).mid(i_, c.size()) == c) { op = c; break; }
        }
        if (op.isEmpty()) fail();
        i_ += op.size();
        Operand r = operand();
        if (r.isNullLiteral && op != u"=" && op != u"<>") fail();
        return std::make_shared<Comparison>(defs_, l, op, r);
    }
    Operand operand() {
        skipBlanks();
        if (i_ >= s_.size()) fail();
        Operand o;
        const QChar c = s_[i_];
        if (c == u'\'') {
            QString v;
            ++i_;
            for (;;) {
                if (i_ >= s_.size()) fail();
                if (s_[i_] == u'\'') {
                    if (i_ + 1 < s_.size() && s_[i_ + 1] == u'\'') { v += u'\''; i_ += 2; continue; }
                    ++i_;
                    break;
                }
                v += s_[i_++];
            }
            o.literal = v;
            return o;
        }
        if (c.isDigit() || c == u'-' || c == u'+' || c == u'.') {
            const qsizetype from = i_++;
            while (i_ < s_.size() && (s_[i_].isDigit() || s_[i_] == u'.')) ++i_;
            o.literal = s_.mid(from, i_ - from);
            return o;
        }
        QString name;
        if (c == u'[') {
            const qsizetype close = s_.indexOf(u']', i_);
            if (close < 0) fail();
            name = s_.mid(i_ + 1, close - i_ - 1);
            i_ = close + 1;
        } else {
            const qsizetype from = i_;
            while (i_ < s_.size() && (s_[i_].isLetterOrNumber() || s_[i_] == u'_' || s_[i_] == u'$')) ++i_;
            if (i_ == from) fail();
            name = s_.mid(from, i_ - from);
            if (name.compare(u"null", Qt::CaseInsensitive) == 0) { o.isNullLiteral = true; return o; }
        }
        for (int k = 0; k < defs_.size(); ++k)
            if (defs_[k].name.compare(name, Qt::CaseInsensitive) == 0) { o.field = k; return o; }
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    }

    static constexpr int kMaxNesting = 256;

    const QString& s_;
    const QList<FieldDef>& defs_;
    qsizetype i_ = 0;
    int depth_ = 0;
};

}  // namespace

std::shared_ptr<const CdsFilterExpr> CdsFilterExpr::Parse(const QString& text, const QList<FieldDef>& fields) {
    return Parser(text, fields).parse();
}
