// The run's datasets: a layout's queries opened with their parameters bound now, host datasets
// rewound, and the dataset an expression names.
#include "ReportEngineRun.h"
#include "cds/CdsFilter.h"
#include "sql/FieldType.h"
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>

namespace rpt {

// ---- datasets ----

void OpenDataset::passUnmatched() {
    const qint64 again = RunBudget::kRunStepsPerRowPassedAgain + names.size();
    QVariantList r;
    for (; !ds->eof(); ds->next(), ++dsPos) {
        r.clear();
        for (int i = 0; i < names.size(); ++i) {
            QVariant v;
            ds->valueAt(i, v);
            r << v;
        }
        if (filter->Matches(SqlRowRef(r.constData(), r.size()))) return;
        if (countRead()) RunBudget::consult(RunBudget::Step::Row);
        else RunBudget::steps(again, RunBudget::Step::RowPassedAgain);
    }
}

int ReportEngine::Run::indexOf(const QStringList& names, const QString& name) {
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// The query object of that UserName or Name (the first in the layout's order).
Query ReportEngine::Run::queryNamed(const QString& userName) const { return queriesByName_.value(userName.toUpper()); }

bool ReportEngine::Run::knownDataset(const QString& userName) const {
    return bool(queryNamed(userName)) || e_.data_.dataset(userName) != nullptr;
}

// Opens (or re-opens) a dataset: a query object of the layout runs with its parameters now;
// a host dataset is rewound. nullptr when the name is unknown. A parameter's expression may
// read a dataset that is not open yet, which opens it in turn: a query reached again while it
// opens, or queries opened inside each other more than kMaxQueryDepth deep, end the run.
OpenDataset* ReportEngine::Run::openDataset(const QString& userName) {
    const QString key = userName.toUpper();
    if (std::find(opening_.begin(), opening_.end(), key) != opening_.end())
        throw StopPreparation{QStringLiteral("%1: the query's parameters read datasets that come back to %1").arg(userName)};
    if (opening_.size() >= size_t(kMaxQueryDepth))
        throw StopPreparation{QStringLiteral("%1: queries open each other for their parameters more than %2 deep here").arg(userName).arg(kMaxQueryDepth)};
    if (stackRunsLow()) nestedTooDeeply(userName);
    opening_.push_back(key);
    const auto opened = qScopeGuard([this] { opening_.pop_back(); });
    OpenDataset od;
    QString aliases;
    const Query q = queryNamed(userName);
    // A query opened anew under the band that walks it (a script's Close and Open in the band's
    // event): its statement runs again and the rows up to the walk's are read again. What that
    // takes grows with the query's result, not with what the run prints (a server computing a
    // long result before its first row, the rows sent again), and is known only by its time:
    // it is charged by the time the opening takes, up to the walk's row.
    const auto before = datasets_.find(key);
    const bool underWalk = q && before != datasets_.end() && before->second.walks > 0;
    const qint64 began = underWalk ? RunBudget::clockNs() : 0;
    if (q) {
        od.params = bindParams(q);
        od.owned = e_.data_.openQueryOrStop(q, od.params);
        od.ds = od.owned.get();
        aliases = propertyText(q.component(), "FieldAliases.Text");
    } else {
        od.ds = e_.data_.dataset(userName);
    }
    if (!od.ds) return nullptr;
    for (const FieldInfo& f : od.ds->fields()) od.names << f.name;
    od.rowsMark = &rowsMarks_[key];
    // A query's FieldAliases: "FIELD=Alias" lines give the names expressions use for its fields.
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]+"));
    for (const QString& line : aliases.split(lineBreak, Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString alias = line.mid(eq + 1).trimmed();
        if (eq <= 0 || alias.isEmpty()) continue;
        if (const int i = indexOf(od.names, line.left(eq).trimmed()); i >= 0) od.names[i] = alias;
    }
    if (Query q = queryNamed(userName); q && q.component()->boolean(QStringLiteral("Filtered"), false)) {
        const QString filter = propertyText(q.component(), "Filter").trimmed();
        if (!filter.isEmpty()) {
            QList<FieldDef> defs;
            const QList<FieldInfo> fields = od.ds->fields();
            for (qsizetype i = 0; i < fields.size(); ++i) defs << FieldDef{fields[i].name, FieldTypeFromMetaType(fields[i].type), 0};
            try {
                od.filter = CdsFilterExpr::Parse(filter, defs);
            } catch (const Exception& ex) {
                throw StopPreparation{QStringLiteral("%1: Filter: %2").arg(userName, ex.Message())};
            }
        }
    }
    od.start();
    od.fresh = true;
    if (q) {
        std::vector<Counted>& seen = openingsSeen_[q.name().toUpper()];
        std::erase_if(seen, [&od](const Counted& c) { return sameParams(c.params, od.params); });
        if (seen.size() >= 64) seen.erase(seen.begin());
        seen.push_back(Counted{od.params, od.eof() ? 0 : 1});
    }
    // A walk standing in it (a script opened it again under a band) stands in the new opening,
    // on the row of the number it stood on (the rows read again, as a refresh reads them): the
    // band prints its own row and its walk goes on from there.
    OpenDataset& slot = datasets_[key];
    od.walks = slot.walks;
    const qint64 stood = slot.walks > 0 ? slot.recNo : 0;
    slot = std::move(od);
    while (!slot.eof() && slot.recNo < stood) {
        RunBudget::consult(RunBudget::Step::Row);
        slot.advance();
    }
    if (underWalk) RunBudget::waitedSince(began, RunBudget::Step::Reopening);
    ++datasetGeneration_;
    return &slot;
}

// The dataset a band (or a cross-tab) is about to walk from its first row. A dataset has one
// cursor: when a walk stands in it (a master band over it holding this detail band, subreport or
// cross-tab), this walk moves that cursor back to the first row (a streamed query runs again
// with the parameters it was opened with) and leaves it at the end, so the walk standing in it
// stops after its current row. Else an opening made just before (to learn whether a master row
// has details, or by an expression that read its first row) that still stands on its first row,
// with the parameters its query binds now, is that walk's: the query does not run again for it.
OpenDataset* ReportEngine::Run::walkDataset(const QString& userName) {
    const auto it = datasets_.find(userName.toUpper());
    if (it != datasets_.end() && it->second.walks > 0) {
        it->second.start();
        return &it->second;
    }
    if (it != datasets_.end() && it->second.fresh) {
        const Query q = queryNamed(userName);
        if (!q || sameParams(bindParams(q), it->second.params)) {
            it->second.fresh = false;
            return &it->second;
        }
        // Opened with values that no longer bind (a master's event set what its parameters
        // read): no band prints its rows, so its statement goes now, cancelled at the server,
        // before the new one runs (which would otherwise take its rows into memory first).
        dropOpening(it->second);
    }
    // The band takes the new opening: no later walk may take it as its own.
    OpenDataset* od = openDataset(userName);
    if (od) od->fresh = false;
    return od;
}

// The opening's statement is dropped (cancelled at the server when left before its end, never
// read to its end); the slot keeps its fields and its current row, with no rows after it.
void ReportEngine::Run::dropOpening(OpenDataset& od) {
    if (od.owned) {
        od.owned = std::make_unique<MemoryDataset>(od.ds->fields());
        od.ds = od.owned.get();
    }
    od.ahead.clear();
    od.atEnd = od.dsDone = true;
    od.fresh = false;
}

bool ReportEngine::Run::sameParams(const QList<BoundParam>& a, const QList<BoundParam>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const BoundParam& x, const BoundParam& y) {
        return x.name == y.name && x.dataType == y.dataType && x.value.metaType() == y.value.metaType() && x.value == y.value;
    });
}

