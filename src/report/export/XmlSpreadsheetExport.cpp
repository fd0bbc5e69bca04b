// SpreadsheetML 2003 workbook from the text items of the prepared pages.
#include "XmlSpreadsheetExport.h"
#include <QXmlStreamWriter>
#include <map>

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
    return QStringLiteral("%1%2%3%4").arg(t.font.bold ? 1 : 0).arg(t.font.italic ? 1 : 0).arg(int(t.hAlign)).arg(t.color.name());
}

void writeSheet(QXmlStreamWriter& w, const SheetGrid& sheet, const std::map<QString, QString>& styles) {
    w.writeStartElement(QStringLiteral("Worksheet"));
    w.writeAttribute(QStringLiteral("ss:Name"), sheet.name);
    w.writeStartElement(QStringLiteral("Table"));
    for (double width : sheet.colWidth) {
        w.writeEmptyElement(QStringLiteral("Column"));
        w.writeAttribute(QStringLiteral("ss:Width"), QString::number(std::max(1.0, width) * 0.75, 'f', 2));
    }
    int lastRow = -1;
    for (const SheetCell& cell : sheet.cells) {
        if (cell.row != lastRow) {
            if (lastRow >= 0) w.writeEndElement();
            w.writeStartElement(QStringLiteral("Row"));
            if (cell.row != lastRow + 1) w.writeAttribute(QStringLiteral("ss:Index"), QString::number(cell.row + 1));
            w.writeAttribute(QStringLiteral("ss:Height"), QString::number(sheet.rowHeight[cell.row] * 0.75, 'f', 2));
            lastRow = cell.row;
        }
        w.writeStartElement(QStringLiteral("Cell"));
        w.writeAttribute(QStringLiteral("ss:Index"), QString::number(cell.col + 1));
        w.writeAttribute(QStringLiteral("ss:StyleID"), styles.at(styleKey(*cell.item)));
        const QString number = spreadsheetNumber(cell.text);
        w.writeStartElement(QStringLiteral("Data"));
        w.writeAttribute(QStringLiteral("ss:Type"), number.isEmpty() ? QStringLiteral("String") : QStringLiteral("Number"));
        w.writeCharacters(number.isEmpty() ? xmlText(cell.text) : number);
        w.writeEndElement();
        w.writeEndElement();
    }
    if (lastRow >= 0) w.writeEndElement();
    w.writeEndElement();  // Table
    w.writeStartElement(QStringLiteral("WorksheetOptions"));
    w.writeDefaultNamespace(QStringLiteral("urn:schemas-microsoft-com:office:excel"));
    if (!sheet.breakRows.empty()) {
        w.writeStartElement(QStringLiteral("PageBreaks"));
        w.writeStartElement(QStringLiteral("RowBreaks"));
        // A break is written as the number of rows above it.
        for (int b : sheet.breakRows) {
            w.writeStartElement(QStringLiteral("RowBreak"));
            w.writeTextElement(QStringLiteral("Row"), QString::number(b));
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement();  // WorksheetOptions
    w.writeEndElement();  // Worksheet
}

}  // namespace

QByteArray reportAsXmlSpreadsheet(const PreparedReport& report, const XmlSpreadsheetSettings& settings) {
    const std::vector<SheetGrid> sheets = buildSheets(report, {.singleSheet = settings.singleSheet, .pageBreaks = settings.pageBreaks});
    std::map<QString, QString> styles;
    std::vector<const TextItem*> styleItems;
    for (const SheetGrid& s : sheets)
        for (const SheetCell& c : s.cells)
            if (styles.emplace(styleKey(*c.item), QStringLiteral("s%1").arg(styles.size() + 1)).second) styleItems.push_back(c.item.get());

    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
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
    for (const TextItem* t : styleItems) {
        w.writeStartElement(QStringLiteral("Style"));
        w.writeAttribute(QStringLiteral("ss:ID"), styles.at(styleKey(*t)));
        w.writeEmptyElement(QStringLiteral("Alignment"));
        w.writeAttribute(QStringLiteral("ss:Horizontal"), QLatin1String(hAlignName(t->hAlign)));
        w.writeAttribute(QStringLiteral("ss:Vertical"), QStringLiteral("Top"));
        w.writeAttribute(QStringLiteral("ss:WrapText"), QStringLiteral("1"));
        w.writeEmptyElement(QStringLiteral("Font"));
        w.writeAttribute(QStringLiteral("ss:Color"), t->color.name());
        if (t->font.bold) w.writeAttribute(QStringLiteral("ss:Bold"), QStringLiteral("1"));
        if (t->font.italic) w.writeAttribute(QStringLiteral("ss:Italic"), QStringLiteral("1"));
        w.writeEndElement();
    }
    w.writeEndElement();
    for (const SheetGrid& s : sheets) writeSheet(w, s, styles);
    w.writeEndElement();
    w.writeEndDocument();
    return bytes;
}

void exportXmlSpreadsheet(const PreparedReport& report, const ExportOptions& options, const XmlSpreadsheetSettings& settings) {
    const QString target = exportTarget(options);
    saveWholeFile(target, reportAsXmlSpreadsheet(report, settings));
    finishExport(options, target);
}

}  // namespace rpt
