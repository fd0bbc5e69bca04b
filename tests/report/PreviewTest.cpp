// The preview window over a small prepared report: page view, navigation, zoom, find, the export
// menu with a file filter per output format, and printing without a dialog to a PDF file printer.
#include "ExportFixture.h"
#include "ModalAnswers.h"
#include "PdfTools.h"
#include "TestSupport.h"
#include "Report.h"
#include "pages/PreparedPages.h"
#include "preview/PreviewWindow.h"
#include "preview/ProgressWindow.h"
#include "preview/ReportPrint.h"
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QMenu>
#include <QPrinter>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace rpt;
using reporttest::ModalAnswers;

namespace {

// Each page is filled with its own colour and carries its own words.
const QColor kColours[] = {QColor(230, 60, 60), QColor(60, 200, 60), QColor(60, 60, 230), QColor(230, 200, 40)};
const QStringList kWords[] = {
    {QStringLiteral("Opening words")},
    {QStringLiteral("Second page"), QStringLiteral("Needle in the middle")},
    {QStringLiteral("Third page")},
    {QStringLiteral("Fourth page"), QStringLiteral("needle at the end")},
};

PreparedReport sampleReport() {
    PreparedReport report;
    report.title = QStringLiteral("Sample");
    for (int i = 0; i < 4; ++i) {
        PreparedPage page;
        page.paperMm = QSizeF(100, 140);
        page.items.push_back(FillItem{QRectF(QPointF(0, 0), page.sizePixels()), kColours[i]});
        for (int j = 0; j < kWords[i].size(); ++j) {
            TextItem t;
            t.rect = QRectF(40, 40 + j * 300, 250, 20);
            t.lines = QStringList{kWords[i][j]};
            page.items.push_back(t);
        }
        report.pages.push_back(std::move(page));
    }
    return report;
}

// The page the view shows: the colour in the middle of the top of the viewport.
int shownPage(PageView* view) {
    QApplication::processEvents();
    const QImage shot = view->viewport()->grab().toImage();
    const QColor c = shot.pixelColor(shot.width() / 2, PageView::kGap + 20);
    for (int i = 0; i < 4; ++i)
        if (qAbs(c.red() - kColours[i].red()) < 8 && qAbs(c.green() - kColours[i].green()) < 8 &&
            qAbs(c.blue() - kColours[i].blue()) < 8)
            return i + 1;
    return 0;
}

struct Shown {
    std::unique_ptr<PreviewWindow> window;
    PageView* view;
    QAction* action(const char* name) const { return window->findChild<QAction*>(QLatin1String(name)); }
};

Shown open(const PreviewOptions& options = {}) {
    Shown s{std::make_unique<PreviewWindow>(sampleReport(), options), nullptr};
    s.view = s.window->pageView();
    s.window->resize(800, 600);
    s.window->show();
    QApplication::processEvents();
    return s;
}

}  // namespace

TEST(PreviewWindow, NavigationShowsThePage) {
    Shown s = open();
    auto* box = s.window->findChild<QSpinBox*>(QStringLiteral("pageBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(shownPage(s.view), 1);
    struct Step { const char* action; int page; };
    const Step steps[] = {{"actionNext", 2}, {"actionNext", 3}, {"actionLast", 4}, {"actionNext", 4},
                          {"actionPrev", 3}, {"actionFirst", 1}, {"actionPrev", 1}};
    for (const Step& st : steps) {
        ASSERT_NE(s.action(st.action), nullptr) << st.action;
        s.action(st.action)->trigger();
        EXPECT_EQ(s.view->currentPage(), st.page) << st.action;
        EXPECT_EQ(box->value(), st.page) << st.action;
        EXPECT_EQ(shownPage(s.view), st.page) << st.action;
    }
    box->setValue(3);
    EXPECT_EQ(shownPage(s.view), 3);
    // Scrolling by hand moves the current page along.
    s.view->goToPage(1);
    s.view->verticalScrollBar()->setValue(s.view->pageRect(2).top() + s.view->verticalScrollBar()->value() - PageView::kGap);
    EXPECT_EQ(s.view->currentPage(), 2);
    EXPECT_EQ(box->value(), 2);
}

// The window closes with its Close button and with Escape, wherever the focus is in it; at the
// width it opens with on a 1024 x 768 screen the button is on the tool bar, not behind its
// overflow.
TEST(PreviewWindow, CloseButtonAndEscapeCloseIt) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Close");
        Shown s = open();
        s.window->resize(921, 690);
        QApplication::processEvents();
        QAction* close = s.action("actionClose");
        ASSERT_NE(close, nullptr);
        auto* bar = s.window->findChild<QToolBar*>(QStringLiteral("previewToolBar"));
        QWidget* button = bar->widgetForAction(close);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        if (escape) {
            s.window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(s.window.get()));
            auto* find = s.window->findChild<QLineEdit*>(QStringLiteral("findEdit"));
            find->setFocus();
            QTest::keyClick(find, Qt::Key_Escape);
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        EXPECT_FALSE(s.window->isVisible());
    }
}

