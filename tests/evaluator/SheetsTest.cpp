// ConvertExcelToCSVFile over workbooks written here with libxlsxwriter: the active sheet's used
// range as displayed values, and the reported failure for files that are no workbooks. Hostile
// workbooks (forged sizes, far and overlong cell references) are packed by hand here, as no
// writer makes them, and must be refused with a reason before they take much memory.
#include <QFile>
#include <xlsxwriter.h>
#include <zlib.h>

#include <iostream>

#include "EvalTestSupport.h"
#include "HeapGrowth.h"
#include "WorkbookCsv.h"
#include "ZipBytes.h"

namespace {

using testsupport::ZipEntry;
using testsupport::zipBytes;

// Compresses data into a bare deflate stream, the form a zip entry holds. The negative window size
// makes zlib leave out its own header and checksum. An empty result means that zlib failed.
QByteArray rawDeflate(const QByteArray& data)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives the most the output can take, so a single deflate call with Z_FINISH can
    // complete the stream and no loop over output pieces is needed.
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), '\0');
    // zlib declares its input pointer without const but only reads through it, so casting the
    // const away does not alter data.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    // The buffer was sized for the worst case and is cut to the bytes really written. The count is
    // read from z before deflateEnd releases the stream.
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// A sheet part deflated, declaring `declared` bytes when not negative.
ZipEntry deflatedSheet(const QByteArray& xml, qint64 declared = -1)
{
    return {"xl/worksheets/sheet1.xml", xml, rawDeflate(xml), declared};
}

// The parts of a one-sheet workbook around the sheet's part and, when given, its shared strings
// (deflated).
QList<ZipEntry> workbookParts(const ZipEntry& sheet, const QByteArray& sharedStrings = {})
{
    // These are the links a reader follows to the sheet: the workbook names rId1, and the
    // relationships map rId1 to worksheets/sheet1.xml, relative to xl/. The sheet entry must
    // therefore be named xl/worksheets/sheet1.xml.
    QList<ZipEntry> parts{
        {"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        sheet,
    };
    if (!sharedStrings.isEmpty())
        parts << ZipEntry{"xl/sharedStrings.xml", sharedStrings, rawDeflate(sharedStrings)};
    return parts;
}

QByteArray sheetXml(const QByteArray& rows)
{
    return "<worksheet><sheetData>" + rows + "</sheetData></worksheet>";
}

// A sheet holding the text "x" in each of the cells named.
ZipEntry sheetWithCells(const QList<QByteArray>& refs)
{
    QByteArray cells;
    // The row elements carry no number, so a cell's place comes from its own reference alone. Two
    // short rows are enough to claim the far corners of a sheet.
    for (const QByteArray& r : refs)
        cells += "<row><c r=\"" + r + "\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
    return {"xl/worksheets/sheet1.xml", sheetXml(cells)};
}

// Converts workbooks in the test's own directory. A failed conversion does not fail the
// expression, so tests look for it in reports() and in what became of the target file.
class Sheets : public EvalFixture {
protected:
    void SetUp() override
    {
        EvalFixture::SetUp();
        gf->StartPath = dir.path();
    }
    void convert(const QString& book, const QString& target)
    {
        // reports() starts from the trace, so clearing it here limits the reports to this
        // conversion even though the error log keeps lines of earlier ones.
        trace.clear();
        // The directory fills both the first and the third argument, for the book and for the
        // target. Passing the three texts to one arg call keeps a % in a path from being taken for
        // a place marker.
        const QString expr = QStringLiteral("ConvertExcelToCSVFile({%1}, {%2}, {%1}, {%3})").arg(dir.path(), book, target);
        // Evaluate has to succeed even for a broken workbook. A failed assertion here leaves only
        // this helper, and the calling test runs on.
        ASSERT_TRUE(ev->Evaluate(expr)) << ev->ErrorMsg.toStdString();
    }
    // Trace lines that also went to the error log.
    QStringList reports() const
    {
        QStringList out;
        for (const QString& t : trace)
            if (logLines().contains(t))
                out << t;
        return out;
    }
};

TEST_F(Sheets, TheActiveSheetBecomesCommaSeparatedValues)
{
    const QByteArray file = dir.file(QStringLiteral("book.xlsx")).toUtf8();
    lxw_workbook* wb = workbook_new(file.constData());
    lxw_worksheet* cover = workbook_add_worksheet(wb, "Cover");
    // This text must not appear in the output. The cover is the first sheet and would be the
    // active one by default, but for the worksheet_activate call below.
    worksheet_write_string(cover, 0, 0, "not this sheet", nullptr);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Data");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_format* money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00");
    lxw_format* percent = workbook_add_format(wb);
    format_set_num_format_index(percent, 9);
    // The used range starts at B2: nothing is written for the empty first row and column.
    worksheet_write_string(ws, 1, 1, "name", nullptr);
    worksheet_write_string(ws, 1, 2, "amount", nullptr);
    worksheet_write_string(ws, 1, 3, "when", nullptr);
    worksheet_write_string(ws, 1, 4, "note", nullptr);
    worksheet_write_string(ws, 2, 1, "Ann", nullptr);
    // The format shows 1234.5 as 1,234.50. The comma this brings in forces quotes around the
    // field, though the stored number has none.
    worksheet_write_number(ws, 2, 2, 1234.5, money);
    lxw_datetime when = {2024, 3, 15, 0, 0, 0};
    worksheet_write_datetime(ws, 2, 3, &when, date);
    // A field holding a comma or quotes is put in quotes, and each quote inside it is doubled.
    worksheet_write_string(ws, 2, 4, "a, \"quoted\" note", nullptr);
    worksheet_write_string(ws, 3, 1, "Bob", nullptr);
    worksheet_write_number(ws, 3, 2, 7, nullptr);
    // Column D of this row is left without a cell and must still give an empty field, so that TRUE
    // stays under the note heading.
    worksheet_write_boolean(ws, 3, 4, 1, nullptr);
    worksheet_write_number(ws, 4, 2, 0.25, percent);
    // The line feed within the text is kept as it is inside the quotes, while the lines of the
    // file end with CR LF.
    worksheet_write_string(ws, 5, 1, "two\nlines", nullptr);
    worksheet_write_number(ws, 5, 2, -0.5, nullptr);
    worksheet_activate(ws);
    // libxlsxwriter writes the file only on closing, and closing also frees the workbook and its
    // sheets. The conversion must come after it, and wb and ws must not be used again.
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

    convert(QStringLiteral("book.xlsx"), QStringLiteral("out.csv"));
    EXPECT_TRUE(reports().isEmpty()) << reports().join(u'\n').toStdString();
    // The used range is B2:E6, which gives five lines of four fields each; the row holding only
    // 25% is filled up with empty fields.
    EXPECT_EQ(dir.read(QStringLiteral("out.csv")),
              QByteArray("name,amount,when,note\r\n"
                         "Ann,\"1,234.50\",15/03/2024,\"a, \"\"quoted\"\" note\"\r\n"
                         "Bob,7,,TRUE\r\n"
                         ",25%,,\r\n"
                         "\"two\nlines\",-0.5,,\r\n"));
}

