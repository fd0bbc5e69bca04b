// The designer by keys with no edit that silently breaks the layout: a detail query linked to its
// master row in the query dialog by keys alone (a parameter left without a value is named when
// the report runs), one undo for the user wherever the focus is, Escape that never closes the
// designer, a page a subreport prints deleted only when the user says so, arrows that keep an
// object on its band, and a new object placed where there is room.
#include "DesignerTestSupport.h"
#include "ModalAnswers.h"
#include "ReportDbTest.h"
#include "designer/DesignCanvas.h"
#include "designer/DesignPanels.h"
#include "preview/PreviewWindow.h"
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace rpt;
using designertest::Designer;
using reporttest::ModalAnswers;
using namespace Qt::StringLiterals;

namespace {

QWidget* focused() { return QApplication::focusWidget(); }

QString nameOf(const QWidget* w) { return w ? w->objectName() : u"(none)"_s; }

void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(focused(), k, m); }

// What the preview of the designer shows on its pages, and the warnings it names.
struct Previewed {
    QStringList text;
    QString warnings;
};

Previewed previewOf(DesignerWindow& w) {
    Previewed out;
    w.preview();
    auto* preview = w.findChild<PreviewWindow*>(u"designerPreview"_s);
    if (!preview) {
        ADD_FAILURE() << "no preview";
        return out;
    }
    for (const PreparedPage& page : preview->report().pages) out.text << pageText(page);
    if (auto* label = preview->findChild<QLabel*>(u"previewWarnings"_s)) out.warnings = label->toolTip();
    delete preview;
    return out;
}

class DesignerMasterLinkDb : public reporttest::ReportDbTest {};

}  // namespace

// The invoices of each customer by keys alone: the detail query's parameter typed into the
// query dialog, every field of its row reached with Tab; the preview lists each customer's own
// rows. Before the link, the run names the parameter that has no value.
TEST_F(DesignerMasterLinkDb, ADetailQueryLinkedToItsMasterByKeysAlone) {
    Designer d;
    d.report.setDataProvider(provider_.get());
    DesignerWindow& w = *d.window;
    w.resize(1024, 768);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    DesignDocument& doc = w.document();
    doc.addQuery(u"Customers"_s, u"select id, name from rpt_customers where id <= 3 order by id"_s);
    Component* master = w.addBand(BandKind::MasterData);
    doc.setAttrs(master, {{u"DataSet"_s, u"Customers"_s}, {u"DataSetName"_s, u"Customers"_s}, {u"Height"_s, u"40"_s}});
    w.canvas()->rebuild();
    const QString masterName = master->name();
    w.canvas()->select({doc.layout().findObject(masterName)});
    doc.setText(w.insertObject(u"TfrxMemoView"_s), u"[Customers.\"name\"]"_s);
    w.canvas()->select({doc.layout().findObject(masterName)});
    Component* sub = w.insertObject(u"TfrxSubreport"_s);
    ASSERT_NE(sub, nullptr);
    w.showPage(1);
    Component* rows = w.addBand(BandKind::MasterData);
    ASSERT_NE(rows, nullptr);
    const QString rowsName = rows->name();
    doc.setText(w.insertObject(u"TfrxMemoView"_s), u"[Orders.\"item\"]"_s);
    w.showPage(0);

    // The query: name, SQL, then Tab walks the parameter's row field by field to OK, taken
    // with Enter (no expression yet).
    QStringList walk;
    ModalAnswers first({[&](QWidget* modal) {
        auto* e = qobject_cast<QueryEditor*>(modal);
        if (!e) return false;
        QApplication::setActiveWindow(e);
        e->nameEdit()->setFocus();
        QTest::keyClicks(focused(), u"Orders"_s);
        key(Qt::Key_Tab);
        QTest::keyClicks(focused(), u"select item from rpt_orders where custid = :cust order by item"_s);
        for (int i = 0; i < 6; ++i) {
            key(Qt::Key_Tab);
            walk << nameOf(focused());
        }
        if (auto* ok = qobject_cast<QPushButton*>(focused()); ok && ok->text().contains(u"OK"_s))
            key(Qt::Key_Return);
        else
            e->reject();
        return true;
    }});
    QTest::keyClick(w.canvas(), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(first.allAnswered());
    EXPECT_EQ(walk, (QStringList{u"params"_s, u"paramType"_s, u"paramExpression"_s, u"paramExpression.editor"_s, u"paramValue"_s, QString()}));
    ASSERT_EQ(doc.layout().queries().size(), 2);
    const Query orders = doc.layout().queries().last();
    const QString ordersName = orders.name();
    doc.setAttrs(doc.layout().findObject(rowsName), {{u"DataSet"_s, u"Orders"_s}, {u"DataSetName"_s, u"Orders"_s}});
    w.canvas()->rebuild();
    const Previewed unlinked = previewOf(w);
    EXPECT_TRUE(unlinked.warnings.contains(u"Orders: the parameter cust has no expression or value"_s)) << unlinked.warnings.toStdString();
    EXPECT_FALSE(unlinked.text.contains(u"Bolts"_s));

    // Again: Tab from the SQL to the table, the expression typed on its cell, Shift+Tab to the
    // type, Down to a whole number, Enter.
    QString typed;
    ModalAnswers second({[&](QWidget* modal) {
        auto* e = qobject_cast<QueryEditor*>(modal);
        if (!e) return false;
        QApplication::setActiveWindow(e);
        e->sqlEdit()->setFocus();
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), e->paramTable());
        QTest::keyClicks(focused(), u"<Customers.\"id\">"_s);
        typed = e->expressionEdit(0) ? e->expressionEdit(0)->text() : QString();
        EXPECT_EQ(focused(), e->expressionEdit(0));
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        if (auto* type = qobject_cast<QComboBox*>(focused()))
            for (int i = 0; i < type->count() && type->currentData().toString() != u"ftInteger"; ++i) key(Qt::Key_Down);
        key(Qt::Key_Return);
        return true;
    }});
    ASSERT_TRUE(w.editQuery(doc.layout().findObject(ordersName)));
    EXPECT_EQ(typed, u"<Customers.\"id\">");
    const QList<QueryParam> params = Query(doc.layout().findObject(ordersName)).params();
    ASSERT_EQ(params.size(), 1);
    EXPECT_EQ(params[0].expression, u"<Customers.\"id\">");
    EXPECT_EQ(params[0].dataType, u"ftInteger");

    // Each customer with its own invoices, once.
    const Previewed linked = previewOf(w);
    EXPECT_FALSE(linked.warnings.contains(u"cust"_s)) << linked.warnings.toStdString();
    const QStringList expected{u"Anders Holm"_s, u"Bolts"_s, u"Nuts"_s, u"Berta Kranz"_s, u"Carl Øberg"_s, u"Washers"_s};
    QStringList shown;
    for (const QString& line : linked.text)
        if (expected.contains(line)) shown << line;
    EXPECT_EQ(shown, expected);
}

