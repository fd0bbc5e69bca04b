// A sales form whose transactions post into two master tables (stock by item, customer by
// customer), its tables on the test servers, and a host that saves, deletes and cancels inside one
// database transaction with the posting queue written before the commit.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "StoreServerSupport.h"
#include "uMDMap.h"

namespace storetest {

using namespace Qt::StringLiterals;

// Header "sale" (docno, cust, amount), grid "saledet" (item, qty, rate). Two field-map nodes post
// each grid row into stock (issued += qty, maxrate keeps the highest rate; the row must exist);
// a script posts the header into customer (balance += amount, doccount counts documents; a
// missing row is inserted). headerFields and gridFields join the frames, body comes after the
// maps, header inside the form's header node.
struct SaleFormParts {
    QString headerFields, gridFields, body, header;
};
inline QString saleForm(const SaleFormParts& x = {}) {
    using structtest::fieldNode;
    using structtest::frameNode;
    const QString stockMap =
        u"<m%1 cat=\"mdmap\"><a3>stock</a3><a4>%2</a4><a5>%3</a5><a6>item</a6><a7>item</a7><a8>stock</a8>"
        "<a9>%4</a9><a14>%5</a14><a16>False</a16></m%1>"_s;
    QString lines;
    for (const char* l : {"transid=sale", "sourceframe=1", "tablename=customer", "append=true", "// the customer row",
                          "@cust=cust", "+balance=amount,2", "^doccount=x"})
        lines += u"<l>"_s + QLatin1String(l) + u"</l>"_s;
    return u"<root><sale><a1>sale</a1><a2>Sales</a2>"_s + x.header + u"</sale>"_s + frameNode(1, u"sale"_s) +
           fieldNode(u"docno"_s) + fieldNode(u"cust"_s) + fieldNode(u"amount"_s, u"<a3>Numeric</a3><a5>2</a5>"_s) +
           x.headerFields + frameNode(2, u"saledet"_s, true) + fieldNode(u"item"_s) +
           fieldNode(u"qty"_s, u"<a3>Numeric</a3><a5>3</a5>"_s) + fieldNode(u"rate"_s, u"<a3>Numeric</a3><a5>2</a5>"_s) +
           x.gridFields +
           stockMap.arg(u"1"_s, u"issued"_s, u"qty"_s, u"Add"_s, u"3"_s) +
           stockMap.arg(u"2"_s, u"maxrate"_s, u"rate"_s, u"Highest"_s, u"2"_s) +
           u"<m3 cat=\"mdmap\"><a15>"_s + lines + u"</a15></m3>"_s + x.body + u"</root>"_s;
}

inline QStringList saleTables(bool pg) {
    const QString num = pg ? u"numeric"_s : u"decimal"_s;
    const QString stamp = pg ? u"timestamp"_s : u"datetime"_s;
    return {
        u"create table sale (saleid %1(15,0), sourceid %1(15,0), cancel varchar(1), cancelremarks varchar(100), createdon %2, "
        "createdby varchar(30), modifiedon %2, username varchar(30), docno varchar(20), cust varchar(20), "
        "amount %1(15,2))"_s.arg(num, stamp),
        u"create table saledet (saledetid %1(15,0), saleid %1(15,0), saledetrow %1(5,0), item varchar(10), "
        "qty %1(15,3), rate %1(15,2), dc2_image varchar(200))"_s.arg(num),
        u"create table stock (stockid %1(15,0), item varchar(10), issued %1(9,3), maxrate %1(15,2))"_s.arg(num),
        u"create table customer (customerid %1(15,0), cust varchar(20), balance %1(15,2), doccount %1(10,0), "
        "credit %1(15,2))"_s.arg(num),
        u"create table mvschema (transid varchar(20), schemaname varchar(30))"_s,
        u"insert into stock values (1, 'pen', 10, 1)"_s,
        u"insert into stock values (2, 'ink', 0, 0)"_s,
    };
}

inline QStringList saleTableNames() {
    return {u"sale"_s, u"saledet"_s, u"stock"_s, u"customer"_s, u"mvschema"_s};
}

// A host's save, delete or cancel: one database transaction around the store's step, the
// posting queue written, then the commit; any failure rolls everything back. A step that fails
// before the queue is written leaves it to the host to drop; DoUpdate empties it itself.
inline void hostRun(TDBManager& dbm, TMDMap* map, const std::function<void()>& step) {
    const QString name = dbm.Connection->ConnectionName;
    dbm.StartTransaction(name);
    try {
        step();
    } catch (...) {
        if (map) map->ClearDataList();
        dbm.RollBack(name);
        throw;
    }
    try {
        if (map) map->DoUpdate();
        dbm.Commit(name);
    } catch (...) {
        dbm.RollBack(name);
        throw;
    }
}

class SaleServer : public StoreServer {
protected:
    std::unique_ptr<TMDMap> map;

