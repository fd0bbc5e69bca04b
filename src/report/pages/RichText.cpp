// The line layout of styled runs, and the reader of the HTML tags a memo may hold.
#include "RichText.h"
#include "Hyphenation.h"
#include "TextLayout.h"
#include "budget/RunBudget.h"
#include <QRegularExpression>
#include <optional>

namespace rpt {

QString RichDocument::plainText() const {
    QString out;
    bool first = true;
    forEachTextParagraph(paragraphs, [&](const RichParagraph& p) {
        if (!first) out += QLatin1Char('\n');
        first = false;
        for (const RichRun& r : p.runs)
            if (!r.picture) out += r.text;
    });
    return out;
}

namespace {

// The font a run is drawn with: super- and subscripts at two thirds of the size.
TextFont drawnFont(const RichRun& run) {
    TextFont f = run.font;
    if (run.script != RichScript::Normal) f.pixelSize = qMax(1, f.pixelSize * 2 / 3);
    return f;
}

// How far a run's baseline lies below the line's (negative: above).
double baselineShift(const RichRun& run) {
    switch (run.script) {
    case RichScript::Super: return -run.font.pixelSize * 0.35;
    case RichScript::Sub: return run.font.pixelSize * 0.15;
    case RichScript::Normal: break;
    }
    return 0;
}

double ascentOf(const TextFont& f) { return textLineHeight(f, 0) - textDescent(f); }

struct Token {
    enum Kind { Word, Space, Tab } kind;
    int run;
    QString text;
    double width = 0;
    double x = 0;   // placed position
};

std::vector<Token> tokenize(const RichParagraph& p) {
    std::vector<Token> out;
    for (int r = 0; r < int(p.runs.size()); ++r) {
        const QString& t = p.runs[r].text;
        const TextFont font = drawnFont(p.runs[r]);
        if (const auto& picture = p.runs[r].picture) {
            // One word as wide as the picture.
            out.push_back(Token{Token::Word, r, t, picture->size.width()});
            continue;
        }
        int i = 0;
        while (i < t.size()) {
            const QChar c = t[i];
            Token::Kind kind = c == QLatin1Char('\t') ? Token::Tab : c == QLatin1Char(' ') ? Token::Space : Token::Word;
            int j = i + 1;
            if (kind != Token::Tab)
                while (j < t.size() && t[j] != QLatin1Char('\t') && (t[j] == QLatin1Char(' ')) == (kind == Token::Space)) ++j;
            Token tok{kind, r, t.mid(i, j - i)};
            if (kind != Token::Tab) tok.width = textWidth(font, tok.text);
            out.push_back(std::move(tok));
            i = j;
        }
    }
    return out;
}

// What every paragraph of a document is laid out with.
struct LayoutRules {
    bool wordWrap = true;
    double lineSpacing = 0;
    double defaultTab = 48;
    bool hyphenate = false;
    const RichDocument* doc = nullptr;
    std::optional<LatinLanguage> latin;   // the document's, found when first needed

    LatinLanguage language() {
        if (!latin) latin = latinLanguageOf(doc->plainText());
        return *latin;
    }
};

class LineBuilder {
public:
    LineBuilder(const RichParagraph& p, double width, LayoutRules& rules, RichLayout& out, double& y)
        : p_(p), width_(width), defaultTab_(rules.defaultTab), lineSpacing_(rules.lineSpacing), rules_(rules), out_(out), y_(y) {}

