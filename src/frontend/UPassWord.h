// TFPassWord: the login form, the interactive way into a project. It lists the applications of
// "mvapps.xml" of the session's kind, the languages installed for the chosen one, and takes a user
// name and a password. Its login button connects the chosen application through the session's
// database manager and validates the user against the project's user table (TUserLogin), then
// remembers the choices in "mvprops.xml", writes the audit row and closes. A connection that
// names a data address logs in through the remote application server's QVS service instead: its
// answer carries the session's values, and the session becomes a thin-client session. The
// connection manager opens from a button and Ctrl+G; a
// password policy that asks for a new password opens the change-password dialog.
//
// The host reads LoginResult after the modal loop: 1 logged in (the connection is open in the
// host's database manager and the settings object holds the user's identity, rights, groups and
// roles), 8 closed with the close button, 0 an attempt that failed with an error. A refused
// attempt (2) keeps the form open.
#pragma once
#include <QColor>
#include <QDialog>
#include <QString>
#include <memory>

#include "UPassWord_login.h"
#include "XmlDoc.h"
#include "uConnect.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDBManager;

class TFPassWord : public QDialog {
    Q_OBJECT
public:
    // dbm: the session's database manager (not owned); a manager of the form's own is made when
    // none is given.
    explicit TFPassWord(TDBManager* dbm, QWidget* parent = nullptr);
    ~TFPassWord() override;

    void FormShow();
    void LoadConnections();
    void LoadLanguages();
    void cbAppSelect();
    // Connects the named application; the error text of a connection that failed without raising.
    QString ConnectToProject(const QString& name);
    // One login attempt.
    void BitBtn1Click();
    // Opens the connection manager; the next login connects again.
    void spbnewClick();
    void ApplyBorderColor();
    // The remote login of the chosen application through its data address: LoginResult 1 and
    // the session's values from the service's answer, or 2 (refused, with the service's message
    // or the reason) for an error answer, an unreachable service or an answer that is not the
    // full list of nineteen fields.
    void RemoteLogin();
    // Points the structure client at the QVS service of gf.structURL.
    void SetStructUrl();
    // The login request: <root mvrapp username password url trace/>, the password as its MD5
    // digest in lower-case hexadecimal.
    QString BuildLoginXml() const;
    // Opens the change-password dialog for the session's user; true when the password was changed.
    bool ShowChangePassword(const QString& adminPassword);

    TDBManager* dbm;
    pConnection connection = nullptr;   // the application this form connected
    int LoginResult = 0;
    // The error that ended the last attempt (LoginResult 0), as its box showed it; empty after a
    // refusal or a login.
    QString LoginError;
    std::unique_ptr<TUserLogin> login;  // the back end; keeps the count read by the last check

    QComboBox* cbApp = nullptr;
    QLineEdit* EditUserName = nullptr;
    QLineEdit* EditUserPassword = nullptr;
    QComboBox* cblang = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QToolButton* spbnew = nullptr;
    QToolButton* pngsbtnClose = nullptr;
    QToolButton* pngsbtnMinimize = nullptr;
    QLabel* lblAppVersion = nullptr;
    QFrame* Shape1 = nullptr;
    QWidget* Shape2 = nullptr;   // the four border lines
    QWidget* Shape3 = nullptr;
    QWidget* Shape4 = nullptr;
    QWidget* Shape5 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildForm();
    void attempt();
    void refuse(const QString& message, QWidget* focus);
    void ensureLocalSettings();
    QString remembered(const char* key) const;

    std::unique_ptr<TDBManager> ownDbm_;
    std::unique_ptr<XmlDocument> bxml1;
    XmlNode enode3;
    bool shown_ = false;
    bool passwordAccepted_ = false;
};
