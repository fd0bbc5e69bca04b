// The connection manager driven under the offscreen platform: the list of the session's kind,
// adding, saving and deleting with the other elements of "mvapps.xml" untouched, the name and
// field rules, and Test Connection against PostgreSQL, which alone enables Apply and leaves the
// session's database manager as it was.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "DialogDriver.h"
#include "TestSupport.h"
#include "uControls.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uManage.h"

using namespace Qt::StringLiterals;
using testsupport::TempDir;

namespace {

const QByteArray kApps =
    "<connections>"
    "<keep><type>db</type><structurl/><db>Postgre</db><driver>dbx</driver><version/><dbcon>h:1</dbcon>"
    "<dbuser>u\\d</dbuser><pwd>00010107</pwd><dataurl/><extra>x</extra></keep>"
    "<far remoteconnection=\"true\"><type>db</type><db>MYSQL</db><dbuser>p</dbuser><remoteurl>http://far/</remoteurl></far>"
    "<demo><type>db</type><db>ms sql</db><driver>ado</driver><version>2012</version><dbcon>srv</dbcon>"
    "<dbuser>sa</dbuser><pwd></pwd></demo>"
    "</connections>";

class ConnectionManager : public ::testing::Test {
protected:
    void open(const QByteArray& apps = kApps, const QString& preselect = u"DEMO"_s)
    {
        if (!apps.isEmpty()) dir.write(u"mvapps.xml"_s, apps);
        dbm = std::make_unique<TDBManager>();
        // The registry writes a missing file into the current folder; the manager's own case
        // is a start folder without one.
        if (apps.isEmpty()) QFile::remove(dir.file(u"mvapps.xml"_s));
        dbm->gf->StartPath = dir.path();
        frame = std::make_unique<TfrmMvrManager>();
        frame->dbm = dbm.get();
        frame->selAppName = preselect;
        frame->show();
        frame->FrameInit();
    }
    QStringList rows() const
    {
        QStringList out;
        for (int r = 0; r < frame->sgApp->RowCount(); ++r) out << frame->sgApp->Cells(0, r);
        return out;
    }
    XmlNode element(XmlDocument& doc, const QString& name)
    {
        doc.LoadFromFile(dir.file(u"mvapps.xml"_s));
        return doc.DocumentElement().FindChild(name);
    }
    // Fills the settings of a direct connection as a user would.
    void fillDirect(const QString& kind, const QString& server, const QString& user, const QString& password)
    {
        frame->cmbdb->setCurrentIndex(frame->cmbdb->findText(kind));
        Q_EMIT frame->cmbdb->activated(frame->cmbdb->currentIndex());
        frame->txtsname->setText(server);
        frame->txtuname->setText(user);
        frame->txtpwd->setText(password);
    }

    TempDir dir;
    testsupport::CurrentDirScope cwd{dir.path()};
    std::unique_ptr<TDBManager> dbm;
    std::unique_ptr<TfrmMvrManager> frame;
};

}  // namespace

