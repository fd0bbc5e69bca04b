// Windows metafiles: the record walk that decides whether libwmf may read one, its size, and the
// drawing through SVG. libwmf's headers define many short macros (OPAQUE, OBJ_PEN, U32, ...):
// they are included only here.
//
// libwmf plays a metafile in one call (a scan, then a play), and what it does there is out of
// proportion to the metafile's bytes where its clip records combine regions (each record works
// through the whole region so far) and where it holds many blocks (each block it frees or
// resizes is looked up in the list of all it holds, and each clip record leaves the region it
// replaced held). So the call is run through its hooks: the metafile's bytes
// are read through our input functions, whose position is asked once per record (where the run's
// stop and clock are polled); its memory is taken through our allocator, which counts it against
// the run's memory and counts what it makes, copies and looks up as steps of the run; and its SVG is written to our
// stream, which draws it a part at a time (the document's head, the elements of whole records,
// its end) instead of holding, copying and parsing the whole text. Whatever the budget refuses
// or a stop asks ends libwmf's walk at once (the allocation fails, the input ends) and is raised
// once the call has returned: nothing is thrown through the library.
#include "WindowsMetafile.h"
#include "LittleEndian.h"
#include "LoadedLibrary.h"
#include "budget/RunBudget.h"
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <exception>
#include <limits>
#include <utility>
#include <libwmf/api.h>
#include <libwmf/svg.h>

