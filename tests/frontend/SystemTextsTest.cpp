// The system's own texts as the front end shows and writes them: message boxes, the new-report
// dialog's refusals, captions and hints, the report-name check's exceptions, the trace lines of a
// run and the report storage's statements. Each is taken from where the program shows or writes
// it (a box over the window, a label, the trace file, the connection) and compared with its
// wording letter for letter, odd blanks and missing full stops included, so that a rewording
// fails here. The program's own sentences are not listed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

#include "DemoProject.h"
#include "DialogDriver.h"
#include "QtUiServices.h"
#include "ReportStorage.h"
#include "TestSupport.h"
#include "sql/RecordingSqlConnection.h"
#include "sql/SqlConnection.h"
#include "uGeneralFunctions.h"
#include "uRivlet.h"
#include "uRivletDefForm.h"

using namespace Qt::StringLiterals;
using testsupport::TempDir;

namespace {

// Runs action and answers the message box it shows with button; returns the box's text (empty
// when none was shown).
QString boxOf(const std::function<void()>& action, QMessageBox::StandardButton button = QMessageBox::Ok)
{
    QString text;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&text, button] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            QAbstractButton* b = box->button(button);
            (b ? b : box->buttons().value(0))->click();
        }
    });
    timer.start(0);
    action();
    return text;
}

// Runs action, which opens a modal dialog of kind T, and hands the dialog to inside once it shows.
template <class T>
void inDialog(const std::function<void()>& action, const std::function<void(T*)>& inside)
{
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget()); d && d->isVisible()) {
            poll.stop();
            inside(d);
        }
    });
    poll.start();
    action();
}

// The texts after the date, the time and the two blanks of each trace line.
QStringList tracedTexts(const TempDir& dir)
{
    static const QRegularExpression stamp(u"^\\S+ \\S+  "_s);
    QStringList out;
    for (QString line : QString::fromUtf8(dir.read(u"Rivletlog.txt"_s)).split(u'\n', Qt::SkipEmptyParts))
        out << line.remove(stamp);
    return out;
}

// expected when the trace holds it as a line of its own, else the whole trace (to compare).
QString lineOf(const QStringList& traced, const QString& expected)
{
    return traced.contains(expected) ? expected : traced.join(u'\n');
}

// The start of the first traced line that starts with expected (a text the message follows), else
// the whole trace.
QString startOf(const QStringList& traced, const QString& expected)
{
    for (const QString& t : traced)
        if (t.startsWith(expected)) return t.left(expected.size());
    return traced.join(u'\n');
}

class SystemTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        RIVLET_NEED_SERVER(testsupport::postgresServer());
        const demo::Server server = demo::postgresProject(dir.path(), u"fe_texts_pg"_s, 0);
        demo::storeLayouts(dir.path(), u"demo"_s);
        // A stored layout that cannot be read, listed with the form's reports: edit and preview fail.
        QDir(dir.path()).mkpath(u"src"_s);
        dir.write(u"src/broken.fr3"_s, "<TfrxReport><unclosed></TfrxReport>");
        demo::storeLayout(dir.path(), u"demo"_s, u"broken"_s, dir.file(u"src"_s));
        demo::connect(server)->ExecDirect(u"insert into rivletlink(caption,transid,output) values('broken','sales','pdf')"_s);
        saved = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        ClearPendingQuit();
    }
    void TearDown() override { QDir::setCurrent(saved); }

    // The window for arg; the workbench road (no report named) is drawn off screen.
    std::unique_ptr<TfmRivlet> window(const QString& arg, bool display)
    {
        QFile::remove(dir.file(u"Rivletlog.txt"_s));
        auto w = std::make_unique<TfmRivlet>(QStringList{u"rivlet"_s, arg}, dir.path());
        w->HasDisplay = display;
        return w;
    }
    static void click(TfmRivlet& w, const char* name) { w.findChild<QToolButton*>(QString::fromLatin1(name))->click(); }
    static QString labelled(const QWidget& w, const QString& text)
    {
        for (const QLabel* l : w.findChildren<QLabel*>())
            if (l->text() == text) return text;
        QStringList all;
        for (const QLabel* l : w.findChildren<QLabel*>()) all << l->text();
        return all.join(u" | "_s);
    }

    TempDir dir;
    QString saved;
};

}  // namespace

