// Font substitutions, line heights and greedy word wrapping on the shared font metrics.
#include "budget/RunBudget.h"
#include "TextLayout.h"
#include "Hyphenation.h"
#include <QFontMetricsF>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

namespace rpt {

namespace {

// Windows families layouts name and the free fonts with the same advance widths. Tahoma, Segoe UI
// and MS Sans Serif have no metric twin; their digits and lower case are within a few percent of
// Arial's, so they take Liberation Sans. Verdana's widths are DejaVu Sans's (the same design
// family); every other sans face here is much narrower. The symbol faces' text is turned into the
// Unicode characters they show (SymbolFonts.h), which DejaVu Sans holds: the faces of their names
// on Linux keep their glyphs in their own encodings and are drawn as outlines, not text, in PDF.
// The Chinese, Japanese and Korean faces of Windows (under their English and their own names)
// take WenQuanYi Micro Hei (Debian's fonts-wqy-microhei), which holds the Han characters, kana
// and every Hangul syllable: its ideographs take a square em as theirs do. Without it those names
// would reach a Latin face and the characters only through fontconfig's fallback, where one is
// installed.
struct FamilyTwin {
    const char16_t* windows;
    const char16_t* twin;
};
constexpr const char16_t* kCjkTwin = u"WenQuanYi Micro Hei";
constexpr FamilyTwin kTwins[] = {
    {u"Arial", u"Liberation Sans"},            {u"Arial Unicode MS", u"Liberation Sans"},
    {u"Helvetica", u"Liberation Sans"},        {u"MS Sans Serif", u"Liberation Sans"},
    {u"Microsoft Sans Serif", u"Liberation Sans"}, {u"Tahoma", u"Liberation Sans"},
    {u"Segoe UI", u"Liberation Sans"},         {u"Segoe UI Semibold", u"Liberation Sans"},
    {u"Segoe UI Light", u"Liberation Sans"},   {u"Verdana", u"DejaVu Sans"},
    {u"Arial Narrow", u"Liberation Sans Narrow"},
    {u"Times New Roman", u"Liberation Serif"}, {u"Times", u"Liberation Serif"},
    {u"Courier New", u"Liberation Mono"},      {u"Courier", u"Liberation Mono"},
    {u"Calibri", u"Carlito"},                  {u"Calibri Light", u"Carlito"},
    {u"Cambria", u"Caladea"},
    {u"Symbol", u"DejaVu Sans"},               {u"Wingdings", u"DejaVu Sans"},
    // Simplified Chinese
    {u"SimSun", kCjkTwin},      {u"\u5B8B\u4F53", kCjkTwin},                 // 宋体
    {u"NSimSun", kCjkTwin},     {u"\u65B0\u5B8B\u4F53", kCjkTwin},          // 新宋体
    {u"SimHei", kCjkTwin},      {u"\u9ED1\u4F53", kCjkTwin},                 // 黑体
    {u"KaiTi", kCjkTwin},       {u"\u6977\u4F53", kCjkTwin},                 // 楷体
    {u"KaiTi_GB2312", kCjkTwin}, {u"\u6977\u4F53_GB2312", kCjkTwin},
    {u"FangSong", kCjkTwin},    {u"\u4EFF\u5B8B", kCjkTwin},                 // 仿宋
    {u"FangSong_GB2312", kCjkTwin}, {u"\u4EFF\u5B8B_GB2312", kCjkTwin},
    {u"Microsoft YaHei", kCjkTwin}, {u"\u5FAE\u8F6F\u96C5\u9ED1", kCjkTwin},  // 微软雅黑
    {u"Microsoft YaHei UI", kCjkTwin}, {u"DengXian", kCjkTwin}, {u"\u7B49\u7EBF", kCjkTwin},  // 等线
    // Traditional Chinese
    {u"MingLiU", kCjkTwin},     {u"\u7D30\u660E\u9AD4", kCjkTwin},          // 細明體
    {u"PMingLiU", kCjkTwin},    {u"\u65B0\u7D30\u660E\u9AD4", kCjkTwin},   // 新細明體
    {u"DFKai-SB", kCjkTwin},    {u"\u6A19\u6977\u9AD4", kCjkTwin},          // 標楷體
    {u"Microsoft JhengHei", kCjkTwin}, {u"\u5FAE\u8EDF\u6B63\u9ED1\u9AD4", kCjkTwin},  // 微軟正黑體
    // Japanese
    {u"MS Mincho", kCjkTwin},   {u"\uFF2D\uFF33 \u660E\u671D", kCjkTwin},       // ＭＳ 明朝
    {u"MS PMincho", kCjkTwin},  {u"\uFF2D\uFF33 \uFF30\u660E\u671D", kCjkTwin}, // ＭＳ Ｐ明朝
    {u"MS Gothic", kCjkTwin},   {u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", kCjkTwin},        // ＭＳ ゴシック
    {u"MS PGothic", kCjkTwin},  {u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF", kCjkTwin}, // ＭＳ Ｐゴシック
    {u"MS UI Gothic", kCjkTwin}, {u"Meiryo", kCjkTwin},   {u"\u30E1\u30A4\u30EA\u30AA", kCjkTwin},  // メイリオ
    {u"Meiryo UI", kCjkTwin},   {u"Yu Gothic", kCjkTwin}, {u"Yu Mincho", kCjkTwin},
    // Korean
    {u"Malgun Gothic", kCjkTwin}, {u"\uB9D1\uC740 \uACE0\uB515", kCjkTwin},   // 맑은 고딕
    {u"Gulim", kCjkTwin},       {u"\uAD74\uB9BC", kCjkTwin},                 // 굴림
    {u"GulimChe", kCjkTwin},    {u"\uAD74\uB9BC\uCCB4", kCjkTwin},          // 굴림체
    {u"Dotum", kCjkTwin},       {u"\uB3CB\uC6C0", kCjkTwin},                 // 돋움
    {u"Batang", kCjkTwin},      {u"\uBC14\uD0D5", kCjkTwin},                 // 바탕
    {u"Gungsuh", kCjkTwin},     {u"\uAD81\uC11C", kCjkTwin},                 // 궁서
};

}  // namespace

QString substituteFamily(const QString& family) {
    QStringView name = QStringView(family).trimmed();
    // "@Family" is the vertical-writing face of Family: the same glyphs, turned by the writer.
    while (name.startsWith(QLatin1Char('@'))) name = name.mid(1).trimmed();
    for (const FamilyTwin& t : kTwins)
        if (name.compare(QStringView(t.windows), Qt::CaseInsensitive) == 0) return QString::fromUtf16(t.twin);
    return name.toString();
}

namespace {

// Characters that draw no glyph of their own: controls, blanks and line separators, format
// controls (joiners, direction marks, the soft hyphen) and variation selectors.
bool drawsNoGlyph(char32_t u) {
    if ((u >= 0xFE00 && u <= 0xFE0F) || (u >= 0xE0100 && u <= 0xE01EF) || u == 0x034F || (u >= 0x180B && u <= 0x180F)) return true;
    switch (QChar::category(u)) {
    case QChar::Other_Control: case QChar::Other_Format: case QChar::Other_Surrogate:
    case QChar::Separator_Space: case QChar::Separator_Line: case QChar::Separator_Paragraph: return true;
    default: return false;
    }
}

}  // namespace

bool installedFontsDraw(char32_t ucs4) {
    // Latin up to its extensions is in every face the project installs.
    if (ucs4 < 0x250) return true;
    // A face's metrics answer for the face and the fonts fontconfig falls back on for the
    // character, which are the fonts the renderer draws it with (and the PDF embeds).
    const auto ask = [ucs4] { return drawsNoGlyph(ucs4) || QFontMetricsF(qfontOf(TextFont{}, true)).inFontUcs4(ucs4); };
    // 0 not asked yet, 1 drawn, 2 not: a table for the characters of the first plane, a map for
    // the rest; each thread asks the fonts once per character.
    if (ucs4 < 0x10000) {
        thread_local std::vector<quint8> plane0(0x10000, 0);
        quint8& known = plane0[ucs4];
        if (!known) known = ask() ? 1 : 2;
        return known == 1;
    }
    thread_local std::unordered_map<char32_t, bool> others;
    const auto it = others.find(ucs4);
    if (it != others.end()) return it->second;
    return others.emplace(ucs4, ask()).first->second;
}

void addUndrawable(QStringView text, QString& out) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x250) continue;
        char32_t u = c;
        qsizetype n = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            u = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            n = 2;
        }
        if (!installedFontsDraw(u)) {
            const QStringView one = text.mid(i, n);
            if (!out.contains(one)) out += one;
        }
        i += n - 1;
    }
}

