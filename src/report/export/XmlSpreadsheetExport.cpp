// SpreadsheetML 2003 workbook from the text items of the prepared pages, written a page at a time.
#include "ExportOptions.h"
#include "RunFolder.h"
#include "budget/RunBudget.h"
#include "XmlSpreadsheetExport.h"
#include "AtomicSave.h"
#include "RtlExceptions.h"
#include <QBuffer>
#include <QDir>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace rpt {

namespace {

const char* hAlignName(HAlign a) {
    switch (a) {
    case HAlign::Right: return "Right";
    case HAlign::Center: return "Center";
    case HAlign::Justify: return "Justify";
    default: return "Left";
    }
}

QString styleKey(const TextItem& t) {
    return QStringLiteral("%1%2%3%4|%5").arg(int(t.font.bold) | int(t.rightToLeft) << 1).arg(t.font.italic ? 1 : 0).arg(int(t.hAlign)).arg(t.color.name()).arg(t.rotation);
}

// The worksheets, written a page at a time into a stream of their own: the styles they name are
// known only at the end, and precede them in the workbook.
class SheetWriter : public SheetSink {
public:
    explicit SheetWriter(QIODevice* out) : w_(out) { w_.setAutoFormatting(true); }

    void beginSheet(const QString& name, const std::vector<double>& colWidth) override {
        w_.writeStartElement(QStringLiteral("Worksheet"));
        w_.writeAttribute(QStringLiteral("ss:Name"), name);
        w_.writeStartElement(QStringLiteral("Table"));
        for (double width : colWidth) {
            w_.writeEmptyElement(QStringLiteral("Column"));
            w_.writeAttribute(QStringLiteral("ss:Width"), QString::number(std::max(1.0, width) * 0.75, 'f', 2));
        }
    }

    void rows(const SheetRows& g) override {
        int lastRow = -1;
        for (const SheetCell& cell : g.cells) {
            RunBudget::poll();
            if (cell.row != lastRow) {
                if (lastRow >= 0) w_.writeEndElement();
                w_.writeStartElement(QStringLiteral("Row"));
                if (cell.row != lastWritten_ + 1) w_.writeAttribute(QStringLiteral("ss:Index"), QString::number(cell.row + 1));
                w_.writeAttribute(QStringLiteral("ss:Height"), QString::number(g.rowHeight[size_t(cell.row - g.firstRow)] * 0.75, 'f', 2));
                lastRow = lastWritten_ = cell.row;
            }
            w_.writeStartElement(QStringLiteral("Cell"));
            w_.writeAttribute(QStringLiteral("ss:Index"), QString::number(cell.col + 1));
            if (cell.span > 1) w_.writeAttribute(QStringLiteral("ss:MergeAcross"), QString::number(cell.span - 1));
            const QString number = spreadsheetNumber(cell.text);
            w_.writeAttribute(QStringLiteral("ss:StyleID"), style(*cell.item, cell.decor, number.isEmpty() ? QString() : numberLook(cell.text).formatCode()));
            if (cell.text.isEmpty()) {   // a box without text: its frame and fill only
                w_.writeEndElement();
                continue;
            }
            w_.writeStartElement(QStringLiteral("Data"));
            w_.writeAttribute(QStringLiteral("ss:Type"), number.isEmpty() ? QStringLiteral("String") : QStringLiteral("Number"));
            if (!number.isEmpty()) {
                w_.writeCharacters(number);
            } else {
                // Line breaks as character references: a reader drops a plain one as white space.
                const QStringList lines = xmlText(cell.text).split(u'\n');
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    if (i > 0) w_.writeEntityReference(QStringLiteral("#10"));
                    w_.writeCharacters(lines[i]);
                }
            }
            w_.writeEndElement();
            w_.writeEndElement();
        }
        if (lastRow >= 0) w_.writeEndElement();
    }

    void endSheet(int, const std::vector<int>& breakRows) override {
        lastWritten_ = -1;
        w_.writeEndElement();  // Table
        w_.writeStartElement(QStringLiteral("WorksheetOptions"));
        w_.writeDefaultNamespace(QStringLiteral("urn:schemas-microsoft-com:office:excel"));
        if (!breakRows.empty()) {
            w_.writeStartElement(QStringLiteral("PageBreaks"));
            w_.writeStartElement(QStringLiteral("RowBreaks"));
            // A break is written as the number of rows above it.
            for (int b : breakRows) {
                w_.writeStartElement(QStringLiteral("RowBreak"));
                w_.writeTextElement(QStringLiteral("Row"), QString::number(b));
                w_.writeEndElement();
            }
            w_.writeEndElement();
            w_.writeEndElement();
        }
        w_.writeEndElement();  // WorksheetOptions
        w_.writeEndElement();  // Worksheet
    }

    // The first text of each style, with its frame and fill and the number format of a number cell.
    struct StyleItem {
        TextItem item;
        SheetDecor decor;
        QString format, name;
    };
    // The style of a text; format: the number format of a number cell.
    QString style(const TextItem& t, const SheetDecor& decor, const QString& format) {
        auto [it, added] = styles_.emplace(styleKey(t) + u'|' + format + u'|' + decor.key(), QStringLiteral("s%1").arg(styles_.size() + 1));
        if (added) styleItems_.push_back({t, decor, format, it->second});
        return it->second;
    }
    const std::vector<StyleItem>& styleItems() { return styleItems_; }
    void checkWritten() override {
        if (w_.hasError()) throw temporaryWriteFailure(WriteFailure(*w_.device()));
    }
    bool hasError() const { return w_.hasError(); }

private:
    QXmlStreamWriter w_;
    int lastWritten_ = -1;
    std::map<QString, QString> styles_;
    std::vector<StyleItem> styleItems_;
};

