// TStoreData: construction and properties, the value rule, lookups, the two sort orders, the
// record-id list and the outbound-exchange lookup.
#include "uStoreData.h"

#include <algorithm>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "uDBManager.h"
#include "uIdentifier.h"
#include "uXDS.h"

namespace {

QString idText(double v) { return FloatToStr(v); }

// Blank or unreadable text gives 0, the value that stands for "no stored record", so a caller
// needs no error path for a record-id entry whose id column is empty.
double idNumber(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    double v = 0;
    return TryStrToFloat(t, v) ? v : 0;
}

// The writer and the readers of the record-id list take the id width from here. They must agree,
// because the table name starts right after the id: at character 24 (3 + 5 + 15 + 1) when MaxRecid
// is not set.
int recidWidth(const TGeneralFunctions& gf) { return gf.MaxRecid > 0 ? gf.MaxRecid : 15; }

}  // namespace

// ---- construction ----

TStoreData::TStoreData(TStructDef* Sdef, const QString& pTransid) {
    // dbm() and gf() follow this chain of pointers without testing it, so a store must not come
    // into being with a link missing.
    if (!Sdef || !Sdef->mvprovider || !Sdef->mvprovider->dbm)
        throw Exception(QStringLiteral("The transaction store needs a form model with a database manager"));
    ownTrackList_ = std::make_unique<TStringList>();
    tracklist = ownTrackList_.get();
    // The order from here on matters: dbm() reads structdef, and SetTransType looks up the
    // outbound exchange in a table whose name starts with the prefix SetCompanyName stores.
    structdef = Sdef;
    connection = dbm().Connection;
    SetCompanyName(Sdef->SchemaName);
    SetTransType(pTransid);
}

TStoreData::~TStoreData() {
    // Each step on its own: a failing close does not keep the buffer from being freed.
    try {
        FreeDataSets();
    } catch (const std::exception&) {
    }
    try {
        // This reaches into the form model to empty the DataRows of its fields, so the model has
        // to outlive the store.
        ClearFieldList();
    } catch (const std::exception&) {
    }
    ClearRowList();
    // A detail form's history list is its parent's; ownTrackList_ frees only the own one.
}

TDBManager& TStoreData::dbm() const { return *structdef->mvprovider->dbm; }

TGeneralFunctions& TStoreData::gf() const { return *dbm().gf; }

void TStoreData::trace(const QString& line) const {
    TGeneralFunctions& g = gf();
    if (g.DoDebug && g.DoDebug->Msg) g.DoDebug->Msg(line);
}

bool TStoreData::tracingOn() const {
    const TGeneralFunctions& g = gf();
    return g.DoDebug && g.DoDebug->TakesLines();
}

void TStoreData::logError(const QString& routine, const QString& message) const {
    gf().LogError(QStringLiteral("uStoreData"), routine, message);
}

TXDSPtr TStoreData::newDataSet() const { return TXDSPtr(dbm().GetXDS(nullptr)); }

// Resetting an empty pointer does nothing, so this may run before any dataset exists and again
// from the destructor.
void TStoreData::FreeDataSets() {
    for (TXDSPtr* p : {&work, &DQLoad, &DQLoadQualified, &DQTrackFields, &QSeq, &QLockSeq, &Qupdseq, &historytable,
                       &ModTable, &xtemp, &tlink, &tparents, &qpkt})
        p->reset();
}

// Datasets from the former transaction type are dropped before new ones are made. xtemp, tlink and
// tparents are freed but not made again here, so they are null after a change of type.
void TStoreData::SetTransType(const QString& Value) {
    // fTransType starts empty, so an empty type given at construction also returns here and leaves
    // the datasets unmade.
    if (Value == fTransType) return;
    fTransType = Value;
    FreeDataSets();
    for (TXDSPtr* p :
         {&work, &DQLoad, &DQLoadQualified, &DQTrackFields, &QSeq, &QLockSeq, &Qupdseq, &historytable, &qpkt, &ModTable})
        *p = newDataSet();
    NoChange = structdef->NoChange;
    DeleteControl = structdef->delcontrol;
    // The outer commas let a whole name be searched as ",name,": "order" is then not found inside
    // "orders", and the first and last names match like the others.
    tables = u',' + structdef->tables.toLower() + u',';
    IsInsertToOutbound = CheckOutboundExchange(Value);
}

