#include "uElAES.h"

#include <algorithm>

namespace {

// ---- tables, computed at compile time from the field arithmetic of GF(2^8) ----

constexpr uint8_t xtime(uint8_t b) { return uint8_t((b << 1) ^ ((b & 0x80) ? 0x1B : 0x00)); }

constexpr uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t rotl8(uint8_t b, int n) { return uint8_t((b << n) | (b >> (8 - n))); }
constexpr uint32_t rotr32(uint32_t w, int n) { return (w >> n) | (w << (32 - n)); }

struct SBoxes {
    std::array<uint8_t, 256> fwd{};
    std::array<uint8_t, 256> inv{};
};

// The S-box: the multiplicative inverse followed by the affine map of the cipher. p walks the
// field's non-zero elements as powers of 3, q the matching powers of 3's inverse.
constexpr SBoxes makeSBoxes()
{
    SBoxes s;
    uint8_t p = 1, q = 1;
    do {
        p = uint8_t(p ^ xtime(p));
        q ^= uint8_t(q << 1);
        q ^= uint8_t(q << 2);
        q ^= uint8_t(q << 4);
        if (q & 0x80) q ^= 0x09;
        const uint8_t x = uint8_t(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63);
        s.fwd[p] = x;
    } while (p != 1);
    s.fwd[0] = 0x63;
    for (int i = 0; i < 256; ++i) s.inv[s.fwd[i]] = uint8_t(i);
    return s;
}

constexpr SBoxes kBoxes = makeSBoxes();
constexpr const std::array<uint8_t, 256>& kSBox = kBoxes.fwd;
constexpr const std::array<uint8_t, 256>& kInvSBox = kBoxes.inv;

constexpr uint32_t word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return (uint32_t(b0) << 24) | (uint32_t(b1) << 16) | (uint32_t(b2) << 8) | uint32_t(b3);
}

using Table = std::array<std::array<uint32_t, 256>, 4>;

// Round tables: SubBytes and MixColumns of one state byte as a column word, and its rotations.
constexpr Table makeEncTables()
{
    Table t{};
    for (int i = 0; i < 256; ++i) {
        const uint8_t s = kSBox[i];
        t[0][i] = word(gmul(s, 2), s, s, gmul(s, 3));
        for (int k = 1; k < 4; ++k) t[k][i] = rotr32(t[0][i], 8 * k);
    }
    return t;
}

// Inverse SubBytes followed by InvMixColumns, for the equivalent inverse cipher.
constexpr Table makeDecTables()
{
    Table t{};
    for (int i = 0; i < 256; ++i) {
        const uint8_t s = kInvSBox[i];
        t[0][i] = word(gmul(s, 14), gmul(s, 9), gmul(s, 13), gmul(s, 11));
        for (int k = 1; k < 4; ++k) t[k][i] = rotr32(t[0][i], 8 * k);
    }
    return t;
}

constexpr Table kTe = makeEncTables();
constexpr Table kTd = makeDecTables();

constexpr std::array<uint8_t, 10> kRcon = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

constexpr uint8_t byteOf(uint32_t w, int i) { return uint8_t(w >> (24 - 8 * i)); }

uint32_t subWord(uint32_t w)
{
    return word(kSBox[byteOf(w, 0)], kSBox[byteOf(w, 1)], kSBox[byteOf(w, 2)], kSBox[byteOf(w, 3)]);
}

uint32_t invMixColumn(uint32_t w)
{
    const uint8_t a0 = byteOf(w, 0), a1 = byteOf(w, 1), a2 = byteOf(w, 2), a3 = byteOf(w, 3);
    return word(gmul(a0, 14) ^ gmul(a1, 11) ^ gmul(a2, 13) ^ gmul(a3, 9),
                gmul(a0, 9) ^ gmul(a1, 14) ^ gmul(a2, 11) ^ gmul(a3, 13),
                gmul(a0, 13) ^ gmul(a1, 9) ^ gmul(a2, 14) ^ gmul(a3, 11),
                gmul(a0, 11) ^ gmul(a1, 13) ^ gmul(a2, 9) ^ gmul(a3, 14));
}

uint32_t loadWord(const TAESBuffer& b, int col)
{
    return word(b[4 * col], b[4 * col + 1], b[4 * col + 2], b[4 * col + 3]);
}

void storeWord(TAESBuffer& b, int col, uint32_t w)
{
    for (int i = 0; i < 4; ++i) b[4 * col + i] = byteOf(w, i);
}

int32_t effectiveCount(TStream& source, int32_t count)
{
    if (count == 0) {
        source.SetPosition(0);
        return int32_t(source.Size());
    }
    return int32_t(std::min<int64_t>(count, source.Size() - source.Position()));
}

}  // namespace

