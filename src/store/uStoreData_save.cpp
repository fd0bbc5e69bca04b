// TStoreData: saving the buffer to the form's tables: one record per table and row, edited when
// its record id is known and appended otherwise, with the system columns; deleted rows removed;
// the record-id list filled; EndSave closing a successful save. The caller owns the database
// transaction around a save.
#include <QScopeGuard>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "SecretNames.h"
#include "uDBManager.h"
#include "uIdentifier.h"
#include "uStoreData.h"
#include "uXDS.h"

namespace {

QString idText(double v) { return FloatToStr(v); }

// Table and field names are matched without regard to case, so "Orders" and "ORDERS" are one table
// to the write loop.
bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

bool TStoreData::isPrimary(const QString& table) const { return same(table, fPrimaryTableName); }

// The answer holds for whatever table xtemp has open at the moment, which is the probe OpenRecord
// put there. Outside an open record it says nothing useful, and without xtemp it is false.
bool TStoreData::hasColumn(const QString& name) const { return xtemp && xtemp->findfield(name) != nullptr; }

// The value of the entry (name, row) and whether there is one.
bool TStoreData::rowValue(const QString& name, int row, QString& value) const {
    // On false, value keeps what it held before. SubmitSystemColumns reuses one variable for
    // several columns, so the result must be tested before value is read.
    const int i = GetFieldIndex(name, row);
    if (i < 0) return false;
    value = FieldList[size_t(i)]->Value;
    return true;
}

QString TStoreData::shiftedDate(const QString& text, bool withTime) const {
    // With no shift the text goes back unparsed, so its format is kept and a malformed date raises
    // nothing here. With a shift it is parsed and written anew.
    if (timezone_diff == 0) return text;
    const TDateTime d = (withTime ? StrToDateTime(text) : StrToDate(text)) + timezone_diff;
    return withTime ? DateTimeToStr(d) : DateToStr(d);
}

// Checks come first, then sorting, deletes, images, and the write loop. The loop finds record
// borders by comparing neighbours, so the entries of one table and row must lie next to each other
// after the sort.
void TStoreData::StoreTrans() {
    trace(QStringLiteral(">>Writing to tables ") + fTransType);
    LoadAutoGenDefs();
    if (DataValidate) {
        // Refuses when the stored approval is above the user's: ApprovalNo 1 against Approval 2
        // throws, 2 against 2 passes. Status "e" in either case lifts the check.
        if (ApprovalNo < Approval && ApprovalStatus.compare(u"e", Qt::CaseInsensitive) != 0)
            throw EDatabaseError(QStringLiteral("Transaction has been approved by higher authority. Cannot change"));
        if (!ControlField.isEmpty()) {
            trace(QStringLiteral("Evaluating save control ") + ControlField);
            const pFieldRec c = GetFieldRec(ControlField, 1);
            if (!c) throw EDatabaseError(QStringLiteral("Invalid control field"));
            // The control field holds either "t", which lets the save go on, or the text of the
            // error to show. Any other value, even an empty one, is thrown as the message.
            if (c->Value.compare(u"t", Qt::CaseInsensitive) != 0) throw EDatabaseError(c->Value);
        }
        if (const pFieldRec pc = GetFieldRec(QStringLiteral("mvr_parentcontrol"), 1)) ParentControl = StrToInt(pc->Value);
        if (PrimaryTableId > 0 && ParentControl > 0 && !NewTrans && !ChildTrans)
            throw EDatabaseError(QStringLiteral("Transaction has been exported. Cannot change"));
    }
    tosites.clear();
    // Stays true until the first record has been opened, which limits the approval columns to that
    // record.
    first = true;
    SortFieldList(CompareFieldRecs);
    AfterSort();
    TableName.clear();
    MasterTableName.clear();
    RecordIdList.Clear();
    // From here on the buffer keeps its order and both lists only grow.
    const IndexScope indexed(*this);
    cacheProbes_ = true;
    const auto dropProbes = qScopeGuard([this] {
        cacheProbes_ = false;
        newRecordProbes_.clear();
    });
    // Must run before the write loop: it uses TableName and RecId as scratch and leaves TableName
    // empty, which the loop needs to see its first entry as a change of table.
    RemoveDeletedRows();
    ImagesBeforeSave();
    CreatedOn.clear();
    CreatedBy.clear();
    SUserName.clear();
    SSiteNo.clear();
    SModifiedOn.clear();

    // The ids of the new records are reserved with one store of the record counter instead of
    // one store each; they keep their values and order. Ids left over go back when the write
    // loop ends, or when it fails (then a failure to store the counter is only logged: the ids
    // given stay covered by the counter stored).
    const bool reserved = dbm().ReserveIds(connection, NewIdsNeeded());
    // This guard also runs while an exception unwinds the stack, where a second exception leaving
    // a destructor would end the program. Hence the catch.
    auto unreserve = qScopeGuard([this, reserved] {
        if (!reserved) return;
        try {
            dbm().EndIdReservation(connection);
        } catch (const Exception& e) {
            logError(QStringLiteral("StoreTrans"), e.Message());
        }
    });

    // The records are written under one savepoint for the whole loop instead of one per
    // statement: any failure fails the save, and the loop's writes go back with it. Declared
    // after the reservation, so that a failed loop is rolled back before the counter is stored.
    if (!xtemp) xtemp = newDataSet();
    TStatementBatch batch(ModTable->Connection);
    batch.Cover(ModTable.get());
    batch.Cover(xtemp.get());

    int cur = 0;
    QString last;
    bool open = false;
    const size_t count = FieldList.size();
    for (size_t i = 0; i < count; ++i) {
        TFieldRec& e = *FieldList[i];
        if (e.TableName.isEmpty() || e.RowNo < 0) continue;
        // For entries A/1, A/1, A/2, B/1 the loop opens A/1, closes it at A/2, and closes A/2 at
        // B/1. CloseRecord has to come before TableName is reassigned, since it still works on the
        // old table, with the old row in cur and the old field in last.
        if (!same(e.TableName, TableName)) {
            if (open) CloseRecord(cur, last);
            TableName = e.TableName;
            trace(QStringLiteral("Saving to table ") + TableName);
            cur = e.RowNo;
            OpenRecord(int(i));
            open = true;
            first = false;
        } else if (cur != e.RowNo) {
            CloseRecord(cur, last);
            cur = e.RowNo;
            ShowProgress(QStringLiteral("Storing row no. ") + QString::number(cur));
            OpenRecord(int(i));
        }
        last = e.FieldName;
        SubmitFieldValue(int(i));
        // OpenRecord lists the new id only under the frame of the record's first entry. An entry
        // of another frame that shares the table and row has no id listed yet, and gets its turn
        // here.
        if (GetParentDocId(e.FrameNo, e.RowNo) == 0) SetParentDocId(e.TableName, e.FrameNo);
    }
    // The loop closes a record only when the next one starts, so the last one is closed here. With
    // nothing to save, open is still false.
    if (open) CloseRecord(cur, last);
    batch.Release();
    // The guard is dismissed before the direct call so that the reservation ends once, and so that
    // on this path a failure to store the counter reaches the caller instead of the log.
    unreserve.dismiss();
    if (reserved) dbm().EndIdReservation(connection);
    CompleteRecordIds();
    PostingSubmit();
    ParentControl = 0;
}

// Counts the records for which AppendRecord will draw an id. With A/1 unsaved, A/2 stored as 57,
// and B/1 unsaved but carrying 12 in its "Bid" entry, the result is 1. The skipping and grouping
// rules must change together with those in StoreTrans and OpenRecord.
int TStoreData::NewIdsNeeded() const {
    // The write loop's runs of one table and row, and OpenRecord's choice of the new id.
    int n = 0;
    QString table;
    int cur = 0;
    QString id;
    for (const auto& p : FieldList) {
        const TFieldRec& e = *p;
        if (e.TableName.isEmpty() || e.RowNo < 0) continue;
        if (same(e.TableName, table) && e.RowNo == cur) continue;
        table = e.TableName;
        cur = e.RowNo;
        if (e.RecordId != 0) continue;
        if (rowValue(table + QStringLiteral("id"), cur, id) && StrToFloatDef(id, 0) != 0) continue;
        ++n;
    }
    return n;
}

void TStoreData::SubmitFieldValue(int Index) {
    TFieldRec& e = *FieldList[size_t(Index)];
    const QString& name = e.FieldName;
    if (AutogenFields.IndexOf(name) >= 0) {
        // A number is drawn only for an entry without a record id whose name is not listed in
        // NoAutoGenStr. The semicolons on both sides keep "no" from matching inside ";docno;". The
        // number also goes into the buffer, so the form holds what was stored.
        if (!(e.RecordId > 0 || NoAutoGenStr.contains(u';' + name + u';'))) e.Value = GetLastNo(name, false);
        if (tracingOn()) trace(name + QStringLiteral(" = ") + TracedValue(name, e.Value));
        ModTable->Submit(name, e.Value, QStringLiteral("c"));
    } else if (e.Value == u"primaryrecordid" || e.Value == u"sourcerecordid") {
        // The placeholder gives way to the real id in the buffer too: in IdValue for a source-key
        // field, in Value otherwise.
        const double id = e.Value == u"primaryrecordid" ? SourcePrimaryId : SourceId;
        ModTable->Submit(name, idText(id), QStringLiteral("n"));
        if (e.SourceKey)
            e.IdValue = id;
        else
            e.Value = idText(id);
    } else if (e.Value == u"parentrecordid") {
        // Here only the table gets the id; the buffer keeps the placeholder word.
        ModTable->Submit(name, idText(MapParentRecordId), QStringLiteral("n"));
    } else if (e.SourceKey) {
        trace(name + QStringLiteral(" = ") + idText(e.IdValue));
        ModTable->Submit(name, idText(e.IdValue), QStringLiteral("n"));
    } else if (same(name, TableName + QStringLiteral("row"))) {
        // The row column takes the entry's own RowNo, whatever text its Value holds.
        ModTable->Submit(name, QString::number(e.RowNo), QStringLiteral("n"));
    } else {
        if (tracingOn())
            trace(name + QStringLiteral(" = ") + (e.fld ? e.fld->TracedValue(e.Value) : TracedValue(name, e.Value)));
        ModTable->Submit(name, e.Value, e.DataType.isEmpty() ? QStringLiteral("c") : e.DataType);
        // An image field is known by its name: in frame 2 it is "dc2_image", in any case.
        if (name.toLower() == QStringLiteral("dc%1_image").arg(e.FrameNo)) SaveImages(Index);
    }
}

// Whether the record is a grid row is judged by its last submitted field alone. A grid row outside
// the primary table gets its row number here.
void TStoreData::CloseRecord(int cur, const QString& last) {
    // A field the model does not know is not a grid field.
    const pFld lastFld = structdef->GetField(last);
    if (!isPrimary(TableName) && lastFld && lastFld->AsGrid) {
        trace(TableName + QStringLiteral("row = ") + QString::number(cur));
        ModTable->Submit(TableName + QStringLiteral("row"), QString::number(cur), QStringLiteral("n"));
    }
    if (!ModTable->Editing && !ModTable->Inserting) return;
    trace(QStringLiteral("Posting record"));
    // The number re-check is hooked only where it can change the record: with a hook a failed
    // write is tried again, and tried unchanged it would only fail again.
    if (HasNumberToCheck()) ModTable->BeforePost = [this](TXDS*) { CheckUniqueNumber(); };
    // The hook captures this and would stay on ModTable for later posts, so it is removed even
    // when Post throws.
    const auto unhook = qScopeGuard([this] { ModTable->BeforePost = nullptr; });
    ModTable->Post();
}

void TStoreData::OpenRecord(int Index) {
    const TFieldRec& e = *FieldList[size_t(Index)];
    // The table name is joined into the SQL text, where a name cannot be bound as a parameter, so
    // it is checked before use.
    RequireIdentifier(fCompanyName + TableName, QStringLiteral("table"));
    const QString table = fCompanyName + TableName;
    if (!xtemp) xtemp = newDataSet();
    xtemp->close();
    // The row is read for its columns as much as for its values: hasColumn looks at xtemp, and
    // system columns the table lacks are left out.
    const QString probe = QStringLiteral("select * from ") + table + QStringLiteral(" where  ") + TableName +
                          QStringLiteral("id=") + idText(e.RecordId);
    // A new record's probe (id 0) reads the same every time within a save: it is read once per
    // table and stands in for xtemp while the record opens.
    TXDSPtr* cached = nullptr;
    if (e.RecordId == 0 && cacheProbes_) {
        cached = &newRecordProbes_[table.toLower()];
        // The slot is filled only after open succeeds, so a failed read leaves it empty.
        if (!*cached) {
            TXDSPtr p = newDataSet();
            p->SetSqlText(probe);
            p->open();
            *cached = std::move(p);
        }
        // While the record opens, the slot holds the ordinary xtemp; giveBack swaps the two back
        // on every way out.
        std::swap(xtemp, *cached);
    } else {
        xtemp->SetSqlText(probe);
        xtemp->open();
    }
    bool stale = false;
    const auto giveBack = qScopeGuard([this, cached, &stale, &table] {
        if (!cached) return;
        // The swap must precede the erase, which destroys the slot that cached points to.
        std::swap(xtemp, *cached);
        if (stale) newRecordProbes_.erase(table.toLower());
    });
    const QString where = QStringLiteral("%1id=%2");
    const QString parentText =
        QStringLiteral("Frame %1, Row %2 Parent Row %3").arg(e.FrameNo).arg(e.RowNo).arg(e.ParentRowNo);
    if (e.RecordId != 0) {
        trace(QStringLiteral("Modifying Record ") + idText(e.RecordId) + QStringLiteral("To store data from ") + parentText);
        ModTable->Edit(table, where.arg(TableName, idText(e.RecordId)));
        if (first && hasColumn(QStringLiteral("Approval")))
            ModTable->Submit(QStringLiteral("approval"), QString::number(ApprovalNo), QStringLiteral("n"));
        NewRecId = e.RecordId;
        if (isPrimary(TableName)) NewTrans = false;
    } else {
        QString idValue;
        // An id supplied by the buffer is used as it is. A missing, zero or non-numeric one gives
        // 0, which tells AppendRecord to draw a new id.
        NewRecId = rowValue(TableName + QStringLiteral("id"), e.RowNo, idValue) ? StrToFloatDef(idValue, 0) : 0;
        trace(QStringLiteral("Adding new record to store data from ") + parentText);
        AppendRecord();
        // A record stored under id 0 would be the next probe's row.
        stale = NewRecId == 0;
        if (isPrimary(TableName)) NewTrans = true;
    }
    if (isPrimary(TableName)) {
        // Set before the tree links, which take LastSavedRecordId as the child. Detail records
        // appended later link to PrimaryTableId, so the primary record has to be opened before
        // them.
        PrimaryTableId = RecId = LastSavedRecordId = NewRecId;
        if (!structdef->treetables.isEmpty()) TreeLinksAdd();
    }
    if (!MapName.isEmpty() && gf().PostAutoGen) UpdateAutoGenRecordIds(e.RowNo);
    RecordIdList.Add(RecordIdEntry(e.FrameNo, e.RowNo, NewRecId, e.TableName));
    SubmitSystemColumns(Index);
    // A shared probe stays open for the next new record of the table.
    if (!cached) xtemp->close();
}

void TStoreData::SubmitSystemColumns(int Index) {
    const TFieldRec& e = *FieldList[size_t(Index)];
    const int row = e.RowNo;
    QString v;
    if (first && ApprovalDefined) {
        QString status = ApprovalStatus;
        // Works on a copy: status "e" is stored as "W" while ApprovalStatus keeps its value for
        // later checks.
        status.replace(QStringLiteral("e"), QStringLiteral("W"), Qt::CaseInsensitive);
        ModTable->Submit(QStringLiteral("ApprovalStatus"), status, QStringLiteral("c"));
        ModTable->Submit(QStringLiteral("maxapproved"), QString::number(MaxApproved), QStringLiteral("n"));
    }
    // The choice follows the primary record, not this one: a row appended to an existing
    // transaction takes the else branch.
    if (NewTrans) {
        if (hasColumn(QStringLiteral("CreatedBy"))) {
            CreatedBy = rowValue(QStringLiteral("createdby"), row, v) && !v.isEmpty() ? v : UserName;
            ModTable->Submit(QStringLiteral("createdby"), CreatedBy, QStringLiteral("c"));
        }
        if (hasColumn(QStringLiteral("CreatedOn"))) {
            if (rowValue(QStringLiteral("CreatedOn"), row, v) && !v.isEmpty()) {
                CreatedOn = shiftedDate(v, true);
                ModTable->Submit(QStringLiteral("CreatedOn"), CreatedOn, QStringLiteral("d"));
            } else {
                // The time comes from the database server, so clocks of client machines do not
                // matter.
                CreatedOn = DateTimeToStr(dbm().GetServerDateTime() + timezone_diff);
                ModTable->Submit(QStringLiteral("createdon"), CreatedOn, QStringLiteral("d"));
            }
        }
    } else {
        if (const TXField* f = xtemp->findfield(QStringLiteral("CreatedBy"))) CreatedBy = f->AsString();
        if (const TXField* f = xtemp->findfield(QStringLiteral("CreatedOn"))) CreatedOn = f->AsString();
    }
    if (hasColumn(QStringLiteral("UserName"))) {
        // An entry in the buffer wins here even when it is empty, unlike createdby, where an empty
        // entry falls back to the user. SiteNo below follows the same rule.
        SUserName = rowValue(QStringLiteral("UserName"), row, v) ? v : UserName;
        ModTable->Submit(QStringLiteral("username"), SUserName, QStringLiteral("c"));
    }
    if (hasColumn(QStringLiteral("ModifiedOn"))) {
        // ModifiedOn set for the whole save comes first, then the row's own entry, then the
        // server's time. EndSave clears the first, so it serves one save.
        if (!ModifiedOn.isEmpty())
            SModifiedOn = shiftedDate(ModifiedOn, false);
        else if (rowValue(QStringLiteral("ModifiedOn"), row, v))
            SModifiedOn = shiftedDate(v, true);
        else
            SModifiedOn = DateTimeToStr(dbm().GetServerDateTime() + timezone_diff);
        ModTable->Submit(QStringLiteral("modifiedon"), SModifiedOn, QStringLiteral("d"));
    }
    if (DetailStruct && same(TableName, DetailTableName)) {
        if (hasColumn(QStringLiteral("masterrecord")))
            ModTable->Submit(QStringLiteral("masterrecord"), idText(MasterRecord), QStringLiteral("n"));
        if (hasColumn(QStringLiteral("secondaryrecord")))
            ModTable->Submit(QStringLiteral("secondaryrecord"), idText(SecondaryRecord), QStringLiteral("n"));
    }
    if (hasColumn(QStringLiteral("app_desc")) && !HasWorkFlow) {
        ModTable->Submit(QStringLiteral("app_desc"), QStringLiteral("1"), QStringLiteral("c"));
        ModTable->Submit(QStringLiteral("app_level"), QStringLiteral("1"), QStringLiteral("c"));
    }
    if (e.ParentRowNo != 0) SubmitParentRecordId(Index);
    if (IsSubFrame(e.FrameNo) && rowValue(QStringLiteral("parentrecordid"), row, v) && !v.isEmpty())
        ModTable->Submit(QStringLiteral("parentrecordid"), v, QStringLiteral("n"));
    if (hasColumn(QStringLiteral("parentrow")))
        ModTable->Submit(QStringLiteral("parentrow"), QString::number(e.ParentRowNo), QStringLiteral("n"));
    if (hasColumn(QStringLiteral("SiteNo"))) {
        SSiteNo = rowValue(QStringLiteral("Siteno"), row, v) ? v : QString::number(fsiteno);
        trace(QStringLiteral("SiteNo ") + SSiteNo);
        ModTable->Submit(QStringLiteral("siteno"), SSiteNo, QStringLiteral("n"));
    }
}

void TStoreData::AppendRecord() {
    const QString table = fCompanyName + TableName;
    ModTable->Append(table);
    // Numeric columns start at 0 so that those the form does not supply are not left unset. This
    // must come before the other submits, or the zeros would replace the id and the links.
    for (const TXFieldValue& c : xtemp->GetFields())
        if (c.DataType == ftInteger || c.DataType == ftFloat) ModTable->Submit(c.name, QStringLiteral("0"), QStringLiteral("n"));
    if (NewRecId == 0) NewRecId = dbm().Gen_id(connection);
    ModTable->Submit(TableName + QStringLiteral("id"), idText(NewRecId), QStringLiteral("n"));
    trace(QStringLiteral("RecordId = ") + idText(NewRecId));
    if (first && hasColumn(QStringLiteral("Approval")))
        ModTable->Submit(QStringLiteral("Approval"), QString::number(ApprovalNo), QStringLiteral("n"));
    if (!isPrimary(TableName))
        ModTable->Submit(fPrimaryTableName + QStringLiteral("id"), idText(PrimaryTableId), QStringLiteral("n"));
    if (hasColumn(QStringLiteral("mapname"))) {
        ModTable->Submit(QStringLiteral("mapname"), MapName, QStringLiteral("c"));
        ModTable->Submit(QStringLiteral("sourceid"), idText(SourceId), QStringLiteral("n"));
        trace(QStringLiteral("MapName ") + MapName);
        trace(QStringLiteral("SourceId ") + idText(SourceId));
    }
    if (hasColumn(QStringLiteral("cancel"))) ModTable->Submit(QStringLiteral("cancel"), QStringLiteral("F"), QStringLiteral("c"));
}

void TStoreData::RemoveDeletedRows() {
    RecId = 0;
    TableName.clear();
    for (const auto& p : FieldList) {
        const TFieldRec& e = *p;
        // Row -1 marks a deleted row, and an entry without a record id was never stored. A record
        // has one entry per field, so RecId remembers the id just deleted: entries with 41, 41, 42
        // cause two deletes.
        if (e.RowNo != -1 || e.RecordId == 0 || e.RecordId == RecId || e.TableName.isEmpty()) continue;
        TableName = e.TableName;
        RequireIdentifier(fCompanyName + TableName, QStringLiteral("table"));
        trace(QStringLiteral("Deleting from %1, Record %2, Frame No %3, Row No %4")
                  .arg(TableName, idText(e.RecordId))
                  .arg(e.FrameNo)
                  .arg(e.OldRow));
        ModTable->DeleteRecord(fCompanyName + TableName, TableName + QStringLiteral("id=") + idText(e.RecordId));
        RecId = e.RecordId;
    }
    RecId = 0;
    TableName.clear();
}

// Gives each frame without a saved first row an entry for row 1, from the frame's own id or else
// from its table's. The id may still be 0, and the frame is listed all the same.
void TStoreData::CompleteRecordIds() {
    for (const auto& frame : structdef->frames) {
        if (GetParentDocId(frame->FrameNo, 1) != 0) continue;
        double id = GetFrameRowRecordId(frame->FrameNo, 1);
        if (id == 0) id = GetTableRecordId(frame->TableName);
        RecordIdList.Add(RecordIdEntry(frame->FrameNo, 1, id, frame->TableName));
    }
}

void TStoreData::EndSave() {
    NoAutoGenStr.clear();
    StatusidFieldList.Clear();
    StatusflagFieldList.Clear();
    StatusidValuelist.Clear();
    ModifiedOn.clear();
    // After a new transaction the current ids return to 0, while the buffer entries receive their
    // stored ids below.
    if (NewTrans) PrimaryTableId = LastSavedRecordId = RecId = 0;
    if (FieldList.empty()) return;
    std::vector<std::unique_ptr<TFieldRec>> kept;
    kept.reserve(FieldList.size());
    const IndexScope indexed(*this);
    for (auto& p : FieldList) {
        p->OldValue = p->Value;
        p->OldIdValue = p->IdValue;
        if (p->RowNo == -1) continue;   // disposed with the old list
        // A row just appended gets its id here, so the next save edits it instead of adding it
        // again. Once p is moved, the old list holds a null in its place, so nothing in this loop
        // may look through FieldList afterwards.
        p->RecordId = GetParentDocId(p->FrameNo, p->RowNo);
        kept.push_back(std::move(p));
    }
    FieldList = std::move(kept);
    AfterSort();
}

// Fills in only ids that are still 0; known ids and grid entries are left as they are.
void TStoreData::UpdateNonGridRecordId() {
    // An entry without a field definition counts as a non-grid entry.
    for (auto& p : FieldList)
        if (!(p->fld && p->fld->AsGrid) && p->RecordId == 0) p->RecordId = GetParentDocId(p->FrameNo, p->RowNo);
}

// The ids set here feed the placeholders in SubmitFieldValue and the mapname and sourceid columns
// in AppendRecord. MapParentRecordId is not a parameter but is cleared with them, so it has to be
// set anew for each call that needs it.
void TStoreData::StoreChildTrans(const QString& pMapName, double pSourceId, double pSrcPrimaryId) {
    MapName = pMapName;
    SourceId = PublicSourceId = pSourceId;
    SourcePrimaryId = pSrcPrimaryId;
    // Reset also when the save fails, so that a later save does not write this source.
    const auto reset = qScopeGuard([this] {
        MapName.clear();
        SourceId = SourcePrimaryId = MapParentRecordId = PublicSourceId = 0;
    });
    StoreTrans();
}

// Keeps the three ids equal, as OpenRecord does for the primary record.
void TStoreData::SetRecid(double rid) { LastSavedRecordId = PrimaryTableId = RecId = rid; }