// A query's parameter list and parsed expressions, made again only when its SQL or stored list
// changed since the last opening: a detail query opens once for each of its master's rows.
std::shared_ptr<const ReportEngine::Run::ParamForm> ReportEngine::Run::paramFormOf(const Query& q) {
    const QString sql = q.sql();
    const QString stored = q.component()->attr(QStringLiteral("PropData"));
    std::shared_ptr<const ParamForm>& kept = paramForms_[q.component()];
    if (kept && kept->sql == sql && kept->stored == stored) return kept;
    QList<QueryParam> list = q.params();
    // ":name" markers the stored list lacks are parameters without expression or value.
    static const QRegularExpression marker(QStringLiteral("(?<![:\\w]):([A-Za-z_]\\w*)"));
    for (auto it = marker.globalMatch(sql); it.hasNext();) {
        const QString name = it.next().captured(1);
        const bool listed = std::any_of(list.begin(), list.end(), [&](const QueryParam& p) {
            return p.name.compare(name, Qt::CaseInsensitive) == 0; });
        if (!listed) list << QueryParam{name, {}, {}, {}};
    }
    std::vector<ExprPtr> expressions;
    for (const QueryParam& p : list)
        expressions.push_back(p.expression.trimmed().isEmpty() ? nullptr : parseExpression(p.expression));
    kept = std::make_shared<const ParamForm>(ParamForm{sql, stored, std::move(list), std::move(expressions)});
    return kept;
}

