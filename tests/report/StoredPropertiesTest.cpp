// Properties real layouts store that change what a page shows, each in a layout of our own:
// a report page's frame around its printable area on every page, memos as wide as their text
// (AutoWidth), values not repeated on a page (SuppressRepeated), objects aligned to the bottom of a band that grows (Align), bar codes that add their
// check character (CalcCheckSum), 2D codes with their quiet zone and error level, a query's field
// aliases (FieldAliases), and QR code objects bound to a dataset they name by component, with their quiet
// zone. Checked in the PDF: word positions (pdftotext -bbox), page counts and the pixels of pages
// drawn by pdftoppm.
#include "ExprTestContext.h"
#include "PdfTools.h"
#include "ReportTestSupport.h"
#include "engine/ReportEngine.h"
#include "render/PdfOutput.h"
#include <QImage>
#include <gtest/gtest.h>

using namespace rpt;
using namespace Qt::StringLiterals;

namespace {

// A report with one page of 10 mm margins holding the bands given, and the datasets list given.
QByteArray report(const QString& pageAttrs, const QString& bands, const QString& datasets = {}) {
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9.3\">\n"_s + datasets
            + u"<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" "
              "TopMargin=\"10\" BottomMargin=\"10\" %1>\n"_s.arg(pageAttrs)
            + bands + u"</TfrxReportPage>\n</TfrxReport>\n"_s).toUtf8();
}

class StoredPropertiesTest : public ::testing::Test {
protected:
    // Prepares the layout and writes it as PDF; the path of the file.
    QString preparePdf(const QByteArray& bytes) {
        layout_.loadFromBytes(bytes);
        ReportEngine engine(layout_, data_);
        EXPECT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
        warnings_ = engine.warnings();
        pages_ = int(engine.report().pages.size());
        drawn_.clear();
        for (Component* c : layout_.allObjects())
            if (engine.wasDrawn(c)) drawn_ << c->name();
        const QString file = dir_.file(u"out.pdf"_s);
        writePdf(engine.report(), file);
        return file;
    }
    // A page of the PDF drawn at 96 dpi: pixels are layout pixels from the paper's corner.
    QImage pageImage(const QString& pdf, int page) {
        const QString base = pdf + u"-%1"_s.arg(page);
        reporttest::runTool(u"pdftoppm"_s, {u"-r"_s, u"96"_s, u"-f"_s, QString::number(page), u"-l"_s, QString::number(page),
                                            u"-png"_s, u"-singlefile"_s, pdf, base});
        return QImage(base + u".png"_s);
    }
    static bool dark(QColor c) { return c.lightness() < 100; }
    static bool reddish(QColor c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; }

    ScopedFormatSettings settings_{reporttest::testFormatSettings()};
    reporttest::MemoryProvider data_;
    Layout layout_;
    QStringList warnings_, drawn_;
    int pages_ = 0;
    testsupport::TempDir dir_;
};

// 10 mm in layout pixels.
const int kMargin = int(mmToPixels(10) + 0.5);

}  // namespace

// The page's frame (red, 3 px) runs around the printable area of each page, under what the bands
// print; a page without a frame has none.
TEST_F(StoredPropertiesTest, PageFrameSurroundsThePrintableAreaOfEveryPage) {
    auto& rows = data_.add(u"Rows"_s, {{u"N"_s, QMetaType::Int}});
    for (int i = 1; i <= 60; ++i) rows.addRow({i});
    const QString bands = uR"(<TfrxMasterData Name="Data" Height="30" Left="0" Top="40" Width="718" DataSetName="Rows">
  <TfrxMemoView Name="Value" Left="20" Top="5" Width="100" Height="20" Font.Height="-13" Font.Name="Arial" Text="row [Rows.&#34;N&#34;]"/>
</TfrxMasterData>
)"_s;
    const QString pdf = preparePdf(report(u"Frame.Typ=\"15\" Frame.Color=\"255\" Frame.Width=\"3\""_s, bands));
    ASSERT_EQ(pages_, 2);   // 60 rows of 30 px: 34 on the first page
    EXPECT_TRUE(reporttest::pdfText(pdf).contains(u"row 60"_s));
    const int right = int(mmToPixels(200) + 0.5), bottom = int(mmToPixels(287) + 0.5);
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        const QImage img = pageImage(pdf, page);
        ASSERT_FALSE(img.isNull());
        const QPoint onFrame[] = {{kMargin, 500}, {right, 500}, {400, kMargin}, {400, bottom}};
        for (const QPoint& p : onFrame) EXPECT_TRUE(reddish(img.pixelColor(p))) << p.x() << "," << p.y();
        const QPoint offFrame[] = {{kMargin - 6, 500}, {kMargin + 6, 500}, {right + 6, 500}, {400, bottom + 6}};
        for (const QPoint& p : offFrame) EXPECT_FALSE(reddish(img.pixelColor(p))) << p.x() << "," << p.y();
    }
    const QImage plain = pageImage(preparePdf(report(QString(), bands)), 1);
    EXPECT_FALSE(reddish(plain.pixelColor(kMargin, 500)));
    EXPECT_FALSE(dark(plain.pixelColor(kMargin, 500)));
}

