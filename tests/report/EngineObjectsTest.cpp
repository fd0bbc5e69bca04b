// What layouts of real projects ask of the engine's objects: a script showing a band of another
// page, scripts reading and setting any property the layout reader knows (a picture's FileLink
// among them), objects without width or height, and EAN and UPC symbols drawn as printed. Each is
// checked in the prepared items and in the PDF's text.
#include "ExprTestContext.h"
#include "PdfTools.h"
#include "PreparedLayoutTest.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "engine/ViewItems.h"
#include "render/PdfOutput.h"
#include <QFile>
#include <QImage>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

// A report of the given pages (report page elements) with the script given.
QByteArray report(const QString& script, const QString& pages) {
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\" ScriptLanguage=\"PascalScript\" ScriptText.Text=\""_s
            + reporttest::attrText(script) + u"\">\n"_s + pages + u"</TfrxReport>\n"_s).toUtf8();
}

QString page(const QString& name, const QString& bands) {
    return u"<TfrxReportPage Name=\""_s + name
           + u"\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\">\n"_s
           + bands + u"</TfrxReportPage>\n"_s;
}

QString memo(const QString& name, double left, double top, double width, double height, const QString& text, const QString& extra = {}) {
    return u"<TfrxMemoView Name=\"%1\" Left=\"%2\" Top=\"%3\" Width=\"%4\" Height=\"%5\" Font.Height=\"-13\" Font.Name=\"Arial\" Text=\"%6\" %7/>\n"_s
        .arg(name).arg(left).arg(top).arg(width).arg(height).arg(reporttest::attrText(text), extra);
}

class EngineObjectsTest : public reporttest::PreparedLayoutTest {
protected:
    std::vector<const TextItem*> texts(size_t page = 0) const {
        std::vector<const TextItem*> out;
        for (const PageItem& item : report_.pages.at(page).items)
            if (const auto* t = std::get_if<TextItem>(&item)) out.push_back(t);
        return out;
    }
    const TextItem* text(const QString& line, size_t page = 0) const {
        for (const TextItem* t : texts(page))
            if (t->lines.join(u' ') == line) return t;
        return nullptr;
    }
    template <typename T>
    std::vector<const T*> itemsOf(size_t page = 0) const {
        std::vector<const T*> out;
        for (const PageItem& item : report_.pages.at(page).items)
            if (const auto* t = std::get_if<T>(&item)) out.push_back(t);
        return out;
    }
};

}  // namespace

