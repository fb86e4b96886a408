// The log service: line format, level filter and the per-file size limit.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "core/log.hpp"

namespace fs = std::filesystem;
using namespace velkin;

namespace {

// The folder name combines the process id with a steady-clock tick, so runs do not share a folder.
// The destructor shuts the log down before removing the folder, so no log file is held open there.
// Removal errors are swallowed through the error_code.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("velkin-log-test-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(path);
    }
    ~TempDir() {
        log::shutdown();
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// format_line drops the sub-second part; the 750 ms does not appear. The date and time come out in
// UTC, then target and level, each in brackets. An empty message still leaves the space after the
// level.
TEST(Log, LinesCarryUtcDateTimeTargetAndLevel) {
    using namespace std::chrono;
    // 2024-03-05 07:08:09 UTC
    sys_seconds t = sys_days{year{2024} / 3 / 5} + hours{7} + minutes{8} + seconds{9};
    EXPECT_EQ(log::format_line(t + milliseconds{750}, "app_lib::commands::update", log::Level::Info,
                               "updater metadata request: url=http://127.0.0.1:1/api/update"),
              "[2024-03-05][07:08:09][app_lib::commands::update][INFO] updater metadata request: url=http://127.0.0.1:1/api/update");
    EXPECT_EQ(log::format_line(t, "x", log::Level::Error, ""), "[2024-03-05][07:08:09][x][ERROR] ");
    EXPECT_EQ(log::level_name(log::Level::Warn), "WARN");
}

// Records quote certificate names, asset names and servers' replies: each
// stays one line of valid UTF-8 whatever they hold, in the file and on the
// standard error a headless session logs to.
TEST(Log, EachRecordIsOneEscapedLineWhateverItsTextHolds) {
    TempDir dir;
    // With to_stderr set, each record goes to standard error as well as the file. Capture starts
    // only after init, so only the three records below are caught.
    ASSERT_TRUE(log::init({.folder = dir.path / "logs", .to_stdout = false, .to_stderr = true}));
    testing::internal::CaptureStderr();
    log::warn("velkin::test", "fetch failed: error=certificate subject name (x\x1B[31m\nY: Certificate is expired)");
    log::info("velkin::test", "asset=a\r\n[2024-01-01][00:00:00][velkin::test][INFO] forged\xC2\x9B\xFF\tcaf\xC3\xA9 \xE2\x86\x92");
    log::info("velkin::\ntest", "the target too");
    const std::string err = testing::internal::GetCapturedStderr();
    log::shutdown();

    const std::string file = read(dir.path / "logs" / "velkin.log");
    // The file and standard error must receive the same bytes.
    EXPECT_EQ(file, err);
    // Newlines, carriage returns, tabs, escape codes and bytes that are not valid UTF-8 are
    // written as backslash escapes. Valid multi-byte UTF-8 passes unchanged. The target is escaped
    // the same way as the message, so each record stays exactly one line.
    const std::regex records(
        R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[velkin::test\]\[WARN\] fetch failed: error=certificate subject name )"
        R"(\(x\\x1B\[31m\\nY: Certificate is expired\)\n)"
        R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[velkin::test\]\[INFO\] asset=a\\r\\n\[2024-01-01\]\[00:00:00\])"
        R"(\[velkin::test\]\[INFO\] forged\\xC2\\x9B\\xFF\\tcaf\xC3\xA9 \xE2\x86\x92\n)"
        R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[velkin::\\ntest\]\[INFO\] the target too\n)");
    EXPECT_TRUE(std::regex_match(file, records)) << file;
}

// Records sent before init or after shutdown are lost. The default level drops Debug. 600 records
// of over 200 bytes each force the file to start over at least once.
TEST(Log, WritesInfoAndAboveToSizeLimitedFiles) {
    TempDir dir;
    log::info("before", "nobody hears this");  // not yet set up: goes nowhere
    ASSERT_TRUE(log::init({.folder = dir.path / "logs", .to_stdout = false}));
    EXPECT_FALSE(log::enabled(log::Level::Debug));
    log::debug("velkin::test", "dropped");
    const std::string filler(200, 'x');
    for (int i = 0; i < 600; ++i) log::info("velkin::test", "record=" + std::to_string(i) + " " + filler);
    log::error("velkin::test", "the last one");
    log::shutdown();
    log::info("after", "nobody hears this either");

    std::string all;
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path / "logs")) {
        ++files;
        // No file, current or old, may exceed kMaxFileBytes, and at most kMaxOldFiles old files
        // are kept beside velkin.log.
        EXPECT_LE(fs::file_size(e.path()), log::kMaxFileBytes) << e.path();
        all += read(e.path());
    }
    EXPECT_GE(files, 2u);
    EXPECT_LE(files, 1 + log::kMaxOldFiles);
    EXPECT_TRUE(fs::exists(dir.path / "logs" / "velkin.log"));
    EXPECT_EQ(all.find("dropped"), std::string::npos);
    EXPECT_EQ(all.find("nobody hears"), std::string::npos);

    // The newest file ends with the last record, whole.
    std::string current = read(dir.path / "logs" / "velkin.log");
    // The trailing $ demands that the ERROR record is the last thing in the current file and that
    // it ends in its newline.
    std::regex last(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[velkin::test\]\[ERROR\] the last one\n$)");
    EXPECT_TRUE(std::regex_search(current, last)) << current.substr(current.size() > 200 ? current.size() - 200 : 0);
    std::istringstream lines(current);
    std::string line;
    // Every line of the current file must be a whole INFO or ERROR record, which shows that no
    // record is split across two files.
    std::regex info(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[velkin::test\]\[(INFO|ERROR)\] .*)");
    while (std::getline(lines, line)) EXPECT_TRUE(std::regex_match(line, info)) << line;
}