bool textNeedsShaping(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x300) continue;   // Latin up to the combining marks
        if (c.isSurrogate() || c.isMark() || c.category() == QChar::Other_Format) return true;
        const QChar::Script script = c.script();
        if (script != QChar::Script_Latin && script != QChar::Script_Greek && script != QChar::Script_Cyrillic
            && script != QChar::Script_Common)
            return true;
    }
    return false;
}

QFont qfontOf(const TextFont& font, bool shaped) {
    QFont f(substituteFamily(font.family));
    f.setPixelSize(qMax(1, font.pixelSize));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    f.setStrikeOut(font.strikeOut);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    if (font.charSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, font.charSpacing);
    if (!shaped) f.setStyleStrategy(QFont::PreferNoShaping);
    // A fixed pitch stretches the glyphs to about the cell's width (the characters are placed
    // at their cells one by one, whatever the glyphs' own advances).
    if (font.pitch > 0) {
        const double natural = QFontMetricsF(f).horizontalAdvance(QLatin1Char('0'));
        if (natural > 0) f.setStretch(std::clamp(int(std::lround(100 * font.pitch / natural)), 1, 4000));
    }
    return f;
}

int pitchCells(QStringView text) {
    int cells = 0;
    for (const QChar c : text)
        if (!c.isLowSurrogate() && !c.isMark()) ++cells;
    return cells;
}

