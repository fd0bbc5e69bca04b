// TDBManager connection numbers and record ids. Every session holds a connection number that no
// other live session on the database holds; with it comes the connection's record counter, kept in
// CONNECTINFO, from which record ids are built. Oracle, PostgreSQL, MS SQL and MySQL draw numbers
// from a database sequence; the other dialects (Access) reuse a free CONNECTINFO row, serialised
// on Access by the gate table connecttemp. The table is named as the server holds it
// (projectTable): a MySQL or MariaDB that tells letter case apart finds it only so.
#include "uDBManager.h"

#include <QRegularExpression>
#include <algorithm>

#include "RtlFormat.h"
#include "RtlStrings.h"
#include "UiServices.h"
#include "uIdentifier.h"
#include "uXDS.h"

namespace {

const QString kErrorGettingConnection = QStringLiteral("Error in getting connection.");

// The ADO or dbExpress query of a work dataset.
SqlQuery& queryOf(TXDS& x)
{
    if (x.Dbx) return *x.Dbx;
    if (x.Ado) return *x.Ado;
    throw EDatabaseError(QStringLiteral("The dataset has no query on this connection"));
}

// The first column of the first row as an integer.
qint64 firstColumnInt(TXDS& x)
{
    const SqlQuery& q = queryOf(x);
    if (q.IsEmpty()) throw EDatabaseError(QStringLiteral("The statement returned no row"));
    return q.Field(0).value.toLongLong();
}

// Digits of an integral limit written as the shortest decimal text (4 for 9999).
int widthOf(double limit) { return QString::number(qint64(limit)).length(); }

QString padLeft(const QString& s, int width) { return s.length() >= width ? s : QString(width - s.length(), u'0') + s; }

// Names that reach SQL text unquoted (the search path): letters, digits, "_" and "$" only, so
// that a configured user or schema name cannot add a statement of its own.
QString checkedName(const QString& name)
{
    if (!IsIdentifier(name, IdentifierForm::Word))
        throw EDatabaseError(QStringLiteral("Invalid name for the search path: ") + name);
    return name;
}

}  // namespace

void TDBManager::newWorkDataset(TXDSPtr& slot, const QString& name)
{
    slot.reset();
    slot.reset(new TXDS(name, nullptr, Connection, gf));
}

// ---- taking a number ----

bool TDBManager::OpenConnection()
{
    if (gf->dbmflag == u"mvrman" || gf->dbmflag == u"mvrmandrop") return false;
    // Ids reserved ahead belong to the counter read with the number held so far.
    reservedFor_ = nullptr;
    switch (Connection->Dialect()) {
    case TDbDialect::Oracle: return OracleOpenConnection();
    case TDbDialect::MsSql: return MsSqlOpenConnection();
    case TDbDialect::MySql:
    case TDbDialect::MariaDb: return MySqlOpenConnection();
    case TDbDialect::PostGre: return PostGreOpenConnection();
    case TDbDialect::Access: return FreeRowOpenConnection();
    case TDbDialect::None: break;   // nothing opened to take a number on
    }
    return false;
}

