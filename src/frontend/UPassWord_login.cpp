// TUserLogin: the password check, the user's access and policy, groups and roles, the count of
// failed logins, the session roles and the audit row.
#include "UPassWord_login.h"

#include <QFileInfo>
#include <cmath>
#include <memory>

#include "AnsiCodec.h"
#include "MessageDigest_5.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// One text for both places that report a lock: ApplyUserAccess, when the right password meets a
// locked account, and CountFailedLogin, when a wrong one is typed at the limit.
const QString kLocked = QStringLiteral("Your account is locked. Please contact administrator to unlock.");

// A number read from a column's text; 0 for empty or unreadable text.
double numberOf(const QString& text)
{
    // The fallback of 0 makes a missing count or day number behave like "no failed logins" or "no
    // expiry of the user's own", so the callers need no test for empty columns.
    return StrToFloatDef(text.trimmed(), 0);
}

// Flags are stored as the single letter T in either case. Empty text, a padded " t" and the word
// "true" all count as not granted.
bool isT(const QString& v) { return v.toLower() == u"t"; }

// A login table under the name the server holds it by: a project made on a server that keeps
// letter case may hold its login tables in capitals or in small letters.
QString loginTable(TDBManager* dbm, const char* name)
{
    // Statements in this class take their table names from here rather than spelling them out; a
    // literal name could miss the table on a server that keeps letter case.
    return dbm->TableNameOnServer(QString::fromLatin1(name));
}

}  // namespace

// ValidateUser compares this result character by character with the stored column, so the
// code-page step, the hash and the lower-case form must stay as they are, or passwords already
// stored would stop matching.
QString PasswordDigest(const QString& password)
{
    TMD5 md5;
    md5.Update(FromAnsi(ToAnsi(password)));
    return md5.AsString().toLower();
}

QString StoredPasswordForm(const TGeneralFunctions& gf, const QString& password)
{
    // ValidateUser accepts either form whatever pwd_AES says, so switching the setting affects
    // newly stored passwords and leaves existing ones usable.
    return gf.pwd_AES ? gf.EncryptStr(password) : PasswordDigest(password);
}

// The settings object is taken from the manager here, so the manager must not be null. Both
// pointers are borrowed, and the manager has to outlive this object.
TUserLogin::TUserLogin(TDBManager* manager) : dbm(manager), gf(manager->gf) {}

// Tests the name in the settings object, not the typed text; CountFailedLogin makes its own test
// on UserNameText.
bool TUserLogin::isAdmin() const { return gf->username.toLower() == u"admin"; }

void TUserLogin::trace(const QString& line) const
{
    // Both the debug object and its message callback may be unset, so each is tested before the
    // call.
    if (gf->DoDebug && gf->DoDebug->Msg) gf->DoDebug->Msg(line);
}

TLoginStep TUserLogin::refuse(const QString& message)
{
    // The open connection stays as it is (on MS SQL too): the next attempt works on it.
    Message = message;
    // An empty message is the signal for a required password change, so a real refusal must always
    // pass a text.
    return message.isEmpty() ? TLoginStep::ChangePassword : TLoginStep::Refused;
}

// The upgrade is a member pointer, so the same retry serves the user table and the policy table.
// The second open stands outside the try block: its exception reaches the caller, and there is no
// third attempt.
void TUserLogin::openWithUpgrade(TXDS& x, void (TUserLogin::*upgrade)(), bool logFailure)
{
    try {
        x.open();
    } catch (const Exception& e) {
        if (logFailure) gf->LogError(QStringLiteral("uPassword"), QStringLiteral("BitBtn1Click"), e.Message());
        // The dataset is closed before the upgrade so that the retry starts from a closed state,
        // with its SQL text and parameters still set.
        x.close();
        (this->*upgrade)();
        x.open();
    }
}

// ---- the password check ----

