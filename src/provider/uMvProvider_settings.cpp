// TMvProvider: the service-call log (molvarlog), role access rows (mvuseraccess), the settings
// rows owned by a role, a user or a user level (MvAppConfig and caller-named form and component
// settings tables), and one setting read from a caller's settings dataset.
#include <QScopeGuard>
#include <QVariantList>
#include <cmath>

#include "RtlDateTime.h"
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "uDBManager.h"
#include "uMvProvider.h"
#include "uXDS.h"

// Writes one row per service call, and only when Mvr_Molvarlog is set. An Exception raised on the
// way is traced and dropped, so a log that cannot be written does not make the logged call fail.
void TMvProvider::SaveToLog(const QString& servicename, const QString& structname, const QString& serviceresult,
                            double recordid) {
    if (!gf().Mvr_Molvarlog) return;
    try {
        trace(QStringLiteral("# 1#Saving to log"));
        // A dataset of its own, freed on leaving the block, so the row being built does not
        // disturb the shared x and q.
        std::unique_ptr<TXDS> ds(dbm->GetXDS());
        ds->Append(QStringLiteral("molvarlog"));
        // Shortens the submits below. The last argument is the type letter of the value: c for
        // text, n for a number, d for a date.
        const auto c = [&ds](const char* column, const QString& value, const char* letter) {
            ds->Submit(QString::fromLatin1(column), value, QString::fromLatin1(letter));
        };
        c("sessionid", gf().d_sessionid, "c");
        c("username", gf().username, "c");
        // This time is read from the database server, while callfinished below takes the clock of
        // this machine.
        c("calledon", DateTimeToStr(dbm->GetServerDateTime()), "d");
        c("callfinished", DateTimeToStr(Now()), "d");
        c("structname", structname, "c");
        c("recordid", RecordIdText(recordid), "n");
        c("servicename", servicename, "c");
        c("serviceresult", serviceresult, "c");
        const TDateTime local = Now();
        const TDateTime server = dbm->GetServerDateTime();
        // A TDateTime counts in days and a day has 86400000 milliseconds, so a difference of 0.25
        // is written as 21600000. The absolute value keeps the number positive when the server's
        // clock is ahead, and the cast cuts off the fraction.
        c("timetaken", QString::number(qint64(std::fabs(local - server) * 86400000.0)), "n");
        c("dbtimetaken", QString::number(gf().dbtimetaken), "n");
        ds->Post();
        ds->close();
    } catch (const Exception& e) {
        trace(QStringLiteral("Molvar Log Error msg : ") + e.Message());
    }
}

// Inserts one mvuseraccess row for each role in the current user's role list. Nothing is returned:
// a role whose insert fails shows up only in the log and the trace.
void TMvProvider::SavetoUserAccess(const QString& sname, const QString& stype) {
    std::unique_ptr<TXDS> ds(dbm->GetXDS());
    // The statement is handed over as the CommandText of the client dataset, so this mode is set
    // before the loop uses it.
    ds->SetClientDatasetMode(true);
    for (int i = 1;; ++i) {
        // Positions count from 1, and the first empty entry ends the walk, so roles behind a gap
        // in the list would not be reached.
        const QString role = TGeneralFunctions::GetNthString(gf().userroles, i);
        if (role.isEmpty()) break;
        // The role named exactly "default" gets no row, but the walk goes on to the roles after
        // it.
        if (role == u"default") continue;
        const QString statement = QStringLiteral("insert into mvuseraccess(rname,sname,stype,blobno) values (") +
                                  QuotedValue(role) + u',' + QuotedValue(sname) + u',' + QuotedValue(stype) + u',' +
                                  QuotedValue(QStringLiteral("1")) + u')';
        // The try block is inside the loop so that one failed insert does not keep the remaining
        // roles from getting theirs.
        try {
            ds->close();
            ds->CDS->CommandText = statement;
            // The same text is sent either way: a remote login passes it on by opening the
            // dataset, a direct connection executes it.
            if (gf().RemoteLogin) ds->open();
            else ds->execsql();
            trace(QStringLiteral("Firing SQL ") + statement + QStringLiteral(" <OK>"));
        } catch (const Exception& e) {
            logError(QStringLiteral("SavetoUserAccess"), e.Message());
            trace(QStringLiteral("Firing SQL ") + statement + QStringLiteral(" <error> ") + e.Message());
        }
    }
}

