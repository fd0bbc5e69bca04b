// Enhanced metafiles: the record walk that decides whether libemf2svg may read one, the survey
// that prices its conversion, the copy the converter is given, and the drawing of its SVG.
//
// libemf2svg converts a metafile in one call, with no hook to hear a stop or to take its memory
// through: it writes the whole SVG into a memory stream, and mallocs what it holds besides (a
// path's segments, a copy of the clip path for each saved state, each bitmap decoded to pixels
// and encoded again as PNG). So the metafile is surveyed record by record before the call (with
// a poll between records): what the converter will work through, hold and write, and the pixels
// of the bitmaps it holds, are counted against the run's budget before any of it is taken, and a
// metafile whose conversion would run for more than a fraction of a second is left out with a
// warning (the call cannot be stopped once made). The SVG is then drawn a part at a time (the
// document's head, the elements of a few hundred records, its end), polling between parts.
//
// The converter writes a text's characters into the SVG as they are, inside CDATA, and a face
// name into an attribute: a text holding "]]>" ended the CDATA, and what followed was read as
// SVG. The copy it is given has each ">" of a text replaced by a vertical tab (a character the
// converter passes through, never writes itself, and which XML does not allow), and each vertical
// tab of the SVG is written back as an escaped ">" outside the CDATA; face names lose the
// characters an attribute cannot hold.
#include "EnhancedMetafile.h"
#include "LittleEndian.h"
#include "LoadedLibrary.h"
#include "WindowsMetafile.h"
#include "budget/RunBudget.h"
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QRawFont>
#include <QtEndian>
#include <emf2svg.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace rpt {