bool TUserLogin::ValidateUser(const QString& UserName, const QString& Password)
{
    // Reads the stored password and failure count in one query, then tries the two stored forms in
    // turn: the digest first, the cipher text second. The count is kept in pwd_tryno because
    // ApplyUserAccess and CountFailedLogin both decide by it later, so this check has to run
    // before either of them.
    std::unique_ptr<TXDS> x(new TXDS(QStringLiteral("login_ValidateUser_") + UserName, nullptr, dbm->Connection, gf));
    x->SetSqlText(
        QStringLiteral("select password,logintry from %1 where username = :u").arg(loginTable(dbm, "mvusers")));
    x->parambyname(QStringLiteral("u"))->SetAsString(UserName);
    try {
        // The first failure is not logged here, since an old table without the logintry column is
        // an expected case that the upgrade handles.
        openWithUpgrade(*x, &TUserLogin::addtoMvusersTable, false);
    } catch (const Exception& e) {
        // Still failing after the upgrade: a project without its login tables, as a rule. What
        // failed first, then the driver's text.
        throw Exception(QStringLiteral("The project's user table %1 is missing or cannot be read: ")
                            .arg(loginTable(dbm, "mvusers")) + e.Message());
    }
    // An unknown user gives the same false as a wrong password, so the caller cannot tell the two
    // apart by the result.
    if (x->isempty()) return false;
    pwd_tryno = x->fieldbyname(QStringLiteral("logintry"))->AsString();
    const QString stored = x->fieldbyname(QStringLiteral("password"))->AsString().trimmed();
    x->close();
    // The typed password is hashed as typed (never trimmed); the digest is compared in lower case.
    const QString digest = PasswordDigest(Password);
    if (stored == digest) {
        gf->pwd = digest;
        return true;
    }
    // From here gf->pwd holds the cipher text even when the comparison fails; it describes a valid
    // login only after a result of true.
    gf->pwd = gf->EncryptStr(Password);
    return stored == gf->pwd;
}

// ---- user access ----

