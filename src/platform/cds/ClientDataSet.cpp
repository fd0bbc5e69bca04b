// The in-memory client dataset and its SQL provider.
#include "cds/ClientDataSet.h"

#include "cds/CdsFilter.h"
#include "sql/SqlQuery.h"

// ---- provider over a SQL connection ----

namespace {
// SetSQL comes first, because the loop runs over the query's own parameters and looks each one up
// by name in the dataset's list. A parameter with no match, or whose match has no value assigned,
// is left as SetSQL made it. Entries of the dataset that the text does not mention are ignored.
void prepare(SqlQuery& q, const QString& commandText, const SqlParams& params) {
    q.SetSQL(commandText);
    for (int i = 0; i < q.Params().Count(); ++i) {
        SqlParam& p = q.Params()[i];
        if (const SqlParam* src = params.FindParam(p.Name()); src && src->Assigned())
            p.SetValue(src->DataType(), src->Value());
    }
}
}  // namespace

SqlRowSetPtr SqlQueryProvider::Fetch(const QString& commandText, const SqlParams& params) {
    SqlQuery q(*conn_);
    prepare(q, commandText, params);
    q.Open();
    return q.RowSet();
}

qint64 SqlQueryProvider::Execute(const QString& commandText, const SqlParams& params) {
    SqlQuery q(*conn_);
    prepare(q, commandText, params);
    return q.ExecSQL();
}

// ---- fields ----

const QString& CdsField::Name() const { return ds_->defs_[index_].name; }
TFieldType CdsField::DataType() const { return ds_->defs_[index_].type; }
int CdsField::Size() const { return ds_->defs_[index_].size; }
// Reads through the dataset at each call, so a CdsField kept across cursor moves shows the record
// that is current at the time of the call.
QVariant CdsField::Value() const { return ds_->currentValue(index_); }
void CdsField::SetValue(const QVariant& v) { ds_->setValue(index_, v); }

// ---- structure and life cycle ----

