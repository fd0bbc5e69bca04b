// The report workbench on PostgreSQL and MariaDB: a form is chosen, a report is added through the
// new-report dialog and built in the designer (a query, a data band with three fields dragged from
// the data tree, a page footer with the page number), saved into molvarreports and linked in
// rivletlink, and the stored layout then runs unattended to a PDF. Cancelling writes nothing, a
// duplicate name is refused with its message, delete removes the rows, edit and preview open the
// stored layout.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <memory>
#include <optional>

#include "../report/ModalAnswers.h"
#include "../report/PdfTools.h"
#include "DemoProject.h"
#include "DialogDriver.h"
#include "RtlExceptions.h"
#include "Report.h"
#include "TestSupport.h"
#include "designer/DesignCanvas.h"
#include "designer/DesignPanels.h"
#include "designer/DesignerWindow.h"
#include "preview/PreviewWindow.h"
#include "sql/SqlConnection.h"
#include "sql/SqlQuery.h"
#include "uCompress.h"
#include "uRivlet.h"
#include "uRivletDefForm.h"

using namespace Qt::StringLiterals;
using testsupport::TempDir;

namespace {

// The new-report dialog on its own: the key filter and the accepted values.
TEST(NewReportDialog, NameKeysLengthAndOutputFormat)
{
    TRivletDefForm f;
    f.show();
    QTest::keyClicks(f.edTemplateCaption, u"Sales Rep_1!"_s);
    EXPECT_EQ(f.edTemplateCaption->text(), u"salesrep1");   // lower case; blank, "_" and "!" refused
    // Each refused key says so.
    EXPECT_EQ(f.lbldesignerror->text(), u" ( special characters are not allowed ) ");
    QTest::keyClick(f.edTemplateCaption, Qt::Key_A);
    EXPECT_EQ(f.lbldesignerror->text(), u"");
    QTest::keyClick(f.edTemplateCaption, Qt::Key_Space);
    EXPECT_EQ(f.lbldesignerror->text(), u" ( special characters are not allowed ) ");
    QTest::keyClick(f.edTemplateCaption, Qt::Key_Backspace);
    EXPECT_EQ(f.edTemplateCaption->text(), u"salesrep1");
    QTest::keyClick(f.edTemplateCaption, Qt::Key_A);
    EXPECT_EQ(f.lbldesignerror->text(), u"");
    QTest::keyClicks(f.edTemplateCaption, QString(40, u'x'));
    EXPECT_EQ(f.edTemplateCaption->text().size(), TRivletDefForm::kMaxNameLength);   // the 42nd is refused
    EXPECT_EQ(f.lbldesignerror->text(), u"A report's name has at most 41 characters.");
    QTest::keyClick(f.edTemplateCaption, Qt::Key_Backspace);                          // so is Backspace at 41
    EXPECT_EQ(f.edTemplateCaption->text().size(), TRivletDefForm::kMaxNameLength);
    ASSERT_EQ(f.cbooutputformat->count(), 6);
    EXPECT_EQ(f.cbooutputformat->currentText(), u"PDF");
    QTest::keyClicks(f.cbooutputformat, u"x"_s);   // chosen from the list only
    EXPECT_EQ(f.cbooutputformat->currentText(), u"PDF");

    const struct {
        const char* shown;
        const char* stored;
    } formats[] = {{"PDF", "pdf"}, {"DOC", "msword"}, {"HTML", "html"}, {"DOCX", "docx"}, {"DOS", "dos"}, {"XLSX", "xlsx"}};
    for (const auto& fmt : formats) {
        SCOPED_TRACE(fmt.shown);
        f.show();
        f.edTemplateCaption->setText(u"  Name1 "_s);
        f.cbooutputformat->setCurrentText(QString::fromLatin1(fmt.shown));
        QString checked;
        f.CheckDuplicateReport = [&](const QString& c) { checked = c; };
        f.pnlDesignreportClick();
        EXPECT_EQ(f.TemplateName, u"name1");
        EXPECT_EQ(checked, u"name1");
        EXPECT_EQ(f.TemplateOutputFormat, QString::fromLatin1(fmt.stored));
        EXPECT_EQ(f.result(), QDialog::Accepted);
    }
    f.show();
    EXPECT_EQ(f.edTemplateCaption->text(), u"");   // shown again: the fields start empty
    EXPECT_THROW(f.pnlDesignreportClick(), Exception);
}

class Workbench : public ::testing::TestWithParam<demo::Kind> {
protected:
    void SetUp() override
    {
        server.kind = GetParam();
        server.db = GetParam() == demo::Kind::Postgres ? testsupport::postgresServer() : testsupport::mariadbServer();
        RIVLET_NEED_SERVER(server.db);
        server.database = GetParam() == demo::Kind::Postgres ? u"fe_bench_pg"_s : u"fe_bench_my"_s;
        demo::createDatabase(server, 0);
        demo::writeStartFolder(dir.path(), u"demo"_s, server);
        demo::storeLayouts(dir.path(), u"demo"_s);
        saved = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        sql = demo::connect(server);
    }
    void TearDown() override { QDir::setCurrent(saved); }

