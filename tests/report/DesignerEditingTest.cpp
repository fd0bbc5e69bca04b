// The editing a designer's user expects: copy, cut, paste and duplicate of objects and bands by
// keys and from the right-click menu, each one undo step, names made unique; a double click that
// edits a text; a frame dragged on the page that selects what it touches; Shift+arrows that keep
// an object inside its band; Close and Ctrl+W. And the small things around them: the focus kept
// in the inspector over an undo, the query dialog naming its query and showing its parameters
// whole with where the host takes their values from, and a status line that lasts one command.
#include "DesignerTestSupport.h"
#include "ModalAnswers.h"
#include "designer/DesignCanvas.h"
#include "designer/DesignPanels.h"
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace rpt;
using designertest::Designer;
using reporttest::ModalAnswers;
using namespace Qt::StringLiterals;

namespace {

QWidget* focused() { return QApplication::focusWidget(); }

// A designer with a master band holding one text, "Hello", and the keys on the page.
struct OneText {
    Designer d;
    DesignerWindow& w = *d.window;
    QString band, memo;

    OneText() {
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        band = w.addBand(BandKind::MasterData)->name();
        Component* m = w.insertObject(u"TfrxMemoView"_s);
        memo = m->name();
        w.document().setText(m, u"Hello"_s);
        w.canvas()->rebuild();
        selectOnly(memo);
    }
    Component* find(const QString& name) const { return d.report.layout().findObject(name); }
    void selectOnly(const QString& name) {
        w.canvas()->select({find(name)});
        w.canvas()->setFocus();
    }
    QStringList selected() const { return w.canvas()->selectionNames(); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::ControlModifier) { QTest::keyClick(w.canvas(), k, m); }
    // Where an object is on the screen, in the canvas's viewport.
    QPoint at(const QString& name) const { return w.canvas()->mapFromScene(w.canvas()->sceneRectOf(find(name)).center()); }
};

}  // namespace

// Ctrl+C and Ctrl+V put a copy on the selected band, beside the original and with a name of its
// own; Ctrl+D does it in one key; Ctrl+X takes the object away and Ctrl+V puts it back on another
// band with its name. Each is one undo step.
TEST(DesignerEditing, CopyCutPasteAndDuplicateObjectsByKeysWithUndo) {
    OneText t;
    const QRectF original = DesignDocument::geometry(t.find(t.memo));
    t.key(Qt::Key_C);
    t.selectOnly(t.band);
    t.key(Qt::Key_V);
    ASSERT_EQ(t.selected(), QStringList{u"Memo2"_s});
    Component* copy = t.find(u"Memo2"_s);
    EXPECT_EQ(copy->parent()->name(), t.band);
    EXPECT_EQ(View(copy).text(), u"Hello");
    EXPECT_NE(DesignDocument::geometry(copy).topLeft(), original.topLeft());   // not hidden under the original
    EXPECT_EQ(DesignDocument::geometry(copy).size(), original.size());
    t.key(Qt::Key_Z);
    EXPECT_EQ(t.find(u"Memo2"_s), nullptr);
    ASSERT_NE(t.find(t.memo), nullptr);

    t.selectOnly(t.memo);
    t.key(Qt::Key_D);
    ASSERT_EQ(t.selected(), QStringList{u"Memo2"_s});
    const QRectF beside = DesignDocument::geometry(t.find(u"Memo2"_s));
    EXPECT_GT(beside.left(), original.left());
    EXPECT_EQ(t.find(u"Memo2"_s)->parent()->name(), t.band);
    t.key(Qt::Key_Z);
    EXPECT_EQ(t.find(u"Memo2"_s), nullptr);

    const QString title = t.w.addBand(BandKind::ReportTitle)->name();
    t.selectOnly(t.memo);
    t.key(Qt::Key_X);
    EXPECT_EQ(t.find(t.memo), nullptr);
    t.selectOnly(title);
    t.key(Qt::Key_V);
    ASSERT_EQ(t.selected(), QStringList{t.memo});   // its name is free again: it keeps it
    EXPECT_EQ(t.find(t.memo)->parent()->name(), title);
    t.key(Qt::Key_Z);
    EXPECT_EQ(t.find(t.memo), nullptr);
    t.key(Qt::Key_Z);
    ASSERT_NE(t.find(t.memo), nullptr);
    EXPECT_EQ(t.find(t.memo)->parent()->name(), t.band);
}