// Undo and Redo pressed in a box of the inspector take back the layout's edit, the box showing
// the layout's value: after the box was left and entered again, and while its text is typed.
TEST(DesignerSafeEdits, UndoInAnInspectorBoxUndoesTheLayout) {
    struct Case {
        const char* name;
        bool leaveFirst;
    };
    for (const Case& c : {Case{"left and entered again", true}, Case{"while typing", false}}) {
        SCOPED_TRACE(c.name);
        Designer d;
        DesignerWindow& w = *d.window;
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        Component* group = w.addBand(BandKind::GroupHeader);
        ASSERT_NE(group, nullptr);
        const QString groupName = group->name();
        w.document().setAttr(group, u"Condition"_s, u"<Orders.\"city\">"_s);
        w.canvas()->select({d.report.layout().findObject(groupName)});
        w.canvas()->setFocus();
        auto* line = w.properties()->findChild<QLineEdit*>(u"Condition.text"_s);
        ASSERT_NE(line, nullptr);
        line->setFocus(Qt::TabFocusReason);
        line->selectAll();
        QTest::keyClicks(line, u"<Orders.\"name\">"_s);
        if (c.leaveFirst) {
            key(Qt::Key_Tab);
            EXPECT_EQ(d.report.layout().findObject(groupName)->attr(u"Condition"_s), u"<Orders.\"name\">");
            line = w.properties()->findChild<QLineEdit*>(u"Condition.text"_s);
            line->setFocus(Qt::BacktabFocusReason);
        }
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(d.report.layout().findObject(groupName)->attr(u"Condition"_s), u"<Orders.\"city\">");
        line = w.properties()->findChild<QLineEdit*>(u"Condition.text"_s);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), u"<Orders.\"city\">");
        ASSERT_TRUE(w.document().canRedo());
        if (!w.properties()->isAncestorOf(focused())) line->setFocus();
        key(Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(d.report.layout().findObject(groupName)->attr(u"Condition"_s), u"<Orders.\"name\">");
        EXPECT_EQ(w.properties()->findChild<QLineEdit*>(u"Condition.text"_s)->text(), u"<Orders.\"name\">");
    }
}