TEST_F(ConnectionManager, AddSaveAndDeleteKeepTheOtherElements)
{
    open();
    EXPECT_EQ(rows(), (QStringList{u"Name"_s, u"keep"_s, u"demo"_s}));   // not the remote "far"
    EXPECT_EQ(frame->sgApp->currentRow(), 2);                             // preselected without regard to case
    EXPECT_EQ(frame->stconnection->text(), "demo");
    EXPECT_EQ(frame->cmbdb->currentText(), "MS SQL");
    EXPECT_EQ(frame->cbdbverno->currentText(), "2012");
    EXPECT_EQ(frame->Label5->text(), "(SQL Server Name)");
    EXPECT_FALSE(frame->bbApply->isEnabled());
    EXPECT_FALSE(frame->isChanged);

    DialogDriver driver;
    frame->spbAddClick();
    EXPECT_EQ(rows().last(), "New Connection");
    EXPECT_EQ(frame->stconnection->text(), "New Connection");
    fillDirect(u"Postgre"_s, u"db.example:5432"_s, u"app\\prod"_s, QString());
    EXPECT_FALSE(frame->cbdbverno->isEnabled());
    driver.inputs.push_back(u"fresh_1"_s);
    ASSERT_TRUE(frame->bbApplyClick());
    EXPECT_EQ(driver.last(), "Connection is created successfully.");
    EXPECT_EQ(rows(), (QStringList{u"Name"_s, u"keep"_s, u"demo"_s, u"fresh_1"_s}));

    XmlDocument doc;
    const XmlNode fresh = element(doc, u"fresh_1"_s);
    ASSERT_TRUE(fresh);
    QStringList children;
    for (int i = 0; i < fresh.ChildCount(); ++i) children << fresh.Child(i).NodeName() + u'=' + fresh.Child(i).TextOrEmpty();
    EXPECT_EQ(children, (QStringList{u"type=db"_s, u"structurl="_s, u"db=Postgre"_s, u"driver=dbx"_s, u"version="_s,
                                     u"dbcon=db.example:5432"_s, u"dbuser=app\\prod"_s,
                                     // No password typed: none stored (the connect routine has its default).
                                     u"pwd="_s, u"dataurl="_s}));
    EXPECT_EQ(QFile(dir.file(u"mvapps.xml"_s)).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // An existing connection saved with an empty password field keeps its stored password.
    frame->sgApp->setCurrentCell(1, 0);
    EXPECT_EQ(frame->stconnection->text(), "keep");
    frame->txtsname->setText(u"h:2"_s);
    EXPECT_FALSE(frame->bbApply->isEnabled());
    ASSERT_TRUE(frame->bbApplyClick());
    const XmlNode keep = element(doc, u"keep"_s);
    EXPECT_EQ(keep.ChildText(u"dbcon"_s), "h:2");
    EXPECT_EQ(keep.ChildText(u"pwd"_s), "00010107");
    EXPECT_EQ(keep.ChildText(u"extra"_s), "x");

    // Deleting removes exactly that element.
    driver.answers.push_back(QMessageBox::Yes);
    frame->spbDelClick();
    EXPECT_TRUE(driver.last().startsWith(u"Deleted Application Informations cannot be retreived."_s));
    EXPECT_FALSE(element(doc, u"keep"_s));
    EXPECT_TRUE(element(doc, u"far"_s));
    EXPECT_EQ(element(doc, u"far"_s).ChildText(u"remoteurl"_s), "http://far/");
    EXPECT_TRUE(element(doc, u"demo"_s) && element(doc, u"fresh_1"_s));
    EXPECT_EQ(rows(), (QStringList{u"Name"_s, u"demo"_s, u"fresh_1"_s}));
    EXPECT_EQ(frame->stconnection->text(), "demo");
}

TEST_F(ConnectionManager, NamesAndFieldsThatAreRefused)
{
    open();
    DialogDriver driver;
    const QByteArray before = dir.read(u"mvapps.xml"_s);
    const struct {
        const char* name;
        const char* message;
    } names[] = {
        {"1abc", "Connection Name should start with alphabet."},
        {"a b", "Special characters are not allowed in Connection Name."},
        {"ab ", "Space Not Allowed in Connection Name."},
        {"a-b", "Special characters are not allowed in Connection Name."},
        {"FAR", "Connection Name already exists."},   // an element of the other kind counts
        {"", "Connection Name should not be left empty."},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.name);
        if (frame->isChanged) driver.answers.push_back(QMessageBox::No);   // "Save Changes to ...?"
        frame->spbAddClick();
        fillDirect(u"Oracle"_s, u"orcl"_s, u"scott"_s, u"tiger"_s);
        driver.inputs.push_back(QString::fromLatin1(c.name));
        EXPECT_FALSE(frame->bbApplyClick());
        EXPECT_EQ(driver.last(), QString::fromLatin1(c.message));
    }
    EXPECT_EQ(dir.read(u"mvapps.xml"_s), before);

    const struct {
        const char *kind, *server, *user, *message;
        QWidget* focus;
    } fields[] = {
        {"", "s", "u", "Database name should not be left empty.", frame->cmbdb},
        {"MS SQL", "s", "u", "Database verion should not be left empty.", frame->cbdbverno},
        {"Postgre", "", "u", "Connection name should not be left empty.", frame->txtsname},
        {"Postgre", "s", "", "User name should not be left empty.", frame->txtuname},
    };
    for (const auto& c : fields) {
        SCOPED_TRACE(c.message);
        if (frame->isChanged) driver.answers.push_back(QMessageBox::No);
        frame->spbAddClick();
        fillDirect(QString::fromLatin1(c.kind), QString::fromLatin1(c.server), QString::fromLatin1(c.user), QString());
        EXPECT_FALSE(frame->bbApplyClick());
        EXPECT_EQ(driver.last(), QString::fromLatin1(c.message));
        EXPECT_EQ(frame->focusWidget(), c.focus);
    }
    EXPECT_EQ(dir.read(u"mvapps.xml"_s), before);

    // The user-name field takes letters, digits, "\" and "_" only.
    frame->txtuname->clear();
    frame->txtuname->setFocus();
    QTest::keyClicks(frame->txtuname, u"a-b.c d\\e_f"_s);
    EXPECT_EQ(frame->txtuname->text(), "abcd\\e_f");
    // The version's hint follows the version.
    frame->cmbdb->setCurrentIndex(frame->cmbdb->findText(u"MS SQL"_s));
    Q_EMIT frame->cmbdb->activated(frame->cmbdb->currentIndex());
    frame->cbdbverno->setCurrentText(u"Above 2012"_s);
    EXPECT_EQ(frame->Label5->text(), "(ODBC Data Source Name)");
    EXPECT_TRUE(frame->Label5->isVisibleTo(frame.get()));
}

