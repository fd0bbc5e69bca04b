// Pictures in every stored form and from a BLOB field of PostgreSQL, two-dimensional bar codes
// read back from the PDF, the text of linear bar codes inside their object, and subreports
// placed in their parent band.
#include "ExprTestContext.h"
#include "HeapGrowth.h"
#include "PdfTools.h"
#include "ReportDbTest.h"
#include "ReportTestSupport.h"
#include "EnhancedMetafiles.h"
#include "WindowsMetafiles.h"
#include "engine/EnhancedMetafile.h"
#include "engine/ReportEngine.h"
#include "engine/WindowsMetafile.h"
#include "pages/TextLayout.h"
#include "render/PdfOutput.h"
#include <QBuffer>
#include <QImageWriter>
#include <QRawFont>
#include <QRegularExpression>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace rpt;

namespace {

std::unique_ptr<Layout> layoutFrom(const QString& xml) {
    auto l = std::make_unique<Layout>();
    l->loadFromBytes(xml.toUtf8());
    return l;
}

QString page(const QString& bands, const QString& more = {}) {
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3" ScriptLanguage="PascalScript" ScriptText.Text="begin&#13;&#10;end.">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
%1
  </TfrxReportPage>%2
</TfrxReport>
)").arg(bands, more);
}

// A 40 x 20 picture: red left half, blue right half.
QImage sample() {
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) img.setPixel(x, y, qRgb(255, 0, 0));
    return img;
}

QByteArray encoded(const char* format) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, format);
    EXPECT_TRUE(w.write(sample())) << format;
    return bytes;
}

// The sample as a GIF (the toolkit writes none): a two-colour table and each pixel an LZW literal,
// with a clear code before every second one so that the codes stay three bits wide.
QByteArray gif() {
    const QImage img = sample();
    QByteArray g("GIF89a");
    auto u16 = [&](int v) {
        g.append(char(v & 0xFF));
        g.append(char(v >> 8));
    };
    u16(img.width());
    u16(img.height());
    g.append("\x80\x00\x00", 3);             // a global table of two colours
    g.append("\xFF\x00\x00\x00\x00\xFF", 6);   // red, blue
    g.append(',');
    u16(0);
    u16(0);
    u16(img.width());
    u16(img.height());
    g.append('\0');
    g.append('\2');   // minimum code size: clear = 4, end = 5
    QByteArray data;
    quint32 acc = 0;
    int bits = 0;
    auto put = [&](int code) {
        acc |= quint32(code) << bits;
        for (bits += 3; bits >= 8; bits -= 8, acc >>= 8) data.append(char(acc & 0xFF));
    };
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x, ++n) {
            if (n % 2 == 0) put(4);
            put(qBlue(img.pixel(x, y)) > 128 ? 1 : 0);
        }
    put(5);
    if (bits > 0) data.append(char(acc & 0xFF));
    for (qsizetype i = 0; i < data.size(); i += 255) {
        const QByteArray chunk = data.mid(i, 255);
        g.append(char(chunk.size()));
        g.append(chunk);
    }
    g.append('\0');
    g.append(';');
    return g;
}

void putU32(QByteArray& b, quint32 v) {
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

// An enhanced metafile drawing one red rectangle over 40 x 20 device units.
QByteArray metafile() {
    QByteArray body;
    // EMR_CREATEBRUSHINDIRECT (object 1: solid red), EMR_SELECTOBJECT 1, EMR_RECTANGLE.
    for (quint32 v : {39u, 24u, 1u, 0u, 0x0000FFu, 0u}) putU32(body, v);
    for (quint32 v : {37u, 12u, 1u}) putU32(body, v);
    for (quint32 v : {43u, 24u, 0u, 0u, 39u, 19u}) putU32(body, v);
    QByteArray eof;
    for (quint32 v : {14u, 20u, 0u, 16u, 20u}) putU32(eof, v);
    QByteArray head;
    const quint32 total = 88 + quint32(body.size() + eof.size());
    for (quint32 v : {1u, 88u, 0u, 0u, 39u, 19u, 0u, 0u, 1058u, 529u, 0x464D4520u, 0x10000u, total, 5u}) putU32(head, v);
    head.append("\x02\x00\x00\x00", 4);   // two handles, reserved
    for (quint32 v : {0u, 0u, 0u, 1024u, 768u, 320u, 240u}) putU32(head, v);
    return head + body + eof;
}

using wmftest::windowsMetafile;
using wmftest::putU16;
using wmftest::wmfRecord;

QByteArray classFirst(const char* graphicClass, const QByteArray& data, bool sizePrefix) {
    QByteArray raw;
    raw.append(char(qstrlen(graphicClass)));
    raw.append(graphicClass);
    if (sizePrefix) putU32(raw, quint32(data.size()));
    return raw + data;
}

QByteArray propertyFirst(const QByteArray& classFirstBlob) {
    QByteArray raw("\x04" "Data\x0A", 6);
    putU32(raw, quint32(classFirstBlob.size()));
    return raw + classFirstBlob;
}

QString pictureView(const QString& name, double left, const QByteArray& stored) {
    return QStringLiteral(R"(<TfrxPictureView Name="%1" Left="%2" Top="0" Width="80" Height="40" Picture.PropData="%3"/>)")
        .arg(name).arg(left).arg(QString::fromLatin1(stored.toHex().toUpper()));
}

// A layout whose title band holds a picture view for each name and stored picture, left to right.
std::unique_ptr<Layout> pictureLayout(const std::vector<std::pair<QString, QByteArray>>& views) {
    QString xml;
    double left = 0;
    for (const auto& [name, stored] : views) {
        xml += pictureView(name, left, stored);
        left += 100;
    }
    return layoutFrom(page(QStringLiteral(R"(<TfrxReportTitle Name="Title" Height="60" Left="0" Top="20" Width="700">%1</TfrxReportTitle>)").arg(xml)));
}

std::vector<const PictureItem*> pictures(const PreparedReport& r) {
    std::vector<const PictureItem*> out;
    for (const PreparedPage& p : r.pages)
        for (const PageItem& item : p.items)
            if (const auto* pic = std::get_if<PictureItem>(&item)) out.push_back(pic);
    return out;
}

// The images of the PDF, their transparency masks not counted.
int pdfImageCount(const QString& file) {
    const QString list = reporttest::runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file}).out;
    int images = 0;
    for (const QString& line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        images += line.simplified().section(QLatin1Char(' '), 2, 2) == QLatin1String("image");
    return images;
}

}  // namespace

