// TBOM: rebuild and revision of exploded bills of materials, and the explosion of an item as of
// a date.
//
// Rebuild. A depth-first walk over the project's tree query: QList holds one open child query
// per level of the chain from the item to the current parent, `parents` the parents of that
// chain (a parent met again is a cycle). Each component list is stored with one insert-select of
// the same query; `ords` collects the order numbers the query gave, in the final depth-first
// order, so that the item's rows can be renumbered 1, 2, 3 ... afterwards (through negative
// numbers, so that old and new numbers never meet).
//
// Explosion. The item's tree is copied with a seed row for the item itself into the caller's
// table under this connection's number, then the effective-date rule removes the lines that do
// not hold on the date: of the dated versions of one line the latest not after the date stays; a
// line dated after the date, or whose staying version is marked deleted ("d"), goes with every
// deeper row that follows it.
#include "uBOM.h"

#include <algorithm>

#include "RtlFormat.h"
#include "RtlStrings.h"
#include "UiServices.h"
#include "XmlDoc.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uIdentifier.h"
#include "uMvProvider.h"
#include "uXDS.h"

namespace {

QString text(TXDS& ds, const QString& field) { return ds.fieldbyname(field)->AsString(); }
int integer(TXDS& ds, const QString& field)
{
    const QString t = text(ds, field);
    return t.isEmpty() ? 0 : int(StrToFloat(t));
}

// A Boolean column as the servers give it: "True", "t", "1" (any case) are true.
bool isTrue(const QString& v)
{
    const QString s = v.trimmed().toLower();
    return s == u"true" || s == u"t" || s == u"1" || s == u"y" || s == u"yes";
}

}  // namespace

TBOM::TBOM() = default;

TBOM::~TBOM()
{
    ords.Clear();
    QList.clear();   // each query closed quietly, then freed
}

// ---- helpers ----

std::unique_ptr<TXDS> TBOM::NewDataset(const QString& name) const
{
    return std::make_unique<TXDS>(name, nullptr, dbm->Connection, dbm->gf);
}

void TBOM::Prepare(TXDS& ds, const QString& sql, const std::vector<Param>& params) const
{
    ds.close();
    ds.SetSqlText(sql);
    const TStringList& names = *ds.GetParamNames();
    for (int i = 0; i < names.Count(); ++i) {
        for (const Param& p : params) {
            if (p.name.compare(names[i], Qt::CaseInsensitive) != 0) continue;
            ds.AssignParam(i, p.text, p.number ? QStringLiteral("n") : QStringLiteral("c"));
            break;
        }
    }
}

void TBOM::Exec(const QString& sql, const std::vector<Param>& params)
{
    if (!work) work = NewDataset(QStringLiteral("Work"));
    Prepare(*work, sql, params);
    work->execsql();
}

int TBOM::CountRows(TXDS& ds)
{
    int n = 0;
    for (ds.first(); !ds.eof(); ds.next()) ++n;
    ds.first();
    return n;
}

void TBOM::trace(const QString& line) const
{
    TGeneralFunctions* gf = dbm->gf;
    if (gf && gf->DoDebug && gf->DoDebug->Msg) gf->DoDebug->Msg(line);
}

// ---- the request queue ----

void TBOM::ExplodeBOM()
{
    TXmlDoc doc = mvr->GetBOMXML();
    trace(QStringLiteral(">>Executing Explode BOM"));
    const QString xml = doc->DocumentElement().Xml();
    auto queue = NewDataset(QStringLiteral("CreateBOM"));
    queue->SetSqlText(QStringLiteral("Select * from createbom"));
    queue->open();
    auto del = NewDataset(QStringLiteral("DelBOM"));
    for (; !queue->eof(); queue->next()) {
        const QString item = text(*queue, QStringLiteral("ItemId"));
        // One request is one unit: its tree and the request row go together or stay together.
        TDBTransaction unit(*dbm);
        if (text(*queue, QStringLiteral("BOMAction")).toLower() == u"new") RebuildBOMTree(item, xml);
        else ReviseBOMTree(item, xml);
        Prepare(*del, QStringLiteral("delete from createbom where itemid=:id"), {{QStringLiteral("id"), item}});
        del->execsql();
        unit.Commit();
    }
    queue->close();
}

// ---- rebuild ----