// Escape drops the selection or leaves the inspector; wherever the focus is, the designer stays
// open and asks nothing.
TEST(DesignerSafeEdits, EscapeNeverClosesTheDesigner) {
    Designer d(u"01-simple-list-orders.fr3"_s);
    DesignerWindow& w = *d.window;
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    DesignCanvas* c = w.canvas();
    struct Case {
        const char* where;
        std::function<QWidget*()> focus;
        bool selected;
    };
    const Case cases[] = {
        {"page with an object selected", [&] { return static_cast<QWidget*>(c); }, true},
        {"page with nothing selected", [&] { return static_cast<QWidget*>(c); }, false},
        {"data tree", [&] { return static_cast<QWidget*>(w.dataTree()); }, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.where);
        c->select(k.selected ? QList<Component*>{c->tabOrder().value(1)} : QList<Component*>{});
        k.focus()->setFocus(Qt::OtherFocusReason);
        QStringList boxes;
        ModalAnswers answers({reporttest::okToBox(boxes)});
        QTest::keyClick(k.focus(), Qt::Key_Escape);
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
        if (k.focus() == c) {
            EXPECT_TRUE(c->selection().isEmpty());
        }
    }
}

// Deleting the page a subreport prints asks first, naming the subreport: No keeps the page,
// Yes deletes it.
TEST(DesignerSafeEdits, DeletingThePageOfASubreportAsksFirst) {
    Designer d;
    DesignerWindow& w = *d.window;
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.addBand(BandKind::MasterData);
    Component* sub = w.insertObject(u"TfrxSubreport"_s);
    ASSERT_NE(sub, nullptr);
    const QString subName = sub->name(), page = sub->attr(u"Page"_s);
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
        w.showPage(1);
        ASSERT_EQ(w.canvas()->page().name(), page);
        QString asked;
        ModalAnswers answers({[&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) return false;
            asked = box->text();
            box->button(answer)->click();
            return true;
        }});
        QApplication::setActiveWindow(&w);
        QTest::keyClick(w.canvas(), Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(asked.contains(subName)) << asked.toStdString();
        EXPECT_TRUE(asked.contains(page)) << asked.toStdString();
        EXPECT_EQ(d.report.layout().pages().size(), answer == QMessageBox::Yes ? 1 : 2);
    }
}

// The arrows stop at the edge of the object's band, each way; Ctrl+arrows by the pixel as well.
TEST(DesignerSafeEdits, ArrowsKeepAnObjectOnItsBand) {
    Designer d;
    DesignerWindow& w = *d.window;
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Component* band = w.addBand(BandKind::MasterData);
    const QString bandName = band->name();
    Component* memo = w.insertObject(u"TfrxMemoView"_s);
    const QString memoName = memo->name();
    w.document().setAttrs(memo, {{u"Left"_s, u"200"_s}, {u"Top"_s, u"0"_s}});
    w.canvas()->rebuild();
    w.canvas()->select({d.report.layout().findObject(memoName)});
    w.canvas()->setFocus();
    const QRectF area = DesignDocument::geometry(d.report.layout().findObject(bandName));
    const QSizeF size = DesignDocument::geometry(d.report.layout().findObject(memoName)).size();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QPointF stop;
    };
    const Case cases[] = {
        {Qt::Key_Left, Qt::NoModifier, {0, 0}},
        {Qt::Key_Down, Qt::NoModifier, {0, area.height() - size.height()}},
        {Qt::Key_Right, Qt::NoModifier, {area.width() - size.width(), area.height() - size.height()}},
        {Qt::Key_Up, Qt::ControlModifier, {area.width() - size.width(), 0}},
        {Qt::Key_Right, Qt::ControlModifier, {area.width() - size.width(), 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.key));
        for (int i = 0; i < 120; ++i) QTest::keyClick(w.canvas(), k.key, k.modifiers);
        const QRectF r = DesignDocument::geometry(d.report.layout().findObject(memoName));
        EXPECT_NEAR(r.left(), k.stop.x(), 1e-6);
        EXPECT_NEAR(r.top(), k.stop.y(), 1e-6);
    }
}

// New objects on a band stand side by side inside it, not on each other.
TEST(DesignerSafeEdits, ANewObjectFindsRoomOnItsBand) {
    Designer d;
    DesignerWindow& w = *d.window;
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Component* band = w.addBand(BandKind::MasterData);
    const QString bandName = band->name();
    QList<QRectF> placed;
    for (const char* kind : {"TfrxMemoView", "TfrxMemoView", "TfrxShapeView"}) {
        w.canvas()->select({d.report.layout().findObject(bandName)});
        Component* c = w.insertObject(QString::fromLatin1(kind));
        ASSERT_NE(c, nullptr);
        const QRectF r = DesignDocument::geometry(c);
        for (const QRectF& other : placed) EXPECT_FALSE(other.intersects(r)) << kind;
        EXPECT_TRUE(QRectF(QPointF(), DesignDocument::geometry(d.report.layout().findObject(bandName)).size()).contains(r)) << kind;
        placed << r;
    }
}