TAESExpandedKey128 ExpandEncryptionKey(const TAESKey128& key)
{
    TAESExpandedKey128 w{};
    for (int i = 0; i < 4; ++i) w[i] = word(key[4 * i], key[4 * i + 1], key[4 * i + 2], key[4 * i + 3]);
    for (int i = 4; i < 44; ++i) {
        uint32_t temp = w[i - 1];
        if (i % 4 == 0) temp = subWord((temp << 8) | (temp >> 24)) ^ (uint32_t(kRcon[i / 4 - 1]) << 24);
        w[i] = w[i - 4] ^ temp;
    }
    return w;
}

TAESExpandedKey128 ExpandDecryptionKey(const TAESKey128& key)
{
    TAESExpandedKey128 w = ExpandEncryptionKey(key);
    for (int i = 4; i < 40; ++i) w[i] = invMixColumn(w[i]);
    return w;
}

TAESBuffer EncryptBlock(const TAESBuffer& in, const TAESExpandedKey128& key)
{
    uint32_t s[4], t[4];
    for (int c = 0; c < 4; ++c) s[c] = loadWord(in, c) ^ key[c];
    for (int round = 1; round < 10; ++round) {
        for (int c = 0; c < 4; ++c)
            t[c] = kTe[0][byteOf(s[c], 0)] ^ kTe[1][byteOf(s[(c + 1) % 4], 1)] ^
                   kTe[2][byteOf(s[(c + 2) % 4], 2)] ^ kTe[3][byteOf(s[(c + 3) % 4], 3)] ^ key[4 * round + c];
        std::copy(t, t + 4, s);
    }
    TAESBuffer out;
    for (int c = 0; c < 4; ++c)
        storeWord(out, c,
                  word(kSBox[byteOf(s[c], 0)], kSBox[byteOf(s[(c + 1) % 4], 1)],
                       kSBox[byteOf(s[(c + 2) % 4], 2)], kSBox[byteOf(s[(c + 3) % 4], 3)]) ^ key[40 + c]);
    return out;
}

TAESBuffer DecryptBlock(const TAESBuffer& in, const TAESExpandedKey128& key)
{
    uint32_t s[4], t[4];
    for (int c = 0; c < 4; ++c) s[c] = loadWord(in, c) ^ key[40 + c];
    for (int round = 9; round >= 1; --round) {
        for (int c = 0; c < 4; ++c)
            t[c] = kTd[0][byteOf(s[c], 0)] ^ kTd[1][byteOf(s[(c + 3) % 4], 1)] ^
                   kTd[2][byteOf(s[(c + 2) % 4], 2)] ^ kTd[3][byteOf(s[(c + 1) % 4], 3)] ^ key[4 * round + c];
        std::copy(t, t + 4, s);
    }
    TAESBuffer out;
    for (int c = 0; c < 4; ++c)
        storeWord(out, c,
                  word(kInvSBox[byteOf(s[c], 0)], kInvSBox[byteOf(s[(c + 3) % 4], 1)],
                       kInvSBox[byteOf(s[(c + 2) % 4], 2)], kInvSBox[byteOf(s[(c + 1) % 4], 3)]) ^ key[c]);
    return out;
}

void EncryptStreamECB(TStream& source, int32_t count, const TAESKey128& key, TStream& dest)
{
    EncryptStreamECB(source, count, ExpandEncryptionKey(key), dest);
}

void EncryptStreamECB(TStream& source, int32_t count, const TAESExpandedKey128& key, TStream& dest)
{
    count = effectiveCount(source, count);
    TAESBuffer block;
    while (count >= 16) {
        source.ReadBuffer(block.data(), 16);
        block = EncryptBlock(block, key);
        dest.WriteBuffer(block.data(), 16);
        count -= 16;
    }
    if (count > 0) {
        block.fill(0);
        source.ReadBuffer(block.data(), count);
        block = EncryptBlock(block, key);
        dest.WriteBuffer(block.data(), 16);
    }
}

void DecryptStreamECB(TStream& source, int32_t count, const TAESKey128& key, TStream& dest)
{
    DecryptStreamECB(source, count, ExpandDecryptionKey(key), dest);
}

void DecryptStreamECB(TStream& source, int32_t count, const TAESExpandedKey128& key, TStream& dest)
{
    count = effectiveCount(source, count);
    if (count % 16 != 0) throw EAESError(QStringLiteral("Invalid buffer size for decryption"));
    TAESBuffer block;
    while (count >= 16) {
        source.ReadBuffer(block.data(), 16);
        block = DecryptBlock(block, key);
        dest.WriteBuffer(block.data(), 16);
        count -= 16;
    }
}