bool TDBManager::sequenceOpenConnection(const QString& routine, const std::function<int()>& nextNo,
                                        const QString& lookup, const QString& insertEnding, double counterLimit,
                                        double numberLimit)
{
    newWorkDataset(wcinfo, QStringLiteral("q1"));
    newWorkDataset(wtemp, QStringLiteral("q2"));
    newWorkDataset(cinfo, QStringLiteral("q3"));
    bool result = false;
    int n = -1;
    double counter = 0;
    bool exhausted = false;
    try {
        const QString infoTable = projectTable(QStringLiteral("connectinfo"));
        for (int i = 1;; ++i) {
            n = nextNo();
            if (n == -1) break;
            cinfo->SetSqlText(lookup);
            queryOf(*cinfo).ParamByName(QStringLiteral("cno")).SetInteger(n);
            cinfo->open();
            if (cinfo->eof()) {
                cinfo->close();
                wcinfo->SetSqlText(QStringLiteral("insert into ") + infoTable +
                                   QStringLiteral(" (connectno, lastnumber, lastupdated ) values (") + QString::number(n) +
                                   insertEnding);
                wcinfo->execsql();
                counter = 0;
            } else {
                counter = cinfo->fieldbyname(QStringLiteral("lastnumber"))->AsFloat();
                cinfo->close();
            }
            if (Connection->Dialect() == TDbDialect::PostGre) {
                wtemp->SetSqlText(pgSearchPath());
                wtemp->execsql();
            }
            if (counter < counterLimit) break;
            if (i > numberLimit) {
                ErrorStr = QStringLiteral("All connections are exhausted.");
                exhausted = true;
                break;
            }
        }
    } catch (const Exception& e) {
        logError(routine, e.Message());
        // The trace leaves out lines that name the connection table: the server's reason goes
        // there with the table named in other words.
        static const QRegularExpression table(QStringLiteral("connectinfo"), QRegularExpression::CaseInsensitiveOption);
        trace(kErrorGettingConnection + u' ' + QString(e.Message()).replace(table, QStringLiteral("<connection table>")));
        // The number drawn last carries no counter that was read for it: it is not taken.
        n = -1;
    }
    if (!exhausted) {
        if (n == -1) {
            ErrorStr = kErrorGettingConnection;
        } else {
            Connection->LastNo = counter;
            Connection->ConnectNo = n;
            gf->SesCount = n;
            result = true;
        }
    }
    try {
        cinfo->close();
    } catch (const Exception& e) {
        logError(routine, e.Message());
    }
    wcinfo.reset();
    return result;
}

QString TDBManager::pgSearchPath() const
{
    const QString head = QStringLiteral("SET SEARCH_PATH TO ") + checkedName(LoginUser) + u',';
    if (!pg_SchemaName.isEmpty()) return head + checkedName(pg_SchemaName) + QStringLiteral(",public");
    if (!pg_DbName.isEmpty()) return head + checkedName(pg_DbName) + QStringLiteral(",public");
    return QStringLiteral("SET SEARCH_PATH TO ") + checkedName(LoginUser) + QStringLiteral(",public");
}

bool TDBManager::OracleOpenConnection()
{
    trace(QStringLiteral("OracleOpenConnection starts"));
    const bool ok = sequenceOpenConnection(
        QStringLiteral("OracleOpenConnection"), [this] { return GetOraConnectNo(); },
        QStringLiteral("SELECT lastnumber FROM CONNECTINFO WHERE CONNECTNO = :cno"), QStringLiteral(",0,sysdate)"),
        gf->MaxLastNo, gf->MaxConnectNo);
    trace(QStringLiteral("OracleOpenConnection ends"));
    return ok;
}

bool TDBManager::PostGreOpenConnection()
{
    return sequenceOpenConnection(
        QStringLiteral("PostGreOpenConnection"), [this] { return GetPgaConnectNo(); },
        QStringLiteral("SELECT lastnumber FROM CONNECTINFO WHERE CAST(CONNECTNO AS VARCHAR) = :cno"),
        QStringLiteral(",0,now())"), 999999999, 9999);
}

bool TDBManager::MsSqlOpenConnection()
{
    return sequenceOpenConnection(
        QStringLiteral("MsSqlOpenConnection"), [this] { return GetMsSqlConnectNo(); },
        QStringLiteral("SELECT lastnumber FROM CONNECTINFO WHERE CONNECTNO = :cno"), QStringLiteral(",0,getdate())"),
        gf->MaxLastNo, gf->MaxConnectNo);
}

bool TDBManager::MySqlOpenConnection()
{
    return sequenceOpenConnection(
        QStringLiteral("MySqlOpenConnection"), [this] { return GetMySqlConnectNo(); },
        QStringLiteral("SELECT lastnumber FROM %1 WHERE CONNECTNO = :cno").arg(projectTable(QStringLiteral("connectinfo"))),
        QStringLiteral(",0,sysdate())"),
        999999999, 9999);
}

