// libcurl, opened on first use (see LoadedLibrary.h): the HTTP, SOAP and mail clients call it
// through this table, so a run that sends nothing never loads libcurl and its TLS, SSH, LDAP and
// Kerberos libraries.
#pragma once
#include <curl/curl.h>

struct CurlLibrary {
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_mime_init) mime_init = nullptr;
    decltype(&curl_mime_free) mime_free = nullptr;
    decltype(&curl_mime_addpart) mime_addpart = nullptr;
    decltype(&curl_mime_data) mime_data = nullptr;
    decltype(&curl_mime_type) mime_type = nullptr;
    decltype(&curl_mime_filename) mime_filename = nullptr;
    decltype(&curl_mime_encoder) mime_encoder = nullptr;
};

// The bound table, with curl_global_init done once. Raises ELibraryLoadError (naming the library)
// when libcurl cannot be loaded; a later call tries again.
const CurlLibrary& curlLibrary();