TEST(LayoutObjects, PicturesInEveryStoredForm) {
    const struct { const char* name; QByteArray stored; bool redLeft; } cases[] = {
        {"PngClassFirst", classFirst("TPngImage", encoded("png"), false), true},
        {"PngPropertyFirst", propertyFirst(classFirst("TPngImage", encoded("png"), false)), true},
        {"Jpeg", classFirst("TJPEGImage", encoded("jpeg"), true), true},
        {"Bitmap", classFirst("TBitmap", encoded("bmp"), true), true},
        {"Gif", propertyFirst(classFirst("TGIFImage", gif(), false)), true},
        {"Metafile", classFirst("TMetafile", metafile(), false), false},
        {"WindowsMetafile", classFirst("TMetafile", windowsMetafile(), false), true},
        // Drawn in parts of a few hundred records: the left half red 600 times over, then the
        // right half blue.
        {"WindowsMetafileOfParts",
         classFirst("TMetafile",
                    windowsMetafile(wmfRecord(0x012D, {1}) + wmfRecord(0x041B, {20, 20, 0, 0}).repeated(600) + wmfRecord(0x012D, {2})
                                    + wmfRecord(0x041B, {20, 40, 0, 20})),
                    false),
         true},
    };
    std::vector<std::pair<QString, QByteArray>> views;
    for (const auto& c : cases) views.emplace_back(QString::fromLatin1(c.name), c.stored);
    auto layout = pictureLayout(views);
    reporttest::MemoryProvider data;
    ReportEngine engine(*layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    const auto pics = pictures(engine.report());
    ASSERT_EQ(pics.size(), std::size(cases));
    for (size_t i = 0; i < pics.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QImage& img = pics[i]->image;
        ASSERT_FALSE(img.isNull());
        const QColor left = img.pixelColor(img.width() / 8, img.height() / 2);
        EXPECT_GT(left.red(), 200);
        EXPECT_LT(left.blue(), 60);
        if (cases[i].redLeft) {
            EXPECT_EQ(img.size(), QSize(40, 20));
            EXPECT_GT(img.pixelColor(img.width() * 7 / 8, img.height() / 2).blue(), 200);
        }
        EXPECT_TRUE(engine.wasDrawn(layout->findObject(QString::fromLatin1(cases[i].name))));
    }
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("pictures.pdf"));
    writePdf(engine.report(), file);
    EXPECT_EQ(pdfImageCount(file), int(std::size(cases)));
}

// A stored picture the engine cannot read (corrupt data, a bitmap whose declared size is far too
// large, a graphic class it does not know) leaves its place empty with its reason and one warning
// each; a picture view with no picture stored is no warning.
TEST(LayoutObjects, UnreadablePictureHasItsReasonAndAWarning) {
    QByteArray huge("BM");   // a bitmap header declaring 100,000 x 100,000 pixels of 24 bits
    putU32(huge, 54);
    putU32(huge, 0);
    putU32(huge, 54);
    for (quint32 v : {40u, 100000u, 100000u}) putU32(huge, v);
    huge += QByteArray("\x01\x00\x18\x00", 4);
    huge += QByteArray(24, '\0');
    const struct {
        const char* name;
        QByteArray stored;
        const char* reason;
    } cases[] = {{"Corrupt", classFirst("TPngImage", "not a picture", false), "TPngImage"},
                 {"TooLarge", classFirst("TBitmap", huge, true), "TBitmap"},
                 {"Unknown", classFirst("TFancyImage", QByteArray(64, 'q'), false), "TFancyImage"}};
    QString views = QStringLiteral(R"(<TfrxPictureView Name="Empty" Left="300" Top="0" Width="80" Height="40"/>)");
    for (size_t i = 0; i < std::size(cases); ++i) views += pictureView(QString::fromLatin1(cases[i].name), double(i) * 100, cases[i].stored);
    auto layout = layoutFrom(page(QStringLiteral(R"(<TfrxReportTitle Name="Title" Height="60" Left="0" Top="20" Width="700">%1</TfrxReportTitle>)").arg(views)));
    reporttest::MemoryProvider data;
    ReportEngine engine(*layout, data);
    ASSERT_TRUE(engine.prepare());
    EXPECT_TRUE(engine.errors().isEmpty()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(engine.warnings().size(), qsizetype(std::size(cases))) << engine.warnings().join(QLatin1Char('\n')).toStdString();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(engine.notDrawnReason(layout->findObject(QString::fromLatin1(cases[i].name))).contains(QLatin1String(cases[i].reason)));
        const QString warning = engine.warnings()[qsizetype(i)];
        EXPECT_TRUE(warning.startsWith(QStringLiteral("%1: the picture cannot be read and is left out: ").arg(QLatin1String(cases[i].name))))
            << warning.toStdString();
        EXPECT_TRUE(warning.contains(QLatin1String(cases[i].reason))) << warning.toStdString();
    }
    EXPECT_TRUE(engine.notDrawnReason(layout->findObject(QStringLiteral("Empty"))).contains(QStringLiteral("no picture")));
}

namespace {

QByteArray withU32(QByteArray b, qsizetype at, quint32 v) {
    qToLittleEndian(v, b.data() + at);
    return b;
}

// The metafile above with the header's file size set to its length.
QByteArray sized(const QByteArray& emf) { return withU32(emf, 48, quint32(emf.size())); }

// A record of the given type: its size, then the fields.
QByteArray record(quint32 type, std::initializer_list<quint32> fields) {
    QByteArray r;
    putU32(r, type);
    putU32(r, quint32(8 + 4 * fields.size()));
    for (quint32 v : fields) putU32(r, v);
    return r;
}

}  // namespace

