// TStoreData: loading a stored transaction into the buffer: one statement per run of fields of
// one table (LoadTrans) or per frame table (LoadTransForWeb), the parent rows of sub-form rows,
// display values of source-key fields, fields that are not saved, the record-id list and the
// transaction's system values. Afterwards every value is also its old value and every saved
// entry carries its row's record id, so that a save edits the same records.
#include <QScopeGuard>
#include <algorithm>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "uDBManager.h"
#include "uIdentifier.h"
#include "UParse.h"
#include "uStoreData.h"
#include "uXDS.h"

namespace {

// Serves both as the text of ids in trace lines and as the stored text of numeric fields: a
// numeric column is parsed by number and written back through here, so the buffer holds the text
// of the double and not the column's own spelling.
QString idText(double v) { return FloatToStr(v); }

// Text that is empty or not a number gives 0, and callers read 0 as "no id". A bad id column
// therefore never raises an error here; it looks like a row without a record.
double number(const QString& text) {
    double v = 0;
    return TryStrToFloat(text.trimmed(), v) ? v : 0;
}

}  // namespace

// Resets what both loaders share. FirstTableName has to be empty, since the first table read
// afterwards claims it, and ParentControl has to be 0, since openLoad fills it only while it is 0.
void TStoreData::beginLoad(double RecordId) {
    Attachment_files.clear();
    GridDc_Attach = false;
    ClearFieldList();
    ParentControl = 0;
    // RecId may still change: for a child transaction it becomes the id found in the first table.
    // PrimaryTableId keeps the requested id until the load ends.
    PrimaryTableId = RecId = RecordId;
    TableName.clear();
    FirstTableName.clear();
    RecordIdList.Clear();
    EntryDocLoaded = Cancelled = CancelledTrans = Deleted = false;
    CancelRemarks.clear();
}

// Sorts the model so that fields of one table lie together, loads each run with loadGroup, adds
// row-one entries for frames without a record id, then fills the unsaved fields from what was
// loaded. The buffer is sorted last, because the lookup index in use until then works by position.
void TStoreData::LoadTrans(double RecordId) {
    trace(QStringLiteral(">>Loading transaction ") + fTransType + QStringLiteral(" record ") + idText(RecordId));
    beginLoad(RecordId);
    // One counter per frame, kept as text, with frame n at position n - 1. setRowCount raises them
    // and LoadNoSaveFields reads them to know how many rows to make.
    RowCountList.Clear();
    for (size_t k = 0; k < structdef->frames.size(); ++k) RowCountList.Add(QStringLiteral("0"));
    structdef->SortFields(TStructDef::CompareFieldsByFrameTable);
    // The model goes back to its own order whatever way the load ends.
    const auto restore = qScopeGuard([this] {
        // A load that succeeds has already done this sort before LoadNoSaveFields; here it covers
        // a load that throws halfway.
        structdef->SortFields(TStructDef::CompareFieldsByFrame);
        if (DQLoad) DQLoad->close();
        if (DQLoadQualified) DQLoadQualified->close();
    });
    // The fields' DataRows are made once, after the sort below, unless a host hears of changed
    // currency decimals while the buffer fills (and might read them then). A load that fails
    // leaves them as the value rule would have.
    const bool defer =
        !structdef->quickload && !(RefreshCurrencyFld && structdef->GetFieldIndex(QStringLiteral("mvrcurrencydec")) >= 0);
    // Must be set before the first entry is appended and cleared on both ways out, in the catch
    // block and after it, each time before AfterSort runs.
    deferDataRows_ = defer;
    try {
        // The buffer only grows until it is sorted below.
        const IndexScope indexed(*this);
        const auto& flds = structdef->flds;
        QSet<QString> loadedNames;
        size_t k = 0;
        while (k < flds.size()) {
            // Fields without a table are left for LoadNoSaveFields; type "i" fields take no part
            // in any statement.
            const TFld& start = *flds[k];
            if (start.Tablename.isEmpty() || start.DataType == u"i") {
                ++k;
                continue;
            }
            // A run ends at another table or at an "i" field. With tables A, A, B the runs are [0,
            // 2) and [2, 3); with A, A of type "i", A, the table is read by two statements.
            size_t end = k;
            while (end < flds.size() && flds[end]->Tablename == start.Tablename && flds[end]->DataType != u"i") ++end;
            loadGroup(k, end, loadedNames);
            k = end;
        }
        // Whether a frame has rows: RowCount's answer, read from the buffer while DataRows wait.
        QSet<const TFld*> withRows;
        // Entries are matched to model fields by pointer, so this set answers for a whole frame
        // without going through the buffer again for each one.
        if (defer)
            for (const auto& e : FieldList)
                if (e->fld && e->RowNo >= 0) withRows.insert(e->fld);
        const auto hasRows = [&](int frameNo) {
            if (!defer) return RowCount(frameNo) > 0;
            const pfrm frame = structdef->FrameAt(frameNo);
            const int from = std::max(frame->StartIndex, 0);
            for (int i = from; i < from + frame->FieldCount && size_t(i) < flds.size(); ++i)
                if (withRows.contains(flds[size_t(i)].get())) return true;
            return false;
        };
        for (const auto& frame : structdef->frames) {
            // True for a frame that got no rows of its own, such as one whose fields were loaded
            // within another frame's run: loadGroup files record ids under the run's first frame
            // only.
            if (GetParentDocId(frame->FrameNo, 1) == 0) addRowOneEntry(*frame);
            if (hasRows(frame->FrameNo)) frame->HasDataRows = true;
        }
        structdef->SortFields(TStructDef::CompareFieldsByFrame);
        trace(QStringLiteral("Loading no-save fields"));
        // Needs every saved field and the final row counts in place: an "old" field copies its
        // partner's value out of the buffer, and a sub-form row asks for its parent row.
        LoadNoSaveFields();
    } catch (...) {
        // The index scope ended when the try block was left, so AfterSort works on the buffer
        // without it. The rethrow then lets the scope guard restore the model's order and close
        // the queries.
        deferDataRows_ = false;
        if (defer) AfterSort();
        throw;
    }
    deferDataRows_ = false;
    // Allowed only now that the index scope is closed: the index stores positions in FieldList,
    // and sorting moves the entries.
    SortFieldList(CompareFieldRecsByFrame);
    AfterSort();
    FieldOrder = 0;
    // RecId is the child's own id by now if a child transaction was loaded, so later saves address
    // that record and not the source id the load was started with.
    LastSavedRecordId = PrimaryTableId = RecId;
}

