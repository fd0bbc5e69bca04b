// The service log, role access rows and settings rows on the PostgreSQL and MariaDB test
// servers: who owns a settings row, what a second call updates, and the failures that are
// swallowed (the log) or skipped per role (the access rows).
#include <gtest/gtest.h>

#include "ProviderTestSupport.h"
#include "uDoDebug.h"
#include "uMvProvider.h"
#include "uXDS.h"

using namespace Qt::StringLiterals;
using providertest::Server;

namespace {

// Checks the provider calls that write service log, access and settings rows by reading the tables
// back with plain SQL. The fixture drops and creates the tables listed here for each test, then
// redirects the debug messages into a list, which is how a log failure that raises nothing becomes
// visible. Each test steers the provider through the shared state in dbm->gf, such as user name,
// level, roles and switches, so the order of assignments and calls decides which row is written or
// updated. The config lookup test makes its own table, which is not in this list.
const QStringList kTables = {u"molvarlog"_s, u"mvuseraccess"_s, u"MvAppConfig"_s, u"formset"_s, u"compset"_s};

// Holds the traced lines and the message handler that was in place before the test, and creates
// the tables with nullable columns, so a setting can leave the owner fields it does not use unset.
class SettingsRows : public providertest::ServerTest {
protected:
    QStringList traced;
    TOnDebug savedMsg;
    void SetUp() override {
        ServerTest::SetUp();
        if (!mv) return;
        dropTables(kTables);
        // The two servers name their date-and-time column type differently; the rest of the
        // definitions is shared.
        const QString stamp = GetParam() == Server::Postgres ? u"timestamp"_s : u"datetime"_s;
        exec(u"create table mvuseraccess (rname varchar(30), sname varchar(30), stype varchar(5), blobno integer)"_s);
        exec(u"create table MvAppConfig (OrdNo integer, UserName varchar(30), UserLevel integer, "
             "RoleName varchar(30), PropName varchar(30), PropValue varchar(50))"_s);
        exec(u"create table formset (UserName varchar(30), UserLevel integer, RoleName varchar(30), "
             "tname varchar(20), fld varchar(20), PropName varchar(30), PropValue varchar(50))"_s);
        exec(u"create table compset (UserName varchar(30), UserLevel integer, RoleName varchar(30), "
             "tname varchar(20), comp varchar(20), PropName varchar(30), PropValue varchar(50))"_s);
        exec(u"create table molvarlog (sessionid varchar(40), username varchar(30), calledon "_s + stamp +
             u", callfinished "_s + stamp +
             u", structname varchar(30), recordid numeric(16), servicename varchar(30), serviceresult varchar(50), "
             "timetaken numeric(12), dbtimetaken numeric(12))"_s);
        dbm->gf->username = u"ann"_s;
        // Saved before it is replaced: the new handler captures this fixture and must not stay
        // installed after the test.
        savedMsg = dbm->gf->DoDebug->Msg;
        dbm->gf->DoDebug->Msg = [this](const QString& line) { traced << line; };
    }
    void TearDown() override {
        // Without mv, SetUp returned before saving a handler, so there is nothing to put back.
        if (mv) dbm->gf->DoDebug->Msg = savedMsg;
        dropTables(kTables);
    }
};

TEST_P(SettingsRows, TheServiceLogWritesOneRowWhenSwitchedOnAndNeverRaises) {
    if (!mv) return;
    // The log switch has not been turned on yet, so the call must leave neither a row nor a trace
    // line.
    mv->SaveToLog(u"save"_s, u"sales"_s, u"ok"_s, 42);
    EXPECT_TRUE(rowTexts(u"select username from molvarlog"_s).isEmpty());
    EXPECT_FALSE(traced.contains(u"# 1#Saving to log"_s));

    dbm->gf->Mvr_Molvarlog = true;
    dbm->gf->d_sessionid = u"s-9"_s;
    // A record id of 15 digits is still exact in a double and fits numeric(16). The query compares
    // all digits, so an id rounded on its way into the statement would not be found.
    mv->SaveToLog(u"save"_s, u"sales"_s, u"ok"_s, 123456789012345.0);
    EXPECT_EQ(rowTexts(u"select sessionid from molvarlog where username='ann' and structname='sales' and "
                     "servicename='save' and serviceresult='ok' and recordid=123456789012345"_s),
              QStringList{u"s-9"_s});
    EXPECT_TRUE(traced.contains(u"# 1#Saving to log"_s));

    // Removing the table forces the insert to fail. The trace is cleared next, so that its last
    // line can only come from the failing call.
    exec(u"drop table molvarlog"_s);
    traced.clear();
    EXPECT_NO_THROW(mv->SaveToLog(u"save"_s, u"sales"_s, u"ok"_s, 1));
    ASSERT_FALSE(traced.isEmpty());
    EXPECT_TRUE(traced.last().startsWith(u"Molvar Log Error msg : "_s)) << traced.last().toStdString();
    // The prefix is 23 characters long, so a size above 24 means that error text follows it.
    EXPECT_GT(traced.last().size(), 24);
}

TEST_P(SettingsRows, AccessRowsGoToEachRoleButDefault) {
    if (!mv) return;
    const struct {
        const char* roles;
        QStringList granted;
    } cases[] = {{"sales,default,audit", {u"audit"_s, u"sales"_s}}, {"default", {}}, {"sales,,audit", {u"sales"_s}}};
    // The cases show how the role list is read: "default" is passed over and the roles after it
    // still count, while an empty entry ends the list, so "sales,,audit" grants sales alone. The
    // expected names are in alphabetical order because the query sorts them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roles);
        exec(u"delete from mvuseraccess"_s);
        dbm->gf->userroles = QString::fromLatin1(c.roles);
        mv->SavetoUserAccess(u"invoice"_s, u"t"_s);
        EXPECT_EQ(rowTexts(u"select rname from mvuseraccess where sname='invoice' and stype='t' and blobno=1 "
                         "order by rname"_s),
                  c.granted);
    }
    // A role whose insert fails is logged; the next role is still granted.
    dbm->gf->userroles = u"a-role-name-longer-than-thirty-chars,audit"_s;
    exec(u"delete from mvuseraccess"_s);
    // The first role name has 36 characters and rname holds 30, so that insert fails while audit,
    // next in the list, gets its row.
    mv->SavetoUserAccess(u"invoice"_s, u"t"_s);
    EXPECT_EQ(rowTexts(u"select rname from mvuseraccess"_s), QStringList{u"audit"_s});
    EXPECT_TRUE(errorLog().contains(u"\\uMvprovider\\SavetoUserAccess - "_s));
}