namespace rpt {

namespace {

constexpr quint32 kPlaceableKey = 0x9AC6CDD7u;
constexpr qint64 kPlaceableBytes = 22, kHeaderBytes = 18;

// The offset of the metafile header: after the placeable header when there is one.
qint64 headerAt(const QByteArray& b) {
    return b.size() >= 4 && LittleEndianAt(b, 0, 4) == kPlaceableKey ? kPlaceableBytes : 0;
}

// A device-independent bitmap at `at` within a record of `size` bytes (offsets from the record's
// start): its header and, uncompressed, its bits lie within the record. Adds its pixels.
QString bitmapFault(const QByteArray& record, qint64 at, qint64* pixels) {
    const qint64 size = record.size();
    if (at + 12 > size) return QStringLiteral("its bitmap header lies outside the record");
    const qint64 headerSize = qint64(LittleEndianAt(record, at, 4));
    qint64 width = 0, height = 0, bitCount = 0, compression = 0;
    if (headerSize == 12) {
        width = qint16(LittleEndianAt(record, at + 4, 2));
        height = qint16(LittleEndianAt(record, at + 6, 2));
        bitCount = qint64(LittleEndianAt(record, at + 10, 2));
    } else if (headerSize >= 40 && at + headerSize <= size) {
        width = qint32(LittleEndianAt(record, at + 4, 4));
        height = qint32(LittleEndianAt(record, at + 8, 4));
        bitCount = qint64(LittleEndianAt(record, at + 14, 2));
        compression = qint64(LittleEndianAt(record, at + 16, 4));
    } else {
        return QStringLiteral("its bitmap header is %1 bytes long").arg(headerSize);
    }
    height = height < 0 ? -height : height;
    if (width <= 0 || height <= 0 || width > 100000 || height > 100000 || bitCount == 0 || bitCount > 32)
        return QStringLiteral("its bitmap is %1 x %2 pixels of %3 bits").arg(width).arg(height).arg(bitCount);
    if (compression == 0) {
        const qint64 row = (width * bitCount + 31) / 32 * 4;
        if (at + headerSize + row * height > size) return QStringLiteral("its bitmap's pixels lie outside the record");
    }
    *pixels += width * height;
    return {};
}

// Records whose counts say how much they hold: those counts are checked against their size.
QString recordFault(const QByteArray& record, quint32 function, qint64* pixels) {
    const qint64 size = record.size();
    const auto word = [&record, size](qint64 at) { return at + 2 <= size ? qint64(LittleEndianAt(record, at, 2)) : -1; };
    constexpr qint64 kParams = 6;   // size (4) and function (2)
    switch (function) {
    case 0x0324: case 0x0325:   // POLYGON, POLYLINE: count, points
    {
        const qint64 n = word(kParams);
        return n >= 0 && kParams + 2 + 4 * n <= size ? QString() : QStringLiteral("its points lie outside the record");
    }
    case 0x0538: {   // POLYPOLYGON: polygons, their counts, points
        const qint64 polygons = word(kParams);
        if (polygons < 0 || kParams + 2 + 2 * polygons > size) return QStringLiteral("its polygons lie outside the record");
        qint64 points = 0;
        for (qint64 i = 0; i < polygons; ++i) points += word(kParams + 2 + 2 * i);
        return kParams + 2 + 2 * polygons + 4 * points <= size ? QString() : QStringLiteral("its points lie outside the record");
    }
    case 0x0521: {   // TEXTOUT: length, text (padded to words), y, x
        const qint64 n = word(kParams);
        return n >= 0 && kParams + 2 + (n + 1) / 2 * 2 + 4 <= size ? QString() : QStringLiteral("its text lies outside the record");
    }
    case 0x0A32: {   // EXTTEXTOUT: y, x, length, options, [rectangle], text, [spacing]
        const qint64 n = word(kParams + 4), options = word(kParams + 6);
        if (n < 0 || options < 0) return QStringLiteral("it is too short");
        const qint64 text = kParams + 8 + ((options & 0x0006) ? 8 : 0);
        return text + n <= size ? QString() : QStringLiteral("its text lies outside the record");
    }
    case 0x02FB:   // CREATEFONTINDIRECT: the fixed part of the font before its face name
        return size >= kParams + 18 ? QString() : QStringLiteral("it is too short");
    case 0x0940: return size > kParams + 16 ? bitmapFault(record, kParams + 16, pixels) : QString();   // DIBBITBLT
    case 0x0B41: return size > kParams + 20 ? bitmapFault(record, kParams + 20, pixels) : QString();   // DIBSTRETCHBLT
    case 0x0F43: return bitmapFault(record, kParams + 22, pixels);                                     // STRETCHDIB
    case 0x0D33: return bitmapFault(record, kParams + 18, pixels);                                     // SETDIBTODEV
    case 0x0142: return bitmapFault(record, kParams + 4, pixels);                                      // DIBCREATEPATTERNBRUSH
    case 0x0922: case 0x0B23: case 0x01F9: case 0x06FF: case 0x00F7:
        // BITBLT and STRETCHBLT with device-dependent bitmaps, CREATEPATTERNBRUSH's old form,
        // CREATEREGION, CREATEPALETTE: forms that old metafiles alone use, not drawn.
        return QStringLiteral("it holds a record of an old form (function %1)").arg(function, 4, 16, QLatin1Char('0'));
    default: return {};
    }
}

struct WmfLibrary {
    decltype(&::wmf_api_create) apiCreate = nullptr;
    decltype(&::wmf_api_destroy) apiDestroy = nullptr;
    decltype(&::wmf_bbuf_input) input = nullptr;
    decltype(&::wmf_scan) scan = nullptr;
    decltype(&::wmf_play) play = nullptr;
    decltype(&::wmf_svg_function) svgFunction = nullptr;
};

const WmfLibrary* wmfLibrary(QString& error) {
    try {
        return &LoadedLibrary::table<WmfLibrary>(RIVLET_LIBWMF, [](const LoadedLibrary& lib, WmfLibrary& t) {
            lib.bind(t.apiCreate, "wmf_api_create");
            lib.bind(t.apiDestroy, "wmf_api_destroy");
            lib.bind(t.input, "wmf_bbuf_input");
            lib.bind(t.scan, "wmf_scan");
            lib.bind(t.play, "wmf_play");
            lib.bind(t.svgFunction, "wmf_svg_function");
        });
    } catch (const ELibraryLoadError& e) {
        error = e.Message();
        return nullptr;
    }
}

// A text's characters (in the metafile's 8-bit code page, taken as Latin-1) as SVG text: the
// characters markup gives a meaning escaped, those XML does not allow as spaces.
QByteArray svgText(const char* text) {
    QString escaped;
    for (const QChar c : QString::fromLatin1(text)) {
        if (c == u'&') escaped += QStringLiteral("&amp;");
        else if (c == u'<') escaped += QStringLiteral("&lt;");
        else if (c == u'>') escaped += QStringLiteral("&gt;");
        else if (c.unicode() < 0x20 && c != u'\t') escaped += u' ';
        else escaped += c;
    }
    return escaped.toUtf8();
}

// One play of a metafile through libwmf's hooks (see the head of this file). The hooks are C
// functions: each catches what it meets and hands libwmf a failure instead.
class WmfPlayer {
public:
    WmfPlayer(const QByteArray& wmf, QImage& image, const QRectF& bounds, const QString& what)
        : wmf_(wmf), painter_(&image), bounds_(bounds), what_(what) {}
    WmfPlayer(const WmfPlayer&) = delete;
    WmfPlayer& operator=(const WmfPlayer&) = delete;