void TBOM::RebuildBOMTree(const QString& item, const QString& XML)
{
    XmlDocument doc;
    doc.LoadFromXml(XML);
    const XmlNode xbom = doc.DocumentElement().FindChild(QStringLiteral("xbom"));
    if (!xbom) {
        Ui().ShowError(QStringLiteral("Unable to find the xbom node in XML"));
        return;
    }
    const XmlNode createbom = xbom.FindChild(QStringLiteral("createbom"));
    if (!createbom) {
        Ui().ShowError(QStringLiteral("Unable to find the createbom node in xbom Node"));
        return;
    }
    const QString S = createbom.Text();

    trace(QStringLiteral("id - ") + item);
    work = NewDataset(QStringLiteral("Work"));
    Exec(QStringLiteral("delete from bomtree where bomid=:id"), {{QStringLiteral("id"), item}});

    ords.Clear();
    ords.Add(QStringLiteral("0"));
    ords.Add(QStringLiteral("0"));
    parents.Clear();
    QList.clear();
    int counter = 0, pos = 0, level = 0;
    QString parent = item;

    const auto queryParams = [&](int levelNo) {
        trace(QStringLiteral("prmparentid - ") + parent);
        trace(QStringLiteral("prmorderno - ") + IntToStr(counter));
        trace(QStringLiteral("prmbomid - ") + item);
        trace(QStringLiteral("prmlevelno - ") + IntToStr(levelNo));
        return std::vector<Param>{{QStringLiteral("prmparentid"), parent},
                                  {QStringLiteral("prmorderno"), IntToStr(counter), true},
                                  {QStringLiteral("prmbomid"), item},
                                  {QStringLiteral("prmlevelno"), IntToStr(levelNo), true}};
    };
    const auto openChildQuery = [&](int levelNo) {
        auto q = NewDataset(QStringLiteral("Q"));
        Prepare(*q, S, queryParams(levelNo));
        q->open();
        QList.push_back(std::move(q));
    };

    openChildQuery(level + 1);
    // The tree query must offer rorderno; it is read and has no further use.
    for (TXDS& q = *QList.front(); !q.eof(); q.next()) integer(q, QStringLiteral("rorderno"));
    QList.front()->first();
    parents.Add(parent);

    bool cycle = false;
    for (;;) {
        TXDS& top = *QList.back();
        if (!top.isempty()) {
            // The components of parent: stored with the same query, their order numbers noted.
            Exec(QStringLiteral("Insert into bomtree ") + S, queryParams(level + 1));
            counter += CountRows(top);
            ++pos;
            int at = pos;
            for (top.first(); !top.eof(); top.next()) ords.Insert(at++, text(top, QStringLiteral("orderno")));
            top.first();
            parent = text(top, QStringLiteral("childid"));
        } else {
            // The next row to expand: the next sibling with a tree of its own, climbing up a
            // level whenever a list is used up.
            bool found = false;
            while (!found) {
                QList.back()->close();
                QList.pop_back();
                parents.Delete(parents.Count() - 1);
                if (QList.empty()) break;
                TXDS& up = *QList.back();
                for (up.next(); !up.eof(); up.next()) {
                    ++pos;
                    if (isTrue(text(up, QStringLiteral("HasBOM")))) {
                        parent = text(up, QStringLiteral("Childid"));
                        found = true;
                        break;
                    }
                }
            }
            if (!found) break;
        }
        level = int(QList.size()) - 1;
        openChildQuery(level + 1);
        level = int(QList.size()) - 1;
        if (parents.IndexOf(parent) >= 0) {
            Ui().ShowError(QStringLiteral("Cyclic reference encountered in BOMTree. Parent Id ") + parent);
            cycle = true;
            break;
        }
        parents.Add(parent);
    }

    if (!cycle) {
        for (int i = 1; i <= ords.Count() - 2; ++i) {
            trace(QStringLiteral("newno - ") + IntToStr(-i));
            trace(QStringLiteral("oldno - ") + ords[i]);
            trace(QStringLiteral("bomid - ") + item);
            Exec(QStringLiteral("update bomtree set orderno = :newno where orderno = :oldno and bomid=:bomid"),
                 {{QStringLiteral("newno"), IntToStr(-i), true},
                  {QStringLiteral("oldno"), ords[i], true},
                  {QStringLiteral("bomid"), item}});
        }
        Exec(QStringLiteral("update bomtree set orderno = abs(orderno) where orderno < 0"), {});
    }
    for (auto& q : QList) q->close();
    QList.clear();
    ords.Clear();
    parents.Clear();
}