// Gives the frame an entry for row 1 even when nothing was loaded for it. The id comes from the
// frame's own row first, then from any entry of the same table, and may stay 0 when neither knows
// one.
void TStoreData::addRowOneEntry(const TFrm& frame) {
    double id = GetFrameRowRecordId(frame.FrameNo, 1);
    if (id == 0) id = GetTableRecordId(frame.TableName);
    RecordIdList.Add(RecordIdEntry(frame.FrameNo, 1, id, frame.TableName));
}

// Frame numbers start at 1. The list grows as needed and a count is only ever raised: with 3
// stored, a call with 2 or 0 leaves 3, so a later, shorter run of the same frame does not hide
// rows already loaded.
void TStoreData::setRowCount(int frameNo, int rows) {
    while (RowCountList.Count() < frameNo) RowCountList.Add(QStringLiteral("0"));
    if (RowCountList[frameNo - 1].toInt() < rows) RowCountList.SetString(frameNo - 1, QString::number(rows));
}

namespace {

// The columns of an open load statement: each found by name once, and the current row's values
// read by position. A facade without a query of its own (the thin-client backend) answers by name.
class LoadColumns {
public:
    // Takes the Dbx query when there is one, else the Ado query; when both are null, query_ is
    // null and every method takes its by-name path.
    explicit LoadColumns(TXDS& q) : q_(q), query_(q.Dbx ? q.Dbx.get() : q.Ado.get()) {}
    // The position of a column (any case, the first of that name); -1 when the statement has none.
    int find(const QString& name) {
        // With a query the result is the column's position in the row set; without one it is the
        // position in names_. Either way it is only meaningful to text() of this same object.
        if (query_) {
            const SqlRowSetPtr rows = query_->RowSet();
            return rows ? rows->IndexOf(name) : -1;
        }
        if (!q_.findfield(name)) return -1;
        // Without a query, values_ gets its size in read(), so a column found after a row was read
        // has no value until the next read. loadGroup therefore finds all columns before its row
        // loop.
        names_ << name;
        return int(names_.size()) - 1;
    }
    // Reads the current row.
    void read() {
        if (query_) {
            q_.GetFields(values_);
            return;
        }
        values_.resize(names_.size());
        for (qsizetype i = 0; i < names_.size(); ++i) {
            const TXField* f = q_.findfield(names_[i]);
            values_[i].value = f ? f->AsString() : QString();
        }
    }
    // The reference points into values_ and holds only until the next read(). A column of -1 gives
    // the empty text, so callers need not test for columns the statement lacks.
    const QString& text(int column) const { return column < 0 ? empty_ : values_[column].value; }
    // The rows of the statement when the facade's query holds them; 0 when it cannot tell.
    int rows() const { return query_ ? query_->RecordCount() : 0; }

private:
    TXDS& q_;
    SqlQuery* query_;
    QStringList names_;
    QList<TXFieldValue> values_;
    // A member, so that text() can return a reference to it.
    const QString empty_;
};

}  // namespace