namespace {

// libemf2svg is loaded at the first enhanced metafile (see LoadedLibrary.h); when it cannot be
// loaded, the picture fails with that message.
struct Emf2svgLibrary {
    decltype(&::emf2svg) convert = nullptr;
};

const Emf2svgLibrary* emf2svgLibrary(QString& error) {
    try {
        return &LoadedLibrary::table<Emf2svgLibrary>(RIVLET_LIBEMF2SVG, [](const LoadedLibrary& lib, Emf2svgLibrary& t) {
            lib.bind(t.convert, "emf2svg");
        });
    } catch (const ELibraryLoadError& e) {
        error = e.Message();
        return nullptr;
    }
}

// Record types the survey and the copy look at.
enum : quint32 {
    kHeader = 1, kEndOfFile = 14, kExcludeClipRect = 29, kIntersectClipRect = 30, kOffsetClipRgn = 26, kSaveDC = 33,
    kRestoreDC = 34, kBeginPath = 59, kEndPath = 60, kAbortPath = 68, kSelectClipPath = 67, kComment = 70,
    kExtSelectClipRgn = 75, kExtCreateFontIndirectW = 82, kExtTextOutA = 83, kExtTextOutW = 84, kPolyTextOutA = 96,
    kPolyTextOutW = 97, kSmallTextOut = 108, kSelectObject = 37,
};
constexpr quint32 kGlyphIndex = 0x10, kPdy = 0x2000, kNoRect = 0x100, kSmallChars = 0x200;

qint64 fieldAt(const QByteArray& b, qint64 at) { return qint64(LittleEndianAt(b, at, 4)); }

// Whether a text record's fixed fields, characters and spacing all lie within the record (any
// other record: true). The converter draws the characters and their spacing from wherever the
// record's counts and offsets point.
bool textRecordFits(const QByteArray& record, qint64 type) {
    const qint64 size = record.size();
    const auto field = [&record](qint64 at) { return fieldAt(record, at); };
    const auto within = [size](qint64 offset, qint64 length) { return length == 0 || (offset >= 0 && offset + length <= size); };
    // An EMRTEXT at `at` (40 bytes): its characters of charBytes each and their spacing.
    const auto textFits = [&](qint64 at, qint64 charBytes) {
        if (at + 40 > size) return false;
        const qint64 chars = field(at + 8), options = field(at + 16);
        if (chars < 0 || chars > size) return false;
        return within(field(at + 12), chars * charBytes) && within(field(at + 36), chars * ((options & kPdy) ? 8 : 4));
    };
    switch (type) {
    case kExtTextOutA: return textFits(36, 1);
    case kExtTextOutW: return textFits(36, 2);
    case kPolyTextOutA: case kPolyTextOutW: {
        if (size < 40) return false;
        const qint64 strings = field(36);
        if (40 + strings * 40 > size) return false;
        for (qint64 i = 0; i < strings; ++i)
            if (!textFits(40 + i * 40, type == kPolyTextOutA ? 1 : 2)) return false;
        return true;
    }
    case kSmallTextOut: {
        if (size < 36) return false;
        const qint64 chars = field(16), options = field(20);
        const qint64 text = (options & kNoRect) ? 36 : 52;
        return chars >= 0 && chars <= size && text <= size && within(text, chars * ((options & kSmallChars) ? 1 : 2));
    }
    default: return true;
    }
}

// ---- the survey: what converting the metafile takes, before it is converted ----

// The converter's work is counted in bytes of SVG it writes (some 18 ns each, measured), and the
// rest of its work in the same unit: decoding a bitmap and encoding it as PNG takes about as long
// as writing 3 bytes a pixel, copying a segment of a clip path about as long as writing 64.
constexpr qint64 kWorkPerPixel = 3;
constexpr qint64 kWorkPerSegment = 64;
// What one call may work through: some half a second, in which a stop is not heard.
constexpr qint64 kMostWork = 32LL * 1024 * 1024;
// What a record writes besides what it holds: an element with its style (a rectangle writes
// some 170 bytes), and for each byte of points or characters at most 6 (a point of two 16-bit
// coordinates is written as "L 1234.5678,1234.5678 "), 8 for a text (a ">" is written back as
// 15 bytes).
constexpr qint64 kSvgPerRecord = 192, kSvgPerByte = 6, kSvgPerTextByte = 8;
// What the converter holds for each byte of points in a path (its segments), and for each
// segment of a clip path it copies (into each saved state).
constexpr qint64 kHeldPerPathByte = 8, kHeldPerSegment = 64;
// What each saved state holds besides its clip path (the state and its face names).
constexpr qint64 kHeldPerState = 512;
// Bytes the converter takes for each pixel of a bitmap it decodes (the pixels, their RGBA copy,
// the PNG and its base64 text), held while it converts that bitmap.
constexpr qint64 kHeldPerPixel = 9;

struct Survey {
    qint64 records = 0;
    qint64 work = 0;           // see kMostWork
    qint64 svgBytes = 0;       // the SVG the converter writes, at most
    qint64 held = 0;           // the most it holds besides the SVG
    qint64 bitmaps = 0;
    qint64 bitmapPixels = 0;   // what the converter and the SVG renderer decode them to
    qint64 largestBitmap = 0;  // pixels
};

// The bitmap of a record that holds one: the offset of its BITMAPINFO field (the size, the bits'
// offset and size follow), or 0.
qint64 bitmapInfoField(quint32 type) {
    switch (type) {
    case 76: case 77: case 78: case 114: case 116: return 84;   // BITBLT, STRETCHBLT, MASKBLT, ALPHABLEND, TRANSPARENTBLT
    case 79: return 96;                                          // PLGBLT
    case 80: case 81: return 48;                                 // SETDIBITSTODEVICE, STRETCHDIBITS
    case 93: case 94: return 16;                                 // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
    default: return 0;
    }
}

// Adds a record's bitmap to the survey: a bitmap of pixels is decoded by the converter (and
// encoded again as PNG) and by the SVG renderer; a PNG or JPEG is passed on as it is, and the
// SVG renderer decodes it to the size its own header gives, whatever the record says.
void surveyBitmap(const QByteArray& record, qint64 infoField, Survey& s) {
    const qint64 size = record.size();
    if (infoField + 16 > size) return;
    const qint64 info = fieldAt(record, infoField), infoSize = fieldAt(record, infoField + 4);
    const qint64 bits = fieldAt(record, infoField + 8), bitsSize = fieldAt(record, infoField + 12);
    if (info == 0 || infoSize < 12 || info + 12 > size) return;
    const qint64 header = fieldAt(record, info);
    qint64 width = 0, height = 0, compression = 0;
    if (header >= 40 && info + 40 <= size) {
        width = qAbs(qint64(qint32(fieldAt(record, info + 4))));
        height = qAbs(qint64(qint32(fieldAt(record, info + 8))));
        compression = fieldAt(record, info + 16);
    } else {
        width = qint64(LittleEndianAt(record, info + 4, 2));
        height = qint64(LittleEndianAt(record, info + 6, 2));
    }
    qint64 pixels = width * height;
    ++s.bitmaps;
    if (compression == 4 || compression == 5) {   // JPEG, PNG
        const bool inRecord = bits >= 0 && bitsSize >= 0 && bits + bitsSize <= size;
        if (inRecord) {
            QByteArray data = QByteArray::fromRawData(record.constData() + bits, qsizetype(bitsSize));
            QBuffer buffer(&data);
            QImageReader reader(&buffer);
            if (const QSize real = reader.size(); real.isValid()) pixels = qint64(real.width()) * real.height();
        }
        s.svgBytes += (qMax<qint64>(bitsSize, 0) / 3 + 1) * 4;
    } else {
        s.work += pixels * kWorkPerPixel;
        s.held = qMax(s.held, pixels * kHeldPerPixel);
        // Its PNG, written as base64: at most the pixels' RGBA, compressed as well as the bitmap's
        // own bits are.
        s.svgBytes += qMin(pixels * 6, qMax<qint64>(bitsSize, 0) * 8 + 1024);
    }
    s.bitmapPixels += pixels;
    s.largestBitmap = qMax(s.largestBitmap, pixels);
}

// Surveys a metafile enhancedMetafileFault accepted.
Survey survey(const QByteArray& emf) {
    Survey s;
    const qint64 fileSize = fieldAt(emf, 48);
    bool inPath = false;
    qint64 pathBytes = 0;         // points written into the open path
    qint64 clip = 0;              // segments of the clip path
    qint64 savedHeld = 0;         // held by the saved states' copies of their clip paths
    std::vector<qint64> saved;    // the clip path of each saved state (the converter keeps them all)
    for (qint64 at = 0; at + 8 <= fileSize;) {
        RunBudget::poll();
        const quint32 type = quint32(fieldAt(emf, at));
        const qint64 size = fieldAt(emf, at + 4);
        if (type == kEndOfFile || size < 8 || at + size > fileSize) break;
        ++s.records;
        const QByteArray record = QByteArray::fromRawData(emf.constData() + at, qsizetype(size));
        qint64 svg = kSvgPerRecord;
        switch (type) {
        case kExtTextOutA: case kExtTextOutW: case kSmallTextOut: case kPolyTextOutA: case kPolyTextOutW:
            svg += kSvgPerTextByte * size;
            break;
        case kComment: break;
        case kBeginPath:
            inPath = true;
            pathBytes = 0;
            break;
        case kEndPath: case kAbortPath:
            inPath = false;
            break;
        case kExcludeClipRect: case kIntersectClipRect:
            clip = 6;
            svg += clip * kSvgPerByte * 4;
            break;
        case kSelectClipPath:
            clip = pathBytes / 4 + 1;
            svg += clip * kSvgPerByte * 4;
            break;
        case kOffsetClipRgn:
            s.work += clip * kWorkPerSegment;
            svg += clip * kSvgPerByte * 4;
            break;
        case kExtSelectClipRgn:
            if (size >= 16 && fieldAt(record, 12) == 5) clip = 0;   // RGN_COPY
            break;
        case kSaveDC:
            saved.push_back(clip);
            s.work += clip * kWorkPerSegment;
            savedHeld += clip * kHeldPerSegment + kHeldPerState;
            break;
        case kRestoreDC: {
            // The converter walks its stack of saved states to the one asked for, and copies it.
            const qint64 back = size >= 12 ? -qint64(qint32(fieldAt(record, 8))) : 0;
            if (back >= 1 && back <= qint64(saved.size())) {
                clip = saved[saved.size() - size_t(back)];
                s.work += back * 16 + clip * kWorkPerSegment;
            }
            break;
        }
        default:
            if (const qint64 field = bitmapInfoField(type)) {
                surveyBitmap(record, field, s);
                break;
            }
            svg += kSvgPerByte * size;
            if (inPath) pathBytes += size;
        }
        s.svgBytes += svg;
        s.work += svg;
        s.held = qMax(s.held, savedHeld + pathBytes * kHeldPerPathByte);
        at += size;
    }
    return s;
}

// ---- the converter's copy ----

// Rewrites count characters of charBytes each at `at` in the record so that no text can end the
// CDATA it is written into: ">" becomes a vertical tab (written back as an escaped ">"), a
// vertical tab or line feed a space (XML allows no vertical tab; the converter passes line feeds
// on, and the drawing is cut at them). Control characters become spaces (the converter leaves
// those of a small text as they are, which XML does not allow), and so do the bytes of a small
// text past ASCII (the converter reads them as UTF-8).
void rewriteText(QByteArray& copy, qint64 at, qint64 count, int charBytes, bool ascii) {
    char* d = copy.data() + at;
    for (qint64 i = 0; i < count; ++i) {
        char* c = d + i * charBytes;
        const bool high = charBytes == 2 && c[1] != 0;
        if (high) continue;
        const uchar ch = uchar(c[0]);
        if (ch == '>') c[0] = '\x0B';
        else if ((ch < 0x20 && ch != 0 && ch != '\t') || (ascii && ch >= 0x80)) c[0] = ' ';
    }
}

// The characters of a font's glyphs, for texts given as glyph indices: the font the face name,
// weight and slant find (as the converter would find it, by name), its glyphs mapped back to the
// first character that has each. At most kMostFonts fonts a metafile are mapped (each takes
// some milliseconds); texts in others are drawn as spaces.
class GlyphCharacters {
public:
    struct Font {
        QString face;
        int weight = 400;
        bool italic = false;
    };

