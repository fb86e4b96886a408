/*
 * Builds, on first use, the tables of libzip and libarchive entry points that extraction calls
 * through. Each accessor fills its table inside a function-local static initializer, so loading
 * and binding happen only on the first call and later calls return the same table; a load or bind
 * failure is kept as text in `failure` rather than thrown.
 */
#include "installs/package/archive_libs.hpp"

#include "platform/dynlib.hpp"

namespace velkin::installs {

const ZipApi& zip_api() {
    // A function-local static is initialized once even when first calls race, so concurrent
    // extractions share one load.
    static const ZipApi api = [] {
        ZipApi z;
        platform::DynLib lib("libzip.so.4");
        // When any pair fails to bind, the table is still returned with the reason in `failure`,
        // which callers check before using a pointer.
        if (!lib.bind("zip_fdopen", z.fdopen, "zip_discard", z.discard, "zip_get_num_entries", z.get_num_entries,
                      "zip_stat_init", z.stat_init, "zip_stat_index", z.stat_index, "zip_get_name", z.get_name,
                      "zip_fopen_index", z.fopen_index, "zip_fread", z.fread, "zip_fclose", z.fclose,
                      "zip_strerror", z.strerror, "zip_get_error", z.get_error, "zip_file_get_error",
                      z.file_get_error, "zip_error_init_with_code", z.error_init_with_code, "zip_error_strerror",
                      z.error_strerror, "zip_error_code_zip", z.error_code_zip, "zip_error_fini", z.error_fini))
            z.failure = lib.failure();
        return z;
    }();
    return api;
}

const ArchiveApi& archive_api() {
    static const ArchiveApi api = [] {
        ArchiveApi a;
        platform::DynLib lib("libarchive.so.13");
        // Same scheme as the ZIP table.
        if (!lib.bind("archive_read_new", a.read_new, "archive_read_support_format_tar", a.read_support_format_tar,
                      "archive_read_open", a.read_open, "archive_read_next_header", a.read_next_header,
                      "archive_read_data", a.read_data, "archive_read_free", a.read_free, "archive_error_string",
                      a.error_string, "archive_set_error", a.set_error, "archive_entry_pathname",
                      a.entry_pathname, "archive_entry_filetype", a.entry_filetype, "archive_entry_hardlink",
                      a.entry_hardlink, "archive_entry_perm", a.entry_perm, "archive_entry_mtime_is_set",
                      a.entry_mtime_is_set, "archive_entry_mtime", a.entry_mtime, "archive_entry_mtime_nsec",
                      a.entry_mtime_nsec, "archive_entry_size", a.entry_size, "archive_entry_size_is_set",
                      a.entry_size_is_set))
            a.failure = lib.failure();
        return a;
    }();
    return api;
}

}  // namespace velkin::installs
