// The login form driven under the offscreen platform: the input refusals with their texts and
// focus, the application list from "mvapps.xml" (the session's kind, one entry, the manager
// button), the remembered values, and against PostgreSQL a refused and an accepted login with
// their audit rows; a connection with a data address logs in through the loopback QVS service;
// Ctrl+G opens the connection manager; the close button ends the login with 8.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "DemoProject.h"
#include "Keyboard.h"
#include "DialogDriver.h"
#include "LoginProject.h"
#include "TestSupport.h"
#include "ThinClientPeer.h"
#include "UPassWord.h"
#include "sql/SqlConnection.h"
#include "uDBManager.h"
#include "uChangepassword.h"
#include "uGeneralFunctions.h"
#include "uManagenewform.h"

using namespace Qt::StringLiterals;
using testsupport::TempDir;

namespace {

bool focusedOn(const QWidget& form, const QWidget* control)
{
    const QWidget* f = form.focusWidget();
    return f && (f == control || f->parentWidget() == control);
}

class LoginForm : public ::testing::Test {
protected:
    void start(const QByteArray& apps, const QByteArray& props = "<root/>")
    {
        if (!apps.isEmpty()) dir.write(u"mvapps.xml"_s, apps);
        if (!props.isEmpty()) dir.write(u"mvprops.xml"_s, props);
        dbm = std::make_unique<TDBManager>();
        dbm->gf->StartPath = dir.path();
        dbm->gf->exeverno = u"11.0.0.0"_s;
        form = std::make_unique<TFPassWord>(dbm.get());
        form->show();
    }
    QString props() const { return QString::fromUtf8(dir.read(u"mvprops.xml"_s)); }
    // A project database of that name on the PostgreSQL test server with the login tables and the
    // user ann (password Right1), and the start folder's connection of that name to it.
    std::unique_ptr<SqlConnection> annsProject(const QString& database, const QString& connectionName = u"demo"_s)
    {
        auto c = demo::connect(demo::postgresProject(dir.path(), database, 1, connectionName));
        const auto exec = [&c](const QString& sql) { c->ExecDirect(sql); };
        CreateLoginTables(exec, true);
        AddLoginUser(exec, u"ann"_s, PasswordDigest(u"Right1"_s));
        return c;
    }

    TempDir dir;
    testsupport::CurrentDirScope cwd{dir.path()};
    std::unique_ptr<TDBManager> dbm;
    std::unique_ptr<TFPassWord> form;
};

}  // namespace

TEST_F(LoginForm, InputRefusalsSayWhatIsMissingAndFocusIt)
{
    start("<connections><alpha/><Beta/></connections>");
    DialogDriver driver;
    const struct {
        const char* app;
        const char* user;
        const char* password;
        bool language;
        const char* message;
    } cases[] = {
        {"", "ann", "pw", true, "Please Select an Application.."},
        {"gamma", "ann", "pw", true, "Invalid Application Selection, Please Select from list."},
        {"beta", "  ", "pw", true, "Please enter Username."},   // "beta" is the listed "Beta"
        {"BETA", "ann", "   ", true, "Please enter your Password."},
        {"alpha", "ann", "pw", false, "Please select the Language."},
    };
    const QWidget* focus[] = {form->cbApp, form->cbApp, form->EditUserName, form->EditUserPassword, form->cblang};
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        form->cbApp->setEditText(QString::fromLatin1(c.app));
        form->EditUserName->setText(QString::fromLatin1(c.user));
        form->EditUserPassword->setText(QString::fromLatin1(c.password));
        form->cblang->setCurrentIndex(c.language ? 0 : -1);
        form->EditUserName->setFocus();
        form->BitBtn1->click();
        ASSERT_FALSE(driver.boxes.isEmpty());
        EXPECT_EQ(driver.last(), QString::fromLatin1(c.message));
        EXPECT_EQ(driver.boxes.last().icon, QMessageBox::Information);
        EXPECT_TRUE(focusedOn(*form, focus[i++]));
        EXPECT_TRUE(form->isVisible());   // the form stays open for another attempt
        EXPECT_EQ(form->LoginResult, 0);
    }
    EXPECT_EQ(dbm->Connection, nullptr);   // no refusal connects
}

