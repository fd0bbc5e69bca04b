#include "LoadedLibrary.h"

#include <dlfcn.h>

LoadedLibrary::LoadedLibrary(const char* fileName) : fileName_(QString::fromLocal8Bit(fileName))
{
    handle_ = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        throw ELibraryLoadError(QStringLiteral("Cannot load the library %1: %2")
                                    .arg(fileName_,
                                         reason ? QString::fromLocal8Bit(reason) : QStringLiteral("not found")));
    }
}

void* LoadedLibrary::symbol(const char* name) const
{
    void* entry = dlsym(handle_, name);
    if (!entry)
        throw ELibraryLoadError(QStringLiteral("The library %1 has no function %2")
                                    .arg(fileName_, QString::fromLatin1(name)));
    return entry;
}
