// TMvProvider: creation and release, the SQL answers in XML, the parameter list, the column
// probe and the statement hook.
#include "uMvProvider.h"

#include <QRegularExpression>
#include <QSet>

#include "RemoteTransport.h"
#include "RtlExceptions.h"
#include "uDBManager.h"
#include "uXDS.h"

namespace {

const QString kEmptyRoot = QStringLiteral("<root></root>");

// The type letter of a column by its field type.
QChar typeLetter(TFieldType t) {
    switch (t) {
    case ftSmallint: case ftInteger: case ftFloat: case ftCurrency: case ftBCD: case ftLargeint: case ftFMTBcd:
        return u'n';
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
        return u'd';
    default:
        return u'c';
    }
}

// The org_datatype of a large-object column, "" for other columns.
QString orgDatatype(TFieldType t, bool oracle) {
    if (t == ftOraBlob || t == ftOraClob || (t == ftWideMemo && oracle)) return QString::number(int(t));
    return QString();
}

// True when "into" stands as a word of the statement outside its quoted literals and quoted
// names: a select into a new table. A column such as "maintotal" or a literal 'into' is no such
// clause.
bool hasIntoClause(const QString& sql) {
    static const QRegularExpression quoted(QStringLiteral(R"('(?:[^']|'')*'?|"[^"]*"?|\[[^\]]*\]?)"));
    static const QRegularExpression into(QStringLiteral(R"(\binto\b)"), QRegularExpression::CaseInsensitiveOption);
    QString bare = sql;
    bare.replace(quoted, QStringLiteral(" "));
    return into.match(bare).hasMatch();
}

// The element name of a result column. A column named by a valid name keeps it exactly. A call
// without an alias ("count(*)", "sum(amount)") is named by its function, as PostgreSQL names such a
// column; any other name has each character an element name cannot hold written as "_", and a
// "_" before it when it does not start as a name must.
QString answerName(const QString& column) {
    if (IsXmlName(column)) return column;
    const qsizetype open = column.indexOf(u'(');
    if (open > 0 && column.endsWith(u')')) {
        const QString function = column.left(open).trimmed();
        if (IsXmlName(function)) return function;
    }
    QString name;
    for (const QChar c : column) name += IsXmlName(QStringLiteral("a") + c) ? c : u'_';
    if (!IsXmlName(name)) name.prepend(u'_');
    return name;
}

// The element names of a result's columns, in column order. A name the statement gives that is
// a valid element name (a column's own name, an alias) is kept; when two columns have it, the
// first keeps it. Every other column takes its answerName, and when that is taken it gets "_2",
// "_3", ... : the first suffix that no name of the answer has, so a generated name never takes
// a name the statement gives to a later column. "select count(*), count(id), 9 as count_2"
// answers <count>, <count_3> and <count_2> on PostgreSQL (which names both calls "count") and on
// MariaDB (which names them "count(*)" and "count(id)") alike.
QStringList answerNames(const QList<TXFieldValue>& columns) {
    QStringList names(columns.size());
    QSet<QString> given;   // the names the statement gives, each kept by its first column
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString& name = columns[i].name;
        if (IsXmlName(name) && !given.contains(name)) {
            given.insert(name);
            names[i] = name;
        }
    }
    QSet<QString> taken = given;
    QSet<QString> reserved = given;   // every name the answer might hold: none is generated twice
    for (const TXFieldValue& c : columns) reserved.insert(answerName(c.name));
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (!names[i].isEmpty()) continue;
        const QString base = answerName(columns[i].name);
        QString name = base;
        if (taken.contains(name)) {
            for (int n = 2; reserved.contains(name); ++n) name = base + u'_' + QString::number(n);
            reserved.insert(name);
        }
        taken.insert(name);
        names[i] = name;
    }
    return names;
}

TXmlDoc newAnswer() {
    auto doc = std::make_shared<XmlDocument>();
    doc->LoadFromXml(kEmptyRoot);
    return doc;
}

}  // namespace

TMvProvider::TMvProvider(TDBManager* pdbm) : dbm(pdbm) {
    // A failure part-way frees the datasets already taken.
    std::unique_ptr<TXDS> ds[4];
    for (auto& d : ds) d.reset(dbm->GetXDS());
    x = std::move(ds[0]);
    q.reset(ds[1].release());
    forcds.reset(ds[2].release());
    xTransCheck.reset(ds[3].release());
}

TMvProvider::~TMvProvider() {
    x.reset();
    const auto failed = [this](const QString& e) { trace(QStringLiteral("provider dataset close error : ") + e); };
    for (TXDSPtr* d : {&q, &forcds, &xTransCheck}) CloseAndFree(*d, failed);
}

TGeneralFunctions& TMvProvider::gf() const { return *dbm->gf; }

void TMvProvider::logError(const QString& routine, const QString& message) const {
    if (dbm && dbm->gf) dbm->gf->LogError(QStringLiteral("uMvprovider"), routine, message);
}

void TMvProvider::trace(const QString& line) const {
    if (dbm && dbm->gf && dbm->gf->DoDebug && dbm->gf->DoDebug->Msg) dbm->gf->DoDebug->Msg(line);
}

// ---- SQL answers ----

void TMvProvider::assignParams(TXDS& ds, const QString& ParamValues, const QString& ParamTypes) const {
    for (int i = 1;; ++i) {
        const QString value = TGeneralFunctions::GetNthString(ParamValues, i);
        if (value.isEmpty()) return;
        // A missing letter binds the value as text.
        ds.AssignParam(i - 1, value, ParamTypes.mid(i - 1, 1));
    }
}

