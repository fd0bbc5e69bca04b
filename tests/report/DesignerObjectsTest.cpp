// The designer makes every kind of object the engine prints, by mouse from the Object menu, each
// edited through the inspector; report pages are added, deleted, moved and shown by keys alone
// with undo; a subreport made with the mouse over real PostgreSQL prints its rows in its box,
// in the preview and in the PDF.
#include "DesignerTestSupport.h"
#include "PdfTools.h"
#include "ReportDbTest.h"
#include "designer/DesignCanvas.h"
#include "designer/DesignPanels.h"
#include "preview/PreviewWindow.h"
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSqlQuery>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace rpt;
using designertest::Designer;
using namespace Qt::StringLiterals;

namespace {

// Clicks the tool bar's menu button, then the entry of the menu it opens; false when the menu
// did not open or holds no such entry.
bool clickMenu(DesignerWindow& w, const char* button, const QString& entry) {
    auto* b = w.toolBar()->findChild<QToolButton*>(QString::fromLatin1(button));
    if (!b) return false;
    bool clicked = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions())
            if (a->text() == entry) {
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
                clicked = true;
                return;
            }
        menu->close();
    });
    QTest::mouseClick(b, Qt::LeftButton);
    // The windows of the offscreen platform take no activation of their own.
    QApplication::setActiveWindow(&w);
    return clicked;
}

// Clicks the middle of an object of the page shown.
void clickOn(DesignerWindow& w, Component* object) {
    DesignCanvas* c = w.canvas();
    QTest::mouseClick(c->viewport(), Qt::LeftButton, Qt::NoModifier, c->mapFromScene(c->sceneRectOf(object).center()));
}

void choose(PropertyPanel* p, const QString& attribute, const QString& words) {
    auto* combo = qobject_cast<QComboBox*>(p->editor(attribute));
    ASSERT_NE(combo, nullptr) << attribute.toStdString();
    const int i = combo->findText(words);
    ASSERT_GE(i, 0) << words.toStdString();
    combo->setCurrentIndex(i);
    Q_EMIT combo->activated(i);
}

void typeLine(PropertyPanel* p, const QString& attribute, const QString& text) {
    auto* line = qobject_cast<QLineEdit*>(p->editor(attribute));
    ASSERT_NE(line, nullptr) << attribute.toStdString();
    line->setText(text);
    Q_EMIT line->editingFinished();
}

QStringList pageNames(const Layout& l) {
    QStringList out;
    for (const ReportPage& p : l.pages()) out << p.name();
    return out;
}

QStringList tabTexts(const QTabBar* tabs) {
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i) out << tabs->tabText(i);
    return out;
}

}  // namespace

