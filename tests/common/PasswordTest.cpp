// Scrambled database passwords, session-id text and the field-value crypto library.
#include <gtest/gtest.h>

#include <QFile>

#include "CryptoLibrary.h"
#include "RtlFormat.h"
#include "TestSupport.h"
#include "uGeneralFunctions.h"

using testsupport::TempDir;

namespace {

// Reads a scrambled text back by its layout: length, groups, key body, body length.
struct ScrambledParts {
    // The count in the first four digits: characters of the password, and so the number of
    // four-digit groups after it.
    int length = 0;
    QList<int> groups;
    QString keyBody;
    // The length as written in the last four digits, kept apart from the real length of keyBody so
    // that a test can compare the two.
    int keyBodyLength = 0;
};

// Takes "0002" "0160" "0157" "123" "0003" apart into length 2, groups 160 and 157, key body "123"
// and body length 3. It checks nothing, and toInt turns unreadable digits into 0, so callers first
// make sure that the text is all digits.
ScrambledParts splitScrambled(const QString& text)
{
    ScrambledParts p;
    p.length = text.left(4).toInt();
    for (int i = 0; i < p.length; ++i) p.groups.append(text.mid(4 + 4 * i, 4).toInt());
    const QString key = text.mid(4 + 4 * p.length);
    p.keyBody = key.left(key.length() - 4);
    p.keyBodyLength = key.right(4).toInt();
    return p;
}

// Accepts just the ASCII digits, where QChar::isDigit would take digits of other scripts too. An
// empty text passes.
bool allDigits(const QString& s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

}  // namespace

// Checks the scrambled text against its layout and then by restoring it, so that an error made
// alike in both directions would still show up.
TEST(PasswordScrambling, TextHoldsLengthGroupsAndKeyAndRestores)
{
    const QString longer = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ");
    // 9942 fits under any key digit: the highest, "9" with code 57, brings it to 9999, the largest
    // value four digits can hold.
    const QString passwords[] = {
        QString(), QStringLiteral("a"), QStringLiteral("qzv"), QStringLiteral("Secret#1 x"),
        QStringLiteral("Caf\u00e9\u20ac"), longer, QString(QChar(char16_t(9942))) + QStringLiteral("z"),
        QString(QChar(char16_t(0xFFFF))),   // the sum wraps round below 65536 and fits
    };
    // Filled from the first password and compared with the rest: the key must not change from one
    // password to the next.
    QString commonKey;
    for (const QString& pwd : passwords) {
        SCOPED_TRACE(pwd.toStdString());
        const QString text = TGeneralFunctions::EncryptPwd(pwd);
        ASSERT_TRUE(allDigits(text)) << text.toStdString();
        const ScrambledParts p = splitScrambled(text);
        EXPECT_EQ(p.length, pwd.length());
        EXPECT_EQ(p.keyBodyLength, p.keyBody.length());
        ASSERT_FALSE(p.keyBody.isEmpty());
        // Each group is the character's code plus the key body's character there ("0" beyond it),
        // modulo 65536.
        for (int i = 0; i < pwd.length(); ++i) {
            // Past the end of the key body the character "0", code 48, stands in, so a password
            // may be longer than the key.
            const int keyCode = i < p.keyBody.length() ? p.keyBody[i].unicode() : u'0';
            EXPECT_EQ(p.groups[i], (pwd[i].unicode() + keyCode) % 65536) << "place " << i;
        }
        const QString key = text.mid(4 + 4 * int(pwd.length()));
        if (commonKey.isEmpty()) commonKey = key;
        EXPECT_EQ(key, commonKey);
        EXPECT_EQ(TGeneralFunctions::GetPassword(text), pwd);
    }
    // The key body is shorter than the long password, so its tail used the "0" filling.
    EXPECT_LT(splitScrambled(TGeneralFunctions::EncryptPwd(longer)).keyBody.length(), longer.length());
    EXPECT_EQ(TGeneralFunctions::GetPassword(QString()), QString());
}

// With key body "123", "o" (111) plus "1" (49) gives 0160 and "k" (107) plus "2" (50) gives 0157.
// With body "1", "a" gives 97 + 49 = 146, then "b" and "c" get the filling 48 and give 146 and
// 147. A length of 0 restores an empty text whatever the key.
TEST(PasswordScrambling, RestoresTextsScrambledWithAnyKey)
{
    // Hand-built from the layout: "ok" under the key body "123"; "abc" under the body "1",
    // filled with "0" characters for the second and third place.
    const struct { const char* text; const char* password; } cases[] = {
        {"0002" "0160" "0157" "123" "0003", "ok"},
        {"0003" "0146" "0146" "0147" "1" "0001", "abc"},
        {"0000" "98765" "0005", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TGeneralFunctions::GetPassword(QString::fromLatin1(c.text)), QString::fromLatin1(c.password))
            << c.text;
    }
    // Takes the key body and the groups directly, without the length fields. The third group lies
    // beyond the key "12": 146 - 48 = 98, which is "b".
    EXPECT_EQ(TGeneralFunctions::Get_Password(QStringLiteral("12"), QStringLiteral("016001570146")),
              QStringLiteral("okb"));
}

TEST(PasswordScrambling, RefusesWhatCannotBeRestoredOrRead)
{
    // A group above 9999 would not fit its four digits.
    for (char16_t code : {char16_t(9958), char16_t(9999), char16_t(0x4E2D), char16_t(0xFF00)}) {
        // The lowest code here, 9958, already gives 10006 with the smallest key digit, "0", so
        // each of these fails under any key.
        const QString pwd = QStringLiteral("ab") + QChar(code);
        try {
            TGeneralFunctions::EncryptPwd(pwd);
            ADD_FAILURE() << "no error for code " << int(code);
        } catch (const EConvertError&) {
            ADD_FAILURE() << "wrong error class";
        } catch (const Exception& e) {
            // The error text must not give away the password it refused.
            EXPECT_FALSE(e.Message().contains(pwd));
        }
    }
    // The unreadable part is in turn the length, a group, and a length with a decimal point.
    for (const char* text : {"abcd0160", "0002016x0157" "1230003", "1.50"})
        EXPECT_THROW(TGeneralFunctions::GetPassword(QString::fromLatin1(text)), EConvertError) << text;
    EXPECT_THROW(TGeneralFunctions::Get_Password(QStringLiteral("1"), QStringLiteral("01a0")), EConvertError);
}

// Each character of the date text moves up by one code, then three results are replaced: ":" by
// "N", ";" by "S" and "!" by "Y". So "19:05" becomes "2N", "S", "16", and the blank between date
// and time becomes "Y".
TEST(SessionIdText, ShiftsTheDateTimeTextAndReplacesSeparators)
{
    TFormatSettings slashes;
    slashes.DateSeparator = u'/';
    slashes.TimeSeparator = u':';
    // In format strings "/" and ":" stand for the separators set above. That is why the dots
    // settings yield "2024.03.09" from "yyyy/mm/dd".
    slashes.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    slashes.LongTimeFormat = QStringLiteral("hh:nn:ss");
    TFormatSettings dots = slashes;
    dots.DateSeparator = u'.';
    dots.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    TFormatSettings code255 = slashes;
    code255.DateSeparator = QChar(char16_t(255));

    const TDateTime evening = EncodeDateTime(2024, 3, 9, 19, 5, 7, 0);
    const TDateTime midnight = EncodeDate(1999, 12, 31);
    const struct { const TFormatSettings* fs; TDateTime dt; const char* expected; } cases[] = {
        // "09/03/2024 19:05:07"
        {&slashes, evening, "1N01403135Y2NS16S18"},
        // "31/12/1999": no time at midnight
        {&slashes, midnight, "4202302NNN"},
        // "2024.03.09 19:05:07": "." shifts to "/"
        {&dots, evening, "3135/14/1NY2NS16S18"},
        // "09\xff03\xff" "2024 19:05:07": the separator of code 255 is dropped
        {&code255, evening, "1N143135Y2NS16S18"},
    };
    for (const auto& c : cases) {
        // The conversion reads the global format settings, so each row needs its own in force
        // before the call.
        ScopedFormatSettings scope(*c.fs);
        const QString id = TGeneralFunctions::EncryptString(c.dt);
        EXPECT_EQ(id, QString::fromLatin1(c.expected));
        EXPECT_FALSE(id.contains(u':') || id.contains(u';') || id.contains(u'!'));
    }
}

TEST(SessionIdText, PasswordHookAndKeyValueStoreStandIns)
{
    TGeneralFunctions gf;
    EXPECT_EQ(TGeneralFunctions::EncryptPassword(QStringLiteral("5F9706BFAF87B74CDA08AE7B830DC6D0"),
                                                 QStringLiteral("code")),
              QStringLiteral("5F9706BFAF87B74CDA08AE7B830DC6D0"));
    EXPECT_EQ(gf.GetValuesFromRedis(QStringLiteral("k"), QStringLiteral("host"), QStringLiteral("p")), QString());
    EXPECT_FALSE(gf.redis_errmsg.isEmpty());
    // Cleared so that the next check can only be met by a message from SetValuesToRedis.
    gf.redis_errmsg.clear();
    gf.SetValuesToRedis(QStringLiteral("k"), QStringLiteral("v"), QStringLiteral("host"), QStringLiteral("p"), 5);
    EXPECT_FALSE(gf.redis_errmsg.isEmpty());
    EXPECT_EQ(gf.GetRedisKeyCount(QStringLiteral("k*"), QStringLiteral("host"), QStringLiteral("p")), 0);
}

// ---- field-value crypto library ----

namespace {

// Stands a temporary folder in for the program's folder and unbinds the library afterwards.
class CryptoLibraryTest : public ::testing::Test {
protected:
    TempDir folder;
    // The bound library is shared by the whole process, so a binding left from elsewhere is
    // dropped before the folder is redirected.
    void SetUp() override
    {
        CryptoLibrary::Unload();
        CryptoLibrary::SetFolder(folder.path());
    }
    // Runs while the temporary folder still exists, as members are destroyed after TearDown; later
    // tests then find no binding into a deleted folder.
    void TearDown() override
    {
        CryptoLibrary::Unload();
        CryptoLibrary::SetFolder(QString());
    }
    // Puts a library built for the tests under the name the loader looks for. QFile::copy does not
    // overwrite, so an older one must go first.
    void install(const char* builtLibrary)
    {
        const QString target = folder.file(CryptoLibrary::FileName());
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(builtLibrary), target));
    }
    // Returns a fixed text when loading succeeds, so a missing error shows up as a readable
    // mismatch.
    static QString loadError()
    {
        try {
            TGeneralFunctions::LoadCryptoLibrary();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QStringLiteral("(no error)");
    }
};

}  // namespace

