// What the designer shows is what prints: a text bound to a field prints its edited text, a band
// made higher or lower keeps the bands below at their distance, and the inspector offers every
// property a run applies, with the values the engine reads.
#include "DesignerTestSupport.h"
#include "ModalAnswers.h"
#include "designer/DesignCanvas.h"
#include "designer/DesignPanels.h"
#include "designer/PropertyCatalog.h"
#include "model/PropertyValues.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace rpt;
using designertest::Designer;
using reporttest::ModalAnswers;
using namespace Qt::StringLiterals;

namespace {

// A report of customers: the query, a data band bound to it and two fields dropped from the
// data tree onto the band.
struct CustomerReport {
    Designer d;
    QString band, name, city;

    CustomerReport() {
        d.data.rows[u"CUSTOMERS"_s] = {{{u"name"_s, QMetaType::QString}, {u"city"_s, QMetaType::QString}},
                                       {{u"Customer 2"_s, u"Graz"_s}}};
        DesignerWindow& w = *d.window;
        w.document().addQuery(u"Customers"_s, u"select name, city from customers"_s);
        w.dataTree()->reload();
        band = w.addBand(BandKind::MasterData)->name();
        name = drop(u"name"_s, QPointF(0, 0));
        city = drop(u"city"_s, QPointF(200, 0));
    }
    Component* object(const QString& n) const { return d.report.layout().findObject(n); }
    // What the data tree drags for the field, dropped on the band at pos.
    QString drop(const QString& field, QPointF pos) {
        DesignerWindow& w = *d.window;
        QTreeWidgetItem* item = w.dataTree()->findItem(u"Customers"_s, field);
        if (!item) return {};
        std::unique_ptr<QMimeData> mime(w.dataTree()->mimeData({item}));
        Component* made = w.canvas()->dropAt(mime.get(), DesignDocument::geometry(object(band)).topLeft() + pos + QPointF(2, 2));
        return made ? made->name() : QString();
    }
    QStringList printed() {
        if (!d.report.prepareReport()) return {u"error: "_s + d.report.errorsText()};
        return pageText(d.report.preparedReport().pages.at(0));
    }
};

bool bound(const Component* c) { return c->has(u"DataField"_s) || c->has(u"DataSet"_s) || c->has(u"DataSetName"_s); }

}  // namespace

// A text dropped from the data tree is bound to its field; the text typed over it (with Enter on
// the page, or in the inspector) is what prints, and a typo in it is told. Undo brings the
// binding back with the text.
TEST(DesignerEditsPrint, TheEditedTextOfABoundFieldIsWhatPrints) {
    CustomerReport r;
    DesignerWindow& w = *r.d.window;
    ASSERT_FALSE(r.name.isEmpty());
    ASSERT_FALSE(r.city.isEmpty());
    EXPECT_EQ(r.object(r.name)->attr(u"DataField"_s), u"name");
    EXPECT_TRUE(r.printed().contains(u"Customer 2"_s));

    // Enter on the page, the text typed, Ctrl+Enter (on a memo wide enough for it).
    w.document().setAttr(r.object(r.name), u"Width"_s, u"400"_s);
    w.canvas()->select({r.object(r.name)});
    w.canvas()->setFocus();
    ModalAnswers answers({[](QWidget* modal) {
        auto* edit = modal->findChild<QPlainTextEdit*>(u"textEdit"_s);
        if (modal->objectName() != u"textEditor" || !edit) return false;
        edit->setPlainText(u"Name: [Customers.\"name\"] in [Customers.\"city\"]"_s);
        QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
        return true;
    }});
    QTest::keyClick(w.canvas(), Qt::Key_Return);
    ASSERT_TRUE(answers.allAnswered());
    EXPECT_FALSE(bound(r.object(r.name)));
    EXPECT_TRUE(r.printed().contains(u"Name: Customer 2 in Graz"_s)) << r.printed().join(u'|').toStdString();

    // Undo: the field's reference and its binding again.
    w.undo();
    w.undo();
    EXPECT_EQ(View(r.object(r.name)).text(), u"[Customers.\"name\"]");
    EXPECT_EQ(r.object(r.name)->attr(u"DataField"_s), u"name");
    EXPECT_EQ(r.object(r.name)->attr(u"DataSetName"_s), u"Customers");

    // The inspector's Text: a typo is told when the report is prepared, not hidden by the field.
    w.canvas()->select({r.object(r.city)});
    auto* text = qobject_cast<QPlainTextEdit*>(w.properties()->editor(u"Text"_s));
    ASSERT_NE(text, nullptr);
    text->setPlainText(u"[Customers.\"cty\"]"_s);
    EXPECT_FALSE(bound(r.object(r.city)));
    EXPECT_FALSE(r.d.report.prepareReport());

    // The field's reference written again (spaces and case aside) keeps the binding.
    w.undo();
    ASSERT_EQ(r.object(r.city)->attr(u"DataField"_s), u"city");
    w.document().setText(r.object(r.city), u" [customers.\"CITY\"] "_s);
    EXPECT_EQ(r.object(r.city)->attr(u"DataField"_s), u"city");
}

