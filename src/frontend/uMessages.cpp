// TfmMessages: the text, its save to "msg.txt" and the data file's opening.
#include "uMessages.h"
#include "MessageBoxes.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "RtlExceptions.h"
#include "AtomicSave.h"

TfmMessages::TfmMessages(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmMessages"));
    setWindowTitle(QStringLiteral("Messages"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    msg = new QPlainTextEdit(this);
    msg->setObjectName(QStringLiteral("msg"));
    msg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sbOK = new QPushButton(QStringLiteral("&Save message"), this);
    sbOK->setObjectName(QStringLiteral("sbOK"));
    spCancel = new QPushButton(QStringLiteral("&Close"), this);
    spCancel->setObjectName(QStringLiteral("spCancel"));
    sbOpenFile = new QPushButton(QStringLiteral("Open data file"), this);
    sbOpenFile->setObjectName(QStringLiteral("sbOpenFile"));
    sbOpenFile->hide();
    connect(sbOK, &QPushButton::clicked, this, [this] { sbOKClick(); });
    connect(spCancel, &QPushButton::clicked, this, [this] { spCancelClick(); });
    connect(sbOpenFile, &QPushButton::clicked, this, [this] { sbOpenFileClick(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(sbOpenFile);
    buttons->addStretch(1);
    buttons->addWidget(sbOK);
    buttons->addWidget(spCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(msg, 1);
    layout->addLayout(buttons);
    resize(480, 320);
}

void TfmMessages::sbOKClick()
{
    const QString file = QDir::current().filePath(QStringLiteral("msg.txt"));
    try {
        SaveBytesAtomically(file, msg->toPlainText().toUtf8());
    } catch (const Exception& e) {
        rpt::showErrorBox(this, windowTitle(), e.Message());
        return;
    }
    rpt::showBox(this, QMessageBox::Information, windowTitle(), QStringLiteral("Messages saved in msg.txt file..."));
}

void TfmMessages::sbOpenFileClick()
{
    if (!QFileInfo::exists(DataFileName) || !QDesktopServices::openUrl(QUrl::fromLocalFile(DataFileName)))
        rpt::showBox(this, QMessageBox::Critical, windowTitle(),
                     QStringLiteral("The Required Application not found to open file : ") + QFileInfo(DataFileName).fileName());
}
