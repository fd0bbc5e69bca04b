// A shared library opened on first use (dlopen) instead of being linked into the program.
//
// Every library linked into the program is loaded and relocated at each start, also by runs that
// never call it: a one-page report would pay for HTTP, mail, spreadsheet, barcode and PDF-rewrite
// libraries and the dozens of libraries they pull in. Their users bind the few entries they call
// into a table of typed function pointers, once per process, through this class; a library or an
// entry that is missing fails with a message that names the library, never with a crash or a
// silently empty result.
#pragma once
#include "RtlExceptions.h"

// The library cannot be opened, or lacks an entry its user needs.
RIVLET_DECLARE_EXCEPTION(ELibraryLoadError, Exception)

class LoadedLibrary {
public:
    // Opens the library by its file name ("libcurl.so.4", looked up the way the dynamic linker
    // looks up a linked library). Raises ELibraryLoadError "Cannot load the library <file>:
    // <reason>" when it cannot be opened. The library stays loaded for the rest of the process:
    // the entries bound from it are kept in process-wide tables.
    explicit LoadedLibrary(const char* fileName);

    // Sets entry to the library's function name. Raises ELibraryLoadError "The library <file>
    // has no function <name>" when the library does not export it.
    template <class Fn>
    void bind(Fn& entry, const char* name) const
    {
        entry = reinterpret_cast<Fn>(symbol(name));
    }

    // The process-wide table of entries Api of the library fileName, bound by bindAll at the first
    // call (one library per table type). A failure raises ELibraryLoadError and leaves the table
    // unset, so the next call tries again.
    template <class Api>
    static const Api& table(const char* fileName, void (*bindAll)(const LoadedLibrary&, Api&))
    {
        static const Api api = [fileName, bindAll] {
            const LoadedLibrary lib(fileName);
            Api entries;
            bindAll(lib, entries);
            return entries;
        }();
        return api;
    }

private:
    void* symbol(const char* name) const;

    QString fileName_;
    void* handle_;
};
