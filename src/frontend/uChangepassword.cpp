// Tfmchangepwd: the three password fields, the policy checks and the one-transaction write.
#include "uChangepassword.h"
#include "MessageBoxes.h"

#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <memory>

#include "AnsiCodec.h"
#include "RtlFormat.h"
#include "UPassWord_login.h"
#include "WindowPlacement.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uXDS.h"

Tfmchangepwd::Tfmchangepwd(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmchangepwd"));
    setWindowTitle(QStringLiteral("Change Password"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    setFixedSize(357, 161);

    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(15);   // typing and pasting alike
        return e;
    };
    txtoldpwd = edit("txtoldpwd");
    txtnewpwd = edit("txtnewpwd");
    txtconpwd = edit("txtconpwd");
    txtnewpwd->installEventFilter(this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Password"), txtoldpwd);
    form->addRow(QStringLiteral("New password"), txtnewpwd);
    form->addRow(QStringLiteral("Confirm password"), txtconpwd);

    spbok = new QPushButton(QStringLiteral("&OK"), this);
    spbok->setObjectName(QStringLiteral("spbok"));
    spbok->setDefault(true);
    spbcancel = new QPushButton(QStringLiteral("&Cancel"), this);
    spbcancel->setObjectName(QStringLiteral("spbcancel"));
    connect(spbok, &QPushButton::clicked, this, [this] { spbokClick(); });
    connect(spbcancel, &QPushButton::clicked, this, &QDialog::reject);   // Esc as well
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(spbok);
    buttons->addWidget(spbcancel);

    lblreason = new QLabel(this);
    lblreason->setObjectName(QStringLiteral("lblreason"));
    lblreason->setWordWrap(true);
    lblreason->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblreason);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addLayout(buttons);
}

void Tfmchangepwd::ArrangeForShow()
{
    if (!reason.isEmpty() && lblreason->isHidden()) {
        // The reason takes its lines above the fields; the dialog grows by them.
        lblreason->setText(reason);
        lblreason->show();
        const int width = 357;
        setFixedSize(width, 161 + lblreason->heightForWidth(width - 2 * layout()->contentsMargins().left()) +
                                layout()->spacing());
    }
    // Centred on the desktop, whatever window opened it.
    rpt::centreWindow(this, size());
}

void Tfmchangepwd::showEvent(QShowEvent* e)
{
    if (!e->spontaneous()) ArrangeForShow();
    QDialog::showEvent(e);
    if (!userRead_) FormActivate();
}

void Tfmchangepwd::FormActivate()
{
    userRead_ = true;
    std::unique_ptr<TXDS> x(dbm->GetXDS());
    x->SetSqlText(QStringLiteral("select * from mvusers where username = :u"));
    x->parambyname(QStringLiteral("u"))->SetAsString(dbm->gf->username);
    x->open();
    userFound_ = !x->isempty();
    if (userFound_) {
        storedPassword_ = x->fieldbyname(QStringLiteral("password"))->AsString().trimmed();
        if (TXField* f = x->findfield(QStringLiteral("accesscode"))) accesscode_ = f->AsString();
    }
    x->close();
}

bool Tfmchangepwd::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving the new-password field for another field checks it; a message box or another
    // window taking the focus does not.
    if (watched == txtnewpwd && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) txtnewpwdExit();
    }
    return QDialog::eventFilter(watched, event);
}

void Tfmchangepwd::fail(const QString& message, QLineEdit* field, bool error, bool select)
{
    rpt::showBox(this, error ? QMessageBox::Critical : QMessageBox::Information, windowTitle(), message);
    field->setFocus();
    if (select) field->selectAll();
}

bool Tfmchangepwd::txtnewpwdExit()
{
    const TGeneralFunctions* gf = dbm->gf;
    const QString text = txtnewpwd->text().trimmed();
    if (text.isEmpty()) return true;
    if (gf->pwdalphanum && !TGeneralFunctions::AlphaNumericCheck(text)) {
        fail(QStringLiteral("Password should be Alpha Numeric"), txtnewpwd, false, false);
        return false;
    }
    if (gf->pwdminchars > 0 && text.size() < gf->pwdminchars) {
        fail(QStringLiteral("Password should be minimum %1 characters").arg(gf->pwdminchars), txtnewpwd, false, false);
        return false;
    }
    // Characters outside the 8-bit code page would be stored as "?", a weaker password than the
    // one typed.
    if (FromAnsi(ToAnsi(txtnewpwd->text())) != txtnewpwd->text()) {
        fail(QStringLiteral("Password should not contain characters outside the code page %1").arg(AnsiCodePage()),
             txtnewpwd, false, false);
        return false;
    }
    return true;
}

bool Tfmchangepwd::FieldFound(const QString& column, const QString& table)
{
    std::unique_ptr<TXDS> x(dbm->GetXDS());
    bool found = true;
    try {
        x->SetSqlText(QStringLiteral("select ") + column + QStringLiteral(" from ") + table +
                      QStringLiteral(" where 1=2"));
        x->open();
    } catch (const Exception& e) {
        dbm->gf->LogError(QStringLiteral("uMvprovider"), QStringLiteral("FieldFound"), e.Message());
        found = false;
    }
    x->close();
    return found;
}

bool Tfmchangepwd::CheckOldPassword(const QString& text)
{
    if (!userFound_) return false;
    const QString digest = PasswordDigest(text);
    if (!accesscode_.isEmpty() && FieldFound(QStringLiteral("pwd"), QStringLiteral("mvusers")) &&
        TGeneralFunctions::EncryptPassword(digest, accesscode_) == storedPassword_)
        return true;
    return digest == storedPassword_ || dbm->gf->EncryptStr(text) == storedPassword_;
}

