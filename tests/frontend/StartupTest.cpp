// The main window's start-up without a server: the local settings of "mvprops.xml", the road of
// an argument that names no project (the project panel), the trace lines and the logout.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QScreen>
#include <QLineEdit>
#include <QListWidget>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "DemoProject.h"
#include "DialogDriver.h"
#include "designer/DesignerWindow.h"
#include "preview/PreviewWindow.h"
#include "preview/ProgressWindow.h"
#include "UPassWord.h"
#include "RtlExceptions.h"
#include "RtlFormat.h"
#include "TestSupport.h"
#include "uDBManager.h"
#include "uGeneralFunctions.h"
#include "uRivlet.h"

using testsupport::TempDir;

namespace {

// A start folder of its own: the current folder holds "mvapps.xml" with two connections and is
// also the program folder, where "mvprops.xml" is read and "Rivletlog.txt" written.
class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = QDir::currentPath();
        dir.write(QStringLiteral("mvapps.xml"), "<connections><demo/><other><driver>bad</driver></other></connections>");
        dir.write(QStringLiteral("mvprops.xml"), "<root/>");
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
    }
    void TearDown() override { QDir::setCurrent(saved); }

    std::unique_ptr<TfmRivlet> window(const char* arg)
    {
        QStringList args{QStringLiteral("rivlet")};
        if (arg) args << QString::fromLatin1(arg);
        return std::make_unique<TfmRivlet>(args, dir.path());
    }

    QStringList traceLines() const
    {
        return QString::fromUtf8(dir.read(QStringLiteral("Rivletlog.txt"))).split(u'\n', Qt::SkipEmptyParts);
    }

    TempDir dir;
    QString saved;
};

// Runs action, answering the message box it shows with button; returns the box's text (empty
// when no box was shown).
QString answerBox(QMessageBox::StandardButton button, const std::function<void()>& action)
{
    QString text;
    QTimer timer;   // goes with this call when no box was shown
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&text, button] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->button(button)->click();
        }
    });
    timer.start(0);
    action();
    return text;
}

}  // namespace

