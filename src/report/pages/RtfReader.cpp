// The RTF reader of rich-text objects: control words, groups and destinations into styled runs.
//
// The reader walks the bytes once. Each group pushes a copy of the state (character format,
// paragraph format, the \uc skip count and the destination) and its closing brace pops it.
// Text bytes are collected until something other than text comes and are then decoded in the
// code page of the current font (its \fcharset) or of the document (\ansicpg), so that the
// double-byte code pages see both bytes of a character together. Nothing in the input can make
// the reader fail: unknown control words are ignored, unknown destinations ({\* ...}) skipped,
// and the group stack is bounded.
#include "RichText.h"
#include "SymbolFonts.h"
#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cctype>
#include <climits>

namespace rpt {

namespace {

constexpr double kTwipsPerPixel = 15.0;   // 1440 twips to the inch, 96 pixels to the inch
constexpr size_t kMaxDepth = 512;         // deeper groups are read as if at this depth
constexpr int kMaxTableDepth = 8;         // tables nested deeper are read as if at this depth

// A symbol font's bytes: read as Latin-1, then mapped to what the face shows (SymbolFonts.h).
constexpr int kSymbolCodePage = -2;

// The Windows code page of a font charset.
int codePageOfCharset(int charset) {
    switch (charset) {
    case kSymbolCharset: return kSymbolCodePage;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;   // the document's code page
    }
}

QString decodeBytes(const QByteArray& bytes, int codePage) {
    QByteArray name;
    switch (codePage) {
    case 932: name = "Shift_JIS"; break;
    case 936: name = "GBK"; break;
    case 949: name = "EUC-KR"; break;
    case 950: name = "Big5"; break;
    case 10000: name = "macintosh"; break;
    default: name = "windows-" + QByteArray::number(codePage); break;
    }
    QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid()) decoder = QStringDecoder("windows-1252", QStringConverter::Flag::Stateless);
    if (!decoder.isValid()) return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

// NestProps: the definition of a nested table's row (\nesttableprops), which ends the row.
enum class Dest { Text, Skip, FontTable, ColorTable, Picture, NestProps };

struct CharState {
    int font = -1;
    int halfPoints = 0;   // 0: the size given to the reader
    bool bold = false, italic = false, underline = false, strike = false;
    int color = 0;        // index into the colour table; 0 = automatic
    RichScript script = RichScript::Normal;
};

struct ParaState {
    HAlign align = HAlign::Left;
    double left = 0, right = 0, first = 0, before = 0, after = 0;
    int sl = 0;            // \sl: twips, negative for exactly; 0 for single
    bool slMultiple = false;
    int table = 0;         // \intbl, \itapN: a paragraph of a table's cell, N deep (1: not nested)
    std::vector<double> tabs;
};

struct GroupState {
    CharState chars;
    ParaState para;
    int uc = 1;
    Dest dest = Dest::Text;
};

// The picture a \pict group is collecting: its kind, sizes and bytes (hex digits or \bin data).
struct PictState {
    enum Kind { None, Bitmap, Metafile } kind = None;
    int picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
    QByteArray bytes;
    int pendingNibble = -1;
    size_t depth = 0;   // the stack depth of the \pict group
};

// A border as a table's definition gives it: a style word turns it on.
struct BorderState {
    bool on = false;
    int twips = 0;
    int color = 0;
    LineStyle style = LineStyle::Solid;
};

// A cell of the table row being defined, until its \cellx gives its right edge.
struct CellDef {
    int right = 0;   // twips
    BorderState left, top, rightBorder, bottom;
    int background = -1, foreground = -1, shading = -1;   // \clcbpat, \clcfpat, \clshdng
    VAlign vAlign = VAlign::Top;
    bool mergedLeft = false;   // \clmrg: part of the cell before it
    RichMerge vMerge = RichMerge::None;   // \clvmgf, \clvmrg
};

// The row being defined (\trowd): its edges and gap, height, alignment, own borders and cells.
// Its own top and bottom borders stand on each of its rows; the one between rows (\trbrdrh) is
// read and not drawn.
struct RowDef {
    int left = 0, gap = 0, height = 0;
    HAlign align = HAlign::Left;
    BorderState top, left_, bottom, right, inside, between;   // \trbrdrt/l/b/r, \trbrdrh and \trbrdrv
    std::vector<CellDef> cells;
    CellDef next;   // the cell whose \cellx has not come yet
};

struct FontEntry {
    QString name;
    int charset = -1;
};

class RtfReader {
public:
    RtfReader(const QByteArray& rtf, const TextFont& font, const QColor& color) : s_(rtf), baseFont_(font), baseColor_(color) {
        doc_.paragraphs.emplace_back();
        stack_.push_back(GroupState());
    }