    void run(bool wordWrap) {
        std::vector<Token> tokens = tokenize(p_);
        const double right = width_ - p_.rightIndent;
        x_ = lineStart();
        size_t i = 0;
        while (i < tokens.size()) {
            Token& t = tokens[i];
            if (t.kind == Token::Tab) {
                t.x = x_;
                x_ = nextTab(x_);
                t.width = x_ - t.x;
                line_.push_back(t);
                ++i;
                continue;
            }
            if (t.kind == Token::Space) {
                t.x = x_;
                x_ += t.width;
                line_.push_back(t);
                ++i;
                continue;
            }
            // A word, glued to the words of other runs that follow it without a blank.
            size_t k = i;
            double w = 0;
            while (k < tokens.size() && tokens[k].kind == Token::Word) w += tokens[k++].width;
            if (wordWrap && x_ + w > right + 0.01) {
                // Hyphenated: the part that fits ends this line, the rest is placed anew.
                if (rules_.hyphenate && hyphenateWord(tokens, i, k, right)) continue;
                if (hasWord()) {
                    finishLine(false);
                    x_ = lineStart();
                    continue;
                }
            }
            for (; i < k; ++i) {
                tokens[i].x = x_;
                x_ += tokens[i].width;
                line_.push_back(tokens[i]);
            }
            lineHasWord_ = true;
        }
        finishLine(true);
    }

private:
    const RichParagraph& p_;
    double width_, defaultTab_, lineSpacing_;
    LayoutRules& rules_;
    RichLayout& out_;
    double& y_;
    std::vector<Token> line_;
    double x_ = 0;
    bool first_ = true;
    bool lineHasWord_ = false;

    double lineStart() const { return p_.leftIndent + (first_ ? p_.firstIndent : 0); }

    // The word of tokens [i, k) (a word's pieces in runs of different formats) broken at its last
    // hyphenation point where the part before it and a hyphen fit the line up to right: that
    // part ends the line, the token holding the point split in two; i is left at the rest.
    bool hyphenateWord(std::vector<Token>& tokens, size_t& i, size_t k, double right) {
        QString word;
        for (size_t t = i; t < k; ++t) word += tokens[t].text;
        if (word.size() < 4) return false;
        const QList<qsizetype> points = hyphenationPoints(word, rules_.language());
        for (qsizetype n = points.size() - 1; n >= 0; --n) {
            // The token the point falls in, and the width of the word before that token.
            qsizetype at = points[n];
            size_t t = i;
            double before = 0;
            while (t < k && at >= tokens[t].text.size()) {
                at -= tokens[t].text.size();
                before += tokens[t].width;
                ++t;
            }
            if (t >= k) continue;
            if (p_.runs[tokens[t].run].picture) continue;
            const TextFont font = drawnFont(p_.runs[tokens[t].run]);
            const QString head = at > 0 ? tokens[t].text.left(at) + QLatin1Char('-') : QString();
            if (at == 0) {
                // The point lies between two runs: the hyphen goes after the run before it.
                if (t == i) continue;
                const Token& last = tokens[t - 1];
                const QString ended = last.text + QLatin1Char('-');
                const double w = textWidth(drawnFont(p_.runs[last.run]), ended);
                if (x_ + before - last.width + w > right + 0.01) continue;
                tokens[t - 1].text = ended;
                tokens[t - 1].width = w;
                placeAndBreak(tokens, i, t);
                return true;
            }
            const double w = textWidth(font, head);
            if (x_ + before + w > right + 0.01) continue;
            Token rest = tokens[t];
            rest.text = tokens[t].text.mid(at);
            rest.width = textWidth(font, rest.text);
            tokens[t].text = head;
            tokens[t].width = w;
            tokens.insert(tokens.begin() + std::ptrdiff_t(t) + 1, std::move(rest));
            placeAndBreak(tokens, i, t + 1);
            return true;
        }
        return false;
    }

    // Tokens [i, end) go on the line, which then ends; i moves to end.
    void placeAndBreak(std::vector<Token>& tokens, size_t& i, size_t end) {
        for (; i < end; ++i) {
            tokens[i].x = x_;
            x_ += tokens[i].width;
            line_.push_back(tokens[i]);
        }
        lineHasWord_ = true;
        finishLine(false);
        x_ = lineStart();
    }
    bool hasWord() const { return lineHasWord_; }
    double nextTab(double x) const {
        // A hanging first line (a bullet or number before the text) tabs to the left indent.
        const bool hanging = first_ && p_.firstIndent < 0 && x + 0.5 < p_.leftIndent;
        for (double stop : p_.tabStops)
            if (stop > x + 0.5) return hanging ? qMin(stop, p_.leftIndent) : stop;
        if (hanging) return p_.leftIndent;
        const double step = defaultTab_ > 1 ? defaultTab_ : 48;
        return (std::floor(x / step + 0.01) + 1) * step;
    }

    // The height of a line whose text needs `natural`, as the paragraph's line spacing asks.
    double lineHeight(double natural) const {
        if (p_.lineExactly > 0) return p_.lineExactly;
        if (p_.lineTimes > 0) return natural * p_.lineTimes;
        return qMax(natural, p_.lineAtLeast);
    }