// A continuation page's header shows the issuer band that stands on the first page: the band,
// its child and their events run where the script asks, each time it asks.
TEST_F(EngineObjectsTest, ShowBandShowsABandOfAnotherPageWithItsObjectsAndEvents) {
    const QString script = uR"(var shown: Integer;
procedure IssuerBeforePrint(Sender: TfrxComponent);
begin
  shown := shown + 1;
  MemoShown.Text := 'issuer shown ' + IntToStr(shown);
end;
procedure ContinuationHeaderBeforePrint(Sender: TfrxComponent);
begin
  Engine.ShowBand(Issuer);
end;
begin
end.)"_s;
    const QString first = page(u"First"_s,
        u"<TfrxReportTitle Name=\"Issuer\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"40\" Child=\"IssuerAddress\" OnBeforePrint=\"IssuerBeforePrint\">\n"_s
        + memo(u"MemoIssuer"_s, 0, 0, 300, 20, u"Issuer ACME Ltd"_s) + memo(u"MemoShown"_s, 0, 20, 300, 20, u"not shown"_s)
        + u"</TfrxReportTitle>\n<TfrxChild Name=\"IssuerAddress\" Left=\"0\" Top=\"60\" Width=\"700\" Height=\"20\">\n"_s
        + memo(u"MemoAddress"_s, 0, 0, 300, 20, u"Harbour Street 1"_s) + u"</TfrxChild>\n"_s);
    const QString continuation = page(u"Continuation"_s,
        u"<TfrxPageHeader Name=\"ContinuationHeader\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"20\" OnBeforePrint=\"ContinuationHeaderBeforePrint\">\n"_s
        + memo(u"MemoHeader"_s, 0, 0, 300, 20, u"continued items"_s) + u"</TfrxPageHeader>\n"_s);
    ASSERT_TRUE(prepare(report(script, first + continuation))) << errorText().toStdString();
    EXPECT_TRUE(errors_.isEmpty() && warnings_.isEmpty()) << errorText().toStdString();
    ASSERT_EQ(report_.pages.size(), 2u);
    // The first page shows the title where it stands; the second shows it again, with its
    // child, at the header's place: at the top, and the header below them.
    EXPECT_TRUE(text(u"issuer shown 1"_s, 0));
    const TextItem* issuer = text(u"Issuer ACME Ltd"_s, 1);
    const TextItem* again = text(u"issuer shown 2"_s, 1);
    const TextItem* address = text(u"Harbour Street 1"_s, 1);
    const TextItem* header = text(u"continued items"_s, 1);
    ASSERT_TRUE(issuer && again && address && header);
    EXPECT_NEAR(issuer->rect.top(), mmToPixels(10), 0.01);
    EXPECT_NEAR(address->rect.top(), issuer->rect.top() + 40, 0.01);
    EXPECT_NEAR(header->rect.top(), address->rect.top() + 20, 0.01);
    // The PDF's second page reads the same, top to bottom.
    const QString file = pdf();
    EXPECT_EQ(reporttest::runTool(u"qpdf"_s, {u"--show-npages"_s, file}).out.trimmed(), u"2"_s);
    const QList<reporttest::Word> words = reporttest::inLayoutPixels(reporttest::pdfWordBoxes(file, 2, true), 10);
    const double issuerTop = reporttest::wordBox(words, u"ACME"_s).top();
    EXPECT_LT(issuerTop, reporttest::wordBox(words, u"shown"_s).top());
    EXPECT_LT(reporttest::wordBox(words, u"shown"_s).top(), reporttest::wordBox(words, u"Harbour"_s).top());
    EXPECT_LT(reporttest::wordBox(words, u"Harbour"_s).top(), reporttest::wordBox(words, u"continued"_s).top());

    // A band no page has stays an error, and so does showing one before any page has started.
    ASSERT_FALSE(prepare(report(QString(script).replace(u"ShowBand(Issuer)"_s, u"ShowBand('Nowhere')"_s), first + continuation)));
    EXPECT_TRUE(errorText().contains(u"there is no band \"Nowhere\" in the report"_s)) << errorText().toStdString();
    ASSERT_FALSE(prepare(report(QString(script).replace(u"begin\nend."_s, u"begin\n  Engine.ShowBand(Issuer);\nend."_s), first + continuation)));
    EXPECT_TRUE(errorText().contains(u"Engine.ShowBand: no page has started yet"_s)) << errorText().toStdString();
}