// ---- revision ----

void TBOM::ReviseBOMTree(const QString& item, const QString& XML)
{
    XmlDocument doc;
    doc.LoadFromXml(XML);
    const XmlNode xbom = doc.DocumentElement().FindChild(QStringLiteral("xbom"));
    if (!xbom) {
        Ui().ShowError(QStringLiteral("xbom tag is not found in xml doc"));
        return;
    }
    const XmlNode revisemod = xbom.FindChild(QStringLiteral("revisemod"));
    if (!revisemod) {
        Ui().ShowError(QStringLiteral("<revisemod> tag is not found in <xbom> node"));
        return;
    }
    Exec(QStringLiteral("Insert into bomtree ") + revisemod.Text(), {{QStringLiteral("parentid"), item}});
    Exec(QStringLiteral("update bomtree set orderno=abs(orderno) where orderno<0 and bomid=:itemid"),
         {{QStringLiteral("itemid"), item}});

    const XmlNode revisecount = xbom.FindChild(QStringLiteral("revisecount"));
    if (!revisecount) {
        Ui().ShowError(QStringLiteral("<revisecount> tag is not found in <xbom> tag"));
        return;
    }
    auto read = NewDataset(QStringLiteral("Read"));
    Prepare(*read, revisecount.Text(), {{QStringLiteral("parentid"), item}});
    read->open();
    const int n = CountRows(*read);
    read->close();

    const XmlNode revisenew = xbom.FindChild(QStringLiteral("revisenew"));
    if (!revisenew) {
        Ui().ShowError(QStringLiteral("<revisenew> tag is not found in <xbom> tag"));
        return;
    }
    int shift = 0;
    for (int i = 1; i <= n; ++i) {
        Exec(QStringLiteral("delete from bomtemp"), {});
        Exec(QStringLiteral("insert into bomtemp ") + revisenew.Text(),
             {{QStringLiteral("parentid"), item}, {QStringLiteral("rno"), IntToStr(i), true}});
        Prepare(*read, QStringLiteral("select * from bomtemp"), {});
        read->open();
        const int o = read->eof() ? 0 : integer(*read, QStringLiteral("orderno"));
        const int p = shift + o;
        if (!read->eof()) {
            const QString c = text(*read, QStringLiteral("childid"));
            Exec(QStringLiteral("update bomtemp set orderno = orderno + :uorderno"),
                 {{QStringLiteral("uorderno"), IntToStr(shift), true}});
            Exec(QStringLiteral("insert into bomtemp select * from bomtree where bomid = :prmbomid"),
                 {{QStringLiteral("prmbomid"), c}});
            const int k = RenumberSubBOM(c, p);
            Exec(QStringLiteral("update bomtemp set levelno = levelno+1 where bomid = :childid"),
                 {{QStringLiteral("childid"), c}});
            Exec(QStringLiteral("update bomtemp set bomid = :bomid where bomid = :childid"),
                 {{QStringLiteral("bomid"), item}, {QStringLiteral("childid"), c}});
            Exec(QStringLiteral("update bomtree set orderno = orderno + :uorderno where bomid = :bomid and orderno >= :porderno"),
                 {{QStringLiteral("uorderno"), IntToStr(k), true},
                  {QStringLiteral("bomid"), item},
                  {QStringLiteral("porderno"), IntToStr(p), true}});
            Exec(QStringLiteral("insert into bomtree select * from bomtemp"), {});
            shift += k;
        }
        read->close();
    }

    Prepare(*read, QStringLiteral("Select ParentId as ChangeBOM from applyrevisions where bomid = :itemid"),
            {{QStringLiteral("itemid"), item}});
    read->open();
    if (read->eof()) {
        // The same bill can appear several times.
        Prepare(*read, QStringLiteral("Select BOMID as ChangeBOM from bomtree where ChildId = :itemid"),
                {{QStringLiteral("itemid"), item}});
        read->open();
    }
    QStringList bills;
    for (; !read->eof(); read->next()) bills << text(*read, QStringLiteral("ChangeBOM"));
    read->close();
    for (const QString& bill : bills) PropagateRevision(bill, item);
}

