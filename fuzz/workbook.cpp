// The workbook reader behind ConvertExcelToCSVFile. The first byte chooses the form of the rest:
// even, the bytes of a whole package (the zip layer and its declared sizes are fuzzed); odd, the
// sheet, shared strings and styles parts separated by NUL bytes, packed here into a valid package
// with the other parts fixed (the XML and the cell references are fuzzed past the package's checks).
// Either the reader refuses the workbook with its exception, or it gives comma-separated values
// within the bounds it promises: every line as wide as the others.
#include "FuzzSupport.h"
#include "RtlExceptions.h"
#include "WorkbookCsv.h"
#include "ZipBytes.h"

namespace {

QByteArray packageOf(const QByteArray& input)
{
    const QList<QByteArray> given = input.split('\0');
    using testsupport::storedEntry;
    QList<testsupport::ZipEntry> parts{
        storedEntry("xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"),
        storedEntry("xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"),
        storedEntry("xl/worksheets/sheet1.xml", given.value(0)),
    };
    if (given.size() > 1)
        parts.append(storedEntry("xl/sharedStrings.xml", given.value(1)));
    if (given.size() > 2)
        parts.append(storedEntry("xl/styles.xml", given.value(2)));
    return testsupport::zipBytes(parts);
}

// The fields of each line of comma-separated values, quoted fields read as such.
void checkRectangular(const QByteArray& csv)
{
    fuzz::check(csv.isEmpty() || csv.endsWith("\r\n"), "the last line has no line end");
    qsizetype width = -1, fields = 1;
    bool quoted = false;
    for (qsizetype i = 0; i < csv.size(); ++i) {
        const char c = csv.at(i);
        if (quoted) {
            if (c == '"') {
                if (i + 1 < csv.size() && csv.at(i + 1) == '"')
                    ++i;
                else
                    quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            ++fields;
        } else if (c == '\r' && i + 1 < csv.size() && csv.at(i + 1) == '\n') {
            fuzz::check(width < 0 || fields == width, "a line is not as wide as the first one");
            width = fields;
            fields = 1;
            ++i;
        }
    }
    fuzz::check(!quoted, "a quoted field is not closed");
    fuzz::check(width < 0 || width <= workbook::kMaxColumns, "a line is wider than a sheet");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest = fuzz::bytesOf(data + 1, size - 1);
    const QByteArray package = data[0] % 2 == 0 ? rest : packageOf(rest);
    try {
        const QByteArray csv = workbook::XlsxToCsv(package);
        fuzz::check(csv.size() <= workbook::kMaxCsvBytes, "the values are longer than their bound");
        checkRectangular(csv);
    } catch (const Exception&) {
    }
    return 0;
}