TEST_F(CryptoLibraryTest, PassesValuesThroughTheLibraryEntries)
{
    TGeneralFunctions gf;
    const QString value = QStringLiteral("Caf\u00e9 12");
    EXPECT_EQ(gf.EncryptFldValue(value, QString()), value);   // not loaded yet

    install(CRYPTO_STUB);
    TGeneralFunctions::LoadCryptoLibrary();
    // The test library reverses the text and puts "enc:" before it, which makes a call that
    // reached it easy to tell from the pass-through. The second argument leaves the result
    // unchanged.
    const QString encrypted = gf.EncryptFldValue(value, QStringLiteral("ignored"));
    EXPECT_EQ(encrypted, QStringLiteral("enc:21 \u00e9faC"));   // 8-bit result read in the ANSI code page
    EXPECT_EQ(gf.DecryptFldValue(encrypted, QString()), value);
    EXPECT_EQ(gf.EncryptFldValue(QString(), QString()), QStringLiteral("enc:"));
    EXPECT_EQ(gf.DecryptFldValue(QStringLiteral("x"), QString()), QString());   // a null result

    // Loading again rebinds; unloading returns to the pass-through.
    TGeneralFunctions::LoadCryptoLibrary();
    EXPECT_EQ(gf.EncryptFldValue(QStringLiteral("ab"), QString()), QStringLiteral("enc:ba"));
    TGeneralFunctions::UnloadCryptoLibrary();
    EXPECT_EQ(gf.EncryptFldValue(QStringLiteral("ab"), QString()), QStringLiteral("ab"));
    EXPECT_EQ(gf.DecryptFldValue(QStringLiteral("enc:ba"), QString()), QStringLiteral("enc:ba"));
}