// A band made higher, with its handle or Shift+Down, moves the bands below down by as much; made
// lower, it takes them up: the gaps between the bands stay. A new cross-tab higher than its band
// makes the band grow.
TEST(DesignerEditsPrint, BandsBelowKeepTheirDistance) {
    Designer d;
    DesignerWindow& w = *d.window;
    w.resize(1200, 900);
    w.canvas()->setZoom(1);
    w.canvas()->setSnapToGrid(false);
    const QString title = w.addBand(BandKind::ReportTitle)->name();
    const QString master = w.addBand(BandKind::MasterData)->name();
    const QString footer = w.addBand(BandKind::PageFooter)->name();
    auto g = [&](const QString& n) { return DesignDocument::geometry(d.report.layout().findObject(n)); };
    const QRectF title0 = g(title), master0 = g(master), footer0 = g(footer);
    const double gap = footer0.top() - master0.bottom();
    DesignCanvas* c = w.canvas();

    // The handle at the middle of the band's bottom, 30 pixels down.
    const QRectF scene = c->sceneRectOf(d.report.layout().findObject(master));
    c->select({d.report.layout().findObject(master)});
    const QPoint from = c->mapFromScene(QPointF(scene.center().x(), scene.bottom()));
    QTest::mousePress(c->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(c->viewport(), from + QPoint(0, 15));
    QTest::mouseMove(c->viewport(), from + QPoint(0, 30));
    QTest::mouseRelease(c->viewport(), Qt::LeftButton, {}, from + QPoint(0, 30));
    EXPECT_NEAR(g(master).height(), master0.height() + 30, 1e-6);
    EXPECT_NEAR(g(footer).top() - g(master).bottom(), gap, 1e-6);
    EXPECT_EQ(g(title), title0);
    // The canvas shows the footer where it now is.
    EXPECT_NEAR(c->sceneRectOf(d.report.layout().findObject(footer)).top() - c->pageOrigin().y(), g(footer).top(), 1e-6);

    // Shift+Down and Shift+Up by keys, one pixel with Ctrl.
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Down, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_NEAR(g(master).height(), master0.height() + 31, 1e-6);
    EXPECT_NEAR(g(footer).top() - g(master).bottom(), gap, 1e-6);
    for (int i = 0; i < 11; ++i) QTest::keyClick(c, Qt::Key_Up, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_NEAR(g(master).height(), master0.height() + 20, 1e-6);
    EXPECT_NEAR(g(footer).top() - g(master).bottom(), gap, 1e-6);

    // Undo walks back to the band as it was, with the footer at its place.
    for (int i = 0; i < 13; ++i) w.undo();
    EXPECT_EQ(g(master), master0);
    EXPECT_EQ(g(footer), footer0);

    // The inspector's Height does the same.
    c->select({d.report.layout().findObject(master)});
    auto* height = qobject_cast<QDoubleSpinBox*>(w.properties()->editor(u"Height"_s));
    ASSERT_NE(height, nullptr);
    height->setValue(master0.height() + 40);
    EXPECT_NEAR(g(footer).top() - g(master).bottom(), gap, 1e-6);
    EXPECT_NEAR(c->sceneRectOf(d.report.layout().findObject(footer)).top() - c->pageOrigin().y(), g(footer).top(), 1e-6);
    w.undo();

    // A cross-tab on the one-line title: the title grows to hold it, the bands below move down.
    c->select({d.report.layout().findObject(title)});
    Component* cross = w.insertObject(u"TfrxDBCrossView"_s);
    ASSERT_NE(cross, nullptr);
    const QRectF crossRect = DesignDocument::geometry(cross);
    ASSERT_GT(crossRect.height(), title0.height());
    EXPECT_GE(g(title).height() + 1e-6, crossRect.bottom());
    EXPECT_NEAR(g(master).top() - g(title).bottom(), master0.top() - title0.bottom(), 1e-6);
    EXPECT_NEAR(g(footer).top() - g(master).bottom(), gap, 1e-6);
}

namespace {

// One object of every kind the inspector shows, on one layout.
struct EveryKind {
    Layout layout;
    QList<Component*> objects;
    EveryKind() {
        layout.loadFromBytes(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Name="">
  <TfrxDataPage Name="Data">
    <TfrxDBXQuery Name="Q1" UserName="Customers"/>
  </TfrxDataPage>
  <TfrxReportPage Name="Page1">
    <TfrxReportTitle Name="T" Height="20"/>
    <TfrxPageHeader Name="PH" Height="20"/>
    <TfrxHeader Name="H" Height="20"/>
    <TfrxGroupHeader Name="GH" Height="20"/>
    <TfrxMasterData Name="MD" Height="20">
      <TfrxMemoView Name="M"><TfrxHighlight Name="HL"/></TfrxMemoView>
      <TfrxPictureView Name="P"/><TfrxLineView Name="L"/><TfrxShapeView Name="S"/>
      <TfrxBarCodeView Name="B"/><TfrxBarcode2DView Name="B2"/><TfrxQRcode Name="QR"/>
      <TfrxCheckBoxView Name="C"/><TfrxRichView Name="R"/><TfrxDBCrossView Name="X"/>
      <TfrxSubreport Name="SR"/><TfrxGradientView Name="G"/>
    </TfrxMasterData>
    <TfrxChild Name="CH" Height="20"/>
    <TfrxGroupFooter Name="GF" Height="20"/>
    <TfrxFooter Name="F" Height="20"/>
    <TfrxColumnHeader Name="CLH" Height="20"/>
    <TfrxOverlay Name="O" Height="20"/>
    <TfrxReportSummary Name="RS" Height="20"/>
  </TfrxReportPage>
  <TfrxDMPPage Name="DP">
    <TfrxMasterData Name="DMD" Height="20"><TfrxDMPMemoView Name="DM"/><TfrxDMPLineView Name="DL"/></TfrxMasterData>
  </TfrxDMPPage>
</TfrxReport>)");
        objects << layout.root();
        for (Component* c : layout.allObjects())
            if (c != layout.root() && c->className() != u"TfrxDataPage") objects << c;
    }
    Component* named(const QString& n) const { return layout.findObject(n); }
};

}  // namespace

// Every property the engine applies has a row of the inspector on the objects it belongs to,
// except those edited with another row or elsewhere; the properties the engine's readers take
// get the editor their values need; a choice offers only values the engine applies.
TEST(DesignerEditsPrint, TheInspectorOffersEveryPropertyTheEngineApplies) {
    EveryKind k;
    ASSERT_GT(k.objects.size(), 30);
    // Edited with another row (the font's parts, the dataset's name, the older memo texts),
    // shown only where stored (an older spelling, a highlight's own sides), or edited elsewhere (pictures and query
    // parameters as data, the SQL in the query editor).
    const QSet<QString> elsewhere{u"Font.Height"_s, u"Font.Color"_s, u"Font.Style"_s, u"Font.Charset"_s, u"DataSetName"_s,
                                  u"Memo.Text"_s, u"Memo.UTF8W"_s, u"Memo.UTF8"_s, u"Color"_s, u"QuietZone"_s,
                                  u"Highlight.Font.Height"_s, u"Highlight.Font.Color"_s, u"Highlight.Font.Style"_s,
                                  u"Highlight.Font.Charset"_s, u"PropData"_s, u"Picture.PropData"_s, u"BackPicture.PropData"_s,
                                  u"SQL.Text"_s, u"BrushStyle"_s};
    const auto whereStored = [](const QString& attribute) { return attribute.startsWith(u"Highlight.Frame."_s) && attribute.contains(u"Line."_s); };
    QSet<QString> shown;   // scope/attribute
    for (Component* c : k.objects)
        for (const InspectorRow& r : inspectorRows(c)) {
            shown << QString::number(int(propertyScopeOf(c))) + u'/' + r.attribute.toLower();
            shown << u"any/"_s + r.attribute.toLower();
        }
    QStringList missing;
    for (const ObjectProperty* p : objectProperties()) {
        if (p->effect != PropertyEffect::Applied || p->scope == PropertyScope::Class || p->scope == PropertyScope::Item
            || p->scope == PropertyScope::Dialog)
            continue;
        const QString attribute = QString::fromLatin1(p->attribute);
        if (elsewhere.contains(attribute) || whereStored(attribute)) continue;
        const QString key = (p->scope == PropertyScope::Object ? u"any"_s : QString::number(int(p->scope))) + u'/' + attribute.toLower();
        if (!shown.contains(key)) missing << attribute;
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u", "_s).toStdString();

    // The editor each property gets where the engine reads it.
    const struct {
        const char* object;
        const char* attribute;
        EditorKind editor;
    } editors[] = {
        {"Q1", "Filter", EditorKind::Text},          {"Q1", "Filtered", EditorKind::Flag},
        {"Q1", "Master", EditorKind::Choice},        {"GH", "ResetPageNumbers", EditorKind::Flag},
        {"MD", "FooterAfterEach", EditorKind::Flag}, {"M", "WordBreak", EditorKind::Flag},
        {"Page1", "PrintIfEmpty", EditorKind::Flag}, {"GF", "AllowSplit", EditorKind::Flag},
        {"GH", "OutlineText", EditorKind::Expression}, {"MD", "ToNRowsMode", EditorKind::Choice},
        {"MD", "FillGap.Top", EditorKind::Pixels},   {"M", "Align", EditorKind::Choice},
        {"M", "Visibility", EditorKind::Outputs},    {"S", "Fill.Blend", EditorKind::Number},
        {"M", "FlowTo", EditorKind::Choice},         {"X", "NextCross", EditorKind::Choice},
        {"B2", "BarProperties.ErrorLevels", EditorKind::Choice}, {"QR", "CodeParams.PixelSize", EditorKind::Integer},
        {"DM", "FontStyle", EditorKind::Integer},    {"", "EngineOptions.DoublePass", EditorKind::Flag},
        {"", "ScriptText.Text", EditorKind::Lines},  {"", "DataSet", EditorKind::Dataset},
    };
    for (const auto& e : editors) {
        const Component* c = *e.object ? k.named(QString::fromLatin1(e.object)) : k.layout.root();
        ASSERT_NE(c, nullptr) << e.object;
        const QList<InspectorRow> rows = inspectorRows(c);
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const InspectorRow& r) { return r.attribute == QLatin1String(e.attribute); });
        ASSERT_NE(it, rows.end()) << e.object << " " << e.attribute;
        EXPECT_EQ(it->editor, e.editor) << e.object << " " << e.attribute;
    }
    // Not on objects that do not have them: a 2D code's module on a linear bar code, a QR code
    // object's settings on another 2D code, a dot-matrix style on a report page.
    for (const auto& [object, attribute] : {std::pair{"B", "BarProperties.PixelSize"}, {"B2", "CodeParams.PixelSize"},
                                            {"QR", "BarProperties.PixelSize"}, {"Page1", "FontStyle"}}) {
        const QList<InspectorRow> rows = inspectorRows(k.named(QString::fromLatin1(object)));
        const QLatin1String absent(attribute);
        EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [&](const InspectorRow& r) { return r.attribute == absent; }))
            << object << " " << attribute;
    }

    // Every value a choice offers is one the engine applies (a shift mode of "never" is stored
    // as the engine reads it).
    QStringList refused;
    for (Component* c : k.objects)
        for (const InspectorRow& r : inspectorRows(c))
            if (r.editor == EditorKind::Choice && isCodedProperty(c, r.attribute))
                for (const ChoiceValue& v : r.choices)
                    if (valueVerdict(c, r.attribute, v.value).answer != ValueAnswer::Applied)
                        refused << c->name() + u'.' + r.attribute + u'=' + v.value;
    EXPECT_TRUE(refused.isEmpty()) << refused.join(u", "_s).toStdString();
}