// The dot is stored with the name so that a table name can simply be appended; an empty schema
// leaves the table name bare. CompanyName() therefore answers "schema." and not the value passed
// in.
void TStoreData::SetCompanyName(const QString& Value) {
    fCompanyName = Value.isEmpty() ? QString() : Value + u'.';
}

void TStoreData::SetPrimaryTableName(const QString& Value) {
    fPrimaryTableName = Value;
    IsCancelDefined = true;
    // This comes from the form model and not from the table, so it is set even when the probe
    // below is skipped.
    HasSendToSite = structdef->GetField(QStringLiteral("sendtosite")) != nullptr;
    // Without the probe the flags for created on, modified on, user name, site, transaction id and
    // map name keep the values they had.
    if (gf().MobileWSFlag || structdef->quickload) return;
    TXDSPtr probe = newDataSet();
    probe->SetSqlText(TStructDef::SystemColumnProbe(fCompanyName, Value));
    probe->open();
    const TStructDef::TProbedColumns has = TStructDef::ReadSystemColumns(*probe);
    IsCreatedOnDefined = has.CreatedOn;
    IsModifiedOnDefined = has.ModifiedOn;
    IsUserNameDefined = has.UserName;
    IsSiteNoDefined = has.SiteNo;
    IsTransidDefined = has.TransId;
    IsMapNameDefined = has.MapName;
    // A table without the column loads without it; unprobed (above) the column is taken as there.
    IsCancelDefined = has.Cancel;
}

// A new site number reopens data marked as closed; setting the same number again leaves DataClosed
// alone.
void TStoreData::Setsiteno(int Value) {
    if (Value == fsiteno) return;
    fsiteno = Value;
    DataClosed = false;
}

// With data exchange switched off the answer is false and no query is run, so the exchange table
// need not exist.
bool TStoreData::CheckOutboundExchange(const QString& transid) {
    if (!gf().mvrdataexchange) return false;
    // The schema prefix becomes part of the statement text, where a bound parameter cannot stand,
    // so the full name goes through RequireIdentifier first. The two compared values are bound as
    // parameters.
    RequireIdentifier(fCompanyName + QStringLiteral("mvrexchange"), QStringLiteral("table"));
    TXDSPtr q = newDataSet();
    q->SetSqlText(QStringLiteral("select transid from ") + fCompanyName +
                  QStringLiteral("mvrexchange where (transid = :tid) and (wqxinout = :wqxinout)"));
    q->parambyname(QStringLiteral("tid"))->SetAsString(transid);
    q->parambyname(QStringLiteral("wqxinout"))->SetAsString(QStringLiteral("o"));
    q->open();
    return !q->isempty();
}

// ---- the value rule ----

bool TStoreData::IsEmptyDate(const QString& Value) const {
    // An edit mask that was left blank counts as empty: with the separator "/", the text "  /  /
    // " turns into blanks and trims to nothing.
    QString s = Value;
    s.replace(gf().ShortDateFormat.DateSeparator, u' ');
    return s.trimmed().isEmpty();
}

// The letters are chosen for their order: CompareFieldRecs sorts by them, which puts the primary
// table before other tables and sub-form tables last. The primary test comes first, so a primary
// table is "a" even in a sub-form frame. The class is fixed when an entry is appended, so the
// primary table name must be set before values arrive.
QChar TStoreData::SortClass(const QString& TableName, int FrameNo) const {
    if (TableName.compare(fPrimaryTableName, Qt::CaseInsensitive) == 0) return u'a';
    if (IsSubFrame(FrameNo)) return u'x';
    return u'b';
}

bool TStoreData::isNoDate(const QString& type, const QString& Value) const {
    // The tests for emptiness come first because StrToDateTime raises an error on text that holds
    // no date. A date in 1900 answers true, the first day of 1901 answers false.
    return type == u"d" && !Value.isEmpty() && !IsEmptyDate(Value) && YearOf(StrToDateTime(Value)) <= 1900;
}