    // The character of glyph in font, or a space when there is none.
    char16_t of(const Font& font, quint32 glyph) {
        const std::vector<char16_t>* map = mapOf(font);
        return map && glyph < map->size() && (*map)[glyph] ? (*map)[glyph] : u' ';
    }

private:
    static constexpr size_t kMostFonts = 16;

    const std::vector<char16_t>* mapOf(const Font& font) {
        const QString key = QStringLiteral("%1/%2/%3").arg(font.face).arg(font.weight).arg(font.italic);
        if (const auto found = maps_.find(key); found != maps_.end()) return &found->second;
        if (maps_.size() >= kMostFonts) return nullptr;
        std::vector<char16_t>& map = maps_[key];
        QFont f(font.face);
        f.setWeight(QFont::Weight(qBound(1, font.weight > 0 ? font.weight : 400, 1000)));
        f.setItalic(font.italic);
        const QRawFont raw = QRawFont::fromFont(f);
        if (!raw.isValid()) return &map;
        QString all;
        for (char32_t c = 0x20; c < 0x10000; ++c)
            if (!QChar::isSurrogate(c)) all += QChar(char16_t(c));
        const QList<quint32> glyphs = raw.glyphIndexesForString(all);
        for (qsizetype i = 0; i < glyphs.size() && i < all.size(); ++i) {
            const quint32 g = glyphs[i];
            if (g == 0 || g > 0xFFFF) continue;
            if (g >= map.size()) map.resize(g + 1, 0);
            if (!map[g]) map[g] = all[i].unicode();
        }
        return &map;
    }