// Metafiles whose sizes and offsets point outside their data are refused before the converter
// reads them, with a warning (run under the address sanitizer, a read past the data would stop
// the test); a frame at the ends of the 32-bit range draws at the default size.
TEST(LayoutObjects, HostileMetafilesAreRefusedWithAWarning) {
    const QByteArray good = metafile();
    const qsizetype eofAt = good.size() - 20, bodyAt = 88;
    const QByteArray eof = good.mid(eofAt);
    // A header grown to 108 bytes, with room for the pixel format's fields.
    const QByteArray longHeader = sized(withU32(good.left(88), 4, 108) + QByteArray(20, '\0') + good.mid(88));
    const struct { const char* name; QByteArray emf; const char* refused; } cases[] = {
        // Header and one end-of-file record in 125 bytes, the description said to lie beyond them.
        {"DescriptionPastTheData", withU32(withU32(sized(good.left(88) + eof + QByteArray(17, 'x')), 60, 40), 64, 120), "description"},
        {"DescriptionLengthWraps", withU32(withU32(good, 60, 0x80000000u), 64, 88), "description"},
        {"HeaderPastTheData", withU32(good, 4, 0xFFFFFFF8u), "header record"},
        {"FileSizePastTheData", withU32(good, 48, quint32(good.size() + 4)), "size"},
        {"RecordPastTheData", withU32(good, bodyAt + 4, 0x7FFFFFF0u), "record at byte 88"},
        {"RecordSizeWraps", withU32(good, bodyAt + 4, 0xFFFFFFFCu), "record at byte 88"},
        {"EmptyRecord", withU32(good, bodyAt + 4, 0), "record at byte 88"},
        {"UnalignedRecord", withU32(good, bodyAt + 4, 23), "record at byte 88"},
        {"NoEndOfFile", sized(good.left(eofAt)), "end-of-file"},
        {"CutInARecordHeader", sized(good.left(eofAt + 4)), "end-of-file"},
        {"SecondHeader", sized(good.left(eofAt) + good.left(88) + eof), "second header"},
        {"PixelFormatOutsideTheHeader", withU32(withU32(longHeader, 88, 40), 92, 16), "pixel format"},
        // Sound records, but a polygon whose point count runs past its record: the converter
        // itself refuses it, and the reason has no detail ("" below).
        {"PolygonCountPastItsRecord", sized(good.left(eofAt) + record(86, {0, 0, 10, 10, 0x10000000u, 0x00050005u}) + eof), ""},
        // Text records whose fixed fields, characters or spacing lie past the record: the
        // converter would draw them from beyond it.
        {"TextRecordTooShort", sized(good.left(eofAt) + record(83, {0, 0, 0, 0}) + eof), "text record at byte"},
        {"TextCharactersPastItsRecord",
         sized(good.left(eofAt) + record(84, {0, 0, 10, 10, 1, 0, 0, 0, 0, 1000, 76, 0, 0, 0, 10, 10, 0}) + eof), "text record at byte"},
        {"TextSpacingPastItsRecord",
         sized(good.left(eofAt) + record(84, {0, 0, 10, 10, 1, 0, 0, 0, 0, 2, 76, 0, 0, 0, 10, 10, 200, 0x00420041u}) + eof),
         "text record at byte"},
        {"SmallTextPastItsRecord", sized(good.left(eofAt) + record(108, {0, 0, 500, 0x100, 1, 0, 0}) + eof), "text record at byte"},
        {"FrameAtTheEndsOfTheRange", withU32(withU32(withU32(withU32(good, 24, 0x80000000u), 28, 0x80000000u), 32, 0x7FFFFFFFu), 36, 0x7FFFFFFFu), nullptr},
    };
    std::vector<std::pair<QString, QByteArray>> views;
    for (const auto& c : cases) views.emplace_back(QString::fromLatin1(c.name), classFirst("TMetafile", c.emf, false));
    auto layout = pictureLayout(views);
    reporttest::MemoryProvider data;
    ReportEngine engine(*layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    const auto pics = pictures(engine.report());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Component* object = layout->findObject(QString::fromLatin1(c.name));
        const QStringList warnings = engine.warnings().filter(QStringLiteral("%1:").arg(QString::fromLatin1(c.name)));
        if (!c.refused) {
            EXPECT_TRUE(engine.wasDrawn(object));
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        EXPECT_FALSE(engine.wasDrawn(object));
        const QString reason = engine.notDrawnReason(object);
        if (*c.refused)
            EXPECT_TRUE(reason.startsWith(QStringLiteral("the metafile cannot be read: ")) && reason.contains(QLatin1String(c.refused)))
                << reason.toStdString();
        else
            EXPECT_EQ(reason, QStringLiteral("the metafile cannot be read"));
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].endsWith(reason)) << warnings[0].toStdString();
    }
    // Drawn at the default size (400 x 300), fitted into its box of 80 x 40 at print resolution.
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0]->image.size(), QSize(166, 125));
}

namespace {

// A metafile of 600 x 40 units drawing `text` in black at (4, 4) in a font 24 units high, through
// a TEXTOUT record or, with `extended`, an EXTTEXTOUT one.
QByteArray textMetafile(const QByteArray& text, bool extended) {
    QByteArray padded = text;
    if (padded.size() % 2) padded.append('\0');
    QByteArray record;
    putU32(record, quint32(3 + (extended ? 4 : 3) + padded.size() / 2));
    if (extended) {
        putU16(record, 0x0A32);
        for (quint16 v : {quint16(4), quint16(4), quint16(text.size()), quint16(0)}) putU16(record, v);
        record += padded;
    } else {
        putU16(record, 0x0521);
        putU16(record, quint16(text.size()));
        record += padded;
        putU16(record, 4);
        putU16(record, 4);
    }
    const QByteArray font = wmfRecord(0x02FB, {quint16(-24), 0, 0, 0, 400, 0, 0, 0, 0, 0x7241, 0x6169, 0x006C});   // "Arial"
    const QByteArray records = wmfRecord(0x020B, {0, 0}) + wmfRecord(0x020C, {40, 600}) + wmfRecord(0x0102, {1})   // transparent
                               + font + wmfRecord(0x012D, {0}) + record;
    return wmftest::placeableMetafile(records, 600, 40);
}

// The pixels a text metafile inks.
qint64 inkOf(const QByteArray& wmf) {
    QString error;
    const QImage image = windowsMetafileImage(wmf, QSize(600, 40), QSize(600, 40), QRect(0, 0, 600, 40), QStringLiteral("Text"), error);
    EXPECT_FALSE(image.isNull()) << error.toStdString();
    qint64 ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ink += qAlpha(image.pixel(x, y)) > 100;
    return ink;
}

}  // namespace

