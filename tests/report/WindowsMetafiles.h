// Windows metafiles made for the tests: records, a small sound metafile, and metafiles out of
// proportion (clip records that make the player's region grow with each one), as pictures and
// inside rich text.
#pragma once
#include <QByteArray>
#include <QtEndian>
#include <initializer_list>

namespace wmftest {

inline void putU16(QByteArray& b, quint16 v) {
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}

inline void putU32(QByteArray& b, quint32 v) {
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

// A Windows metafile record: its size in words, its function, its parameters.
inline QByteArray wmfRecord(quint16 function, std::initializer_list<quint16> params) {
    QByteArray r;
    putU32(r, quint32(3 + params.size()));
    putU16(r, function);
    for (quint16 v : params) putU16(r, v);
    return r;
}

// A placeable metafile of the records given (and its end-of-file record), its box width x
// height units at 96 to the inch.
inline QByteArray placeableMetafile(const QByteArray& records, quint16 width, quint16 height) {
    const QByteArray body = records + wmfRecord(0x0000, {});
    QByteArray placeable;
    putU32(placeable, 0x9AC6CDD7u);
    for (quint16 v : {quint16(0), quint16(0), quint16(0), width, height, quint16(96)}) putU16(placeable, v);
    putU32(placeable, 0);
    quint16 sum = 0;
    for (int i = 0; i < 10; ++i) sum ^= qFromLittleEndian<quint16>(placeable.constData() + 2 * i);
    putU16(placeable, sum);
    QByteArray head;
    for (quint16 v : {1, 9, 0x0300}) putU16(head, v);
    putU32(head, quint32(9 + body.size() / 2));
    putU16(head, 3);
    putU32(head, quint32(body.size() / 2));   // the largest record: none is longer than the records
    putU16(head, 0);
    return placeable + head + body;
}

// A Windows metafile of 40 x 20 units at 96 to the inch, red on the left half and blue on the
// right, with the records `extra` before its end.
inline QByteArray windowsMetafile(const QByteArray& extra = {}) {
    const QByteArray records = wmfRecord(0x020B, {0, 0}) + wmfRecord(0x020C, {20, 40})   // window origin, extent
                               + wmfRecord(0x02FA, {5, 0, 0, 0, 0}) + wmfRecord(0x012D, {0})   // no pen
                               + wmfRecord(0x02FC, {0, 0x00FF, 0, 0}) + wmfRecord(0x012D, {1}) + wmfRecord(0x041B, {20, 20, 0, 0})
                               + wmfRecord(0x02FC, {0, 0, 0x00FF, 0}) + wmfRecord(0x012D, {2}) + wmfRecord(0x041B, {20, 40, 0, 20});
    return placeableMetafile(records + extra, 40, 20);
}

// A window of 30000 units clipped to itself, then n clip-excluding records, each a square of one
// unit further along its diagonal, then the records `after`: each square leaves the clip region
// two rectangles larger, and each is played through the whole region so far. (A rectangle over
// the window comes first: a metafile that draws nothing has no box to play into.)
inline QByteArray excludedSquares(int n, const QByteArray& after = {}) {
    QByteArray records = wmfRecord(0x020B, {0, 0}) + wmfRecord(0x020C, {30000, 30000}) + wmfRecord(0x041B, {30000, 30000, 0, 0})
                         + wmfRecord(0x0416, {30000, 30000, 0, 0});
    records.reserve(records.size() + n * 14);
    for (int i = 0; i < n; ++i) {
        const quint16 at = quint16(i % 30000);
        records += wmfRecord(0x0415, {quint16(at + 1), quint16(at + 1), at, at});   // bottom, right, top, left
    }
    return placeableMetafile(records + after, 100, 100);
}

// A window of 30000 units clipped to itself, then n clip-excluding records of the same square,
// each followed by the records `each`: the region stays as the first one left it, but libwmf
// keeps the region each record replaces, and looks each block it frees up among all it keeps.
inline QByteArray sameSquareExcluded(int n, const QByteArray& each = {}) {
    QByteArray records = wmfRecord(0x020B, {0, 0}) + wmfRecord(0x020C, {30000, 30000}) + wmfRecord(0x041B, {30000, 30000, 0, 0})
                         + wmfRecord(0x0416, {30000, 30000, 0, 0});
    const QByteArray exclude = wmfRecord(0x0415, {200, 200, 100, 100}) + each;
    return placeableMetafile(records + exclude.repeated(n), 100, 100);
}

// The stored form of a picture view's metafile (its class name first).
inline QByteArray storedMetafile(const QByteArray& wmf) { return QByteArray("\x09TMetafile", 10) + wmf; }

// A rich-text view's PropData holding the RTF given.
inline QByteArray richPropData(const QByteArray& rtf) {
    QByteArray stream("\x08RichEdit\x0A", 10);
    putU32(stream, quint32(rtf.size()));
    return (stream + rtf).toHex().toUpper();
}

// RTF of a line of text with the metafile as a picture in it.
inline QByteArray rtfWithMetafile(const QByteArray& wmf) {
    return R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0\fs20 Before {\pict\wmetafile8\picwgoal1200\pichgoal600 )" + wmf.toHex()
           + R"(} after\par})";
}

}  // namespace wmftest
