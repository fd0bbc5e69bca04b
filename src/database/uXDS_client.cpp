// TXDS client-dataset mode ("buffered"): a client dataset fed by a provider over the facade's ADO
// or dbExpress query. The statement is the client dataset's command text with its parameters;
// opening copies the query's rows into the client dataset, executing runs the command through the
// query. Lost connections are retried here, bounded, and the provider link is rebuilt afterwards.
#include "uXDS.h"

#include "RtlFormat.h"
#include "RtlStrings.h"
#include "sql/SqlPlaceholders.h"

namespace {

const QString kNetworkIssue = QStringLiteral("Network issue. Please try again.");

}  // namespace

// ---- provider ----

SqlQuery& TXDSProvider::source() const
{
    if (!Source) throw EDatabaseError(QStringLiteral("Missing data provider or data packet"));
    return *Source;
}

// The statement of this mode is the client dataset's command text; a caller that set only the
// facade's SqlText would otherwise run nothing and get a failure without any text.
static void requireCommandText(const QString& commandText)
{
    if (Trim(commandText).isEmpty())
        throw EDatabaseError(QStringLiteral("The client dataset has no command text to run"));
}

SqlRowSetPtr TXDSProvider::Fetch(const QString& commandText, const SqlParams& params)
{
    requireCommandText(commandText);
    SqlQuery& q = source();
    q.SetSQL(QString());
    q.SetSQL(commandText);
    if (AssignParams) AssignParams(q, params);
    q.Open();
    return q.RowSet();
}

qint64 TXDSProvider::Execute(const QString& commandText, const SqlParams& params)
{
    requireCommandText(commandText);
    SqlQuery& q = source();
    q.SetSQL(QString());
    q.SetSQL(commandText);
    if (AssignParams) AssignParams(q, params);
    return q.ExecSQL();
}

// ---- the switch ----

void TXDS::SetClientDatasetMode(bool Value)
{
    fcds = Value;
    if (!Value) return;
    // The thin-client and local-database facades answer through the service's backend.
    if (gf && (gf->RemoteLogin || gf->MvrLocalDB)) {
        bindRemote();
        return;
    }
    if (!CDS) {
        SqlQuery* source = Connection->Driver == u"dbx" ? Dbx.get() : Connection->Driver == u"ado" ? Ado.get() : nullptr;
        Provider = std::make_unique<TXDSProvider>(QStringLiteral("PV__") + objectName(), source);
        Provider->AssignParams = [this](SqlQuery& q, const SqlParams& from) { AssignCdsParams(q, from); };
        CDS = std::make_unique<ClientDataSet>();
        CDSName = QStringLiteral("CDS__") + objectName();
    }
    CDS->SetProvider(Provider.get());
    XOpen = [this] { copen(); };
    XClose = [this] { cclose(); };
    XInsert = [this](const QString& t) { cinsert(t); };
    XUpdate = [this](const QString& t, const QString& w) { cupdate(t, w); };
    XAssignParam = [this](int n, const QString& v, const QString& t) { CAssignParam(n, v, t); };
    xexecsql = [this] { cexecsql(); };
    clientWrites_ = true;
}

// ---- open, execute, close ----

bool TXDS::clientRetry(const Exception& e, int& reconnects, bool clearSetting)
{
    bool retry = false;
    try {
        raiseIfRolledBackByServer(e);
        retry = !(gf && gf->IsService) && reconnectAfter(e, reconnects);
    } catch (...) {
        reconnectHandled_ = true;
        throw;
    }
    if (!retry) {
        reconnectHandled_ = true;
        throw Exception(e.Message());
    }
    CDS->Close();
    SetClientDatasetMode(true);
    if (gf->RaiseErrOnDBReconnect) {
        if (clearSetting) gf->RaiseErrOnDBReconnect = false;
        reconnectHandled_ = true;
        throw Exception(kNetworkIssue);
    }
    return true;
}

