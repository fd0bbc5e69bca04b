// The change-password dialog against PostgreSQL and MariaDB: the refusals with their texts and
// focus, the policy also for a password submitted with Enter, the history of previous passwords,
// both stored forms, and the write of both tables in one transaction (a forced failure leaves
// both as they were, and so does a connection lost between the two writes).
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "ConnectedManager.h"
#include "SessionFault.h"
#include "DemoProject.h"
#include "DialogDriver.h"
#include "LoginProject.h"
#include "TestSupport.h"
#include "UPassWord_login.h"
#include "uChangepassword.h"

using namespace Qt::StringLiterals;

namespace {

class ChangePassword : public ::testing::TestWithParam<demo::Kind> {
protected:
    void SetUp() override
    {
        const bool pg = GetParam() == demo::Kind::Postgres;
        testsupport::DbServer s = pg ? testsupport::postgresServer() : testsupport::mariadbServer();
        RIVLET_NEED_SERVER(s);
        demo::Server ds{GetParam(), s, pg ? u"fe_chpwd_pg"_s : u"fe_chpwd_my"_s};
        demo::createDatabase(ds, 1);
        s.database = ds.database;
        cm.connect(s, pg ? "postgre" : "mariadb");
        const auto run = [this](const QString& sql) { exec(sql); };
        CreateLoginTables(run, pg);
        AddLoginUser(run, u"ann"_s, PasswordDigest(u"old1"_s));
        cm.m->gf->username = u"ann"_s;
    }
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
    std::unique_ptr<Tfmchangepwd> dialog(const QString& prev = QString())
    {
        auto d = std::make_unique<Tfmchangepwd>();
        d->dbm = cm.m.get();
        d->prev_pwds = prev;
        d->show();
        return d;
    }
    static void fill(Tfmchangepwd& d, const QString& oldPwd, const QString& newPwd, const QString& confirm)
    {
        d.txtoldpwd->setText(oldPwd);
        d.txtnewpwd->setText(newPwd);
        d.txtconpwd->setText(confirm);
    }

    ConnectedManager cm;
};

}  // namespace

TEST_P(ChangePassword, RefusalsKeepTheDialogOpenAndWriteNothing)
{
    DialogDriver driver;
    const struct {
        const char *oldPwd, *newPwd, *confirm, *message;
        QMessageBox::Icon icon;
        int field;   // 0 old, 1 new, 2 confirmation
    } cases[] = {
        {"", "new1", "new1", "please enter old password.", QMessageBox::Critical, 0},
        {"old2", "new1", "new1", "Incorrect old password.", QMessageBox::Critical, 0},
        {"old1", "", "", "Password cannot be empty.", QMessageBox::Critical, 1},
        {"old1", "old1", "old1", "Old Password and New Password should not be same.", QMessageBox::Information, 1},
        {"old1", "new1", "new2", "New Password and Confirm Password should not be different.", QMessageBox::Critical, 2},
    };
    auto d = dialog();
    const QLineEdit* fields[] = {d->txtoldpwd, d->txtnewpwd, d->txtconpwd};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fill(*d, QString::fromLatin1(c.oldPwd), QString::fromLatin1(c.newPwd), QString::fromLatin1(c.confirm));
        d->spbok->click();
        EXPECT_EQ(driver.last(), QString::fromLatin1(c.message));
        EXPECT_EQ(driver.boxes.last().icon, c.icon);
        EXPECT_EQ(d->focusWidget(), fields[c.field]);
        EXPECT_TRUE(d->isVisible());
    }
    EXPECT_EQ(one(u"select password from mvusers where username = 'ann'"_s), PasswordDigest(u"old1"_s));
    EXPECT_EQ(one(u"select count(*) from mvuserspwdpolicy"_s), "0");
}

// The policy holds for a password submitted with Enter from the new-password field, and a
// password the 8-bit code page cannot hold is refused rather than weakened to "?".
TEST_P(ChangePassword, PolicyAlsoOnEnter)
{
    DialogDriver driver;
    TGeneralFunctions* gf = cm.m->gf;
    gf->pwdminchars = 6;
    const struct {
        bool alphanum;
        const char* newPwd;
        const char* message;
    } cases[] = {
        {true, "abcdefg", "Password should be Alpha Numeric"},
        {true, "abc12", "Password should be minimum 6 characters"},
        {false, "abc12\xd0\x96x", "Password should not contain characters outside the code page windows-1252"},
    };
    auto d = dialog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        gf->pwdalphanum = c.alphanum;
        fill(*d, u"old1"_s, QString::fromUtf8(c.newPwd), QString::fromUtf8(c.newPwd));
        d->txtnewpwd->setFocus();
        QTest::keyClick(d->txtnewpwd, Qt::Key_Return);
        EXPECT_EQ(driver.last(), QString::fromLatin1(c.message));
        EXPECT_EQ(d->focusWidget(), d->txtnewpwd);
        EXPECT_TRUE(d->isVisible());
    }
    EXPECT_EQ(one(u"select password from mvusers where username = 'ann'"_s), PasswordDigest(u"old1"_s));
}