// What the row loop needs to know of one field, worked out once per run so that a long grid does
// not repeat it for every row.
struct TStoreData::LoadedField {
    TFld* f = nullptr;
    int column = -1;
    // Set when the value goes through SetFieldValue (see loadGroup); the rest is then unused.
    bool general = true;
    QString type;    // lower-cased
    QString table;   // upper-cased
    // The model's answer for the field's name; it can be null, which is why grid is derived with a
    // test.
    pFld fld = nullptr;
    QChar sortClass;
    bool grid = false;
    bool currencyDecimals = false;
    bool firstOfFrame = false;   // the first of the run's fields of its frame
};

// Loads the fields [from, to), all of one table, with one statement. Members are set as it goes
// because the helpers read them: fld and TableName for the statement, then fld again per field for
// GetValueFromTable. loadedNames carries over from run to run and decides which fields may take
// the short way into the buffer.
void TStoreData::loadGroup(size_t from, size_t to, QSet<QString>& loadedNames) {
    const auto& flds = structdef->flds;
    fld = flds[from].get();
    TableName = fld->Tablename;
    // The first run of the whole load names the first table; the transaction's system values are
    // read from that table only.
    if (FirstTableName.isEmpty()) FirstTableName = TableName;
    LoadIntoDataSet(int(from));
    TXDS& q = *DQLoad;
    const bool any = !q.eof();
    EntryDocLoaded = EntryDocLoaded || any;
    const auto text = [&q](const QString& name) {
        const TXField* f = q.findfield(name);
        return f ? f->AsString() : QString();
    };
    // A child transaction is looked up by its source id, so its own record id is known only once
    // the first table has answered. Later runs build their statements with this value.
    if (ChildTrans && TableName == FirstTableName && any) RecId = number(text(TableName + QStringLiteral("Id")));
    if (TableName == FirstTableName && any) readFirstRowState(q);
    if (!any) {
        // Only makes sure the counters exist, since 0 never lowers one. The names are not noted in
        // loadedNames because nothing of them entered the buffer.
        for (size_t k = from; k < to; ++k) setRowCount(flds[k]->FrameNo, 0);
        return;
    }
    // The run's first field decides the frame for record ids and parent rows, even when the run
    // goes on into another frame.
    const int frameNo = fld->FrameNo;
    const bool subFrame = IsSubFrame(frameNo);
    const int parentFrame = subFrame ? ParentFrameOf(frameNo) : 0;
    const bool tracing = tracingOn();   // a long grid composes no line that goes nowhere

    LoadColumns columns(q);
    const int idColumn = columns.find(TableName + QStringLiteral("id"));
    const int parentRowColumn = columns.find(QStringLiteral("parentrow"));
    // A stored parent row number is preferred. The parent's record id is looked for only in a
    // sub-form whose statement has no such column.
    const int parentIdColumn = parentRowColumn < 0 && subFrame ? columns.find(QStringLiteral("ParentRecordid")) : -1;
    // A value goes straight to the end of the buffer when the value rule could find no entry for
    // it there: its field's name (ASCII, any case) was not loaded before, so the buffer holds no
    // entry of that name in any table and row, and the entry appended is also the first of its
    // name and row. Any other value, and every value of a model that makes fields on demand,
    // goes through SetFieldValue.
    std::vector<LoadedField> fields(to - from);
    for (size_t k = from; k < to; ++k) {
        LoadedField& lf = fields[k - from];
        TFld& f = *flds[k];
        lf.f = &f;
        lf.firstOfFrame = k == from || flds[k - 1]->FrameNo != f.FrameNo;
        lf.column = columns.find(f.FieldName);
        lf.type = f.DataType.toLower();
        const QString name = f.FieldName.toLower();
        const bool ascii = std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x80; });
        // A name outside ASCII may equal an ASCII one under the scan's case rules: it is noted as
        // the empty name, which sends every later value the general way.
        lf.general = structdef->quickload || !ascii || lf.type == u"i" || loadedNames.contains(name) ||
                     loadedNames.contains(QString());
        // Noted for general fields too, since their entries also land in the buffer. If one table
        // has loaded "Qty", a later table's "qty" finds the name here and goes through
        // SetFieldValue.
        loadedNames.insert(ascii ? name : QString());
        if (lf.general) continue;
        lf.table = f.Tablename.toUpper();
        lf.fld = structdef->GetField(f.FieldName);
        lf.sortClass = SortClass(f.Tablename, f.FrameNo);
        lf.grid = lf.fld && lf.fld->AsGrid;
        lf.currencyDecimals = f.FieldName.compare(u"mvrcurrencydec", Qt::CaseInsensitive) == 0;
    }
    // Makes room for the whole run at once, for example 200 rows of 12 fields add 2400 entries.
    // When the row count is unknown it is 0 and nothing is reserved.
    FieldList.reserve(FieldList.size() + size_t(columns.rows()) * fields.size());

    int previousParent = 0;
    int r = 0;
    for (; !q.eof(); q.next()) {
        // Rows are numbered from 1 in the order the statement delivers them, so the statement's
        // order decides which record becomes which row.
        ++r;
        columns.read();
        const QString& idCol = columns.text(idColumn);
        const double rowId = number(idCol);
        RecordIdList.Add(RecordIdEntry(frameNo, r, rowId, TableName));
        if (tracing) trace(QStringLiteral("Loading from %1 into frame %2, row %3").arg(idCol).arg(frameNo).arg(r));
        int parentRow = 0;
        bool parentKnown = false;
        if (parentRowColumn >= 0) {
            parentRow = columns.text(parentRowColumn).trimmed().toInt();
            parentKnown = true;
        } else if (subFrame) {
            // Finds the parent row through the record ids already listed for the parent frame, so
            // that frame must have been loaded before its sub-form. An unknown parent gives 0.
            parentRow = GetParentRowNo(parentFrame, number(columns.text(parentIdColumn)));
            // Sub-form rows must come grouped by rising parent row: 1, 1, 2 passes, while 1, 2, 1
            // throws. A row without a known parent (0) passes only before the first row that has
            // one.
            if (parentRow < previousParent)
                throw EDatabaseError(QStringLiteral("Improper RowOrder in Sub form, Frame No ") + QString::number(frameNo));
            previousParent = parentRow;
            parentKnown = true;
        }
        for (const LoadedField& lf : fields) {
            TFld& f = *lf.f;
            fld = &f;
            // The run's fields of one frame come together: the first one sets the frame's count.
            if (lf.firstOfFrame) setRowCount(f.FrameNo, r);
            QString value;
            double id = 0;
            const QString& column = columns.text(lf.column);
            // For a source-key field the column holds the id of a record in another table: the id
            // is kept beside the value, and the value shown is fetched with a query of its own for
            // each row.
            if (f.SourceKey) {
                value = GetValueFromTable(r);
                id = number(column);
            } else if (f.DataType == u"n") {
                // An empty numeric column becomes "0" here, whereas LoadTransForWeb leaves it
                // empty.
                value = column.trimmed().isEmpty() ? QStringLiteral("0") : idText(number(column));
            } else {
                value = column;
            }
            FieldOrder = f.orderno;
            if (tracing) {
                trace(f.FieldName + QStringLiteral(" = ") + f.TracedValue(value));
                if (id > 0) trace(QStringLiteral("IdValue = ") + idText(id));
            }
            if (f.FieldName.compare(u"mvr_attach", Qt::CaseInsensitive) == 0 && !value.isEmpty()) {
                GridDc_Attach = true;
                Attachment_files = QStringLiteral("trans data loaded");
            }
            if (!lf.general) {
                // -1 says that no parent was worked out and leaves the entry's parent row alone; 0
                // is a real answer and is stored.
                appendLoaded(lf, value, r, id, rowId, parentKnown ? parentRow : -1);
                continue;
            }
            SetFieldValue(f.FieldName, f.DataType, f.Tablename, value, value, r, id, id, f.FrameNo, rowId, f.SourceKey);
            if (parentKnown) SetParentRowNo(f.FieldName, r, parentRow);
        }
    }
}

