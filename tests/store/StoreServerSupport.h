// The order form's tables on the PostgreSQL and MariaDB test servers, a session that takes a
// connection number (record ids), stores over it, and readers of the stored rows.
#pragma once
#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "uDBManager.h"
#include "uXDS.h"

namespace storetest {

using namespace Qt::StringLiterals;
using providertest::Server;

// The tables of the order form, the sequence tables with the series INV/ (5 digits, next 42)
// and the connection-number objects, for one dialect.
inline QStringList orderTables(bool pg) {
    const QString num = pg ? u"numeric"_s : u"decimal"_s;
    const QString stamp = pg ? u"timestamp"_s : u"datetime"_s;
    return {
        u"create table connectinfo (connectno integer, lastnumber %1(15,0), lastupdated %2, active char(1))"_s.arg(num, stamp),
        pg ? u"create sequence connectnoseq minvalue 1 maxvalue 99 cycle"_s
           : u"create sequence connectno start with 1 minvalue 1 maxvalue 99 nocache cycle"_s,
        u"create table sinv (sinvid %1(15,0), sourceid %1(15,0), mapname varchar(30), cancel varchar(1), "
        "cancelremarks varchar(100), createdon %2, createdby varchar(30), modifiedon %2, username varchar(30), "
        "siteno %1(5,0), docno varchar(20), amount %1(15,2))"_s.arg(num, stamp),
        u"create table sinvdet (sinvdetid %1(15,0), sinvid %1(15,0), sinvdetrow %1(5,0), item varchar(10), "
        "qty %1(10,3), rate %1(15,2))"_s.arg(num),
        u"create table sinvbatch (sinvbatchid %1(15,0), sinvid %1(15,0), sinvbatchrow %1(5,0), parentrecordid %1(15,0), "
        "parentrow %1(5,0), batch varchar(10), bqty %1(15,2))"_s.arg(num),
        u"create table sequence (sequenceid %1(15,0), prefix varchar(20), transtype varchar(20), fieldname varchar(30), "
        "activesequence varchar(1), description varchar(50), prefixfield varchar(100), lastno %1(15,0), "
        "noofdigits %1(3,0))"_s.arg(num),
        u"create unique index sequence_series on sequence (transtype, fieldname, prefix)"_s,
        u"create table usersequence (transtype varchar(20), fieldname varchar(30), uname varchar(30), prefix varchar(20))"_s,
        u"insert into sequence values (1, 'INV/', 'sinv', 'docno', 'T', '', '', 42, 5)"_s,
    };
}

inline QStringList orderTableDrops(bool pg) {
    QStringList drop;
    for (const char* t : {"sinv", "sinvdet", "sinvbatch", "sequence", "usersequence"})
        drop << u"drop table if exists "_s + QLatin1String(t);
    if (pg) drop << u"drop table if exists connectinfo"_s << u"drop sequence if exists connectnoseq"_s;
    else
        drop << u"drop view if exists CONNECTINFO"_s << u"drop view if exists SINV"_s << u"drop table if exists connectinfo"_s
             << u"drop sequence if exists connectno"_s;
    return drop;
}

// Settings a session of these tests runs with.
inline void prepareSession(TDBManager& dbm) {
    dbm.gf->username = u"tester"_s;
    dbm.gf->MaxRecid = 15;
    // The statements name tables in upper case; a server that keeps letter case meets the
    // lower-case tables through the session's lower-case setting.
    if (dbm.Connection->Dialect() != TDbDialect::PostGre) dbm.gf->lowercase_tablenames = true;
}

// A store of the order form, as a host sets it up.
inline std::unique_ptr<TStoreData> orderStore(TStructDef& model) {
    auto s = std::make_unique<TStoreData>(&model, u"sinv"_s);
    s->SetPrimaryTableName(u"sinv"_s);
    s->UserName = u"tester"_s;
    s->SubFrames.Add(u"3"_s);
    s->SubFramesParent.Add(u"2"_s);
    return s;
}

// Saves inside a transaction of the store's connection, as a host does.
inline void hostSave(TDBManager& dbm, TStoreData& s) {
    const QString name = dbm.Connection->ConnectionName;
    dbm.StartTransaction(name);
    try {
        s.StoreTrans();
        dbm.Commit(name);
    } catch (...) {
        dbm.RollBack(name);
        throw;
    }
    s.EndSave();
}

// The admin session of the provider's server fixture makes and drops the tables; the session
// under test takes a connection number for its record ids.
class StoreServer : public providertest::ServerTest {
protected:
    std::unique_ptr<TDBManager> session;
    std::unique_ptr<TMvProvider> sessionMv;
    std::vector<std::unique_ptr<TStructDef>> models;
    bool pg() const { return GetParam() == Server::Postgres; }

