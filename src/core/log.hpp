#pragma once
// The log service: records with a level and a target (the module that writes
// them), written to standard output and to size-limited files in the log
// folder. Until init() has run, records go nowhere, so headless tools keep
// their standard output clean.
//
// Line format (UTC): [2024-05-01][13:45:09][target][INFO] message
// The target and message are escaped by text::escape_controls, so every
// record is one line of valid UTF-8 whatever its texts hold.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "model/error.hpp"

namespace velkin::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// The current log file; older ones are "velkin.1.log", "velkin.2.log", ...
inline constexpr std::string_view kFileName = "velkin.log";
inline constexpr std::size_t kMaxFileBytes = 40000;
inline constexpr std::size_t kMaxOldFiles = 4;

struct Options {
    std::filesystem::path folder;
    bool to_stdout = true;
    bool to_stderr = false;  // headless tools keep standard output for replies
    Level min_level = Level::Info;
    std::size_t max_file_bytes = kMaxFileBytes;
    std::size_t max_old_files = kMaxOldFiles;
};

// Creates the folder and opens the file target. Calling it again replaces
// the targets.
Result<void> init(const Options& options);

// Flushes and closes the targets; later records go nowhere.
void shutdown();

bool enabled(Level level);
void write(Level level, std::string_view target, std::string_view message);

inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);

// One line without its line break, its texts escaped.
std::string format_line(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                        std::string_view message);

}  // namespace velkin::log