    void SetUp() override {
        StoreServer::SetUp();
        if (!session) return;
        for (const QString& t : saleTableNames()) exec(u"drop table if exists "_s + t);
        for (const QString& s : saleTables(pg())) exec(s);
    }
    void TearDown() override {
        map.reset();
        if (mv)
            for (const QString& t : saleTableNames()) exec(u"drop table if exists "_s + t);
        StoreServer::TearDown();
    }
    TStructDef& saleModel(const SaleFormParts& parts = {}) {
        models.push_back(std::make_unique<TStructDef>(sessionMv.get(), u"sale"_s, QString(), QString(),
                                                      structtest::parse(saleForm(parts))));
        return *models.back();
    }
    // A store of the sales form with its posting map loaded, as a host sets them up.
    std::unique_ptr<TStoreData> sale(TStructDef& model) {
        if (!map) {
            map = std::make_unique<TMDMap>();
            map->LoadDef(&model);
        }
        auto s = std::make_unique<TStoreData>(&model, u"sale"_s);
        s->SetPrimaryTableName(u"sale"_s);
        s->UserName = u"tester"_s;
        s->MDMap = map.get();
        return s;
    }
    std::unique_ptr<TStoreData> sale() { return sale(saleModel()); }
    void post(TStoreData& s) {
        hostRun(*session, map.get(), [&] { s.StoreTrans(); });
        s.EndSave();
    }
    // Customer C1, amount 6: pen 2 at 1.50, ink 1 at 3, cap 5 at 2 (cap has no stock row).
    static void fillSale(TStoreData& s) {
        s.SubmitValue(u"docno"_s, 1, u"S1"_s, {}, 0, 0, 0);
        s.SubmitValue(u"cust"_s, 1, u"C1"_s, {}, 0, 0, 0);
        s.SubmitValue(u"amount"_s, 1, u"6.00"_s, {}, 0, 0, 0);
        const char* rows[][3] = {{"pen", "2", "1.50"}, {"ink", "1", "3"}, {"cap", "5", "2"}};
        for (int r = 1; r <= 3; ++r) {
            s.SubmitValue(u"item"_s, r, QLatin1String(rows[r - 1][0]), {}, 0, 0, 0);
            s.SubmitValue(u"qty"_s, r, QLatin1String(rows[r - 1][1]), {}, 0, 0, 0);
            s.SubmitValue(u"rate"_s, r, QLatin1String(rows[r - 1][2]), {}, 0, 0, 0);
        }
    }
    QStringList masters() {
        return table(u"select item, issued, maxrate from stock order by item"_s) +
               table(u"select cust, balance, doccount, credit from customer order by cust"_s);
    }
    QStringList everything() {
        return masters() + table(u"select saleid, docno, cust, amount, cancel from sale order by saleid"_s) +
               table(u"select saledetid, saleid, saledetrow, item, qty, rate from saledet order by saledetid"_s);
    }
};

}  // namespace storetest
