// Dialect and profile names, typed parameters and parameter lists, result rows.
#include "sql/SqlTypes.h"

#include <QRegularExpression>
#include <algorithm>
#include <utility>

// Maps database and driver names to enums, converts parameter values to the types they are bound
// with, and stores fetched rows in shared blocks. A row is built by AppendValue calls ended by
// EndRow: the values go to the last block, open_ marks where the unfinished row starts, and EndRow
// records a Span of block, offset and width through which at() finds the row again. Appending a
// whole list takes the same two steps. Parameters and columns are found by a linear search that
// ignores case.
std::optional<SqlDialect> TryDialectFromDbType(const QString& dbType) {
    static const std::pair<QLatin1String, SqlDialect> kNames[] = {
        {QLatin1String("postgre"), SqlDialect::PostgreSql}, {QLatin1String("postgresql"), SqlDialect::PostgreSql},
        {QLatin1String("mysql"), SqlDialect::MySql},        {QLatin1String("mariadb"), SqlDialect::MySql},
        {QLatin1String("ms sql"), SqlDialect::MsSql},       {QLatin1String("oracle"), SqlDialect::Oracle},
        {QLatin1String("access"), SqlDialect::Access},
    };
    // A name as the connection files write it is told at once, without a trimmed, lower-case copy
    // (callers ask once per statement).
    for (const auto& [name, dialect] : kNames)
        if (dbType == name) return dialect;
    const QString t = dbType.trimmed().toLower();
    for (const auto& [name, dialect] : kNames)
        if (t == name) return dialect;
    return std::nullopt;
}

SqlDialect DialectFromDbType(const QString& dbType) {
    if (const auto d = TryDialectFromDbType(dbType)) return *d;
    throw EDatabaseError(QStringLiteral("Unknown database type: ") + dbType);
}

DriverProfile ProfileFromName(const QString& driver) {
    const QString d = driver.trimmed().toLower();
    if (d == u"dbx") return DriverProfile::Dbx;
    if (d == u"ado") return DriverProfile::Ado;
    throw EDatabaseError(QStringLiteral("Unknown database driver: ") + driver);
}

void SqlParam::SetDecimal(const QString& v) {
    // Takes "12", "12.", ".5" and "-3.25", but not "1e5", "1,5" or an empty text. The trimmed text
    // is what gets stored, while the error quotes the text as given.
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    const QString t = v.trimmed();
    if (!re.match(t).hasMatch())
        throw EDatabaseError(QStringLiteral("'%1' is not a valid decimal value").arg(v));
    set(ftFMTBcd, t);
}

QVariant SqlParam::BindValue() const {
    QMetaType::Type meta = QMetaType::QString;
    switch (type_) {
    case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftAutoInc: case ftLongWord:
    case ftShortint: case ftByte: meta = QMetaType::LongLong; break;
    case ftFloat: case ftCurrency: case ftExtended: case ftSingle: meta = QMetaType::Double; break;
    case ftBoolean: meta = QMetaType::Bool; break;
    case ftDate: meta = QMetaType::QDate; break;
    case ftTime: meta = QMetaType::QTime; break;
    case ftDateTime: case ftTimeStamp: case ftOraTimeStamp: meta = QMetaType::QDateTime; break;
    case ftBlob: case ftBytes: case ftVarBytes: case ftGraphic: case ftOraBlob: case ftTypedBinary:
        meta = QMetaType::QByteArray; break;
    default: break;   // text, memo and exact decimals travel as text
    }
    // Nulls leave before the conversion below, carrying only their type. A parameter never
    // assigned is ftUnknown, takes the default case and becomes a null string.
    if (value_.isNull()) return QVariant(QMetaType(meta));
    if (meta == QMetaType::QString) return value_.toString();
    QVariant v = value_;
    // Works on the copy v, so value_ keeps its own type. An int 5 under ftInteger becomes a 64-bit
    // integer, one set by SetInteger already is, and the text "abc" raises.
    if (v.metaType().id() != meta && !v.convert(QMetaType(meta)))
        throw EDatabaseError(QStringLiteral("Parameter '%1': value does not fit its type %2")
                                 .arg(name_, FieldTypeName(type_)));
    return v;
}

