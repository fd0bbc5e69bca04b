// TMDMap: construction, the queue's disposal, and reading the maps of a form into definitions:
// field-map nodes (one field pair each, joined by target table, key, source key and control
// field), script nodes and the form's expression-set list ("{mdmap" blocks of key=value lines).
#include "uMDMap.h"

#include <algorithm>

#include "RtlExceptions.h"
#include "RtlStrings.h"
#include "uDBManager.h"
#include "uIdentifier.h"
#include "uXDS.h"

namespace {

// The part after the first "." of a schema-qualified name, trimmed; the name itself otherwise.
QString tablePart(const QString& table) {
    const int dot = table.indexOf(u'.');
    return dot < 0 ? table : table.mid(dot + 1).trimmed();
}

QString typeLetter(TFieldType t) {
    switch (t) {
    case ftFloat:
    case ftInteger:
    case ftSmallint:
    case ftLargeint:
    case ftBCD:
    case ftFMTBcd:
        return QStringLiteral("n");
    case ftDate:
    case ftDateTime:
    case ftTimeStamp:
        return QStringLiteral("d");
    default:
        return QStringLiteral("c");
    }
}

}  // namespace

TMDMap::TMDMap() : FieldData(std::make_unique<TFieldData>()) {}

TMDMap::~TMDMap() { ClearDataList(); }

TDBManager& TMDMap::dbm() const {
    if (!sdef || !sdef->mvprovider || !sdef->mvprovider->dbm)
        throw Exception(QStringLiteral("The master-data map has no form model: LoadDef first"));
    return *sdef->mvprovider->dbm;
}

TGeneralFunctions& TMDMap::gf() const { return *dbm().gf; }

void TMDMap::trace(const QString& line) const {
    TGeneralFunctions& g = gf();
    if (g.DoDebug && g.DoDebug->Msg) g.DoDebug->Msg(line);
}

TXDS& TMDMap::dataset(TXDSPtr& slot) {
    if (!slot) slot.reset(dbm().GetXDS(nullptr));
    return *slot;
}

void TMDMap::ClearDataList() {
    datalist.clear();
    dataIndex_.clear();
    data = sdata = nullptr;
}

// ---- LoadDef ----

void TMDMap::LoadDef(TStructDef* pStruct) {
    sdef = pStruct;
    const TXmlDoc doc = sdef->XML();
    const XmlNode root = doc ? doc->DocumentElement() : XmlNode();
    for (XmlNode node = root ? root.Child(0) : XmlNode(); node; node = node.NextSibling()) {
        if (!node.IsElement() || node.Attribute(QStringLiteral("cat")) != u"mdmap") continue;
        map = node;
        try {
            loadNode(node);
        } catch (const Exception& e) {
            // A broken map is passed over; the error log keeps it visible when tracing is off.
            trace(QStringLiteral("LoadDef - ") + e.Message());
            gf().LogError(QStringLiteral("uMDMap"), QStringLiteral("LoadDef"), e.Message());
        }
    }
    LoadScript(sdef->ExprSetList.toQStringList());
}

void TMDMap::loadNode(const XmlNode& node) {
    if (node.ChildText(QStringLiteral("a16")) == u"False") {
        loadFieldMapNode(node);
        return;
    }
    const XmlNode script = node.FindChild(QStringLiteral("a15"));
    if (!script) return;
    QStringList lines;
    for (int i = 0; i < script.ChildCount(); ++i)
        if (script.Child(i).IsElement()) lines << script.Child(i).TextOrEmpty();
    if (lines.join(QStringLiteral("\r\n")).trimmed().isEmpty()) return;
    lines.prepend(QStringLiteral("{mdmap}"));
    LoadScript(lines);
}

