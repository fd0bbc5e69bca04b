// What a layout stores reaches the page: objects without width or height drawn as their frame
// lines or named in a warning, AutoWidth memos sized from none, tabs measured as they are drawn
// (the text stays in its memo), bound memos showing their field whatever AllowExpressions says,
// and the places and sizes an OnAfterCalcHeight handler sets holding for the print they are set
// for.
#include "PdfTools.h"
#include "PreparedLayoutTest.h"
#include "export/TextExport.h"
#include "render/PageRenderer.h"
#include <gtest/gtest.h>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

QString band(const QString& cls, const QString& name, double top, double height, const QString& attrs, const QString& objects) {
    return u"<%1 Name=\"%2\" Left=\"0\" Top=\"%3\" Width=\"718\" Height=\"%4\" %5>\n"_s.arg(cls, name).arg(top).arg(height).arg(attrs) + objects
           + u"</%1>\n"_s.arg(cls);
}

QString memo(const QString& name, double left, double top, double width, double height, const QString& text, const QString& extra = {}) {
    return u"<TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"%3\" Width=\"%4\" Height=\"%5\" Font.Height=\"-13\" Font.Name=\"Arial\" Text=\"%6\" %7/>\n"_s
        .arg(name).arg(left).arg(top).arg(width).arg(height).arg(reporttest::attrText(text), extra);
}

class PrintedObjectsTest : public reporttest::PreparedLayoutTest {
protected:
    void SetUp() override {
        auto& rows = data_.add(u"Rows"_s, {FieldInfo{u"n"_s, QMetaType::Int}, FieldInfo{u"t"_s, QMetaType::QString}});
        rows.addRow({1, u"alpha beta gamma delta epsilon zeta eta theta iota"_s});
        rows.addRow({2, u"short"_s});
        rows.addRow({3, u"kappa lambda mu nu xi omicron pi rho sigma tau"_s});
    }
    // Prepares as the base does, keeping what the engine says of each object.
    bool run(const QByteArray& bytes) {
        layout_.loadFromBytes(bytes);
        ReportEngine engine(layout_, data_);
        const bool ok = engine.prepare();
        errors_ = engine.errors();
        warnings_ = engine.warnings();
        unaccounted_ = engine.unaccountedObjects();
        reasons_.clear();
        drawn_.clear();
        for (Component* c : layout_.allObjects()) {
            reasons_[c->name()] = engine.notDrawnReason(c);
            if (engine.wasDrawn(c)) drawn_ << c->name();
        }
        report_ = engine.report();
        return ok;
    }
    // The items of page 1 whose box starts at y (in page pixels from the top margin).
    std::vector<const PageItem*> itemsAt(double y) const {
        std::vector<const PageItem*> out;
        for (const PageItem& item : report_.pages.at(0).items)
            if (qAbs(itemRect(item).top() - mmToPixels(10) - y) < 0.01) out.push_back(&item);
        return out;
    }
    std::vector<const TextItem*> texts() const {
        std::vector<const TextItem*> out;
        for (const PageItem& item : report_.pages.at(0).items)
            if (const auto* t = std::get_if<TextItem>(&item)) out.push_back(t);
        return out;
    }
    QStringList unaccounted_;
    std::map<QString, QString> reasons_;
    QSet<QString> drawn_;
};

}  // namespace

