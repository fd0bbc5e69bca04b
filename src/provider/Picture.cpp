// The picture holders: loading by extension, saving in the picture's own format.
#include "Picture.h"
#include "AtomicSave.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include "RtlExceptions.h"

namespace {

// A file that opens but is empty comes back as an empty array, which decode then rejects as no
// valid image.
QByteArray readWhole(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("Cannot open file \"") + fileName + u'"');
    return f.readAll();
}

// The reader's format for an extension; "" when no reader knows it.
QByteArray readerFormat(const QString& extension) {
    QByteArray ext = extension.toLower().toLatin1();
    // Spellings of one format fold together before the lookup, so "JPE" becomes "jpg" and "tif"
    // becomes "tiff".
    if (ext == "jpeg" || ext == "jpe") ext = "jpg";
    if (ext == "tif") ext = "tiff";
    const QList<QByteArray> known = QImageReader::supportedImageFormats();
    if (known.contains(ext)) return ext;
    if (ext == "jpg" && known.contains("jpeg")) return "jpeg";
    return {};
}

// An empty format leaves the choice to QImageReader, which can go only by the content because the
// buffer carries no file name.
QImage decode(const QByteArray& bytes, const QByteArray& format, const QString& fileName) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    QImage image = reader.read();
    if (image.isNull())
        throw Exception(QStringLiteral("Bitmap image is not valid: \"") + fileName + QStringLiteral("\" (") +
                        reader.errorString() + u')');
    return image;
}

}  // namespace

void TPicture::LoadFromFile(const QString& fileName) {
    const QString extension = QFileInfo(fileName).suffix();
    const QByteArray format = readerFormat(extension);
    if (format.isEmpty())
        throw Exception(QStringLiteral("Unknown picture file extension (.") + extension + u')');
    // Reading and decoding go into locals first, so an exception from either leaves the members
    // holding the previous picture.
    QByteArray bytes = readWhole(fileName);
    QImage image = decode(bytes, format, fileName);
    bytes_ = std::move(bytes);
    image_ = std::move(image);
    format_ = QString::fromLatin1(format == "jpeg" ? QByteArray("jpg") : format);
    Animate = false;
}

void TPicture::SaveToFile(const QString& fileName) const {
    if (image_.isNull()) throw Exception(QStringLiteral("The picture is empty"));
    QByteArray out = bytes_;
    // No bytes means the image came from Assign. Encoding it before the target is opened keeps an
    // encoding failure from truncating an existing file.
    if (out.isEmpty()) {
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "bmp");
        if (!writer.write(image_)) throw Exception(QStringLiteral("Cannot write the picture: ") + writer.errorString());
    }
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !WriteAll(f, out) || !FlushAll(f))
        throw Exception(QStringLiteral("Cannot create file \"") + fileName + u'"');
}

void TPicture::Assign(const QImage& image) {
    image_ = image;
    // Bytes left from an earlier load would make SaveToFile write that old file instead of this
    // image.
    bytes_.clear();
    format_ = image.isNull() ? QString() : QStringLiteral("bmp");
    Animate = false;
}

void TBitmap::LoadFromFile(const QString& fileName) {
    // The extension plays no part here, and image keeps its old value when decode throws.
    image = decode(readWhole(fileName), QByteArray(), fileName);
}
