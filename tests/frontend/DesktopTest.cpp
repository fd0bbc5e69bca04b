// The desktop as a user meets it, without a server: the business layer's messages reach a Qt
// dialog in the interactive program and stay silent in an unattended run, and the windows open
// at a sensible size and place and keep the place the user gave them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <memory>

#include "DialogDriver.h"
#include "QtUiServices.h"
#include "RunPlan.h"
#include "TestSupport.h"
#include "UPassWord.h"
#include "WindowPlacement.h"
#include "uChangepassword.h"
#include "uConnect.h"
#include "uRivlet.h"

using namespace Qt::StringLiterals;
using testsupport::TempDir;

namespace {

// Puts the non-interactive services back, whatever a test installed.
struct UiRestorer {
    ~UiRestorer()
    {
        SetUi(std::make_unique<NonInteractiveUi>());
        ClearPendingQuit();   // a terminate request of the dialogs' services ends the loop once
    }
};

QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

}  // namespace

// A connections file that cannot be read is reported by the connection registry (common layer)
// through the UI services, naming the file: the desktop program shows it in an error box, an
// unattended run only records it, and a run without a display never gets the dialogs.
TEST(DesktopUi, BusinessLayerMessagesReachADialogOnlyInTheDesktopProgram)
{
    TempDir dir;
    dir.write(u"mvapps.xml"_s, "<connections><demo>");   // cut short
    UiRestorer restore;
    const struct {
        const char* arg;
        bool display;
        bool dialog;
    } cases[] = {
        {"", true, true},                                            // the login
        {"trace=true", true, true},                                  // the project panel
        {"project=demo", true, true},                                // the workbench
        {"project=demo,report=inv,mode=define", true, true},         // the designer
        {"project=demo,report=inv", true, true},                     // a preview
        {"project=demo,report=inv,output=preview", true, true},
        {"project=demo,report=inv,output=pdf", true, false},         // unattended runs
        {"project=demo,report=inv,mode=run,output=print", true, false},
        {"project=demo,report=inv,output=emailpdf", true, false},
        {"project=demo,source=pending", true, false},                // a bulk run
        {"project=demo,report=inv,mode=preview,output=fax", true, false},   // refused: stderr only
        {"", false, false},                                          // nothing to show on
    };
    const QString said = u"The connections file "_s + QDir::toNativeSeparators(dir.file(u"mvapps.xml"_s)) + u" cannot be read: "_s;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.arg) + (c.display ? "" : " (no display)"));
        EXPECT_EQ(InstallUiServices(ReadRunPlan(QString::fromLatin1(c.arg)), c.display), c.dialog);
        DialogDriver driver;
        TPConnect registry(dir.path(), false);
        EXPECT_EQ(registry.xml, nullptr);
        EXPECT_TRUE(Ui().TerminateRequested());
        if (c.dialog) {
            ASSERT_EQ(driver.boxes.size(), 1);
            EXPECT_EQ(driver.boxes[0].icon, QMessageBox::Critical);
            EXPECT_TRUE(driver.boxes[0].text.startsWith(said)) << driver.boxes[0].text.toStdString();
            EXPECT_GT(driver.boxes[0].text.size(), said.size());   // and why
        } else {
            EXPECT_TRUE(driver.boxes.isEmpty());
            auto* silent = dynamic_cast<NonInteractiveUi*>(&Ui());
            ASSERT_NE(silent, nullptr);
            ASSERT_EQ(silent->Shown().size(), 1);   // written to the sink, nobody asked
            EXPECT_TRUE(silent->Shown()[0].startsWith(said)) << silent->Shown()[0].toStdString();
        }
    }
}

// The dialogs' services ask and wait for the answer: a Retry/Abort prompt takes the button the
// user presses and a question its default, where the non-interactive services answer alone.
TEST(DesktopUi, DialogServicesTakeTheUsersAnswer)
{
    UiRestorer restore;
    ASSERT_TRUE(InstallUiServices(ReadRunPlan(QString()), true));
    DialogDriver driver;
    driver.answers = {QMessageBox::Abort};
    EXPECT_EQ(Ui().RetryAbort(u"DataBase Connection lost due to Network problem."_s), UiAnswer::Abort);
    EXPECT_FALSE(Ui().Confirm(u"Drop the table?"_s));          // No is the default
    EXPECT_TRUE(Ui().Confirm(u"Create the table?"_s, true));
    driver.inputs = {u"typed"_s};
    QString value = u"default"_s;
    EXPECT_TRUE(Ui().InputBox(u"Name"_s, u"Enter a name"_s, value));
    EXPECT_EQ(value, u"typed");
    EXPECT_EQ(driver.texts(), (QStringList{u"DataBase Connection lost due to Network problem."_s, u"Drop the table?"_s,
                                           u"Create the table?"_s}));
}

