// TfrmMvrManager: the connection manager, kept in the connections file "mvapps.xml" of the start
// folder. It lists the connections of the session's kind (remote ones, attribute
// remoteconnection="true", in local-database mode; direct ones otherwise), shows one in its
// settings panel, adds, saves and deletes connections, and tests a connection's settings by
// connecting to its database. Elements of the other kind are neither listed nor changed, and
// every write keeps the rest of the document as it was.
//
// Rules the frame keeps:
// - Apply is off after every edit of the kind, version, names or password, whether typed or
//   filled in by code; only a successful Test Connection switches it on. The save prompts save
//   without that condition.
// - Test Connection connects through a database manager of its own, so the session's manager,
//   its settings and its current connection stay as they were.
// - A new connection is saved with an empty password when none is typed: the connect routine
//   falls back to the default database password, which is not written into the file.
#pragma once
#include <QString>
#include <QWidget>
#include <memory>

#include "XmlDoc.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TDBManager;
class TStringGrid;

// Writes the text of a new connections file as it stands, readable and writable by its owner
// only (the file holds database passwords).
void WriteNewConnectionsFile(const QString& fileName, const QString& text);

class TfrmMvrManager : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMvrManager(QWidget* parent = nullptr);
    ~TfrmMvrManager() override;

    void FrameInit();
    void FrameClose() {}

    // The handlers of the controls.
    void sgAppClick();
    void spbAddClick();
    void spbDelClick();
    // The Apply button; false when nothing was saved.
    bool bbApplyClick();
    void spbClearClick();

    QString selAppName;
    TDBManager* dbm = nullptr;

    std::unique_ptr<XmlDocument> appsxml;
    XmlNode enode, pnode;
    QString oldname, errString;
    bool isChanged = false;
    int oldrow = 0;

    TStringGrid* sgApp = nullptr;
    QToolButton* spbAdd = nullptr;
    QToolButton* spbDel = nullptr;
    QLabel* stconnection = nullptr;
    QComboBox* cmbdb = nullptr;
    QComboBox* cbdbverno = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* txtsname = nullptr;
    QLineEdit* txtuname = nullptr;
    QLineEdit* txtpwd = nullptr;
    QLineEdit* pwd1 = nullptr;
    QLineEdit* edremoteURL = nullptr;
    QComboBox* cmbdrv = nullptr;
    QPushButton* spbClear = nullptr;
    QPushButton* bbApply = nullptr;
    QPushButton* bbclose = nullptr;

Q_SIGNALS:
    void closeRequested();

private:
    void buildFrame();
    void LoadConnections();
    void ClearFields();
    bool ValidateConnectionName(const QString& name);
    bool ValidateFields();
    bool ValidateRemoteFields();
    void UpdateMode();
    void EnableVersion(bool on);
    void FillVersions();
    // The save; fromApply: the Apply button (the save prompts leave the new entry's row alone).
    bool save(bool fromApply);
    // "Save Changes to <name>?": Yes, No, or 0 when the box was closed without an answer.
    int askSave(const QString& name);
    void selectRow(int row);
    QString selectedText() const;
    void changed();
    bool remoteKind() const;
    QString startFile() const;

    QLabel* lblVersion = nullptr;
    QLabel* lblSname = nullptr;
    QLabel* lblUname = nullptr;
    QLabel* lblPwd = nullptr;
    QLabel* lblUrl = nullptr;
    bool selecting_ = false;   // the grid's selection is being changed by the frame itself
};
