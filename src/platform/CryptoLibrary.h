// The field-value crypto library: a shared library "libMvrEncryptData.so" in the program's folder
// with the entries Encrypt and Decrypt. Each takes a null-terminated UTF-16 text and returns a
// null-terminated 8-bit text in the ANSI code page whose memory stays the library's. One binding
// serves the whole process.
#pragma once
#include <QString>

namespace CryptoLibrary {

// "libMvrEncryptData.so".
QString FileName();
// The folder the library is loaded from: the running program's folder unless one was set.
QString Folder();
// Sets the folder (tests stand a temporary folder in for the program's); empty restores the
// program's folder.
void SetFolder(const QString& folder);

// Loads the library and binds both entries. Raises Exception "Error: <file> not found!" when the
// library cannot be loaded, "Error: Encrypt function not found in <file>!" or "Error: Decrypt
// function not found in <file>!" when an entry is missing; the library and the entries found
// before the missing one stay bound.
void Load();
// Frees the library and clears both entries.
void Unload();

// The value passed through the bound entry; false (and result untouched) when it is not bound.
bool Encrypt(const QString& value, QString& result);
bool Decrypt(const QString& value, QString& result);

}  // namespace CryptoLibrary