TEST_F(Startup, LocalSettingsOfMvprops)
{
    const struct {
        const char* xml;
        bool localDb, below9x;
        const char* orderby;
        int pagesize;
    } cases[] = {
        {"", false, false, "modifiedon ", 500},
        {"<root><lds>TRUE</lds><isbelow9x>t</isbelow9x><orderby>caption desc</orderby><pagesize>20</pagesize></root>",
         true, true, "caption desc", 20},
        {"<root><lds>yes</lds><isbelow9x>1</isbelow9x><orderby></orderby></root>", false, false, "modifiedon ", 500},
        {"<root><connectcloud>True</connectcloud><pagesize>0</pagesize></root>", true, false, "modifiedon ", 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        dir.write(QStringLiteral("mvprops.xml"), c.xml);
        auto w = window("trace=true");
        w->ReadPropsXml();
        const TGeneralFunctions* gf = w->dbm()->gf;
        EXPECT_EQ(gf->MvrLocalDB, c.localDb);
        EXPECT_EQ(gf->IsGetStruct, c.localDb);
        EXPECT_EQ(gf->bIsBelow9x, c.below9x);
        EXPECT_EQ(gf->listvieworderby, QString::fromLatin1(c.orderby));
        EXPECT_EQ(gf->pagination_pagesize, c.pagesize);
    }

    dir.write(QStringLiteral("mvprops.xml"), R"(<root getfrom="db" setto="file"/>)");
    auto w = window("trace=true");
    w->ReadPropsXml();
    EXPECT_EQ(w->dbm()->gf->structGetFrom, "db");
    EXPECT_EQ(w->dbm()->gf->structSetTo, "file");

    dir.write(QStringLiteral("mvprops.xml"), "<root><pagesize>big</pagesize></root>");
    EXPECT_THROW(w->ReadPropsXml(), EConvertError);
    QFile::remove(dir.file(QStringLiteral("mvprops.xml")));
    EXPECT_THROW(w->ReadPropsXml(), Exception);
}

// An argument that names no project among its leading pairs connects nothing: the window shows
// the project panel with the connections of "mvapps.xml" and no choice made, and the connect
// button asks for one.
TEST_F(Startup, AnArgumentWithoutAProjectShowsTheProjectPanel)
{
    TFormatSettings fs = FormatSettings;
    fs.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    ScopedFormatSettings scoped(fs);
    for (const char* arg : {"trace=true", "report=x,,custid=7"}) {
        SCOPED_TRACE(arg);
        auto w = window(arg);
        w->HasDisplay = true;
        w->FormShow();
        EXPECT_FALSE(w->TerminateRequested);
        EXPECT_EQ(w->dbm()->Connection, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->findChild<QWidget*>(QStringLiteral("ProjectPanel"))->isVisible());
        auto* cbApp = w->findChild<QComboBox*>(QStringLiteral("cbApp"));
        ASSERT_EQ(cbApp->count(), 2);
        EXPECT_EQ(cbApp->itemText(0), "demo");
        EXPECT_EQ(cbApp->itemText(1), "other");
        EXPECT_EQ(cbApp->currentText(), "");
        EXPECT_EQ(answerBox(QMessageBox::Ok, [&] { w->sbtngoClick(); }), "Should Select Project name");
        EXPECT_EQ(w->dbm()->Connection, nullptr);
    }
    // A connection that fails is shown in an error box and the window stays open for another choice.
    {
        auto w = window("custid=7");
        w->HasDisplay = true;
        w->FormShow();
        w->findChild<QComboBox*>(QStringLiteral("cbApp"))->setCurrentIndex(1);
        const QString shown = answerBox(QMessageBox::Ok, [&] { w->sbtngoClick(); });
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_EQ(w->dbm()->Connection, nullptr);   // the failed connection is not kept
        EXPECT_FALSE(w->TerminateRequested);
        EXPECT_TRUE(w->isVisible());
    }
    // Only trace=true asked for tracing: its two lines, each after the date, the time and two blanks.
    const QStringList lines = traceLines();
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  "));
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(lines[0].mid(21), "Get parameters for connecting app");
    EXPECT_EQ(lines[1].mid(21), "Parameters :trace=true");
}

// Where no window can be seen, a command line without a project ends the run with the reason
// instead of waiting for a choice; one that names its project after other pairs connects it.
TEST_F(Startup, WithoutADisplayACommandLineWithoutAProjectEndsTheRun)
{
    for (const char* arg : {",,,,", "trace=true", "custid=7,report=x", "project=,custid=7"}) {
        SCOPED_TRACE(arg);
        auto w = window(arg);
        ASSERT_FALSE(w->HasDisplay);   // the tests draw off screen
        w->FormShow();
        EXPECT_TRUE(w->TerminateRequested);
        EXPECT_EQ(w->ExitCode, 1);
        EXPECT_TRUE(w->Errstr.startsWith(QStringLiteral("The command line names no project"))) << w->Errstr.toStdString();
        EXPECT_EQ(w->dbm()->Connection, nullptr);
    }
    auto w = window("custid=7,project=other");
    w->FormShow();
    EXPECT_TRUE(w->TerminateRequested);
    // The project was read and tried: its connection fails for its own reason.
    EXPECT_FALSE(w->Errstr.contains(QStringLiteral("names no project"))) << w->Errstr.toStdString();
    EXPECT_FALSE(w->Errstr.isEmpty());
}

// Without an argument the login form is shown; closing it ends the program without a
// connection and without a trace file. Without a display the run ends at once with the reason.
TEST_F(Startup, NoArgumentShowsTheLoginFormAndClosingItEnds)
{
    auto blind = window(nullptr);
    blind->FormShow();
    EXPECT_TRUE(blind->TerminateRequested);
    EXPECT_EQ(blind->ExitCode, 1);
    EXPECT_TRUE(blind->Errstr.startsWith(QStringLiteral("The login form needs a display"))) << blind->Errstr.toStdString();
    EXPECT_FALSE(blind->isVisible());

    auto w = window(nullptr);
    w->HasDisplay = true;   // the login road
    DialogDriver driver;
    QString shown;
    driver.onDialog = [&shown](QDialog* d) {
        auto* login = qobject_cast<TFPassWord*>(d);
        if (!login) return d->reject();
        shown = login->cbApp->itemText(0) + u',' + login->cbApp->itemText(1);
        EXPECT_FALSE(login->cblang->isVisible());
        login->pngsbtnClose->click();
    };
    w->FormShow();
    EXPECT_EQ(shown, "demo,other");
    EXPECT_TRUE(w->TerminateRequested);
    EXPECT_EQ(w->ExitCode, 0);
    EXPECT_TRUE(w->dbm()->gf->AppTerminate);
    EXPECT_EQ(w->dbm()->Connection, nullptr);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("Rivletlog.txt"))));
    ClearPendingQuit();   // the program end asked for above must not end the next tests' boxes
}

