// The string cipher: a 4-byte little-endian length of the plain text, then the text in AES-128
// ECB blocks (the last one zero-filled), all written as upper-case hexadecimal text.
#pragma once
#include <QByteArray>

// Two upper-case hexadecimal digits per byte, most significant digit first.
QByteArray BytesToHex(const QByteArray& bytes);
// One byte per pair of hexadecimal digits (either case); a single digit left at the end is one
// byte of its own. A pair that is not hexadecimal raises EConvertError naming it.
QByteArray HexToBytes(const QByteArray& hex);

// Key: the first 16 bytes of the key string, taken as they are; a shorter one is zero-filled.
QByteArray EncryptAESString(const QByteArray& Value, const QByteArray& Key);
// The stored length is skipped, not applied: the zero bytes that filled the last block stay in
// the result. Raises EConvertError for text that is not hexadecimal, EReadError for fewer than
// 4 bytes and EAESError when the rest is not a whole number of blocks.
QByteArray DecryptAESString(const QByteArray& Value, const QByteArray& Key);