// ---- the next sequence number per dialect ----

namespace {

// Runs the statements on a dataset "q4" of its own and reads the last one's first column;
// -1 with a log line on error.
int drawNumber(TDBManager& m, const QString& routine, const QStringList& statements,
               const std::function<void(const QString&, const QString&)>& log)
{
    try {
        std::unique_ptr<TXDS> q4(new TXDS(QStringLiteral("q4"), nullptr, m.Connection, m.gf));
        for (int i = 0; i + 1 < statements.size(); ++i) {
            q4->SetSqlText(statements[i]);
            q4->execsql();
        }
        q4->SetSqlText(statements.last());
        q4->open();
        const int n = int(firstColumnInt(*q4));
        q4->close();
        return n;
    } catch (const Exception& e) {
        log(routine, e.Message());
        return -1;
    }
}

}  // namespace

int TDBManager::GetOraConnectNo()
{
    return drawNumber(*this, QStringLiteral("GetOraConnectNo"), {QStringLiteral("select ConnectNoSeq.NextVal from Dual")},
                      [this](const QString& r, const QString& m) { logError(r, m); });
}

int TDBManager::GetPgaConnectNo()
{
    const auto log = [this](const QString& r, const QString& m) { logError(r, m); };
    QString path;
    try {
        path = QStringLiteral("SET SEARCH_PATH TO ") + checkedName(LoginUser) + QStringLiteral(",public");
    } catch (const Exception& e) {
        log(QStringLiteral("GetPgaConnectNo"), e.Message());
        return -1;
    }
    return drawNumber(*this, QStringLiteral("GetPgaConnectNo"), {path, QStringLiteral(" Select nextval('connectnoseq') ")}, log);
}

int TDBManager::GetMsSqlConnectNo()
{
    // The procedure's second parameter is an output parameter holding the next number after
    // the call; the batch passes null and 0 and answers that parameter as its one column.
    const QString batch = QStringLiteral(
        "DECLARE @p1 INT; SET @p1 = 0; EXEC GetNextVal NULL, @p1 OUTPUT; SELECT @p1 AS nextval");
    try {
        newWorkDataset(cilock, QStringLiteral("q4"));
        cilock->SetSqlText(batch);
        cilock->open();
        const int n = int(firstColumnInt(*cilock));
        cilock.reset();
        return n;
    } catch (const Exception& e) {
        cilock.reset();
        logError(QStringLiteral("GetMsSqlConnectNo"), e.Message());
        return -1;
    }
}

int TDBManager::GetMySqlConnectNo()
{
    const auto log = [this](const QString& r, const QString& m) { logError(r, m); };
    bool native = false;
    if (DbDialectOf(gf->dbase) == TDbDialect::MariaDb) {
        try {
            const QPair<int, int> v = GetMariadbVersion();
            native = v.first > 10 || (v.first == 10 && v.second >= 3);
        } catch (const Exception& e) {
            log(QStringLiteral("GetMySqlConnectNo"), e.Message());
            return -1;
        }
    }
    return drawNumber(*this, QStringLiteral("GetMySqlConnectNo"),
                      {native ? QStringLiteral(" Select nextval(connectno) ") : QStringLiteral(" Select nextval('connectno') ")},
                      log);
}

QPair<int, int> TDBManager::GetMariadbVersion()
{
    std::unique_ptr<TXDS> q(new TXDS(QStringLiteral("versqry"), nullptr, Connection, gf));
    q->SetSqlText(QStringLiteral(" select substring(version(),1,locate('-',version())-1) as vers "));
    q->open();
    const QString vers = q->fieldbyname(QStringLiteral("vers"))->AsString();
    q->close();
    const int dot = vers.indexOf(u'.');
    if (dot < 0) return {1, 0};
    const QString rest = vers.mid(dot + 1, 20);
    const int dot2 = rest.indexOf(u'.');
    return {vers.left(dot).toInt(), (dot2 < 0 ? rest : rest.left(dot2)).toInt()};
}

// ---- the free-row road ----

