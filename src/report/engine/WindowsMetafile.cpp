// Windows metafiles: the record walk that decides whether libwmf may read one, its size, and the
// conversion to SVG. libwmf's headers define many short macros (OPAQUE, OBJ_PEN, U32, ...): they
// are included only here.
#include "WindowsMetafile.h"
#include "LittleEndian.h"
#include "LoadedLibrary.h"
#include <cstdlib>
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
    decltype(&::wmf_mem_open) memOpen = nullptr;
    decltype(&::wmf_scan) scan = nullptr;
    decltype(&::wmf_play) play = nullptr;
    decltype(&::wmf_stream_create) streamCreate = nullptr;
    decltype(&::wmf_stream_destroy) streamDestroy = nullptr;
    decltype(&::wmf_svg_function) svgFunction = nullptr;
};

const WmfLibrary* wmfLibrary(QString& error) {
    try {
        return &LoadedLibrary::table<WmfLibrary>(RIVLET_LIBWMF, [](const LoadedLibrary& lib, WmfLibrary& t) {
            lib.bind(t.apiCreate, "wmf_api_create");
            lib.bind(t.apiDestroy, "wmf_api_destroy");
            lib.bind(t.memOpen, "wmf_mem_open");
            lib.bind(t.scan, "wmf_scan");
            lib.bind(t.play, "wmf_play");
            lib.bind(t.streamCreate, "wmf_stream_create");
            lib.bind(t.streamDestroy, "wmf_stream_destroy");
            lib.bind(t.svgFunction, "wmf_svg_function");
        });
    } catch (const ELibraryLoadError& e) {
        error = e.Message();
        return nullptr;
    }
}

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

QByteArray windowsMetafileSvg(const QByteArray& wmf, QSize size, QString& error) {
    if (const QString fault = windowsMetafileFault(wmf); !fault.isEmpty()) {
        error = QStringLiteral("the metafile cannot be read: ") + fault;
        return {};
    }
    const WmfLibrary* lib = wmfLibrary(error);
    if (!lib) return {};
    wmfAPI_Options options{};
    options.function = lib->svgFunction;
    wmfAPI* api = nullptr;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (lib->apiCreate(&api, flags, &options) != wmf_E_None) {
        if (api) lib->apiDestroy(api);
        error = QStringLiteral("the metafile cannot be drawn: its fonts cannot be loaded");
        return {};
    }
    // The library reads the copy only; it takes a pointer to writable bytes.
    QByteArray copy = wmf;
    QByteArray svg;
    wmfD_Rect box{};
    if (lib->memOpen(api, reinterpret_cast<unsigned char*>(copy.data()), long(copy.size())) == wmf_E_None
        && lib->scan(api, 0, &box) == wmf_E_None) {
        wmf_svg_t* device = WMF_SVG_GetData(api);
        device->out = lib->streamCreate(api, nullptr);
        device->bbox = box;
        device->width = unsigned(size.width());
        device->height = unsigned(size.height());
        device->Description = nullptr;
        device->flags |= WMF_SVG_INLINE_IMAGES;
        const bool played = device->out && lib->play(api, 0, &box) == wmf_E_None;
        char* text = nullptr;
        unsigned long length = 0;
        // The text is the library's, freed with the rest of its memory by apiDestroy.
        if (device->out) lib->streamDestroy(api, device->out, &text, &length);
        if (played && text) svg = QByteArray(text, qsizetype(length));
    }
    lib->apiDestroy(api);
    if (svg.isEmpty()) error = QStringLiteral("the metafile cannot be read");
    return svg;
}

}  // namespace rpt
