/*
 * Binds each libcurl function of the table by its exported name and runs libcurl's global set-up,
 * so callers get a table ready for use.
 */
#include "CurlLibrary.h"

#include "LoadedLibrary.h"

const CurlLibrary& curlLibrary()
{
    return LoadedLibrary::table<CurlLibrary>(RIVLET_LIBCURL, [](const LoadedLibrary& lib, CurlLibrary& t) {
        lib.bind(t.easy_init, "curl_easy_init");
        lib.bind(t.easy_cleanup, "curl_easy_cleanup");
        lib.bind(t.easy_setopt, "curl_easy_setopt");
        lib.bind(t.easy_perform, "curl_easy_perform");
        lib.bind(t.easy_getinfo, "curl_easy_getinfo");
        lib.bind(t.easy_strerror, "curl_easy_strerror");
        lib.bind(t.slist_append, "curl_slist_append");
        lib.bind(t.slist_free_all, "curl_slist_free_all");
        lib.bind(t.mime_init, "curl_mime_init");
        lib.bind(t.mime_free, "curl_mime_free");
        lib.bind(t.mime_addpart, "curl_mime_addpart");
        lib.bind(t.mime_data, "curl_mime_data");
        lib.bind(t.mime_type, "curl_mime_type");
        lib.bind(t.mime_filename, "curl_mime_filename");
        lib.bind(t.mime_encoder, "curl_mime_encoder");
        // A local rather than a table member, since it is called once, here: the global set-up has
        // to be done before a caller makes its first handle.
        decltype(&curl_global_init) globalInit = nullptr;
        lib.bind(globalInit, "curl_global_init");
        globalInit(CURL_GLOBAL_DEFAULT);
    });
}
