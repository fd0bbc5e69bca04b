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
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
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

// A stored report named "stored": a query kept with the markers of its SQL and no parameter
// list (its custid known as "Customer number"), a master band over it holding a text with a
// highlight (larger and italic), a band above and below.
const char kStored[] = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.0" ReportOptions.Name="Customer list" ScriptText.Text="begin&#13;&#10;end.">
  <TfrxDataPage Name="Data" Height="1000" Width="1000">
    <TfrxDBXQuery Name="Q1" UserName="Customers" SQL.Text="select custid, name from customers where region = :region and custid &#62; :least" FieldAliases.Text="custid=Customer number"/>
  </TfrxDataPage>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxReportTitle Name="ReportTitle1" Height="40" Top="20" Width="718"/>
    <TfrxMasterData Name="MasterData1" Height="30" Top="80" Width="718" DataSet="Q1" DataSetName="Customers">
      <TfrxMemoView Name="Memo1" Left="0" Top="0" Width="200" Height="20" Text="[Customers.&#34;name&#34;]" Highlight.Condition="&#60;Customers.&#34;Customer number&#34;&#62; &#62; 5" Highlight.Font.Height="-16" Highlight.Font.Style="2"/>
    </TfrxMasterData>
    <TfrxReportSummary Name="ReportSummary1" Height="30" Top="140" Width="718"/>
  </TfrxReportPage>
</TfrxReport>)";

// The stored report in a designer whose data answers the query with its two fields.
struct StoredReport {
    Designer d{QString(), QByteArray(kStored)};
    DesignerWindow& w = *d.window;

    StoredReport() {
        d.data.rows[u"CUSTOMERS"_s] = {{{u"custid"_s, QMetaType::Int}, {u"name"_s, QMetaType::QString}},
                                      {{3, u"Anna"_s}, {7, u"Berit"_s}}};
        w.dataTree()->reload();
    }
    Component* find(const QString& name) const { return d.report.layout().findObject(name); }
    // The data tree's entry of that text chosen: the inspector shows what it stands for.
    void choose(const QString& entry) {
        for (int i = 0; i < w.dataTree()->topLevelItemCount(); ++i)
            if (w.dataTree()->topLevelItem(i)->text(0) == entry) w.dataTree()->setCurrentItem(w.dataTree()->topLevelItem(i));
    }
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

namespace {

// A stored report with a tall title holding two texts, a band of rows holding one, and an empty
// page footer below.
constexpr char kThreeBands[] = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxReportTitle Name="Title" Left="0" Top="18.89765" Width="718.1102" Height="75.5906">
      <TfrxMemoView Name="Tall" Left="0" Top="0" Width="94.48819" Height="60" Text="tall"/>
      <TfrxMemoView Name="A" Left="113.3858" Top="9.44882" Width="94.48819" Height="18.89765" Text="A"/>
    </TfrxReportTitle>
    <TfrxMasterData Name="Rows" Left="0" Top="132.28355" Width="718.1102" Height="22.67718">
      <TfrxMemoView Name="B" Left="0" Top="0" Width="94.48819" Height="18.89765" Text="B"/>
    </TfrxMasterData>
    <TfrxPageFooter Name="Foot" Left="0" Top="188.9765" Width="718.1102" Height="37.7953"/>
  </TfrxReportPage>
</TfrxReport>
)";

// The clipboard holding bytes of one format.
void putOnClipboard(const char* format, const QByteArray& bytes) {
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(format), bytes);
    QGuiApplication::clipboard()->setMimeData(mime);
}

// A piece of layout as a copy puts it on the clipboard, of these elements.
QByteArray piece(const QByteArray& elements) { return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport>\n" + elements + "</TfrxReport>\n"; }

// An object's place on the page: its band's place and its own.
QRectF onPage(const Component* c) {
    QRectF r = DesignDocument::geometry(c);
    if (bandKindOf(c->parent()->className()) != BandKind::NotABand) r.translate(DesignDocument::geometry(c->parent()).topLeft());
    return r;
}

// Picks the entry of the right-click menu opened at a point of the canvas.
void menuCommand(DesignCanvas* c, QPoint where, const QString& entry) {
    QTimer::singleShot(0, [entry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions())
            if (a->text() == entry) menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, where, c->viewport()->mapToGlobal(where));
    QApplication::sendEvent(c->viewport(), &click);
}

}  // namespace