// Appends without looking for an existing entry, so it may be called only for fields loadGroup
// found not to be general; otherwise the buffer would hold two entries for one field and row.
void TStoreData::appendLoaded(const LoadedField& lf, const QString& Value, int RowNo, double IdValue, double Recordid,
                              int parentRow) {
    // SetFieldValue's steps for an entry it appends, with the per-field parts worked out once.
    const TFld& f = *lf.f;
    QString value = Value;
    // Only the current value is emptied for a date that counts as none; the old value below keeps
    // the text as it was loaded.
    if (isNoDate(lf.type, value)) value.clear();
    TFieldRec& entry = appendEntry({.type = lf.type,
                                    .frameNo = f.FrameNo,
                                    .recordId = Recordid,
                                    .fieldName = f.FieldName,
                                    .table = lf.table,
                                    .rowNo = RowNo,
                                    .sourceKey = f.SourceKey,
                                    .sortClass = lf.sortClass,
                                    .oldValue = Value,
                                    .oldIdValue = IdValue,
                                    .fld = lf.fld});
    // The entry was just appended, so its position is the last one.
    const int index = int(FieldList.size()) - 1;
    if (lf.grid) NoteInsertedRow(f.FrameNo, RowNo);   // quick-load models go the general way
    ApplyValue(entry, index, lf.type, value, IdValue, true);
    if (lf.currencyDecimals && RowNo > 0 && !value.trimmed().isEmpty()) CheckCurrencyDecimals(value, RowNo);
    if (parentRow >= 0) entry.ParentRowNo = parentRow;
}

