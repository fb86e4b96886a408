#pragma once
// libzip and libarchive are loaded on the first extraction, not at start:
// with what they pull in they cost every run of the program several
// milliseconds, and most never extract anything. Extraction calls them
// through these tables; `failure` says why a library could not be loaded.

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <string>

namespace velkin::installs {

struct ZipApi {
    decltype(&::zip_fdopen) fdopen = nullptr;
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_get_num_entries) get_num_entries = nullptr;
    decltype(&::zip_stat_init) stat_init = nullptr;
    decltype(&::zip_stat_index) stat_index = nullptr;
    decltype(&::zip_get_name) get_name = nullptr;
    decltype(&::zip_fopen_index) fopen_index = nullptr;
    decltype(&::zip_fread) fread = nullptr;
    decltype(&::zip_fclose) fclose = nullptr;
    decltype(&::zip_strerror) strerror = nullptr;
    decltype(&::zip_get_error) get_error = nullptr;
    decltype(&::zip_file_get_error) file_get_error = nullptr;
    decltype(&::zip_error_init_with_code) error_init_with_code = nullptr;
    decltype(&::zip_error_strerror) error_strerror = nullptr;
    decltype(&::zip_error_code_zip) error_code_zip = nullptr;
    decltype(&::zip_error_fini) error_fini = nullptr;
    std::string failure;  // why it could not be loaded; empty when loaded
};

struct ArchiveApi {
    decltype(&::archive_read_new) read_new = nullptr;
    decltype(&::archive_read_support_format_tar) read_support_format_tar = nullptr;
    decltype(&::archive_read_open) read_open = nullptr;
    decltype(&::archive_read_next_header) read_next_header = nullptr;
    decltype(&::archive_read_data) read_data = nullptr;
    decltype(&::archive_read_free) read_free = nullptr;
    decltype(&::archive_error_string) error_string = nullptr;
    decltype(&::archive_set_error) set_error = nullptr;
    decltype(&::archive_entry_pathname) entry_pathname = nullptr;
    decltype(&::archive_entry_filetype) entry_filetype = nullptr;
    decltype(&::archive_entry_hardlink) entry_hardlink = nullptr;
    decltype(&::archive_entry_perm) entry_perm = nullptr;
    decltype(&::archive_entry_mtime_is_set) entry_mtime_is_set = nullptr;
    decltype(&::archive_entry_mtime) entry_mtime = nullptr;
    decltype(&::archive_entry_mtime_nsec) entry_mtime_nsec = nullptr;
    decltype(&::archive_entry_size) entry_size = nullptr;
    decltype(&::archive_entry_size_is_set) entry_size_is_set = nullptr;
    std::string failure;  // why it could not be loaded; empty when loaded
};

// Loaded and bound on the first call.
const ZipApi& zip_api();
const ArchiveApi& archive_api();

}  // namespace velkin::installs
