// Client-dataset data packets: both forms round-trip every field type, the binary layout is the
// documented one, record states are applied, and broken packets are refused.
#include "cds/DataPacket.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTime>
#include <cmath>
#include <cstring>

#include "TestSupport.h"

namespace {

struct Column {
    const char* name;
    TFieldType type;
    int size;
    QVariant value;   // a value of the type; null is tried in a second row
};

// One column per field type a packet can hold, with awkward values.
QList<Column> everyType() {
    return {
        {"s", ftString, 30, QStringLiteral("O'Brien \"q\" <a&b>\nline2\ttab")},
        {"fc", ftFixedChar, 4, QStringLiteral("AB  ")},
        {"guid", ftGuid, 38, QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}")},
        {"ws", ftWideString, 10, QStringLiteral("Ærø 日本 😀")},
        {"fwc", ftFixedWideChar, 3, QStringLiteral("ßüö")},
        {"i1", ftShortint, 0, qlonglong(-128)},
        {"i2", ftSmallint, 0, qlonglong(-32768)},
        {"i4", ftInteger, 0, qlonglong(-2147483647 - 1)},
        {"ai", ftAutoInc, 0, qlonglong(77)},
        {"i8", ftLargeint, 0, qlonglong(-9007199254740993LL)},
        {"u1", ftByte, 0, qlonglong(255)},
        {"u2", ftWord, 0, qlonglong(65535)},
        {"u4", ftLongWord, 0, qlonglong(4294967295LL)},
        {"b", ftBoolean, 0, true},
        {"r4", ftSingle, 0, 0.5},
        {"r8", ftFloat, 0, -1234.0625},
        {"cur", ftCurrency, 0, 19.99},
        {"ext", ftExtended, 0, 1e-300},
        {"bcd", ftBCD, 4, QStringLiteral("-12345678901234.5678")},
        {"fmt", ftFMTBcd, 2, QStringLiteral("0.05")},
        {"d", ftDate, 0, QDate(1899, 12, 30)},
        {"t", ftTime, 0, QTime(23, 59, 58, 999)},
        {"dt", ftDateTime, 0, QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10, 7))},
        {"ts", ftTimeStamp, 0, QDateTime(QDate(1, 1, 1), QTime(0, 0, 1))},
        {"by", ftBytes, 4, QByteArray("\x00\x01\xFE\xFF", 4)},
        {"vb", ftVarBytes, 8, QByteArray("\x7F\x00", 2)},
        {"blob", ftBlob, 0, QByteArray("\x00PK\x03\x04\xFF", 6)},
        {"memo", ftMemo, 0, QStringLiteral("first\r\nsecond € line")},
        {"wmemo", ftWideMemo, 0, QStringLiteral("wide 😀 memo")},
        {"fmemo", ftFmtMemo, 0, QStringLiteral("{\\rtf1 x}")},
        {"gr", ftGraphic, 0, QByteArray("\x89PNG\r\n", 6)},
        {"oblob", ftOraBlob, 0, QByteArray("ora", 3)},
        {"oclob", ftOraClob, 0, QStringLiteral("clob text")},
        {"tb", ftTypedBinary, 0, QByteArray("\x01\x02", 2)},
    };
}

TDataPacket samplePacket() {
    TDataPacket p;
    QVariantList values, nulls;
    for (const Column& c : everyType()) {
        p.Fields.append(FieldDef{QString::fromLatin1(c.name), c.type, c.size});
        values.append(c.value);
        nulls.append(QVariant());
    }
    p.Rows = {values, nulls, values};
    p.Params = {{QStringLiteral("ldsrequestxml"), QStringLiteral("<root sql=\"x\"/>")},
                {QStringLiteral("LCID"), QStringLiteral("1033")}};
    return p;
}