// Reads from the row the query stands on, so it must run before the row loop moves on. A missing
// column reads as empty text, which gives 0 for the numbers.
void TStoreData::readFirstRowState(TXDS& q) {
    const auto text = [&q](const char* name) {
        const TXField* f = q.findfield(QLatin1String(name));
        return f ? f->AsString() : QString();
    };
    if (ApprovalDefined) {
        Approval = text("Approval").trimmed().toInt();
        ApprovalStatus = text("ApprovalStatus");
        MaxApproved = text("MaxApproved").trimmed().toInt();
    }
    // A source id above 0 marks a document made from another one: "451" gives "T", while "0",
    // empty text or a missing column gives "F".
    ChildDoc = number(text("SourceId")) > 0 ? QStringLiteral("T") : QStringLiteral("F");
}

// Gathers the members that decide where a statement starts. TableName, FirstTableName and
// MasterTableName must already be set for the table at hand; the statement builders set
// MasterTableName just before calling.
TStructDef::TLoadStart TStoreData::loadStart() const {
    return TStructDef::LoadStart({.schema = fCompanyName,
                                  .table = TableName,
                                  .firstTable = FirstTableName,
                                  .primaryTable = MasterTableName,
                                  .recid = RecId,
                                  .primaryId = PrimaryTableId,
                                  .mapName = MapName},
                                 ChildTrans, connection, DQLoad.get(),
                                 {.MapName = IsMapNameDefined,
                                  .Cancel = IsCancelDefined,
                                  .Approval = ApprovalDefined,
                                  .CreatedOn = IsCreatedOnDefined,
                                  .ModifiedOn = IsModifiedOnDefined,
                                  .UserName = IsUserNameDefined,
                                  .SiteNo = IsSiteNoDefined});
}

// Index is a position in the model's current field order, so it is valid only until the fields are
// sorted again.
QString TStoreData::LoadStatement(int Index) {
    const auto& flds = structdef->flds;
    MasterTableName = fPrimaryTableName;
    const TStructDef::TLoadStart start = loadStart();
    QString order;
    QString select = start.head;
    const int frameNo = flds[size_t(Index)]->FrameNo;
    if (const int s = SubFrames.IndexOf(QString::number(frameNo)); s >= 0) {
        // ParentRowDefined runs parallel to SubFrames, one letter per sub-form. With SubFrames 2,
        // 3 and "tf", frame 2 selects and orders by ParentRow while frame 3 selects
        // ParentRecordId, from which loadGroup works out the parent row.
        if (s < ParentRowDefined.size() && ParentRowDefined.at(s).toLower() == u't') {
            select += QStringLiteral(", a.ParentRow");
            order = QStringLiteral(" order by a.ParentRow");
        } else {
            select += QStringLiteral(", a.ParentRecordId");
        }
    }
    return structdef->LoadStatement(Index, select, order, connection && connection->CastsText(), start.source);
}