TEST_F(Startup, LogoutAnsweredNoKeepsTheSessionYesStartsAgain)
{
    auto w = window("trace=true");
    w->HasDisplay = true;   // the project panel road
    w->FormShow();
    w->dbm()->ErrorStr = QStringLiteral("this session");
    EXPECT_EQ(answerBox(QMessageBox::No, [&] { w->imgLogOutClick(); }), "Do you really want to Exit? ");
    EXPECT_EQ(w->dbm()->ErrorStr, "this session");
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(traceLines().size(), 2);

    EXPECT_EQ(answerBox(QMessageBox::Yes, [&] { w->imgLogOutClick(); }), "Do you really want to Exit? ");
    EXPECT_EQ(w->dbm()->ErrorStr, "");   // a new session
    EXPECT_TRUE(w->dbm()->gf->bIsRivlet);
    // The start-up road ran again: the command line was read anew and the panel is shown.
    EXPECT_EQ(traceLines().size(), 4);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->findChild<QWidget*>(QStringLiteral("ProjectPanel"))->isVisible());
}

// A project named without a report connects without a login and stays in the workbench: the
// project panel hidden, the Molvar forms listed and the reports of the transid option shown. The
// project panel connects a project chosen after one that failed.
TEST_F(Startup, AProjectNamedOrChosenWithoutAReportStaysInTheWorkbench)
{
    RIVLET_NEED_SERVER(testsupport::postgresServer());
    demo::postgresProject(dir.path(), QStringLiteral("fe_startup_pg"), 5);
    demo::storeLayouts(dir.path(), QStringLiteral("demo"));

    auto w = window("project=Demo,transid=SALES");
    w->HasDisplay = true;   // the workbench road
    w->FormShow();
    EXPECT_FALSE(w->TerminateRequested);
    EXPECT_TRUE(w->pflag);
    EXPECT_NE(w->dbm()->Connection, nullptr);
    EXPECT_EQ(w->fastpath, dir.file(QStringLiteral("reports/demo/")));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->findChild<QWidget*>(QStringLiteral("ProjectPanel"))->isVisible());
    EXPECT_TRUE(w->findChild<QWidget*>(QStringLiteral("pnlmolvarcaption"))->isVisible());
    auto* forms = w->findChild<QComboBox*>(QStringLiteral("cbomolvarforms"));
    ASSERT_EQ(forms->count(), 2);
    EXPECT_EQ(forms->itemText(0), "Sales invoice(sales)");
    auto* reports = w->findChild<QListWidget*>(QStringLiteral("lbxReportName"));
    ASSERT_EQ(reports->count(), 2);
    EXPECT_EQ(reports->item(0)->text(), "customers");
    EXPECT_EQ(reports->item(1)->text(), "invoice");

    // The same project chosen in the project panel after a connection that failed: connected and
    // listed, but not as named on the command line (its reports live in the common report folder).
    QByteArray apps = dir.read(QStringLiteral("mvapps.xml"));
    apps.replace("</connections>", "<broken><driver>bad</driver></broken></connections>");
    dir.write(QStringLiteral("mvapps.xml"), apps);
    auto p = window("custid=7");
    p->HasDisplay = true;   // the project panel road
    p->FormShow();
    auto* cbApp = p->findChild<QComboBox*>(QStringLiteral("cbApp"));
    ASSERT_EQ(cbApp->count(), 2);
    cbApp->setCurrentIndex(1);
    EXPECT_NE(answerBox(QMessageBox::Ok, [&] { p->sbtngoClick(); }), "");
    cbApp->setCurrentIndex(0);
    EXPECT_EQ(answerBox(QMessageBox::Ok, [&] { p->sbtngoClick(); }), "");
    EXPECT_NE(p->dbm()->Connection, nullptr);
    EXPECT_FALSE(p->pflag);
    EXPECT_FALSE(p->TerminateRequested);
    EXPECT_EQ(p->fastpath, dir.file(QStringLiteral("reports/")));
    EXPECT_EQ(p->exportpath, dir.file(QStringLiteral("reports/demo/")));   // exports go where the command line's do
    EXPECT_EQ(p->findChild<QComboBox*>(QStringLiteral("cbomolvarforms"))->count(), 2);
}