    std::unique_ptr<TfmRivlet> open(const QString& arg)
    {
        auto w = std::make_unique<TfmRivlet>(QStringList{u"rivlet"_s, arg}, dir.path());
        if (!arg.contains(u"report="_s)) w->HasDisplay = true;   // the workbench road; drawn off screen
        w->FormShow();
        return w;
    }

    // The rows of a query, each as its values joined by "|".
    QStringList rows(const QString& text)
    {
        const SqlRowSetPtr r = sql->RunQuery(SqlStatement{text, text, {}});
        QStringList out;
        for (const SqlRowRef row : r->rows) {
            QStringList v;
            for (const QVariant& x : row) v << x.toString();
            out << v.join(u'|');
        }
        return out;
    }
    QStringList reportRows(const QString& caption)
    {
        return rows(u"select blobno from molvarreports where caption = '"_s + caption + u"' order by blobno"_s);
    }
    QStringList links(const QString& caption)
    {
        return rows(u"select transid, output from rivletlink where caption = '"_s + caption + u"'"_s);
    }
    static QStringList listed(TfmRivlet& w)
    {
        auto* list = w.findChild<QListWidget*>(u"lbxReportName"_s);
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    static void click(TfmRivlet& w, const char* button) { w.findChild<QToolButton*>(QString::fromLatin1(button))->click(); }
    static void select(TfmRivlet& w, const QString& caption)
    {
        auto* list = w.findChild<QListWidget*>(u"lbxReportName"_s);
        const auto found = list->findItems(caption, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.first());
    }

    demo::Server server;
    TempDir dir;
    QString saved;
    std::unique_ptr<SqlConnection> sql;
};

// Drops what the data tree drags for (dataset, field) on the band named band, offset by x.
void dropField(rpt::DesignerWindow& w, const QString& dataset, const QString& field, const QString& band, double x)
{
    QTreeWidgetItem* item = w.dataTree()->findItem(dataset, field);
    ASSERT_NE(item, nullptr) << field.toStdString();
    std::unique_ptr<QMimeData> mime(w.dataTree()->mimeData({item}));
    const QRectF b = rpt::DesignDocument::geometry(w.document().layout().findObject(band));
    ASSERT_NE(w.canvas()->dropAt(mime.get(), b.topLeft() + QPointF(x, 2)), nullptr);
}

TEST_P(Workbench, AddDesignSaveAndRunUnattended)
{
    auto w = open(u"project=demo"_s);
    ASSERT_FALSE(w->TerminateRequested);
    auto* forms = w->findChild<QComboBox*>(u"cbomolvarforms"_s);
    ASSERT_EQ(forms->count(), 2);
    EXPECT_EQ(forms->currentIndex(), -1);   // no form chosen yet

    DialogDriver driver;
    click(*w, "imgnewreport");
    EXPECT_EQ(driver.last(), u"Molvar form is not selected.");
    forms->setCurrentIndex(0);
    forms->textActivated(forms->itemText(0));
    EXPECT_EQ(w->MvTransid, u"sales");
    EXPECT_EQ(listed(*w), (QStringList{u"customers"_s, u"invoice"_s}));
    click(*w, "imgeditreport");
    EXPECT_EQ(driver.last(), u"Fast form is not selected.");

    int designerSaves = 0;
    driver.onDialog = [&](QDialog* d) {
        if (auto* f = qobject_cast<TRivletDefForm*>(d)) {
            QTest::keyClicks(f->edTemplateCaption, u"CustList"_s);
            f->cbooutputformat->setCurrentText(u"DOC"_s);
            f->pnlDesignreport->click();
        } else if (auto* dw = qobject_cast<rpt::DesignerWindow*>(d)) {
            // The query editor opens inside this handler: answered by a timer of its own.
            QTimer::singleShot(0, [] {
                auto* e = qobject_cast<rpt::QueryEditor*>(QApplication::activeModalWidget());
                ASSERT_NE(e, nullptr);
                e->nameEdit()->setText(u"Customers"_s);
                e->sqlEdit()->setPlainText(u"select custid, name, city from demo_customers order by custid"_s);
                e->accept();
            });
            ASSERT_TRUE(dw->editQuery(nullptr));
            const QString master = dw->addBand(rpt::BandKind::MasterData)->name();
            const QString footer = dw->addBand(rpt::BandKind::PageFooter)->name();
            dropField(*dw, u"Customers"_s, u"custid"_s, master, 0);
            dropField(*dw, u"Customers"_s, u"name"_s, master, 120);
            dropField(*dw, u"Customers"_s, u"city"_s, master, 300);
            dropField(*dw, QString(), u"Page#"_s, footer, 600);
            dw->toolBar()->findChild<QAction*>(u"actSave"_s)->trigger();
            designerSaves = dw->savedOnce();
            dw->reject();   // saved: closes without asking
        } else {
            d->reject();
        }
    };
    click(*w, "imgnewreport");
    EXPECT_EQ(designerSaves, 1);
    EXPECT_EQ(w->value, u"custlist");
    EXPECT_EQ(reportRows(u"custlist"_s), QStringList{u"1"_s});
    EXPECT_EQ(links(u"custlist"_s), QStringList{u"sales|msword"_s});
    EXPECT_EQ(listed(*w), (QStringList{u"customers"_s, u"invoice"_s, u"custlist"_s}));
    auto* list = w->findChild<QListWidget*>(u"lbxReportName"_s);
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(), u"custlist");   // the report just made is the one selected
    EXPECT_TRUE(list->currentItem()->isSelected());
    EXPECT_TRUE(QFile::exists(dir.file(u"reports/demo/custlist.fr3"_s)));
    EXPECT_TRUE(driver.texts().filter(u"rror"_s).isEmpty()) << driver.texts().join(u'\n').toStdString();