// A metafile's text is drawn as stored whatever it holds, alone and inside rich text: libwmf's
// SVG writer must print it as an argument of its printf, never as the format, where "%s" or "%n"
// would read or write through arguments that are not there. As much ink as its characters drawn
// one at a time: a "%%" is two percent signs, a "%x" no number from elsewhere.
TEST(LayoutObjects, WindowsMetafileTextHoldingPercentSignsIsDrawnAsStored) {
    const QByteArray texts[] = {"50%", "%%", "%s%s%s%n", "%x%x%x%x%x%x%x%x", "%999999999d%n", "a %-5.2f b %"};
    QString views;
    QStringList names;   // a picture and a rich text of each metafile
    for (const QByteArray& text : texts) {
        for (const bool extended : {false, true}) {
            SCOPED_TRACE(text.toStdString() + (extended ? " (extended)" : ""));
            const QByteArray wmf = textMetafile(text, extended);
            qint64 apart = 0;
            for (const char c : text) apart += inkOf(textMetafile(QByteArray(1, c), extended));
            const qint64 whole = inkOf(wmf);
            EXPECT_GT(apart, 0);
            EXPECT_NEAR(double(whole), double(apart), double(apart) * 0.1);
            const int i = int(names.size()) / 2;
            names << QStringLiteral("Text%1").arg(i) << QStringLiteral("Rich%1").arg(i);
            views += QStringLiteral(R"(<TfrxPictureView Name="%1" Left="%2" Top="%3" Width="80" Height="40" Picture.PropData="%4"/>)")
                         .arg(names[2 * i])
                         .arg(i % 6 * 100)
                         .arg(i / 6 * 50)
                         .arg(QString::fromLatin1(classFirst("TMetafile", wmf, false).toHex().toUpper()));
            views += QStringLiteral(R"(<TfrxRichView Name="%1" Left="0" Top="%2" Width="400" Height="30" PropData="%3"/>)")
                         .arg(names[2 * i + 1])
                         .arg(100 + i * 35)
                         .arg(QString::fromLatin1(wmftest::richPropData(wmftest::rtfWithMetafile(wmf))));
        }
    }
    auto layout = layoutFrom(page(QStringLiteral(R"(<TfrxReportTitle Name="Title" Height="550" Left="0" Top="20" Width="700">%1</TfrxReportTitle>)").arg(views)));
    reporttest::MemoryProvider data;
    ReportEngine engine(*layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(engine.warnings().isEmpty()) << engine.warnings().join(QLatin1Char('\n')).toStdString();
    for (const QString& name : names) EXPECT_TRUE(engine.wasDrawn(layout->findObject(name))) << name.toStdString();
}

namespace {

// The pixels an image inks, and those of them that are red.
struct Ink {
    qint64 all = 0, red = 0;
};

Ink inkOfImage(const QImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            ink.all += qAlpha(p) > 100;
            ink.red += qAlpha(p) > 100 && qRed(p) > 200 && qGreen(p) < 80;
        }
    return ink;
}

// An enhanced metafile of 600 x 40 units drawing `text` in black at (4, 4) in DejaVu Sans 24
// units high, and the image it draws at its size.
QByteArray textEnhancedMetafile(const QString& text, quint32 options = 0) {
    return emftest::enhancedMetafile(emftest::font(1, QStringLiteral("DejaVu Sans"), 24) + emftest::text(4, 4, text, options), 600, 40);
}

// The same text given as the glyph indices of DejaVu Sans.
QByteArray glyphEnhancedMetafile(const QString& text) {
    const QRawFont raw = QRawFont::fromFont(QFont(QStringLiteral("DejaVu Sans")));
    EXPECT_TRUE(raw.isValid());
    QString glyphs;
    for (const quint32 g : raw.glyphIndexesForString(text)) glyphs += QChar(char16_t(g));
    return textEnhancedMetafile(glyphs, 0x10);
}

QImage enhancedImage(const QByteArray& emf) {
    QString error;
    const QImage image = enhancedMetafileImage(emf, QSize(600, 40), QRect(0, 0, 600, 40), QStringLiteral("Text"), error);
    EXPECT_FALSE(image.isNull()) << error.toStdString();
    return image;
}

}  // namespace

// A metafile's text is drawn as the text it is whatever characters markup gives a meaning it
// holds, in both formats: each is drawn with as much ink as its characters drawn one at a time,
// and an enhanced metafile's text given as glyph indices as the same text given as characters.
// libwmf wrote "&" and "<" into the SVG as they are, so that it could not be read and the
// picture was lost ("R&D" in a logo); libemf2svg wrote "]]>" as it is inside CDATA, so that what
// followed it was read as SVG: here a red rectangle over the whole picture, which must not be
// drawn.
TEST(LayoutObjects, MetafileTextHoldingMarkupIsDrawnAsTheText) {
    const QByteArray texts[] = {"R&D", "a<b", "x > y", "]]>", "&amp; <![CDATA[ ]]> &#60;"};
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        for (const bool extended : {false, true}) {
            qint64 apart = 0;
            for (const char c : text) apart += inkOf(textMetafile(QByteArray(1, c), extended));
            EXPECT_GT(apart, 0);
            EXPECT_NEAR(double(inkOf(textMetafile(text, extended))), double(apart), double(apart) * 0.1) << (extended ? "extended" : "");
        }
        qint64 apart = 0;
        for (const char c : text) apart += inkOfImage(enhancedImage(textEnhancedMetafile(QString(QLatin1Char(c))))).all;
        EXPECT_GT(apart, 0);
        const qint64 whole = inkOfImage(enhancedImage(textEnhancedMetafile(QString::fromLatin1(text)))).all;
        EXPECT_NEAR(double(whole), double(apart), double(apart) * 0.1);
        EXPECT_EQ(inkOfImage(enhancedImage(glyphEnhancedMetafile(QString::fromLatin1(text)))).all, whole);
    }
    const QString markup = QStringLiteral("R&D]]><rect x=\"0\" y=\"0\" width=\"1000\" height=\"1000\" fill=\"red\"/><![CDATA[");
    for (const QByteArray& emf : {textEnhancedMetafile(markup), glyphEnhancedMetafile(markup)}) {
        const Ink injected = inkOfImage(enhancedImage(emf));
        EXPECT_GT(injected.all, 0);
        EXPECT_EQ(injected.red, 0);
    }
    // The same metafiles as pictures and in rich text print, without a warning.
    QString views;
    QStringList names;
    int i = 0;
    for (const QByteArray& stored : {classFirst("TMetafile", textMetafile("R&D <a>", true), false),
                                     classFirst("TMetafile", textEnhancedMetafile(markup), false)}) {
        names << QStringLiteral("Logo%1").arg(i) << QStringLiteral("Rich%1").arg(i);
        views += QStringLiteral(R"(<TfrxPictureView Name="%1" Left="0" Top="%2" Width="300" Height="20" Picture.PropData="%3"/>)")
                     .arg(names[2 * i]).arg(i * 80).arg(QString::fromLatin1(stored.toHex().toUpper()));
        const QByteArray metafile = stored.mid(10);
        const QByteArray rtf = i == 0 ? wmftest::rtfWithMetafile(metafile) : emftest::rtfWithMetafile(metafile);
        views += QStringLiteral(R"(<TfrxRichView Name="%1" Left="0" Top="%2" Width="400" Height="40" PropData="%3"/>)")
                     .arg(names[2 * i + 1]).arg(i * 80 + 30).arg(QString::fromLatin1(wmftest::richPropData(rtf)));
        ++i;
    }
    auto layout = layoutFrom(page(QStringLiteral(R"(<TfrxReportTitle Name="Title" Height="200" Left="0" Top="20" Width="700">%1</TfrxReportTitle>)").arg(views)));
    reporttest::MemoryProvider data;
    ReportEngine engine(*layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(engine.warnings().isEmpty()) << engine.warnings().join(QLatin1Char('\n')).toStdString();
    for (const QString& name : names) EXPECT_TRUE(engine.wasDrawn(layout->findObject(name))) << name.toStdString();
}