    // The scan is over: what libwmf writes from now on is the drawing.
    void startPlay() { playing_ = true; }
    // libwmf is about to let go of all it holds.
    void end() { ended_ = true; }
    // Raises what a hook met (the budget's error, a stop), if anything.
    void raiseIfFailed() {
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }
    // Draws what the play wrote last (its end); false when a part could not be read.
    bool finish() {
        if (!body_.isEmpty()) drawPart();
        painter_.end();
        raiseIfFailed();
        return sound_ && parts_ > 0;
    }

    // ---- the input: the metafile's bytes ----
    static int read(void* context) {
        auto* p = static_cast<WmfPlayer*>(context);
        if (p->failure_ || p->at_ >= p->wmf_.size()) return EOF;
        return static_cast<unsigned char>(p->wmf_[p->at_++]);
    }
    static int seek(void* context, long position) {
        auto* p = static_cast<WmfPlayer*>(context);
        if (p->failure_ || position < 0 || position > p->wmf_.size()) return -1;
        p->at_ = position;
        return 0;
    }
    // Asked as each record begins (and before a record's bitmap is read): the records before it
    // have written whole elements, so a part of the drawing may end here.
    static long tell(void* context) {
        auto* p = static_cast<WmfPlayer*>(context);
        p->guard([p] {
            RunBudget::poll();
            if (!p->playing_) return;
            if (p->head_.isEmpty()) {
                p->head_ = std::exchange(p->body_, QByteArray());
                return;
            }
            if ((++p->records_ >= kPartRecords || p->body_.size() >= kPartBytes) && p->body_.endsWith(">\n")) p->drawPart();
        });
        return p->failure_ ? -1 : long(p->at_);
    }

    // ---- the output: the SVG text ----
    static int write(char* text, void* context) {
        auto* p = static_cast<WmfPlayer*>(context);
        if (p->failure_) return EOF;
        p->guard([p, text] {
            // A text's characters come as they are in a write of their own, after the one that
            // ends the text element's start tag: they are written as the text they are.
            if (std::exchange(p->textNext_, false)) {
                p->body_.append(svgText(text));
                return;
            }
            p->body_.append(text);
            p->textNext_ = qstrlen(text) >= 5 && QByteArrayView(text).endsWith(")\"\n\t>");
        });
        return p->failure_ ? EOF : 0;
    }
    static int reset(void* context) {
        auto* p = static_cast<WmfPlayer*>(context);
        p->head_.clear();
        p->body_.clear();
        p->textNext_ = false;
        return 0;
    }

    // ---- the memory: each block carries its size before it ----
    static void* allocate(void* context, size_t size) { return static_cast<WmfPlayer*>(context)->resize(nullptr, size); }
    static void* reallocate(void* context, void* memory, size_t size) {
        return static_cast<WmfPlayer*>(context)->resize(memory, size);
    }
    static void release(void* context, void* memory) {
        if (!memory) return;
        auto* p = static_cast<WmfPlayer*>(context);
        char* block = static_cast<char*>(memory) - kHeader;
        size_t size = 0;
        memcpy(&size, block, sizeof size);
        p->held_ -= qint64(size);
        --p->blocks_;
        std::free(block);
        // libwmf looked the block up among all it holds before it handed it here (not as it
        // lets everything go at its end, a block after another from the list's end).
        if (!p->ended_) p->guard([p] { p->charge(p->blocks_); });
    }

private:
    // A part of the drawing is drawn once its records are this many or its text this long:
    // parsed and drawn in some milliseconds (a part of records that each fill the whole picture
    // in well under a second), so that the stop is heard between two.
    static constexpr int kPartRecords = 256;
    static constexpr qsizetype kPartBytes = 64 * 1024;
    // What libwmf does for each step of the run: bytes it makes (allocates) or copies as it
    // resizes a block (a region's rectangles, a polyline's points, a text's copy; combining
    // clip regions makes about a rectangle's worth for each rectangle it goes through), and
    // blocks it looks through to find the one it frees or resizes, a unit each.
    static constexpr qint64 kUnitsPerStep = 64;
    static constexpr size_t kHeader = 16;   // keeps the blocks aligned as malloc's are