// Each entry of the Object menu, clicked with a band selected by a click, makes its object on
// that band, selected, with the inspector's row of what makes it that kind. A cross-tab's
// dataset and fields, a gradient's direction and a subreport's page are set in the inspector;
// the layout saved opens again the same, and its preview prints the cross-tab's sums. The Page
// menu's entries work by mouse too.
TEST(DesignerObjects, EveryKindFromTheObjectMenuByMouseWithItsProperties) {
    Designer d;
    d.data.rows[u"SALES"_s] = {{{u"city"_s, QMetaType::QString}, {u"amount"_s, QMetaType::Double}},
                               {{u"Lyon"_s, 10.0}, {u"Lyon"_s, 5.5}, {u"Nantes"_s, 2.0}}};
    DesignerWindow& w = *d.window;
    w.resize(1366, 768);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.document().addQuery(u"Sales"_s, u"select city, amount from sales"_s);
    Component* title = w.addBand(BandKind::ReportTitle);
    w.document().setAttr(title, u"Height"_s, u"400"_s);
    w.canvas()->rebuild();
    const QString band = title->name();
    const struct {
        const char* entry;
        const char* className;
        const char* row;   // an inspector row of its own kind
    } kinds[] = {
        {"Text", "TfrxMemoView", "Text"},          {"System text", "TfrxSysMemoView", "Text"},
        {"Rich text", "TfrxRichView", "DataField"}, {"Line", "TfrxLineView", "Diagonal"},
        {"Shape", "TfrxShapeView", "Shape"},       {"Gradient", "TfrxGradientView", "BeginColor"},
        {"Picture", "TfrxPictureView", "FileLink"}, {"Bar code", "TfrxBarCodeView", "BarType"},
        {"2D code", "TfrxBarcode2DView", "BarType"}, {"Check box", "TfrxCheckBoxView", "Checked"},
        {"Cross-tab", "TfrxDBCrossView", "RowFields.Text"}, {"Subreport", "TfrxSubreport", "Page"},
    };
    QStringList made;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.entry);
        w.canvas()->select({});
        clickOn(w, d.report.layout().findObject(band));
        ASSERT_EQ(w.canvas()->selectionNames(), QStringList{band});
        ASSERT_TRUE(clickMenu(w, "objectMenu", QString::fromLatin1(k.entry)));
        const QList<Component*> sel = w.canvas()->selection();
        ASSERT_EQ(sel.size(), 1);
        EXPECT_EQ(sel.first()->className(), QString::fromLatin1(k.className));
        EXPECT_EQ(sel.first()->parent()->name(), band);
        EXPECT_NE(w.properties()->editor(QString::fromLatin1(k.row)), nullptr);
        made << sel.first()->name();
        // Side by side, so that each can be clicked.
        w.document().setAttr(sel.first(), u"Left"_s, QString::number(60 * (made.size() - 1)));
        w.canvas()->rebuild();
    }
    // The subreport's page came with it, in a tab of its own; its page is one of a list.
    EXPECT_EQ(pageNames(d.report.layout()), (QStringList{u"Page1"_s, u"Page2"_s}));
    EXPECT_EQ(tabTexts(w.pageTabs()), pageNames(d.report.layout()));
    Component* sub = d.report.layout().findObject(made.last());
    EXPECT_EQ(sub->attr(u"Page"_s), u"Page2");
    w.canvas()->select({sub});
    auto* pages = qobject_cast<QComboBox*>(w.properties()->editor(u"Page"_s));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->currentText(), u"Page2");

    Component* gradient = d.report.layout().findObject(made[5]);
    w.canvas()->select({gradient});
    choose(w.properties(), u"Style"_s, u"Down"_s);
    EXPECT_EQ(gradient->attr(u"Style"_s), u"gsVertical");

    Component* cross = d.report.layout().findObject(made[10]);
    w.canvas()->select({cross});
    choose(w.properties(), u"DataSet"_s, u"Sales"_s);
    typeLine(w.properties(), u"RowFields.Text"_s, u"city"_s);
    typeLine(w.properties(), u"CellFields.Text"_s, u"amount"_s);
    EXPECT_EQ(cross->attr(u"DataSetName"_s), u"Sales");
    EXPECT_EQ(cross->attr(u"RowFields.Text"_s), u"city");

    ASSERT_TRUE(w.save());
    Designer again(QString(), d.saved);
    QStringList reopened;
    for (const QString& name : made) {
        Component* c = again.report.layout().findObject(name);
        ASSERT_NE(c, nullptr) << name.toStdString();
        reopened << c->className();
    }
    QStringList classes;
    for (const auto& k : kinds) classes << QString::fromLatin1(k.className);
    EXPECT_EQ(reopened, classes);
    EXPECT_EQ(again.report.layout().saveToBytes(), d.saved);

    ASSERT_TRUE(d.report.prepareReport()) << d.report.errorsText().toStdString();
    const QStringList text = pageText(d.report.preparedReport().pages.at(0));
    for (const char* s : {"Lyon", "Nantes", "15.5"}) EXPECT_TRUE(text.contains(QString::fromLatin1(s))) << s << ": " << text.join(u'|').toStdString();

    // The Page menu by mouse: a page after the one shown, moved on, deleted.
    ASSERT_TRUE(clickMenu(w, "pageMenu", u"New page"_s));
    EXPECT_EQ(pageNames(d.report.layout()), (QStringList{u"Page1"_s, u"Page3"_s, u"Page2"_s}));
    EXPECT_EQ(w.canvas()->page().name(), u"Page3");
    ASSERT_TRUE(clickMenu(w, "pageMenu", u"Move page on"_s));
    EXPECT_EQ(pageNames(d.report.layout()), (QStringList{u"Page1"_s, u"Page2"_s, u"Page3"_s}));
    EXPECT_EQ(w.canvas()->page().name(), u"Page3");
    ASSERT_TRUE(clickMenu(w, "pageMenu", u"Delete page"_s));
    EXPECT_EQ(pageNames(d.report.layout()), (QStringList{u"Page1"_s, u"Page2"_s}));
    EXPECT_EQ(tabTexts(w.pageTabs()), pageNames(d.report.layout()));
}

