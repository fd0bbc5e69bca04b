// Binding of the field-value crypto library through dlopen/dlsym.
#include "CryptoLibrary.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include "AnsiCodec.h"
#include "RtlExceptions.h"

namespace {

using CryptoEntry = const char* (*)(const char16_t*);

// Both entries point into the library behind handle, so they must be cleared or looked up again
// whenever that handle is closed or replaced.
struct Binding {
    void* handle = nullptr;
    CryptoEntry encrypt = nullptr;
    CryptoEntry decrypt = nullptr;
    QString folder;   // empty: the program's folder
};

Binding& binding()
{
    static Binding b;
    return b;
}

QString programFolder()
{
    // The real file of the running program, links resolved.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

// A missing name comes back as null, which Load turns into an exception and run into false.
CryptoEntry lookUp(void* handle, const char* name)
{
    return reinterpret_cast<CryptoEntry>(dlsym(handle, name));
}

bool run(CryptoEntry entry, const QString& value, QString& result)
{
    if (!entry) return false;
    const char* out = entry(reinterpret_cast<const char16_t*>(value.utf16()));
    // QByteArray copies the text up to its null, so the library's memory is neither kept nor freed
    // here. A null return gives an empty result but still counts as success.
    result = out ? FromAnsi(QByteArray(out)) : QString();
    return true;
}

}  // namespace

namespace CryptoLibrary {

QString FileName() { return QStringLiteral("libMvrEncryptData.so"); }

QString Folder()
{
    const QString& f = binding().folder;
    return f.isEmpty() ? programFolder() : f;
}

void SetFolder(const QString& folder) { binding().folder = folder; }

void Load()
{
    Binding& b = binding();
    const QString path = Folder() + u'/' + FileName();
    // Opened before the old handle is closed, so a failure leaves the earlier binding working.
    // Loading the same file again takes its reference count from 1 to 2, and the dlclose below
    // brings it back to 1.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw Exception(QStringLiteral("Error: %1 not found!").arg(FileName()));
    // The new handle replaces the old one; the entries are looked up again in the new library.
    if (b.handle) dlclose(b.handle);
    b.handle = handle;
    // Cleared before the lookups, so a throw over Encrypt cannot leave decrypt pointing into the
    // old library.
    b.encrypt = nullptr;
    b.decrypt = nullptr;
    b.encrypt = lookUp(handle, "Encrypt");
    if (!b.encrypt)
        throw Exception(QStringLiteral("Error: Encrypt function not found in %1!").arg(FileName()));
    b.decrypt = lookUp(handle, "Decrypt");
    if (!b.decrypt)
        throw Exception(QStringLiteral("Error: Decrypt function not found in %1!").arg(FileName()));
}

void Unload()
{
    Binding& b = binding();
    if (b.handle) dlclose(b.handle);
    // The null handle makes a repeated Unload harmless.
    b.handle = nullptr;
    b.encrypt = nullptr;
    b.decrypt = nullptr;
}

bool Encrypt(const QString& value, QString& result) { return run(binding().encrypt, value, result); }
bool Decrypt(const QString& value, QString& result) { return run(binding().decrypt, value, result); }

}  // namespace CryptoLibrary