int TBOM::RenumberSubBOM(const QString& bomId, int start)
{
    auto rows = NewDataset(QStringLiteral("SubBOM"));
    Prepare(*rows, QStringLiteral("select * from bomtemp where BOMId = :prmbomid order by orderno"),
            {{QStringLiteral("prmbomid"), bomId}});
    rows->open();
    int value = start + 1, n = 0;
    while (!rows->eof()) {
        const QString parentId = text(*rows, QStringLiteral("parentid"));
        const QString childId = text(*rows, QStringLiteral("childid"));
        Exec(QStringLiteral("update bomtemp set orderno = :prmuord where bomid = :prmbomid and parentid = :prmparentid "
                            "and childid = :prmchildid and orderno = :prmord"),
             {{QStringLiteral("prmuord"), IntToStr(value), true},
              {QStringLiteral("prmbomid"), bomId},
              {QStringLiteral("prmparentid"), parentId},
              {QStringLiteral("prmchildid"), childId},
              {QStringLiteral("prmord"), IntToStr(integer(*rows, QStringLiteral("orderno"))), true}});
        ++n;
        rows->next();
        // Another dated version of the same line keeps the number.
        if (rows->eof() || text(*rows, QStringLiteral("parentid")) != parentId ||
            text(*rows, QStringLiteral("childid")) != childId)
            ++value;
    }
    rows->close();
    return n + 1;
}

void TBOM::PropagateRevision(const QString& bill, const QString& item)
{
    Exec(QStringLiteral("delete from bomtemp"), {});
    auto read = NewDataset(QStringLiteral("Occurrences"));
    Prepare(*read, QStringLiteral("Select * from bomtree where BOMId = :BOMId and ChildId = :ItemId order by OrderNo"),
            {{QStringLiteral("BOMId"), bill}, {QStringLiteral("ItemId"), item}});
    read->open();
    std::vector<std::pair<int, int>> occurrences;   // order number and level
    for (; !read->eof(); read->next())
        occurrences.emplace_back(integer(*read, QStringLiteral("OrderNo")), integer(*read, QStringLiteral("LevelNo")));
    read->close();

    // Rows after a replaced sub-tree move by the difference in length between the new sub-tree
    // and the old one, so that the bill's order numbers stay distinct; later occurrences move
    // with them.
    int moved = 0;
    for (auto [v, l] : occurrences) {
        v += moved;
        Exec(QStringLiteral("Insert into bomtemp select * from bomtree where BOMId = :Itemid"),
             {{QStringLiteral("Itemid"), item}});
        Prepare(*read, QStringLiteral("Select max(OrderNo) As NewLen from bomtemp"), {});
        read->open();
        const int newLen = integer(*read, QStringLiteral("NewLen"));
        read->close();
        // The end of the occurrence's old sub-tree: the row before the next one at its level or
        // above (the search starts right after the occurrence, so that a sibling that follows at
        // once is never taken for part of the sub-tree).
        Prepare(*read, QStringLiteral("Select Min(OrderNo) As MaxOrd from bomtree where BOMId = :BomId and OrderNo > :StartOrder "
                                      "and LevelNo <= :LevelNo"),
                {{QStringLiteral("BomId"), bill},
                 {QStringLiteral("StartOrder"), IntToStr(v), true},
                 {QStringLiteral("LevelNo"), IntToStr(l), true}});
        read->open();
        int e = integer(*read, QStringLiteral("MaxOrd")) - 1;
        read->close();
        if (e < 0) e = 32000;
        Exec(QStringLiteral("Delete from bomtree where BOMId = :Bomid and OrderNo >= :StartOrder and OrderNo <= :EndOrder"),
             {{QStringLiteral("Bomid"), bill},
              {QStringLiteral("StartOrder"), IntToStr(v + 1), true},
              {QStringLiteral("EndOrder"), IntToStr(e), true}});
        const int rcount = e == 32000 ? 0 : newLen - (e - v);
        Exec(QStringLiteral("Update bomtree Set OrderNo = OrderNo + :RCount where BOMId = :BOMId and OrderNo > :EndOrder"),
             {{QStringLiteral("RCount"), IntToStr(rcount), true},
              {QStringLiteral("BOMId"), bill},
              {QStringLiteral("EndOrder"), IntToStr(e), true}});
        Exec(QStringLiteral("Update bomtemp set OrderNo = :StartOrder + OrderNo, BOMId = :BOMId, LevelNo = LevelNo + :ParentLevel"),
             {{QStringLiteral("StartOrder"), IntToStr(v), true},
              {QStringLiteral("BOMId"), bill},
              {QStringLiteral("ParentLevel"), IntToStr(l), true}});
        Exec(QStringLiteral("insert into bomtree select * from bomtemp"), {});
        Exec(QStringLiteral("delete from bomtemp"), {});
        moved += rcount;
    }
}

