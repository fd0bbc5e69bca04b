// The report designer over the layout model: real layouts open and save back unchanged (also
// after an edit and its undo), a report is built by dropping fields from the data tree, objects
// move and resize with the mouse and keys on the grid, the property panel and the query editor
// write the attributes they stand for, and unknown properties stay.
#include "DesignerTestSupport.h"
#include "ExprTestContext.h"
#include "ModalAnswers.h"
#include "PdfTools.h"
#include "Report.h"
#include "ReportTestSupport.h"
#include "designer/DesignCanvas.h"
#include "designer/DesignPanels.h"
#include "designer/ExpressionEditor.h"
#include "designer/DesignerWindow.h"
#include "preview/PreviewWindow.h"
#include "preview/ProgressWindow.h"
#include <QGraphicsItem>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QApplication>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QComboBox>
#include <QTabBar>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QDoubleSpinBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>

using namespace rpt;
using reporttest::ModalAnswers;
using designertest::Designer;
using designertest::QueryRows;
using namespace Qt::StringLiterals;

namespace {

// Everything a layout holds, attribute by attribute, for comparing two models.
QStringList modelOf(const Layout& l) {
    QStringList out;
    for (Component* c : l.allObjects()) {
        QString line = c->className();
        for (int i = 0; i < c->attrCount(); ++i) line += u' ' + c->attrName(i) + u'=' + c->attrValue(i);
        out << line;
    }
    return out;
}

// Drops what the data tree drags for (dataset, field) at a page point (pixels from the
// printable area's top-left).
void dropFromTree(DesignerWindow& w, const QString& dataset, const QString& field, QPointF pagePos) {
    QTreeWidgetItem* item = w.dataTree()->findItem(dataset, field);
    ASSERT_NE(item, nullptr) << field.toStdString();
    std::unique_ptr<QMimeData> mime(w.dataTree()->mimeData({item}));
    DesignCanvas* canvas = w.canvas();
    const QPoint at = canvas->mapFromScene(canvas->pageOrigin() + pagePos);
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas->viewport(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas->viewport(), &drop);
}

QPoint viewportPoint(DesignCanvas* canvas, QPointF scenePos) { return canvas->mapFromScene(scenePos); }

// The inspector driven as a user does: a choice picked by its words, a line typed and left, an
// entry of an expression's insert list, a number typed.
void choose(PropertyPanel* p, const QString& attribute, const QString& words) {
    auto* combo = qobject_cast<QComboBox*>(p->editor(attribute));
    ASSERT_NE(combo, nullptr) << attribute.toStdString();
    const int i = combo->findText(words);
    ASSERT_GE(i, 0) << words.toStdString();
    combo->setCurrentIndex(i);
    Q_EMIT combo->activated(i);
}

QLineEdit* lineOf(PropertyPanel* p, const QString& attribute) {
    QWidget* e = p->editor(attribute);
    if (!e) return nullptr;
    if (auto* line = qobject_cast<QLineEdit*>(e)) return line;
    return e->findChild<QLineEdit*>();
}

void typeLine(PropertyPanel* p, const QString& attribute, const QString& text) {
    QLineEdit* line = lineOf(p, attribute);
    ASSERT_NE(line, nullptr) << attribute.toStdString();
    line->setText(text);
    Q_EMIT line->editingFinished();
}

void insertFromList(PropertyPanel* p, const QString& attribute, const QString& menu, const QString& entry) {
    ASSERT_NE(p->editor(attribute), nullptr) << attribute.toStdString();
    auto* button = p->editor(attribute)->findChild<QToolButton*>(attribute + u".insert"_s);
    ASSERT_NE(button, nullptr);
    Q_EMIT button->menu()->aboutToShow();
    auto* sub = button->menu()->findChild<QMenu*>(menu);
    ASSERT_NE(sub, nullptr) << menu.toStdString();
    for (QAction* a : sub->actions())
        if (a->text() == entry) return a->trigger();
    FAIL() << "no entry " << entry.toStdString();
}

void setNumber(PropertyPanel* p, const QString& attribute, double value) {
    auto* spin = qobject_cast<QDoubleSpinBox*>(p->editor(attribute));
    ASSERT_NE(spin, nullptr) << attribute.toStdString();
    spin->setValue(value);
}

}  // namespace