// Says whose row a setting is, the first match winning: a given role, then the user name from
// level 3 up, then the bare level. Level 3 with user "ann" gives " and UserName = 'ann'", level 2
// gives " and UserLevel = 2". The text starts with "and", so it has to follow another condition.
QString TMvProvider::settingsOwner(const QString& RoleName) const {
    if (!RoleName.isEmpty()) return QStringLiteral(" and RoleName = ") + QuotedValue(RoleName);
    if (gf().UserLevel >= 3) return QStringLiteral(" and UserName = ") + QuotedValue(gf().username);
    return QStringLiteral(" and UserLevel = ") + QString::number(gf().UserLevel);
}

// Saves one property in MvAppConfig, for a role (OrdNo 2) or for the current user or level (OrdNo
// 1). The submitted columns repeat the values in the condition, so a row inserted now is found and
// updated by the next save.
void TMvProvider::ApplyAppSettings(const QString& RoleName, const QString& PropName, const QString& PropValue) {
    x->close();
    const QString level = QString::number(gf().UserLevel);
    QString where;
    if (!RoleName.isEmpty()) {
        where = QStringLiteral("OrdNo = 2 and PropName = ") + QuotedValue(PropName) + settingsOwner(RoleName);
        x->Submit(QStringLiteral("OrdNo"), QStringLiteral("2"), QStringLiteral("n"));
        x->Submit(QStringLiteral("RoleName"), RoleName, QStringLiteral("c"));
    } else {
        where = QStringLiteral("OrdNo = 1 and PropName = ") + QuotedValue(PropName) + settingsOwner(QString());
        x->Submit(QStringLiteral("OrdNo"), QStringLiteral("1"), QStringLiteral("n"));
        x->Submit(QStringLiteral("UserName"), gf().username, QStringLiteral("c"));
        x->Submit(QStringLiteral("UserLevel"), level, QStringLiteral("c"));
    }
    x->Submit(QStringLiteral("PropName"), PropName, QStringLiteral("c"));
    x->Submit(QStringLiteral("PropValue"), PropValue, QStringLiteral("c"));
    // x is shared, so the submitted values are cleared and x is closed on the way out, even when
    // AddOrEdit raises; otherwise they could end up in the next row written through x.
    const auto clear = qScopeGuard([this] { x->ClearEdit(); x->close(); });
    x->AddOrEdit(QStringLiteral("MvAppConfig"), where);
}

// Saves in one of two shapes. With a PropName there is one row per property, its value in
// PropValue and "*" in FldName. Without one, the row belongs to SFldVal alone and the value goes
// into the column that FldName names.
void TMvProvider::ApplyFormSettings(const QString& TblName, const QString& SFldName, const QString& SFldVal,
                                    const QString& FldName, const QString& PropName, const QString& PropValue,
                                    const QString& RoleName) {
    // These three become bare table and column names in the statement, where quoting cannot
    // protect them; the values go through QuotedValue instead.
    RequireIdentifier(TblName, QStringLiteral("table"));
    RequireIdentifier(SFldName, QStringLiteral("field"));
    RequireIdentifier(FldName, QStringLiteral("field"));
    x->close();
    const QString level = QString::number(gf().UserLevel);
    QString where = PropName.isEmpty() ? SFldName + QStringLiteral(" = ") + QuotedValue(SFldVal)
                                       : QStringLiteral("PropName = ") + QuotedValue(PropName) + QStringLiteral(" and ") +
                                             SFldName + QStringLiteral(" = ") + QuotedValue(SFldVal) +
                                             QStringLiteral(" and ") + FldName + QStringLiteral(" = '*'");
    // With neither role nor property, level 1 also matches the row stored for user "all". The
    // outer parentheses keep the "or" from loosening the conditions before it.
    if (RoleName.isEmpty() && PropName.isEmpty() && gf().UserLevel == 1)
        where += QStringLiteral(" and ((UserLevel = ") + level + QStringLiteral(") or (UserName = 'all'))");
    else
        where += settingsOwner(RoleName);
    // Set before the first Submit, so an error at any later step also leaves x without pending
    // values.
    const auto clear = qScopeGuard([this] { x->ClearEdit(); x->close(); });
    x->Submit(QStringLiteral("UserName"), gf().username, QStringLiteral("c"));
    x->Submit(QStringLiteral("UserLevel"), level, QStringLiteral("c"));
    // The role narrows the condition; written into the row, an inserted row is found again.
    if (!RoleName.isEmpty()) x->Submit(QStringLiteral("RoleName"), RoleName, QStringLiteral("c"));
    x->Submit(SFldName, SFldVal, QStringLiteral("c"));
    if (!PropName.isEmpty()) {
        x->Submit(FldName, QStringLiteral("*"), QStringLiteral("c"));
        x->Submit(QStringLiteral("PropName"), PropName, QStringLiteral("c"));
        x->Submit(QStringLiteral("PropValue"), PropValue, QStringLiteral("c"));
    } else {
        x->Submit(FldName, PropValue, QStringLiteral("c"));
    }
    x->AddOrEdit(TblName, where);
}

