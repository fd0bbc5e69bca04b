/*
 * Checks the conversion between Unicode text and single-byte text: one pair of functions fixed to
 * windows-1252, another that follows a process-wide code page, and a decoder that picks the
 * encoding from the bytes. The tests that set the code page create a guard first, so the setting
 * they found is back when they end. The first test uses only the fixed pair and needs no guard.
 */
#include "AnsiCodec.h"

#include <gtest/gtest.h>

namespace {

// Restores the process-wide code page whatever a test sets.
struct CodePageGuard {
    // Read when the guard is created, so the guard has to come before the first SetAnsiCodePage.
    // The destructor also runs when a failed ASSERT leaves the test early.
    QString saved = AnsiCodePage();
    ~CodePageGuard() { SetAnsiCodePage(saved); }
};

QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b.append(char(v));
    return b;
}

TEST(AnsiCodec, Cp1252HighRangeMapsBothWays) {
    // Every byte of 0x80..0x9F that windows-1252 defines, with its character.
    const QByteArray bytes = bytesOf({0x80, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8E,
                                      0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9E, 0x9F});
    const QString chars = QStringLiteral("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ");
    ASSERT_EQ(chars.size(), bytes.size());
    EXPECT_EQ(FromCp1252(bytes), chars);
    EXPECT_EQ(ToCp1252(chars), bytes);

    // Every byte value survives a round trip, the five undefined ones included.
    QByteArray all;
    // The five undefined bytes are 0x81, 0x8D, 0x8F, 0x90 and 0x9D. The round trip shows that they
    // come back, not which characters they become.
    for (int i = 0; i < 256; ++i) all.append(char(i));
    EXPECT_EQ(ToCp1252(FromCp1252(all)), all);
    EXPECT_EQ(FromCp1252(QByteArray("caf\xE9")), QStringLiteral("café"));
}

TEST(AnsiCodec, UnmappableCharactersBecomeQuestionMarks) {
    const struct { QString text; QByteArray cp1252; } cases[] = {
        {QStringLiteral("a中b"), "a?b"},
        {QStringLiteral("Ā€"), "?\x80"},
        {QStringLiteral("x😀"), "x??"},   // one mark per UTF-16 unit
    };
    CodePageGuard guard;
    // ToAnsi can match the cp1252 column only with this page set; ToCp1252 does not depend on it.
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("windows-1252")));
    for (const auto& c : cases) {
        EXPECT_EQ(ToCp1252(c.text), c.cp1252) << c.text.toStdString();
        EXPECT_EQ(ToAnsi(c.text), c.cp1252) << c.text.toStdString();
    }
}

TEST(AnsiCodec, OtherCodePagesAndUnknownNames) {
    CodePageGuard guard;
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("windows-1251")));
    // The euro sign is 0x88 here but 0x80 in windows-1252, and é has no place in windows-1251,
    // hence the question mark.
    EXPECT_EQ(ToAnsi(QStringLiteral("Жé€")), QByteArray("\xC6?\x88"));
    EXPECT_EQ(FromAnsi(QByteArray("\xC6\x88")), QStringLiteral("Ж€"));
    // The fixed code page ignores the setting.
    EXPECT_EQ(ToCp1252(QStringLiteral("é")), QByteArray("\xE9"));

    EXPECT_FALSE(SetAnsiCodePage(QStringLiteral("no-such-code-page")));
    EXPECT_FALSE(SetAnsiCodePage(QString()));
    // Neither refused name may disturb the page set before.
    EXPECT_EQ(AnsiCodePage(), QStringLiteral("windows-1251"));

    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("CP1252")));
    EXPECT_EQ(AnsiCodePage(), QStringLiteral("windows-1252"));
    EXPECT_EQ(FromAnsi(QByteArray("\x80")), QStringLiteral("€"));
}

TEST(AnsiCodec, DecodeTextBytesPicksTheEncoding) {
    CodePageGuard guard;
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("windows-1252")));
    // The order of choice: a byte order mark decides first, then valid UTF-8, and what remains is
    // read in the set code page. The UTF-16 samples give their length, 10, because they contain
    // zero bytes. The "e" is a separate literal because it would otherwise be read as part of the
    // hex escape before it.
    const struct { QByteArray bytes; QString text; } cases[] = {
        {QByteArray("\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e"), QStringLiteral("Grüße")},
        {QByteArray("\xFF\xFEG\0r\0\xFC\0\xAC\x20", 10), QStringLiteral("Grü€")},
        {QByteArray("\xFE\xFF\0G\0r\0\xFC\x20\xAC", 10), QStringLiteral("Grü€")},
        {QByteArray("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"), QStringLiteral("Grüße €")},
        {QByteArray("Gr\xFC\xDF" "e \x80"), QStringLiteral("Grüße €")},
        {QByteArray("ok \xC3"), QStringLiteral("ok Ã")},   // a cut UTF-8 sequence is not UTF-8
        {QByteArray("plain"), QStringLiteral("plain")},
        {QByteArray(), QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeTextBytes(c.bytes), c.text) << c.bytes.toHex().toStdString();
}

}  // namespace