    // The stored layout runs unattended to a PDF showing the three fields and the page number.
    auto run = open(u"project=demo,report=custlist,mode=run,output=pdf"_s);
    EXPECT_EQ(run->ExitCode, 0) << run->Errstr.toStdString();
    // A run nobody can see never makes its main window native (nor lays it out).
    EXPECT_FALSE(run->testAttribute(Qt::WA_WState_Created));
    const QString pdf = dir.file(u"reports/demo/custlist.pdf"_s);
    ASSERT_TRUE(QFile::exists(pdf));
    const QString text = reporttest::pdfText(pdf);
    for (const char* s : {"Customer 1", "Customer 9", "Lyon", "Graz", "Porto"}) EXPECT_TRUE(text.contains(QString::fromLatin1(s))) << s;
    EXPECT_TRUE(QRegularExpression(u"\\b9\\s+Customer 9"_s).match(text).hasMatch()) << text.toStdString();
}

TEST_P(Workbench, CancelDuplicateDeleteEditAndPreview)
{
    auto w = open(u"project=demo,city=%"_s);
    w->SelectMolvarForm(u"Odd (x) Sales invoice(sales)"_s);   // the last brackets name the form
    EXPECT_EQ(w->MvTransid, u"sales");
    const QStringList before = rows(u"select caption, blobno from molvarreports order by caption"_s);
    // The new-report dialog is one window shown again: each step gets a driver that has not
    // answered it yet.
    std::optional<DialogDriver> driver;
    driver.emplace();

    // Cancelled in the dialog: nothing written, nothing listed.
    driver.emplace();
    driver->onDialog = [](QDialog* d) { d->reject(); };
    click(*w, "imgnewreport");
    EXPECT_EQ(rows(u"select caption, blobno from molvarreports order by caption"_s), before);
    EXPECT_EQ(listed(*w), (QStringList{u"customers"_s, u"invoice"_s}));

    // Designer closed without saving: the placeholder goes, the list is read again.
    QStringList whileOpen;
    driver.emplace();
    driver->onDialog = [&](QDialog* d) {
        if (auto* f = qobject_cast<TRivletDefForm*>(d)) {
            f->edTemplateCaption->setText(u"draft"_s);
            f->pnlDesignreport->click();
        } else {
            whileOpen = reportRows(u"draft"_s);
            d->reject();
        }
    };
    click(*w, "imgnewreport");
    EXPECT_EQ(whileOpen, QStringList{QString()});   // the placeholder row while designing
    EXPECT_TRUE(reportRows(u"draft"_s).isEmpty());
    EXPECT_TRUE(links(u"draft"_s).isEmpty());
    EXPECT_EQ(listed(*w), (QStringList{u"customers"_s, u"invoice"_s}));

    // Names already taken: in the list, or stored for another form. The dialog stays open.
    for (const auto& taken : {std::pair{u"invoice"_s, u" Report name 'invoice' already exists."_s},
                              std::pair{u"biglist"_s, u" Report name 'biglist' already exists in other "
                                                      u"transaction.Please try with different name."_s}}) {
        // Named in the body: a lambda captures a variable, not a structured binding.
        const QString name = taken.first, message = taken.second;
        bool stayed = false;
        QString shown;
        driver.emplace();
        driver->onDialog = [&](QDialog* d) {
            auto* f = qobject_cast<TRivletDefForm*>(d);
            ASSERT_NE(f, nullptr);
            f->edTemplateCaption->setText(name);
            // The refusal's box opens inside this handler: answered by a timer of its own.
            QTimer::singleShot(0, [&shown] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    shown = box->text();
                    box->button(QMessageBox::Ok)->click();
                }
            });
            f->pnlDesignreport->click();
            stayed = f->isVisible();
            f->reject();
        };
        click(*w, "imgnewreport");
        EXPECT_TRUE(stayed);
        EXPECT_EQ(shown, message);
    }

    // Preview on a double click: the stored layout with its rows.
    select(*w, u"customers"_s);
    w->lbxReportNameDblClick();
    auto* preview = w->findChild<rpt::PreviewWindow*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(rpt::pageText(preview->report().pages.at(0)).join(u' ').contains(u"Customer 7"_s));
    EXPECT_EQ(preview->windowTitle(), u"customers");   // the caption, whatever the layout calls itself
    delete preview;

    // Edit opens the stored layout in the designer.
    int shown = 0;
    QString title, previewTitle;
    driver.emplace();
    driver->onDialog = [&](QDialog* d) {
        if (auto* dw = qobject_cast<rpt::DesignerWindow*>(d)) {
            shown = dw->canvas()->itemCount();
            title = dw->windowTitle();
            dw->preview();
            if (auto* p = dw->findChild<rpt::PreviewWindow*>()) {
                previewTitle = p->windowTitle();
                delete p;
            }
        }
        d->reject();
    };
    select(*w, u"invoice"_s);
    click(*w, "imgeditreport");
    EXPECT_GT(shown, 3);
    EXPECT_EQ(title, u"Report designer - invoice");   // the report's name, not its working file
    EXPECT_EQ(previewTitle, u"invoice");   // the same preview, the same title

    // Delete: No keeps everything; Yes removes the rows, the designer's copy and the entry.
    dir.write(u"reports/demo/customers.fr3"_s, "<TfrxReport/>");
    select(*w, u"customers"_s);
    driver->answers.push_back(QMessageBox::No);
    click(*w, "imgdeletereport");
    EXPECT_EQ(driver->last(), u"Do you want to delete the report  customers ? Deleted report cannot be retrieved.");
    EXPECT_EQ(reportRows(u"customers"_s), QStringList{u"1"_s});
    driver->answers.push_back(QMessageBox::Yes);
    click(*w, "imgdeletereport");
    EXPECT_TRUE(reportRows(u"customers"_s).isEmpty());
    EXPECT_TRUE(links(u"customers"_s).isEmpty());
    EXPECT_FALSE(QFile::exists(dir.file(u"reports/demo/customers.fr3"_s)));
    EXPECT_EQ(listed(*w), QStringList{u"invoice"_s});
}

