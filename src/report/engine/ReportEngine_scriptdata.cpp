// The report's own datasets and queries as scripts reach them: their row count, cursor and current
// row's fields (DS.RecordCount, DS.Eof, DS.RecNo, DS.FieldByName('F').AsString, Band.DataSet.X),
// and a query closed, given parameter values and opened again (Q.Close; Q.ParamByName('P').Value
// := v; Q.Open). Every dataset keeps its one cursor: a script moves the same one the bands walk.
// What would change data or reach outside the run (statements run from a script, SQL text a
// script sets, a query moved to another connection) ends the run with a sentence naming it.
#include "ReportEngineRun.h"
#include "RtlDateTime.h"
#include <QDateTime>
#include <initializer_list>

namespace rpt {

namespace {

bool isOneOf(const QString& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Reading one of them never moves the cursor or opens a statement but the one counted.
const std::initializer_list<const char*> kReadMembers = {"RecordCount", "Eof", "Bof", "RecNo", "Active"};

// What a value gives as each of the members a field or a parameter has (AsString, AsInteger ...).
// A conversion the value does not take leaves the value as it is, so that the expression that
// uses it raises its own conversion error there.
Value memberRecord(const Value& v, const QString& nameMember, const QString& name) {
    const auto converted = [&v](auto convert) {
        try {
            return convert();
        } catch (const Exception&) {
            return v;
        }
    };
    const bool null = v.isNull();
    const Value text(null ? QString() : v.toString());
    const Value integer = converted([&] { return Value(null ? int64_t(0) : v.toInt()); });
    const Value number = converted([&] { return Value(null ? 0.0 : v.toDouble()); });
    const Value truth = converted([&] { return Value(!null && v.toBool()); });
    const Value date = converted([&] { return Value::dateTime(null ? TDateTime(0) : v.toDateTime()); });
    return Value::record({QStringLiteral("Value"), QStringLiteral("AsVariant"), QStringLiteral("AsString"), QStringLiteral("Text"),
                          QStringLiteral("DisplayText"), QStringLiteral("AsWideString"), QStringLiteral("AsInteger"),
                          QStringLiteral("AsLargeInt"), QStringLiteral("AsFloat"), QStringLiteral("AsCurrency"),
                          QStringLiteral("AsExtended"), QStringLiteral("AsBoolean"), QStringLiteral("AsDateTime"),
                          QStringLiteral("AsDate"), QStringLiteral("IsNull"), nameMember},
                         {v, v, text, text, text, text, integer, integer, number, number, number, truth, date, date, Value(null), Value(name)});
}

// A parameter's value as the member a script sets gives it (ParamByName('P').AsInteger := v).
QVariant paramValue(const QString& member, const Value& v) {
    const QString m = member.toUpper();
    if (v.isNull()) return QVariant();
    if (m == QLatin1String("ASSTRING") || m == QLatin1String("ASWIDESTRING") || m == QLatin1String("TEXT")) return QVariant(v.toString());
    if (m == QLatin1String("ASINTEGER") || m == QLatin1String("ASLARGEINT") || m == QLatin1String("ASSMALLINT")) return QVariant(qlonglong(v.toInt()));
    if (m == QLatin1String("ASFLOAT") || m == QLatin1String("ASCURRENCY") || m == QLatin1String("ASEXTENDED")) return QVariant(v.toDouble());
    if (m == QLatin1String("ASBOOLEAN")) return QVariant(v.toBool());
    if (m == QLatin1String("ASDATE")) return QVariant(DateTimeToQDate(v.toDateTime()));
    if (m == QLatin1String("ASDATETIME")) return QVariant(DateTimeToQDateTime(v.toDateTime()));
    return v.toVariant();
}

// The error of a member a script may not use, naming it and the dataset.
[[noreturn]] void refuse(const QString& dataset, const QString& member, const QString& why) {
    throw EExpressionError(QStringLiteral("%1.%2: %3").arg(dataset, member, why));
}

// Members that would change data or reach outside the run: refused by name.
void refuseOutside(const QString& dataset, const QString& member) {
    const QString head = member.section(QLatin1Char('.'), 0, 0);
    if (isOneOf(head, {"ExecSQL", "ExecProc", "Insert", "Append", "Edit", "Post", "Delete", "ApplyUpdates", "Prepare"}))
        refuse(dataset, member, QStringLiteral("a script runs no statement of its own and changes no data; the report only reads its queries"));
    if (isOneOf(head, {"SQL", "SelectSQL"}))
        refuse(dataset, member, QStringLiteral("a script may not change a query's SQL text; the query runs the SQL the layout stores, "
                                               "with the values a script gives its parameters (ParamByName)"));
    if (isOneOf(head, {"Database", "DatabaseName", "Connection", "ConnectionString", "Transaction", "Session"}))
        refuse(dataset, member, QStringLiteral("a script may not move a query to another connection; the report's queries run on its own"));
}

}  // namespace

QString ReportEngine::Run::scriptDataset(const QString& object, const QString& member, QString& rest) const {
    if (const Component* c = objectNamed(object)) {
        // Band.DataSet.RecordCount: the dataset the data band walks.
        const Band band(const_cast<Component*>(c));
        if (band.kind() == BandKind::NotABand || !member.startsWith(QLatin1String("DataSet."), Qt::CaseInsensitive)) return {};
        rest = member.mid(8);
        return band.dataSetName();
    }
    rest = member;
    return knownDataset(object) ? object : QString();
}

// The dataset open for a script: one no walk opened yet, or a script closed, opens now on its
// first row with the parameters that bind now.
OpenDataset* ReportEngine::Run::scriptOpen(const QString& dataset) {
    OpenDataset* od = findDataset(dataset, true);
    if (!od) throw EExpressionError(QStringLiteral("%1: there is no dataset of that name in the report").arg(dataset));
    if (!od->ds) throw EExpressionError(QStringLiteral("%1: the dataset cannot be read while its rows are looked through").arg(dataset));
    return od;
}

bool ReportEngine::Run::datasetProperty(const QString& dataset, const QString& member, Value& out) {
    if (!isOneOf(member, kReadMembers)) return false;   // a field of that name (DS.amount)
    if (isOneOf(member, {"RecordCount"})) {
        out = Value(int64_t(recordCount(dataset)));
    } else if (isOneOf(member, {"Active"})) {
        const auto it = datasets_.find(dataset.toUpper());
        out = Value(it != datasets_.end() && it->second.ds && !it->second.closed);
    } else {
        const OpenDataset* od = scriptOpen(dataset);
        out = isOneOf(member, {"Eof"}) ? Value(od->eof()) : isOneOf(member, {"Bof"}) ? Value(od->recNo <= 1) : Value(int64_t(od->recNo));
    }
    return true;
}

bool ReportEngine::Run::setDatasetProperty(const QString& dataset, const QString& member, const Value& v) {
    refuseOutside(dataset, member);
    // A query's Filter and Filtered: the rows it keeps from now on (the layout's values come back
    // when the run ends). The query is read again from its first row when it is next walked, or
    // at once under a walk standing in it, as a dataset whose filter changes starts over.
    if (isOneOf(member, {"Filter", "Filtered"})) {
        const Query q = queryNamed(dataset);
        if (!q) refuse(dataset, member, QStringLiteral("the dataset is no query of the report and keeps the rows its host gives"));
        Component* c = q.component();
        const QString attribute = member.compare(QLatin1String("Filter"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Filter") : QStringLiteral("Filtered");
        setAttribute(c, stateOf(c), attribute, attribute == QLatin1String("Filter") ? Value(v.toString()) : Value(v.toBool()));
        const auto it = datasets_.find(dataset.toUpper());
        if (it != datasets_.end() && !it->second.closed) {
            if (it->second.walks > 0) openDataset(dataset);
            else closeDataset(dataset);
        }
        return true;
    }
    if (!isOneOf(member, {"Active"}))
        throw EExpressionError(QStringLiteral("%1: property \"%2\" cannot be set by a script").arg(dataset, member));
    Value unused;
    return datasetMethod(dataset, v.toBool() ? QStringLiteral("Open") : QStringLiteral("Close"), {}, unused);
}

bool ReportEngine::Run::datasetMethod(const QString& dataset, const QString& method, const QList<Value>& args, Value& result) {
    refuseOutside(dataset, method);
    result = Value();
    const bool none = args.isEmpty(), one = args.size() == 1;
    if (one && isOneOf(method, {"FieldByName", "Fields.FieldByName"})) {
        result = fieldRecord(dataset, args[0].toString());
    } else if (one && isOneOf(method, {"ParamByName", "Params.ParamByName"})) {
        const Query q = queryNamed(dataset);
        if (!q) refuse(dataset, method, QStringLiteral("the dataset is no query and has no parameters"));
        const QString name = args[0].toString();
        for (const BoundParam& p : bindParams(q))
            if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
                result = memberRecord(Value::fromVariant(p.value), QStringLiteral("Name"), p.name);
                return true;
            }
        refuse(dataset, method, QStringLiteral("the query has no parameter \"%1\"").arg(name));
    } else if (none && isOneOf(method, {"Open"})) {
        // An open dataset stays as it is; a closed one runs again with the values its parameters
        // bind now (also under a walk standing in it, which then stands in the new opening).
        const auto it = datasets_.find(dataset.toUpper());
        if (it != datasets_.end() && it->second.closed && it->second.walks > 0 && knownDataset(dataset)) openDataset(dataset);
        scriptOpen(dataset);
    } else if (none && isOneOf(method, {"Close"})) {
        closeDataset(dataset);
    } else if (none && isOneOf(method, {"First"})) {
        // Under the band that walks it, a query streamed from its server runs again: charged
        // by its time, as an opening anew there is (see openDataset).
        OpenDataset* od = scriptOpen(dataset);
        const bool underWalk = od->walks > 0 && od->owned;
        const qint64 began = underWalk ? RunBudget::clockNs() : 0;
        od->start();
        if (underWalk) RunBudget::waitedSince(began, RunBudget::Step::Reopening);
    } else if (none && isOneOf(method, {"Next", "Last"})) {
        OpenDataset* od = scriptOpen(dataset);
        const bool toLast = isOneOf(method, {"Last"});
        do {
            if (od->eof()) break;
            RunBudget::consult(RunBudget::Step::Row);
            od->advance();
        } while (toLast);
    } else {
        throw EExpressionError(QStringLiteral("%1: method \"%2\" is not available to scripts").arg(dataset, method));
    }
    return true;
}

// Q.ParamByName('P').Value := v: the value binds in place of the parameter's expression or stored
// value at every later opening of the query in the run (the next Open, or the next band to walk
// it); an opening made before keeps the rows it has.
bool ReportEngine::Run::setDatasetParam(const QString& dataset, const QString& method, const QList<Value>& args, const QString& member,
                                        const Value& v) {
    refuseOutside(dataset, method);
    if (args.size() != 1 || !isOneOf(method, {"ParamByName", "Params.ParamByName"})) return false;
    const Query q = queryNamed(dataset);
    if (!q) refuse(dataset, method, QStringLiteral("the dataset is no query and has no parameters"));
    if (!isOneOf(member, {"Value", "AsVariant", "AsString", "AsWideString", "Text", "AsInteger", "AsLargeInt", "AsSmallInt", "AsFloat",
                          "AsCurrency", "AsExtended", "AsBoolean", "AsDate", "AsDateTime"}))
        refuse(dataset, method + QStringLiteral("(...).") + member, QStringLiteral("a parameter's member that cannot be set"));
    const QString name = args[0].toString();
    const std::shared_ptr<const ParamForm> form = paramFormOf(q);
    for (const QueryParam& p : form->list)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
            scriptParams_[q.component()].insert(p.name.toUpper(), paramValue(member, v));
            return true;
        }
    refuse(dataset, method, QStringLiteral("the query has no parameter \"%1\"").arg(name));
}

// The rows of a query counted at the server with the parameters it is open with (those that bind
// now when it is not open), once per run for the same values; a host's dataset tells its own.
qint64 ReportEngine::Run::recordCount(const QString& dataset) {
    const Query q = queryNamed(dataset);
    if (!q) {
        const qint64 rows = scriptOpen(dataset)->ds->rowCount();
        if (rows < 0) refuse(dataset, QStringLiteral("RecordCount"), QStringLiteral("the dataset does not tell how many rows it holds"));
        return rows;
    }
    const auto open = datasets_.find(dataset.toUpper());
    // A filtered query counts the rows its filter keeps: read ahead to its end (the walk in it
    // goes on from where it stands).
    if (q.component()->boolean(QStringLiteral("Filtered"), false) && !propertyText(q.component(), "Filter").trimmed().isEmpty()) {
        OpenDataset* od = scriptOpen(dataset);
        while (od->readAhead()) RunBudget::consult(RunBudget::Step::Row);
        return od->eof() ? od->recNo : od->recNo + qint64(od->ahead.size());
    }
    const QList<BoundParam> params =
        open != datasets_.end() && open->second.ds && !open->second.closed ? open->second.params : bindParams(q);
    std::vector<Counted>& known = counts_[q.name().toUpper()];
    for (const Counted& c : known)
        if (sameParams(c.params, params)) return c.rows;
    qint64 rows = 0;
    try {
        rows = e_.data_.countQueryOrStop(q, params);
    } catch (const ERunBudget&) {
        throw;
    } catch (const Exception& ex) {
        refuse(dataset, QStringLiteral("RecordCount"), ex.Message());
    }
    if (known.size() >= 64) known.erase(known.begin());
    known.push_back(Counted{params, rows});
    return rows;
}

// A field of the dataset's current row (past the end, its last row's; none in an empty one) with
// the members a field has.
Value ReportEngine::Run::fieldRecord(const QString& dataset, const QString& field) {
    OpenDataset* od = scriptOpen(dataset);
    const int i = od->fieldIndex(field);
    if (i < 0) refuse(dataset, QStringLiteral("FieldByName"), QStringLiteral("the dataset has no field \"%1\"").arg(field));
    const Value v = od->recNo > 0 && i < od->row.size() ? Value::fromVariant(od->row[i]) : Value();
    return memberRecord(v, QStringLiteral("FieldName"), od->names[i]);
}

// Close: the query's statement is dropped (cancelled at the server when left before its end) and
// the cursor stands at the end, where a walk standing in it finds it on its next step; the next
// read, Open or walk opens it again. Under the band that walks it, what dropping the statement
// takes (the rows the server sent before the cancel, read and let go) is charged by its time,
// as the opening anew that usually follows is (see openDataset).
void ReportEngine::Run::closeDataset(const QString& dataset) {
    const auto it = datasets_.find(dataset.toUpper());
    if (it == datasets_.end() || !it->second.ds || it->second.closed) return;
    OpenDataset& od = it->second;
    const bool underWalk = od.walks > 0 && od.owned;
    const qint64 began = underWalk ? RunBudget::clockNs() : 0;
    dropOpening(od);
    if (underWalk) RunBudget::waitedSince(began, RunBudget::Step::Reopening);
    od.closed = true;
    ++datasetGeneration_;
}

bool ReportEngine::Run::setCallMember(const QString& object, const QString& method, const QList<Value>& args, const QString& member,
                                      const Value& v) {
    QString rest;
    const QString dataset = scriptDataset(object, method, rest);
    return !dataset.isEmpty() && setDatasetParam(dataset, rest, args, member, v);
}

}  // namespace rpt
