// Enhanced metafiles made for the tests: records, texts, bitmaps, and metafiles out of proportion
// to their bytes (records that each cover the whole picture, lines without end, small PNGs of
// many pixels), as pictures and inside rich text.
#pragma once
#include "WindowsMetafiles.h"
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QtEndian>
#include <initializer_list>

namespace emftest {

inline void putU32(QByteArray& b, quint32 v) {
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

// A record of the given type: its size, then the fields.
inline QByteArray record(quint32 type, std::initializer_list<quint32> fields) {
    QByteArray r;
    putU32(r, type);
    putU32(r, quint32(8 + 4 * fields.size()));
    for (quint32 v : fields) putU32(r, v);
    return r;
}

// A record of the given type with the bytes given after its size (padded to 4 bytes).
inline QByteArray record(quint32 type, QByteArray body) {
    while (body.size() % 4) body += '\0';
    QByteArray r;
    putU32(r, type);
    putU32(r, quint32(8 + body.size()));
    return r + body;
}

// A metafile of the records given (and its end-of-file record): width x height device units,
// its frame as many hundredths of a millimetre as make it that many pixels at 96 dpi.
inline QByteArray enhancedMetafile(const QByteArray& records, quint32 width = 400, quint32 height = 200) {
    QByteArray eof;
    for (quint32 v : {14u, 20u, 0u, 16u, 20u}) putU32(eof, v);
    QByteArray head;
    const quint32 total = 88 + quint32(records.size() + eof.size());
    for (quint32 v : {1u, 88u, 0u, 0u, width - 1, height - 1, 0u, 0u, width * 2540 / 96, height * 2540 / 96, 0x464D4520u, 0x10000u, total, 3u})
        putU32(head, v);
    head.append("\x04\x00\x00\x00", 4);   // four handles, reserved
    for (quint32 v : {0u, 0u, 0u, 1024u, 768u, 320u, 240u}) putU32(head, v);
    return head + records + eof;
}

// A solid brush of the colour (0x00BBGGRR) as object index, selected.
inline QByteArray solidBrush(quint32 index, quint32 colour) {
    return record(39, {index, 0u, colour, 0u}) + record(37, {index});
}

// A font of the face given, height units tall, as object index, selected.
inline QByteArray font(quint32 index, const QString& face, qint32 height) {
    QByteArray body;
    putU32(body, index);
    for (quint32 v : {quint32(-height), 0u, 0u, 0u, 400u}) putU32(body, v);
    body += QByteArray(8, '\0');   // italic, underline, strike-out, charset, precisions, quality, pitch
    QByteArray name(64, '\0');
    for (int i = 0; i < face.size() && i < 31; ++i) qToLittleEndian(quint16(face[i].unicode()), name.data() + 2 * i);
    return record(82, body + name) + record(37, {index});
}

// EXTTEXTOUTW: the text at x, y (its reference point at the top left) in the selected font; with
// options 0x10 (ETO_GLYPH_INDEX) its units are the font's glyph indices.
inline QByteArray text(qint32 x, qint32 y, const QString& s, quint32 options = 0) {
    const quint32 n = quint32(s.size());
    const quint32 textAt = 76, chars = (2 * n + 3) / 4 * 4, dxAt = textAt + chars;
    QByteArray body;
    for (quint32 v : {0u, 0u, 400u, 200u, 1u, 0x3F800000u, 0x3F800000u}) putU32(body, v);   // bounds, GM_COMPATIBLE, scales 1.0
    for (quint32 v : {quint32(x), quint32(y), n, textAt, options, 0u, 0u, 0u, 0u, dxAt}) putU32(body, v);
    QByteArray utf16(int(chars), '\0');
    for (quint32 i = 0; i < n; ++i) qToLittleEndian(quint16(s[i].unicode()), utf16.data() + 2 * i);
    body += utf16;
    for (quint32 i = 0; i < n; ++i) putU32(body, 12u);
    return record(84, body);
}

inline QByteArray rectangle(qint32 left, qint32 top, qint32 right, qint32 bottom) {
    return record(43, {quint32(left), quint32(top), quint32(right), quint32(bottom)});
}

// n rectangles each over the whole of a metafile of width x height: each is drawn through every
// pixel of the picture.
inline QByteArray coveringRectangles(int n, qint32 width = 400, qint32 height = 200) {
    QByteArray records = solidBrush(1, 0x00C08040u);
    records.reserve(records.size() + n * 24);
    for (int i = 0; i < n; ++i) records += rectangle(0, 0, width, height);
    return enhancedMetafile(records, quint32(width), quint32(height));
}

// One MOVETO and n LINETO records.
inline QByteArray lines(int n) {
    QByteArray records = record(27, {0u, 0u});
    records.reserve(records.size() + n * 16);
    for (int i = 0; i < n; ++i) records += record(54, {quint32(i % 400), quint32(i % 2 ? 0 : 199)});
    return enhancedMetafile(records);
}

// A PNG of one colour, side x side pixels: some kilobytes however many pixels it has.
inline QByteArray onePng(int side) {
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(200);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    return png;
}

// STRETCHDIBITS of a PNG (its bitmap header saying 1 x 1 pixel), drawn over 100 x 100 units.
inline QByteArray pngBitmap(const QByteArray& png) {
    QByteArray info;
    for (quint32 v : {40u, 1u, 1u}) putU32(info, v);
    info += QByteArray("\x01\x00\x00\x00", 4);   // planes 1, bits 0
    for (quint32 v : {5u, quint32(png.size()), 0u, 0u, 0u, 0u}) putU32(info, v);   // BI_PNG
    QByteArray body;
    for (quint32 v : {0u, 0u, 100u, 100u, 0u, 0u, 0u, 0u, 1u, 1u}) putU32(body, v);   // bounds, destination, source
    for (quint32 v : {80u, 40u, 120u, quint32(png.size()), 0u, 0x00CC0020u, 100u, 100u}) putU32(body, v);
    return record(81, body + info + png);
}

// Stored as a picture's or a rich text's data the same way as Windows metafiles.
using wmftest::richPropData;
using wmftest::storedMetafile;

// RTF of a line of text with the metafile as a picture in it.
inline QByteArray rtfWithMetafile(const QByteArray& emf) {
    return R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs20 Before {\pict\emfblip\picwgoal6000\pichgoal3000 )" + emf.toHex() + R"(} after\par})";
}

}  // namespace emftest