// A band copied, or duplicated, comes below the band with its objects, all named anew; the
// bands below it move down so that none lies over another.
TEST(DesignerEditing, ABandComesBelowItselfWithItsObjects) {
    for (const bool byCopy : {true, false}) {
        SCOPED_TRACE(byCopy ? "copy and paste" : "duplicate");
        OneText t;
        const QString footer = t.w.addBand(BandKind::ReportSummary)->name();
        t.selectOnly(t.band);
        if (byCopy) {
            t.key(Qt::Key_C);
            t.key(Qt::Key_V);
        } else {
            t.key(Qt::Key_D);
        }
        ASSERT_EQ(t.selected(), QStringList{u"MasterData2"_s});
        Component* copy = t.find(u"MasterData2"_s);
        ASSERT_EQ(copy->children().size(), 1);
        EXPECT_EQ(copy->children().first()->name(), u"Memo2");
        EXPECT_EQ(View(copy->children().first()).text(), u"Hello");
        QList<QRectF> bands;
        for (const QString& name : {t.band, u"MasterData2"_s, footer}) bands << DesignDocument::geometry(t.find(name));
        EXPECT_LT(bands[0].bottom(), bands[1].top());
        EXPECT_LT(bands[1].bottom(), bands[2].top());
        t.key(Qt::Key_Z);
        EXPECT_EQ(t.find(u"MasterData2"_s), nullptr);
    }
}

// The right-click menu works on the object under the mouse and has the editing commands.
TEST(DesignerEditing, TheRightClickMenuHasTheEditingCommands) {
    OneText t;
    t.w.canvas()->select({});
    QStringList entries;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) entries << a->text();
        for (QAction* a : menu->actions())
            if (a->text() == u"Duplicate") menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    const QPoint where = t.at(t.memo);
    QContextMenuEvent click(QContextMenuEvent::Mouse, where, t.w.canvas()->viewport()->mapToGlobal(where));
    QApplication::sendEvent(t.w.canvas()->viewport(), &click);
    for (const char* entry : {"Edit text...", "Cut", "Copy", "Paste", "Duplicate", "Delete"})
        EXPECT_TRUE(entries.contains(QString::fromLatin1(entry))) << entry << " in " << entries.join(u", ").toStdString();
    EXPECT_EQ(t.selected(), QStringList{u"Memo2"_s});
}

// A double click on a text opens its text to edit, as Enter does.
TEST(DesignerEditing, ADoubleClickEditsAText) {
    OneText t;
    t.w.canvas()->select({});
    ModalAnswers answers({[](QWidget* modal) {
        auto* edit = modal->findChild<QPlainTextEdit*>(u"textEdit"_s);
        if (!edit) return false;
        edit->setPlainText(u"Goodbye"_s);
        static_cast<QDialog*>(modal)->accept();
        return true;
    }});
    QTest::mouseDClick(t.w.canvas()->viewport(), Qt::LeftButton, {}, t.at(t.memo));
    EXPECT_TRUE(answers.allAnswered());
    EXPECT_EQ(View(t.find(t.memo)).text(), u"Goodbye");
}

