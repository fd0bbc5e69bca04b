// The login back end against PostgreSQL and MariaDB: the password check in both stored forms,
// the count of failed logins and the lock, the inactivity and password-policy refusals with the
// admin exemption, groups and roles valid on the server's date, the audit row (also on an old
// audit table), and the upgrades of an old user table with the query tried again. The upgrade
// statements of the dialects without a server here are checked as recorded text.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <memory>

#include "ConnectedManager.h"
#include "DemoProject.h"
#include "LiveTarget.h"
#include "LoginProject.h"
#include "RtlDateTime.h"
#include "RtlFormat.h"
#include "TestSupport.h"
#include "UPassWord_login.h"
#include "sql/RecordingSqlConnection.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSecret = u"S3cret pass"_s;

// A project database of its own with the login tables, a manager connected to it, and the
// trace lines of the session collected.
class LoginDb : public ::testing::TestWithParam<demo::Kind> {
protected:
    void SetUp() override
    {
        pg = GetParam() == demo::Kind::Postgres;
        testsupport::DbServer s = pg ? testsupport::postgresServer() : testsupport::mariadbServer();
        RIVLET_NEED_SERVER(s);
        demo::Server ds{GetParam(), s, pg ? u"fe_login_pg"_s : u"fe_login_my"_s};
        demo::createDatabase(ds, 1);
        s.database = ds.database;
        cm.connect(s, pg ? "postgre" : "mariadb");
        gf()->DoDebug->Msg = [this](const QString& line) { traced << line; };
        CreateLoginTables([this](const QString& sql) { exec(sql); }, pg);
    }

    TGeneralFunctions* gf() { return cm.m->gf; }
    void exec(const QString& sql)
    {
        std::unique_ptr<TXDS> x(cm.m->GetXDS());
        x->SetSqlText(sql);
        x->execsql();
    }
    QString one(const QString& sql)
    {
        std::unique_ptr<TXDS> x(cm.m->GetXDS());
        x->SetSqlText(sql);
        x->open();
        return x->isempty() ? u"<no row>"_s : x->GetFields().value(0).value;
    }
    // A user with the password's digest, rights "t", active, in the group sales valid today.
    void addUser(const QString& name, const QString& stored, const QString& extra = QString())
    {
        AddLoginUser([this](const QString& sql) { exec(sql); }, name, stored);
        if (!extra.isEmpty()) exec(QStringLiteral("update mvusers set %1 where username = '%2'").arg(extra, name));
    }
    // A date literal days from the server's today.
    QString day(int offset)
    {
        return pg ? QStringLiteral("(now() + interval '%1 day')").arg(offset)
                  : QStringLiteral("date_add(now(), interval %1 day)").arg(offset);
    }
    // One login attempt as the form runs it; the step that ended it.
    TLoginStep attempt(TUserLogin& login, const QString& user, const QString& password, bool& valid)
    {
        gf()->username = user;
        login.UserNameText = user;
        valid = login.ValidateUser(user, password);
        if (!valid) {
            login.CountFailedLogin();
            return TLoginStep::Refused;
        }
        TLoginStep step = login.ApplyUserAccess();
        if (step == TLoginStep::Go) step = login.LoadGroupsAndRoles();
        return step;
    }

    bool pg = false;
    QStringList traced;   // before the manager, which traces while it goes
    ConnectedManager cm;
};

}  // namespace

