// The messages window and the folder chooser, and the layout of the login form and the
// connection manager: every visible control lies inside its window, nothing is cut off. With
// RIVLET_SCREENSHOT_DIR set the two windows are also saved there as pictures to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "DialogDriver.h"
#include "TestSupport.h"
#include "UPassWord.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uManagenewform.h"
#include "uManage.h"
#include "uMessages.h"
#include "uOpenDir.h"

using namespace Qt::StringLiterals;
using testsupport::TempDir;

namespace {

// The visible controls of window that reach outside it (or outside their own parent).
QStringList cutOff(const QWidget& window)
{
    QStringList out;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window) || w->isWindow() || !w->parentWidget()) continue;
        const QRect inParent = w->geometry();
        if (!w->parentWidget()->rect().contains(inParent))
            out << w->objectName() + u'(' + QString::fromLatin1(w->metaObject()->className()) + u')';
    }
    return out;
}

void saveShot(QWidget& w, const QString& name)
{
    const QString folder = qEnvironmentVariable("RIVLET_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    EXPECT_TRUE(w.grab().save(QDir(folder).filePath(name)));
}

}  // namespace

TEST(SmallDialogs, MessagesAreSavedToMsgTxt)
{
    TempDir dir;
    testsupport::CurrentDirScope cwd(dir.path());
    TfmMessages m;
    DialogDriver driver;
    for (const char* text : {"first run\nwith two lines", "second"}) {
        m.msg->setPlainText(QString::fromLatin1(text));
        m.sbOK->click();
        EXPECT_EQ(driver.last(), "Messages saved in msg.txt file...");
        EXPECT_EQ(dir.read(u"msg.txt"_s), QByteArray(text));   // replaced, not appended
    }
    EXPECT_FALSE(m.sbOpenFile->isVisibleTo(&m));
    m.DataFileName = dir.file(u"no/such/file.csv"_s);
    m.sbOpenFileClick();
    EXPECT_EQ(driver.last(), "The Required Application not found to open file : file.csv");
}

TEST(SmallDialogs, FolderChooserAcceptsOnlyAnExistingFolder)
{
    TempDir dir;
    QDir(dir.path()).mkpath(u"sub"_s);
    TfmOpenDir d;
    d.show();
    DialogDriver driver;
    d.edDirName->setText(dir.file(u"missing"_s));
    d.sbOK->click();
    EXPECT_EQ(driver.last(), "Invalid Path");
    EXPECT_TRUE(d.isVisible());
    d.edDirName->setText(dir.file(u"sub"_s));
    d.sbOK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(QDir(d.edDirName->text()), QDir(dir.file(u"sub"_s)));
    d.SetDirectory(dir.path());   // the tree moves the path edit along
    EXPECT_EQ(QDir(d.edDirName->text()), QDir(dir.path()));
}

TEST(SmallDialogs, LoginFormAndConnectionManagerFitTheirWindows)
{
    TempDir dir;
    testsupport::CurrentDirScope cwd(dir.path());
    dir.write(u"mvapps.xml"_s, "<connections><demo><db>Postgre</db><dbcon>localhost:5432</dbcon><dbuser>app\\demo"
                               "</dbuser></demo><sales><db>MS SQL</db><version>2012</version></sales></connections>");
    dir.write(u"mvprops.xml"_s, "<root><lastlogin>demo</lastlogin><lastusername>ann</lastusername></root>");
    TDBManager dbm;
    dbm.gf->StartPath = dir.path();
    dbm.gf->exeverno = u"11.0.0.0"_s;

    TFPassWord login(&dbm);
    login.show();
    EXPECT_EQ(cutOff(login), QStringList());
    EXPECT_EQ(login.size(), QSize(615, 427));
    saveShot(login, u"login.png"_s);

    TfmManagenew manager;
    manager.dbm = &dbm;
    manager.SelAppName = u"sales"_s;
    manager.show();
    ASSERT_NE(manager.mn, nullptr);
    EXPECT_EQ(cutOff(manager), QStringList());
    // The frame's own minimum fits the dialog, so no row of the settings panel is squeezed away.
    EXPECT_LE(manager.mn->minimumSizeHint().width(), manager.width());
    EXPECT_LE(manager.mn->minimumSizeHint().height(), manager.height());
    saveShot(manager, u"manager.png"_s);
}
