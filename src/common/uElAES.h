// AES-128 block cipher (10 rounds) with its encryption and equivalent-inverse decryption key
// schedules, and the ECB stream routines that zero-fill a short last block.
#pragma once
#include <array>
#include <cstdint>

#include "RtlExceptions.h"
#include "RtlStreams.h"

using TAESBuffer = std::array<uint8_t, 16>;
using TAESKey128 = std::array<uint8_t, 16>;
// The key and its 10 round keys as 44 big-endian 32-bit words (column words of the state).
using TAESExpandedKey128 = std::array<uint32_t, 44>;

TAESExpandedKey128 ExpandEncryptionKey(const TAESKey128& key);
// The encryption schedule with InvMixColumns applied to round keys 1 to 9.
TAESExpandedKey128 ExpandDecryptionKey(const TAESKey128& key);

TAESBuffer EncryptBlock(const TAESBuffer& in, const TAESExpandedKey128& key);
TAESBuffer DecryptBlock(const TAESBuffer& in, const TAESExpandedKey128& key);

// count 0: the source is rewound and taken whole; otherwise at most count bytes from the source's
// position. A short last block is zero-filled to 16 bytes before encryption. Short reads and
// writes raise EReadError "Stream read error" / EWriteError "Stream write error".
void EncryptStreamECB(TStream& source, int32_t count, const TAESKey128& key, TStream& dest);
void EncryptStreamECB(TStream& source, int32_t count, const TAESExpandedKey128& key, TStream& dest);
// The count is taken as above; one that is not a multiple of 16 raises EAESError
// "Invalid buffer size for decryption" before anything is read.
void DecryptStreamECB(TStream& source, int32_t count, const TAESKey128& key, TStream& dest);
void DecryptStreamECB(TStream& source, int32_t count, const TAESExpandedKey128& key, TStream& dest);