// A picture given a file in the inspector draws that file on the canvas, not an empty box.
TEST(DesignerSafeEdits, APictureShowsItsFileOnTheCanvas) {
    testsupport::TempDir dir;
    const QString png = dir.path() + u"/mark.png"_s;
    QImage mark(24, 24, QImage::Format_RGB32);
    mark.fill(Qt::red);
    ASSERT_TRUE(mark.save(png));
    Designer d;
    DesignerWindow& w = *d.window;
    w.addBand(BandKind::ReportTitle);
    Component* picture = w.insertObject(u"TfrxPictureView"_s);
    ASSERT_NE(picture, nullptr);
    const QString name = picture->name();
    auto* path = w.properties()->findChild<QLineEdit*>(u"FileLink.path"_s);
    ASSERT_NE(path, nullptr);
    path->setText(png);
    Q_EMIT path->editingFinished();
    ASSERT_EQ(d.report.layout().findObject(name)->attr(u"FileLink"_s), png);
    DesignCanvas* c = w.canvas();
    const QRectF where = c->sceneRectOf(d.report.layout().findObject(name));
    QImage image(where.size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    c->scene()->render(&painter, QRectF(image.rect()), where);
    painter.end();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) red += qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 60;
    EXPECT_GT(red, 200);
}

// A statement the database refuses is told whole when OK is pressed: No goes back to the SQL with
// nothing taken, Yes keeps it.
TEST(DesignerSafeEdits, ARefusedQueryIsToldWholeOnOk) {
    Designer d;
    d.data.rows[u"CUSTOMERS"_s] = {{{u"custid"_s, QMetaType::Int}}, QList<QVariantList>{QVariantList{7}}};
    DesignerWindow& w = *d.window;
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
        QString told;
        bool stayed = false;
        ModalAnswers answers({[&](QWidget* modal) {
            auto* e = qobject_cast<QueryEditor*>(modal);
            if (!e) return false;
            e->nameEdit()->setText(u"Orders"_s);
            e->sqlEdit()->setPlainText(u"select item from orders"_s);
            ModalAnswers box({[&](QWidget* inner) {
                auto* b = qobject_cast<QMessageBox*>(inner);
                if (!b) return false;
                told = b->text();
                b->button(answer)->click();
                return true;
            }});
            e->accept();
            stayed = e->isVisible();
            if (stayed) e->reject();
            return true;
        }});
        w.editQuery(nullptr);
        EXPECT_TRUE(told.contains(u"no table for Orders"_s)) << told.toStdString();
        EXPECT_EQ(stayed, answer == QMessageBox::No);
        EXPECT_EQ(d.report.layout().queries().size(), answer == QMessageBox::Yes ? 1 : 0);
    }
}

// An undo shows the page it was about and says nothing of the edit it took back; the status line
// names a deleted page once.
TEST(DesignerSafeEdits, AnUndoKeepsThePageShownAndClearsTheStatusLine) {
    Designer d;
    DesignerWindow& w = *d.window;
    w.addPage();
    w.addPage();
    ASSERT_EQ(w.canvas()->page().name(), u"Page3");
    ASSERT_TRUE(w.movePage(-1));
    ASSERT_EQ(w.canvas()->page().name(), u"Page3");
    w.undo();
    EXPECT_EQ(w.canvas()->page().name(), u"Page3");
    EXPECT_EQ(w.pageTabs()->tabText(w.pageTabs()->currentIndex()), u"Page3");
    ASSERT_TRUE(w.removePage());
    EXPECT_EQ(w.statusBar()->currentMessage(), u"Page3 was deleted (Undo brings it back)."_s);
    w.undo();
    EXPECT_TRUE(w.statusBar()->currentMessage().isEmpty()) << w.statusBar()->currentMessage().toStdString();
}