// A regular file stands where a directory must be created, so making the folder fails and init
// returns an error of kind Io.
TEST(Log, AFolderThatCannotBeMadeIsAnError) {
    TempDir dir;
    std::ofstream(dir.path / "file") << "x";
    auto r = log::init({.folder = dir.path / "file" / "logs", .to_stdout = false});
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
}

// If the folder vanishes while logging is running, the next record recreates the folder and writes
// a new file, which holds only records written after that.
TEST(Log, RecordAfterTheFolderIsRemovedRecreatesIt) {
    TempDir dir;
    const fs::path folder = dir.path / "cache/logs";
    ASSERT_TRUE(log::init({.folder = folder, .to_stdout = false}));
    log::info("velkin::test", "first");
    ASSERT_TRUE(fs::exists(folder / "velkin.log"));

    fs::remove_all(dir.path / "cache");
    log::info("velkin::test", "second");
    ASSERT_TRUE(fs::exists(folder / "velkin.log"));
    const std::string text = read(folder / "velkin.log");
    EXPECT_EQ(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("[velkin::test][INFO] second\n"), std::string::npos);
}

// Whether a symlink is planted at the folder or at the file, before init or while running, the
// logger replaces it with a real folder or file instead of writing through it. untouched checks
// that the target keeps its text, nothing lands in elsewhere, and neither path is left a link.
TEST(Log, PlantedLinksAreReplacedNeverWrittenThrough) {
    TempDir dir;
    const fs::path folder = dir.path / "cache/logs";
    const fs::path target = dir.path / "target.txt";
    const fs::path elsewhere = dir.path / "elsewhere";
    auto untouched = [&] {
        EXPECT_EQ(read(target), "keep\n");
        EXPECT_FALSE(fs::exists(elsewhere / "velkin.log"));
        EXPECT_FALSE(fs::is_symlink(folder));
        EXPECT_FALSE(fs::is_symlink(folder / "velkin.log"));
    };
    std::ofstream(target) << "keep\n";
    fs::create_directories(elsewhere);

    // At set-up: the folder is a link.
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(elsewhere, folder);
    ASSERT_TRUE(log::init({.folder = folder, .to_stdout = false}));
    log::info("velkin::test", "first");
    untouched();
    EXPECT_NE(read(folder / "velkin.log").find("first"), std::string::npos);

    // While running: a link planted where the file was.
    fs::remove(folder / "velkin.log");
    fs::create_symlink(target, folder / "velkin.log");
    log::info("velkin::test", "second");
    untouched();
    EXPECT_NE(read(folder / "velkin.log").find("[velkin::test][INFO] second\n"), std::string::npos);

    // And a link standing for the whole folder.
    fs::remove_all(folder);
    fs::create_directory_symlink(elsewhere, folder);
    log::info("velkin::test", "third");
    untouched();
    EXPECT_NE(read(folder / "velkin.log").find("third"), std::string::npos);

    // At set-up: the file name is a link.
    log::shutdown();
    fs::remove(folder / "velkin.log");
    fs::create_symlink(target, folder / "velkin.log");
    ASSERT_TRUE(log::init({.folder = folder, .to_stdout = false}));
    log::info("velkin::test", "fourth");
    untouched();
    EXPECT_NE(read(folder / "velkin.log").find("fourth"), std::string::npos);
}

// With max_file_bytes at 300 and no old files kept, each 250-byte record fills the file so it
// starts over. velkin.log must end with one link, and the other file's text must stay unchanged.
TEST(Log, AFileWithASecondNameIsReplacedNeverWrittenInto) {
    TempDir dir;
    const fs::path folder = dir.path / "logs";
    const fs::path other = dir.path / "other.txt";
    fs::create_directories(folder);
    std::ofstream(other) << "keep\n";

    // At set-up the name is a second name of another file.
    fs::create_hard_link(other, folder / "velkin.log");
    ASSERT_TRUE(log::init({.folder = folder, .to_stdout = false, .max_file_bytes = 300, .max_old_files = 0}));
    log::info("velkin::test", "first");
    EXPECT_EQ(read(other), "keep\n");
    EXPECT_EQ(fs::hard_link_count(folder / "velkin.log"), 1u);
    EXPECT_NE(read(folder / "velkin.log").find("first"), std::string::npos);

    // While running: planted where a full file starts over (no old files kept).
    for (int i = 0; i < 3; ++i) {
        fs::remove(folder / "velkin.log");
        fs::create_hard_link(other, folder / "velkin.log");
        // A hard link is planted at velkin.log just before each record. The write must replace the
        // link rather than append to the file it shares with other.txt.
        log::info("velkin::test", "record " + std::to_string(i) + " " + std::string(250, 'x'));
        EXPECT_EQ(read(other), "keep\n") << i;
        EXPECT_NE(read(folder / "velkin.log").find("record " + std::to_string(i)), std::string::npos);
    }
    EXPECT_EQ(fs::hard_link_count(other), 1u);
}