void expectSame(const TDataPacket& a, const TDataPacket& b) {
    ASSERT_EQ(a.Fields.size(), b.Fields.size());
    for (int i = 0; i < a.Fields.size(); ++i) {
        SCOPED_TRACE(a.Fields[i].name.toStdString());
        EXPECT_EQ(a.Fields[i].name, b.Fields[i].name);
        EXPECT_EQ(FieldTypeName(a.Fields[i].type), FieldTypeName(b.Fields[i].type));
        EXPECT_EQ(a.Fields[i].size, b.Fields[i].size);
    }
    ASSERT_EQ(a.Rows.size(), b.Rows.size());
    for (int r = 0; r < a.Rows.size(); ++r)
        for (int i = 0; i < a.Fields.size(); ++i) {
            SCOPED_TRACE(QStringLiteral("row %1 field %2").arg(r).arg(a.Fields[i].name).toStdString());
            const QVariant& x = a.Rows[r][i];
            const QVariant& y = b.Rows[r][i];
            EXPECT_EQ(x.isNull(), y.isNull());
            if (x.isNull() || y.isNull()) continue;
            if (a.Fields[i].type == ftSingle || a.Fields[i].type == ftFloat || a.Fields[i].type == ftExtended ||
                a.Fields[i].type == ftCurrency)
                EXPECT_EQ(x.toDouble(), y.toDouble());
            else
                EXPECT_EQ(x, y) << x.toString().toStdString() << " / " << y.toString().toStdString();
        }
    EXPECT_EQ(a.Params, b.Params);
}

TEST(DataPacket, EveryFieldTypeRoundTripsInEachForm) {
    const TDataPacket p = samplePacket();
    for (TDataPacketFormat f : {TDataPacketFormat::dfBinary, TDataPacketFormat::dfXML, TDataPacketFormat::dfXMLUTF8}) {
        SCOPED_TRACE(int(f));
        const QByteArray bytes = WriteDataPacket(p, f);
        EXPECT_EQ(IsBinaryDataPacket(bytes), f == TDataPacketFormat::dfBinary);
        expectSame(p, ReadDataPacket(bytes));
    }
    // The escaped XML form is 7-bit text; the UTF-8 one carries the characters themselves.
    const QByteArray escaped = WriteDataPacket(p, TDataPacketFormat::dfXML);
    EXPECT_TRUE(std::all_of(escaped.begin(), escaped.end(), [](char c) { return uchar(c) < 0x80; }));
    EXPECT_TRUE(escaped.contains("&#128512;"));
    EXPECT_TRUE(WriteDataPacket(p, TDataPacketFormat::dfXMLUTF8).contains("日本"));
}