TEST_F(Sheets, FilesThatAreNoWorkbooksAreReported)
{
    // The target exists before the conversions, so finding its old content afterwards shows that a
    // refused workbook does not empty or replace it.
    dir.write(QStringLiteral("out.csv"), "kept");
    // The first two files begin with the signatures of a zip package and of a compound file, so
    // they are taken for workbooks and fail on reading. The third has neither signature and is
    // refused as no workbook at all.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"broken.xlsx", QByteArray("PK\x03\x04 this is no package"), "The workbook cannot be read"},
        {"broken.xls", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 short", 14), "The workbook cannot be read"},
        {"text.xlsx", "name,amount\r\n", "is not a workbook"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(QString::fromLatin1(c.name), c.bytes);
        convert(QString::fromLatin1(c.name), QStringLiteral("out.csv"));
        ASSERT_EQ(reports().size(), 1);
        EXPECT_TRUE(reports().first().startsWith(QStringLiteral("ConvertExcelToCSVFile Error : "))) << reports().first().toStdString();
        EXPECT_TRUE(reports().first().contains(QString::fromLatin1(c.says))) << reports().first().toStdString();
        EXPECT_EQ(dir.read(QStringLiteral("out.csv")), QByteArray("kept"));
    }
    convert(QStringLiteral("missing.xlsx"), QStringLiteral("out.csv"));
    EXPECT_EQ(reports().size(), 1);
}

TEST_F(Sheets, HostileWorkbooksAreRefusedBeforeTheyTakeMemory)
{
    using namespace workbook;
    // Inflates to more than the most a part may hold, of empty elements with long names, from
    // about 100 KiB.
    const QByteArray element = "<" + QByteArray(1000, 'x') + "/>";
    // An element takes 1003 bytes. The division drops less than one element, and the 1024 added
    // ones, about 1 MB, carry the part safely past the limit.
    const QByteArray bomb = sheetXml(element.repeated(kMaxPartBytes / element.size() + 1024));
    // One long shared string in every cell of a short row: little to read, much to write.
    QByteArray manyRefs;
    // Each of the 1100 cells points to shared string 0 of 32 KiB, 36,044,800 bytes in all. 1024
    // cells would come to exactly the 33,554,432 allowed and not pass it.
    for (int i = 0; i < 1100; ++i)
        manyRefs += "<c t=\"s\"><v>0</v></c>";
    const QByteArray longShared = "<sst><si><t>" + QByteArray(32 * 1024, 'y') + "</t></si></sst>";
    // Shared strings each within a piece, together past the text the table may hold.
    const QByteArray manyShared = "<sst>" + QByteArray("<si><t>" + QByteArray(1000000, 'y') + "</t></si>").repeated(40) + "</sst>";
    const auto n = [](qint64 v) { return QString::number(v); };
    const qint64 MiB = 1024 * 1024;
    // Each case needs only a part of the message to match. The cell counts follow from the
    // references: A1:XFD1048576 is 16,384 columns by 1,048,576 rows, or 17,179,869,184 cells, and
    // 26 columns up to Z give 27,262,976. The forged size 0xFFFFFFF0 is the 4294967280 in its
    // message.
    const struct {
        const char* name;
        QList<ZipEntry> parts;
        QString says;
        // The most the heap may grow during the conversion. Only the case that fills the table of
        // shared strings sets a limit of its own, as that text is held in memory until the bound
        // is met.
        qint64 heap = 16 * MiB;
    } cases[] = {
        {"forged size", workbookParts(deflatedSheet(sheetXml(""), 0xFFFFFFF0LL)),
         "declares 4294967280 bytes, more than the " + n(kMaxPartBytes) + " a part may hold"},
        {"bomb under a small size", workbookParts(deflatedSheet(bomb, 1000)), "holds more bytes than the 1000 it declares"},
        {"bomb under the largest size", workbookParts(deflatedSheet(bomb, kMaxPartBytes)),
         "holds more bytes than the " + n(kMaxPartBytes) + " it declares"},
        {"one long text", workbookParts(deflatedSheet(sheetXml("<row><c t=\"str\"><v>" + QByteArray(kMaxPieceBytes, 'v') + "</v></c></row>"))),
         "sheet1.xml has a text, tag or comment of more than " + n(kMaxPieceBytes) + " bytes"},
        {"one long tag", workbookParts(deflatedSheet(sheetXml("<row><c r=\"" + QByteArray(kMaxPieceBytes, '1') + "\"/></row>"))),
         "has a text, tag or comment of more than"},
        {"markup in a long CDATA section",
         workbookParts(deflatedSheet(sheetXml("<row><c t=\"str\"><v><![CDATA[" + QByteArray("<b>").repeated(kMaxPieceBytes / 3) + "]]></v></c></row>"))),
         "has a text, tag or comment of more than"},
        {"markup in a long comment", workbookParts(deflatedSheet(sheetXml("<!--" + QByteArray("<b>").repeated(kMaxPieceBytes / 3) + "-->"))),
         "has a text, tag or comment of more than"},
        {"start tags without end", workbookParts(deflatedSheet(sheetXml(QByteArray("<row>").repeated(4 * MiB)))),
         "sheet1.xml is not valid: elements nested more than " + n(kMaxNesting) + " deep"},
        {"first and last cell", workbookParts(sheetWithCells({"A1", "XFD1048576"})),
         "used range A1:XFD1048576 has 17179869184 cells, more than the 4000000"},
        {"first and last row, wide", workbookParts(sheetWithCells({"A1", "Z1048576"})),
         "used range A1:Z1048576 has 27262976 cells"},
        {"row past the last", workbookParts(sheetWithCells({"A2147483647"})),
         "refers to cell A2147483647, past the last cell of a sheet (XFD1048576)"},
        {"column past the last", workbookParts(sheetWithCells({"XFE1"})), "refers to cell XFE1, past the last cell"},
        {"twelve-letter column", workbookParts(sheetWithCells({"ABCDEFGHIJKL1"})), "refers to cell ABCDEFGHIJKL1, past"},
        {"endless digits", workbookParts(sheetWithCells({"A" + QByteArray(5000, '9')})), "refers to cell A99999999999999999999999..."},
        {"row number past the last", workbookParts({"xl/worksheets/sheet1.xml", sheetXml("<row r=\"1048577\"/>")}),
         "a row numbered 1048577, outside 1 to 1048576"},
        {"one shared string many times",
         workbookParts({"xl/worksheets/sheet1.xml", sheetXml("<row>" + manyRefs + "</row>")}, longShared),
         "values come to more than 33554432 bytes"},
        // The table is kept as it is read, two bytes a character, up to its bound.
        {"shared strings past their text", workbookParts({"xl/worksheets/sheet1.xml", sheetXml("")}, manyShared),
         "sharedStrings.xml holds more than " + n(kMaxSharedText) + " characters of text", 80 * MiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(QStringLiteral("out.csv"), "kept");
        const QByteArray file = zipBytes(c.parts);
        // Keeps the premise of the test true: each file is small, so large growth could only come
        // from what the file claims or inflates to.
        ASSERT_LT(file.size(), 256 * 1024);
        dir.write(QStringLiteral("hostile.xlsx"), file);
        qint64 grew = 0;
        {
            // The measurement covers the conversion alone. The parts and the zip file are built
            // before it, and the peak is copied out before the object ends with its block.
            testsupport::HeapGrowth heap;
            convert(QStringLiteral("hostile.xlsx"), QStringLiteral("out.csv"));
            grew = heap.peak();
        }
        std::cout << c.name << ": heap grew by " << grew << " bytes\n";
        ASSERT_EQ(reports().size(), 1);
        EXPECT_TRUE(reports().first().startsWith(QStringLiteral("ConvertExcelToCSVFile Error : "))) << reports().first().toStdString();
        EXPECT_TRUE(reports().first().contains(c.says)) << reports().first().toStdString();
        EXPECT_LT(grew, c.heap);
        // The refusal must come before the target is opened for writing, or at least leave its old
        // content in place.
        EXPECT_EQ(dir.read(QStringLiteral("out.csv")), QByteArray("kept"));
    }

    // The longest piece a part may hold, as one value: written, and still well within memory.
    const QByteArray value(kMaxPieceBytes - 100, 'v');
    // The value stays 100 bytes under the limit, whereas the case of one long text above uses the
    // full kMaxPieceBytes and is refused. Together they hold the bound from both sides.
    dir.write(QStringLiteral("long.xlsx"),
              zipBytes(workbookParts(deflatedSheet(sheetXml("<row><c t=\"str\"><v>" + value + "</v></c></row>")))));
    testsupport::HeapGrowth heap;
    convert(QStringLiteral("long.xlsx"), QStringLiteral("long.csv"));
    std::cout << "longest value: heap grew by " << heap.peak() << " bytes\n";
    EXPECT_LT(heap.peak(), 16 * MiB);
    EXPECT_TRUE(reports().isEmpty()) << reports().join(u'\n').toStdString();
    // The value has no comma, quote or line break and is written bare. Comparing inside
    // EXPECT_TRUE keeps a mismatch from printing the whole value.
    EXPECT_TRUE(dir.read(QStringLiteral("long.csv")) == value + "\r\n");
}

TEST_F(Sheets, ALargeSheetIsWrittenWhole)
{
    // 30,000 rows of ten cells as the spreadsheet application writes them (references, styles,
    // a shared string in the first column): a part far larger than its values.
    const int rows = 30000, cols = 10;
    QByteArray xml = "<worksheet><sheetData>";
    for (int r = 1; r <= rows; ++r) {
        const QByteArray row = QByteArray::number(r);
        // The first cell is an index into the three shared strings: row 1 gives 1, south, and row
        // 30000 gives 0, north. The other columns hold r * 10 + c and a half, so B1 is 11.5 and
        // J30000 is 300009.5, and a misplaced value shows its origin.
        xml += "<row r=\"" + row + "\" spans=\"1:10\"><c r=\"A" + row + "\" s=\"1\" t=\"s\"><v>" + QByteArray::number(r % 3) + "</v></c>";
        for (int c = 1; c < cols; ++c)
            xml += QByteArray("<c r=\"") + char('A' + c) + row + "\" s=\"2\"><v>" + QByteArray::number(r * 10 + c) + ".5</v></c>";
        xml += "</row>";
    }
    xml += "</sheetData></worksheet>";
    // The limit on memory below says something only if the part is really large, so its size is
    // checked first.
    ASSERT_GT(xml.size(), 8 * 1024 * 1024);
    dir.write(QStringLiteral("large.xlsx"),
              zipBytes(workbookParts(deflatedSheet(xml), "<sst><si><t>north</t></si><si><t>south</t></si><si><t>east</t></si></sst>")));
    qint64 grew = 0;
    {
        testsupport::HeapGrowth heap;
        convert(QStringLiteral("large.xlsx"), QStringLiteral("large.csv"));
        grew = heap.peak();
    }
    std::cout << "a sheet of " << xml.size() << " bytes, " << rows * cols << " values: heap grew by " << grew << " bytes\n";
    EXPECT_TRUE(reports().isEmpty()) << reports().join(u'\n').toStdString();
    const QList<QByteArray> lines = dir.read(QStringLiteral("large.csv")).split('\n');
    // Each row ends with a line feed, so splitting gives one more piece than there are rows, and
    // that last piece is empty. The CR stays at the end of each line.
    ASSERT_EQ(lines.size(), rows + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    for (int r = 1; r <= rows; ++r) {
        const QByteArray& line = lines.at(r - 1);
        // Ten fields have nine commas between them. Asserting stops at the first bad row instead
        // of reporting thousands.
        ASSERT_EQ(line.count(','), cols - 1) << "line " << r;
        ASSERT_TRUE(line.endsWith("\r")) << "line " << r;
    }
    EXPECT_EQ(lines.first(), "south,11.5,12.5,13.5,14.5,15.5,16.5,17.5,18.5,19.5\r");
    EXPECT_EQ(lines.at(rows - 1), "north,300001.5,300002.5,300003.5,300004.5,300005.5,300006.5,300007.5,300008.5,300009.5\r");
    EXPECT_LT(grew, 64 * 1024 * 1024);
}

TEST_F(Sheets, ABinarySheetFormattedFarBeyondItsValuesIsWrittenByItsValues)
{
    // Saved as .xls by an office suite: values in A1:B2 and A20000, and formatted empty cells at IV3
    // and B20000, so the sheet declares 20,000 rows by 256 columns (5,120,000 cells, more than a
    // conversion writes) although its values span two columns.
    QFile fixture(QStringLiteral(RIVLET_SHEETS_DATA "/formatted-range.xls"));
    // The path is joined at compile time, so RIVLET_SHEETS_DATA must be defined as a string
    // literal. A missing fixture ends the test here instead of converting an empty file.
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    dir.write(QStringLiteral("formatted.xls"), fixture.readAll());
    convert(QStringLiteral("formatted.xls"), QStringLiteral("formatted.csv"));
    EXPECT_TRUE(reports().isEmpty()) << reports().join(u'\n').toStdString();
    // Rows 3 to 19999 are the 19,997 empty lines, and with the two before and the one after they
    // make 20,000. One comma per line shows that the formatted cell in IV3 did not widen the
    // range.
    EXPECT_TRUE(dir.read(QStringLiteral("formatted.csv")) ==
                "name,amount\r\nAnn,7\r\n" + QByteArray(",\r\n").repeated(19997) + "end,\r\n");
}

TEST_F(Sheets, CellsAtTheEdgesOfASheetAreWrittenWithinTheBound)
{
    // Each line of the used range has one field per column and ends with CR LF.
    const struct {
        // The range runs from the first to the last used cell, so the last cell alone gives a
        // single field. A1 to XFD1 has 16,384 fields and thus 16,383 commas. A1 to A1048576 has
        // 1,048,574 empty lines between its ends. The lowercase b2 is read as B2 and gives a range
        // of two by two.
        const char* name;
        QList<QByteArray> refs;
        QByteArray csv;
    } cases[] = {
        {"the last cell alone", {"XFD1048576"}, "x\r\n"},
        {"first and last column", {"A1", "XFD1"}, "x" + QByteArray(16382, ',') + ",x\r\n"},
        {"first and last row", {"A1", "A1048576"}, "x\r\n" + QByteArray("\r\n").repeated(1048574) + "x\r\n"},
        {"lowercase reference", {"b2", "C3"}, "x,\r\n,x\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write(QStringLiteral("edge.xlsx"), zipBytes(workbookParts(sheetWithCells(c.refs))));
        convert(QStringLiteral("edge.xlsx"), QStringLiteral("edge.csv"));
        EXPECT_TRUE(reports().isEmpty()) << reports().join(u'\n').toStdString();
        const QByteArray got = dir.read(QStringLiteral("edge.csv"));
        // The sizes are compared first because they print briefly and show how far a result is
        // off; the contents, up to some megabytes, are only reported as equal or not.
        EXPECT_EQ(got.size(), c.csv.size());
        EXPECT_TRUE(got == c.csv);
    }
}

}  // namespace