TEST_P(LoginDb, OutcomesOfTheAccessChecks)
{
    gf()->pwdmaxlogintry = 3;
    gf()->pwdexpdays = 30;
    addUser(u"ann"_s, PasswordDigest(kSecret));
    addUser(u"ben"_s, PasswordDigest(kSecret), u"actflag = 'N'"_s);
    addUser(u"cat"_s, PasswordDigest(kSecret));
    addUser(u"dan"_s, PasswordDigest(kSecret), u"logintry = 4"_s);
    addUser(u"Admin"_s, PasswordDigest(kSecret), u"actflag = 'f', logintry = 9"_s);
    addUser(u"eve"_s, PasswordDigest(kSecret));
    exec(u"insert into mvuserspwdpolicy values ('ann', "_s + day(-3) + u", 'n', 'a1,a2')"_s);
    exec(u"insert into mvuserspwdpolicy values ('cat', "_s + day(-31) + u", 'n', '')"_s);
    exec(u"insert into mvuserspwdpolicy values ('dan', "_s + day(-1) + u", 'n', '')"_s);
    exec(u"insert into mvuserspwdpolicy values ('eve', "_s + day(-1) + u", 'Y', '')"_s);

    exec(u"insert into mvuserspwdpolicy values ('gil', null, 'n', '')"_s);
    addUser(u"gil"_s, PasswordDigest(kSecret));

    // The change-password dialog says why it opens (the refusal itself has no message).
    const struct {
        const char* user;
        TLoginStep step;
        const char* message;
        const char* reason;
    } cases[] = {
        {"ann", TLoginStep::Go, "", ""},
        {"ben", TLoginStep::Refused, "Inactive User.", ""},
        {"cat", TLoginStep::ChangePassword, "",   // changed 31 days ago, 30 allowed
         "Your password has expired: it was set 31 days ago, and passwords must be changed every 30 days."},
        {"dan", TLoginStep::Refused, "Your account is locked. Please contact administrator to unlock.", ""},
        {"eve", TLoginStep::ChangePassword, "",   // a change is pending
         "Your password was set by an administrator: please choose a password of your own."},
        {"gil", TLoginStep::ChangePassword, "",   // never changed
         "Your password has never been changed: please choose a password of your own."},
        {"Admin", TLoginStep::Go, "", ""},             // exempt from all of the above
        {"fay", TLoginStep::Refused, "Invalid Username or Password. Try again.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        TUserLogin login(cm.m.get());
        bool valid = false;
        EXPECT_EQ(attempt(login, QString::fromLatin1(c.user), kSecret, valid), c.step);
        EXPECT_EQ(login.Message, QString::fromLatin1(c.message));
        EXPECT_EQ(login.ChangeReason, QString::fromLatin1(c.reason));
    }
    EXPECT_EQ(gf()->pwdexpdays, 30);

    // A right password resets the count; ann's rights, settings and the warning days.
    exec(u"update mvusers set logintry = 2, language = 'French', pageaccess = 'A,B' where username = 'ann'"_s);
    TUserLogin login(cm.m.get());
    bool valid = false;
    ASSERT_EQ(attempt(login, u"ann"_s, kSecret, valid), TLoginStep::Go);
    EXPECT_EQ(one(u"select logintry from mvusers where username = 'ann'"_s).toDouble(), 0);
    EXPECT_TRUE(gf()->AcsBuild && gf()->AcsTools && gf()->AcsAppParams && gf()->AcsMolvarManager);
    EXPECT_FALSE(gf()->AcsManage || gf()->AcsSend || gf()->chkdebug);
    EXPECT_EQ(gf()->UserLevel, 1);
    EXPECT_EQ(gf()->pageaccess, "a,b");
    EXPECT_EQ(gf()->Applanguage, "english");   // no language file for it
    EXPECT_EQ(gf()->MailFrom, "ann@example.org");
    EXPECT_EQ(gf()->pwdexpdayswithin, 0);      // no warning days set
    EXPECT_EQ(login.prev_pwds, "a1,a2");
    EXPECT_EQ(gf()->usergroup, "sales");
    EXPECT_EQ(gf()->userroles, "clerk,viewer");
    login.FinishSessionRoles();
    EXPECT_EQ(gf()->inuserroles, "'clerk','viewer'");
}

TEST_P(LoginDb, WrongPasswordsAreCountedUpToTheLock)
{
    gf()->pwdmaxlogintry = 3;
    addUser(u"ann"_s, PasswordDigest(kSecret));
    addUser(u"admin"_s, PasswordDigest(kSecret), u"logintry = 3"_s);
    QStringList messages;
    TUserLogin login(cm.m.get());
    for (int i = 0; i < 4; ++i) {
        bool valid = true;
        attempt(login, u"ann"_s, u"wrong"_s, valid);
        EXPECT_FALSE(valid);
        EXPECT_EQ(login.Status, "Failed");
        messages << login.Message;
    }
    // Stored counts before the attempts: empty, 1, 2, 3; the fourth turns into the lock.
    EXPECT_EQ(messages.count(u"Invalid Username or Password. Try again."_s), 3);
    EXPECT_EQ(messages.last(), "Your account is locked. Please contact administrator to unlock.");
    EXPECT_EQ(login.Reason, messages.last());
    EXPECT_EQ(one(u"select logintry from mvusers where username = 'ann'"_s).toDouble(), 4);
    bool valid = false;
    EXPECT_EQ(attempt(login, u"ann"_s, kSecret, valid), TLoginStep::Refused);   // right, but locked
    EXPECT_TRUE(valid);

    // admin's count is never raised, yet a stored count at the limit still says locked.
    TUserLogin admin(cm.m.get());
    attempt(admin, u"admin"_s, u"wrong"_s, valid);
    EXPECT_EQ(admin.Message, "Your account is locked. Please contact administrator to unlock.");
    EXPECT_EQ(one(u"select logintry from mvusers where username = 'admin'"_s).toDouble(), 3);
}

TEST_P(LoginDb, StoredFormsOfThePassword)
{
    addUser(u"dig"_s, u"  "_s + PasswordDigest(kSecret) + u" "_s);
    addUser(u"aes"_s, gf()->EncryptStr(kSecret));
    addUser(u"upper"_s, PasswordDigest(kSecret).toUpper());
    addUser(u"euro"_s, PasswordDigest(u"pa?s"_s));
    const struct {
        const char* user;
        QString password;
        bool valid;
    } cases[] = {
        {"dig", kSecret, true},                      // blanks around the stored form
        {"dig", u" "_s + kSecret, false},            // the typed password is not trimmed
        {"aes", kSecret, true},
        {"upper", kSecret, false},                   // the digest is compared in lower case
        {"euro", u"pa\u20ads"_s, true},              // outside the code page: "?" before hashing
        {"nobody", kSecret, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        TUserLogin login(cm.m.get());
        EXPECT_EQ(login.ValidateUser(QString::fromLatin1(c.user), c.password), c.valid);
    }
    EXPECT_EQ(PasswordDigest(u"abc"_s), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_P(LoginDb, GroupsValidOnTheServerDate)
{
    addUser(u"ann"_s, PasswordDigest(kSecret));
    exec(u"insert into mvuserlevelgroups values ('ann', 'stock', "_s + day(-10) + u", "_s + day(10) + u")"_s);
    exec(u"insert into mvuserlevelgroups values ('ann', 'old', null, "_s + day(-1) + u")"_s);
    exec(u"insert into mvuserlevelgroups values ('ann', 'later', "_s + day(2) + u", null)"_s);
    exec(u"insert into mvuserlevelgroups values ('gone', 'sales', null, "_s + day(-1) + u")"_s);
    addUser(u"gone"_s, PasswordDigest(kSecret));
    exec(u"delete from mvuserlevelgroups where username = 'gone' and enddate is null"_s);

    TUserLogin login(cm.m.get());
    bool valid = false;
    ASSERT_EQ(attempt(login, u"ann"_s, kSecret, valid), TLoginStep::Go);
    QStringList groups = gf()->usergroup.split(u',');
    groups.sort();
    EXPECT_EQ(groups.join(u','), "sales,stock");
    // The roles of both groups as they come; "viewer" stays twice.
    EXPECT_EQ(gf()->userroles.split(u',').size(), 4);
    EXPECT_EQ(gf()->userroles.count(u"viewer"_s), 2);
    login.FinishSessionRoles();
    EXPECT_EQ(gf()->UserLevel, 2);   // "default" among the roles wins over the builder's level

    TUserLogin gone(cm.m.get());
    EXPECT_EQ(attempt(gone, u"gone"_s, kSecret, valid), TLoginStep::Refused);
    EXPECT_EQ(gone.Message, "You cannot login since user access is expired.");
}

TEST_P(LoginDb, AuditRowAlsoOnAnOldAuditTable)
{
    addUser(u"ann"_s, PasswordDigest(kSecret));
    traced.clear();   // the set-up's statements hold the stored form
    TUserLogin login(cm.m.get());
    login.MacAddress = [] { return u"02-00-5E-10-00-01"_s; };
    gf()->d_sessionid = u"D_first"_s;
    bool valid = false;
    attempt(login, u"ann"_s, u"not it"_s, valid);
    login.Audit();
    EXPECT_EQ(one(u"select concat(sessionid, '|', username, '|', status, '|', reason, '|', mac, '|', nologout) "
                  "from mvaudit"_s),
              "D_first|ann|Failed|Invalid Username or Password.|02-00-5E-10-00-01|F");
    EXPECT_EQ(one(u"select count(*) from mvaudit where logouttime is not null and logintime is not null"_s), "1");

    // An audit table of an old project: the two columns are added and the row written under a
    // new session id.
    exec(u"drop table mvaudit"_s);
    exec(u"create table mvaudit (sessionid varchar(60), username varchar(50), logintime date, status varchar(20), "
         "reason varchar(120), ip varchar(40), other varchar(60), logouttime date, nologout varchar(1))"_s);
    TUserLogin ok(cm.m.get());
    ok.MacAddress = [] { return u"mac not found"_s; };
    ASSERT_EQ(attempt(ok, u"ann"_s, kSecret, valid), TLoginStep::Go);
    ok.Audit();
    EXPECT_EQ(one(u"select concat(status, '|', mac, '|', nologout) from mvaudit"_s), "Success|mac not found|T");
    EXPECT_TRUE(one(u"select sessionid from mvaudit"_s).startsWith(u"D_"_s));
    EXPECT_NE(one(u"select sessionid from mvaudit"_s), "D_first");
    EXPECT_TRUE(traced.contains(u"Creating/Altering MvAudit tables"_s));
    EXPECT_TRUE(traced.contains(u"Firing SQL alter table mvaudit add mac varchar(20) <OK>"_s));

    // Neither the password nor its stored form reached a trace line or the audit table.
    for (const QString& line : traced) {
        EXPECT_FALSE(line.contains(kSecret)) << line.toStdString();
        EXPECT_FALSE(line.contains(PasswordDigest(kSecret))) << line.toStdString();
    }
    EXPECT_EQ(one(u"select count(*) from mvaudit where reason like '%S3cret%' or other like '%S3cret%'"_s), "0");
}

// The login tables made in small letters, as a server that folds names makes them, and in
// capitals: on a server that keeps letter case (MariaDB here) the login finds them either way,
// counts a wrong password and writes its audit row.
TEST_P(LoginDb, LoginTablesAreFoundInEitherLetterCase)
{
    static const QRegularExpression tables(u"\\b(mvusers|mvuserspwdpolicy|mvuserlevelgroups|mvusergroups|mvaudit)\\b"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    for (const bool capitals : {false, true}) {
        SCOPED_TRACE(capitals ? "capitals" : "small letters");
        // Every login table made anew, its name in the letter case of the round.
        const auto spelled = [&](QString sql) {
            QRegularExpressionMatchIterator it = tables.globalMatch(sql);
            QList<QRegularExpressionMatch> found;
            while (it.hasNext()) found.prepend(it.next());
            for (const QRegularExpressionMatch& m : found)
                sql.replace(m.capturedStart(), m.capturedLength(), capitals ? m.captured().toUpper() : m.captured().toLower());
            exec(sql);
        };
        for (const char* t : {"mvusers", "mvuserspwdpolicy", "mvuserlevelgroups", "mvusergroups", "mvaudit"})
            for (const QString& name : {QString::fromLatin1(t), QString::fromLatin1(t).toUpper()})
                exec(u"drop table if exists "_s + name);
        CreateLoginTables(spelled, pg);
        AddLoginUser(spelled, u"ann"_s, PasswordDigest(kSecret));
        gf()->pwdmaxlogintry = 3;
        TUserLogin login(cm.m.get());
        login.MacAddress = [] { return u"02-00-5E-10-00-01"_s; };
        bool valid = false;
        EXPECT_EQ(attempt(login, u"ann"_s, u"not it"_s, valid), TLoginStep::Refused);
        ASSERT_EQ(attempt(login, u"ann"_s, kSecret, valid), TLoginStep::Go);
        EXPECT_EQ(gf()->usergroup, "sales");
        EXPECT_EQ(gf()->userroles, "clerk,viewer");
        login.Audit();
        const QString audit = capitals ? u"MVAUDIT"_s : u"mvaudit"_s;
        EXPECT_EQ(one(u"select count(*) from "_s + audit + u" where username = 'ann'"_s), "1");
        const QString users = capitals ? u"MVUSERS"_s : u"mvusers"_s;
        EXPECT_EQ(one(u"select logintry from "_s + users + u" where username = 'ann'"_s), "0");
    }
}

// An old user table without the newer columns and without the policy table: the failed queries
// upgrade them and run once more; a second upgrade finds every column there.
TEST_P(LoginDb, OldUserTableIsUpgradedAndTheQueryTriedAgain)
{
    exec(u"drop table mvusers"_s);
    exec(u"drop table mvuserspwdpolicy"_s);
    exec(u"create table mvusers (username varchar(50), password varchar(100), usergroup varchar(50), groupno "
         "varchar(10), build varchar(1), manage varchar(1), email varchar(60), actflag varchar(1), molvarmanager "
         "varchar(1))"_s);
    exec(u"insert into mvusers (username, password, actflag) values ('admin', '"_s + PasswordDigest(kSecret) + u"', 't')"_s);
    exec(u"insert into mvuserlevelgroups (USERNAME, usergroup) values ('admin', 'sales')"_s);
    gf()->pwdmaxlogintry = 2;

    TUserLogin login(cm.m.get());
    bool valid = false;
    EXPECT_EQ(attempt(login, u"admin"_s, kSecret, valid), TLoginStep::Go);
    EXPECT_TRUE(valid);
    EXPECT_TRUE(traced.contains(u"Firing SQL alter table mvusers add logintry numeric(2) <OK>"_s));
    EXPECT_TRUE(traced.contains(u"Firing SQL alter table mvusers add debug varchar(1) <OK>"_s));
    // The grants for the user admin (exactly so).
    EXPECT_EQ(one(u"select concat(tools, debug) from mvusers where username = 'admin'"_s), "TT");
    EXPECT_TRUE(gf()->AcsTools && gf()->chkdebug);
    EXPECT_EQ(one(u"select count(*) from mvuserspwdpolicy"_s), "0");   // created on the fly

    traced.clear();
    gf()->username = u"Admin"_s;
    login.addtoMvusersTable();
    const QStringList fired = traced.filter(QRegularExpression(u"^Firing SQL "_s));
    ASSERT_EQ(fired.size(), 13);   // no grants for "Admin"
    for (const QString& line : fired) EXPECT_TRUE(line.contains(u" <error> "_s)) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, LoginDb, ::testing::Values(demo::Kind::Postgres, demo::Kind::MariaDb),
                         [](const auto& info) {
                             return std::string(info.param == demo::Kind::Postgres ? "Postgres" : "MariaDb");
                         });

// The statements the dialects without a server here receive.
TEST(LoginUpgradeText, StatementsPerDialect)
{
    const struct {
        const char* dbType;
        const char* first;       // first statement of the user-table upgrade
        const char* policy;      // the policy table's prevpwds column
        int auditStatements;
    } cases[] = {
        {"oracle", "alter table mvusers add tools varchar2(1)", "prevpwds Nclob", 2},
        {"ms sql", "alter table mvusers add tools varchar(1)", "prevpwds varchar(max)", 2},
        {"access", "alter table mvusers add tools varchar2(1)", "prevpwds Nclob", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dbType);
        TDBManager dbm;
        TConnection con;
        RecordingSqlConnection* rec = RecordInto(con, QString::fromLatin1(c.dbType), u"ado"_s);
        dbm.Connection = &con;
        dbm.gf->username = u"admin"_s;
        TUserLogin login(&dbm);
        login.addtoMvusersTable();
        login.CreatePwdPolicyTable();
        login.UpgradeAuditTable();
        const QStringList sql = rec->Statements();
        ASSERT_EQ(sql.size(), 13 + 2 + 1 + c.auditStatements);
        EXPECT_EQ(sql[0], QString::fromLatin1(c.first));
        EXPECT_TRUE(sql[8].endsWith(c.dbType == std::string("ms sql") ? u"logintry numeric(2)"_s : u"logintry number(2)"_s));
        EXPECT_EQ(sql[13], "update mvusers set tools= 'T' where username='admin'");
        EXPECT_TRUE(sql[15].contains(QString::fromLatin1(c.policy)));
        dbm.Connection = nullptr;
    }
}