    void finishLine(bool lastOfParagraph) {
        // Blanks at the end of a broken line take no room.
        while (!line_.empty() && line_.back().kind == Token::Space) line_.pop_back();
        double ascent = 0, descent = 0;
        for (const Token& t : line_) {
            const RichRun& r = p_.runs[t.run];
            if (r.picture) {
                ascent = qMax(ascent, r.picture->size.height());   // standing on the baseline
                continue;
            }
            const TextFont f = drawnFont(r);
            const double shift = baselineShift(r);
            ascent = qMax(ascent, ascentOf(f) - shift);
            descent = qMax(descent, textDescent(f) + shift);
        }
        if (line_.empty()) {
            // An empty line is as high as the paragraph's font.
            const TextFont f = p_.runs.empty() ? TextFont() : p_.runs.front().font;
            ascent = ascentOf(f);
            descent = textDescent(f);
        }
        // Alignment: the room left on the line goes before, around or between the words.
        const double start = lineStart();
        const double end = line_.empty() ? start : line_.back().x + line_.back().width;
        const double room = qMax(0.0, width_ - p_.rightIndent - end);
        double shift = 0, perSpace = 0;
        if (p_.align == HAlign::Right) shift = room;
        else if (p_.align == HAlign::Center) shift = room / 2;
        else if (p_.align == HAlign::Justify && !lastOfParagraph) {
            int spaces = 0;
            for (const Token& t : line_) spaces += t.kind == Token::Space ? 1 : 0;
            if (spaces > 0) perSpace = room / spaces;
        }
        const double baseline = y_ + ascent;
        double extra = 0;
        TextItem* open = nullptr;
        int openRun = -1;
        for (const Token& t : line_) {
            if (t.kind == Token::Space && perSpace > 0) {
                // Justified: the words move apart and are drawn one by one.
                extra += perSpace;
                open = nullptr;
                continue;
            }
            if (t.kind == Token::Tab) {
                open = nullptr;
                continue;
            }
            const RichRun& r = p_.runs[t.run];
            if (r.picture) {
                const QSizeF size = r.picture->size;
                out_.pictures.push_back(RichPlacedPicture{QRectF(QPointF(t.x + shift + extra, baseline - size.height()), size), r.picture});
                open = nullptr;
                continue;
            }
            if (open && openRun == t.run) {
                open->lines[0] += t.text;
                open->rect.setWidth(open->rect.width() + t.width);
                continue;
            }
            const TextFont f = drawnFont(r);
            TextItem item;
            const double h = textLineHeight(f, 0);
            item.rect = QRectF(t.x + shift + extra, baseline + baselineShift(r) - ascentOf(f), t.width, h);
            item.lines = QStringList{t.text};
            item.font = f;
            item.color = r.color;
            item.lineHeight = h;
            item.gapX = 0;
            item.gapY = 0;
            out_.items.push_back(std::move(item));
            open = &out_.items.back();
            openRun = t.run;
        }
        y_ += lineHeight(ascent + descent) + lineSpacing_;
        line_.clear();
        lineHasWord_ = false;
        first_ = false;
    }
};

}  // namespace

namespace {

void layoutParagraphs(const std::vector<RichParagraph>& paragraphs, double width, LayoutRules& rules, RichLayout& out, double& y);

// A cell of a table being laid out: its first row and the last one it reaches down to, its
// edges in the text, its text laid out in its width and the cell whose bottom border it ends with.
struct TableCell {
    const RichCell* cell;
    size_t firstRow, lastRow;
    double left, right;
    RichLayout text;
    const RichCell* bottom;
};

// The rows [from, to) of a table at y: each cell laid out in its own width, a row as high as
// its tallest cell (or as the row asks), each cell's text where its vertical alignment puts it.
// A cell merged down (Next) below one that shares its edges (First, or a Next below one) adds
// its row to that cell, whose text is laid out once and stands in the rows' height together;
// the last of those rows grows when the text needs more.
void layoutTable(const std::vector<RichParagraph>& paragraphs, size_t from, size_t to, double width, LayoutRules& rules, RichLayout& out, double& y) {
    std::vector<TableCell> cells;
    std::vector<double> heights(to - from, 0);
    std::vector<bool> exact(to - from, false);
    std::vector<size_t> open, nowOpen;   // cells merged down that the row may continue
    for (size_t r = from; r < to; ++r) {
        const RichParagraph& row = paragraphs[r];
        const size_t k = r - from;
        double rowRight = row.rowLeft;
        for (const RichCell& c : row.cells) rowRight = qMax(rowRight, c.right);
        double shift = 0;
        if (row.rowAlign == HAlign::Center) shift = (width - (rowRight - row.rowLeft)) / 2 - row.rowLeft;
        else if (row.rowAlign == HAlign::Right) shift = width - rowRight;
        nowOpen.clear();
        double left = row.rowLeft;
        for (const RichCell& c : row.cells) {
            const double right = qMax(left, c.right);
            const double l = left + shift, rr = right + shift;
            left = right;
            if (c.vMerge == RichMerge::Next) {
                auto above = std::find_if(open.begin(), open.end(), [&](size_t i) {
                    return std::abs(cells[i].left - l) < 1 && std::abs(cells[i].right - rr) < 1;
                });
                if (above != open.end()) {
                    cells[*above].lastRow = k;
                    cells[*above].bottom = &c;
                    nowOpen.push_back(*above);
                    continue;
                }
            }
            TableCell t{&c, k, k, l, rr, RichLayout(), &c};
            double cy = 0;
            layoutParagraphs(c.paragraphs, qMax(0.0, rr - l - 2 * row.cellGap), rules, t.text, cy);
            t.text.height = cy;
            if (c.vMerge != RichMerge::None) nowOpen.push_back(cells.size());
            cells.push_back(std::move(t));
        }
        open.swap(nowOpen);
        if (row.rowHeight < 0) {
            heights[k] = -row.rowHeight;
            exact[k] = true;
        } else {
            heights[k] = row.rowHeight;
        }
    }
    for (const TableCell& t : cells)
        if (t.firstRow == t.lastRow && !exact[t.firstRow]) heights[t.firstRow] = qMax(heights[t.firstRow], t.text.height);
    // A merged cell's text the rows it reaches over do not hold makes its last row taller.
    for (const TableCell& t : cells) {
        if (t.firstRow == t.lastRow) continue;
        double together = 0;
        for (size_t k = t.firstRow; k <= t.lastRow; ++k) together += heights[k];
        if (t.text.height > together && !exact[t.lastRow]) heights[t.lastRow] += t.text.height - together;
    }
    std::vector<double> tops(heights.size() + 1, y);
    for (size_t k = 0; k < heights.size(); ++k) tops[k + 1] = tops[k] + heights[k];
    for (TableCell& t : cells) {
        const RichCell& c = *t.cell;
        const double top = tops[t.firstRow], height = tops[t.lastRow + 1] - top;
        double dy = 0;
        if (c.vAlign == VAlign::Center) dy = (height - t.text.height) / 2;
        else if (c.vAlign == VAlign::Bottom) dy = height - t.text.height;
        const QPointF at(t.left + paragraphs[from + t.firstRow].cellGap, top + qMax(0.0, dy));
        for (TextItem& item : t.text.items) {
            item.rect.translate(at);
            out.items.push_back(std::move(item));
        }
        for (RichPlacedPicture& p : t.text.pictures) {
            p.rect.translate(at);
            out.pictures.push_back(std::move(p));
        }
        // The cell before the cells of a table nested in it: its shading goes under theirs.
        out.cells.push_back(RichPlacedCell{QRectF(t.left, top, t.right - t.left, height), c.left, c.top, c.rightBorder, t.bottom->bottom, c.shading});
        for (RichPlacedCell& inner : t.text.cells) {
            inner.rect.translate(at);
            out.cells.push_back(std::move(inner));
        }
    }
    y = tops.back();
}

void layoutParagraphs(const std::vector<RichParagraph>& paragraphs, double width, LayoutRules& rules, RichLayout& out, double& y) {
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        const RichParagraph& p = paragraphs[i];
        if (!p.cells.empty()) {
            // The rows that follow one another are one table.
            size_t end = i + 1;
            while (end < paragraphs.size() && !paragraphs[end].cells.empty()) ++end;
            layoutTable(paragraphs, i, end, width, rules, out, y);
            i = end - 1;
            continue;
        }
        y += p.spaceBefore;
        LineBuilder(p, width, rules, out, y).run(rules.wordWrap);
        y += p.spaceAfter;
    }
}

}  // namespace