// The reference returned stays valid while the buffer grows, since the vector moves the owning
// pointers and not the entries. It ends when the entry is removed.
TFieldRec& TStoreData::appendEntry(EntryParts&& parts) {
    auto e = std::make_unique<TFieldRec>();
    e->DataType = std::move(parts.type);
    e->FrameNo = parts.frameNo;
    e->RecordId = parts.recordId;
    e->FieldName = std::move(parts.fieldName);
    e->TableName = std::move(parts.table);
    e->RowNo = parts.rowNo;
    e->SourceKey = parts.sourceKey;
    e->PrimaryTable = parts.sortClass;
    // The type is read from the entry because parts.type has already been moved from.
    e->OldValue = parts.oldValue.isEmpty() && e->DataType == u"n" ? QStringLiteral("0") : std::move(parts.oldValue);
    e->OldIdValue = parts.oldIdValue;
    e->ZeroValue = true;
    e->fld = parts.fld;
    e->Orders = parts.fld ? parts.fld->orderno : 0;
    TFieldRec& entry = *e;
    FieldList.push_back(std::move(e));
    return entry;
}

void TStoreData::ApplyValue(TFieldRec& e, int index, const QString& DataType, const QString& Value, double IdValue,
                            bool appended) {
    // A copy is needed: the old text is compared below, after e.Value has been overwritten.
    const QString previous = e.Value;
    if (DataType == u"d" && IsEmptyDate(Value)) {
        e.Value.clear();
    } else if (DataType != u"n") {
        e.Value = Value;
    } else if (Value.isEmpty()) {
        e.Value = QStringLiteral("0");
        // The stored text is "0" both for an empty number and for an entered zero; this flag is
        // what tells them apart, false meaning that the number came in empty.
        e.ZeroValue = false;
    } else {
        e.Value = gf().RemoveCommas(Value);
        e.ZeroValue = true;
    }
    // The comparison uses the cleaned-up text, so submitting the same value again keeps the mark
    // of an automatic value, and a different value drops it.
    if (e.AutoValue && e.Value != previous) e.AutoValue = false;
    // This keeps the text as it was passed in, before the rules for dates and numbers changed it.
    if (webdata) e.webvalue = Value;
    e.ClientNotify = ClientNotify;
    e.IdValue = IdValue;
    e.OldRow = 0;
    if (e.fld && !deferDataRows_) {
        const QString pos = QString::number(index);
        // A position just appended cannot be listed yet: every list is rebuilt or emptied
        // whenever the buffer shrinks, so no list holds a position past the old end.
        if (appended || e.fld->DataRows()->IndexOf(pos) < 0) e.fld->DataRows()->Add(pos);
    }
}

// An entry is identified by field, table and row. When one exists, its value and id value are
// replaced, but its old value, old id value, record id, frame and source-key mark stay as first
// stored; those arguments count only for a new entry.
void TStoreData::SetFieldValue(const QString& FieldName, const QString& DataType, const QString& TableName,
                               const QString& Value, const QString& OldValue, int RowNo, double IdValue,
                               double OldIdValue, int FrameNo, double Recordid, bool SourceKey) {
    const QString type = DataType.toLower();
    QString value = Value;
    if (isNoDate(type, value)) value.clear();
    // Fields of type "i" are never put into the buffer by this method.
    if (type == u"i") return;
    // Deleted rows share row number -1, so a lookup could hit the entry of another deleted row and
    // overwrite it. They are appended without looking.
    int index = RowNo == -1 ? -1 : GetTableFieldIndex(FieldName, TableName, RowNo);
    const bool appended = index < 0;
    if (appended) {
        const pFld f = structdef->GetField(FieldName);
        appendEntry({.type = type,
                     .frameNo = FrameNo,
                     .recordId = Recordid,
                     .fieldName = FieldName,
                     .table = TableName.toUpper(),
                     .rowNo = RowNo,
                     .sourceKey = SourceKey,
                     .sortClass = SortClass(TableName, FrameNo),
                     .oldValue = OldValue,
                     .oldIdValue = OldIdValue,
                     .fld = f});
        // appendEntry adds at the end, so the last position is the new entry's.
        index = int(FieldList.size()) - 1;
        const bool grid = f && f->AsGrid;
        // In quick-load mode an empty grid value does not count as an inserted row. An update of
        // an existing entry never reaches this point.
        if (grid && (!structdef->quickload || !value.isEmpty())) NoteInsertedRow(FrameNo, RowNo);
    }
    ApplyValue(*FieldList[size_t(index)], index, type, value, IdValue, appended);
    // This runs after the value is in the buffer. The row test leaves out deleted rows (-1).
    if (!value.trimmed().isEmpty() && RowNo > 0 && FieldName.compare(u"mvrcurrencydec", Qt::CaseInsensitive) == 0)
        CheckCurrencyDecimals(value, RowNo);
}