// A cross-tab's field lists are named in words and offer the fields of its dataset by name: one
// chosen is added to the list; the canvas draws its grid with the fields.
TEST(DesignerSafeEdits, ACrossTabOffersItsDatasetsFieldsByName) {
    Designer d;
    d.data.rows[u"SALES"_s] = {{{u"city"_s, QMetaType::QString}, {u"year"_s, QMetaType::Int}, {u"amount"_s, QMetaType::Double}}, {}};
    DesignerWindow& w = *d.window;
    w.document().addQuery(u"Sales"_s, u"select city, year, amount from sales"_s);
    w.addBand(BandKind::ReportTitle);
    Component* cross = w.insertObject(u"TfrxDBCrossView"_s);
    ASSERT_NE(cross, nullptr);
    const QString name = cross->name();
    w.document().setAttrs(cross, {{u"DataSet"_s, u"Sales"_s}, {u"DataSetName"_s, u"Sales"_s}});
    // The ink inside each part of the cross-tab's grid on the canvas, away from its lines.
    DesignCanvas* canvas = w.canvas();
    const auto gridInk = [&] {
        canvas->rebuild();
        const QRectF box = canvas->sceneRectOf(d.report.layout().findObject(name));
        const auto inked = [&](QRectF part) {
            part = part.adjusted(3, 3, -3, -3);
            QImage image(part.size().toSize() * 2, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            canvas->scene()->render(&painter, QRectF(image.rect()), part);
            painter.end();
            int dark = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 100;
            return dark;
        };
        const double x = box.width() / 3, y = box.height() / 2;
        return QList<int>{inked(QRectF(box.left() + x, box.top(), box.width() - x, y)), inked(QRectF(box.left(), box.top() + y, x, box.height() - y)),
                          inked(QRectF(box.left() + x, box.top() + y, box.width() - x, box.height() - y))};
    };
    const QList<int> empty = gridInk();
    w.properties()->setObject(d.report.layout().findObject(name));
    struct Case {
        const char* attribute;
        const char* words;
        QStringList picks;
        const char* stored;
    };
    const Case cases[] = {
        {"RowFields.Text", "Row fields", {u"city"_s}, "city"},
        {"ColumnFields.Text", "Column fields", {u"year"_s}, "year"},
        {"CellFields.Text", "Cell fields", {u"amount"_s, u"year"_s}, "amount\r\nyear"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        const QString attribute = QString::fromLatin1(c.attribute);
        ASSERT_NE(w.properties()->label(attribute), nullptr);
        EXPECT_EQ(w.properties()->label(attribute)->text(), QString::fromLatin1(c.words));
        for (const QString& pick : c.picks) {
            auto* button = w.properties()->findChild<QToolButton*>(attribute + u".fields"_s);
            ASSERT_NE(button, nullptr);
            Q_EMIT button->menu()->aboutToShow();
            QStringList offered;
            QAction* chosen = nullptr;
            for (QAction* a : button->menu()->actions()) {
                offered << a->text();
                if (a->text() == pick) chosen = a;
            }
            EXPECT_EQ(offered, (QStringList{u"city"_s, u"year"_s, u"amount"_s}));
            ASSERT_NE(chosen, nullptr);
            chosen->trigger();
        }
        EXPECT_EQ(d.report.layout().findObject(name)->attr(attribute), QString::fromLatin1(c.stored));
    }

    // The canvas draws its grid with the fields named: more ink in each of its three parts
    // (column headers, row headers, cells) than before the fields were chosen.
    const QList<int> after = gridInk();
    ASSERT_EQ(after.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_GT(after[i], empty[i]) << i;
}

// A cross-tab whose field its dataset lacks stops the run with an error naming it once.
TEST(DesignerSafeEdits, ACrossTabErrorNamesTheObjectOnce) {
    Designer d;
    d.data.rows[u"SALES"_s] = {{{u"city"_s, QMetaType::QString}, {u"amount"_s, QMetaType::Double}}, {{u"Lyon"_s, 10.0}}};
    DesignerWindow& w = *d.window;
    w.document().addQuery(u"Sales"_s, u"select city, amount from sales"_s);
    w.addBand(BandKind::ReportTitle);
    Component* cross = w.insertObject(u"TfrxDBCrossView"_s);
    ASSERT_NE(cross, nullptr);
    const QString name = cross->name();
    w.document().setAttrs(cross, {{u"DataSet"_s, u"Sales"_s}, {u"DataSetName"_s, u"Sales"_s}, {u"RowFields.Text"_s, u"city"_s},
                                  {u"ColumnFields.Text"_s, u"year"_s}, {u"CellFields.Text"_s, u"amount"_s}});
    d.report.setSilentMode(true);
    EXPECT_FALSE(d.report.prepareReport());
    const QString error = d.report.errorsText();
    EXPECT_TRUE(error.contains(u"has no field \"year\""_s)) << error.toStdString();
    EXPECT_EQ(error.count(name), 1) << error.toStdString();
}