// An AutoWidth memo is as wide as its text from its left edge: its fill ends after the text, and
// right-aligned text stands at its left edge; the same memo without AutoWidth keeps its width.
TEST_F(StoredPropertiesTest, AutoWidthMemoTakesTheWidthOfItsText) {
    const QString bands = uR"(<TfrxReportTitle Name="Title" Height="80" Left="0" Top="0" Width="718">
  <TfrxMemoView Name="Auto" Left="0" Top="0" Width="400" Height="20" AutoWidth="True" HAlign="haRight" Fill.BackColor="255" Font.Height="-13" Font.Name="Arial" Text="Shortword"/>
  <TfrxMemoView Name="Fixed" Left="0" Top="40" Width="400" Height="20" HAlign="haRight" Fill.BackColor="255" Font.Height="-13" Font.Name="Arial" Text="Fixedword"/>
</TfrxReportTitle>
)"_s;
    const QString pdf = preparePdf(report(QString(), bands));
    const QList<reporttest::Word> words = reporttest::pageWords(pdf);
    const QRectF autoBox = reporttest::wordBox(words, u"Shortword"_s), fixedBox = reporttest::wordBox(words, u"Fixedword"_s);
    ASSERT_FALSE(autoBox.isEmpty());
    ASSERT_FALSE(fixedBox.isEmpty());
    EXPECT_NEAR(autoBox.left(), 2, 2);        // GapX in from the memo's left edge
    EXPECT_NEAR(fixedBox.right(), 398, 2);    // GapX in from the right edge of 400 px
    const QImage img = pageImage(pdf, 1);
    const int autoRight = kMargin + int(autoBox.right()) + 2;
    EXPECT_TRUE(reddish(img.pixelColor(kMargin + 1, kMargin + 10)));
    EXPECT_TRUE(reddish(img.pixelColor(autoRight - 1, kMargin + 2)));
    EXPECT_FALSE(reddish(img.pixelColor(autoRight + 4, kMargin + 10)));
    EXPECT_FALSE(reddish(img.pixelColor(kMargin + 300, kMargin + 10)));
    EXPECT_TRUE(reddish(img.pixelColor(kMargin + 300, kMargin + 50)));   // the fixed memo keeps its 400 px
}

// A QR code object names its dataset by component (DataSet) only: the report's dataset list gives
// the name, and the code shows the field's value. Its stored quiet zone (CodeParams.Margin, in
// modules) leaves the corner of its box white, where a code without one starts with a dark module.
TEST_F(StoredPropertiesTest, QrCodeObjectDrawsItsFieldWithItsQuietZone) {
    auto& rows = data_.add(u"Bills"_s, {{u"QR"_s, QMetaType::QString}});
    rows.addRow({u"ST00012|Name=Test"_s});
    const QString datasets = u"<Datasets>\n  <item DataSet=\"Form1.dsBills\" DataSetName=\"Bills\"/>\n</Datasets>\n"_s;
    const QString bands = uR"(<TfrxMasterData Name="Data" Height="130" Left="0" Top="0" Width="718" DataSetName="Bills">
  <TfrxQRcode Name="WithZone" Left="0" Top="0" Width="116" Height="116" Text="fallback" CodeParams.Margin="4" CodeParams.PixelSize="4" DataField="QR" DataSet="Form1.dsBills"/>
  <TfrxQRcode Name="NoZone" Left="300" Top="0" Width="116" Height="116" Text="fallback" CodeParams.Margin="0" CodeParams.PixelSize="4" DataField="QR" DataSet="Form1.dsBills"/>
</TfrxMasterData>
)"_s;
    const QString pdf = preparePdf(report(QString(), bands, datasets));
    EXPECT_TRUE(drawn_.contains(u"WithZone"_s)) << warnings_.join(u'\n').toStdString();
    EXPECT_TRUE(drawn_.contains(u"NoZone"_s));
    EXPECT_TRUE(warnings_.filter(u"QRcode"_s).isEmpty()) << warnings_.join(u'\n').toStdString();
    const QImage img = pageImage(pdf, 1);
    ASSERT_FALSE(img.isNull());
    // Without a quiet zone the finder pattern's dark corner is the box's corner.
    EXPECT_TRUE(dark(img.pixelColor(kMargin + 300 + 1, kMargin + 1)));
    // With four modules of it the corner stays white and the finder pattern begins further in.
    EXPECT_FALSE(dark(img.pixelColor(kMargin + 1, kMargin + 1)));
    int darkPixels = 0;
    for (int y = kMargin; y < kMargin + 116; ++y)
        for (int x = kMargin; x < kMargin + 116; ++x) darkPixels += dark(img.pixelColor(x, y)) ? 1 : 0;
    EXPECT_GT(darkPixels, 116 * 116 / 5);
    // The code shows the field's value: it is the code of a memo-less object holding that value as
    // its text, and not that of its own stored text.
    const auto sameBox = [&](const QImage& a, const QImage& b) {
        for (int y = kMargin; y < kMargin + 116; ++y)
            for (int x = kMargin; x < kMargin + 116; ++x)
                if (dark(a.pixelColor(x, y)) != dark(b.pixelColor(x, y))) return false;
        return true;
    };
    const auto textOnly = [&](const QString& text) {
        QString unbound = bands;
        unbound.replace(u"Text=\"fallback\""_s, u"Text=\"%1\""_s.arg(text)).replace(u" DataField=\"QR\" DataSet=\"Form1.dsBills\""_s, QString());
        return pageImage(preparePdf(report(QString(), unbound, datasets)), 1);
    };
    EXPECT_TRUE(sameBox(img, textOnly(u"ST00012|Name=Test"_s)));
    EXPECT_FALSE(sameBox(img, textOnly(u"fallback"_s)));
}