// Scripts read and set the properties the layout reader knows, through one table: what they set
// is drawn, what they read is what is set or stored, and the layout is as loaded afterwards. A
// property no object has is an error.
TEST_F(EngineObjectsTest, ScriptsReadAndSetEveryPropertyTheLayoutReaderKnows) {
    const QString script = uR"(procedure BandBeforePrint(Sender: TfrxComponent);
begin
  MemoStyled.Font.Size := 20;
  MemoStyled.Font.Style := 1;
  MemoStyled.HAlign := 'haRight';
  MemoStyled.Frame.Typ := 15;
  MemoStyled.WordWrap := False;
  MemoRead.Text := IntToStr(MemoStyled.Font.Size) + ' ' + MemoStyled.HAlign + ' ' + MemoStyled.Font.Name + ' '
    + IntToStr(MemoPlain.GapX) + ' ' + MemoPlain.VAlign + ' ' + IntToStr(ShapeBox.Curve) + ' ' + MemoInherits.Font.Name;
  MemoInherits.Font.Style := 2;
  ShapeBox.Shape := 'skEllipse';
  CodeBox.BarType := 'bcCode39';
end;
begin
end.)"_s;
    const QString bands = u"<TfrxMasterData Name=\"Band\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"100\" RowCount=\"1\" OnBeforePrint=\"BandBeforePrint\""
                          " Font.Name=\"Courier New\" Font.Height=\"-16\">\n"_s
        + u"<TfrxMemoView Name=\"MemoInherits\" Left=\"310\" Top=\"30\" Width=\"300\" Height=\"20\" Text=\"inherited\"/>\n"_s
        + memo(u"MemoStyled"_s, 0, 0, 300, 30, u"styled"_s) + memo(u"MemoPlain"_s, 0, 30, 300, 20, u"plain"_s, u"VAlign=\"vaBottom\""_s)
        + memo(u"MemoRead"_s, 310, 0, 380, 20, u"x"_s)
        + u"<TfrxShapeView Name=\"ShapeBox\" Left=\"0\" Top=\"60\" Width=\"40\" Height=\"30\"/>\n"_s
        + u"<TfrxBarCodeView Name=\"CodeBox\" Left=\"100\" Top=\"60\" Width=\"100\" Height=\"30\" BarType=\"bcCode128\" ShowText=\"False\" Text=\"AB\"/>\n"_s
        + u"</TfrxMasterData>\n"_s;
    const QByteArray bytes = report(script, page(u"Page1"_s, bands));
    ASSERT_TRUE(prepare(bytes)) << errorText().toStdString();
    EXPECT_TRUE(errors_.isEmpty() && warnings_.isEmpty()) << errorText().toStdString();
    // Read back: what was set, what is stored, and the reader's defaults.
    EXPECT_TRUE(text(u"20 haRight Arial 2 vaBottom 2 Courier New"_s)) << pageText(report_.pages[0]).join(u'|').toStdString();
    // A memo that inherits its font keeps the inherited one when a script changes a part of it.
    const TextItem* inherits = text(u"inherited"_s);
    ASSERT_TRUE(inherits);
    EXPECT_EQ(inherits->font.family, u"Courier New"_s);
    EXPECT_EQ(inherits->font.pixelSize, 16);
    EXPECT_TRUE(inherits->font.italic);
    const TextItem* styled = text(u"styled"_s);
    ASSERT_TRUE(styled);
    EXPECT_EQ(styled->font.pixelSize, 27);
    EXPECT_TRUE(styled->font.bold);
    EXPECT_EQ(styled->hAlign, HAlign::Right);
    EXPECT_EQ(itemsOf<FrameItem>().size(), 1u);
    const auto shapes = itemsOf<ShapeItem>();
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0]->shape, ShapeKind::Ellipse);
    // Code 39 of "*AB*": 4 characters of 13 modules, less the last gap (Code 128 would be 57).
    const auto codes = itemsOf<BarsItem>();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_NEAR(codes[0]->rect.width(), 4 * 13 - 1, 0.01);
    // In the PDF: the right-aligned text ends at the memo's right edge less its gap.
    const QList<reporttest::Word> words = reporttest::pageWords(pdf());
    EXPECT_NEAR(reporttest::wordBox(words, u"styled"_s).right(), 300 - 2, 2);
    // The layout is as loaded, byte for byte.
    EXPECT_EQ(layout_.saveToBytes(), bytes);

    struct Case {
        const char* statement;
        const char* error;
    };
    const Case cases[] = {
        {"MemoStyled.Bogus := 1;", "MemoStyled: property \"Bogus\" cannot be set by a script"},
        {"MemoRead.Text := MemoStyled.Bogus;", "MemoStyled: property \"Bogus\" cannot be read by a script"},
        {"MemoStyled.Name := 'other';", "MemoStyled: property \"Name\" cannot be set by a script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        const QString failing = u"procedure BandBeforePrint(Sender: TfrxComponent); begin "_s + QString::fromLatin1(c.statement) + u" end; begin end."_s;
        EXPECT_FALSE(prepare(report(failing, page(u"Page1"_s, bands))));
        EXPECT_TRUE(errorText().contains(QString::fromLatin1(c.error))) << errorText().toStdString();
    }
}