// A query chosen in the data tree shows in the inspector: its Filter and Filtered set there
// leave out the rows the condition refuses; the report's own properties are the tree's first
// entry.
TEST(DesignerEditsPrint, AQueryAndTheReportAreEditedInTheInspector) {
    CustomerReport r;
    r.d.data.rows[u"CUSTOMERS"_s].second << QVariantList{u"Customer 3"_s, u"Lyon"_s};
    DesignerWindow& w = *r.d.window;
    w.dataTree()->reload();
    PropertyPanel* p = w.properties();
    EXPECT_TRUE(r.printed().contains(u"Customer 3"_s));

    QTreeWidgetItem* query = nullptr;
    for (int i = 0; i < w.dataTree()->topLevelItemCount(); ++i)
        if (w.dataTree()->topLevelItem(i)->text(0) == u"Customers") query = w.dataTree()->topLevelItem(i);
    ASSERT_NE(query, nullptr);
    w.dataTree()->setCurrentItem(query);
    ASSERT_EQ(p->object(), r.d.report.layout().queries().value(0).component());
    auto* filter = qobject_cast<QLineEdit*>(p->editor(u"Filter"_s));
    auto* filtered = qobject_cast<QCheckBox*>(p->editor(u"Filtered"_s));
    ASSERT_TRUE(filter && filtered);
    filter->setText(u"city = 'Graz'"_s);
    Q_EMIT filter->editingFinished();
    filtered->setChecked(true);
    // Still the query's properties after the edits (the tree was read again).
    EXPECT_EQ(p->object(), r.d.report.layout().queries().value(0).component());
    const QStringList text = r.printed();
    EXPECT_TRUE(text.contains(u"Customer 2"_s)) << text.join(u'|').toStdString();
    EXPECT_FALSE(text.contains(u"Customer 3"_s));

    // The report: printed once for each row of a dataset chosen for it.
    w.dataTree()->setCurrentItem(w.dataTree()->topLevelItem(0));
    ASSERT_EQ(p->object(), r.d.report.layout().root());
    auto* title = qobject_cast<QLineEdit*>(p->editor(u"ReportOptions.Name"_s));
    ASSERT_NE(title, nullptr);
    title->setText(u"Customers by city"_s);
    Q_EMIT title->editingFinished();
    EXPECT_EQ(r.d.report.layout().root()->attr(u"ReportOptions.Name"_s), u"Customers by city");
    // An object of the page chosen: its properties again.
    w.canvas()->select({r.object(r.name)});
    EXPECT_EQ(p->object(), r.object(r.name));
}