// Saves one property of one component, addressed by the pair SFldName and PkFldName. Unlike the
// two methods above, it does not look for the row itself but relies on RecFound.
void TMvProvider::ApplyCompSettings(const QString& TblName, const QString& SFldName, const QString& SFldVal,
                                    const QString& PkFldName, const QString& PkFldVal, const QString& PropName,
                                    const QString& PropValue, const QString& RoleName, bool RecFound) {
    RequireIdentifier(TblName, QStringLiteral("table"));
    RequireIdentifier(SFldName, QStringLiteral("field"));
    RequireIdentifier(PkFldName, QStringLiteral("field"));
    x->close();
    const auto clear = qScopeGuard([this] { x->ClearEdit(); x->close(); });
    // The caller must have looked the row up under the same property, keys and owner: with false a
    // row is appended without a check for an existing one.
    if (RecFound) {
        x->Edit(TblName, QStringLiteral("PropName = ") + QuotedValue(PropName) + QStringLiteral(" and ") + SFldName +
                             QStringLiteral(" = ") + QuotedValue(SFldVal) + QStringLiteral(" and ") + PkFldName +
                             QStringLiteral(" = ") + QuotedValue(PkFldVal) + settingsOwner(RoleName));
    } else {
        x->Append(TblName);
    }
    x->Submit(QStringLiteral("UserName"), gf().username, QStringLiteral("c"));
    x->Submit(QStringLiteral("UserLevel"), QString::number(gf().UserLevel), QStringLiteral("c"));
    if (!RoleName.isEmpty()) x->Submit(QStringLiteral("RoleName"), RoleName, QStringLiteral("c"));
    x->Submit(SFldName, SFldVal, QStringLiteral("c"));
    x->Submit(PkFldName, PkFldVal, QStringLiteral("c"));
    x->Submit(QStringLiteral("PropName"), PropName, QStringLiteral("c"));
    x->Submit(QStringLiteral("PropValue"), PropValue, QStringLiteral("c"));
    // Edit or Append only opened the change; the values submitted since then are written here.
    x->Post();
}

// Returns an empty string when settings are switched off, the dataset is missing or nothing
// matches, so a caller cannot tell these cases from a value stored empty. The search moves the
// cursor of the caller's dataset.
QString TMvProvider::GetConfigValue(TXDS* ConfigCDS, const QString& Props, const QString& AsProps) {
    if (!gf().ConfigTblFound || !ConfigCDS || !ConfigCDS->CDS) return QString();
    ClientDataSet& cds = *ConfigCDS->CDS;
    cds.First();
    // Both columns must match, in either letter case; one that fits only props does not count.
    if (!cds.Locate(QStringLiteral("props;asprops"), QVariantList{Props, AsProps}, loCaseInsensitive)) return QString();
    return cds.FieldByName(QStringLiteral("propsval")).Value().toString();
}