TLoginStep TUserLogin::ApplyUserAccess()
{
    // Runs after the password check and goes by gf->username. The order is: inactive account,
    // policy, lock, reset of the failure count, forced change, and last the copy of rights. A
    // refusal therefore leaves before the rights of this user reach the settings object.
    const QString user = gf->username;
    std::unique_ptr<TXDS> access(new TXDS(QStringLiteral("login_access_") + user, nullptr, dbm->Connection, gf));
    access->SetSqlText(QStringLiteral(
        "select usergroup,groupno,build,manage,tools,email,pageaccess,workflow,send,importstruct,exportstruct,"
        "language_access,actflag,language,logintry,pwdexpdays,appparams,molvarmanager,appmanager,debug from %1 "
        "where username = :u").arg(loginTable(dbm, "mvusers")));
    access->parambyname(QStringLiteral("u"))->SetAsString(user);
    openWithUpgrade(*access, &TUserLogin::addtoMvusersTable, true);
    const bool found = !access->isempty();
    auto col = [&access](const char* name) { return access->fieldbyname(QString::fromLatin1(name))->AsString(); };

    if (found && !isAdmin()) {
        // A positive number in the user's own row replaces the general expiry period. This must
        // come before the policy query, because pwdexpdays helps decide whether that query is run
        // at all. Zero or empty keeps the general value.
        const double days = numberOf(col("pwdexpdays"));
        if (days > 0) gf->pwdexpdays = int(days);
    }
    std::unique_ptr<TXDS> policy;
    // The policy table is touched only when at least one policy setting is on, so a project
    // without a password policy does not get the table created by this step.
    if (gf->pwdmaxlogintry > 0 || gf->pwdexpdays > 0 || gf->pwdprevnos > 0) {
        policy.reset(new TXDS(QStringLiteral("login_pwdpolicy_") + user, nullptr, dbm->Connection, gf));
        policy->SetSqlText(QStringLiteral(
            "select pwdchangedate,pwdchange,prevpwds from  %1  where username = :u")
                               .arg(loginTable(dbm, "mvuserspwdpolicy")));
        policy->parambyname(QStringLiteral("u"))->SetAsString(user);
        openWithUpgrade(*policy, &TUserLogin::CreatePwdPolicyTable, false);
    }
    // The column reads below need a current row, so the step ends here without one.
    if (!found) return TLoginStep::Go;

    if (!isAdmin()) {
        const QString act = col("actflag").toLower();
        if (act == u"f" || act == u"n") {
            access->close();
            return refuse(QStringLiteral("Inactive User."));
        }
        // The policy query may not have been run, or may have found no row for the user. Both
        // cases read as empty columns, which the expiry check below treats as a password that was
        // never changed.
        const bool policyRow = policy && !policy->isempty();
        auto policyCol = [&](const char* name) {
            return policyRow ? policy->fieldbyname(QString::fromLatin1(name))->AsString() : QString();
        };
        bool changeRequired = false;
        ChangeReason.clear();
        if (gf->pwdexpdays > 0) {
            prev_pwds = policyCol("prevpwds");
            const QString changed = policyCol("pwdchangedate");
            if (changed.trimmed().isEmpty()) {
                changeRequired = true;
                ChangeReason = QStringLiteral("Your password has never been changed: please choose a password of your "
                                              "own.");
            } else {
                // The dataset is used directly here: a non-empty date can only have come from an
                // existing policy row, so policy is not null.
                const TDateTime changedOn = policy->fieldbyname(QStringLiteral("pwdchangedate"))->AsDateTime();
                // Counts whole elapsed days by the server's clock, dropping the fraction and the
                // sign. With a limit of 30, a password set 30.9 days ago counts as 30 and still
                // passes; at 31 days a change is required.
                const int days = int(std::trunc(std::fabs(dbm->GetServerDateTime() - changedOn)));
                gf->pwdexpdayswithin = days;
                if (days > gf->pwdexpdays) {
                    changeRequired = true;
                    ChangeReason = QStringLiteral("Your password has expired: it was set %1 days ago, and passwords "
                                                  "must be changed every %2 days.")
                                       .arg(days)
                                       .arg(gf->pwdexpdays);
                } else if (gf->pwdalterdays > 0) {
                    // With pwdalterdays at 10 and a password set 3 days ago the value becomes 10 -
                    // 3 + 1 = 8. A password set today keeps the 0 assigned above.
                    if (days > 0) gf->pwdexpdayswithin = gf->pwdalterdays - days + 1;
                } else {
                    gf->pwdexpdayswithin = 0;
                }
            }
        }
        if (gf->pwdmaxlogintry > 0 && policyCol("pwdchange").toLower() == u"y") {
            changeRequired = true;
            // An expiry reason found above is kept, so the dialog explains the first cause when
            // both apply.
            if (ChangeReason.isEmpty())
                ChangeReason = QStringLiteral("Your password was set by an administrator: please choose a password of "
                                              "your own.");
        }
        // The lock comes before the forced change: a locked account cannot be reopened by
        // changing its password.
        const double tries = numberOf(pwd_tryno);
        // The comparison is strict because CountFailedLogin raises the count past the limit. With
        // a limit of 3, a stored 3 still lets the right password in, while a stored 4 is locked.
        if (gf->pwdmaxlogintry > 0 && tries > gf->pwdmaxlogintry) {
            access->close();
            return refuse(kLocked);
        }
        // The password was right and the account is not locked, so the count starts again from 0.
        // This happens before the forced change, so a user sent to the dialog does not carry old
        // failures along.
        if (tries > 0) {
            std::unique_ptr<TXDS> reset;
            TXDS* x = policy.get();
            // The policy dataset is reused for the update when there is one. Its columns must all
            // have been read by now, since closing it and replacing its SQL ends access to the
            // row; policyCol must not be called after this point.
            if (x) x->close();
            else x = (reset = std::unique_ptr<TXDS>(new TXDS(QStringLiteral("login_") + UserNameText, nullptr,
                                                              dbm->Connection, gf))).get();
            x->SetSqlText(
                QStringLiteral("update %1 set logintry = 0 where username = :U").arg(loginTable(dbm, "mvusers")));
            x->parambyname(QStringLiteral("U"))->SetAsString(UserNameText);
            x->execsql();
            x->close();
        }
        if (changeRequired) {
            access->close();
            return refuse(QString());
        }
    }

    // Reached by admin and by users who passed every check above. The columns are read from the
    // access query, which must stay open until the last of them is copied.
    gf->pageaccess = col("pageaccess").toLower();
    gf->usergroupno = col("groupno");
    gf->AcsBuild = isT(col("build"));
    gf->AcsManage = isT(col("manage"));
    gf->AcsTools = isT(col("tools"));
    gf->AcsWorkFlow = isT(col("workflow"));
    gf->AcsSend = isT(col("send"));
    gf->AcsImportStruct = isT(col("importstruct"));
    gf->AcsExportStruct = isT(col("exportstruct"));
    // Empty columns are not treated alike: an empty appparams or molvarmanager grants the right,
    // while an empty appmanager withholds it.
    gf->AcsAppParams = isT(col("appparams")) || col("appparams").trimmed().isEmpty();
    gf->AcsMolvarManager = col("molvarmanager").toLower() != u"f";
    gf->AcsAppManager = isT(col("appmanager"));
    gf->AcsLanguage = isT(col("language_access"));
    const QString language = col("language").toLower();
    // The language is used only if its resource file exists; otherwise the session falls back to
    // English. With StartPath "/opt/app/", AppName "demo" and the value "French", the file looked
    // for is "/opt/app/languages/demo/french.res", so StartPath must end with a slash.
    gf->Applanguage = !language.isEmpty() && QFileInfo::exists(gf->StartPath + QStringLiteral("languages/") +
                                                               gf->AppName + u'/' + language + QStringLiteral(".res"))
                          ? language
                          : QStringLiteral("english");
    gf->MailFrom = col("email");
    gf->chkdebug = isT(col("debug"));
    // FinishSessionRoles may later replace this level with 2, so it has to run after this step.
    if (gf->AcsBuild) gf->UserLevel = 1;
    access->close();
    return TLoginStep::Go;
}

