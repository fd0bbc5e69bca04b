// ConvertExcelToCSVFile: the active sheet of a workbook saved as comma-separated values, as the
// spreadsheet application's "save as CSV" writes them: the used range of the sheet, one line per
// row ended by CR LF, every row as wide as the range, values as the cells display them (numbers
// by their number format, dates in the short date format), a value holding a comma, a quote or a
// line break in quotes with its quotes doubled, text in the ANSI code page.
//
// Office Open XML workbooks (.xlsx, .xlsm) are read from their package (libzip) and XML parts;
// the older binary workbooks (.xls) through FreeXL. Which reader runs is decided by the file's
// first bytes, not by its name. Failures are reported with "ConvertExcelToCSVFile Error : " and
// the message; the target file is written whole or not at all.
#include <QFile>
#include <QMap>
#include <QXmlStreamReader>
#include <cmath>
#include <freexl.h>
#include <memory>

#include "AnsiCodec.h"
#include "AtomicSave.h"
#include "LoadedLibrary.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "UParse.h"
#include "ZipLibrary.h"

namespace {

// The displayed values of one sheet by 0-based row and column.
struct SheetGrid {
    QMap<int, QMap<int, QString>> cells;
    int minCol = -1, maxCol = -1;

    void set(int row, int col, const QString& text)
    {
        cells[row][col] = text;
        if (minCol < 0 || col < minCol)
            minCol = col;
        if (col > maxCol)
            maxCol = col;
    }
};

QString csvField(const QString& v)
{
    if (!v.contains(u',') && !v.contains(u'"') && !v.contains(u'\n') && !v.contains(u'\r'))
        return v;
    QString q = v;
    q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

QByteArray csvBytes(const SheetGrid& grid)
{
    QByteArray out;
    if (grid.cells.isEmpty())
        return out;
    const int firstRow = grid.cells.firstKey(), lastRow = grid.cells.lastKey();
    for (int r = firstRow; r <= lastRow; ++r) {
        const QMap<int, QString> row = grid.cells.value(r);
        QStringList fields;
        for (int c = grid.minCol; c <= grid.maxCol; ++c)
            fields << csvField(row.value(c));
        out += ToAnsi(fields.join(u','));
        out += "\r\n";
    }
    return out;
}

// ---- number formats ----

// Built-in number formats that the readers meet; the others display as General.
QString builtinFormat(int id)
{
    switch (id) {
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    case 3: case 37: case 38: return QStringLiteral("#,##0");
    case 4: case 39: case 40: return QStringLiteral("#,##0.00");
    case 9: return QStringLiteral("0%");
    case 10: return QStringLiteral("0.00%");
    case 14: case 15: case 16: case 17: return QStringLiteral("d");
    case 18: case 19: case 20: case 21: case 45: case 46: case 47: return QStringLiteral("h");
    case 22: return QStringLiteral("d h");
    default: return QString();
    }
}

// A format code without its quoted texts, escaped characters and bracketed parts (colours,
// conditions, locales), first section only.
QString formatSkeleton(const QString& code)
{
    QString s;
    bool quoted = false, bracket = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            quoted = c != u'"';
        } else if (bracket) {
            bracket = c != u']';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'[') {
            bracket = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u';') {
            break;
        } else {
            s.append(c.toLower());
        }
    }
    return s;
}

QString groupThousands(const QString& digits)
{
    QString out;
    const int n = digits.size();
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out.append(FormatSettings.ThousandSeparator);
        out.append(digits.at(i));
    }
    return out;
}

QString displayNumber(double v, const QString& code)
{
    const QString s = formatSkeleton(code);
    if (s.isEmpty() || s == QLatin1String("general") || s == QLatin1String("@"))
        return FloatToStr(v);
    const bool date = s.contains(u'y') || s.contains(u'd') || (s.contains(u'm') && !s.contains(u'h') && !s.contains(u'0'));
    const bool time = s.contains(u'h') || s.contains(u's');
    if (date && time)
        return DateTimeToStr(v);
    if (date)
        return DateToStr(std::floor(v));
    if (time)
        return TimeToStr(v - std::floor(v));
    if (!s.contains(u'0') && !s.contains(u'#'))
        return FloatToStr(v);
    const bool percent = s.contains(u'%');
    const int dot = s.indexOf(u'.');
    int decimals = 0;
    if (dot >= 0)
        for (int i = dot + 1; i < s.size() && (s.at(i) == u'0' || s.at(i) == u'#'); ++i)
            ++decimals;
    const bool thousands = s.contains(u',');
    const double shown = percent ? v * 100 : v;
    QString text = QString::number(std::fabs(shown), 'f', decimals);
    QString whole = text, fraction;
    const int p = text.indexOf(u'.');
    if (p >= 0) {
        whole = text.left(p);
        fraction = text.mid(p + 1);
    }
    if (thousands)
        whole = groupThousands(whole);
    QString out = whole;
    if (!fraction.isEmpty())
        out += FormatSettings.DecimalSeparator + fraction;
    bool zero = true;
    for (QChar c : text)
        if (c.isDigit() && c != u'0')
            zero = false;
    if (shown < 0 && !zero)
        out.prepend(u'-');
    if (percent)
        out.append(u'%');
    return out;
}