TEST_F(LoginForm, ApplicationListFollowsTheSessionKindAndTheFile)
{
    const struct {
        const char* apps;
        const char* props;
        bool localDb;
        const char* listed;   // the entries, joined by ","
        const char* shown;    // the text cbApp shows
        bool managerButton;
    } cases[] = {
        // One listed connection is shown even when the last login names another.
        {"<connections><one/><far remoteconnection=\"true\"/></connections>", "<root><lastlogin>far</lastlogin></root>",
         false, "one", "one", true},
        {"<connections><one/><far remoteconnection=\"true\"/><near remoteconnection=\"true\"/></connections>",
         "<root><lastlogin>near</lastlogin></root>", true, "far,near", "near", true},
        {"<connections show=\"F\"><a/><b/></connections>", "<root><lastlogin>b</lastlogin></root>", false, "a,b", "b",
         false},
        // An empty list shows the manager button again.
        {"<connections show=\"F\"/>", "<root/>", false, "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.apps);
        dir.write(u"mvapps.xml"_s, c.apps);
        dir.write(u"mvprops.xml"_s, c.props);
        dbm = std::make_unique<TDBManager>();
        dbm->gf->StartPath = dir.path();
        dbm->gf->MvrLocalDB = c.localDb;
        form = std::make_unique<TFPassWord>(dbm.get());
        form->show();
        QStringList listed;
        for (int i = 0; i < form->cbApp->count(); ++i) listed << form->cbApp->itemText(i);
        EXPECT_EQ(listed.join(u','), QString::fromLatin1(c.listed));
        EXPECT_EQ(form->cbApp->currentText(), QString::fromLatin1(c.shown));
        EXPECT_EQ(form->spbnew->isVisible(), c.managerButton);
        if (!c.managerButton) {
            EXPECT_EQ(form->cbApp->width(), form->EditUserName->width());
        }
        // The frame asks for an application only while none is shown.
        EXPECT_EQ(form->Shape1->isVisible(), QString::fromLatin1(c.shown).isEmpty());
        // Chosen from the list, an application needs its frame no more.
        if (form->cbApp->count() > 0) {
            form->cbApp->setCurrentIndex(0);
            Q_EMIT form->cbApp->activated(0);
            EXPECT_FALSE(form->Shape1->isVisible());
        }
    }

    // showuser "f" keeps the remembered user name out; languages of the application follow ENGLISH.
    QDir(dir.path()).mkpath(u"languages/a"_s);
    dir.write(u"languages/a/french.res"_s, "x");
    dir.write(u"mvapps.xml"_s, "<connections><a/><b/></connections>");
    dir.write(u"mvprops.xml"_s, "<root><showuser>f</showuser><lastusername>ann</lastusername><lastlogin>a</lastlogin>"
                                "<lastlang>French</lastlang></root>");
    dbm = std::make_unique<TDBManager>();
    dbm->gf->StartPath = dir.path();
    form = std::make_unique<TFPassWord>(dbm.get());
    form->show();
    EXPECT_EQ(form->EditUserName->text(), "");
    EXPECT_EQ(form->cblang->count(), 2);
    EXPECT_EQ(form->cblang->currentText(), "french");
    EXPECT_TRUE(focusedOn(*form, form->EditUserName));

    // A missing connections file is written with an empty list that shows the manager button.
    QFile::remove(dir.file(u"mvapps.xml"_s));
    form = std::make_unique<TFPassWord>(dbm.get());
    form->show();
    EXPECT_EQ(dir.read(u"mvapps.xml"_s), "<connections show=\"t\"> </connections>");
    EXPECT_EQ(form->cbApp->count(), 0);
}

TEST_F(LoginForm, RemoteLoginTakesTheSessionFromTheServiceOrIsRefused)
{
    ThinClientPeer peer;
    QStringList answers;
    peer.answerQvs([&answers](const ThinClientPeer::QvsCall&) -> std::optional<QString> {
        return answers.isEmpty() ? QString() : answers.takeFirst();
    });
    const QByteArray host = peer.qvsHost().toUtf8();
    start("<connections><far><type>db</type><structurl>" + host + "</structurl><dataurl> " + host +
          " </dataurl></far></connections>");
    TGeneralFunctions& gf = *dbm->gf;
    DialogDriver driver;
    form->EditUserName->setText(u"ann"_s);
    form->EditUserPassword->setText(u"pw"_s);

    // Refused: the service's message, an empty answer (no exchange) or a short one; the form
    // stays open and no remote session is left.
    const struct {
        QString answer, shown;
    } refusals[] = {
        {u"<error>Wrong password</error>"_s, u"Wrong password"_s},
        {u""_s, u"The remote application server's answer to the login is incomplete."_s},
        {u"S1~postgre~g~1~t~t~t~t~t~m~c~lower"_s, u"The remote application server's answer to the login is incomplete."_s},
        {u"S1~postgre~g~1~t~t~t~t~t~m~c~lower~~~d~~r~x~P"_s,
         u"The remote application server's answer to the login is incomplete."_s},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.answer.toStdString());
        answers = {r.answer};
        form->BitBtn1->click();
        EXPECT_EQ(driver.last(), r.shown);
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(gf.RemoteLogin);
        EXPECT_TRUE(gf.SessionId.isEmpty());
        EXPECT_EQ(dbm->Connection, nullptr);
    }
    const ThinClientPeer::QvsCall call = peer.qvsCalls().last();
    EXPECT_EQ(call.operation, u"Login"_s);
    EXPECT_EQ(call.params.value(u"S"_s),
              u"<root mvrapp=\"far\" username=\"ann\" password=\"8fe4c11451281c094a6578e6ddbf5eed\" url=\"\\\\"_s +
                  peer.qvsHost() + u"\\Inetpub\\wwwroot\\Scripts\\Molvar\\\" trace=\"true\"/>"_s);
    EXPECT_EQ(gf.dataURL, peer.qvsHost());

    // Accepted: the nineteen fields, flags set by "t" in any case, the project name whole.
    answers = {u"S77~postgre~admins~3~T~f~t~yes~1~mail@x.org~currency~lower~a~b~to_date(:value)~c~clerk,boss~12~Main~Site"_s};
    form->RemoteLogin();
    EXPECT_EQ(form->LoginResult, 1);
    EXPECT_TRUE(gf.RemoteLogin);
    EXPECT_EQ(gf.username, u"ann"_s);
    EXPECT_EQ(gf.AppName, u"far"_s);
    EXPECT_EQ(gf.SessionId, u"S77"_s);
    EXPECT_EQ(gf.remotedbType, u"postgre"_s);
    EXPECT_EQ(gf.usergroup, u"admins"_s);
    EXPECT_EQ(gf.usergroupno, u"3"_s);
    EXPECT_EQ(QList<bool>({gf.AcsBuild, gf.AcsManage, gf.AcsTools, gf.AcsWorkFlow, gf.AcsSend}),
              QList<bool>({true, false, true, false, false}));
    EXPECT_EQ(gf.MailFrom, u"mail@x.org"_s);
    EXPECT_EQ(gf.currencytable, u"currency"_s);
    EXPECT_EQ(gf.SQLLower, u"lower"_s);
    EXPECT_EQ(gf.DbDateString, u"to_date(:value)"_s);
    EXPECT_EQ(gf.userroles, u"clerk,boss"_s);
    EXPECT_EQ(gf.SiteNo, 12);
    EXPECT_EQ(gf.projectname, u"Main~Site"_s);

    form->pngsbtnClose->click();
    EXPECT_EQ(form->LoginResult, 8);
    EXPECT_FALSE(form->isVisible());
}