// A query's parameters as they bind now: the value a script gave it (ParamByName), the
// expression's value, the master's field of the same name, or the stored value; one with none
// of them is named in a warning.
QList<BoundParam> ReportEngine::Run::bindParams(const Query& q) {
    QList<BoundParam> params;
    OpenDataset* master = q.master().isEmpty() ? nullptr : findMasterOf(q);
    // Held while the values are worked out: an expression may reach a script that changes the
    // query, which makes its form anew.
    const std::shared_ptr<const ParamForm> form = paramFormOf(q);
    const auto byScript = scriptParams_.find(q.component());
    const QHash<QString, QVariant>* given = byScript == scriptParams_.end() ? nullptr : &byScript->second;
    for (qsizetype i = 0; i < form->list.size(); ++i) {
        const QueryParam& p = form->list[i];
        BoundParam b{p.name, p.dataType, {}};
        if (given && given->contains(p.name.toUpper())) {
            b.value = given->value(p.name.toUpper());
        } else if (const ExprPtr& e = form->expressions[size_t(i)]) {
            b.value = evaluate(*e, *this).toVariant();
        } else if (const int f = master ? master->fieldIndex(p.name) : -1; f >= 0) {
            b.value = master->row.value(f);
        } else {
            b.value = paramValueFromText(p.value, p.dataType);
            // Nothing gives it a value: the query runs with null in its place (a detail query
            // then lists no rows, or the host's own value), which the run names once.
            if (p.value.isEmpty()) {
                const QString key = QStringLiteral("parameter %1.%2").arg(q.name(), p.name.toUpper());
                if (!warned_.contains(key)) {
                    warned_.insert(key);
                    e_.warnings_ << QStringLiteral("%1: the parameter %2 has no expression or value and runs as null")
                                        .arg(q.userName(), p.name);
                }
            }
        }
        params << b;
    }
    return params;
}

OpenDataset* ReportEngine::Run::findMasterOf(const Query& q) {
    const QString m = q.master();
    for (auto& [key, od] : datasets_) {
        Query mq = queryNamed(key);
        if (mq && (mq.name().compare(m, Qt::CaseInsensitive) == 0 || mq.userName().compare(m, Qt::CaseInsensitive) == 0))
            return &od;
    }
    return nullptr;
}

// A dataset an expression names; one not yet walked by a band, or that a script closed, is
// opened on its first row. One a script closed under the band that walks it stays closed while
// that walk stands in it: its reads give the row the band prints, and the walk stops after it
// (opened again there, the walk would stand in the new opening's first row and never end).
OpenDataset* ReportEngine::Run::findDataset(const QString& userName, bool openIfKnown) {
    auto it = datasets_.find(userName.toUpper());
    if (it != datasets_.end() && !(it->second.closed && openIfKnown && it->second.walks == 0)) return &it->second;
    if (!openIfKnown || !knownDataset(userName)) return nullptr;
    return openDataset(userName);
}

}  // namespace rpt