// Enhanced metafiles whose conversion would take more than a fraction of a second (which no stop
// can end: the converter works in one call) are left out with a warning saying so, before the
// converter runs: 150,000 lines (megabytes of SVG), and 20,000 saved states each restored by
// walking back through all of them. Both were converted and drawn, for seconds each; a metafile
// of a thousand lines is drawn.
TEST(LayoutObjects, EnhancedMetafilesTooLargeToConvertAreLeftOutWithAWarning) {
    QByteArray walkedBack = emftest::record(33, {}).repeated(20'000);
    for (int i = 0; i < 20'000; ++i) walkedBack += emftest::record(34, {quint32(-20'000)});
    const struct { const char* name; QByteArray emf; bool drawn; } cases[] = {
        {"Lines", emftest::lines(150'000), false},
        {"SavedStatesWalkedBack", emftest::enhancedMetafile(walkedBack + emftest::rectangle(0, 0, 100, 100)), false},
        {"FewLines", emftest::lines(1000), true},
    };
    std::vector<std::pair<QString, QByteArray>> views;
    for (const auto& c : cases) views.emplace_back(QString::fromLatin1(c.name), classFirst("TMetafile", c.emf, false));
    auto layout = pictureLayout(views);
    reporttest::MemoryProvider data;
    ReportEngine engine(*layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Component* object = layout->findObject(QString::fromLatin1(c.name));
        const QStringList warnings = engine.warnings().filter(QStringLiteral("%1:").arg(QString::fromLatin1(c.name)));
        EXPECT_EQ(engine.wasDrawn(object), c.drawn) << engine.notDrawnReason(object).toStdString();
        if (c.drawn) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        EXPECT_TRUE(engine.notDrawnReason(object).startsWith(QStringLiteral("the metafile is too large to draw: "))) << engine.notDrawnReason(object).toStdString();
        EXPECT_EQ(warnings.size(), 1);
    }
}

// Windows metafiles whose records point outside their data, or hold bitmaps larger than their
// records or than any picture, are refused before libwmf reads them, with a warning; a sound one
// with a polygon and text in the Symbol face is drawn.
TEST(LayoutObjects, HostileWindowsMetafilesAreRefusedWithAWarning) {
    const QByteArray good = windowsMetafile();
    constexpr qsizetype kRecords = 22 + 18;
    // A STRETCHDIB of the given size in pixels of 24 bits, holding `bits` bytes of them.
    const auto stretchDib = [](quint32 width, quint32 height, int bits) {
        QByteArray r = wmfRecord(0x0F43, {0x0020, 0x00CC, 0, 10, 10, 0, 0, 10, 10, 0, 0});
        for (quint32 v : {40u, width, height}) putU32(r, v);
        putU16(r, 1);
        putU16(r, 24);
        for (int i = 0; i < 6; ++i) putU32(r, 0);
        r += QByteArray(bits, '\x7F');
        return withU32(r, 0, quint32(r.size() / 2));
    };
    const struct { const char* name; QByteArray wmf; const char* refused; } cases[] = {
        {"WmfRecordPastTheData", withU32(good, kRecords, 0x7FFFFFF0u), "record at byte 40"},
        {"WmfEmptyRecord", withU32(good, kRecords, 0), "record at byte 40"},
        {"WmfRecordPastTheLargest", withU32(good, 22 + 12, 4), "more than the 8 its header allows"},
        {"WmfSizePastTheData", withU32(good, 22 + 6, quint32(good.size())), "size"},
        {"WmfNoEndOfFile", withU32(good.left(good.size() - 6), 22 + 6, quint32((good.size() - 6 - 22) / 2)), "end-of-file"},
        {"WmfPolygonPastItsRecord", windowsMetafile(wmfRecord(0x0324, {1000, 0, 0, 5, 5})), "points"},
        {"WmfTextPastItsRecord", windowsMetafile(wmfRecord(0x0521, {500, 0x4241, 0, 0})), "text"},
        {"WmfBitmapPastItsRecord", windowsMetafile(stretchDib(1000, 1000, 64)), "bitmap's pixels"},
        {"WmfBitmapOfNoSize", windowsMetafile(stretchDib(200000, 200000, 64)), "bitmap is"},
        {"WmfSound", windowsMetafile(wmfRecord(0x0324, {3, 0, 0, 10, 0, 0, 10}) + stretchDib(2, 2, 16)), nullptr},
    };
    std::vector<std::pair<QString, QByteArray>> views;
    for (const auto& c : cases) views.emplace_back(QString::fromLatin1(c.name), classFirst("TMetafile", c.wmf, false));
    auto layout = pictureLayout(views);
    reporttest::MemoryProvider data;
    ReportEngine engine(*layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Component* object = layout->findObject(QString::fromLatin1(c.name));
        const QStringList warnings = engine.warnings().filter(QStringLiteral("%1:").arg(QString::fromLatin1(c.name)));
        if (!c.refused) {
            EXPECT_TRUE(engine.wasDrawn(object)) << engine.notDrawnReason(object).toStdString();
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        EXPECT_FALSE(engine.wasDrawn(object));
        const QString reason = engine.notDrawnReason(object);
        EXPECT_TRUE(reason.startsWith(QStringLiteral("the metafile cannot be read: ")) && reason.contains(QLatin1String(c.refused)))
            << reason.toStdString();
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].endsWith(reason)) << warnings[0].toStdString();
    }
}