    std::map<QString, std::vector<char16_t>> maps_;
};

// The metafile as the converter is given it: the file's own bytes, with its description taken
// out (the converter reads it up to a terminating zero it may not find, and nothing drawn needs
// it), texts rewritten (rewriteText), texts given as glyph indices given as the characters of
// those glyphs in the font selected (GlyphCharacters; the converter looked each such text up in
// a font found by name, once a record, and wrote whatever characters it found), and the
// characters of face names that an attribute cannot hold taken out.
QByteArray converterCopy(const QByteArray& emf) {
    const qint64 fileSize = fieldAt(emf, 48);
    QByteArray copy = emf.left(qsizetype(fileSize));
    std::fill(copy.begin() + 60, copy.begin() + 68, '\0');
    const auto put = [&copy](qint64 at, quint32 v) { qToLittleEndian(v, copy.data() + at); };
    GlyphCharacters glyphCharacters;
    std::map<quint32, GlyphCharacters::Font> fonts;   // by object index
    std::optional<GlyphCharacters::Font> font;        // the font selected (a copy, as the converter takes it)
    for (qint64 at = 0; at + 8 <= fileSize;) {
        RunBudget::poll();
        const quint32 type = quint32(fieldAt(copy, at));
        const qint64 size = fieldAt(copy, at + 4);
        if (type == kEndOfFile || size < 8 || at + size > fileSize) break;
        switch (type) {
        case kExtTextOutA: case kExtTextOutW: {
            const qint64 text = at + 36;   // the EMRTEXT (textRecordFits checked it lies within)
            const qint64 chars = fieldAt(copy, text + 8), offset = fieldAt(copy, text + 12), options = fieldAt(copy, text + 16);
            if (chars <= 0) break;
            const int charBytes = type == kExtTextOutA ? 1 : 2;
            if (options & kGlyphIndex) {
                put(text + 16, quint32(options & ~kGlyphIndex));
                for (qint64 i = 0; i < chars; ++i) {
                    char* c = copy.data() + at + offset + i * charBytes;
                    const quint32 glyph = charBytes == 2 ? qFromLittleEndian<quint16>(c) : uchar(c[0]);
                    const char16_t ch = font ? glyphCharacters.of(*font, glyph) : char16_t(u' ');
                    if (charBytes == 2) qToLittleEndian(quint16(ch), c);
                    else c[0] = ch < 0x80 ? char(ch) : ' ';
                }
            }
            rewriteText(copy, at + offset, chars, charBytes, false);
            break;
        }
        case kSmallTextOut: {
            const qint64 chars = fieldAt(copy, at + 16), options = fieldAt(copy, at + 20);
            const qint64 text = at + ((options & kNoRect) ? 36 : 52);
            rewriteText(copy, text, chars, (options & kSmallChars) ? 1 : 2, options & kSmallChars);
            break;
        }
        case kExtCreateFontIndirectW:
            // The face name: 32 characters after the index and the font's first 28 bytes.
            if (size >= 104) {
                GlyphCharacters::Font& f = fonts[quint32(fieldAt(copy, at + 8))];
                f.weight = int(qint32(fieldAt(copy, at + 28)));
                f.italic = copy[at + 32] != 0;
                f.face.clear();
                for (qint64 i = 0; i < 32; ++i) {
                    char* c = copy.data() + at + 40 + 2 * i;
                    const uchar ch = uchar(c[0]);
                    if (c[1] == 0 && ch != 0 && (ch < 0x20 || ch == '"' || ch == '&' || ch == '<' || ch == '>')) c[0] = ' ';
                    const char16_t unit = qFromLittleEndian<quint16>(c);
                    if (unit == 0) break;
                    f.face += QChar(unit);
                }
            }
            break;
        case kSelectObject:
            if (size >= 12) {
                const auto found = fonts.find(quint32(fieldAt(copy, at + 8)));
                if (found != fonts.end()) font = found->second;
            }
            break;
        default: break;
        }
        at += size;
    }
    return copy;
}

// ---- the drawing ----

// Draws the converter's SVG a part at a time: each part a document of its own (the head, the
// definitions its elements refer to, the groups open where it begins, its elements, and the ends
// of those groups and of the document) drawn over the parts before it.
class SvgParts {
public:
    SvgParts(QImage& image, const QRectF& bounds, const QString& what) : painter_(&image), bounds_(bounds), what_(what) {}