// Leaves DQLoad open on its first row for the caller to walk. A failure to open is logged with its
// cause and thrown on as a database error carrying the statement.
void TStoreData::openLoad(const QString& statement) {
    TXDS& q = *DQLoad;
    try {
        q.close();
        q.SetSqlText(statement);
        q.open();
    } catch (const Exception& e) {
        logError(QStringLiteral("LoadIntoDataSet"), e.Message());
        throw EDatabaseError(QStringLiteral("Unable to load. SQL : ") + statement);
    }
    const bool empty = q.eof();
    const auto text = [&q](const char* name) {
        const TXField* f = q.findfield(QLatin1String(name));
        return f ? f->AsString() : QString();
    };
    // The flags say which of these optional columns the form defines; a member whose flag is off
    // keeps its former value.
    if (TableName == FirstTableName && !empty) {
        if (IsCancelDefined) {
            Cancelled = TStructDef::IsCancelledValue(text("cancel"));
            CancelRemarks = text("cancelremarks");
            CancelledTrans = Cancelled;
        }
        if (IsCreatedOnDefined) {
            CreatedOn = text("CreatedOn");
            CreatedBy = text("CreatedBy");
        }
        if (IsUserNameDefined) SUserName = text("UserName");
        if (IsSiteNoDefined) SSiteNo = text("SiteNo");
        if (IsModifiedOnDefined) SModifiedOn = text("ModifiedOn");
    }
    // The first statement that has rows supplies the value, and later ones are asked only while it
    // is still 0.
    if (ParentControl == 0 && !empty) ParentControl = TStructDef::ParentControlValue(q);
    // A transaction without its primary record cannot be loaded. A child transaction may have none
    // yet, so it goes on with no rows.
    if (isPrimary(TableName) && empty && !ChildTrans)
        throw EDatabaseError(QStringLiteral("Data stored in ") + TableName + QStringLiteral(" is improper. Cannot load transaction"));
}

// Opens the statement for the run starting at Index and takes the link to the source document from
// the first table's first row. Without these columns MapName and SourceId keep what LoadChildTrans
// may have set.
void TStoreData::LoadIntoDataSet(int Index) {
    openLoad(LoadStatement(Index));
    TXDS& q = *DQLoad;
    if (TableName == FirstTableName && !q.eof()) {
        if (IsMapNameDefined)
            if (const TXField* f = q.findfield(QStringLiteral("MapName"))) MapName = f->AsString();
        if (const TXField* f = q.findfield(QStringLiteral("Sourceid"))) SourceId = number(f->AsString());
    }
}

// Looks up the display value for the source-key field in fld, using the id in DQLoad's current
// row; both must be in place before the call. It has its own query because DQLoad is still being
// walked.
QString TStoreData::GetValueFromTable(int RowNo) {
    DQLoadQualified->close();
    const QString column = fld->SourceField.toUpper();
    const QString table = fld->Sourcetable.toUpper();
    // The key column is named after the table without its qualifier: "HR.EMP" gives "EMP", hence
    // the column "EMPid".
    const QString keyTable = table.contains(u'.') ? table.mid(table.indexOf(u'.') + 1) : table;
    QString fromPart = table;
    if (!fld->CField.isEmpty()) {
        // The qualifier is the value of another field of the form, taken from the same row or else
        // from row 1, so that field must be in the buffer already. A value "abc" with table "EMP"
        // reads from "abc.EMP"; with no entry the table stays unqualified.
        pFieldRec q = GetFieldRec(fld->CField, RowNo);
        if (!q) q = GetFieldRec(fld->CField, 1);
        if (q) fromPart = q->Value.trimmed() + u'.' + table;
    }
    const QString idColumn = DQLoad->findfield(fld->FieldName) ? DQLoad->findfield(fld->FieldName)->AsString().trimmed() : QString();
    const QString access = isAccessConnection() ? QStringLiteral("\"") : QString();
    // Text for messages only. The statement that runs is built separately and binds the id as a
    // parameter.
    const QString failure = QStringLiteral("Unable to load. SQL : Select ") + column + QStringLiteral(" from ") + access +
                            fromPart + access + QStringLiteral(" Where ") + keyTable + QStringLiteral("id = ") + idColumn;
    // Names from the model and the qualifier from the form's data must be plain names, and the id a
    // number: neither may change what the statement does.
    double id = 0;
    // An empty id passes the check and leaves id at 0, so the query still runs and asks for record
    // 0.
    if (!IsIdentifier(column) || !IsIdentifier(fromPart) || !IsIdentifier(keyTable) ||
        (!idColumn.isEmpty() && !TryStrToFloat(idColumn, id))) {
        // mid(22) drops the leading "Unable to load. SQL : " so that the log line holds the
        // statement alone.
        logError(QStringLiteral("GetValueFromTable"), QStringLiteral("Not a plain name or number in ") + failure.mid(22));
        throw EDatabaseError(failure);
    }
    try {
        DQLoadQualified->SetSqlText(QStringLiteral("Select ") + column + QStringLiteral(" from ") + access + fromPart + access +
                                    QStringLiteral(" Where ") + keyTable + QStringLiteral("id = :id"));
        DQLoadQualified->parambyname(QStringLiteral("id"))->SetAsFloat(id);
        DQLoadQualified->open();
        // A source record that does not exist gives an empty value, not an error.
        const QString result = DQLoadQualified->eof() ? QString() : DQLoadQualified->GetFields().value(0).value;
        DQLoadQualified->close();
        return result;
    } catch (const Exception& e) {
        logError(QStringLiteral("GetValueFromTable"), e.Message());
        throw EDatabaseError(failure);
    }
}