// Goes through the failures in the order in which loading meets them: no file, no encrypt entry,
// no decrypt entry. Since encrypt is looked up first, a library without it binds neither entry.
TEST_F(CryptoLibraryTest, LoadErrorsNameTheMissingPiece)
{
    TGeneralFunctions gf;
    EXPECT_EQ(loadError(), QStringLiteral("Error: libMvrEncryptData.so not found!"));

    install(CRYPTO_STUB_NO_ENCRYPT);
    EXPECT_EQ(loadError(), QStringLiteral("Error: Encrypt function not found in libMvrEncryptData.so!"));
    EXPECT_EQ(gf.EncryptFldValue(QStringLiteral("ab"), QString()), QStringLiteral("ab"));
    EXPECT_EQ(gf.DecryptFldValue(QStringLiteral("enc:ba"), QString()), QStringLiteral("enc:ba"));

    // Starts the next load with nothing bound, so the checks below show only what the second
    // library provides.
    CryptoLibrary::Unload();
    install(CRYPTO_STUB_NO_DECRYPT);
    EXPECT_EQ(loadError(), QStringLiteral("Error: Decrypt function not found in libMvrEncryptData.so!"));
    // The entry found before the missing one stays bound.
    EXPECT_EQ(gf.EncryptFldValue(QStringLiteral("ab"), QString()), QStringLiteral("enc:ba"));
    EXPECT_EQ(gf.DecryptFldValue(QStringLiteral("enc:ba"), QString()), QStringLiteral("enc:ba"));
}

