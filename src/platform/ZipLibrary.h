// libzip, opened on first use (see LoadedLibrary.h): the package writers and the workbook reader
// call it through this table, so a run that neither writes nor reads a zip package never loads it.
#pragma once
#include <zip.h>

struct ZipLibrary {
    decltype(&zip_close) close = nullptr;
    decltype(&zip_discard) discard = nullptr;
    decltype(&zip_error_code_system) error_code_system = nullptr;
    decltype(&zip_error_code_zip) error_code_zip = nullptr;
    decltype(&zip_error_fini) error_fini = nullptr;
    decltype(&zip_error_init) error_init = nullptr;
    decltype(&zip_error_init_with_code) error_init_with_code = nullptr;
    decltype(&zip_error_set) error_set = nullptr;
    decltype(&zip_error_strerror) error_strerror = nullptr;
    decltype(&zip_fclose) fclose = nullptr;
    decltype(&zip_file_add) file_add = nullptr;
    decltype(&zip_fopen) fopen = nullptr;
    decltype(&zip_fread) fread = nullptr;
    decltype(&zip_file_strerror) file_strerror = nullptr;
    decltype(&zip_get_error) get_error = nullptr;
    decltype(&zip_name_locate) name_locate = nullptr;
    decltype(&zip_open) open = nullptr;
    decltype(&zip_open_from_source) open_from_source = nullptr;
    decltype(&zip_register_cancel_callback_with_state) register_cancel_callback_with_state = nullptr;
    decltype(&zip_set_file_compression) set_file_compression = nullptr;
    decltype(&zip_source_buffer) source_buffer = nullptr;
    decltype(&zip_source_buffer_create) source_buffer_create = nullptr;
    decltype(&zip_source_close) source_close = nullptr;
    decltype(&zip_source_file) source_file = nullptr;
    decltype(&zip_source_free) source_free = nullptr;
    decltype(&zip_source_keep) source_keep = nullptr;
    decltype(&zip_source_open) source_open = nullptr;
    decltype(&zip_source_read) source_read = nullptr;
    decltype(&zip_source_seek) source_seek = nullptr;
    decltype(&zip_source_stat) source_stat = nullptr;
    decltype(&zip_source_tell) source_tell = nullptr;
    decltype(&zip_stat) stat = nullptr;
    decltype(&zip_stat_init) stat_init = nullptr;
};

// The bound table. Raises ELibraryLoadError (naming the library) when libzip cannot be loaded; a
// later call tries again.
const ZipLibrary& zipLibrary();
