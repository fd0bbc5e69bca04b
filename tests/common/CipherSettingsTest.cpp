// The settings object's string cipher: its key, the ANSI code page and the trimming of DecryptStr.
#include <gtest/gtest.h>

#include "RtlExceptions.h"
#include "TestSupport.h"
#include "uGeneralFunctions.h"

namespace {

// The settings object's cipher takes its key from the local setting `aeskey`, else the built-in
// key "5A3F9C0E71B24D86..." (expected texts from openssl with the key bytes "5A3F9C0E71B24D86").
TEST(AesSettings, KeyFromSettingOrBuiltIn)
{
    testsupport::TempDir dir;
    const struct {
        const char* name;
        const char* settings;   // mvprops.xml, or nullptr for no local settings at all
        QString plain;
        QString cipher;
        QString decrypted;
    } cases[] = {
        {"no settings", nullptr, "abc", "030000008BC96796F39327E22CC21D10437EE819", "abc"},
        {"empty setting", "<root><aeskey/></root>", "abc", "030000008BC96796F39327E22CC21D10437EE819", "abc"},
        {"key from the setting", "<root><aeskey>0123456789ABCDEF</aeskey></root>", "abc",
         "0300000058E6250FB71A1DDC21A07145D13CFF91", "abc"},
        // windows-1252 bytes 20 78 20 E9 20 80 20; the blanks around the value are trimmed away.
        {"ANSI bytes, trimmed", nullptr, QStringLiteral(" x \u00e9 \u20ac "),
         "07000000774F1F6A07F0833853BBA70D66DA122B", QStringLiteral("x \u00e9 \u20ac")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGeneralFunctions gf;
        if (c.settings) {
            dir.write("mvprops.xml", c.settings);
            gf.LoadLocalSettings(dir.file("mvprops.xml"));
        }
        EXPECT_EQ(gf.EncryptStr(c.plain), c.cipher);
        EXPECT_EQ(gf.DecryptStr(c.cipher), c.decrypted);
        EXPECT_EQ(gf.DecryptStr(c.cipher.toLower()), c.decrypted);
    }
}

TEST(AesSettings, DecryptStrRaisesOnTextThatIsNoCipherText)
{
    TGeneralFunctions gf;
    EXPECT_THROW(gf.DecryptStr("03000000XY"), EConvertError);
    EXPECT_THROW(gf.DecryptStr("030000"), EReadError);
    EXPECT_THROW(gf.DecryptStr("030000008BC96796"), EAESError);
}

}  // namespace
