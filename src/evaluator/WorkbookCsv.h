// The workbook reader behind ConvertExcelToCSVFile, open to the fuzz target: an Office Open XML
// workbook given as bytes becomes the comma-separated values of its active sheet.
//
// A workbook is a user's file, so nothing in it is trusted for its size: every part is inflated
// with a running bound (never allocated from the size its entry declares) and read as a stream
// whose pieces and nesting are bounded, the shared strings are bounded in count and text, cell
// references are read without overflow and refused past the last cell a sheet can have, and the
// lines written are bounded, so that a sheet whose used range is huge but sparse (one value at A1,
// one at the last cell) is refused with an error instead of being written as billions of empty
// fields.
#pragma once
#include <QByteArray>

namespace workbook {

// The last cell of a sheet: column XFD, row 1,048,576.
inline constexpr int kMaxColumns = 16384;
inline constexpr int kMaxRows = 1048576;
// Cells with a value the reader keeps, and entries of a table (shared strings, cell styles).
inline constexpr qint64 kMaxValues = 1000000;
// Fields the comma-separated text may have (rows of the used range times its columns) and bytes
// it may come to.
inline constexpr qint64 kMaxCsvFields = 4000000;
inline constexpr qint64 kMaxCsvBytes = 32 * 1024 * 1024;
// Bytes one part of the package may inflate to: 64 bytes of markup for each of kMaxValues cells
// (a cell with its full reference, style and type and a seven-digit value takes about 50) and the
// text all values may come to, so that no sheet within the value bounds is refused for the size
// of its part. The XML reader keeps only the piece it stands on and the open elements, so what a
// part costs follows the values kept, not the part's size.
inline constexpr qint64 kMaxPartBytes = 64 * kMaxValues + kMaxCsvBytes;
// Bytes of one piece the XML reader holds whole: a text between two tags, a tag with its
// attributes, a comment or a CDATA section. A cell holds at most 32,767 characters, under 200 KiB
// even with every character escaped; the reader holds a piece about five times over.
inline constexpr qint64 kMaxPieceBytes = 1024 * 1024;
// Elements open at once in a part (the reader keeps each one); a sheet nests about eight deep.
inline constexpr int kMaxNesting = 256;
// Characters the shared-strings table may hold in all: no more than the written values may come to.
inline constexpr qint64 kMaxSharedText = kMaxCsvBytes;

// The active sheet of the workbook in `package` (the bytes of an .xlsx file) as ConvertExcelToCSVFile
// writes it. Raises Exception with the reason when the package cannot be read or breaks a bound.
QByteArray XlsxToCsv(const QByteArray& package);

}  // namespace workbook