namespace {

// A font's metrics, and the advances of the characters quick widths are summed from.
struct FontMeasure {
    QFontMetricsF fm;       // without shaping: most texts
    QFontMetricsF shaped;   // for texts that need shaping
    // The advances of the printable Latin-1 characters, from the blank on (0 for the controls
    // between 0x7F and 0x9F, which are never summed).
    double latin1Advance[0x100 - 0x20] = {};
    double tabDistance = 0;   // from one tab stop to the next
    double pitch = 0;         // a fixed pitch: each character one cell (TextFont::pitch)
    explicit FontMeasure(const TextFont& font) : fm(qfontOf(font)), shaped(qfontOf(font, true)) {
        for (char16_t c = 0x20; c <= 0xFF; ++c)
            if (c < 0x7F || c >= 0xA0)   // as a text, which takes the font's letter spacing too
                latin1Advance[c - 0x20] = font.pitch > 0 ? font.pitch
                                        : font.charSpacing != 0 ? fm.horizontalAdvance(QString(QChar(c))) : fm.horizontalAdvance(QChar(c));
        tabDistance = kTabStopChars * (font.pitch > 0 ? font.pitch : fm.averageCharWidth() > 0 ? fm.averageCharWidth() : latin1Advance[u'x' - 0x20]);
        pitch = font.pitch;
        if (tabDistance <= 0) tabDistance = kTabStopChars;
    }
    // The first tab stop right of x (a text at a stop goes on to the next one).
    double nextStop(double x) const { return (std::floor(x / tabDistance + 1e-9) + 1) * tabDistance; }
    // The width a text is drawn with: measured with shaping where it needs shaping, each tab
    // taking the text after it to the next tab stop.
    double width(const QString& text) const {
        if (!text.contains(QLatin1Char('\t'))) return pieceWidth(text);
        double x = 0;
        for (qsizetype from = 0;;) {
            const qsizetype tab = text.indexOf(QLatin1Char('\t'), from);
            const qsizetype length = (tab < 0 ? text.size() : tab) - from;
            if (length > 0) x += pieceWidth(text.mid(from, length));
            if (tab < 0) return x;
            x = nextStop(x);
            from = tab + 1;
        }
    }
    // The pieces of a text between its tabs, each at the tab stop where it starts.
    QList<TextPiece> pieces(const QString& text) const {
        QList<TextPiece> out;
        double x = 0;
        for (qsizetype from = 0;;) {
            const qsizetype tab = text.indexOf(QLatin1Char('\t'), from);
            const qsizetype length = (tab < 0 ? text.size() : tab) - from;
            out.push_back(TextPiece{from, length, x});
            if (tab < 0) return out;
            if (length > 0) x += pieceWidth(text.mid(from, length));
            x = nextStop(x);
            from = tab + 1;
        }
    }
    double pieceWidth(const QString& text) const {
        // Measuring is the most costly part of laying text out: it counts as the run's work, its
        // characters as made texts do, and each measurement as much as copying some hundred
        // characters (shaping even a short text costs about that).
        constexpr qint64 kMeasurementWork = 256;
        // Rounded to a millionth of a pixel: the cells a box holds are counted exactly (twelve
        // cells of 5.6 are 67.2 pixels, not a hair more or less).
        // A fixed pitch is counted, not shaped: its characters count as work all the same (a
        // memo of a million characters is measured piece by piece as it is wrapped), so that
        // the run hears the stop and its budget while it lays out a long one.
        const qint64 bytes = qint64(text.size()) * qint64(sizeof(QChar));
        if (pitch > 0) {
            RunBudget::layoutWork(bytes);
            return std::round(pitch * pitchCells(text) * 1e6) / 1e6;
        }
        if (!textNeedsShaping(text)) {
            RunBudget::layoutWork(bytes + kMeasurementWork);
            return fm.horizontalAdvance(text);
        }
        // Shaping costs by the runs the text falls into (each bidirectional control opens one,
        // as does each change of script), each about as much as a short text: a line of
        // right-to-left text full of embeddings costs as many measurements as it has runs.
        RunBudget::layoutWork(bytes + kMeasurementWork * shapedRuns(text));
        return shaped.horizontalAdvance(text);
    }
    // About the runs a shaped text falls into: one, and one more for each bidirectional control
    // and each change between the scripts past Latin (the characters common to scripts left
    // aside).
    static qint64 shapedRuns(const QString& text) {
        qint64 runs = 1;
        QChar::Script last = QChar::Script_Common;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u < 0x300) continue;
            if (u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)) {
                ++runs;
                continue;
            }
            const QChar::Script script = c.script();
            if (script == QChar::Script_Common || script == QChar::Script_Inherited || script == last) continue;
            if (last != QChar::Script_Common) ++runs;
            last = script;
        }
        return runs;
    }
    // The sum of the characters' own advances of a text written in printable Latin-1 (no tab
    // stops, no fallback font): such a text is drawn unshaped with kerning off, one advance
    // after the other. -1 for any other text.
    double latin1Width(const QString& text) const {
        double width = 0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u > 0xFF) return -1;
            width += latin1Advance[u - 0x20];
        }
        return width;
    }
    // The characters numbers are written with: digits, blank, + , - . / :
    static bool isNumberChar(char16_t c) {
        return (c >= u'0' && c <= u':') || c == u' ' || c == u'+' || c == u',' || c == u'-' || c == u'.' || c == u'/';
    }
    // The width of a text written only in those characters: the sum of their advances (each
    // advance is a whole number of 64ths of a pixel, so the sum is exact). -1 for any other text.
    double numberWidth(const QString& text) const {
        double width = 0;
        for (const QChar c : text) {
            if (!isNumberChar(c.unicode())) return -1;
            width += latin1Advance[c.unicode() - 0x20];
        }
        return width;
    }
};