void TStoreData::SubmitValue(const QString& FieldName, int RowNo, const QString& Value, const QString& OldValue,
                             double IdValue, double OldIdValue, double Recordid) {
    SubmitValue(structdef->GetField(FieldName), FieldName, RowNo, Value, OldValue, IdValue, OldIdValue, Recordid);
}

void TStoreData::SubmitValue(pFld fp, const QString& FieldName, int RowNo, const QString& Value,
                             const QString& OldValue, double IdValue, double OldIdValue, double Recordid) {
    if (fp) {
        // A field outside a grid has a single value, kept in row 1 whatever row the caller names.
        if (!fp->AsGrid) RowNo = 1;
        SetFieldValue(FieldName, fp->DataType, fp->Tablename, Value, OldValue, RowNo, IdValue, OldIdValue,
                      fp->FrameNo, Recordid, fp->SourceKey);
        return;
    }
    // A form table's name followed by "id" is kept (never saved); any other unknown name is not.
    const QString table = (fCompanyName + FieldName.left(FieldName.size() - 2)).toLower();
    // With no schema and the tables "orders,lines", the name "linesid" is cut to "lines" and found
    // as ",lines,". The length test makes sure something is left to serve as a table name. The
    // entry gets an empty table name, which is what keeps it from being saved.
    if (FieldName.size() > 2 && (u',' + tables.toLower() + u',').contains(u',' + table + u','))
        SetFieldValue(FieldName, QStringLiteral("n"), QString(), Value, QString(), RowNo, 0, 0, 0, Recordid, false);
}

// The caller must know that the field has no entry in this row yet. Lookups answer the first
// match, so a second entry would stay hidden behind the first. Unlike SetFieldValue, this neither
// notes an inserted row nor checks currency decimals.
void TStoreData::DirectSubmitValue(pFld f, const QString& Value, const QString& OldValue, int RowNo,
                                   double IdValue, double OldIdValue, double RecordId) {
    if (!f) return;
    const QString type = f->DataType.toLower();
    QString value = Value;
    if (isNoDate(type, value)) value.clear();
    if (type == u"i") return;
    TFieldRec& e = appendEntry({.type = type,
                                .frameNo = f->FrameNo,
                                .recordId = RecordId,
                                .fieldName = f->FieldName,
                                .table = f->Tablename.toUpper(),
                                .rowNo = RowNo,
                                .sourceKey = f->SourceKey,
                                .sortClass = SortClass(f->Tablename, f->FrameNo),
                                .oldValue = OldValue,
                                .oldIdValue = OldIdValue,
                                .fld = f});
    ApplyValue(e, int(FieldList.size()) - 1, type, value, IdValue, true);
}