    template <class Work>
    void guard(const Work& work) {
        if (failure_) return;
        try {
            work();
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    void* resize(void* memory, size_t size) {
        if (failure_ || size > size_t(std::numeric_limits<qint64>::max() / 2)) return nullptr;
        char* block = memory ? static_cast<char*>(memory) - kHeader : nullptr;
        size_t old = 0;
        if (block) memcpy(&old, block, sizeof old);
        // A block resized was looked up among all libwmf holds, and its bytes may be copied.
        guard([&] {
            if (block) charge(blocks_ + qint64(qMin(size, old)));
            if (size > old) take(qint64(size - old));
        });
        if (failure_) return nullptr;
        char* grown = static_cast<char*>(std::realloc(block, size + kHeader));
        if (!grown) {
            guard([&] { RunBudget::outOfMemory(what_ + QStringLiteral(" (its metafile's player)")); });
            return nullptr;
        }
        memcpy(grown, &size, sizeof size);
        held_ += qint64(size) - qint64(old);
        if (!block) ++blocks_;
        return grown + kHeader;
    }

    // bytes more held by libwmf: its steps, and its memory. Each new height of what libwmf holds
    // is announced before it is taken, so that the budget refuses it naming the picture; what it
    // frees and takes again below that height, record after record, is not announced again.
    void take(qint64 bytes) {
        charge(bytes);
        if (held_ + bytes > most_) {
            RunBudget::allocate(held_ + bytes - most_, what_ + QStringLiteral(" (its metafile's player)"));
            most_ = held_ + bytes;
        }
    }

    // units of libwmf's work (see kUnitsPerStep), counted as steps of the run a thousand at a time.
    void charge(qint64 units) {
        made_ += units;
        if (made_ >= kUnitsPerStep * 1024) {
            RunBudget::steps(made_ / kUnitsPerStep, RunBudget::Step::Metafile);
            made_ %= kUnitsPerStep;
        }
    }

    // The head, the elements written since the last part and the end, as a document of its own
    // drawn over the parts before it.
    void drawPart() {
        const QByteArray body = std::exchange(body_, QByteArray());
        records_ = 0;
        QByteArray text = head_ + body;
        if (!body.trimmed().endsWith("</svg>")) text += "</svg>\n";
        ++parts_;
        if (!drawSvgPart(painter_, bounds_, text, what_)) sound_ = false;
    }

    const QByteArray& wmf_;
    qsizetype at_ = 0;
    QPainter painter_;
    const QRectF bounds_;
    const QString what_;
    bool playing_ = false, ended_ = false;
    bool textNext_ = false;   // the next write is a text's characters
    QByteArray head_, body_;
    int records_ = 0;   // played since the last part
    int parts_ = 0;
    bool sound_ = true;
    qint64 held_ = 0, most_ = 0;   // bytes held by libwmf now and at most
    qint64 blocks_ = 0;            // blocks it holds
    qint64 made_ = 0;              // units of its work since the last steps
    std::exception_ptr failure_;
};

}  // namespace

bool isWindowsMetafile(const QByteArray& b) {
    return b.size() >= kPlaceableBytes && (LittleEndianAt(b, 0, 4) == kPlaceableKey
                                            || (LittleEndianAt(b, 0, 2) >= 1 && LittleEndianAt(b, 0, 2) <= 2 && LittleEndianAt(b, 2, 2) == 9));
}

QString windowsMetafileFault(const QByteArray& wmf, qint64* bitmapPixels) {
    qint64 pixels = 0;
    const qint64 header = headerAt(wmf);
    if (header + kHeaderBytes > wmf.size()) return QStringLiteral("it ends within its header");
    const qint64 type = qint64(LittleEndianAt(wmf, header, 2)), headerWords = qint64(LittleEndianAt(wmf, header + 2, 2));
    if ((type != 1 && type != 2) || headerWords != 9) return QStringLiteral("its header is not a metafile's");
    const qint64 end = header + 2 * qint64(LittleEndianAt(wmf, header + 6, 4));
    if (end > wmf.size() || end < header + kHeaderBytes)
        return QStringLiteral("it gives its size as %1 bytes, but has %2").arg(end - header).arg(wmf.size() - header);
    const qint64 largest = 2 * qint64(LittleEndianAt(wmf, header + 12, 4));   // the header's largest record
    // libwmf takes a buffer of the largest record's size before it reads one: no record is larger
    // than the metafile that holds it.
    if (largest > end - header)
        return QStringLiteral("its header gives its largest record as %1 bytes, more than the %2 it has").arg(largest).arg(end - header);
    for (qint64 at = header + kHeaderBytes;;) {
        RunBudget::poll();   // hundreds of thousands of records
        if (at + 6 > end) return QStringLiteral("its records end without an end-of-file record");
        const qint64 size = 2 * qint64(LittleEndianAt(wmf, at, 4));
        const quint32 function = quint32(LittleEndianAt(wmf, at + 4, 2));
        if (size < 6 || at + size > end)
            return QStringLiteral("a record at byte %1 is %2 bytes long in %3 bytes of data").arg(at).arg(size).arg(end);
        if (size > largest)
            return QStringLiteral("a record at byte %1 is %2 bytes long, more than the %3 its header allows").arg(at).arg(size).arg(largest);
        if (function == 0) break;
        if (const QString fault = recordFault(wmf.mid(at, size), function, &pixels); !fault.isEmpty())
            return QStringLiteral("a record at byte %1: %2").arg(at).arg(fault);
        at += size;
    }
    if (bitmapPixels) *bitmapPixels = pixels;
    return {};
}

QSize windowsMetafileSize(const QByteArray& wmf) {
    double width = 0, height = 0;
    if (headerAt(wmf) == kPlaceableBytes) {
        const auto at = [&wmf](qint64 i) { return double(qint16(LittleEndianAt(wmf, i, 2))); };
        const double inch = double(LittleEndianAt(wmf, 14, 2));
        if (inch > 0) {
            width = (at(10) - at(6)) / inch * 96;
            height = (at(12) - at(8)) / inch * 96;
        }
    } else if (windowsMetafileFault(wmf).isEmpty()) {
        // The window's extent (SETWINDOWEXT: height, width), taken as pixels.
        for (qint64 at = kHeaderBytes; at + 10 <= wmf.size();) {
            const qint64 size = 2 * qint64(LittleEndianAt(wmf, at, 4));
            const quint32 function = quint32(LittleEndianAt(wmf, at + 4, 2));
            if (function == 0 || size < 6) break;
            if (function == 0x020C) {
                height = std::abs(double(qint16(LittleEndianAt(wmf, at + 6, 2))));
                width = std::abs(double(qint16(LittleEndianAt(wmf, at + 8, 2))));
                break;
            }
            at += size;
        }
    }
    const bool sized = width >= 0.5 && height >= 0.5 && width < 10000.5 && height < 10000.5;
    return sized ? QSize(qRound(width), qRound(height)) : QSize(400, 300);
}

QImage windowsMetafileImage(const QByteArray& wmf, QSize size, QSize scaled, QRect clip, const QString& what, QString& error) {
    if (const QString fault = windowsMetafileFault(wmf); !fault.isEmpty()) {
        error = QStringLiteral("the metafile cannot be read: ") + fault;
        return QImage();
    }
    const WmfLibrary* lib = wmfLibrary(error);
    if (!lib) return QImage();
    QImage image(clip.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) RunBudget::outOfMemory(QStringLiteral("a metafile (%1 x %2 pixels)").arg(clip.width()).arg(clip.height()));
    image.fill(Qt::transparent);
    WmfPlayer player(wmf, image, QRectF(QPointF(-clip.x(), -clip.y()), QSizeF(scaled)), what);
    wmfAPI_Options options{};
    options.function = lib->svgFunction;
    options.context = &player;
    options.malloc = &WmfPlayer::allocate;
    options.realloc = &WmfPlayer::reallocate;
    options.free = &WmfPlayer::release;
    wmfAPI* api = nullptr;
    const unsigned long flags = WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    bool drawn = false;
    if (lib->apiCreate(&api, flags, &options) == wmf_E_None) {
        wmfD_Rect box{};
        wmfStream out{&player, &WmfPlayer::write, &WmfPlayer::reset};
        if (lib->input(api, &WmfPlayer::read, &WmfPlayer::seek, &WmfPlayer::tell, &player) == wmf_E_None
            && lib->scan(api, 0, &box) == wmf_E_None) {
            wmf_svg_t* device = WMF_SVG_GetData(api);
            device->out = &out;
            device->bbox = box;
            device->width = unsigned(size.width());
            device->height = unsigned(size.height());
            device->Description = nullptr;
            device->flags |= WMF_SVG_INLINE_IMAGES;
            player.startPlay();
            drawn = lib->play(api, 0, &box) == wmf_E_None;
        }
    }
    player.end();
    if (api) lib->apiDestroy(api);
    player.raiseIfFailed();
    if (drawn) drawn = player.finish();
    if (!drawn) {
        error = QStringLiteral("the metafile cannot be read");
        return QImage();
    }
    return image;
}

bool drawSvgPart(QPainter& painter, const QRectF& bounds, const QByteArray& svg, const QString& what) {
    // What parsing a byte of SVG takes in memory (its elements, attributes and paths).
    constexpr qint64 kParseBytesPerByte = 8;
    RunBudget::decode(qint64(svg.size()) * kParseBytesPerByte,
                      what + QStringLiteral(" (%1 kB of its metafile's drawing)").arg((svg.size() + 1023) / 1024));
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return false;
    renderer.render(&painter, bounds);
    RunBudget::poll();
    return true;
}

}  // namespace rpt
