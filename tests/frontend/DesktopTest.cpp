// The desktop as a user meets it, without a server: the business layer's messages reach a Qt
// dialog in the interactive program and stay silent in an unattended run, and the windows open
// at a sensible size and place and keep the place the user gave them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <functional>
#include <memory>

#include "DialogDriver.h"
#include "MessageBoxes.h"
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

// A failure's box says what is wrong in the user's words; the server's or driver's own text goes
// to the trace as one line (its line breaks and tabs as blanks) and behind the box's details.
// The errors as the drivers and the program write them.
TEST(DesktopBoxes, FailuresSayWhatIsWrongAndTraceTheDriversText)
{
    const struct {
        const char* error;
        const char* what;       // what the caller was doing
        const char* sentence;   // the box's text
        const char* traced;     // part of the trace line; null: nothing but the sentence to trace
    } cases[] = {
        {"MemoTitle: 'abc' is not a valid number for custid: ERROR:  invalid input syntax for type integer: \"abc\"\n"
         "LINE 1: EXECUTE qpsqlpstmt_2 ('abc')\n                              ^\n(22P02)",
         nullptr, "MemoTitle: 'abc' is not a valid number for custid.", "LINE 1: EXECUTE qpsqlpstmt_2 ('abc') ^ (22P02)"},
        // The object where the engine stopped leads the sentence, also before the driver's words alone.
        {"Memo3: Unknown field \"amout\" in dataset \"Moves\"", nullptr, "Memo3: Unknown field \"amout\" in dataset \"Moves\".", nullptr},
        {"Total: ERROR:  division by zero", nullptr, "Total: the database refused it.", "ERROR: division by zero"},
        {"Cannot connect to the database of project demo: connection to server at \"127.0.0.1\", port 1 failed: "
         "Connection refused\n\tIs the server running on that host and accepting TCP/IP connections?",
         nullptr, "Cannot connect to the database of project demo: the database server does not answer.",
         "failed: Connection refused Is the server running"},
        {"Cannot connect to the database of project demo: connection to server at \"127.0.0.1\", port 5432 failed: "
         "FATAL:  password authentication failed for user \"rivlet\"",
         nullptr, "Cannot connect to the database of project demo: the database refused the user name or password of the connection.",
         "password authentication failed for user"},
        {"Cannot connect to the database of project shop: Access denied for user 'shop'@'localhost' (using password: YES)",
         nullptr, "Cannot connect to the database of project shop: the database refused the user name or password of the connection.",
         "Access denied for user 'shop'"},
        {"The report was not saved: ERROR:  relation \"molvarreports\" does not exist\nLINE 1: insert into molvarreports",
         nullptr, "The report was not saved: the table molvarreports does not exist in the database.", "LINE 1: insert"},
        {"ERROR:  division by zero", "The report could not be prepared", "The report could not be prepared: the database refused it.",
         "ERROR: division by zero"},
        {"QPSQL: Unable to create query", nullptr, "The database refused the request.", "QPSQL: Unable to create query"},
        {"ERROR:  relation \"molvarreports\" does not exist", "The report was not saved",
         "The report was not saved: the table molvarreports does not exist in the database.", "relation"},
        {"FATAL:  password authentication failed for user \"x\"", nullptr,
         "The database refused the user name or password of the connection.", "FATAL: password"},
        {"The stored layout of report 'cut' is damaged: its compressed data end before the layout does", "Anything",
         "The stored layout of report 'cut' is damaged: its compressed data end before the layout does.", nullptr},
        {"Warning: dialog pages are not shown", nullptr, "Warning: dialog pages are not shown.", nullptr},
        // The compression library's own words stay behind the details.
        {"The stored layout of report 'plain' is damaged: Invalid compressed data: incorrect header check", nullptr,
         "The stored layout of report 'plain' is damaged: its compressed data cannot be unpacked.", "incorrect header check"},
        // A sentence begins with a capital and ends with a full stop, whoever wrote it.
        {"no report named x is stored for this project", nullptr, "No report named x is stored for this project.", nullptr},
        {"Do you want it?", nullptr, "Do you want it?", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const QString error = QString::fromUtf8(c.error);
        QStringList traced;
        DialogDriver driver;
        rpt::showErrorBox(nullptr, u"Rivlet"_s, error, [&traced](const QString& line) { traced << line; },
                          c.what ? QString::fromLatin1(c.what) : QString());
        ASSERT_EQ(driver.boxes.size(), 1);
        EXPECT_EQ(driver.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(driver.boxes[0].text, QString::fromUtf8(c.sentence));
        ASSERT_EQ(traced.size(), 1);
        EXPECT_FALSE(traced[0].contains(u'\n') || traced[0].contains(u'\t')) << traced[0].toStdString();
        if (c.traced) {
            EXPECT_TRUE(traced[0].contains(QString::fromUtf8(c.traced))) << traced[0].toStdString();
            EXPECT_EQ(driver.boxes[0].details, error.trimmed());
        } else {
            EXPECT_TRUE(driver.boxes[0].details.isEmpty());
        }
    }
}

// Every box stands centred on the window it belongs to when that window is in sight, and on the
// screen when it is not (the hidden main window of a preview run, a minimised window, none):
// never at the screen's corner over a window nobody sees. The business layer's boxes too.
TEST(DesktopBoxes, BoxesStandCentredOnTheirWindowOrOnTheScreen)
{
    UiRestorer restore;
    const QRect area = screenArea();
    QWidget shown;
    shown.setGeometry(area.left() + 30, area.top() + 40, 420, 300);
    shown.show();
    QWidget field(&shown);   // a box raised from a field stands on the field's window
    QWidget hidden;   // as the main window of a run that shows only its preview
    hidden.setGeometry(0, 0, 640, 480);
    QWidget minimised;
    minimised.setGeometry(area.left() + 10, area.top() + 10, 300, 200);
    minimised.showMinimized();
    ASSERT_TRUE(InstallUiServices(ReadRunPlan(QString()), true));
    const struct {
        const char* name;
        std::function<void()> show;
        QPoint centre;
    } cases[] = {
        {"over a shown window", [&] { rpt::showBox(&shown, QMessageBox::Information, u"t"_s, u"Saved."_s); }, shown.geometry().center()},
        {"error over a shown window's child",
         [&] { rpt::showErrorBox(&field, u"t"_s, u"Failed"_s); },
         shown.geometry().center()},
        {"over a hidden window", [&] { rpt::showErrorBox(&hidden, u"t"_s, u"ERROR:  boom"_s); }, area.center()},
        {"over a minimised window", [&] { rpt::showBox(&minimised, QMessageBox::Question, u"t"_s, u"Sure?"_s); }, area.center()},
        {"without a window", [&] { rpt::showBox(nullptr, QMessageBox::Warning, u"t"_s, u"Careful."_s); }, area.center()},
        {"the business layer's error", [] { Ui().ShowError(u"The connections file cannot be read"_s); }, area.center()},
    };
    shown.hide();   // the business layer's box: no window of the program in sight
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (QString::fromLatin1(c.name).contains(u"shown window")) shown.show();
        DialogDriver driver;
        c.show();
        ASSERT_EQ(driver.boxes.size(), 1);
        const QRect frame = driver.boxes[0].frame;
        EXPECT_LE((frame.center() - c.centre).manhattanLength(), 4)
            << frame.center().x() << "," << frame.center().y() << " not " << c.centre.x() << "," << c.centre.y();
        EXPECT_TRUE(area.contains(frame));
        shown.hide();
    }
}