void ClientDataSet::AddFieldDef(const QString& name, TFieldType type, int size) {
    if (Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    if (indexOf(name) >= 0) throw EDatabaseError(QStringLiteral("Duplicate field name '%1'").arg(name));
    defs_.append(FieldDef{name, type, size});
}

// Existing rows go, but the field definitions stay. The state is set to Browse before parseFilter
// and First, because the one parses nothing on a closed dataset and the other raises on one.
void ClientDataSet::CreateDataSet() {
    if (defs_.isEmpty()) throw EDatabaseError(QStringLiteral("Field definitions are missing"));
    rows_.clear();
    state_ = DataSetState::Browse;
    parseFilter();
    rebuildView();
    First();
}

// The new definitions are built and the row widths checked before Close, so a malformed result
// raises while the dataset still has its old contents. The widths matter because later code
// indexes rows by field number without a check.
void ClientDataSet::LoadFromRowSet(const SqlRowSet& rs) {
    QList<FieldDef> defs;
    for (const SqlColumn& c : rs.columns) defs.append(FieldDef{c.name, c.type, c.size});
    for (const SqlRowRef row : rs.rows)
        if (row.size() != defs.size()) throw EDatabaseError(QStringLiteral("Row width does not match the fields"));
    Close();
    defs_ = std::move(defs);
    rows_ = rs.rows;
    state_ = DataSetState::Browse;
    parseFilter();
    rebuildView();
    First();
}

void ClientDataSet::LoadFromQuery(const SqlQuery& query) {
    if (!query.RowSet()) throw EDatabaseError(QStringLiteral("Dataset not open"));
    LoadFromRowSet(*query.RowSet());
}

SqlRowSet ClientDataSet::ToRowSet() const {
    // A record still being edited or inserted sits in buffer_ and is not part of the result until
    // Post.
    SqlRowSet rs;
    for (const FieldDef& d : defs_) rs.columns.append(SqlColumn{d.name, d.type, d.size, 0});
    rs.rows = rows_;
    return rs;
}

void ClientDataSet::Open() {
    // On an open dataset this does nothing, so a changed CommandText or Params takes effect after
    // a Close.
    if (Active()) return;
    if (!provider_) throw EDatabaseError(QStringLiteral("Missing data provider or data packet"));
    const SqlRowSetPtr rs = provider_->Fetch(CommandText, params_);
    LoadFromRowSet(*rs);
}

void ClientDataSet::Close() {
    state_ = DataSetState::Inactive;
    rows_.clear();
    view_.clear();
    buffer_.clear();
    modified_ = false;
    filter_.reset();
    cur_ = 0;
    bof_ = eof_ = true;
}

void ClientDataSet::EmptyDataSet() {
    requireActive();
    // A pending record is dropped here; otherwise First, through requireBrowse, would post it into
    // the emptied dataset.
    if (state_ != DataSetState::Browse) Cancel();
    rows_.clear();
    rebuildView();
    First();
}

qint64 ClientDataSet::Execute() {
    if (!provider_) throw EDatabaseError(QStringLiteral("Missing data provider or data packet"));
    return provider_->Execute(CommandText, params_);
}

void ClientDataSet::requireActive() const {
    if (!Active()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// Leaving Edit or Insert by moving the cursor posts the record, as a dataset does.
void ClientDataSet::requireBrowse() {
    requireActive();
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) Post();
}

// ---- cursor ----

void ClientDataSet::rebuildView() {
    view_.clear();
    for (int i = 0; i < rows_.size(); ++i)
        if (rowVisible(rows_[i])) view_.append(i);
    // cur_ keeps its place unless the view has shrunk: position 4 with 3 visible rows becomes 2.
    // An empty view gives 0, so code reading view_[cur_] has to test for emptiness first.
    if (cur_ >= view_.size()) cur_ = qMax(0, int(view_.size()) - 1);
}

bool ClientDataSet::rowVisible(SqlRowRef row) const {
    return !filtered_ || !filter_ || filter_->Matches(row);
}

// On an empty view both flags end up set, so a loop that runs until Eof does not start.
void ClientDataSet::First() {
    requireBrowse();
    cur_ = 0;
    bof_ = true;
    eof_ = view_.isEmpty();
}

void ClientDataSet::Last() {
    requireBrowse();
    cur_ = qMax(0, int(view_.size()) - 1);
    eof_ = true;
    bof_ = view_.isEmpty();
}

void ClientDataSet::Next() {
    requireBrowse();
    bof_ = false;
    // At the last row the cursor stays there and eof_ is raised: with 3 rows, Next from position 2
    // leaves cur_ at 2. A loop over Next therefore ends one call after reaching the last row.
    if (cur_ + 1 < view_.size()) {
        ++cur_;
        eof_ = false;
    } else {
        eof_ = true;
    }
}

void ClientDataSet::Prior() {
    requireBrowse();
    eof_ = false;
    if (cur_ > 0 && !view_.isEmpty()) {
        --cur_;
        bof_ = false;
    } else {
        bof_ = true;
    }
}

int ClientDataSet::RecNo() const { return view_.isEmpty() || !Active() ? 0 : cur_ + 1; }

void ClientDataSet::SetRecNo(int recNo) {
    requireBrowse();
    if (recNo < 1 || recNo > view_.size()) throw EDatabaseError(QStringLiteral("Record not found"));
    cur_ = recNo - 1;
    bof_ = eof_ = false;
}

// ---- editing ----

void ClientDataSet::Append() {
    // Posts a record already in progress before the buffer is replaced. The new buffer has one
    // null per field, and rows_ gets nothing of the new record until Post.
    requireBrowse();
    buffer_ = QVariantList(defs_.size());
    state_ = DataSetState::Insert;
    modified_ = false;
}

void ClientDataSet::Edit() {
    requireActive();
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
    if (view_.isEmpty()) {
        Append();
        return;
    }
    // Edits go to a copy of the row, which is why Cancel has just the buffer to discard.
    buffer_ = rows_[view_[cur_]].toList();
    state_ = DataSetState::Edit;
    modified_ = false;
}

void ClientDataSet::Post() {
    requireActive();
    int row;
    if (state_ == DataSetState::Insert) {
        rows_.append(buffer_);
        row = int(rows_.size()) - 1;
    } else if (state_ == DataSetState::Edit) {
        row = view_[cur_];
        rows_.replace(row, buffer_);
    } else {
        return;
    }
    // The state returns to Browse before the view is rebuilt. If the filter hides the posted
    // record, indexOf gives -1 and the cursor stays at the position where rebuildView left it.
    state_ = DataSetState::Browse;
    buffer_.clear();
    modified_ = false;
    rebuildView();
    // The posted record stays current when the filter lets it through.
    const int at = int(view_.indexOf(row));
    if (at >= 0) cur_ = at;
    bof_ = false;
    eof_ = view_.isEmpty();
}

void ClientDataSet::Cancel() {
    requireActive();
    state_ = DataSetState::Browse;
    buffer_.clear();
    modified_ = false;
}

void ClientDataSet::Delete() {
    requireActive();
    // An insertion has no row in rows_ yet, so deleting it is the same as cancelling it.
    if (state_ == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (state_ == DataSetState::Edit) Cancel();
    if (view_.isEmpty()) throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    // Later rows move down by one index, so view_ has to be rebuilt at once. With cur_ at 1 of 3
    // rows, the former third row becomes current; after deleting the last row, rebuildView steps
    // back to the new last one.
    rows_.removeAt(view_[cur_]);
    rebuildView();
    bof_ = false;
    eof_ = view_.isEmpty();
}

// ---- fields ----

int ClientDataSet::indexOf(const QString& name) const {
    for (int i = 0; i < defs_.size(); ++i)
        if (defs_[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

CdsField ClientDataSet::Fields(int index) {
    if (index < 0 || index >= defs_.size()) throw EDatabaseError(QStringLiteral("Field index out of range"));
    return CdsField(this, index);
}

std::optional<CdsField> ClientDataSet::FindField(const QString& name) {
    const int i = indexOf(name);
    if (i < 0) return std::nullopt;
    return CdsField(this, i);
}

CdsField ClientDataSet::FieldByName(const QString& name) {
    if (auto f = FindField(name)) return *f;
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}

QVariant ClientDataSet::currentValue(int field) const {
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return buffer_[field];
    if (!Active() || view_.isEmpty()) return {};
    return rows_[view_[cur_]][field];
}

void ClientDataSet::setValue(int field, const QVariant& v) {
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    // The value is converted before anything changes, so a refused value leaves the buffer and
    // Modified as they were.
    QVariant stored;
    if (!CoerceFieldValue(defs_[field].type, v, stored))
        throw EDatabaseError(QStringLiteral("'%1' is not a valid value for field '%2'").arg(v.toString(), defs_[field].name));
    buffer_[field] = stored;
    modified_ = true;
}

// ---- searching and filtering ----

bool ClientDataSet::Locate(const QString& keyFields, const QVariantList& values, TLocateOptions options) {
    requireBrowse();
    const QStringList names = keyFields.split(u';', Qt::SkipEmptyParts);
    if (names.size() != values.size())
        throw EDatabaseError(QStringLiteral("Locate needs one value per key field"));
    QList<int> idx;
    QVariantList keys;
    for (int k = 0; k < names.size(); ++k) {
        const int i = indexOf(names[k].trimmed());
        if (i < 0) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(names[k].trimmed()));
        QVariant key;
        // A value the field's type cannot hold matches nothing.
        if (!CoerceFieldValue(defs_[i].type, values[k], key)) return false;
        idx.append(i);
        keys.append(key);
    }
    const bool ci = options & loCaseInsensitive;
    const bool partial = options & loPartialKey;
    for (int v = 0; v < view_.size(); ++v) {
        const SqlRowRef row = rows_[view_[v]];
        // With no key fields and no values this stays true, and the first visible row is found.
        bool all = true;
        for (int k = 0; k < idx.size() && all; ++k) {
            const QVariant& have = row[idx[k]];
            // Null matches null and nothing else; the partial and the typed comparison are tried
            // when both sides have values.
            if (keys[k].isNull() || have.isNull()) {
                all = keys[k].isNull() && have.isNull();
            } else if (partial && keys[k].typeId() == QMetaType::QString) {
                all = have.toString().startsWith(keys[k].toString(), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
            } else {
                all = CompareFieldValues(defs_[idx[k]].type, have, keys[k], ci) == 0;
            }
        }
        if (all) {
            cur_ = v;
            bof_ = eof_ = false;
            return true;
        }
    }
    return false;
}

void ClientDataSet::parseFilter() {
    filter_.reset();
    // Text is parsed when it will be used: while the filter is off or the dataset is closed, a
    // malformed expression raises nothing until a later call parses it.
    if (filtered_ && Active() && !filterText_.trimmed().isEmpty())
        filter_ = CdsFilterExpr::Parse(filterText_, defs_);
}

// Applies a changed filter text or switch; when it does not parse, `undo` restores the old state.
void ClientDataSet::refilter(const std::function<void()>& undo) {
    try {
        parseFilter();
    } catch (...) {
        undo();
        throw;
    }
    if (Active()) {
        rebuildView();
        First();
    }
}

void ClientDataSet::SetFilter(const QString& expression) {
    // A record in progress is posted first, while the old filter still stands, since Post rebuilds
    // the view with the current filter_.
    if (Active()) requireBrowse();
    const QString old = filterText_;
    filterText_ = expression;
    refilter([&] { filterText_ = old; });
}

void ClientDataSet::SetFiltered(bool on) {
    if (Active()) requireBrowse();
    const bool old = filtered_;
    filtered_ = on;
    refilter([&] { filtered_ = old; });
}