    RichDocument read() {
        const int n = s_.size();
        while (i_ < n) {
            const char c = s_[i_];
            if (c == '{') {
                flushBytes();
                ++i_;
                if (stack_.size() < kMaxDepth) stack_.push_back(stack_.back());
                else ++overflow_;
                continue;
            }
            if (c == '}') {
                flushBytes();
                ++i_;
                endGroup();
                continue;
            }
            if (c == '\\') {
                controlWord();
                continue;
            }
            ++i_;
            if (c == '\r' || c == '\n') continue;
            addByte(c);
        }
        flushBytes();
        endParagraph(true);
        return std::move(doc_);
    }

private:
    const QByteArray& s_;
    TextFont baseFont_;
    QColor baseColor_;
    int i_ = 0;
    RichDocument doc_;
    std::vector<GroupState> stack_;
    size_t overflow_ = 0;          // groups opened past kMaxDepth and not closed yet
    int codePage_ = 1252;
    int skipChars_ = 0;            // characters still to skip after a \u
    QByteArray bytes_;             // text bytes not decoded yet
    int bytesCodePage_ = 1252;
    QHash<int, FontEntry> fonts_;
    int fontEntry_ = -1;           // the font table entry being read
    QList<QColor> colors_;
    int red_ = -1, green_ = -1, blue_ = -1;
    PictState pict_;
    qsizetype pictureBytes_ = 0;   // of all pictures read so far
    // The tables being read, the outermost first (a table nested in a cell one further in):
    // for each, the row being defined, the paragraphs of the cell being read and the cells of
    // the row read so far; and the border the next border words set.
    struct TableLevel {
        RowDef row;
        std::vector<RichParagraph> cellParagraphs;
        std::vector<std::vector<RichParagraph>> rowCells;
    };
    std::array<TableLevel, kMaxTableDepth> tables_;
    BorderState* border_ = nullptr;

    // The table a paragraph's depth (1: the outermost) reads into.
    TableLevel& table(int depth) { return tables_[size_t(qBound(1, depth, kMaxTableDepth) - 1)]; }

    GroupState& st() { return stack_.back(); }

    void endGroup() {
        if (overflow_ > 0) {
            --overflow_;
            return;
        }
        if (stack_.size() > 1) {
            // The document's group ends: its last paragraph keeps the format it was written in.
            if (stack_.size() == 2) applyParagraph(doc_.paragraphs.back());
            if (st().dest == Dest::Picture && stack_.size() == pict_.depth) endPicture();
            const Dest closing = st().dest;
            stack_.pop_back();
            if (closing == Dest::FontTable && st().dest == Dest::FontTable) fontEntry_ = -1;
        }
    }

    int currentCodePage() const {
        const CharState& c = stack_.back().chars;
        auto it = fonts_.constFind(c.font);
        if (it != fonts_.constEnd()) {
            const int cp = codePageOfCharset(it->charset);
            if (cp != 0) return cp;
        }
        return codePage_;
    }

    // One character of text in the current destination (already decoded).
    void addText(const QString& text) {
        switch (st().dest) {
        case Dest::Text: appendRun(text); break;
        case Dest::FontTable: {
            if (fontEntry_ < 0) break;
            for (const QChar ch : text) {
                if (ch == QLatin1Char(';')) fontEntry_ = -1;
                else fonts_[fontEntry_].name += ch;
                if (fontEntry_ < 0) break;
            }
            break;
        }
        case Dest::ColorTable:
            for (const QChar ch : text)
                if (ch == QLatin1Char(';')) {
                    colors_ << (red_ < 0 && green_ < 0 && blue_ < 0 ? QColor() : QColor(qBound(0, red_, 255), qBound(0, green_, 255), qBound(0, blue_, 255)));
                    red_ = green_ = blue_ = -1;
                }
            break;
        case Dest::Skip: case Dest::Picture: case Dest::NestProps: break;
        }
    }

    void addByte(char c) {
        if (skipChars_ > 0) {
            --skipChars_;
            return;
        }
        if (st().dest == Dest::Skip) return;
        if (st().dest == Dest::Picture) return pictureHex(c);
        const int cp = currentCodePage();
        if (!bytes_.isEmpty() && cp != bytesCodePage_) flushBytes();
        bytesCodePage_ = cp;
        bytes_ += c;
    }