    // False when a part could not be read.
    bool draw(const QByteArray& svg) {
        const qsizetype svgAt = svg.indexOf("<svg");
        const qsizetype headEnd = svgAt < 0 ? -1 : svg.indexOf('\n', svgAt);
        if (headEnd < 0) return false;
        head_ = svg.left(headEnd + 1);
        QByteArray defs;   // a definition whose lines are not all read yet
        for (qsizetype at = headEnd + 1; at < svg.size();) {
            qsizetype end = svg.indexOf('\n', at);
            if (end < 0) end = svg.size();
            const QByteArray line = svg.mid(at, end - at + 1);
            at = end + 1;
            const QByteArray trimmed = line.trimmed();
            if (trimmed.isEmpty()) continue;
            if (!defs.isEmpty() || trimmed.startsWith("<defs")) {
                defs += line;
                if (!trimmed.endsWith("</defs>")) continue;
                define(defs);
                part_ += defs;
                defs.clear();
            } else if (trimmed.startsWith("</svg")) {
                break;
            } else if (trimmed.startsWith("<g") && !trimmed.endsWith("/>")) {
                part_ += line;
                open_.push_back(line);
            } else if (trimmed.startsWith("</g")) {
                part_ += line;
                if (!open_.empty()) open_.pop_back();
            } else {
                part_ += line;
                // An element is whole once its line ends as one does.
                if (!trimmed.endsWith(">")) continue;
            }
            if (++elements_ >= kPartElements || part_.size() >= kPartBytes) drawPart();
        }
        if (!part_.isEmpty()) drawPart();
        painter_.end();
        return sound_ && parts_ > 0;
    }

private:
    // A part is drawn once its elements are this many or its text this long: parsed and drawn in
    // some milliseconds, so that the stop is heard between two.
    static constexpr int kPartElements = 256;
    static constexpr qsizetype kPartBytes = 64 * 1024;