bool TDBManager::FreeRowOpenConnection()
{
    const bool access = Connection->Dialect() == TDbDialect::Access;
    newWorkDataset(wcinfo, QStringLiteral("q1"));
    newWorkDataset(wtemp, QStringLiteral("q2"));
    newWorkDataset(cinfo, QStringLiteral("q3"));
    cinfo->SetClientDatasetMode(true);
    newWorkDataset(cilock, QStringLiteral("q4"));

    cilock->SetSqlText(QStringLiteral("select max(connectno) as cno from connectinfo"));
    cilock->open();
    const int h = cilock->eof() ? 0 : cilock->fieldbyname(QStringLiteral("cno"))->AsInteger();
    cilock->close();

    if (access && !Gateclose()) {
        ErrorStr = QStringLiteral("Failed in Gateclose");
        return false;
    }
    const auto release = [&] {
        if (access) GateOpen();
        else cilock->close();
    };
    try {
        if (access)
            cilock->SetSqlText(QStringLiteral("select * from connectinfo where (active = :act) OR (now()-LASTUPDATED > 1)"));
        else
            cilock->SetSqlText(QStringLiteral("select * from CONNECTINFO where connectno=(select MAX(connectno) from connectinfo where "
                                              "(ACTIVE = :act) OR (sysdate-LASTUPDATED > 1)) ") + gf->forupdate);
        queryOf(*cilock).ParamByName(QStringLiteral("act")).SetString(QStringLiteral("F"));
        TDBTransaction unit(*this, Connection->ConnectionName);
        cilock->open();
        const QString d = TGeneralFunctions::FindAndReplace(
            gf->DbDateString, QStringLiteral(":value"), gf->ConvertToDBDateTime(Connection->DbType, GetServerDateTime()));
        if (cilock->eof()) {
            if (h == gf->MaxConnectNo) {
                // Nothing was read or locked: the transaction ends without changes.
                unit.Rollback();
                release();
                ErrorStr = QStringLiteral("Connections exhausted");
                cilock.reset();
                wcinfo.reset();
                return false;
            }
            wcinfo->SetSqlText(QStringLiteral("insert into connectinfo (connectno, lastnumber, lastupdated, active) values (") +
                               QString::number(h + 1) + QStringLiteral(",0,") + d + QStringLiteral(",'T')"));
            wcinfo->execsql();
            Connection->LastNo = 0;
            Connection->ConnectNo = h + 1;
        } else {
            const int r = cilock->fieldbyname(QStringLiteral("connectno"))->AsInteger();
            double c = cilock->fieldbyname(QStringLiteral("lastnumber"))->AsFloat();
            if (c > gf->MaxLastNo) c = 0;
            wcinfo->SetSqlText(QStringLiteral("update connectinfo set lastupdated=") + d + QStringLiteral(", lastnumber=") +
                               QString::number(qint64(c)) + QStringLiteral(", active='T' where connectno = ") +
                               QString::number(r));
            wcinfo->execsql();
            Connection->LastNo = c;
            Connection->ConnectNo = r;
        }
        unit.Commit();
        release();
    } catch (const Exception& e) {
        // The guard has rolled the unit back on its way out.
        logError(QStringLiteral("OpenConnection"), e.Message());
        try {
            if (access) GateOpen();
        } catch (const Exception& inner) {
            logError(QStringLiteral("OpenConnection"), inner.Message());
        }
        cilock.reset();
        wcinfo.reset();
        ErrorStr = e.Message();
        return false;
    }
    cilock.reset();
    wcinfo.reset();
    gf->SesCount = Connection->ConnectNo;
    return true;
}

bool TDBManager::Gateclose()
{
    for (int attempt = 1;; ++attempt) {
        try {
            wtemp->SetSqlText(QStringLiteral("create table connecttemp (connecttempid integer)"));
            wtemp->execsql();
            return true;
        } catch (const Exception& e) {
            logError(QStringLiteral("GateClose"), e.Message());
            if (attempt >= 100) {
                Ui().ShowMessage(QStringLiteral("Unable to connect in GateClose."));
                return false;
            }
        }
    }
}

