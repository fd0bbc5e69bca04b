// A sale's life beyond its own tables on the PostgreSQL and MariaDB test servers: cancelling and
// deleting with the postings taken back, change history in both forms, attachments, tree links,
// replication packets read back into the same rows, the outbound queue, and a failure at any step
// of the host's transaction leaving every table as it was.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "PostingSupport.h"

using namespace Qt::StringLiterals;
using storetest::SaleFormParts;
using storetest::hostRun;
using storetest::SaleServer;

namespace {

// A field with this node is not stored, so the control, site-list and amendment fields below can
// be given values that steer a save without a column in the sale table.
const QString kNoSave = u"<a12>False</a12>"_s;

// Adds the side tables that some tests need to the shared sale fixture. A test creates just those
// it uses and can count on the rest being absent, which is how the failure test at the end makes
// its steps fail.
class Lifecycle : public SaleServer {
protected:
    // A side table created by a new test belongs in this list. The create statements have no "if
    // not exists", so a table left behind would make the next create fail.
    const QStringList extras{u"salehistory"_s, u"saledc2_image"_s, u"salepacc"_s, u"sendpkts"_s, u"outbound"_s,
                             u"mvrexchange"_s};
    void SetUp() override {
        SaleServer::SetUp();
        // Without a session there is nothing to set up, and the lines below would dereference
        // null.
        if (!session) return;
        // Dropping at the start as well as in TearDown clears what an interrupted run may have
        // left on the server.
        dropExtras();
        // Site numbers get three digits. The packet test depends on it twice: its packet dates end
        // in 001 and 003, and "*1000" is out of range.
        session->gf->LenMaxSiteNo = 3;
        QDir(dir.path()).mkpath(u"temp"_s);   // where stored files pass through
    }
    void TearDown() override {
        // The side tables go before the base class tears down. If SetUp never got as far as a
        // provider, the drop is skipped.
        if (mv) dropExtras();
        SaleServer::TearDown();
    }
    void dropExtras() {
        for (const QString& t : extras) exec(u"drop table if exists "_s + t);
    }
    // Column type for file contents, which the two servers name differently.
    QString blob() const { return pg() ? u"bytea"_s : u"longblob"_s; }
    // A null status marks a packet that still waits, and a superseded one gets 'abdn'. The packet
    // test counts rows by that column.
    void createPackets() {
        exec(u"create table sendpkts (pktdate varchar(40), tosite numeric(5,0), transid varchar(20), username "
             "varchar(30), action varchar(1), totransid varchar(20), recordid numeric(16,0), pktid varchar(20), "
             "status varchar(10))"_s);
    }
    // Saves as the host does. The rows and, on request, the history are written inside one host
    // transaction, so a failure in the history also undoes the rows. EndSave stands outside and is
    // reached only when the transaction went through, because an exception from hostRun leaves
    // this method first.
    void save(TStoreData& s, bool history = false) {
        hostRun(*session, map.get(), [&] {
            s.StoreTrans();
            if (history) s.PrepareHistoryDetails(false);
        });
        s.EndSave();
    }
    // Runs one step, such as a cancellation or a deletion, in a host transaction of its own. No
    // EndSave follows.
    void run(const std::function<void()>& step) { hostRun(*session, map.get(), step); }
    // Has no where clause, so it relies on the test keeping a single sale stored.
    double savedId() { return scalar(u"select saleid from sale"_s).toDouble(); }
    // Gives a new store filled from the database. Tests take a fresh one for a new step, so what
    // they check comes from the stored rows and not from values left in memory by the save before.
    std::unique_ptr<TStoreData> loaded(TStructDef& model) {
        auto s = sale(model);
        s->LoadTrans(savedId());
        return s;
    }
};

TEST_P(Lifecycle, CancellingAndDeletingTakeThePostingsBackOnce) {
    TStructDef& model = saleModel();
    auto s = sale(model);
    fillSale(*s);
    post(*s);

    auto c = loaded(model);
    run([&] { c->CancelTrans(u"wrong price"_s); });
    // pen 12 - 2, ink 1 - 1; the highest rates taken back are worked out again from the item rows,
    // which stay; the customer's amount and count go back to 0.
    const QStringList cancelled{u"ink|0|3"_s, u"pen|10|1.5"_s, u"C1|0|0|0"_s};
    EXPECT_EQ(masters(), cancelled);
    // The row itself stays and carries the cancel flag, the remark and the user.
    EXPECT_EQ(table(u"select cancel, cancelremarks, username from sale"_s), QStringList{u"T|wrong price|tester"_s});
    // CancelledTrans is set on the store that did the cancelling, while Cancelled, checked further
    // down, is what a later load reads from the row.
    EXPECT_TRUE(c->CancelledTrans);
    // The failed update of the item table is logged and not thrown, so the cancellation of the
    // sale still stands.
    EXPECT_TRUE(errorLog().contains(u"\\uStoreData\\CancelTrans - "_s));   // the item table has no cancel columns

    // A cancelled transaction cancelled again, then deleted: nothing is taken back a second time.
    auto again = loaded(model);
    EXPECT_TRUE(again->Cancelled);
    // The flag read by the load is what holds the postings back here. Taken back twice, pen would
    // go from 10 to 8 and ink from 0 to -1.
    run([&] { again->CancelTrans(u"twice"_s); });
    EXPECT_EQ(masters(), cancelled);
    auto d = loaded(model);
    // Deleting a cancelled sale still removes its rows, as the counts below show, but leaves the
    // masters alone.
    run([&] { d->DeleteTrans(); });
    EXPECT_EQ(masters(), cancelled);
    EXPECT_EQ(scalar(u"select count(*) as n from sale"_s), u"0");
    EXPECT_EQ(scalar(u"select count(*) as n from saledet"_s), u"0");
    EXPECT_TRUE(d->Deleted);
}

TEST_P(Lifecycle, DeletingRemovesTheTransactionItsHistoryAndAttachments) {
    QDir(dir.path()).mkpath(u"files"_s);
    dir.write(u"files/a.jpg"_s, "jpeg bytes");
    mv->CreateHistoryTable(u"salehistory"_s);
    exec(u"create table saledc2_image (recordid numeric(16,0), blobno numeric(5,0), filename varchar(100), img %1)"_s.arg(blob()));
    // The attachment field sits in the item grid and holds file names; the files themselves go to
    // the saledc2_image table created above.
    TStructDef& model = saleModel({.gridFields = structtest::fieldNode(u"dc2_image"_s, u"<a4>200</a4>"_s)});
    auto s = sale(model);
    // TrackChanges gives the save its one history row, and ImgPath is the folder in which a.jpg is
    // looked up. Both are needed for the two counts of 1 below.
    s->TrackChanges = true;
    s->ImgPath = dir.file(u"files/"_s);
    fillSale(*s);
    s->SubmitValue(u"dc2_image"_s, 1, u"a.jpg"_s, {}, 0, 0, 0);
    save(*s, true);
    EXPECT_EQ(scalar(u"select count(*) as n from saledc2_image"_s), u"1");
    EXPECT_EQ(scalar(u"select count(*) as n from salehistory"_s), u"1");

    auto d = loaded(model);
    // This store has neither TrackChanges nor ImgPath set, so removing the history and the
    // attachments does not depend on the settings used for saving. Unlike after a cancellation,
    // the item rows are gone too, and the highest rates therefore fall to 0 instead of staying at
    // 3 and 1.5.
    run([&] { d->DeleteTrans(); });
    for (const char* t : {"sale", "saledet", "saledc2_image", "salehistory"})
        EXPECT_EQ(scalar(u"select count(*) as n from "_s + QLatin1String(t)), u"0") << t;
    // The sale's postings are taken back: pen 12 - 2, ink 1 - 1, and no rate left to keep.
    EXPECT_EQ(masters(), (QStringList{u"ink|0|0"_s, u"pen|10|0"_s, u"C1|0|0|0"_s}));
}

// Walks a table of reasons that bar a deletion or a cancellation. A refused attempt must give the
// exact message and leave the stored rows as they were.
TEST_P(Lifecycle, DeleteAndCancelGuards) {
    TStructDef& model = saleModel({.headerFields = structtest::fieldNode(u"ok"_s, kNoSave) +
                                                   structtest::fieldNode(u"mvr_parentcontrol"_s, kNoSave)});
    auto s = sale(model);
    fillSale(*s);
    post(*s);
    // One snapshot serves all the cases, since none of them may change a row.
    const QStringList before = everything();
    struct Case {
        const char* name;
        // Runs after DeleteControl has been set to "ok", so a case can fill that field, name
        // another one or clear the control altogether.
        std::function<void(TStoreData&)> set;
        const char* deleting;     // the message, or "" when allowed
        const char* cancelling;
    } cases[] = {
        {"control T", [](TStoreData& t) { t.SubmitValue(u"ok"_s, 1, u"T"_s, {}, 0, 0, 0); }, "", ""},
        {"control F", [](TStoreData& t) { t.SubmitValue(u"ok"_s, 1, u"F"_s, {}, 0, 0, 0); },
         "Deleting this document is not allowed.", "Cancelling this document is not allowed."},
        {"control text", [](TStoreData& t) { t.SubmitValue(u"ok"_s, 1, u"Paid already"_s, {}, 0, 0, 0); },
         "Paid already", "Cancelling this document is not allowed."},
        {"control not in the form", [](TStoreData& t) { t.DeleteControl = u"nosuch"_s; }, "Invalid control field",
         "Invalid control field"},
        {"approved", [](TStoreData& t) {
             // With the control field cleared, the approval is what decides. It bars deleting but
             // not cancelling, hence the empty second message.
             t.DeleteControl.clear();
             t.Approval = 2;
             t.ApprovalNo = 1;
         }, "EntryDoc has been approved by higher authority. Cannot delete", ""},
        {"exported", [](TStoreData& t) {
             t.DeleteControl.clear();
             // The parent control bars both actions with the same message.
             t.SubmitValue(u"mvr_parentcontrol"_s, 1, u"2"_s, {}, 0, 0, 0);
         }, "Transaction has been exported. Cannot Delete/Cancel.", "Transaction has been exported. Cannot Delete/Cancel."},
        {"nothing loaded", [](TStoreData& t) {
             t.DeleteControl.clear();
             // A primary id of 0 means no stored sale is loaded, and the two actions word that
             // differently.
             t.PrimaryTableId = 0;
         }, "No stored transaction to delete", "No stored transaction to cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sale is loaded again for each of the two passes, because the case alters the store.
        for (const bool cancelling : {false, true}) {
            auto l = loaded(model);
            l->DeleteControl = u"ok"_s;
            c.set(*l);
            const QString expected = QLatin1String(cancelling ? c.cancelling : c.deleting);
            if (expected.isEmpty()) {
                if (!cancelling) {
                    // CanDeleteTrans gives the verdict without deleting anything; an empty string
                    // means allowed.
                    EXPECT_EQ(l->CanDeleteTrans(), QString());
                }
                continue;   // allowed: not run, the other cases need the stored sale
            }
            try {
                run([&] { cancelling ? l->CancelTrans(u"x"_s) : l->DeleteTrans(); });
                // ADD_FAILURE records the miss and carries on, so the remaining cases are still
                // checked.
                ADD_FAILURE() << "allowed";
            } catch (const EDatabaseError& e) {
                EXPECT_EQ(e.Message(), expected);
            }
            EXPECT_EQ(everything(), before);
        }
    }
    auto l = loaded(model);
    l->DeleteControl = u"ok"_s;
    l->SubmitValue(u"ok"_s, 1, u"F"_s, {}, 0, 0, 0);
    // CanDeleteTrans hands back the control field's own text, here F. DeleteTrans turns that F
    // into the "not allowed" message but shows a longer text such as "Paid already" as it is.
    EXPECT_EQ(l->CanDeleteTrans(), u"F");
    l->DataValidate = false;   // no guard runs
    // This has to come last: with validation off the sale really is deleted, although the control
    // field still says F.
    run([&] { l->DeleteTrans(); });
    EXPECT_EQ(scalar(u"select count(*) as n from sale"_s), u"0");
}

TEST_P(Lifecycle, HistoryRowsPerChangedField) {
    mv->CreateHistoryTable(u"salehistory"_s);
    // Values longer than the history's columns are cut to fit.
    exec(pg() ? u"alter table salehistory alter column newvalue type varchar(5)"_s
              : u"alter table salehistory modify newvalue varchar(5)"_s);
    // The text of this field decides whether a later save counts as an amendment: T and Yes do, No
    // does not.
    TStructDef& model = saleModel({.headerFields = structtest::fieldNode(u"TransAmended"_s, kNoSave)});
    // History needs two switches here: the model tracks all fields, and the store has TrackChanges
    // on.
    model.TrackAllFields = true;
    auto s = sale(model);
    s->TrackChanges = true;
    fillSale(*s);
    save(*s, true);
    const QString id = scalar(u"select saleid from sale"_s);
    // A new sale gets a single row, flagged newtrans and without a field name. Both id columns
    // hold the sale's id.
    EXPECT_EQ(table(u"select recordid, tablerecid, newtrans, fieldname from salehistory"_s),
              QStringList{id + u"|"_s + id + u"|t|"_s});

    auto l = loaded(model);
    l->TrackChanges = true;
    l->SubmitValue(u"TransAmended"_s, 1, u"T"_s, {}, 0, 0, 0);
    l->SubmitValue(u"cust"_s, 1, u"CUSTOMER-2"_s, {}, 0, 0, 0);
    l->SubmitValue(u"amount"_s, 1, u"6.000"_s, {}, 0, 0, 0);   // the same number: no entry
    l->DeleteRow(2, 2);                                         // ink 1 at 3
    save(*l, true);
    // The filter leaves out the row of the first save. The new customer is cut to the five
    // characters CUSTO, and the deleted item row gives one entry per field, with delflag t and the
    // same old and new value.
    EXPECT_EQ(table(u"select fieldname, rowno, delflag, oldvalue, newvalue, modno, transdeleted from salehistory "
                    "where fieldname is not null order by fieldname"_s),
              (QStringList{u"cust|0|f|C1|CUSTO|1|f"_s, u"item|2|t|ink|ink|1|f"_s, u"qty|2|t|1|1|1|f"_s,
                           u"rate|2|t|3|3|1|f"_s}));

    // Not amended: nothing is written; amended: the next modification number.
    auto a = loaded(model);
    a->TrackChanges = true;
    a->SubmitValue(u"cust"_s, 1, u"C3"_s, {}, 0, 0, 0);
    a->SubmitValue(u"TransAmended"_s, 1, u"No"_s, {}, 0, 0, 0);
    save(*a, true);
    // Five is the one row of the first save plus the four of the amendment. The save just made
    // added none.
    EXPECT_EQ(scalar(u"select count(*) as n from salehistory"_s), u"5");
    // The same store goes on after its save, so the old value logged next is C3 and not C1. The
    // unlogged save did change the sale, but it used up no modification number, and this one gets
    // 2.
    a->SubmitValue(u"cust"_s, 1, u"C4"_s, {}, 0, 0, 0);
    a->SubmitValue(u"TransAmended"_s, 1, u"Yes"_s, {}, 0, 0, 0);
    save(*a, true);
    EXPECT_EQ(table(u"select oldvalue, newvalue, modno from salehistory where fieldname = 'cust' and modno = 2"_s),
              QStringList{u"C3|C4|2"_s});
}

TEST_P(Lifecycle, HistoryMemoNewestFirstWithCancellation) {
    // In this form a sale has one history row, and its changes pile up as text in changedvalue.
    // The table is therefore created by hand with that column instead of through
    // CreateHistoryTable.
    exec(u"create table salehistory (recordid numeric(16,0), modno numeric(10,0), transdeleted varchar(5), "
         "blobno numeric(5,0), changedvalue %1)"_s.arg(pg() ? u"text"_s : u"longtext"_s));
    TStructDef& model = saleModel();
    model.TrackAllFields = true;
    auto s = sale(model);
    s->TrackChanges = true;
    fillSale(*s);
    // Mirrors the host's order for the memo form: store the rows, build the text, then write it,
    // all in one transaction. EndSave follows once that has succeeded.
    const auto saveMemo = [&](TStoreData& t) {
        t.tracklist->Clear();   // the host empties the text before each save
        hostRun(*session, map.get(), [&] {
            t.StoreTrans();
            t.MakeList(false);
            t.SaveHistoryToTable(false);
        });
        t.EndSave();
    };
    saveMemo(*s);
    auto l = loaded(model);
    l->TrackChanges = true;
    l->SubmitValue(u"cust"_s, 1, u"C2"_s, {}, 0, 0, 0);
    saveMemo(*l);
    EXPECT_EQ(scalar(u"select modno from salehistory"_s), u"2");
    // CancelTrans adds its own block to the memo, with no MakeList or SaveHistoryToTable call from
    // the test.
    run([&] { l->CancelTrans(u"gone"_s); });
    QStringList memo = scalar(u"select changedvalue from salehistory"_s).split(u"\r\n"_s);
    // Each block's header line is the date and user; compare the rest.
    for (QString& line : memo)
        if (line.endsWith(u",tester"_s)) line = u"<when>,tester"_s;
    // Three blocks, each opened by its date line: the cancellation with its remark, the customer
    // change from C1 to C2, and the creation of the sale. New text goes in front of the old.
    EXPECT_EQ(memo, (QStringList{u"<d>"_s, u"<when>,tester"_s, u"<cr>"_s, u"gone"_s, u"<d>"_s, u"<when>,tester"_s,
                                 u"<f>"_s, u"Cap,0,f"_s, u"<o>"_s, u"C1"_s, u"<n>"_s, u"C2"_s, u"<d>"_s,
                                 u"<when>,tester"_s, u"<nt>"_s}));
    // Still one row: the two saves took numbers 1 and 2, the cancellation took 3 and set
    // transdeleted.
    EXPECT_EQ(table(u"select modno, transdeleted from salehistory"_s), QStringList{u"3|t"_s});
}

TEST_P(Lifecycle, AttachmentsFollowTheFieldAndBadPathsAreRefused) {
    QDir(dir.path()).mkpath(u"files"_s);
    dir.write(u"files/a.jpg"_s, "jpeg bytes");
    dir.write(u"files/b.png"_s, "png bytes");
    // This file lies beside the attachment folder and does exist, so "../secret.jpg" is passed
    // over because of where it points and not because nothing is found.
    dir.write(u"secret.jpg"_s, "not for the database");
    exec(u"create table saledc2_image (recordid numeric(16,0), blobno numeric(5,0), filename varchar(100), img %1)"_s.arg(blob()));
    TStructDef& model = saleModel({.gridFields = structtest::fieldNode(u"dc2_image"_s, u"<a4>200</a4>"_s)});
    auto s = sale(model);
    s->ImgPath = dir.file(u"files/"_s);
    fillSale(*s);
    // A missing file and a name outside the folder are passed over; the list ends at an empty name.
    s->SubmitValue(u"dc2_image"_s, 1, u"a.jpg,b.png,missing.gif,../secret.jpg"_s, {}, 0, 0, 0);
    // The empty name ends this list before b.png. a.jpg is already named by row 1 and must not be
    // stored twice.
    s->SubmitValue(u"dc2_image"_s, 3, u"a.jpg,,b.png"_s, {}, 0, 0, 0);
    save(*s);
    const QString files = u"select filename from saledc2_image order by filename"_s;
    EXPECT_EQ(table(files), (QStringList{u"a.jpg"_s, u"b.png"_s}));
    // "png bytes" has nine characters, so a length of 9 shows that the content arrived whole.
    EXPECT_EQ(scalar(pg() ? u"select octet_length(img) as n from saledc2_image where filename = 'b.png'"_s
                          : u"select length(img) as n from saledc2_image where filename = 'b.png'"_s),
              u"9");

    // Row 1 keeps B.PNG (any case), row 3 is deleted: a.jpg named by no row is removed.
    auto l = loaded(model);
    l->ImgPath = dir.file(u"files/"_s);
    l->SubmitValue(u"dc2_image"_s, 1, u"B.PNG"_s, {}, 0, 0, 0);
    l->DeleteRow(2, 3);
    save(*l);
    // The stored name keeps its lower case: B.PNG was matched to the existing row.
    EXPECT_EQ(table(files), QStringList{u"b.png"_s});

    // A folder that is not there stops the save before anything is written.
    const QStringList before = everything();
    auto m = loaded(model);
    m->ImgPath = dir.file(u"nofolder/"_s);
    // The changed amount gives the save something to write, so the unchanged tables afterwards
    // mean something.
    m->SubmitValue(u"amount"_s, 1, u"1"_s, {}, 0, 0, 0);
    try {
        save(*m);
        ADD_FAILURE() << "saved";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Attachment folder %1 does not exist"_s.arg(dir.file(u"nofolder/"_s)));
    }
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(table(files), QStringList{u"b.png"_s});
}

TEST_P(Lifecycle, TreeLinksCopyTheParentsLinksOnce) {
    exec(u"create table salepacc (parent numeric(16,0), child numeric(16,0))"_s);
    // The seed is a small tree in which 20 lies under 10, and both nodes are also linked to
    // themselves.
    for (const char* row : {"10, 10", "10, 20", "20, 20"}) exec(u"insert into salepacc values ("_s + QLatin1String(row) + u")"_s);
    // The a17 entry in the form's header names the field that holds the parent's id.
    TStructDef& model = saleModel({.headerFields = structtest::fieldNode(u"pacc"_s, u"<a3>Numeric</a3>"_s + kNoSave),
                                   .header = u"<a17>pacc</a17>"_s});
    auto s = sale(model);
    fillSale(*s);
    // The sale is placed under 20. It receives a copy of the links that end at 20, one from 10 and
    // one from 20 itself, and no link to itself.
    s->SubmitValue(u"pacc"_s, 1, u"20"_s, {}, 0, 0, 0);
    save(*s);
    const QString id = scalar(u"select saleid from sale"_s);
    const QString links = u"select parent, child from salepacc order by child, parent"_s;
    // The expected order by child holds as long as the sale's id is above 20.
    const QStringList afterSave{u"10|10"_s, u"10|20"_s, u"20|20"_s, u"10|"_s + id, u"20|"_s + id};
    EXPECT_EQ(table(links), afterSave);

    auto l = loaded(model);
    l->SubmitValue(u"pacc"_s, 1, u"20"_s, {}, 0, 0, 0);
    save(*l);
    EXPECT_EQ(table(links), afterSave);   // saved again: no second copy

    // A link in which the sale is the parent. The deletion removes the links that lead to the sale
    // and leaves this one in place.
    exec(u"insert into salepacc values ("_s + id + u", 99)"_s);
    run([&] { l->DeleteTrans(); });
    EXPECT_EQ(table(links), (QStringList{u"10|10"_s, u"10|20"_s, u"20|20"_s, id + u"|99"_s}));
}

TEST_P(Lifecycle, PacketsReadBackIntoTheSameRows) {
    createPackets();
    TStructDef& model = saleModel({.headerFields = structtest::fieldNode(u"sendtosite"_s, kNoSave) +
                                                   structtest::fieldNode(u"mv_pktid"_s, kNoSave)});
    auto s = sale(model);
    // The sale is saved at site 2. The list below names 1, 2 and 3, and the saving site gets no
    // packet for itself.
    s->Setsiteno(2);
    fillSale(*s);
    s->SubmitValue(u"sendtosite"_s, 1, u"1,2,3"_s, {}, 0, 0, 0);
    s->SubmitValue(u"mv_pktid"_s, 1, u"P7"_s, {}, 0, 0, 0);
    save(*s);
    const QString id = scalar(u"select saleid from sale"_s);
    // A save is announced with action a, the packet id is taken from the form's field, and a
    // waiting packet has no status.
    EXPECT_EQ(table(u"select tosite, transid, username, action, totransid, recordid, pktid, status from sendpkts "
                    "order by tosite"_s),
              (QStringList{u"1|sale|tester|a|sale|"_s + id + u"|P7|"_s, u"3|sale|tester|a|sale|"_s + id + u"|P7|"_s}));
    // The packet date ends with the target site in three digits.
    EXPECT_EQ(scalar(u"select count(*) as n from sendpkts where (tosite = 1 and pktdate like '%001') or "
                     "(tosite = 3 and pktdate like '%003')"_s),
              u"2");

    // Each packet names a record that loads back into the rows that were saved.
    const QStringList saved = everything();
    for (const QString& rid : table(u"select recordid from sendpkts"_s)) {
        // The site list is not stored with the sale, so this store comes back without targets.
        auto r = sale(model);
        r->LoadTrans(rid.toDouble());
        EXPECT_EQ(r->GetFieldValue(u"cust"_s, 1), u"C1");
        EXPECT_EQ(r->GetRowCount(2), 3);
        EXPECT_EQ(r->GetFieldValue(u"item"_s, 3), u"cap");
        r->Setsiteno(2);
        save(*r);   // saved again as read: the same rows
        EXPECT_EQ(everything(), saved);
    }
    // Without a target list the saves above wrote no packet. A cancellation and a deletion
    // announce themselves, each superseding the packets still waiting for the same site.
    auto l = loaded(model);
    l->Setsiteno(2);
    // "*3" covers the sites up to 3. Less the saving site 2, that makes two packets for each
    // action.
    l->SubmitValue(u"sendtosite"_s, 1, u"*3"_s, {}, 0, 0, 0);
    run([&] { l->CancelTrans(u"x"_s); });
    run([&] { l->DeleteTrans(); });
    // Only the deletion still waits. The cancellation retired the two packets of the save, and the
    // deletion then retired the two of the cancellation.
    EXPECT_EQ(table(u"select action, count(*) as n from sendpkts where status is null group by action order by action"_s),
              (QStringList{u"d|2"_s}));
    EXPECT_EQ(table(u"select action, count(*) as n from sendpkts where status = 'abdn' group by action order by action"_s),
              (QStringList{u"a|2"_s, u"c|2"_s}));

    // "*N" beyond the largest site number, and a site that is not a number, write nothing.
    for (const char* sites : {"*1000", "1,x"}) {
        SCOPED_TRACE(sites);
        auto n = sale(model);
        fillSale(*n);
        n->SubmitValue(u"sendtosite"_s, 1, QLatin1String(sites), {}, 0, 0, 0);
        // The sale was deleted above, so a row left behind by the failed save would show up here.
        // In "1,x" the first site is valid, yet no packet for it may remain.
        const QStringList before = everything() + table(u"select action from sendpkts"_s);
        EXPECT_THROW(save(*n), Exception);
        EXPECT_EQ(everything() + table(u"select action from sendpkts"_s), before);
    }
}

TEST_P(Lifecycle, OutboundRowWaitsAndIsRefreshedUntilSent) {
    exec(pg() ? u"create table outbound (outboundid serial, transid varchar(20), recordid numeric(16,0), oaction "
                "varchar(5), username varchar(30), modifiedon timestamp, senton timestamp)"_s
              : u"create table outbound (outboundid integer auto_increment primary key, transid varchar(20), recordid "
                "numeric(16,0), oaction varchar(5), username varchar(30), modifiedon datetime, senton datetime)"_s);
    exec(u"create table mvrexchange (transid varchar(20), wqxinout varchar(1))"_s);
    // The exchange has to be set up before the store is made: IsInsertToOutbound is checked
    // straight after construction, before anything is saved.
    exec(u"insert into mvrexchange values ('sale', 'o')"_s);
    session->gf->mvrdataexchange = true;
    TStructDef& model = saleModel();
    auto s = sale(model);
    EXPECT_TRUE(s->IsInsertToOutbound);
    fillSale(*s);
    save(*s);
    const QString id = scalar(u"select saleid from sale"_s);
    const QString rows = u"select transid, recordid, username, senton from outbound order by outboundid"_s;
    EXPECT_EQ(table(rows), QStringList{u"sale|"_s + id + u"|tester|"_s});
    // Altering the user makes the refresh visible. The next save puts tester back into the waiting
    // row instead of adding a second one.
    exec(u"update outbound set username = 'other'"_s);
    auto l = loaded(model);
    save(*l);
    EXPECT_EQ(table(rows), QStringList{u"sale|"_s + id + u"|tester|"_s});
    EXPECT_EQ(scalar(u"select count(*) as n from outbound where modifiedon is not null"_s), u"1");

    // A value in senton marks the row as sent. The next save leaves it alone and queues a new one,
    // which gives two rows with one unsent.
    exec(u"update outbound set senton = modifiedon"_s);
    save(*l);
    EXPECT_EQ(scalar(u"select count(*) as n from outbound where senton is null"_s), u"1");
    EXPECT_EQ(scalar(u"select count(*) as n from outbound"_s), u"2");
    l->IsFromWqx = true;   // a save that came in through the exchange queues nothing
    const QString count = scalar(u"select count(*) as n from outbound"_s);
    save(*l);
    EXPECT_EQ(scalar(u"select count(*) as n from outbound"_s), count);
}

TEST_P(Lifecycle, AFailureAtAnyStepLeavesEveryTable) {
    // None of the tables the steps below need is made: each step fails when it is switched on.
    TStructDef& model = saleModel({.headerFields = structtest::fieldNode(u"sendtosite"_s, kNoSave) +
                                                   structtest::fieldNode(u"pacc"_s, u"<a3>Numeric</a3>"_s + kNoSave),
                                   .gridFields = structtest::fieldNode(u"dc2_image"_s, u"<a4>200</a4>"_s),
                                   .header = u"<a17>pacc</a17>"_s});
    exec(u"create table salepacc (parent numeric(16,0), child numeric(16,0))"_s);
    auto s = sale(model);
    fillSale(*s);
    save(*s);
    // The table was there for the first, successful save and goes now, so that the tree link case
    // meets a missing table.
    exec(u"drop table salepacc"_s);
    QDir(dir.path()).mkpath(u"files"_s);
    dir.write(u"files/a.jpg"_s, "jpeg bytes");
    const QStringList before = everything();
    struct Case {
        const char* step;
        // Switches on the one step that is to fail. The posting case needs no missing table, as
        // its quantity of 1000000 is what makes it fail.
        std::function<void(TStoreData&)> set;
    } cases[] = {
        {"posting", [](TStoreData& t) { t.SubmitValue(u"qty"_s, 1, u"1000000"_s, {}, 0, 0, 0); }},
        {"history", [](TStoreData& t) { t.TrackChanges = true; }},
        {"attachments",
         [this](TStoreData& t) {
             t.ImgPath = dir.file(u"files/"_s);
             t.SubmitValue(u"dc2_image"_s, 2, u"a.jpg"_s, {}, 0, 0, 0);
         }},
        {"tree links", [](TStoreData& t) { t.SubmitValue(u"pacc"_s, 1, u"20"_s, {}, 0, 0, 0); }},
        {"packets", [](TStoreData& t) { t.SubmitValue(u"sendtosite"_s, 1, u"1"_s, {}, 0, 0, 0); }},
        {"outbound", [](TStoreData& t) { t.IsInsertToOutbound = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        auto l = loaded(model);
        l->SubmitValue(u"amount"_s, 1, u"8"_s, {}, 0, 0, 0);    // written before the failing step
        l->SubmitValue(u"qty"_s, 2, u"4"_s, {}, 0, 0, 0);
        c.set(*l);
        // The history step is requested in all the cases, so that the one with TrackChanges on
        // gets to it.
        EXPECT_THROW(save(*l, true), Exception);
        // The snapshot is the same throughout, so a case that left something behind would also
        // show up in the ones after it.
        EXPECT_EQ(everything(), before);
    }
}

// TEST_P bodies do not run until the suite is instantiated; this line does it for the test
// servers.
PROVIDER_ON_SERVERS(Lifecycle);

}  // namespace