// Objects stored without height or width, each 40 px below the one before in a title band: a
// frame side along one is a line (a memo's text, which has no room, named in a warning); one
// with nothing along it and something to show is named in a warning; an AutoWidth memo takes its text's width; an empty one is nothing to warn of. The
// page footer's rule is a memo of no height framed at its top.
TEST_F(PrintedObjectsTest, ObjectsWithoutWidthOrHeightDrawTheirFrameLinesOrAreNamedInAWarning) {
    enum class Shows { LineAcross, LineAcrossTextNamed, LineDown, Text, Warned, Nothing };
    const struct {
        const char* name;
        QString object;   // its XML, %1 its top
        Shows shows;
        double length;    // of the line, or least width of the text
    } cases[] = {
        {"RuleTop", u"<TfrxMemoView Name=\"RuleTop\" Left=\"10\" Top=\"%1\" Width=\"300\" Height=\"0\" Frame.Typ=\"4\"/>"_s, Shows::LineAcross, 300},
        {"RuleBottom", u"<TfrxMemoView Name=\"RuleBottom\" Left=\"10\" Top=\"%1\" Width=\"200\" Height=\"0\" Frame.Typ=\"8\" Text=\"x\"/>"_s,
         Shows::LineAcrossTextNamed, 200},
        {"RuleDown", u"<TfrxMemoView Name=\"RuleDown\" Left=\"10\" Top=\"%1\" Width=\"0\" Height=\"30\" Frame.Typ=\"1\"/>"_s, Shows::LineDown, 30},
        {"FlatShape", u"<TfrxShapeView Name=\"FlatShape\" Left=\"10\" Top=\"%1\" Width=\"150\" Height=\"0\"/>"_s, Shows::LineAcross, 150},
        {"Stamp", u"<TfrxMemoView Name=\"Stamp\" Left=\"10\" Top=\"%1\" Width=\"0\" Height=\"20\" AutoWidth=\"True\" Font.Height=\"-13\" Font.Name=\"Arial\" Text=\"[Date] [Time]\"/>"_s,
         Shows::Text, 60},
        {"FlatText", u"<TfrxMemoView Name=\"FlatText\" Left=\"10\" Top=\"%1\" Width=\"200\" Height=\"0\" Text=\"lost words\"/>"_s, Shows::Warned, 0},
        {"FlatCheck", u"<TfrxCheckBoxView Name=\"FlatCheck\" Left=\"10\" Top=\"%1\" Width=\"0\" Height=\"16\" Checked=\"True\"/>"_s, Shows::Warned, 0},
        {"FlatEmpty", u"<TfrxMemoView Name=\"FlatEmpty\" Left=\"10\" Top=\"%1\" Width=\"200\" Height=\"0\"/>"_s, Shows::Nothing, 0},
    };
    QString objects;
    for (size_t i = 0; i < std::size(cases); ++i) objects += cases[i].object.arg(double(i) * 40) + u"\n"_s;
    const QString footer = u"<TfrxMemoView Name=\"FooterRule\" Left=\"0\" Top=\"0\" Width=\"718\" Height=\"0\" Frame.Typ=\"4\" Frame.Width=\"2\"/>\n"_s
                           + memo(u"FooterText"_s, 0, 4, 300, 18, u"page footer"_s);
    ASSERT_TRUE(run(reporttest::scriptPageXml(u"begin\nend."_s, band(u"TfrxReportTitle"_s, u"Title"_s, 0, 400, {}, objects)
                                                                      + band(u"TfrxPageFooter"_s, u"Footer"_s, 900, 24, {}, footer))))
        << errorText().toStdString();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        const auto items = itemsAt(double(i) * 40);
        const QStringList named = warnings_.filter(name + u':');
        switch (c.shows) {
        case Shows::LineAcross:
        case Shows::LineAcrossTextNamed:
        case Shows::LineDown: {
            ASSERT_EQ(items.size(), 1u);
            const auto* line = std::get_if<LineItem>(items[0]);
            ASSERT_TRUE(line);
            const QPointF d = line->to - line->from;
            const bool across = c.shows != Shows::LineDown;
            EXPECT_NEAR(across ? d.x() : d.y(), c.length, 0.01);
            EXPECT_NEAR(across ? d.y() : d.x(), 0, 0.01);
            EXPECT_GT(line->pen.width, 0);
            EXPECT_TRUE(drawn_.contains(name));
            if (c.shows == Shows::LineAcrossTextNamed)
                EXPECT_EQ(named, QStringList{name + u": the memo has no height, so its text does not print, only its frame line"_s});
            else
                EXPECT_TRUE(named.isEmpty()) << named.join(u'\n').toStdString();
            break;
        }
        case Shows::Text: {
            ASSERT_EQ(items.size(), 1u);
            const auto* text = std::get_if<TextItem>(items[0]);
            ASSERT_TRUE(text);
            EXPECT_GT(text->rect.width(), c.length);
            EXPECT_TRUE(textStaysInBox(*text));
            EXPECT_TRUE(named.isEmpty()) << named.join(u'\n').toStdString();
            break;
        }
        case Shows::Warned:
            EXPECT_TRUE(items.empty());
            EXPECT_EQ(named.size(), 1) << warnings_.join(u'\n').toStdString();
            EXPECT_FALSE(reasons_[name].isEmpty());
            break;
        case Shows::Nothing:
            EXPECT_TRUE(items.empty());
            EXPECT_TRUE(named.isEmpty()) << named.join(u'\n').toStdString();
            EXPECT_TRUE(reasons_[name].contains(u"nothing to draw"_s)) << reasons_[name].toStdString();
            break;
        }
    }
    // The footer's rule stands across the page above its text.
    bool rule = false;
    for (const PageItem& item : report_.pages.at(0).items)
        if (const auto* line = std::get_if<LineItem>(&item); line && qAbs(line->to.x() - line->from.x() - 718) < 0.01) rule = line->pen.width == 2;
    EXPECT_TRUE(rule);
    EXPECT_TRUE(unaccounted_.isEmpty()) << unaccounted_.join(u'\n').toStdString();
}