    // Keeps a definition for the later parts that refer to it, by each id it defines.
    void define(const QByteArray& text) {
        for (qsizetype at = text.indexOf(" id=\""); at >= 0; at = text.indexOf(" id=\"", at + 1)) {
            const qsizetype from = at + 5, to = text.indexOf('"', from);
            if (to < 0) break;
            defined_[text.mid(from, to - from)] = text;
            definedHere_.push_back(text.mid(from, to - from));
        }
    }

    // The definitions defined before this part that its elements refer to (url(#id), href="#id").
    QByteArray referenced() const {
        QByteArray out;
        std::vector<QByteArray> taken;
        for (qsizetype at = part_.indexOf("#"); at >= 0; at = part_.indexOf("#", at + 1)) {
            if (!(part_.mid(at - 4, 4) == "url(" || part_.mid(at - 6, 6) == "href=\"" || part_.mid(at - 1, 1) == "\"")) continue;
            qsizetype to = at + 1;
            while (to < part_.size() && (std::isalnum(uchar(part_[to])) || part_[to] == '-' || part_[to] == '_')) ++to;
            QByteArray id = part_.mid(at + 1, to - at - 1);
            if (std::find(definedHere_.begin(), definedHere_.end(), id) != definedHere_.end()) continue;
            const auto found = defined_.find(id);
            if (found == defined_.end() || std::find(taken.begin(), taken.end(), found->second) != taken.end()) continue;
            taken.push_back(found->second);
            out += found->second;
        }
        return out;
    }

    void drawPart() {
        QByteArray text = head_ + referenced();
        for (const QByteArray& g : openAtStart_) text += g;
        text += part_;
        for (size_t i = 0; i < open_.size(); ++i) text += "</g>\n";
        text += "</svg>\n";
        part_.clear();
        definedHere_.clear();
        openAtStart_ = open_;
        elements_ = 0;
        ++parts_;
        if (!drawSvgPart(painter_, bounds_, text, what_)) sound_ = false;
    }

    QPainter painter_;
    const QRectF bounds_;
    const QString what_;
    QByteArray head_, part_;
    std::vector<QByteArray> open_, openAtStart_;   // the groups open now, and where the part began
    std::map<QByteArray, QByteArray> defined_;
    std::vector<QByteArray> definedHere_;
    int elements_ = 0, parts_ = 0;
    bool sound_ = true;
};

}  // namespace

bool isEnhancedMetafile(const QByteArray& b) {
    // EMR_HEADER record (type 1) with the " EMF" signature at offset 40.
    return b.size() >= 88 && LittleEndianAt(b, 0, 4) == 1 && b.mid(40, 4) == " EMF";
}

QString enhancedMetafileFault(const QByteArray& emf) {
    constexpr qint64 kHeaderSize = 88;   // the header record without its later extensions
    const auto field = [&emf](qint64 at) { return fieldAt(emf, at); };
    const qint64 headerSize = field(4);
    if (headerSize < kHeaderSize || headerSize % 4 != 0 || headerSize > emf.size())
        return QStringLiteral("its header record is %1 bytes long in %2 bytes of data").arg(headerSize).arg(emf.size());
    const qint64 fileSize = field(48);
    if (fileSize < headerSize || fileSize > emf.size())
        return QStringLiteral("it gives its size as %1 bytes, but has %2").arg(fileSize).arg(emf.size());
    const auto inHeader = [headerSize](qint64 offset, qint64 length) {
        return length == 0 || (offset >= kHeaderSize && offset + length <= headerSize);
    };
    if (!inHeader(field(64), 2 * field(60))) return QStringLiteral("its description lies outside its header");
    if (headerSize >= kHeaderSize + 8 && !inHeader(field(92), field(88)))
        return QStringLiteral("its pixel format lies outside its header");
    // Sizes are added in 64 bits, so no sum of 32-bit fields wraps.
    for (qint64 at = 0;;) {
        RunBudget::poll();   // a million records
        if (at + 8 > fileSize) return QStringLiteral("its records end without an end-of-file record");
        const qint64 type = field(at), size = field(at + 4);
        if (size < 8 || size % 4 != 0 || at + size > fileSize)
            return QStringLiteral("a record at byte %1 is %2 bytes long in %3 bytes of data").arg(at).arg(size).arg(fileSize);
        if (at > 0 && type == kHeader) return QStringLiteral("it has a second header record at byte %1").arg(at);
        if (type == kEndOfFile) return {};
        if (!textRecordFits(QByteArray::fromRawData(emf.constData() + at, qsizetype(size)), type))
            return QStringLiteral("a text record at byte %1 points outside its %2 bytes").arg(at).arg(size);
        at += size;
    }
}