// A picture's FileLink, stored or set by a script from a field, loads that file when the picture
// is drawn; a file that is missing or no picture leaves the place empty with a warning.
TEST_F(EngineObjectsTest, APicturesFileLinkLoadsItsFile) {
    QImage red(8, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue(6, 6, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    const QString redFile = dir_.file(u"red.png"_s), blueFile = dir_.file(u"blue.png"_s);
    ASSERT_TRUE(red.save(redFile));
    ASSERT_TRUE(blue.save(blueFile));
    dir_.write(u"text.png"_s, "not a picture");
    auto& ds = data_.add(u"D"_s, {FieldInfo{u"name"_s, QMetaType::QString}, FieldInfo{u"logo"_s, QMetaType::QString}});
    ds.addRow({u"first"_s, redFile});
    ds.addRow({u"second"_s, dir_.file(u"missing.png"_s)});
    ds.addRow({u"third"_s, dir_.file(u"text.png"_s)});
    ds.addRow({u"fourth"_s, u"/dev/zero"_s});
    const QString script = uR"(procedure BandBeforePrint(Sender: TfrxComponent);
begin
  PIC_LOGO.FileLink := <D."logo">;
  MemoLink.Text := PIC_LOGO.FileLink;
end;
begin
end.)"_s;
    const QString bands = u"<TfrxMasterData Name=\"Band\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"40\" DataSet=\"D\" DataSetName=\"D\" OnBeforePrint=\"BandBeforePrint\">\n"_s
        + memo(u"MemoName"_s, 0, 0, 100, 20, u"[D.\"name\"]"_s)
        + u"<TfrxPictureView Name=\"PIC_LOGO\" Left=\"100\" Top=\"0\" Width=\"40\" Height=\"40\"/>\n"_s
        + u"<TfrxPictureView Name=\"PIC_STORED\" Left=\"150\" Top=\"0\" Width=\"40\" Height=\"40\" FileLink=\""_s + blueFile + u"\"/>\n"_s
        + memo(u"MemoLink"_s, 200, 0, 490, 20, u"x"_s, u"WordWrap=\"False\""_s) + u"</TfrxMasterData>\n"_s;
    ASSERT_TRUE(prepare(report(script, page(u"Page1"_s, bands)))) << errorText().toStdString();
    // Row 1: the red file and the stored blue one; rows 2 to 4 (no file, no picture, no plain
    // file): the blue one only.
    std::vector<std::pair<double, QColor>> pictures;
    for (const PictureItem* p : itemsOf<PictureItem>()) pictures.emplace_back(p->rect.top(), p->image.pixelColor(0, 0));
    ASSERT_EQ(pictures.size(), 5u);
    EXPECT_EQ(pictures[0].second, QColor(Qt::red));
    for (size_t i = 1; i < pictures.size(); ++i) EXPECT_EQ(pictures[i].second, QColor(Qt::blue)) << i;
    EXPECT_GT(pictures[2].first, pictures[0].first);
    EXPECT_TRUE(text(redFile));
    // One warning for the picture, naming the first file that could not be read.
    EXPECT_TRUE(errors_.isEmpty()) << errorText().toStdString();
    ASSERT_EQ(warnings_.size(), 1) << errorText().toStdString();
    EXPECT_TRUE(warnings_[0].startsWith(u"PIC_LOGO: the picture cannot be read and is left out: its file"_s)) << warnings_[0].toStdString();
    EXPECT_TRUE(warnings_[0].contains(u"missing.png\" does not exist"_s)) << warnings_[0].toStdString();
    // The PDF holds the five pictures drawn.
    EXPECT_EQ(reporttest::runTool(u"pdfimages"_s, {u"-list"_s, pdf()}).out.count(u"\n"_s) - 2, 5);
    // A file above the bound of pictures is not read at all (a sparse file takes no disk).
    QFile big(dir_.file(u"big.png"_s));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(kMaxPictureFileBytes + 1));
    big.close();
    const QString stored = u"<TfrxReportTitle Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"40\">\n"
                           "<TfrxPictureView Name=\"PIC_BIG\" Left=\"0\" Top=\"0\" Width=\"40\" Height=\"40\" FileLink=\""_s
                           + big.fileName() + u"\"/>\n</TfrxReportTitle>\n"_s;
    ASSERT_TRUE(prepare(report(QString(), page(u"Page1"_s, stored)))) << errorText().toStdString();
    EXPECT_TRUE(itemsOf<PictureItem>().empty());
    EXPECT_TRUE(errors_.isEmpty()) << errorText().toStdString();
    ASSERT_EQ(warnings_.size(), 1);
    EXPECT_TRUE(warnings_[0].contains(u"holds 67108865 bytes, more than the limit of 67108864"_s)) << warnings_[0].toStdString();
}

// A link whose expressions give no file name (an empty or blank field) is warned of as naming
// no file, not as a file "" that does not exist.
TEST_F(EngineObjectsTest, APictureLinkNamingNoFileSaysSo) {
    auto& ds = data_.add(u"D"_s, {FieldInfo{u"logo"_s, QMetaType::QString}});
    ds.addRow({QString()});
    ds.addRow({u"  "_s});
    const QString bands = u"<TfrxMasterData Name=\"Band\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"40\" DataSet=\"D\" DataSetName=\"D\">\n"
                          "<TfrxPictureView Name=\"PIC\" Left=\"0\" Top=\"0\" Width=\"40\" Height=\"40\" FileLink=\"[D.&quot;logo&quot;]\"/>\n"
                          "</TfrxMasterData>\n"_s;
    ASSERT_TRUE(prepare(report(QString(), page(u"Page1"_s, bands)))) << errorText().toStdString();
    ASSERT_EQ(warnings_.size(), 1) << errorText().toStdString();
    EXPECT_EQ(warnings_[0], u"PIC: the picture cannot be read and is left out: it names no file"_s);
}

