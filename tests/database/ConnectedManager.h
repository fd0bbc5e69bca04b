// A database manager connected to one of the test servers through a connections file in a
// temporary current folder.
#pragma once
#include <memory>

#include "TestSupport.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

struct ConnectedManager {
    testsupport::TempDir dir;
    testsupport::CurrentDirScope cwd{dir.path()};
    std::unique_ptr<TDBManager> m = std::make_unique<TDBManager>();

    // db: the connection element's database type ("postgresql", "mariadb"); the password is
    // stored scrambled unless plainPassword; driver: the connection's driver profile; names: the
    // connections to register, each on a session of its own, connected in this order (the last
    // one is current).
    void connect(const testsupport::DbServer& s, const char* db, bool plainPassword = false, const char* driver = "dbx",
                 std::initializer_list<const char*> names = {"c"})
    {
        const QString user = s.user + u'\\' + s.database;
        QString elements;
        for (const char* name : names)
            elements += QStringLiteral("<%7><type>db</type><db>%1</db><driver>%6</driver><version/>"
                                       "<dbcon>%2:%3</dbcon><dbuser>%4</dbuser><pwd>%5</pwd></%7>")
                            .arg(QString::fromLatin1(db), s.host, QString::number(s.port), user.toHtmlEscaped(),
                                 plainPassword ? s.password.toHtmlEscaped() : TGeneralFunctions::EncryptPwd(s.password),
                                 QString::fromLatin1(driver), QString::fromLatin1(name));
        dir.write(QStringLiteral("mvapps.xml"), (QStringLiteral("<connections>") + elements + QStringLiteral("</connections>")).toUtf8());
        m->gf->exepath = dir.path();
        // No connection number: the test databases have no CONNECTINFO objects unless a test
        // makes them.
        m->remoteOpen = false;
        for (const char* name : names) m->ConnectToDatabase(QString::fromLatin1(name));
    }
    // Runs statements that return no rows.
    void exec(std::initializer_list<const char*> statements)
    {
        std::unique_ptr<TXDS> x(m->GetXDS());
        for (const char* sql : statements) {
            x->SetSqlText(QString::fromUtf8(sql));
            x->execsql();
        }
    }
};
