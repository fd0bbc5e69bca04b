// The upgrades of projects made by older versions: the columns of `mvusers`, the password-policy
// table and the columns of `mvaudit`, each a fixed list of statements per dialect. Every
// statement runs on its own; one that fails (as a rule because the column or table exists
// already) is traced and the next one runs.
#include <memory>

#include "RtlStrings.h"
#include "UPassWord_login.h"
#include "sql/SqlTypes.h"
#include "uDBManager.h"
#include "uXDS.h"

namespace {

// The dialects that take the standard column types; "mariadb" runs as "mysql".
bool standardTypes(SqlDialect d)
{
    switch (d) {
    case SqlDialect::MsSql:
    case SqlDialect::MySql:
    case SqlDialect::PostgreSql:
        return true;
    case SqlDialect::Oracle:
    case SqlDialect::Access:
        return false;
    }
    return false;
}

}  // namespace

void TUserLogin::runUpgrade(const QString& routine, const QStringList& statements, bool logErrors)
{
    std::unique_ptr<TXDS> x(dbm->GetXDS());
    for (const QString& sql : statements) {
        try {
            x->SetSqlText(sql);
            x->execsql();
            trace(QStringLiteral("Firing SQL ") + sql + QStringLiteral(" <OK>"));
        } catch (const Exception& e) {
            trace(QStringLiteral("Firing SQL ") + sql + QStringLiteral(" <error> ") + e.Message());
            if (logErrors && dbm) gf->LogError(QStringLiteral("uPassword"), routine, e.Message());
        }
    }
}

void TUserLogin::addtoMvusersTable()
{
    const bool standard = standardTypes(DialectFromDbType(dbm->Connection->DbType));
    const QString text = standard ? QStringLiteral("varchar") : QStringLiteral("varchar2");
    const QString number = standard ? QStringLiteral("numeric") : QStringLiteral("number");
    const std::pair<const char*, QString> columns[] = {
        {"tools", text + QStringLiteral("(1)")},         {"pageaccess", text + QStringLiteral("(250)")},
        {"workflow", text + QStringLiteral("(1)")},      {"send", text + QStringLiteral("(1)")},
        {"importstruct", text + QStringLiteral("(1)")},  {"exportstruct", text + QStringLiteral("(1)")},
        {"language_access", text + QStringLiteral("(1)")}, {"language", text + QStringLiteral("(25)")},
        {"logintry", number + QStringLiteral("(2)")},    {"pwdexpdays", number + QStringLiteral("(3)")},
        {"appparams", text + QStringLiteral("(1)")},     {"appmanager", text + QStringLiteral("(1)")},
        {"debug", text + QStringLiteral("(1)")},
    };
    QStringList statements;
    for (const auto& [column, type] : columns)
        statements << QStringLiteral("alter table mvusers add ") + QString::fromLatin1(column) + u' ' + type;
    // The user admin (exactly so) gets the two rights the new columns would otherwise withhold.
    if (gf->username == u"admin") {
        for (const char* right : {"tools", "debug"})
            statements << QStringLiteral("update mvusers set %1= ").arg(QString::fromLatin1(right)) +
                              QuotedStr(QStringLiteral("T")) + QStringLiteral(" where username=") +
                              QuotedStr(gf->username);
    }
    runUpgrade(QStringLiteral("addtoMvusersTable"), statements, true);
}

void TUserLogin::CreatePwdPolicyTable()
{
    QString sql;
    switch (DialectFromDbType(dbm->Connection->DbType)) {
    case SqlDialect::MsSql:
        sql = QStringLiteral("create table mvuserspwdpolicy(username varchar(50), pwdchangedate datetime, pwdchange "
                             "varchar(1), prevpwds varchar(max),primary key(username))");
        break;
    case SqlDialect::MySql:
        sql = QStringLiteral("create table mvuserspwdpolicy(username varchar(50), pwdchangedate datetime, pwdchange "
                             "varchar(1), prevpwds text,primary key(username))");
        break;
    case SqlDialect::PostgreSql:
        sql = QStringLiteral("create table mvuserspwdpolicy(username varchar(50), pwdchangedate timestamp, pwdchange "
                             "varchar(1), prevpwds text,primary key(username))");
        break;
    case SqlDialect::Oracle:
    case SqlDialect::Access:
        sql = QStringLiteral("create table mvuserspwdpolicy(username varchar2(50), pwdchangedate date, pwdchange "
                             "varchar2(1), prevpwds Nclob,primary key(username))");
        break;
    }
    runUpgrade(QStringLiteral("CreatePwdPolicyTable"), {sql}, false);
}

void TUserLogin::UpgradeAuditTable()
{
    trace(QStringLiteral("Creating/Altering MvAudit tables"));
    QStringList statements;
    switch (DialectFromDbType(dbm->Connection->DbType.toLower())) {
    case SqlDialect::MsSql:
    case SqlDialect::MySql:
    case SqlDialect::PostgreSql:
        statements << QStringLiteral("alter table mvaudit add mac varchar(20)")
                   << QStringLiteral("alter table mvaudit add exeverdet varchar(125)");
        break;
    case SqlDialect::Oracle:
        statements << QStringLiteral("alter table mvaudit add mac varchar2(20)")
                   << QStringLiteral("alter table mvaudit add exeverdet varchar2(125)");
        break;
    case SqlDialect::Access:
        break;
    }
    runUpgrade(QStringLiteral("UpgradeAuditTable"), statements, false);
}