// Gives each field without a table one entry per row of its frame, so that the form finds it in
// every loaded row. The number of rows comes from the counters the saved fields left behind.
void TStoreData::LoadNoSaveFields() {
    for (const auto& p : structdef->flds) {
        TFld& f = *p;
        if (!f.Tablename.trimmed().isEmpty()) continue;
        FieldOrder = f.orderno;
        // A frame number outside the list counts as no rows, and its fields then get no entries.
        const int rows = f.FrameNo >= 1 && f.FrameNo <= RowCountList.Count() ? RowCountList[f.FrameNo - 1].toInt() : 0;
        for (int r = 1; r <= rows; ++r) {
            QString value;
            // A field named "old" plus another field's name starts with that field's loaded value
            // in the same row: "oldQty" copies "Qty". The other unsaved fields start empty.
            if (f.FieldName.startsWith(u"old", Qt::CaseInsensitive)) {
                value = GetFieldValue(f.FieldName.mid(3), r);
                trace(f.FieldName + QStringLiteral(" row = ") + QString::number(r) + QStringLiteral(" Value = ") + f.TracedValue(value));
            }
            SetFieldValue(f.FieldName, f.DataType, QString(), value, value, r, 0, 0, f.FrameNo, 0, f.SourceKey);
            if (IsSubFrame(f.FrameNo)) {
                const int n = GetRowParentNo(f.FrameNo, r);
                SetParentRowNo(f.FieldName, r, n);
                trace(QStringLiteral("Parent row = ") + QString::number(n));
            }
        }
    }
}

// Loads the document that was made from source record pSourceId under the given map. MapName and
// SourceId must be set before LoadTrans, whose statements take the map name from there; the id
// passed on is the source's, and loadGroup replaces it with the child's own.
void TStoreData::LoadChildTrans(const QString& pMapName, double pSourceId) {
    MapName = pMapName;
    SourceId = PublicSourceId = pSourceId;
    // Runs after a failed load as well, so that a following ordinary load does not inherit the map
    // or the source. PublicSourceId is left as set.
    const auto reset = qScopeGuard([this] {
        MapName.clear();
        SourceId = MapParentRecordId = 0;
        ChildDoc = QStringLiteral("F");
    });
    LoadTrans(pSourceId);
}

// ---- the web loader ----