bool Tfmchangepwd::UpdatePreviousPasswords(const QString& stored)
{
    QStringList list;
    for (int i = 1;; ++i) {
        const QString item = TGeneralFunctions::GetNthString(prev_pwds, i, u',');
        if (item.isEmpty()) break;
        list << item;
    }
    for (const QString& item : list)
        if (item.compare(stored, Qt::CaseInsensitive) == 0) return false;
    if (list.size() + 1 > dbm->gf->pwdprevnos && !list.isEmpty()) list.removeFirst();
    list << stored;
    prev_pwds = list.join(u',');
    return true;
}

void Tfmchangepwd::spbokClick()
{
    const TGeneralFunctions* gf = dbm->gf;
    const QString oldText = txtoldpwd->text(), newText = txtnewpwd->text();
    if (oldText.isEmpty()) return fail(QStringLiteral("please enter old password."), txtoldpwd, true, true);
    if (!CheckOldPassword(oldText)) return fail(QStringLiteral("Incorrect old password."), txtoldpwd, true, true);
    if (newText.isEmpty()) return fail(QStringLiteral("Password cannot be empty."), txtnewpwd, true, true);
    if (newText == oldText)
        return fail(QStringLiteral("Old Password and New Password should not be same."), txtnewpwd, false, false);
    if (newText != txtconpwd->text())
        return fail(QStringLiteral("New Password and Confirm Password should not be different."), txtconpwd, true,
                    false);
    // The policy holds for a password submitted with Enter as much as for one left by Tab.
    if (!txtnewpwdExit()) return;
    const QString stored = StoredPasswordForm(*gf, newText);
    if (gf->pwdprevnos > 0 && !UpdatePreviousPasswords(stored))
        return fail(QStringLiteral("New password should not be same as last %1 passwords").arg(gf->pwdprevnos),
                    txtnewpwd, false, false);
    try {
        writeChange(stored);
    } catch (const std::exception& e) {
        // The platform's error report in plain words, the driver's text to the trace; the dialog
        // stays open.
        rpt::showErrorBox(this, windowTitle(), QString::fromUtf8(e.what()), [g = gf](const QString& line) {
            if (g->DoDebug && g->DoDebug->Msg) g->DoDebug->Msg(QStringLiteral("Change password failed: ") + line);
        }, QStringLiteral("The password was not changed"));
        return;
    }
    if (!gf->RemoteLogin)
        rpt::showBox(this, QMessageBox::Information, windowTitle(), QStringLiteral("Password is changed successfully."));
    accept();
}

void Tfmchangepwd::writeChange(const QString& stored)
{
    TGeneralFunctions* gf = dbm->gf;
    const QString user = gf->username;
    if (gf->RemoteLogin) {
        std::unique_ptr<TXDS> x(dbm->GetXDS());
        x->SetSqlText(QStringLiteral("update mvusers set password = :p where username =  :u"));
        x->parambyname(QStringLiteral("p"))->SetAsString(stored);
        x->parambyname(QStringLiteral("u"))->SetAsString(user);
        x->execsql();
        return;
    }
    // The stored form and the user go as bound values: neither reaches the statement's trace.
    const bool withAccessCode = FieldFound(QStringLiteral("pwd"), QStringLiteral("mvusers"));
    const bool withPpassword = FieldFound(QStringLiteral("ppassword"), QStringLiteral("mvusers"));
    QString sql = QStringLiteral("update mvusers set password = :p");
    if (withAccessCode) sql += QStringLiteral(",accesscode = :a");
    if (withPpassword) sql += QStringLiteral(",ppassword = :p");
    sql += QStringLiteral(" where username =  :u");

    std::unique_ptr<TXDS> policy;
    try {
        TDBTransaction unit(*dbm, dbm->Connection->ConnectionName);
        std::unique_ptr<TXDS> x(dbm->GetXDS());
        x->SetSqlText(sql);
        x->parambyname(QStringLiteral("p"))->SetAsString(stored);
        if (withAccessCode) x->parambyname(QStringLiteral("a"))->SetAsString(gf->NowString());
        x->parambyname(QStringLiteral("u"))->SetAsString(user);
        x->execsql();

        // The policy row, updated when the user has one, else inserted; the previous passwords'
        // stored forms go as bound values too.
        policy.reset(dbm->GetXDS());
        policy->SetSqlText(QStringLiteral("select username from mvuserspwdpolicy where username = :u"));
        policy->parambyname(QStringLiteral("u"))->SetAsString(user.trimmed());
        policy->open();
        const bool exists = !policy->isempty();
        policy->close();
        policy->SetSqlText(exists ? QStringLiteral("update mvuserspwdpolicy set pwdchange = :c, pwdchangedate = :d, "
                                                   "prevpwds = :v where username = :u")
                                  : QStringLiteral("insert into mvuserspwdpolicy (username, pwdchange, pwdchangedate, "
                                                   "prevpwds) values (:u, :c, :d, :v)"));
        // The date first: binding it rewrites the statement around its placeholder.
        policy->AssignParam(exists ? 1 : 2, DateTimeToStr(dbm->GetServerDateTime()), QStringLiteral("d"));
        policy->parambyname(QStringLiteral("u"))->SetAsString(user.trimmed());
        policy->parambyname(QStringLiteral("c"))->SetAsString(adminpassword == u"yes" ? QStringLiteral("Y")
                                                                                     : QStringLiteral("N"));
        policy->parambyname(QStringLiteral("v"))->SetAsString(prev_pwds);
        policy->execsql();
        policy->close();
        unit.Commit();
    } catch (const Exception& e) {
        // The guard has rolled the change back on its way out.
        gf->LogError(QStringLiteral("uChangepassword"), QStringLiteral("spbokClick"), e.Message());
        policy.reset();
        throw;
    }
}
