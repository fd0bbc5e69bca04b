// Font substitutions, line heights and greedy word wrapping on the shared font metrics.
#include "TextLayout.h"
#include <QFontMetricsF>
#include <QHash>
#include <unordered_map>

namespace rpt {

namespace {

// Windows families layouts name and the free fonts with the same advance widths. Tahoma, Segoe UI
// and MS Sans Serif have no metric twin; their digits and lower case are within a few percent of
// Arial's, so they take Liberation Sans. Verdana's widths are DejaVu Sans's (the same design
// family); every other sans face here is much narrower.
struct FamilyTwin {
    const char* windows;
    const char* twin;
};
constexpr FamilyTwin kTwins[] = {
    {"Arial", "Liberation Sans"},            {"Arial Unicode MS", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},        {"MS Sans Serif", "Liberation Sans"},
    {"Microsoft Sans Serif", "Liberation Sans"}, {"Tahoma", "Liberation Sans"},
    {"Segoe UI", "Liberation Sans"},         {"Segoe UI Semibold", "Liberation Sans"},
    {"Segoe UI Light", "Liberation Sans"},   {"Verdana", "DejaVu Sans"},
    {"Arial Narrow", "Liberation Sans Narrow"},
    {"Times New Roman", "Liberation Serif"}, {"Times", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},      {"Courier", "Liberation Mono"},
    {"Calibri", "Carlito"},                  {"Calibri Light", "Carlito"},
    {"Cambria", "Caladea"},
};

}  // namespace

QString substituteFamily(const QString& family) {
    QString name = family.trimmed();
    // "@Family" is the vertical-writing face of Family: the same glyphs, turned by the writer.
    while (name.startsWith(QLatin1Char('@'))) name = name.mid(1).trimmed();
    for (const FamilyTwin& t : kTwins)
        if (name.compare(QLatin1String(t.windows), Qt::CaseInsensitive) == 0) return QString::fromLatin1(t.twin);
    return name;
}

QFont qfontOf(const TextFont& font) {
    QFont f(substituteFamily(font.family));
    f.setPixelSize(qMax(1, font.pixelSize));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    f.setStrikeOut(font.strikeOut);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

namespace {

// Metrics are asked for every memo of every row: keep one per font.
const QFontMetricsF& metricsOf(const TextFont& font) {
    // Most calls ask for the font of the call before.
    thread_local TextFont lastFont;
    thread_local const QFontMetricsF* last = nullptr;
    if (last && font == lastFont) return *last;
    thread_local std::unordered_map<QString, QFontMetricsF> cache;
    const QString key = QStringLiteral("%1|%2|%3%4%5%6").arg(font.family).arg(font.pixelSize)
                            .arg(font.bold).arg(font.italic).arg(font.underline).arg(font.strikeOut);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.try_emplace(key, qfontOf(font)).first;
    lastFont = font;
    last = &it->second;   // unordered_map keeps its elements in place
    return it->second;
}

void wrapParagraph(const QString& para, const QFontMetricsF& fm, double width, QStringList& out) {
    if (para.isEmpty() || fm.horizontalAdvance(para) <= width) {
        out << para;
        return;
    }
    QString line;
    int i = 0;
    const int n = para.size();
    while (i < n) {
        // The next word with the blanks before it.
        int j = i;
        while (j < n && para[j] == QLatin1Char(' ')) ++j;
        while (j < n && para[j] != QLatin1Char(' ')) ++j;
        const QString piece = para.mid(i, j - i);
        if (fm.horizontalAdvance(line + piece) <= width) {
            line += piece;
            i = j;
            continue;
        }
        if (!line.trimmed().isEmpty()) {
            while (line.endsWith(QLatin1Char(' '))) line.chop(1);
            out << line;
            line.clear();
            while (i < n && para[i] == QLatin1Char(' ')) ++i;
            continue;
        }
        // A word longer than the line: break it between characters.
        QString word = piece.trimmed();
        i = j;
        while (!word.isEmpty()) {
            int k = 1;
            while (k < word.size() && fm.horizontalAdvance(word.left(k + 1)) <= width) ++k;
            if (k >= word.size()) { line = word; break; }
            out << word.left(k);
            word = word.mid(k);
        }
    }
    while (line.endsWith(QLatin1Char(' '))) line.chop(1);
    out << line;
}

}  // namespace

double textLineHeight(const TextFont& font, double lineSpacing) {
    return metricsOf(font).height() + lineSpacing;
}

double textWidth(const TextFont& font, const QString& text) {
    return metricsOf(font).horizontalAdvance(text);
}

QStringList wrapText(const QString& text, const TextFont& font, double width, bool wordWrap) {
    QStringList out;
    const QFontMetricsF& fm = metricsOf(font);
    // Most texts are one paragraph: no line ends to unify and split.
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        if (wordWrap && width > 0) wrapParagraph(text, fm, width, out);
        else out << text;
        return out;
    }
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList paras = t.split(QLatin1Char('\n'));
    for (const QString& p : paras) {
        if (wordWrap && width > 0) wrapParagraph(p, fm, width, out);
        else out << p;
    }
    return out;
}

}  // namespace rpt
