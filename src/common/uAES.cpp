#include "uAES.h"

#include <QtEndian>

#include "uElAES.h"

namespace {

TAESKey128 stringKey(const QByteArray& key)
{
    TAESKey128 k{};
    std::copy_n(key.constData(), std::min<qsizetype>(key.size(), 16), k.begin());
    return k;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

QByteArray BytesToHex(const QByteArray& bytes)
{
    return bytes.toHex().toUpper();
}

QByteArray HexToBytes(const QByteArray& hex)
{
    QByteArray out;
    out.reserve(hex.size() / 2 + 1);
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        const QByteArray digits = hex.mid(i, 2);
        int value = 0;
        for (char c : digits) {
            const int d = hexDigit(c);
            if (d < 0)
                throw EConvertError(QStringLiteral("'$%1' is not a valid integer value")
                                        .arg(QString::fromLatin1(digits)));
            value = value * 16 + d;
        }
        out.append(char(value));
    }
    return out;
}

QByteArray EncryptAESString(const QByteArray& Value, const QByteArray& Key)
{
    TMemoryStream source(Value);
    TMemoryStream dest;
    const qint32 length = qToLittleEndian(qint32(Value.size()));
    dest.WriteBuffer(&length, 4);
    EncryptStreamECB(source, 0, stringKey(Key), dest);
    return BytesToHex(dest.Bytes());
}

QByteArray DecryptAESString(const QByteArray& Value, const QByteArray& Key)
{
    TMemoryStream source(HexToBytes(Value));
    // The length field takes 8 digits; 7 would also give 4 bytes through the lone last digit.
    if (Value.size() < 8) throw EReadError(QStringLiteral("Stream read error"));
    qint32 storedLength;
    source.ReadBuffer(&storedLength, 4);
    TMemoryStream dest;
    // A count of 0 would mean "the whole stream" to the stream routine, length bytes included;
    // a cipher text of the length alone is the empty plain text.
    const int64_t rest = source.Size() - source.Position();
    if (rest > 0) DecryptStreamECB(source, int32_t(rest), stringKey(Key), dest);
    return dest.Bytes();
}