    void SetUp() override {
        ServerTest::SetUp();
        if (!mv) return;   // skipped, or failed for want of a server
        for (const QString& s : orderTableDrops(pg())) exec(s);
        for (const QString& s : orderTables(pg())) exec(s);
        session = connect(GetParam(), true);
        ASSERT_TRUE(session);
        prepareSession(*session);
        sessionMv = std::make_unique<TMvProvider>(session.get());
    }
    void TearDown() override {
        models.clear();
        sessionMv.reset();
        session.reset();
        if (mv)
            for (const QString& s : orderTableDrops(pg())) exec(s);
    }
    // Every row of a select as "a|b|c", numbers without trailing zeros.
    QStringList table(const QString& sql) {
        const TXmlDoc d = mv->ExecSQL(sql, {}, {}, true);
        QStringList out;
        const XmlNode data = d->DocumentElement().FindChild(u"data"_s);
        for (int r = 0; data && r < data.ChildCount(); ++r) {
            QStringList cells;
            const XmlNode row = data.Child(r);
            for (int c = 0; c < row.ChildCount(); ++c) {
                QString v = row.Child(c).TextOrEmpty();
                bool ok = false;
                const double n = v.toDouble(&ok);
                if (ok && !v.contains(u'-') && !v.contains(u':')) v = QString::number(n, 'g', 15);
                cells << v;
            }
            out << cells.join(u'|');
        }
        return out;
    }
    QString scalar(const QString& sql) {
        const QStringList t = table(sql);
        return t.isEmpty() ? u"<no row>"_s : t.first();
    }
    // The stored transaction without its modification stamps.
    QStringList snapshot() {
        return table(u"select sinvid, docno, amount, createdby, createdon, cancel, sourceid from sinv order by sinvid"_s) +
               table(u"select sinvdetid, sinvid, sinvdetrow, item, qty, rate from sinvdet order by sinvdetid"_s) +
               table(u"select sinvbatchid, sinvid, sinvbatchrow, parentrecordid, parentrow, batch, bqty from sinvbatch "
                     "order by sinvbatchid"_s) +
               table(u"select prefix, lastno from sequence order by sequenceid"_s);
    }
    std::unique_ptr<TStoreData> store() {
        models.push_back(std::make_unique<TStructDef>(sessionMv.get(), u"sinv"_s, QString(), QString(),
                                                      structtest::parse(orderForm())));
        return orderStore(*models.back());
    }
    void save(TStoreData& s) { hostSave(*session, s); }
    // A new document number, items pen (2 at 1.50) and ink (1 at 3); batches b1, b2 under pen and b3 under ink.
    static void fillOrder(TStoreData& s) {
        s.SubmitValue(u"docno"_s, 1, QString(), {}, 0, 0, 0);   // numbered when saved
        s.SubmitValue(u"amount"_s, 1, u"6.00"_s, {}, 0, 0, 0);
        const char* rows[][3] = {{"pen", "2", "1.50"}, {"ink", "1", "3"}};
        for (int r = 1; r <= 2; ++r) {
            s.SubmitValue(u"item"_s, r, QLatin1String(rows[r - 1][0]), {}, 0, 0, 0);
            s.SubmitValue(u"qty"_s, r, QLatin1String(rows[r - 1][1]), {}, 0, 0, 0);
            s.SubmitValue(u"rate"_s, r, QLatin1String(rows[r - 1][2]), {}, 0, 0, 0);
        }
        for (int b = 1; b <= 3; ++b) {
            const int parent = b < 3 ? 1 : 2;
            s.SubmitValue(u"batch"_s, b, u"b%1"_s.arg(b), {}, 0, 0, 0);
            s.SubmitValue(u"bqty"_s, b, u"1"_s, {}, 0, 0, 0);
            s.SetParentRowNo(u"batch"_s, b, parent);
            s.SetParentRowNo(u"bqty"_s, b, parent);
        }
    }
};

}  // namespace storetest