// A tab takes the text after it to the next tab stop the line breaker measured: each memo's words
// all print, inside the memo (a memo that clips cuts what runs past it), in the PDF and in the
// text export.
TEST_F(PrintedObjectsTest, TextWithTabsStaysInItsMemo) {
    const struct {
        const char* name;
        double width;
        QString text;
        QString attrs;
        bool whole;   // every word prints
    } cases[] = {
        {"stretched, wrapped after a tab", 240, u"Та\tparcela one two three four five six seven eight nine ten eleven twelve end"_s,
         u"StretchMode=\"smActualHeight\""_s, true},
        {"tabs between columns", 300, u"code\tname\tamount\tend"_s, {}, true},
        {"set right, after a tab", 300, u"total:\tend"_s, u"HAlign=\"haRight\""_s, true},
        {"not wrapped, clipped by its box", 150, u"key\tvalue runs on far past the box"_s, u"WordWrap=\"False\" Clipped=\"True\""_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(reporttest::scriptPageXml(u"begin\nend."_s, band(u"TfrxReportTitle"_s, u"Title"_s, 0, 20, u"Stretched=\"True\""_s,
                                                                          memo(u"Tabbed"_s, 0, 0, c.width, 20, c.text, c.attrs)))))
            << errorText().toStdString();
        const auto all = texts();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_TRUE(textStaysInBox(*all[0]) || all[0]->clip);
        const QList<reporttest::Word> words = reporttest::pageWords(pdf());
        QStringList printed;
        for (const reporttest::Word& w : words) {
            printed << w.text;
            EXPECT_GE(w.box.left(), -0.5) << w.text.toStdString();
            EXPECT_LE(c.whole ? w.box.right() : w.box.left(), c.width + 0.5) << w.text.toStdString();
        }
        if (c.whole) {
            EXPECT_TRUE(printed.contains(u"end"_s)) << printed.join(u' ').toStdString();
            EXPECT_EQ(printed.size(), c.text.split(QRegularExpression(u"[ \t]+"_s)).size()) << printed.join(u' ').toStdString();
        }
        EXPECT_FALSE(reportAsText(report_).contains(u'\t'));
    }
}