// Objects with an area and no width or height show only the sides of their frame along them,
// as lines, whatever their kind; those with none are named in a warning. A line has no area,
// and one of zero width is a vertical line.
TEST_F(EngineObjectsTest, ObjectsWithoutWidthOrHeightShowOnlyTheirFrameLines) {
    const QString wide = u"this text must not spread over the neighbours"_s;
    const QString bands = u"<TfrxReportTitle Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"200\">\n"_s
        + memo(u"NoWidth"_s, 0, 0, 0, 20, wide, u"Color=\"255\" Frame.Typ=\"15\""_s)
        + memo(u"NoHeight"_s, 0, 30, 300, 0, u"flat text"_s)
        + memo(u"Neighbour"_s, 0, 60, 300, 20, u"neighbour"_s)
        + u"<TfrxSysMemoView Name=\"SysNoWidth\" Left=\"0\" Top=\"90\" Width=\"0\" Height=\"20\" Text=\"system text\"/>\n"_s
        + memo(u"HtmlNoWidth"_s, 0, 120, 0, 20, u"<b>bold</b> tagged text"_s, u"AllowHTMLTags=\"True\""_s)
        + u"<TfrxRichView Name=\"RichNoHeight\" Left=\"0\" Top=\"150\" Width=\"200\" Height=\"0\" Color=\"255\" Frame.Typ=\"15\"/>\n"_s
        + u"<TfrxShapeView Name=\"ShapeNoWidth\" Left=\"300\" Top=\"0\" Width=\"0\" Height=\"40\"/>\n"_s
        + u"<TfrxCheckBoxView Name=\"CheckNoHeight\" Left=\"350\" Top=\"0\" Width=\"20\" Height=\"0\" Checked=\"True\" Frame.Typ=\"15\"/>\n"_s
        + u"<TfrxBarCodeView Name=\"CodeNoHeight\" Left=\"400\" Top=\"0\" Width=\"100\" Height=\"0\" BarType=\"bcCode128\" Text=\"AB\"/>\n"_s
        + u"<TfrxPictureView Name=\"PictureNoWidth\" Left=\"500\" Top=\"0\" Width=\"0\" Height=\"40\" Frame.Typ=\"15\"/>\n"_s
        + u"<TfrxLineView Name=\"Vertical\" Left=\"600\" Top=\"0\" Width=\"0\" Height=\"50\" Frame.Typ=\"1\"/>\n"_s
        + u"<TfrxLineView Name=\"Horizontal\" Left=\"600\" Top=\"100\" Width=\"80\" Height=\"0\" Frame.Typ=\"4\"/>\n"_s
        + u"</TfrxReportTitle>\n"_s
        // A stretched band does not grow for a text that has no width to show in.
        + u"<TfrxMasterData Name=\"Rows\" Left=\"0\" Top=\"300\" Width=\"700\" Height=\"20\" RowCount=\"1\" Stretched=\"True\">\n"_s
        + memo(u"NoWidthStretching"_s, 0, 0, 0, 20, wide.repeated(50), u"StretchMode=\"smActualHeight\""_s)
        + u"</TfrxMasterData>\n<TfrxReportSummary Name=\"Summary\" Left=\"0\" Top=\"400\" Width=\"700\" Height=\"20\">\n"_s
        + memo(u"After"_s, 0, 0, 300, 20, u"after"_s) + u"</TfrxReportSummary>\n"_s;
    ASSERT_TRUE(prepare(report(QString(), page(u"Page1"_s, bands)))) << errorText().toStdString();
    QStringList shown;
    for (const TextItem* t : texts()) shown << t->lines.join(u' ');
    EXPECT_EQ(shown, (QStringList{u"neighbour"_s, u"after"_s}));
    EXPECT_LE(text(u"after"_s)->rect.top(), mmToPixels(10) + 200 + 20 + 0.01);
    EXPECT_TRUE(itemsOf<FillItem>().empty());
    EXPECT_TRUE(itemsOf<FrameItem>().empty());
    EXPECT_TRUE(itemsOf<ShapeItem>().empty());
    EXPECT_TRUE(itemsOf<BarsItem>().empty());
    // Down: NoWidth, ShapeNoWidth (its outline), PictureNoWidth and Vertical; across:
    // RichNoHeight, CheckNoHeight and Horizontal.
    const auto lines = itemsOf<LineItem>();
    ASSERT_EQ(lines.size(), 7u);
    int down = 0, across = 0;
    for (const LineItem* l : lines) {
        down += l->from.x() == l->to.x() && l->to.y() > l->from.y();
        across += l->from.y() == l->to.y() && l->to.x() > l->from.x();
    }
    EXPECT_EQ(down, 4);
    EXPECT_EQ(across, 3);
    for (const char* name : {"NoHeight", "SysNoWidth", "HtmlNoWidth", "CodeNoHeight", "NoWidthStretching"}) {
        const QString prefix = QString::fromLatin1(name) + u':';
        EXPECT_EQ(std::count_if(warnings_.begin(), warnings_.end(), [&](const QString& w) { return w.startsWith(prefix); }), 1) << name;
    }
    // The PDF's text is that of the objects with an area alone, on one page.
    const QString file = pdf();
    EXPECT_EQ(reporttest::pdfText(file).simplified(), u"neighbour after"_s);
    EXPECT_EQ(reporttest::runTool(u"qpdf"_s, {u"--show-npages"_s, file}).out.trimmed(), u"1"_s);
}