namespace {

// The statements of an SQL file of the fixtures, run one by one (comment lines left out).
void runSqlFixture(const demo::Server& server, const QString& file)
{
    QFile f(testsupport::fixturePath(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    QStringList lines;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n'))
        if (!line.trimmed().startsWith(QStringLiteral("--"))) lines << line;
    auto c = demo::connect(server);
    for (const QString& statement : lines.join(u'\n').split(u';'))
        if (!statement.trimmed().isEmpty()) c->ExecDirect(statement);
}

// Answers the login form with user and password; the driver answers the boxes it shows.
void logInWith(DialogDriver& driver, const QString& user, const QString& password)
{
    driver.onDialog = [user, password](QDialog* d) {
        auto* login = qobject_cast<TFPassWord*>(d);
        if (!login) return d->reject();
        login->EditUserName->setText(user);
        login->EditUserPassword->setText(password);
        // Clicked from the form's own loop, so that the driver answers the box it may show.
        QTimer::singleShot(0, login, [login] { login->BitBtn1->click(); });
    };
}

}  // namespace

// The demo project's user logs in with the demo's own login tables and reaches the workbench:
// the forms listed, the reports of the chosen form, and the designer on the one selected.
TEST_F(Startup, TheDemoUserLogsInAndReachesTheWorkbench)
{
    RIVLET_NEED_SERVER(testsupport::postgresServer());
    const demo::Server server = demo::postgresProject(dir.path(), QStringLiteral("fe_demo_login_pg"), 5);
    runSqlFixture(server, QStringLiteral("frontend/demo-login.sql"));
    demo::storeLayouts(dir.path(), QStringLiteral("demo"));

    auto w = window(nullptr);
    w->HasDisplay = true;
    DialogDriver driver;
    logInWith(driver, QStringLiteral("demo"), QStringLiteral("demo"));
    w->FormShow();
    EXPECT_TRUE(driver.boxes.isEmpty()) << driver.last().toStdString();
    EXPECT_FALSE(w->TerminateRequested);
    EXPECT_EQ(w->ExitCode, 0);
    EXPECT_EQ(w->dbm()->gf->username, "demo");
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->findChild<QWidget*>(QStringLiteral("pnlmolvarcaption"))->isVisible());
    auto* forms = w->findChild<QComboBox*>(QStringLiteral("cbomolvarforms"));
    ASSERT_EQ(forms->count(), 2);
    w->SelectMolvarForm(forms->itemText(forms->findText(QStringLiteral("Sales invoice(sales)"))));
    auto* reports = w->findChild<QListWidget*>(QStringLiteral("lbxReportName"));
    const QList<QListWidgetItem*> invoice = reports->findItems(QStringLiteral("invoice"), Qt::MatchExactly);
    ASSERT_EQ(invoice.size(), 1);
    reports->setCurrentItem(invoice[0]);

    // An export from either preview proposes the project's folder under reports, where the
    // command line writes its files.
    const rpt::OutputFormat& pdf = *rpt::findOutputFormat(u"pdf");
    const QString proposed = dir.file(QStringLiteral("reports/demo/invoice.pdf"));
    w->lbxReportNameDblClick();
    auto* preview = w->findChild<rpt::PreviewWindow*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->proposedFile(pdf), proposed);
    delete preview;
    QString designed, designerProposed;
    driver.onDialog = [&](QDialog* d) {
        if (auto* dw = qobject_cast<rpt::DesignerWindow*>(d)) {
            designed = dw->windowTitle();
            dw->preview();
            if (auto* p = dw->findChild<rpt::PreviewWindow*>()) {
                designerProposed = p->proposedFile(pdf);
                delete p;
            }
        }
        d->reject();
    };
    w->sbtneditClick();
    EXPECT_EQ(designed, "Report designer - invoice");
    EXPECT_EQ(designerProposed, proposed);
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("reports/demo"))).exists());
    ClearPendingQuit();
}

