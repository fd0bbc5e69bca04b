// The designer by keys and by the wheel: a grouped report with its totals made with keys alone
// through the inspector and the expression editor, the inspector's Tab order and its way back to
// the page, the wheel over the inspector, the page tabs of a stored layout, and the list of
// functions the expression editor shows against the engine's own.
#include "DesignerTestSupport.h"
#include "ExprTestContext.h"
#include "ModalAnswers.h"
#include "PdfTools.h"
#include "RtlFormat.h"
#include "designer/DesignCanvas.h"
#include "designer/DesignPanels.h"
#include "designer/ExpressionEditor.h"
#include "budget/RunBudget.h"
#include "preview/PreviewWindow.h"
#include "preview/ProgressWindow.h"
#include "expr/Functions.h"
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QScopeGuard>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace rpt;
using designertest::Designer;
using reporttest::ModalAnswers;
using namespace Qt::StringLiterals;

namespace {

QWidget* focused() { return QApplication::focusWidget(); }

// Tab from the focused field until the field named name has the focus; nullptr when it is not
// reached within limit keys.
QStringList walked;   // the fields the last tabTo passed, for a failure's message

QWidget* tabTo(const QString& name, int limit = 120) {
    walked.clear();
    for (int i = 0; i < limit && focused(); ++i) {
        if (focused()->objectName() == name) return focused();
        walked << focused()->objectName();
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
    return focused() && focused()->objectName() == name ? focused() : nullptr;
}

// Presses key on the focused field, then walks the menu it opens with Down to entry and takes
// it with Enter. False when the menu did not open or holds no such entry.
bool pickFromMenu(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& entry) {
    bool picked = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (qsizetype i = 0; i <= menu->actions().size(); ++i) {
            if (menu->activeAction() && menu->activeAction()->text() == entry) {
                QTest::keyClick(menu, Qt::Key_Return);
                picked = true;
                return;
            }
            QTest::keyClick(menu, Qt::Key_Down);
        }
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    QWidget* window = focused()->window();
    QTest::keyClick(focused(), key, modifiers);
    // The windows of the offscreen platform take no activation of their own: the menu closed,
    // the window is active again as on a desktop.
    QApplication::setActiveWindow(window);
    return picked;
}

// A key pressed on a combo box until its text holds part (at most its count of times).
bool downTo(QComboBox* box, const QString& part) {
    for (int i = 0; i <= box->count() && !box->currentText().contains(part); ++i) QTest::keyClick(box, Qt::Key_Down);
    return box->currentText().contains(part);
}

// In the expression editor, by keys: from the text to the aggregate's fields, the function and
// the field chosen, the data band's first entry kept, then inserted with Space.
void insertAggregateByKeys(ExpressionEditor* e, const QString& function, const QString& field, bool running = false) {
    ASSERT_NE(tabTo(u"aggregateFunction"_s), nullptr);
    ASSERT_TRUE(downTo(e->aggregateFunction(), function)) << function.toStdString();
    if (!field.isEmpty()) {
        ASSERT_NE(tabTo(u"aggregateExpression"_s), nullptr);
        ASSERT_TRUE(downTo(e->aggregateExpression(), field)) << field.toStdString();
    }
    if (running) {
        ASSERT_NE(tabTo(u"aggregateRunning"_s), nullptr);
        QTest::keyClick(focused(), Qt::Key_Space);
    }
    ASSERT_NE(tabTo(u"insertAggregate"_s), nullptr);
    QTest::keyClick(focused(), Qt::Key_Space);
}

// The memo just inserted gets its text by keys: Ctrl+Tab into the inspector, Tab to the text,
// typed; then the expression editor (Tab, Space) with the aggregates answer makes; Escape back
// to the page.
void typeMemoText(DesignerWindow& w, const QString& typed, const std::function<void(ExpressionEditor*)>& answer) {
    QTest::keyClick(focused(), Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(focused(), w.properties()->firstEditor());
    ASSERT_NE(tabTo(u"Text"_s), nullptr);
    QTest::keyClicks(focused(), typed);
    if (answer) {
        ASSERT_NE(tabTo(u"Text.editor"_s), nullptr);
        bool answered = false;
        ModalAnswers answers({[&](QWidget* modal) {
            auto* e = qobject_cast<ExpressionEditor*>(modal);
            if (!e) return false;
            // The windows of the offscreen platform take no activation of their own.
            QApplication::setActiveWindow(e);
            EXPECT_EQ(focused(), e->textEdit());
            answer(e);
            // On from the last field to OK, taken with Enter.
            if (tabTo(u"Ok"_s, 20) == nullptr) {
                ADD_FAILURE() << "no OK button by Tab";
                e->reject();
                return true;
            }
            QTest::keyClick(focused(), Qt::Key_Return);
            answered = true;
            return true;
        }});
        QTest::keyClick(focused(), Qt::Key_Space);
        EXPECT_TRUE(answered);
        QApplication::setActiveWindow(&w);
        EXPECT_EQ(focused(), w.properties()->editor(u"Text"_s)->parentWidget()->findChild<QWidget*>(u"Text.editor"_s));
    }
    QTest::keyClick(focused(), Qt::Key_Escape);
    EXPECT_EQ(focused(), w.canvas());
}

}  // namespace

// A grouped report with a group total and a grand total, made by keys alone: the query typed in
// the query editor, bands and texts from the tool bar's menus, the group's Condition and the data
// band's DataSet set in the inspector reached with Ctrl+Tab and Tab and left with Escape, the
// totals made in the expression editor's aggregate. Saved with Ctrl+S, run, and checked by the
// PDF's text against the rows.
TEST(DesignerKeys, AGroupedReportWithTotalsMadeByKeysAlone) {
    const ScopedFormatSettings format(reporttest::testFormatSettings());
    Designer d;
    const QList<QVariantList> rows{{u"Lyon"_s, u"Ann"_s, 10.5}, {u"Lyon"_s, u"Bob"_s, 20.0}, {u"Nantes"_s, u"Cyd"_s, 7.25},
                                   {u"Nantes"_s, u"Dan"_s, 2.0}, {u"Nantes"_s, u"Eve"_s, 1.5}};
    d.data.rows[u"ORDERS"_s] = {{{u"city"_s, QMetaType::QString}, {u"customer"_s, QMetaType::QString}, {u"amount"_s, QMetaType::Double}}, rows};
    DesignerWindow& w = *d.window;
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_EQ(focused(), w.canvas());

    // The query: its name, Tab into the SQL (Tab moves on from there, Ctrl+Tab types a tab),
    // Enter takes it.
    bool queryTyped = false;
    ModalAnswers query({[&](QWidget* modal) {
        auto* e = qobject_cast<QueryEditor*>(modal);
        if (!e) return false;
        QApplication::setActiveWindow(e);
        e->nameEdit()->setFocus();
        QTest::keyClicks(e->nameEdit(), u"Orders"_s);
        QTest::keyClick(focused(), Qt::Key_Tab);
        EXPECT_EQ(focused(), e->sqlEdit());
        QTest::keyClicks(focused(), u"select city, customer, amount from orders"_s);
        // Ctrl+Tab types a tab; Tab moves on.
        QTest::keyClick(focused(), Qt::Key_Tab, Qt::ControlModifier);
        QTest::keyClicks(focused(), u"order by city"_s);
        EXPECT_EQ(focused(), e->sqlEdit());
        QTest::keyClick(focused(), Qt::Key_Tab);
        EXPECT_EQ(focused(), e->paramTable());
        QTest::keyClick(focused(), Qt::Key_Return);
        queryTyped = true;
        return true;
    }});
    QTest::keyClick(w.canvas(), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(queryTyped);
    ASSERT_EQ(d.report.layout().queries().size(), 1);
    EXPECT_EQ(d.report.layout().queries().first().sql(), u"select city, customer, amount from orders\torder by city");
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.canvas()->setFocus();

    // The group header and its Condition, typed in the inspector.
    ASSERT_TRUE(pickFromMenu(Qt::Key_B, Qt::ControlModifier, u"Group header"_s));
    Component* group = w.properties()->object();
    ASSERT_EQ(bandKindOf(group->className()), BandKind::GroupHeader);
    QTest::keyClick(focused(), Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_NE(tabTo(u"Condition.text"_s), nullptr) << walked.join(u' ').toStdString();
    QTest::keyClicks(focused(), u"<Orders.\"city\">"_s);
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(group->attr(u"Condition"_s), u"<Orders.\"city\">");
    QTest::keyClick(focused(), Qt::Key_Escape);
    ASSERT_EQ(focused(), w.canvas());
    ASSERT_TRUE(pickFromMenu(Qt::Key_I, Qt::ControlModifier, u"Text"_s));
    typeMemoText(w, u"City: [Orders.\"city\"]"_s, {});

    // The data band on the query, chosen in the DataSet box with the arrow key.
    ASSERT_TRUE(pickFromMenu(Qt::Key_B, Qt::ControlModifier, u"Master data"_s));
    Component* master = w.properties()->object();
    const QString masterName = master->name();
    QTest::keyClick(focused(), Qt::Key_Tab, Qt::ControlModifier);
    auto* dataset = qobject_cast<QComboBox*>(tabTo(u"DataSet"_s));
    ASSERT_NE(dataset, nullptr);
    ASSERT_TRUE(downTo(dataset, u"Orders"_s));
    EXPECT_EQ(master->attr(u"DataSetName"_s), u"Orders");
    QTest::keyClick(focused(), Qt::Key_Escape);
    ASSERT_EQ(focused(), w.canvas());
    ASSERT_TRUE(pickFromMenu(Qt::Key_I, Qt::ControlModifier, u"Text"_s));
    typeMemoText(w, u"[Orders.\"customer\"] [Orders.\"amount\"]"_s, {});

    // The group total: SUM of the amount over the data band, from the aggregate's fields.
    ASSERT_TRUE(pickFromMenu(Qt::Key_B, Qt::ControlModifier, u"Group footer"_s));
    ASSERT_TRUE(pickFromMenu(Qt::Key_I, Qt::ControlModifier, u"Text"_s));
    Component* groupTotal = w.properties()->object();
    typeMemoText(w, u"Total "_s, [](ExpressionEditor* e) { insertAggregateByKeys(e, u"SUM"_s, u"amount"_s); });
    EXPECT_EQ(View(groupTotal).text(), u"Total [SUM(<Orders.\"amount\">,"_s + masterName + u")]"_s);

    // The grand total with the count of rows and a running total of the count, in the summary.
    ASSERT_TRUE(pickFromMenu(Qt::Key_B, Qt::ControlModifier, u"Report summary"_s));
    ASSERT_TRUE(pickFromMenu(Qt::Key_I, Qt::ControlModifier, u"Text"_s));
    Component* grand = w.properties()->object();
    typeMemoText(w, u"All "_s, [](ExpressionEditor* e) {
        insertAggregateByKeys(e, u"SUM"_s, u"amount"_s);
        e->textEdit()->setFocus();
        QTest::keyClicks(e->textEdit(), u" in "_s);
        insertAggregateByKeys(e, u"COUNT"_s, {});
    });
    EXPECT_EQ(View(grand).text(), u"All [SUM(<Orders.\"amount\">,"_s + masterName + u")] in [COUNT("_s + masterName + u")]"_s);
    // Wide enough for one line: the width typed into its box.
    QTest::keyClick(focused(), Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_NE(tabTo(u"Width"_s), nullptr);
    QTest::keyClick(focused(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focused(), u"400"_s);
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_DOUBLE_EQ(grand->number(u"Width"_s), 400);
    QTest::keyClick(focused(), Qt::Key_Escape);
    ASSERT_EQ(focused(), w.canvas());
    ASSERT_TRUE(w.isVisible());

    QTest::keyClick(focused(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(d.saves, 1);
    Report again;
    again.loadFromBytes(d.saved, u"keys.fr3"_s);
    again.setDataProvider(&d.data);
    ASSERT_TRUE(again.prepareReport()) << again.errorsText().toStdString();
    EXPECT_TRUE(again.warnings().isEmpty()) << again.warnings().join(u'\n').toStdString();
    testsupport::TempDir dir;
    const QString pdf = dir.path() + u"/keys.pdf"_s;
    again.exportPdf(pdf);
    const QString text = reporttest::pdfText(pdf);
    // The totals as the rows give them: Lyon 10.5 + 20, Nantes 7.25 + 2 + 1.5, all five.
    qsizetype at = 0;
    for (const QString& line : {u"City: Lyon"_s, u"Ann 10.5"_s, u"Bob 20"_s, u"Total 30.5"_s, u"City: Nantes"_s, u"Cyd 7.25"_s,
                                u"Dan 2"_s, u"Eve 1.5"_s, u"Total 10.75"_s, u"All 41.25 in 5"_s}) {
        const qsizetype next = text.indexOf(line, at);
        EXPECT_GE(next, 0) << line.toStdString() << " after " << at << " in\n" << text.toStdString();
        if (next >= 0) at = next + 1;
    }
}

// From the page, Ctrl+Tab reaches the inspector's first editor; Tab walks its editors in their
// order, then the table of the other attributes (scrolled into view, its focus shown on a current
// cell), and leaves it; Shift+Tab from the first editor goes back to the page, and Escape from
// any field of the inspector, the table included, returns to the page without closing.
TEST(DesignerKeys, TabWalksTheInspectorInOrderAndEscapeReturnsToThePage) {
    Designer d(u"01-simple-list-orders.fr3"_s);
    DesignerWindow& w = *d.window;
    w.resize(1000, 600);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    DesignCanvas* c = w.canvas();
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Tab);
    ASSERT_EQ(c->selection().size(), 1);
    PropertyPanel* p = w.properties();
    const QList<QWidget*> stops = p->tabStops();
    ASSERT_GE(stops.size(), 10);
    EXPECT_EQ(stops.first(), p->firstEditor());
    // The stops follow the rows from the top of the panel down.
    for (qsizetype i = 1; i < stops.size(); ++i)
        EXPECT_GE(stops[i]->mapTo(p, QPoint(0, 0)).y(), stops[i - 1]->mapTo(p, QPoint(0, 0)).y() - 2) << i;
    auto* area = w.findChild<QScrollArea*>(u"propertyArea"_s);
    ASSERT_NE(area, nullptr);
    auto inView = [area](QWidget* x) {
        const QRect r(x->mapTo(area->viewport(), QPoint(0, 0)), QSize(x->width(), qMin(x->height(), 20)));
        return area->viewport()->rect().contains(r);
    };

    QTest::keyClick(c, Qt::Key_Tab, Qt::ControlModifier);
    for (qsizetype i = 0; i < stops.size(); ++i) {
        ASSERT_EQ(focused(), stops[i]) << i << " " << (focused() ? focused()->objectName().toStdString() : std::string());
        EXPECT_TRUE(inView(stops[i])) << i;
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
    QTableWidget* table = p->otherAttributes();
    ASSERT_EQ(focused(), table);
    EXPECT_TRUE(inView(table));
    ASSERT_GT(table->rowCount(), 0);
    // Escape in the table: back on the page, the window open.
    QTest::keyClick(table, Qt::Key_Escape);
    EXPECT_EQ(focused(), c);
    EXPECT_TRUE(w.isVisible());
    // Tab leaves the table.
    table->setFocus(Qt::TabFocusReason);
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_NE(focused(), table);
    EXPECT_FALSE(table->isAncestorOf(focused()));
    // Shift+Tab from the first editor: the page.
    p->firstEditor()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), c);
    // Escape from an editor in the middle.
    stops[stops.size() / 2]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused(), Qt::Key_Escape);
    EXPECT_EQ(focused(), c);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.document().modified());
}

// The wheel over the inspector scrolls it and changes none of the boxes the pointer passes over;
// a box takes the wheel only while it has the focus.
TEST(DesignerKeys, TheWheelOverTheInspectorScrollsItAndChangesNoProperty) {
    Designer d(u"01-simple-list-orders.fr3"_s);
    DesignerWindow& w = *d.window;
    w.resize(1000, 500);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const QList<Component*> order = w.canvas()->tabOrder();
    const auto memo = std::find_if(order.begin(), order.end(), [](Component* o) { return o->className() == u"TfrxMemoView"; });
    ASSERT_NE(memo, order.end());
    w.canvas()->select({*memo});
    w.canvas()->setFocus();
    const QByteArray before = d.report.layout().saveToBytes();
    auto* area = w.findChild<QScrollArea*>(u"propertyArea"_s);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QList<QWidget*> boxes;
    for (QWidget* x : w.properties()->findChildren<QWidget*>())
        if (qobject_cast<QComboBox*>(x) || qobject_cast<QAbstractSpinBox*>(x)) boxes << x;
    ASSERT_GE(boxes.size(), 5);
    auto wheel = [](QWidget* x, int steps) {
        const QPointF at(x->width() / 2.0, x->height() / 2.0);
        QWheelEvent e(at, x->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(x, &e);
    };
    for (QWidget* x : boxes) {
        wheel(x, 1);
        wheel(x, -2);
        wheel(x, 1);
    }
    EXPECT_EQ(d.report.layout().saveToBytes(), before);
    EXPECT_FALSE(w.document().modified());
    EXPECT_FALSE(w.document().canUndo());
    // Downwards from the top: the panel scrolls.
    bar->setValue(0);
    wheel(boxes.first(), 3);
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(d.report.layout().saveToBytes(), before);
    // A box with the focus takes the wheel.
    auto* spin = w.properties()->findChild<QAbstractSpinBox*>(u"Width"_s);
    ASSERT_NE(spin, nullptr);
    spin->setFocus(Qt::TabFocusReason);
    wheel(spin, -1);
    EXPECT_TRUE(w.document().modified());
}

// A box keeps the focus after a choice picked with the mouse, yet three notches of the wheel
// over it then scroll the panel: a box takes the wheel only when the user moved into it by keys
// or clicked into its text.
TEST(DesignerKeys, TheWheelChangesABoxOnlyAfterKeysOrAClickIntoItsText) {
    enum class Into { PickedWithTheMouse, TabKey, ClickIntoTheText };
    const struct {
        const char* attribute;
        Into into;
        bool changes;
    } cases[] = {
        {"HAlign", Into::PickedWithTheMouse, false},
        {"HAlign", Into::TabKey, true},
        {"Width", Into::ClickIntoTheText, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.attribute << ' ' << int(c.into));
        Designer d(u"01-simple-list-orders.fr3"_s);
        DesignerWindow& w = *d.window;
        w.resize(1000, 500);
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        const QList<Component*> order = w.canvas()->tabOrder();
        const auto memo = std::find_if(order.begin(), order.end(), [](Component* o) { return o->className() == u"TfrxMemoView"; });
        ASSERT_NE(memo, order.end());
        w.canvas()->select({*memo});
        const QString attribute = QString::fromLatin1(c.attribute);
        QWidget* box = w.properties()->editor(attribute);
        ASSERT_NE(box, nullptr);
        w.findChild<QScrollArea*>(u"propertyArea"_s)->ensureWidgetVisible(box);
        if (c.into == Into::PickedWithTheMouse) {
            auto* combo = qobject_cast<QComboBox*>(box);
            ASSERT_NE(combo, nullptr);
            QTest::mouseClick(combo, Qt::LeftButton);
            QAbstractItemView* list = combo->view();
            ASSERT_TRUE(list->isVisible());
            // The list takes no release as quick as a double click after it opened.
            QTest::qWait(QApplication::doubleClickInterval() + 50);
            const QModelIndex right = combo->model()->index(combo->findText(u"Right"_s), 0);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(right).center());
            QApplication::setActiveWindow(&w);
            ASSERT_EQ((*memo)->attr(u"HAlign"_s), u"haRight");
        } else if (c.into == Into::TabKey) {
            box->setFocus(Qt::TabFocusReason);
        } else {
            auto* text = box->findChild<QLineEdit*>();
            ASSERT_NE(text, nullptr);
            QTest::mouseClick(text, Qt::LeftButton);
        }
        ASSERT_TRUE(box->hasFocus());
        const QString before = (*memo)->attr(attribute);
        const QPointF at(box->width() / 2.0, box->height() / 2.0);
        for (int notch = 0; notch < 3; ++notch) {
            QWheelEvent e(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(box, &e);
        }
        EXPECT_EQ((*memo)->attr(attribute) != before, c.changes) << (*memo)->attr(attribute).toStdString();
    }
}

// A stored layout of two report pages opens with a tab for each, and an undo neither adds the
// tabs nor moves the page.
TEST(DesignerKeys, AStoredLayoutOfTwoPagesOpensWithItsTabs) {
    QFile file(reporttest::fr3(u"01-simple-list-orders.fr3"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    const qsizetype end = bytes.lastIndexOf("</TfrxReport>");
    ASSERT_GT(end, 0);
    bytes.insert(end, "<TfrxReportPage Name=\"SecondPage\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\">"
                      "<TfrxReportTitle Name=\"SecondTitle\" Height=\"40\" Top=\"20\" Width=\"718\"/></TfrxReportPage>");
    Designer d({}, bytes);
    DesignerWindow& w = *d.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    QTabBar* tabs = w.pageTabs();
    ASSERT_EQ(d.report.layout().pages().size(), 2);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), u"SecondPage");
    EXPECT_TRUE(tabs->isVisible());
    EXPECT_GT(tabs->height(), 10);
    EXPECT_TRUE(tabs->tabRect(1).isValid() && tabs->rect().contains(tabs->tabRect(1).center()));
    const int canvasTop = w.canvas()->mapTo(&w, QPoint(0, 0)).y();
    EXPECT_GE(canvasTop, tabs->mapTo(&w, QPoint(0, tabs->height())).y());
    // An edit and its undo: the same tabs, the page where it was, and no change to save.
    Component* title = d.report.layout().findObject(u"SecondTitle"_s);
    ASSERT_NE(title, nullptr);
    tabs->setCurrentIndex(1);
    w.document().setAttr(title, u"Height"_s, u"60"_s);
    w.undo();
    QApplication::processEvents();
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(w.canvas()->mapTo(&w, QPoint(0, 0)).y(), canvasTop);
    EXPECT_FALSE(w.document().modified());
}

// The functions the expression editor lists are the engine's own: every built-in function with its
// category and arguments as many as it takes, every aggregate, and a host's function under its
// category; an item chosen is inserted where the cursor is.
TEST(DesignerKeys, TheExpressionEditorListsTheEnginesFunctions) {
    const QList<const FunctionRegistry::Entry*> entries = builtinFunctions().entries();
    ASSERT_GE(entries.size(), 40);
    for (const FunctionRegistry::Entry* e : entries) {
        EXPECT_FALSE(e->category.isEmpty()) << e->name.toStdString();
        // "(A, B[, C])": the names before "[" are the ones it needs.
        QString inner = e->arguments;
        ASSERT_TRUE(inner.startsWith(u'(') && inner.endsWith(u')')) << e->name.toStdString();
        inner = inner.mid(1, inner.size() - 2);
        const qsizetype open = inner.indexOf(u'[');
        auto count = [](QString s) { return int(s.remove(u'[').remove(u']').split(u',', Qt::SkipEmptyParts).size()); };
        EXPECT_EQ(count(open < 0 ? inner : inner.left(open)), e->minArgs) << e->name.toStdString();
        EXPECT_EQ(count(inner), e->maxArgs) << e->name.toStdString();
    }
    Report report;
    report.addFunction(u"function Tax(Amount: Double; Rate: Double): Double"_s, u"Accounts"_s);
    ExpressionEditor::Sources sources;
    sources.datasets << qMakePair(u"Orders"_s, QStringList{u"amount"_s});
    sources.dataBands << qMakePair(u"Page1"_s, u"MasterData1"_s);
    sources.functions << &builtinFunctions() << &report.userFunctions();
    ExpressionEditor editor(ExpressionEditor::Mode::MemoText, u"Sum: "_s, sources);
    QStringList shown;
    QTreeWidget* tree = editor.items();
    for (QTreeWidgetItemIterator it(tree); *it; ++it) shown << (*it)->text(0);
    for (const FunctionRegistry::Entry* e : entries) EXPECT_TRUE(shown.contains(e->name + e->arguments)) << e->name.toStdString();
    for (const AggregateFunction& a : aggregateFunctions()) EXPECT_TRUE(shown.contains(QString::fromLatin1(a.name) + QString::fromLatin1(a.arguments))) << a.name;
    EXPECT_TRUE(shown.contains(u"Accounts"_s));
    EXPECT_TRUE(shown.contains(u"Tax(Amount, Rate)"_s));
    // The aggregate's options: the flags the expression language reads.
    editor.aggregateFunction()->setCurrentIndex(editor.aggregateFunction()->findText(u"AVG"_s, Qt::MatchStartsWith));
    editor.aggregateExpression()->setEditText(u"<Orders.\"amount\"> * 2"_s);
    editor.countHidden()->setChecked(true);
    editor.runningTotal()->setChecked(true);
    EXPECT_EQ(editor.aggregateText(), u"AVG(<Orders.\"amount\"> * 2,MasterData1,3)");
    const ExprPtr parsed = parseExpression(editor.aggregateText());
    ASSERT_EQ(parsed->kind, Expr::Kind::Aggregate);
    EXPECT_EQ(parsed->aggregate, AggregateKind::Avg);
    EXPECT_EQ(parsed->flags, kAggregateCountInvisible | kAggregateRunningTotal);
    EXPECT_EQ(parsed->name, u"MasterData1");
    editor.insertAggregateButton()->click();
    EXPECT_EQ(editor.text(), u"Sum: [AVG(<Orders.\"amount\"> * 2,MasterData1,3)]");
    // A field chosen in the list with Enter goes in at the cursor, and the dialog stays open.
    editor.show();
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == u"amount") tree->setCurrentItem(*it);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_TRUE(editor.text().endsWith(u"[<Orders.\"amount\">]"_s)) << editor.text().toStdString();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.result(), 0);
}

// The smaller things a new user meets: an edit and its undo are no change (closing asks
// nothing); a number of the other attributes' table is shown as the editors round it and an
// untouched one keeps its stored text; a data band on no dataset is named in the preview's
// warnings; and the preparing counter of a report that counts its pages first stays within the
// pages it makes.
TEST(DesignerKeys, AnUndoneEditIsNoChangeAndTheSmallerThingsAreTold) {
    Designer d(u"01-simple-list-orders.fr3"_s);
    DesignerWindow& w = *d.window;
    const QList<Component*> order = w.canvas()->tabOrder();
    const auto memo = std::find_if(order.begin(), order.end(), [](Component* o) { return o->className() == u"TfrxMemoView"; });
    ASSERT_NE(memo, order.end());
    const QString memoName = (*memo)->name();
    w.document().setAttr(*memo, u"Left"_s, u"33"_s);
    EXPECT_TRUE(w.document().modified());
    w.undo();
    EXPECT_FALSE(w.document().modified());

    // An attribute without an editor, stored with more decimals than the editors show.
    Component* m = d.report.layout().findObject(memoName);
    w.document().setAttr(m, u"ShiftOffset"_s, u"718.1102362204"_s);
    w.canvas()->select({m});
    QTableWidget* table = w.properties()->otherAttributes();
    int row = -1;
    for (int i = 0; i < table->rowCount(); ++i)
        if (table->item(i, 0)->text() == u"ShiftOffset") row = i;
    ASSERT_GE(row, 0);
    EXPECT_EQ(table->item(row, 1)->text(), u"718.11");
    EXPECT_EQ(table->item(row, 1)->toolTip(), u"718.1102362204");
    // Another cell edited: this one keeps its stored text.
    table->item(row == 0 ? 1 : 0, 1)->setText(table->item(row == 0 ? 1 : 0, 1)->text() + u"1"_s);
    EXPECT_EQ(m->attr(u"ShiftOffset"_s), u"718.1102362204");
    table->item(row, 1)->setText(u"12.5"_s);
    EXPECT_EQ(m->attr(u"ShiftOffset"_s), u"12.5");
    w.undo();
    w.undo();
    w.undo();
    EXPECT_FALSE(w.document().modified());
    QStringList boxes;
    ModalAnswers answers({[&](QWidget* modal) {
        boxes << modal->objectName();
        modal->close();
        return true;
    }});
    w.reject();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u',').toStdString();
    EXPECT_FALSE(w.isVisible());
}

TEST(DesignerKeys, ADataBandOnNoDatasetIsToldAndTheCounterKeepsToThePages) {
    Designer d;
    DesignerWindow& w = *d.window;
    Component* master = w.addBand(BandKind::MasterData);
    w.insertObject(u"TfrxMemoView"_s);
    w.preview();
    auto* preview = w.findChild<PreviewWindow*>(u"designerPreview"_s);
    ASSERT_NE(preview, nullptr);
    auto* warnings = preview->findChild<QLabel*>(u"previewWarnings"_s);
    ASSERT_NE(warnings, nullptr);
    const QString warning = master->name() + u": the data band has no DataSet and no RowCount, so it prints no row."_s;
    EXPECT_TRUE(warnings->isVisibleTo(preview));
    EXPECT_EQ(warnings->toolTip().count(warning), 1) << warnings->toolTip().toStdString();
    delete preview;

    // On a dataset, with a page count: the pages made by the pass that prints.
    QList<QVariantList> rows;
    for (int i = 0; i < 300; ++i) rows << QVariantList{i};
    d.data.rows[u"NUMBERS"_s] = {{{u"n"_s, QMetaType::Int}}, rows};
    w.document().addQuery(u"Numbers"_s, u"select n from numbers"_s);
    w.canvas()->select({master});
    w.properties()->setObject(master);
    auto* dataset = qobject_cast<QComboBox*>(w.properties()->editor(u"DataSet"_s));
    ASSERT_NE(dataset, nullptr);
    dataset->setFocus();
    ASSERT_TRUE(downTo(dataset, u"Numbers"_s));
    Component* memo = master->children().value(0);
    ASSERT_NE(memo, nullptr);
    w.document().setText(memo, u"[Numbers.\"n\"] of page [Page#] / [TotalPages#]"_s);
    d.report.clearErrors();
    RunBudget::Scope scope;
    ASSERT_TRUE(d.report.prepareReport()) << d.report.errorsText().toStdString();
    const qint64 pages = qint64(d.report.preparedReport().pages.size());
    ASSERT_GT(pages, 2);
    EXPECT_EQ(scope.budget().pagesMade(), 2 * pages);
    EXPECT_EQ(scope.budget().pagesOfPass(), pages);
    EXPECT_TRUE(d.report.warnings().isEmpty()) << d.report.warnings().join(u'\n').toStdString();
}

// What is typed into the inspector's Text box in one go is one edit: one undo gives the text
// back as it was. Typed again after the box lost the focus, it is an edit of its own.
TEST(DesignerKeys, WhatIsTypedIntoTheTextBoxIsOneUndoStep) {
    Designer d(u"01-simple-list-orders.fr3"_s);
    DesignerWindow& w = *d.window;
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Component* memo = d.report.layout().findObject(u"Memo1"_s);
    ASSERT_NE(memo, nullptr);
    const QString stored = View(memo).text();
    w.canvas()->select({memo});
    auto* text = qobject_cast<QPlainTextEdit*>(w.properties()->editor(u"Text"_s));
    ASSERT_NE(text, nullptr);
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, u"Shipping"_s);
    EXPECT_EQ(View(d.report.layout().findObject(u"Memo1"_s)).text(), stored + u"Shipping"_s);
    w.canvas()->setFocus();
    QTest::keyClicks(text, u"!"_s);   // typed once more after the focus left: a second edit
    EXPECT_EQ(View(d.report.layout().findObject(u"Memo1"_s)).text(), stored + u"Shipping!"_s);
    w.canvas()->setFocus();
    QTest::keyClick(w.canvas(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(View(d.report.layout().findObject(u"Memo1"_s)).text(), stored + u"Shipping"_s);
    QTest::keyClick(w.canvas(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(View(d.report.layout().findObject(u"Memo1"_s)).text(), stored);
    EXPECT_FALSE(w.document().canUndo());
    EXPECT_FALSE(w.document().modified());
}

// The text editor Enter opens on a text: Tab moves on to its buttons (Ctrl+Tab types a tab),
// Enter starts a new line and a line under the text says what takes it; its "fx" button opens
// the expression editor, whose band list names each data band with its page, and what that
// inserts comes back into the text; OK takes the text.
TEST(DesignerKeys, TheTextEditorMovesOnWithTabSaysHowToTakeTheTextAndHasTheExpressionEditor) {
    QFile file(reporttest::fr3(u"01-simple-list-orders.fr3"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    bytes.insert(bytes.lastIndexOf("</TfrxReport>"),
                 "<TfrxReportPage Name=\"SecondPage\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\">"
                 "<TfrxMasterData Name=\"MasterData2\" Height=\"20\" Top=\"20\" Width=\"718\" RowCount=\"2\"/></TfrxReportPage>");
    Designer d({}, bytes);
    DesignerWindow& w = *d.window;
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Component* memo = d.report.layout().findObject(u"Memo1"_s);
    ASSERT_NE(memo, nullptr);
    w.canvas()->select({memo});
    w.canvas()->setFocus();
    QString hint, afterTab;
    bool focusBefore = false, focusAfter = true;
    QStringList bands;
    ModalAnswers answers({
        [&](QWidget* modal) {
            auto* edit = modal->findChild<QPlainTextEdit*>(u"textEdit"_s);
            if (modal->objectName() != u"textEditor" || !edit) return false;
            if (auto* label = modal->findChild<QLabel*>(u"textEditorHint"_s)) hint = label->text();
            QApplication::setActiveWindow(modal);   // the offscreen platform activates no window itself
            edit->setFocus();
            edit->setPlainText(u"Total"_s);
            edit->moveCursor(QTextCursor::End);
            QTest::keyClick(edit, Qt::Key_Return);
            focusBefore = edit->hasFocus();
            QTest::keyClick(edit, Qt::Key_Tab);
            afterTab = edit->toPlainText();
            focusAfter = edit->hasFocus();
            edit->setFocus();
            edit->moveCursor(QTextCursor::End);
            // Pressed once this answer has returned: the expression editor it opens is answered next.
            if (auto* fx = modal->findChild<QPushButton*>(u"textEditorExpressions"_s)) QTimer::singleShot(0, fx, &QPushButton::click);
            else QTimer::singleShot(0, modal, &QWidget::close);   // no such button: the answers below stay unused
            return true;
        },
        [&](QWidget* modal) {
            auto* editor = qobject_cast<ExpressionEditor*>(modal);
            if (!editor) return false;
            for (int i = 0; i < editor->aggregateBand()->count(); ++i) bands << editor->aggregateBand()->itemText(i);
            editor->aggregateFunction()->setCurrentIndex(editor->aggregateFunction()->findText(u"COUNT"_s, Qt::MatchStartsWith));
            editor->aggregateBand()->setCurrentIndex(editor->aggregateBand()->findText(u"SecondPage: MasterData2"_s));
            editor->insertAggregateButton()->click();
            editor->accept();
            return true;
        },
        [&](QWidget* modal) {
            if (modal->objectName() != u"textEditor") return false;
            modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            return true;
        },
    });
    QTest::keyClick(w.canvas(), Qt::Key_Return);
    EXPECT_TRUE(answers.allAnswered());
    EXPECT_TRUE(hint.contains(u"Ctrl+Enter"_s)) << hint.toStdString();
    EXPECT_EQ(afterTab, u"Total\n");   // Enter made a new line, Tab no tab
    EXPECT_TRUE(focusBefore);
    EXPECT_FALSE(focusAfter);
    EXPECT_EQ(bands, (QStringList{u"Page1: MasterData1"_s, u"SecondPage: MasterData2"_s}));
    EXPECT_EQ(View(d.report.layout().findObject(u"Memo1"_s)).text(), u"Total\n[COUNT(MasterData2)]");
}

// A report that counts its pages first (it prints TotalPages#) tells in the progress window
// which pass it is in: counting the pages, then preparing them, of the pages counted.
TEST(DesignerKeys, TheProgressWindowNamesThePassOfAReportThatCountsItsPages) {
    Designer d;
    QList<QVariantList> rows;
    for (int i = 0; i < 12000; ++i) rows << QVariantList{i};
    d.data.rows[u"NUMBERS"_s] = {{{u"n"_s, QMetaType::Int}}, rows};
    DesignerWindow& w = *d.window;
    w.document().addQuery(u"Numbers"_s, u"select n from numbers"_s);
    Component* master = w.addBand(BandKind::MasterData);
    w.document().setAttrs(master, {{u"DataSet"_s, u"Numbers"_s}, {u"DataSetName"_s, u"Numbers"_s}});
    Component* memo = w.insertObject(u"TfrxMemoView"_s);
    ASSERT_NE(memo, nullptr);
    w.document().setText(memo, u"[Numbers.\"n\"] on page [Page#] of [TotalPages#]"_s);
    ProgressRun::setShowDelay(0);
    const auto restoreDelay = qScopeGuard([] { ProgressRun::setShowDelay(400); });
    QStringList texts;   // what the window said, in order, each once
    QTimer sample;
    sample.setInterval(1);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == u"runProgress" && top->isVisible())
                if (auto* label = top->findChild<QLabel*>(u"progressText"_s); label && (texts.isEmpty() || texts.last() != label->text()))
                    texts << label->text();
    });
    sample.start();
    w.preview();
    sample.stop();
    auto* preview = w.findChild<PreviewWindow*>(u"designerPreview"_s);
    ASSERT_NE(preview, nullptr) << d.report.errorsText().toStdString();
    const qint64 pages = qint64(preview->report().pages.size());
    delete preview;
    const QRegularExpression counting(u"^Counting the pages: page (\\d+)$"_s);
    const QRegularExpression preparing(u"^Preparing the report: page (\\d+) of (\\d+)$"_s);
    qsizetype countingSeen = 0, preparingSeen = 0;
    for (const QString& t : texts) {
        SCOPED_TRACE(t.toStdString());
        if (const auto m = counting.match(t); m.hasMatch()) {
            EXPECT_EQ(preparingSeen, 0);   // the counting pass comes first
            EXPECT_LE(m.captured(1).toLongLong(), pages);
            ++countingSeen;
        } else if (const auto p = preparing.match(t); p.hasMatch()) {
            EXPECT_LE(p.captured(1).toLongLong(), pages);
            EXPECT_EQ(p.captured(2).toLongLong(), pages);
            ++preparingSeen;
        }
    }
    EXPECT_GT(countingSeen, 0) << texts.join(u" | ").toStdString();
    EXPECT_GT(preparingSeen, 0) << texts.join(u" | ").toStdString();
}

// Enter on a query in the data tree opens it in the query dialog, as a double click does.
TEST(DesignerKeys, EnterOnAQueryInTheDataTreeOpensIt) {
    Designer d;
    DesignerWindow& w = *d.window;
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.document().addQuery(u"Orders"_s, u"select 1"_s);
    w.dataTree()->reload();
    QTreeWidget* tree = w.dataTree();
    const QList<QTreeWidgetItem*> found = tree->findItems(u"Orders"_s, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    tree->setFocus();
    tree->setCurrentItem(found.first());
    QString opened;
    ModalAnswers answers({[&](QWidget* modal) {
        auto* e = qobject_cast<QueryEditor*>(modal);
        if (!e) return false;
        opened = e->nameEdit()->text();
        e->reject();
        return true;
    }});
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_TRUE(answers.allAnswered());
    EXPECT_EQ(opened, u"Orders"_s);
}