TEST_P(ChangePassword, BothTablesChangeTogetherWithTheHistory)
{
    TGeneralFunctions* gf = cm.m->gf;
    gf->pwdprevnos = 3;
    const QString h1 = PasswordDigest(u"p1"_s), h2 = PasswordDigest(u"p2"_s), h3 = PasswordDigest(u"p3"_s);
    DialogDriver driver;
    {
        // The second of the last three passwords is refused.
        auto d = dialog(h1 + u',' + h2 + u',' + h3);
        fill(*d, u"old1"_s, u"p2"_s, u"p2"_s);
        d->spbok->click();
        EXPECT_EQ(driver.last(), "New password should not be same as last 3 passwords");
        EXPECT_TRUE(d->isVisible());
        // A fourth password drops the oldest.
        fill(*d, u"old1"_s, u"p4"_s, u"p4"_s);
        d->spbok->click();
        EXPECT_EQ(driver.last(), "Password is changed successfully.");
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(d->prev_pwds, h2 + u',' + h3 + u',' + PasswordDigest(u"p4"_s));
    }
    EXPECT_EQ(one(u"select password from mvusers where username = 'ann'"_s), PasswordDigest(u"p4"_s));
    EXPECT_EQ(one(u"select concat(username, '|', pwdchange, '|', prevpwds) from mvuserspwdpolicy"_s),
              u"ann|N|"_s + h2 + u',' + h3 + u',' + PasswordDigest(u"p4"_s));
    EXPECT_EQ(one(u"select count(*) from mvuserspwdpolicy where pwdchangedate is not null"_s), "1");

    // The cipher form: accepted as the old password, written for the new one while pwd_AES is on;
    // the access code and the second password column follow when the table has them.
    exec(u"alter table mvusers add pwd varchar(10)"_s);
    exec(u"alter table mvusers add accesscode varchar(40)"_s);
    exec(u"alter table mvusers add ppassword varchar(100)"_s);
    exec(u"update mvusers set password = '"_s + gf->EncryptStr(u"p4"_s) + u"' where username = 'ann'"_s);
    gf->pwd_AES = true;
    gf->pwdprevnos = 0;
    {
        auto d = dialog(u"kept"_s);
        d->adminpassword = u"yes"_s;
        fill(*d, u"p4"_s, u"p5"_s, u"p5"_s);
        d->spbok->click();
        EXPECT_EQ(driver.last(), "Password is changed successfully.");
    }
    EXPECT_EQ(one(u"select password from mvusers where username = 'ann'"_s), gf->EncryptStr(u"p5"_s));
    EXPECT_EQ(one(u"select ppassword from mvusers where username = 'ann'"_s), gf->EncryptStr(u"p5"_s));
    EXPECT_FALSE(one(u"select accesscode from mvusers where username = 'ann'"_s).isEmpty());
    EXPECT_EQ(one(u"select concat(pwdchange, '|', prevpwds) from mvuserspwdpolicy"_s), "Y|kept");
}

TEST_P(ChangePassword, AFailedWriteLeavesBothTables)
{
    // A policy table that cannot take the row: its password history is too short for it.
    exec(u"drop table mvuserspwdpolicy"_s);
    exec(u"create table mvuserspwdpolicy (username varchar(50), pwdchangedate date, pwdchange varchar(1), prevpwds "
         "varchar(2))"_s);
    exec(u"insert into mvuserspwdpolicy values ('ann', null, 'Y', 'h0')"_s);
    cm.m->gf->pwdprevnos = 2;
    DialogDriver driver;
    auto d = dialog(u"h0"_s);
    fill(*d, u"old1"_s, u"new1"_s, u"new1"_s);
    d->spbok->click();
    ASSERT_FALSE(driver.boxes.isEmpty());
    EXPECT_EQ(driver.boxes.last().icon, QMessageBox::Critical);
    EXPECT_NE(driver.last(), "Password is changed successfully.");
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(one(u"select password from mvusers where username = 'ann'"_s), PasswordDigest(u"old1"_s));
    EXPECT_EQ(one(u"select concat(pwdchange, '|', prevpwds) from mvuserspwdpolicy"_s), "Y|h0");
}

TEST_P(ChangePassword, ALostConnectionLeavesBothTablesAndSaysSo)
{
    // The backend ends just before the policy row is written, after the password's update.
    const bool pg = GetParam() == demo::Kind::Postgres;
    testsupport::DbServer s = pg ? testsupport::postgresServer() : testsupport::mariadbServer();
    s.database = one(pg ? u"select current_database()"_s : u"select database()"_s);
    cm.m->gf->pwdprevnos = 0;
    DialogDriver driver;
    SessionFault fault(*cm.m, s, pg, SessionFault::Kind::Kill, 2);
    auto d = dialog();
    fill(*d, u"old1"_s, u"new1"_s, u"new1"_s);
    d->spbok->click();
    ASSERT_TRUE(fault.Fired());
    EXPECT_TRUE(driver.last().contains(u"the transaction was rolled back"_s)) << driver.last().toStdString();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(one(u"select password from mvusers where username = 'ann'"_s), PasswordDigest(u"old1"_s));
    EXPECT_EQ(one(u"select count(*) from mvuserspwdpolicy"_s), "0");
}

INSTANTIATE_TEST_SUITE_P(Servers, ChangePassword, ::testing::Values(demo::Kind::Postgres, demo::Kind::MariaDb),
                         [](const auto& info) {
                             return std::string(info.param == demo::Kind::Postgres ? "Postgres" : "MariaDb");
                         });