// The entry is found by record id and then given RowNo, so a stored record can move to another row
// of the form. A record id of 0 finds nothing and so appends a new entry at every call.
void TStoreData::SetRecFieldValue(const QString& FieldName, const QString& DataType, const QString& TableName,
                                  const QString& Value, const QString& OldValue, int RowNo, double IdValue,
                                  double OldIdValue, int FrameNo, double RecordId, bool SourceKey) {
    const QString type = DataType.toLower();
    const int index = GetRecIndex(FieldName, TableName, RecordId);
    TFieldRec* e = nullptr;
    if (index >= 0) {
        e = FieldList[size_t(index)].get();
    } else {
        auto n = std::make_unique<TFieldRec>();
        n->DataType = type;
        n->FrameNo = FrameNo;
        // The id asked for is not kept: 0 marks the row as not stored yet, which makes saving
        // treat it as new.
        n->RecordId = 0;
        n->FieldName = FieldName;
        n->TableName = TableName.toUpper();
        // The order comes from the store's FieldOrder because this entry gets no field definition.
        // For the same reason AfterSort lists it under no field, and it is reached by name and not
        // through DataRows.
        n->Orders = FieldOrder;
        n->SourceKey = SourceKey;
        n->ZeroValue = true;
        n->PrimaryTable = SortClass(TableName, FrameNo);
        n->OldValue = (OldValue.isEmpty() && type == u"n") ? QStringLiteral("0") : OldValue;
        n->OldIdValue = OldIdValue;
        e = n.get();
        FieldList.push_back(std::move(n));
    }
    if (type == u"d" && IsEmptyDate(Value))
        e->Value.clear();
    else if (type == u"n")
        e->Value = Value.isEmpty() ? QStringLiteral("0") : gf().RemoveCommas(Value);
    else
        e->Value = Value;
    e->IdValue = IdValue;
    e->OldRow = 0;
    e->RowNo = RowNo;
}

// ---- lookups ----

int TStoreData::GetFieldIndex(const QString& FieldName, int RowNo) const {
    // A true answer ends the lookup even if the position is -1, so a miss the index already knows
    // about costs no scan.
    if (int at = -1; indexedFieldIndex(FieldName, RowNo, at)) return at;
    for (size_t i = 0; i < FieldList.size(); ++i) {
        const TFieldRec& e = *FieldList[i];
        if (e.RowNo == RowNo && e.FieldName.compare(FieldName, Qt::CaseInsensitive) == 0) return int(i);
    }
    return -1;
}

