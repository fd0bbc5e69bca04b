// A page's back picture and pictures with a transparent colour: drawn in the PDF (looked at
// through pdftoppm) and carried into the DOCX, XLSX and ODS packages (their image parts
// unzipped), the back picture as the sheets' background.
#include "ExportFixture.h"
#include "PdfTools.h"
#include "ReportTestSupport.h"
#include "budget/RunBudget.h"
#include "engine/ReportEngine.h"
#include "export/DocxExport.h"
#include "export/ExportOptions.h"
#include "export/OdsExport.h"
#include "export/XlsxExport.h"
#include "render/PdfOutput.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QRegularExpression>
#include <QXmlStreamReader>

using namespace rpt;

namespace {

const QColor kGreen(0, 160, 0), kMagenta(255, 0, 255);

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A stored picture's PropData: the class name's length and name, then the PNG file.
QString propData(const QImage& image) {
    const QByteArray cls = QByteArrayLiteral("TPngImage");
    return QString::fromLatin1((char(cls.size()) + cls + png(image)).toHex().toUpper());
}

// The letterhead: plain green. The scissors: a magenta square with a black middle (10..20).
QImage letterhead() {
    QImage img(40, 24, QImage::Format_RGB32);
    img.fill(kGreen);
    return img;
}
// The letterhead with a red top-left quarter (20 x 12).
QImage letterheadWithCorner() {
    QImage img = letterhead();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) img.setPixelColor(x, y, Qt::red);
    return img;
}
QImage scissors() {
    QImage img(30, 30, QImage::Format_RGB32);
    img.fill(kMagenta);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) img.setPixelColor(x, y, Qt::black);
    return img;
}

// A page of 100 x 60 mm (10 mm margins) whose title holds the scissors stretched to 60 x 60 px
// at (20, 10); pageAttrs and pictureAttrs are added to the page and the picture.
QByteArray layoutXml(const QString& pageAttrs, const QString& pictureAttrs) {
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3">
  <TfrxReportPage Name="Page1" PaperWidth="100" PaperHeight="60" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10" %1>
    <TfrxReportTitle Name="Title" Height="80" Left="0" Top="0" Width="302">
      <TfrxPictureView Name="Scissors" Left="20" Top="10" Width="60" Height="60" %2 Picture.PropData="%3"/>
    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>
)").arg(pageAttrs, pictureAttrs, propData(scissors())).toUtf8();
}

QString backPicture(const QImage& image = letterhead()) { return QStringLiteral(R"(BackPicture.PropData="%1")").arg(propData(image)); }
const QString kTransparent = QStringLiteral(R"(Transparent="True" TransparentColor="16711935")");

PreparedReport prepared(const QByteArray& xml, QStringList* warnings = nullptr) {
    Layout layout;
    layout.loadFromBytes(xml);
    reporttest::MemoryProvider data;
    ReportEngine engine(layout, data);
    if (!engine.prepare()) throw Exception(engine.errors().join(u'\n'));
    if (warnings) *warnings = engine.warnings();
    return engine.report();
}

bool near(QColor got, QColor want) {
    return qAbs(got.red() - want.red()) < 40 && qAbs(got.green() - want.green()) < 40 && qAbs(got.blue() - want.blue()) < 40;
}

ExportOptions into(const testsupport::TempDir& dir, const QString& name) {
    ExportOptions o;
    o.fileName = name;
    o.defaultPath = dir.path();
    return o;
}

}  // namespace