// ---- Office Open XML workbooks ----

class XlsxPackage {
public:
    explicit XlsxPackage(const QString& file) : lib_(zipLibrary())
    {
        int err = 0;
        zip_ = lib_.open(QFile::encodeName(file).constData(), ZIP_RDONLY, &err);
        if (!zip_) {
            zip_error_t e;
            lib_.error_init_with_code(&e, err);
            const QString message = QString::fromUtf8(lib_.error_strerror(&e));
            lib_.error_fini(&e);
            throw Exception(QStringLiteral("The workbook cannot be read: ") + message);
        }
    }
    ~XlsxPackage()
    {
        if (zip_)
            lib_.discard(zip_);
    }
    XlsxPackage(const XlsxPackage&) = delete;
    XlsxPackage& operator=(const XlsxPackage&) = delete;

    bool has(const QString& name) const { return lib_.name_locate(zip_, name.toUtf8().constData(), 0) >= 0; }

    QByteArray read(const QString& name) const
    {
        const QByteArray n = name.toUtf8();
        zip_stat_t st;
        lib_.stat_init(&st);
        if (lib_.stat(zip_, n.constData(), 0, &st) != 0)
            throw Exception(QStringLiteral("The workbook has no part ") + name);
        zip_file_t* f = lib_.fopen(zip_, n.constData(), 0);
        if (!f)
            throw Exception(QStringLiteral("The workbook part ") + name + QStringLiteral(" cannot be read"));
        QByteArray bytes(qsizetype(st.size), '\0');
        const zip_int64_t got = lib_.fread(f, bytes.data(), st.size);
        lib_.fclose(f);
        if (got < 0 || zip_uint64_t(got) != st.size)
            throw Exception(QStringLiteral("The workbook part ") + name + QStringLiteral(" cannot be read"));
        return bytes;
    }

private:
    const ZipLibrary& lib_;
    zip_t* zip_ = nullptr;
};

void requireWellFormed(const QXmlStreamReader& x, const QString& part)
{
    if (x.hasError())
        throw Exception(QStringLiteral("The workbook part ") + part + QStringLiteral(" is not valid: ") + x.errorString());
}

// Column and row (0-based) of a reference such as "AB12"; false when it is none.
bool cellReference(QStringView ref, int& row, int& col)
{
    int i = 0, c = 0, r = 0;
    while (i < ref.size() && ref.at(i).isLetter()) {
        c = c * 26 + (ref.at(i).toUpper().unicode() - 'A' + 1);
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    for (; i < ref.size(); ++i) {
        if (!ref.at(i).isDigit())
            return false;
        r = r * 10 + (ref.at(i).unicode() - '0');
    }
    row = r - 1;
    col = c - 1;
    return row >= 0 && col >= 0;
}

// The text of the element the reader stands on, its <t> children joined, phonetic runs left out.
QString runText(QXmlStreamReader& x)
{
    QString text;
    const QString end = x.name().toString();
    int phonetic = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            if (x.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (x.name() == QLatin1String("t") && phonetic == 0)
                text += x.readElementText();
        } else if (x.isEndElement()) {
            if (x.name() == QLatin1String("rPh"))
                --phonetic;
            else if (x.name() == end)
                break;
        }
    }
    return text;
}