    void flushBytes() {
        if (bytes_.isEmpty()) return;
        const QByteArray b = bytes_;
        bytes_.clear();
        addText(bytesCodePage_ == kSymbolCodePage ? symbolFontText(QString::fromLatin1(b), fontName()) : decodeBytes(b, bytesCodePage_));
    }

    // The current font's name, and whether it is a symbol font.
    QString fontName() const {
        auto it = fonts_.constFind(stack_.back().chars.font);
        return it != fonts_.constEnd() ? it->name.trimmed() : QString();
    }
    bool inSymbolFont() const {
        auto it = fonts_.constFind(stack_.back().chars.font);
        return it != fonts_.constEnd() && it->charset == kSymbolCharset;
    }

    TextFont fontNow() const {
        const CharState& c = stack_.back().chars;
        TextFont f = baseFont_;
        auto it = fonts_.constFind(c.font);
        if (it != fonts_.constEnd() && !it->name.trimmed().isEmpty()) f.family = it->name.trimmed();
        if (c.halfPoints > 0) f.pixelSize = qMax(1, qRound(c.halfPoints * 96.0 / 144.0));
        f.bold = c.bold;
        f.italic = c.italic;
        f.underline = c.underline;
        f.strikeOut = c.strike;
        return f;
    }

    QColor colorNow() const {
        const int i = stack_.back().chars.color;
        if (i > 0 && i < colors_.size() && colors_[i].isValid()) return colors_[i];
        return baseColor_;
    }

    void appendRun(const QString& text) {
        RichParagraph& p = doc_.paragraphs.back();
        const TextFont f = fontNow();
        const QColor col = colorNow();
        const RichScript script = st().chars.script;
        if (!p.runs.empty()) {
            RichRun& last = p.runs.back();
            if (!last.picture && last.font == f && last.color == col && last.script == script) {
                last.text += text;
                return;
            }
            if (last.text.isEmpty()) p.runs.pop_back();
        }
        p.runs.push_back(RichRun{text, f, col, script});
    }

    // A hex digit of the picture's data; other characters (line ends, blanks) are passed over.
    void pictureHex(char c) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0 || pictureBytes_ + pict_.bytes.size() >= kMaxRtfPictureBytes) return;
        if (pict_.pendingNibble < 0) {
            pict_.pendingNibble = v;
            return;
        }
        pict_.bytes += char(pict_.pendingNibble << 4 | v);
        pict_.pendingNibble = -1;
    }

    // The \pict group ends: a picture of a kind that can be drawn becomes a run of its own, at
    // its goal size (twips), else its own (pixels of a bitmap, hundredths of a millimetre of a
    // metafile), else the size its header gives, scaled as it asks.
    void endPicture() {
        PictState p = std::move(pict_);
        pict_ = PictState();
        if (p.kind == PictState::None || p.bytes.isEmpty() || pictureBytes_ + p.bytes.size() > kMaxRtfPictureBytes) return;
        pictureBytes_ += p.bytes.size();
        QSizeF size;
        if (p.goalw > 0 && p.goalh > 0) size = QSizeF(p.goalw / kTwipsPerPixel, p.goalh / kTwipsPerPixel);
        else if (p.picw > 0 && p.pich > 0 && p.kind == PictState::Metafile) size = QSizeF(p.picw * 96 / 2540.0, p.pich * 96 / 2540.0);
        else if (p.picw > 0 && p.pich > 0) size = QSizeF(p.picw, p.pich);
        else {
            QBuffer buffer(&p.bytes);
            QImageReader reader(&buffer);
            size = reader.size();
        }
        size = QSizeF(size.width() * qBound(1, p.scalex, 1000) / 100.0, size.height() * qBound(1, p.scaley, 1000) / 100.0);
        if (!(size.width() >= 1 && size.height() >= 1)) return;
        size = size.boundedTo(QSizeF(10000, 10000));
        auto picture = std::make_shared<RichPicture>(RichPicture{std::move(p.bytes), size});
        RichParagraph& para = doc_.paragraphs.back();
        if (!para.runs.empty() && para.runs.back().text.isEmpty() && !para.runs.back().picture) para.runs.pop_back();
        para.runs.push_back(RichRun{QString(QChar(kPictureChar)), fontNow(), colorNow(), RichScript::Normal, std::move(picture)});
    }