TEST_F(SystemTexts, AsTheProgramShowsAndWritesThem)
{
    struct Row {
        const char* where;
        QString shown, expected;
    };
    std::vector<Row> rows;
    auto row = [&rows](const char* where, const QString& shown, const QString& expected) {
        rows.push_back({where, shown, expected});
    };

    // An unattended run with tracing: the start-up's and the run's trace lines.
    {
        auto w = window(u"project=demo,report=invoice,output=pdf,custid=7,trace=true"_s, false);
        w->FormShow();
        ClearPendingQuit();
        ASSERT_EQ(w->ExitCode, 0) << w->Errstr.toStdString();
        const QStringList traced = tracedTexts(dir);
        for (const QString& line : {u"Get parameters for connecting app"_s,
                                    u"Parameters :project=demo,report=invoice,output=pdf,custid=7,trace=true"_s,
                                    u" Executing  ConnectToProject."_s, u" Connecting to demo"_s, u" Connected with demo"_s,
                                    u"Exectuing InitAppAfterDbConnect..."_s, u" Report source :"_s,
                                    u" Executing Mono print "_s, u" Mono print executed successfully"_s})
            row("trace of a run", lineOf(traced, line), line);
    }
    // A new report designed from the command line without its form: a box, the error, the trace.
    {
        auto w = window(u"project=demo,report=brandnew,mode=define,trace=true"_s, true);
        const QString box = boxOf([&] { w->FormShow(); });
        ClearPendingQuit();
        const QString text = u"Molvar form (transid) is not defined."_s;
        row("new report without a form: box", box, text);
        row("new report without a form: error", w->Errstr, text);
        row("new report without a form: trace", lineOf(tracedTexts(dir), text), text);
    }
    // The project panel: no project chosen, none connected.
    {
        auto w = window(u"trace=true"_s, true);
        w->FormShow();
        row("main window caption", w->windowTitle(), u"Rivlet"_s);
        row("project panel label", labelled(*w, u"Choose project name"_s), u"Choose project name"_s);
        auto* cbApp = w->findChild<QComboBox*>(u"cbApp"_s);
        row("project combo hint", cbApp->toolTip(), u"List of available projects"_s);
        row("project combo text hint", cbApp->placeholderText(), u"Select project"_s);
        row("connect button hint", w->findChild<QToolButton*>(u"sbtngo"_s)->toolTip(), u"Connect to project"_s);
        row("logout hint", w->findChild<QToolButton*>(u"imgLogOut"_s)->toolTip(), u"Logout from the application"_s);
        row("connect without a project", boxOf([&] { w->sbtngoClick(); }), u"Should Select Project name"_s);
        row("selection check, no project", boxOf([&] { click(*w, "imgnewreport"); }), u"Project not connected."_s);
    }
    // The workbench of the project, tracing.
    auto w = window(u"project=demo,trace=true"_s, true);
    w->FormShow();
    ASSERT_FALSE(w->TerminateRequested) << w->Errstr.toStdString();
    auto* forms = w->findChild<QComboBox*>(u"cbomolvarforms"_s);
    row("forms label", labelled(*w, u"Choose molvar form"_s), u"Choose molvar form"_s);
    row("forms hint", forms->toolTip(), u"List of available molvar forms"_s);
    row("forms text hint", forms->placeholderText(), u"Select molvar form"_s);
    row("reports label", labelled(*w, u"List of report forms"_s), u"List of report forms"_s);
    row("add hint", w->findChild<QToolButton*>(u"imgnewreport"_s)->toolTip(), u"Add new report"_s);
    row("edit hint", w->findChild<QToolButton*>(u"imgeditreport"_s)->toolTip(), u"Edit report"_s);
    row("delete hint", w->findChild<QToolButton*>(u"imgdeletereport"_s)->toolTip(), u"Delete report"_s);
    row("report list hint", w->findChild<QListWidget*>(u"lbxReportName"_s)->toolTip(), u"List of available reports"_s);
    row("selection check, no form", boxOf([&] { click(*w, "imgnewreport"); }), u"Molvar form is not selected."_s);
    forms->setCurrentIndex(0);
    forms->textActivated(forms->itemText(0));
    ASSERT_EQ(w->MvTransid, u"sales");
    row("selection check, no report", boxOf([&] { click(*w, "imgeditreport"); }), u"Fast form is not selected."_s);
    auto* list = w->findChild<QListWidget*>(u"lbxReportName"_s);
    list->setCurrentItem(list->findItems(u"customers"_s, Qt::MatchExactly).value(0));
    row("delete confirmation", boxOf([&] { click(*w, "imgdeletereport"); }, QMessageBox::No),
        u"Do you want to delete the report  customers ? Deleted report cannot be retrieved."_s);
    row("logout confirmation", boxOf([&] { w->imgLogOutClick(); }, QMessageBox::No), u"Do you really want to Exit? "_s);
    // Edit and preview of a layout that cannot be read: the trace line before the error's text.
    list->setCurrentItem(list->findItems(u"broken"_s, Qt::MatchExactly).value(0));
    boxOf([&] { click(*w, "imgeditreport"); });
    row("edit error", startOf(tracedTexts(dir), u"Error in sbtneditClick (EDIT) "_s), u"Error in sbtneditClick (EDIT) "_s);
    boxOf([&] { list->itemDoubleClicked(list->currentItem()); });
    row("preview error", startOf(tracedTexts(dir), u"Error in lbxReportNameDblClick (PREVIEW) "_s),
        u"Error in lbxReportNameDblClick (PREVIEW) "_s);

    // The new-report dialog: its captions and refusals, the report-name check's among them.
    inDialog<TRivletDefForm>([&] { click(*w, "imgnewreport"); }, [&](TRivletDefForm* f) {
        row("dialog caption", f->windowTitle(), u"New report"_s);
        row("name label", labelled(*f, u"Template name"_s), u"Template name"_s);
        row("format label", labelled(*f, u"Output format"_s), u"Output format"_s);
        row("name hint", f->edTemplateCaption->toolTip(), u"Enter report template name"_s);
        row("name text hint", f->edTemplateCaption->placeholderText(), u"Enter report template name"_s);
        row("format hint", f->cbooutputformat->toolTip(), u"Choose report output format"_s);
        row("format text hint", f->cbooutputformat->placeholderText(), u"Choose report output format"_s);
        row("accept button", f->pnlDesignreport->text(), u"Design report"_s);
        QTest::keyClick(f->edTemplateCaption, Qt::Key_Exclam, Qt::ShiftModifier);
        row("refused key", f->lbldesignerror->text(), u" ( special characters are not allowed ) "_s);
        row("empty name", boxOf([&] { f->pnlDesignreport->click(); }), u"Template name should not be empty"_s);
        f->edTemplateCaption->setText(u"invoice"_s);
        row("name in the list", boxOf([&] { f->pnlDesignreport->click(); }), u" Report name 'invoice' already exists."_s);
        f->edTemplateCaption->setText(u"biglist"_s);
        row("name of another form", boxOf([&] { f->pnlDesignreport->click(); }),
            u" Report name 'biglist' already exists in other transaction.Please try with different name."_s);
        f->edTemplateCaption->setText(u"fresh"_s);
        f->cbooutputformat->clear();
        row("no output format", boxOf([&] { f->pnlDesignreport->click(); }), u"Output format should not be empty"_s);
        f->reject();
    });
    w.reset();

    // With isbelow9x an input box names the new report.
    dir.write(u"mvprops.xml"_s, "<root><isbelow9x>true</isbelow9x></root>");
    w = window(u"project=demo"_s, true);
    w->FormShow();
    {
        DialogDriver driver;
        driver.inputs = {QString(), u"INVOICE"_s};
        click(*w, "imgnewreport");
        row("empty name in the input box", driver.last(), u"File Name cann't be left empty!"_s);
        click(*w, "imgnewreport");
        row("listed name in the input box", driver.last(), u"Report already exists! Please enter valid file name"_s);
    }

    // The report storage's statements, as a connection receives them (the dialects' own are
    // checked where the storage is).
    {
        TGeneralFunctions gf;
        gf.DoDebug->Mvr_logfname = dir.file(u"errors.log"_s);
        TConnection con;
        con.DbType = u"postgre"_s;
        con.Driver = u"dbx"_s;
        auto recording = std::make_unique<RecordingSqlConnection>(SqlDialect::PostgreSql, DriverProfile::Dbx);
        recording->Open();
        const RecordingSqlConnection* log = recording.get();
        con.dbx = std::move(recording);
        TReportStorage storage(&con, &gf);
        const struct {
            const char* where;
            std::function<void()> run;
            QString statement;
        } statements[] = {
            {"placeholder row", [&] { storage.InsertReportRow(u"x"_s); }, u"insert into molvarreports(caption) values(:caption)"_s},
            {"report rows deleted", [&] { storage.DeleteReportRow(u"x"_s); }, u"delete from molvarreports where(caption)=(:caption)"_s},
            {"placeholders purged", [&] { storage.PurgePlaceholders(); }, u"delete from molvarreports where blobno is null"_s},
            {"link deleted", [&] { storage.DeleteReportLink(u"x"_s); }, u"delete from rivletlink where(caption)=(:caption)"_s},
        };
        for (const auto& st : statements) {
            st.run();
            row(st.where, log->Statements().value(log->Statements().size() - 1), st.statement);
        }
    }

    // The business layer's messages in the desktop program's boxes: as worded, a lower-case start
    // and a missing full stop included.
    {
        TQtUi ui;
        for (const QString& text : {u"xbom tag is not found in xml doc"_s, u"<revisemod> tag is not found in <xbom> node"_s})
            row("business layer's error in a box", boxOf([&] { ui.ShowError(text); }), text);
    }

    for (const Row& r : rows) {
        SCOPED_TRACE(r.where);
        EXPECT_EQ(r.shown, r.expected);
    }
    EXPECT_EQ(rows.size(), 55u);   // every row ran (a dialog that never showed leaves its rows out)
}
