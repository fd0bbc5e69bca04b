#include <QFile>

#include "ProviderTestSupport.h"

#include "uGeneralFunctions.h"

namespace providertest {

void ProviderFixture::writeConnection(const QString& name, const QString& db, const QString& driver,
                                      const QString& dbcon, const QString& dbuser, const QString& pwd) const {
    QString xml = QStringLiteral("<connections><") + name + u'>';
    const std::pair<const char*, QString> kids[] = {{"type", QStringLiteral("db")}, {"db", db}, {"driver", driver},
                                                    {"dbcon", dbcon}, {"dbuser", dbuser}, {"pwd", pwd}};
    for (const auto& [tag, text] : kids)
        xml += QStringLiteral("<%1>%2</%1>").arg(QString::fromLatin1(tag), text.toHtmlEscaped());
    xml += QStringLiteral("</") + name + QStringLiteral("></connections>");
    dir.write(QStringLiteral("mvapps.xml"), xml.toUtf8());
}

std::unique_ptr<TDBManager> ProviderFixture::manager() const {
    auto m = std::make_unique<TDBManager>();
    m->gf->exepath = dir.path();
    m->gf->StartPath = dir.path();
    m->gf->DoDebug->Mvr_logfname = dir.file(QStringLiteral("errors.log"));
    m->GetServerDT = false;
    return m;
}

std::unique_ptr<TDBManager> ProviderFixture::connect(Server s, bool takeNumber) {
    const testsupport::DbServer srv = s == Server::Postgres ? testsupport::postgresServer() : testsupport::mariadbServer();
    if (!srv.available()) return nullptr;
    const QString hostPort = srv.host + u':' + QString::number(srv.port);
    if (s == Server::Postgres) {
        writeConnection(QStringLiteral("pg"), QStringLiteral("postgresql"), QStringLiteral("dbx"), hostPort,
                        srv.user + u'\\' + srv.database + QStringLiteral("\\public"),
                        TGeneralFunctions::EncryptPwd(srv.password));
    } else {
        writeConnection(QStringLiteral("pg"), QStringLiteral("mariadb"), QStringLiteral("dbx"), hostPort,
                        srv.user + u'\\' + srv.database, QString());
        dir.write(srv.user + QStringLiteral(".pwd"), TGeneralFunctions::EncryptPwd(srv.password).toUtf8());
    }
    auto m = manager();
    // The test databases hold no connection-number objects unless a test makes them.
    m->remoteOpen = takeNumber;
    m->ConnectToDatabase(QStringLiteral("pg"));
    // The test databases have no application-settings tables: what connecting logged about them
    // is not what the tests look at.
    QFile::remove(dir.file(QStringLiteral("errors.log")));
    return m;
}

void ServerTest::SetUp() {
    dbm = connect(GetParam());
    if (!dbm) {
        if (testsupport::databaseRequired()) FAIL() << "test database server missing";
        GTEST_SKIP() << "no test database server (run scripts/testdb start)";
    }
    mv = std::make_unique<TMvProvider>(dbm.get());
}

QStringList ServerTest::rowTexts(const QString& sql) {
    TXmlDoc d = mv->GetOneRecord(sql, {}, {});
    QStringList out;
    for (int i = 0; i < d->DocumentElement().ChildCount(); ++i) {
        const XmlNode r = d->DocumentElement().Child(i);
        QStringList cells;
        for (int k = 0; k < r.ChildCount(); ++k) cells << r.Child(k).TextOrEmpty();
        out << cells.join(u'/');
    }
    return out;
}

void ServerTest::dropTables(const QStringList& tables) {
    if (!mv) return;
    for (const QString& t : tables) exec(QStringLiteral("drop table if exists ") + t);
}

QString ServerTest::blobType() const {
    return GetParam() == Server::Postgres ? QStringLiteral("bytea") : QStringLiteral("longblob");
}

void ServerTest::createFileTables() {
    const QString blob = blobType();
    exec(QStringLiteral("create table images (name varchar(50), blobno integer, updatedon varchar(30), imgcount integer, img ") +
         blob + u')');
    exec(QStringLiteral("create table pics (recordid numeric(16), blobno integer, ftype varchar(10), filename varchar(100), img ") +
         blob + u')');
    exec(QStringLiteral("create table atts (recordid varchar(20), recid varchar(120), filename varchar(100), blobno integer, template ") +
         blob + u')');
}

ProviderFixture::Recorded ProviderFixture::record(const QString& dbType) {
    // MS SQL and Access run on the ADO profile; the others on dbExpress, with the database (and
    // PostgreSQL's schema) after the user name.
    const bool ado = dbType == u"ms sql" || dbType == u"access";
    const QString user = dbType == u"postgre" ? QStringLiteral("admin\\db\\public")
                         : dbType == u"mysql" || dbType == u"mariadb" ? QStringLiteral("admin\\db")
                                                                      : QStringLiteral("admin");
    writeConnection(QStringLiteral("rec"), dbType, ado ? QStringLiteral("ado") : QStringLiteral("dbx"),
                    QStringLiteral("srv1"), user, TGeneralFunctions::EncryptPwd(QStringLiteral("pw")));
    Recorded r;
    r.dbm = manager();
    r.dbm->remoteOpen = false;
    auto made = std::make_shared<RecordingSqlConnection*>(nullptr);
    r.dbm->ConnectionFactory = [made](const SqlConnectionParams& p) {
        auto c = std::make_unique<RecordingSqlConnection>(p.dialect, p.profile);
        *made = c.get();
        return std::unique_ptr<SqlConnection>(std::move(c));
    };
    r.dbm->ConnectToDatabase(QStringLiteral("rec"));
    r.conn = *made;
    r.conn->ClearLog();
    return r;
}

}  // namespace providertest