bool TDBManager::GateOpen()
{
    wtemp->SetSqlText(QStringLiteral("drop table connecttemp"));
    wtemp->execsql();
    return true;
}

void TDBManager::CloseConnection(pConnection)
{
    if (gf->dbmflag == u"mvrman" || gf->dbmflag == u"mvrmandrop" || !wtemp || !Connection) return;
    // Only the free-row road marks its row; the sequence roads hold nothing to release.
    switch (Connection->Dialect()) {
    case TDbDialect::Oracle:
    case TDbDialect::MsSql:
    case TDbDialect::MySql:
    case TDbDialect::PostGre: return;
    case TDbDialect::MariaDb:   // before its connect renamed it "mysql"
    case TDbDialect::Access: break;
    case TDbDialect::None:
        if (Connection->DbType.isEmpty()) return;
        break;
    }
    try {
        wtemp->SetSqlText(QStringLiteral("update connectinfo set active = 'F' where connectno = ") +
                          QString::number(Connection->ConnectNo));
        wtemp->execsql();
    } catch (const Exception& e) {
        logError(QStringLiteral("CloseConnection"), e.Message());
    }
}

// ---- record ids ----

double TDBManager::Gen_id(pConnection c)
{
    if (gf->MvrLocalDB) return 0;
    // Without a number of its own the session would hand out ids another session also makes.
    if (!c || c->ConnectNo <= 0 || !wtemp)
        throw EDatabaseError(QStringLiteral("No connection number has been taken for this session"));
    // A counter past its width would make ids of different layouts collide.
    if (c->LastNo > gf->MaxLastNo)
        throw EDatabaseError(QStringLiteral("The record counter of connection %1 has run out").arg(c->ConnectNo));
    const int wc = widthOf(gf->MaxConnectNo);
    const int wl = widthOf(gf->MaxLastNo);
    const QString site = QString::number(c->SiteNo);
    const QString connectNo = QString::number(c->ConnectNo);
    const QString counter = QString::number(qint64(c->LastNo));
    QString text;
    if (gf->NewGen) {
        text = site + padLeft(connectNo, wc) + counter;
    } else if (gf->MaxSiteNo == 999) {
        const QChar last = connectNo.back() == u'0' ? u'1' : connectNo.back();
        text = site + padLeft(connectNo, wc) + last + padLeft(counter, wl - 1);
    } else {
        text = site + padLeft(connectNo, wc) + padLeft(counter, wl);
    }
    // A double holds 15 decimal digits exactly; a longer id would change on the way.
    if (text.length() > 15) throw EDatabaseError(QStringLiteral("Record id out of range: ") + text);
    const double id = double(text.toLongLong());
    c->LastNo = c->LastNo + 1;
    // An id reserved ahead is covered by the counter already stored.
    if (!reservedCovers(*c)) SaveToConnectInfo(c);
    return id;
}

bool TDBManager::ReserveIds(pConnection c, int n)
{
    if (n < 2 || gf->MvrLocalDB || !c || c->ConnectNo <= 0 || !wtemp || reservedFor_) return false;
    // Ids past the counter's width are refused by Gen_id; none are reserved.
    const double from = c->LastNo;
    const double to = std::min(from + n, gf->MaxLastNo + 1);
    if (to - from < 2) return false;
    c->LastNo = to;
    try {
        SaveToConnectInfo(c);
    } catch (const Exception&) {
        // As a failed store in Gen_id leaves it: one further.
        c->LastNo = from + 1;
        throw;
    }
    c->LastNo = from;
    reservedFor_ = c;
    reservedNumber_ = c->ConnectNo;
    reservedLastNo_ = to;
    return true;
}

bool TDBManager::reservedCovers(const TConnection& c) const
{
    return reservedFor_ == &c && reservedNumber_ == c.ConnectNo && c.LastNo <= reservedLastNo_;
}

