// TMvProvider: record edit locks (mvtranscontrol) and session checks (Mvr_TransCheck).
//
// A lock row names the form, the record, the user and the session key: the settings object's
// SessionId inside a service host, else the connection number. A record is held by another
// session when a row of it carries another session key, whoever the user. The lock operations
// act only while gf.Mvr_LockOnRead is on. Check and insert are separate statements: the rows
// alone keep sessions apart.
#include <QRegularExpression>

#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "uDBManager.h"
#include "uMvProvider.h"
#include "uXDS.h"

namespace {

// A user of the web portal: the name begins with "portal" in any case.
bool portalUser(const QString& username) { return username.left(6).toLower() == u"portal"; }

}  // namespace

// The check, the insert and the deletes must all take their key from here. If one of them used
// another value, a session would see its own row as a foreign lock or fail to remove it.
QString TMvProvider::sessionKey() const {
    if (gf().IsService) return gf().SessionId;
    return dbm->Connection ? QString::number(dbm->Connection->ConnectNo) : QString();
}

// Accepts an optional minus, digits and an optional fraction, after trimming: " 12 " and "-3.5"
// pass, while "", "1e3" and "12 or 1=1" do not. A refused id is logged under the caller's routine
// name and gives false, not an exception. Since the test works on the trimmed text, callers put
// the trimmed text into the SQL.
bool TMvProvider::numericRecordId(const QString& routine, const QString& recid) const {
    // The id enters the statement as a number: anything else would change the statement.
    static const QRegularExpression number(QStringLiteral(R"(^-?\d+(\.\d+)?$)"));
    if (number.match(recid.trimmed()).hasMatch()) return true;
    logError(routine, QStringLiteral("Invalid record id \"") + recid + u'"');
    return false;
}

// Takes the id as a number, so it needs no format test. Unlike the text overload it also checks
// for portal users.
bool TMvProvider::CheckExistanceInTransControl(double recid, const QString& transid) {
    if (!gf().Mvr_LockOnRead) return false;
    return lockHeldElsewhere(RecordIdText(recid), transid);
}

// Portal users skip lock checks here, matching the text overload of DeleteTransControl. An invalid
// id also gives false. In both cases gf().RecordLockedBy keeps its earlier content, so read it
// only after a true result.
bool TMvProvider::CheckExistanceInTransControl(const QString& recid, const QString& transid) {
    if (!gf().Mvr_LockOnRead || portalUser(gf().username)) return false;
    if (!numericRecordId(QStringLiteral("CheckExistanceInTransControl"), recid)) return false;
    return lockHeldElsewhere(recid.trimmed(), transid);
}

// Both check overloads end here. recidText is placed in the statement without quotes and must
// already be a valid number. The condition on sessionid lets a session open its own locked record
// again without being stopped.
bool TMvProvider::lockHeldElsewhere(const QString& recidText, const QString& transid) {
    trace(QStringLiteral(">>CheckExistanceInTransControl starts"));
    std::unique_ptr<TXDS> ds(dbm->GetXDS());
    ds->SetClientDatasetMode(true);
    ds->CDS->CommandText = QStringLiteral("select username from mvtranscontrol where recordid = ") + recidText +
                           QStringLiteral(" and sessionid <> ") + QuotedValue(sessionKey()) +
                           QStringLiteral(" and transid = ") + QuotedValue(transid);
    ds->open();
    // Cleared before the result is read, so that a name from an earlier check does not remain when
    // this record turns out to be free. With several foreign rows, the user of the first one
    // returned is reported.
    gf().RecordLockedBy.clear();
    bool held = false;
    if (!ds->isempty()) {
        gf().RecordLockedBy = ds->fieldbyname(QStringLiteral("username"))->AsString();
        held = true;
    }
    ds->close();
    trace(QStringLiteral(">>CheckExistanceInTransControl ends"));
    return held;
}

// Records the lock without looking for foreign ones, so the caller runs
// CheckExistanceInTransControl first. The earlier locks of this user and session are deleted
// before the insert, so moving from record 5 to record 8 leaves only the row for 8.
void TMvProvider::InsertIntoTransControl(const QString& transid, double recid) {
    if (!gf().Mvr_LockOnRead) return;
    trace(QStringLiteral(">>InsertIntoTransControl procedure starts"));
    DeleteTransControl();
    // The time comes from the database server, so lock times written by different machines follow
    // one clock.
    const QString loadedon = DateTimeToStr(dbm->GetServerDateTime());
    std::unique_ptr<TXDS> ds(dbm->GetXDS());
    ds->Submit(QStringLiteral("username"), gf().username, QStringLiteral("c"));
    ds->Submit(QStringLiteral("sessionid"), sessionKey(), QStringLiteral("c"));
    ds->Submit(QStringLiteral("transid"), transid, QStringLiteral("c"));
    ds->Submit(QStringLiteral("recordid"), RecordIdText(recid), QStringLiteral("n"));
    ds->Submit(QStringLiteral("loadedon"), loadedon, QStringLiteral("d"));
    // The condition 1=2 matches no row, so there is nothing to edit and a new row is added.
    ds->AddOrEdit(QStringLiteral("mvtranscontrol"), QStringLiteral("1=2"));
    ds->close();
    trace(QStringLiteral(">>InsertIntoTransControl procedure end."));
}