QSize enhancedMetafileSize(const QByteArray& emf) {
    const auto frameField = [&emf](qint64 at) { return double(qint32(LittleEndianAt(emf, at, 4))); };
    const double width = (frameField(32) - frameField(24)) / 2540.0 * 96;
    const double height = (frameField(36) - frameField(28)) / 2540.0 * 96;
    const bool framed = width >= 0.5 && height >= 0.5 && width < 10000.5 && height < 10000.5;
    return framed ? QSize(qRound(width), qRound(height)) : QSize(400, 300);
}

QImage enhancedMetafileImage(const QByteArray& emf, QSize scaled, QRect clip, const QString& what, QString& error) {
    if (const QString fault = enhancedMetafileFault(emf); !fault.isEmpty()) {
        error = QStringLiteral("the metafile cannot be read: ") + fault;
        return QImage();
    }
    const Survey s = survey(emf);
    if (s.work > kMostWork) {
        error = QStringLiteral("the metafile is too large to draw: its %1 records and %2 bitmaps take %3 MB of converting, more than the %4 MB a "
                               "metafile may take")
                    .arg(s.records).arg(s.bitmaps).arg((s.work + (1 << 20) - 1) >> 20).arg(kMostWork >> 20);
        return QImage();
    }
    if (s.largestBitmap > 100'000'000) {
        error = QStringLiteral("the metafile holds a bitmap of %1 million pixels, more than the 100 million pixels a picture may have")
                    .arg(s.largestBitmap / 1'000'000);
        return QImage();
    }
    const Emf2svgLibrary* converter = emf2svgLibrary(error);
    if (!converter) return QImage();
    // Counted before any of it is taken: the converter's work as steps of the run, its memory (the
    // SVG in its stream, which grows by doubling, and what it holds besides), and the bitmaps'
    // pixels as what the picture decodes to.
    RunBudget::steps(s.work / 64 + 1, RunBudget::Step::Metafile);
    if (s.bitmapPixels > 0)
        RunBudget::decode(s.bitmapPixels * 4, what + QStringLiteral(" (%1 bitmaps of %2 pixels in its metafile)").arg(s.bitmaps).arg(s.bitmapPixels));
    RunBudget::allocate(2 * s.svgBytes + s.held, what + QStringLiteral(" (its metafile's converter)"));
    QByteArray copy = converterCopy(emf);
    generatorOptions options{};
    options.nameSpace = nullptr;
    options.svgDelimiter = true;
    options.emfplus = true;
    const QSize size = enhancedMetafileSize(emf);
    options.imgWidth = size.width();
    options.imgHeight = size.height();
    char* svg = nullptr;
    size_t svgLength = 0;
    const int ok = converter->convert(copy.data(), size_t(copy.size()), &svg, &svgLength, &options);
    copy = QByteArray();
    QByteArray text = svg ? QByteArray(svg, qsizetype(svgLength)) : QByteArray();
    free(svg);
    if (!ok) {
        error = QStringLiteral("the metafile cannot be read");
        return QImage();
    }
    // A text's ">" (see converterCopy), outside the CDATA it is in.
    text.replace('\x0B', QByteArrayLiteral("]]>&gt;<![CDATA["));
    QImage image(clip.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) RunBudget::outOfMemory(QStringLiteral("a metafile (%1 x %2 pixels)").arg(clip.width()).arg(clip.height()));
    image.fill(Qt::transparent);
    SvgParts parts(image, QRectF(QPointF(-clip.x(), -clip.y()), QSizeF(scaled)), what);
    if (!parts.draw(text)) {
        error = QStringLiteral("the metafile cannot be read");
        return QImage();
    }
    return image;
}

}  // namespace rpt
