// The in-memory client dataset: field definitions, rows of typed values, a cursor, row editing,
// Locate, a simple Filter, parameters and a command text run through a provider.
// Packet files (binary and XML) are read and written elsewhere through ToRowSet/LoadFromRowSet
// together with Params and the field definitions.
#pragma once
#include "sql/SqlTypes.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class SqlConnection;
class SqlQuery;
class CdsFilterExpr;

struct FieldDef {
    QString name;
    TFieldType type = ftString;
    int size = 0;
};

enum class DataSetState { Inactive, Browse, Edit, Insert };

enum LocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;

// Where a client dataset's command text runs: fetches rows for Open, runs statements for Execute.
class DataSetProvider {
public:
    virtual ~DataSetProvider() = default;
    virtual SqlRowSetPtr Fetch(const QString& commandText, const SqlParams& params) = 0;
    virtual qint64 Execute(const QString& commandText, const SqlParams& params) = 0;
};

// A provider over a SQL connection: the command text becomes a query whose parameters take the
// values of the dataset's parameters of the same names.
class SqlQueryProvider : public DataSetProvider {
public:
    explicit SqlQueryProvider(SqlConnection& connection) : conn_(&connection) {}
    SqlRowSetPtr Fetch(const QString& commandText, const SqlParams& params) override;
    qint64 Execute(const QString& commandText, const SqlParams& params) override;
private:
    SqlConnection* conn_;
};

class ClientDataSet;

// One field of a client dataset, reading and writing the current record (the edit buffer while
// editing or inserting).
class CdsField {
public:
    CdsField(ClientDataSet* ds, int index) : ds_(ds), index_(index) {}
    const QString& Name() const;
    TFieldType DataType() const;
    int Size() const;
    int Index() const { return index_; }
    QVariant Value() const;
    bool IsNull() const { return Value().isNull(); }
    // Raises EDatabaseError "Dataset not in edit or insert mode" outside Edit/Append, and
    // "'<v>' is not a valid value for field '<name>'" for a value the field's type cannot hold.
    void SetValue(const QVariant& v);
    void Clear() { SetValue(QVariant()); }
private:
    ClientDataSet* ds_;
    int index_;
};

class ClientDataSet {
public:
    ClientDataSet() = default;
    ClientDataSet(const ClientDataSet&) = delete;
    ClientDataSet& operator=(const ClientDataSet&) = delete;

    // ---- structure and life cycle ----
    QList<FieldDef>& FieldDefs() { return defs_; }
    const QList<FieldDef>& FieldDefs() const { return defs_; }
    void AddFieldDef(const QString& name, TFieldType type, int size = 0);
    // Opens an empty dataset with the field definitions (raises when there are none).
    void CreateDataSet();
    // Takes the columns and all rows of a result; the dataset is then open on its first row.
    void LoadFromRowSet(const SqlRowSet& rows);
    void LoadFromQuery(const SqlQuery& query);   // the query must be open
    // Every row (filter ignored) with the field definitions as columns.
    SqlRowSet ToRowSet() const;
    // With a provider: fetches CommandText with Params. Without one and without data: raises
    // "Missing data provider or data packet".
    void Open();
    void Close();                                // forgets the rows; keeps definitions and params
    bool Active() const { return state_ != DataSetState::Inactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    DataSetState State() const { return state_; }
    void EmptyDataSet();                         // removes every row, stays open

    // ---- command and parameters ----
    QString CommandText;
    SqlParams& Params() { return params_; }
    const SqlParams& Params() const { return params_; }
    void SetProvider(DataSetProvider* provider) { provider_ = provider; }   // not owned
    DataSetProvider* Provider() const { return provider_; }
    qint64 Execute();                            // runs CommandText through the provider

    // ---- cursor (over the rows the filter lets through) ----
    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const { return view_.isEmpty(); }
    int RecordCount() const { return int(view_.size()); }
    int RecNo() const;                           // 1-based; 0 when empty
    void SetRecNo(int recNo);

    // ---- editing ----
    void Append();                               // a blank record, added at the end by Post
    void Edit();                                 // on an empty dataset this appends
    void Post();
    void Cancel();
    void Delete();                               // the next record becomes current
    bool Modified() const { return modified_; }

    // ---- fields ----
    int FieldCount() const { return int(defs_.size()); }
    CdsField Fields(int index);
    // Raises EDatabaseError "Field '<name>' not found".
    CdsField FieldByName(const QString& name);
    std::optional<CdsField> FindField(const QString& name);

    // ---- searching and filtering ----
    // keyFields: names separated by ';'; one value per field. On success the matching record
    // becomes current; otherwise the cursor stays.
    bool Locate(const QString& keyFields, const QVariantList& values, TLocateOptions options = 0);
    // field = 'text', field <> 12, field >= 3, field = NULL, field IS [NOT] NULL, combined with
    // and/or/not and parentheses. Raises EDatabaseError for text that does not parse.
    void SetFilter(const QString& expression);
    const QString& Filter() const { return filterText_; }
    void SetFiltered(bool on);
    bool Filtered() const { return filtered_; }

private:
    friend class CdsField;
    void requireActive() const;
    void requireBrowse();
    void rebuildView();
    bool rowVisible(SqlRowRef row) const;
    QVariant currentValue(int field) const;
    void setValue(int field, const QVariant& v);
    int indexOf(const QString& name) const;
    void parseFilter();
    void refilter(const std::function<void()>& undo);

    QList<FieldDef> defs_;
    // Loaded rows share their storage with the result they came from (a query's rows stay
    // where they are); whichever side changes them first copies what it changes.
    SqlRows rows_;
    QList<int> view_;                 // indexes into rows_ of the visible rows, in order
    int cur_ = 0;                     // position in view_
    bool bof_ = true, eof_ = true;
    DataSetState state_ = DataSetState::Inactive;
    QVariantList buffer_;
    bool modified_ = false;
    SqlParams params_;
    DataSetProvider* provider_ = nullptr;
    QString filterText_;
    bool filtered_ = false;
    std::shared_ptr<const CdsFilterExpr> filter_;
};

// The name the business layer uses for the client dataset.
using TClientDataSet = ClientDataSet;