// Pages by keys alone: a subreport made from the Object menu (Ctrl+I) brings its page, whose
// tab Ctrl+Shift+Enter shows; Ctrl+Shift+N adds a page after the one shown, Ctrl+Shift+PgUp moves
// it back, Ctrl+Shift+Delete deletes it (the only page is kept), Ctrl+PgUp and Ctrl+PgDown go
// from page to page; each is one undo step, and Ctrl+Y redoes it.
TEST(DesignerObjects, ASubreportAndPagesByKeysAloneWithUndo) {
    Designer d;
    DesignerWindow& w = *d.window;
    w.resize(1024, 768);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const Layout& l = d.report.layout();
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers m) {
        QApplication::setActiveWindow(&w);
        QTest::keyClick(QApplication::focusWidget(), k, m);
    };
    const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // The only page stays.
    key(Qt::Key_Delete, ctrlShift);
    EXPECT_EQ(pageNames(l), QStringList{u"Page1"_s});
    EXPECT_FALSE(w.document().canUndo());

    w.addBand(BandKind::MasterData);
    w.canvas()->setFocus();
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (qsizetype i = 0; i <= menu->actions().size(); ++i) {
            if (menu->activeAction() && menu->activeAction()->text() == u"Subreport") return QTest::keyClick(menu, Qt::Key_Return);
            QTest::keyClick(menu, Qt::Key_Down);
        }
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    key(Qt::Key_I, Qt::ControlModifier);
    ASSERT_EQ(w.canvas()->selection().size(), 1);
    Component* sub = w.canvas()->selection().first();
    ASSERT_EQ(sub->className(), u"TfrxSubreport");
    const QString subName = sub->name();
    EXPECT_EQ(pageNames(l), (QStringList{u"Page1"_s, u"Page2"_s}));
    EXPECT_EQ(sub->attr(u"Page"_s), u"Page2");
    key(Qt::Key_Return, ctrlShift);
    EXPECT_EQ(w.pageTabs()->currentIndex(), 1);
    EXPECT_EQ(w.canvas()->page().name(), u"Page2");
    EXPECT_EQ(QApplication::focusWidget(), w.canvas());

    const QStringList steps[] = {
        {u"Page1"_s, u"Page2"_s, u"Page3"_s},   // Ctrl+Shift+N after Page2, shown
        {u"Page1"_s, u"Page3"_s, u"Page2"_s},   // Ctrl+Shift+PgUp
        {u"Page1"_s, u"Page2"_s},               // Ctrl+Shift+Delete
    };
    key(Qt::Key_N, ctrlShift);
    EXPECT_EQ(pageNames(l), steps[0]);
    EXPECT_EQ(w.canvas()->page().name(), u"Page3");
    key(Qt::Key_PageUp, ctrlShift);
    EXPECT_EQ(pageNames(l), steps[1]);
    EXPECT_EQ(w.canvas()->page().name(), u"Page3");
    EXPECT_EQ(w.pageTabs()->currentIndex(), 1);
    key(Qt::Key_Delete, ctrlShift);
    EXPECT_EQ(pageNames(l), steps[2]);
    EXPECT_EQ(tabTexts(w.pageTabs()), steps[2]);
    EXPECT_EQ(w.canvas()->page().name(), u"Page1");
    key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(w.canvas()->page().name(), u"Page2");
    key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(w.canvas()->page().name(), u"Page1");

    // Back step by step, and forward again.
    for (int i = 1; i >= 0; --i) {
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(pageNames(l), steps[i]);
        EXPECT_EQ(tabTexts(w.pageTabs()), steps[i]);
    }
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pageNames(l), steps[2]);
    key(Qt::Key_Z, Qt::ControlModifier);   // the subreport and its page go together
    EXPECT_EQ(pageNames(l), QStringList{u"Page1"_s});
    EXPECT_EQ(l.findObject(subName), nullptr);
    EXPECT_EQ(w.pageTabs()->count(), 1);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(pageNames(l), steps[2]);
    ASSERT_NE(l.findObject(subName), nullptr);
    EXPECT_EQ(l.findObject(subName)->attr(u"Page"_s), u"Page2");

    // Saved with its keys and opened again: the same pages and subreport.
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(d.saves, 1);
    Designer again(QString(), d.saved);
    EXPECT_EQ(pageNames(again.report.layout()), steps[2]);
    EXPECT_EQ(tabTexts(again.window->pageTabs()), steps[2]);
    EXPECT_EQ(again.report.layout().saveToBytes(), d.saved);
}