    void applyParagraph(RichParagraph& p) const {
        const ParaState& ps = stack_.back().para;
        p.align = ps.align;
        p.leftIndent = ps.left;
        p.rightIndent = ps.right;
        p.firstIndent = ps.first;
        p.spaceBefore = ps.before;
        p.spaceAfter = ps.after;
        // \sl1000 is Word's single spacing; \slmult1 reads \sl as 240ths of a line.
        if (ps.sl != 0 && ps.sl != 1000) {
            if (ps.slMultiple && ps.sl > 0) p.lineTimes = ps.sl / 240.0;
            else if (ps.sl < 0) p.lineExactly = -ps.sl / kTwipsPerPixel;
            else p.lineAtLeast = ps.sl / kTwipsPerPixel;
        }
        p.tabStops = ps.tabs;
        std::sort(p.tabStops.begin(), p.tabStops.end());
    }

    QColor colorAt(int index, const QColor& otherwise) const {
        return index > 0 && index < colors_.size() && colors_[index].isValid() ? colors_[index] : otherwise;
    }

    RichBorder border(const BorderState& b) const {
        if (!b.on) return RichBorder();
        // A border without a width is a hairline.
        return RichBorder{b.twips > 0 ? b.twips / kTwipsPerPixel : 1.0, colorAt(b.color, Qt::black), b.style};
    }

    // The paragraph being read ends inside a table's cell: it goes to the cell.
    void paragraphToCell(int depth) {
        flushBytes();
        RichParagraph& p = doc_.paragraphs.back();
        if (stack_.size() > 1) applyParagraph(p);
        if (p.runs.empty()) p.runs.push_back(RichRun{QString(), fontNow(), colorNow()});
        table(depth).cellParagraphs.push_back(std::move(p));
        doc_.paragraphs.back() = RichParagraph();
    }

    // \cell ends a cell of the outermost table, \nestcell one of the table the paragraph is in.
    void endCell(int depth) {
        paragraphToCell(depth);
        TableLevel& t = table(depth);
        t.rowCells.push_back(std::move(t.cellParagraphs));
        t.cellParagraphs.clear();
    }

    // \nestrow: the nested table's row read so far becomes a paragraph of the cell around it
    // (tables nested deeper than the cell around them are closed first).
    void endNestedRow(int depth) {
        depth = qBound(2, depth, kMaxTableDepth);
        for (int d = kMaxTableDepth; d > depth; --d) closeTable(d);
        RichParagraph row = tableRow(table(depth));
        if (!row.cells.empty()) table(depth - 1).cellParagraphs.push_back(std::move(row));
    }

    // A nested table left open: its row ends where it stands.
    void closeTable(int depth) {
        TableLevel& t = table(depth);
        if (t.rowCells.empty() && t.cellParagraphs.empty()) return;
        if (!t.cellParagraphs.empty()) {
            t.rowCells.push_back(std::move(t.cellParagraphs));
            t.cellParagraphs.clear();
        }
        RichParagraph row = tableRow(t);
        if (!row.cells.empty()) table(depth - 1).cellParagraphs.push_back(std::move(row));
    }

    // The row's cells read so far become a row before the paragraph being read, with the cells
    // the row's definition gives (a cell it does not define is an inch wide, without borders).
    void endRow() {
        flushBytes();
        for (int d = kMaxTableDepth; d > 1; --d) closeTable(d);
        if (!table(1).cellParagraphs.empty()) endCell(1);
        RichParagraph row = tableRow(table(1));
        if (!row.cells.empty()) doc_.paragraphs.insert(doc_.paragraphs.end() - 1, std::move(row));
    }