TEST(PicturesTest, BackPictureAndTransparentColourInThePdf) {
    // Layout pixels from the paper's corner: the corner of the paper (in the margin), the
    // scissors' magenta edge and their black middle.
    const QPoint corner(3, 3), edge(38 + 25, 38 + 15), middle(38 + 50, 38 + 40);
    const struct Case {
        const char* name;
        QString pageAttrs, pictureAttrs;
        QColor corner, edge;
    } cases[] = {
        {"a letterhead under a transparent picture", backPicture(), kTransparent, kGreen, kGreen},
        {"a letterhead under an opaque picture", backPicture(), QString(), kGreen, kMagenta},
        {"a transparent picture on the paper", QString(), kTransparent, Qt::white, Qt::white},
        {"a key colour the picture does not hold", QString(), QStringLiteral(R"(Transparent="True")"), Qt::white, kMagenta},
        {"a back picture that is not printed", backPicture() + QStringLiteral(R"( BackPicturePrintable="False")"), QString(),
         Qt::white, kMagenta},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList warnings;
        const PreparedReport report = prepared(layoutXml(c.pageAttrs, c.pictureAttrs), &warnings);
        EXPECT_TRUE(warnings.filter(QStringLiteral("not applied")).isEmpty()) << warnings.join(u'\n').toStdString();
        const QString pdf = dir.file(QStringLiteral("page.pdf"));
        writePdf(report, pdf);
        const QString base = dir.file(QStringLiteral("page"));
        reporttest::runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"),
                                                         QStringLiteral("-singlefile"), pdf, base});
        const QImage page(base + QStringLiteral(".png"));
        ASSERT_FALSE(page.isNull());
        for (const auto& [at, want] : {std::pair{corner, c.corner}, std::pair{edge, c.edge}, std::pair{middle, QColor(Qt::black)}})
            EXPECT_TRUE(near(page.pixelColor(at), want)) << at.x() << "," << at.y() << " is " << page.pixelColor(at).name().toStdString()
                                                         << ", expected " << want.name().toStdString();
    }
}

// The scissors' PNG keeps its transparent colour as alpha in the packages; the letterhead is a
// picture of the DOCX (behind the text) and the sheets' background.
TEST(PicturesTest, PackagesCarryTheAlphaAndTheBackPicture) {
    const PreparedReport report = prepared(layoutXml(backPicture(), kTransparent));
    testsupport::TempDir dir;
    const struct Case {
        const char* file;
        void (*write)(const PreparedReport&, const ExportOptions&);
        const char* media;
        bool letterhead;
    } cases[] = {
        {"bill.docx", [](const PreparedReport& r, const ExportOptions& o) { exportDocx(r, o); }, "word/media/", true},
        {"bill.xlsx", [](const PreparedReport& r, const ExportOptions& o) { exportXlsx(r, o); }, "xl/media/", true},
        {"bill.ods", [](const PreparedReport& r, const ExportOptions& o) { exportOds(r, o); }, "Pictures/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = dir.file(QString::fromLatin1(c.file));
        c.write(report, into(dir, QString::fromLatin1(c.file)));
        bool keyed = false, green = false;
        for (const QString& entry : reporttest::zipEntries(file)) {
            if (!entry.startsWith(QLatin1String(c.media))) continue;
            const QImage image = QImage::fromData(reporttest::zipEntry(file, entry));
            ASSERT_FALSE(image.isNull()) << entry.toStdString();
            const QPoint mid(image.width() / 2, image.height() / 2);
            if (image.hasAlphaChannel() && image.pixelColor(0, 0).alpha() == 0 && image.pixelColor(mid) == QColor(Qt::black)) keyed = true;
            if (image.pixelColor(0, 0) == kGreen && image.pixelColor(mid) == kGreen) green = true;
        }
        EXPECT_TRUE(keyed);
        EXPECT_EQ(green, c.letterhead);
    }
}

namespace {

// XLSX: the media part the sheet names as its background picture (`<picture r:id>` resolved
// through the sheet's relationships), or empty.
QString xlsxBackground(const QString& file) {
    const QByteArray sheet = reporttest::zipEntry(file, QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_EQ(reporttest::xmlProblems(sheet), QString());
    const QString id = QRegularExpression(QStringLiteral("<picture r:id=\"([^\"]+)\"/>")).match(QString::fromUtf8(sheet)).captured(1);
    if (id.isEmpty()) return {};
    const QByteArray rels = reporttest::zipEntry(file, QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"));
    EXPECT_EQ(reporttest::xmlProblems(rels), QString());
    QXmlStreamReader r(rels);
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement() || r.name() != u"Relationship" || r.attributes().value(QLatin1String("Id")) != id) continue;
        EXPECT_TRUE(r.attributes().value(QLatin1String("Type")).endsWith(QLatin1String("/relationships/image")));
        const QString target = r.attributes().value(QLatin1String("Target")).toString();
        return target.startsWith(QLatin1String("../")) ? QStringLiteral("xl/") + target.mid(3) : target;
    }
    ADD_FAILURE() << "no relationship " << id.toStdString();
    return {};
}

// ODS: the picture of the default page style's background (the page style every table prints
// with), tiled, or empty; the manifest lists it as a PNG.
QString odsBackground(const QString& file) {
    const QByteArray styles = reporttest::zipEntry(file, QStringLiteral("styles.xml"));
    EXPECT_EQ(reporttest::xmlProblems(styles), QString());
    std::map<QString, QString> layoutPicture;
    QString layout, defaultLayout, repeat;
    QXmlStreamReader r(styles);
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        const QXmlStreamAttributes a = r.attributes();
        if (r.name() == u"page-layout") layout = a.value(QLatin1String("style:name")).toString();
        else if (r.name() == u"background-image" && !layout.isEmpty()) {
            layoutPicture[layout] = a.value(QLatin1String("xlink:href")).toString();
            repeat = a.value(QLatin1String("style:repeat")).toString();
        } else if (r.name() == u"master-page" && a.value(QLatin1String("style:name")) == u"Default")
            defaultLayout = a.value(QLatin1String("style:page-layout-name")).toString();
    }
    if (!layoutPicture.count(defaultLayout)) return {};
    EXPECT_EQ(repeat, QStringLiteral("repeat"));
    const QString href = layoutPicture[defaultLayout];
    EXPECT_TRUE(reporttest::zipEntry(file, QStringLiteral("META-INF/manifest.xml"))
                    .contains("manifest:full-path=\"" + href.toUtf8() + "\" manifest:media-type=\"image/png\""));
    return href;
}

}  // namespace