// A frame dragged from an empty place of the page selects the objects it touches and no band;
// with Shift they join what is selected.
TEST(DesignerEditing, AFrameDraggedOnThePageSelectsTheObjects) {
    OneText t;
    const QString second = t.w.insertObject(u"TfrxMemoView"_s)->name();
    const QString title = t.w.addBand(BandKind::ReportTitle)->name();
    const QString third = t.w.insertObject(u"TfrxMemoView"_s)->name();
    DesignCanvas* c = t.w.canvas();
    c->select({});
    // From the left margin above the master band's objects to the right of the second one.
    const QRectF first = c->sceneRectOf(t.find(t.memo)), other = c->sceneRectOf(t.find(second));
    const QRectF band = c->sceneRectOf(t.find(t.band));
    ASSERT_LT(c->sceneRectOf(t.find(third)).bottom(), band.top());
    const QPoint from = c->mapFromScene(QPointF(band.left() - 5, band.top() + 1));
    const QPoint to = c->mapFromScene(QPointF(std::max(first.right(), other.right()) + 2, band.bottom() - 1));
    QTest::mousePress(c->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(c->viewport(), to);
    QTest::mouseRelease(c->viewport(), Qt::LeftButton, {}, to);
    QStringList got = t.selected();
    got.sort();
    QStringList want{t.memo, second};
    want.sort();
    EXPECT_EQ(got, want);

    c->select({t.find(third)});
    QTest::mousePress(c->viewport(), Qt::LeftButton, Qt::ShiftModifier, from);
    QTest::mouseMove(c->viewport(), to);
    QTest::mouseRelease(c->viewport(), Qt::LeftButton, Qt::ShiftModifier, to);
    EXPECT_EQ(t.selected().size(), 3) << t.selected().join(u' ').toStdString();
    EXPECT_FALSE(t.selected().contains(title));
}

// Shift+arrows make an object larger up to the edge of its band, and no further.
TEST(DesignerEditing, ShiftArrowsKeepAnObjectInsideItsBand) {
    OneText t;
    const QSizeF band = DesignDocument::geometry(t.find(t.band)).size();
    for (const Qt::Key k : {Qt::Key_Right, Qt::Key_Down}) {
        SCOPED_TRACE(int(k));
        for (int i = 0; i < 150; ++i) t.key(k, Qt::ShiftModifier);
        const QRectF r = DesignDocument::geometry(t.find(t.memo));
        EXPECT_LE(r.right(), band.width() + 1e-6);
        EXPECT_LE(r.bottom(), band.height() + 1e-6);
    }
    const QRectF r = DesignDocument::geometry(t.find(t.memo));
    EXPECT_GT(r.right(), band.width() - 10);   // it did grow to the edge
}

// Ctrl+W and the File menu's Close close the designer, asking first about unsaved changes as
// closing the window does: Cancel stays, No closes without saving.
TEST(DesignerEditing, CloseAsksAboutUnsavedChanges) {
    struct Case {
        const char* name;
        bool edited;
        QMessageBox::StandardButton answer;
        bool open;
    };
    for (const Case& c : {Case{"unchanged", false, QMessageBox::NoButton, false}, Case{"cancelled", true, QMessageBox::Cancel, true},
                          Case{"not saved", true, QMessageBox::No, false}}) {
        SCOPED_TRACE(c.name);
        OneText t;
        if (!c.edited) t.w.document().markSaved();
        QStringList asked;
        ModalAnswers answers({[&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) return false;
            asked << box->text();
            box->button(c.answer)->click();
            return true;
        }});
        t.key(Qt::Key_W);
        EXPECT_EQ(t.w.isVisible(), c.open);
        EXPECT_EQ(asked.size(), c.edited ? 1 : 0);
        EXPECT_EQ(t.d.saves, 0);
    }
    OneText t;
    auto* file = t.w.findChild<QToolButton*>(u"fileMenu"_s);
    ASSERT_NE(file, nullptr);
    QStringList entries;
    for (QAction* a : file->menu()->actions())
        if (!a->isSeparator()) entries << a->text();
    EXPECT_EQ(entries, (QStringList{u"Save"_s, u"Preview"_s, u"Close"_s}));
}

