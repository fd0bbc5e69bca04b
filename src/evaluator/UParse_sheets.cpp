// ConvertExcelToCSVFile: the active sheet of a workbook saved as comma-separated values, as the
// spreadsheet application's "save as CSV" writes them: the used range of the sheet, one line per
// row ended by CR LF, every row as wide as the range, values as the cells display them (numbers
// by their number format, dates in the short date format), a value holding a comma, a quote or a
// line break in quotes with its quotes doubled, text in the ANSI code page.
//
// Office Open XML workbooks (.xlsx, .xlsm) are read from their package (libzip) and XML parts;
// the older binary workbooks (.xls) through FreeXL. Which reader runs is decided by the file's
// first bytes, not by its name. Failures are reported with "ConvertExcelToCSVFile Error : " and
// the message; the target file is written whole or not at all. A workbook is a user's file: what
// it may make the reader inflate, keep and write is bounded (WorkbookCsv.h), and a workbook past
// a bound is refused with the bound it broke.
#include <QFile>
#include <QIODevice>
#include <QMap>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <freexl.h>
#include <memory>
#include <string_view>
#include <vector>

#include "AnsiCodec.h"
#include "AtomicSave.h"
#include "LoadedLibrary.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "UParse.h"
#include "WorkbookCsv.h"
#include "ZipLibrary.h"

