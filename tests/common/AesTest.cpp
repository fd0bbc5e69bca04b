// AES-128 against the FIPS-197 examples, the ECB stream routines and the string cipher's text form.
#include <gtest/gtest.h>

#include <QtEndian>

#include "RtlExceptions.h"
#include "RtlStreams.h"
#include "uAES.h"
#include "uElAES.h"

namespace {

// Tests the cipher in layers, so that a failure points at its level. Single blocks and key
// schedules are held against published vectors; the stream tests then use EncryptBlock as their
// reference and so check counting, zero fill and error handling; the string tests compare whole
// hex texts with fixed results. hexArray turns the hex literals into the fixed-size arrays these
// calls take and reports a literal of the wrong length. Error tests put ADD_FAILURE right after
// the call, so a missing exception fails the test, and an exception of another type fails it by
// escaping.
template <size_t N>
std::array<uint8_t, N> hexArray(const char* hex)
{
    const QByteArray b = QByteArray::fromHex(hex);
    std::array<uint8_t, N> a{};
    EXPECT_EQ(b.size(), qsizetype(N));
    std::copy_n(b.constData(), N, a.begin());
    return a;
}

// Copies the 16 bytes, so a temporary block may be passed; the tests compare the copy as hex for
// readable failures.
QByteArray bytesOf(const TAESBuffer& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), 16); }

// Texts are lower-case hex, as toHex writes them. The expanded key has 44 words, four for each of
// 11 round keys, so w4 is the first derived word and w43 the last.
struct BlockVector {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
    uint32_t w4, w43;   // round key words from the key expansion example
};

// Appendix B (cipher example) and C.1 (AES-128) of FIPS-197.
const BlockVector kBlockVectors[] = {
    {"appendixB", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32", 0xa0fafe17, 0xb6630ca6},
    {"appendixC1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a", 0xd6aa74fd, 0x4d2b30c5},
};

TEST(AesBlock, FipsVectorsEncryptAndDecrypt)
{
    for (const auto& v : kBlockVectors) {
        // Names the table row in each failure message, since every row runs through the same
        // lines.
        SCOPED_TRACE(v.name);
        const auto key = hexArray<16>(v.key);
        const auto enc = ExpandEncryptionKey(key);
        // The schedule opens with the key itself, read as big-endian words: a key starting 2b 7e
        // 15 16 gives 0x2b7e1516.
        EXPECT_EQ(enc[0], qFromBigEndian<uint32_t>(key.data()));
        EXPECT_EQ(enc[4], v.w4);
        EXPECT_EQ(enc[43], v.w43);
        const auto cipher = EncryptBlock(hexArray<16>(v.plain), enc);
        EXPECT_EQ(bytesOf(cipher).toHex(), QByteArray(v.cipher));
        // Decrypts the published cipher text, not the one computed above, so an encryption fault
        // cannot hide or cause a failure here.
        const auto plain = DecryptBlock(hexArray<16>(v.cipher), ExpandDecryptionKey(key));
        EXPECT_EQ(bytesOf(plain).toHex(), QByteArray(v.plain));
    }
}

TEST(AesBlock, DecryptionScheduleIsTheEquivalentInverseCipher)
{
    // Outer round keys stay as they are; the inner ones carry InvMixColumns and so differ.
    const auto key = hexArray<16>(kBlockVectors[0].key);
    const auto enc = ExpandEncryptionKey(key);
    const auto dec = ExpandDecryptionKey(key);
    // Words 0 to 3 and 40 to 43 form the outer round keys; the first and last word of each is
    // sampled.
    for (int i : {0, 3, 40, 43}) EXPECT_EQ(dec[i], enc[i]) << i;
    // Holds for this key but not for all keys: InvMixColumns leaves some words unchanged, for
    // instance one made of four equal bytes. Another key here may need a different check.
    for (int i = 4; i < 40; ++i) EXPECT_NE(dec[i], enc[i]) << i;
}

// A stream that transfers at most a budget of bytes in all, to provoke short reads and writes.
class ShortStream : public TMemoryStream {
public:
    // The base stream holds the real bytes and size, so only the transfers fall short. With a read
    // budget of 20, two reads of 16 bytes yield 16 and then 4, and later reads yield 0.
    ShortStream(QByteArray bytes, int64_t readBudget, int64_t writeBudget)
        : TMemoryStream(std::move(bytes)), readBudget_(readBudget), writeBudget_(writeBudget) {}
    int64_t Read(void* buffer, int64_t count) override
    {
        const int64_t n = TMemoryStream::Read(buffer, std::min(count, readBudget_));
        // Charges what was really moved, which may be less than asked for at the end of the data.
        readBudget_ -= n;
        return n;
    }
    int64_t Write(const void* buffer, int64_t count) override
    {
        const int64_t n = TMemoryStream::Write(buffer, std::min(count, writeBudget_));
        writeBudget_ -= n;
        return n;
    }
private:
    int64_t readBudget_, writeBudget_;
};

// Repeats the alphabet. As 26 is no multiple of 16, neighbouring blocks differ, and a block that
// is swapped or taken twice shows up in the result.
QByteArray sample(int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i) b.append(char('A' + i % 26));
    return b;
}

