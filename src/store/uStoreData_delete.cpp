// TStoreData: deleting a stored transaction (every table of the form loses its rows) and
// cancelling one (its record is marked cancelled), under the delete-control, approval and export
// guards, with the reversal of the master-data postings, tree links, attachments, the cancel
// history and the replication packets. The caller owns the database transaction.
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "uDBManager.h"
#include "uIdentifier.h"
#include "uMDMap.h"
#include "uStoreData.h"
#include "uXDS.h"

namespace {

// Record ids are held as doubles; FloatToStr turns a whole id such as 1204 into "1204", which can
// go straight into a where clause.
QString idText(double v) { return FloatToStr(v); }

}  // namespace

// Asks the delete control field of row 1 without throwing: an empty result means the deletion may
// go ahead, and other text is the reason to show. Unlike deleteGuards it looks at neither the
// approval nor the export state, so an empty result here does not promise that DeleteTrans will
// pass.
QString TStoreData::CanDeleteTrans() {
    if (DeleteControl.isEmpty()) return QString();
    const pFieldRec e = GetFieldRec(DeleteControl, 1);
    if (!e) return QStringLiteral("Invalid value in delete control field");
    return e->Value.toLower() == u"t" ? QString() : e->Value;
}

// Throws on the first rule that forbids the operation and returns quietly otherwise. Both callers
// run it before their first write, so a refusal leaves the tables untouched.
void TStoreData::deleteGuards(bool cancelling) {
    // Without a stored record the statements below would address record 0.
    if (PrimaryTableId == 0)
        throw EDatabaseError(cancelling ? QStringLiteral("No stored transaction to cancel")
                                        : QStringLiteral("No stored transaction to delete"));
    // With DataValidate off, only the check for a stored record applies; approval, control field
    // and export state are all skipped, and ParentControl keeps its earlier value.
    if (!DataValidate) return;
    if (!cancelling && Approval > ApprovalNo)
        throw EDatabaseError(QStringLiteral("EntryDoc has been approved by higher authority. Cannot delete"));
    if (!DeleteControl.isEmpty()) {
        if (!cancelling) trace(QStringLiteral("Validating Delete Control ") + DeleteControl);
        const pFieldRec c = GetFieldRec(DeleteControl, 1);
        if (!c) throw EDatabaseError(QStringLiteral("Invalid control field"));
        // The control value doubles as the message. "t" in either case permits; for a deletion "f"
        // gives the standard refusal and other text is thrown as written, so "Period closed"
        // reaches the user. A cancellation answers everything but "t" with its own fixed text, so
        // the two lines after that test only matter for deletions.
        const QString v = c->Value.toLower();
        if (cancelling && v != u"t") throw EDatabaseError(QStringLiteral("Cancelling this document is not allowed."));
        if (v == u"f") throw EDatabaseError(QStringLiteral("Deleting this document is not allowed."));
        if (v != u"t") throw EDatabaseError(c->Value);
    }
    if (const pFieldRec pc = GetFieldRec(QStringLiteral("mvr_parentcontrol"), 1)) ParentControl = StrToInt(pc->Value);
    // The export block spares child transactions. ParentControl may have just been loaded from the
    // form, so this test has to follow that line.
    if (PrimaryTableId > 0 && ParentControl == 2 && !ChildTrans)
        throw EDatabaseError(QStringLiteral("Transaction has been exported. Cannot Delete/Cancel."));
}