// Metrics are asked for every memo of every row: keep one per font.
const FontMeasure& measureOf(const TextFont& font) {
    // Most calls ask for the font of the call before.
    thread_local TextFont lastFont;
    thread_local const FontMeasure* last = nullptr;
    if (last && font == lastFont) return *last;
    thread_local std::unordered_map<QString, FontMeasure> cache;
    const QString key = QStringLiteral("%1|%2|%3%4%5%6|%7|%8").arg(font.family).arg(font.pixelSize)
                            .arg(font.bold).arg(font.italic).arg(font.underline).arg(font.strikeOut).arg(font.charSpacing).arg(font.pitch);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.try_emplace(key, font).first;
    lastFont = font;
    last = &it->second;   // unordered_map keeps its elements in place
    return it->second;
}

const QFontMetricsF& metricsOf(const TextFont& font) { return measureOf(font).fm; }

// Whether the text surely fits the width without shaping it: the sum of its characters'
// advances does. A text this cannot vouch for is measured.
bool surelyFits(const QString& text, const FontMeasure& m, double width) {
    const double sum = m.latin1Width(text);
    return sum >= 0 && sum <= width;
}

// Longer paragraphs are not measured whole (shaping a long text takes memory by the character)
// but word by word: none of them fits one line anyway.
constexpr qsizetype kLongestMeasuredWhole = 4096;