// The ECB reference: every block is encrypted by itself, with no link to the one before. A short
// last part would be filled with zeros by the cleared block.
QByteArray encryptBlocks(const QByteArray& plain, const TAESExpandedKey128& key)
{
    QByteArray out;
    for (qsizetype i = 0; i < plain.size(); i += 16) {
        TAESBuffer block{};
        const QByteArray part = plain.mid(i, 16);
        std::copy(part.begin(), part.end(), block.begin());
        out += bytesOf(EncryptBlock(block, key));
    }
    return out;
}

TEST(AesStream, CountRulesAndZeroFill)
{
    const auto key = hexArray<16>(kBlockVectors[1].key);
    const auto enc = ExpandEncryptionKey(key);
    const QByteArray data = sample(40);
    // From 40 bytes the rows take 40, 20, 10 and 32 bytes, which become 48, 32, 16 and 32 after
    // zero fill. The first row starts at 25 so that a missing rewind would shorten the result.
    struct Case {
        const char* name;
        int64_t startPos;
        int32_t count;
        QByteArray expectedPlain;   // what is encrypted, before zero fill
    } cases[] = {
        {"count 0 rewinds and takes all", 25, 0, data},
        {"count from the position", 4, 20, data.mid(4, 20)},
        {"count clamped to what is left", 30, 100, data.mid(30)},
        {"whole blocks only", 8, 32, data.mid(8, 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream src(data);
        src.SetPosition(c.startPos);
        TMemoryStream dst;
        EncryptStreamECB(src, c.count, key, dst);
        QByteArray padded = c.expectedPlain;
        // The outer remainder keeps whole blocks unfilled: 40 bytes need 8 zeros, while 32 bytes
        // give 16 % 16, which is 0.
        padded.append(QByteArray((16 - padded.size() % 16) % 16, '\0'));
        EXPECT_EQ(dst.Bytes(), encryptBlocks(padded, enc));

        // Decryption gives the zero-filled plain text back, through either key overload.
        for (bool expanded : {false, true}) {
            // A new stream for each overload, because the first pass has read the other one to its
            // end.
            TMemoryStream cipher(dst.Bytes());
            TMemoryStream back;
            if (expanded)
                DecryptStreamECB(cipher, 0, ExpandDecryptionKey(key), back);
            else
                DecryptStreamECB(cipher, 0, key, back);
            EXPECT_EQ(back.Bytes(), padded);
        }
    }
}

TEST(AesStream, DecryptRejectsPartialBlocksBeforeReading)
{
    const auto key = hexArray<16>(kBlockVectors[1].key);
    // Count 0 means the whole stream, here 33 bytes, one more than two blocks. 20 and 15 are asked
    // of 48 bytes, so the count itself is at fault and not a lack of data.
    for (int32_t count : {0, 20, 15}) {
        TMemoryStream src(sample(count == 0 ? 33 : 48));
        src.SetPosition(count == 0 ? 7 : 0);
        const int64_t before = src.Position();
        TMemoryStream dst;
        try {
            DecryptStreamECB(src, count, key, dst);
            ADD_FAILURE() << "no error for count " << count;
        } catch (const EAESError& e) {
            EXPECT_EQ(e.Message(), "Invalid buffer size for decryption");
        }
        EXPECT_EQ(dst.Size(), 0);
        // Count 0 rewinds the source, so its position is compared only for the other counts.
        if (count != 0) {
            EXPECT_EQ(src.Position(), before);
        }
    }
}

TEST(AesStream, ShortReadsAndWritesRaiseStreamErrors)
{
    const auto key = hexArray<16>(kBlockVectors[1].key);
    // Each row lets one budget run out and leaves the other ample. In the tail row 18 of 20 bytes
    // can be read, so the first block is complete and the last 4 bytes are not; a write budget of
    // 24 covers one block and half of the next.
    struct Case {
        const char* name;
        bool decrypt;
        int32_t size;
        int64_t readBudget, writeBudget;
        const char* message;
    } cases[] = {
        {"encrypt whole block read", false, 32, 20, 64, "Stream read error"},
        {"encrypt tail read", false, 20, 18, 64, "Stream read error"},
        {"encrypt write", false, 32, 64, 24, "Stream write error"},
        {"decrypt read", true, 32, 20, 64, "Stream read error"},
        {"decrypt write", true, 32, 64, 24, "Stream write error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The decrypt rows use the same letters as input. They are no real cipher text, which does
        // not matter, as only the transfers are tested.
        ShortStream src(sample(c.size), c.readBudget, 1 << 20);
        ShortStream dst({}, 1 << 20, c.writeBudget);
        try {
            if (c.decrypt)
                DecryptStreamECB(src, c.size, key, dst);
            else
                EncryptStreamECB(src, c.size, key, dst);
            ADD_FAILURE() << "no error";
        } catch (const EStreamError& e) {
            // The message tells a read failure from a write failure, since one handler takes both.
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

// Expected cipher texts computed with an independent AES implementation (openssl enc
// -aes-128-ecb -nopad) over the zero-filled plain text, behind the little-endian length.
const QByteArray kKey = "0123456789ABCDEF";

TEST(AesString, TextForm)
{
    // The text opens with the length as eight hex digits, low byte first, so 17 is 11000000. The
    // 16 and 17 byte rows share their first block because ECB encrypts equal blocks alike. The row
    // with a longer key gives the same text as kKey: bytes after the sixteenth have no effect.
    struct Case {
        QByteArray plain;
        QByteArray key;
        QByteArray cipher;
    } cases[] = {
        {"", kKey, "00000000"},
        {"abc", kKey, "0300000058E6250FB71A1DDC21A07145D13CFF91"},
        {"abcdefghijklmnop", kKey, "10000000B4F487A200158388E17EC6BBCC231D65"},
        {"abcdefghijklmnopq", kKey,
         "11000000B4F487A200158388E17EC6BBCC231D65E9A79508011EC1946F165456DEA3900B"},
        {"abc", kKey + "trailing", "0300000058E6250FB71A1DDC21A07145D13CFF91"},
        {"abc", "0123456789", "03000000B81A55DAFB639CC06744F38A5CEA1F77"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain.toStdString() + " / " + c.key.toStdString());
        const QByteArray cipher = EncryptAESString(c.plain, c.key);
        EXPECT_EQ(cipher, c.cipher);
        // Eight digits of length plus 32 for each block begun: 0 bytes give 8, 16 give 40 and 17
        // give 72.
        EXPECT_EQ(cipher.size(), 8 + 32 * ((c.plain.size() + 15) / 16));
        // Decryption keeps the zeros that filled the last block.
        QByteArray padded = c.plain;
        padded.append(QByteArray((16 - padded.size() % 16) % 16, '\0'));
        EXPECT_EQ(DecryptAESString(c.cipher, c.key), padded);
        // Hex digits are accepted in either case, although encryption writes capitals.
        EXPECT_EQ(DecryptAESString(c.cipher.toLower(), c.key), padded);
    }
}

// The field claims 255 bytes where a single block follows, and the answer is still that block's 16
// bytes.
TEST(AesString, StoredLengthIsSkippedNotApplied)
{
    // A length field that disagrees with the blocks changes nothing.
    EXPECT_EQ(DecryptAESString("FF00000058E6250FB71A1DDC21A07145D13CFF91", kKey),
              QByteArray("abc") + QByteArray(13, '\0'));
}

TEST(AesString, MalformedCipherTexts)
{
    // The kind names the exception class expected, and each handler checks it, so a right message
    // from the wrong class still fails. The last two texts have 38 and 41 digits, which are 19 and
    // 21 bytes; less the 4 length bytes that leaves 15 and 17, neither a whole block.
    struct Case {
        QByteArray text;
        const char* kind;
        QString message;
    } cases[] = {
        {"0300000058E6250FB71A1DDC21A07145D13CFFZ1", "convert", "'$Z1' is not a valid integer value"},
        {"03 00000", "convert", "'$ 0' is not a valid integer value"},
        {"", "read", "Stream read error"},
        {"0300000", "read", "Stream read error"},
        {"0300000058E6250FB71A1DDC21A07145D13CFF", "aes", "Invalid buffer size for decryption"},
        {"0300000058E6250FB71A1DDC21A07145D13CFF915", "aes", "Invalid buffer size for decryption"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        try {
            DecryptAESString(c.text, kKey);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_STREQ(c.kind, "convert");
            EXPECT_EQ(e.Message(), c.message);
        } catch (const EReadError& e) {
            EXPECT_STREQ(c.kind, "read");
            EXPECT_EQ(e.Message(), c.message);
        } catch (const EAESError& e) {
            EXPECT_STREQ(c.kind, "aes");
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(AesString, HexConversions)
{
    // The explicit length is needed because the first byte is zero and would otherwise end the
    // literal.
    EXPECT_EQ(BytesToHex(QByteArray("\x00\x0f\xa0\xff", 4)), "000FA0FF");
    EXPECT_EQ(HexToBytes("000fA0Ff"), QByteArray("\x00\x0f\xa0\xff", 4));
    // A digit left alone at the end is one byte of its own.
    EXPECT_EQ(HexToBytes("41B"), QByteArray("\x41\x0b", 2));
}

}  // namespace