// A failed export from the preview the workbench opens is told in a box, as the designer's and
// the command line's previews tell it (the report was read silently, for the workbench's own
// errors); the status line says the same.
TEST_P(Workbench, AFailedExportFromItsPreviewIsToldInABox)
{
    auto w = open(u"project=demo,city=%"_s);
    w->SelectMolvarForm(u"Sales invoice(sales)"_s);
    select(*w, u"customers"_s);
    w->lbxReportNameDblClick();
    std::unique_ptr<rpt::PreviewWindow> preview(w->findChild<rpt::PreviewWindow*>());
    ASSERT_NE(preview, nullptr);
    QStringList boxes;
    // A folder that cannot be made: its name is taken by a file. (Not a folder of the system's:
    // a file dialog keeps the folders it was shown in the user's settings, and one showing /proc
    // later reads its files.)
    testsupport::TempDir blocked;
    blocked.write(u"taken"_s, "a file");
    const QString target = blocked.file(u"taken"_s) + u"/rivlet-export.pdf"_s;
    reporttest::ModalAnswers answers({[&target](QWidget* modal) {
                                          auto* dialog = qobject_cast<QFileDialog*>(modal);
                                          if (!dialog) return false;
                                          dialog->selectFile(target);
                                          QMetaObject::invokeMethod(dialog, "accept");
                                          return true;
                                      },
                                      reporttest::okToBox(boxes)});
    Q_EMIT preview->exportMenu()->aboutToShow();
    QAction* pdf = nullptr;
    for (QAction* a : preview->exportMenu()->actions())
        if (a->text() == u"PDF file") pdf = a;
    ASSERT_NE(pdf, nullptr);
    pdf->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(answers.allAnswered());
    EXPECT_EQ(boxes[0].section(u'\n', 0, 0), preview->statusBar()->currentMessage());
    EXPECT_TRUE(boxes[0].startsWith(u"The report was not exported"_s) || boxes[0].contains(target))
        << boxes[0].toStdString();
}

