#include "core/log.hpp"

#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "model/text.hpp"
#include "platform/fs.hpp"

namespace velkin::log {
namespace {

spdlog::level::level_enum to_spd(Level level) {
    switch (level) {
        case Level::Trace: return spdlog::level::trace;
        case Level::Debug: return spdlog::level::debug;
        case Level::Info: return spdlog::level::info;
        case Level::Warn: return spdlog::level::warn;
        case Level::Error: return spdlog::level::err;
    }
    return spdlog::level::info;
}

Level from_spd(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace: return Level::Trace;
        case spdlog::level::debug: return Level::Debug;
        case spdlog::level::info: return Level::Info;
        case spdlog::level::warn: return Level::Warn;
        default: return Level::Error;
    }
}

// spdlog's pattern language has no upper-case level name, so the whole line
// comes from format_line; the logger's name carries the target.
class LineFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        std::string line = format_line(msg.time, std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                                       from_spd(msg.level), std::string_view(msg.payload.data(), msg.payload.size()));
        line += '\n';
        dest.append(line.data(), line.data() + line.size());
    }
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

// The log files, rotated by size ("velkin.log", then "velkin.1.log", ...).
// Lines carry names and addresses from remote hosts, so the files are opened
// without following links: a link found at the file's name or standing for
// the folder, or a file there with a second name (a hard link to some other
// file), is replaced, never written through (refusing would stop the program
// at set-up). The folder lies in the cache folder, which "Clear
// cache" and "Reset" empty while the program runs, so a file gone from under
// us is opened afresh.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    LogFileSink(std::filesystem::path folder, std::size_t max_bytes, std::size_t max_files)
        : folder_(std::move(folder)), max_bytes_(max_bytes), max_files_(max_files) {
        if (auto opened = open(); !opened)
            throw std::runtime_error(opened.error().detail() + " (" + (folder_ / kFileName).string() + ")");
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        namespace pfs = platform::fs;
        if (!file_ || pfs::entry_type(folder_) != pfs::EntryType::Directory ||
            pfs::entry_type(folder_ / kFileName) != pfs::EntryType::File) {
            if (!open()) return;  // the record is lost; the next one tries again
        }
        spdlog::memory_buf_t line;
        LineFormatter().format(msg, line);
        if (size_ > 0 && size_ + line.size() > max_bytes_ && !rotate()) return;
        if (file_->write(std::string_view(line.data(), line.size()))) size_ += line.size();
    }
    void flush_() override {}  // every line is written straight to the file
    void set_formatter_(std::unique_ptr<spdlog::formatter>) override {}

private:
    std::filesystem::path name(std::size_t index) const {
        if (index == 0) return folder_ / kFileName;
        auto stem = std::filesystem::path(kFileName).stem().string();
        auto ext = std::filesystem::path(kFileName).extension().string();
        return folder_ / (stem + "." + std::to_string(index) + ext);
    }

    Result<void> open() {
        namespace pfs = platform::fs;
        file_.reset();
        if (pfs::entry_type(folder_) == pfs::EntryType::Link) (void)pfs::remove_file(folder_);
        if (auto made = pfs::create_directories(folder_); !made) return made;
        const auto path = name(0);
        if (pfs::entry_type(path) == pfs::EntryType::Link) (void)pfs::remove_file(path);
        auto opened = pfs::OutputFile::create(path, pfs::OutputFile::Create::Append, 0644);  // O_NOFOLLOW
        if (!opened) return opened.error();
        auto info = opened.value().info();
        if (info && info->links > 1) {
            // Told from the open file, so a link made after any check is caught too.
            (void)pfs::remove_file(path);
            opened = pfs::OutputFile::create(path, pfs::OutputFile::Create::Exclusive, 0644);
            if (!opened) return opened.error();
            info = opened.value().info();
        }
        size_ = info ? info->size : 0;
        file_.emplace(std::move(opened.value()));
        return {};
    }

    // Renames are of the names themselves, links included, never of their
    // targets; the next file is a new one, never an old one emptied.
    bool rotate() {
        namespace pfs = platform::fs;
        file_.reset();
        for (std::size_t i = max_files_; i > 0; --i) {
            if (pfs::entry_type(name(i - 1)) == pfs::EntryType::Missing) continue;
            (void)pfs::remove_file(name(i));
            (void)pfs::rename_file(name(i - 1), name(i));
        }
        (void)pfs::remove_file(name(0));
        return open().ok();
    }

    std::filesystem::path folder_;
    std::size_t max_bytes_;
    std::size_t max_files_;
    std::optional<platform::fs::OutputFile> file_;
    std::uint64_t size_ = 0;
};

struct Service {
    std::mutex m;
    std::vector<spdlog::sink_ptr> sinks;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    std::atomic<int> min_level{static_cast<int>(Level::Error) + 1};  // off until init
};

Service& service() {
    static Service* s = new Service;  // never destroyed: records may come from threads at exit
    return *s;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warn: return "WARN";
        case Level::Error: return "ERROR";
    }
    return "INFO";
}

std::string format_line(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                        std::string_view message) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // Messages carry names and texts from servers and packages: escaped, none
    // can end its line early or start one that looks like ours.
    std::string line = stamp;
    line += '[';
    line += text::escape_controls(target);
    line += "][";
    line += level_name(level);
    line += "] ";
    line += text::escape_controls(message);
    return line;
}

Result<void> init(const Options& options) {
    // A link standing for the folder is replaced by a real one (see LogFileSink).
    if (platform::fs::entry_type(options.folder) == platform::fs::EntryType::Link)
        (void)platform::fs::remove_file(options.folder);
    if (auto made = platform::fs::create_directories(options.folder); !made)
        return AppError::io(made.error().detail() + " (" + options.folder.string() + ")");

    std::vector<spdlog::sink_ptr> sinks;
    try {
        if (options.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
        if (options.to_stderr) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
        sinks.push_back(std::make_shared<LogFileSink>(options.folder, options.max_file_bytes, options.max_old_files));
    } catch (const std::exception& e) {
        return AppError::io(e.what());
    }
    for (auto& sink : sinks) {
        sink->set_formatter(std::make_unique<LineFormatter>());
        sink->set_level(spdlog::level::trace);
    }

    auto& s = service();
    std::lock_guard lk(s.m);
    for (auto& [_, logger] : s.loggers) logger->flush();
    s.loggers.clear();
    s.sinks = std::move(sinks);
    s.min_level = static_cast<int>(options.min_level);
    return {};
}

void shutdown() {
    auto& s = service();
    std::lock_guard lk(s.m);
    for (auto& [_, logger] : s.loggers) logger->flush();
    s.loggers.clear();
    s.sinks.clear();
    s.min_level = static_cast<int>(Level::Error) + 1;
}

bool enabled(Level level) { return static_cast<int>(level) >= service().min_level.load(); }

void write(Level level, std::string_view target, std::string_view message) {
    if (!enabled(level)) return;
    auto& s = service();
    std::shared_ptr<spdlog::logger> logger;
    {
        std::lock_guard lk(s.m);
        if (s.sinks.empty()) return;
        auto it = s.loggers.find(target);
        if (it == s.loggers.end()) {
            auto made = std::make_shared<spdlog::logger>(std::string(target), s.sinks.begin(), s.sinks.end());
            made->set_level(spdlog::level::trace);
            // The diagnostics export reads the files while the program runs.
            made->flush_on(spdlog::level::trace);
            it = s.loggers.emplace(std::string(target), std::move(made)).first;
        }
        logger = it->second;
    }
    logger->log(to_spd(level), spdlog::string_view_t(message.data(), message.size()));
}

}  // namespace velkin::log