TEST_P(SettingsRows, SettingsRowsBelongToTheRoleTheUserOrTheLevel) {
    if (!mv) return;
    const QString owners =
        u"select UserName, UserLevel, RoleName from MvAppConfig where PropName='theme' order by OrdNo, PropValue"_s;
    dbm->gf->UserLevel = 2;
    // At level 2 the row is found by its level, not by its user. Ann creates it with "dark" and
    // changes it to "light"; bob then changes it to "blue" and becomes its UserName, hence the
    // single row bob/2/.
    mv->ApplyAppSettings({}, u"theme"_s, u"dark"_s);
    mv->ApplyAppSettings({}, u"theme"_s, u"light"_s);   // same level: the row is updated
    dbm->gf->username = u"bob"_s;
    mv->ApplyAppSettings({}, u"theme"_s, u"blue"_s);    // level 2 again, another user: same row
    EXPECT_EQ(rowTexts(owners), QStringList{u"bob/2/"_s});
    dbm->gf->username = u"cy"_s;
    dbm->gf->UserLevel = 3;
    mv->ApplyAppSettings({}, u"theme"_s, u"green"_s);   // level 3: keyed by the user, a row of its own
    // With a role given, the row carries only the role: user and level stay empty although cy at
    // level 3 is the current user, which reads as //sales.
    mv->ApplyAppSettings(u"sales"_s, u"theme"_s, u"red"_s);
    EXPECT_EQ(rowTexts(owners), (QStringList{u"bob/2/"_s, u"cy/3/"_s, u"//sales"_s}));
    // One value for each owner: "dark" and "light" were overwritten in the level 2 row.
    EXPECT_EQ(rowTexts(u"select PropValue from MvAppConfig order by OrdNo, PropValue"_s),
              (QStringList{u"blue"_s, u"green"_s, u"red"_s}));

    // A form setting given for a role is found again by the next call for that role.
    mv->ApplyFormSettings(u"formset"_s, u"tname"_s, u"sales"_s, u"fld"_s, u"width"_s, u"10"_s, u"clerk"_s);
    mv->ApplyFormSettings(u"formset"_s, u"tname"_s, u"sales"_s, u"fld"_s, u"width"_s, u"12"_s, u"clerk"_s);
    // With a property named, the row is stored under fld '*'. The second call finds it by the role
    // clerk and replaces 10 with 12 instead of adding a row.
    EXPECT_EQ(rowTexts(u"select PropValue from formset where RoleName='clerk' and fld='*'"_s), QStringList{u"12"_s});
    // Without a property at level 1 the row of the user "all" is the one updated.
    exec(u"insert into formset (UserName, UserLevel, tname, fld) values ('all', 5, 'sales', 'x')"_s);
    dbm->gf->UserLevel = 1;
    // With an empty property name the value goes into the fld column itself. The row all/5/x
    // becomes cy/1/shared, so the update also rewrites the user and the level.
    mv->ApplyFormSettings(u"formset"_s, u"tname"_s, u"sales"_s, u"fld"_s, {}, u"shared"_s, {});
    EXPECT_EQ(rowTexts(u"select UserName, UserLevel, fld from formset where RoleName is null"_s),
              QStringList{u"cy/1/shared"_s});

    // Component settings: the caller says whether the row exists.
    mv->ApplyCompSettings(u"compset"_s, u"tname"_s, u"sales"_s, u"comp"_s, u"grid1"_s, u"rows"_s, u"5"_s, {}, true);
    // Told that the row exists, the call only updates, and in an empty table that changes nothing.
    // Passing false inserts the row with 5, and the next call with true turns it into 8.
    EXPECT_TRUE(rowTexts(u"select PropValue from compset"_s).isEmpty());
    mv->ApplyCompSettings(u"compset"_s, u"tname"_s, u"sales"_s, u"comp"_s, u"grid1"_s, u"rows"_s, u"5"_s, {}, false);
    mv->ApplyCompSettings(u"compset"_s, u"tname"_s, u"sales"_s, u"comp"_s, u"grid1"_s, u"rows"_s, u"8"_s, {}, true);
    EXPECT_EQ(rowTexts(u"select PropValue from compset"_s), QStringList{u"8"_s});
}