// In a stretched band that grows with a long text, an object aligned to the band's bottom moves
// down to end there and one filling the band (baClient) reaches down to it; without an Align
// the same object stays where it was designed.
TEST_F(StoredPropertiesTest, BottomAlignedObjectsFollowTheBottomOfAGrowingBand) {
    QString lines;
    for (int i = 1; i <= 12; ++i) lines += u"line%1&#13;&#10;"_s.arg(i);
    const QString bands = uR"(<TfrxReportTitle Name="Title" Height="40" Left="0" Top="0" Width="718" Stretched="True">
  <TfrxMemoView Name="Long" Left="0" Top="0" Width="200" Height="20" StretchMode="smActualHeight" Font.Height="-13" Font.Name="Arial" Text="%1"/>
  <TfrxMemoView Name="Bottom" Left="300" Top="0" Width="150" Height="20" Align="baBottom" Font.Height="-13" Font.Name="Arial" Text="Bottomword"/>
  <TfrxMemoView Name="Stays" Left="300" Top="20" Width="150" Height="20" Font.Height="-13" Font.Name="Arial" Text="Staysword"/>
  <TfrxMemoView Name="Client" Left="500" Top="0" Width="100" Height="20" Align="baClient" Fill.BackColor="255" Font.Height="-13" Font.Name="Arial" Text="Clientword"/>
</TfrxReportTitle>
)"_s.arg(lines);
    const QString pdf = preparePdf(report(QString(), bands));
    const QList<reporttest::Word> words = reporttest::pageWords(pdf);
    const QRectF last = reporttest::wordBox(words, u"line12"_s), bottom = reporttest::wordBox(words, u"Bottomword"_s),
                 stays = reporttest::wordBox(words, u"Staysword"_s);
    ASSERT_FALSE(last.isEmpty());
    ASSERT_FALSE(bottom.isEmpty());
    ASSERT_FALSE(stays.isEmpty());
    const double bandBottom = last.bottom() + 3;   // the long memo's last line and its gap
    EXPECT_GT(last.top(), 150);
    // Both end a line and a gap above the band's bottom.
    EXPECT_NEAR(bottom.bottom(), last.bottom(), 5) << bottom.top() << " " << last.top();
    EXPECT_NEAR(stays.top(), 22, 4);
    const QImage img = pageImage(pdf, 1);
    EXPECT_TRUE(reddish(img.pixelColor(kMargin + 550, kMargin + 5)));
    EXPECT_TRUE(reddish(img.pixelColor(kMargin + 550, kMargin + int(bandBottom) - 4)));
    EXPECT_FALSE(reddish(img.pixelColor(kMargin + 550, kMargin + int(bandBottom) + 6)));
}

