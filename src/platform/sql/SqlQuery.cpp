// Statements with named parameters on a connection, and their fetched results.
#include "sql/SqlQuery.h"

// Turns SQL text with named parameters into statements for the connection and moves through the
// rows fetched. SetSQL scans the text once and keeps the driver's text, the placeholder names and
// one parameter per distinct name; statement() expands these into one value per placeholder, which
// Open, OpenCursor and ExecSQL hand to the connection. Each of these closes the query first, so
// rows_ and pos_ belong to the latest Open.
void SqlQuery::SetSQL(const QString& sql) {
    Close();
    // Compared before sql_ is overwritten: the statement in prepared_ belongs to the old text.
    if (sql != sql_) prepared_.reset();
    sql_ = sql;
    // One scan finds the parameters and writes the driver's text, which every run then sends.
    ParsedSql parsed = ParseSqlParams(sql, conn_->Dialect(), conn_->Placeholders());
    occurrences_ = parsed.occurrences;
    driverSql_ = std::move(parsed.text);
    params_.Reshape(parsed.Names());
}

SqlStatement SqlQuery::statement() const {
    SqlStatement st{sql_, driverSql_, {}};
    // The driver's markers are positional, so a repeated name sends its value again: "a = :x or b
    // = :X" has one parameter but yields two values.
    for (const QString& name : occurrences_) {
        const SqlParam& p = params_.ParamByName(name);
        if (!p.Assigned()) throw EDatabaseError(QStringLiteral("No value for parameter '%1'").arg(p.Name()));
        SqlParam v(name);
        v.SetValue(p.DataType(), p.Value());
        st.values.append(v);
    }
    return st;
}

void SqlQuery::Open() {
    Close();
    SqlStatement st = statement();
    st.keep = &prepared_;
    rows_ = conn_->RunQuery(st);
    pos_ = 0;
    // Reached only when RunQuery has returned, so a failed run leaves the query out of the list
    // that Close and the destructor remove it from.
    open_->insert(this);
}

std::unique_ptr<SqlRowCursor> SqlQuery::OpenCursor() {
    Close();
    return conn_->OpenCursor(statement());
}

qint64 SqlQuery::ExecSQL() {
    Close();
    SqlStatement st = statement();
    st.keep = &prepared_;
    return conn_->RunCommand(st);
}

void SqlQuery::Close() {
    open_->remove(this);
    rows_.reset();
    pos_ = 0;
}

bool SqlQuery::Eof() const { return !rows_ || pos_ >= rows_->rows.size(); }
bool SqlQuery::IsEmpty() const { return !rows_ || rows_->rows.isEmpty(); }
void SqlQuery::First() { pos_ = 0; }
void SqlQuery::Next() {
    if (rows_ && pos_ < rows_->rows.size()) ++pos_;
}
int SqlQuery::RecordCount() const { return rows_ ? int(rows_->rows.size()) : 0; }
int SqlQuery::RecNo() const { return Eof() ? 0 : pos_ + 1; }

int SqlQuery::FieldCount() const { return rows_ ? int(rows_->columns.size()) : 0; }

// On a closed query FieldCount is 0, so every index raises here before rows_ is dereferenced;
// Field relies on this.
const SqlColumn& SqlQuery::Column(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(QStringLiteral("Field index out of range"));
    return rows_->columns[index];
}

SqlFieldValue SqlQuery::Field(int index) const {
    const SqlColumn& c = Column(index);
    SqlFieldValue f{c.name, c.type, c.size, {}};
    if (!rows_->rows.isEmpty()) {
        // Past the last row the dataset still shows the last row, as a dataset cursor does.
        const int row = qMin(pos_, int(rows_->rows.size()) - 1);
        f.value = rows_->rows[row][index];
    }
    return f;
}

std::optional<SqlFieldValue> SqlQuery::FindField(const QString& name) const {
    if (!rows_) return std::nullopt;
    const int i = rows_->IndexOf(name);
    if (i < 0) return std::nullopt;
    return Field(i);
}

SqlFieldValue SqlQuery::FieldByName(const QString& name) const {
    if (auto f = FindField(name)) return *f;
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
}
