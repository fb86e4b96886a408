#pragma once
// Where the program's folders and the user's known folders live on Linux.
// One function per folder, so a mapping can change in one place:
//
//   home                  $HOME
//   roaming app data      $XDG_CONFIG_HOME, else ~/.config
//   local app data        $XDG_DATA_HOME, else ~/.local/share
//   cache home            $XDG_CACHE_HOME, else ~/.cache
//   app data              <local app data>/<identifier>   (state.json, install-backups, managed-tools)
//   cache folder          <cache home>/<identifier>
//   log folder            <cache folder>/logs
//   Downloads etc.        ~/.config/user-dirs.dirs, else ~/Downloads, ~/Desktop, ~/Documents
//   temporary folder      $TMPDIR, else /tmp
//
// XDG variables holding a relative path are ignored, as the XDG base
// directory rules say. A folder that cannot be resolved (no HOME and no XDG
// variable) is the path-resolution error.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/error.hpp"

namespace velkin::platform {

Result<std::filesystem::path> home_dir();
Result<std::filesystem::path> roaming_data_dir();
Result<std::filesystem::path> local_data_dir();
Result<std::filesystem::path> cache_home_dir();

// The program's own folders, named by the application identifier
// ("com.velkin.desktop").
Result<std::filesystem::path> app_data_dir(std::string_view identifier);
Result<std::filesystem::path> log_dir(std::string_view identifier);
Result<std::filesystem::path> cache_dir(std::string_view identifier);

// The user's Downloads, Desktop and Documents folders. They are resolved,
// not created; whether they exist is the caller's concern.
Result<std::filesystem::path> downloads_dir();
Result<std::filesystem::path> desktop_dir();
Result<std::filesystem::path> documents_dir();

// Always resolves.
std::filesystem::path temp_dir();

// This program's executable file; empty when it cannot be found.
std::filesystem::path current_executable();

// The path as a value that is stored and read back (the state file, whose
// JSON holds only valid UTF-8): its bytes exactly, or nullopt when they are
// not valid UTF-8, so the caller refuses the path rather than store another.
std::optional<std::string> stored_path(const std::filesystem::path& p);

// The path as a message, a log line or an event shows it: its bytes through
// text::escape_controls, so a folder's or a package's name cannot break the
// line, act on a terminal or turn the text around.
std::string shown_path(const std::filesystem::path& p);

// A failed fs::create_directories(`dir`), naming the folder it could not make
// (fs::folder_not_made): could not create the folder "<path>": <error>.
AppError folder_not_made_error(const std::filesystem::path& dir, const AppError& error);
// A failed write of `file`: could not write "<path>": <error>.
AppError file_not_written_error(const std::filesystem::path& file, const AppError& error);

}  // namespace velkin::platform