// A login or a command line that cannot reach its project says what failed in plain words, in a
// box centred on the screen (no window of the program is in sight yet); the driver's own text
// goes to the trace as one line (its line breaks and tab as blanks), and the run's error on
// stderr is the same sentence with the whole text on a details line under it (as the trace has it). A refused login returns to the login form (closed there, the program
// ends as a closed login does); a command line ends with a failure status.
TEST_F(Startup, AFailedConnectionOrLoginSaysWhatFailedInPlainWords)
{
    RIVLET_NEED_SERVER(testsupport::postgresServer());
    const demo::Server server = demo::postgresProject(dir.path(), QStringLiteral("fe_startup_nologin_pg"), 1);   // no login tables
    demo::Server gone = server;
    gone.db.port = 1;
    const QString noAnswer = QStringLiteral("Cannot connect to the database of project demo: the database server does not answer.");

    const struct {
        const demo::Server* server;
        const char* arg;   // null: the login road
        QString sentence;
        const char* traced;   // what the trace line holds of the driver's text
    } cases[] = {
        {&gone, nullptr, noAnswer, "Connection refused Is the server running"},
        {&gone, "project=demo,report=invoice,mode=preview,trace=true", noAnswer, "Connection refused Is the server running"},
        {&server, nullptr,
         QStringLiteral("The project's user table mvusers is missing or cannot be read: the table mvusers does not exist in the database."),
         "relation \"mvusers\" does not exist"},
    };
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.arg ? c.arg : "<login>") + (c.server == &gone ? " (port 1)" : ""));
        demo::writeStartFolder(dir.path(), QStringLiteral("demo"), *c.server);
        dir.write(QStringLiteral("Rivletlog.txt"), QByteArray());
        QStringList traced;   // outlives the window, which traces while it goes
        auto w = window(c.arg);
        w->HasDisplay = true;
        DialogDriver driver;
        bool backAtTheForm = false;
        driver.onDialog = [&](QDialog* d) {
            auto* login = qobject_cast<TFPassWord*>(d);
            if (!login) return d->reject();
            login->EditUserName->setText(QStringLiteral("demo"));
            login->EditUserPassword->setText(QStringLiteral("demo"));
            w->dbm()->gf->DoDebug->Msg = [&traced](const QString& line) { traced << line; };
            QTimer::singleShot(0, login, [&backAtTheForm, login] {
                login->BitBtn1->click();   // the box is answered inside
                backAtTheForm = login->isVisible() && login->LoginResult == 0;
                login->pngsbtnClose->click();
            });
        };
        w->FormShow();
        ASSERT_EQ(driver.boxes.size(), 1) << driver.texts().join(u'|').toStdString();
        EXPECT_EQ(driver.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(driver.boxes[0].text, c.sentence);
        EXPECT_LE((driver.boxes[0].frame.center() - area.center()).manhattanLength(), 4);
        const QStringList lines = c.arg ? traceLines() : traced;
        const QString driverText = QString::fromLatin1(c.traced);
        EXPECT_FALSE(lines.filter(driverText).isEmpty()) << lines.join(u'\n').toStdString();
        if (c.arg) {
            EXPECT_TRUE(w->TerminateRequested);
            EXPECT_EQ(w->ExitCode, 1);
            EXPECT_TRUE(w->Errstr.startsWith(QStringLiteral("Cannot connect to the database of project demo: connection to server")))
                << w->Errstr.toStdString();
            EXPECT_TRUE(w->Errstr.contains(u'\t'));   // the driver's words as they came (stderr's details line has them)
        } else {
            EXPECT_TRUE(backAtTheForm);
            EXPECT_EQ(w->ExitCode, 0);
            EXPECT_TRUE(w->Errstr.isEmpty()) << w->Errstr.toStdString();
        }
        EXPECT_FALSE(w->isVisible());
        ClearPendingQuit();
    }
}

// A preview named on the command line shows the progress window and its Cancel while the report
// is prepared, as the workbench's preview does; Cancel ends the run as closing the preview would,
// with no box and no failure.
TEST_F(Startup, APreviewNamedOnTheCommandLineShowsItsProgressAndCancelEndsIt)
{
    RIVLET_NEED_SERVER(testsupport::postgresServer());
    demo::postgresProject(dir.path(), QStringLiteral("fe_startup_progress_pg"), 1);
    demo::storeLayouts(dir.path(), QStringLiteral("demo"));
    rpt::ProgressRun::setShowDelay(0);
    const auto restoreDelay = qScopeGuard([] { rpt::ProgressRun::setShowDelay(400); });
    auto w = window("project=demo,report=invoice,mode=preview");
    w->HasDisplay = true;
    DialogDriver driver;
    QString progress;
    driver.onDialog = [&progress](QDialog* d) {
        if (d->objectName() != QStringLiteral("runProgress")) return d->reject();
        progress = d->findChild<QLabel*>(QStringLiteral("progressText"))->text();
        d->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    };
    w->FormShow();
    EXPECT_TRUE(progress.startsWith(QStringLiteral("Preparing the report"))) << progress.toStdString();
    EXPECT_TRUE(driver.boxes.isEmpty()) << driver.texts().join(u'|').toStdString();
    EXPECT_EQ(w->findChild<rpt::PreviewWindow*>(), nullptr);
    EXPECT_TRUE(w->TerminateRequested);
    EXPECT_EQ(w->ExitCode, 0);
    ClearPendingQuit();
}