// The login form and the change-password dialog stand centred on the desktop at their sizes;
// the dialog grows by the line that says why it opens.
TEST(DesktopGeometry, LoginAndChangePasswordOpenCentred)
{
    TempDir dir;
    testsupport::CurrentDirScope cwd(dir.path());
    const QRect area = screenArea();
    TFPassWord login(nullptr);
    EXPECT_EQ(login.size(), QSize(615, 427));
    EXPECT_LE((login.geometry().center() - area.center()).manhattanLength(), 2);

    Tfmchangepwd plain(&login), why(&login);
    why.reason = u"Your password has expired: it was set 31 days ago, and passwords must be changed every 30 days."_s;
    for (Tfmchangepwd* d : {&plain, &why}) d->ArrangeForShow();
    EXPECT_EQ(plain.size(), QSize(357, 161));
    EXPECT_TRUE(plain.lblreason->isHidden());
    EXPECT_EQ(why.width(), 357);
    EXPECT_GT(why.height(), 161 + why.lblreason->fontMetrics().height());   // two lines at least
    EXPECT_EQ(why.lblreason->text(), why.reason);
    for (Tfmchangepwd* d : {&plain, &why}) EXPECT_LE((d->geometry().center() - area.center()).manhattanLength(), 2);
}

// The workbench opens centred at its default size the first time, where the user left it every
// time after (the place is kept in mvprops.xml), and a place that no screen shows any more is
// brought back onto the screen.
TEST(DesktopGeometry, WorkbenchKeepsThePlaceTheUserGaveIt)
{
    TempDir dir;
    dir.write(u"mvprops.xml"_s, "<root/>");
    testsupport::CurrentDirScope cwd(dir.path());
    const QRect area = screenArea();
    auto open = [&] {
        auto w = std::make_unique<TfmRivlet>(QStringList{u"rivlet"_s, u"trace=false"_s}, dir.path());
        w->HasDisplay = true;   // the project panel road
        w->FormShow();   // the project panel: no connection, the window shows
        return w;
    };
    {
        auto w = open();
        ASSERT_TRUE(w->isVisible());
        EXPECT_LE((w->geometry().center() - area.center()).manhattanLength(), 2);
        EXPECT_TRUE(area.contains(w->geometry()));
        EXPECT_GE(w->width(), 500);
        w->setGeometry(area.left() + 20, area.top() + 30, 520, 400);
        QCloseEvent close;   // what closing the window runs, without ending the test's event loop
        QApplication::sendEvent(w.get(), &close);
        w->hide();
    }
    EXPECT_TRUE(dir.read(u"mvprops.xml"_s).contains("<workbenchwindow>"));
    {
        auto w = open();
        EXPECT_EQ(w->geometry(), QRect(area.left() + 20, area.top() + 30, 520, 400));
        w->hide();
    }
    // A place left on a screen that is gone, and one larger than the screen.
    for (const QString& stored : {u"5000,4000,520,400"_s, u"-10,-10,9000,9000"_s}) {
        SCOPED_TRACE(stored.toStdString());
        dir.write(u"mvprops.xml"_s, "<root><workbenchwindow>" + stored.toUtf8() + "</workbenchwindow></root>");
        auto w = open();
        // No larger than the screen, and on it (the platform may shift it by its frame).
        const QRect g = w->geometry(), on = area.intersected(g);
        EXPECT_LE(g.width(), area.width());
        EXPECT_LE(g.height(), area.height());
        EXPECT_GE(on.width(), g.width() - 8);
        EXPECT_GE(on.height(), g.height() - 8);
        w->hide();
    }
}

// The text the settings keep: read back exactly, and anything else is no place.
TEST(DesktopGeometry, PlacementTexts)
{
    QRect g;
    bool max = false;
    ASSERT_TRUE(rpt::parsePlacement(u"10,-20,640,480"_s, g, max));
    EXPECT_EQ(g, QRect(10, -20, 640, 480));
    EXPECT_FALSE(max);
    ASSERT_TRUE(rpt::parsePlacement(u" 1, 2, 3, 4, max "_s, g, max));
    EXPECT_TRUE(max);
    for (const char* bad : {"", "1,2,3", "1,2,0,4", "1,2,3,4,min", "a,b,c,d", "1,2,3,4,5,6"})
        EXPECT_FALSE(rpt::parsePlacement(QString::fromLatin1(bad), g, max)) << bad;
}
