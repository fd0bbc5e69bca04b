// Little-endian unsigned integers read out of a byte array at an offset. The callers check the
// length first. The bytes are read through at() rather than from constData(): GCC's bounds check
// (with the sanitizers on) otherwise takes the shared one-byte array an empty QByteArray points
// at for the source and warns, although no empty array gets there.
#pragma once
#include <QByteArray>
#include <QtGlobal>

// The `width` bytes (at most 8) from offset `at`, least significant first.
inline quint64 LittleEndianAt(const QByteArray& b, qsizetype at, qsizetype width)
{
    quint64 v = 0;
    for (qsizetype i = width - 1; i >= 0; --i) v = (v << 8) | uchar(b.at(at + i));
    return v;
}
