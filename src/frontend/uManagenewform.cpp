// TfmManagenew: a new frame for each showing, filling the dialog.
#include "uManagenewform.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include "WindowPlacement.h"
#include "uManage.h"

TfmManagenew::TfmManagenew(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmManagenew"));
    setWindowTitle(QStringLiteral("Molvar Connection Manager"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    setFixedSize(551, 345);
    // Centred on the desktop, whatever window opens it.
    rpt::centreWindow(this, size());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void TfmManagenew::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (e->spontaneous()) return;
    delete mn;
    mn = new TfrmMvrManager(this);
    layout()->addWidget(mn);
    mn->dbm = dbm;
    mn->selAppName = SelAppName;
    connect(mn, &TfrmMvrManager::closeRequested, this, &QDialog::reject);
    mn->FrameInit();
    mn->show();
    layout()->activate();   // the frame fills the dialog before it is first painted
}

void TfmManagenew::closeEvent(QCloseEvent* e)
{
    if (mn) mn->FrameClose();
    QDialog::closeEvent(e);
}
