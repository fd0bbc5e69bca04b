// Binary property streams: every value kind, byte-identical round trips, re-encoded parameters.
#include "model/Layout.h"
#include "model/PropData.h"
#include "RtlExceptions.h"
#include "ReportTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace rpt;
using reporttest::fr3;
using reporttest::load;

namespace {

// Spaces are dropped so the literals below can be grouped by field. QByteArray::fromHex skips
// characters that are not hex digits instead of failing, so a typo in a literal shows up as
// shifted bytes.
QByteArray hex(const char* h) { return QByteArray::fromHex(QByteArray(h).replace(' ', "")); }

}  // namespace

// Compares the re-encoded hex with the stored attribute as text, so the case of the digits must
// match as well as the bytes.
TEST(PropData, EveryFixtureStreamDecodesAndEncodesToTheSameBytes) {
    const QStringList files = QDir(fr3(QString())).entryList({QStringLiteral("*.fr3")});
    ASSERT_FALSE(files.isEmpty());
    int streams = 0;
    for (const QString& file : files) {
        auto l = load(file);
        QList<Component*> all = l->allObjects();
        // The root is put in front of the list so that a stream stored on it is checked too.
        all.prepend(l->root());
        for (const Component* c : all) {
            if (!c->has(QStringLiteral("PropData"))) continue;
            SCOPED_TRACE((file + QLatin1Char(' ') + c->name()).toStdString());
            const QString text = c->attr(QStringLiteral("PropData"));
            const PropStream s = decodePropDataHex(text);
            EXPECT_FALSE(s.empty());
            EXPECT_EQ(encodePropDataHex(s), text);
            ++streams;
        }
    }
    // Objects without a stream are skipped above, so without this count the test could pass having
    // decoded nothing.
    EXPECT_GT(streams, 0);
}