// A bar code with CalcCheckSum adds its check character: interleaved 2 of 5 of "1234567" draws
// the bars of "12345670" (its check digit is 0), Code 39 of "ABC" those of "ABCX"; without it the
// bars are those of the value alone.
TEST_F(StoredPropertiesTest, CalcCheckSumAddsTheCheckCharacter) {
    const auto bars = [](const QString& name, int top, const QString& type, bool sum, const QString& text) {
        return uR"(<TfrxBarCodeView Name="%1" Left="0" Top="%2" Width="300" Height="40" BarType="%3" CalcCheckSum="%4" ShowText="False" Zoom="2" Text="%5"/>
)"_s.arg(name).arg(top).arg(type, sum ? u"True"_s : u"False"_s, text);
    };
    const QString bands = u"<TfrxReportTitle Name=\"Title\" Height=\"400\" Left=\"0\" Top=\"0\" Width=\"718\">\n"_s
                          + bars(u"ItfSum"_s, 0, u"bcCode_2_5_interleaved"_s, true, u"1234567"_s)
                          + bars(u"ItfWithDigit"_s, 60, u"bcCode_2_5_interleaved"_s, false, u"12345670"_s)
                          + bars(u"ItfPlain"_s, 120, u"bcCode_2_5_interleaved"_s, false, u"1234567"_s)
                          + bars(u"C39Sum"_s, 180, u"bcCode39"_s, true, u"ABC"_s)
                          + bars(u"C39WithChar"_s, 240, u"bcCode39"_s, false, u"ABCX"_s)
                          + bars(u"C39Plain"_s, 300, u"bcCode39"_s, false, u"ABC"_s) + u"</TfrxReportTitle>\n"_s;
    const QImage img = pageImage(preparePdf(report(QString(), bands)), 1);
    ASSERT_FALSE(img.isNull());
    // The dark and light runs across the middle of a symbol.
    const auto row = [&](int top) {
        QString runs;
        for (int x = kMargin; x < kMargin + 600; ++x) runs += dark(img.pixelColor(x, kMargin + top + 20)) ? u'#' : u'.';
        return runs;
    };
    EXPECT_TRUE(row(0).contains(u'#'));
    EXPECT_EQ(row(0), row(60));
    EXPECT_NE(row(0), row(120));
    EXPECT_TRUE(row(180).contains(u'#'));
    EXPECT_EQ(row(180), row(240));
    EXPECT_NE(row(180), row(300));
}

// A memo with SuppressRepeated prints a value only where it differs from the one it printed just
// before on the same page: on a new page the value prints again; its frame prints on every row.
TEST_F(StoredPropertiesTest, SuppressRepeatedLeavesOutAValueRepeatedOnItsPage) {
    auto& rows = data_.add(u"Rows"_s, {{u"N"_s, QMetaType::Int}, {u"G"_s, QMetaType::QString}});
    for (int i = 1; i <= 40; ++i) rows.addRow({i, i <= 20 ? u"Alpha"_s : u"Beta"_s});
    const QString bands = uR"(<TfrxMasterData Name="Data" Height="30" Left="0" Top="0" Width="718" DataSetName="Rows">
  <TfrxMemoView Name="Group" Left="0" Top="5" Width="100" Height="20" SuppressRepeated="True" Frame.Typ="15" Font.Height="-13" Font.Name="Arial" Text="[Rows.&#34;G&#34;]"/>
  <TfrxMemoView Name="Number" Left="200" Top="5" Width="100" Height="20" Font.Height="-13" Font.Name="Arial" Text="n[Rows.&#34;N&#34;]"/>
</TfrxMasterData>
)"_s;
    const QString pdf = preparePdf(report(QString(), bands));
    ASSERT_EQ(pages_, 2);
    const QStringList pages = reporttest::pdfText(pdf).split(u'\f');
    ASSERT_GE(pages.size(), 2);
    EXPECT_EQ(pages[0].count(u"Alpha"_s), 1) << pages[0].toStdString();
    EXPECT_EQ(pages[0].count(u"Beta"_s), 1);
    EXPECT_EQ(pages[1].count(u"Beta"_s), 1) << pages[1].toStdString();
    EXPECT_EQ(pages[1].count(u"Alpha"_s), 0);
    EXPECT_TRUE(pages[0].contains(u"n20"_s) && pages[0].contains(u"n21"_s) && pages[1].contains(u"n40"_s));
    // Beta prints on the first row of its run, next to n21.
    const QList<reporttest::Word> words = reporttest::pageWords(pdf);
    EXPECT_NEAR(reporttest::wordBox(words, u"Beta"_s).top(), reporttest::wordBox(words, u"n21"_s).top(), 2);
    // The frame of a row whose value is left out is still drawn: its left edge at row 2.
    const QImage img = pageImage(pdf, 1);
    EXPECT_TRUE(dark(img.pixelColor(kMargin - 1, kMargin + 30 + 15)) || dark(img.pixelColor(kMargin, kMargin + 30 + 15)));
}