// After Edit (the workbench reads the stored report silently, to tell its own errors) the
// designer's Preview and Ctrl+P still say why a report that cannot be prepared fails: a field
// that its dataset does not have, in a box over the designer with the engine's sentence.
TEST_P(Workbench, TheDesignerOfAnEditedReportSaysWhyItsPreviewFails)
{
    auto w = open(u"project=demo,city=%"_s);
    w->SelectMolvarForm(u"Sales invoice(sales)"_s);
    select(*w, u"customers"_s);
    QStringList boxes;
    int previews = 0;
    DialogDriver driver;
    driver.onDialog = [&](QDialog* d) {
        auto* dw = qobject_cast<rpt::DesignerWindow*>(d);
        if (!dw) return d->reject();
        rpt::Component* city = dw->document().layout().findObject(u"MemoCity"_s);
        ASSERT_NE(city, nullptr);
        city->setAttr(u"Text"_s, u"[Customers.\"cty\"]"_s);
        const std::function<void()> presses[] = {
            [&] { dw->toolBar()->findChild<QAction*>(u"actPreview"_s)->trigger(); },
            [&] { QTest::keyClick(dw->canvas(), Qt::Key_P, Qt::ControlModifier); },
        };
        for (const auto& press : presses) {
            QApplication::setActiveWindow(dw);   // the offscreen platform activates no window itself
            // The box opens inside this handler: answered by a timer of its own.
            reporttest::ModalAnswers answers({reporttest::okToBox(boxes)});
            press();
            previews += int(dw->findChildren<rpt::PreviewWindow*>().size());
        }
        d->reject();
    };
    click(*w, "imgeditreport");
    ASSERT_EQ(boxes.size(), 2);
    for (const QString& box : boxes)
        EXPECT_TRUE(box.contains(u"Unknown field \"cty\" in dataset \"Customers\""_s)) << box.toStdString();
    EXPECT_EQ(previews, 0);
}