// Ctrl+G, and Enter on the focused "+" button (not the login the form's default button makes),
// open the connection manager.
TEST_F(LoginForm, CtrlGOpensTheConnectionManagerAndTheNextLoginConnectsAgain)
{
    start("<connections><alpha/><beta/></connections>");
    for (const bool enter : {false, true}) {
        SCOPED_TRACE(enter ? "Enter on +" : "Ctrl+G");
        TConnection earlier;
        form->connection = &earlier;   // a record of an earlier login: it must be forgotten
        form->cbApp->setEditText(u"beta"_s);
        DialogDriver driver;
        QString opened;
        driver.onDialog = [&opened](QDialog* d) {
            opened = QString::fromLatin1(d->metaObject()->className()) + u':' + d->windowTitle();
            d->reject();
        };
        if (enter) {
            form->spbnew->setFocus();
            QTest::keyClick(form->spbnew, Qt::Key_Return);
        } else {
            QTest::keyClick(form.get(), Qt::Key_G, Qt::ControlModifier);
        }
        EXPECT_EQ(opened, "TfmManagenew:Molvar Connection Manager");
        EXPECT_EQ(form->connection, nullptr);
        EXPECT_EQ(form->cbApp->currentText(), "beta");
        EXPECT_TRUE(driver.boxes.isEmpty()) << driver.last().toStdString();   // no login was tried
        EXPECT_TRUE(form->isVisible());
    }
}

