// SHA-256 text, the unpadded Base64 encoder, the Base64 decoder into streams and pictures.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "RtlStreams.h"
#include "uGeneralFunctions.h"

namespace {

// The digest is taken over raw bytes: "\xE9" is one byte, not the two that UTF-8 would use for
// that character. The 56-byte text needs a second 64-byte block, since the padding adds at least 9
// bytes and 56 + 9 = 65.
TEST(Digests, Sha256IsLowerCaseHex)
{
    // FIPS 180-4 examples and sha256sum over the same bytes.
    const struct {
        QByteArray text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"\xE9", "de2e331d891ae267a7009cb45b4e8830f170e0c937288ea2731a1941c7a53b0d"},
    };
    for (const auto& c : cases) EXPECT_EQ(TGeneralFunctions::GetSHA256Str(c.text), c.digest);
}

TEST(Base64, Encode64HasNoPadding)
{
    const struct {
        // Codes up to 255 map to one byte each. 0xFF 0x80 splits into the six-bit groups 63, 56
        // and 0, which gives "/4A". The euro sign turns into "?", byte 0x3F, with groups 15 and
        // 48, hence "Pw".
        QString text;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"a", "YQ"},
        {"ab", "YWI"},
        {"abc", "YWJj"},
        {"abcd", "YWJjZA"},
        {"any carnal pleas", "YW55IGNhcm5hbCBwbGVhcw"},
        // One byte per character, codes 128-255 included; a character above 255 counts as "?".
        {QString(QChar(0xFF)) + QChar(0x80), "/4A"},
        {QString(QChar(0x20AC)), "Pw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString encoded = TGeneralFunctions::Encode64(c.text);
        EXPECT_EQ(encoded, c.encoded);
        EXPECT_FALSE(encoded.endsWith('='));
    }
}

TEST(Base64, DecodeWritesAtThePosition)
{
    const struct {
        const char* name;
        QByteArray initial;
        // Decoding starts here and leaves the position after the last byte written. With "0123456"
        // and position 2, "ab" replaces "23" and the position ends at 4. The tail "456" survives,
        // so the stream is not cut off.
        int64_t position;
        QByteArray base64;
        QByteArray expected;
        int64_t endPosition;
    } cases[] = {
        {"padded", "", 0, "YWJjZA==", "abcd", 4},
        {"unpadded", "", 0, "YWJjZA", "abcd", 4},
        {"line breaks", "", 0, "YW55IGNh\r\ncm5hbCBw\r\nbGVhcw==", "any carnal pleas", 16},
        {"appends at the end", "xyz", 3, "YWI=", "xyzab", 5},
        {"overwrites from the position", "0123456", 2, "YWI=", "01ab456", 4},
        {"empty text leaves the stream", "xyz", 1, "", "xyz", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream(c.initial);
        stream.SetPosition(c.position);
        TGeneralFunctions::DecodeB64ToStream(c.base64, stream);
        EXPECT_EQ(stream.Bytes(), c.expected);
        EXPECT_EQ(stream.Position(), c.endPosition);
    }
}

TEST(Base64, DecodeRejectsOtherCharacters)
{
    // A foreign character, data after the padding, and a control character after a complete group.
    // Unlike the line breaks accepted above, none of these may be skipped.
    for (const QByteArray& text : {QByteArray("YW*I"), QByteArray("YWI=YWI="), QByteArray("YWJj\x01")}) {
        TMemoryStream stream(QByteArray("keep"));
        EXPECT_THROW(TGeneralFunctions::DecodeB64ToStream(text, stream), EConvertError) << text.constData();
        // The last text begins with the valid group "YWJj", so the whole text has to be checked
        // before the first byte is written.
        EXPECT_EQ(stream.Bytes(), "keep");
    }
}

QString pictureAsBase64(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and would not
    // compile in a function that returns QString.
    EXPECT_TRUE(image.save(&buffer, format));
    return QString::fromLatin1(bytes.toBase64());
}

QImage samplePicture()
{
    // A new QImage has uninitialised pixels, so the loop sets all six. Red follows x (0, 40, 80)
    // and green follows y (0, 100), which makes each pixel different and exposes swapped rows,
    // columns or channels.
    QImage image(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) image.setPixel(x, y, qRgb(40 * x, 100 * y, 7));
    return image;
}

TEST(Base64, Pictures)
{
    const QImage picture = samplePicture();
    const QString png = pictureAsBase64(picture, "PNG");
    const QString bmp = pictureAsBase64(picture, "BMP");

    const auto fromPng = TGeneralFunctions::PNGfromBase64(png);
    ASSERT_TRUE(fromPng);
    // A loaded picture may use another pixel format, so it is converted to that of the sample
    // before comparing.
    EXPECT_EQ(fromPng->convertToFormat(QImage::Format_RGB32), picture);
    // BitmapFromBase64 accepts both formats, whereas PNGfromBase64 has to refuse the BMP text
    // below even though it holds a valid picture.
    for (const QString& text : {bmp, png}) {
        const auto any = TGeneralFunctions::BitmapFromBase64(text);
        ASSERT_TRUE(any);
        EXPECT_EQ(any->convertToFormat(QImage::Format_RGB32), picture);
    }

    const QString notAPicture = QString::fromLatin1(QByteArray("no picture here").toBase64());
    EXPECT_THROW(TGeneralFunctions::PNGfromBase64(bmp), Exception);
    EXPECT_THROW(TGeneralFunctions::PNGfromBase64(notAPicture), Exception);
    EXPECT_THROW(TGeneralFunctions::BitmapFromBase64(notAPicture), Exception);
}

}  // namespace