// Three values go through unencrypted on one object, yet the notice may appear once. Neither the
// plain nor the scrambled password may reach the trace file.
TEST_F(CryptoLibraryTest, PassThroughIsTracedOnceAndSecretsNever)
{
    TempDir traceDir;
    TGeneralFunctions gf;
    gf.DoDebug->filename = traceDir.file("tracemsg.txt");
    gf.DoDebug->SwitchTracing(true);

    const QString secret = QStringLiteral("TopSecret42");
    const QString scrambled = TGeneralFunctions::EncryptPwd(secret);
    EXPECT_EQ(TGeneralFunctions::GetPassword(scrambled), secret);
    EXPECT_EQ(gf.EncryptFldValue(secret, QString()), secret);
    EXPECT_EQ(gf.DecryptFldValue(secret, QString()), secret);
    EXPECT_EQ(gf.EncryptFldValue(scrambled, QString()), scrambled);

    const QString trace = QString::fromLatin1(traceDir.read("tracemsg.txt"));
    EXPECT_EQ(trace.count(QStringLiteral("pass through unencrypted")), 1) << trace.toStdString();
    EXPECT_FALSE(trace.contains(secret));
    EXPECT_FALSE(trace.contains(scrambled));

    TGeneralFunctions other;   // a new session traces it again
    other.DoDebug->filename = traceDir.file("other.txt");
    other.DoDebug->SwitchTracing(true);
    // The notice also comes from decrypting, so whichever direction is used first on an object
    // triggers it.
    other.DecryptFldValue(secret, QString());
    EXPECT_TRUE(QString::fromLatin1(traceDir.read("other.txt")).contains(QStringLiteral("pass through unencrypted")));
}