// A property is a length byte, the name, a kind byte and the kind's payload, with numbers
// little-endian: 01 64 03 E8 03 is name "d", kind 3, 0x03E8 = 1000. Properties follow one another
// with no end mark for the stream itself. Kind 6, the short string, appears only inside the list
// and the collection.
TEST(PropData, DecodesEachValueKind) {
    // One property per kind, as the original run time writes them.
    const QByteArray data = hex(
        "01 61 00"                                  // a: null
        "01 62 01 02 05 06 02 68 69 00"             // b: list (int8 5, string "hi")
        "01 63 02 FE"                               // c: int8 -2
        "01 64 03 E8 03"                            // d: int16 1000
        "01 65 04 A0 86 01 00"                      // e: int32 100000
        "01 66 05 00 00 00 00 00 00 00 C0 00 40"    // f: extended 3.0
        "01 67 07 05 63 6C 52 65 64"                // g: ident clRed
        "01 68 08 01 69 09"                         // h: false, i: true
        "01 6A 0A 03 00 00 00 01 02 03"             // j: binary 010203
        "01 6B 0B 06 66 73 42 6F 6C 64 08 66 73 49 74 61 6C 69 63 00"   // k: set [fsBold,fsItalic]
        "01 6C 0C 02 00 00 00 6F 6B"                // l: long string "ok"
        "01 6D 0D"                                  // m: nil
        "01 6E 0E 01 04 4E 61 6D 65 06 01 78 00 02 07 01 04 4E 61 6D 65 06 01 79 00 00"  // n: collection
        "01 6F 0F 00 00 C0 3F"                      // o: single 1.5
        "01 70 10 10 27 00 00 00 00 00 00"          // p: currency 1.0
        "01 71 11 00 00 00 00 00 00 F0 3F"          // q: date 1.0
        "01 72 12 02 00 00 00 1F 04 40 04"          // r: wide string "Пр"
        "01 73 13 00 00 00 00 01 00 00 00"          // s: int64 2^32
        "01 74 14 04 00 00 00 D0 9F D1 80"          // t: UTF-8 string "Пр"
        "01 75 15 00 00 00 00 00 00 04 40");        // u: double 2.5
    const PropStream s = decodePropStream(data);
    ASSERT_EQ(s.size(), 21u);
    auto v = [&](const char* n) { const PropProperty* p = findProperty(s, n); EXPECT_TRUE(p) << n; return p->value; };
    EXPECT_EQ(v("a").kind, PropKind::Null);
    ASSERT_EQ(v("b").items.size(), 2u);
    EXPECT_EQ(v("b").items[0].integer, 5);
    EXPECT_EQ(v("b").items[1].text(), QStringLiteral("hi"));
    EXPECT_EQ(v("c").integer, -2);
    EXPECT_EQ(v("d").integer, 1000);
    EXPECT_EQ(v("e").integer, 100000);
    // Ten bytes: exponent 0x4000 less the bias 16383 gives 1, and mantissa 0xC000000000000000
    // stands for 1.5, so 1.5 * 2 = 3.0.
    EXPECT_DOUBLE_EQ(v("f").real(), 3.0);
    EXPECT_EQ(v("g").text(), QStringLiteral("clRed"));
    EXPECT_EQ(v("h").kind, PropKind::False);
    EXPECT_EQ(v("i").kind, PropKind::True);
    EXPECT_EQ(v("j").bytes, hex("010203"));
    // A set has no count: its names run until one of length zero.
    EXPECT_EQ(v("k").setItems, (QStringList{QStringLiteral("fsBold"), QStringLiteral("fsItalic")}));
    EXPECT_EQ(v("l").text(), QStringLiteral("ok"));
    EXPECT_EQ(v("m").kind, PropKind::Nil);
    ASSERT_EQ(v("n").collection.size(), 2u);
    // An item may carry an integer ahead of the 01 that opens its properties. The first item
    // starts straight with 01, so its order stays unset; the second has 02 07 before the 01, an
    // int8 of 7. A 00 closes each item and one more closes the collection.
    EXPECT_FALSE(v("n").collection[0].order.has_value());
    EXPECT_EQ(v("n").collection[1].order->integer, 7);
    EXPECT_EQ(v("n").collection[1].properties[0].value.text(), QStringLiteral("y"));
    EXPECT_DOUBLE_EQ(v("o").real(), 1.5);
    // Currency is a 64-bit integer counting ten-thousandths: 0x2710 = 10000 reads as 1.0.
    EXPECT_DOUBLE_EQ(v("p").real(), 1.0);
    EXPECT_DOUBLE_EQ(v("q").real(), 1.0);
    // The length of a wide string counts UTF-16 units, 2 here, while the UTF-8 string of the same
    // text under "t" counts bytes, 4.
    EXPECT_EQ(v("r").text(), QStringLiteral("Пр"));
    EXPECT_EQ(v("s").integer, qint64(1) << 32);
    EXPECT_EQ(v("t").text(), QStringLiteral("Пр"));
    EXPECT_DOUBLE_EQ(v("u").real(), 2.5);
    EXPECT_EQ(encodePropStream(s), data);
}