// The row number is not looked at, so the match may lie in any row, a deleted one included.
int TStoreData::GetFieldFirstIndex(const QString& FieldName) const {
    for (size_t i = 0; i < FieldList.size(); ++i)
        if (FieldList[i]->FieldName.compare(FieldName, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// The table takes part in the match because two tables of a form may hold a field of the same name
// in the same row.
int TStoreData::GetTableFieldIndex(const QString& FieldName, const QString& TableName, int RowNo) const {
    if (int at = -1; indexedTableFieldIndex(FieldName, TableName, RowNo, at)) return at;
    for (size_t i = 0; i < FieldList.size(); ++i) {
        const TFieldRec& e = *FieldList[i];
        if (e.RowNo == RowNo && e.FieldName.compare(FieldName, Qt::CaseInsensitive) == 0 &&
            e.TableName.compare(TableName, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

int TStoreData::GetRecIndex(const QString& FieldName, const QString& TableName, double RecordId) const {
    // Rows not stored yet share the id 0, so it cannot single one out.
    if (RecordId == 0) return -1;
    for (size_t i = 0; i < FieldList.size(); ++i) {
        const TFieldRec& e = *FieldList[i];
        if (e.RecordId == RecordId && e.FieldName.compare(FieldName, Qt::CaseInsensitive) == 0 &&
            e.TableName.compare(TableName, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QString TStoreData::GetFieldValue(const QString& FieldName, int RowNo) {
    // In a rapid import the value comes from the form model; the buffer is not read and
    // LastIdValue does not change.
    if (ForRapidImport) return structdef->GetFieldValue(FieldName, RowNo);
    const int i = GetFieldIndex(FieldName, RowNo);
    if (i < 0) return QString();
    // The id belonging to the value is left here for the caller to read next. A field that is not
    // found leaves the id of an earlier call in place.
    LastIdValue = FieldList[size_t(i)]->IdValue;
    return FieldList[size_t(i)]->Value;
}

QString TStoreData::GetOldValue(const QString& FieldName, int RowNo) const {
    const int i = GetFieldIndex(FieldName, RowNo);
    return i < 0 ? QString() : FieldList[size_t(i)]->OldValue;
}

// The pointer belongs to the buffer and must not be kept past a removal of the entry or a
// ClearFieldList.
pFieldRec TStoreData::GetFieldRec(const QString& FieldName, int RowNo) const {
    const int i = GetFieldIndex(FieldName, RowNo);
    return i < 0 ? nullptr : FieldList[size_t(i)].get();
}

pFieldRec TStoreData::GetFieldRec(pFld f, int RowNo) const {
    if (!f) return nullptr;
    const TStringList& rows = *std::as_const(*f).DataRows();   // read without making the field's block
    for (int k = 0; k < rows.Count(); ++k) {
        bool ok = false;
        const int i = rows[k].toInt(&ok);
        if (!ok || i < 0 || size_t(i) >= FieldList.size()) continue;   // a stale position is passed over
        // Bounds and row number are compared, but not the field, so this relies on AfterSort
        // having run after a sort or removal.
        if (FieldList[size_t(i)]->RowNo == RowNo) return FieldList[size_t(i)].get();
    }
    return nullptr;
}

int TStoreData::GetRowParentNo(int FrameNo, int RowNo) const {
    // The first entry of the row that has a table speaks for the whole row; entries without a
    // table are passed over. The answer 0 means that no parent row is known.
    for (const auto& e : FieldList)
        if (e->FrameNo == FrameNo && e->RowNo == RowNo && !e->TableName.isEmpty()) return e->ParentRowNo;
    return 0;
}

// ---- whole buffer ----

void TStoreData::ClearFieldList() {
    FieldList.clear();
    Approval = MaxApproved = 0;
    PrimaryTableId = LastSavedRecordId = RecId = 0;
    ApprovalStatus.clear();
    CancelRemarks.clear();
    ChildDoc = QStringLiteral("F");
    Cancelled = CancelledTrans = Deleted = false;
    RecordIdList.Clear();
    // The positions held by the model's fields refer to entries that no longer exist, so they have
    // to go together with the buffer.
    ClearDataRows();
}

void TStoreData::ClearDataRows() {
    for (const auto& f : structdef->flds)
        if (f->HoldsValues()) f->DataRows()->Clear();   // a field without its block has none
}

// Positions are added in rising order, so the first entry of a field in the buffer is also the
// first in its DataRows. Entries without a field definition are listed nowhere.
void TStoreData::AfterSort() {
    ClearDataRows();
    for (size_t i = 0; i < FieldList.size(); ++i)
        if (TFieldRec* e = FieldList[i].get(); e->fld) e->fld->DataRows()->Add(QString::number(i));
}

bool TStoreData::IsTransChanged() {
    // An empty number on either side counts as 0.
    const auto number = [this](const QString& s) {
        // Text that cannot be read as a number also counts as 0 here.
        const QString t = gf().RemoveCommas(s).trimmed();
        double v = 0;
        return t.isEmpty() || !TryStrToFloat(t, v) ? 0.0 : v;
    };
    for (size_t i = 0; i < FieldList.size(); ++i) {
        const TFieldRec& e = *FieldList[i];
        // A value without a table is never saved, so a difference in it is no change to the
        // transaction.
        if (e.TableName.isEmpty()) continue;
        const QString other = GetFieldValue(e.FieldName, e.RowNo);
        // Numbers are compared by value, so "1.50" equals "1.5"; other types are compared as exact
        // text, upper and lower case included.
        if (e.DataType == u"n" ? number(e.Value) != number(other) : e.Value != other) return true;
    }
    return false;
}

// Deleted rows have the number -1 and so come before row 1 of their table. Fields of the same row
// and record compare as equal, and the stable sort then keeps them in buffer order.
int TStoreData::CompareFieldRecs(const TFieldRec* a, const TFieldRec* b) {
    if (a->PrimaryTable != b->PrimaryTable) return a->PrimaryTable < b->PrimaryTable ? -1 : 1;
    if (const int c = CompareStr(a->TableName, b->TableName); c != 0) return c < 0 ? -1 : 1;
    if (a->RowNo != b->RowNo) return a->RowNo < b->RowNo ? -1 : 1;
    if (a->RecordId != b->RecordId) return a->RecordId < b->RecordId ? -1 : 1;
    return 0;
}

int TStoreData::CompareFieldRecsByFrame(const TFieldRec* a, const TFieldRec* b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo ? -1 : 1;
    if (a->RowNo != b->RowNo) return a->RowNo < b->RowNo ? -1 : 1;
    // Entries without a field definition that came through appendEntry have order 0, which puts
    // them ahead of fields with a positive order in the same row.
    if (a->Orders != b->Orders) return a->Orders < b->Orders ? -1 : 1;
    return 0;
}

void TStoreData::SortFieldList(int (*compare)(const TFieldRec*, const TFieldRec*)) {
    const auto less = [compare](const auto& a, const auto& b) { return compare(a.get(), b.get()) < 0; };
    // A buffer already in order (a loaded one, as a rule) stays as it is.
    if (!std::is_sorted(FieldList.begin(), FieldList.end(), less))
        std::stable_sort(FieldList.begin(), FieldList.end(), less);
}

// ---- record-id list ----

QString TStoreData::RecordIdEntry(int FrameNo, int RowNo, double RecordId, const QString& TableName) const {
    // With an id width of 15, frame 2, row 14, id 1001 and table ORDERS give "2" padded to 3
    // characters, "14" padded to 5, "1001" padded to 15 and then ORDERS from character 24.
    const int width = recidWidth(gf());
    const QString f = QString::number(FrameNo), r = QString::number(RowNo), i = idText(RecordId);
    // A part wider than its column would shift the others and mislead every later lookup.
    if (f.size() > 3 || r.size() > 5 || i.size() > width)
        throw EListError(QStringLiteral("Record id list entry does not fit: frame %1, row %2, id %3").arg(f, r, i));
    QString entry;
    entry.reserve(8 + width + TableName.size());
    entry += f;
    // Growing the text to a fixed total length pads the part just added: the frame ends at 3, the
    // row at 8 and the id at 8 + width.
    entry.resize(3, u' ');
    entry += r;
    entry.resize(8, u' ');
    entry += i;
    entry.resize(8 + width, u' ');
    entry += TableName;
    return entry;
}

// The answer is the id of the first entry with this frame and row, or 0 when there is none. Copy
// counts from 1, so the frame is at 1 to 3, the row at 4 to 8 and the id from 9.
double TStoreData::GetParentDocId(int FrameNo, int RowNo) const {
    if (double id = 0; indexedParentDocId(FrameNo, RowNo, id)) return id;
    const int width = recidWidth(gf());
    for (int k = 0; k < RecordIdList.Count(); ++k) {
        const QString& e = RecordIdList[k];
        if (Copy(e, 1, 3).trimmed().toInt() == FrameNo && Copy(e, 4, 5).trimmed().toInt() == RowNo)
            return idNumber(Copy(e, 9, width));
    }
    return 0;
}

// This is the reverse of GetParentDocId: it takes the id column as the key and answers the row, or
// 0, which is no valid row because rows count from 1.
int TStoreData::GetParentRowNo(int FrameNo, double RecordId) const {
    if (int row = 0; indexedParentRowNo(FrameNo, RecordId, row)) return row;
    const int width = recidWidth(gf());
    for (int k = 0; k < RecordIdList.Count(); ++k) {
        const QString& e = RecordIdList[k];
        if (Copy(e, 1, 3).trimmed().toInt() == FrameNo && idNumber(Copy(e, 9, width)) == RecordId)
            return Copy(e, 4, 5).trimmed().toInt();
    }
    return 0;
}

// The id already listed for the table is entered a second time under FrameNo, row 1, so that
// GetParentDocId can find it for that frame. A table that is not in the list adds nothing.
void TStoreData::SetParentDocId(const QString& TableName, int FrameNo) {
    const int width = recidWidth(gf());
    const QString wanted = TableName.trimmed();
    int at = -1;
    double id = 0;
    if (indexedTableEntry(wanted, at, id)) {
        // The index may know that the table is absent, which it tells by a negative position; the
        // scan below is then skipped as well.
        if (at >= 0) RecordIdList.Add(RecordIdEntry(FrameNo, 1, id, TableName));
        return;
    }
    for (int k = 0; k < RecordIdList.Count(); ++k) {
        const QString& e = RecordIdList[k];
        if (Copy(e, 9 + width, 20).trimmed().compare(wanted, Qt::CaseInsensitive) != 0) continue;
        // The new entry is fully built from e before the list grows, and the method returns at
        // once, so neither the reference nor the loop count is used after the change.
        RecordIdList.Add(RecordIdEntry(FrameNo, 1, idNumber(Copy(e, 9, width)), TableName));
        return;
    }
}