// An undo or a redo pressed in a box of the inspector leaves the focus in that box.
TEST(DesignerEditing, UndoInTheInspectorKeepsTheFocusThere) {
    OneText t;
    Component* group = t.w.addBand(BandKind::GroupHeader);
    const QString name = group->name();
    t.selectOnly(name);
    auto* line = t.w.properties()->findChild<QLineEdit*>(u"Condition.text"_s);
    ASSERT_NE(line, nullptr);
    line->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(line, u"<Orders.\"city\">"_s);
    for (const Qt::Key k : {Qt::Key_Z, Qt::Key_Y}) {
        SCOPED_TRACE(k == Qt::Key_Z ? "undo" : "redo");
        QTest::keyClick(focused(), k, Qt::ControlModifier);
        ASSERT_NE(focused(), nullptr);
        EXPECT_EQ(focused()->objectName(), u"Condition.text");
        EXPECT_TRUE(t.w.properties()->isAncestorOf(focused()));
    }
    EXPECT_EQ(t.find(name)->attr(u"Condition"_s), u"<Orders.\"city\">");
}

// The query dialog is titled with the query's name, shows each parameter's expression whole,
// and names the parameters whose value the host takes from the form's record, as the
// expression typed changes that.
TEST(DesignerEditing, TheQueryDialogNamesItsQueryAndWhereItsParametersComeFrom) {
    Designer d;
    d.report.setOnParamSource([](const QString& queryClass, const QueryParam& p) {
        return !queryClass.isEmpty() && p.expression.isEmpty() ? u"the form's record"_s : QString();
    });
    DesignerWindow& w = *d.window;
    const QString expression = u"<Customers.\"custid\"> + 1000"_s;
    Component* q = w.document().addQuery(u"Invoices"_s, u"select * from invoices where custid = :cust and region = :region"_s);
    w.document().setQueryParams(q, {QueryParam{u"cust"_s, u"ftInteger"_s, expression, {}}, QueryParam{u"region"_s, u"ftString"_s, {}, {}}});
    QString title, sources, placeholder, afterTyping;
    int room = 0, needed = 0;
    ModalAnswers answers({[&](QWidget* modal) {
        auto* e = qobject_cast<QueryEditor*>(modal);
        if (!e) return false;
        title = e->windowTitle();
        QLineEdit* edit = e->expressionEdit(0);
        room = edit->width() - 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) - 4;
        needed = edit->fontMetrics().horizontalAdvance(edit->text());
        auto* label = e->findChild<QLabel*>(u"paramSources"_s);
        sources = label && label->isVisible() ? label->text() : QString();
        placeholder = e->expressionEdit(1)->placeholderText();
        e->expressionEdit(1)->setText(u"'north'"_s);
        afterTyping = label && label->isVisible() ? label->text() : QString();
        e->reject();
        return true;
    }});
    w.editQuery(q);
    ASSERT_TRUE(answers.allAnswered());
    EXPECT_EQ(title, u"Query Invoices");
    EXPECT_GE(room, needed);
    EXPECT_TRUE(sources.contains(u":region takes its value from the form's record"_s)) << sources.toStdString();
    EXPECT_FALSE(sources.contains(u":cust "_s)) << sources.toStdString();
    EXPECT_TRUE(placeholder.contains(u"form's record"_s)) << placeholder.toStdString();
    EXPECT_TRUE(afterTyping.isEmpty()) << afterTyping.toStdString();
}

// What the status line says of a command ("Subreport1 prints page Page2 ...") goes with the
// next command.
TEST(DesignerEditing, TheStatusLineLastsOneCommand) {
    struct Case {
        const char* name;
        std::function<void(OneText&)> next;
    };
    const Case cases[] = {
        {"a new object", [](OneText& t) { t.w.insertObject(u"TfrxMemoView"_s); }},
        {"a move by an arrow", [](OneText& t) { t.key(Qt::Key_Right, Qt::NoModifier); }},
        {"a new band", [](OneText& t) { t.w.addBand(BandKind::PageFooter); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneText t;
        t.selectOnly(t.band);
        Component* sub = t.w.insertObject(u"TfrxSubreport"_s);
        ASSERT_NE(sub, nullptr);
        EXPECT_TRUE(t.w.statusBar()->currentMessage().startsWith(sub->name() + u" prints page"_s));
        t.selectOnly(t.memo);
        c.next(t);
        EXPECT_TRUE(t.w.statusBar()->currentMessage().isEmpty()) << t.w.statusBar()->currentMessage().toStdString();
    }
}