// Whether text is no wider than width. A text longer than kLongestMeasuredWhole (a word of a
// million characters) is measured a piece of that length at a time, up to the first piece that
// takes it past width: what it costs follows the width, not the text's length, and no one
// measurement shapes more than a piece (shaping right-to-left text with embeddings that never
// close takes far longer than its length says).
bool fitsWidth(const QString& text, const FontMeasure& m, double width) {
    if (text.size() <= kLongestMeasuredWhole) return m.width(text) <= width;
    double sum = 0;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype n = qMin(kLongestMeasuredWhole, text.size() - at);
        if (at + n < text.size() && text[at + n - 1].isHighSurrogate()) --n;   // a pair stays whole
        sum += m.width(text.mid(at, n));
        if (sum > width) return false;
        at += n;
    }
    return true;
}

// Hyphenation while a paragraph wraps: the break points of the word being placed, found once
// for the whole word however many lines it takes.
struct WordBreaks {
    const QString* text = nullptr;   // the whole text, whose letters tell its Latin language
    std::optional<LatinLanguage> latin;
    qsizetype wordStart = -1;
    QList<qsizetype> points;   // in the paragraph

    // The points of the word that starts at from and ends at to.
    const QList<qsizetype>& of(const QString& para, qsizetype from, qsizetype to) {
        if (from != wordStart) {
            if (!latin) latin = latinLanguageOf(*text);
            wordStart = from;
            points = hyphenationPoints(para.mid(from, to - from), *latin);
            for (qsizetype& p : points) p += from;
        }
        return points;
    }
};

