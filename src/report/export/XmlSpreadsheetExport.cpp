// SpreadsheetML 2003 workbook from the text items of the prepared pages.
#include "XmlSpreadsheetExport.h"
#include "RtlFormat.h"
#include <QXmlStreamWriter>
#include <cmath>
#include <map>
#include <set>

namespace rpt {

QString spreadsheetNumber(const QString& text) {
    const QString s = text.trimmed();
    int i = 0;
    QString sign;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        if (s[i] == u'-') sign = QStringLiteral("-");
        ++i;
    }
    const QChar dec = FormatSettings.DecimalSeparator;
    const QChar thou = FormatSettings.ThousandSeparator;
    QString whole;
    int group = -1;   // digits since the last thousand separator; -1 before the first one
    for (; i < s.size() && s[i] != dec; ++i) {
        if (s[i].isDigit() && s[i].unicode() < 128) {
            whole += s[i];
            if (group >= 0) ++group;
        } else if (s[i] == thou && thou != dec && !whole.isEmpty() && (group < 0 ? whole.size() <= 3 : group == 3)) {
            group = 0;
        } else {
            return {};
        }
    }
    if (group >= 0 && group != 3) return {};
    QString frac;
    if (i < s.size()) {
        for (++i; i < s.size(); ++i) {
            if (!s[i].isDigit() || s[i].unicode() >= 128) return {};
            frac += s[i];
        }
        if (frac.isEmpty()) return {};
    }
    if (whole.isEmpty() && frac.isEmpty()) return {};
    if (whole.size() > 1 && whole[0] == u'0') return {};
    if (whole.isEmpty()) whole = QStringLiteral("0");
    return sign + whole + (frac.isEmpty() ? QString() : u'.' + frac);
}

namespace {

// Characters XML 1.0 cannot carry are dropped.
QString xmlText(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') out += c;
    return out;
}

struct Cell {
    int row = 0, col = 0;
    QString text;
    const TextItem* item = nullptr;
};

struct Sheet {
    QString name;
    std::vector<const TextItem*> items;
    std::vector<double> offsets;     // page top of each item in the sheet, pixels
    std::vector<double> pageStarts;  // sheet y where each page after the first begins
};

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

void writeSheet(QXmlStreamWriter& w, const Sheet& sheet, const std::map<QString, QString>& styles) {
    // Columns and rows: the distinct left and top positions of the texts, to the pixel.
    std::set<int> lefts, tops;
    for (size_t i = 0; i < sheet.items.size(); ++i) {
        lefts.insert(int(std::lround(sheet.items[i]->rect.left())));
        tops.insert(int(std::lround(sheet.items[i]->rect.top() + sheet.offsets[i])));
    }
    const std::vector<int> colX(lefts.begin(), lefts.end()), rowY(tops.begin(), tops.end());
    auto indexOf = [](const std::vector<int>& v, int x) { return int(std::lower_bound(v.begin(), v.end(), x) - v.begin()); };
    std::map<std::pair<int, int>, Cell> cells;
    std::vector<double> colWidth(colX.size(), 0), rowHeight(rowY.size(), 0);
    for (size_t i = 0; i < sheet.items.size(); ++i) {
        const TextItem* t = sheet.items[i];
        const int r = indexOf(rowY, int(std::lround(t->rect.top() + sheet.offsets[i])));
        const int c = indexOf(colX, int(std::lround(t->rect.left())));
        Cell& cell = cells[{r, c}];
        const QString text = t->lines.join(u'\n');
        cell.row = r;
        cell.col = c;
        cell.text = cell.text.isEmpty() ? text : cell.text + u' ' + text;
        cell.item = t;
        colWidth[c] = std::max(colWidth[c], t->rect.width());
        rowHeight[r] = std::max(rowHeight[r], t->rect.height());
    }
    for (size_t c = 0; c + 1 < colX.size(); ++c) colWidth[c] = std::min(colWidth[c], double(colX[c + 1] - colX[c]));

    w.writeStartElement(QStringLiteral("Worksheet"));
    w.writeAttribute(QStringLiteral("ss:Name"), sheet.name);
    w.writeStartElement(QStringLiteral("Table"));
    for (double width : colWidth) {
        w.writeEmptyElement(QStringLiteral("Column"));
        w.writeAttribute(QStringLiteral("ss:Width"), QString::number(std::max(1.0, width) * 0.75, 'f', 2));
    }
    int lastRow = -1;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const Cell& cell = it->second;
        if (cell.row != lastRow) {
            if (lastRow >= 0) w.writeEndElement();
            w.writeStartElement(QStringLiteral("Row"));
            if (cell.row != lastRow + 1) w.writeAttribute(QStringLiteral("ss:Index"), QString::number(cell.row + 1));
            w.writeAttribute(QStringLiteral("ss:Height"), QString::number(rowHeight[cell.row] * 0.75, 'f', 2));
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
    std::vector<int> breaks;
    for (double y : sheet.pageStarts) breaks.push_back(indexOf(rowY, int(std::lround(y))));
    w.writeStartElement(QStringLiteral("WorksheetOptions"));
    w.writeDefaultNamespace(QStringLiteral("urn:schemas-microsoft-com:office:excel"));
    if (!breaks.empty()) {
        w.writeStartElement(QStringLiteral("PageBreaks"));
        w.writeStartElement(QStringLiteral("RowBreaks"));
        // A break is written as the number of rows above it.
        for (int b : breaks) {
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
    std::vector<Sheet> sheets;
    double y = 0;
    for (size_t p = 0; p < report.pages.size(); ++p) {
        const PreparedPage& page = report.pages[p];
        if (!settings.singleSheet || sheets.empty()) {
            sheets.emplace_back();
            sheets.back().name = settings.singleSheet ? QStringLiteral("Report") : QStringLiteral("Page %1").arg(p + 1);
            y = 0;
        } else if (settings.pageBreaks) {
            sheets.back().pageStarts.push_back(y);
        }
        for (const PageItem& it : page.items)
            if (const auto* t = std::get_if<TextItem>(&it); t && !t->lines.join(QString()).trimmed().isEmpty()) {
                sheets.back().items.push_back(t);
                sheets.back().offsets.push_back(y);
            }
        y += page.sizePixels().height();
    }
    std::map<QString, QString> styles;
    std::vector<const TextItem*> styleItems;
    for (const Sheet& s : sheets)
        for (const TextItem* t : s.items)
            if (styles.emplace(styleKey(*t), QStringLiteral("s%1").arg(styles.size() + 1)).second) styleItems.push_back(t);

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
    for (const Sheet& s : sheets) writeSheet(w, s, styles);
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