TEST(PreviewWindow, ZoomModesAndSteps) {
    Shown s = open();
    const QSizeF paper = s.window->report().pages[0].sizePixels();
    const QRect area = s.view->viewport()->rect();

    // Opens fitting the page width.
    EXPECT_EQ(s.view->zoomMode(), ZoomMode::PageWidth);
    EXPECT_NEAR(s.view->pageRect(1).width(), area.width() - 2 * PageView::kGap, 1);
    auto* zoomBox = s.window->findChild<QComboBox*>(QStringLiteral("zoomBox"));
    ASSERT_NE(zoomBox, nullptr);
    auto shownZoom = [&] { return QStringLiteral("%1%").arg(qRound(s.view->zoom() * 100)); };
    EXPECT_EQ(zoomBox->currentText(), shownZoom());

    zoomBox->textActivated(QStringLiteral("100%"));
    EXPECT_DOUBLE_EQ(s.view->zoom(), 1.0);
    EXPECT_NEAR(s.view->pageRect(1).width(), paper.width(), 1);
    EXPECT_NEAR(s.view->pageRect(1).height(), paper.height(), 1);

    s.action("actionZoomIn")->trigger();
    EXPECT_GT(s.view->zoom(), 1.0);
    EXPECT_EQ(zoomBox->currentText(), shownZoom());
    s.action("actionZoomOut")->trigger();
    s.action("actionZoomOut")->trigger();
    EXPECT_LT(s.view->zoom(), 1.0);

    // Whole page: the page fits both ways and touches one of them; the shown page stays.
    s.action("actionNext")->trigger();
    zoomBox->textActivated(zoomBox->itemText(1));
    const QRect r = s.view->pageRect(2);
    EXPECT_LE(r.width(), area.width() - 2 * PageView::kGap + 1);
    EXPECT_LE(r.height(), area.height() - 2 * PageView::kGap + 1);
    EXPECT_TRUE(qAbs(r.width() - (area.width() - 2 * PageView::kGap)) <= 1 ||
                qAbs(r.height() - (area.height() - 2 * PageView::kGap)) <= 1);
    EXPECT_EQ(shownPage(s.view), 2);
    EXPECT_TRUE(area.contains(r));
    EXPECT_EQ(zoomBox->currentText(), shownZoom());
}

