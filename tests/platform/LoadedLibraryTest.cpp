// Libraries opened on first use: a missing library or function fails with a message that names
// it, and the tables of the HTTP and zip clients bind every entry of the installed libraries.
#include "LoadedLibrary.h"
#include "ZipLibrary.h"
#include "http/CurlLibrary.h"
#include <QFile>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ELibraryLoadError& e) {
        return e.Message();
    }
    return u"(no error)"_s;
}

bool mapped(const char* fileName) {
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(fileName);
}

TEST(LoadedLibraryTest, MissingLibrariesAndFunctionsFailNamingThem) {
    EXPECT_TRUE(failureOf([] { LoadedLibrary lib("librivlet-absent.so.3"); })
                    .startsWith(u"Cannot load the library librivlet-absent.so.3: "_s));
    const LoadedLibrary libc("libc.so.6");
    EXPECT_EQ(failureOf([&libc] {
                  void (*entry)() = nullptr;
                  libc.bind(entry, "rivlet_absent_function");
              }),
              u"The library libc.so.6 has no function rivlet_absent_function"_s);
    decltype(&std::strlen) length = nullptr;
    libc.bind(length, "strlen");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);
}

// The libraries are not linked: they come into the process at the first use of their table.
TEST(LoadedLibraryTest, ClientTablesLoadTheirLibrariesOnFirstUse) {
    EXPECT_FALSE(mapped("libcurl.so"));
    EXPECT_EQ(QString::fromUtf8(curlLibrary().easy_strerror(CURLE_OK)), u"No error"_s);
    EXPECT_TRUE(mapped("libcurl.so"));

    EXPECT_FALSE(mapped("libzip.so"));
    zip_error_t error;
    zipLibrary().error_init_with_code(&error, ZIP_ER_NOENT);
    EXPECT_EQ(QString::fromUtf8(zipLibrary().error_strerror(&error)), u"No such file"_s);
    zipLibrary().error_fini(&error);
    EXPECT_TRUE(mapped("libzip.so"));
}

}  // namespace