SheetGrid readXlsx(const QString& file)
{
    XlsxPackage pkg(file);

    // The active sheet and where its part is.
    int activeTab = 0;
    QStringList sheetIds;
    {
        const QByteArray bytes = pkg.read(QStringLiteral("xl/workbook.xml"));
        QXmlStreamReader x(bytes);
        while (!x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (x.name() == QLatin1String("workbookView") && x.attributes().hasAttribute(QStringLiteral("activeTab")))
                activeTab = x.attributes().value(QStringLiteral("activeTab")).toInt();
            else if (x.name() == QLatin1String("sheet"))
                for (const QXmlStreamAttribute& a : x.attributes())
                    if (a.name() == QLatin1String("id"))
                        sheetIds << a.value().toString();
        }
        requireWellFormed(x, QStringLiteral("xl/workbook.xml"));
    }
    if (sheetIds.isEmpty())
        throw Exception(QStringLiteral("The workbook has no sheet"));
    const QString sheetId = sheetIds.value(activeTab, sheetIds.first());
    QString sheetPart;
    {
        const QByteArray bytes = pkg.read(QStringLiteral("xl/_rels/workbook.xml.rels"));
        QXmlStreamReader x(bytes);
        while (!x.atEnd()) {
            if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("Relationship") &&
                x.attributes().value(QStringLiteral("Id")) == sheetId) {
                const QString target = x.attributes().value(QStringLiteral("Target")).toString();
                sheetPart = target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
            }
        }
        requireWellFormed(x, QStringLiteral("xl/_rels/workbook.xml.rels"));
    }
    if (sheetPart.isEmpty())
        throw Exception(QStringLiteral("The workbook's active sheet has no part"));

    QStringList shared;
    if (pkg.has(QStringLiteral("xl/sharedStrings.xml"))) {
        const QByteArray bytes = pkg.read(QStringLiteral("xl/sharedStrings.xml"));
        QXmlStreamReader x(bytes);
        while (!x.atEnd())
            if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("si"))
                shared << runText(x);
        requireWellFormed(x, QStringLiteral("xl/sharedStrings.xml"));
    }

    // The number format of each cell style.
    QList<QString> styleFormats;
    if (pkg.has(QStringLiteral("xl/styles.xml"))) {
        const QByteArray bytes = pkg.read(QStringLiteral("xl/styles.xml"));
        QXmlStreamReader x(bytes);
        QMap<int, QString> custom;
        bool inCellXfs = false;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement()) {
                if (x.name() == QLatin1String("numFmt"))
                    custom.insert(x.attributes().value(QStringLiteral("numFmtId")).toInt(),
                                  x.attributes().value(QStringLiteral("formatCode")).toString());
                else if (x.name() == QLatin1String("cellXfs"))
                    inCellXfs = true;
                else if (x.name() == QLatin1String("xf") && inCellXfs) {
                    const int id = x.attributes().value(QStringLiteral("numFmtId")).toInt();
                    styleFormats << (custom.contains(id) ? custom.value(id) : builtinFormat(id));
                }
            } else if (x.isEndElement() && x.name() == QLatin1String("cellXfs")) {
                inCellXfs = false;
            }
        }
        requireWellFormed(x, QStringLiteral("xl/styles.xml"));
    }

    SheetGrid grid;
    const QByteArray bytes = pkg.read(sheetPart);
    QXmlStreamReader x(bytes);
    int row = -1, col = -1;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        if (x.name() == QLatin1String("row")) {
            const int r = x.attributes().value(QStringLiteral("r")).toInt();
            row = r > 0 ? r - 1 : row + 1;
            col = -1;
        } else if (x.name() == QLatin1String("c")) {
            const QXmlStreamAttributes attrs = x.attributes();
            int r = row, c = col + 1;
            cellReference(attrs.value(QStringLiteral("r")), r, c);
            col = c;
            const QString type = attrs.value(QStringLiteral("t")).toString();
            const int style = attrs.value(QStringLiteral("s")).toInt();
            QString raw;
            bool has = false;
            while (!x.atEnd()) {
                x.readNext();
                if (x.isStartElement() && x.name() == QLatin1String("v")) {
                    raw = x.readElementText();
                    has = true;
                } else if (x.isStartElement() && x.name() == QLatin1String("is")) {
                    raw = runText(x);
                    has = true;
                } else if (x.isEndElement() && x.name() == QLatin1String("c")) {
                    break;
                }
            }
            if (!has)
                continue;
            QString shown;
            if (type == QLatin1String("s")) {
                bool ok = false;
                const int index = raw.toInt(&ok);
                if (!ok || index < 0 || index >= shared.size())
                    throw Exception(QStringLiteral("The workbook refers to a missing shared string ") + raw);
                shown = shared.at(index);
            } else if (type == QLatin1String("inlineStr") || type == QLatin1String("str") || type == QLatin1String("e")) {
                shown = raw;
            } else if (type == QLatin1String("b")) {
                shown = raw == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else {
                bool ok = false;
                const double v = raw.toDouble(&ok);
                if (!ok)
                    throw Exception(QStringLiteral("The workbook holds a number that is none: ") + raw);
                shown = displayNumber(v, styleFormats.value(style));
            }
            grid.set(r, c, shown);
        }
    }
    requireWellFormed(x, sheetPart);
    return grid;
}