void TMDMap::loadFieldMapNode(const XmlNode& node) {
    const auto required = [&](const char* name) {
        const XmlNode c = node.FindChild(QLatin1String(name));
        if (!c) throw Exception(QStringLiteral("Element %1 of MdMap is missing").arg(QLatin1String(name)));
        return c.TextOrEmpty();
    };
    const QString a8 = required("a8"), a6 = required("a6"), a7 = required("a7"), a5 = required("a5"),
                  a4 = required("a4");
    const auto text = [&](const char* name) { return node.ChildText(QLatin1String(name)); };

    const int frame = GetSourceFrame(node);
    QString table = a8.toLower();
    CompanyName = GetSchemaName(text("a3").toLower());
    if (!CompanyName.isEmpty() && table.contains(u'.')) table = tablePart(table);
    QString key = a6.toLower();
    if (key == u"default") key = tablePart(table) + QStringLiteral("id");
    key = u'@' + key;
    const QString skey = a7.toLower();
    const QString control = text("a11").toLower();
    const QString decimals = QString::number(gf().strtointz(text("a14")));

    const QString transid = sdef->Transid.toLower();
    const int found = FindDef(transid, table, key, skey, control);
    TDef* d = found >= 0 ? defs[size_t(found)].get() : nullptr;
    // The key pair once per definition, then this node's field pair. Both column types are
    // probed before anything is added, so that a node naming a missing table or column leaves
    // the definitions as they were.
    int p = -1;
    for (int i = 0; d && i < d->source.Count() && p < 0; ++i)
        if (d->source[i].compare(skey, Qt::CaseInsensitive) == 0) p = i;
    const bool keyPair = !d || p < 0 || d->target[p] != key;
    const QString targetTable = (d ? d->CompanyName : CompanyName) + table;
    const QString keyType = keyPair ? GetColumnType(targetTable, key.mid(1)) : QString();
    const QString fieldType = GetColumnType(targetTable, a4.toLower());
    if (!d) {
        auto n = std::make_unique<TDef>();
        n->Transid = transid;
        n->Table = table;
        n->CompanyName = CompanyName;
        n->ControlField = control;
        n->Tree = text("a10") == u"True";
        n->InitOnDel = text("a13") == u"True";
        n->SourceFrame = frame;
        n->PostOnApprove = text("a17").toLower() == u"true";
        n->PostOnReject = text("a18").toLower() == u"true";
        defs.push_back(std::move(n));
        d = defs.back().get();
    }
    def = d;
    if (keyPair) {
        d->TargetTypes += keyType;
        d->target.Add(key);
        d->source.Add(skey);
        d->decs.Add(decimals);
    }
    d->source.Add(a5.toLower());
    d->target.Add(GetOperator(node) + a4.toLower());
    d->decs.Add(decimals);
    d->TargetTypes += fieldType;
    SetAutoIncDec(*d, d->target.Count() - 1);
}

QString TMDMap::GetOperator(const XmlNode& node) const {
    const QString op = node.ChildText(QStringLiteral("a9"));
    if (op == u"Add") return QStringLiteral("+");
    if (op == u"Less") return QStringLiteral("-");
    if (op == u"Highest") return QStringLiteral(">");
    if (op == u"Lowest") return QStringLiteral("<");
    if (op == u"Inc") return QStringLiteral("^");
    if (op == u"Dec") return QStringLiteral("!");
    if (op == u"Replace") return QStringLiteral("*");
    return QString();
}

int TMDMap::GetSourceFrame(const XmlNode& node) {
    const QString op = node.ChildText(QStringLiteral("a9"));
    int frame = 1;
    bool grid = false;
    if (op != u"Inc" && op != u"Dec") {
        fld = sdef->GetField(node.ChildText(QStringLiteral("a5")));
        if (!fld) throw EDatabaseError(QStringLiteral("DetailField of MdMap does not exist"));
        frame = fld->FrameNo;
        grid = fld->AsGrid;
    }
    fld = sdef->GetField(node.ChildText(QStringLiteral("a7")));
    if (!fld) throw EDatabaseError(QStringLiteral("DetailSearchField of MdMap does not exist"));
    if (fld->AsGrid && !grid) {
        frame = fld->FrameNo;
        grid = true;
    }
    const QString control = node.ChildText(QStringLiteral("a11"));
    if (!control.isEmpty()) {
        fld = sdef->GetField(control);
        if (!fld) throw EDatabaseError(QStringLiteral("ControlField of MdMap does not exist"));
        if (fld->AsGrid && !grid) frame = fld->FrameNo;
    }
    return frame;
}