void TStoreData::DeleteTrans() {
    NewTrans = false;
    trace(QStringLiteral(">>Deleting transaction ") + fTransType + QStringLiteral(" Record ") + idText(PrimaryTableId));
    deleteGuards(false);
    // Every table of the form, once, from the last field's table to the first.
    TableName.clear();
    QString done;
    // The same condition serves every table: the key column is named after the primary table,
    // without the schema prefix. With primary table "ord" and id 1204 it reads "ordid=1204".
    const QString where = fPrimaryTableName + QStringLiteral("id=") + idText(PrimaryTableId);
    for (auto it = structdef->flds.rbegin(); it != structdef->flds.rend(); ++it) {
        const pFld f = it->get();
        if (f->Tablename.isEmpty()) continue;
        const QString t = fCompanyName + f->Tablename;
        // This shortcut skips neighbouring fields of one table; the list in done catches a table
        // that turns up again further on.
        if (t == TableName) continue;
        TableName = t;
        // The commas on both sides keep one name from matching inside another: with ",orders," in
        // done, ",ord," is still not found and that table gets its own delete.
        const QString key = u',' + t.toLower() + u',';
        if (done.contains(key)) continue;
        RequireIdentifier(t, QStringLiteral("table"));
        work->DeleteRecord(t, where);
        done += key;
    }
    // DeleteImages works from the field values in the buffer and removes names that were dropped
    // from them; removeKeptRows then clears by record id whatever attachments are left.
    DeleteImages();
    removeKeptRows();
    if (!structdef->treetables.isEmpty()) UpdateTreeLinks(QStringLiteral("del"));
    // A cancelled transaction's postings were taken back when it was cancelled.
    if (MDMap && !Cancelled && !CancelledTrans) {
        bindPosting(false);
        MDMap->Submit(fTransType, true);
    }
    // Reached only when no earlier step threw, so a failed deletion does not set the flag.
    Deleted = true;
    if (HasSendToSite) SendToSites(DelTran);
}

void TStoreData::removeKeptRows() {
    // The stored attachments and the change history of a deleted transaction go with it: the
    // attachment values still name every file, and nothing else would ever remove those rows.
    TMvProvider& mv = *structdef->mvprovider;
    const QString where = QStringLiteral(" where recordid = ") + FloatToStr(LastSavedRecordId);
    QStringList tables;
    // This is the same condition under which DeleteImages does its work: when the files stay in
    // their own folder, there are no attachment tables to clear. Fields marked "i" are left out
    // here as they are there.
    if (MvrImagePath.isEmpty() && !structdef->HasImgPath)
        for (int i = 0; i < structdef->ImgFldList.Count(); ++i)
            if (structdef->ImgFldList.ValueFromIndex(i) != u"i")
                tables << fCompanyName + fTransType + structdef->ImgFldList.Names(i);
    tables << historyTable();
    for (const QString& t : tables) {
        RequireIdentifier(t, QStringLiteral("table"));
        // A table in which no recordid column is found is passed over, so a form without a history
        // table can still be deleted.
        if (mv.FieldFound(QStringLiteral("recordid"), t))
            mv.ExecSQL(QStringLiteral("delete from ") + t + where, QString(), QString(), false);
    }
}