bool TMvProvider::isSelect(const QString& SQLText, bool intoTest) const {
    if (SQLText.left(7).toLower() != u"select ") return false;
    if (intoTest && dbm->Connection && TryDialectFromDbType(dbm->Connection->DbType) == SqlDialect::MsSql &&
        hasIntoClause(SQLText))
        return false;
    return true;
}

void TMvProvider::writeAnswer(TXDS& ds, XmlNode root, bool WithData, bool orgDatatypes) const {
    const bool oracle = dbm->Connection && TryDialectFromDbType(dbm->Connection->DbType) == SqlDialect::Oracle;
    const QList<TXFieldValue> columns = ds.GetFields();
    XmlNode schema = root.AddChild(QStringLiteral("schema"));
    // An empty row of the columns, copied for every result row: the names are checked once.
    XmlDocument rowTemplate;
    XmlNode emptyRow = rowTemplate.CreateDocumentElement(QStringLiteral("row"));
    const QStringList names = answerNames(columns);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const TXFieldValue& c = columns[i];
        const QString& name = names[i];
        XmlNode col = schema.AddChild(name);
        col.SetAttribute(QStringLiteral("type"), QString(typeLetter(c.DataType)));
        if (orgDatatypes) {
            const QString org = orgDatatype(c.DataType, oracle);
            if (!org.isEmpty()) col.SetAttribute(QStringLiteral("org_datatype"), org);
        }
        emptyRow.AddChild(name);
    }
    if (!WithData) return;
    XmlNode data = root.AddChild(QStringLiteral("data"));
    QList<TXFieldValue> values;
    for (; !ds.eof(); ds.next()) {
        XmlNode row = data.AppendCopy(emptyRow);
        XmlNode cell = row.Child(0);
        ds.GetFields(values);
        for (const TXFieldValue& f : std::as_const(values)) {
            cell.SetText(f.value);
            cell = cell.NextSibling();
        }
    }
}

TXmlDoc TMvProvider::sqlAnswer(TXDS& ds, const QString& SQLText, const QString& ParamValues,
                               const QString& ParamTypes, bool WithData, bool orgDatatypes) {
    TXmlDoc doc = newAnswer();
    ds.close();
    ds.SetSqlText(SQLText);
    assignParams(ds, ParamValues, ParamTypes);
    if (!isSelect(SQLText, true)) {
        ds.execsql();
        return doc;
    }
    ds.open();
    writeAnswer(ds, doc->DocumentElement(), WithData, orgDatatypes);
    return doc;
}

TXmlDoc TMvProvider::ExecSQL(const QString& SQLText, const QString& ParamValues, const QString& ParamTypes,
                             bool WithData) {
    if (gf().RemoteLogin) return RemoteExecSQL(SQLText, ParamValues, ParamTypes, WithData);
    return sqlAnswer(*q, SQLText, ParamValues, ParamTypes, WithData, true);
}

TXmlDoc TMvProvider::ExecSQLThroughCDS(const QString& SQLText, const QString& ParamValues,
                                       const QString& ParamTypes, bool WithData) {
    // forcds runs the statement through the facade, which sends it to the thin-client service
    // itself in a thin-client session.
    return sqlAnswer(*forcds, SQLText, ParamValues, ParamTypes, WithData, false);
}

TXmlDoc TMvProvider::GetParam(const QString& SQLText) {
    if (gf().RemoteLogin) return RemoteGetParam(SQLText);
    TXmlDoc doc = newAnswer();
    q->close();
    q->SetSqlText(SQLText);
    XmlNode root = doc->DocumentElement();
    const TStringList* names = q->GetParamNames();
    for (int i = 0; i < names->Count(); ++i) root.AddChild(names->Strings(i));
    q->close();
    return doc;
}

TXmlDoc TMvProvider::GetOneRecord(const QString& SQLText, const QString& ParamValues, const QString& ParamTypes) {
    if (gf().RemoteLogin) return RemoteGetOneRecord(SQLText, ParamValues, ParamTypes);
    TXmlDoc doc = newAnswer();
    q->close();
    q->SetSqlText(SQLText);
    assignParams(*q, ParamValues, ParamTypes);
    if (!isSelect(SQLText, false)) {
        q->execsql();
        return doc;
    }
    q->open();
    XmlNode root = doc->DocumentElement();
    const QStringList names = answerNames(q->GetFields());
    for (; !q->eof(); q->next()) {
        XmlNode row = root.AddChild(QStringLiteral("row"));
        const QList<TXFieldValue> fields = q->GetFields();
        for (qsizetype i = 0; i < fields.size(); ++i) row.AddChild(names[i]).SetText(fields[i].value);
    }
    return doc;
}

bool TMvProvider::FieldFound(const QString& FldName, const QString& TblName) {
    // A probe that returns no row: whether the facade buffers it changes nothing of the answer.
    std::unique_ptr<TXDS> probe(dbm->GetXDS());
    bool found = false;
    try {
        probe->SetSqlText(QStringLiteral("select ") + FldName + QStringLiteral(" from ") + TblName +
                          QStringLiteral(" where 1=2"));
        probe->open();
        found = true;
    } catch (const Exception& e) {
        logError(QStringLiteral("FieldFound"), e.Message());
    }
    try {
        probe->close();
    } catch (const Exception&) {
    }
    return found;
}

void TMvProvider::SetUpdateChanges(bool bVal) { q->UpdateChanges = bVal ? UpdateChanges : TUpdateChanges(); }

TXmlDoc TMvProvider::LoadXMLFromWideString(const QString& text) {
    auto doc = std::make_shared<XmlDocument>();
    doc->LoadFromXml(text);
    return doc;
}

// ---- helpers shared by the provider's areas ----

SqlDialect TMvProvider::dialect() const {
    if (!dbm->Connection) throw Exception(QStringLiteral("Database connection not established"));
    return DialectFromDbType(dbm->Connection->DbType);
}

