// Ciphers, digests and encodings of the settings object.
#include <QCryptographicHash>
#include <QImage>

#include "AnsiCodec.h"
#include "RtlStreams.h"
#include "RtlStrings.h"
#include "uAES.h"
#include "uGeneralFunctions.h"

namespace {

// The string cipher's key when the local setting `aeskey` is empty. Only its first 16
// characters reach the cipher, each character's code being one key byte ("5A3F9C0E71B24D86").
// Values encrypted with the key of another installation decrypt only when its key is set.
constexpr char kBuiltInAesKey[] = "5A3F9C0E71B24D86E0C7A19F3B5D2E48";

QByteArray aesKey(const QString& setting)
{
    return setting.isEmpty() ? QByteArray(kBuiltInAesKey) : ToAnsi(setting);
}

QByteArray decodeBase64(const QByteArray& text)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t') compact.append(c);
    const auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) throw EConvertError(QStringLiteral("Invalid Base64 text"));
    return result.decoded;
}

std::unique_ptr<QImage> imageFromBase64(const QString& base64, const char* format, const QString& error)
{
    auto image = std::make_unique<QImage>();
    if (!image->loadFromData(decodeBase64(base64.toLatin1()), format)) throw Exception(error);
    return image;
}

}  // namespace

QString TGeneralFunctions::EncryptStr(const QString& Value) const
{
    return QString::fromLatin1(EncryptAESString(ToAnsi(Value), aesKey(GetRegistry(QStringLiteral("aeskey")))));
}

QString TGeneralFunctions::DecryptStr(const QString& Value) const
{
    return Trim(FromAnsi(DecryptAESString(ToAnsi(Value), aesKey(GetRegistry(QStringLiteral("aeskey"))))));
}

QByteArray TGeneralFunctions::GetSHA256Str(const QByteArray& str)
{
    // The bytes are hashed as given: a text widened through the ANSI code page and narrowed
    // again is the same bytes.
    return QCryptographicHash::hash(str, QCryptographicHash::Sha256).toHex();
}

QString TGeneralFunctions::Encode64(const QString& S)
{
    // One byte per character; a character above code 255 counts as "?", as in the ANSI code page.
    QByteArray bytes;
    bytes.reserve(S.size());
    for (QChar c : S) bytes.append(c.unicode() > 0xFF ? '?' : char(c.unicode()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

void TGeneralFunctions::DecodeB64ToStream(const QByteArray& base64, TMemoryStream& stream)
{
    const QByteArray bytes = decodeBase64(base64);
    if (!bytes.isEmpty()) stream.WriteBuffer(bytes.constData(), bytes.size());
}

std::unique_ptr<QImage> TGeneralFunctions::PNGfromBase64(const QString& base64)
{
    return imageFromBase64(base64, "PNG", QStringLiteral("The data is not a PNG image"));
}

std::unique_ptr<QImage> TGeneralFunctions::BitmapFromBase64(const QString& base64)
{
    // Any picture format the image reader recognises: BMP, PNG, JPEG, GIF...
    return imageFromBase64(base64, nullptr, QStringLiteral("The data is not a picture"));
}