// A preview named on the command line that cannot be shown (a project the connections file does
// not hold, a report that is not stored, a stored layout that is no report) says why in a box
// where a display is, and the run ends with a failure status.
TEST_F(Startup, APreviewThatCannotRunSaysWhyInABox)
{
    RIVLET_NEED_SERVER(testsupport::postgresServer());
    demo::postgresProject(dir.path(), QStringLiteral("fe_startup_preview_pg"), 1);
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("src")));
    dir.write(QStringLiteral("src/broken.fr3"), "<TfrxReport><unclosed></TfrxReport>");
    demo::storeLayouts(dir.path(), QStringLiteral("demo"));
    demo::storeLayout(dir.path(), QStringLiteral("demo"), QStringLiteral("broken"), dir.file(QStringLiteral("src")));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

    const struct {
        const char* arg;
        const char* message;
    } cases[] = {
        {"project=nosuch,report=invoice,mode=preview", "There is no project named nosuch in mvapps.xml."},
        {"project=demo,report=nothere,mode=preview", "No report named nothere is stored for this project."},
        {"project=demo,report=broken,mode=preview", "The stored layout of report 'broken' is not a readable layout: "},
        // The server refuses the text: the box names the text that asked for the rows and the
        // parameter, the trace has the server's words.
        {"project=demo,report=invoice,mode=preview,custid=abc,trace=true", "MemoTitle: 'abc' is not a valid number for custid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        auto w = window(c.arg);
        w->HasDisplay = true;
        DialogDriver driver;
        // The run asks to end only once its box is answered: in the program an end asked for
        // before closes the box as soon as it opens.
        bool endAskedWhileShown = false;
        driver.onBox = [&](QMessageBox*) { endAskedWhileShown = endAskedWhileShown || w->TerminateRequested; };
        w->FormShow();
        ASSERT_EQ(driver.boxes.size(), 1) << driver.texts().join(u'|').toStdString();
        EXPECT_EQ(driver.boxes[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(driver.boxes[0].text.startsWith(QString::fromLatin1(c.message))) << driver.boxes[0].text.toStdString();
        // The window of the run is never shown: the box stands on the screen's centre.
        EXPECT_LE((driver.boxes[0].frame.center() - area.center()).manhattanLength(), 4);
        EXPECT_FALSE(driver.boxes[0].text.contains(QStringLiteral("ERROR"))) << driver.boxes[0].text.toStdString();
        if (QString::fromLatin1(c.arg).contains(u"custid=abc")) {
            EXPECT_EQ(driver.boxes[0].text, QString::fromLatin1(c.message));
            EXPECT_EQ(traceLines().filter(QStringLiteral("invalid input syntax for type integer: \"abc\" CONTEXT:")).size(), 1)
                << traceLines().join(u'\n').toStdString();
        }
        EXPECT_FALSE(endAskedWhileShown);
        EXPECT_TRUE(w->TerminateRequested);
        EXPECT_EQ(w->ExitCode, 1);
        ClearPendingQuit();
    }
    // Without a display the same failure has only stderr and the status.
    auto w = window(cases[1].arg);
    DialogDriver driver;
    testing::internal::CaptureStderr();
    w->FormShow();
    const QString stderrText = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(driver.boxes.isEmpty());
    EXPECT_EQ(w->ExitCode, 1);
    EXPECT_TRUE(w->Errstr.startsWith(QString::fromLatin1(cases[1].message))) << w->Errstr.toStdString();
    EXPECT_EQ(stderrText, QStringLiteral("rivlet: ") + w->Errstr + u'\n');
    ClearPendingQuit();
}
