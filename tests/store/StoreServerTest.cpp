// Saving and loading on the PostgreSQL and MariaDB test servers: an order with items and a batch
// sub-form saved new, loaded, edited and saved again; auto-numbers taken under the series lock,
// also by two processes at once; bad input that stops a save and leaves the stored transaction
// as it was; a prefix choice on a session killed half-way.
#include <gtest/gtest.h>

#include <QProcess>
#include <QScopeGuard>
#include <QSet>

#include "SessionFault.h"
#include "StoreServerSupport.h"
#include "ThinClientPeer.h"
#include "UParse.h"

using namespace Qt::StringLiterals;
using storetest::StoreServer;

namespace {

class Save : public StoreServer {};

TEST_P(Save, NewTransactionLoadEditAndSaveAgain) {
    auto s = store();
    fillOrder(*s);
    save(*s);
    const QString id = scalar(u"select sinvid from sinv"_s);
    EXPECT_EQ(scalar(u"select docno from sinv"_s), u"INV/00042");
    EXPECT_EQ(scalar(u"select createdby from sinv"_s), u"tester");
    EXPECT_EQ(scalar(u"select count(*) as n from sinv where createdon is not null and modifiedon is not null"_s), u"1");
    EXPECT_EQ(table(u"select sinvid, sinvdetrow, item, qty, rate from sinvdet order by sinvdetrow"_s),
              (QStringList{id + u"|1|pen|2|1.5"_s, id + u"|2|ink|1|3"_s}));
    const QString ink = scalar(u"select sinvdetid from sinvdet where item = 'ink'"_s);
    const QString pen = scalar(u"select sinvdetid from sinvdet where item = 'pen'"_s);
    EXPECT_EQ(table(u"select batch, parentrecordid, parentrow, sinvbatchrow from sinvbatch order by sinvbatchrow"_s),
              (QStringList{u"b1|"_s + pen + u"|1|1"_s, u"b2|"_s + pen + u"|1|2"_s, u"b3|"_s + ink + u"|2|3"_s}));
    EXPECT_EQ(scalar(u"select lastno from sequence"_s), u"43");

    auto l = store();
    l->LoadTrans(id.toDouble());
    EXPECT_EQ(l->GetFieldValue(u"docno"_s, 1), u"INV/00042");
    EXPECT_EQ(l->GetFieldValue(u"item"_s, 2), u"ink");
    EXPECT_EQ(l->GetFieldValue(u"rate"_s, 1), u"1.5");
    EXPECT_EQ(l->GetFieldRec(u"batch"_s, 3)->ParentRowNo, 2);
    EXPECT_EQ(l->GetRowCount(3), 3);
    EXPECT_EQ(l->CreatedBy, u"tester");
    EXPECT_EQ(l->PrimaryTableId, id.toDouble());
    EXPECT_TRUE(l->EntryDocLoaded);

    l->SubmitValue(u"qty"_s, 1, u"5"_s, {}, 0, 0, 0);
    l->DeleteRow(2, 2);
    l->AddGridRow(2);
    l->SubmitValue(u"item"_s, 2, u"cap"_s, {}, 0, 0, 0);
    save(*l);
    EXPECT_EQ(table(u"select sinvdetid, item, qty from sinvdet order by sinvdetrow"_s),
              (QStringList{pen + u"|pen|5"_s, scalar(u"select sinvdetid from sinvdet where item = 'cap'"_s) + u"|cap|0"_s}));
    EXPECT_EQ(table(u"select batch from sinvbatch order by sinvbatchrow"_s), (QStringList{u"b1"_s, u"b2"_s}));
    EXPECT_EQ(scalar(u"select count(*) as n from sinv"_s), u"1");
    EXPECT_EQ(scalar(u"select docno from sinv"_s), u"INV/00042");
    EXPECT_EQ(scalar(u"select lastno from sequence"_s), u"43");

    // The same data saved again changes nothing.
    const QStringList before = snapshot();
    save(*l);
    EXPECT_EQ(snapshot(), before);
}

TEST_P(Save, TheWebLoaderReadsWhatTheLoaderReads) {
    auto s = store();
    fillOrder(*s);
    save(*s);
    const double id = scalar(u"select sinvid from sinv"_s).toDouble();
    auto l = store();
    l->LoadTrans(id);
    auto w = store();
    w->LoadTransForWeb(id);
    const struct {
        const char* field;
        int rows;
    } fields[] = {{"docno", 1}, {"amount", 1}, {"item", 2}, {"qty", 2}, {"rate", 2}, {"batch", 3}, {"bqty", 3}};
    for (const auto& f : fields)
        for (int r = 1; r <= f.rows; ++r) {
            SCOPED_TRACE(std::string(f.field) + " row " + std::to_string(r));
            EXPECT_EQ(w->GetFieldValue(QLatin1String(f.field), r), l->GetFieldValue(QLatin1String(f.field), r));
            EXPECT_FALSE(w->GetFieldValue(QLatin1String(f.field), r).isEmpty());
            EXPECT_EQ(w->GetFieldRec(QLatin1String(f.field), r)->RecordId, l->GetFieldRec(QLatin1String(f.field), r)->RecordId);
        }
    EXPECT_EQ(w->RecordIdList.toQStringList(), l->RecordIdList.toQStringList());
    EXPECT_EQ(w->PrimaryTableId, id);
    EXPECT_EQ(w->CreatedBy, u"tester");
    for (int frame : {1, 2, 3}) EXPECT_EQ(w->RowCountForWeb(frame), 1) << frame;

    // An order without batches: the sub-form has no row, and a second load starts afresh. Every
    // value loaded is a variable of the store's expression parser, a grid's the last row's.
    exec(u"delete from sinvbatch"_s);
    TEVAL parser(sessionMv.get());
    w->Parser = &parser;
    w->LoadTransForWeb(id);
    EXPECT_EQ(parser.GetVarValue(u"docno"_s), u"INV/00042"_s);
    EXPECT_EQ(parser.GetVarValue(u"amount"_s), u"6"_s);
    EXPECT_EQ(parser.GetVarValue(u"item"_s), u"ink"_s);
    EXPECT_EQ(w->RowCountForWeb(2), 1);
    EXPECT_EQ(w->RowCountForWeb(3), 0);
    EXPECT_EQ(w->GetFieldValue(u"batch"_s, 1), QString());
    EXPECT_EQ(w->GetFieldValue(u"item"_s, 2), u"ink");
    // A record that is not there is an improper transaction, as for the loader.
    EXPECT_THROW(w->LoadTransForWeb(id + 1000), EDatabaseError);
}

TEST_P(Save, APrimaryTableLoadedAfterAnotherIsFoundByItsOwnId) {
    // Frame 1 stores nothing, so the loader takes the item table first (with the header's columns)
    // and joins it to the primary table on the primary's id: only the rows of the transaction asked
    // for load. The web loader, which takes the tables frame by frame, loads the same rows. On
    // MariaDB, whose table names are case-sensitive here, the joined table is named as stored.
    const QString num = pg() ? u"numeric"_s : u"decimal"_s;
    const QString stamp = pg() ? u"timestamp"_s : u"datetime"_s;
    exec(u"alter table sinvdet add sourceid %1(15,0), add mapname varchar(30), add cancel varchar(1), "
         "add cancelremarks varchar(100), add createdon %2, add createdby varchar(30), add modifiedon %2, "
         "add username varchar(30), add siteno %1(5,0)"_s.arg(num, stamp));
    exec(u"insert into sinv (sinvid, sourceid, docno) values (1001, 0, 'A'), (1002, 0, 'B')"_s);
    exec(u"insert into sinvdet (sinvdetid, sinvid, sinvdetrow, item, sourceid, createdby) values "
         "(2001, 1001, 1, 'x', 0, 'ann'), (2002, 1001, 2, 'y', 0, 'ann'), (2003, 1002, 1, 'z', 0, 'bob')"_s);
    models.push_back(std::make_unique<TStructDef>(
        sessionMv.get(), u"sinv"_s, QString(), QString(),
        structtest::parse(structtest::doc(structtest::frameNode(1, u"sinv"_s) +
                                          structtest::fieldNode(u"branch"_s, u"<a12>False</a12>"_s) +
                                          structtest::frameNode(2, u"sinvdet"_s, true) + structtest::fieldNode(u"item"_s)))));
    auto s = storetest::orderStore(*models.back());
    const struct {
        double id;
        QStringList items;
        QString createdBy;
    } cases[] = {{1001, {u"x"_s, u"y"_s}, u"ann"_s}, {1002, {u"z"_s}, u"bob"_s}};
    for (const auto& c : cases)
        for (const bool web : {false, true}) {
            SCOPED_TRACE((web ? "web " : "") + std::to_string(int(c.id)));
            if (web) s->LoadTransForWeb(c.id);
            else s->LoadTrans(c.id);
            QStringList items;
            for (int r = 1; r <= c.items.size() + 1; ++r) items << s->GetFieldValue(u"item"_s, r);
            EXPECT_EQ(items, c.items + QStringList{QString()});
            if (!web) {
                EXPECT_EQ(s->CreatedBy, c.createdBy);   // the header's columns of the first table
            }
        }
    EXPECT_EQ(s->GetFieldRec(u"item"_s, 1)->RecordId, 2003);
}

TEST_P(Save, AChildTransactionIsStoredUnderItsSourceAndLoadedThroughIt) {
    auto s = store();
    fillOrder(*s);
    const QString name = session->Connection->ConnectionName;
    session->StartTransaction(name);
    s->StoreChildTrans(u"map'1"_s, 555, 777);
    session->Commit(name);
    s->EndSave();
    EXPECT_EQ(table(u"select mapname, sourceid, docno from sinv"_s), QStringList{u"map'1|555|INV/00042"_s});
    // The source is the save's only: the store forgets it afterwards.
    EXPECT_EQ(s->MapName, QString());
    EXPECT_EQ(s->SourceId, 0);
    EXPECT_EQ(s->SourcePrimaryId, 0);

    auto l = store();
    l->ChildTrans = true;
    l->LoadChildTrans(u"map'1"_s, 555);
    EXPECT_EQ(l->PrimaryTableId, scalar(u"select sinvid from sinv"_s).toDouble());
    EXPECT_EQ(l->GetFieldValue(u"docno"_s, 1), u"INV/00042");
    EXPECT_EQ(l->GetFieldValue(u"batch"_s, 3), u"b3");
    EXPECT_EQ(l->MapName, QString());
    EXPECT_EQ(l->ChildDoc, u"F");
    EXPECT_EQ(l->PublicSourceId, 555);
    // Another map name of the same source finds no child; the store is left as a load leaves it.
    auto none = store();
    none->ChildTrans = true;
    none->LoadChildTrans(u"map2"_s, 555);
    EXPECT_EQ(none->GetFieldValue(u"docno"_s, 1), QString());

    // A failed save forgets the source as well.
    auto bad = store();
    fillOrder(*bad);
    bad->SubmitValue(u"item"_s, 1, u"far too long for the column"_s, {}, 0, 0, 0);
    session->StartTransaction(name);
    EXPECT_THROW(bad->StoreChildTrans(u"map3"_s, 556, 778), Exception);
    session->RollBack(name);
    EXPECT_EQ(bad->MapName, QString());
    EXPECT_EQ(bad->SourceId, 0);
    EXPECT_EQ(scalar(u"select count(*) as n from sinv"_s), u"1");
}

TEST_P(Save, ANumberStoredMeanwhileIsReplacedBeforeThePost) {
    // Another record already carries the next number: the save takes the one after it.
    exec(u"insert into sinv (sinvid, docno) values (1, 'INV/00042')"_s);
    auto s = store();
    fillOrder(*s);
    save(*s);
    EXPECT_EQ(table(u"select docno from sinv order by docno"_s), (QStringList{u"INV/00042"_s, u"INV/00043"_s}));
    EXPECT_EQ(scalar(u"select lastno from sequence"_s), u"44");

    // Nine numbers in a row taken: the tenth pass gives up, whatever it finds, and nothing of
    // the save is stored.
    for (const char* t : {"sinv", "sinvdet", "sinvbatch"}) exec(u"delete from "_s + QLatin1String(t));
    exec(u"update sequence set lastno = 42"_s);
    for (int n = 42; n <= 50; ++n)
        exec(u"insert into sinv (sinvid, docno) values (%1, 'INV/000%2')"_s.arg(n).arg(n));
    auto t = store();
    fillOrder(*t);
    EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { save(*t); }), u"Unable to get unique number. Please Save again");
    EXPECT_EQ(scalar(u"select count(*) as n from sinv"_s), u"9");
    EXPECT_EQ(scalar(u"select count(*) as n from sinvdet"_s), u"0");
    EXPECT_EQ(scalar(u"select lastno from sequence"_s), u"42");
    // Saved again once the numbers are free, the order takes the first of them.
    exec(u"delete from sinv where docno <> 'INV/00042'"_s);
    auto u = store();
    fillOrder(*u);
    save(*u);
    EXPECT_EQ(table(u"select docno from sinv order by docno"_s), (QStringList{u"INV/00042"_s, u"INV/00043"_s}));
}