// ---- explosion ----

void TBOM::PrepareBOM(const QString& TableName, const QString& Itemid, TDateTime EffectiveDate)
{
    // The table name reaches the statements as it stands: only a plain identifier is taken.
    if (!IsIdentifier(TableName)) throw Exception(QStringLiteral("Invalid table name: ") + TableName);
    // The caller's table gets the trees of every item asked for, or keeps what it held.
    TDBTransaction unit(*dbm);
    if (Trim(Itemid).left(6).toLower() == u"select") {
        const QString sql = OnReplaceTempTable ? OnReplaceTempTable(Itemid) : Itemid;
        auto items = NewDataset(QStringLiteral("Items"));
        items->SetSqlText(sql);
        items->open();
        QStringList ids;
        for (; !items->eof(); items->next()) ids << items->GetFields().first().value;
        items->close();
        for (const QString& id : ids) ExplodeItem(TableName, id, EffectiveDate);
    } else {
        ExplodeItem(TableName, Itemid, EffectiveDate);
    }
    unit.Commit();
}

void TBOM::ExplodeItem(const QString& T, const QString& item, TDateTime date)
{
    const QString n = IntToStr(dbm->gf->SesCount);
    const QString w = QStringLiteral("btemp") + n;
    const SqlDialect dialect = DialectFromDbType(dbm->Connection->DbType);
    trace(QStringLiteral(">>Executing Prepare BOM-"));

    // MySQL and MariaDB end the open transaction at any statement that makes, alters or drops a
    // table, except one that makes or drops a temporary table: there the work table is a
    // temporary table made with its connectno column, so that the explosion stays one unit.
    const bool temporary = dialect == SqlDialect::MySql;
    // A work table left by an earlier explosion goes first. Where the server cannot test for
    // it, the failed drop is ignored (those servers keep no transaction open across DDL).
    switch (dialect) {
    case SqlDialect::PostgreSql:
        Exec(QStringLiteral("drop table if exists ") + w, {});
        break;
    case SqlDialect::MySql:
        Exec(QStringLiteral("drop temporary table if exists ") + w, {});
        break;
    case SqlDialect::MsSql:
        Exec(QStringLiteral("if object_id('") + w + QStringLiteral("') is not null drop table ") + w, {});
        break;
    case SqlDialect::Oracle:
    case SqlDialect::Access:
        try {
            Exec(QStringLiteral("drop table ") + w, {});
        } catch (const Exception&) {
        }
        break;
    }
    switch (dialect) {
    case SqlDialect::MsSql:
    case SqlDialect::Access:
        Exec(QStringLiteral("select * into ") + w + QStringLiteral(" from bomtree where 1=0"), {});
        break;
    case SqlDialect::MySql:
        Exec(QStringLiteral("create temporary table ") + w +
                 QStringLiteral(" as select b.*, cast(null as decimal(5)) as connectno from bomtree b where 1=0"),
             {});
        break;
    case SqlDialect::PostgreSql:
    case SqlDialect::Oracle:
        Exec(QStringLiteral("create table ") + w + QStringLiteral(" as select * from bomtree where 1=0"), {});
        break;
    }
    trace(QStringLiteral("itemid - ") + item);
    Exec(QStringLiteral("insert into ") + w +
             QStringLiteral(" (orderno, parentid, childid, bomid, parentqty, childqty, levelno) values "
                            "(0,:itemid,:itemid,:itemid, 1,1,0)"),
         {{QStringLiteral("itemid"), item}});
    trace(QStringLiteral("itemid - ") + item);
    if (temporary) {
        Exec(QStringLiteral("insert into ") + w + QStringLiteral(" select b.*, null from bomtree b where bomid = :itemid"),
             {{QStringLiteral("itemid"), item}});
    } else {
        Exec(QStringLiteral("insert into ") + w + QStringLiteral(" select * from bomtree where bomid = :itemid"),
             {{QStringLiteral("itemid"), item}});
        Exec(QStringLiteral("alter table ") + w + QStringLiteral(" add connectno numeric(5)"), {});
    }
    trace(QStringLiteral("c - ") + n);
    Exec(QStringLiteral("update ") + w + QStringLiteral(" set connectno=:c"), {{QStringLiteral("c"), n, true}});
    trace(QStringLiteral("cno - ") + n);
    trace(QStringLiteral("id - ") + item);
    Exec(QStringLiteral("delete from ") + T + QStringLiteral(" where connectno=:cno and bomid=:id"),
         {{QStringLiteral("cno"), n, true}, {QStringLiteral("id"), item}});
    Exec(QStringLiteral("Insert into ") + T + QStringLiteral(" select * from ") + w, {});
    Exec((temporary ? QStringLiteral("drop temporary table ") : QStringLiteral("drop table ")) + w, {});

    auto del = NewDataset(QStringLiteral("DelLine"));
    const auto deleteRows = [&](const QString& condition, int orderNo, const QString* edate) {
        std::vector<Param> params{{QStringLiteral("ono"), IntToStr(orderNo), true},
                                  {QStringLiteral("bomid"), item},
                                  {QStringLiteral("cno"), n, true}};
        Prepare(*del, QStringLiteral("delete from ") + T + QStringLiteral(" where ") + condition, params);
        if (edate) {
            const TStringList& names = *del->GetParamNames();
            for (int i = 0; i < names.Count(); ++i)
                if (names[i].toLower() == u"edate") del->AssignParam(i, *edate, QStringLiteral("d"));
        }
        del->execsql();
    };
    const auto D1 = [&](int ono, const QString& ed) {
        deleteRows(QStringLiteral("orderno = :ono and effectivedate = :edate and bomid=:bomid and connectno=:cno"), ono, &ed);
    };
    const auto D2 = [&](int ono, const QString& ed) {
        deleteRows(QStringLiteral("orderno = :ono and effectivedate <= :edate and bomid=:bomid and connectno=:cno"), ono, &ed);
    };
    const auto D3 = [&](int ono) {
        deleteRows(QStringLiteral("orderno = :ono and bomid=:bomid and connectno=:cno"), ono, nullptr);
    };
    const auto D4 = [&](int ono, const QString& ed) {
        deleteRows(QStringLiteral("orderno = :ono and bomid=:bomid and connectno=:cno and effectivedate=:edate"), ono, &ed);
    };

    auto rows = NewDataset(QStringLiteral("Lines"));
    Prepare(*rows, QStringLiteral("Select * from ") + T + QStringLiteral(" where bomid = :bomid and connectno = :cno order by orderno, effectivedate"),
            {{QStringLiteral("bomid"), item}, {QStringLiteral("cno"), n, true}});
    rows->open();
    struct Line {
        QString parent, child;
        int orderNo = 0, level = 0;
        TDateTime date = 0;
        QString dateText;
    } line;
    int cut = -1;
    for (bool first = true; !rows->eof(); rows->next()) {
        Line r;
        r.parent = text(*rows, QStringLiteral("parentid"));
        r.child = text(*rows, QStringLiteral("childid"));
        r.orderNo = integer(*rows, QStringLiteral("orderno"));
        r.level = integer(*rows, QStringLiteral("levelno"));
        const QString ed = text(*rows, QStringLiteral("effectivedate"));
        // A missing effective date counts as date zero, before any real date.
        r.date = ed.isEmpty() ? 0 : StrToDateTime(ed);
        r.dateText = DateTimeToStr(r.date);
        const bool deleted = text(*rows, QStringLiteral("rstatus")) == u"d";
        if (!first && r.parent == line.parent && r.child == line.child) {
            if (r.date > date) {
                D4(r.orderNo, r.dateText);
                continue;
            }
            D1(line.orderNo, line.dateText);
            if (!deleted) cut = -1;
        }
        first = false;
        if (cut >= 0) {
            if (r.level > cut) {
                D3(r.orderNo);
                continue;
            }
            cut = -1;
        }
        line = r;
        if (r.date > date) {
            D4(r.orderNo, r.dateText);
            cut = r.level;
        } else if (deleted) {
            D2(r.orderNo, r.dateText);
            cut = r.level;
        }
    }
    rows->close();
    Exec(QStringLiteral("update ") + T + QStringLiteral(" set orderno=orderno+1, levelno=levelno+1 where connectno=:cno and bomid=:id"),
         {{QStringLiteral("cno"), n, true}, {QStringLiteral("id"), item}});
}
