// Password scrambling, session-id text, the field-value crypto library and the key-value store
// stand-ins of the settings object.
#include "CryptoLibrary.h"
#include "RtlFormat.h"
#include "RtlStrings.h"
#include "uGeneralFunctions.h"

namespace {

// The scramble key is built from a 14-digit seed cut into groups of 2, 2, 4, 2, 2 and 2 digits
// and two small constants; it is never stored whole.
constexpr char kScrambleSeed[] = "27183146925063";
constexpr int kScrambleAdd1 = 7;
constexpr int kScrambleAdd2 = 13;

QString fourDigits(int v)
{
    return QStringLiteral("%1").arg(v, 4, 10, QLatin1Char('0'));
}

// The key: first group + constant 1, first two groups + constant 2, first group times the
// four-digit group, the last three groups as they stand, then the length of all that as four
// digits.
QString BuildScrambleKey()
{
    const QString seed = QString::fromLatin1(kScrambleSeed);
    const int g1 = seed.mid(0, 2).toInt();
    const int g2 = seed.mid(2, 2).toInt();
    const int g3 = seed.mid(4, 4).toInt();
    const QString body = QString::number(g1 + kScrambleAdd1) + QString::number(g1 + g2 + kScrambleAdd2)
                         + QString::number(g1 * g3) + seed.mid(8, 6);
    return body + fourDigits(int(body.length()));
}

// The key body filled with "0" characters up to n characters.
QString keyBodyFor(QString body, int n)
{
    if (body.length() < n) body += QString(n - body.length(), u'0');
    return body;
}

}  // namespace

QString TGeneralFunctions::EncryptPwd(const QString& pwd)
{
    const QString key = BuildScrambleKey();
    const QString body = keyBodyFor(key.left(key.length() - 4), int(pwd.length()));
    QString groups;
    for (int i = 0; i < pwd.length(); ++i) {
        const int code = (pwd[i].unicode() + body[i].unicode()) % 65536;
        // A five-digit group would shift every later group and could not be read back.
        if (code > 9999)
            throw Exception(QStringLiteral("The password holds a character that cannot be stored in scrambled form"));
        groups += fourDigits(code);
    }
    return fourDigits(int(pwd.length())) + groups + key;
}

QString TGeneralFunctions::GetPassword(const QString& PwdStr)
{
    if (PwdStr.isEmpty()) return QString();
    const int n = StrToInt(Copy(PwdStr, 1, 4));
    const QString groups = Copy(PwdStr, 5, 4 * n);
    QString rest = Copy(PwdStr, 5 + 4 * n, PwdStr.length());
    rest = Copy(rest, 1, rest.length() - 4);
    return Get_Password(rest, groups);
}

QString TGeneralFunctions::Get_Password(const QString& dtid, const QString& mid)
{
    QList<int> codes;
    for (int i = 1; i <= mid.length(); i += 4)
        codes.append(StrToInt(Copy(mid, i, 4)));
    const QString body = keyBodyFor(dtid, int(codes.size()));
    QString result;
    for (int j = 0; j < codes.size(); ++j)
        result += QChar(char16_t(((codes[j] - body[j].unicode()) % 65536 + 65536) % 65536));
    return result;
}

QString TGeneralFunctions::EncryptString(TDateTime datetime)
{
    const QString text = DateTimeToStr(datetime);
    QString shifted;
    for (QChar c : text)
        if (c.unicode() != 255) shifted += QChar(char16_t(c.unicode() + 1));
    shifted.replace(u':', u'N');
    shifted.replace(u';', u'S');
    shifted.replace(u'!', u'Y');
    return shifted;
}

QString TGeneralFunctions::EncryptPassword(const QString& Org_Md5_pwd, const QString& Access_code)
{
    return Org_Md5_pwd;
}

// ---- field-value crypto library ----

void TGeneralFunctions::LoadCryptoLibrary() { CryptoLibrary::Load(); }

void TGeneralFunctions::UnloadCryptoLibrary() { CryptoLibrary::Unload(); }

void TGeneralFunctions::traceCryptoPassThrough()
{
    if (cryptoPassThroughTraced_) return;
    cryptoPassThroughTraced_ = true;
    if (DoDebug && DoDebug->Msg)
        DoDebug->Msg(QStringLiteral("Crypto library %1 is not bound: field values pass through unencrypted")
                         .arg(CryptoLibrary::FileName()));
}

QString TGeneralFunctions::EncryptFldValue(const QString& Value, const QString& dt)
{
    QString result;
    if (CryptoLibrary::Encrypt(Value, result)) return result;
    traceCryptoPassThrough();
    return Value;
}

QString TGeneralFunctions::DecryptFldValue(const QString& Value, const QString& dt)
{
    QString result;
    if (CryptoLibrary::Decrypt(Value, result)) return result;
    traceCryptoPassThrough();
    return Value;
}

// ---- key-value store ----

namespace {
const char kNoKeyValueStore[] = "Key-value store is not available";
}

void TGeneralFunctions::SetValuesToRedis(const QString& KeyName, const QString& KeyValue, const QString& HostName,
                                         const QString& pwd, int timeout)
{
    redis_errmsg = QString::fromLatin1(kNoKeyValueStore);
}

QString TGeneralFunctions::GetValuesFromRedis(const QString& KeyName, const QString& Hostname, const QString& pwd)
{
    redis_errmsg = QString::fromLatin1(kNoKeyValueStore);
    return QString();
}

void TGeneralFunctions::DeleteKeyFromRedis(const QString& KeyName, const QString& Hostname, const QString& pwd)
{
    redis_errmsg = QString::fromLatin1(kNoKeyValueStore);
}

int TGeneralFunctions::GetRedisKeyCount(const QString& KeyName, const QString& Hostname, const QString& pwd)
{
    redis_errmsg = QString::fromLatin1(kNoKeyValueStore);
    return 0;
}