TEST_P(Save, LoadedTransactionWithParentRowsSavesInPlace) {
    auto s = store();
    fillOrder(*s);
    save(*s);
    const QString id = scalar(u"select sinvid from sinv"_s);
    auto l = store();
    l->ParentRowDefined = u"t"_s;
    l->LoadTrans(id.toDouble());
    EXPECT_EQ(l->GetFieldRec(u"batch"_s, 3)->ParentRowNo, 2);
    const QStringList before = snapshot();
    save(*l);
    EXPECT_EQ(snapshot(), before);
}

TEST_P(Save, BadInputStopsTheSaveAndLeavesTheTransaction) {
    auto s = store();
    fillOrder(*s);
    save(*s);
    const double id = scalar(u"select sinvid from sinv"_s).toDouble();
    const QStringList before = snapshot();
    struct Case {
        const char* name;
        std::function<void(TStoreData&)> change;
        QString message;   // empty: the database's own message
    } cases[] = {
        {"unknown field", [](TStoreData& t) { t.SetFieldValue(u"nosuch"_s, u"c"_s, u"sinv"_s, u"x"_s, {}, 1, 0, 0, 1, 0, false); }, {}},
        {"value too long for its column", [](TStoreData& t) { t.SubmitValue(u"item"_s, 1, QString(40, u'x'), {}, 0, 0, 0); }, {}},
        {"number that does not fit", [](TStoreData& t) { t.SubmitValue(u"qty"_s, 1, u"123456789012345"_s, {}, 0, 0, 0); }, {}},
        {"sub-form row of a missing parent row",
         [](TStoreData& t) {
             t.SubmitValue(u"batch"_s, 4, u"b9"_s, {}, 0, 0, 0);
             t.SetParentRowNo(u"batch"_s, 4, 7);
         },
         u"ParentRecordId improper"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = store();
        l->LoadTrans(id);
        l->SubmitValue(u"rate"_s, 2, u"99"_s, {}, 0, 0, 0);   // a change written before the failing one
        c.change(*l);
        try {
            save(*l);
            ADD_FAILURE() << "saved";
        } catch (const Exception& e) {
            if (!c.message.isEmpty()) {
                EXPECT_EQ(e.Message(), c.message);
            }
            EXPECT_FALSE(e.Message().isEmpty());
        }
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_P(Save, FailedNewSaveLeavesNoRowAndNoNumber) {
    auto s = store();
    fillOrder(*s);
    s->SubmitValue(u"item"_s, 2, QString(40, u'x'), {}, 0, 0, 0);
    EXPECT_THROW(save(*s), Exception);
    EXPECT_EQ(scalar(u"select count(*) as n from sinv"_s), u"0");
    EXPECT_EQ(scalar(u"select count(*) as n from sinvdet"_s), u"0");
    EXPECT_EQ(scalar(u"select lastno from sequence"_s), u"42");
}

TEST_P(Save, AFailedLongSaveLeavesNothingOfItselfAndTheSessionSavesAgain) {
    // Row 500 of 600 does not fit its column.
    const auto fill = [](TStoreData& s, bool bad) {
        s.SubmitValue(u"docno"_s, 1, QString(), {}, 0, 0, 0);
        for (int r = 1; r <= 600; ++r) {
            s.SubmitValue(u"item"_s, r, bad && r == 500 ? QString(40, u'x') : u"i%1"_s.arg(r), {}, 0, 0, 0);
            s.SubmitValue(u"qty"_s, r, u"1"_s, {}, 0, 0, 0);
        }
    };
    const QString name = session->Connection->ConnectionName;
    auto f = store();
    fill(*f, true);
    session->StartTransaction(name);
    EXPECT_THROW(f->StoreTrans(), Exception);
    if (!pg()) {
        // A failed statement leaves a MariaDB transaction usable, with the rows before it: the host rolls back.
        session->RollBack(name);
        EXPECT_EQ(scalar(u"select count(*) as n from sinvdet"_s), u"0");
        session->StartTransaction(name);
    }
    // On PostgreSQL the save goes on in the same transaction, which holds nothing of the failed one.
    auto s = store();
    fill(*s, false);
    s->StoreTrans();
    session->Commit(name);
    s->EndSave();
    EXPECT_EQ(table(u"select docno from sinv"_s), QStringList{u"INV/00042"_s});
    EXPECT_EQ(scalar(u"select count(*) as n from sinvdet, sinv where sinvdet.sinvid = sinv.sinvid"_s), u"600");
    EXPECT_EQ(scalar(u"select count(*) as n from sinvdet"_s), u"600");
    EXPECT_EQ(scalar(u"select lastno from sequence"_s), u"43");
}

TEST_P(Save, NewRecordsTakeConsecutiveIdsAndTheStoredCounterFollowsThem) {
    TConnection& c = *session->Connection;
    const auto stored = [&] {
        return scalar(u"select lastnumber from connectinfo where connectno = %1"_s.arg(c.ConnectNo)).toDouble();
    };
    // A failed save: its ids stay spent in the session, the stored counter goes back with the rest.
    const double before = stored();
    auto f = store();
    fillOrder(*f);
    f->SubmitValue(u"item"_s, 2, QString(40, u'x'), {}, 0, 0, 0);
    EXPECT_THROW(save(*f), Exception);
    EXPECT_EQ(stored(), before);
    const double spent = c.LastNo;
    EXPECT_GT(spent, before);

    auto s = store();
    fillOrder(*s);
    save(*s);
    // One id per record, in the order the records are written: header, items, batches.
    const double first = scalar(u"select sinvid from sinv"_s).toDouble();
    QStringList ids = table(u"select sinvdetid from sinvdet order by sinvdetrow"_s) +
                      table(u"select sinvbatchid from sinvbatch order by sinvbatchrow"_s);
    QStringList expected;
    for (int i = 1; i <= 5; ++i) expected << QString::number(first + i, 'f', 0);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(c.LastNo, spent + 6);
    EXPECT_EQ(stored(), c.LastNo);

    // Ids taken outside a save are stored one by one as before.
    const double next = session->Gen_id(&c);
    EXPECT_EQ(next, first + 6);
    EXPECT_EQ(stored(), spent + 7);
}

TEST_P(Save, APrefixChoiceOnAKilledSessionChangesNoSeries) {
    auto s = store();
    exec(u"insert into sequence values (2, 'SO-', 'sinv', 'docno', 'F', '', '', 7, 3)"_s);
    const QStringList before = table(u"select prefix, activesequence from sequence order by sequenceid"_s);
    {
        // The old series is switched off; the session ends as the new one is switched on.
        SessionFault fault(*session, pg() ? testsupport::postgresServer() : testsupport::mariadbServer(), pg(),
                           SessionFault::Kind::Kill, 2);
        const QString error = testsupport::errorMessageOf<Exception>([&] { s->SetPrefix(QString(), u"docno"_s, u"SO-"_s); });
        ASSERT_TRUE(fault.Fired()) << error.toStdString();
        EXPECT_TRUE(error.startsWith(u"The database connection was lost and the transaction was rolled back"_s))
            << error.toStdString();
    }
    EXPECT_FALSE(session->InTransaction());
    EXPECT_EQ(table(u"select prefix, activesequence from sequence order by sequenceid"_s), before);
    EXPECT_EQ(scalar(u"select count(*) as n from usersequence"_s), u"0");
    s->SetPrefix(QString(), u"docno"_s, u"SO-"_s);
    EXPECT_EQ(table(u"select prefix, activesequence from sequence order by sequenceid"_s),
              (QStringList{u"INV/|F"_s, u"SO-|T"_s}));
    EXPECT_EQ(scalar(u"select prefix from usersequence where uname = 'tester'"_s), u"SO-");
}

TEST_P(Save, AutoNumberSeries) {
    auto s = store();
    EXPECT_EQ(s->GetLastNo(u"docno"_s, true), u"INV/00042");
    EXPECT_EQ(s->GetLastNo(u"DOCNO"_s, true), u"INV/00042");
    EXPECT_EQ(scalar(u"select lastno from sequence"_s), u"42");
    EXPECT_EQ(s->GetLastNo(u"docno"_s, false), u"INV/00042");
    EXPECT_EQ(s->GetLastNo(u"docno"_s, false), u"INV/00043");
    EXPECT_EQ(s->GetLastNo(u"nosuch"_s, false), QString());

    // A user's own prefix wins over the active series, and choosing it makes it active.
    exec(u"insert into sequence values (2, 'SO-', 'sinv', 'docno', 'F', '', '', 7, 3)"_s);
    s->SetPrefix(QString(), u"docno"_s, u"SO-"_s);
    EXPECT_EQ(table(u"select prefix, activesequence from sequence order by sequenceid"_s),
              (QStringList{u"INV/|F"_s, u"SO-|T"_s}));
    EXPECT_EQ(scalar(u"select prefix from usersequence where uname = 'tester'"_s), u"SO-");
    EXPECT_EQ(s->GetUserActivePrefix(u"sinv"_s, u"docno"_s), u"SO-");
    EXPECT_EQ(s->GetLastNo(u"docno"_s, false), u"SO-007");
    exec(u"update sequence set activesequence = 'T' where prefix = 'INV/'"_s);
    EXPECT_EQ(s->GetLastNo(u"docno"_s, false), u"SO-008");
    s->SetPrefix(QString(), u"docno"_s, u"INV/"_s);
    EXPECT_EQ(scalar(u"select count(*) as n from usersequence"_s), u"1");
    EXPECT_EQ(s->GetLastNo(u"docno"_s, false), u"INV/00044");

    // A thin-client session sends the choice to its server and writes no table itself.
    {
        ThinClientPeer peer;
        QStringList answers{QString(), u"<error>no such series</error>"_s};
        peer.answerQvs([&](const ThinClientPeer::QvsCall&) -> std::optional<QString> {
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
        TGeneralFunctions& g = *session->gf;
        g.RemoteLogin = true;
        g.dataURL = g.structURL = peer.qvsHost();
        const auto local = qScopeGuard([&g] { g.RemoteLogin = false; });
        const QStringList before = table(u"select prefix, activesequence from sequence order by sequenceid"_s);
        s->SetPrefix(QString(), u"DocNo"_s, u"SO-"_s);
        ASSERT_EQ(peer.qvsCalls().size(), 1);
        EXPECT_EQ(peer.qvsCalls()[0].operation, u"SetPrefix"_s);
        const QString sent = peer.qvsRequests().value(0);
        for (const char* attr : {"transid=\"sinv\"", "fieldname=\"docno\"", "prefix=\"SO-\""})
            EXPECT_TRUE(sent.contains(QLatin1String(attr))) << sent.toStdString();
        EXPECT_EQ(table(u"select prefix, activesequence from sequence order by sequenceid"_s), before);
        EXPECT_EQ(scalar(u"select count(*) as n from usersequence"_s), u"1");
        EXPECT_THROW(s->SetPrefix(QString(), u"docno"_s, u"X-"_s), Exception);
    }

    // Excluded fields keep the typed value.
    s->NoAutoGen(u"docno"_s);
    s->NoAutoGen(u"nosuch"_s);
    EXPECT_EQ(s->NoAutoGenStr, u";docno;");
    s->RemoveNoAutoGen(u"docno"_s);
    EXPECT_EQ(s->NoAutoGenStr, u";");
}

TEST_P(Save, DynamicPrefixSeriesIsCreatedOnFirstUse) {
    exec(u"update sequence set prefixfield = 'branch'"_s);
    auto s = store();
    s->SubmitValue(u"branch"_s, 1, u":branch,100,4"_s, {}, 0, 0, 0);
    // The prefix spec names a field of the form: its value is the prefix.
    s->SubmitValue(u"branch"_s, 1, u":wh,100,4"_s, {}, 0, 0, 0);
    s->SubmitValue(u"wh"_s, 1, u"HQ"_s, {}, 0, 0, 0);
    EXPECT_EQ(s->GetLastNo(u"docno"_s, true), u"HQ0100");
    EXPECT_EQ(scalar(u"select count(*) as n from sequence"_s), u"1");
    const auto number = [&] {
        session->StartTransaction(session->Connection->ConnectionName);
        const QString n = s->GetLastNo(u"docno"_s, false);
        session->Commit(session->Connection->ConnectionName);
        return n;
    };
    EXPECT_EQ(number(), u"HQ0100");
    EXPECT_EQ(number(), u"HQ0101");
    EXPECT_EQ(table(u"select prefix, activesequence, description, lastno, noofdigits from sequence where prefix = 'HQ'"_s),
              QStringList{u"HQ|F|~dynamic prefix|102|4"_s});
    // A name that is no field of the form is the prefix itself; a plain value serves one counter.
    s->SubmitValue(u"branch"_s, 1, u":X9"_s, {}, 0, 0, 0);
    EXPECT_EQ(number(), u"X900001");
    s->SubmitValue(u"branch"_s, 1, u"BR1"_s, {}, 0, 0, 0);
    EXPECT_EQ(number(), u"BR100042");
    s->SubmitValue(u"branch"_s, 1, QString(), {}, 0, 0, 0);
    EXPECT_EQ(number(), u"00043");
}

TEST_P(Save, TwoProcessesNeverShareANumber) {
    const QString form = dir.file(u"form.xml"_s);
    dir.write(u"form.xml"_s, storetest::orderForm().toUtf8());
    QList<QProcess*> runs;
    for (int p = 0; p < 2; ++p) {
        auto* proc = new QProcess;
        proc->start(QStringLiteral(RIVLET_STORESAVE), {dir.path(), form, u"12"_s});
        runs << proc;
    }
    QStringList numbers;
    for (QProcess* proc : runs) {
        ASSERT_TRUE(proc->waitForFinished(120000));
        EXPECT_EQ(proc->exitCode(), 0) << proc->readAllStandardError().toStdString();
        numbers += QString::fromUtf8(proc->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        delete proc;
    }
    EXPECT_EQ(numbers.size(), 24);
    EXPECT_EQ(QSet<QString>(numbers.begin(), numbers.end()).size(), 24);
    EXPECT_EQ(scalar(u"select count(distinct docno) as n from sinv"_s), u"24");
    EXPECT_EQ(scalar(u"select lastno from sequence"_s), u"66");
}

PROVIDER_ON_SERVERS(Save);

}  // namespace