// indent: the paragraph's first line is that much narrower.
void wrapParagraph(const QString& para, const FontMeasure& m, double fullWidth, QStringList& out, WordBreaks* breaks, double indent = 0) {
    const qsizetype firstLine = out.size();
    const double firstWidth = fullWidth - indent;
    if (para.isEmpty() || surelyFits(para, m, firstWidth) ||
        (para.size() <= kLongestMeasuredWhole && m.width(para) <= firstWidth)) {
        out << para;
        return;
    }
    // The width of the line being filled.
    const auto widthNow = [&] { return out.size() == firstLine ? firstWidth : fullWidth; };
    if (breaks) breaks->wordStart = -1;   // its positions are the paragraph's
    QString line;
    int i = 0;
    const int n = para.size();
    qsizetype wordStart = 0;   // where the word now being placed starts (before i when it was broken)
    while (i < n) {
        // The next word with the blanks before it.
        int j = i;
        while (j < n && para[j] == QLatin1Char(' ')) ++j;
        if (j > i || i == 0 || para[i - 1] == QLatin1Char(' ')) wordStart = j;
        while (j < n && para[j] != QLatin1Char(' ')) ++j;
        const QString piece = para.mid(i, j - i);
        if (fitsWidth(line + piece, m, widthNow())) {
            line += piece;
            i = j;
            continue;
        }
        // Blanks at the paragraph's end that do not fit are the wrapped line's trailing blanks:
        // dropped, not carried to a line of their own.
        if (j == n && wordStart == n) break;
        if (breaks) {
            // The longest part of the word up to one of its break points that fits the line with
            // a hyphen after it ends the line; the rest starts the next.
            const QList<qsizetype>& points = breaks->of(para, wordStart, j);
            qsizetype taken = -1;
            for (qsizetype k = points.size() - 1; k >= 0 && taken < 0; --k) {
                if (points[k] <= i || points[k] >= j) continue;
                if (m.width(line + para.mid(i, points[k] - i) + QLatin1Char('-')) <= widthNow()) taken = points[k];
            }
            if (taken > 0) {
                out << line + para.mid(i, taken - i) + QLatin1Char('-');
                line.clear();
                i = int(taken);
                continue;
            }
        }
        if (!line.trimmed().isEmpty()) {
            while (line.endsWith(QLatin1Char(' '))) line.chop(1);
            out << line;
            line.clear();
            while (i < n && para[i] == QLatin1Char(' ')) ++i;
            continue;
        }
        // A word longer than the line: break it between characters (the rest is not copied
        // again for every line it gives, or a long word would take its length squared).
        const QString word = piece.trimmed();
        i = j;
        // The longest part that fits is found by doubling and then halving its length, so each
        // line is measured about twice the logarithm of its length times, not once for each of
        // its characters (a word of a million characters took most of a minute).
        for (qsizetype at = 0; at < word.size();) {
            const qsizetype rest = word.size() - at;
            qsizetype fits = 1, over = 2;   // a single character always goes on a line
            while (over <= rest && m.width(word.mid(at, over)) <= widthNow()) {
                fits = over;
                over *= 2;
            }
            over = qMin(over, rest + 1);
            while (over - fits > 1) {
                const qsizetype mid = (fits + over) / 2;
                if (m.width(word.mid(at, mid)) <= widthNow()) fits = mid;
                else over = mid;
            }
            if (fits >= rest) { line = word.mid(at); break; }
            out << word.mid(at, fits);
            at += fits;
        }
    }
    while (line.endsWith(QLatin1Char(' '))) line.chop(1);
    out << line;
}

}  // namespace

QList<TextPiece> tabPieces(const TextFont& font, const QString& line) { return measureOf(font).pieces(line); }

double textWidthAtMost(const TextFont& font, const QString& text) {
    const FontMeasure& m = measureOf(font);
    const double sum = m.latin1Width(text);
    return sum >= 0 ? sum : m.width(text);
}

double textLineHeight(const TextFont& font, double lineSpacing) {
    return metricsOf(font).height() + lineSpacing;
}

double textDescent(const TextFont& font) { return metricsOf(font).descent(); }

double textCapHeight(const TextFont& font) { return metricsOf(font).capHeight(); }

double textWidth(const TextFont& font, const QString& text) {
    // Numbers are most of the texts set right or centred: they are summed without shaping.
    const FontMeasure& m = measureOf(font);
    const double number = m.numberWidth(text);
    return number >= 0 ? number : m.width(text);
}

QStringList wrapText(const QString& text, const TextFont& font, double width, bool wordWrap, bool hyphenate, double indent,
                     QByteArray* marks) {
    QStringList out;
    const FontMeasure& fm = measureOf(font);
    WordBreaks breaks;
    breaks.text = &text;
    // The lines a paragraph gave: its first starts it, its last ends it.
    const auto wrap = [&](const QString& para) {
        const qsizetype first = out.size();
        if (wordWrap && width > 0) wrapParagraph(para, fm, width, out, hyphenate ? &breaks : nullptr, indent);
        else out << para;
        if (!marks) return;
        marks->resize(out.size(), 0);
        (*marks)[first] = char((*marks)[first] | kStartsParagraph);
        (*marks)[out.size() - 1] = char((*marks)[out.size() - 1] | kEndsParagraph);
    };
    if (marks) marks->clear();
    // Most texts are one paragraph: no line ends to unify and split.
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        wrap(text);
        return out;
    }
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList paras = t.split(QLatin1Char('\n'));
    for (const QString& p : paras) wrap(p);
    return out;
}

}  // namespace rpt