RichLayout layoutRichText(const RichDocument& doc, double width, bool wordWrap, double lineSpacing, bool hyphenate) {
    RichLayout out;
    LayoutRules rules;
    rules.wordWrap = wordWrap;
    rules.lineSpacing = lineSpacing;
    rules.defaultTab = doc.defaultTab;
    rules.hyphenate = hyphenate;
    rules.doc = &doc;
    double y = 0;
    layoutParagraphs(doc.paragraphs, width, rules, out, y);
    out.height = y;
    return out;
}

// ---- HTML tags ----

namespace {

struct HtmlSpan {
    QString tag;   // lower case
    int bold = -1, italic = -1, underline = -1, strike = -1;
    RichScript script = RichScript::Normal;
    bool setsScript = false;
    QColor color;
    int pixelSize = 0;
    QString face;
};

// Font sizes 1 to 7 of HTML, in points.
constexpr int kHtmlSizes[] = {8, 10, 12, 14, 18, 24, 36};

int htmlSizePixels(const QString& value, int currentPixels) {
    const QString v = value.trimmed();
    bool ok = false;
    int n = v.toInt(&ok);
    if (!ok) return 0;
    if (v.startsWith(QLatin1Char('+')) || v.startsWith(QLatin1Char('-'))) {
        // Steps from the current size's place on the scale.
        int index = 2;
        for (int i = 0; i < 7; ++i)
            if (kHtmlSizes[i] * 96 / 72 <= currentPixels) index = i;
        n = index + 1 + n;
    }
    n = qBound(1, n, 7);
    return kHtmlSizes[n - 1] * 96 / 72;
}

QString decodeEntity(const QString& name) {
    static const struct { const char* name; char16_t ch; } named[] = {
        {"lt", u'<'}, {"gt", u'>'}, {"amp", u'&'}, {"quot", u'"'}, {"apos", u'\''}, {"nbsp", u'\u00A0'}};
    for (const auto& e : named)
        if (name == QLatin1String(e.name)) return QString(QChar(e.ch));
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
        if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
    }
    return QString();
}