int TMDMap::FindDef(const QString& transid, const QString& table, const QString& key, const QString& skey,
                    const QString& control) const {
    for (size_t i = 0; i < defs.size(); ++i) {
        const TDef& d = *defs[i];
        if (d.Table != table || d.Transid != transid || d.ControlField != control) continue;
        for (int k = 0; k < d.target.Count(); ++k)
            if (d.target[k] == key && d.source[k] == skey) return int(i);
    }
    return -1;
}

QString TMDMap::GetSchemaName(const QString& transid) {
    TXDSPtr q(dbm().GetXDS(nullptr));
    q->SetSqlText(QStringLiteral("select distinct(schemaname) from mvschema where ") + gf().SQLLower +
                  QStringLiteral("(transid)=:transid"));
    q->parambyname(QStringLiteral("transid"))->SetAsString(transid);
    q->open();
    if (q->isempty()) return QString();
    const QString schema = q->fieldbyname(QStringLiteral("schemaname"))->AsString().trimmed();
    return schema.isEmpty() ? QString() : schema + u'.';
}

QString TMDMap::GetColumnType(const QString& table, const QString& column) {
    RequireIdentifier(table, QStringLiteral("table"));
    RequireIdentifier(column, QStringLiteral("column"));
    TXDS& q = dataset(w);
    q.close();
    q.SetSqlText(QStringLiteral("select ") + column + QStringLiteral(" from ") + table + QStringLiteral(" where ") +
                 tablePart(table) + QStringLiteral("id=0"));
    q.open();
    const QList<TXFieldValue> cols = q.GetFields();
    q.close();
    return cols.isEmpty() ? QStringLiteral("c") : typeLetter(cols.first().DataType);
}

void TMDMap::SetAutoIncDec(TDef& d, int i) {
    QString& t = d.target[i];
    if (t.startsWith(u'^')) {
        t[0] = u'+';
        d.source[i] = QStringLiteral("__autoinc");
    } else if (t.startsWith(u'!')) {
        t[0] = u'+';
        d.source[i] = QStringLiteral("__autodec");
    }
}

// ---- scripts ----

void TMDMap::LoadScript(const QStringList& lines) {
    MTransid.clear();
    TDef* open = nullptr;
    for (const QString& line : lines) {
        if (line.isEmpty() || line.startsWith(QStringLiteral("//"))) continue;
        if (open && line.startsWith(u'{')) {
            SetTargetTypes(*open);
            open = nullptr;
        } else if (open) {
            ReadScriptLine(*open, line);
        }
        if (line.startsWith(QStringLiteral("{mdmap"))) {
            auto d = std::make_unique<TDef>();
            // A block of the expression-set list has no node of its own: the flags of the last
            // node read serve, and none means no workflow binding.
            d->PostOnApprove = map && map.ChildText(QStringLiteral("a17")).toLower() == u"true";
            d->PostOnReject = map && map.ChildText(QStringLiteral("a18")).toLower() == u"true";
            defs.push_back(std::move(d));
            open = defs.back().get();
            def = open;
        }
    }
    if (open) SetTargetTypes(*open);
}