// The report's outline is a tree beside the pages, nested as its entries are; choosing an entry
// (a click, or Enter on it) shows its place: the page, scrolled down to the entry's height. A
// report without an outline has no tree.
TEST(PreviewWindow, OutlineTreeGoesToItsPlace) {
    EXPECT_EQ(open().window->findChild<QTreeWidget*>(QStringLiteral("previewOutline")), nullptr);
    PreparedReport report = sampleReport();
    report.outline = {OutlineItem{QStringLiteral("Start"), 0, 0, -1}, OutlineItem{QStringLiteral("Second"), 1, 0, -1},
                      OutlineItem{QStringLiteral("Needle"), 1, 340, 1}, OutlineItem{QStringLiteral("End"), 3, 0, -1}};
    Shown s{std::make_unique<PreviewWindow>(std::move(report)), nullptr};
    s.view = s.window->pageView();
    s.window->resize(800, 600);
    s.window->show();
    QApplication::processEvents();
    auto* tree = s.window->findChild<QTreeWidget*>(QStringLiteral("previewOutline"));
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->isVisible());
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    ASSERT_EQ(tree->topLevelItem(1)->childCount(), 1);
    EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(0), QStringLiteral("Needle"));
    EXPECT_EQ(tree->topLevelItem(2)->text(0), QStringLiteral("End"));
    struct Step {
        QTreeWidgetItem* item;
        bool enter;
        int page;
        double y;   // the place at the top of the view (below the gap), in page pixels
    };
    const Step steps[] = {{tree->topLevelItem(2), false, 4, 0}, {tree->topLevelItem(1)->child(0), true, 2, 340},
                          {tree->topLevelItem(0), false, 1, 0}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.item->text(0).toStdString());
        if (st.enter) {
            tree->setFocus();
            tree->setCurrentItem(st.item);
            QTest::keyClick(tree, Qt::Key_Return);
        } else {
            const QRect r = tree->visualItemRect(st.item);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
        }
        QApplication::processEvents();
        EXPECT_EQ(s.view->currentPage(), st.page);
        EXPECT_EQ(shownPage(s.view), st.page);
        EXPECT_NEAR(s.view->pageRect(st.page).top(), PageView::kGap - st.y * s.view->zoom(), 2);
    }
}