TEST_F(ConnectionManager, AMissingFileIsCreatedEmpty)
{
    open({});
    EXPECT_EQ(dir.read(u"mvapps.xml"_s), "<connections> </connections>");
    EXPECT_EQ(rows(), (QStringList{u"Name"_s, QString()}));
    EXPECT_EQ(frame->stconnection->text(), "New Connection");
    DialogDriver driver;
    frame->spbDelClick();
    EXPECT_TRUE(driver.boxes.isEmpty());
}

// Test Connection connects through a manager of its own: success enables Apply and clears the
// selected connection's structure cache; a failure says why and leaves Apply off; the session's
// manager never gains or loses a connection.
TEST_F(ConnectionManager, TestConnectionAloneEnablesApply)
{
    const testsupport::DbServer s = testsupport::postgresServer();
    RIVLET_NEED_SERVER(s);
    open(kApps, u"keep"_s);
    QDir(dir.path()).mkpath(u"Structures/keep/sub"_s);
    dir.write(u"Structures/keep/sub/a.cds"_s, "x");
    DialogDriver driver;
    const QString user = s.user + u'\\' + s.database;

    fillDirect(u"Postgre"_s, s.host + u':' + QString::number(s.port), user, u"not the password"_s);
    frame->spbClearClick();
    // The reason in plain words; the driver's own text is left to the trace and the error log.
    EXPECT_EQ(driver.last(), u"Test Connection was failed.\n\nThe connection was not opened: the database refused the user name or password of the "
              u"connection."_s);
    EXPECT_EQ(driver.boxes.last().icon, QMessageBox::Critical);
    EXPECT_FALSE(driver.last().contains(u"not the password"_s));
    EXPECT_FALSE(frame->bbApply->isEnabled());
    EXPECT_TRUE(QDir(dir.file(u"Structures/keep"_s)).exists());

    for (int attempt = 0; attempt < 2; ++attempt) {   // a repeated test works the same
        frame->txtpwd->setText(s.password);
        frame->spbClearClick();
        EXPECT_EQ(driver.last(), "Test Connection was Successful.");
        EXPECT_TRUE(frame->bbApply->isEnabled());
    }
    EXPECT_FALSE(QDir(dir.file(u"Structures/keep"_s)).exists());
    EXPECT_EQ(dbm->Connection, nullptr);
    EXPECT_TRUE(dbm->Connect->Connections.isEmpty());
    frame->txtsname->setText(frame->txtsname->text() + u' ');
    EXPECT_FALSE(frame->bbApply->isEnabled());   // any edit switches it off again
}

// In local-database mode the manager keeps the remote connections: the URL field instead of the
// server, version and password fields, and the remote element's attribute and remoteurl.
TEST_F(ConnectionManager, RemoteKindInLocalDatabaseMode)
{
    dir.write(u"mvapps.xml"_s, kApps);
    dbm = std::make_unique<TDBManager>();
    dbm->gf->StartPath = dir.path();
    dbm->gf->MvrLocalDB = true;
    frame = std::make_unique<TfrmMvrManager>();
    frame->dbm = dbm.get();
    frame->show();
    frame->FrameInit();
    EXPECT_EQ(rows(), (QStringList{u"Name"_s, u"far"_s}));
    EXPECT_EQ(frame->edremoteURL->text(), "http://far/");
    EXPECT_EQ(dbm->gf->URL, "http://far/");
    EXPECT_FALSE(frame->txtpwd->isVisibleTo(frame.get()));
    EXPECT_TRUE(frame->edremoteURL->isVisibleTo(frame.get()));

    DialogDriver driver;
    frame->spbAddClick();
    frame->cmbdb->setCurrentIndex(frame->cmbdb->findText(u"Postgre"_s));
    frame->txtuname->setText(u"proj"_s);
    EXPECT_FALSE(frame->bbApplyClick());
    EXPECT_EQ(driver.last(), "Remote URL should not be left empty.");
    frame->edremoteURL->setText(u"https://svc.example/"_s);
    driver.inputs.push_back(u"svc"_s);
    ASSERT_TRUE(frame->bbApplyClick());
    XmlDocument doc;
    const XmlNode svc = element(doc, u"svc"_s);
    ASSERT_TRUE(svc);
    EXPECT_EQ(svc.Attribute(u"remoteconnection"_s), "true");
    EXPECT_EQ(svc.Child(svc.ChildCount() - 1).NodeName(), "remoteurl");
    EXPECT_EQ(svc.ChildText(u"remoteurl"_s), "https://svc.example/");
    EXPECT_TRUE(element(doc, u"keep"_s) && element(doc, u"demo"_s));
}