void TXDS::copen()
{
    if (gf) gf->sql_query = QStringLiteral("csd query : ") + CDS->CommandText;
    for (int reconnects = 0;;) {
        try {
            trace(CDS->CommandText);
            if (Connection->Driver == u"ado" || Connection->Driver == u"dbx") {
                if (Connection->Driver == u"ado") setAdoCommandTimeout();
                OpenCdsThroughQuery();
            } else {
                CDS->Open();
            }
            return;
        } catch (const Exception& e) {
            if (gf) {
                gf->sql_query += QStringLiteral(" $ Error msg : ") + e.Message();
                trace(QStringLiteral("CDS Open Error Msg : ") + gf->sql_query);
            }
            if (!(gf && gf->IsService)) trace(QStringLiteral("CDS Open Error Msg : ") + e.Message().toLower());
            clientRetry(e, reconnects);
        }
    }
}

void TXDS::OpenCdsThroughQuery()
{
    requireCommandText(CDS->CommandText);
    SqlQuery& q = query();
    q.Close();
    QString text = CDS->CommandText;
    if (LowersTableNames())
        text = TGeneralFunctions::CallChangeTableNametoLowercase(text, QStringLiteral(" from "));
    q.SetSQL(QString());
    q.SetSQL(text);
    fieldEdits_.clear();
    AssignCdsParams(q, CDS->Params());
    requireConnected(q);
    if (Connection->Driver == u"dbx") guarded([&q] { q.Open(); });
    else q.Open();
    // The rows are shared with the query, whose cursor the facade's own navigation keeps using.
    CDS->LoadFromQuery(q);
}

void TXDS::AssignCdsParams(SqlQuery& q, const SqlParams& from)
{
    const bool ado = Connection->Driver == u"ado";
    const QString routine = ado ? QStringLiteral("AssignCdsParamsToAdoParams") : QStringLiteral("AssignCdsParamsToDbxParams");
    try {
        for (int i = 0; i < from.Count(); ++i) {
            if (i >= q.Params().Count())
                throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(i));
            const SqlParam& src = from[i];
            SqlParam& dst = q.Params()[i];
            const QString text = src.IsNull() ? QString() : src.Value().toString();
            if (src.IsNull()) dst.SetNull(src.DataType() == ftUnknown ? ftString : src.DataType());
            else if (!ado && TGeneralFunctions::GetDataType(src.DataType()) == u"Numeric") dst.SetValue(src.DataType(), src.Value().toDouble());
            else dst.SetValue(src.DataType() == ftUnknown ? ftString : src.DataType(), src.Value());
            trace(dst.Name() + u'=' + text);
        }
    } catch (const Exception& e) {
        logError(routine, e.Message());
        trace(e.Message());
        // The statement would otherwise run with the values of an earlier one.
        throw;
    }
}

void TXDS::cexecsql()
{
    SqlConnection* pg =
        Connection->Dialect() == TDbDialect::PostGre && Connection->dbx ? Connection->dbx.get() : nullptr;
    for (int reconnects = 0;;) {
        trace(CDS->CommandText);
        try {
            if (pg && pg->InTransaction()) pg->ExecDirect(QStringLiteral("savepoint a"));
            if (Dbx || Ado) requireConnected(query());
            CDS->Execute();
            if (UpdateChanges) UpdateChanges(CDS->CommandText);
            // Released as guarded() releases it.
            if (pg && pg->InTransaction()) pg->ExecDirect(QStringLiteral("release savepoint a"));
            return;
        } catch (const Exception& e) {
            if (pg && pg->InTransaction()) pg->ExecDirect(QStringLiteral("rollback to a"));
            logError(QStringLiteral("cexecsql"), e.Message());
            clientRetry(e, reconnects);
        }
    }
}

void TXDS::cclose()
{
    fieldEdits_.clear();
    if (Connection->Driver == u"ado" && Ado) Ado->Close();
    else if (Connection->Driver == u"dbx" && Dbx) Dbx->Close();
    if (CDS) CDS->Close();
    SetClientDatasetMode(true);
}

// ---- writing the buffered row ----