TEST(PropData, TruncatedOrUnknownStreamsRaise) {
    // In turn: a string kind with no length after it, a long string that promises 5 bytes and has
    // 3, kind 0x16 (one past the highest decoded above), a name with no kind byte, and a name of
    // 10 characters cut after 2.
    for (const char* bad : {"0A506172616D6574657273010106", "01610C05000000616263", "016116", "0161", "0A5061"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(decodePropStream(hex(bad)), EReadError);
    }
    // An odd number of digits, then characters that are not hex. QByteArray::fromHex reports
    // neither, so decodePropDataHex has to raise for the text itself.
    EXPECT_THROW(decodePropDataHex(QStringLiteral("0A5")), EReadError);
    EXPECT_THROW(decodePropDataHex(QStringLiteral("ZZ")), EReadError);
}

TEST(PropData, NestedListsDecodeToAFixedDepthAndDeeperOnesRaise) {
    // Property "a" holding lists nested n deep, each closed properly.
    auto nested = [](int n) { return QByteArray("\x01" "a", 2) + QByteArray(n, '\x01') + QByteArray(n, '\0'); };
    const QByteArray ok = nested(60);
    EXPECT_EQ(encodePropStream(decodePropStream(ok)), ok);
    try {
        decodePropStream(nested(100000));  // would run the stack out if followed
        ADD_FAILURE() << "a list nested 100000 deep was accepted";
    } catch (const EReadError& e) {
        // A truncated stream raises EReadError too, so the message is checked to prove that the
        // depth limit stopped the decoding.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("nested too deeply"))) << e.what();
    }
}

TEST(PropData, StringsChangeKindOnlyWhenTheyMust) {
    struct Case { PropKind from; QString text; PropKind to; };
    // A short string has a single length byte, so 300 characters need the long kind. A long string
    // stays long even when its text would fit the short one. Cyrillic text moves a plain string to
    // UTF-8, but a wide string can already hold it.
    const Case cases[] = {
        {PropKind::String, QStringLiteral("plain"), PropKind::String},
        {PropKind::String, QString(300, QLatin1Char('x')), PropKind::LString},
        {PropKind::LString, QStringLiteral("short"), PropKind::LString},
        {PropKind::String, QStringLiteral("дата"), PropKind::Utf8String},
        {PropKind::WString, QStringLiteral("дата"), PropKind::WString},
    };
    for (const Case& tc : cases) {
        PropValue v;
        v.kind = tc.from;
        // The kind is set first because setText starts from the current kind when it decides
        // whether the text still fits.
        v.setText(tc.text);
        EXPECT_EQ(v.kind, tc.to);
        const PropStream back = decodePropStream(encodePropStream({PropProperty{"x", v}}));
        EXPECT_EQ(back[0].value.kind, tc.to);
        EXPECT_EQ(back[0].value.text(), tc.text);
    }
}

TEST(PropData, ChangedParameterIsReencodedAndTheOthersKeepTheirBytes) {
    testsupport::TempDir tmp;
    auto l = load(QStringLiteral("06-query-params-dialog.fr3"));
    Query q(l->findObject(QStringLiteral("dsGetDocs")));
    ASSERT_TRUE(q);
    const QString before = q.component()->attr(QStringLiteral("PropData"));
    // One whole parameter: 01 opens its list, 06 3C begins a string of 60 bytes, and the last 00
    // closes the list. It is upper-cased to match the attribute's digits.
    const QByteArray d2Item = hex("01063C204E616D653D226432222044617461547970653D22667444617465222045787072657373696F6E3D22262336303B656E645F64617465262336323B2200").toHex().toUpper();
    ASSERT_TRUE(before.contains(QLatin1String(d2Item)));

    QList<QueryParam> ps = q.params();
    ASSERT_EQ(ps.size(), 2);
    q.setParams(ps);
    EXPECT_EQ(q.component()->attr(QStringLiteral("PropData")), before);   // nothing changed

    // The new expression needs both escaping and a character outside Latin text, so the item must
    // change its string kind as well as its content.
    ps[0].expression = QStringLiteral("<начало> & \"x\"");
    ps[0].value = QStringLiteral("01.02.2024");
    ps << QueryParam{QStringLiteral("d3"), QStringLiteral("ftInteger"), QString(), QStringLiteral("7")};
    q.setParams(ps);
    const QString after = q.component()->attr(QStringLiteral("PropData"));
    EXPECT_NE(after, before);
    // The prefix decodes to pLeft = 120 and pTop = 100, then the name Parameters and two 01 bytes,
    // one for the outer list and one for the first parameter's own list.
    EXPECT_TRUE(after.startsWith(QLatin1String("05704C65667402780470546F7002640A506172616D65746572730101")));   // pLeft, pTop kept
    EXPECT_TRUE(after.contains(QLatin1String(d2Item)));

    const PropStream s = decodePropDataHex(after);
    // Each parameter is a list of one string, hence the second items[0].
    const PropValue& first = findProperty(s, "Parameters")->value.items[0].items[0];
    EXPECT_EQ(first.kind, PropKind::Utf8String);
    // Markup characters and quotes become decimal references, while Cyrillic letters stay as they
    // are, which is why the kind is UTF-8.
    EXPECT_EQ(first.text(), QStringLiteral(" Name=\"d1\" DataType=\"ftDate\" Expression=\"&#60;начало&#62; &#38; &#34;x&#34;\" Value=\"01.02.2024\""));

    l->saveToFile(tmp.file(QStringLiteral("p.fr3")));
    Layout again;
    again.loadFromFile(tmp.file(QStringLiteral("p.fr3")));
    const QList<QueryParam> back = Query(again.findObject(QStringLiteral("dsGetDocs"))).params();
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[0].expression, ps[0].expression);
    EXPECT_EQ(back[0].value, ps[0].value);
    EXPECT_EQ(back[1].expression, QStringLiteral("<end_date>"));
    EXPECT_EQ(back[2].name, QStringLiteral("d3"));
    EXPECT_EQ(back[2].dataType, QStringLiteral("ftInteger"));
    EXPECT_EQ(back[2].value, QStringLiteral("7"));

    // Removing the parameters leaves an empty list, the form the designer writes.
    Query(again.findObject(QStringLiteral("dsGetDocs"))).setParams({});
    // The 01 00 after the name is a list opened and closed at once; the property itself remains.
    EXPECT_TRUE(again.findObject(QStringLiteral("dsGetDocs"))->attr(QStringLiteral("PropData")).endsWith(QLatin1String("0A506172616D65746572730100")));
}