// The Outline button, and its key, hide the outline and show it again. An outline whose entries
// have no text is no outline: no tree and no button.
TEST(PreviewWindow, TheOutlineCanBeHidden) {
    struct Case {
        const char* name;
        std::vector<OutlineItem> outline;
        bool shown;
    };
    const Case cases[] = {
        {"entries", {OutlineItem{QStringLiteral("Start"), 0, 0, -1}}, true},
        {"entries without text", {OutlineItem{QString(), 0, 0, -1}, OutlineItem{QStringLiteral(" "), 1, 0, -1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreparedReport report = sampleReport();
        report.outline = c.outline;
        Shown s{std::make_unique<PreviewWindow>(std::move(report)), nullptr};
        s.view = s.window->pageView();
        s.window->resize(800, 600);
        s.window->show();
        s.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(s.window.get()));
        auto* tree = s.window->findChild<QTreeWidget*>(QStringLiteral("previewOutline"));
        QAction* toggle = s.action("actionOutline");
        EXPECT_EQ(tree != nullptr, c.shown);
        EXPECT_EQ(toggle != nullptr, c.shown);
        if (!tree || !toggle) continue;
        auto* bar = s.window->findChild<QToolBar*>(QStringLiteral("previewToolBar"));
        ASSERT_TRUE(bar->actions().contains(toggle));
        EXPECT_TRUE(tree->isVisible());
        QTest::keyClick(s.view, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_FALSE(tree->isVisible());
        toggle->trigger();
        EXPECT_TRUE(tree->isVisible());
    }
}

TEST(PreviewWindow, FindGoesToThePageAndWraps) {
    Shown s = open();
    auto* edit = s.window->findChild<QLineEdit*>(QStringLiteral("findEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("NEEDLE"));
    struct Expect { int page; QRectF rect; };
    const Expect hits[] = {{2, QRectF(40, 340, 250, 20)}, {4, QRectF(40, 340, 250, 20)}, {2, QRectF(40, 340, 250, 20)}};
    for (const Expect& e : hits) {
        s.action("actionFind")->trigger();
        EXPECT_EQ(s.window->currentHit().page, e.page);
        EXPECT_EQ(s.window->currentHit().rect, e.rect);
        EXPECT_EQ(s.view->currentPage(), e.page);
        // The marked text is in sight.
        const QRect page = s.view->pageRect(e.page);
        const QPoint mark(page.left() + int(e.rect.center().x() * s.view->zoom()),
                          page.top() + int(e.rect.center().y() * s.view->zoom()));
        EXPECT_TRUE(s.view->viewport()->rect().contains(mark));
    }
    // Searching from the current page: "page" is first found on the page shown.
    s.view->goToPage(3);
    EXPECT_TRUE(s.window->find(QStringLiteral("page")));
    EXPECT_EQ(s.window->currentHit().page, 3);
    EXPECT_FALSE(s.window->find(QStringLiteral("absent text")));
    EXPECT_EQ(s.view->currentPage(), 3);
}

namespace {

// A file an export wrote, checked with the tool made for its format: empty when it is sound and
// holds a text of the report.
using FileCheck = std::function<QString(const QString& file)>;

QString holds(const QByteArray& bytes, const char* what) {
    return bytes.contains("Washer") ? QString() : QStringLiteral("no \"Washer\" in ") + QLatin1String(what);
}
QString zipHolds(const QString& file, const QStringList& xmlEntries) {
    if (reporttest::run(QStringLiteral("unzip"), {QStringLiteral("-tq"), file}).exitCode != 0) return QStringLiteral("unzip -t fails");
    QByteArray all;
    for (const QString& e : xmlEntries) {
        const QByteArray xml = reporttest::zipEntry(file, e);
        if (const QString p = reporttest::xmlProblems(xml); !p.isEmpty()) return e + QStringLiteral(": ") + p;
        all += xml;
    }
    return holds(all, "the package");
}
QString lintHolds(const QString& file, const QStringList& lintArgs) {
    const reporttest::RunResult lint = reporttest::run(QStringLiteral("xmllint"), lintArgs + QStringList{QStringLiteral("--noout"), file});
    if (lint.exitCode != 0 || !lint.err.isEmpty()) return QStringLiteral("xmllint: ") + lint.err;
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? holds(f.readAll(), "the file") : f.errorString();
}
QString fileHolds(const QString& file, const QByteArray& start) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return f.errorString();
    const QByteArray bytes = f.readAll();
    return bytes.startsWith(start) ? holds(bytes, "the file") : QStringLiteral("does not start with ") + QLatin1String(start);
}

struct FormatCase {
    const char* menuName;
    const char* fileName;   // the report's name with the format's extension
    FileCheck check;
};

const std::vector<FormatCase>& formatCases() {
    static const std::vector<FormatCase> cases = {
        {"PDF file", "Month end.pdf",
         [](const QString& f) { return reporttest::pdfText(f).contains(u"Washer") ? QString() : QStringLiteral("pdftotext finds no \"Washer\""); }},
        {"RTF file", "Month end.doc", [](const QString& f) { return fileHolds(f, "{\\rtf1"); }},
        {"DOCX file", "Month end.docx", [](const QString& f) { return zipHolds(f, {QStringLiteral("word/document.xml")}); }},
        {"XLSX file", "Month end.xlsx",
         [](const QString& f) { return zipHolds(f, {QStringLiteral("xl/worksheets/sheet1.xml")}); }},
        {"ODS file", "Month end.ods", [](const QString& f) { return zipHolds(f, {QStringLiteral("content.xml")}); }},
        {"XML spreadsheet", "Month end.xml", [](const QString& f) { return lintHolds(f, {}); }},
        {"HTML file", "Month end.html", [](const QString& f) { return lintHolds(f, {QStringLiteral("--html")}); }},
        {"Text file", "Month end.txt", [](const QString& f) { return fileHolds(f, {}); }},
    };
    return cases;
}

QStringList menuNames(QMenu* menu) {
    Q_EMIT menu->aboutToShow();
    QStringList names;
    for (QAction* a : menu->actions()) names << a->text();
    return names;
}

QAction* menuAction(QMenu* menu, const char* name) {
    for (QAction* a : menu->actions())
        if (a->text() == QLatin1String(name)) return a;
    return nullptr;
}

}  // namespace

// Without dialogs every entry of the menu writes the report's name with its extension into the
// export folder, and the file opens with the tool made for it.
TEST(PreviewWindow, ExportMenuWritesEveryOutputFormat) {
    testsupport::TempDir dir;
    PreviewOptions options;
    options.showDialogs = false;
    options.reportName = QStringLiteral("Month end");
    options.exportFolder = dir.path();
    PreviewWindow window(reporttest::stockReport(), options);
    QMenu* menu = window.exportMenu();
    QStringList expected;
    for (const FormatCase& c : formatCases()) expected << QLatin1String(c.menuName);
    EXPECT_EQ(menuNames(menu), expected);

    for (const FormatCase& c : formatCases()) {
        QAction* action = menuAction(menu, c.menuName);
        ASSERT_NE(action, nullptr) << c.menuName;
        action->trigger();
        const QString file = dir.file(QLatin1String(c.fileName));
        ASSERT_TRUE(QFile::exists(file)) << c.menuName << ": " << window.statusBar()->currentMessage().toStdString();
        EXPECT_EQ(c.check(file), QString()) << c.menuName;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), qsizetype(formatCases().size()));

    // A filter the host adds comes after the formats and gets the pages shown.
    int pagesSeen = 0;
    window.exporters().add(QStringLiteral("Archive"), [&](const PreparedReport& r, QWidget* parent) {
        pagesSeen = int(r.pages.size());
        EXPECT_EQ(parent, &window);
    });
    EXPECT_EQ(menuNames(menu).constLast(), QStringLiteral("Archive"));
    menu->actions().constLast()->trigger();
    EXPECT_EQ(pagesSeen, int(window.report().pages.size()));

    // A folder that is gone: the status bar says so and nothing is written.
    options.exportFolder = dir.file(QStringLiteral("gone"));
    PreviewWindow lost(reporttest::stockReport(), options);
    Q_EMIT lost.exportMenu()->aboutToShow();
    menuAction(lost.exportMenu(), "XLSX file")->trigger();
    EXPECT_TRUE(lost.statusBar()->currentMessage().contains(QStringLiteral("folder does not exist")))
        << lost.statusBar()->currentMessage().toStdString();
    EXPECT_FALSE(QDir(options.exportFolder).exists());
}

// With dialogs the report's name is proposed (the pages' title when the report has no name, and
// never a path out of the folder); a cancelled dialog writes nothing.
TEST(PreviewWindow, ExportDialogProposesTheReportName) {
    testsupport::TempDir dir;
    QString answer;
    QStringList asked;
    PreviewOptions options;
    options.exportFolder = dir.path();
    options.askFile = [&](QWidget*, const QString& title, const QString& proposed, const QString& filter) {
        asked << title + u'|' + QFileInfo(proposed).fileName() + u'|' + filter;
        EXPECT_EQ(QFileInfo(proposed).absolutePath(), QDir::cleanPath(dir.path()));
        return answer;
    };
    PreviewWindow untitled(reporttest::stockReport(), options);
    Q_EMIT untitled.exportMenu()->aboutToShow();
    menuAction(untitled.exportMenu(), "DOCX file")->trigger();
    untitled.setReportName(QStringLiteral("Sales 12/2026"));
    EXPECT_EQ(untitled.windowTitle(), QStringLiteral("Sales 12/2026"));
    answer = dir.file(QStringLiteral("chosen.ods"));
    menuAction(untitled.exportMenu(), "ODS file")->trigger();
    EXPECT_EQ(asked, QStringList({QStringLiteral("Export to DOCX file|Stock & sales.docx|Word documents (*.docx)"),
                                  QStringLiteral("Export to ODS file|Sales 12_2026.ods|OpenDocument spreadsheets (*.ods)")}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("chosen.ods")});
    EXPECT_EQ(zipHolds(answer, {QStringLiteral("content.xml")}), QString());
}

// The suite runs with CUPS_SERVER naming a closed port (tests/report/CMakeLists.txt), so no real
// printer is ever reached: the print button then says why nothing was printed.
TEST(PreviewWindow, PrintWithoutAPrinterSaysSo) {
    if (qEnvironmentVariableIsEmpty("CUPS_SERVER")) qputenv("CUPS_SERVER", "127.0.0.1:1");
    PreviewOptions options;
    options.showDialogs = false;
    Shown s = open(options);
    ASSERT_NE(s.action("actionPrint"), nullptr);
    s.action("actionPrint")->trigger();
    EXPECT_TRUE(s.window->statusBar()->currentMessage().startsWith(QStringLiteral("The report was not printed: ")))
        << s.window->statusBar()->currentMessage().toStdString();
}

TEST(ReportPrint, PdfPrinterWithoutDialog) {
    QTemporaryDir dir;
    struct Case { int from, to, copies; bool ok; QList<int> pages; };
    const Case cases[] = {
        {1, 0, 1, true, {1, 2, 3, 4}},
        {2, 3, 1, true, {2, 3}},
        {3, 9, 2, true, {3, 4, 3, 4}},
        {5, 0, 1, false, {}},
        {3, 2, 1, false, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString file = dir.filePath(QStringLiteral("print%1.pdf").arg(++n));
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        PrintOptions options;
        options.showDialog = false;
        options.fromPage = c.from;
        options.toPage = c.to;
        options.copies = c.copies;
        EXPECT_EQ(printReport(sampleReport(), printer, options), c.ok) << n;
        if (!c.ok) {
            EXPECT_FALSE(QFile::exists(file)) << n;
            continue;
        }
        const QStringList pages = reporttest::pdfText(file).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        ASSERT_EQ(pages.size(), c.pages.size()) << n;
        for (int i = 0; i < pages.size(); ++i)
            EXPECT_TRUE(pages[i].contains(kWords[c.pages[i] - 1][0])) << n << " page " << i;
    }
}

// The buttons after the page number stand in the same place whatever the page count: a report of
// one page and one of thousands show them at the same spot.
TEST(PreviewWindow, NavigationButtonsKeepTheirPlaceAsThePageCountWidens) {
    QList<int> places;
    for (const int count : {1, 4, 12345}) {
        const PreparedPage first = sampleReport().pages.at(0);
        PreparedReport report;
        for (int i = 0; i < count; ++i) report.pages.push_back(first);
        PreviewWindow window(std::move(report));
        window.resize(1000, 600);
        window.show();
        QApplication::processEvents();
        auto* bar = window.findChild<QToolBar*>(QStringLiteral("previewToolBar"));
        const auto x = [&](const char* action) {
            return bar->widgetForAction(window.findChild<QAction*>(QLatin1String(action)))->x();
        };
        places << x("actionNext") << x("actionLast") << x("actionFind") << x("actionClose");
        auto* total = window.findChild<QLabel*>(QStringLiteral("pageTotal"));
        EXPECT_GE(total->width(), total->sizeHint().width()) << count;   // " of 12345 " whole
    }
    EXPECT_EQ(places.mid(0, 4), places.mid(4, 4));
    EXPECT_EQ(places.mid(0, 4), places.mid(8, 4));
}

// The tool bar's buttons take no focus: each command has a key that works wherever the focus is
// (the export menu and the page number and find fields too), and none is used twice.
TEST(PreviewWindow, EveryCommandHasAKey) {
    Shown s = open();
    auto* bar = s.window->findChild<QToolBar*>(QStringLiteral("previewToolBar"));
    QStringList keys;
    for (QAction* a : bar->actions()) {
        if (a->isSeparator() || !a->objectName().startsWith(u"action")) continue;
        EXPECT_FALSE(a->shortcut().isEmpty()) << a->objectName().toStdString();
        keys << a->shortcut().toString();
    }
    for (const char* extra : {"actionExport", "actionPageNumber", "actionFindText"}) {
        QAction* a = s.action(extra);
        ASSERT_NE(a, nullptr) << extra;
        keys << a->shortcut().toString();
    }
    EXPECT_EQ(keys.size(), 12);
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << keys.join(u' ').toStdString();

    s.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.window.get()));
    QTest::keyClick(s.view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(s.view->currentPage(), 4);
    QTest::keyClick(s.view, Qt::Key_PageUp);
    EXPECT_EQ(s.view->currentPage(), 3);
    QTest::keyClick(s.view, Qt::Key_F, Qt::ControlModifier);
    auto* find = s.window->findChild<QLineEdit*>(QStringLiteral("findEdit"));
    EXPECT_EQ(QApplication::focusWidget(), find);
    QTest::keyClicks(find, QStringLiteral("needle"));
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(s.window->currentHit().page, 4);
    QTest::keyClick(find, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), s.window->findChild<QSpinBox*>(QStringLiteral("pageBox")));
}

// The host's caption titles the preview whichever way it was opened, and names the exported
// files; without one the layout's report name does.
TEST(PreviewWindow, TheReportsCaptionTitlesIt) {
    Report report;
    for (const QString& caption : {QString(), QStringLiteral("invoice")}) {
        report.setCaption(caption);
        QPointer<PreviewWindow> w = report.showPreparedReport();
        ASSERT_FALSE(w.isNull());
        const QString expected = caption.isEmpty() ? (report.layout().reportOptions().name.isEmpty() ? QStringLiteral("Preview")
                                                                                                      : report.layout().reportOptions().name)
                                                   : caption;
        EXPECT_EQ(w->windowTitle(), expected);
        if (!caption.isEmpty()) {
            EXPECT_EQ(w->proposedFile(*findOutputFormat(u"pdf")), QDir::current().absoluteFilePath(QStringLiteral("invoice.pdf")));
        }
        delete w.data();
    }
}

namespace {

// Many pages of a few words each.
PreparedReport longReport(int pages) {
    PreparedReport report;
    report.title = QStringLiteral("Long");
    for (int i = 0; i < pages; ++i) {
        PreparedPage page;
        page.paperMm = QSizeF(100, 140);
        for (int j = 0; j < 3; ++j) {
            TextItem t;
            t.rect = QRectF(40, 40 + j * 100, 250, 20);
            t.lines = QStringList{QStringLiteral("Page %1 line %2").arg(i + 1).arg(j + 1)};
            page.items.push_back(t);
        }
        report.pages.push_back(std::move(page));
    }
    return report;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// A person's export: the file dialog opens in the export folder with the report's name filled
// in; a file that exists is replaced only after a Yes (a No asks for the file again, and a
// cancelled dialog then leaves the file as it was). Silent mode changes none of that: it only
// keeps the error box of a failed export away (the status bar still says why).
TEST(PreviewWindow, ExportAsksWhereWithTheNameFilledInAndBeforeReplacingAFile) {
    testsupport::TempDir dir;
    PreviewOptions options;
    options.reportName = QStringLiteral("Month end");
    options.exportFolder = dir.path();
    PreviewWindow window(sampleReport(), options);
    window.show();
    const QString target = dir.file(QStringLiteral("Month end.pdf"));
    QString folderShown, nameShown;
    auto acceptDialog = [&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) return false;
        folderShown = dialog->directory().absolutePath();
        nameShown = dialog->selectedFiles().value(0);
        QMetaObject::invokeMethod(dialog, "accept");
        return true;
    };
    auto answerBox = [](QMessageBox::StandardButton button, QString* text) {
        return [button, text](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) return false;
            *text = box->text();
            box->button(button)->click();
            return true;
        };
    };
    {
        ModalAnswers answers({acceptDialog});
        menuAction(window.exportMenu(), "PDF file")->trigger();
        EXPECT_TRUE(answers.allAnswered());
    }
    EXPECT_EQ(folderShown, QDir::cleanPath(dir.path()));
    EXPECT_EQ(nameShown, target);
    ASSERT_TRUE(QFile::exists(target)) << window.statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(reporttest::pdfText(target).contains(QStringLiteral("Opening words")));

    // Over a file that exists: No, and the dialog again, cancelled: the file stays.
    QFile::remove(target);
    dir.write(QStringLiteral("Month end.pdf"), "kept");
    QString question;
    {
        ModalAnswers answers({acceptDialog, answerBox(QMessageBox::No, &question), [](QWidget* modal) {
                                  auto* dialog = qobject_cast<QFileDialog*>(modal);
                                  if (!dialog) return false;
                                  dialog->reject();
                                  return true;
                              }});
        menuAction(window.exportMenu(), "PDF file")->trigger();
        EXPECT_TRUE(answers.allAnswered());
    }
    EXPECT_EQ(question, QStringLiteral("The file %1 already exists. Do you want to replace it?").arg(target));
    EXPECT_EQ(fileBytes(target), QByteArray("kept"));
    // Yes replaces it.
    {
        ModalAnswers answers({acceptDialog, answerBox(QMessageBox::Yes, &question)});
        menuAction(window.exportMenu(), "PDF file")->trigger();
        EXPECT_TRUE(answers.allAnswered());
    }
    EXPECT_TRUE(reporttest::pdfText(target).contains(QStringLiteral("Opening words")));

    // Silent: still asked where; a failure shows no box.
    options.showMessages = false;
    options.exportFolder = dir.file(QStringLiteral("gone"));
    int asked = 0;
    options.askFile = [&](QWidget*, const QString&, const QString& proposed, const QString&) {
        ++asked;
        return proposed;
    };
    PreviewWindow silent(sampleReport(), options);
    silent.show();
    QString boxText;
    ModalAnswers boxes({answerBox(QMessageBox::Ok, &boxText)});
    menuAction(silent.exportMenu(), "XLSX file")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(boxText.isEmpty()) << boxText.toStdString();
    EXPECT_TRUE(silent.statusBar()->currentMessage().contains(QStringLiteral("folder does not exist")))
        << silent.statusBar()->currentMessage().toStdString();
}

// Writing a long export shows the progress window with the pages written; its Cancel stops the
// writing and leaves no file.
TEST(PreviewWindow, CancelInTheProgressWindowLeavesNoFile) {
    testsupport::TempDir dir;
    PreviewOptions options;
    options.exportFolder = dir.path();
    options.askFile = [](QWidget*, const QString&, const QString& proposed, const QString&) { return proposed; };
    PreviewWindow window(longReport(400), options);
    window.show();
    ProgressRun::setShowDelay(0);
    const auto restoreDelay = qScopeGuard([] { ProgressRun::setShowDelay(400); });
    QString progressText;
    ModalAnswers answers({[&](QWidget* modal) {
        if (modal->objectName() != QStringLiteral("runProgress")) return false;
        progressText = modal->findChild<QLabel*>(QStringLiteral("progressText"))->text();
        modal->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        return true;
    }});
    menuAction(window.exportMenu(), "PDF file")->trigger();
    EXPECT_TRUE(answers.allAnswered());
    EXPECT_TRUE(progressText.startsWith(QStringLiteral("Exporting"))) << progressText.toStdString();
    EXPECT_TRUE(progressText.endsWith(QStringLiteral(" of 400")) || progressText.endsWith(QStringLiteral("…")))
        << progressText.toStdString();
    EXPECT_EQ(window.statusBar()->currentMessage(), QStringLiteral("The export was cancelled."));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QApplication::processEvents();
    EXPECT_EQ(window.findChild<QDialog*>(QStringLiteral("runProgress")), nullptr);
}

// Printing to a file (the print dialog's "print to file") that is cancelled in the progress
// window leaves no file, as an export does, and a file of that name from before stays as it was;
// one that is not cancelled writes the whole file.
TEST(PreviewWindow, CancelledPrintToFileLeavesNoFile) {
    testsupport::TempDir dir;
    ProgressRun::setShowDelay(0);
    const auto restoreDelay = qScopeGuard([] { ProgressRun::setShowDelay(400); });
    const PreparedReport report = longReport(400);
    PrintOptions options;
    options.showDialog = false;
    for (const bool before : {false, true}) {
        const QString file = dir.path() + QStringLiteral("/printed.pdf");
        if (before) {
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("older file");
        }
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        QString progressText;
        ModalAnswers answers({[&](QWidget* modal) {
            if (modal->objectName() != QStringLiteral("runProgress")) return false;
            progressText = modal->findChild<QLabel*>(QStringLiteral("progressText"))->text();
            modal->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
            return true;
        }});
        bool stopped = false;
        {
            ProgressRun progress(nullptr, ProgressRun::Work::Printing, true, qint64(report.pages.size()));
            try {
                printReport(report, printer, options);
            } catch (const Exception&) {
                stopped = progress.cancelled();
            }
        }
        EXPECT_TRUE(answers.allAnswered());
        EXPECT_TRUE(stopped) << progressText.toStdString();
        EXPECT_TRUE(progressText.startsWith(QStringLiteral("Printing"))) << progressText.toStdString();
        EXPECT_EQ(printer.outputFileName(), file);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before ? QStringList{QStringLiteral("printed.pdf")} : QStringList{});
        if (before) {
            EXPECT_EQ(fileBytes(file), QByteArray("older file"));
        }
    }
    // Not cancelled: the whole file, over the older one.
    const QString file = dir.path() + QStringLiteral("/printed.pdf");
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    ASSERT_TRUE(printReport(longReport(3), printer, options));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("printed.pdf")});
    const QStringList pages = reporttest::pdfText(file).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 3);
    EXPECT_TRUE(pages.last().contains(QStringLiteral("Page 3 line 3")));
}