// The span a tag opens: its style, and for <font> its colour, size (against the size
// around it) and face from its attributes.
HtmlSpan openSpan(const QString& name, const QString& attributes, int pixelSize) {
    static const QRegularExpression attrRe(QStringLiteral("([A-Za-z-]+)\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)"));
    HtmlSpan s;
    s.tag = name;
    if (name == QLatin1String("b")) s.bold = 1;
    else if (name == QLatin1String("i")) s.italic = 1;
    else if (name == QLatin1String("u")) s.underline = 1;
    else if (name == QLatin1String("s") || name == QLatin1String("strike")) s.strike = 1;
    else if (name == QLatin1String("sub") || name == QLatin1String("sup")) {
        s.setsScript = true;
        s.script = name == QLatin1String("sub") ? RichScript::Sub : RichScript::Super;
    } else {
        for (auto it = attrRe.globalMatch(attributes); it.hasNext();) {
            const auto m = it.next();
            QString value = m.captured(2);
            if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
                value = value.mid(1, value.size() - 2);
            const QString attr = m.captured(1).toLower();
            if (attr == QLatin1String("color")) {
                QColor col(value.trimmed());
                if (col.isValid()) s.color = col;
            } else if (attr == QLatin1String("size")) {
                s.pixelSize = htmlSizePixels(value, pixelSize);
            } else if (attr == QLatin1String("face")) {
                s.face = value.section(QLatin1Char(','), 0, 0).trimmed();
            }
        }
    }
    return s;
}