// ---- groups and roles ----

TLoginStep TUserLogin::LoadGroupsAndRoles()
{
    const QString user = gf->username;
    std::unique_ptr<TXDS> x(new TXDS(QStringLiteral("login_usergroup_") + user, nullptr, dbm->Connection, gf));
    // Both ends of the period are inclusive and a null date leaves that end open: a membership
    // with no start date and an end date of yesterday is left out, one without dates is always
    // valid.
    x->SetSqlText(QStringLiteral(
        "Select usergroup from %1 WHERE (USERNAME =:U) and ((startdate is not null and :dt >= "
        "startdate) or (startdate is null)) and  ((enddate is not null and :dt <= enddate) or (enddate is null))")
                      .arg(loginTable(dbm, "mvuserlevelgroups")));
    // One value per distinct name: the user, then the server's date (both places of :dt).
    x->AssignParam(0, user, QStringLiteral("c"));
    x->AssignParam(1, DateTimeToStr(dbm->GetServerDateTime()), QStringLiteral("d"));
    x->open();
    QString groups = QStringLiteral(","), quoted = QStringLiteral(",");
    if (x->isempty()) {
        x->close();
        gf->usergroup = groups;
        // A user with no valid membership is refused here, which also guarantees that the role
        // query below never gets an empty "in ( )" list.
        return refuse(QStringLiteral("You cannot login since user access is expired."));
    }
    for (; !x->eof(); x->next()) {
        const QString group = x->fieldbyname(QStringLiteral("usergroup"))->AsString();
        groups += group + u',';
        quoted += QuotedStr(group) + u',';
    }
    x->close();
    // Both lists were built with a comma at each end. For groups A and B the text is ",A,B,", and
    // dropping the first and last character leaves "A,B".
    gf->usergroup = groups.mid(1, groups.size() - 2);
    quoted = quoted.mid(1, quoted.size() - 2);
    trace(QStringLiteral("User Groups: ") + gf->usergroup);

    std::unique_ptr<TXDS> r(new TXDS(QStringLiteral("login_userroles_") + quoted, nullptr, dbm->Connection, gf));
    // The names become part of the SQL text as quoted literals, because their number varies; a
    // quote inside a name is doubled by QuotedStr.
    r->SetSqlText(QStringLiteral("select userroles from ") + loginTable(dbm, "mvusergroups") +
                  QStringLiteral(" where groupname in ( ") + quoted + QStringLiteral(" )"));
    r->open();
    QString roles;
    // Each row's userroles may itself be a list, so the rows are simply joined. Groups with "a,b"
    // and "b" give "a,b,b"; duplicates are kept.
    for (; !r->eof(); r->next()) roles += r->fieldbyname(QStringLiteral("userroles"))->AsString() + u',';
    r->close();
    if (roles.endsWith(u',')) roles.chop(1);
    gf->userroles = roles;
    trace(QStringLiteral("User Roles : ") + gf->userroles);
    return TLoginStep::Go;
}