namespace {

// A picture of size pixels, blue with a red square of 200 pixels in its middle, as a PNG.
QByteArray largePng(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::blue);
    const QRect middle(size.width() / 2 - 100, size.height() / 2 - 100, 200, 200);
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x) img.setPixel(x, y, qRgb(255, 0, 0));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buf, "png").write(img));
    return bytes;
}

// A PNG chunk: its length, type and data, and their checksum (CRC-32).
QByteArray pngChunk(const QByteArray& typeAndData) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : typeAndData) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    char length[4], sum[4];
    qToBigEndian(quint32(typeAndData.size() - 4), length);
    qToBigEndian(~crc, sum);
    return QByteArray(length, 4) + typeAndData + QByteArray(sum, 4);
}

// A PNG that declares width x height pixels and holds none of them.
QByteArray declaredPng(quint32 width, quint32 height) {
    QByteArray header("IHDR");
    for (quint32 v : {width, height}) {
        char c[4];
        qToBigEndian(v, c);
        header.append(c, 4);
    }
    header.append("\x08\x06\x00\x00\x00", 5);   // 8 bits, RGBA
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk(header) + pngChunk("IDAT") + pngChunk("IEND");
}

}  // namespace

// A picture is decoded at no more pixels than its box needs at print resolution (the box is 80 x
// 40 page pixels, so at most 250 x 125), its own size where that is smaller; one drawn at its own
// size keeps only the part its box shows. So a metafile whose frame says 10,000 x 10,000 pixels
// (a 400 MB image drawn whole) and a PNG of 5,600 x 5,600 take little memory, forty of them in
// one layout too, from the layout, from a file it names or from a field. A picture that declares more pixels than any
// picture may have is left out with a warning before anything is decoded.
TEST(LayoutObjects, PicturesAreDecodedAtTheSizeTheirBoxNeeds) {
    constexpr quint32 kFrame = 264583;   // 10,000 pixels in hundredths of a millimetre
    const QByteArray emfBomb = withU32(withU32(metafile(), 32, kFrame), 36, kFrame);
    const QByteArray png = largePng(QSize(5600, 5600));
    const QString view = QStringLiteral(R"(<TfrxPictureView Name="%1" Left="%2" Top="%3" Width="80" Height="40" %4 Picture.PropData="%5"/>)");
    const struct {
        const char* name;
        QByteArray stored;
        const char* attributes;
        QSize size;              // the decoded image's
        QColor topLeft;          // its top-left pixel's colour (invalid: not looked at)
    } cases[] = {
        {"MetafileFrame", classFirst("TMetafile", emfBomb, false), "", QSize(125, 125), QColor()},
        {"LargePng", classFirst("TPngImage", png, false), "", QSize(125, 125), QColor(Qt::blue)},
        {"LargePngStretched", classFirst("TPngImage", png, false), R"(KeepAspectRatio="False")", QSize(125, 125), QColor(Qt::blue)},
        {"AtItsOwnSize", classFirst("TPngImage", png, false), R"(Stretched="False")", QSize(80, 40), QColor(Qt::blue)},
        {"CentredAtItsOwnSize", classFirst("TPngImage", png, false), R"(Stretched="False" Center="True")", QSize(80, 40), QColor(Qt::red)},
        {"MetafileAtItsOwnSize", classFirst("TMetafile", emfBomb, false), R"(Stretched="False")", QSize(80, 40), QColor()},
    };
    QString views;
    for (size_t i = 0; i < std::size(cases); ++i)
        views += view.arg(QLatin1String(cases[i].name)).arg(double(i) * 100).arg(0).arg(QLatin1String(cases[i].attributes),
                                                                                 QString::fromLatin1(cases[i].stored.toHex().toUpper()));
    // Forty more metafile bombs, and a PNG that declares 20,000 x 20,000 pixels.
    for (int i = 0; i < 40; ++i)
        views += view.arg(QStringLiteral("Bomb%1").arg(i)).arg((i % 8) * 90).arg(50 + (i / 8) * 50).arg(QString(),
                                                                                 QString::fromLatin1(classFirst("TMetafile", emfBomb, false).toHex().toUpper()));
    views += view.arg(QStringLiteral("Declared")).arg(0).arg(320).arg(QString(), QString::fromLatin1(classFirst("TPngImage", declaredPng(20000, 20000), false).toHex().toUpper()));
    // The PNG again as a file the layout names.
    testsupport::TempDir dir;
    dir.write(QStringLiteral("large.png"), png);
    views += view.arg(QStringLiteral("Linked")).arg(100).arg(320).arg(QStringLiteral(R"(FileLink="%1")").arg(dir.file(QStringLiteral("large.png"))), QString());
    auto layout = layoutFrom(page(QStringLiteral(R"(<TfrxReportTitle Name="Title" Height="400" Left="0" Top="20" Width="700">%1</TfrxReportTitle>
    <TfrxMasterData Name="MasterData1" Height="50" Left="0" Top="440" Width="700" DataSet="Photos" DataSetName="Photos">
      <TfrxPictureView Name="Photo" Left="0" Top="0" Width="80" Height="40" DataField="photo" DataSet="Photos" DataSetName="Photos"/>
    </TfrxMasterData>)").arg(views)));
    reporttest::MemoryProvider data;
    auto& photos = data.add(QStringLiteral("Photos"), {FieldInfo{QStringLiteral("photo"), QMetaType::QByteArray}});
    for (int i = 0; i < 3; ++i) photos.addRow({png});
    const testsupport::HeapGrowth growth;
    ReportEngine engine(*layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    // The PNG decoded whole once at a time (125 MB) is the most the run held.
    EXPECT_LT(growth.peak(), qint64(256) << 20);
    const auto pics = pictures(engine.report());
    ASSERT_EQ(pics.size(), std::size(cases) + 40 + 1 + 3);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(pics[i]->image.size(), cases[i].size);
        if (cases[i].topLeft.isValid()) {
            EXPECT_EQ(pics[i]->image.pixelColor(0, 0), cases[i].topLeft);
        }
    }
    for (size_t i = std::size(cases); i < pics.size(); ++i) EXPECT_EQ(pics[i]->image.size(), QSize(125, 125)) << i;
    EXPECT_TRUE(engine.errors().isEmpty()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    const QStringList warnings = engine.warnings();
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(warnings[0], QStringLiteral("Declared: the picture cannot be read and is left out: the picture (TPngImage) is "
                                          "20000 x 20000 pixels, more than the 100 million pixels a picture may have"));
}

class BlobPictureTest : public reporttest::ReportDbTest {};

TEST_F(BlobPictureTest, PictureBoundToAByteaField) {
    QSqlQuery q(db_);
    ASSERT_TRUE(q.exec(QStringLiteral("create temp table rpt_photos (id int, photo bytea)")));
    const QByteArray png = encoded("png");
    for (int id = 1; id <= 3; ++id) {
        q.prepare(QStringLiteral("insert into rpt_photos values (?, ?)"));
        q.addBindValue(id);
        q.addBindValue(id == 2 ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(png));
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    auto layout = layoutFrom(QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9.3">
  <TfrxDataPage Name="Data" Height="1000" Left="0" Top="0" Width="1000">
    <TfrxADOQuery Name="Photos" UserName="Photos" SQL.Text="select id, photo from rpt_photos order by id"/>
  </TfrxDataPage>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxMasterData Name="MasterData1" Height="50" Left="0" Top="20" Width="700" DataSet="Photos" DataSetName="Photos">
      <TfrxMemoView Name="MemoId" Left="0" Top="0" Width="60" Height="18" Text="[Photos.&#34;id&#34;]"/>
      <TfrxPictureView Name="Photo" Left="100" Top="0" Width="80" Height="40" DataField="photo" DataSet="Photos" DataSetName="Photos"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>
)"));
    ReportEngine engine(*layout, *provider_);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    const auto pics = pictures(engine.report());
    ASSERT_EQ(pics.size(), 2u);   // the row with a null photo shows none
    EXPECT_EQ(pics[0]->image.size(), QSize(40, 20));
    EXPECT_DOUBLE_EQ(pics[1]->rect.top() - pics[0]->rect.top(), 100);
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("photos.pdf"));
    writePdf(engine.report(), file);
    EXPECT_EQ(pdfImageCount(file), 2);
}

// A QR code drawn into the PDF, rasterised and read back.
TEST(LayoutObjects, TwoDimensionalBarcodesReadBack) {
    const QString value = QStringLiteral("https://example.org/invoice?id=4711&sum=12.50");
    auto layout = layoutFrom(page(QStringLiteral(R"(<TfrxReportTitle Name="Title" Height="200" Left="0" Top="20" Width="700">
      <TfrxBarcode2DView Name="QR" Left="20" Top="10" Width="150" Height="150" BarType="bcCodeQR" Text="%1"/>
      <TfrxBarcode2DView Name="DM" Left="200" Top="10" Width="100" Height="100" BarType="bcCodeDataMatrix" Text="DM 123"/>
      <TfrxBarcode2DView Name="PDF" Left="320" Top="10" Width="200" Height="60" BarType="bcCodePDF417" Text="PDF 417"/>
      <TfrxBarcode2DView Name="Aztec" Left="540" Top="10" Width="100" Height="100" BarType="bcCodeAztec" Text="Aztec"/>
    </TfrxReportTitle>)").arg(value.toHtmlEscaped())));
    reporttest::MemoryProvider data;
    ReportEngine engine(*layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(engine.report().pages.size(), 1u);
    int symbols = 0;
    for (const PageItem& item : engine.report().pages[0].items)
        if (const auto* b = std::get_if<BarsItem>(&item)) {
            ++symbols;
            EXPECT_GT(b->bars.size(), 20u);
            // Modules are square: every bar is a whole number of modules high and wide.
            const double unit = std::min_element(b->bars.begin(), b->bars.end(), [](const QRectF& a, const QRectF& c) { return a.width() < c.width(); })->width();
            EXPECT_NEAR(b->bars.front().height() / unit, std::round(b->bars.front().height() / unit), 0.01);
        }
    EXPECT_EQ(symbols, 4);
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("qr.pdf"));
    writePdf(engine.report(), file);
    ASSERT_EQ(reporttest::runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
                                                               QStringLiteral("-singlefile"), file, dir.file(QStringLiteral("qr"))}).exitCode, 0);
    const auto read = reporttest::runTool(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("-Sdisable"),
                                                                      QStringLiteral("-Sqrcode.enable"), dir.file(QStringLiteral("qr.png"))});
    EXPECT_EQ(read.out.trimmed(), QStringLiteral("QR-Code:") + value);
}

// The human-readable line of a linear bar code stays inside the symbol, however long: an
// auto-sized symbol is as wide as its modules, one without AutoSize fills its 81 px object.
TEST(LayoutObjects, LinearBarcodeTextFitsItsSymbol) {
    for (const char* autoSize : {"True", "False"}) {
        for (const char* text : {"12345678", "0123456789012345678901234567890123"}) {
            SCOPED_TRACE(std::string(text) + " AutoSize " + autoSize);
            auto layout = layoutFrom(page(QStringLiteral(R"(<TfrxReportTitle Name="Title" Height="80" Left="0" Top="20" Width="700">
      <TfrxBarCodeView Name="Bar" Left="10" Top="0" Width="81" Height="49" BarType="bcCode128" AutoSize="%2" Text="%1" Font.Height="-12" Font.Name="Segoe UI"/>
    </TfrxReportTitle>)").arg(QString::fromLatin1(text), QString::fromLatin1(autoSize))));
            reporttest::MemoryProvider data;
            ReportEngine engine(*layout, data);
            ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
            const TextItem* label = nullptr;
            const BarsItem* bars = nullptr;
            for (const PageItem& item : engine.report().pages.at(0).items) {
                if (const auto* t = std::get_if<TextItem>(&item)) label = t;
                if (const auto* b = std::get_if<BarsItem>(&item)) bars = b;
            }
            ASSERT_TRUE(label && bars);
            EXPECT_EQ(label->lines, QStringList{QString::fromLatin1(text)});
            EXPECT_LE(textWidth(label->font, label->lines.first()), label->rect.width());
            EXPECT_NEAR(label->rect.right(), bars->rect.right(), 0.01);
            if (autoSize == std::string("False")) EXPECT_NEAR(bars->rect.right(), 10 + 81 + mmToPixels(10), 0.01);
            else if (text == std::string("12345678")) EXPECT_NEAR(bars->rect.width(), 11 + 4 * 11 + 11 + 13, 0.01);   // code set C
            else EXPECT_GT(bars->rect.width(), 81);
        }
    }
}

// A subreport's page runs inside its object: its rows stand below the object's top, the band
// grows to hold them, and the page is not printed again on its own.
TEST(LayoutObjects, SubreportIsPlacedInItsParentBand) {
    auto layout = layoutFrom(page(QStringLiteral(R"(
    <TfrxReportTitle Name="Title" Height="60" Left="0" Top="20" Width="700">
      <TfrxMemoView Name="Heading" Left="0" Top="0" Width="200" Height="18" Text="Heading"/>
      <TfrxSubreport Name="Sub" Left="40" Top="20" Width="300" Height="30" Page="Page2" PrintOnParent="True"/>
    </TfrxReportTitle>
    <TfrxMasterData Name="MasterData1" Height="20" Left="0" Top="120" Width="700" RowCount="1">
      <TfrxMemoView Name="After" Left="0" Top="0" Width="200" Height="18" Text="After the title"/>
    </TfrxMasterData>)"), QStringLiteral(R"(
  <TfrxReportPage Name="Page2" PaperWidth="100" PaperHeight="100" LeftMargin="5" RightMargin="5" TopMargin="5" BottomMargin="5">
    <TfrxMasterData Name="SubData" Height="20" Left="0" Top="20" Width="300" DataSet="Items" DataSetName="Items">
      <TfrxMemoView Name="ItemName" Left="10" Top="0" Width="200" Height="18" Text="item [Items.&#34;name&#34;]"/>
    </TfrxMasterData>
  </TfrxReportPage>)")));
    reporttest::MemoryProvider data;
    auto& items = data.add(QStringLiteral("Items"), {{QStringLiteral("name"), QMetaType::QString}});
    for (const char* n : {"one", "two", "three", "four"}) items.addRow({QString::fromLatin1(n)});
    ReportEngine engine(*layout, data);
    ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(engine.errors().isEmpty()) << engine.errors().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(engine.report().pages.size(), 1u);
    const PreparedPage& p = engine.report().pages[0];
    EXPECT_EQ(p.paperMm, QSizeF(210, 297));
    const double top = mmToPixels(10), left = mmToPixels(10);
    QHash<QString, QRectF> at;
    for (const PageItem& item : p.items)
        if (const auto* t = std::get_if<TextItem>(&item)) at.insert(t->lines.first(), t->rect);
    ASSERT_TRUE(at.contains(QStringLiteral("item one")) && at.contains(QStringLiteral("item four")));
    // Title at the top margin; the subreport object at (40, 20) in it; its rows 20 px apart.
    EXPECT_DOUBLE_EQ(at[QStringLiteral("item one")].top(), top + 20);
    EXPECT_DOUBLE_EQ(at[QStringLiteral("item one")].left(), left + 40 + 10);
    EXPECT_DOUBLE_EQ(at[QStringLiteral("item four")].top(), top + 20 + 60);
    // The title grew from 60 to 20 + 4 rows of 20 = 100; the next band follows it.
    EXPECT_DOUBLE_EQ(at[QStringLiteral("After the title")].top(), top + 100);
    EXPECT_TRUE(engine.wasDrawn(layout->findObject(QStringLiteral("ItemName"))));
    EXPECT_TRUE(engine.wasDrawn(layout->findObject(QStringLiteral("Sub"))));
}

// A band printed three across holds a subreport whose own band prints two across: the
// subreport's cells never take the place of the outer band's row, so the cards stand three in
// a row, also when kept bands go over a page break.
TEST(LayoutObjects, CellsAroundASubreportWithCellsStayInTheirRow) {
    struct Case {
        const char* keepTogether;
        int paperHeight, cards;
        size_t pages;
    };
    const Case cases[] = {{"False", 297, 3, 1}, {"True", 60, 12, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cards);
        QString xml = page(QStringLiteral(R"(
    <TfrxMasterData Name="Cards" Height="40" Left="0" Top="20" Width="600" Columns="3" ColumnWidth="200" KeepTogether="%1" DataSet="Cards" DataSetName="Cards">
      <TfrxMemoView Name="Card" Left="0" Top="0" Width="180" Height="18" Text="Card [Cards.&#34;n&#34;]"/>
      <TfrxSubreport Name="Sub" Left="0" Top="20" Width="180" Height="20" Page="Page2"/>
    </TfrxMasterData>)").arg(QLatin1String(c.keepTogether)), QStringLiteral(R"(
  <TfrxReportPage Name="Page2" PaperWidth="100" PaperHeight="100" LeftMargin="5" RightMargin="5" TopMargin="5" BottomMargin="5">
    <TfrxMasterData Name="Parts" Height="20" Left="0" Top="20" Width="160" Columns="2" ColumnWidth="80" DataSet="Parts" DataSetName="Parts">
      <TfrxMemoView Name="Part" Left="0" Top="0" Width="70" Height="18" Text="[Parts.&#34;p&#34;]"/>
    </TfrxMasterData>
  </TfrxReportPage>)"));
        xml.replace(QStringLiteral("PaperHeight=\"297\""), QStringLiteral("PaperHeight=\"%1\"").arg(c.paperHeight));
        auto layout = layoutFrom(xml);
        reporttest::MemoryProvider data;
        auto& cards = data.add(QStringLiteral("Cards"), {{QStringLiteral("n"), QMetaType::Int}});
        for (int i = 1; i <= c.cards; ++i) cards.addRow({i});
        auto& parts = data.add(QStringLiteral("Parts"), {{QStringLiteral("p"), QMetaType::QString}});
        for (const char* p : {"bolt", "nut"}) parts.addRow({QString::fromLatin1(p)});
        ReportEngine engine(*layout, data);
        ASSERT_TRUE(engine.prepare()) << engine.errors().join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(engine.report().pages.size(), c.pages);
        // Card n stands in column (n - 1) % 3, beside the other cards of its row of three.
        int seen = 0;
        for (const PreparedPage& p : engine.report().pages) {
            QMap<int, QRectF> at;
            for (const PageItem& item : p.items)
                if (const auto* t = std::get_if<TextItem>(&item); t && t->lines.value(0).startsWith(QStringLiteral("Card ")))
                    at.insert(t->lines.value(0).mid(5).toInt(), t->rect);
            for (auto it = at.begin(); it != at.end(); ++it) {
                const int n = it.key();
                SCOPED_TRACE(n);
                ++seen;
                EXPECT_DOUBLE_EQ(it->left(), mmToPixels(10) + (n - 1) % 3 * 200);
                EXPECT_DOUBLE_EQ(it->top(), at.value((n - 1) / 3 * 3 + 1).top());
            }
        }
        EXPECT_EQ(seen, c.cards);
    }
}