void TStoreData::CancelTrans(const QString& Rem) {
    trace(QStringLiteral(">>Writing to database tables ") + fTransType + QStringLiteral(" record ") +
          idText(PrimaryTableId));
    NewTrans = false;
    deleteGuards(true);
    // Remembered before the work starts, because CancelledTrans is set at the end of this method
    // and decides whether a later cancel or delete on this object reverses the postings again.
    const bool alreadyCancelled = Cancelled || CancelledTrans;
    TXDSPtr x = newDataSet();
    TableName.clear();
    QString done, lastError;
    for (auto it = structdef->flds.rbegin(); it != structdef->flds.rend(); ++it) {
        const pFld f = it->get();
        if (f->Tablename.isEmpty()) continue;
        const QString t = f->Tablename;
        if (t == TableName) continue;
        TableName = t;
        const QString key = u',' + t.toLower() + u',';
        if (done.contains(key)) continue;
        RequireIdentifier(fCompanyName + t, QStringLiteral("table"));
        // A table without the four columns is passed over; a failing update is not.
        try {
            x->close();
            // The condition on id 0 is there to test the columns, not to fetch a record. On
            // failure the table never enters done, and the message is kept in case no table can be
            // marked.
            x->SetSqlText(QStringLiteral("select cancel,cancelremarks,username,modifiedon from ") + fCompanyName + t +
                          QStringLiteral(" where ") + t + QStringLiteral("id=0"));
            x->open();
            x->close();
        } catch (const Exception& e) {
            logError(QStringLiteral("CancelTrans"), e.Message());
            lastError = e.Message();
            continue;
        }
        trace(QStringLiteral("Cancelling in ") + t);
        work->Edit(fCompanyName + t, t + QStringLiteral("id=") + idText(PrimaryTableId));
        work->Submit(QStringLiteral("cancel"), QStringLiteral("T"), QStringLiteral("c"));
        work->Submit(QStringLiteral("cancelremarks"), Rem, QStringLiteral("c"));
        QString v;
        // The row's own UserName field wins over the session user, and the name used is kept in
        // SUserName. The date below follows the same pattern, except that a filled ModifiedOn
        // overrides both the field and the server time.
        const QString user = rowValue(QStringLiteral("UserName"), 1, v) ? v : UserName;
        work->Submit(QStringLiteral("username"), user, QStringLiteral("c"));
        SUserName = user;
        QString date = rowValue(QStringLiteral("ModifiedOn"), 1, v) ? v : DateTimeToStr(dbm().GetServerDateTime());
        if (!ModifiedOn.isEmpty())
            date = timezone_diff != 0 ? DateTimeToStr(StrToDate(ModifiedOn) + timezone_diff) : ModifiedOn;
        work->Submit(QStringLiteral("modifiedon"), date, QStringLiteral("d"));
        SModifiedOn = date;
        work->Post();
        done += key;
    }
    if (TrackChanges) SaveCancelHistory(true, Rem);
    // An empty list means that no table took the mark. Throwing here stops the postings from being
    // reversed for a transaction that is not marked as cancelled.
    if (done.isEmpty()) throw EDatabaseError(QStringLiteral("Error in cancellation. ") + QChar(13) + lastError);
    // Cancelling a cancelled transaction again takes nothing back a second time.
    if (MDMap && !alreadyCancelled) {
        bindPosting(false);
        MDMap->Submit(fTransType, true);
    }
    if (HasSendToSite) SendToSites(CancelTran);
    CancelledTrans = true;
    CancelRemarks = Rem;
}

// Picks the history form by looking for a fieldname column: if present, one row with canceltrans
// "t" is appended; otherwise the remark becomes a block in the memo kept per transaction.
void TStoreData::SaveCancelHistory(bool TransDeleted, const QString& Rem) {
    const QString h = historyTable();
    const QString now = DateTimeToStr(dbm().GetServerDateTime());
    if (TransDeleted && structdef->mvprovider->FieldFound(QStringLiteral("fieldname"), h)) {
        historytable->Append(h);
        historytable->Submit(QStringLiteral("MODIFIEDDATE"), now, QStringLiteral("d"));
        historytable->Submit(QStringLiteral("recordid"), idText(LastSavedRecordId), QStringLiteral("n"));
        historytable->Submit(QStringLiteral("USERNAME"), UserName, QStringLiteral("c"));
        historytable->Submit(QStringLiteral("newtrans"), QStringLiteral("f"), QStringLiteral("c"));
        historytable->Submit(QStringLiteral("canceltrans"), QStringLiteral("t"), QStringLiteral("c"));
        historytable->Submit(QStringLiteral("cancelremarks"), Rem, QStringLiteral("c"));
        historytable->Post();
        return;
    }
    // Entries left over from an earlier MakeList would otherwise be written along with the cancel
    // block. SaveHistoryToTable adds the stored older text behind this block, which keeps the
    // newest first.
    tracklist->Clear();
    tracklist->Add(QStringLiteral("<d>"));
    tracklist->Add(now + u',' + UserName);
    tracklist->Add(QStringLiteral("<cr>"));
    tracklist->Add(Rem);
    SaveHistoryToTable(true);
}