// A wrong password keeps the form open and leaves a "Failed" audit row; Enter in the password
// field with the right one logs in, remembers the choices and writes a "Success" row.
TEST_F(LoginForm, LoginAgainstTheProjectDatabase)
{
    RIVLET_NEED_SERVER(testsupport::postgresServer());
    const std::unique_ptr<SqlConnection> c = annsProject(u"fe_loginform_pg"_s, u"Demo"_s);
    start({}, {});

    DialogDriver driver;
    form->cbApp->setEditText(u"demo"_s);   // the listed name is "Demo"
    form->EditUserName->setText(u"ann"_s);
    form->EditUserPassword->setText(u"wrong"_s);
    form->BitBtn1->click();
    EXPECT_EQ(driver.texts(), QStringList{u"Invalid Username or Password. Try again."_s});
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(focusedOn(*form, form->EditUserName));
    ASSERT_NE(form->connection, nullptr);

    // An error once the password was accepted refuses the attempt: the form stays open, and
    // closing it now would be no failure.
    c->ExecDirect(u"alter table mvuserlevelgroups rename to hidden_groups"_s);
    form->EditUserPassword->setText(u"Right1"_s);
    form->BitBtn1->click();
    EXPECT_EQ(driver.boxes.size(), 2);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->LoginResult, 0);
    EXPECT_TRUE(form->LoginError.isEmpty()) << form->LoginError.toStdString();
    c->ExecDirect(u"alter table hidden_groups rename to mvuserlevelgroups"_s);

    QTest::keyClick(form->EditUserPassword, Qt::Key_Return);
    EXPECT_EQ(driver.boxes.size(), 2);
    EXPECT_EQ(form->LoginResult, 1);
    EXPECT_EQ(form->result(), 1);
    EXPECT_FALSE(form->isVisible());
    const TGeneralFunctions* gf = dbm->gf;
    EXPECT_EQ(gf->AppName, "Demo");
    EXPECT_EQ(gf->username, "ann");
    EXPECT_EQ(gf->userroles, "clerk,viewer");
    EXPECT_EQ(gf->currlang, "ENGLISH");
    EXPECT_TRUE(QDir(dir.file(u"Images"_s)).exists() && QDir(dir.file(u"Docs"_s)).exists());
    const QString p = props();
    for (const char* remembered : {"<lastlogin>Demo</lastlogin>", "<lastusername>ann</lastusername>",
                                   "<login>local</login>", "<lastlang>ENGLISH</lastlang>"})
        EXPECT_TRUE(p.contains(QString::fromLatin1(remembered))) << p.toStdString();

    const QString sql = u"select status, reason, username from mvaudit order by status"_s;
    const SqlRowSetPtr rows = c->RunQuery(SqlStatement{sql, sql, {}});
    QStringList audit;
    for (const SqlRowRef r : rows->rows)
        audit << r.value(0).toString() + u'|' + r.value(1).toString() + u'|' + r.value(2).toString();
    EXPECT_EQ(audit, (QStringList{u"Failed|Invalid Username or Password.|ann"_s, u"Success||ann"_s}));
}