void TStoreData::LoadTransForWeb(double RecordId) {
    trace(QStringLiteral(">>Loading transaction ") + fTransType + QStringLiteral(" record ") + idText(RecordId));
    // Unlike LoadTrans this reads each table once with all its columns, keeps the model's field
    // order and passes every value through SetFieldValue.
    beginLoad(RecordId);
    // The web loader leaves the buffer unsorted: it only grows for the whole load.
    const IndexScope indexed(*this);
    const auto closeAll = qScopeGuard([this] {
        if (DQLoad) DQLoad->close();
        if (DQLoadQualified) DQLoadQualified->close();
    });
    QStringList loaded;
    for (const auto& frame : structdef->frames) {
        // Frames sharing a table are served by the first of them; the rows are filed under that
        // frame's number only.
        if (frame->TableName.isEmpty() || loaded.contains(frame->TableName)) continue;
        loaded << frame->TableName;
        TableName = frame->TableName;
        if (FirstTableName.isEmpty()) FirstTableName = TableName;
        openLoad(WebLoadStatement(*frame));
        TXDS& q = *DQLoad;
        const auto text = [&q](const QString& name) {
            const TXField* f = q.findfield(name);
            return f ? f->AsString() : QString();
        };
        if (ChildTrans && TableName == FirstTableName && !q.eof()) RecId = number(text(TableName + QStringLiteral("Id")));
        if (TableName == FirstTableName && !q.eof()) readFirstRowState(q);
        int r = 0;
        QList<TXFieldValue> columns;
        const bool tracing = tracingOn();   // no value is judged for a line that goes nowhere
        for (; !q.eof(); q.next()) {
            ++r;
            const QString idCol = text(TableName + QStringLiteral("id"));
            const double rowId = number(idCol);
            RecordIdList.Add(RecordIdEntry(frame->FrameNo, r, rowId, TableName));
            trace(QStringLiteral("Loading from %1 into frame %2, row %3").arg(idCol).arg(frame->FrameNo).arg(r));
            q.GetFields(columns);
            for (const TXFieldValue& c : columns) {
                const pFld f = structdef->GetField(c.name);
                // The statement returns every column of the table, so those without a field in the
                // model, or whose field belongs to another table, are passed over.
                if (!f || f->Tablename.isEmpty() || f->Tablename != frame->TableName) continue;
                // GetValueFromTable reads the field from this member.
                fld = f;
                QString value;
                double id = 0;
                if (f->SourceKey) {
                    value = GetValueFromTable(r);
                    id = number(c.value);
                } else if (f->DataType == u"n") {
                    // An empty number stays empty here and is not turned into "0".
                    value = c.value.trimmed().isEmpty() ? QString() : idText(number(c.value));
                } else {
                    value = c.value;
                }
                if ((f->ModeofEntry == u"calculate" && !f->cexp.isEmpty()) || !f->ComponentType.isEmpty()) {
                    // A list handed in from outside is added to as it is. Otherwise one is made on
                    // first need and owned by this object, with NoSaveFldDcs only pointing at it.
                    // Each frame number goes in once.
                    if (!NoSaveFldDcs) {
                        ownNoSaveFldDcs_ = std::make_unique<TStringList>();
                        NoSaveFldDcs = ownNoSaveFldDcs_.get();
                    }
                    if (NoSaveFldDcs->IndexOf(QString::number(f->FrameNo)) < 0) NoSaveFldDcs->Add(QString::number(f->FrameNo));
                }
                if (tracing) trace(f->FieldName + QStringLiteral(" = ") + f->TracedValue(value));
                if (id > 0) trace(QStringLiteral("IdValue = ") + idText(id));
                if (f->FieldName.compare(u"mvr_attach", Qt::CaseInsensitive) == 0 && !value.isEmpty()) {
                    GridDc_Attach = true;
                    Attachment_files = QStringLiteral("trans data loaded");
                }
                SetFieldValue(f->FieldName, f->DataType, f->Tablename, value, value, r, id, id, f->FrameNo, rowId, f->SourceKey);
                // The parser hears of each value as it is loaded, so after a grid it holds the
                // last row's. A field without a type is registered as "c".
                if (Parser) Parser->RegisterVar(f->FieldName, f->DataType.isEmpty() ? QChar(u'c') : f->DataType.at(0), value);
            }
        }
    }
    // Must come before the loop below, because RowCountForWeb finds a frame's fields by its
    // StartIndex.
    structdef->MakeProperStartIndex();
    for (const auto& frame : structdef->frames) {
        if (GetParentDocId(frame->FrameNo, 1) == 0) addRowOneEntry(*frame);
        if (RowCountForWeb(frame->FrameNo) > 0) frame->HasDataRows = true;
    }
    trace(QStringLiteral("Loading no-save fields"));
    FieldOrder = 0;
    LastSavedRecordId = PrimaryTableId = RecId;
}

// Only grids get an order, by the column named after the table: "Orders" gives "Order by
// ordersrow". The row numbers given while loading follow from it.
QString TStoreData::WebLoadStatement(const TFrm& frame) {
    MasterTableName = fPrimaryTableName;
    const QString order = frame.AsGrid ? QStringLiteral(" Order by ") + frame.TableName.toLower() + QStringLiteral("row") : QString();
    return QStringLiteral("Select a.* ") + TStructDef::LoadFromWhere(loadStart().source) + order;
}

// Answers 1 or 0, not a count: it stops at the first live row of any field in the frame. DataRows
// holds positions in FieldList as text, and one that is no number or lies outside the buffer is
// skipped.
int TStoreData::RowCountForWeb(int FrameNo) const {
    const pfrm frame = structdef->FrameAt(FrameNo);
    const int from = std::max(frame->StartIndex, 0);
    for (int k = from; k < from + frame->FieldCount && size_t(k) < structdef->flds.size(); ++k) {
        const TStringList& rows = *std::as_const(*structdef->flds[size_t(k)]).DataRows();
        for (int r = 0; r < rows.Count(); ++r) {
            bool ok = false;
            const int i = rows[r].toInt(&ok);
            if (ok && i >= 0 && size_t(i) < FieldList.size() && FieldList[size_t(i)]->RowNo >= 0) return 1;
        }
    }
    return 0;
}