    // The cells a table has read become its row, with the cells its definition gives.
    RichParagraph tableRow(TableLevel& t) {
        const RowDef& rowDef = t.row;
        std::vector<std::vector<RichParagraph>>& readCells = t.rowCells;
        RichParagraph row;
        if (readCells.empty()) return row;
        row.rowLeft = rowDef.left / kTwipsPerPixel;
        row.cellGap = rowDef.gap / kTwipsPerPixel;
        row.rowHeight = rowDef.height / kTwipsPerPixel;
        row.rowAlign = rowDef.align;
        int right = rowDef.left;
        const size_t n = readCells.size();
        for (size_t i = 0; i < n; ++i) {
            CellDef def;
            if (i < rowDef.cells.size()) def = rowDef.cells[i];
            else def.right = right + 1440;
            right = def.right;
            RichCell cell;
            cell.paragraphs = std::move(readCells[i]);
            cell.right = def.right / kTwipsPerPixel;
            // The row's own borders stand where its cells give none: around it and between cells.
            cell.left = border(def.left.on ? def.left : i == 0 ? rowDef.left_ : rowDef.between);
            cell.rightBorder = border(def.rightBorder.on ? def.rightBorder : i + 1 == n ? rowDef.right : rowDef.between);
            cell.top = border(def.top.on ? def.top : rowDef.top);
            cell.bottom = border(def.bottom.on ? def.bottom : rowDef.bottom);
            // Shading: the pattern's colour over the background by the percentage, in hundredths.
            if (def.shading > 0) {
                const QColor fore = colorAt(def.foreground, Qt::black), back = colorAt(def.background, Qt::white);
                const double k = qBound(0, def.shading, 10000) / 10000.0;
                auto mix = [k](int f, int b) { return qRound(b + (f - b) * k); };
                cell.shading = QColor(mix(fore.red(), back.red()), mix(fore.green(), back.green()), mix(fore.blue(), back.blue()));
            } else if (def.background > 0) {
                cell.shading = colorAt(def.background, QColor());
            }
            cell.vAlign = def.vAlign;
            cell.vMerge = def.vMerge;
            // A cell merged into the one before it widens that one to its right edge and border;
            // what it holds is not shown (rich edit controls keep a U+FFFF there).
            if (def.mergedLeft && !row.cells.empty()) {
                RichCell& into = row.cells.back();
                into.right = qMax(into.right, cell.right);
                into.rightBorder = cell.rightBorder;
                continue;
            }
            row.cells.push_back(std::move(cell));
        }
        readCells.clear();
        return row;
    }

    void endParagraph(bool atEnd) {
        flushBytes();
        if (atEnd) {
            bool open = false;
            for (const TableLevel& t : tables_) open = open || !t.rowCells.empty() || !t.cellParagraphs.empty();
            if (open) endRow();
        }
        // A paragraph of a table's cell goes to its cell.
        if (!atEnd && st().para.table > 0) return paragraphToCell(st().para.table);
        RichParagraph& p = doc_.paragraphs.back();
        if (stack_.size() > 1) applyParagraph(p);
        if (atEnd) {
            // The paragraph after the last \par is dropped when it holds nothing.
            bool empty = true;
            for (const RichRun& r : p.runs) empty = empty && r.text.isEmpty();
            if (empty && doc_.paragraphs.size() > 1) doc_.paragraphs.pop_back();
            else if (p.runs.empty()) p.runs.push_back(RichRun{QString(), fontNow(), colorNow()});
            return;
        }
        if (p.runs.empty()) p.runs.push_back(RichRun{QString(), fontNow(), colorNow()});
        doc_.paragraphs.emplace_back();
    }