// A password that must be changed opens the change-password dialog; once it is changed the
// form forgets the old password and waits for the new one, which logs in.
TEST_F(LoginForm, AfterAPasswordChangeTheNewPasswordLogsIn)
{
    RIVLET_NEED_SERVER(testsupport::postgresServer());
    const std::unique_ptr<SqlConnection> c = annsProject(u"fe_loginchange_pg"_s);
    // Passwords last 30 days, and ann's was never changed.
    c->ExecDirect(u"update mvusers set pwdexpdays = 30 where username = 'ann'"_s);
    start({}, {});

    DialogDriver driver;
    QString reason;
    driver.onDialog = [&reason](QDialog* d) {
        auto* change = qobject_cast<Tfmchangepwd*>(d);
        if (!change) return d->reject();
        reason = change->reason;
        change->txtoldpwd->setText(u"Right1"_s);
        change->txtnewpwd->setText(u"Better22"_s);
        change->txtconpwd->setText(u"Better22"_s);
        // Clicked from the dialog's own loop, so that the driver answers the box it shows.
        QTimer::singleShot(0, change, [change] { change->spbok->click(); });
    };
    form->EditUserName->setText(u"ann"_s);
    form->EditUserPassword->setText(u"Right1"_s);
    form->BitBtn1->click();
    EXPECT_TRUE(reason.startsWith(u"Your password has never been changed"_s)) << reason.toStdString();
    const QString sql = u"select password from mvusers"_s;
    QStringList stored;
    const SqlRowSetPtr rows = c->RunQuery(SqlStatement{sql, sql, {}});
    for (const SqlRowRef r : rows->rows) stored << r.value(0).toString();
    EXPECT_EQ(stored, QStringList{PasswordDigest(u"Better22"_s)});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->EditUserPassword->text(), u"");
    EXPECT_TRUE(focusedOn(*form, form->EditUserPassword));

    QTest::keyClicks(form->EditUserPassword, u"Better22"_s);
    QTest::keyClick(form->EditUserPassword, Qt::Key_Return);
    EXPECT_EQ(driver.texts(), QStringList{u"Password is changed successfully."_s});
    EXPECT_EQ(form->LoginResult, 1);
    EXPECT_FALSE(form->isVisible());
}

// The field that has the keyboard focus shows it: a frame in the highlight colour round the
// login's fields and lists (the workbench's form box is such a list), and round no field without it.
TEST_F(LoginForm, TheFocusShowsOnEveryField)
{
    rpt::showKeyboardFocus();
    start("<connections><alpha/><Beta/></connections>");
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const QColor highlight = form->palette().color(QPalette::Highlight);
    // Pixels of the highlight colour along the field's left edge (the frame's two pixels).
    const auto framed = [&](QWidget* field) {
        const QImage image = field->grab().toImage();
        int hits = 0;
        for (int y = 3; y < image.height() - 3; ++y)
            for (int x = 0; x < 3; ++x) hits += QColor(image.pixel(x, y)) == highlight;
        return hits >= image.height() - 6;
    };
    QWidget* fields[] = {form->cbApp, form->EditUserName, form->EditUserPassword};
    for (QWidget* field : fields) {
        SCOPED_TRACE(field->objectName().toStdString());
        field->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        EXPECT_TRUE(framed(field));
        for (QWidget* other : fields)
            if (other != field) {
                EXPECT_FALSE(framed(other)) << other->objectName().toStdString();
            }
    }
}
