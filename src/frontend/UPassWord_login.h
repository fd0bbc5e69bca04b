// TUserLogin: the login back end of the login form. Once the chosen application is connected it
// checks the typed password against the project's user table `mvusers`, counts failed logins and
// locks the account at the limit, applies the password policy (expiry, a pending change), copies
// the user's rights and settings into the session's settings object, finds the user's groups
// valid on the server's date and their roles, and writes one audit row per attempt into
// `mvaudit`. Missing columns and the policy table are created on the fly (the upgrades in
// UPassWord_upgrades.cpp), after which the failed statement is tried once more.
//
// The back end shows nothing: a refusal leaves its message in Message (empty when the change-
// password dialog is to be shown instead) and the caller shows it. Passwords never reach a
// trace, a log line or the audit row: the typed password is only hashed and compared here.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class TDBManager;
class TGeneralFunctions;
class TXDS;

// The stored forms of a password in `mvusers.password`. The text passes through the 8-bit code
// page first (a character it cannot hold counts as "?"), as stored projects expect.
// PasswordDigest: the lower-case hexadecimal MD5 digest of that text as UTF-8.
QString PasswordDigest(const QString& password);
// The form a new password is stored in: the string cipher's text when pwd_AES is on, else the digest.
QString StoredPasswordForm(const TGeneralFunctions& gf, const QString& password);

// The outcome of one step of an attempt.
enum class TLoginStep {
    Go,               // go on with the next step
    Refused,          // refused with Message
    ChangePassword    // refused: the user must change the password first (no message)
};

class TUserLogin {
public:
    explicit TUserLogin(TDBManager* dbm);

    // The password check: true when the stored form (trimmed) equals the password's digest or
    // its string-cipher text. Sets pwd_tryno and gf->pwd. A user query that fails runs the
    // user-table upgrade and is opened once more; a second failure is raised, saying that the
    // user table is missing or cannot be read, with the driver's text.
    bool ValidateUser(const QString& UserName, const QString& Password);
    // The access query, the inactivity and password-policy checks (the user admin, any case, is
    // exempt) and the copy of the rights and settings into the settings object.
    TLoginStep ApplyUserAccess();
    // The groups valid on the server's date (none: refused) and their roles.
    TLoginStep LoadGroupsAndRoles();
    // After a wrong password: raises the stored count of failed logins (not for admin, only with
    // a limit), sets Status, Reason and Message.
    void CountFailedLogin();
    // The role "default" for admin without roles, the user level of that role, inuserroles.
    void FinishSessionRoles();
    // The audit step: the workstation's address, name and adapter address, then WriteAudit; a
    // failed write upgrades the audit table and is tried once more under a new session id (an
    // error of that second write is ignored).
    void Audit();
    void WriteAudit(const QString& status, const QString& reason, const QString& ip, const QString& mac,
                    const QString& computer);

    // The upgrades of old projects; every statement runs on its own and a failed one is traced
    // and skipped.
    void addtoMvusersTable();
    void CreatePwdPolicyTable();
    void UpgradeAuditTable();

    // The hardware address of the first network adapter that has one, as six upper-case
    // hexadecimal pairs joined by "-"; "mac not found" without such an adapter.
    static QString GetMACAddress();

    TDBManager* dbm;
    TGeneralFunctions* gf;
    QString UserNameText;    // the text of the user-name field (the count of failed logins, the audit)
    QString pwd_tryno;       // the stored count of failed logins read by the last password check
    QString prev_pwds;       // the user's previous passwords, for the change-password dialog
    QString Status = QStringLiteral("Success");
    QString Reason;
    QString Message;         // the refusal's message
    // Why a new password is required (ChangePassword), in words for the change-password dialog.
    QString ChangeReason;
    // The machine's values for the audit row; tests may replace them.
    std::function<QString()> MacAddress = &TUserLogin::GetMACAddress;

private:
    // "admin" in any case.
    bool isAdmin() const;
    TLoginStep refuse(const QString& message);
    // Opens x; on failure closes it, runs upgrade and opens it once more.
    void openWithUpgrade(TXDS& x, void (TUserLogin::*upgrade)(), bool logFailure);
    void runUpgrade(const QString& routine, const QStringList& statements, bool logErrors);
    void trace(const QString& line) const;
};