// A 2D bar code keeps the quiet zone it stores (none here: its finder pattern starts at the box's
// corner, where one without the setting has the symbology's own white zone) and its QR error
// correction level (ecH draws other modules than ecL for the same text).
TEST_F(StoredPropertiesTest, TwoDimensionalCodeKeepsItsQuietZoneAndErrorLevel) {
    const auto code = [](const QString& name, int left, const QString& extra) {
        return uR"(<TfrxBarcode2DView Name="%1" Left="%2" Top="0" Width="100" Height="100" BarType="bcCodeQR" ShowText="False" Text="Quiet zone" %3/>
)"_s.arg(name).arg(left).arg(extra);
    };
    const QString bands = u"<TfrxReportTitle Name=\"Title\" Height=\"120\" Left=\"0\" Top=\"0\" Width=\"718\">\n"_s
                          + code(u"NoZone"_s, 0, u"BarProperties.QuietZone=\"0\" BarProperties.ErrorLevels=\"ecL\""_s)
                          + code(u"OwnZone"_s, 200, QString())
                          + code(u"High"_s, 400, u"BarProperties.QuietZone=\"0\" BarProperties.ErrorLevels=\"ecH\""_s)
                          + u"</TfrxReportTitle>\n"_s;
    const QImage img = pageImage(preparePdf(report(QString(), bands)), 1);
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(dark(img.pixelColor(kMargin + 1, kMargin + 1)));
    EXPECT_FALSE(dark(img.pixelColor(kMargin + 200 + 1, kMargin + 1)));
    int differing = 0;
    for (int y = kMargin; y < kMargin + 100; ++y)
        for (int x = 0; x < 100; ++x) differing += dark(img.pixelColor(kMargin + x, y)) != dark(img.pixelColor(kMargin + 400 + x, y)) ? 1 : 0;
    EXPECT_GT(differing, 500);
}

namespace {

// Answers every query with the same two rows of the fields AMOUNT and NAME.
class TwoRowQueries : public reporttest::MemoryProvider {
public:
    std::unique_ptr<ReportDataset> openQuery(const Query&, const QList<BoundParam>&) override {
        auto ds = std::make_unique<MemoryDataset>(QList<FieldInfo>{{u"AMOUNT"_s, QMetaType::Double}, {u"NAME"_s, QMetaType::QString}});
        ds->addRow({12.5, u"Widget"_s});
        ds->addRow({7.25, u"Gadget"_s});
        return ds;
    }
};

}  // namespace

// A query's FieldAliases ("FIELD=Alias" lines) give the names its fields take in expressions:
// the band's memos read AMOUNT as Total, and NAME under its own name.
TEST(StoredProperties, QueryFieldAliasesNameItsFields) {
    ScopedFormatSettings settings(reporttest::testFormatSettings());
    const QByteArray xml = uR"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3">
  <TfrxDataPage Name="Data">
    <TfrxADOQuery Name="Q" UserName="Sales" SQL.Text="select amount, name from sales" FieldAliases.Text="AMOUNT=Total&#13;&#10;NAME=NAME"/>
  </TfrxDataPage>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxMasterData Name="Rows" Height="20" Left="0" Top="0" Width="718" DataSetName="Sales">
      <TfrxMemoView Name="Line" Left="0" Top="0" Width="400" Height="20" Font.Height="-13" Font.Name="Arial" Text="[Sales.&#34;NAME&#34;] costs [Sales.&#34;Total&#34;]"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>
)"_s.toUtf8();
    Layout layout;
    layout.loadFromBytes(xml);
    TwoRowQueries data;
    ReportEngine engine(layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(u'\n').toStdString();
    EXPECT_TRUE(engine.warnings().filter(u"FieldAliases"_s).isEmpty());
    testsupport::TempDir dir;
    const QString pdf = dir.file(u"aliases.pdf"_s);
    writePdf(engine.report(), pdf);
    const QList<reporttest::Word> words = reporttest::pageWords(pdf);
    const QRectF widget = reporttest::wordBox(words, u"Widget"_s), gadget = reporttest::wordBox(words, u"Gadget"_s);
    ASSERT_FALSE(widget.isEmpty());
    ASSERT_FALSE(gadget.isEmpty());
    EXPECT_NEAR(gadget.top() - widget.top(), 20, 2);   // one row of 20 px each
    const QString text = reporttest::pdfText(pdf);
    EXPECT_TRUE(text.contains(u"Widget costs 12.5"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Gadget costs 7.25"_s)) << text.toStdString();
}