// Every real layout opens (each of its pages shows every band and object) and saves back byte
// for byte; an edit changes the one attribute it touches, and its undo gives the bytes back.
TEST(Designer, RealLayoutsOpenAndSaveBackUnchanged) {
    const QStringList files = QDir(testsupport::fixturePath(u"fr3"_s)).entryList({u"*.fr3"_s}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 15);
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        QFile file(reporttest::fr3(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        Designer d(f);
        DesignerWindow& w = *d.window;
        const QList<ReportPage> pages = d.report.layout().pages();
        ASSERT_EQ(w.pageTabs()->count(), pages.size());
        for (int p = 0; p < pages.size(); ++p) {
            w.canvas()->setPageIndex(p);
            int objects = int(pages[p].bands().size() + pages[p].looseViews().size());
            for (const Band& b : pages[p].bands()) objects += int(b.views().size());
            EXPECT_EQ(w.canvas()->itemCount(), objects);
            // Across the page an object stands where the engine puts it: margin, band, own left.
            for (const Band& b : pages[p].bands())
                for (const View& v : b.views())
                    EXPECT_NEAR(w.canvas()->sceneRectOf(v.component()).left(), mmToPixels(pages[p].leftMargin()) + b.left() + v.left(), 1e-6);
        }
        w.canvas()->setPageIndex(0);
        ASSERT_TRUE(w.save());
        EXPECT_EQ(d.saved, original);

        // One arrow key on the first object of the first band that has room on its right (the
        // keys keep an object inside its band).
        Component* object = nullptr;
        for (const Band& b : pages.first().bands()) {
            for (const View& v : b.views())
                if (v.left() >= 0 && v.left() + v.width() + 1 <= b.width()) { object = v.component(); break; }
            if (object) break;
        }
        if (!object) continue;
        const QStringList before = modelOf(d.report.layout());
        const double left = object->number(u"Left"_s);
        w.canvas()->setSnapToGrid(false);
        w.canvas()->select({object});
        QTest::keyClick(w.canvas(), Qt::Key_Right);
        EXPECT_NEAR(object->number(u"Left"_s), left + 1, 1e-6);
        QStringList after = modelOf(d.report.layout());
        ASSERT_EQ(after.size(), before.size());
        int changed = 0;
        for (int i = 0; i < before.size(); ++i) changed += before[i] != after[i];
        EXPECT_EQ(changed, 1);
        w.undo();
        ASSERT_TRUE(w.save());
        EXPECT_EQ(d.saved, original);
        w.redo();
        EXPECT_EQ(modelOf(d.report.layout()), after);
    }
}

// A new report: the designer gives it a page with the defaults; three fields dropped on a
// master band and the page number on a page footer make a report that prepares with the data,
// and what was saved loads again into the same model.
TEST(Designer, FieldsDroppedFromTheDataTreeMakeAReportThatRuns) {
    Designer d;
    d.data.rows[u"CUSTOMERS"_s] = {{{u"custid"_s, QMetaType::Int}, {u"name"_s, QMetaType::QString}, {u"city"_s, QMetaType::QString}},
                                   {{7, u"Customer 7"_s, u"Lyon"_s}, {8, u"Customer 8"_s, u"Nantes"_s}}};
    DesignerWindow& w = *d.window;
    const ReportPage page = d.report.layout().pages().value(0);
    ASSERT_TRUE(page);
    EXPECT_EQ(page.paperSize(), 9);
    EXPECT_DOUBLE_EQ(page.leftMargin(), 10);
    EXPECT_FALSE(page.landscape());
    EXPECT_EQ(page.component()->attr(u"Font.Name"_s), u"Arial");
    EXPECT_EQ(page.component()->integer(u"Font.Height"_s), -13);

    // A query through the editor: its parameter follows the SQL's marker.
    int hooks = 0;
    d.report.setOnSqlChanged([&](const Query&) { ++hooks; });
    QTimer::singleShot(0, [] {
        auto* e = qobject_cast<QueryEditor*>(QApplication::activeModalWidget());
        ASSERT_NE(e, nullptr);
        e->nameEdit()->setText(u"Customers"_s);
        e->sqlEdit()->setPlainText(u"select custid, name, city from customers where custid >= :first"_s);
        ASSERT_EQ(e->paramTable()->rowCount(), 1);
        EXPECT_EQ(e->paramTable()->item(0, 0)->text(), u"first");
        e->paramTable()->item(0, 1)->setText(u"ftInteger"_s);
        e->paramTable()->item(0, 3)->setText(u"1"_s);
        e->accept();
    });
    ASSERT_TRUE(w.editQuery(nullptr));
    EXPECT_EQ(hooks, 1);
    ASSERT_EQ(d.report.layout().queries().size(), 1);
    const Query q = d.report.layout().queries().first();
    EXPECT_EQ(q.className(), u"TfrxDBXQuery");
    ASSERT_EQ(q.params().size(), 1);
    EXPECT_EQ(q.params().first().dataType, u"ftInteger");
    EXPECT_EQ(q.params().first().value, u"1");
    // The tree lists the fields the statement answers, opened with the stored parameter value.
    ASSERT_NE(w.dataTree()->findItem(u"Customers"_s, u"city"_s), nullptr);
    EXPECT_EQ(d.data.lastParams.value(0).value, QVariant(1));

    Component* master = w.addBand(BandKind::MasterData);
    Component* footer = w.addBand(BandKind::PageFooter);
    ASSERT_TRUE(master && footer);
    const QString masterName = master->name(), footerName = footer->name();
    const QRectF mb = DesignDocument::geometry(master);
    EXPECT_GT(DesignDocument::geometry(footer).top(), mb.bottom());
    const char* fields[] = {"custid", "name", "city"};
    for (int i = 0; i < 3; ++i)
        dropFromTree(w, u"Customers"_s, QString::fromLatin1(fields[i]), mb.topLeft() + QPointF(5 + 120 * i, 3));
    dropFromTree(w, QString(), u"Page#"_s, DesignDocument::geometry(d.report.layout().findObject(footerName)).topLeft() + QPointF(600, 2));

    master = d.report.layout().findObject(masterName);
    EXPECT_EQ(master->attr(u"DataSetName"_s), u"Customers");
    const QList<View> views = Band(master).views();
    ASSERT_EQ(views.size(), 3);
    EXPECT_EQ(views[1].text(), u"[Customers.\"name\"]");
    EXPECT_EQ(views[1].dataField(), u"name");
    // Dropped on the grid.
    EXPECT_NEAR(std::remainder(views[2].left(), w.canvas()->gridSize()), 0, 1e-6);
    EXPECT_EQ(Band(d.report.layout().findObject(footerName)).views().value(0).text(), u"[Page#]");

    ASSERT_TRUE(w.save());
    ASSERT_TRUE(d.report.prepareReport()) << d.report.errorsText().toStdString();
    const QStringList text = pageText(d.report.preparedReport().pages.at(0));
    for (const char* s : {"Customer 7", "Nantes", "8", "1"}) EXPECT_TRUE(text.contains(QString::fromLatin1(s))) << s;
    Layout again;
    again.loadFromBytes(d.saved);
    EXPECT_EQ(modelOf(again), modelOf(d.report.layout()));
}

// The designer writes no settings key into a report: a new one saves without it, and one that a
// stored layout carries (here on a layout with no page yet, which the designer completes) is saved
// back as it was read.
TEST(Designer, NoSettingsKeyIsAddedAndAStoredOneIsKept) {
    const QByteArray stored = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                              "<TfrxReport Version=\"6.9.3\" IniFile=\"\\Software\\Acme Ledger\" ScriptLanguage=\"PascalScript\">\n"
                              "</TfrxReport>\n";
    struct Case { const char* name; QByteArray bytes; QString iniFile; };
    for (const Case& c : {Case{"new report", QByteArray(), QString()},
                          Case{"stored layout", stored, u"\\Software\\Acme Ledger"_s}}) {
        SCOPED_TRACE(c.name);
        Designer d(QString(), c.bytes);
        ASSERT_FALSE(d.report.layout().pages().isEmpty());
        ASSERT_TRUE(d.window->save());
        Layout again;
        again.loadFromBytes(d.saved);
        EXPECT_EQ(again.root()->has(u"IniFile"_s), !c.iniFile.isEmpty());
        EXPECT_EQ(again.root()->attr(u"IniFile"_s), c.iniFile);
        if (!c.iniFile.isEmpty()) {
            EXPECT_TRUE(d.saved.contains("IniFile=\"\\Software\\Acme Ledger\"")) << d.saved.toStdString();
        }
    }
}

// The mouse moves an object on the grid and onto another band, a handle resizes it, keys move
// and resize it, alignment lines objects up; undo and redo walk back and forth.
TEST(Designer, MouseAndKeysMoveAndResizeOnTheGrid) {
    Designer d;
    DesignerWindow& w = *d.window;
    w.resize(1200, 900);
    w.canvas()->setZoom(1);   // mouse steps in page pixels
    Component* title = w.addBand(BandKind::ReportTitle);
    Component* data = w.addBand(BandKind::MasterData);
    const QString titleName = title->name(), dataName = data->name();
    // Room for the keys to move an object down inside the band.
    w.document().setAttr(data, u"Height"_s, u"80"_s);
    w.canvas()->rebuild();
    w.canvas()->select({d.report.layout().findObject(dataName)});
    Component* a = w.insertObject(u"TfrxMemoView"_s);   // on the selected band (the data band)
    const QString aName = a->name();
    EXPECT_EQ(a->parent()->name(), dataName);
    DesignCanvas* c = w.canvas();
    const double grid = c->gridSize();

    // A drag by (23, 4): snapped to the grid.
    QRectF r = c->sceneRectOf(a);
    QPoint from = viewportPoint(c, r.center());
    QTest::mousePress(c->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(c->viewport(), from + QPoint(12, 2));
    QTest::mouseMove(c->viewport(), from + QPoint(23, 4));
    QTest::mouseRelease(c->viewport(), Qt::LeftButton, {}, from + QPoint(23, 4));
    a = d.report.layout().findObject(aName);
    EXPECT_NEAR(a->number(u"Left"_s), 2 * grid, 1e-6);
    EXPECT_NEAR(a->number(u"Top"_s), 0, 1e-6);

    // The bottom-right handle: the size follows on the grid.
    r = c->sceneRectOf(a);
    from = viewportPoint(c, r.bottomRight());
    QTest::mousePress(c->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(c->viewport(), from + QPoint(30, 0));
    QTest::mouseRelease(c->viewport(), Qt::LeftButton, {}, from + QPoint(30, 0));
    EXPECT_NEAR(a->number(u"Left"_s) + a->number(u"Width"_s), DesignDocument::snap(r.right() - c->pageOrigin().x() + 30, grid), 1e-6);

    // Keys: a grid step; Shift resizes; Ctrl moves one pixel.
    const QRectF g = DesignDocument::geometry(a);
    QTest::keyClick(c, Qt::Key_Down);
    QTest::keyClick(c, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(c, Qt::Key_Left, Qt::ControlModifier);
    const QRectF k = DesignDocument::geometry(a);
    EXPECT_NEAR(k.top(), g.top() + grid, 1e-6);
    EXPECT_NEAR(k.width(), g.width() + grid, 1e-6);
    EXPECT_NEAR(k.left(), g.left() - 1, 1e-6);

    // Up onto the title band: the object changes band, at the same place on the page.
    const QPointF pageBefore = c->sceneRectOf(a).topLeft();
    const double titleTop = c->sceneRectOf(d.report.layout().findObject(titleName)).top();
    from = viewportPoint(c, c->sceneRectOf(a).center());
    const int up = int(std::round(pageBefore.y() - titleTop - 1));
    c->setSnapToGrid(false);
    QTest::mousePress(c->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(c->viewport(), from - QPoint(0, up));
    QTest::mouseRelease(c->viewport(), Qt::LeftButton, {}, from - QPoint(0, up));
    a = d.report.layout().findObject(aName);
    EXPECT_EQ(a->parent()->name(), titleName);
    EXPECT_NEAR(c->sceneRectOf(a).left(), pageBefore.x(), 1.01);

    // Two objects lined up on the first; undo takes the alignment back, redo does it again.
    Component* b = w.insertObject(u"TfrxShapeView"_s);
    const QString bName = b->name();
    a = d.report.layout().findObject(aName);
    b = d.report.layout().findObject(bName);
    c->select({a, b});
    w.alignSelection(AlignMode::Lefts);
    a = d.report.layout().findObject(aName);
    b = d.report.layout().findObject(bName);
    EXPECT_DOUBLE_EQ(b->number(u"Left"_s), a->number(u"Left"_s));
    const double aligned = b->number(u"Left"_s);
    w.undo();
    EXPECT_NE(d.report.layout().findObject(bName)->number(u"Left"_s), aligned);
    EXPECT_EQ(w.canvas()->selectionNames(), (QStringList{aName, bName}));
    w.redo();
    EXPECT_DOUBLE_EQ(d.report.layout().findObject(bName)->number(u"Left"_s), aligned);
}

// The property panel writes the font, frame, alignment, format and visibility attributes, edits
// any attribute as text, and leaves attributes it does not know as they are.
TEST(Designer, PropertyPanelWritesTheAttributesAndKeepsUnknownOnes) {
    Designer d(u"01-simple-list-orders.fr3"_s);
    DesignerWindow& w = *d.window;
    Component* memo = d.report.layout().findObject(u"Memo2"_s);
    ASSERT_NE(memo, nullptr);
    memo->setAttr(u"Custom.Thing"_s, u"kept"_s);
    w.canvas()->select({memo});
    PropertyPanel* p = w.properties();
    ASSERT_EQ(p->object(), memo);
    QWidget* font = p->editor(u"Font.Name"_s);
    ASSERT_NE(font, nullptr);
    font->findChild<QCheckBox*>(u"Font.Bold"_s)->setChecked(true);
    font->findChild<QSpinBox*>(u"Font.Size"_s)->setValue(12);
    p->editor(u"Frame.Typ"_s)->findChild<QCheckBox*>(u"Frame.Bottom"_s)->setChecked(true);
    choose(p, u"HAlign"_s, u"Right"_s);
    choose(p, u"DisplayFormat.Kind"_s, u"Number"_s);
    typeLine(p, u"DisplayFormat.FormatStr"_s, u"%2.2n"_s);
    qobject_cast<QCheckBox*>(p->editor(u"Visible"_s))->setChecked(false);
    qobject_cast<QPlainTextEdit*>(p->editor(u"Text"_s))->setPlainText(u"[Customers.\"name\"] total"_s);
    EXPECT_EQ(memo->integer(u"Font.Style"_s) & fsBold, fsBold);
    EXPECT_EQ(memo->integer(u"Font.Height"_s), -16);
    EXPECT_EQ(memo->integer(u"Frame.Typ"_s) & ftBottom, ftBottom);
    EXPECT_EQ(memo->attr(u"HAlign"_s), u"haRight");
    EXPECT_EQ(memo->attr(u"DisplayFormat.Kind"_s), u"fkNumeric");
    EXPECT_EQ(memo->attr(u"DisplayFormat.FormatStr"_s), u"%2.2n");
    EXPECT_EQ(memo->attr(u"Visible"_s), u"False");
    EXPECT_EQ(View(memo).text(), u"[Customers.\"name\"] total");
    EXPECT_EQ(memo->attr(u"Custom.Thing"_s), u"kept");
    // Any attribute the panel has no editor for, the unknown one too, through the table.
    auto* table = p->otherAttributes();
    bool found = false;
    for (int i = 0; i < table->rowCount(); ++i)
        if (table->item(i, 0)->text() == u"Custom.Thing") {
            table->item(i, 1)->setText(u"changed"_s);
            found = true;
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(memo->attr(u"Custom.Thing"_s), u"changed");
    QApplication::processEvents();
    ASSERT_TRUE(w.save());
    Layout again;
    again.loadFromBytes(d.saved);
    EXPECT_EQ(modelOf(again), modelOf(d.report.layout()));
}

// Changing a stored query's SQL keeps the parameters that stay (type, expression, value), adds
// the new markers and drops the ones that went; the property stream keeps its other content.
TEST(Designer, SqlChangeRebuildsTheParameterList) {
    Designer d(u"06-query-params-dialog.fr3"_s);
    QList<Query> queries;
    for (const Query& q : d.report.layout().queries())
        if (!q.params().isEmpty()) queries << q;
    ASSERT_FALSE(queries.isEmpty());
    const Query q = queries.first();
    const QString queryName = q.name();
    const QueryParam kept = q.params().first();
    const QString sql = u"select * from t where a = :"_s + kept.name + u" and b = :extra"_s;
    d.window->document().setQuerySql(q.component(), sql);
    const QList<QueryParam> now = q.params();
    ASSERT_EQ(now.size(), 2);
    EXPECT_EQ(now[0].name, kept.name);
    EXPECT_EQ(now[0].dataType, kept.dataType);
    EXPECT_EQ(now[0].expression, kept.expression);
    EXPECT_EQ(now[1].name, u"extra");
    d.window->document().setQuerySql(q.component(), u"select 1"_s);
    EXPECT_TRUE(q.params().isEmpty());
    d.window->undo();
    d.window->undo();
    EXPECT_EQ(Query(d.report.layout().findObject(queryName)).params().first().expression, kept.expression);
}

// Closing with changes asks: Cancel stays, No closes without saving, Yes saves first.
TEST(Designer, ClosingWithChangesAsksToSave) {
    for (auto answer : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Yes}) {
        Designer d;
        d.window->addBand(BandKind::ReportTitle);
        QTimer::singleShot(0, [answer] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->button(answer)->click();
        });
        d.window->reject();
        QApplication::processEvents();
        EXPECT_EQ(d.window->isVisible(), answer == QMessageBox::Cancel);
        EXPECT_EQ(d.saves, answer == QMessageBox::Yes ? 1 : 0);
    }
}

// On a small screen (the window a 1024 x 768 desktop gives it, and smaller) every command of
// the tool bar and of the zoom bar is in sight, none behind an overflow button, and the page gets
// most of the width. A save says so in the status bar.
TEST(Designer, EveryCommandInSightOnASmallScreenAndSaveSaysSo) {
    Designer d(u"01-simple-list-orders.fr3"_s);
    DesignerWindow& w = *d.window;
    for (const QSize size : {QSize(1024, 738), QSize(921, 691), QSize(800, 560)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        w.resize(size);
        QApplication::processEvents();
        ASSERT_EQ(w.size(), size);
        int commands = 0;
        for (QToolBar* bar : {w.toolBar(), w.zoomBar()}) {
            for (QAction* a : bar->actions()) {
                if (a->isSeparator()) continue;
                ++commands;
                QWidget* shown = bar->widgetForAction(a);
                ASSERT_NE(shown, nullptr);
                EXPECT_TRUE(shown->isVisible()) << a->objectName().toStdString() << " " << a->text().toStdString();
                const QRect inWindow(shown->mapTo(&w, QPoint(0, 0)), shown->size());
                EXPECT_TRUE(w.rect().contains(inWindow)) << a->objectName().toStdString();
            }
            auto* overflow = bar->findChild<QToolButton*>(u"qt_toolbar_ext_button"_s);
            EXPECT_TRUE(!overflow || !overflow->isVisible());
        }
        EXPECT_EQ(commands, 18);
        EXPECT_GT(w.canvas()->width(), size.width() / 2);
    }
    EXPECT_TRUE(w.statusBar()->currentMessage().isEmpty());
    w.toolBar()->findChild<QAction*>(u"actSave"_s)->trigger();
    EXPECT_EQ(d.saves, 1);
    EXPECT_TRUE(w.statusBar()->currentMessage().startsWith(u"Report saved at "_s)) << w.statusBar()->currentMessage().toStdString();
    // A save the host refuses says that too.
    d.report.setOnSaveReport([](bool) { return false; });
    w.save();
    EXPECT_EQ(w.statusBar()->currentMessage(), u"The report was not saved.");
}

// The designer's preview prepares the layout as it stands, unsaved edits included; each preview
// tells its own warnings once, however often it is shown.
TEST(Designer, PreviewShowsTheLayoutBeingEdited) {
    Designer d;
    DesignerWindow& w = *d.window;
    w.addBand(BandKind::ReportTitle);
    Component* memo = w.insertObject(u"TfrxMemoView"_s);
    View(memo).setText(u"Designed title"_s);
    memo->setAttr(u"OnBeforePrint"_s, u"NoSuchRoutine"_s);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        w.preview();
        auto* preview = w.findChild<PreviewWindow*>(u"designerPreview"_s);
        ASSERT_NE(preview, nullptr);
        EXPECT_TRUE(pageText(preview->report().pages.at(0)).contains(u"Designed title"_s));
        auto* warnings = preview->findChild<QLabel*>(u"previewWarnings"_s);
        ASSERT_NE(warnings, nullptr);
        EXPECT_EQ(warnings->toolTip().count(u"NoSuchRoutine"_s), 1) << warnings->toolTip().toStdString();
        delete preview;
    }
}

// A preview that cannot be prepared says why over the designer, by its button and by Ctrl+P, also
// when the host left the report silent (the workbench reads a stored report so); the report stays
// as silent as it was for the host's own roads.
TEST(Designer, AFailedPreviewSaysWhyWhateverTheHostLeftSilent) {
    Designer d;
    d.data.rows[u"MOVES"_s] = {{{u"amount"_s, QMetaType::Int}}, QList<QVariantList>{QVariantList{1}, QVariantList{2}}};
    DesignerWindow& w = *d.window;
    w.document().addQuery(u"Moves"_s, u"select amount from moves"_s);
    w.dataTree()->reload();
    Component* band = w.addBand(BandKind::MasterData);
    w.document().setAttrs(band, {{u"DataSet"_s, u"Moves"_s}, {u"DataSetName"_s, u"Moves"_s}});
    Component* memo = w.insertObject(u"TfrxMemoView"_s);
    ASSERT_NE(memo, nullptr);
    w.document().setText(memo, u"[Moves.\"amout\"]"_s);
    d.report.setSilentMode(true);
    const std::function<void()> presses[] = {
        [&] { w.toolBar()->findChild<QAction*>(u"actPreview"_s)->trigger(); },
        [&] { QTest::keyClick(w.canvas(), Qt::Key_P, Qt::ControlModifier); },
    };
    for (const auto& press : presses) {
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        QStringList boxes;
        ModalAnswers answers({reporttest::okToBox(boxes)});
        press();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains(u"Unknown field \"amout\" in dataset \"Moves\""_s)) << boxes[0].toStdString();
        EXPECT_EQ(w.findChild<PreviewWindow*>(u"designerPreview"_s), nullptr);
        EXPECT_TRUE(d.report.silentMode());
    }
}

// A query parameter's type is picked from a list, and its expression made in the expression
// editor from the report's field list: the master link <Customers."custid"> is not typed.
TEST(Designer, AQueryParameterTakesItsTypeFromAListAndItsExpressionFromTheEditor) {
    Designer d;
    d.data.rows[u"CUSTOMERS"_s] = {{{u"custid"_s, QMetaType::Int}}, QList<QVariantList>{QVariantList{7}}};
    d.data.rows[u"ORDERS"_s] = {{{u"item"_s, QMetaType::QString}}, QList<QVariantList>{}};
    DesignerWindow& w = *d.window;
    w.document().addQuery(u"Customers"_s, u"select custid from customers"_s);
    Component* orders = w.document().addQuery(u"Orders"_s, u"select item from orders where custid = :cust"_s);
    const QString ordersName = orders->name();
    QStringList types;
    QString shown;
    std::unique_ptr<ModalAnswers> inner;
    ModalAnswers answers({[&](QWidget* modal) {
        auto* e = qobject_cast<QueryEditor*>(modal);
        if (!e) return false;
        QComboBox* type = e->typeBox(0);
        QLineEdit* expression = e->expressionEdit(0);
        if (!type || !expression) {
            ADD_FAILURE() << "no type list or expression field";
            e->reject();
            return true;
        }
        for (int i = 0; i < type->count(); ++i) types << type->itemData(i).toString();
        type->setCurrentIndex(type->findData(u"ftInteger"_s));
        inner = std::make_unique<ModalAnswers>(QList<ModalAnswers::Answer>{[&](QWidget* m) {
            auto* x = qobject_cast<ExpressionEditor*>(m);
            if (!x) return false;
            const auto found = x->items()->findItems(u"custid"_s, Qt::MatchExactly | Qt::MatchRecursive);
            if (found.size() == 1 && found.first()->parent() && found.first()->parent()->text(0) == u"Customers")
                Q_EMIT x->items()->itemDoubleClicked(found.first(), 0);
            x->accept();
            return true;
        }});
        e->findChild<QToolButton*>(u"paramExpression.editor"_s)->click();
        shown = expression->text();
        e->accept();
        return true;
    }});
    ASSERT_TRUE(w.editQuery(d.report.layout().findObject(ordersName)));
    for (const char* t : {"ftString", "ftInteger", "ftFloat", "ftBoolean", "ftDate", "ftDateTime"})
        EXPECT_TRUE(types.contains(QString::fromLatin1(t))) << t;
    EXPECT_EQ(shown, u"<Customers.\"custid\">");
    const QList<QueryParam> params = Query(d.report.layout().findObject(ordersName)).params();
    ASSERT_EQ(params.size(), 1);
    EXPECT_EQ(params[0].dataType, u"ftInteger");
    EXPECT_EQ(params[0].expression, u"<Customers.\"custid\">");
}

// The sentence of a failed preview names the object it stopped at: the text whose field is
// unknown, and for a total the text that shows it (not the band it stands on).
TEST(Designer, AFailedPreviewNamesTheTextInItsSentence) {
    const struct {
        BandKind band;
        const char* text;
    } cases[] = {
        {BandKind::MasterData, "[Moves.\"amout\"]"},
        {BandKind::Footer, "[SUM(<Moves.\"amout\">)]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Designer d;
        d.data.rows[u"MOVES"_s] = {{{u"amount"_s, QMetaType::Int}}, QList<QVariantList>{QVariantList{1}, QVariantList{2}}};
        DesignerWindow& w = *d.window;
        w.document().addQuery(u"Moves"_s, u"select amount from moves"_s);
        Component* master = w.addBand(BandKind::MasterData);
        w.document().setAttrs(master, {{u"DataSet"_s, u"Moves"_s}, {u"DataSetName"_s, u"Moves"_s}});
        Component* band = c.band == BandKind::MasterData ? master : w.addBand(c.band);
        w.canvas()->select({band});
        Component* memo = w.insertObject(u"TfrxMemoView"_s);
        ASSERT_NE(memo, nullptr);
        w.document().setText(memo, QString::fromUtf8(c.text));
        const QString name = memo->name();
        QStringList boxes;
        ModalAnswers answers({reporttest::okToBox(boxes)});
        w.preview();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].section(u'\n', 0, 0), name + u": Unknown field \"amout\" in dataset \"Moves\"."_s);
    }
}

// Zoom: Ctrl+wheel zooms about the pointer, so the selected object under it stays under it, in
// and out; the steps keep the selection where it is; page width and whole page fit the paper to
// the view and follow its size. The window is titled with the report's name and opens where the
// host's store says, keeping its place there when it closes.
TEST(Designer, ZoomKeepsTheObjectUnderThePointerAndFitsThePage) {
    QMap<QString, QString> kept{{u"designerwindow"_s, u"40,50,700,500"_s}};
    Report report;
    report.loadFromFile(reporttest::fr3(u"01-simple-list-orders.fr3"_s));
    report.setPlacementStore({[&](const QString& k) { return kept.value(k); },
                              [&](const QString& k, const QString& v) { kept[k] = v; }});
    DesignerWindow w(report);
    w.show();
    EXPECT_EQ(w.windowTitle(), u"Report designer - 01-simple-list-orders");
    EXPECT_EQ(w.geometry(), QRect(40, 50, 700, 500));
    DesignCanvas* c = w.canvas();
    const QSizeF paper(mmToPixels(c->page().paperWidth()), mmToPixels(c->page().paperHeight()));
    const QRect view = c->viewport()->rect();

    // Opened at the page's width; the whole page, also after a resize.
    EXPECT_EQ(c->zoomMode(), DesignCanvas::ZoomMode::PageWidth);
    // What is shown of the paper, and whether it takes (nearly) the whole width or height.
    auto shown = [&] { return c->mapFromScene(QRectF(QPointF(0, 0), paper)).boundingRect(); };
    auto fills = [&](int shownSize, int viewSize) { return shownSize >= viewSize - 2 - 40 * c->zoom() - 2; };
    EXPECT_GE(shown().left(), 0);
    EXPECT_LE(shown().right(), view.right());
    EXPECT_TRUE(fills(shown().width(), view.width()));
    auto wholePageShown = [&] {
        const QRect vp = c->viewport()->rect();
        return vp.contains(shown()) && (fills(shown().width(), vp.width()) || fills(shown().height(), vp.height()));
    };
    c->fitWholePage();
    EXPECT_TRUE(wholePageShown());
    w.resize(600, 450);
    QApplication::processEvents();
    EXPECT_TRUE(wholePageShown());

    // At 200 % with an object selected and the pointer on it: three notches in, three out.
    Component* memo = report.layout().findObject(u"Memo2"_s);
    ASSERT_NE(memo, nullptr);
    c->select({memo});
    c->setZoom(2);
    EXPECT_EQ(c->zoomMode(), DesignCanvas::ZoomMode::Fixed);
    c->centerOn(c->sceneRectOf(memo).center());
    const QPoint pointer = c->mapFromScene(c->sceneRectOf(memo).center() + QPointF(3, 1));
    const QPointF under = c->mapToScene(pointer);
    for (int notches : {3, -3}) {
        SCOPED_TRACE(notches);
        const double before = c->zoom();
        QWheelEvent wheel(QPointF(pointer), QPointF(c->viewport()->mapToGlobal(pointer)), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(c->viewport(), &wheel);
        EXPECT_NEAR(c->zoom(), before * std::pow(1.2, notches), 1e-9);
        EXPECT_TRUE(c->sceneRectOf(memo).contains(c->mapToScene(pointer)));
        EXPECT_LE(QLineF(c->mapToScene(pointer), under).length(), 1.0 / c->zoom() + 1e-6);
    }
    // The steps: about the selection, which stays where it is on the screen.
    const QPoint shownAt = c->mapFromScene(c->sceneRectOf(memo).center());
    c->zoomIn();
    EXPECT_DOUBLE_EQ(c->zoom(), 3);
    EXPECT_LE((c->mapFromScene(c->sceneRectOf(memo).center()) - shownAt).manhattanLength(), 2);
    c->zoomOut();
    EXPECT_DOUBLE_EQ(c->zoom(), 2);
    EXPECT_LE((c->mapFromScene(c->sceneRectOf(memo).center()) - shownAt).manhattanLength(), 2);

    w.setGeometry(60, 70, 600, 450);
    w.done(QDialog::Accepted);
    EXPECT_EQ(kept.value(u"designerwindow"_s), u"60,70,600,450");
}

// The windows a 1366 x 768 and a 1024 x 768 desktop give the designer: every field of the
// property panel stands whole inside the panel (none cut at its right edge, no check box's
// label cut), the panel scrolls up and down only, its table of attributes shows rows with a
// readable value column, and the page keeps most of the width.
TEST(Designer, PropertyPanelFieldsCanBeReadOnSmallScreens) {
    for (const QSize size : {QSize(1229, 691), QSize(921, 691)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        Report report;
        report.loadFromFile(reporttest::fr3(u"01-simple-list-orders.fr3"_s));
        DesignerWindow w(report);
        w.resize(size);
        w.show();
        Component* memo = nullptr;
        for (Component* c : report.layout().allObjects())
            if (c->className() == u"TfrxMemoView") {
                memo = c;
                break;
            }
        ASSERT_NE(memo, nullptr);
        w.canvas()->select({memo});
        QApplication::processEvents();
        PropertyPanel* panel = w.properties();
        ASSERT_EQ(panel->object(), memo);
        auto* area = w.findChild<QScrollArea*>(u"propertyArea"_s);
        ASSERT_NE(area, nullptr);
        QWidget* viewport = area->viewport();
        EXPECT_LE(panel->width(), viewport->width());
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
        // Every editor of the memo's properties, and the parts of the composite ones.
        ASSERT_GE(panel->attributes().size(), 35);
        QList<QWidget*> fields;
        for (const QString& a : panel->attributes()) {
            QWidget* e = panel->editor(a);
            fields << e;
            if (qstrcmp(e->metaObject()->className(), "QWidget") != 0) continue;
            for (QWidget* part : e->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (qobject_cast<QAbstractButton*>(part) || qobject_cast<QComboBox*>(part) || qobject_cast<QLineEdit*>(part) ||
                    qobject_cast<QAbstractSpinBox*>(part))
                    fields << part;
        }
        fields << panel->otherAttributes();
        for (QWidget* f : fields) {
            const std::string name = f->objectName().toStdString();
            EXPECT_TRUE(f->isVisible()) << name;
            const QRect inPanel(f->mapTo(panel, QPoint(0, 0)), f->size());
            EXPECT_GE(inPanel.left(), 0) << name;
            EXPECT_LE(inPanel.right(), viewport->width() - 1) << name << " ends at " << inPanel.right();
            if (auto* box = qobject_cast<QCheckBox*>(f))
                EXPECT_GE(box->width(), box->sizeHint().width()) << name;   // its label whole
            else
                EXPECT_GE(f->width(), std::min(f->sizeHint().width(), 80)) << name;
        }
        // The stored attributes without an editor: rows with a readable value column.
        auto* attrs = panel->otherAttributes();
        EXPECT_GE(attrs->viewport()->height(), 4 * attrs->verticalHeader()->defaultSectionSize());
        EXPECT_GE(attrs->columnWidth(1), 100);
        EXPECT_LE(attrs->columnWidth(0) + attrs->columnWidth(1), attrs->viewport()->width());
        // The table is reached by scrolling the panel down.
        area->ensureWidgetVisible(attrs);
        QApplication::processEvents();
        EXPECT_GE(attrs->mapTo(viewport, QPoint(0, 0)).y(), 0);
        EXPECT_GT(w.canvas()->width(), size.width() / 2);
    }
}

// The tool bar's buttons take no focus: every command has a key instead (the menu buttons a key
// that opens their menu; Delete is the canvas's own key), no two the same, and a key works from
// wherever the focus is in the window.
TEST(Designer, EveryCommandHasAKey) {
    Designer d(u"01-simple-list-orders.fr3"_s);
    DesignerWindow& w = *d.window;
    QStringList keys;
    for (QToolBar* bar : {w.toolBar(), w.zoomBar()}) {
        for (QAction* a : bar->actions()) {
            if (a->isSeparator() || a->objectName() == u"actDelete") continue;
            if (qobject_cast<QLabel*>(bar->widgetForAction(a))) continue;   // the zoom shown
            QKeySequence key = a->shortcut();
            if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a)); button && button->menu() && key.isEmpty())
                if (auto* open = w.findChild<QAction*>(button->objectName() + u"Key"_s)) key = open->shortcut();
            EXPECT_FALSE(key.isEmpty()) << a->objectName().toStdString() << " " << a->text().toStdString();
            keys << key.toString();
        }
    }
    EXPECT_EQ(keys.size(), 16);
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << keys.join(u' ').toStdString();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QAction* snap = w.toolBar()->findChild<QAction*>(u"actSnap"_s);
    const bool before = snap->isChecked();
    lineOf(w.properties(), u"Name"_s)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(snap->isChecked(), before);
}

// A save that the host's storage refuses says so in plain words over the designer, with the
// server's words traced through the report's trace and behind the box's details.
TEST(Designer, AFailedSaveSaysWhyInPlainWords) {
    Designer d(u"01-simple-list-orders.fr3"_s);
    QStringList traced;
    d.report.setTrace([&traced](const QString& line) { traced << line; });
    d.report.setOnSaveReport([](bool) -> bool {
        throw EDatabaseError(u"ERROR:  relation \"molvarreports\" does not exist\nLINE 1: update molvarreports"_s);
    });
    QString text, details;
    QRect frame;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            details = box->detailedText();
            frame = box->geometry();
            box->button(QMessageBox::Ok)->click();
        }
    });
    EXPECT_FALSE(d.window->save());
    EXPECT_EQ(text, u"The report was not saved: the table molvarreports does not exist in the database.");
    EXPECT_TRUE(details.contains(u"LINE 1: update molvarreports"_s));
    EXPECT_LE((frame.center() - d.window->geometry().center()).manhattanLength(), 4);
    ASSERT_EQ(traced.size(), 1);
    EXPECT_TRUE(traced[0].contains(u"does not exist LINE 1: update"_s)) << traced[0].toStdString();
    EXPECT_EQ(d.window->statusBar()->currentMessage(), u"The report was not saved.");
}

