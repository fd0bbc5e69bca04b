// TfmOpenDir: the folder tree over the file system, the path edit and the checked OK.
#include "uOpenDir.h"
#include "MessageBoxes.h"

#include <QDir>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

// Lets a person pick a folder from a tree or by typing its path. A move in the tree reaches
// DirListBoxChange, which copies the folder into the path edit and the hidden file list;
// SetDirectory goes the other way, from a path to the tree. Typed text moves the tree only when OK
// is pressed and the folder exists.
TfmOpenDir::TfmOpenDir(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmOpenDir"));
    setWindowTitle(QStringLiteral("Select Directory"));
    edDirName = new QLineEdit(this);
    edDirName->setObjectName(QStringLiteral("edDirName"));

    dirs_ = new QFileSystemModel(this);
    dirs_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    dirs_->setRootPath(QDir::rootPath());
    DirListBox = new QTreeView(this);
    DirListBox->setObjectName(QStringLiteral("DirListBox"));
    DirListBox->setModel(dirs_);
    for (int c = 1; c < dirs_->columnCount(); ++c) DirListBox->hideColumn(c);
    DirListBox->header()->hide();
    // setModel creates the selection model, so this connection must come after it; setting another
    // model later would leave it behind.
    connect(DirListBox->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { DirListBoxChange(); });

    files_ = new QFileSystemModel(this);
    files_->setFilter(QDir::Files);
    FileListBox1 = new QListView(this);
    FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
    FileListBox1->setModel(files_);
    FileListBox1->hide();
    pb = new QProgressBar(this);
    pb->hide();

    sbOK = new QPushButton(QStringLiteral("&OK"), this);
    sbOK->setObjectName(QStringLiteral("sbOK"));
    sbOK->setDefault(true);
    sbCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    sbCancel->setObjectName(QStringLiteral("sbCancel"));
    connect(sbOK, &QPushButton::clicked, this, [this] { sbOKClick(); });
    connect(sbCancel, &QPushButton::clicked, this, [this] { sbCancelClick(); });

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Path"), edDirName);
    form->addRow(QStringLiteral("Folder"), DirListBox);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(sbOK);
    buttons->addWidget(sbCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form, 1);
    layout->addWidget(FileListBox1);
    layout->addWidget(pb);
    layout->addLayout(buttons);
    resize(420, 380);
    // Needs the edit, both models and both views to exist already.
    SetDirectory(QDir::currentPath());
}

void TfmOpenDir::SetDirectory(const QString& path)
{
    const QString folder = QDir(path).absolutePath();
    const QModelIndex index = dirs_->index(folder);
    DirListBox->setCurrentIndex(index);
    DirListBox->scrollTo(index);
    // Set here too, because currentChanged stays silent when the folder is already current: with
    // the tree at /srv/data, a typed /srv/x/../data still becomes /srv/data.
    edDirName->setText(QDir::toNativeSeparators(folder));
    FileListBox1->setRootIndex(files_->setRootPath(folder));
}

void TfmOpenDir::DirListBoxChange()
{
    // An index the model cannot resolve would give an empty path and blank the edit.
    if (!DirListBox->currentIndex().isValid()) return;
    const QString folder = dirs_->filePath(DirListBox->currentIndex());
    edDirName->setText(QDir::toNativeSeparators(folder));
    FileListBox1->setRootIndex(files_->setRootPath(folder));
}

void TfmOpenDir::sbOKClick()
{
    const QString typed = edDirName->text();
    // Empty text needs its own test, since QDir takes it as the current directory, which exists.
    if (typed.isEmpty() || !QDir(typed).exists()) {
        rpt::showBox(this, QMessageBox::Critical, windowTitle(), QStringLiteral("Invalid Path"), QMessageBox::Cancel);
        return;
    }
    // Makes the edit absolute before the caller reads it: "reports" typed in /srv/app becomes
    // /srv/app/reports.
    SetDirectory(typed);
    accept();
}