SqlParam* SqlParams::FindParam(const QString& name) {
    for (auto& p : items_)
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

const SqlParam* SqlParams::FindParam(const QString& name) const {
    return const_cast<SqlParams*>(this)->FindParam(name);
}

SqlParam& SqlParams::ParamByName(const QString& name) {
    if (SqlParam* p = FindParam(name)) return *p;
    throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

const SqlParam& SqlParams::ParamByName(const QString& name) const {
    return const_cast<SqlParams*>(this)->ParamByName(name);
}

// The reference returned holds until the list next changes, since a later Add or Reshape may move
// the items.
SqlParam& SqlParams::Add(const QString& name) {
    if (SqlParam* p = FindParam(name)) return *p;
    items_.append(SqlParam(name));
    return items_.last();
}

void SqlParams::Reshape(const QStringList& names) {
    QList<SqlParam> next;
    for (const QString& n : names) {
        bool dup = false;
        for (const auto& q : next) dup = dup || q.Name().compare(n, Qt::CaseInsensitive) == 0;
        if (dup) continue;
        // Looks in the old list, which is why the new one is built aside and moved in last. With a
        // and b held, the names B, c give the old b, with its value and its own spelling, then an
        // unassigned c; a is dropped.
        const SqlParam* old = FindParam(n);
        next.append(old ? *old : SqlParam(n));
    }
    items_ = std::move(next);
}

namespace {
constexpr qsizetype kRowBlockValues = 2048;
}

SqlRows::SqlRows(const QList<QVariantList>& rows) {
    rows_.reserve(rows.size());
    for (const QVariantList& r : rows) append(r);
}

void SqlRows::append(const QVariantList& row) {
    for (const QVariant& v : row) AppendValue(v);
    EndRow();
}

// Starts a block and carries over the values of the row being built, so that every row stays in
// one block. A row wider than a block gets a block of its own size.
void SqlRows::newBlock() {
    QVariantList block;
    const qsizetype carried = blocks_.isEmpty() ? 0 : blocks_.constLast().size() - open_;
    // Twice the carried values leaves a very wide row room to grow, so it isn't moved again at
    // every value: 10 carried values still give 2048 places, 3000 give 6001.
    block.reserve(qMax(kRowBlockValues, 2 * carried + 1));
    if (carried > 0) {
        QVariantList& last = blocks_.last();
        for (qsizetype i = open_; i < last.size(); ++i) block.append(std::move(last[i]));
        // Cuts off the moved-from values; the finished rows before open_ keep their offsets.
        last.resize(open_);
    }
    blocks_.append(std::move(block));
    open_ = 0;
}

void SqlRows::AppendValue(QVariant v) {
    // A full block is followed by a new one instead of growing. The test uses the block's own
    // capacity because a wide row's block is larger than kRowBlockValues.
    if (blocks_.isEmpty() || blocks_.constLast().size() == blocks_.constLast().capacity()) newBlock();
    blocks_.last().append(std::move(v));
}

void SqlRows::EndRow() {
    // A first row without values still needs a block, as at() looks one up for every Span.
    if (blocks_.isEmpty()) newBlock();
    const qsizetype end = blocks_.constLast().size();
    // With open_ at 6 and nine values in the block, the row gets offset 6 and width 3, and the
    // next one starts at 9.
    rows_.append(Span{qint32(blocks_.size() - 1), qint32(open_), qint32(end - open_)});
    open_ = end;
}

void SqlRows::replace(qsizetype row, const QVariantList& values) {
    const Span s = rows_[row];
    if (values.size() == s.size) {
        QVariantList& block = blocks_[s.block];
        for (qsizetype i = 0; i < s.size; ++i) block[s.from + i] = values[i];
        return;
    }
    // Another width: the values go to the end, and the row refers to them there.
    append(values);
    // The append added a Span at the end; moving it into place restores the row count. The old
    // values stay in their block, unreferenced, until clear.
    rows_[row] = rows_.takeLast();
}

// Removes only the Span, so later rows move down one index while no value moves.
void SqlRows::removeAt(qsizetype row) { rows_.removeAt(row); }

void SqlRows::clear() {
    blocks_.clear();
    rows_.clear();
    open_ = 0;
}

QList<QVariantList> SqlRows::toList() const {
    QList<QVariantList> out;
    out.reserve(size());
    for (SqlRowRef r : *this) out.append(r.toList());
    return out;
}

// Compares rows through at(), so sets filled or edited differently are equal when their rows match
// in width and values, however the blocks are laid out.
bool SqlRows::operator==(const SqlRows& other) const {
    if (size() != other.size()) return false;
    for (qsizetype r = 0; r < size(); ++r) {
        const SqlRowRef a = at(r), b = other.at(r);
        if (a.size() != b.size() || !std::equal(a.begin(), a.end(), b.begin())) return false;
    }
    return true;
}

// When several columns share a name, the first one wins.
int SqlRowSet::IndexOf(const QString& name) const {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}