// ---- binary workbooks ----

// FreeXL is loaded at the first binary workbook (see LoadedLibrary.h).
struct FreexlLibrary {
    decltype(&freexl_open) open = nullptr;
    decltype(&freexl_close) close = nullptr;
    decltype(&freexl_select_active_worksheet) select_active_worksheet = nullptr;
    decltype(&freexl_worksheet_dimensions) worksheet_dimensions = nullptr;
    decltype(&freexl_get_cell_value) get_cell_value = nullptr;
};

const FreexlLibrary& freexlLibrary()
{
    return LoadedLibrary::table<FreexlLibrary>(RIVLET_LIBFREEXL, [](const LoadedLibrary& lib, FreexlLibrary& t) {
        lib.bind(t.open, "freexl_open");
        lib.bind(t.close, "freexl_close");
        lib.bind(t.select_active_worksheet, "freexl_select_active_worksheet");
        lib.bind(t.worksheet_dimensions, "freexl_worksheet_dimensions");
        lib.bind(t.get_cell_value, "freexl_get_cell_value");
    });
}

SheetGrid readXls(const QString& file)
{
    const FreexlLibrary& freexl = freexlLibrary();
    const void* handle = nullptr;
    const QByteArray path = QFile::encodeName(file);
    int rc = freexl.open(path.constData(), &handle);
    if (rc != FREEXL_OK)
        throw Exception(QStringLiteral("The workbook cannot be read (FreeXL error %1)").arg(rc));
    const auto closer = std::unique_ptr<const void, void (*)(const void*)>(handle, [](const void* h) { freexlLibrary().close(h); });
    unsigned rows = 0;
    unsigned short cols = 0;
    if ((rc = freexl.select_active_worksheet(handle, 0)) != FREEXL_OK ||
        (rc = freexl.worksheet_dimensions(handle, &rows, &cols)) != FREEXL_OK)
        throw Exception(QStringLiteral("The workbook's sheet cannot be read (FreeXL error %1)").arg(rc));
    SheetGrid grid;
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue cell;
            if ((rc = freexl.get_cell_value(handle, r, c, &cell)) != FREEXL_OK)
                throw Exception(QStringLiteral("A cell of the workbook cannot be read (FreeXL error %1)").arg(rc));
            QString shown;
            switch (cell.type) {
            case FREEXL_CELL_NULL: continue;
            case FREEXL_CELL_INT: shown = QString::number(cell.value.int_value); break;
            case FREEXL_CELL_DOUBLE: shown = FloatToStr(cell.value.double_value); break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME: {
                // "YYYY-MM-DD[ HH:MM:SS]"
                const QString t = QString::fromUtf8(cell.value.text_value);
                TDateTime dt = 0;
                if (!TryEncodeDate(t.mid(0, 4).toInt(), t.mid(5, 2).toInt(), t.mid(8, 2).toInt(), dt))
                    shown = t;
                else if (cell.type == FREEXL_CELL_DATE)
                    shown = DateToStr(dt);
                else
                    shown = DateTimeToStr(dt + EncodeTime(t.mid(11, 2).toInt(), t.mid(14, 2).toInt(), t.mid(17, 2).toInt(), 0));
                break;
            }
            default: shown = QString::fromUtf8(cell.value.text_value); break;
            }
            grid.set(int(r), int(c), shown);
        }
    }
    return grid;
}

}  // namespace

void TEVAL::ConvertExcelToCSVFile(const QString& eFilePath, const QString& eFileName, const QString& tfilepath,
                                  const QString& tfilename)
{
    try {
        QString source = ScriptPath(eFilePath);
        QString target = ScriptPath(tfilepath);
        if (!source.endsWith(u'/'))
            source += u'/';
        if (!target.endsWith(u'/'))
            target += u'/';
        source = ScriptPath(source + eFileName);
        target = ScriptPath(target + tfilename);
        QFile f(source);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Cannot open file \"") + source + QStringLiteral("\". ") + f.errorString());
        const QByteArray magic = f.read(8);
        f.close();
        SheetGrid grid;
        if (magic.startsWith("PK\x03\x04"))
            grid = readXlsx(source);
        else if (magic.startsWith("\xD0\xCF\x11\xE0"))
            grid = readXls(source);
        else
            throw Exception(QStringLiteral("The file ") + source + QStringLiteral(" is not a workbook"));
        SaveBytesAtomically(target, csvBytes(grid));
    } catch (const Exception& e) {
        Report(QStringLiteral("ConvertExcelToCSVFile Error : ") + e.Message());
    }
}