// A stored layout that cannot be opened: every error names the report and what is wrong with
// its stored form, in the error box of the workbench as well.
TEST_P(Workbench, DamagedStoredLayoutsNameTheReport)
{
    auto w = open(u"project=demo"_s);
    const auto pack = [&](const QByteArray& layout) {
        dir.write(u"pack.src"_s, layout);
        TCompress().CompressFile(dir.file(u"pack.src"_s), dir.file(u"pack.z"_s));
        return dir.read(u"pack.z"_s);
    };
    const QByteArray whole = pack("<?xml version=\"1.0\"?><TfrxReport><TfrxReportPage Name=\"Page1\"/></TfrxReport>");
    const struct {
        const char* caption;
        QByteArray design;
        const char* message;
    } cases[] = {
        {"blank", QByteArray(), "The stored layout of report 'blank' is empty"},
        {"cut", whole.left(whole.size() - 8),
         "The stored layout of report 'cut' is damaged: its compressed data end before the layout does"},
        // Plain text is damaged, although its first four bytes read as a length over the limit.
        {"plain", "not compressed at all",
         "The stored layout of report 'plain' is damaged: Invalid compressed data: incorrect header check"},
        {"noise", QByteArray("\x10\0\0\0", 4) + "not compressed at all",
         "The stored layout of report 'noise' is damaged: Invalid compressed data: incorrect header check"},
        {"halfxml", pack("<TfrxReport"),
         "The stored layout of report 'halfxml' is not a readable layout: line 1: unexpected end of file"},
        {"other", pack("<html/>"), "The stored layout of report 'other' is not a report layout: its document is <html>"},
        {"prepared", pack("<preparedreport><previewpages/></preparedreport>"),
         "The stored layout of report 'prepared' is a prepared report (the pages of a report already run), not a report "
         "layout: its document is <preparedreport>"},
        {"twice", pack("<TfrxReport/>\n<TfrxReport/>\n"),
         "The stored layout of report 'twice' cannot be opened: the file holds a second root element, <TfrxReport>, after "
         "the report: it is no single report layout"},
        {"nothere", QByteArray(), "Report layout 'nothere' is not stored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const QString caption = QString::fromLatin1(c.caption);
        if (caption != u"nothere") {
            SqlQuery q(*sql);
            q.SetSQL(u"insert into molvarreports(caption, design, blobno) values(:c, :d, 1)"_s);
            q.ParamByName(u"c"_s).SetString(caption);
            q.ParamByName(u"d"_s).SetBlob(c.design);
            q.ExecSQL();
        }
        EXPECT_EQ(testsupport::errorMessageOf<Exception>([&] { w->LoadStoredReport(caption); }),
                  QString::fromLatin1(c.message));
    }

    // Previewed from the list: the error box says the same.
    SqlQuery link(*sql);
    link.SetSQL(u"insert into rivletlink(caption, transid, output) values('cut', 'sales', 'pdf')"_s);
    link.ExecSQL();
    w->SelectMolvarForm(u"Sales invoice(sales)"_s);
    select(*w, u"cut"_s);
    DialogDriver driver;
    auto* list = w->findChild<QListWidget*>(u"lbxReportName"_s);
    Q_EMIT list->itemDoubleClicked(list->currentItem());
    EXPECT_EQ(driver.last(), u"The stored layout of report 'cut' is damaged: its compressed data end before the layout does.");

    // Run from the command line: the program's own sentence, the compression library's words
    // under it as the box's details hold them.
    testing::internal::CaptureStderr();
    auto run = open(u"project=demo,report=plain,mode=run,output=pdf"_s);
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(run->ExitCode, 1);
    EXPECT_TRUE(err.contains(u"rivlet: The stored layout of report 'plain' is damaged: its compressed data cannot be unpacked.\n"
                             u"  details: The stored layout of report 'plain' is damaged: Invalid compressed data: incorrect header check\n"_s))
        << err.toStdString();
}

// A stored layout opens whichever of the two stored forms it is in (a project's isbelow9x setting
// may have changed since it was stored), and under an <inherited> root as under <TfrxReport>.
TEST_P(Workbench, StoredLayoutsOpenInEitherStoredFormAndUnderAnInheritedRoot)
{
    const QByteArray inherited = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<inherited Version=\"6.9.3\">"
                                 "<TfrxReportPage Name=\"Page1\"/></inherited>\n";
    dir.write(u"pack.src"_s, inherited);
    TCompress().CompressFile(dir.file(u"pack.src"_s), dir.file(u"pack.z"_s));
    const QByteArray packed = dir.read(u"pack.z"_s);
    for (const bool below9x : {false, true}) {
        SCOPED_TRACE(below9x ? "isbelow9x" : "packed");
        dir.write(u"mvprops.xml"_s, below9x ? "<root><isbelow9x>true</isbelow9x></root>" : "<root/>");
        auto w = open(u"project=demo"_s);
        // Each project holds one layout in its own form and one in the other's.
        const struct {
            const char* caption;
            QByteArray design;
        } stored[] = {{"plain", inherited}, {"packed", packed}};
        for (const auto& c : stored) {
            SCOPED_TRACE(c.caption);
            SqlQuery q(*sql);
            q.SetSQL(u"delete from molvarreports where caption = :c"_s);
            q.ParamByName(u"c"_s).SetString(QString::fromLatin1(c.caption));
            q.ExecSQL();
            q.SetSQL(u"insert into molvarreports(caption, design, blobno) values(:c, :d, 1)"_s);
            q.ParamByName(u"c"_s).SetString(QString::fromLatin1(c.caption));
            q.ParamByName(u"d"_s).SetBlob(c.design);
            q.ExecSQL();
            w->LoadStoredReport(QString::fromLatin1(c.caption));
            EXPECT_EQ(w->report()->layout().root()->className(), u"TfrxReport"_s);
            EXPECT_EQ(w->report()->layout().pages().size(), 1);
            EXPECT_TRUE(w->report()->layout().root()->toXml().endsWith("</inherited>"));
        }
    }
}

// A stored layout that names a parent layout is read joined with the project's stored layout of
// that name (the folder and extension the child gives aside): the parent's objects with the
// child's changes and the objects it adds, prepared whole.
TEST_P(Workbench, StoredChildLayoutJoinsTheStoredParentOfItsName)
{
    const QByteArray base = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">"
                            "<TfrxReportPage Name=\"Page1\"><TfrxReportTitle Name=\"Title\" Top=\"20\" Width=\"700\" Height=\"20\">"
                            "<TfrxMemoView Name=\"TitleMemo\" Width=\"200\" Height=\"18\" Text=\"Base title\"/>"
                            "</TfrxReportTitle></TfrxReportPage></TfrxReport>\n";
    const QByteArray child = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<inherited Version=\"6.9.3\" ParentReport=\"Reports\\base.fr3\">"
                             "<inherited Name=\"Page1\"><inherited Name=\"Title\"><inherited Name=\"TitleMemo\" Text=\"Child title\"/>"
                             "<TfrxMemoView Name=\"Added\" Left=\"300\" Width=\"200\" Height=\"18\" Text=\"Added\"/>"
                             "</inherited></inherited></inherited>\n";
    auto w = open(u"project=demo"_s);
    for (const auto& [caption, design] : {std::pair{"base", base}, std::pair{"child", child}}) {
        SqlQuery q(*sql);
        q.SetSQL(u"insert into molvarreports(caption, design, blobno) values(:c, :d, 1)"_s);
        q.ParamByName(u"c"_s).SetString(QString::fromLatin1(caption));
        q.ParamByName(u"d"_s).SetBlob(design);
        q.ExecSQL();
    }
    w->LoadStoredReport(u"child"_s);
    rpt::Report& report = *w->report();
    ASSERT_NE(report.layout().findObject(u"TitleMemo"_s), nullptr);
    EXPECT_EQ(report.layout().findObject(u"TitleMemo"_s)->attr(u"Text"_s), u"Child title"_s);
    ASSERT_NE(report.layout().findObject(u"Added"_s), nullptr);
    EXPECT_EQ(report.layout().findObject(u"Added"_s)->parent()->name(), u"Title"_s);
    ASSERT_TRUE(report.prepareReport()) << report.errors().join(u'\n').toStdString();
    EXPECT_EQ(report.warnings(), QStringList());
}

// With isbelow9x the input box names the report: an empty or listed name is refused, and a
// saved report is stored without a link.
TEST_P(Workbench, Below9xAddsThroughTheInputBox)
{
    dir.write(u"mvprops.xml"_s, "<root><isbelow9x>true</isbelow9x></root>");
    auto w = open(u"project=demo"_s);
    EXPECT_EQ(listed(*w), (QStringList{u"biglist"_s, u"customers"_s, u"invoice"_s}));
    DialogDriver driver;
    driver.inputs = {QString(), u"INVOICE"_s, u"Plain"_s};
    driver.onDialog = [](QDialog* d) {
        if (auto* dw = qobject_cast<rpt::DesignerWindow*>(d)) dw->save();
        d->reject();
    };
    click(*w, "imgnewreport");
    EXPECT_EQ(driver.last(), u"File Name cann't be left empty!");
    click(*w, "imgnewreport");
    EXPECT_EQ(driver.last(), u"Report already exists! Please enter valid file name");
    click(*w, "imgnewreport");
    EXPECT_EQ(reportRows(u"plain"_s), QStringList{u"1"_s});
    EXPECT_TRUE(links(u"plain"_s).isEmpty());
}

// Every command of the workbench by keys: the form chosen with the arrow keys, a report with the
// arrows and shown with Enter (as a double click shows it), the preview closed with Escape, and
// Enter on the focused button presses it. In the new-report
// dialog Enter presses "Design report"; the report it made is the one selected afterwards.
TEST_P(Workbench, KeysReachEveryCommand)
{
    auto w = open(u"project=demo"_s);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    auto* forms = w->findChild<QComboBox*>(u"cbomolvarforms"_s);
    forms->setFocus();
    QTest::keyClick(forms, Qt::Key_Down);
    EXPECT_EQ(w->MvTransid, u"sales");
    auto* list = w->findChild<QListWidget*>(u"lbxReportName"_s);
    list->setFocus();
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentItem()->text(), u"invoice");

    QTest::keyClick(list, Qt::Key_Return);
    QPointer<rpt::PreviewWindow> preview = w->findChild<rpt::PreviewWindow*>();
    ASSERT_FALSE(preview.isNull());
    EXPECT_EQ(preview->windowTitle(), u"invoice");
    EXPECT_TRUE(rpt::pageText(preview->report().pages.at(0)).join(u' ').contains(u"Invoice"_s));
    // The windows of the offscreen platform take no activation of their own.
    QApplication::setActiveWindow(preview.data());
    preview->pageView()->setFocus();
    QTest::keyClick(preview->pageView(), Qt::Key_Escape);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(preview.isNull() || !preview->isVisible());

    // Enter (or the keypad's Enter) on the focused Edit button opens the selected report in the
    // designer.
    for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(enter == Qt::Key_Return ? "Return" : "Enter");
        DialogDriver driver;
        QString designed;
        driver.onDialog = [&designed](QDialog* d) {
            designed = d->windowTitle();
            d->reject();
        };
        auto* edit = w->findChild<QToolButton*>(u"imgeditreport"_s);
        edit->setFocus();
        QTest::keyClick(edit, enter);
        EXPECT_EQ(designed, u"Report designer - invoice");
    }

    // A new report named and accepted with the keyboard alone.
    DialogDriver driver;
    driver.onDialog = [](QDialog* d) {
        if (auto* f = qobject_cast<TRivletDefForm*>(d)) {
            QTest::keyClicks(f->edTemplateCaption, u"keyed"_s);
            QTest::keyClick(f->edTemplateCaption, Qt::Key_Return);
            EXPECT_TRUE(f->lbldesignerror->text().isEmpty());   // Enter is no character typed
        } else if (auto* dw = qobject_cast<rpt::DesignerWindow*>(d)) {
            dw->save();
            dw->reject();
        } else {
            d->reject();
        }
    };
    auto* add = w->findChild<QToolButton*>(u"imgnewreport"_s);
    add->setFocus();
    QTest::keyClick(add, Qt::Key_Return);
    EXPECT_EQ(reportRows(u"keyed"_s), QStringList{u"1"_s});
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(), u"keyed");
    EXPECT_TRUE(driver.boxes.isEmpty()) << driver.texts().join(u'|').toStdString();
}

