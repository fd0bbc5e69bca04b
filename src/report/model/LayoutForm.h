// The forms a layout file takes around its XML, read and written back as they were.
//
// The designers write a layout as UTF-8 XML under a <TfrxReport> root, or under <inherited> for a
// report component inherited from another (the whole report inside, with the same children and
// attributes) or for a layout that names a parent layout and keeps what differs from it
// (LayoutFamily.h joins the two). Around that XML a file may be:
//   - packed: a gzip stream (the designer's compressed save) or the program's own stored
//     container (the unpacked length, 32-bit little-endian, then a zlib stream);
//   - UTF-16 text, little- or big-endian, with or without a byte-order mark (an editor's save);
//   - 8-bit text under a declaration that names a code page ("windows-1251", "windows-1252",
//     "ISO-8859-1" ...); UTF-8, with or without its byte-order mark or a declaration, and
//     8-bit bytes under a UTF-8 declaration are read as they are (see decodeLayoutBytes).
// unwrapLayout gives the parser UTF-8 (or as-read 8-bit) XML and notes the form; wrapLayout puts
// the written XML back into that form, so a layout saved unchanged gives its bytes back (a
// packed one its XML: the compressor may choose other bytes for the same text).
// What is no layout, or a form the reader does not take, raises ELayoutForm with a sentence
// that names the form.
#pragma once
#include "RtlExceptions.h"
#include <QByteArray>
#include <QString>

namespace rpt {

class ELayoutForm : public Exception {
public:
    explicit ELayoutForm(QString message, QString rootElement = QString(), QString kind = QString())
        : Exception(std::move(message)), root_(std::move(rootElement)), kind_(std::move(kind)) {}
    // For a document of another kind: its root element, and what it is ("a prepared report");
    // the kind is empty for XML the reader does not recognise.
    const QString& rootElement() const { return root_; }
    const QString& kind() const { return kind_; }

private:
    QString root_;
    QString kind_;
};

struct LayoutFileForm {
    enum class Packing { None, Gzip, Container };
    enum class Text { AsRead, Utf16LE, Utf16BE, CodePage };
    Packing packing = Packing::None;
    Text text = Text::AsRead;
    bool byteOrderMark = false;   // UTF-16 only; a UTF-8 mark stays in the prolog as read
    QByteArray codePage;          // Text::CodePage: the declared name
};

// A packed layout unpacks to at most this many bytes.
constexpr qint64 kMaxUnpackedLayoutBytes = 64 * 1024 * 1024;

// The XML the parser reads, and the form the file had. Raises ELayoutForm.
QByteArray unwrapLayout(const QByteArray& file, LayoutFileForm& form);
// The file bytes of xml in form.
QByteArray wrapLayout(const QByteArray& xml, const LayoutFileForm& form);

// The report the root element holds: "TfrxReport" for <TfrxReport> and <inherited>. Raises
// ELayoutForm for any other root, naming what the document is, and for a second root element
// in epilog (what follows the root).
QString reportRootClass(const QByteArray& rootTag, QByteArrayView epilog);

}  // namespace rpt