    // The words that define a table's row, its cells and their borders.
    bool tableWord(const QByteArray& w, int param, RowDef& rowDef) {
        CellDef& cell = rowDef.next;
        if (w == "trowd") { rowDef = RowDef(); border_ = nullptr; return true; }
        if (w == "trleft") { rowDef.left = qBound(-20000, param, 100000); return true; }
        if (w == "trgaph") { rowDef.gap = qBound(0, param, 20000); return true; }
        if (w == "trrh") { rowDef.height = qBound(-20000, param, 20000); return true; }
        if (w == "trql") { rowDef.align = HAlign::Left; return true; }
        if (w == "trqc") { rowDef.align = HAlign::Center; return true; }
        if (w == "trqr") { rowDef.align = HAlign::Right; return true; }
        if (w == "cellx") {
            cell.right = qBound(-20000, param, 100000);
            rowDef.cells.push_back(cell);
            cell = CellDef();
            border_ = nullptr;
            return true;
        }
        if (w == "clmgf") return true;
        if (w == "clmrg") { cell.mergedLeft = true; return true; }
        if (w == "clvmgf") { cell.vMerge = RichMerge::First; return true; }
        if (w == "clvmrg") { cell.vMerge = RichMerge::Next; return true; }
        if (w == "clvertalt") { cell.vAlign = VAlign::Top; return true; }
        if (w == "clvertalc") { cell.vAlign = VAlign::Center; return true; }
        if (w == "clvertalb") { cell.vAlign = VAlign::Bottom; return true; }
        if (w == "clcbpat") { cell.background = param; return true; }
        if (w == "clcfpat") { cell.foreground = param; return true; }
        if (w == "clshdng") { cell.shading = param; return true; }
        static const struct { const char* word; BorderState CellDef::*cellSide; BorderState RowDef::*rowSide; } sides[] = {
            {"clbrdrl", &CellDef::left, nullptr}, {"clbrdrt", &CellDef::top, nullptr}, {"clbrdrr", &CellDef::rightBorder, nullptr},
            {"clbrdrb", &CellDef::bottom, nullptr}, {"trbrdrl", nullptr, &RowDef::left_}, {"trbrdrt", nullptr, &RowDef::top},
            {"trbrdrr", nullptr, &RowDef::right}, {"trbrdrb", nullptr, &RowDef::bottom}, {"trbrdrh", nullptr, &RowDef::inside},
            {"trbrdrv", nullptr, &RowDef::between}};
        for (const auto& side : sides)
            if (w == side.word) {
                border_ = side.cellSide ? &(cell.*side.cellSide) : &(rowDef.*side.rowSide);
                *border_ = BorderState();
                return true;
            }
        // Paragraph borders (\brdrt ...) select nothing of a table: their words are not the cell's.
        if (w == "brdrt" || w == "brdrl" || w == "brdrb" || w == "brdrr" || w == "box" || w == "brdrbtw" || w == "brdrbar") {
            border_ = nullptr;
            return true;
        }
        if (!w.startsWith("brdr")) return false;
        if (!border_) return true;
        BorderState& b = *border_;
        if (w == "brdrw") b.twips = qBound(0, param, 255);
        else if (w == "brdrcf") b.color = param;
        else if (w == "brdrnone" || w == "brdrnil" || w == "brdrtbl") b.on = false;
        else {
            b.on = true;
            if (w == "brdrdb") b.style = LineStyle::Double;
            else if (w == "brdrdot") b.style = LineStyle::Dot;
            else if (w == "brdrdash" || w == "brdrdashsm") b.style = LineStyle::Dash;
            else if (w == "brdrdashd") b.style = LineStyle::DashDot;
            else if (w == "brdrdashdd") b.style = LineStyle::DashDotDot;
            else b.style = LineStyle::Solid;
        }
        return true;
    }