namespace {

using namespace workbook;

// "A", "Z", "AA", ... for a 0-based column.
QString columnName(int col)
{
    QString name;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

QString cellName(int row, int col)
{
    return columnName(col) + QString::number(row + 1);
}

// The displayed values of one sheet by 0-based row and column, in the order the file gives them
// (a later value for the same cell replaces an earlier one). The values kept and the text they
// come to are bounded as they are added.
struct SheetGrid {
    struct Cell {
        int row, col;
        QString text;
    };
    std::vector<Cell> cells;
    int minRow = -1, maxRow = -1, minCol = -1, maxCol = -1;
    qint64 textBytes = 0;

    void set(int row, int col, const QString& text)
    {
        if (qint64(cells.size()) >= kMaxValues)
            throw Exception(QStringLiteral("The sheet holds more than %1 values").arg(kMaxValues));
        // Each value costs at least its text and a separator in the written lines.
        textBytes += text.size() + 1;
        if (textBytes > kMaxCsvBytes)
            throw Exception(QStringLiteral("The sheet's values come to more than %1 bytes of text").arg(kMaxCsvBytes));
        cells.push_back({row, col, text});
        if (minRow < 0 || row < minRow)
            minRow = row;
        if (row > maxRow)
            maxRow = row;
        if (minCol < 0 || col < minCol)
            minCol = col;
        if (col > maxCol)
            maxCol = col;
    }
};

// Refuses a used range whose lines would have more fields than a conversion writes: the check
// comes before any line is made, so a far cell costs nothing.
void requireWritableRange(qint64 rows, qint64 cols, const QString& range)
{
    if (rows * cols > kMaxCsvFields)
        throw Exception(QStringLiteral("The sheet's used range %1 has %2 cells, more than the %3 a conversion writes")
                            .arg(range)
                            .arg(rows * cols)
                            .arg(kMaxCsvFields));
}

QString csvField(const QString& v)
{
    if (!v.contains(u',') && !v.contains(u'"') && !v.contains(u'\n') && !v.contains(u'\r'))
        return v;
    QString q = v;
    q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

QByteArray csvBytes(SheetGrid& grid)
{
    QByteArray out;
    if (grid.cells.empty())
        return out;
    requireWritableRange(qint64(grid.maxRow) - grid.minRow + 1, qint64(grid.maxCol) - grid.minCol + 1,
                         cellName(grid.minRow, grid.minCol) + u':' + cellName(grid.maxRow, grid.maxCol));
    // By row and column; among values for the same cell the last one read stays last.
    std::stable_sort(grid.cells.begin(), grid.cells.end(), [](const SheetGrid::Cell& a, const SheetGrid::Cell& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    auto cell = grid.cells.cbegin();
    const auto end = grid.cells.cend();
    // A row without values (most of a sparse range) is the same line every time.
    const QByteArray emptyLine = QByteArray(grid.maxCol - grid.minCol, ',') + "\r\n";
    QStringList fields;
    for (int r = grid.minRow; r <= grid.maxRow; ++r) {
        if (cell == end || cell->row != r) {
            out += emptyLine;
            continue;
        }
        fields.clear();
        for (int c = grid.minCol; c <= grid.maxCol; ++c) {
            QString text;
            for (; cell != end && cell->row == r && cell->col == c; ++cell)
                text = cell->text;
            fields << csvField(text);
        }
        out += ToAnsi(fields.join(u','));
        out += "\r\n";
        if (out.size() > kMaxCsvBytes)
            throw Exception(QStringLiteral("The sheet comes to more than %1 bytes of comma-separated values").arg(kMaxCsvBytes));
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

// One part of the package, inflated as the XML reader asks for it: never more than the part
// declares, nor more than kMaxPartBytes, and no buffer sized from what it declares. The bytes are
// scanned as they pass for the pieces the reader holds whole (see kMaxPieceBytes): a piece starts
// at each '<' that opens markup, and a comment, CDATA section or processing instruction is one
// piece up to its end whatever it holds. A part that breaks a bound, or whose data libzip cannot
// inflate, ends the read; the reason is in failure().
class PartDevice : public QIODevice {
public:
    PartDevice(const ZipLibrary& lib, zip_file_t* file, const QString& name, qint64 declared)
        : lib_(lib), file_(file), name_(name), declared_(declared)
    {
        open(QIODevice::ReadOnly);
    }
    ~PartDevice() override { lib_.fclose(file_); }
    bool isSequential() const override { return true; }
    const QString& failure() const { return failure_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (!failure_.isEmpty())
            return -1;
        if (maxSize <= 0)
            return 0;
        // One byte more than the part may still hold shows a part longer than it says.
        const qint64 want = std::min(maxSize, declared_ - read_ + 1);
        const zip_int64_t got = lib_.fread(file_, data, zip_uint64_t(want));
        if (got < 0)
            return fail(QStringLiteral(" cannot be inflated: ") + QString::fromUtf8(lib_.file_strerror(file_)));
        read_ += got;
        if (read_ > declared_)
            return fail(QStringLiteral(" holds more bytes than the %1 it declares").arg(declared_));
        if (got == 0 && read_ < declared_)
            return fail(QStringLiteral(" holds %1 bytes, fewer than the %2 it declares").arg(read_).arg(declared_));
        for (zip_int64_t i = 0; i < got; ++i)
            if (!scan(data[i]))
                return fail(QStringLiteral(" has a text, tag or comment of more than %1 bytes").arg(kMaxPieceBytes));
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr quint64 tailOf(std::string_view s)
    {
        quint64 t = 0;
        for (const char c : s)
            t = t << 8 | quint8(c);
        return t;
    }
    bool tailIs(std::string_view s) const
    {
        const quint64 mask = s.size() >= 8 ? ~quint64(0) : (quint64(1) << (8 * s.size())) - 1;
        return (tail_ & mask) == tailOf(s);
    }

    // Counts one byte into the piece it belongs to; false when the piece grows past the bound.
    bool scan(char c)
    {
        tail_ = tail_ << 8 | quint8(c);
        if (!closing_.empty()) {
            if (tailIs(closing_))
                closing_ = {};
        } else if (c == '<') {
            piece_ = 0;
            return true;
        } else if (piece_ == 0 && c == '?') {
            closing_ = "?>";
        } else if (piece_ == 2 && tailIs("<!--")) {
            closing_ = "-->";
        } else if (piece_ == 7 && tailIs("![CDATA[")) {
            closing_ = "]]>";
        }
        return ++piece_ <= kMaxPieceBytes;
    }

    qint64 fail(const QString& why)
    {
        failure_ = QStringLiteral("The workbook part ") + name_ + why;
        return -1;
    }

    const ZipLibrary& lib_;
    zip_file_t* file_;
    QString name_;
    qint64 declared_, read_ = 0;
    QString failure_;
    // The last eight bytes read, bytes of the piece so far past its '<', and the end of the
    // comment, CDATA section or instruction the bytes are in.
    quint64 tail_ = 0;
    qint64 piece_ = 0;
    std::string_view closing_;
};

class XlsxPackage {
public:
    explicit XlsxPackage(const QString& file) : lib_(zipLibrary())
    {
        int err = 0;
        zip_ = lib_.open(QFile::encodeName(file).constData(), ZIP_RDONLY, &err);
        if (!zip_)
            throwOpenError(err);
    }
    // The package in memory; `bytes` outlives the object.
    explicit XlsxPackage(const QByteArray& bytes) : lib_(zipLibrary())
    {
        zip_error_t error;
        lib_.error_init(&error);
        zip_source_t* source = lib_.source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
        if (source)
            zip_ = lib_.open_from_source(source, ZIP_RDONLY, &error);
        if (!zip_) {
            if (source)
                lib_.source_free(source);
            const QString message = QString::fromUtf8(lib_.error_strerror(&error));
            lib_.error_fini(&error);
            throw Exception(QStringLiteral("The workbook cannot be read: ") + message);
        }
        lib_.error_fini(&error);
    }
    ~XlsxPackage()
    {
        if (zip_)
            lib_.discard(zip_);
    }
    XlsxPackage(const XlsxPackage&) = delete;
    XlsxPackage& operator=(const XlsxPackage&) = delete;

    bool has(const QString& name) const { return lib_.name_locate(zip_, name.toUtf8().constData(), 0) >= 0; }

    // A part to read with QXmlStreamReader; a size it declares past kMaxPartBytes is refused
    // before anything is inflated.
    std::unique_ptr<PartDevice> open(const QString& name) const
    {
        const QByteArray n = name.toUtf8();
        zip_stat_t st;
        lib_.stat_init(&st);
        if (lib_.stat(zip_, n.constData(), 0, &st) != 0)
            throw Exception(QStringLiteral("The workbook has no part ") + name);
        if (!(st.valid & ZIP_STAT_SIZE) || st.size > zip_uint64_t(kMaxPartBytes))
            throw Exception(QStringLiteral("The workbook part ") + name +
                            QStringLiteral(" declares %1 bytes, more than the %2 a part may hold").arg(st.size).arg(kMaxPartBytes));
        zip_file_t* f = lib_.fopen(zip_, n.constData(), 0);
        if (!f)
            throw Exception(QStringLiteral("The workbook part ") + name + QStringLiteral(" cannot be read"));
        return std::make_unique<PartDevice>(lib_, f, name, qint64(st.size));
    }

private:
    [[noreturn]] void throwOpenError(int err) const
    {
        zip_error_t e;
        lib_.error_init_with_code(&e, err);
        const QString message = QString::fromUtf8(lib_.error_strerror(&e));
        lib_.error_fini(&e);
        throw Exception(QStringLiteral("The workbook cannot be read: ") + message);
    }

    const ZipLibrary& lib_;
    zip_t* zip_ = nullptr;
};

// The XML reader over a part, refusing elements nested deeper than kMaxNesting: the reader keeps
// every open element, so a part of nothing but start tags would cost many times its size.
class PartReader : public QXmlStreamReader {
public:
    explicit PartReader(PartDevice* part) : QXmlStreamReader(part) {}

    TokenType next()
    {
        const TokenType t = readNext();
        if (t == EndElement)
            --depth_;
        else if (t == StartElement && ++depth_ > kMaxNesting)
            raiseError(QStringLiteral("elements nested more than %1 deep").arg(kMaxNesting));
        return t;
    }
    // The text of the element the reader stands on, up to its end.
    QString elementText()
    {
        QString text = readElementText();
        if (isEndElement())
            --depth_;
        return text;
    }

private:
    int depth_ = 0;
};

// A part being read: the device's reason comes first, as a part cut short by a bound is also
// XML that ends too soon.
void requireWellFormed(const QXmlStreamReader& x, const PartDevice& part, const QString& name)
{
    if (!part.failure().isEmpty())
        throw Exception(part.failure());
    if (x.hasError())
        throw Exception(QStringLiteral("The workbook part ") + name + QStringLiteral(" is not valid: ") + x.errorString());
}

// A reference shown in a message: a hostile one can be megabytes long.
QString shownReference(QStringView ref)
{
    return ref.size() <= 24 ? ref.toString() : ref.left(24).toString() + QStringLiteral("...");
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Column and row (0-based) of a reference such as "AB12"; false when it is none (no letters, no
// digits, row 0). A reference past the last cell of a sheet is refused. The counting stops once
// past the limits, so no length of letters or digits overflows it.
bool cellReference(QStringView ref, int& row, int& col)
{
    qsizetype i = 0;
    qint64 c = 0, r = 0;
    for (; i < ref.size() && isAsciiLetter(ref.at(i)); ++i)
        if (c <= kMaxColumns)
            c = c * 26 + (ref.at(i).toUpper().unicode() - 'A' + 1);
    if (i == 0 || i == ref.size())
        return false;
    for (; i < ref.size(); ++i) {
        if (ref.at(i) < u'0' || ref.at(i) > u'9')
            return false;
        if (r <= kMaxRows)
            r = r * 10 + (ref.at(i).unicode() - '0');
    }
    if (r == 0)
        return false;
    if (c > kMaxColumns || r > kMaxRows)
        throw Exception(QStringLiteral("The workbook refers to cell %1, past the last cell of a sheet (%2)")
                            .arg(shownReference(ref), cellName(kMaxRows - 1, kMaxColumns - 1)));
    row = int(r - 1);
    col = int(c - 1);
    return true;
}

// A row number (1-based) from a row's "r" attribute; 0 when there is none.
int rowNumber(QStringView text)
{
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qlonglong r = text.toLongLong(&ok);
    if (!ok || r < 1 || r > kMaxRows)
        throw Exception(QStringLiteral("The workbook has a row numbered %1, outside 1 to %2").arg(shownReference(text)).arg(kMaxRows));
    return int(r);
}

// Adds one entry to a table read from the package, refusing more than kMaxValues.
template <typename List, typename Value>
void addBounded(List& list, Value&& value, const QString& part)
{
    if (qint64(list.size()) >= kMaxValues)
        throw Exception(QStringLiteral("The workbook part ") + part + QStringLiteral(" has more than %1 entries").arg(kMaxValues));
    list << std::forward<Value>(value);
}

// The text of the element the reader stands on, its <t> children joined, phonetic runs left out.
QString runText(PartReader& x)
{
    QString text;
    const QString end = x.name().toString();
    int phonetic = 0;
    while (!x.atEnd()) {
        x.next();
        if (x.isStartElement()) {
            if (x.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (x.name() == QLatin1String("t") && phonetic == 0)
                text += x.elementText();
        } else if (x.isEndElement()) {
            if (x.name() == QLatin1String("rPh"))
                --phonetic;
            else if (x.name() == end)
                break;
        }
    }
    return text;
}

SheetGrid readXlsx(const XlsxPackage& pkg)
{
    // The active sheet and where its part is.
    int activeTab = 0;
    QStringList sheetIds;
    {
        const QString name = QStringLiteral("xl/workbook.xml");
        const auto part = pkg.open(name);
        PartReader x(part.get());
        while (!x.atEnd()) {
            if (x.next() != QXmlStreamReader::StartElement)
                continue;
            if (x.name() == QLatin1String("workbookView") && x.attributes().hasAttribute(QStringLiteral("activeTab")))
                activeTab = x.attributes().value(QStringLiteral("activeTab")).toInt();
            else if (x.name() == QLatin1String("sheet"))
                for (const QXmlStreamAttribute& a : x.attributes())
                    if (a.name() == QLatin1String("id"))
                        addBounded(sheetIds, a.value().toString(), name);
        }
        requireWellFormed(x, *part, name);
    }
    if (sheetIds.isEmpty())
        throw Exception(QStringLiteral("The workbook has no sheet"));
    const QString sheetId = sheetIds.value(activeTab, sheetIds.first());
    QString sheetPart;
    {
        const QString name = QStringLiteral("xl/_rels/workbook.xml.rels");
        const auto part = pkg.open(name);
        PartReader x(part.get());
        while (!x.atEnd()) {
            if (x.next() == QXmlStreamReader::StartElement && x.name() == QLatin1String("Relationship") &&
                x.attributes().value(QStringLiteral("Id")) == sheetId) {
                const QString target = x.attributes().value(QStringLiteral("Target")).toString();
                sheetPart = target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
            }
        }
        requireWellFormed(x, *part, name);
    }
    if (sheetPart.isEmpty())
        throw Exception(QStringLiteral("The workbook's active sheet has no part"));

    QStringList shared;
    if (const QString name = QStringLiteral("xl/sharedStrings.xml"); pkg.has(name)) {
        const auto part = pkg.open(name);
        PartReader x(part.get());
        qint64 characters = 0;
        while (!x.atEnd()) {
            if (x.next() != QXmlStreamReader::StartElement || x.name() != QLatin1String("si"))
                continue;
            QString text = runText(x);
            characters += text.size();
            if (characters > kMaxSharedText)
                throw Exception(QStringLiteral("The workbook part ") + name +
                                QStringLiteral(" holds more than %1 characters of text").arg(kMaxSharedText));
            addBounded(shared, std::move(text), name);
        }
        requireWellFormed(x, *part, name);
    }

    // The number format of each cell style.
    QList<QString> styleFormats;
    if (const QString name = QStringLiteral("xl/styles.xml"); pkg.has(name)) {
        const auto part = pkg.open(name);
        PartReader x(part.get());
        QMap<int, QString> custom;
        bool inCellXfs = false;
        while (!x.atEnd()) {
            x.next();
            if (x.isStartElement()) {
                if (x.name() == QLatin1String("numFmt")) {
                    if (custom.size() >= kMaxValues)
                        throw Exception(QStringLiteral("The workbook part ") + name + QStringLiteral(" has more than %1 entries").arg(kMaxValues));
                    custom.insert(x.attributes().value(QStringLiteral("numFmtId")).toInt(),
                                  x.attributes().value(QStringLiteral("formatCode")).toString());
                } else if (x.name() == QLatin1String("cellXfs")) {
                    inCellXfs = true;
                } else if (x.name() == QLatin1String("xf") && inCellXfs) {
                    const int id = x.attributes().value(QStringLiteral("numFmtId")).toInt();
                    addBounded(styleFormats, custom.contains(id) ? custom.value(id) : builtinFormat(id), name);
                }
            } else if (x.isEndElement() && x.name() == QLatin1String("cellXfs")) {
                inCellXfs = false;
            }
        }
        requireWellFormed(x, *part, name);
    }

    SheetGrid grid;
    const auto part = pkg.open(sheetPart);
    PartReader x(part.get());
    int row = -1, col = -1;
    while (!x.atEnd()) {
        x.next();
        if (!x.isStartElement())
            continue;
        if (x.name() == QLatin1String("row")) {
            const int r = rowNumber(x.attributes().value(QStringLiteral("r")));
            row = r > 0 ? r - 1 : row + 1;
            if (row >= kMaxRows)
                throw Exception(QStringLiteral("The workbook has more rows than the %1 a sheet can have").arg(kMaxRows));
            col = -1;
        } else if (x.name() == QLatin1String("c")) {
            const QXmlStreamAttributes attrs = x.attributes();
            int r = row, c = col + 1;
            cellReference(attrs.value(QStringLiteral("r")), r, c);
            if (r < 0)
                r = 0;
            if (c >= kMaxColumns)
                throw Exception(QStringLiteral("The workbook has a row with more cells than the %1 columns a sheet can have").arg(kMaxColumns));
            col = c;
            const QString type = attrs.value(QStringLiteral("t")).toString();
            const int style = attrs.value(QStringLiteral("s")).toInt();
            QString raw;
            bool has = false;
            while (!x.atEnd()) {
                x.next();
                if (x.isStartElement() && x.name() == QLatin1String("v")) {
                    raw = x.elementText();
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
                    throw Exception(QStringLiteral("The workbook refers to a missing shared string ") + shownReference(raw));
                shown = shared.at(index);
            } else if (type == QLatin1String("inlineStr") || type == QLatin1String("str") || type == QLatin1String("e")) {
                shown = raw;
            } else if (type == QLatin1String("b")) {
                shown = raw == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else {
                bool ok = false;
                const double v = raw.toDouble(&ok);
                if (!ok)
                    throw Exception(QStringLiteral("The workbook holds a number that is none: ") + shownReference(raw));
                shown = displayNumber(v, styleFormats.value(style));
            }
            grid.set(r, c, shown);
        }
    }
    requireWellFormed(x, *part, sheetPart);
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

// The last cell of a binary sheet: column IV, row 65,536.
constexpr unsigned kMaxXlsRows = 65536;
constexpr unsigned kMaxXlsColumns = 256;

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
    // Every cell of the dimensions the sheet declares is asked for. They count formatted empty
    // cells too, so they are held only to the most a binary sheet can have; the values found are
    // bounded as they are kept and as their lines are written, as in a package's sheet.
    if (rows > kMaxXlsRows || cols > kMaxXlsColumns)
        throw Exception(QStringLiteral("The workbook's sheet declares %1 rows and %2 columns, more than the %3 by %4 a binary sheet can have")
                            .arg(rows)
                            .arg(cols)
                            .arg(kMaxXlsRows)
                            .arg(kMaxXlsColumns));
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

QByteArray workbook::XlsxToCsv(const QByteArray& package)
{
    SheetGrid grid = readXlsx(XlsxPackage(package));
    return csvBytes(grid);
}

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
            grid = readXlsx(XlsxPackage(source));
        else if (magic.startsWith("\xD0\xCF\x11\xE0"))
            grid = readXls(source);
        else
            throw Exception(QStringLiteral("The file ") + source + QStringLiteral(" is not a workbook"));
        SaveBytesAtomically(target, csvBytes(grid));
    } catch (const Exception& e) {
        Report(QStringLiteral("ConvertExcelToCSVFile Error : ") + e.Message());
    }
}