void TXDS::setCdsCommand(const QString& s)
{
    CDS->CommandText = s;
    // A thin-client registration may keep a type no dialect profile knows; the placeholders are
    // scanned the PostgreSQL way then.
    SqlDialect dialect = SqlDialect::PostgreSql;
    switch (Connection->Dialect()) {
    case TDbDialect::MySql:
    case TDbDialect::MariaDb: dialect = SqlDialect::MySql; break;
    case TDbDialect::MsSql: dialect = SqlDialect::MsSql; break;
    case TDbDialect::Oracle: dialect = SqlDialect::Oracle; break;
    case TDbDialect::Access: dialect = SqlDialect::Access; break;
    case TDbDialect::PostGre:
    case TDbDialect::None: break;
    }
    // The names as the query will find them, so that binding by position meets the same list.
    CDS->Params().Reshape(ParseSqlParams(s, dialect, PlaceholderStyle::Keep).Names());
}

void TXDS::cinsert(const QString& table)
{
    clientWrite(QStringLiteral("cinsert"), QStringLiteral("insert into ") + table + QStringLiteral(" (") + InsFields +
                                               QStringLiteral(") values (") + InsValues + u')');
}

void TXDS::cupdate(const QString& table, const QString& where)
{
    QString s = QStringLiteral("update ") + table + QStringLiteral(" set ") + UpdFields;
    if (!where.isEmpty()) s += QStringLiteral(" where ") + where;
    clientWrite(QStringLiteral("cupdate"), s);
}

void TXDS::clientWrite(const QString& routine, const QString& statement)
{
    SqlConnection* pg =
        Connection->Dialect() == TDbDialect::PostGre && Connection->dbx ? Connection->dbx.get() : nullptr;
    for (int reconnects = 0;;) {
        try {
            setCdsCommand(statement);
            AssignParamList();
            trace(CDS->CommandText);
            if (Dbx || Ado) requireConnected(query());
            if (pg && pg->InTransaction()) pg->ExecDirect(QStringLiteral("savepoint a"));
            CDS->Execute();
            // Released as guarded() releases it.
            if (pg && pg->InTransaction()) pg->ExecDirect(QStringLiteral("release savepoint a"));
            return;
        } catch (const Exception& e) {
            if (pg && pg->InTransaction()) pg->ExecDirect(QStringLiteral("rollback to a"));
            logError(routine, e.Message());
            // Raises unless the connection is back; then the row runs again.
            clientRetry(e, reconnects, true);
        }
    }
}

// ---- parameters ----

void TXDS::CAssignParam(int ParamNo, const QString& ParamValue, const QString& ParamType)
{
    const QString routine = QStringLiteral("CAssignParam");
    SqlParams& params = CDS->Params();
    if (ParamNo < 0 || ParamNo >= params.Count())
        throw EDatabaseError(QStringLiteral("List index out of bounds (%1)").arg(ParamNo));
    const QString letter = ParamType.toLower();
    const auto held = [&params, ParamNo] {
        const SqlParam& p = params[ParamNo];
        return p.IsNull() ? QString() : p.Value().toString();
    };
    SqlParam& p = params[ParamNo];
    const QString name = p.Name();
    QString bound;
    if (letter == u"n") {
        const double v = paramNumber(ParamValue, routine);
        // Bound as a number on every dialect: the regional text ("12,5") would be read by the
        // server as another number or refused.
        if (p.Assigned() && !p.IsNull() && p.DataType() == ftFloat && p.Value().toDouble() == v) return;
        p.SetFloat(v);
        bound = FloatToStr(v);
    } else if (letter == u"d") {
        const TDateTime dt = paramDate(ParamValue, routine);
        CDS->CommandText = ConvertDateParam(CDS->CommandText, name);
        bound = statementDateText(dt);
        if (params[ParamNo].Assigned() && held() == bound) return;
        params[ParamNo].SetString(bound);
    } else {
        if (p.Assigned() && held() == ParamValue) return;
        p.SetString(ParamValue);
        bound = ParamValue;
    }
    trace(name + u'=' + bound);
    CDS->Close();
    CDS->SetProvider(Provider.get());
}

void TXDS::ClearParams()
{
    if (!fcds || !CDS) return;
    SqlParams& params = CDS->Params();
    for (int i = 0; i < params.Count(); ++i) params[i].Clear();
}
