// TfmManagenew: the modal dialog "Molvar Connection Manager" that hosts the connection-manager
// frame. The opener sets SelAppName (the connection to preselect) and dbm (the session's
// database manager) before showing it; it hands back no result, only the edited "mvapps.xml".
#pragma once
#include <QDialog>
#include <QString>

class TDBManager;
class TfrmMvrManager;

class TfmManagenew : public QDialog {
    Q_OBJECT
public:
    explicit TfmManagenew(QWidget* parent = nullptr);

    TfrmMvrManager* mn = nullptr;   // the frame of the current showing
    QString SelAppName;
    TDBManager* dbm = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};
