// Helpers shared by the fuzz targets: the input as bytes or text, a check that stops the run
// with a message (libFuzzer keeps the input that did it), and the Qt application some code needs.
#pragma once
#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The input as text; bytes that are no UTF-8 become replacement characters, as a file read as
// UTF-8 would give them.
inline QString textOf(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Stops the run: a property the code promises does not hold for this input.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what)
{
    if (!ok) fail(what);
}

// One QCoreApplication for the whole run, for code that asks the application for its settings.
inline void startApplication()
{
    static int argc = 1;
    static char name[] = "rivlet-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

}  // namespace fuzz