TEST_P(SettingsRows, AConfigValueIsFoundInAnyLetterCase) {
    if (!mv) return;
    // This table is outside the fixture's list, so the test clears a leftover itself and drops the
    // table at the end.
    exec(u"drop table if exists appcfg"_s);
    exec(u"create table appcfg (props varchar(20), asprops varchar(20), propsval varchar(20))"_s);
    exec(u"insert into appcfg values ('Theme', 'Main', 'dark')"_s);
    std::unique_ptr<TXDS> cfg(dbm->GetXDS());
    cfg->SetClientDatasetMode(true);
    cfg->CDS->CommandText = u"select props, asprops, propsval from appcfg"_s;
    cfg->open();
    // The first lookup must run before ConfigTblFound is set: with the flag off the answer is
    // empty even though the row is there.
    EXPECT_EQ(mv->GetConfigValue(cfg.get(), u"theme"_s, u"MAIN"_s), QString()) << "switched off";
    dbm->gf->ConfigTblFound = true;
    EXPECT_EQ(mv->GetConfigValue(cfg.get(), u"theme"_s, u"MAIN"_s), u"dark"_s);
    // Both keys have to match: props fits here but asprops does not, so the answer is empty.
    EXPECT_EQ(mv->GetConfigValue(cfg.get(), u"theme"_s, u"other"_s), QString());
    // With the flag still on, a null dataset also gives an empty answer.
    EXPECT_EQ(mv->GetConfigValue(nullptr, u"theme"_s, u"MAIN"_s), QString());
    cfg->close();
    exec(u"drop table appcfg"_s);
}

PROVIDER_ON_SERVERS(SettingsRows);

}  // namespace