// ---- a wrong password ----

void TUserLogin::CountFailedLogin()
{
    const bool admin = UserNameText.toLower() == u"admin";
    if (!admin && gf->pwdmaxlogintry > 0) {
        std::unique_ptr<TXDS> x(new TXDS(QStringLiteral("login_") + UserNameText, nullptr, dbm->Connection, gf));
        // In SQL a null plus 1 stays null, so a user without a stored count gets 1 written
        // outright instead of an increment.
        const QString update = pwd_tryno.isEmpty()
                                   ? QStringLiteral("update %1 set logintry = 1 where username = :U")
                                   : QStringLiteral("update %1 set logintry = logintry + 1 where username = :U");
        x->SetSqlText(update.arg(loginTable(dbm, "mvusers")));
        x->parambyname(QStringLiteral("U"))->SetAsString(UserNameText);
        x->execsql();
    }
    Status = QStringLiteral("Failed");
    // pwd_tryno is the count from before the update above. With a limit of 3, the wrong password
    // that finds a stored 3 raises it to 4 and reports the lock, which matches the test in
    // ApplyUserAccess.
    if (gf->pwdmaxlogintry > 0 && numberOf(pwd_tryno) >= gf->pwdmaxlogintry) {
        Reason = Message = kLocked;
    } else {
        Reason = QStringLiteral("Invalid Username or Password.");
        Message = QStringLiteral("Invalid Username or Password. Try again.");
    }
}

// ---- session roles and audit ----

void TUserLogin::FinishSessionRoles()
{
    // Needs the roles from LoadGroupsAndRoles. Giving admin the role "default" also takes admin to
    // user level 2 through the next test.
    if (isAdmin() && gf->userroles.isEmpty()) gf->userroles = QStringLiteral("default");
    // A whole item of the list, not a part of one.
    if ((u',' + gf->userroles.toLower() + u',').contains(QStringLiteral(",default,"))) gf->UserLevel = 2;
    QStringList quoted;
    for (int i = 1;; ++i) {
        // Items are counted from 1, and an empty item ends the loop.
        const QString role = TGeneralFunctions::GetNthString(gf->userroles, i, u',');
        if (role.isEmpty()) break;
        quoted << QuotedStr(role);
    }
    // Holds the roles as quoted literals, such as 'a','b' for the list "a,b", and is empty when
    // there are no roles.
    gf->inuserroles = quoted.join(u',');
}

