// The picture holders the provider loads into and saves from: TPicture keeps a picture's file
// bytes with its format (chosen by the file's extension, as the desktop's picture control
// does) and the decoded image; TImage is the picture control that owns one; TBitmap is a
// plain decoded image. Saving writes the picture in its own format: the bytes it was loaded
// from, unchanged, so a picture stored and read back is byte for byte the file it came from.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

class TPicture {
public:
    // Loads the file, its format chosen by the extension (any case). A missing file, an
    // extension no reader knows and bytes that do not decode raise EInvalidGraphic-style
    // errors (Exception) and leave the picture as it was.
    void LoadFromFile(const QString& fileName);
    // Writes the picture in its own format. A picture made from an image alone (Assign) is
    // written as a bitmap. An empty picture raises.
    void SaveToFile(const QString& fileName) const;
    // Takes an image made elsewhere; its format becomes "bmp".
    void Assign(const QImage& image);
    bool Empty() const { return image_.isNull(); }
    const QImage& Image() const { return image_; }
    // The lower-case format name ("png", "jpg", "gif", "bmp"), "" while empty.
    const QString& Format() const { return format_; }
    const QByteArray& Bytes() const { return bytes_; }
    // Set for a loaded GIF picture that should play its frames.
    bool Animate = false;

private:
    QByteArray bytes_;
    QString format_;
    QImage image_;
};

// The picture control: a picture shown on a form.
class TImage {
public:
    TPicture Picture;
};

// A decoded image loaded from a file of any format a reader knows.
class TBitmap {
public:
    void LoadFromFile(const QString& fileName);
    bool Empty() const { return image.isNull(); }
    QImage image;
};
