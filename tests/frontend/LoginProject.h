// The login tables of a project database for the login tests: users, the password policy, the
// users' groups with their validity, the groups' roles (sales: clerk,viewer; stock:
// viewer,default) and the audit table, in the current form.
#pragma once
#include <QString>
#include <functional>

inline void CreateLoginTables(const std::function<void(const QString&)>& exec, bool pg)
{
    const QString date = pg ? QStringLiteral("timestamp") : QStringLiteral("datetime");
    exec(QStringLiteral(
        "create table mvusers (username varchar(50), password varchar(100), logintry numeric(2), "
        "usergroup varchar(50), groupno varchar(10), build varchar(1), manage varchar(1), tools varchar(1), "
        "email varchar(60), pageaccess varchar(250), workflow varchar(1), send varchar(1), "
        "importstruct varchar(1), exportstruct varchar(1), language_access varchar(1), actflag varchar(1), "
        "language varchar(25), pwdexpdays numeric(3), appparams varchar(1), molvarmanager varchar(1), "
        "appmanager varchar(1), debug varchar(1))"));
    exec(QStringLiteral("create table mvuserspwdpolicy (username varchar(50), pwdchangedate %1, pwdchange "
                        "varchar(1), prevpwds text)").arg(date));
    exec(QStringLiteral("create table mvuserlevelgroups (USERNAME varchar(50), usergroup varchar(50), startdate "
                        "%1, enddate %1)").arg(date));
    exec(QStringLiteral("create table mvusergroups (groupname varchar(50), userroles varchar(200))"));
    exec(QStringLiteral("create table mvaudit (sessionid varchar(60), username varchar(50), logintime %1, "
                        "status varchar(20), reason varchar(120), ip varchar(40), mac varchar(20), other "
                        "varchar(60), exeverdet varchar(125), logouttime %1, nologout varchar(1))").arg(date));
    exec(QStringLiteral("insert into mvusergroups values ('sales', 'clerk,viewer')"));
    exec(QStringLiteral("insert into mvusergroups values ('stock', 'viewer,default')"));
}

// A user with the stored password form, the rights build and tools, active, in the group sales
// without dates.
inline void AddLoginUser(const std::function<void(const QString&)>& exec, const QString& name, const QString& stored)
{
    exec(QStringLiteral("insert into mvusers (username, password, build, tools, actflag, molvarmanager, "
                        "appparams, email) values ('%1', '%2', 't', 'T', 't', '', null, '%1@example.org')")
             .arg(name, stored));
    exec(QStringLiteral("insert into mvuserlevelgroups (USERNAME, usergroup) values ('%1', 'sales')").arg(name));
}
