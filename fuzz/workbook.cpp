// The workbook reader behind ConvertExcelToCSVFile. The first byte chooses the form of the rest:
// even, the bytes of a whole package (the zip layer and its declared sizes are fuzzed); odd, the
// sheet, shared strings and styles parts separated by NUL bytes, packed here into a valid package
// with the other parts fixed (the XML and the cell references are fuzzed past the package's checks).
// Either the reader refuses the workbook with its exception, or it gives comma-separated values
// within the bounds it promises: every line as wide as the others.
#include "FuzzSupport.h"
#include "RtlExceptions.h"
#include "WorkbookCsv.h"

#include <QList>

namespace {

quint32 crc32Of(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put16(QByteArray& b, quint32 v)
{
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}

void put32(QByteArray& b, quint32 v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// A package of stored (uncompressed) parts.
QByteArray storedZip(const QList<QPair<QByteArray, QByteArray>>& parts)
{
    QByteArray out, central;
    for (const auto& part : parts) {
        const QByteArray& name = part.first;
        const QByteArray& data = part.second;
        const quint32 offset = quint32(out.size());
        auto common = [&](QByteArray& b) {
            put16(b, 20);
            put16(b, 0);
            put16(b, 0);
            put16(b, 0);
            put16(b, 0x21);
            put32(b, crc32Of(data));
            put32(b, quint32(data.size()));
            put32(b, quint32(data.size()));
            put16(b, quint32(name.size()));
            put16(b, 0);
        };
        put32(out, 0x04034b50);
        common(out);
        out += name;
        out += data;
        put32(central, 0x02014b50);
        put16(central, 20);
        common(central);
        for (int i = 0; i < 3; ++i)
            put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += name;
    }
    const quint32 centralOffset = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(parts.size()));
    put16(out, quint32(parts.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

QByteArray packageOf(const QByteArray& input)
{
    const QList<QByteArray> given = input.split('\0');
    QList<QPair<QByteArray, QByteArray>> parts{
        {"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", given.value(0)},
    };
    if (given.size() > 1)
        parts.append({"xl/sharedStrings.xml", given.value(1)});
    if (given.size() > 2)
        parts.append({"xl/styles.xml", given.value(2)});
    return storedZip(parts);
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