// A band is not made lower than the foot of its lowest object, by Shift+Up, by its handle or by
// the inspector (which raises the value to the foot and says so); the keys and the handle say so
// in the status line. A band that holds nothing goes as low as asked. A stored band lower than
// its objects opens as stored, and a lowering key does not raise it.
TEST(DesignerEditing, ABandIsNotMadeLowerThanItsObjects) {
    struct Case {
        const char* name;
        std::function<void(OneText&)> lower;
        double emptyHeight;   // where a band holding nothing goes
    };
    const Case cases[] = {
        {"Shift+Up", [](OneText& t) { for (int i = 0; i < 6; ++i) t.key(Qt::Key_Up, Qt::ShiftModifier); }, 0},
        {"its handle",
         [](OneText& t) {
             DesignCanvas* c = t.w.canvas();
             const QRectF scene = c->sceneRectOf(t.find(t.band));
             const QPoint from = c->mapFromScene(QPointF(scene.center().x(), scene.bottom()));
             QTest::mousePress(c->viewport(), Qt::LeftButton, {}, from);
             QTest::mouseMove(c->viewport(), from - QPoint(0, 10));
             QTest::mouseMove(c->viewport(), from - QPoint(0, 40));
             QTest::mouseRelease(c->viewport(), Qt::LeftButton, {}, from - QPoint(0, 40));
         },
         0},
        {"the inspector",
         [](OneText& t) {
             auto* height = qobject_cast<QDoubleSpinBox*>(t.w.properties()->editor(u"Height"_s));
             ASSERT_NE(height, nullptr);
             height->setValue(2);
         },
         2},
    };
    for (const Case& c : cases) {
        for (const bool holds : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (holds ? ", a band holding a text" : ", a band holding nothing"));
            OneText t;
            t.w.resize(1200, 900);
            t.w.canvas()->setZoom(1);
            const double foot = DesignDocument::geometry(t.find(t.memo)).bottom();
            if (!holds) t.key(Qt::Key_Delete, Qt::NoModifier);
            t.selectOnly(t.band);
            c.lower(t);
            const double height = DesignDocument::geometry(t.find(t.band)).height();
            if (!holds) {
                EXPECT_NEAR(height, c.emptyHeight, 1e-6);
                continue;
            }
            EXPECT_NEAR(height, foot, 1e-6);
            const QString said = t.w.properties()->message()->isVisible() ? t.w.properties()->message()->text() : t.w.statusBar()->currentMessage();
            EXPECT_TRUE(said.contains(t.memo)) << said.toStdString();
        }
    }

    // A rule drawn on a band of no height, as stored layouts have it.
    const QByteArray stored = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxMasterData Name="Rule" Left="0" Top="18.89765" Width="718.1102" Height="0">
      <TfrxMemoView Name="Line" Left="0" Top="0" Width="718.1102" Height="3.77953" Frame.Typ="8"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>
)";
    Designer d(QString(), stored);
    d.window->canvas()->select({d.report.layout().findObject(u"Rule"_s)});
    d.window->canvas()->setFocus();
    QTest::keyClick(d.window->canvas(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(d.report.layout().findObject(u"Rule"_s)->attr(u"Height"_s), u"0");
    EXPECT_FALSE(d.window->document().modified());
}

// A paste lands below what the band holds (from the right-click menu: at the mouse), the
// objects keeping their places relative to each other, whichever bands they came from; the band
// grows to hold them, the bands below it moving down. One undo takes it all back.
TEST(DesignerEditing, APasteLandsBelowWhatTheBandHoldsAndTheBandGrows) {
    struct Case {
        const char* name;
        QStringList copied;
        QString onto;
        QPointF menuAt;   // in the band; null: Ctrl+V with the band selected
    };
    const Case cases[] = {
        {"onto its own band", {u"B"_s}, u"Rows"_s, {}},
        {"from two bands", {u"A"_s, u"B"_s}, u"Foot"_s, {}},
        {"taller than the band", {u"Tall"_s}, u"Rows"_s, {}},
        {"at the mouse", {u"A"_s}, u"Rows"_s, {200, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Designer d(QString(), kThreeBands);
        DesignerWindow& w = *d.window;
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.resize(1200, 900);
        w.canvas()->setZoom(1);
        Layout& layout = d.report.layout();
        const auto find = [&](const QString& n) { return layout.findObject(n); };
        QList<Component*> copied;
        QList<QPointF> places;   // where the originals stand on the page
        for (const QString& n : c.copied) {
            copied << find(n);
            places << onPage(copied.last()).topLeft();
        }
        w.canvas()->select(copied);
        w.canvas()->setFocus();
        QTest::keyClick(w.canvas(), Qt::Key_C, Qt::ControlModifier);
        Component* band = find(c.onto);
        QList<QRectF> held;
        for (const View& v : Band(band).views()) held << DesignDocument::geometry(v.component());
        const QByteArray before = layout.saveToBytes();
        const QList<Band> bands = ReportPage(band->parent()).bands();
        const auto next = std::find_if(bands.begin(), bands.end(), [&](const Band& b) { return b.top() > DesignDocument::geometry(band).top(); });
        const double gap = next != bands.end() ? next->top() - DesignDocument::geometry(band).bottom() : 0;
        const QString below = next != bands.end() ? next->name() : QString();

        if (c.menuAt.isNull()) {
            w.canvas()->select({band});
            QTest::keyClick(w.canvas(), Qt::Key_V, Qt::ControlModifier);
        } else {
            menuCommand(w.canvas(), w.canvas()->mapFromScene(w.canvas()->sceneRectOf(band).topLeft() + c.menuAt), u"Paste"_s);
        }
        const QStringList names = w.canvas()->selectionNames();
        ASSERT_EQ(names.size(), copied.size());
        QList<Component*> pasted;
        for (const QString& n : names) pasted << find(n);
        const QRectF area = DesignDocument::geometry(band);
        for (qsizetype i = 0; i < pasted.size(); ++i) {
            SCOPED_TRACE(names[i].toStdString());
            EXPECT_EQ(pasted[i]->parent(), band);
            // Where it stands to the first one is where its original stood to the first original.
            const QPointF apart = onPage(pasted[i]).topLeft() - onPage(pasted[0]).topLeft();
            EXPECT_NEAR(apart.x(), (places[i] - places[0]).x(), 1e-3);
            EXPECT_NEAR(apart.y(), (places[i] - places[0]).y(), 1e-3);
            const QRectF r = DesignDocument::geometry(pasted[i]);
            EXPECT_LE(r.bottom(), area.height() + 1e-6);
            EXPECT_LE(r.right(), area.width() + 1e-6);
            if (c.menuAt.isNull()) {
                for (const QRectF& h : held) EXPECT_GE(r.top(), h.bottom() - 0.01);
            }
        }
        if (!c.menuAt.isNull()) {
            const QPointF at = DesignDocument::geometry(pasted[0]).topLeft();
            EXPECT_LE(std::abs(at.x() - c.menuAt.x()), w.canvas()->gridSize());
            EXPECT_LE(std::abs(at.y() - c.menuAt.y()), w.canvas()->gridSize());
        }
        if (!below.isEmpty()) {
            EXPECT_NEAR(DesignDocument::geometry(find(below)).top() - area.bottom(), gap, 1e-6);
        }
        w.undo();
        EXPECT_TRUE(layout.saveToBytes() == before);
    }
}

// Several objects pasted or duplicated stay selected as several: the inspector says how many.
TEST(DesignerEditing, TheInspectorCountsSeveralPastedOrDuplicatedObjects) {
    for (const Qt::Key k : {Qt::Key_V, Qt::Key_D}) {
        SCOPED_TRACE(k == Qt::Key_V ? "paste" : "duplicate");
        Designer d(QString(), kThreeBands);
        DesignerWindow& w = *d.window;
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.canvas()->select({d.report.layout().findObject(u"A"_s), d.report.layout().findObject(u"Tall"_s)});
        w.canvas()->setFocus();
        QTest::keyClick(w.canvas(), Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(w.canvas(), k, Qt::ControlModifier);
        EXPECT_EQ(w.canvas()->selectionNames(), (QStringList{u"Memo1"_s, u"Memo2"_s}));
        EXPECT_EQ(w.properties()->findChild<QLabel*>(u"propertyTitle"_s)->text(), u"2 objects selected");
    }
}

// A paste that cannot be made says why in the status line, and changes nothing.
TEST(DesignerEditing, APasteThatCannotBeMadeSaysWhy) {
    struct Case {
        const char* name;
        const char* format;
        QByteArray bytes;
        const char* said;
    };
    const QByteArray memo = R"(<TfrxMemoView Name="M" Left="0" Top="0" Width="94" Height="19" TagStr=")";
    const Case cases[] = {
        {"text of another program", "text/plain", "Hello", "no objects"},
        {"a piece cut short", kObjectsMime, piece(memo).left(80), "cannot be read"},
        {"a piece holding no object", kObjectsMime, piece("<TfrxDataPage Name=\"Data\"/>\n"), "no objects"},
        {"objects higher than the page", kObjectsMime, piece(R"(<TfrxMemoView Name="M" Left="0" Top="0" Width="94" Height="5000"/>)" "\n"), "printable area"},
        {"a piece larger than a paste takes", kObjectsMime, piece(memo + QByteArray(DesignDocument::kPieceLimit, 'x') + "\"/>\n"), "MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneText t;
        const QByteArray before = t.d.report.layout().saveToBytes();
        putOnClipboard(c.format, c.bytes);
        t.selectOnly(t.band);
        t.key(Qt::Key_V);
        const QString said = t.w.statusBar()->currentMessage();
        EXPECT_TRUE(said.contains(QString::fromLatin1(c.said))) << said.toStdString();
        EXPECT_TRUE(t.d.report.layout().saveToBytes() == before);
        EXPECT_EQ(t.selected(), QStringList{t.band});
    }
}

// Objects pasted from another report that name a dataset this one does not have are named in
// the status line with the dataset, whether a property or a field reference in a text names it.
TEST(DesignerEditing, APasteNamesTheObjectsOfDatasetsTheReportLacks) {
    struct Case {
        const char* name;
        QByteArray elements;
        QStringList named;   // the pasted objects named (by their place in the paste)
    };
    const Case cases[] = {
        {"bound to a dataset", R"(<TfrxMemoView Name="OrderNo" Width="94" Height="19" DataSet="Orders" DataSetName="Orders" DataField="id" Text="[Orders.&#34;id&#34;]"/>)", {u"0"_s}},
        {"a field in its text", R"(<TfrxMemoView Name="OrderSum" Width="94" Height="19" Text="Total: [SUM(&#60;Orders.&#34;sum&#34;&#62;)]"/>)", {u"0"_s}},
        {"a band and its text", R"(<TfrxMasterData Name="OrderRows" Height="20" DataSetName="Orders"><TfrxMemoView Name="OrderNo" Width="94" Height="19" Text="[Orders.&#34;id&#34;]"/></TfrxMasterData>)", {u"0"_s, u"0/0"_s}},
        {"a dataset the report has", R"(<TfrxMemoView Name="M" Width="94" Height="19" DataSetName="Customers" DataField="name" Text="[Customers.&#34;name&#34;]"/>)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneText t;
        t.w.document().addQuery(u"Customers"_s, u"select * from customers"_s);
        putOnClipboard(kObjectsMime, piece(c.elements + "\n"));
        t.selectOnly(t.band);
        t.key(Qt::Key_V);
        ASSERT_EQ(t.selected().size(), 1);
        const QString said = t.w.statusBar()->currentMessage();
        if (c.named.isEmpty()) {
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
            continue;
        }
        EXPECT_TRUE(said.contains(u"Orders"_s)) << said.toStdString();
        Component* top = t.find(t.selected().first());
        for (const QString& at : c.named) {
            const Component* named = at == u"0" ? top : top->children().first();
            EXPECT_TRUE(said.contains(named->name())) << named->name().toStdString() << " in " << said.toStdString();
        }
    }
}

// A field or a system value dropped from the data tree leaves the keys with the new object.
TEST(DesignerEditing, ADropFromTheDataTreeGivesTheNewObjectTheKeys) {
    const std::pair<const char*, QByteArray> drops[] = {{kFieldMime, "Customers\tname"}, {kExpressionMime, "[Page#]"}};
    for (const auto& [format, bytes] : drops) {
        SCOPED_TRACE(format);
        OneText t;
        t.w.dataTree()->setFocus();
        ASSERT_EQ(focused(), t.w.dataTree());
        QMimeData mime;
        mime.setData(QString::fromLatin1(format), bytes);
        DesignCanvas* c = t.w.canvas();
        const QRectF band = c->sceneRectOf(t.find(t.band));
        const QPoint at = c->mapFromScene(QPointF(band.center().x(), band.top() + 2));
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(c->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(c->viewport(), &drop);
        ASSERT_EQ(t.selected().size(), 1);
        EXPECT_NE(t.selected().first(), t.memo);
        EXPECT_EQ(focused(), c);
        // The keys work on it: an arrow moves the new object.
        const QRectF was = DesignDocument::geometry(t.find(t.selected().first()));
        QTest::keyClick(focused(), Qt::Key_Right);
        EXPECT_GT(DesignDocument::geometry(t.find(t.selected().first())).left(), was.left());
    }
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

// An undo or a redo pressed in the inspector's Text box leaves the cursor where it stood (as far
// as the text reaches), not at the start.
TEST(DesignerEditing, UndoInTheTextBoxKeepsTheCursorWhereItStood) {
    OneText t;
    auto* text = qobject_cast<QPlainTextEdit*>(t.w.properties()->editor(u"Text"_s));
    ASSERT_NE(text, nullptr);
    text->setFocus(Qt::MouseFocusReason);
    QTextCursor at = text->textCursor();
    at.setPosition(2);
    text->setTextCursor(at);
    QTest::keyClicks(text, u"XY"_s);
    ASSERT_EQ(View(t.find(t.memo)).text(), u"HeXYllo");
    struct Case {
        Qt::Key key;
        const char* text;
        int cursor;
    };
    for (const Case& c : {Case{Qt::Key_Z, "Hello", 4}, Case{Qt::Key_Y, "HeXYllo", 4}}) {
        SCOPED_TRACE(c.text);
        QTest::keyClick(focused(), c.key, Qt::ControlModifier);
        auto* now = qobject_cast<QPlainTextEdit*>(focused());
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->objectName(), u"Text");
        EXPECT_EQ(now->toPlainText(), QString::fromLatin1(c.text));
        EXPECT_EQ(now->textCursor().position(), c.cursor);
    }
    // Where the text no longer reaches that far: at its end.
    auto* now = qobject_cast<QPlainTextEdit*>(focused());
    ASSERT_NE(now, nullptr);
    now->moveCursor(QTextCursor::End);
    QTest::keyClick(now, Qt::Key_Z, Qt::ControlModifier);
    now = qobject_cast<QPlainTextEdit*>(focused());
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->toPlainText(), u"Hello");
    EXPECT_EQ(now->textCursor().position(), 5);
}

// Deleting a band, or cutting it, closes its room: the bands below it move up by its height, as
// when it is made lower; the bands above stay; an undo puts everything back.
TEST(DesignerEditing, DeletingOrCuttingABandClosesItsRoom) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case& c : {Case{"Delete", Qt::Key_Delete, Qt::NoModifier}, Case{"Ctrl+X", Qt::Key_X, Qt::ControlModifier}}) {
        SCOPED_TRACE(c.name);
        StoredReport r;
        r.w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&r.w));
        const double height = DesignDocument::geometry(r.find(u"MasterData1"_s)).height();
        const QRectF title = DesignDocument::geometry(r.find(u"ReportTitle1"_s));
        const QRectF summary = DesignDocument::geometry(r.find(u"ReportSummary1"_s));
        r.w.canvas()->select({r.find(u"MasterData1"_s)});
        r.w.canvas()->setFocus();
        QTest::keyClick(r.w.canvas(), c.key, c.modifiers);
        ASSERT_EQ(r.find(u"MasterData1"_s), nullptr);
        EXPECT_EQ(DesignDocument::geometry(r.find(u"ReportSummary1"_s)).top(), summary.top() - height);
        EXPECT_EQ(DesignDocument::geometry(r.find(u"ReportTitle1"_s)), title);
        r.w.undo();
        ASSERT_NE(r.find(u"MasterData1"_s), nullptr);
        EXPECT_EQ(DesignDocument::geometry(r.find(u"ReportSummary1"_s)), summary);
    }
}

// The report's and a query's rows read as words; the heading names the report; the script has
// the panel's width in a font of fixed pitch; a memo's highlight has a font row like its own font.
TEST(DesignerEditing, TheReportAndAQueryShowInWords) {
    StoredReport r;
    PropertyPanel* p = r.w.properties();
    struct Case {
        const char* entry;
        const char* attribute;
        const char* words;
    };
    const Case cases[] = {
        {"Report", "ReportOptions.Name", "Title"},          {"Report", "ReportOptions.Author", "Author"},
        {"Report", "EngineOptions.DoublePass", "Double pass"}, {"Report", "EngineOptions.PrintIfEmpty", "Print if empty"},
        {"Report", "ScriptText.Text", "Script"},            {"Customers", "FieldAliases.Text", "Field aliases"},
        {"Customers", "UserName", "User name"},             {"Customers", "Filter", "Filter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        r.choose(QString::fromLatin1(c.entry));
        ASSERT_NE(p->label(QString::fromLatin1(c.attribute)), nullptr);
        EXPECT_EQ(p->label(QString::fromLatin1(c.attribute))->text(), QString::fromLatin1(c.words));
    }
    r.choose(u"Report"_s);
    EXPECT_EQ(p->findChild<QLabel*>(u"propertyTitle"_s)->text(), u"Report: stored");
    QApplication::processEvents();
    auto* script = qobject_cast<QPlainTextEdit*>(p->editor(u"ScriptText.Text"_s));
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(QFontInfo(script->font()).fixedPitch());
    const QWidget* form = p->findChild<QWidget*>(u"propertyForm"_s);
    EXPECT_GE(script->width(), form->width() - 4) << script->width() << " of " << form->width();

    r.w.canvas()->select({r.find(u"Memo1"_s)});
    EXPECT_EQ(p->label(u"Highlight.Font.Name"_s)->text(), u"Highlight font");
    auto* size = p->findChild<QSpinBox*>(u"Highlight.Font.Size"_s);
    auto* name = p->findChild<QComboBox*>(u"Highlight.Font.Name.edit"_s);
    auto* italic = p->findChild<QCheckBox*>(u"Highlight.Font.Italic"_s);
    auto* bold = p->findChild<QCheckBox*>(u"Highlight.Font.Bold"_s);
    ASSERT_TRUE(size && name && italic && bold);
    EXPECT_EQ(size->value(), 12);   // 16 pixels
    EXPECT_EQ(name->currentText(), View(r.find(u"Memo1"_s)).font().name);   // the memo's, not stored
    EXPECT_TRUE(italic->isChecked());
    EXPECT_FALSE(bold->isChecked());
    bold->setChecked(true);
    Component* memo = r.find(u"Memo1"_s);
    EXPECT_EQ(memo->attr(u"Highlight.Font.Style"_s), u"3");
    EXPECT_FALSE(memo->has(u"Font.Style"_s));
    EXPECT_FALSE(memo->has(u"Highlight.Font.Name"_s));
}

// A query's Filter written as a band's is (<Customers."custid"> > 5) is taken as the query's
// own condition when typed; one that names another dataset, an unknown field, or does not read
// is refused there with the reason, and the stored Filter stays.
TEST(DesignerEditing, AQueryFilterIsCheckedWhenTyped) {
    struct Case {
        const char* typed;
        const char* stored;    // null: refused
        const char* reason;
    };
    const Case cases[] = {
        {"<Customers.\"custid\"> > 5", "custid > 5", nullptr},
        {"<customers.name> = 'Berit' or <Customers.\"custid\"> < 4", "name = 'Berit' or custid < 4", nullptr},
        {"name = 'Anna'", "name = 'Anna'", nullptr},
        {"<Customers.\"Customer number\"> = 7", "custid = 7", nullptr},   // by its alias
        {"<Orders.\"custid\"> > 5", nullptr, "<Orders.\"custid\"> is not one of them"},
        {"region = 'north'", nullptr, "Field 'region' not found"},
        {"custid >", nullptr, "Invalid filter expression"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        StoredReport r;
        r.choose(u"Customers"_s);
        auto* filter = qobject_cast<QLineEdit*>(r.w.properties()->editor(u"Filter"_s));
        ASSERT_NE(filter, nullptr);
        filter->setText(QString::fromUtf8(c.typed));
        Q_EMIT filter->editingFinished();
        QLabel* message = r.w.properties()->message();
        const QString stored = r.find(u"Q1"_s)->attr(u"Filter"_s);
        if (c.stored) {
            EXPECT_EQ(stored, QString::fromUtf8(c.stored));
            EXPECT_TRUE(message->isHidden()) << message->text().toStdString();
        } else {
            EXPECT_EQ(stored, QString());
            EXPECT_FALSE(message->isHidden());
            EXPECT_TRUE(message->text().contains(QString::fromUtf8(c.reason))) << message->text().toStdString();
        }
    }
    // The filter taken runs: the preview prints the rows it keeps.
    StoredReport r;
    r.choose(u"Customers"_s);
    auto* filter = qobject_cast<QLineEdit*>(r.w.properties()->editor(u"Filter"_s));
    filter->setText(u"<Customers.\"custid\"> > 5"_s);
    Q_EMIT filter->editingFinished();
    qobject_cast<QCheckBox*>(r.w.properties()->editor(u"Filtered"_s))->setChecked(true);
    Component* q = r.find(u"Q1"_s);
    r.w.document().setQueryParams(q, {QueryParam{u"region"_s, u"ftString"_s, {}, u"north"_s}, QueryParam{u"least"_s, u"ftInteger"_s, {}, u"0"_s}});
    ASSERT_TRUE(r.d.report.prepareReport()) << r.d.report.errorsText().toStdString();
    const QStringList printed = pageText(r.d.report.preparedReport().pages.at(0));
    EXPECT_TRUE(printed.contains(u"Berit"_s)) << printed.join(u'|').toStdString();
    EXPECT_FALSE(printed.contains(u"Anna"_s));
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

// A query stored with the markers of its SQL and no parameter list shows a row for each marker;
// OK with the rows left as they came changes nothing, a value given is stored.
TEST(DesignerEditing, AStoredQueryWithoutItsParameterListShowsItsMarkers) {
    struct Case {
        const char* name;
        QString value;   // typed into the first row; empty: nothing typed
        bool changed;
    };
    for (const Case& c : {Case{"left as they came", {}, false}, Case{"a value given", u"north"_s, true}}) {
        SCOPED_TRACE(c.name);
        StoredReport r;
        r.w.document().markSaved();
        QStringList rows;
        ModalAnswers answers({[&](QWidget* modal) {
            auto* e = qobject_cast<QueryEditor*>(modal);
            if (!e) return false;
            auto* table = e->findChild<QTableWidget*>(u"params"_s);
            for (int i = 0; table && i < table->rowCount(); ++i) rows << table->item(i, 0)->text();
            if (!c.value.isEmpty() && e->findChild<QLineEdit*>(u"paramValue"_s)) e->findChild<QLineEdit*>(u"paramValue"_s)->setText(c.value);
            e->accept();
            return true;
        }});
        r.w.editQuery(r.find(u"Q1"_s));
        ASSERT_TRUE(answers.allAnswered());
        EXPECT_EQ(rows, (QStringList{u"region"_s, u"least"_s}));
        EXPECT_EQ(r.w.document().modified(), c.changed);
        const QList<QueryParam> stored = Query(r.find(u"Q1"_s)).params();
        EXPECT_EQ(stored.size(), c.changed ? 2 : 0);
        EXPECT_EQ(stored.value(0).value, c.value);
    }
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