namespace {

class DesignerSubreportDb : public reporttest::ReportDbTest {};

}  // namespace

// A subreport made with the mouse prints the rows its page's data band walks, on PostgreSQL:
// inside the subreport's box in the preview, and in the PDF in the order the server gives them.
TEST_F(DesignerSubreportDb, ASubreportMadeWithTheMousePrintsItsRowsInItsBox) {
    Designer d;
    d.report.setDataProvider(provider_.get());
    DesignerWindow& w = *d.window;
    w.resize(1366, 768);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.document().addQuery(u"Orders"_s, u"select item, qty from rpt_orders order by item"_s);
    Component* title = w.addBand(BandKind::ReportTitle);
    w.document().setAttr(title, u"Height"_s, u"120"_s);
    w.canvas()->rebuild();
    clickOn(w, title);
    ASSERT_TRUE(clickMenu(w, "objectMenu", u"Subreport"_s));
    Component* sub = w.canvas()->selection().value(0);
    ASSERT_NE(sub, nullptr);
    const QString subName = sub->name();
    w.document().setAttrs(sub, {{u"Left"_s, u"100"_s}, {u"Top"_s, u"20"_s}});

    // Its page: a data band on the orders with two fields, by mouse from the menus.
    w.pageTabs()->setCurrentIndex(1);
    ASSERT_EQ(w.canvas()->page().name(), sub->attr(u"Page"_s));
    ASSERT_TRUE(clickMenu(w, "bandMenu", u"Master data"_s));
    Component* rows = w.canvas()->selection().value(0);
    ASSERT_NE(rows, nullptr);
    choose(w.properties(), u"DataSet"_s, u"Orders"_s);
    for (const char* field : {"item", "qty"}) {
        clickOn(w, d.report.layout().findObject(rows->name()));
        ASSERT_TRUE(clickMenu(w, "objectMenu", u"Text"_s));
        Component* memo = w.canvas()->selection().value(0);
        w.document().setText(memo, u"[Orders.\"%1\"]"_s.arg(QLatin1String(field)));
        w.document().setAttr(memo, u"Left"_s, field[0] == 'i' ? u"0"_s : u"200"_s);
        w.canvas()->rebuild();
    }

    w.preview();
    auto* preview = w.findChild<PreviewWindow*>(u"designerPreview"_s);
    ASSERT_NE(preview, nullptr);
    const PreparedPage& page = preview->report().pages.at(0);
    QSqlQuery q(db_);
    ASSERT_TRUE(q.exec(u"select item, qty from rpt_orders order by item"_s));
    QStringList expected;
    while (q.next()) expected << q.value(0).toString() + u' ' + q.value(1).toString();
    ASSERT_EQ(expected.size(), 3);
    // The box: the object's place under the title's top, from the page's printable corner.
    const ReportPage main = d.report.layout().pages().first();
    const QPointF origin(mmToPixels(main.leftMargin()), mmToPixels(main.topMargin()));
    const QRectF box(origin + QPointF(100, 20), QSizeF(1e6, 1e6));
    QStringList printed;
    for (const PageItem& item : page.items) {
        const auto* text = std::get_if<TextItem>(&item);
        if (!text || text->lines.isEmpty()) continue;
        const QString t = text->lines.join(u' ');
        if (t == u"Bolts"_s || t == u"Nuts"_s || t == u"Washers"_s) {
            EXPECT_TRUE(box.contains(text->rect.topLeft())) << t.toStdString();
            printed << t;
        }
    }
    EXPECT_EQ(printed, (QStringList{u"Bolts"_s, u"Nuts"_s, u"Washers"_s}));
    delete preview;

    testsupport::TempDir dir;
    const QString pdf = dir.file(u"sub.pdf"_s);
    d.report.exportPdf(pdf);
    QStringList lines;
    for (const QString& line : reporttest::pdfText(pdf).split(u'\n'))
        if (!line.simplified().isEmpty()) lines << line.simplified();
    EXPECT_EQ(lines, expected);
    ASSERT_NE(d.report.layout().findObject(subName), nullptr);
}