// EAN and UPC symbols as printed: guard bars longer than the others, the digits in their groups
// between the guards, EAN-13's first digit left of the bars, UPC's first and last outside them;
// UPC-E of number system 1 and a five-digit supplement are symbols of their own kind.
TEST_F(EngineObjectsTest, EanAndUpcSymbolsPrintTheirDigitsInGroupsBetweenLongerGuards) {
    struct Case {
        const char* barType;
        const char* value;
        QStringList groups;
        int outsideLeft, outsideRight;   // groups left and right of the bars
        int guards;                      // long bars
    };
    const Case cases[] = {
        {"bcCodeEAN13", "4006381333931", {u"4"_s, u"006381"_s, u"333931"_s}, 1, 0, 6},
        {"bcCodeEAN8", "96385074", {u"9638"_s, u"5074"_s}, 0, 0, 6},
        {"bcCodeUPC_A", "036000291452", {u"0"_s, u"36000"_s, u"29145"_s, u"2"_s}, 1, 1, 10},
        {"bcCodeUPC_E0", "04252614", {u"0"_s, u"425261"_s, u"4"_s}, 1, 1, 5},
        {"bcCodeUPC_E1", "123456", {u"1"_s, u"123456"_s, u"2"_s}, 1, 1, 5},
        {"bcCodeUPC_Supp5", "12345", {u"12345"_s}, 0, 0, 0},
    };
    QString bands = u"<TfrxReportTitle Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"700\" Height=\"600\">\n"_s;
    int top = 0;
    for (const Case& c : cases) {
        bands += u"<TfrxBarCodeView Name=\"Code%1\" Left=\"0\" Top=\"%1\" Width=\"100\" Height=\"80\" BarType=\"%2\" Zoom=\"2\" Font.Height=\"-13\" Font.Name=\"Arial\" Text=\"%3\"/>\n"_s
                     .arg(top).arg(QLatin1String(c.barType), QLatin1String(c.value));
        top += 100;
    }
    bands += u"</TfrxReportTitle>\n"_s;
    ASSERT_TRUE(prepare(report(QString(), page(u"Page1"_s, bands)))) << errorText().toStdString();
    EXPECT_TRUE(errors_.isEmpty()) << errorText().toStdString();
    const auto symbols = itemsOf<BarsItem>();
    ASSERT_EQ(symbols.size(), std::size(cases));
    const QList<reporttest::Word> words = reporttest::pageWords(pdf());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.barType);
        const BarsItem& bars = *symbols[i];
        double shortest = 1e9, longest = 0;
        for (const QRectF& b : bars.bars) {
            shortest = qMin(shortest, b.height());
            longest = qMax(longest, b.height());
        }
        std::vector<QRectF> guards;
        for (const QRectF& b : bars.bars)
            if (b.height() > shortest + 1) guards.push_back(b);
        EXPECT_EQ(int(guards.size()), c.guards);
        // The digits stand below the short bars and beside the long ones, which reach into them.
        QList<const TextItem*> groups;
        for (const TextItem* t : texts())
            if (t->rect.top() >= bars.rect.top() && t->rect.top() < bars.rect.top() + 80) groups << t;
        ASSERT_EQ(groups.size(), c.groups.size());
        for (qsizetype g = 0; g < groups.size(); ++g) {
            EXPECT_EQ(groups[g]->lines, QStringList{c.groups[g]});
            EXPECT_GE(groups[g]->rect.top(), bars.rect.top() + shortest - 0.01);
            if (!guards.empty()) {
                EXPECT_LT(groups[g]->rect.top(), bars.rect.top() + longest);
            }
            EXPECT_LE(groups[g]->rect.bottom(), bars.rect.top() + 80 + 0.01);
            for (const QRectF& b : guards) EXPECT_FALSE(groups[g]->rect.intersects(b)) << g;
        }
        // Groups outside the bars stand left or right of them; the others between the guards.
        for (int g = 0; g < c.outsideLeft; ++g) EXPECT_LE(groups[g]->rect.right(), bars.rect.left() + 0.01);
        for (int g = 0; g < c.outsideRight; ++g) EXPECT_GE(groups[groups.size() - 1 - g]->rect.left(), bars.rect.right() - 0.01);
        const double innerLeft = guards.empty() ? bars.rect.left() : guards.front().right();
        const double innerRight = guards.empty() ? bars.rect.right() : guards.back().left();
        for (qsizetype g = c.outsideLeft; g < groups.size() - c.outsideRight; ++g) {
            EXPECT_GE(groups[g]->rect.left(), innerLeft - 0.01);
            EXPECT_LE(groups[g]->rect.right(), innerRight + 0.01);
        }
        // In the PDF each group is a word of its own, on one line, left to right.
        double lastRight = -1e9, baseline = 0;
        for (qsizetype g = 0; g < c.groups.size(); ++g) {
            QRectF box;
            for (const reporttest::Word& w : words)
                if (w.text == c.groups[g] && qAbs(w.box.top() - (groups[g]->rect.top() - mmToPixels(10))) < 15) box = w.box;
            ASSERT_FALSE(box.isNull()) << c.groups[g].toStdString();
            EXPECT_GT(box.left(), lastRight);
            if (g > c.outsideLeft - 1 && g < c.groups.size() - c.outsideRight) {
                if (baseline == 0) baseline = box.bottom();
                EXPECT_NEAR(box.bottom(), baseline, 1);
            }
            lastRight = box.right();
        }
    }
}