void TMDMap::ReadScriptLine(TDef& d, const QString& line) {
    const int p = line.indexOf(u'=');
    if (p < 0) throw EDatabaseError(QStringLiteral("Improper Map definition") + line);
    const QString key = line.left(p).trimmed();
    const QString value = line.mid(p + 1).trimmed().left(100);
    if (key == u"transid") d.Transid = value.toLower();
    else if (key == u"sourceframe") d.SourceFrame = StrToInt(value);
    else if (key == u"tablename") d.Table = value;
    else if (key == u"mastertransid") MTransid = value;
    else if (key == u"controlfield") d.ControlField = value;
    else if (key == u"append") d.Append = value.toLower() == u"true";
    else if (key == u"treeupdate") d.Tree = value.toLower() == u"true";
    else if (key == u"treetable") d.TreeTable = value;
    else if (key == u"treelink") d.TreeLink = value;
    else if (key == u"initondel") d.InitOnDel = value.toLower() == u"true";
    else {
        d.target.Add(key);
        d.source.Add(TGeneralFunctions::GetNthString(value, 1));
        const QString dec = TGeneralFunctions::GetNthString(value, 2).trimmed();
        const int decimals = dec.isEmpty()                                           ? 0
                             : dec.compare(u"_currdecimal", Qt::CaseInsensitive) == 0 ? gf()._CurrDecimal
                                                                                      : StrToInt(dec);
        d.decs.Add(QString::number(decimals));
        SetAutoIncDec(d, d.target.Count() - 1);
    }
}

void TMDMap::SetTargetTypes(TDef& d) {
    if (d.target.Count() == 0) throw EDatabaseError(QStringLiteral("Improper Map definition: no target entries"));
    const QString keycol = d.target[0].mid(1);
    RequireIdentifier(d.CompanyName + d.Table, QStringLiteral("table"));
    RequireIdentifier(keycol, QStringLiteral("column"));
    TXDS& q = dataset(w);
    q.close();
    q.SetSqlText(QStringLiteral("select * from ") + d.CompanyName + d.Table + QStringLiteral(" where ") + keycol +
                 QStringLiteral("=:v"));
    // The key column's type is not known yet: a text, then a number, then a date.
    const QString probes[][2] = {{QString(), QStringLiteral("c")},
                                 {QStringLiteral("0"), QStringLiteral("n")},
                                 {gf().DummyDate, QStringLiteral("d")}};
    QString first;
    for (int attempt = 0;; ++attempt) {
        try {
            q.close();
            q.AssignParam(0, probes[attempt][0], probes[attempt][1]);
            q.open();
            break;
        } catch (const Exception& e) {
            if (attempt == 2) throw;
            if (first.isEmpty()) first = e.Message();
            gf().LogError(QStringLiteral("uMDMap"), QStringLiteral("SetTargetTypes"), first);
        }
    }
    d.TargetTypes.clear();
    const QList<TXFieldValue> cols = q.GetFields();
    for (int i = 0; i < d.target.Count(); ++i) {
        const QString col = d.target[i].mid(1);
        const auto it = std::find_if(cols.begin(), cols.end(),
                                     [&](const TXFieldValue& c) { return c.name.compare(col, Qt::CaseInsensitive) == 0; });
        if (it == cols.end()) {
            q.close();
            throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(col));
        }
        d.TargetTypes += typeLetter(it->DataType);
    }
    q.close();
}

void TMDMap::ShowDefList() {
    for (const auto& p : defs) {
        const TDef& d = *p;
        QString line = QStringLiteral("Source Transid = ") + d.Transid + QStringLiteral(", SourceFrame=") +
                       QString::number(d.SourceFrame) + QStringLiteral(", Table=") + d.CompanyName + d.Table +
                       QStringLiteral(", Control=") + d.ControlField;
        if (d.Append) line += QStringLiteral(", Append");
        if (d.Tree) line += QStringLiteral(", TreeUpdate");
        trace(line);
        for (int i = 0; i < d.target.Count(); ++i)
            trace(d.target[i] + u'=' + d.source[i] + QStringLiteral(" Datatype = ") + d.TargetTypes.mid(i, 1) +
                  QStringLiteral(" dec = ") + d.decs[i]);
    }
}