// The sheets show the page's back picture behind their cells: the sheet's background picture
// (XLSX), the default page style's background (ODS), the letterhead at the size of its paper
// (100 x 60 mm at 96 dpi) so that a reader's tiles are a report page apart, rolled round by
// where the sheet's corner lies on the page (the scissors' corner, 58 x 48 px: the 10 mm margins
// and the picture's place), so that the texts lie on what the page shows under them. A page
// without one, or whose back picture is not printed, writes no background and no further part.
TEST(PicturesTest, SpreadsheetsHoldTheBackPictureAsTheirBackground) {
    const struct Format {
        const char* file;
        void (*write)(const PreparedReport&, const ExportOptions&);
        QString (*background)(const QString&);
    } formats[] = {
        {"bill.xlsx", [](const PreparedReport& r, const ExportOptions& o) { exportXlsx(r, o); }, xlsxBackground},
        {"bill.ods", [](const PreparedReport& r, const ExportOptions& o) { exportOds(r, o); }, odsBackground},
    };
    const struct Case {
        const char* name;
        QString pageAttrs;
        bool background;
    } cases[] = {
        {"a letterhead", backPicture(letterheadWithCorner()), true},
        {"no back picture", QString(), false},
        {"a back picture that is not printed", backPicture() + QStringLiteral(R"( BackPicturePrintable="False")"), false},
    };
    for (const Case& c : cases) {
        const PreparedReport report = prepared(layoutXml(c.pageAttrs, QString()));
        for (const Format& f : formats) {
            SCOPED_TRACE(std::string(c.name) + " in " + f.file);
            testsupport::TempDir dir;
            const QString file = dir.file(QString::fromLatin1(f.file));
            f.write(report, into(dir, QString::fromLatin1(f.file)));
            const QString background = f.background(file);
            // The scissors, and the background where there is one.
            const QStringList pictures = reporttest::zipEntries(file).filter(QRegularExpression(QStringLiteral("\\.png$")));
            EXPECT_EQ(pictures.size(), c.background ? 2 : 1) << pictures.join(u' ').toStdString();
            if (!c.background) {
                EXPECT_EQ(background, QString());
                continue;
            }
            ASSERT_TRUE(pictures.contains(background)) << background.toStdString();
            const QImage image = QImage::fromData(reporttest::zipEntry(file, background));
            EXPECT_EQ(image.size(), QSize(378, 227));
            EXPECT_EQ(image.dotsPerMeterX(), 3780);
            EXPECT_EQ(image.dotsPerMeterY(), 3780);
            // The red quarter ends at 189 x 113 on the paper.
            const struct { QPoint at; QColor color; } looks[] = {
                {QPoint(0, 0), Qt::red},          // the paper's (58, 48)
                {QPoint(100, 40), Qt::red},       // (158, 88)
                {QPoint(150, 90), kGreen},        // (208, 138)
                {QPoint(310, 170), kGreen},       // (368, 218)
                {QPoint(340, 200), Qt::red},      // (20, 21): past the paper's corner, the next tile's
                {QPoint(377, 226), Qt::red},      // (57, 47)
            };
            for (const auto& [at, color] : looks) EXPECT_EQ(image.pixelColor(at), color) << at.x() << "," << at.y();
        }
    }
}