void TDBManager::EndIdReservation(pConnection c)
{
    if (!c || reservedFor_ != c) return;
    const bool unused = reservedCovers(*c) && c->LastNo < reservedLastNo_;
    reservedFor_ = nullptr;
    if (unused) SaveToConnectInfo(c);
}

void TDBManager::SaveToConnectInfo(pConnection c)
{
    const TDbDialect dialect = Connection->Dialect();
    const auto bindBoth = [&](TXDS& x) {
        SqlQuery& q = queryOf(x);
        if (q.Params().FindParam(QStringLiteral("lc"))) q.ParamByName(QStringLiteral("lc")).SetFloat(c->LastNo);
        q.ParamByName(QStringLiteral("cn")).SetInteger(c->ConnectNo);
    };
    const auto runOnce = [&](const QString& sql) {
        wtemp->SetSqlText(sql);
        bindBoth(*wtemp);
        wtemp->execsql();
    };
    switch (dialect) {
    case TDbDialect::Oracle:
        runOnce(QStringLiteral("update connectinfo set lastnumber=:lc,lastupdated=sysdate where connectno = :cn"));
        return;
    case TDbDialect::MsSql:
        runOnce(QStringLiteral("update connectinfo set lastnumber=:lc,lastupdated=getdate() where connectno = :cn"));
        return;
    case TDbDialect::PostGre:
        runOnce(QStringLiteral("update connectinfo set lastnumber= ") + QString::number(qint64(c->LastNo)) +
                QStringLiteral(",lastupdated=now() WHERE CAST(CONNECTNO AS VARCHAR) = :cn"));
        return;
    case TDbDialect::MySql:
    case TDbDialect::MariaDb:
    case TDbDialect::Access:
    case TDbDialect::None: break;   // retried below
    }
    for (int attempt = 1;; ++attempt) {
        try {
            if (dialect == TDbDialect::MySql || dialect == TDbDialect::MariaDb) {
                // MySQL and MariaDB on a system that tells letter case apart: the table as the
                // server holds it.
                runOnce(QStringLiteral("update %1 set lastnumber=:lc,lastupdated=sysdate() where connectno = :cn")
                            .arg(projectTable(QStringLiteral("connectinfo"))));
                return;
            }
            TDateTime dt = GetServerDateTime();
            trace(QStringLiteral("Actual Server Date time : ") + DateTimeToStr(dt));
            const QString d = gf->ConvertToDBDateTime(Connection->DbType, dt);
            const TFormatSettings& fs = gf->ShortDateFormat;
            const auto dayOf = [&fs](TDateTime v) { return StrToDateTime(FormatDateTime(fs.ShortDateFormat, v, fs), fs); };
            trace(QStringLiteral("Server Date time : ") + FormatDateTime(fs.ShortDateFormat, dt, fs));
            dt = dayOf(dt);
            if (dialect == TDbDialect::Access) {
                ClientDataSet& cds = *cinfo->CDS;
                cds.CommandText = QStringLiteral("select lastupdated from connectinfo where connectno = ") +
                                  QString::number(c->ConnectNo);
                cinfo->open();
                const QVariant v = cds.FieldByName(QStringLiteral("lastupdated")).Value();
                TDateTime lu = v.isNull() ? 0 : QDateTimeToDateTime(v.toDateTime());
                trace(QStringLiteral("Actual Last updated time : ") + DateTimeToStr(lu));
                trace(QStringLiteral("Last updated time : ") + FormatDateTime(fs.ShortDateFormat, lu, fs));
                lu = dayOf(lu);
                cinfo->close();
                if (dt - lu > 1) throw EDatabaseError(QStringLiteral("Invalid connection"));
            }
            runOnce(QStringLiteral("update connectinfo set lastupdated=") +
                    TGeneralFunctions::FindAndReplace(gf->DbDateString, QStringLiteral(":value"), d) +
                    QStringLiteral(",lastnumber=:lc where connectno = :cn"));
            return;
        } catch (const Exception& e) {
            logError(QStringLiteral("SaveToConnectInfo"), e.Message());
            if (attempt >= 99) throw;
        }
    }
}
