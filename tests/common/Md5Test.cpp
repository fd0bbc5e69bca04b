// MD5 against RFC 1321's test suite and at the padding boundaries, its renderings and state rules.
#include <gtest/gtest.h>

#include "MessageDigest_5.h"

namespace {

QString hashOf(const QByteArray& message)
{
    auto md5 = NewMD5();
    md5->Update(message, uint32_t(message.size()));
    return md5->AsString();
}

// n bytes cycling through a-z, A-Z, 0-9.
QByteArray cycling(int n)
{
    const QByteArray alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray b;
    for (int i = 0; i < n; ++i) b.append(alphabet[i % alphabet.size()]);
    return b;
}

TEST(Md5, Rfc1321TestSuite)
{
    const struct {
        QByteArray message;
        const char* digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(hashOf(c.message), c.digest);
        // The text overload hashes the same bytes.
        auto md5 = NewMD5();
        md5->Update(QString::fromLatin1(c.message));
        EXPECT_EQ(md5->AsString(), c.digest);
    }
}

TEST(Md5, PaddingBoundaries)
{
    // Expected digests from md5sum over the same cycling messages.
    const struct {
        int length;
        const char* digest;
    } cases[] = {
        {0, "D41D8CD98F00B204E9800998ECF8427E"},  {55, "3D373B8CD6FD069D313CDC3F38A18963"},
        {56, "D43E61E9B5F8C9D22C4DC5DB6E6DF775"}, {63, "E282F09171BF9F80FFF6C8163AE7EAC7"},
        {64, "C844E7E6F76809EDEE8C6BC64404C963"}, {65, "3C646F89FFFB25BF0274852D21493B0A"},
        {127, "03B0D4506BEAFBCA5B658122B2EAB93F"}, {128, "0650B8BD37FF294CCA0F48EC9B45EE91"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const QByteArray message = cycling(c.length);
        EXPECT_EQ(hashOf(message), c.digest);
        // Fed in uneven pieces, so that partial blocks are filled and completed across calls.
        for (int piece : {1, 7, 63, 64}) {
            auto md5 = NewMD5();
            for (int i = 0; i < message.size(); i += piece) {
                const QByteArray part = message.mid(i, piece);
                md5->Update(part, uint32_t(part.size()));
            }
            EXPECT_EQ(md5->AsString(), c.digest) << "pieces of " << piece;
        }
    }
}

TEST(Md5, UpdateTakesOnlyLenBytes)
{
    auto md5 = NewMD5();
    md5->Update(QByteArray("abcdef"), 3);
    EXPECT_EQ(md5->AsString(), "900150983CD24FB0D6963F7D28E17F72");
    // A length beyond the array is cut to what the array holds.
    md5 = NewMD5();
    md5->Update(QByteArray("abc"), 1000);
    EXPECT_EQ(md5->AsString(), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(Md5, TextIsHashedAsUtf8)
{
    auto md5 = NewMD5();
    md5->Update(QString(QChar(0xE9)));
    EXPECT_EQ(md5->AsString(), "66DDCD97CFDEABB2F6FB8A999B4BC76F");   // md5sum of bytes C3 A9
    md5 = NewMD5();
    md5->Update(QString());
    md5->Update(QStringLiteral("ab"));
    md5->Update(QString());
    md5->Update(QStringLiteral("c"));
    EXPECT_EQ(md5->AsString(), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(Md5, Renderings)
{
    auto md5 = NewMD5();
    md5->Update(QStringLiteral("abc"));
    const QByteArray digest = md5->Final();
    EXPECT_EQ(digest.toHex(), "900150983cd24fb0d6963f7d28e17f72");
    md5->Init();
    md5->Update(QStringLiteral("abc"));
    EXPECT_EQ(md5->AsGUID(), "{90015098-3CD2-4FB0-D696-3F7D28E17F72}");
    md5->Init();
    md5->Update(QStringLiteral("message digest"));
    EXPECT_EQ(md5->AsGUID(), "{F96B697D-7CB7-938D-525A-2F31AAF161D0}");
}

TEST(Md5, FinalLeavesThePaddedMessageAndInitStartsOver)
{
    auto md5 = NewMD5();
    md5->Update(QStringLiteral("abc"));
    const QByteArray first = md5->Final();
    // The context now holds "abc" with its padding and bit count: one 64-byte block. A second
    // Final digests that block as a message of its own.
    QByteArray block = QByteArray("abc") + char(0x80) + QByteArray(52, '\0');
    block += QByteArray("\x18\0\0\0\0\0\0\0", 8);
    ASSERT_EQ(block.size(), 64);
    EXPECT_EQ(md5->AsString(), hashOf(block));

    md5->Init();
    md5->Update(QStringLiteral("abc"));
    EXPECT_EQ(md5->Final(), first);
}

}  // namespace