TEST(DataPacket, NamesOutsideAsciiReadBackFromEachForm) {
    // Names cannot hold character references: the escaped form writes them as UTF-8 and still
    // escapes the values.
    TDataPacket p;
    p.Fields = {FieldDef{QStringLiteral("Größe"), ftWideString, 10}, FieldDef{QStringLiteral("名前😀"), ftInteger, 0}};
    p.Rows = {{QStringLiteral("groß"), qlonglong(7)}};
    p.Params = {{QStringLiteral("Straße"), QStringLiteral("Müllerstraße")}};
    for (TDataPacketFormat f : {TDataPacketFormat::dfBinary, TDataPacketFormat::dfXML, TDataPacketFormat::dfXMLUTF8}) {
        SCOPED_TRACE(int(f));
        expectSame(p, ReadDataPacket(WriteDataPacket(p, f)));
    }
    const QByteArray escaped = WriteDataPacket(p, TDataPacketFormat::dfXML);
    EXPECT_TRUE(escaped.contains("Gr\xC3\xB6\xC3\x9F" "e=\"gro&#223;\""));
    EXPECT_TRUE(escaped.contains("Stra\xC3\x9F" "e=\"M&#252;llerstra&#223;e\""));

    // A parameter name of bytes that are no UTF-8 reads as replacement characters and survives
    // being written in the escaped form.
    QFile f(testsupport::fixturePath(QStringLiteral("platform/packet-param-name-not-utf8.xml")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const TDataPacket read = ReadDataPacket(f.readAll());
    ASSERT_TRUE(std::any_of(read.Params.begin(), read.Params.end(), [](const auto& param) {
        return param.first == QStringLiteral("CHANG\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDE_LOG");
    }));
    expectSame(read, ReadDataPacket(WriteDataPacket(read, TDataPacketFormat::dfXML)));

    // The binary form holds names of at most 255 bytes and refuses a longer one; XML holds it.
    TDataPacket longName;
    longName.Fields = {FieldDef{QString(200, u'ß'), ftInteger, 0}};
    EXPECT_THROW(WriteDataPacket(longName, TDataPacketFormat::dfBinary), EDatabaseError);
    expectSame(longName, ReadDataPacket(WriteDataPacket(longName, TDataPacketFormat::dfXML)));

    // Names are attribute names in the XML form: one that cannot be (a space, a leading digit, a
    // control character, empty) is refused there rather than written unreadable; binary holds it.
    for (const QString& name : {QStringLiteral("sum (qty)"), QStringLiteral("1st"), QStringLiteral("a\x01b"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        TDataPacket odd;
        odd.Fields = {FieldDef{name, ftInteger, 0}};
        odd.Rows = {{qlonglong(3)}};
        EXPECT_THROW(WriteDataPacket(odd, TDataPacketFormat::dfXML), EDatabaseError);
        EXPECT_THROW(WriteDataPacket(odd, TDataPacketFormat::dfXMLUTF8), EDatabaseError);
        expectSame(odd, ReadDataPacket(WriteDataPacket(odd, TDataPacketFormat::dfBinary)));
        TDataPacket oddParam;
        oddParam.Params = {{name, QStringLiteral("v")}};
        EXPECT_THROW(WriteDataPacket(oddParam, TDataPacketFormat::dfXMLUTF8), EDatabaseError);
    }

    // A byte-order mark opening a name or a value is a character of it, in every form.
    TDataPacket bom;
    bom.Fields = {FieldDef{QStringLiteral("\uFEFFN"), ftString, 20}, FieldDef{QStringLiteral("W"), ftWideString, 20},
                  FieldDef{QStringLiteral("M"), ftWideMemo, 0}};
    bom.Rows = {{QStringLiteral("\uFEFFx"), QStringLiteral("\uFEFFy"), QStringLiteral("\uFEFF")}};
    bom.Params = {{QStringLiteral("\uFEFFLCID"), QStringLiteral("\uFEFF1033")}};
    for (TDataPacketFormat f : {TDataPacketFormat::dfBinary, TDataPacketFormat::dfXML, TDataPacketFormat::dfXMLUTF8}) {
        SCOPED_TRACE(int(f));
        expectSame(bom, ReadDataPacket(WriteDataPacket(bom, f)));
    }

    // Two fields of one name, or one named as the row state's attribute, cannot be attributes of
    // one row element.
    for (const QStringList& names : {QStringList{QStringLiteral("D"), QStringLiteral("D")}, QStringList{QStringLiteral("RowState")}}) {
        TDataPacket twice;
        for (const QString& n : names) twice.Fields.append(FieldDef{n, ftInteger, 0});
        EXPECT_THROW(WriteDataPacket(twice, TDataPacketFormat::dfXMLUTF8), EDatabaseError);
    }

    // A width past 16 bits cannot be written in the binary form.
    TDataPacket huge;
    huge.Fields = {FieldDef{QStringLiteral("N"), ftString, 70000}};
    EXPECT_THROW(WriteDataPacket(huge, TDataPacketFormat::dfBinary), EDatabaseError);

    // A value longer than its field's width (read from XML, which does not hold it to the width)
    // cannot be counted by the binary form's length byte: refused, not written unreadable.
    TDataPacket wide;
    wide.Fields = {FieldDef{QStringLiteral("N"), ftWideString, 4}};
    wide.Rows = {{QString(200, u'\uFFFD')}};
    expectSame(wide, ReadDataPacket(WriteDataPacket(wide, TDataPacketFormat::dfXML)));
    EXPECT_THROW(WriteDataPacket(wide, TDataPacketFormat::dfBinary), EDatabaseError);
}

TEST(DataPacket, XmlFormUsesThePacketVocabulary) {
    TDataPacket p;
    p.Fields = {{QStringLiteral("ID"), ftInteger, 0}, {QStringLiteral("NAME"), ftString, 20},
                {QStringLiteral("AMT"), ftFMTBcd, 2}, {QStringLiteral("D"), ftDateTime, 0},
                {QStringLiteral("M"), ftMemo, 0}, {QStringLiteral("OK"), ftBoolean, 0}};
    p.Rows = {{qlonglong(1), QStringLiteral("x"), QStringLiteral("10.50"),
               QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10, 7)), QStringLiteral("hi"), true},
              {qlonglong(2), QVariant(), QVariant(), QVariant(), QVariant(), false}};
    const QString xml = QString::fromUtf8(WriteDataPacket(p, TDataPacketFormat::dfXMLUTF8));
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>")));
    EXPECT_TRUE(xml.contains(QStringLiteral(
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"ID\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"20\"/>"
        "<FIELD attrname=\"AMT\" fieldtype=\"fixedFMT\" DECIMALS=\"2\" WIDTH=\"32\"/>"
        "<FIELD attrname=\"D\" fieldtype=\"dateTime\"/>"
        "<FIELD attrname=\"M\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
        "<FIELD attrname=\"OK\" fieldtype=\"boolean\"/></FIELDS><PARAMS/></METADATA><ROWDATA>"
        "<ROW ID=\"1\" NAME=\"x\" AMT=\"10.50\" D=\"20240229T13:45:10007\" M=\"aGk=\" OK=\"TRUE\"/>"
        "<ROW ID=\"2\" OK=\"FALSE\"/></ROWDATA></DATAPACKET>")))
        << xml.toStdString();
}

template <typename T> T at(const QByteArray& b, int pos) {
    T v;
    std::memcpy(&v, b.constData() + pos, sizeof(T));
    return v;
}

TEST(DataPacket, BinaryLayoutOfHeaderFieldsAndRecords) {
    TDataPacket p;
    p.Fields = {{QStringLiteral("ID"), ftInteger, 0}, {QStringLiteral("NAME"), ftString, 20},
                {QStringLiteral("D"), ftDate, 0}};
    p.Rows = {{qlonglong(7), QStringLiteral("ab"), QDate(1899, 12, 30)},
              {qlonglong(-1), QVariant(), QDate(1, 1, 1)}};
    const QByteArray b = WriteDataPacket(p, TDataPacketFormat::dfBinary);
    EXPECT_EQ(b.left(4), QByteArray("\x96\x19\xE0\xBD", 4));
    EXPECT_EQ(at<qint32>(b, 4), 1);
    EXPECT_EQ(at<qint32>(b, 8), 18);
    EXPECT_EQ(at<quint16>(b, 12), 3);   // fields
    EXPECT_EQ(at<qint32>(b, 14), 2);    // records
    EXPECT_EQ(at<qint32>(b, 18), 3);
    const int header = at<quint16>(b, 22);
    // First field: name, size 4, type 1 (signed integer), no attributes, no properties.
    EXPECT_EQ(b.mid(24, 3), QByteArray("\x02ID", 3));
    EXPECT_EQ(at<quint16>(b, 27), 4);
    EXPECT_EQ(at<quint16>(b, 29), 1);
    EXPECT_EQ(at<quint16>(b, 33), 0);
    // Second: varying 8-bit text with a one-byte length, and its WIDTH property.
    EXPECT_EQ(b.mid(35, 5), QByteArray("\x04NAME", 5));
    EXPECT_EQ(at<quint16>(b, 40), 1);
    EXPECT_EQ(at<quint16>(b, 42), 9 | 0x40);
    EXPECT_EQ(at<quint16>(b, 46), 1);
    EXPECT_EQ(b.mid(48, 6), QByteArray("\x05WIDTH", 6));
    EXPECT_EQ(at<quint16>(b, 58), 20);
    // Records: status, one status byte for three fields, then the values.
    const QByteArray first = b.mid(header);
    EXPECT_EQ(first.left(2), QByteArray("\x00\x00", 2));
    EXPECT_EQ(at<qint32>(first, 2), 7);
    EXPECT_EQ(first.mid(6, 3), QByteArray("\x02" "ab", 3));
    EXPECT_EQ(at<qint32>(first, 9), 693594);   // 1899-12-30, the day-zero of date-time numbers
    const QByteArray second = first.mid(13);
    EXPECT_EQ(second.left(2), QByteArray("\x00\x04", 2));   // NAME null: bits 01 at field 1
    EXPECT_EQ(at<qint32>(second, 2), -1);
    EXPECT_EQ(at<qint32>(second, 6), 1);
    EXPECT_EQ(second.size(), 10);
}

// A binary packet with a change log in its records, as a dataset with pending changes saves it.
QByteArray withRecordStates() {
    TDataPacket p;
    p.Fields = {{QStringLiteral("ID"), ftInteger, 0}, {QStringLiteral("C"), ftString, 10}};
    p.Rows = {{qlonglong(1), QStringLiteral("one")}, {qlonglong(2), QStringLiteral("two")},
              {qlonglong(3), QStringLiteral("three")}};
    QByteArray b = WriteDataPacket(p, TDataPacketFormat::dfBinary);
    const int header = at<quint16>(b, 22);
    QByteArray rec = b.mid(header);
    // Row 1 becomes an original followed by its change (C unchanged, ID 10); row 2 is deleted.
    QByteArray r1 = rec.left(2 + 4 + 4), r2 = rec.mid(10, 2 + 4 + 4), r3 = rec.mid(20);
    r1[0] = 0x01;
    QByteArray changed("\x08\x08", 2);   // ID present, C not changed (bits 10 at field 1)
    const qint32 ten = 10;
    changed.append(reinterpret_cast<const char*>(&ten), 4);
    r2[0] = 0x02;
    const qint32 four = 4;
    b = b.left(header) + r1 + changed + r2 + r3;
    std::memcpy(b.data() + 14, &four, 4);
    return b;
}

TEST(DataPacket, RecordStatesAreApplied) {
    const TDataPacket p = ReadDataPacket(withRecordStates());
    ASSERT_EQ(p.Rows.size(), 2);
    EXPECT_EQ(p.Rows[0], (QVariantList{qlonglong(10), QStringLiteral("one")}));
    EXPECT_EQ(p.Rows[1], (QVariantList{qlonglong(3), QStringLiteral("three")}));

    // Its change log numbered the records before the change was merged: it is dropped, so the
    // packet written again reads back in each form.
    QFile f(testsupport::fixturePath(QStringLiteral("platform/packet-change-log-of-merged-rows.xml")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const TDataPacket merged = ReadDataPacket(f.readAll());
    ASSERT_EQ(merged.Rows.size(), 1);   // the first deleted, the third merged into the second
    EXPECT_EQ(merged.Rows[0].value(0), QVariant(QStringLiteral("new")));
    EXPECT_TRUE(merged.Param(QStringLiteral("CHANGE_LOG")).isEmpty());
    EXPECT_EQ(merged.Param(QStringLiteral("LCID")), QStringLiteral("1033"));
    for (TDataPacketFormat format : {TDataPacketFormat::dfBinary, TDataPacketFormat::dfXML, TDataPacketFormat::dfXMLUTF8})
        expectSame(merged, ReadDataPacket(WriteDataPacket(merged, format)));
}

TEST(DataPacket, BrokenPacketsAreRefused) {
    const QByteArray good = WriteDataPacket(samplePacket(), TDataPacketFormat::dfBinary);
    EXPECT_THROW(ReadDataPacket(good.left(good.size() - 3)), EDatabaseError);
    EXPECT_THROW(ReadDataPacket(good.left(20)), EDatabaseError);
    EXPECT_THROW(ReadDataPacket(QByteArray("hello")), EDatabaseError);
    EXPECT_THROW(ReadDataPacket(QByteArray("<DATAPACKET><METADATA>")), EDatabaseError);
    EXPECT_THROW(ReadDataPacket(QByteArray("<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"i16\"/>"
                                           "</FIELDS></METADATA></DATAPACKET>")),
                 EDatabaseError);
    EXPECT_THROW(ReadDataPacket(QByteArray("<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\"/>"
                                           "</FIELDS></METADATA><ROWDATA><ROW a=\"x1\"/></ROWDATA></DATAPACKET>")),
                 EDatabaseError);
    // A date-time whose stored milliseconds lie outside the 64-bit range, or are not a number.
    TDataPacket stamped;
    stamped.Fields = {{QStringLiteral("T"), ftDateTime, 0}};
    stamped.Rows = {{QDateTime(QDate(2026, 12, 14), QTime(15, 0))}};
    const QByteArray stampedBytes = WriteDataPacket(stamped, TDataPacketFormat::dfBinary);
    const int valueAt = at<quint16>(stampedBytes, 22) + 2;
    ASSERT_EQ(ReadDataPacket(stampedBytes).Rows.value(0).value(0), stamped.Rows[0][0]);
    for (double bad : {-4.5e100, 1e19, std::nan("")}) {
        QByteArray b = stampedBytes;
        std::memcpy(b.data() + valueAt, &bad, sizeof bad);
        EXPECT_EQ(testsupport::errorMessageOf<EDatabaseError>([&] { ReadDataPacket(b); }),
                  QStringLiteral("Invalid date and time in the data packet"));
    }
    // A time before day 0 keeps its time of day, and is written back as it was read.
    {
        QByteArray b = stampedBytes;
        const double early = -1000.0;
        std::memcpy(b.data() + valueAt, &early, sizeof early);
        const QDateTime read = ReadDataPacket(b).Rows.value(0).value(0).toDateTime();
        EXPECT_EQ(read, QDateTime(QDate(1, 1, 1).addDays(-2), QTime(23, 59, 59)));
        TDataPacket again = stamped;
        again.Rows = {{read}};
        EXPECT_EQ(WriteDataPacket(again, TDataPacketFormat::dfBinary), b);
    }
    // A change log that names records the packet does not hold.
    const QString err = testsupport::errorMessageOf<EDatabaseError>([] {
        ReadDataPacket(QByteArray("<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\"/></FIELDS>"
                                  "<PARAMS CHANGE_LOG=\"1 0 4 9 0 4\"/></METADATA><ROWDATA><ROW a=\"1\"/></ROWDATA>"
                                  "</DATAPACKET>"));
    });
    EXPECT_EQ(err, QStringLiteral("Operation not applicable"));
    // One that fits loads.
    EXPECT_EQ(ReadDataPacket(QByteArray("<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"a\" fieldtype=\"i4\"/>"
                                        "</FIELDS><PARAMS CHANGE_LOG=\"1 0 4\"/></METADATA><ROWDATA><ROW RowState=\"4\" "
                                        "a=\"1\"/></ROWDATA></DATAPACKET>"))
                  .Rows.size(),
              1);
}

TEST(DataPacket, ClientDataSetSavesAndLoadsFiles) {
    testsupport::TempDir dir;
    ClientDataSet ds;
    ds.AddFieldDef(QStringLiteral("ID"), ftInteger);
    ds.AddFieldDef(QStringLiteral("NAME"), ftString, 20);
    ds.CreateDataSet();
    for (int i = 1; i <= 3; ++i) {
        ds.Append();
        ds.Fields(0).SetValue(i);
        ds.Fields(1).SetValue(QStringLiteral("n%1").arg(i));
        ds.Post();
    }
    ds.SetFilter(QStringLiteral("ID = 2"));
    ds.SetFiltered(true);   // saving ignores the filter
    for (TDataPacketFormat f : {TDataPacketFormat::dfBinary, TDataPacketFormat::dfXMLUTF8}) {
        const QString file = dir.file(QStringLiteral("x.cds"));
        SavePacketFile(ds, file, f);
        ClientDataSet back;
        LoadPacketFile(back, file);
        EXPECT_EQ(back.RecordCount(), 3);
        back.Last();
        EXPECT_EQ(back.FieldByName(QStringLiteral("name")).Value().toString(), QStringLiteral("n3"));
    }
}

}  // namespace