// A stored layout edited with keys alone: Tab and Shift+Tab select the objects one after the
// other (round from the last to the first), arrows move the selected one by a grid step and
// Shift+arrows resize it, Enter edits its text, Delete deletes; what Ctrl+S saved reads back so.
TEST(Designer, KeysAloneSelectMoveResizeEditAndDeleteTheObjectsOfAStoredLayout) {
    Designer d(u"01-simple-list-orders.fr3"_s);
    DesignerWindow& w = *d.window;
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    DesignCanvas* c = w.canvas();
    c->setFocus();
    const QList<Component*> order = c->tabOrder();
    ASSERT_GE(order.size(), 4);
    EXPECT_EQ(order.size(), c->itemCount());

    // Tab from nothing selected: the first object, then each one after it, and round.
    for (qsizetype i = 0; i <= order.size(); ++i) {
        QTest::keyClick(c, Qt::Key_Tab);
        ASSERT_EQ(c->selection(), QList<Component*>{order[i % order.size()]}) << i;
        EXPECT_EQ(QApplication::focusWidget(), c);
    }
    // Shift+Tab back: round from the first to the last, then the one before it.
    QTest::keyClick(c, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(c->selection(), QList<Component*>{order.last()});
    QTest::keyClick(c, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(c->selection(), QList<Component*>{order[order.size() - 2]});
    // The property panel follows the keys.
    EXPECT_EQ(w.properties()->object(), order[order.size() - 2]);
    c->select({});

    // On to the first memo with a text and room on its band to move right and down (the keys
    // keep an object inside its band).
    const auto room = [](Component* m) {
        const QRectF r = DesignDocument::geometry(m), band = DesignDocument::geometry(m->parent());
        return r.right() + 2 * 9.5 <= band.width() && r.bottom() + 2 * 9.5 <= band.height();
    };
    qsizetype memoAt = -1;
    for (qsizetype i = 0; i < order.size() && memoAt < 0; ++i)
        if (order[i]->className() == u"TfrxMemoView" && !View(order[i]).text().isEmpty() && room(order[i])) memoAt = i;
    ASSERT_GE(memoAt, 0);
    for (qsizetype i = 0; i <= memoAt; ++i) QTest::keyClick(c, Qt::Key_Tab);
    ASSERT_EQ(c->selection(), QList<Component*>{order[memoAt]});
    const QString memoName = order[memoAt]->name();
    const QRectF before = DesignDocument::geometry(order[memoAt]);
    const double grid = c->gridSize();
    QTest::keyClick(c, Qt::Key_Right);
    QTest::keyClick(c, Qt::Key_Down);
    QTest::keyClick(c, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(c, Qt::Key_Down, Qt::ShiftModifier);

    // Enter: the text in an editor; Ctrl+Enter takes it.
    const QString storedText = View(d.report.layout().findObject(memoName)).text();
    QString shownText;
    ModalAnswers answers({[&](QWidget* modal) {
        auto* edit = modal->findChild<QPlainTextEdit*>(u"textEdit"_s);
        if (modal->objectName() != u"textEditor" || !edit) return false;
        shownText = edit->toPlainText();
        edit->setPlainText(u"Typed with keys"_s);
        QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
        return true;
    }});
    QTest::keyClick(c, Qt::Key_Return);
    EXPECT_TRUE(answers.allAnswered());
    EXPECT_EQ(shownText, storedText);
    EXPECT_EQ(View(d.report.layout().findObject(memoName)).text(), u"Typed with keys");

    // The next object goes with Delete.
    QTest::keyClick(c, Qt::Key_Tab);
    ASSERT_EQ(c->selection().size(), 1);
    const QString deleted = c->selection().first()->name();
    ASSERT_NE(deleted, memoName);
    QTest::keyClick(c, Qt::Key_Delete);
    EXPECT_EQ(d.report.layout().findObject(deleted), nullptr);

    // The window's own key saves (the editor that closed gave the window back its activation).
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(c, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(d.saves, 1);
    Layout again;
    again.loadFromBytes(d.saved);
    Component* memo = again.findObject(memoName);
    ASSERT_NE(memo, nullptr);
    const QRectF after = DesignDocument::geometry(memo);
    EXPECT_NEAR(after.left(), before.left() + grid, 1e-6);
    EXPECT_NEAR(after.top(), before.top() + grid, 1e-6);
    EXPECT_NEAR(after.width(), before.width() + grid, 1e-6);
    EXPECT_NEAR(after.height(), before.height() + grid, 1e-6);
    EXPECT_EQ(View(memo).text(), u"Typed with keys");
    EXPECT_EQ(again.findObject(deleted), nullptr);
    EXPECT_EQ(again.allObjects().size(), d.report.layout().allObjects().size());
}

// A field dropped near the bottom of a band lies inside it (on the grid where that leaves it
// room); an undo gives the canvas back as it was (the same tabs, zoom, scroll and items), and a
// field dropped after it is drawn.
TEST(Designer, ADroppedFieldFitsItsBandAndUndoRestoresTheCanvas) {
    // A new report as the workbench makes one: the layout cleared, then the designer.
    Designer d;
    d.report.clear();
    d.report.setFileName(u"fresh.fr3"_s);
    d.window = std::make_unique<DesignerWindow>(d.report);
    d.window->show();
    d.data.rows[u"CUSTOMERS"_s] = {{{u"custid"_s, QMetaType::Int}, {u"name"_s, QMetaType::QString}}, {{7, u"Customer 7"_s}}};
    DesignerWindow& w = *d.window;
    w.resize(1000, 700);
    QApplication::processEvents();
    w.document().addQuery(u"Customers"_s, u"select custid, name from customers"_s);
    w.dataTree()->reload();
    Component* band = w.addBand(BandKind::MasterData);
    const QString bandName = band->name();
    const QRectF area = DesignDocument::geometry(band);
    DesignCanvas* c = w.canvas();
    const double grid = c->gridSize();

    struct Seen {
        QStringList tabs;
        QTransform transform;
        int h = 0, v = 0, items = 0;
        bool operator==(const Seen&) const = default;
    };
    auto seen = [&] {
        Seen s;
        for (int i = 0; i < w.pageTabs()->count(); ++i) s.tabs << w.pageTabs()->tabText(i);
        s.transform = c->transform();
        s.h = c->horizontalScrollBar()->value();
        s.v = c->verticalScrollBar()->value();
        s.items = c->itemCount();
        return s;
    };
    const Seen start = seen();

    // Dropped a few pixels above the band's bottom, at either side of a grid line.
    for (const double y : {area.height() - 3, area.height() - grid + 1}) {
        SCOPED_TRACE(y);
        dropFromTree(w, u"Customers"_s, u"name"_s, area.topLeft() + QPointF(30, y));

        const QList<View> views = Band(d.report.layout().findObject(bandName)).views();
        ASSERT_FALSE(views.isEmpty());
        const View v = views.last();
        EXPECT_GE(v.top(), 0);
        EXPECT_LE(v.top() + v.height(), area.height() + 1e-6) << v.top() << " + " << v.height();
        EXPECT_NEAR(std::remainder(v.left(), grid), 0, 1e-6);
        w.undo();

        EXPECT_EQ(seen(), start);
    }

    // Dropped after the undo: on the canvas, and drawn there (dark text where the band was
    // plain before).
    const QRectF where = c->sceneRectOf(d.report.layout().findObject(bandName)).adjusted(180, 0, 0, 0);
    auto darkPixels = [&] {
        QImage image(where.size().toSize() * 2, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        c->scene()->render(&painter, QRectF(image.rect()), where);
        painter.end();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 100;
        return dark;
    };
    EXPECT_EQ(darkPixels(), 0);
    dropFromTree(w, u"Customers"_s, u"custid"_s, area.topLeft() + QPointF(200, 2));
    const QList<View> views = Band(d.report.layout().findObject(bandName)).views();
    ASSERT_EQ(views.size(), 1);
    EXPECT_FALSE(c->sceneRectOf(views.first().component()).isEmpty());
    EXPECT_EQ(c->itemCount(), start.items + 1);
    EXPECT_EQ(seen().tabs, start.tabs);
    EXPECT_GT(darkPixels(), 20);
}

// Preparing a long report for the designer's preview shows the progress window with the pages
// done; its Cancel stops the preparation: no preview, no error box, nothing left to tell.
TEST(Designer, CancelInTheProgressWindowStopsThePreview) {
    Designer d;
    QList<QVariantList> rows;
    for (int i = 0; i < 3000; ++i) rows << QVariantList{i, u"Customer %1"_s.arg(i)};
    d.data.rows[u"CUSTOMERS"_s] = {{{u"custid"_s, QMetaType::Int}, {u"name"_s, QMetaType::QString}}, rows};
    DesignerWindow& w = *d.window;
    w.document().addQuery(u"Customers"_s, u"select custid, name from customers"_s);
    w.dataTree()->reload();
    Component* band = w.addBand(BandKind::MasterData);
    dropFromTree(w, u"Customers"_s, u"name"_s, DesignDocument::geometry(band).topLeft() + QPointF(5, 2));
    ProgressRun::setShowDelay(0);
    const auto restoreDelay = qScopeGuard([] { ProgressRun::setShowDelay(400); });
    QString progressText, boxText;
    ModalAnswers answers({[&](QWidget* modal) {
                              if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                                  boxText = box->text();
                                  box->button(QMessageBox::Ok)->click();
                                  return false;
                              }
                              if (modal->objectName() != u"runProgress") return false;
                              progressText = modal->findChild<QLabel*>(u"progressText"_s)->text();
                              modal->findChild<QPushButton*>(u"cancelButton"_s)->click();
                              return true;
                          }});
    w.preview();
    EXPECT_TRUE(answers.allAnswered());
    EXPECT_TRUE(progressText.startsWith(u"Preparing the report"_s)) << progressText.toStdString();
    EXPECT_TRUE(d.report.cancelled());
    EXPECT_EQ(w.findChild<PreviewWindow*>(u"designerPreview"_s), nullptr);
    EXPECT_TRUE(boxText.isEmpty()) << boxText.toStdString();
    EXPECT_TRUE(d.report.errors().isEmpty()) << d.report.errorsText().toStdString();
    QApplication::processEvents();
    EXPECT_EQ(w.findChild<QDialog*>(u"runProgress"_s), nullptr);

    // Not cancelled: the preview opens, and the window is gone.
    w.preview();
    auto* preview = w.findChild<PreviewWindow*>(u"designerPreview"_s);
    ASSERT_NE(preview, nullptr);
    EXPECT_GT(preview->report().pages.size(), 20u);
    EXPECT_FALSE(d.report.cancelled());
    delete preview;
}

// A grouped report made from nothing through the inspector: the page turned to landscape with a
// wider left margin, a group header on a field picked from the field list, a data band on the
// query chosen from the dataset list, a total in the group footer with a number format, the
// group kept together. Saved, loaded again and exported: the PDF's text is grouped as set.
TEST(Designer, AGroupedReportMadeFromNothingThroughTheInspector) {
    const ScopedFormatSettings format(reporttest::testFormatSettings());
    Designer d;
    d.data.rows[u"ORDERS"_s] = {{{u"city"_s, QMetaType::QString}, {u"customer"_s, QMetaType::QString}, {u"amount"_s, QMetaType::Double}},
                                {{u"Lyon"_s, u"Ann"_s, 10.5}, {u"Lyon"_s, u"Bob"_s, 20.0}, {u"Nantes"_s, u"Cyd"_s, 7.25}}};
    DesignerWindow& w = *d.window;
    QTimer::singleShot(0, [] {
        auto* e = qobject_cast<QueryEditor*>(QApplication::activeModalWidget());
        ASSERT_NE(e, nullptr);
        e->nameEdit()->setText(u"Orders"_s);
        e->sqlEdit()->setPlainText(u"select city, customer, amount from orders order by city"_s);
        e->accept();
    });
    ASSERT_TRUE(w.editQuery(nullptr));
    PropertyPanel* p = w.properties();

    // Nothing selected: the page's properties.
    w.canvas()->select({});
    Component* page = w.canvas()->page().component();
    ASSERT_EQ(p->object(), page);
    choose(p, u"Orientation"_s, u"Landscape"_s);
    setNumber(p, u"LeftMargin"_s, 20);
    EXPECT_EQ(page->attr(u"Orientation"_s), u"poLandscape");
    EXPECT_DOUBLE_EQ(ReportPage(page).paperWidth(), 297);
    EXPECT_DOUBLE_EQ(ReportPage(page).paperHeight(), 210);
    EXPECT_TRUE(p->label(u"LeftMargin"_s)->property("changed").toBool());

    // The group header: its Condition from the field list, kept together.
    Component* group = w.addBand(BandKind::GroupHeader);
    ASSERT_EQ(p->object(), group);
    EXPECT_FALSE(p->label(u"Condition"_s)->property("changed").toBool());
    insertFromList(p, u"Condition"_s, u"dataset:Orders"_s, u"city"_s);
    EXPECT_EQ(group->attr(u"Condition"_s), u"<Orders.\"city\">");
    EXPECT_TRUE(p->label(u"Condition"_s)->property("changed").toBool());
    qobject_cast<QCheckBox*>(p->editor(u"KeepTogether"_s))->setChecked(true);
    EXPECT_EQ(group->attr(u"KeepTogether"_s), u"True");
    Component* city = w.insertObject(u"TfrxMemoView"_s);
    ASSERT_EQ(p->object(), city);
    qobject_cast<QPlainTextEdit*>(p->editor(u"Text"_s))->setPlainText(u"City: [Orders.\"city\"]"_s);

    // The data band on the query, chosen from the list; two fields dropped on it.
    Component* master = w.addBand(BandKind::MasterData);
    const QString masterName = master->name();
    choose(p, u"DataSet"_s, u"Orders"_s);
    EXPECT_EQ(master->attr(u"DataSetName"_s), u"Orders");
    EXPECT_EQ(master->attr(u"DataSet"_s), d.report.layout().queries().value(0).name());
    const QRectF mb = DesignDocument::geometry(master);
    dropFromTree(w, u"Orders"_s, u"customer"_s, mb.topLeft() + QPointF(40, 2));
    dropFromTree(w, u"Orders"_s, u"amount"_s, mb.topLeft() + QPointF(200, 2));

    // The total in the group footer, as a number with two decimals, wider than a new object.
    Component* footer = w.addBand(BandKind::GroupFooter);
    ASSERT_EQ(p->object(), footer);
    Component* total = w.insertObject(u"TfrxMemoView"_s);
    ASSERT_EQ(total->parent(), footer);
    qobject_cast<QPlainTextEdit*>(p->editor(u"Text"_s))->setPlainText(u"Total [SUM(<Orders.\"amount\">, "_s + masterName + u")]"_s);
    choose(p, u"DisplayFormat.Kind"_s, u"Number"_s);
    typeLine(p, u"DisplayFormat.FormatStr"_s, u"%2.2f"_s);
    setNumber(p, u"Width"_s, 200);
    EXPECT_EQ(total->attr(u"DisplayFormat.Kind"_s), u"fkNumeric");
    EXPECT_DOUBLE_EQ(total->number(u"Width"_s), 200);

    ASSERT_TRUE(w.save());
    Report again;
    again.loadFromBytes(d.saved, u"grouped.fr3"_s);
    again.setDataProvider(&d.data);
    EXPECT_EQ(modelOf(again.layout()), modelOf(d.report.layout()));
    ASSERT_TRUE(again.prepareReport()) << again.errorsText().toStdString();
    EXPECT_TRUE(again.warnings().isEmpty()) << again.warnings().join(u'\n').toStdString();
    testsupport::TempDir dir;
    const QString pdf = dir.path() + u"/grouped.pdf"_s;
    again.exportPdf(pdf);
    const QString text = reporttest::pdfText(pdf);
    qsizetype at = 0;
    for (const char* line : {"City: Lyon", "Ann", "10.5", "Bob", "20", "Total 30.50", "City: Nantes", "Cyd", "7.25", "Total 7.25"}) {
        const qsizetype next = text.indexOf(QString::fromLatin1(line), at);
        EXPECT_GE(next, 0) << line << " after " << at << " in\n" << text.toStdString();
        if (next >= 0) at = next + 1;
    }
    // Landscape A4, the left margin of 20 mm: the first word 20 mm plus the memo's gap from the edge.
    const QString info = reporttest::runTool(u"pdfinfo"_s, {pdf}).out;
    const QRegularExpressionMatch size = QRegularExpression(u"Page size:\\s+([\\d.]+) x ([\\d.]+)"_s).match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    EXPECT_NEAR(size.captured(1).toDouble(), 841.89, 0.5);
    EXPECT_NEAR(size.captured(2).toDouble(), 595.28, 0.5);
    const QList<reporttest::Word> words = reporttest::pdfWordBoxes(pdf);
    const auto first = std::find_if(words.begin(), words.end(), [](const reporttest::Word& wd) { return wd.text == u"City:"; });
    ASSERT_NE(first, words.end());
    EXPECT_NEAR(first->box.left() / 72 * 25.4, 20 + pixelsToMm(2), 1);
}

// Each property gets the editor of its kind and shows its value (the default where the object
// stores none) in the page's unit and in plain words; a kind shows the properties it has and
// not another kind's; nothing selected shows the page.
TEST(Designer, EachPropertyKindHasItsEditor) {
    Designer d;
    DesignerWindow& w = *d.window;
    PropertyPanel* p = w.properties();
    Component* group = w.addBand(BandKind::GroupHeader);
    Component* memo = w.insertObject(u"TfrxMemoView"_s);
    Component* line = w.insertObject(u"TfrxLineView"_s);
    Component* picture = w.insertObject(u"TfrxPictureView"_s);
    Component* shape = w.insertObject(u"TfrxShapeView"_s);
    Component* master = w.addBand(BandKind::MasterData);
    Component* child = w.addBand(BandKind::Child);
    Component* page = w.canvas()->page().component();
    memo->setAttr(u"Width"_s, u"718.1102362204"_s);
    memo->setAttr(u"Font.Name"_s, u"Stored Font Not Installed"_s);

    // The text an editor shows: a choice's words, a number with its unit, a box's state.
    auto shown = [](QWidget* e) -> QString {
        if (auto* c = qobject_cast<QComboBox*>(e)) return c->currentText();
        if (auto* s = qobject_cast<QAbstractSpinBox*>(e)) return s->text();
        if (auto* b = qobject_cast<QCheckBox*>(e)) return b->isChecked() ? u"on"_s : u"off"_s;
        if (auto* t = qobject_cast<QPlainTextEdit*>(e)) return t->toPlainText();
        if (auto* b = qobject_cast<QToolButton*>(e)) return b->text();
        if (auto* l = qobject_cast<QLineEdit*>(e)) return l->text();
        if (auto* c = e->findChild<QComboBox*>()) return c->currentText();   // the font: its name
        if (auto* l = e->findChild<QLineEdit*>()) return l->text();
        QStringList on;   // the sides of a frame: those checked
        for (auto* b : e->findChildren<QCheckBox*>())
            if (b->isChecked()) on << b->text();
        return on.join(u',');
    };
    struct Case {
        Component* object;
        const char* attribute;
        const char* editor;   // the class of the editor (a composite one: QWidget)
        const char* shows;
    };
    const Case cases[] = {
        {memo, "Width", "QDoubleSpinBox", "718.11 px"},
        {memo, "Left", "QDoubleSpinBox", "0.00 px"},
        {memo, "Visible", "QCheckBox", "on"},
        {memo, "HAlign", "QComboBox", "Left"},
        {memo, "VAlign", "QComboBox", "Top"},
        {memo, "DisplayFormat.Kind", "QComboBox", "Text as it is"},
        {memo, "Rotation", "QSpinBox", "0 °"},
        {memo, "Fill.BackColor", "QToolButton", "None"},
        {memo, "Font.Name", "QWidget", "Stored Font Not Installed"},
        {memo, "Frame.Typ", "QWidget", ""},
        {memo, "Text", "QPlainTextEdit", ""},
        {memo, "Highlight.Condition", "QWidget", ""},
        {memo, "DataSet", "QComboBox", "(none)"},
        {line, "Diagonal", "QCheckBox", "on"},
        {shape, "Shape", "QComboBox", "Rectangle"},
        {picture, "FileLink", "QWidget", ""},
        {picture, "KeepAspectRatio", "QCheckBox", "on"},
        {group, "Condition", "QWidget", ""},
        {group, "KeepTogether", "QCheckBox", "off"},
        {group, "Height", "QDoubleSpinBox", "22.68 px"},
        {master, "DataSet", "QComboBox", "(none)"},
        {master, "Filter", "QWidget", ""},
        {master, "RowCount", "QSpinBox", "0"},
        {master, "StartNewPage", "QCheckBox", "off"},
        {master, "Columns", "QSpinBox", "0"},
        {master, "ColumnWidth", "QDoubleSpinBox", "0.00 px"},
        {master, "Child", "QComboBox", "(none)"},
        {page, "PaperSize", "QComboBox", "A4"},
        {page, "Orientation", "QComboBox", "Portrait"},
        {page, "PaperWidth", "QDoubleSpinBox", "210.00 mm"},
        {page, "LeftMargin", "QDoubleSpinBox", "10.00 mm"},
        {page, "ColumnWidth", "QDoubleSpinBox", "0.00 mm"},
        {page, "TitleBeforeHeader", "QCheckBox", "on"},
        {page, "Frame.Typ", "QWidget", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object->name().toStdString() + " " + c.attribute);
        if (c.object == page) w.canvas()->select({});
        else w.canvas()->select({c.object});
        ASSERT_EQ(p->object(), c.object);
        QWidget* e = p->editor(QString::fromLatin1(c.attribute));
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->metaObject()->className(), c.editor);
        EXPECT_EQ(shown(e), QString::fromUtf8(c.shows));
    }
    // Expressions come with the list to insert from; a file link with its dialog.
    EXPECT_NE(p->editor(u"TitleBeforeHeader"_s), nullptr);
    w.canvas()->select({master});
    EXPECT_NE(p->editor(u"Filter"_s)->findChild<QToolButton*>(u"Filter.insert"_s), nullptr);
    w.canvas()->select({picture});
    EXPECT_NE(p->editor(u"FileLink"_s)->findChild<QToolButton*>(u"FileLink.browse"_s), nullptr);

    // What each kind does not have.
    const std::pair<Component*, QStringList> absent[] = {
        {group, {u"HAlign"_s, u"DisplayFormat.Kind"_s, u"Rotation"_s, u"Text"_s, u"Left"_s, u"Width"_s, u"Filter"_s, u"DataSet"_s}},
        {master, {u"Condition"_s, u"HAlign"_s, u"PaperSize"_s}},
        {memo, {u"Condition"_s, u"Filter"_s, u"PaperSize"_s, u"RowCount"_s, u"Diagonal"_s}},
        {child, {u"Condition"_s, u"DataSet"_s, u"RowCount"_s}},
        {page, {u"Left"_s, u"Top"_s, u"Width"_s, u"Height"_s, u"HAlign"_s}},
    };
    for (const auto& [object, attributes] : absent) {
        if (object == page) w.canvas()->select({});
        else w.canvas()->select({object});
        for (const QString& a : attributes) EXPECT_FALSE(p->attributes().contains(a)) << object->name().toStdString() << " " << a.toStdString();
    }

    // A number changed through its editor is written; the others keep their stored text.
    w.canvas()->select({memo});
    setNumber(p, u"Left"_s, 7.5);
    EXPECT_EQ(memo->attr(u"Left"_s), u"7.5");
    EXPECT_EQ(memo->attr(u"Width"_s), u"718.1102362204");
    EXPECT_EQ(memo->attr(u"Font.Name"_s), u"Stored Font Not Installed");
    // A changed value is marked, a default is not; a choice writes its stored word.
    EXPECT_FALSE(p->label(u"HAlign"_s)->property("changed").toBool());
    choose(p, u"HAlign"_s, u"Centre"_s);
    EXPECT_EQ(memo->attr(u"HAlign"_s), u"haCenter");
    EXPECT_TRUE(p->label(u"HAlign"_s)->property("changed").toBool());
    EXPECT_TRUE(p->label(u"HAlign"_s)->font().bold());
    // A name another object has is refused, in words.
    typeLine(p, u"Name"_s, master->name());
    EXPECT_NE(memo->name(), master->name());
    EXPECT_TRUE(p->message()->isVisibleTo(p));
    EXPECT_TRUE(p->message()->text().contains(u"another object"_s)) << p->message()->text().toStdString();

    // Several objects: said so, and no values of one of them.
    w.canvas()->select({memo, line});
    EXPECT_EQ(p->object(), nullptr);
    EXPECT_TRUE(p->attributes().isEmpty());
    EXPECT_EQ(p->findChild<QLabel*>(u"propertyTitle"_s)->text(), u"2 objects selected");
}

// A group header without a condition stops the preview with a sentence naming the band and the
// property to set; a group footer without its header is a warning the preview shows.
TEST(Designer, GroupBandsWithoutTheirPartsAreToldInWords) {
    Designer d;
    DesignerWindow& w = *d.window;
    PropertyPanel* p = w.properties();
    Component* group = w.addBand(BandKind::GroupHeader);
    const QString groupName = group->name();
    Component* master = w.addBand(BandKind::MasterData);
    qobject_cast<QSpinBox*>(p->editor(u"RowCount"_s))->setValue(2);
    EXPECT_EQ(master->attr(u"RowCount"_s), u"2");
    w.insertObject(u"TfrxMemoView"_s);
    qobject_cast<QPlainTextEdit*>(p->editor(u"Text"_s))->setPlainText(u"row [Line#]"_s);

    QString boxText;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxText = box->text() + u'\n' + box->detailedText();
            box->button(QMessageBox::Ok)->click();
        }
    });
    w.preview();
    EXPECT_TRUE(boxText.contains(groupName + u": the group header has no Condition"_s)) << boxText.toStdString();
    EXPECT_TRUE(boxText.contains(u"set its Condition"_s)) << boxText.toStdString();
    EXPECT_FALSE(boxText.contains(u"operand expected"_s)) << boxText.toStdString();
    EXPECT_EQ(w.findChild<PreviewWindow*>(u"designerPreview"_s), nullptr);

    // Without the group header, a group footer below the data band has nothing to close.
    w.canvas()->select({d.report.layout().findObject(groupName)});
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(w.canvas(), &del);
    ASSERT_EQ(d.report.layout().findObject(groupName), nullptr);
    Component* footer = w.addBand(BandKind::GroupFooter);
    w.preview();
    auto* preview = w.findChild<PreviewWindow*>(u"designerPreview"_s);
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(pageText(preview->report().pages.at(0)).contains(u"row 2"_s));
    auto* warnings = preview->findChild<QLabel*>(u"previewWarnings"_s);
    ASSERT_NE(warnings, nullptr);
    const QString warning = footer->name() + u": the group footer has no group header above it and is not printed"_s;
    EXPECT_EQ(warnings->toolTip().count(warning), 1) << warnings->toolTip().toStdString();
    EXPECT_TRUE(d.report.warnings().contains(warning));
    delete preview;
}