// Closing the workbench with the window's close button asks what Logout asks; No keeps the
// window, Yes closes it.
TEST_P(Workbench, ClosingTheWindowAsksAsLogoutDoes)
{
    auto w = open(u"project=demo"_s);
    ASSERT_TRUE(w->isVisible());
    DialogDriver driver;
    driver.answers = {QMessageBox::No, QMessageBox::No};
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    w->imgLogOutClick();
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(driver.boxes.size(), 2);
    EXPECT_EQ(driver.boxes[0].text, u"Do you really want to Exit? ");
    EXPECT_EQ(driver.boxes[1].text, driver.boxes[0].text);
    EXPECT_EQ(driver.boxes[0].icon, QMessageBox::Question);
    EXPECT_LE((driver.boxes[0].frame.center() - w->geometry().center()).manhattanLength(), 4);   // over the window
    driver.answers = {QMessageBox::Yes};
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->isVisible());
    ClearPendingQuit();   // the last window closed ends the event loop once
}

// A failure in the workbench says what is wrong in plain words over the window, and the
// server's words go to the trace: a number parameter given a text, previewed from the list.
TEST_P(Workbench, FailuresSayWhatIsWrongOverTheWindow)
{
    auto w = open(u"project=demo,custid=abc,trace=true"_s);
    w->SelectMolvarForm(u"Sales invoice(sales)"_s);
    select(*w, u"invoice"_s);
    DialogDriver driver;
    auto* list = w->findChild<QListWidget*>(u"lbxReportName"_s);
    Q_EMIT list->itemDoubleClicked(list->currentItem());
    ASSERT_EQ(driver.boxes.size(), 1);
    EXPECT_EQ(driver.boxes[0].text, u"MemoTitle: 'abc' is not a valid number for custid.");
    EXPECT_EQ(driver.boxes[0].icon, QMessageBox::Critical);
    EXPECT_LE((driver.boxes[0].frame.center() - w->geometry().center()).manhattanLength(), 4);
    EXPECT_EQ(w->findChild<rpt::PreviewWindow*>(), nullptr);
    const QString trace = QString::fromUtf8(dir.read(u"Rivletlog.txt"_s));
    EXPECT_TRUE(trace.contains(server.kind == demo::Kind::Postgres ? u"(22P02)"_s : u"'abc' is not a valid number for custid"_s))
        << trace.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, Workbench, ::testing::Values(demo::Kind::Postgres, demo::Kind::MariaDb),
                         [](const auto& info) { return info.param == demo::Kind::Postgres ? "Postgres" : "MariaDb"; });

}  // namespace
