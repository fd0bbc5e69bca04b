// TfmOpenDir: the folder chooser. The folder tree and the path edit follow each other; OK closes
// the dialog only for a folder that exists ("Invalid Path" otherwise). A caller shows it
// modally and reads edDirName when the result is Accepted. There are no drive letters here, so
// the drive list stays hidden and the tree starts at the file system's root.
#pragma once
#include <QDialog>

class QFileSystemModel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QTreeView;

class TfmOpenDir : public QDialog {
    Q_OBJECT
public:
    explicit TfmOpenDir(QWidget* parent = nullptr);

    void DirListBoxChange();
    void sbOKClick();
    void sbCancelClick() { reject(); }
    // Moves the tree (and the path edit) to a folder.
    void SetDirectory(const QString& path);

    QLineEdit* edDirName = nullptr;
    QTreeView* DirListBox = nullptr;
    QListView* FileListBox1 = nullptr;
    QProgressBar* pb = nullptr;
    QPushButton* sbOK = nullptr;
    QPushButton* sbCancel = nullptr;

private:
    QFileSystemModel* dirs_ = nullptr;
    QFileSystemModel* files_ = nullptr;
};