void TUserLogin::Audit()
{
    // Declared outside the try block so that the second write can use whatever was gathered before
    // the first one failed.
    QString ip, computer, mac;
    try {
        gf->LoginSysIP = ip = TGeneralFunctions::GetIP();
        computer = TGeneralFunctions::GetLocalSystemName();
        mac = MacAddress ? MacAddress() : GetMACAddress();
        WriteAudit(Status, Reason, ip, mac, computer);
    } catch (const Exception& e) {
        gf->LogError(QStringLiteral("uPassword"), QStringLiteral("BitBtn1Click"), e.Message());
        trace(e.Message());
        UpgradeAuditTable();
        // The new id replaces the one in the settings object, so the session and its audit row
        // keep the same id.
        gf->d_sessionid = QStringLiteral("D_") + TGeneralFunctions::EncryptString(Now());
        try {
            WriteAudit(Status, Reason, ip, mac, computer);
        } catch (const Exception& again) {
            // The error ends here: a login is not undone because its audit row could not be
            // written.
            trace(again.Message());
        }
    }
}

void TUserLogin::WriteAudit(const QString& status, const QString& reason, const QString& ip, const QString& mac,
                            const QString& computer)
{
    const QString version = gf->GetVersion(TGeneralFunctions::GetRealExeName());
    // Login and logout times come from the database server, so rows written from different
    // workstations share one clock.
    const QString serverNow = DateTimeToStr(dbm->GetServerDateTime());
    std::unique_ptr<TXDS> x(dbm->GetXDS());
    x->Append(loginTable(dbm, "mvaudit"));
    x->Submit(QStringLiteral("sessionid"), gf->d_sessionid, QStringLiteral("c"));
    x->Submit(QStringLiteral("username"), UserNameText.trimmed(), QStringLiteral("c"));
    x->Submit(QStringLiteral("logintime"), serverNow, QStringLiteral("d"));
    x->Submit(QStringLiteral("status"), status, QStringLiteral("c"));
    x->Submit(QStringLiteral("reason"), reason, QStringLiteral("c"));
    x->Submit(QStringLiteral("ip"), ip, QStringLiteral("c"));
    x->Submit(QStringLiteral("mac"), mac, QStringLiteral("c"));
    x->Submit(QStringLiteral("other"), computer, QStringLiteral("c"));
    x->Submit(QStringLiteral("exeverdet"), version, QStringLiteral("c"));
    // The text must match the Status set by CountFailedLogin exactly. A failed attempt opens no
    // session, so its row gets a logout time at once and nologout "F"; any other status leaves the
    // row open with "T".
    const bool failed = status == u"Failed";
    if (failed) x->Submit(QStringLiteral("logouttime"), DateTimeToStr(dbm->GetServerDateTime()), QStringLiteral("d"));
    x->Submit(QStringLiteral("nologout"), failed ? QStringLiteral("F") : QStringLiteral("T"), QStringLiteral("c"));
    x->Post();
    x->close();
}

QString TUserLogin::GetMACAddress()
{
    QString result = QStringLiteral("mac not found");
    ifaddrs* list = nullptr;
    // On failure no list was allocated, so returning without freeing it is correct.
    if (getifaddrs(&list) != 0) return result;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface appears once per address family, and the AF_PACKET entry is the one
        // carrying the hardware address. ifa_addr can be null for an interface without an address,
        // so it is tested first.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        // Six bytes is the length of an Ethernet-style address; adapters with other lengths would
        // not fit the six-pair form.
        if (ll->sll_halen != 6) continue;
        bool zero = true;
        QStringList parts;
        for (int i = 0; i < 6; ++i) {
            zero = zero && ll->sll_addr[i] == 0;
            // Padded to two digits, so a byte of 10 becomes "0A" and the result has a fixed length
            // of 17 characters.
            parts << QStringLiteral("%1").arg(ll->sll_addr[i], 2, 16, QLatin1Char('0')).toUpper();
        }
        // Virtual interfaces can report an address of all zeros, which identifies nothing, so the
        // search goes on.
        if (zero) continue;
        result = parts.join(u'-');
        break;
    }
    // The loop leaves by break rather than return so that the list is freed on this path too.
    freeifaddrs(list);
    return result;
}
