/* A stand-in for the field-value crypto library: Encrypt returns "enc:" followed by the text
   reversed, Decrypt undoes that. Characters above code 255 become '?' in the 8-bit result. The
   returned text lives in a buffer of the library, as the real library keeps its memory.
   STUB_WITHOUT_ENCRYPT / STUB_WITHOUT_DECRYPT leave an entry out. */
#include <stddef.h>
#include <string.h>

static char buffer[4096];

static size_t length16(const unsigned short* s)
{
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

static char narrow(unsigned short c)
{
    return c < 256 ? (char)c : '?';
}

#ifndef STUB_WITHOUT_ENCRYPT
const char* Encrypt(const unsigned short* s)
{
    size_t n = length16(s), i;
    if (n + 5 > sizeof buffer) return NULL;
    memcpy(buffer, "enc:", 4);
    for (i = 0; i < n; ++i) buffer[4 + i] = narrow(s[n - 1 - i]);
    buffer[4 + n] = '\0';
    return buffer;
}
#endif

#ifndef STUB_WITHOUT_DECRYPT
const char* Decrypt(const unsigned short* s)
{
    size_t n = length16(s), i;
    if (n < 4 || n + 1 > sizeof buffer) return NULL;
    for (i = 0; i < n - 4; ++i) buffer[i] = narrow(s[n - 1 - i]);
    buffer[n - 4] = '\0';
    return buffer;
}
#endif