    // Reads "\word[-]N[ ]" or "\x" at i_ and acts on it.
    void controlWord() {
        const int n = s_.size();
        int j = i_ + 1;
        if (j >= n) {
            i_ = n;
            return;
        }
        const char c = s_[j];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            i_ = j + 1;
            controlSymbol(c);
            return;
        }
        int k = j;
        while (k < n && k - j < 32 && std::isalpha(static_cast<unsigned char>(s_[k]))) ++k;
        const QByteArray word = s_.mid(j, k - j);
        bool hasParam = false;
        bool negative = false;
        long long param = 0;
        if (k < n && s_[k] == '-' && k + 1 < n && std::isdigit(static_cast<unsigned char>(s_[k + 1]))) {
            negative = true;
            ++k;
        }
        int digits = 0;
        while (k < n && std::isdigit(static_cast<unsigned char>(s_[k]))) {
            if (digits < 10) param = param * 10 + (s_[k] - '0');
            ++digits;
            ++k;
            hasParam = true;
        }
        if (negative) param = -param;
        if (k < n && s_[k] == ' ') ++k;
        i_ = k;
        onWord(word, hasParam, int(std::clamp<long long>(param, INT_MIN, INT_MAX)));
    }

    void controlSymbol(char c) {
        switch (c) {
        case '\\': case '{': case '}': addByte(c); return;
        case '\'': {
            // Two hex digits: one byte of the code page.
            if (i_ + 2 <= s_.size()) {
                bool ok = false;
                const int v = s_.mid(i_, 2).toInt(&ok, 16);
                i_ += 2;
                if (ok) addByte(char(v));
            }
            return;
        }
        case '~': special(u'\u00A0'); return;
        case '_': special(u'\u2011'); return;
        case '*':
            // An optional destination this reader does not know: skipped.
            st().dest = Dest::Skip;
            return;
        case '\r': case '\n': special(QChar()); endParagraph(false); return;
        default: return;   // \- (optional hyphen), \| and the rest draw nothing
        }
    }

    void special(QChar ch) {
        flushBytes();
        if (skipChars_ > 0 && !ch.isNull()) {
            --skipChars_;
            return;
        }
        if (!ch.isNull()) addText(QString(ch));
    }

    void onWord(const QByteArray& w, bool hasParam, int param) {
        // Text before a control word is read under the state before it.
        flushBytes();
        CharState& cs = st().chars;
        ParaState& ps = st().para;
        const bool on = !hasParam || param != 0;
        // Destinations: groups whose text is not document text.
        static const char* const skipped[] = {
            "stylesheet", "info", "object", "fldinst", "header", "footer", "headerl", "headerr", "headerf",
            "footerl", "footerr", "footerf", "footnote", "listtable", "listoverridetable", "revtbl", "rsidtbl",
            "xmlnstbl", "generator", "themedata", "colorschememapping", "latentstyles", "datastore", "filetbl",
            "pntxta", "pntxtb", "bkmkstart", "bkmkend", "template", "userprops", "docvar", "nonshppict",
            "shp", "shpinst", "mmathPr", "annotation", "atnid", "atnauthor", "comment", "nonesttables"};
        for (const char* d : skipped)
            if (w == d) {
                flushBytes();
                st().dest = Dest::Skip;
                return;
            }
        // A nested table's row: its definition, then its end.
        if (w == "nesttableprops" && stack_.size() > 1 && stack_[stack_.size() - 2].dest == Dest::Text) {
            st().dest = Dest::NestProps;
            border_ = nullptr;
            return;
        }
        if (st().dest == Dest::NestProps) {
            const int depth = qMax(2, st().para.table);
            if (w == "nestrow") endNestedRow(depth);
            else tableWord(w, param, table(depth).row);
            return;
        }
        // A picture: its data and sizes. Word writes each picture twice, as \shppict (read) and
        // for older readers as \nonshppict (skipped).
        if (w == "shppict" && stack_.size() > 1) { st().dest = stack_[stack_.size() - 2].dest; return; }
        if (w == "pict") {
            if (st().dest != Dest::Text || overflow_ > 0) { st().dest = Dest::Skip; return; }
            st().dest = Dest::Picture;
            pict_ = PictState();
            pict_.depth = stack_.size();
            return;
        }
        if (st().dest == Dest::Picture) {
            if (w == "pngblip" || w == "jpegblip") pict_.kind = PictState::Bitmap;
            else if (w == "emfblip" || w == "wmetafile") pict_.kind = PictState::Metafile;
            else if (w == "dibitmap" || w == "wbitmap" || w == "macpict" || w == "pmmetafile") pict_.kind = PictState::None;
            else if (w == "picw") pict_.picw = qBound(0, param, 1000000);
            else if (w == "pich") pict_.pich = qBound(0, param, 1000000);
            else if (w == "picwgoal") pict_.goalw = qBound(0, param, 1000000);
            else if (w == "pichgoal") pict_.goalh = qBound(0, param, 1000000);
            else if (w == "picscalex") pict_.scalex = param;
            else if (w == "picscaley") pict_.scaley = param;
            else if (w == "bin" && hasParam && param > 0) {
                const qsizetype n = qMin<qsizetype>(s_.size() - i_, param);
                if (pictureBytes_ + pict_.bytes.size() + n <= kMaxRtfPictureBytes) pict_.bytes += s_.mid(i_, n);
                i_ += int(n);
            }
            return;
        }
        if (w == "fonttbl") { flushBytes(); st().dest = Dest::FontTable; fontEntry_ = -1; return; }
        if (w == "colortbl") { flushBytes(); st().dest = Dest::ColorTable; red_ = green_ = blue_ = -1; return; }
        if (w == "bin") {
            // Binary data of the given length follows: never text.
            flushBytes();
            if (hasParam && param > 0) i_ = int(qMin<qint64>(s_.size(), qint64(i_) + param));
            return;
        }
        if (st().dest == Dest::FontTable) {
            if (w == "f" && hasParam) {
                flushBytes();
                fontEntry_ = param;
                fonts_[param] = FontEntry();
            } else if (w == "fcharset" && fontEntry_ >= 0) {
                fonts_[fontEntry_].charset = param;
            }
            return;
        }
        if (st().dest == Dest::ColorTable) {
            if (w == "red") red_ = param;
            else if (w == "green") green_ = param;
            else if (w == "blue") blue_ = param;
            return;
        }
        if (w == "ansicpg" && hasParam && param > 0) { codePage_ = param; return; }
        if (w == "deff" || w == "deflang") return;
        if (w == "deftab" && param > 0) { doc_.defaultTab = param / kTwipsPerPixel; return; }
        if (w == "uc") { st().uc = qBound(0, param, 16); return; }
        if (w == "u" && hasParam) {
            flushBytes();
            int code = param < 0 ? param + 65536 : param;
            if (st().dest == Dest::Text && code > 0 && code < 0x110000) {
                // A surrogate pair comes as two \u in a row; each half is kept as it is.
                const QString ch(QChar(char16_t(code & 0xFFFF)));
                appendRun(inSymbolFont() ? symbolFontText(ch, fontName()) : ch);
            }
            skipChars_ = st().uc;
            return;
        }
        // Text and breaks.
        if (w == "par" || w == "sect" || w == "page") { special(QChar()); if (st().dest == Dest::Text) endParagraph(false); return; }
        if (w == "line") { special(QChar()); if (st().dest == Dest::Text) endParagraph(false); return; }
        if (w == "cell") { special(QChar()); if (st().dest == Dest::Text) endCell(1); return; }
        if (w == "row") { special(QChar()); if (st().dest == Dest::Text) endRow(); return; }
        if (w == "tab") { special(u'\t'); return; }
        // A table nested in a cell: its cells end with \nestcell, its rows with \nestrow, which
        // Word writes inside the destination that defines the row (after its cells).
        if (w == "nestcell") { special(QChar()); if (st().dest == Dest::Text) endCell(qMax(2, ps.table)); return; }
        if (w == "nestrow") { special(QChar()); if (st().dest == Dest::Text) endNestedRow(ps.table); return; }
        if (w == "emdash") { special(u'\u2014'); return; }
        if (w == "endash") { special(u'\u2013'); return; }
        if (w == "bullet") { special(u'\u2022'); return; }
        if (w == "lquote") { special(u'\u2018'); return; }
        if (w == "rquote") { special(u'\u2019'); return; }
        if (w == "ldblquote") { special(u'\u201C'); return; }
        if (w == "rdblquote") { special(u'\u201D'); return; }
        if (w == "emspace" || w == "enspace" || w == "qmspace") { special(u' '); return; }
        // Character format: text before the change keeps the old one.
        flushBytes();
        if (w == "plain") { cs = CharState(); return; }
        if (w == "b") { cs.bold = on; return; }
        if (w == "i") { cs.italic = on; return; }
        if (w == "ul") { cs.underline = on; return; }
        if (w == "ulnone") { cs.underline = false; return; }
        if (w == "strike") { cs.strike = on; return; }
        if (w == "f" && hasParam) { cs.font = param; return; }
        if (w == "fs" && hasParam) { cs.halfPoints = qBound(0, param, 3200); return; }
        if (w == "cf" && hasParam) { cs.color = param; return; }
        if (w == "super") { cs.script = RichScript::Super; return; }
        if (w == "sub") { cs.script = RichScript::Sub; return; }
        if (w == "nosupersub") { cs.script = RichScript::Normal; return; }
        // Paragraph format.
        if (w == "pard") { ps = ParaState(); return; }
        if (w == "ql") { ps.align = HAlign::Left; return; }
        if (w == "qr") { ps.align = HAlign::Right; return; }
        if (w == "qc") { ps.align = HAlign::Center; return; }
        if (w == "qj") { ps.align = HAlign::Justify; return; }
        if (w == "li") { ps.left = qBound(-20000, param, 20000) / kTwipsPerPixel; return; }
        if (w == "ri") { ps.right = qBound(-20000, param, 20000) / kTwipsPerPixel; return; }
        if (w == "fi") { ps.first = qBound(-20000, param, 20000) / kTwipsPerPixel; return; }
        if (w == "sb") { ps.before = qBound(0, param, 20000) / kTwipsPerPixel; return; }
        if (w == "sa") { ps.after = qBound(0, param, 20000) / kTwipsPerPixel; return; }
        if (w == "sl") { ps.sl = qBound(-20000, param, 20000); return; }
        if (w == "intbl") { ps.table = qMax(ps.table, 1); return; }
        if (w == "itap") { ps.table = qBound(0, param, kMaxTableDepth); return; }
        if (st().dest == Dest::Text && tableWord(w, param, table(1).row)) return;
        if (w == "slmult") { ps.slMultiple = on; return; }
        if (w == "tx" && hasParam && ps.tabs.size() < 64) { ps.tabs.push_back(qBound(0, param, 100000) / kTwipsPerPixel); return; }
    }
};

}  // namespace

bool looksLikeRtf(const QByteArray& bytes) {
    return bytes.trimmed().startsWith("{\\rtf");
}

RichDocument readRtf(const QByteArray& rtf, const TextFont& font, const QColor& color) {
    return RtfReader(rtf, font, color).read();
}

}  // namespace rpt