// A memo bound to a field prints the field's value on each row, whatever its own text, its
// AllowExpressions or its delimiters say.
TEST_F(PrintedObjectsTest, BoundMemoShowsItsFieldWhateverAllowExpressionsSays) {
    const QString attrs[] = {
        u"AllowExpressions=\"False\""_s,
        u"ExpressionDelimiters=\"&#60;%,%&#62;\""_s,
        u"AllowExpressions=\"False\" ExpressionDelimiters=\"&#60;,&#62;\""_s,
        u"AllowExpressions=\"False\" AllowHTMLTags=\"True\""_s,
    };
    for (const QString& a : attrs) {
        SCOPED_TRACE(a.toStdString());
        const QString object = memo(u"Bound"_s, 0, 0, 200, 20, u"[Rows.\"n\"]"_s, u"DataSet=\"Rows\" DataSetName=\"Rows\" DataField=\"n\" "_s + a);
        ASSERT_TRUE(run(reporttest::scriptPageXml(u"begin\nend."_s,
                                                  band(u"TfrxMasterData"_s, u"Data1"_s, 0, 20, u"DataSet=\"Rows\" DataSetName=\"Rows\""_s, object))))
            << errorText().toStdString();
        QStringList shown;
        for (const TextItem* t : texts()) shown << t->lines.join(u' ');
        EXPECT_EQ(shown, (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    }
}

// OnAfterCalcHeight sets the places and sizes of the band's objects for the print it runs for:
// rows 1 and 3 hold a long text (more than 40 characters) and the handler doubles the memo's
// height and the band's, or moves or widens the memo; row 2 holds a short one and the handler
// sets nothing, so the memo prints there as stored. Each case gives the memo's box on the three
// rows (left, top from the row's top, width, height) and the lines it shows on row 1.
TEST_F(PrintedObjectsTest, GeometryAfterCalcHeightSetsHoldsForItsPrint) {
    const struct {
        const char* name;
        const char* statements;
        const char* memoAttrs;
        QRectF rows[3];
        int firstRowLines;
        bool firstRowCut;   // the memo's box cuts its text on row 1
    } cases[] = {
        {"height doubled with the band: both lines show", "Hist.Height := Hist.Height * 2; Data1.Height := Data1.Height * 2;", "",
         {QRectF(0, 0, 200, 40), QRectF(0, 0, 200, 20), QRectF(0, 0, 200, 40)}, 2, false},
        {"set at the bottom, doubled", "Hist.Height := Hist.Height * 2; Data1.Height := Data1.Height * 2;", R"(VAlign="vaBottom")",
         {QRectF(0, 0, 200, 40), QRectF(0, 0, 200, 20), QRectF(0, 0, 200, 40)}, 2, false},
        {"moved right and down: the box of one row shows the first line whole", "Hist.Left := Hist.Left + 50; Hist.Top := 4; Data1.Height := 30;", "",
         {QRectF(50, 4, 200, 20), QRectF(0, 0, 200, 20), QRectF(50, 4, 200, 20)}, 1, false},
        {"widened: the text laid out again on one line", "Hist.Width := 600;", "",
         {QRectF(0, 0, 600, 20), QRectF(0, 0, 200, 20), QRectF(0, 0, 600, 20)}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString script = u"procedure Data1OnAfterCalcHeight(Sender: TfrxComponent);\nbegin\n"
                               "if Length(<Rows.\"t\">) > 40 then begin %1 end;\nend;\n\nbegin\nend."_s.arg(QString::fromUtf8(c.statements));
        ASSERT_TRUE(run(reporttest::scriptPageXml(script, band(u"TfrxMasterData"_s, u"Data1"_s, 0, 20,
                                                               u"DataSet=\"Rows\" DataSetName=\"Rows\" OnAfterCalcHeight=\"Data1OnAfterCalcHeight\""_s,
                                                               memo(u"Hist"_s, 0, 0, 200, 20, u"[Rows.\"t\"]"_s, QString::fromUtf8(c.memoAttrs))
                                                                   + memo(u"Num"_s, 650, 0, 60, 20, u"[Rows.\"n\"]"_s)))))
            << errorText().toStdString();
        std::vector<const TextItem*> hist, num;
        for (const TextItem* t : texts()) (t->rect.left() - mmToPixels(10) > 640 ? num : hist).push_back(t);
        ASSERT_EQ(hist.size(), 3u);
        ASSERT_EQ(num.size(), 3u);
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(row + 1);
            const QRectF r = hist[size_t(row)]->rect.translated(-mmToPixels(10), -num[size_t(row)]->rect.top());
            EXPECT_NEAR(r.left(), c.rows[row].left(), 0.01);
            EXPECT_NEAR(r.top(), c.rows[row].top(), 0.01);
            EXPECT_NEAR(r.width(), c.rows[row].width(), 0.01);
            EXPECT_NEAR(r.height(), c.rows[row].height(), 0.01);
        }
        EXPECT_EQ(hist[0]->lines.size(), c.firstRowLines);
        EXPECT_EQ(hist[0]->clip, c.firstRowCut) << hist[0]->lines.join(u'|').toStdString();
    }
}