// Releases all locks of this session, whatever the form or record. When no user name is set, the
// session key alone selects the rows.
void TMvProvider::DeleteTransControl() {
    if (!gf().Mvr_LockOnRead) return;
    trace(QStringLiteral(">>DeleteTransControl procedure starts"));
    const QString session = QStringLiteral("sessionid = ") + QuotedValue(sessionKey());
    ExecSQL(gf().username.isEmpty()
                ? QStringLiteral("delete from mvtranscontrol where ") + session
                : QStringLiteral("delete from mvtranscontrol where username = ") + QuotedValue(gf().username) +
                      QStringLiteral(" and ") + session,
            QString(), QString(), false);
    trace(QStringLiteral(">>DeleteTransControl procedure ends"));
}

// Releases one lock: user, session, record and form must all match, so locks on other records and
// those of other sessions stay.
void TMvProvider::DeleteTransControl(double recid, const QString& transid) {
    if (!gf().Mvr_LockOnRead) return;
    trace(QStringLiteral(">>DeleteTransControl (Overload) procedure starts"));
    ExecSQL(QStringLiteral("delete from mvtranscontrol where username = ") + QuotedValue(gf().username) +
                QStringLiteral(" and sessionid = ") + QuotedValue(sessionKey()) + QStringLiteral(" and recordid = ") +
                RecordIdText(recid) + QStringLiteral(" and transid = ") + QuotedValue(transid),
            QString(), QString(), false);
    trace(QStringLiteral(">>DeleteTransControl (Overload) procedure ends"));
}

// The text counterpart leaves out the user name and relies on the session key. An id that is not a
// number is logged and nothing is deleted.
void TMvProvider::DeleteTransControl(const QString& recid, const QString& transid) {
    if (!gf().Mvr_LockOnRead || portalUser(gf().username)) return;
    if (!numericRecordId(QStringLiteral("DeleteTransControl"), recid)) return;
    trace(QStringLiteral(">>DeleteTransControl (Overload) procedure starts"));
    ExecSQL(QStringLiteral("delete from mvtranscontrol where sessionid = ") + QuotedValue(sessionKey()) +
                QStringLiteral(" and recordid = ") + recid.trimmed() + QStringLiteral(" and transid = ") +
                QuotedValue(transid),
            QString(), QString(), false);
    trace(QStringLiteral(">>DeleteTransControl (Overload) procedure ends"));
}

// The single argument is a user name, not a record id. The session is not part of the condition,
// so the locks of this user's other sessions go too. An empty name deletes nothing.
void TMvProvider::DeleteTransControl(const QString& UName) {
    if (!gf().Mvr_LockOnRead) return;
    trace(QStringLiteral(">>DeleteTransControl procedure starts"));
    if (!UName.isEmpty())
        ExecSQL(QStringLiteral("delete from mvtranscontrol where username = ") + QuotedValue(UName), QString(),
                QString(), false);
    trace(QStringLiteral(">>DeleteTransControl procedure ends"));
}

// ---- session checks ----

void TMvProvider::InsertIntoTransCheck() {
    // Adds one row for the session. The counter gf().TransCheckCount is not changed here, although
    // ValidateTransCheck compares the rows with it.
    xTransCheck->close();
    xTransCheck->SetSqlText(QStringLiteral("insert into Mvr_TransCheck(sessionid) values (") +
                            QuotedValue(gf().d_sessionid) + u')');
    xTransCheck->execsql();
}

// Sets the counter back together with deleting the rows, since ValidateTransCheck compares the two
// and one without the other would upset the comparison.
void TMvProvider::DeleteFromTransCheck() {
    gf().TransCheckCount = 0;
    xTransCheck->close();
    xTransCheck->SetSqlText(QStringLiteral("delete from Mvr_TransCheck where sessionid = ") +
                            QuotedValue(gf().d_sessionid));
    xTransCheck->execsql();
}

bool TMvProvider::ValidateTransCheck() {
    // A buffered dataset of its own: forcds keeps the unbuffered statements of the SQL answers.
    std::unique_ptr<TXDS> ds(dbm->GetXDS());
    ds->SetClientDatasetMode(true);
    ds->CDS->CommandText = QStringLiteral("select sessionid from Mvr_TransCheck where sessionid = ") +
                           QuotedValue(gf().d_sessionid);
    ds->open();
    // The counter must be one ahead of the stored rows: with two rows, a count of 3 is valid and 2
    // is not. Right after DeleteFromTransCheck there are no rows and the count is 0, so the check
    // gives false until the counter has been raised to 1.
    const bool valid = ds->CDS->RecordCount() + 1 == gf().TransCheckCount;
    ds->close();
    return valid;
}
