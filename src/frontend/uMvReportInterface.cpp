#include "uMvReportInterface.h"

#include "ReportRun.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "uDBManager.h"
#include "uXDS.h"

namespace {

// The type letter a facade parameter takes for a layout data type.
QString letterOf(const QString& dataType)
{
    const QString t = dataType.toLower();
    if (t == u"ftdate" || t == u"ftdatetime" || t == u"fttime" || t == u"fttimestamp") return QStringLiteral("d");
    for (const char* n : {"ftsmallint", "ftinteger", "ftword", "ftfloat", "ftcurrency", "ftbcd", "ftautoinc",
                          "ftlargeint", "ftfmtbcd", "ftshortint", "ftbyte", "ftlongword", "ftextended", "ftsingle"})
        if (t == QLatin1String(n)) return QStringLiteral("n");
    return QStringLiteral("c");
}

// A bound value as the facade's parameter text: dates in the regional format it reads them in.
QString textOf(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return QString();
    switch (v.typeId()) {
    case QMetaType::QDate:
        return DateToStr(QDateTimeToDateTime(v.toDate().startOfDay()));
    case QMetaType::QDateTime:
        return DateTimeToStr(QDateTimeToDateTime(v.toDateTime()));
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatToStr(v.toDouble());
    default:
        return v.toString();
    }
}

bool isReplacedQuery(const rpt::Component* c)
{
    const QString cls = c->className();
    return cls == u"TfrxADOQuery" || cls == u"TfrxDBXQuery";
}

// The objects that show a dataset: master and detail bands, memo, barcode, picture, rich-text and
// cross-tab views.
bool showsDataset(const rpt::Component* c)
{
    static const QStringList kinds{QStringLiteral("TfrxMasterData"), QStringLiteral("TfrxDetailData"),
                                   QStringLiteral("TfrxMemoView"),   QStringLiteral("TfrxBarCodeView"),
                                   QStringLiteral("TfrxPictureView"), QStringLiteral("TfrxRichView"),
                                   QStringLiteral("TfrxDBCrossView")};
    return kinds.contains(c->className());
}

// Lists the report dataset under name among the report's datasets, once.
void listDataset(rpt::Layout& layout, const QString& name, const QString& userName)
{
    rpt::Component* root = layout.root();
    rpt::Component* list = root->findChild(QStringLiteral("Datasets"));
    if (!list) list = root->addChild(QStringLiteral("Datasets"), QString(), 0);
    for (rpt::Component* item : list->children())
        if (item->className() == u"item" && item->attr(QStringLiteral("DataSet")).compare(name, Qt::CaseInsensitive) == 0)
            list->removeChild(item);
    rpt::Component* item = list->addChild(QStringLiteral("item"));
    item->setAttr(QStringLiteral("DataSet"), name);
    item->setAttr(QStringLiteral("DataSetName"), userName);
}

}  // namespace

QString TLocalReportData::cacheName(const QString& queryName) const
{
    return QStringLiteral("report_") + report_ + u'_' + queryName;
}

std::unique_ptr<rpt::ReportDataset> TLocalReportData::openQuery(const rpt::Query& query, const QList<rpt::BoundParam>& params)
{
    QList<TReportParamText> values;
    for (const rpt::BoundParam& b : params) values.append({b.name, b.dataType, textOf(b.value)});
    std::unique_ptr<TXDS> x = OpenReportQueryViaXDS(*dbm_, cacheName(query.name()), query.sql(), values);
    return ReportDatasetOf(x->CDS->ToRowSet());
}

rpt::ReportDataset* TLocalReportData::dataset(const QString& userName) { return byName_.value(userName.toLower()); }

void TLocalReportData::addDataset(const QStringList& names, std::unique_ptr<rpt::ReportDataset> ds)
{
    for (const QString& n : names) byName_.insert(n.toLower(), ds.get());
    datasets_.push_back(std::move(ds));
}

void TLocalReportData::clearDatasets()
{
    byName_.clear();
    datasets_.clear();
}

void CopyQueryParams(const QList<TReportParamText>& params, TXDS& x)
{
    const TStringList* names = x.GetParamNames();
    for (int i = 0; i < names->Count(); ++i)
        for (const TReportParamText& p : params)
            if (p.name.compare(names->Strings(i), Qt::CaseInsensitive) == 0) {
                x.AssignParam(i, p.value, letterOf(p.dataType));
                break;
            }
}

std::unique_ptr<TXDS> OpenReportQueryViaXDS(TDBManager& dbm, const QString& cdsName, const QString& sql,
                                            const QList<TReportParamText>& params)
{
    std::unique_ptr<TXDS> x(dbm.GetXDS());
    x->close();
    x->SetClientDatasetMode(true);
    x->SetSqlText(sql);
    CopyQueryParams(params, *x);
    x->SetCDSName(cdsName);
    x->open();
    return x;
}

int ExecuteQueryAndAssignDataSet(rpt::Report& report, TLocalReportData& data, const std::function<void(const QString&)>& trace)
{
    if (trace) trace(QStringLiteral("ExecuteQueryAndAssignDataSet Starts"));
    rpt::Layout& layout = report.layout();
    // The objects before the replacement; the queries, which it destroys, are never looked at.
    QList<rpt::Component*> objects;
    QList<rpt::Component*> queries;
    for (rpt::Component* c : layout.allObjects()) (isReplacedQuery(c) ? queries : objects) << c;
    int replaced = 0;
    for (auto it = queries.rbegin(); it != queries.rend(); ++it) {
        rpt::Query q(*it);
        const QString name = q.name(), userName = q.userName();
        QList<TReportParamText> values;
        for (const rpt::QueryParam& p : q.params()) values.append({p.name, p.dataType, p.value});
        std::unique_ptr<TXDS> x = OpenReportQueryViaXDS(*data.dbm(), data.cacheName(name), q.sql(), values);
        data.addDataset({name, userName}, ReportDatasetOf(x->CDS->ToRowSet()));
        // The report dataset takes the query's place, Name and UserName.
        rpt::Component* parent = (*it)->parent();
        const int at = parent->indexOf(*it);
        parent->removeChild(*it);
        rpt::Component* ds = parent->addChild(QStringLiteral("TfrxDBDataset"), name, at);
        ds->setAttr(QStringLiteral("UserName"), userName);
        listDataset(layout, name, userName);
        RebindDataSet(layout, objects, name, name);
        ++replaced;
    }
    if (trace) trace(QStringLiteral("ExecuteQueryAndAssignDataSet ends"));
    return replaced;
}

void RebindDataSet(rpt::Layout& layout, const QList<rpt::Component*>& objects, const QString& oldName, const QString& newName)
{
    Q_UNUSED(oldName);
    rpt::Component* target = layout.findObject(newName);
    if (!target || target->className() != u"TfrxDBDataset") return;
    const QString userName = rpt::DbDataset(target).userName();
    for (rpt::Component* c : objects) {
        if (!showsDataset(c)) continue;
        const QString current = c->attr(QStringLiteral("DataSetName"));
        if (current.isEmpty() || current.toLower() != newName.toLower()) continue;
        c->setAttr(QStringLiteral("DataSet"), target->name());
        c->setAttr(QStringLiteral("DataSetName"), userName);
    }
}
