// A PNG picture decoded a row at a time (libpng), the run's budget polled between the rows: a
// large picture of one colour is a few kilobytes that decode to hundreds of megabytes, so the
// reads of its bytes are too rare to hear a stop by.
#pragma once
#include <QByteArray>
#include <QImage>

namespace rpt {

// Whether the bytes begin with the PNG signature.
bool isPng(const QByteArray& bytes);

// The picture at its own size: RGB32, ARGB32 where it has transparency, Grayscale8 for a grey
// picture without it (16-bit samples are scaled to 8). Null when libpng cannot read it. Raises
// what a poll of the run's budget raises (a stop, the budget spent) between two rows.
QImage decodePngInRows(const QByteArray& bytes);

}  // namespace rpt