// The data band's Filter and columns, a memo's rotation and a picture's file link, each set
// through its editor, saved and loaded again, print as set.
TEST(Designer, PropertiesSetInTheInspectorPrintAsSet) {
    const ScopedFormatSettings format(reporttest::testFormatSettings());
    testsupport::TempDir dir;
    const QString png = dir.path() + u"/mark.png"_s;
    QImage mark(24, 24, QImage::Format_RGB32);
    mark.fill(Qt::red);
    ASSERT_TRUE(mark.save(png));
    Designer d;
    d.data.rows[u"ORDERS"_s] = {{{u"customer"_s, QMetaType::QString}, {u"amount"_s, QMetaType::Double}},
                                {{u"Ann"_s, 10.5}, {u"Bob"_s, 20.0}, {u"Cyd"_s, 7.25}}};
    DesignerWindow& w = *d.window;
    w.document().addQuery(u"Orders"_s, u"select customer, amount from orders"_s);
    w.dataTree()->reload();
    PropertyPanel* p = w.properties();

    // A title with a picture read from its file and a memo turned a quarter.
    w.addBand(BandKind::ReportTitle);
    Component* picture = w.insertObject(u"TfrxPictureView"_s);
    typeLine(p, u"FileLink"_s, png);
    EXPECT_EQ(picture->attr(u"FileLink"_s), png);
    Component* turned = w.insertObject(u"TfrxMemoView"_s);
    setNumber(p, u"Left"_s, 300);
    setNumber(p, u"Height"_s, 120);
    qobject_cast<QPlainTextEdit*>(p->editor(u"Text"_s))->setPlainText(u"Turned"_s);
    qobject_cast<QSpinBox*>(p->editor(u"Rotation"_s))->setValue(90);
    EXPECT_EQ(turned->attr(u"Rotation"_s), u"90");

    // The data band: its rows filtered, two to a line 300 pixels apart.
    w.addBand(BandKind::MasterData);
    choose(p, u"DataSet"_s, u"Orders"_s);
    typeLine(p, u"Filter"_s, u"<Orders.\"amount\"> > 8"_s);
    qobject_cast<QSpinBox*>(p->editor(u"Columns"_s))->setValue(2);
    setNumber(p, u"ColumnWidth"_s, 300);
    Component* master = p->object();
    EXPECT_EQ(master->attr(u"Columns"_s), u"2");
    EXPECT_EQ(master->attr(u"Filter"_s), u"<Orders.\"amount\"> > 8");
    dropFromTree(w, u"Orders"_s, u"customer"_s, DesignDocument::geometry(master).topLeft() + QPointF(10, 2));

    ASSERT_TRUE(w.save());
    Report again;
    again.loadFromBytes(d.saved, u"set.fr3"_s);
    again.setDataProvider(&d.data);
    ASSERT_TRUE(again.prepareReport()) << again.errorsText().toStdString();
    const QString pdf = dir.path() + u"/set.pdf"_s;
    again.exportPdf(pdf);
    const QList<reporttest::Word> words = reporttest::pdfWordBoxes(pdf);
    auto word = [&](const QString& text) {
        const auto it = std::find_if(words.begin(), words.end(), [&](const reporttest::Word& wd) { return wd.text == text; });
        return it == words.end() ? QRectF() : it->box;
    };
    const QRectF ann = word(u"Ann"_s), bob = word(u"Bob"_s);
    ASSERT_FALSE(ann.isNull());
    ASSERT_FALSE(bob.isNull());
    EXPECT_TRUE(word(u"Cyd"_s).isNull());
    EXPECT_NEAR(bob.top(), ann.top(), 0.5);
    EXPECT_NEAR((bob.left() - ann.left()) * 96 / 72, 300, 1);
    const QRectF t = word(u"Turned"_s);
    ASSERT_FALSE(t.isNull());
    EXPECT_GT(t.height(), 2 * t.width());
    const QString images = reporttest::runTool(u"pdfimages"_s, {u"-list"_s, pdf}).out;
    // Two lines of headings, then one line per image.
    EXPECT_EQ(images.split(u'\n', Qt::SkipEmptyParts).size(), 3) << images.toStdString();
}

// The inspector shows a colour as the engine prints it, in whatever form the layout stores it:
// a system colour by name or as a negative number, hex; one of no colour form as none.
TEST(Designer, ColoursShowAsTheyPrintWhateverFormTheyAreStoredIn) {
    Designer d;
    DesignerWindow& w = *d.window;
    PropertyPanel* p = w.properties();
    w.addBand(BandKind::ReportTitle);
    Component* memo = w.insertObject(u"TfrxMemoView"_s);
    const struct { const char* stored; const char* shown; } cases[] = {
        {"cl3DLight", "#e3e3e3"}, {"-16777201", "#f0f0f0"}, {"$80000018", "#ffffe1"}, {"255", "#ff0000"}, {"16777216", "None"},
        {"-65536", "#c8c8c8"},   // the low byte of a negative value names the system colour
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        memo->setAttr(u"Fill.BackColor"_s, QLatin1String(c.stored));
        p->setObject(memo);
        const auto* button = qobject_cast<QToolButton*>(p->editor(u"Fill.BackColor"_s));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), QLatin1String(c.shown));
    }
}
