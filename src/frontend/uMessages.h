// TfmMessages: a window that shows a block of text, saves it to "msg.txt" in the current folder
// and, when the caller names one in DataFileName and shows sbOpenFile, opens a data file with
// the desktop's program for it.
#pragma once
#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

class TfmMessages : public QDialog {
    Q_OBJECT
public:
    explicit TfmMessages(QWidget* parent = nullptr);

    void sbOKClick();
    void spCancelClick() { close(); }
    void sbOpenFileClick();

    QPlainTextEdit* msg = nullptr;
    QPushButton* sbOK = nullptr;
    QPushButton* spCancel = nullptr;
    QPushButton* sbOpenFile = nullptr;
    QString DataFileName;
};
