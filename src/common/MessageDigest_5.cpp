/*
 * Turns a stream of bytes into a 16-byte digest while holding back no more than one unfinished
 * 64-byte block. Update fills that block and hands full ones to Transform, which mixes them into
 * the four state words. Final sends the padding and the message length through the same Update,
 * then writes the state out. The bit count serves twice: it is hashed at the end, and its low part
 * tells how full the buffer is. Since finishing changes the state, a second finishing call without
 * Init would hash the first one's padding too.
 */
#include "MessageDigest_5.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The padding of Final: 0x80, then zero bytes.
constexpr std::array<uint8_t, 64> kPadding = [] {
    std::array<uint8_t, 64> p{};
    p[0] = 0x80;
    return p;
}();

// F takes the bits of y where x is 1 and those of z where x is 0; G chooses in the same way with z
// as the selector.
constexpr uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
constexpr uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
constexpr uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
constexpr uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }
// Valid for n from 1 to 31, since a shift by 32 would be undefined; the steps use 4 to 23.
constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One step: a = b + ((a + f(b, c, d) + x + t) <<< s).
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t)
{
    a = b + rotl(a + Fn(b, c, d) + x + t, s);
}

void addBytes(TMD5& md5, const uint8_t* input, uint32_t len)
{
    // fromRawData wraps the bytes without copying them, which is enough because Update has
    // finished reading them when it returns.
    md5.Update(QByteArray::fromRawData(reinterpret_cast<const char*>(input), qsizetype(len)), len);
}

}  // namespace

TMD5::TMD5()
{
    Init();
}

void TMD5::Init()
{
    FContextCount = {0, 0};
    FContextState = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    FContextBuffer = QByteArray(64, '\0');
}

// With 60 bytes buffered and 100 added, 4 bytes complete the buffer, one block of 64 is
// transformed straight from the input, and the last 32 are stored for the next call.
void TMD5::Update(const QByteArray& Input, uint32_t Len)
{
    Len = uint32_t(std::min<qsizetype>(Len, Input.size()));
    const auto* input = reinterpret_cast<const uint8_t*>(Input.constData());
    // The count is in bits, so shifting by 3 gives bytes, and the mask leaves the position inside
    // the 64-byte block. It must be read before the count is raised.
    uint32_t index = (FContextCount[0] >> 3) & 0x3F;
    FContextCount[0] += Len << 3;
    // A sum smaller than what was added means the low word wrapped, so one is carried into the
    // high word.
    if (FContextCount[0] < (Len << 3)) ++FContextCount[1];
    // These are the three bits that Len << 3 pushes out: a Len of 0x20000000 adds 0 to the low
    // word and 1 to the high word.
    FContextCount[1] += Len >> 29;
    const uint32_t partLen = 64 - index;
    uint32_t i = 0;
    auto* buffer = reinterpret_cast<uint8_t*>(FContextBuffer.data());
    if (Len >= partLen) {
        std::memcpy(buffer + index, input, partLen);
        Transform(buffer, 0);
        for (i = partLen; i + 63 < Len; i += 64) Transform(input, i);
        index = 0;
    }
    std::memcpy(buffer + index, input + i, Len - i);
}

void TMD5::Update(const QString& Input)
{
    const QByteArray bytes = Input.toUtf8();
    if (!bytes.isEmpty()) Update(bytes, uint32_t(bytes.size()));
}

QByteArray TMD5::Final()
{
    QByteArray bits;
    // The length is saved before padding, because the padding goes through Update and raises the
    // count.
    Encode(bits, FContextCount, 8);
    const uint32_t index = (FContextCount[0] >> 3) & 0x3F;
    // Padding stops at byte 56 of a block, leaving 8 for the length. With 3 bytes buffered it adds
    // 53; with 60 it adds 60 and runs into a further block. At least one byte is added, and at
    // most 64, when index is 56, which is the whole of kPadding.
    addBytes(*this, kPadding.data(), index < 56 ? 56 - index : 120 - index);
    Update(bits, 8);
    QByteArray digest;
    Encode(digest, FContextState, 16);
    return digest;
}

QString TMD5::AsString()
{
    return QString::fromLatin1(Final().toHex().toUpper());
}

QString TMD5::AsGUID()
{
    const QString hex = AsString();
    return QLatin1Char('{') + hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') +
           hex.mid(12, 4) + QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12) +
           QLatin1Char('}');
}