// A 2D symbol's row runs stacked into fewer rectangles cover exactly its dark modules, each once:
// random module grids in runs per row as the encoder gives them, at a module size whose sums are
// not exact in floating point (0.3), so abutting edges only meet within rounding.
TEST(EngineBars, StackedRowRunsCoverExactlyTheDarkModules) {
    constexpr int size = 29;
    constexpr double unit = 0.3, origin = 0.6;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        bool dark[size][size];
        std::vector<QRectF> runs;
        int darkCount = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                dark[y][x] = seed == 1 || random() % 3 != 0;   // the first grid all dark: one rectangle
                darkCount += dark[y][x];
            }
            for (int x = 0; x < size;) {
                int end = x;
                while (end < size && dark[y][end] == dark[y][x]) ++end;
                if (dark[y][x]) runs.emplace_back(origin + x * unit, origin + y * unit, (end - x) * unit, unit);
                x = end;
            }
        }
        const std::vector<QRectF> merged = mergeStackedBars(runs);
        EXPECT_LT(merged.size(), runs.size()) << "seed " << seed;
        if (seed == 1) {
            EXPECT_EQ(merged.size(), 1u);
        }
        double area = 0;
        for (const QRectF& r : merged) area += r.width() * r.height();
        EXPECT_NEAR(area / (unit * unit), darkCount, 1e-6) << "seed " << seed;   // no module twice
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QPointF centre(origin + (x + 0.5) * unit, origin + (y + 0.5) * unit);
                const bool covered = std::any_of(merged.begin(), merged.end(), [&](const QRectF& r) { return r.contains(centre); });
                ASSERT_EQ(covered, dark[y][x]) << "seed " << seed << " module " << x << "," << y;
            }
    }
}