// The style of the text under the open spans, the innermost last.
RichRun spanRun(const std::vector<HtmlSpan>& spans, const TextFont& font, const QColor& color) {
    RichRun r{QString(), font, color};
    for (const HtmlSpan& s : spans) {
        if (s.bold >= 0) r.font.bold = s.bold;
        if (s.italic >= 0) r.font.italic = s.italic;
        if (s.underline >= 0) r.font.underline = s.underline;
        if (s.strike >= 0) r.font.strikeOut = s.strike;
        if (s.setsScript) r.script = s.script;
        if (s.color.isValid()) r.color = s.color;
        if (s.pixelSize > 0) r.font.pixelSize = s.pixelSize;
        if (!s.face.isEmpty()) r.font.family = s.face;
    }
    return r;
}

}  // namespace

RichDocument readHtmlTags(const QString& text, const TextFont& font, const QColor& color) {
    static const QStringList known = {QStringLiteral("b"), QStringLiteral("i"), QStringLiteral("u"), QStringLiteral("s"),
                                      QStringLiteral("strike"), QStringLiteral("sub"), QStringLiteral("sup"),
                                      QStringLiteral("font"), QStringLiteral("br")};
    RichDocument doc;
    doc.paragraphs.emplace_back();
    std::vector<HtmlSpan> spans;
    size_t overflow = 0;   // tags opened past kMaxHtmlNesting and not closed yet
    RichRun current{QString(), font, color};
    auto flush = [&] {
        if (current.text.isEmpty()) return;
        doc.paragraphs.back().runs.push_back(current);
        current.text.clear();
    };
    auto newParagraph = [&] {
        flush();
        RichParagraph& p = doc.paragraphs.back();
        if (p.runs.empty()) p.runs.push_back(RichRun{QString(), current.font, current.color, current.script});
        doc.paragraphs.emplace_back();
    };
    const int n = text.size();
    int turns = 0;   // a stop is heard every so many (a tag moves i on by its length)
    for (int i = 0; i < n; ++i) {
        if ((++turns & 0xFFF) == 0) RunBudget::poll();
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
            newParagraph();
            continue;
        }
        if (c == QLatin1Char('&')) {
            const int semi = text.indexOf(QLatin1Char(';'), i + 1);
            if (semi > i + 1 && semi - i <= 10) {
                const QString decoded = decodeEntity(text.mid(i + 1, semi - i - 1));
                if (!decoded.isEmpty()) {
                    current.text += decoded;
                    i = semi;
                    continue;
                }
            }
            current.text += c;
            continue;
        }
        if (c != QLatin1Char('<')) {
            current.text += c;
            continue;
        }
        const int close = text.indexOf(QLatin1Char('>'), i + 1);
        if (close < 0) {
            current.text += c;
            continue;
        }
        // A tag's name follows its "<" (or "</") directly, and a tag holds no other "<".
        QString inside = text.mid(i + 1, close - i - 1);
        const bool closing = inside.startsWith(QLatin1Char('/'));
        if (closing) inside = inside.mid(1);
        if (inside.isEmpty() || !inside[0].isLetter() || inside.contains(QLatin1Char('<'))) {
            current.text += c;
            continue;
        }
        inside = inside.trimmed();
        if (inside.endsWith(QLatin1Char('/'))) inside.chop(1);
        int nameEnd = 0;
        while (nameEnd < inside.size() && inside[nameEnd].isLetter()) ++nameEnd;
        const QString name = inside.left(nameEnd).toLower();
        if (!known.contains(name) || (nameEnd < inside.size() && !inside[nameEnd].isSpace())) {
            current.text += c;
            continue;
        }
        i = close;
        if (name == QLatin1String("br")) {
            newParagraph();
            continue;
        }
        flush();
        if (closing && overflow > 0) {
            --overflow;   // closes a tag opened past the bound
        } else if (closing) {
            // The latest span of this tag ends, wherever it stands among the others.
            for (auto it = spans.rbegin(); it != spans.rend(); ++it)
                if (it->tag == name) {
                    spans.erase(std::next(it).base());
                    break;
                }
        } else if (spans.size() < kMaxHtmlNesting) {
            spans.push_back(openSpan(name, inside.mid(nameEnd), current.font.pixelSize));
        } else {
            ++overflow;
        }
        const QString keep = current.text;
        current = spanRun(spans, font, color);
        current.text = keep;
    }
    flush();
    RichParagraph& last = doc.paragraphs.back();
    if (last.runs.empty()) last.runs.push_back(RichRun{QString(), current.font, current.color, current.script});
    return doc;
}

}  // namespace rpt