// Reads 64 bytes from block + shift, so the caller must make sure they are there. Each step
// changes one working word, and the roles rotate so that four steps change all four.
void TMD5::Transform(const uint8_t* block, uint32_t shift)
{
    ArrayOfLWord x;
    Decode(x, block, 64, shift);
    uint32_t a = FContextState[0], b = FContextState[1], c = FContextState[2], d = FContextState[3];

    // The four rounds use all 16 words in different orders: in sequence here, then 5 apart from
    // x[1], 3 apart from x[5] and 7 apart from x[0], modulo 16.
    step<F>(a, b, c, d, x[0], 7, 0xd76aa478);   step<F>(d, a, b, c, x[1], 12, 0xe8c7b756);
    step<F>(c, d, a, b, x[2], 17, 0x242070db);  step<F>(b, c, d, a, x[3], 22, 0xc1bdceee);
    step<F>(a, b, c, d, x[4], 7, 0xf57c0faf);   step<F>(d, a, b, c, x[5], 12, 0x4787c62a);
    step<F>(c, d, a, b, x[6], 17, 0xa8304613);  step<F>(b, c, d, a, x[7], 22, 0xfd469501);
    step<F>(a, b, c, d, x[8], 7, 0x698098d8);   step<F>(d, a, b, c, x[9], 12, 0x8b44f7af);
    step<F>(c, d, a, b, x[10], 17, 0xffff5bb1); step<F>(b, c, d, a, x[11], 22, 0x895cd7be);
    step<F>(a, b, c, d, x[12], 7, 0x6b901122);  step<F>(d, a, b, c, x[13], 12, 0xfd987193);
    step<F>(c, d, a, b, x[14], 17, 0xa679438e); step<F>(b, c, d, a, x[15], 22, 0x49b40821);

    step<G>(a, b, c, d, x[1], 5, 0xf61e2562);   step<G>(d, a, b, c, x[6], 9, 0xc040b340);
    step<G>(c, d, a, b, x[11], 14, 0x265e5a51); step<G>(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    step<G>(a, b, c, d, x[5], 5, 0xd62f105d);   step<G>(d, a, b, c, x[10], 9, 0x02441453);
    step<G>(c, d, a, b, x[15], 14, 0xd8a1e681); step<G>(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    step<G>(a, b, c, d, x[9], 5, 0x21e1cde6);   step<G>(d, a, b, c, x[14], 9, 0xc33707d6);
    step<G>(c, d, a, b, x[3], 14, 0xf4d50d87);  step<G>(b, c, d, a, x[8], 20, 0x455a14ed);
    step<G>(a, b, c, d, x[13], 5, 0xa9e3e905);  step<G>(d, a, b, c, x[2], 9, 0xfcefa3f8);
    step<G>(c, d, a, b, x[7], 14, 0x676f02d9);  step<G>(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    step<H>(a, b, c, d, x[5], 4, 0xfffa3942);   step<H>(d, a, b, c, x[8], 11, 0x8771f681);
    step<H>(c, d, a, b, x[11], 16, 0x6d9d6122); step<H>(b, c, d, a, x[14], 23, 0xfde5380c);
    step<H>(a, b, c, d, x[1], 4, 0xa4beea44);   step<H>(d, a, b, c, x[4], 11, 0x4bdecfa9);
    step<H>(c, d, a, b, x[7], 16, 0xf6bb4b60);  step<H>(b, c, d, a, x[10], 23, 0xbebfbc70);
    step<H>(a, b, c, d, x[13], 4, 0x289b7ec6);  step<H>(d, a, b, c, x[0], 11, 0xeaa127fa);
    step<H>(c, d, a, b, x[3], 16, 0xd4ef3085);  step<H>(b, c, d, a, x[6], 23, 0x04881d05);
    step<H>(a, b, c, d, x[9], 4, 0xd9d4d039);   step<H>(d, a, b, c, x[12], 11, 0xe6db99e5);
    step<H>(c, d, a, b, x[15], 16, 0x1fa27cf8); step<H>(b, c, d, a, x[2], 23, 0xc4ac5665);

    step<I>(a, b, c, d, x[0], 6, 0xf4292244);   step<I>(d, a, b, c, x[7], 10, 0x432aff97);
    step<I>(c, d, a, b, x[14], 15, 0xab9423a7); step<I>(b, c, d, a, x[5], 21, 0xfc93a039);
    step<I>(a, b, c, d, x[12], 6, 0x655b59c3);  step<I>(d, a, b, c, x[3], 10, 0x8f0ccc92);
    step<I>(c, d, a, b, x[10], 15, 0xffeff47d); step<I>(b, c, d, a, x[1], 21, 0x85845dd1);
    step<I>(a, b, c, d, x[8], 6, 0x6fa87e4f);   step<I>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    step<I>(c, d, a, b, x[6], 15, 0xa3014314);  step<I>(b, c, d, a, x[13], 21, 0x4e0811a1);
    step<I>(a, b, c, d, x[4], 6, 0xf7537e82);   step<I>(d, a, b, c, x[11], 10, 0xbd3af235);
    step<I>(c, d, a, b, x[2], 15, 0x2ad7d2bb);  step<I>(b, c, d, a, x[9], 21, 0xeb86d391);

    // The working words are added to the old state rather than replacing it, so each block's
    // result builds on the blocks before it.
    FContextState[0] += a;
    FContextState[1] += b;
    FContextState[2] += c;
    FContextState[3] += d;
}

void TMD5::Decode(ArrayOfLWord& Dst, const uint8_t* Src, uint32_t Len, uint32_t shift)
{
    // There are always 16 words, so Len must be a multiple of 4 and at most 64.
    Dst.assign(16, 0);
    for (uint32_t i = 0, j = shift; j < shift + Len; ++i, j += 4)
        Dst[i] = uint32_t(Src[j]) | (uint32_t(Src[j + 1]) << 8) | (uint32_t(Src[j + 2]) << 16) |
                 (uint32_t(Src[j + 3]) << 24);
}

// Writes the low byte of each word first on any machine: 0x67452301 becomes 01 23 45 67. Src must
// hold at least Len / 4 words.
void TMD5::Encode(QByteArray& Dst, const ArrayOfLWord& Src, uint32_t Len)
{
    Dst = QByteArray(qsizetype(Len), '\0');
    for (uint32_t i = 0, j = 0; j < Len; ++i, j += 4)
        for (int k = 0; k < 4; ++k) Dst[j + k] = char((Src[i] >> (8 * k)) & 0xFF);
}

std::shared_ptr<IMD5> NewMD5()
{
    return std::make_shared<TMD5>();
}