// A sheet's background is the page's back picture at the size of its paper: of a page 5080 mm
// a side that would take some 3 GB, which the run's budget refuses with its error, naming it.
TEST(PicturesTest, ASheetsBackgroundIsTakenWithinTheRunsBudget) {
    QByteArray xml = layoutXml(backPicture(), QString());
    xml.replace(R"(PaperWidth="100" PaperHeight="60")", R"(PaperWidth="5080" PaperHeight="5080")");
    const PreparedReport report = prepared(xml);
    testsupport::TempDir dir;
    RunBudget::Scope budget(RunBudget::Limits{});
    try {
        exportXlsx(report, into(dir, QStringLiteral("huge.xlsx")));
        ADD_FAILURE() << "the export took the background";
    } catch (const ERunBudget& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("the back picture of a sheet"))) << e.what();
    }
}

// A script gives one picture object another's picture (Picture.Assign, as a bank slip copies its
// logo to its other parts): the picture the other's layout stores, as what a script's
// LoadFromFile would have read is not read. Assign(nil) takes it away; anything but a picture
// object's Picture ends the run naming the object.
TEST(PicturesTest, PictureAssignGivesTheOtherObjectsPicture) {
    const struct {
        const char* name;
        const char* statement;
        int pictures;           // picture items printed; -1: the run ends with an error
    } cases[] = {
        {"copied", "Copy.Picture.LoadFromFile('logo.bmp'); Copy.Picture.Assign(Scissors.Picture);", 2},
        {"taken away", "Scissors.Picture.Assign(nil);", 0},
        {"not a picture", "Copy.Picture.Assign(Title.Picture);", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString script = QStringLiteral("procedure T(Sender: TfrxComponent);\nbegin\n  %1\nend;\nbegin end.").arg(QLatin1String(c.statement));
        const QByteArray xml = QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ScriptLanguage="PascalScript" ScriptText.Text="%1">
  <TfrxReportPage Name="Page1" PaperWidth="100" PaperHeight="60" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxReportTitle Name="Title" Height="80" Left="0" Top="0" Width="302" OnBeforePrint="T">
      <TfrxPictureView Name="Scissors" Left="20" Top="10" Width="60" Height="60" Picture.PropData="%2"/>
      <TfrxPictureView Name="Copy" Left="100" Top="10" Width="30" Height="30"/>
    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>
)").arg(reporttest::attrText(script), propData(scissors())).toUtf8();
        if (c.pictures < 0) {
            EXPECT_THROW(prepared(xml), Exception);
            continue;
        }
        const PreparedReport r = prepared(xml);
        ASSERT_EQ(r.pages.size(), 1u);
        std::vector<QImage> images;
        for (const PageItem& item : r.pages[0].items)
            if (const auto* p = std::get_if<PictureItem>(&item)) images.push_back(p->image);
        ASSERT_EQ(int(images.size()), c.pictures);
        for (const QImage& image : images) EXPECT_TRUE(near(image.pixelColor(15, 15), Qt::black) && near(image.pixelColor(2, 2), kMagenta));
    }
}