TEST(PropData, QueryWithoutStreamGetsOneOnFirstParameter) {
    Layout l;
    Component* page = l.root()->addChild(QStringLiteral("TfrxDataPage"), QStringLiteral("Data"));
    Query q(page->addChild(QStringLiteral("TfrxADOQuery"), QStringLiteral("Q1")));
    q.setSql(QStringLiteral("select * from t where a = :a"));
    EXPECT_TRUE(q.params().isEmpty());
    q.setParams({QueryParam{QStringLiteral("a"), QStringLiteral("ftString"), QStringLiteral("<v>"), QString()}});
    // The parameter's value is empty, so no Value attribute is written.
    const QByteArray item = " Name=\"a\" DataType=\"ftString\" Expression=\"&#60;v&#62;\"";
    // The item is 54 characters, so its length fits the one byte. The two closing zeros, for the
    // parameter's list and for the outer one, are appended separately because a plain C string
    // would end at the first.
    const QByteArray stream = QByteArray("\x0A" "Parameters\x01\x01\x06") + char(item.size()) + item + QByteArray(2, '\0');
    EXPECT_EQ(q.component()->attr(QStringLiteral("PropData")), QString::fromLatin1(stream.toHex().toUpper()));
    Layout again;
    again.loadFromBytes(l.saveToBytes());
    ASSERT_EQ(again.queries().size(), 1);
    EXPECT_EQ(again.queries()[0].kind(), QueryKind::Ado);
    EXPECT_EQ(again.queries()[0].sql(), QStringLiteral("select * from t where a = :a"));
    // value(0) gives a default parameter when the list is empty, so a lost parameter fails the
    // comparison instead of indexing out of range.
    EXPECT_EQ(again.queries()[0].params().value(0).expression, QStringLiteral("<v>"));
}

TEST(PictureData, EmbeddedImagesRoundTripWithTheirGraphicClass) {
    QImage img(3, 2, QImage::Format_RGB32);
    img.fill(QColor(10, 200, 30));
    // Both formats are lossless, which lets the colour be compared exactly at the end.
    for (const char* format : {"PNG", "BMP"}) {
        SCOPED_TRACE(format);
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        ASSERT_TRUE(img.save(&buf, format));
        const QString cls = QLatin1String(format) == QLatin1String("PNG") ? QStringLiteral("TPngImage") : QStringLiteral("TBitmap");

        Layout l;
        Component* pic = l.root()->addChild(QStringLiteral("TfrxReportPage"))->addChild(QStringLiteral("TfrxPictureView"), QStringLiteral("Pic"));
        View(pic).setPicture(PictureData{cls, bytes});
        const QByteArray raw = QByteArray::fromHex(pic->attr(QStringLiteral("Picture.PropData")).toLatin1());
        EXPECT_EQ(raw.mid(1, quint8(raw[0])), cls.toLatin1());
        // The data is a length byte, the class name and the image bytes; TBitmap has four more
        // bytes, so its overhead is 1 + 7 + 4 = 12 against 1 + 9 = 10 for TPngImage. picture()
        // must leave all of that out of the bytes it returns.
        EXPECT_EQ(raw.size(), 1 + cls.size() + bytes.size() + (cls == QLatin1String("TBitmap") ? 4 : 0));

        Layout again;
        again.loadFromBytes(l.saveToBytes());
        const PictureData back = View(again.findObject(QStringLiteral("Pic"))).picture();
        EXPECT_EQ(back.graphicClass, cls);
        EXPECT_EQ(back.bytes, bytes);
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(back.bytes));
        EXPECT_EQ(decoded.pixelColor(2, 1), QColor(10, 200, 30));
    }
}
