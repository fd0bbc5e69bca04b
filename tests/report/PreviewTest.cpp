// The preview window over a small prepared report: page view, navigation, zoom, find, the export
// menu, and printing without a dialog to a PDF file printer.
#include "PdfTools.h"
#include "TestSupport.h"
#include "pages/PreparedPages.h"
#include "preview/PreviewWindow.h"
#include "preview/ReportPrint.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace rpt;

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

TEST(PreviewWindow, ExportMenuRunsRegisteredFilters) {
    QTemporaryDir dir;
    PreviewOptions options;
    options.showDialogs = false;
    options.pdfFileName = dir.filePath(QStringLiteral("out.pdf"));
    Shown s = open(options);
    int calls = 0;
    int pagesSeen = 0;
    s.window->exporters().add(QStringLiteral("Text file"), [&](const PreparedReport& r, QWidget* parent) {
        ++calls;
        pagesSeen = int(r.pages.size());
        EXPECT_EQ(parent, s.window.get());
    });
    QMenu* menu = s.window->exportMenu();
    Q_EMIT menu->aboutToShow();
    QStringList names;
    for (QAction* a : menu->actions()) names << a->text();
    EXPECT_EQ(names, QStringList({PreviewWindow::pdfExportName(), QStringLiteral("Text file")}));

    menu->actions()[1]->trigger();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pagesSeen, 4);

    // The built-in PDF filter writes the file straight away without dialogs.
    menu->actions()[0]->trigger();
    const QString text = reporttest::pdfText(options.pdfFileName);
    for (const QStringList& words : kWords)
        for (const QString& w : words) EXPECT_TRUE(text.contains(w)) << w.toStdString();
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
