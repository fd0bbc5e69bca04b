// Tfmchangepwd: the change-password dialog. The session's user (gf->username) gives the old
// password, a new one and its confirmation; the dialog checks the old one against the user's row
// of `mvusers`, applies the project's password policy (letters and digits, a minimum length, no
// reuse of the last passwords), and writes the new password's stored form into `mvusers` and the
// change into `mvuserspwdpolicy`, both in one transaction: both rows change or neither does.
#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class TDBManager;

class Tfmchangepwd : public QDialog {
    Q_OBJECT
public:
    explicit Tfmchangepwd(QWidget* parent = nullptr);

    TDBManager* dbm = nullptr;   // the session's database manager (not owned)
    QString prev_pwds;           // stored forms of the previous passwords, oldest first, comma-separated
    QString adminpassword;       // "yes": the change is marked as one the user must still make
    // Why the user is asked for a new password (shown above the fields; empty: no line). Set
    // before the dialog shows.
    QString reason;

    // Lays the dialog out for showing (showEvent runs it): the reason's line when there is one,
    // the size, centred on the desktop.
    void ArrangeForShow();
    // The policy check of the new password; false (after its message, the field focused) when
    // it is refused.
    bool txtnewpwdExit();
    // The change; the dialog closes when it is made.
    void spbokClick();

    QLineEdit* txtoldpwd = nullptr;
    QLineEdit* txtnewpwd = nullptr;
    QLineEdit* txtconpwd = nullptr;
    QPushButton* spbok = nullptr;
    QPushButton* spbcancel = nullptr;
    QLabel* lblreason = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormActivate();
    bool CheckOldPassword(const QString& text);
    bool UpdatePreviousPasswords(const QString& stored);
    bool FieldFound(const QString& column, const QString& table);
    void writeChange(const QString& stored);
    void fail(const QString& message, QLineEdit* field, bool error, bool select);

    bool userRead_ = false;
    bool userFound_ = false;
    QString storedPassword_, accesscode_;
};