void writeXmlSpreadsheet(const PreparedReport& report, const XmlSpreadsheetSettings& settings, QIODevice& out) {
    QTemporaryFile body(RunFolder() + QStringLiteral("/xml-XXXXXX"));
    if (!body.open()) throw EInOutError(QStringLiteral("Cannot create a temporary file: %1").arg(body.errorString()));
    SheetWriter sheets(&body);
    streamSheets(report, {.singleSheet = settings.singleSheet, .pageBreaks = settings.pageBreaks}, sheets);
    if (sheets.hasError() || !FlushAll(body) || !body.seek(0))
        throw temporaryWriteFailure(WriteFailure(body));

    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeProcessingInstruction(QStringLiteral("mso-application"), QStringLiteral("progid=\"Excel.Sheet\""));
    w.writeStartElement(QStringLiteral("Workbook"));
    w.writeDefaultNamespace(QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet"));
    w.writeNamespace(QStringLiteral("urn:schemas-microsoft-com:office:office"), QStringLiteral("o"));
    w.writeNamespace(QStringLiteral("urn:schemas-microsoft-com:office:excel"), QStringLiteral("x"));
    w.writeNamespace(QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet"), QStringLiteral("ss"));
    w.writeStartElement(QStringLiteral("DocumentProperties"));
    w.writeDefaultNamespace(QStringLiteral("urn:schemas-microsoft-com:office:office"));
    w.writeTextElement(QStringLiteral("Title"), xmlText(report.title));
    w.writeTextElement(QStringLiteral("Author"), xmlText(report.author));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Styles"));
    for (const auto& [item, decor, format, name] : sheets.styleItems()) {
        RunBudget::poll();
        const TextItem* t = &item;
        w.writeStartElement(QStringLiteral("Style"));
        w.writeAttribute(QStringLiteral("ss:ID"), name);
        w.writeEmptyElement(QStringLiteral("Alignment"));
        w.writeAttribute(QStringLiteral("ss:Horizontal"), QLatin1String(hAlignName(t->hAlign)));
        w.writeAttribute(QStringLiteral("ss:Vertical"), QStringLiteral("Top"));
        w.writeAttribute(QStringLiteral("ss:WrapText"), QStringLiteral("1"));
        if (const int turn = cellRotation(t->rotation)) w.writeAttribute(QStringLiteral("ss:Rotate"), QString::number(turn));
        // Right-to-left reading; a style's font has no character spacing.
        if (t->rightToLeft) w.writeAttribute(QStringLiteral("ss:ReadingOrder"), QStringLiteral("RightToLeft"));
        w.writeEmptyElement(QStringLiteral("Font"));
        w.writeAttribute(QStringLiteral("ss:Color"), t->color.name());
        if (t->font.bold) w.writeAttribute(QStringLiteral("ss:Bold"), QStringLiteral("1"));
        if (t->font.italic) w.writeAttribute(QStringLiteral("ss:Italic"), QStringLiteral("1"));
        if (decor.left || decor.top || decor.right || decor.bottom) {
            w.writeStartElement(QStringLiteral("Borders"));
            const std::pair<const char*, const std::optional<Pen>*> sides[] = {
                {"Left", &decor.left}, {"Top", &decor.top}, {"Right", &decor.right}, {"Bottom", &decor.bottom}};
            for (const auto& [side, pen] : sides) {
                if (!*pen) continue;
                const LineStyle style = (*pen)->style;
                w.writeEmptyElement(QStringLiteral("Border"));
                w.writeAttribute(QStringLiteral("ss:Position"), QLatin1String(side));
                w.writeAttribute(QStringLiteral("ss:LineStyle"), style == LineStyle::Double ? QStringLiteral("Double")
                                                                 : style == LineStyle::Dash ? QStringLiteral("Dash")
                                                                 : isDotted(style) ? QStringLiteral("Dot")
                                                                 : style == LineStyle::DashDot ? QStringLiteral("DashDot")
                                                                 : style == LineStyle::DashDotDot ? QStringLiteral("DashDotDot")
                                                                                                  : QStringLiteral("Continuous"));
                w.writeAttribute(QStringLiteral("ss:Weight"), QString::number(std::clamp(int(std::lround((*pen)->width)), 1, 3)));
                w.writeAttribute(QStringLiteral("ss:Color"), (*pen)->color.name());
            }
            w.writeEndElement();
        }
        if (decor.fill.isValid()) {
            w.writeEmptyElement(QStringLiteral("Interior"));
            w.writeAttribute(QStringLiteral("ss:Color"), decor.fill.name());
            w.writeAttribute(QStringLiteral("ss:Pattern"), QStringLiteral("Solid"));
        }
        if (!format.isEmpty()) {
            w.writeEmptyElement(QStringLiteral("NumberFormat"));
            w.writeAttribute(QStringLiteral("ss:Format"), format);
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeCharacters(QStringLiteral("\n"));   // the worksheets follow as they were written
    copyDevice(body, out);
    w.writeEndElement();
    w.writeEndDocument();
    if (w.hasError()) throw writeFailure(out);
}

}  // namespace

QByteArray reportAsXmlSpreadsheet(const PreparedReport& report, const XmlSpreadsheetSettings& settings) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writeXmlSpreadsheet(report, settings, buffer);
    return bytes;
}

void exportXmlSpreadsheet(const PreparedReport& report, const ExportOptions& options, const XmlSpreadsheetSettings& settings) {
    const QString target = exportTarget(options);
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw EFOpenError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    writeXmlSpreadsheet(report, settings, out);
    if (!CommitSaveFile(out))
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(target), out.errorString()));
    finishExport(options, target);
}

}  // namespace rpt
