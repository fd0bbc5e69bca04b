#include "ZipLibrary.h"

#include "LoadedLibrary.h"

const ZipLibrary& zipLibrary()
{
    return LoadedLibrary::table<ZipLibrary>(RIVLET_LIBZIP, [](const LoadedLibrary& lib, ZipLibrary& t) {
        lib.bind(t.close, "zip_close");
        lib.bind(t.discard, "zip_discard");
        lib.bind(t.error_code_system, "zip_error_code_system");
        lib.bind(t.error_code_zip, "zip_error_code_zip");
        lib.bind(t.error_fini, "zip_error_fini");
        lib.bind(t.error_init, "zip_error_init");
        lib.bind(t.error_init_with_code, "zip_error_init_with_code");
        lib.bind(t.error_set, "zip_error_set");
        lib.bind(t.error_strerror, "zip_error_strerror");
        lib.bind(t.fclose, "zip_fclose");
        lib.bind(t.file_add, "zip_file_add");
        lib.bind(t.fopen, "zip_fopen");
        lib.bind(t.fread, "zip_fread");
        lib.bind(t.file_strerror, "zip_file_strerror");
        lib.bind(t.get_error, "zip_get_error");
        lib.bind(t.name_locate, "zip_name_locate");
        lib.bind(t.open, "zip_open");
        lib.bind(t.open_from_source, "zip_open_from_source");
        lib.bind(t.register_cancel_callback_with_state, "zip_register_cancel_callback_with_state");
        lib.bind(t.set_file_compression, "zip_set_file_compression");
        lib.bind(t.source_buffer, "zip_source_buffer");
        lib.bind(t.source_buffer_create, "zip_source_buffer_create");
        lib.bind(t.source_close, "zip_source_close");
        lib.bind(t.source_file, "zip_source_file");
        lib.bind(t.source_free, "zip_source_free");
        lib.bind(t.source_keep, "zip_source_keep");
        lib.bind(t.source_open, "zip_source_open");
        lib.bind(t.source_read, "zip_source_read");
        lib.bind(t.source_seek, "zip_source_seek");
        lib.bind(t.source_stat, "zip_source_stat");
        lib.bind(t.source_tell, "zip_source_tell");
        lib.bind(t.stat, "zip_stat");
        lib.bind(t.stat_init, "zip_stat_init");
    });
}
